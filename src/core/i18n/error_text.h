// What a person reads of an error: a plain summary of its kind in the chosen language, with the
// technical message under it. Console lines and the error log keep the technical message alone.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace velmo::i18n {

// The summary of the error's kind ("Cannot reach the server."); empty for an error of no known
// kind. `plainHttp`: the server is spoken to without TLS, where a refused login may be the
// server's refusal of Basic authentication rather than a wrong password.
std::string ErrorSummary(const core::Error& error, bool plainHttp = false);

// The technical message in the chosen language where its wording is known (the messages are
// written in Italian, and the console keeps them so); unchanged otherwise.
std::string ErrorDetail(std::string_view message);

// The summary, a line break and the detail; the detail alone when there is no summary.
std::string UserErrorText(const core::Error& error, bool plainHttp = false);

}  // namespace velmo::i18n
