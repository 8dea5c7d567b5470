// Crossing between the core's UTF-8 std::string texts and Qt's QString.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace velmo::components {

inline QString QStr(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

inline std::string StdStr(const QString& s) {
  return s.toStdString();
}

}  // namespace velmo::components
