/*
 * One mutex guards both the optional sink and the writes to standard error, so each line arrives
 * whole.
 */
#include "log.h"

#include <unistd.h>

#include <mutex>

namespace velmo::core {

namespace {
std::mutex& LogMutex() {
  static std::mutex mu;
  return mu;
}
std::function<void(std::string_view)>& Sink() {
  static std::function<void(std::string_view)> sink;
  return sink;
}
}  // namespace

void LogLine(std::string_view line) {
  std::string whole(line);
  whole.push_back('\n');
  // The sink runs with the lock held, so it must not call LogLine or SetLogSink. It receives the
  // line without the added newline.
  std::lock_guard lock(LogMutex());
  if (Sink()) {
    Sink()(line);
    return;
  }
  const char* p = whole.data();
  size_t left = whole.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void SetLogSink(std::function<void(std::string_view)> sink) {
  std::lock_guard lock(LogMutex());
  Sink() = std::move(sink);
}

}  // namespace velmo::core
