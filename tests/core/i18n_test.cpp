#include "i18n/registry.h"

#include "i18n/error_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::i18n {
namespace {

// The current language is process-wide: every test starts and ends in English.
class I18nTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLanguage("en"); }
  void TearDown() override { SetLanguage("en"); }
};

std::string In(std::string_view lang, std::string_view key) {
  SetLanguage(lang);
  return T(key);
}

// The %v / %s / %d placeholders of a text, in order.
std::vector<std::string> Placeholders(std::string_view text) {
  std::vector<std::string> out;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '%' && std::string_view("vsd").find(text[i + 1]) != std::string_view::npos) {
      out.emplace_back(text.substr(i, 2));
      ++i;
    }
  }
  return out;
}

TEST_F(I18nTest, EveryKeyIsWellFormedUniqueAndTranslatedInBothLanguages) {
  const std::regex shape("[a-z0-9_]+(\\.[a-z0-9_]+)+");
  std::set<std::string_view> seen;
  for (size_t i = 0; i < kKeyCount; ++i) {
    const std::string_view key = detail::kKeys[i];
    SCOPED_TRACE(std::string(key));
    EXPECT_TRUE(std::regex_match(key.begin(), key.end(), shape));
    EXPECT_TRUE(seen.insert(key).second) << "duplicate key";
    EXPECT_FALSE(detail::kEnglish[i].empty());
    EXPECT_FALSE(detail::kItalian[i].empty());
    // Callers format both languages with the same arguments.
    EXPECT_EQ(Placeholders(detail::kEnglish[i]), Placeholders(detail::kItalian[i]));
    // The lookup goes through the registry, not just the arrays.
    EXPECT_EQ(In("en", key), detail::kEnglish[i]);
    EXPECT_EQ(In("it", key), detail::kItalian[i]);
  }
}

TEST_F(I18nTest, UnknownKeyReadsAsItselfInEitherLanguage) {
  for (std::string_view lang : {"en", "it"}) {
    SCOPED_TRACE(std::string(lang));
    EXPECT_EQ(In(lang, "no.such.key"), "no.such.key");
    EXPECT_EQ(In(lang, ""), "");
    EXPECT_EQ(In(lang, "nav.home.extra"), "nav.home.extra");
  }
}

TEST_F(I18nTest, UnknownLanguageCodeKeepsTheCurrentTable) {
  SetLanguage("it");
  EXPECT_EQ(T("nav.switches"), "Comandi");
  EXPECT_EQ(CurrentLanguage(), "it");
  for (std::string_view code : {"xx", "", "EN", "en-US"}) {
    SCOPED_TRACE(std::string(code));
    SetLanguage(code);
    EXPECT_EQ(T("nav.switches"), "Comandi");
    EXPECT_EQ(CurrentLanguage(), "it");
  }
  SetLanguage("en");
  EXPECT_EQ(T("nav.switches"), "Switches");
  EXPECT_EQ(CurrentLanguage(), "en");
}

TEST_F(I18nTest, ConnectionFailureMarkIsEnglishOnly) {
  EXPECT_EQ(In("en", "settings.form.test.fail"), "❌ %v");
  EXPECT_EQ(In("it", "settings.form.test.fail"), "%v");
}

TEST_F(I18nTest, EmptyFavouritesMessageHasExactlyOneLineBreak) {
  for (std::string_view lang : {"en", "it"}) {
    SCOPED_TRACE(std::string(lang));
    const std::string text = In(lang, "device.none.favorites");
    EXPECT_EQ(std::ranges::count(text, '\n'), 1);
  }
}

TEST_F(I18nTest, FixedTextsMatchByteForByte) {
  struct Row {
    std::string_view key, en, it;
  };
  const Row rows[] = {
      {"device.none.favorites", "No favourite devices.\nMark devices as favourite in Domoticz.",
       "Nessun dispositivo preferito.\nSegna i dispositivi come preferiti in Domoticz."},
      {"device.error", "Error: %v", "Errore: %v"},
      {"device.command.error", "Command error: %v", "Errore comando: %v"},
      {"settings.backend.delete.msg", "Delete '%s'?", "Eliminare '%s'?"},
      {"settings.form.password.missing", "⚠ Password missing — please re-enter",
       "Password mancante - reinserirla"},
      {"settings.form.port.invalid", "❌ Invalid port", "Porta non valida"},
      {"settings.form.testing", "⏳ Connecting...", "Connessione in corso..."},
      {"settings.form.test.ok", "✅ Connection successful!", "Connessione riuscita!"},
      {"settings.form.save.fail", "❌ Save failed: %v", "Salvataggio fallito: %v"},
      {"settings.general.update_check.error", "Check failed: %v", "Controllo non riuscito: %v"},
      {"settings.general.saved", "✓ Saved", "✓ Salvato"},
      {"settings.language.restart.later", "Later", "Piu' tardi"},
      {"update.version_line", "Version %s is available (%s)", "È disponibile la versione %s (%s)"},
      {"history.group.summary", "%d events in %s", "%d eventi in %s"},
      {"alarm.status.armed_home", "Armed — Home", "Armato - Casa"},
      {"alarm.status.armed_away", "Armed — Away", "Armato - Fuori"},
      {"alarm.status.alert", "⚠ ALERT", "ALLARME"},
      {"about.manual.label", "📖  User Manual", "📖  Manuale d'uso"},
      {"about.compatible.body", "Domoticz  •  (more coming soon)",
       "Domoticz  •  (altri in arrivo)"},
      {"settings.general.cardsize.hint",
       "Normal: more cards in view  •  Large: easier to read from afar",
       "Normale: più schede in vista  •  Grande: più leggibili da lontano"},
      {"app.name", "Velmo", "Velmo"},
      {"about.title", "Velmo", "Velmo"},
      {"app.fullname", "Velmo - MultiPlatform Domoticz App", "Velmo - MultiPlatform Domoticz App"},
      {"app.window.title", "Velmo - Multi-Platform App", "Velmo - App Multi-Piattaforma"},
      {"app.version", "v0.1 beta", "v0.1 beta"},
      {"energy.chosen_by_velmo",
       "chosen by Velmo: set it up in Domoticz (Setup > Settings > Energy Dashboard) to choose",
       "scelti da Velmo: configura la Energy Dashboard in Domoticz (Setup > Settings > Energy "
       "Dashboard) per sceglierli"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.key));
    EXPECT_EQ(In("en", row.key), row.en);
    EXPECT_EQ(In("it", row.key), row.it);
  }
}

TEST_F(I18nTest, ItalianLinksLeadToItalianPagesAndContactsStayTheSame) {
  for (std::string_view key :
       {"about.manual.url", "about.link.url", "about.disclaimer.link.url", "update.download.url"}) {
    SCOPED_TRACE(std::string(key));
    const std::string en = In("en", key);
    const std::string it = In("it", key);
    EXPECT_TRUE(en.starts_with("https://"));
    EXPECT_TRUE(it.starts_with("https://"));
    EXPECT_NE(en, it);
  }
  for (std::string_view key : {"about.feedback.mail", "app.copyright"}) {
    SCOPED_TRACE(std::string(key));
    EXPECT_EQ(In("en", key), In("it", key));
  }
  // The mail button opens a mailto link to the address shown on it.
  EXPECT_NE(In("en", "about.feedback.mail").find('@'), std::string::npos);
  EXPECT_NE(In("en", "app.copyright").find("2026"), std::string::npos);
}

TEST(I18nLanguagesTest, OffersEnglishThenItalianWithUntranslatedLabels) {
  const auto& langs = Languages();
  ASSERT_EQ(langs.size(), 2u);
  EXPECT_EQ(langs[0].Code, "en");
  EXPECT_EQ(langs[0].Label, "English");
  EXPECT_EQ(langs[1].Code, "it");
  EXPECT_EQ(langs[1].Label, "Italiano");
}

}  // namespace
}  // namespace velmo::i18n

namespace velmo::i18n {
namespace {

TEST_F(I18nTest, ErrorsReadAsASummaryOfTheirKindOverTheDetailInTheChosenLanguage) {
  using core::Error;
  using core::ErrorKind;
  auto wrapped = [](ErrorKind kind, std::string inner) {
    return core::Wrap("connessione a Domoticz fallita: %w", Error(std::move(inner)).WithKind(kind));
  };
  struct Case {
    Error error;
    bool plainHttp;
    const char* english;
    const char* italian;
  };
  const Case cases[] = {
      {wrapped(ErrorKind::Unreachable, "Couldn't connect to server"), false,
       "Cannot reach the server. Check its address and that it is running.\n"
       "connection to Domoticz failed: Couldn't connect to server",
       "Impossibile raggiungere il server. Controlla l'indirizzo e che sia acceso.\n"
       "connessione a Domoticz fallita: Couldn't connect to server"},
      {wrapped(ErrorKind::LoginRefused, "errore HTTP 401 da Domoticz"), false,
       "The server refused the user name or password.\n"
       "connection to Domoticz failed: HTTP error 401 from Domoticz",
       "Il server ha rifiutato nome utente o password.\n"
       "connessione a Domoticz fallita: errore HTTP 401 da Domoticz"},
      {Error("domoticz ha risposto con ERR: WRONG CODE"), false,
       "Wrong PIN or passcode.\nDomoticz answered ERR: WRONG CODE",
       "PIN o codice errato.\ndomoticz ha risposto con ERR: WRONG CODE"},
      {Error("timeout della richiesta superato").WithKind(ErrorKind::Timeout), false,
       "The server did not answer in time.\nrequest timed out",
       "Il server non ha risposto in tempo.\ntimeout della richiesta superato"},
      {Error("errore HTTP 403 da Domoticz").WithKind(ErrorKind::Forbidden), false,
       "This user is not allowed to do that on the server.\nHTTP error 403 from Domoticz",
       "Questo utente non ha il permesso di farlo sul server.\nerrore HTTP 403 da Domoticz"},
      {Error("x").WithKind(ErrorKind::BadAnswer), false,
       "The server's answer could not be read.\nx",
       "Impossibile leggere la risposta del server.\nx"},
      // No known kind: the detail alone.
      {Error("errore HTTP 500 da Domoticz"), false, "HTTP error 500 from Domoticz",
       "errore HTTP 500 da Domoticz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.message);
    SetLanguage("en");
    EXPECT_EQ(UserErrorText(c.error, c.plainHttp), c.english);
    SetLanguage("it");
    EXPECT_EQ(UserErrorText(c.error, c.plainHttp), c.italian);
  }

  // Over plain HTTP a refused login carries the hint about the server's Basic-Auth setting.
  SetLanguage("en");
  const std::string hinted =
      UserErrorText(wrapped(ErrorKind::LoginRefused, "errore HTTP 401 da Domoticz"), true);
  EXPECT_NE(hinted.find("Allow Basic-Auth authentication over plain HTTP"), std::string::npos);
}

}  // namespace
}  // namespace velmo::i18n
