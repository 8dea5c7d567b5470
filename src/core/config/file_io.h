// Whole-file reads and crash-safe whole-file writes for the files in the storage folder.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "util/error.h"

namespace velmo::config {

enum class ReadStatus { kOk, kNotFound, kOpenFailed, kReadFailed };

struct FileContents {
  ReadStatus status = ReadStatus::kOk;
  std::string data;   // the whole file when status is kOk
  std::string error;  // what went wrong otherwise
};

FileContents ReadWholeFile(const std::string& path);

// Replaces `path` with `data` without ever leaving a half-written file there: the bytes go to
// `path` + ".tmp" (created or truncated with `mode`), are flushed to disk, and the temporary file
// is then renamed onto `path`. On failure the previous file is untouched. The folder is created
// when missing. Writes in this process are serialised, so two writers never share the
// temporary file; the last one wins.
[[nodiscard]] core::Result<> WriteFileReplacing(const std::string& path, std::string_view data,
                                                mode_t mode);

// Overwrites a buffer that held key material or a secret before it is released.
void Scrub(std::string& s);

}  // namespace velmo::config
