// velmo-cli: a headless client over the core library. Each command prints one JSON document on
// standard output; errors go to standard error with exit status 1, usage errors with status 2.
#pragma once

#include <cstdlib>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::cli {

// The language of a run: `flag` (--lang) when it is "en" or "it"; else Italian where the first of
// LC_ALL, LC_MESSAGES and LANG that is set and not empty names an Italian locale ("it_IT.UTF-8",
// "it"), else English. `env` reads the environment.
std::string RunLanguage(std::string_view flag,
                        const std::function<const char*(const char*)>& env = std::getenv);

// Runs the command line (without the program name).
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velmo::cli
