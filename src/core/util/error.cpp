/*
 * Error's methods walk the chain of causes from the outer error inward. WrapImpl builds a wrapped
 * error whose message embeds its cause's message, while the cause itself stays reachable through
 * the chain.
 */
#include "error.h"

namespace velmo::core {

const Error& Error::Root() const {
  const Error* e = this;
  while (e->cause)
    e = e->cause.get();
  return *e;
}

bool Error::Is(std::string_view msg) const {
  for (const Error* e = this; e; e = e->cause.get()) {
    if (e->message == msg) return true;
  }
  return false;
}

ErrorKind Error::Kind() const {
  for (const Error* e = this; e; e = e->cause.get()) {
    if (e->kind != ErrorKind::Other) return e->kind;
  }
  return ErrorKind::Other;
}

Error WrapImpl(std::string_view fmt, Error cause, const std::vector<detail::FormatArg>& args) {
  // %w takes the cause's message at its position; the other verbs take the arguments in order.
  std::vector<detail::FormatArg> all;
  all.reserve(args.size() + 1);
  size_t next = 0;
  // The loop stops one short of the end, so a trailing lone '%' takes nothing, and it skips "%%"
  // whole. With "open %s: %w" the list becomes the name argument and then the cause's message, in
  // the order FormatImpl consumes them.
  for (size_t i = 0; i + 1 < fmt.size(); ++i) {
    if (fmt[i] != '%') continue;
    const char v = fmt[i + 1];
    if (v == '%') {
      ++i;
      continue;
    }
    if (v == 'w') {
      all.push_back(detail::FormatArg{cause.message, false, 0});
    } else if (v == 's' || v == 'v' || v == 'd' || v == 'q' || v == '.') {
      if (next < args.size()) all.push_back(args[next++]);
    }
  }
  std::string msg = detail::FormatImpl(fmt, all);
  return Error(std::move(msg), std::make_shared<const Error>(std::move(cause)));
}

std::string ToText(const Error& e) {
  return e.message;
}

}  // namespace velmo::core
