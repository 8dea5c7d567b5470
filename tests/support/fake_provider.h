// A scriptable in-memory provider for tests: serves a given device list, records what it was
// asked, and fails every operation with a set error when told to.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/provider.h"
#include "models/device_control.h"

namespace velmo::test {

// Every operation except GetName, IsConnected and Disconnect first goes through Check, which
// counts the call and returns the set failure. Shared state sits behind one mutex, so tests can
// reprogram it while other threads use it.
class FakeProvider : public core::Provider {
 public:
  explicit FakeProvider(std::vector<core::Device> devices = {}, std::string name = "Fake")
      : devices_(std::move(devices)), name_(std::move(name)) {}

  void SetDevices(std::vector<core::Device> d) {
    std::lock_guard l(mu_);
    devices_ = std::move(d);
  }
  // Passing nullopt ends failure mode. Any message makes every checked operation fail with this
  // kind until it is cleared.
  void FailWith(std::optional<std::string> message, core::ErrorKind kind = core::ErrorKind::Other) {
    std::lock_guard l(mu_);
    fail_ = std::move(message);
    failKind_ = kind;
  }
  std::vector<core::DeviceCommand> Commands() const {
    std::lock_guard l(mu_);
    return commands_;
  }
  std::optional<int64_t> LastHistoryLimit() const {
    std::lock_guard l(mu_);
    return lastLimit_;
  }
  // Counts calls that went through Check, including failed ones.
  int Calls() const {
    std::lock_guard l(mu_);
    return calls_;
  }

  core::Result<> AddUserVariable(const core::Context&, const core::UserVariable&) override {
    return Check();
  }
  core::Result<> Connect(const core::Context&) override {
    // Check locks mu_ itself, and std::mutex is not recursive, so each method calls Check before
    // taking its own lock. The connection flag follows whether this attempt succeeded.
    auto r = Check();
    std::lock_guard l(mu_);
    connected_ = r.has_value();
    return r;
  }
  core::Result<> DeleteUserVariable(const core::Context&, const std::string&) override {
    return Check();
  }
  core::Result<> Disconnect() override {
    std::lock_guard l(mu_);
    connected_ = false;
    return {};
  }
  core::Result<core::Device> GetDevice(const core::Context&, const std::string& id) override {
    // On failure nothing is recorded. An unknown ID gives a not-found failure rather than an empty
    // device.
    if (auto r = Check(); !r) return std::unexpected(r.error());
    std::lock_guard l(mu_);
    for (const auto& d : devices_) {
      if (d.ID == id) return d;
    }
    return core::Failf("dispositivo %s non trovato", id);
  }
  core::Result<std::vector<core::DeviceEvent>> GetDeviceHistory(const core::Context&,
                                                                const std::string&,
                                                                int64_t limit) override {
    if (auto r = Check(); !r) return std::unexpected(r.error());
    std::lock_guard l(mu_);
    // Only the limit is kept, and the history is always empty.
    lastLimit_ = limit;
    return std::vector<core::DeviceEvent>{};
  }
  core::Result<std::vector<core::Device>> GetDevices(const core::Context&) override {
    return Select([](const core::Device&) { return true; });
  }
  core::Result<std::vector<core::Device>> GetDevicesByRoom(const core::Context&,
                                                           const std::string& room) override {
    return Select([&](const core::Device& d) { return d.Room == room; });
  }
  core::Result<std::vector<core::Device>> GetDevicesByType(const core::Context&,
                                                           const core::DeviceType& t) override {
    return Select([&](const core::Device& d) { return d.Type == t; });
  }
  core::Result<std::vector<core::Device>> GetFavoriteDevices(const core::Context&) override {
    return Select([](const core::Device& d) { return d.Favorite; });
  }
  core::Result<std::vector<core::DeviceGroup>> GetGroups(const core::Context&) override {
    if (auto r = Check(); !r) return std::unexpected(r.error());
    return std::vector<core::DeviceGroup>{};
  }
  std::string GetName() const override { return name_; }
  core::Result<core::UserVariable> GetUserVariable(const core::Context&,
                                                   const std::string& id) override {
    if (auto r = Check(); !r) return std::unexpected(r.error());
    // Fails for every ID, because this fake holds no variables.
    return core::Failf("variabile %s non trovata", id);
  }
  core::Result<std::vector<core::UserVariable>> GetUserVariables(const core::Context&) override {
    if (auto r = Check(); !r) return std::unexpected(r.error());
    return std::vector<core::UserVariable>{};
  }
  bool IsConnected() const override {
    std::lock_guard l(mu_);
    return connected_;
  }
  core::Result<> SendCommand(const core::Context&, const core::DeviceCommand& c) override {
    // A failed command is neither recorded nor applied.
    if (auto r = Check(); !r) return r;
    std::lock_guard l(mu_);
    // Recorded whether or not it is applied, in the order the calls arrive.
    commands_.push_back(c);
    if (applyCommands_) {
      for (auto& d : devices_) {
        // Every device with the command's ID is replaced by the result of core::ApplyCommand.
        if (d.ID == c.DeviceID) d = core::ApplyCommand(d, c);
      }
    }
    return {};
  }
  // From now on a command changes the served device as a server would.
  void ApplyCommands() {
    std::lock_guard l(mu_);
    applyCommands_ = true;
  }
  core::Result<> SetFavorite(const core::Context&, const std::string& id, bool fav) override {
    if (auto r = Check(); !r) return r;
    std::lock_guard l(mu_);
    // An unknown ID leaves the list unchanged and still succeeds.
    for (auto& d : devices_) {
      if (d.ID == id) d.Favorite = fav;
    }
    return {};
  }
  core::Result<> SetUserVariable(const core::Context&, const core::UserVariable&) override {
    return Check();
  }

 private:
  core::Result<> Check() {
    std::lock_guard l(mu_);
    ++calls_;
    if (fail_) return core::Fail(failKind_, *fail_);
    return {};
  }
  template <class Pred>
  core::Result<std::vector<core::Device>> Select(Pred p) {
    // Returns copies of the matching devices in stored order; an empty list is a success.
    if (auto r = Check(); !r) return std::unexpected(r.error());
    std::lock_guard l(mu_);
    std::vector<core::Device> out;
    for (const auto& d : devices_) {
      if (p(d)) out.push_back(d);
    }
    return out;
  }

  mutable std::mutex mu_;
  std::vector<core::Device> devices_;
  std::string name_;
  std::optional<std::string> fail_;
  core::ErrorKind failKind_ = core::ErrorKind::Other;
  bool applyCommands_ = false;
  std::vector<core::DeviceCommand> commands_;
  std::optional<int64_t> lastLimit_;
  bool connected_ = false;
  int calls_ = 0;
};

}  // namespace velmo::test
