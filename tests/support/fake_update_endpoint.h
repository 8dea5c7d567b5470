// The update endpoint on a loopback port for tests: answers "/update-check.php" with a programmed
// status and body and records every request it receives.
//
//   FakeUpdateEndpoint endpoint;
//   endpoint.Answer(200, R"({"update_available":false})");
//   update::Check(ctx, {endpoint.BaseURL(), "key"}, "0.2", true);
#pragma once

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmo::test {

// A real HTTP server on a loopback port chosen by the system, running on its own thread from
// construction to destruction. Tests set the reply with Answer and read what arrived with
// Requests, both under mu_.
class FakeUpdateEndpoint {
 public:
  struct Request {
    std::string path;
    std::string rawQuery;  // as it arrived, still escaped
    std::map<std::string, std::string> params;
    std::multimap<std::string, std::string> headers;
  };

  // Registers the catch-all GET handler before binding, then waits until the listening thread
  // reports running, so a test's first request cannot come before the server listens.
  FakeUpdateEndpoint() {
    server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      Request r;
      r.path = req.path;
      // rawQuery is whatever follows the first '?' of the target, e.g.
      // "/update-check.php?v=0.2%2B1" gives "v=0.2%2B1", while params hold the decoded values.
      const size_t q = req.target.find('?');
      if (q != std::string::npos) r.rawQuery = req.target.substr(q + 1);
      for (const auto& [k, v] : req.params)
        r.params[k] = v;
      for (const auto& [k, v] : req.headers)
        r.headers.emplace(k, v);
      // One lock covers both the record and the read of status_ and body_, so an Answer call
      // applies whole from the next request on.
      std::lock_guard lock(mu_);
      requests_.push_back(std::move(r));
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() makes listen_after_bind return, so the join below does not wait forever.
  ~FakeUpdateEndpoint() {
    server_.stop();
    thread_.join();
  }
  FakeUpdateEndpoint(const FakeUpdateEndpoint&) = delete;
  FakeUpdateEndpoint& operator=(const FakeUpdateEndpoint&) = delete;

  std::string BaseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void Answer(int status, std::string body) {
    std::lock_guard lock(mu_);
    status_ = status;
    body_ = std::move(body);
  }

  // Returns a copy, so the caller can look at it while more requests keep arriving.
  std::vector<Request> Requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  int status_ = 200;
  std::string body_ = R"({"update_available":false})";
  std::vector<Request> requests_;
};

}  // namespace velmo::test
