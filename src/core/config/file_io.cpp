/*
 * Reads and writes the storage folder's files with POSIX calls. ReadWholeFile returns a status
 * with the data, so callers can tell a missing file from a failed read. WriteFileReplacing writes
 * a temporary sibling, flushes it, renames it over the target and then flushes the folder, all
 * under one process-wide mutex. Scrub wipes buffers that held secrets.
 */
#include "file_io.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace velmo::config {

using core::Failf;
using core::Result;

namespace {

std::string ErrnoText(int err) {
  return std::strerror(err);
}

// A function-local static shared by every WriteFileReplacing call, because all writers of one path
// use the same ".tmp" name.
std::mutex& WriteMutex() {
  static std::mutex mu;
  return mu;
}

// Makes the rename itself durable; a failure here loses nothing already written, so it is ignored.
void SyncFolder(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

FileContents ReadWholeFile(const std::string& path) {
  FileContents out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // errno is saved before the text is built, since building it can change errno. Only ENOENT
    // counts as kNotFound; anything else, such as EACCES, is kOpenFailed.
    const int err = errno;
    out.status = err == ENOENT ? ReadStatus::kNotFound : ReadStatus::kOpenFailed;
    out.error = "open " + path + ": " + ErrnoText(err);
    return out;
  }
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is retried. On a real error the partial data is cleared, so
      // callers never see half a file.
      if (errno == EINTR) continue;
      out.status = ReadStatus::kReadFailed;
      out.error = "read " + path + ": " + ErrnoText(errno);
      out.data.clear();
      ::close(fd);
      return out;
    }
    out.data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<> WriteFileReplacing(const std::string& path, std::string_view data, mode_t mode) {
  const std::filesystem::path target(path);
  const std::string dir = target.parent_path().string();
  std::lock_guard lock(WriteMutex());
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return Failf("mkdir %s: %s", dir, ec.message());
  }
  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return Failf("open %s: %s", tmp, ErrnoText(errno));
  // Used only while fd is still open. The close-failure path below unlinks by hand because fd is
  // already closed there.
  auto fail = [&](const char* step, int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return Failf("%s %s: %s", step, tmp, ErrnoText(err));
  };
  const char* p = data.data();
  size_t left = data.size();
  // write may accept fewer bytes than asked, so the loop advances p by n until nothing is left.
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write", errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("sync", errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return Failf("close %s: %s", tmp, ErrnoText(err));
  }
  // rename replaces path in one step, so readers see either the old file or the whole new one.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return Failf("rename %s %s: %s", tmp, path, ErrnoText(err));
  }
  if (!dir.empty()) SyncFolder(dir);
  return {};
}

void Scrub(std::string& s) {
  // OPENSSL_cleanse is used because a plain memset right before clear could be optimised away.
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

}  // namespace velmo::config
