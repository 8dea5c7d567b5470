/*
 * Maps each backend to one snapshot file in the storage folder and moves whole snapshots between
 * that file and DecodeSnapshot / EncodeSnapshot. Reading opens the file, refuses it by type or
 * size before reading, decodes the bytes and only then checks the server identity, so any failure
 * carries one of the snapshot error roots. Writing encodes first and hands the bytes to
 * config::WriteFileReplacing; deleting removes the file and its ".tmp" companion.
 */
#include "snapshot_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "config/file_io.h"

namespace velmo::snapshot {

using core::Result;

namespace {

// The characters kept as they are in a file name; '%' is not among them, so it is escaped too and
// the mapping from ID to name stays one-to-one.
bool Plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// The whole file, refused unread above the bound.
Result<std::string> ReadBounded(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    // Only a missing file counts as "no snapshot"; any other open failure is a plain error with
    // the path and the system's message.
    if (err == ENOENT) return std::unexpected(core::Error(kNoSnapshot));
    return core::Failf("open %s: %s", path, std::strerror(err));
  }
  struct stat st {};
  // A directory or device at the path is reported as damaged, never read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(core::Wrap("%w: %s", core::Error(kDamaged), "non è un file"));
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxSnapshotBytes) {
    ::close(fd);
    return std::unexpected(
        core::Wrap("%w: %d byte", core::Error(kTooLarge), static_cast<int64_t>(st.st_size)));
  }
  std::string data(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  // A file that grew since fstat is read only up to the bound and then fails its size check.
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return core::Failf("read %s: %s", path, std::strerror(err));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // Shrinks to what was read when the file got shorter after fstat.
  data.resize(got);
  return data;
}

}  // namespace

std::string SnapshotPath(std::string_view folder, std::string_view backendID) {
  std::string name = "snapshot-";
  for (char c : backendID) {
    // Example: ID "casa.1/b" becomes "snapshot-casa%2e1%2fb.bin"; the dot and slash are escaped,
    // so no ID can produce "..", a separator or a name outside the folder.
    if (Plain(c)) {
      name.push_back(c);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto b = static_cast<unsigned char>(c);
      name += '%';
      name += kHex[b >> 4];
      name += kHex[b & 15];
    }
  }
  name += ".bin";
  return (std::filesystem::path(folder) / name).string();
}

Result<> WriteSnapshotBytes(std::string_view folder, std::string_view backendID,
                            std::string_view bytes) {
  // 0600: the house's devices and rooms are the user's own business.
  return config::WriteFileReplacing(SnapshotPath(folder, backendID), bytes, 0600);
}

Result<> WriteSnapshot(std::string_view folder, std::string_view backendID,
                       const Snapshot& snapshot) {
  // An encoding failure (kTooLarge) returns before the file is touched, so the previous snapshot
  // stays.
  auto bytes = EncodeSnapshot(snapshot);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return WriteSnapshotBytes(folder, backendID, *bytes);
}

Result<Snapshot> ReadSnapshot(std::string_view folder, std::string_view backendID,
                              const ServerIdentity& expected) {
  const std::string path = SnapshotPath(folder, backendID);
  auto bytes = ReadBounded(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto snapshot = DecodeSnapshot(*bytes);
  // The decode error keeps its root (kDamaged, kForeignVersion, kTooLarge) and gains the path.
  if (!snapshot) return core::FailWrap("%s: %w", std::move(snapshot.error()), path);
  // Only host and port are compared (SameServer, any letter case), so a snapshot from the same
  // server on another version is still accepted.
  if (!SameServer(snapshot->Server, expected)) {
    return core::FailWrap("%s: %w (%s:%d, atteso %s:%d)", core::Error(kOtherServer), path,
                          snapshot->Server.Host, snapshot->Server.Port, expected.Host,
                          expected.Port);
  }
  return snapshot;
}

Result<> DeleteSnapshot(std::string_view folder, std::string_view backendID) {
  const std::string path = SnapshotPath(folder, backendID);
  // The main file goes first; the first failure other than "not found" stops the loop and is
  // returned.
  for (const std::string& p : {path, path + ".tmp"}) {
    if (::unlink(p.c_str()) != 0 && errno != ENOENT) {
      return core::Failf("unlink %s: %s", p, std::strerror(errno));
    }
  }
  return {};
}

}  // namespace velmo::snapshot
