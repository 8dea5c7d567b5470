/*
 * Switches the program's language: it sets the core's tables and Qt's default locale, then swaps
 * the single Qt translator kept in a function-local static. A translator is installed only for
 * Italian, and only once a QCoreApplication exists. In any other case, or when the Italian file
 * fails to load, no translator stays installed and QtItalianLoaded reports false.
 */
#include "qt/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

#include "i18n/registry.h"
#include "qt/text.h"
#include "util/log.h"

namespace velmo::qt {

namespace {

// The static owns the installed translator, and ApplyLanguage deletes it on every accepted change,
// so at most one is ever installed.
QTranslator*& QtTranslator() {
  static QTranslator* translator = nullptr;
  return translator;
}

}  // namespace

QString QtTranslationsDir() {
  return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool QtItalianLoaded() {
  return QtTranslator() != nullptr;
}

void ApplyLanguage(std::string_view code) {
  // Checked before anything changes, so an unknown code leaves the tables, the locale and the
  // translator as they were.
  if (code != "en" && code != "it") return;
  i18n::SetLanguage(code);
  QLocale::setDefault(UiLocale());
  QTranslator*& current = QtTranslator();
  if (current != nullptr) {
    // Removed before it is deleted so the application never holds a dangling translator; switching
    // to "en" ends here with none installed.
    QCoreApplication::removeTranslator(current);
    delete current;
    current = nullptr;
  }
  if (code != "it" || QCoreApplication::instance() == nullptr) return;
  auto translator = std::make_unique<QTranslator>();
  const QString dir = QtTranslationsDir();
  // Qt builds file names from the locale's UI languages with "_" between, trying names such as
  // qtbase_it_IT.qm and then qtbase_it.qm in dir.
  if (!translator->load(QLocale(QLocale::Italian, QLocale::Italy), QStringLiteral("qtbase"),
                        QStringLiteral("_"), dir)) {
    core::LogLine("Traduzioni di Qt (qtbase_it.qm) non trovate in " + dir.toStdString() +
                  ": i pulsanti di Qt restano in inglese");
    // The unique_ptr frees the unused translator; current stays null.
    return;
  }
  QCoreApplication::installTranslator(translator.get());
  // After installation, ownership passes to the static.
  current = translator.release();
}

}  // namespace velmo::qt
