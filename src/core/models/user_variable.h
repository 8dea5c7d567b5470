// A variable kept on the server.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/instant.h"

namespace velmo::core {

// Numbers as the Domoticz server uses them.
enum class UserVariableType : int64_t { Integer = 0, Float = 1, String = 2, Date = 3, Time = 4 };

// "Integer", "Float", "String", "Date", "Time"; "Unknown" for any other number.
std::string_view UserVariableTypeName(UserVariableType t);

struct UserVariable {
  std::string ID;
  std::string Name;
  UserVariableType Type = UserVariableType::Integer;
  std::string Value;   // text form whatever the type
  Instant LastUpdate;  // zero when unknown
  bool operator==(const UserVariable&) const = default;
};

}  // namespace velmo::core
