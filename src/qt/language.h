// The language of the whole program: Velmo's tables, Qt's own texts (the buttons of standard
// dialogs, the colour picker) and how numbers and dates are written.
#pragma once

#include <QString>

#include <string_view>

namespace velmo::qt {

// Selects "en" or "it" everywhere; any other code changes nothing. Qt's Italian texts come from
// the system's Qt translations (the Debian package qt6-translations-l10n); without them Qt's own
// buttons stay English and a line on standard error says so.
void ApplyLanguage(std::string_view code);

// Where Qt's translations are looked for, and whether its Italian texts were found there.
QString QtTranslationsDir();
bool QtItalianLoaded();

}  // namespace velmo::qt
