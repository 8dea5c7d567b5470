// Runs velmo-cli in-process and splits what it printed into its JSON documents.
#pragma once

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"

namespace velmo::test {

struct CliOutcome {
  int code;
  std::string out, err;
};

inline CliOutcome RunCli(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int code = cli::Run(args, out, err);
  return {code, out.str(), err.str()};
}

inline std::vector<nlohmann::json> Docs(const std::string& text) {
  std::vector<nlohmann::json> docs;
  std::istringstream in(text);
  while (in >> std::ws && in.peek() != EOF) {
    nlohmann::json j;
    in >> j;
    docs.push_back(std::move(j));
  }
  return docs;
}

}  // namespace velmo::test
