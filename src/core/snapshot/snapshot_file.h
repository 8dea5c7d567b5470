// A server's snapshot as a file in the storage folder, beside config.json: one file per
// configured backend, replaced whole and atomically, read only when it describes the expected
// server.
#pragma once

#include <string>
#include <string_view>

#include "snapshot/snapshot.h"
#include "util/error.h"

namespace velmo::snapshot {

// The file of a backend's snapshot in `folder`. Characters of the ID other than letters, digits,
// '-' and '_' are escaped (%hh), so any ID names one file inside the folder.
std::string SnapshotPath(std::string_view folder, std::string_view backendID);

// Replaces the backend's snapshot: written to a temporary file, flushed to disk and renamed over
// the old one, so a crash leaves the previous snapshot or the new one, never a mix.
[[nodiscard]] core::Result<> WriteSnapshot(std::string_view folder, std::string_view backendID,
                                           const Snapshot& snapshot);
// The same from a file's bytes already encoded (EncodeSnapshot).
[[nodiscard]] core::Result<> WriteSnapshotBytes(std::string_view folder, std::string_view backendID,
                                                std::string_view bytes);

// The backend's snapshot when it is whole, of this format version and of the `expected` server
// (host and port); otherwise an error rooted in kNoSnapshot (no file), kTooLarge (refused unread),
// kDamaged, kForeignVersion or kOtherServer. Callers log it in one line and go on without.
[[nodiscard]] core::Result<Snapshot> ReadSnapshot(std::string_view folder,
                                                  std::string_view backendID,
                                                  const ServerIdentity& expected);

// Removes the backend's snapshot (and a temporary file a crash left); no file is no error.
[[nodiscard]] core::Result<> DeleteSnapshot(std::string_view folder, std::string_view backendID);

}  // namespace velmo::snapshot
