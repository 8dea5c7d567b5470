#include "backend/domoticz/json_answer.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>

#include "net/http_client.h"

namespace velmo::domoticz::json {

static_assert(simdjson::SIMDJSON_PADDING <= net::kBodyPadding,
              "response bodies must carry the parser's padding");

namespace {

core::Result<element> ParseWith(simdjson::dom::parser& parser, std::string& body);

using core::HexDigit;

bool Hex4(std::string_view s, size_t at, unsigned& out) {
  if (at + 4 > s.size()) return false;
  out = 0;
  for (size_t i = 0; i < 4; ++i) {
    int d = HexDigit(s[at + i]);
    if (d < 0) return false;
    out = out * 16 + static_cast<unsigned>(d);
  }
  return true;
}

// Length of the valid UTF-8 sequence starting at `i`, or 0 (overlong forms, surrogates and
// code points above U+10FFFF are invalid).
size_t Utf8Len(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  auto cont = [&](size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;
    if (c == 0xED && b(i + 1) > 0x9F) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;
    if (c == 0xF4 && b(i + 1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// True for a well-formed JSON number that no double or 64-bit integer can hold.
bool OutOfRange(std::string_view tok) {
  size_t i = 0;
  if (i < tok.size() && tok[i] == '-') ++i;
  const size_t intStart = i;
  while (i < tok.size() && IsDigit(tok[i]))
    ++i;
  if (i == intStart || (tok[intStart] == '0' && i - intStart > 1)) return false;
  bool integral = true;
  if (i < tok.size() && tok[i] == '.') {
    integral = false;
    const size_t f = ++i;
    while (i < tok.size() && IsDigit(tok[i]))
      ++i;
    if (i == f) return false;
  }
  if (i < tok.size() && (tok[i] == 'e' || tok[i] == 'E')) {
    integral = false;
    ++i;
    if (i < tok.size() && (tok[i] == '+' || tok[i] == '-')) ++i;
    const size_t x = i;
    while (i < tok.size() && IsDigit(tok[i]))
      ++i;
    if (i == x) return false;
  }
  if (i != tok.size()) return false;
  if (integral) {
    int64_t s = 0;
    if (std::from_chars(tok.data(), tok.data() + tok.size(), s).ec == std::errc()) return false;
    uint64_t u = 0;
    return std::from_chars(tok.data(), tok.data() + tok.size(), u).ec != std::errc();
  }
  const std::string copy(tok);
  errno = 0;
  const double d = std::strtod(copy.c_str(), nullptr);
  return errno == ERANGE && (d > 1 || d < -1);  // overflow; underflow reads as zero
}

}  // namespace

std::string Mend(std::string_view in) {
  std::string out;
  out.reserve(in.size() + net::kBodyPadding);
  bool inString = false;
  size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    if (inString) {
      if (c == '"') {
        inString = false;
        out.push_back(c);
        ++i;
      } else if (c == '\\') {
        unsigned cp = 0, lo = 0;
        if (i + 1 < in.size() && in[i + 1] == 'u' && Hex4(in, i + 2, cp)) {
          if (cp >= 0xD800 && cp <= 0xDBFF && i + 12 <= in.size() && in[i + 6] == '\\' &&
              in[i + 7] == 'u' && Hex4(in, i + 8, lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
            out.append(in.substr(i, 12));
            i += 12;
          } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            out += "\\uFFFD";
            i += 6;
          } else {
            out.append(in.substr(i, 6));
            i += 6;
          }
        } else {
          out.append(in.substr(i, 2));
          i += 2;
        }
      } else {
        const size_t n = Utf8Len(in, i);
        if (n == 0) {
          out += "\xEF\xBF\xBD";
          ++i;
        } else {
          out.append(in.substr(i, n));
          i += n;
        }
      }
      continue;
    }
    if (c == '"') {
      inString = true;
      out.push_back(c);
      ++i;
    } else if (c == '-' || IsDigit(c)) {
      size_t j = i + 1;
      while (j < in.size() && (IsDigit(in[j]) || in[j] == '.' || in[j] == 'e' || in[j] == 'E' ||
                               in[j] == '+' || in[j] == '-')) {
        ++j;
      }
      const std::string_view tok = in.substr(i, j - i);
      if (OutOfRange(tok)) {
        out += "-0.0";
      } else {
        out.append(tok);
      }
      i = j;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

namespace {

// Parsers wait between requests, so the next answer of the same size finds its memory mapped
// (a fresh parser spends more time in page faults than in parsing). Two places: one for whole
// answers and one for small texts parsed while an answer is being read (a colour lamp's "Color"
// field). With a single place the small parser, given back first, took it, and the answer's
// parser was freed at the end of every read. Only the pages an answer touched stay resident,
// about 12 MB for 5,000 devices; a parser that grew for a huge answer is not kept.
constexpr size_t kPoolCapacity = size_t{16} << 20;
constexpr size_t kSmallCapacity = size_t{64} << 10;
std::mutex gPoolMu;
std::unique_ptr<simdjson::dom::parser> gIdle;       // grown for whole answers
std::unique_ptr<simdjson::dom::parser> gIdleSmall;  // never grown past kSmallCapacity

std::unique_ptr<simdjson::dom::parser> Borrow(size_t size) {
  {
    std::lock_guard lock(gPoolMu);
    if (size <= kSmallCapacity && gIdleSmall) return std::move(gIdleSmall);
    if (gIdle) return std::move(gIdle);
    if (gIdleSmall) return std::move(gIdleSmall);
  }
  return std::make_unique<simdjson::dom::parser>();
}

void GiveBack(std::unique_ptr<simdjson::dom::parser> p) {
  if (!p || p->capacity() > kPoolCapacity) return;
  std::lock_guard lock(gPoolMu);
  if (p->capacity() <= kSmallCapacity && !gIdleSmall) {
    gIdleSmall = std::move(p);
  } else if (!gIdle || gIdle->capacity() < p->capacity()) {
    // The larger of two is the one a whole answer needs again.
    gIdle = std::move(p);
  }
}

}  // namespace

Parser::Parser() = default;
Parser::~Parser() {
  GiveBack(std::move(parser_));
}
Parser::Parser(Parser&&) noexcept = default;
Parser& Parser::operator=(Parser&& other) noexcept {
  if (this != &other) {
    GiveBack(std::move(parser_));
    parser_ = std::move(other.parser_);
  }
  return *this;
}

core::Result<element> Parser::Parse(std::string& body) {
  if (!parser_) parser_ = Borrow(body.size());
  return ParseWith(*parser_, body);
}

namespace {

core::Result<element> ParseWith(simdjson::dom::parser& parser, std::string& body) {
  auto parseBody = [&]() {
    const size_t n = body.size();
    const bool padded = body.capacity() - n >= simdjson::SIMDJSON_PADDING;
    if (padded) {
      // The parser reads the spare bytes: give them defined contents (no reallocation here).
      body.resize(n + simdjson::SIMDJSON_PADDING);
      body.resize(n);
    }
    return parser.parse(body.data(), n, !padded);
  };
  auto r = parseBody();
  const auto code = r.error();
  if (code == simdjson::UTF8_ERROR || code == simdjson::STRING_ERROR ||
      code == simdjson::NUMBER_ERROR) {
    std::string mended = Mend(body);
    if (mended != body) {
      body = std::move(mended);
      r = parseBody();
    }
  }
  if (r.error()) return core::Fail(simdjson::error_message(r.error()));
  return r.value_unsafe();
}

}  // namespace

std::optional<element> Find(object obj, std::string_view key) {
  std::optional<element> found;
  for (auto field : obj) {
    if (EqualFold(field.key, key)) found = field.value;
  }
  return found;
}

std::string_view KindName(element_type t) {
  switch (t) {
    case element_type::ARRAY:
      return "lista";
    case element_type::OBJECT:
      return "oggetto";
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE:
      return "numero";
    case element_type::STRING:
      return "testo";
    case element_type::BOOL:
      return "booleano";
    case element_type::NULL_VALUE:
      return "null";
  }
  return "valore";
}

core::Result<std::string_view> Text(element e, std::string_view field) {
  switch (e.type()) {
    case element_type::STRING:
      return std::string_view(e.get_string().value_unsafe());
    case element_type::NULL_VALUE:
      return std::string_view();
    default:
      return core::Failf("campo %s: atteso testo, trovato %s", field, KindName(e.type()));
  }
}

}  // namespace velmo::domoticz::json
