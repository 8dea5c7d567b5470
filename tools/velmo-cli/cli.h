// velmo-cli: a headless client over the core library. Each command prints one JSON document on
// standard output; errors go to standard error with exit status 1, usage errors with status 2.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace velmo::cli {

// Runs the command line (without the program name).
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velmo::cli
