// Device-list answers of any size, built from the records a real Domoticz 2025.1 server sent,
// repeated with new idx numbers, in the server's own formatting.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmo::bench {

inline std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(VELMO_FIXTURES_DIR) + "/domoticz/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text of each element of the answer's "result" list.
inline std::vector<std::string> RecordTexts(const std::string& body) {
  std::vector<std::string> records;
  size_t i = body.find('[', body.find("\"result\""));
  int depth = 0;
  size_t start = 0;
  bool inString = false;
  for (++i; i < body.size(); ++i) {
    const char c = body[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{') {
      if (depth++ == 0) start = i;
    } else if (c == '}') {
      if (--depth == 0) records.push_back(body.substr(start, i - start + 1));
    } else if (c == ']' && depth == 0) {
      break;
    }
  }
  return records;
}

// An answer of `n` devices: the recorded records in turn, each with its own idx.
inline std::string DeviceList(size_t n) {
  static const std::vector<std::string> records = RecordTexts(ReadFixture("getdevices-all.json"));
  std::string body = "{\n\t\"ActTime\" : 1797300950,\n\t\"result\" : \n\t[\n";
  for (size_t k = 0; k < n; ++k) {
    std::string r = records[k % records.size()];
    const size_t at = r.rfind("\"idx\" : \"");
    const size_t from = at + 9;
    r.replace(from, r.find('"', from) - from, std::to_string(1000 + k));
    body += "\t\t" + r + (k + 1 < n ? ",\n" : "\n");
  }
  body += "\t],\n\t\"status\" : \"OK\",\n\t\"title\" : \"Devices\"\n}\n";
  // Spare room after the end, as the HTTP client leaves it, so the parser works in place.
  body.reserve(body.size() + 64);
  return body;
}

}  // namespace velmo::bench
