// The last known state of one server, kept so that a start paints the house at once (and an
// offline start shows it at all): its device list with their metadata, its rooms, when that was
// current and which server it came from. Never a password, a user name or a cookie.
//
// The bytes are a small versioned binary layout rather than JSON. Device readings and metadata
// are typed (integer, number, text, boolean, list) and times carry their zone: a binary record
// keeps each exactly without a tagging scheme, a checksum over the body catches damage that would
// still read as plausible JSON, and reading is one bounds-checked walk with no tokenizer (5,000
// devices in a few milliseconds, where building the records is most of the cost). It is not
// mapped in place: the callers need owned Device records anyway. A snapshot is a cache, so a file
// of another format version is simply refused and replaced at the next write.
//
// Layout (integers little-endian):
//   header, 32 bytes: "VELMOSNP", u32 format version, u32 0, u64 body size, u64 checksum of body
//   body:    server (text host, i64 port, text version), instant taken,
//            u32 count × room (text ID, text name), u32 count × device
//   device:  text ID, Name, Type, Status; value; text Unit; instant LastUpdate; text Room;
//            u8 flags (1 controllable, 2 favourite, 4 has metadata); i64 Order; text Icon;
//            with metadata: u32 count × (text key, value), keys in strictly ascending order
//   text:    u32 size, bytes
//   value:   u8 kind (0 absent, 1 integer, 2 number, 3 text, 4 boolean, 5 text list), then
//            i64 / the f64's bits as u64 / text / u8 0 or 1 / u32 count × text
//   instant: u8 (0 zero, 1 UTC, 2 local), then i64 nanoseconds since 1970 UTC unless zero
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/device.h"
#include "util/error.h"
#include "util/instant.h"

namespace velmo::snapshot {

inline constexpr uint32_t kFormatVersion = 1;
inline constexpr size_t kHeaderSize = 32;
// Files above this are refused unread, and never written: 5,000 recorded devices take about
// 3 MB, so this leaves room for ten times that.
inline constexpr size_t kMaxSnapshotBytes = size_t{32} << 20;

// Why a snapshot was refused: the root of every error below (test with Error::Is).
inline constexpr const char* kNoSnapshot = "nessuna istantanea salvata";
inline constexpr const char* kDamaged = "istantanea danneggiata";
inline constexpr const char* kForeignVersion = "istantanea in un formato di un'altra versione";
inline constexpr const char* kOtherServer = "istantanea di un altro server";
inline constexpr const char* kTooLarge = "istantanea troppo grande";

// Which server a snapshot describes. The version is what the server reported (for display): a
// server upgraded in place still holds the same house, so only host and port decide.
struct ServerIdentity {
  std::string Host;
  int64_t Port = 0;
  std::string Version;
  bool operator==(const ServerIdentity&) const = default;
};
// Same host (in any letter case) and port.
bool SameServer(const ServerIdentity& a, const ServerIdentity& b);

struct Snapshot {
  ServerIdentity Server;
  core::Instant TakenAt;  // when the list was last known current
  std::vector<core::Device> Devices;
  std::vector<core::Room> Rooms;
};

// The file's bytes. Fails (kTooLarge) when they would exceed kMaxSnapshotBytes.
[[nodiscard]] core::Result<std::string> EncodeSnapshot(const ServerIdentity& server,
                                                       core::Instant takenAt,
                                                       std::span<const core::Device> devices,
                                                       std::span<const core::Room> rooms);
[[nodiscard]] core::Result<std::string> EncodeSnapshot(const Snapshot& s);

// Reads the bytes back: kForeignVersion for another format version; kDamaged for bytes that are
// no snapshot, a wrong checksum, a size that disagrees or a body that does not decode in whole;
// kTooLarge above the bound. The server is not checked here.
[[nodiscard]] core::Result<Snapshot> DecodeSnapshot(std::string_view bytes);

// The checksum of a body as the header holds it.
uint64_t Checksum(std::string_view body);

}  // namespace velmo::snapshot
