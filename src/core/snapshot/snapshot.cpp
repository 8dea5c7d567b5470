/*
 * Encodes and decodes a binary snapshot of a server's rooms and devices. The file is a fixed
 * header (the magic text, format version, a reserved zero word, body size and body checksum)
 * followed by a body of little-endian integers, length-prefixed texts and tagged values. Out
 * appends fields to a string. In reads them back with bounds checks and a sticky failure flag, so
 * decoding runs straight through and checks Ok only at the end or inside loops. PutDevice and
 * GetDevice must list a device's fields in the same order, as must the encoder and decoder for the
 * body's top level; changing either order, or any enum value, changes the file format.
 */
#include "snapshot.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>

#include "util/text.h"

namespace velmo::snapshot {

using core::Device;
using core::Instant;
using core::Result;
using core::Value;

namespace {

constexpr std::string_view kMagic = "VELMOSNP";

// The tag byte written before each value; these numbers are the values stored on disk.
enum class ValueKind : uint8_t { Absent, Integer, Number, Text, Boolean, TextList };
enum class Zone : uint8_t { Zero, UTC, Local };
// Combined into one byte per device; GetDevice refuses any other bit.
enum Flags : uint8_t { kControllable = 1, kFavorite = 2, kHasMetadata = 4 };

// Swaps only on big-endian hosts, so the file is little-endian everywhere. Swapping is its own
// inverse, so the same function serves both writing and reading.
template <class T>
T LittleEndian(T v) {
  if constexpr (std::endian::native == std::endian::big) return std::byteswap(v);
  return v;
}

class Out {
 public:
  explicit Out(std::string& s) : s_(s) {}
  void U8(uint8_t v) { s_.push_back(static_cast<char>(v)); }
  void U32(uint32_t v) { Raw(LittleEndian(v)); }
  void U64(uint64_t v) { Raw(LittleEndian(v)); }
  // Two's complement round-trips through the unsigned cast; In::I64 casts back.
  void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
  // Sizes above 4 GiB cannot occur under the file's bound; they are caught as too large.
  void Text(std::string_view t) {
    U32(static_cast<uint32_t>(t.size()));
    s_.append(t);
  }
  void Count(size_t n) { U32(static_cast<uint32_t>(n)); }

  // A zero instant takes one byte. Any other takes a zone tag plus signed nanoseconds since the
  // epoch, 9 bytes in all.
  void Time(const Instant& t) {
    if (t.IsZero()) {
      U8(static_cast<uint8_t>(Zone::Zero));
      return;
    }
    U8(static_cast<uint8_t>(t.Zone() == core::TimeZoneKind::UTC ? Zone::UTC : Zone::Local));
    I64(std::chrono::duration_cast<std::chrono::nanoseconds>(t.Time().time_since_epoch()).count());
  }

  void Val(const Value& v) {
    struct Visitor {
      Out& o;
      void operator()(std::monostate) const { o.U8(static_cast<uint8_t>(ValueKind::Absent)); }
      void operator()(int64_t i) const {
        o.U8(static_cast<uint8_t>(ValueKind::Integer));
        o.I64(i);
      }
      void operator()(double d) const {
        o.U8(static_cast<uint8_t>(ValueKind::Number));
        // Stored by bit pattern, so NaN payloads and -0.0 come back exactly.
        o.U64(std::bit_cast<uint64_t>(d));
      }
      void operator()(const std::string& s) const {
        o.U8(static_cast<uint8_t>(ValueKind::Text));
        o.Text(s);
      }
      void operator()(bool b) const {
        o.U8(static_cast<uint8_t>(ValueKind::Boolean));
        o.U8(b ? 1 : 0);
      }
      void operator()(const core::TextList& l) const {
        o.U8(static_cast<uint8_t>(ValueKind::TextList));
        o.Count(l.size());
        for (const auto& t : l)
          o.Text(t);
      }
    };
    std::visit(Visitor{*this}, v);
  }

 private:
  template <class T>
  void Raw(T v) {
    char b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    s_.append(b, sizeof v);
  }
  std::string& s_;
};

// Reads with bounds checks. The first read past the end, or of a value out of its range, marks
// the input bad; later reads return zeros and the caller checks Ok() where it matters.
class In {
 public:
  explicit In(std::string_view s) : p_(s.data()), end_(s.data() + s.size()) {}
  bool Ok() const { return ok_; }
  bool AtEnd() const { return p_ == end_; }
  size_t Left() const { return static_cast<size_t>(end_ - p_); }
  // Moving to the end makes every later Need fail, so all later reads return zeros or empty texts
  // and loops over counts end early.
  void Bad() {
    ok_ = false;
    p_ = end_;
  }

  uint8_t U8() {
    if (!Need(1)) return 0;
    return static_cast<uint8_t>(*p_++);
  }
  uint32_t U32() { return LittleEndian(Raw<uint32_t>()); }
  uint64_t U64() { return LittleEndian(Raw<uint64_t>()); }
  int64_t I64() { return static_cast<int64_t>(U64()); }
  std::string Text() { return std::string(View()); }
  // A text as a view of the bytes read, valid while they are.
  std::string_view View() {
    // For example, a length prefix of 5 with 3 bytes left marks the input bad and gives an empty
    // view.
    const uint32_t n = U32();
    if (!Need(n)) return {};
    std::string_view s(p_, n);
    p_ += n;
    return s;
  }
  // A count of items that take at least `minSize` bytes each: no more than what is left allows,
  // so that a damaged count cannot make the reader reserve gigabytes.
  size_t Count(size_t minSize) {
    const uint32_t n = U32();
    // Division avoids overflowing n * minSize. For example, 1,000,000 items of at least 4 bytes
    // with 100 bytes left fails and gives 0.
    if (n > Left() / minSize) {
      Bad();
      return 0;
    }
    return n;
  }
  bool Flag() {
    const uint8_t b = U8();
    // Only 0 and 1 are valid; any byte from 2 to 255 is damage.
    if (b > 1) Bad();
    return b == 1;
  }

  Instant Time() {
    const auto zone = static_cast<Zone>(U8());
    if (zone == Zone::Zero) return {};
    if (zone != Zone::UTC && zone != Zone::Local) {
      Bad();
      return {};
    }
    const auto since =
        std::chrono::duration_cast<Instant::Duration>(std::chrono::nanoseconds(I64()));
    return Instant(Instant::TimePoint(since),
                   zone == Zone::UTC ? core::TimeZoneKind::UTC : core::TimeZoneKind::Local);
  }

  Value Val() {
    // After Bad, U8 returns 0, which reads as Absent, so damaged input yields absent values until
    // the caller checks Ok. An unknown tag falls out of the switch.
    switch (static_cast<ValueKind>(U8())) {
      case ValueKind::Absent:
        return {};
      case ValueKind::Integer:
        return I64();
      case ValueKind::Number:
        return std::bit_cast<double>(U64());
      case ValueKind::Text:
        return Text();
      case ValueKind::Boolean:
        return Flag();
      case ValueKind::TextList: {
        // 4 is each text's length prefix, the least a list item can take.
        core::TextList list(Count(4));
        for (auto& t : list)
          t = Text();
        return list;
      }
    }
    Bad();
    return {};
  }

 private:
  bool Need(size_t n) {
    if (Left() < n) Bad();
    return ok_;
  }
  template <class T>
  T Raw() {
    T v{};
    if (!Need(sizeof v)) return v;
    std::memcpy(&v, p_, sizeof v);
    p_ += sizeof v;
    return v;
  }
  const char* p_;
  const char* end_;
  bool ok_ = true;
};

// The least a device takes: four empty texts, an absent value, an empty unit, a zero instant, an
// empty room, the flags, the order and an empty icon.
constexpr size_t kMinDevice = 4 * 4 + 1 + 4 + 1 + 4 + 1 + 8 + 4;
// Two text length prefixes.
constexpr size_t kMinRoom = 8;

void PutDevice(Out& o, const Device& d) {
  o.Text(d.ID);
  o.Text(d.Name);
  o.Text(d.Type);
  o.Text(d.Status);
  o.Val(d.Value);
  o.Text(d.Unit);
  o.Time(d.LastUpdate);
  o.Text(d.Room);
  o.U8(static_cast<uint8_t>((d.Controllable ? kControllable : 0) | (d.Favorite ? kFavorite : 0) |
                            (d.Metadata ? kHasMetadata : 0)));
  o.I64(d.Order);
  o.Text(d.Icon);
  // Metadata is written only when its flag bit is set. It is written as a count, then key and
  // value pairs, and GetDevice accepts them only in strictly ascending key order.
  if (d.Metadata) {
    o.Count(d.Metadata->size());
    for (const auto& [key, value] : *d.Metadata) {
      o.Text(key);
      o.Val(value);
    }
  }
}

Device GetDevice(In& in) {
  Device d;
  d.ID = in.Text();
  d.Name = in.Text();
  d.Type = in.Text();
  d.Status = in.Text();
  d.Value = in.Val();
  d.Unit = in.Text();
  d.LastUpdate = in.Time();
  d.Room = in.Text();
  const uint8_t flags = in.U8();
  // Any bit outside the three known flags marks the input bad; decoding still runs on and fails at
  // Ok.
  if (flags & ~(kControllable | kFavorite | kHasMetadata)) in.Bad();
  d.Controllable = flags & kControllable;
  d.Favorite = flags & kFavorite;
  d.Order = in.I64();
  d.Icon = in.Text();
  if (flags & kHasMetadata) {
    auto m = std::make_shared<core::Metadata>();
    // 5 is a key's length prefix plus a value's tag byte.
    const size_t n = in.Count(5);
    m->reserve(n);
    for (size_t i = 0; i < n && in.Ok(); ++i) {
      const std::string_view key = in.View();
      // Ascending keys keep the map's order as written; a repeat or a step back is damage.
      if (!m->empty() && !((m->end() - 1)->first < key)) in.Bad();
      m->Add(key, in.Val());
    }
    d.Metadata = std::move(m);
  }
  return d;
}

// Wraps the error named by `why` with a detail, so callers can match the cause (kTooLarge,
// kDamaged, kForeignVersion) while the message keeps the specifics.
core::Error Refused(const char* why, std::string_view detail) {
  return core::Wrap("%w: %s", core::Error(why), detail);
}

}  // namespace

bool SameServer(const ServerIdentity& a, const ServerIdentity& b) {
  // The port must match exactly and the host only up to case, so "Hub.local":8080 matches
  // "hub.local":8080.
  return a.Port == b.Port && core::EqualFold(a.Host, b.Host);
}

uint64_t Checksum(std::string_view body) {
  // One lane of a multiply-rotate hash over 8-byte words: a damaged or shortened file is what it
  // must catch, at memory speed; not a defence against a forger (who could write any file).
  constexpr uint64_t k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full;
  // The length is mixed into the seed, so bodies that differ only by trailing zero bytes still
  // differ.
  uint64_t h = 0x27D4EB2F165667C5ull ^ (body.size() * k1);
  size_t i = 0;
  auto mix = [&](uint64_t w) {
    h ^= std::rotl(w * k2, 31) * k1;
    h = std::rotl(h, 27) * k1 + 0x85EBCA77C2B2AE63ull;
  };
  for (; i + 8 <= body.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, body.data() + i, 8);
    mix(LittleEndian(w));
  }
  uint64_t tail = 0;
  // For an 11-byte body, one full word is mixed, then the tail holds bytes 8..10 in its low three
  // bytes. The tail is mixed even when empty.
  for (size_t k = 0; i + k < body.size(); ++k)
    tail |= uint64_t{static_cast<unsigned char>(body[i + k])} << (8 * k);
  mix(tail);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

Result<std::string> EncodeSnapshot(const ServerIdentity& server, Instant takenAt,
                                   std::span<const Device> devices,
                                   std::span<const core::Room> rooms) {
  // A zeroed placeholder of header size comes first. The body is written after it, and the header
  // is filled in once the body's size and checksum are known.
  std::string bytes(kHeaderSize, '\0');
  // About 600 bytes a recorded device; one allocation in the usual case.
  bytes.reserve(kHeaderSize + 256 + devices.size() * 768);
  Out o(bytes);
  o.Text(server.Host);
  o.I64(server.Port);
  o.Text(server.Version);
  o.Time(takenAt);
  o.Count(rooms.size());
  for (const auto& r : rooms) {
    o.Text(r.ID);
    o.Text(r.Name);
  }
  o.Count(devices.size());
  for (const auto& d : devices)
    PutDevice(o, d);
  // The limit applies to the whole file, header included, matching the first check in
  // DecodeSnapshot.
  if (bytes.size() > kMaxSnapshotBytes) {
    return std::unexpected(Refused(kTooLarge, core::Format("%d byte", bytes.size())));
  }
  const std::string_view body = std::string_view(bytes).substr(kHeaderSize);
  std::string header;
  Out h(header);
  header.append(kMagic);
  h.U32(kFormatVersion);
  // The reserved word is written as zero, and DecodeSnapshot refuses any other value.
  h.U32(0);
  h.U64(body.size());
  h.U64(Checksum(body));
  // header must come out exactly kHeaderSize bytes; otherwise replace would shift the body that
  // the size and checksum describe.
  bytes.replace(0, kHeaderSize, header);
  return bytes;
}

Result<std::string> EncodeSnapshot(const Snapshot& s) {
  return EncodeSnapshot(s.Server, s.TakenAt, s.Devices, s.Rooms);
}

Result<Snapshot> DecodeSnapshot(std::string_view bytes) {
  if (bytes.size() > kMaxSnapshotBytes) {
    return std::unexpected(Refused(kTooLarge, core::Format("%d byte", bytes.size())));
  }
  if (bytes.size() < kHeaderSize || !bytes.starts_with(kMagic)) {
    return std::unexpected(Refused(kDamaged, "non è un'istantanea"));
  }
  // The magic was already matched, so only the four fields after it are read, bounded to the
  // header.
  In header(bytes.substr(kMagic.size(), kHeaderSize - kMagic.size()));
  const uint32_t version = header.U32();
  const uint32_t reserved = header.U32();
  const uint64_t size = header.U64();
  const uint64_t sum = header.U64();
  // The version is tested before the size and checksum, so a file of another format version is
  // reported as foreign rather than damaged.
  if (version != kFormatVersion) {
    return std::unexpected(Refused(kForeignVersion, core::Format("versione %d", version)));
  }
  const std::string_view body = bytes.substr(kHeaderSize);
  // A truncated or padded copy fails here, before the checksum is computed.
  if (reserved != 0 || size != body.size()) {
    return std::unexpected(Refused(
        kDamaged, core::Format("%d byte invece di %d", body.size(), static_cast<size_t>(size))));
  }
  if (Checksum(body) != sum) return std::unexpected(Refused(kDamaged, "checksum errato"));

  In in(body);
  Snapshot s;
  s.Server.Host = in.Text();
  s.Server.Port = in.I64();
  s.Server.Version = in.Text();
  s.TakenAt = in.Time();
  // resize uses the bounded count, so a damaged count cannot allocate beyond what the bytes left
  // allow.
  s.Rooms.resize(in.Count(kMinRoom));
  for (auto& r : s.Rooms) {
    r.ID = in.Text();
    r.Name = in.Text();
  }
  const size_t n = in.Count(kMinDevice);
  s.Devices.reserve(n);
  for (size_t i = 0; i < n && in.Ok(); ++i)
    s.Devices.push_back(GetDevice(in));
  // Every byte must be consumed; trailing bytes after the last device count as damage.
  if (!in.Ok() || !in.AtEnd()) return std::unexpected(Refused(kDamaged, "contenuto illeggibile"));
  return s;
}

}  // namespace velmo::snapshot
