// velmo-cli's "config" commands: the desktop application's configuration, read where the
// application keeps it (see config/file_app_storage.h). No backend is needed.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace velmo::cli {

// Runs "config show" or "config path"; `args` starts after "config".
int RunConfigCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velmo::cli
