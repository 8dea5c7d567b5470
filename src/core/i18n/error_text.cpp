/*
 * Turns a core::Error into the text a user reads. ErrorSummary picks a translated headline,
 * checking certificate errors first, then wrong protection codes, then the error's kind.
 * ErrorDetail rewrites known Italian message fragments into English when English is the current
 * language. UserErrorText joins the two with a line break, or returns the detail alone when no
 * headline applies.
 */
#include "i18n/error_text.h"

#include <array>
#include <utility>

#include "i18n/registry.h"
#include "net/certificate.h"

namespace velmo::i18n {

namespace {

// The wording of the messages a user meets most, as the console writes them, and in English.
// Longest first where one contains another.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kEnglishStems{{
    {"timeout della richiesta superato", "request timed out"},
    {"errore parsing risposta Domoticz", "Domoticz's answer could not be parsed"},
    {"risposta oltre il limite", "answer over the size limit"},
    {"il server non ha accettato le credenziali (utente o password)",
     "the server did not accept the credentials (user name or password)"},
    {"codice di protezione errato: il server ha rifiutato il comando",
     "wrong protection code: the server refused the command"},
    {"login riuscito ma senza cookie di sessione", "logged in but given no session cookie"},
    {net::kCertificateUntrusted, "server certificate not trusted"},
    {net::kCertificateChanged, "the server's key has changed"},
    {"indirizzo del servizio di aggiornamento non configurato",
     "no update service address configured"},
    {"la risposta non è un oggetto JSON", "the answer is not a JSON object"},
    {"deve essere true o false", "must be true or false"},
    {"deve essere un testo", "must be a text"},
    {"il campo ", "the field "},
    {"risposta HTTP", "HTTP answer"},
    {"connessione a Domoticz fallita", "connection to Domoticz failed"},
    {"domoticz ha risposto con ERR", "Domoticz answered ERR"},
    {"nessuna risposta dal canale push", "no answer from the push channel"},
    {"canale push non connesso", "push channel not connected"},
    {"connessione fallita", "connection failed"},
    {"errore HTTP", "HTTP error"},
    {" da Domoticz", " from Domoticz"},
    {"risposta illeggibile", "unreadable answer"},
    {"dispositivo ", "device "},
    {" non trovato", " not found"},
}};

// A wrong code is recognised either by its kind or by the root message ending in ": WRONG CODE",
// so it is caught even when the error carries another kind.
bool WrongCode(const core::Error& e) {
  return e.Kind() == core::ErrorKind::WrongCode || e.Root().message.ends_with(": WRONG CODE");
}

}  // namespace

std::string ErrorSummary(const core::Error& e, bool plainHttp) {
  // A certificate is a decision for the user, whatever kind the transport gave it.
  if (e.Is(net::kCertificateUntrusted) || e.Is(net::kCertificateChanged)) {
    return T("error.certificate");
  }
  // Checked before the switch, so a wrong code gets its own summary rather than its kind's.
  if (WrongCode(e)) return T("error.wrong_code");
  switch (e.Kind()) {
    case core::ErrorKind::Unreachable:
      return T("error.unreachable");
    case core::ErrorKind::Timeout:
      return T("error.timeout");
    case core::ErrorKind::LoginRefused:
      // Over plain HTTP a second translated line is appended, so this summary spans two lines.
      return plainHttp ? T("error.login_refused") + "\n" + T("error.login_refused.http")
                       : T("error.login_refused");
    case core::ErrorKind::Forbidden:
      return T("error.forbidden");
    case core::ErrorKind::BadAnswer:
      return T("error.bad_answer");
    default:
      // Any other kind gives an empty summary, which UserErrorText treats as no headline.
      return {};
  }
}

std::string ErrorDetail(std::string_view message) {
  std::string out(message);
  // Only English is rewritten. Under any other language the message stays as the console wrote it.
  if (CurrentLanguage() != "en") return out;
  // Stems are applied to the whole text in table order, so a longer stem must come before any stem
  // it contains. For example, "connessione a Domoticz fallita" must precede "connessione fallita",
  // or the shorter one would rewrite part of it first.
  for (const auto& [from, to] : kEnglishStems) {
    // Searching resumes after the inserted English text, so a replacement that contains its own
    // stem is not rewritten again, and the loop ends.
    for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
      out.replace(at, from.size(), to);
  }
  return out;
}

std::string UserErrorText(const core::Error& e, bool plainHttp) {
  std::string summary = ErrorSummary(e, plainHttp);
  std::string detail = ErrorDetail(e.message);
  // An error of unknown kind shows only its detail, with no leading line break.
  if (summary.empty()) return detail;
  return summary + "\n" + detail;
}

}  // namespace velmo::i18n
