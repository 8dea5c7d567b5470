/*
 * Names variable types by switching on the underlying integer, so numbers outside the enumerators
 * reach the default.
 */
#include "models/user_variable.h"

namespace velmo::core {

std::string_view UserVariableTypeName(UserVariableType t) {
  switch (static_cast<int64_t>(t)) {
    case 0:
      return "Integer";
    case 1:
      return "Float";
    case 2:
      return "String";
    case 3:
      return "Date";
    case 4:
      return "Time";
    default:
      return "Unknown";
  }
}

}  // namespace velmo::core
