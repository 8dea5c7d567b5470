// The loopback fake Domoticz as a program: serves the recorded answers of a real Domoticz
// 2025.1 (every device kind it has) on 127.0.0.1, so that the app can be run and looked at
// against real device records without a server.
//
//   fake-server [PORT]      (default 8089; Ctrl+C stops it)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>

#include "support/fake_domoticz.h"

using velmo::test::FakeAnswer;
using velmo::test::FakeDomoticz;

namespace {

// One device's answer to "getdevices&rid=N": the full list's envelope with that record alone,
// as the server sends it.
void ServeEachDevice(FakeDomoticz& server, const std::string& allDevices) {
  const nlohmann::json all = nlohmann::json::parse(allDevices);
  for (const auto& record : all.at("result")) {
    const std::string type = record.value("Type", "");
    if (type == "Scene" || type == "Group") continue;
    nlohmann::json one = all;
    one["result"] = nlohmann::json::array({record});
    server.On("type=command&param=getdevices&rid=" + record.value("idx", ""),
              FakeAnswer{200, one.dump(1, '\t')});
  }
}

}  // namespace

int main(int argc, char** argv) {
  int port = 8089;
  if (argc > 2 || (argc == 2 && (port = std::atoi(argv[1])) <= 0) || port > 65535) {
    std::fprintf(stderr, "usage: %s [PORT]   (default 8089)\n", argv[0]);
    return 2;
  }
  // Wait for the stop signal in this thread; the server's threads never see it.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  try {
    FakeDomoticz server(FakeDomoticz::Scheme::HTTP, port);
    if (server.Port() != port) {
      std::fprintf(stderr, "fake-server: cannot listen on 127.0.0.1:%d\n", port);
      return 1;
    }
    const std::string all = FakeDomoticz::Fixture("getdevices-all.json");
    server.OnFile("type=command&param=getversion", "getversion.json");
    server.On("type=command&param=getdevices&filter=all&used=true&order=[Order]&plan=0",
              FakeAnswer{200, all});
    server.OnFile(
        "type=command&param=getdevices&filter=all&used=true&order=[Order]&plan=0&favorite=1",
        "getdevices-favorite.json");
    ServeEachDevice(server, all);
    server.OnFile("type=command&param=getscenes", "getscenes.json");
    server.OnFile("type=command&param=getuservariables", "getuservariables.json");
    // Commands are accepted; the recorded states stay as they are.
    server.Otherwise(FakeAnswer{200, R"({"status":"OK","title":"fake"})"});
    std::printf("Fake Domoticz with the recorded devices on http://127.0.0.1:%d (Ctrl+C stops)\n",
                port);
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake-server: %s\n", e.what());
    return 1;
  }
  return 0;
}
