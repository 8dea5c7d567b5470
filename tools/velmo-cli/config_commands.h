// velmo-cli's "config" commands: the desktop application's configuration, read where the
// application keeps it (see config/file_app_storage.h). No backend is needed.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace velmo::cli {

// The tool's exit codes besides 0: a failure, and a command line it cannot read.
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;

// Runs "config show" or "config path"; `args` starts after "config".
int RunConfigCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velmo::cli
