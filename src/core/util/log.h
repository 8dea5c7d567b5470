// The console log: whole lines on standard error, written under one lock so that lines from
// several threads never interleave. Never pass a password, a PIN or a URL with credentials.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "format.h"

namespace velmo::core {

void LogLine(std::string_view line);

template <class... Args>
void Logf(std::string_view fmt, const Args&... args) {
  LogLine(Format(fmt, args...));
}

// Redirects the console lines (tests read them); an empty function restores standard error.
void SetLogSink(std::function<void(std::string_view)> sink);

}  // namespace velmo::core
