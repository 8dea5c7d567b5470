// Crossing between the core's UTF-8 std::string texts and Qt's QString.
#pragma once

#include <QLocale>
#include <QString>

#include <string>
#include <string_view>

#include "i18n/registry.h"

namespace velmo::qt {

inline QString QStr(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

inline std::string StdStr(const QString& s) {
  return s.toStdString();
}

// The current language's text for `key`, ready for a widget.
inline QString Tr(std::string_view key) {
  return QStr(i18n::T(key));
}

// The locale of the UI's language: how numbers, dates and month names are written.
inline QLocale UiLocale() {
  QLocale l = i18n::CurrentLanguage() == "it" ? QLocale(QLocale::Italian, QLocale::Italy)
                                              : QLocale(QLocale::English, QLocale::UnitedKingdom);
  l.setNumberOptions(QLocale::OmitGroupSeparator);
  return l;
}

}  // namespace velmo::qt
