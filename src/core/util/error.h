// Errors are values: a message plus the error it wraps, if any.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "format.h"

namespace velmo::core {

// What went wrong, where a caller reacts differently (a login refused is not retried, an
// unreachable server is an outage); most errors are Other.
enum class ErrorKind {
  Other,
  Unreachable,   // no connection to the server (refused, unreachable, name not found, TLS)
  Timeout,       // the deadline passed
  Cancelled,     // the caller gave up
  LoginRefused,  // the server refused the user name or password
  Forbidden,     // logged in, but this user may not do that
  BadAnswer,     // the answer could not be read
  NotSupported,  // this provider or device has no such operation
  WrongCode,     // the server refused the protection passcode of a protected device
};

struct Error {
  std::string message;
  std::shared_ptr<const Error> cause;
  ErrorKind kind = ErrorKind::Other;

  Error() = default;
  explicit Error(std::string msg) : message(std::move(msg)) {}
  Error(std::string msg, std::shared_ptr<const Error> c)
      : message(std::move(msg)), cause(std::move(c)) {}

  const std::string& Message() const { return message; }
  // The innermost wrapped error (this one when it wraps nothing).
  const Error& Root() const;
  // True when this error or any error it wraps has exactly this message.
  bool Is(std::string_view msg) const;
  // The first kind other than Other, from this error inward (Other when none has one).
  ErrorKind Kind() const;
  Error&& WithKind(ErrorKind k) && {
    kind = k;
    return std::move(*this);
  }
};

// The default textual form of an error (%v): its message.
std::string ToText(const Error& e);

inline std::unexpected<Error> Fail(ErrorKind kind, std::string msg) {
  return std::unexpected(Error(std::move(msg)).WithKind(kind));
}

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string msg) {
  return std::unexpected(Error(std::move(msg)));
}

template <class... Args>
std::unexpected<Error> Failf(std::string_view fmt, const Args&... args) {
  return std::unexpected(Error(Format(fmt, args...)));
}

// Wraps `cause` in a new error whose message is `fmt` with %w replaced by the cause's message
// (other verbs take `args` in order), keeping the cause reachable.
template <class... Args>
Error Wrap(std::string_view fmt, Error cause, const Args&... args);

Error WrapImpl(std::string_view fmt, Error cause, const std::vector<detail::FormatArg>& args);

template <class... Args>
Error Wrap(std::string_view fmt, Error cause, const Args&... args) {
  return WrapImpl(fmt, std::move(cause), {detail::MakeArg(args)...});
}

template <class... Args>
std::unexpected<Error> FailWrap(std::string_view fmt, Error cause, const Args&... args) {
  return std::unexpected(Wrap(fmt, std::move(cause), args...));
}

}  // namespace velmo::core
