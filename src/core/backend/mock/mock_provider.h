// The built-in demo provider: 42 generated devices in memory that change in answer to
// commands, a made-up history for any device, and the process-wide demo user variables.
#pragma once

#include <chrono>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "backend/provider.h"

namespace velmo::mock {

// The generated set, each LastUpdate being the clock's now minus the device's age.
std::vector<core::Device> generateMockDevices(const core::Clock& clock = core::SystemClock());
// "Armed Away", "Armed Home", or "Normal" for any other action.
std::string_view mockAlarmRawStatus(std::string_view action);
// Restores the two initial demo variables (the list lives for the whole process).
void ResetMockUserVariables();

// How often the demo's pushes come: a sensor drifting, a light switched by someone else.
struct MockPushPace {
  std::chrono::milliseconds drift{std::chrono::seconds(4)};
  std::chrono::milliseconds toggle{std::chrono::seconds(20)};
  // The garage door opens or closes: an alert only while the user has armed the demo's panel.
  std::chrono::milliseconds door{std::chrono::minutes(3)};
  // The solar roof, the battery and the grid meter (and gas and water as they are used).
  std::chrono::milliseconds energy{std::chrono::seconds(5)};
};

class MockProvider : public core::Provider {
 public:
  explicit MockProvider(const core::Clock& clock = core::SystemClock());

  core::Result<> AddUserVariable(const core::Context& ctx, const core::UserVariable& v) override;
  core::Result<> Connect(const core::Context& ctx) override;
  core::Result<> DeleteUserVariable(const core::Context& ctx, const std::string& id) override;
  core::Result<> Disconnect() override;
  core::Result<core::Device> GetDevice(const core::Context& ctx, const std::string& id) override;
  core::Result<std::vector<core::DeviceEvent>> GetDeviceHistory(const core::Context& ctx,
                                                                const std::string& id,
                                                                int64_t limit) override;
  core::Result<std::vector<core::Device>> GetDevices(const core::Context& ctx) override;
  // Made-up series (mock_graph.h) from the held record of the device.
  core::Result<core::Graph> GetDeviceGraph(const core::Context& ctx, const core::Device& device,
                                           core::GraphRange range) override;
  core::Result<std::vector<core::Device>> GetDevicesByRoom(const core::Context& ctx,
                                                           const std::string& room) override;
  core::Result<std::vector<core::Device>> GetDevicesByType(const core::Context& ctx,
                                                           const core::DeviceType& type) override;
  core::Result<std::vector<core::Device>> GetFavoriteDevices(const core::Context& ctx) override;
  core::Result<std::vector<core::DeviceGroup>> GetGroups(const core::Context& ctx) override;
  std::string GetName() const override { return "Mock Provider"; }
  core::Result<core::UserVariable> GetUserVariable(const core::Context& ctx,
                                                   const std::string& id) override;
  core::Result<std::vector<core::UserVariable>> GetUserVariables(const core::Context& ctx) override;
  bool IsConnected() const override;
  core::Result<> SendCommand(const core::Context& ctx, const core::DeviceCommand& cmd) override;
  core::Result<> SetFavorite(const core::Context& ctx, const std::string& id,
                             bool favorite) override;
  core::Result<> SetUserVariable(const core::Context& ctx, const core::UserVariable& v) override;
  // The demo's energy settings (mock_energy.h).
  core::Result<core::EnergyRoles> GetEnergyRoles(const core::Context& ctx) override;
  // The demo's live side, pushed as a server would: "Temp. Soggiorno" drifts by a tenth of a
  // degree at a time, "Camera Letto" is switched now and then by someone else, the garage door
  // opens or closes once in a while, and the energy devices follow the sun and the household.
  std::unique_ptr<core::PushSubscription> Watch(core::PushHandler handler) override;
  // For tests and the command line: a faster pace.
  void SetPushPace(MockPushPace pace) { pace_ = pace; }

  static constexpr const char* kDriftingID = "s1";
  // The passcode of the demo's protected device (the gate).
  static constexpr const char* kMockPasscode = "1234";
  static constexpr const char* kSwitchedID = "l2";
  static constexpr const char* kDoorID = "sec2";

  // One step of the live side; the changed record.
  std::optional<core::Device> SimulateDrift();
  std::optional<core::Device> SimulateSwitch();
  std::optional<core::Device> SimulateDoor();
  // The energy devices' readings now: the records that changed.
  std::vector<core::Device> SimulateEnergy();

 private:
  template <class Pred>
  core::Result<std::vector<core::Device>> select(Pred pred) const;
  // The made-up readings of a sensor or meter, newest (its present value) first; nullopt for a
  // device that is switched, or unknown.
  std::optional<std::vector<core::DeviceEvent>> readingHistory(const std::string& id, int64_t count,
                                                               const core::Instant& now) const;

  const core::Clock& clock_;
  mutable std::shared_mutex mu_;
  std::vector<core::Device> devices_;
  bool connected_ = false;
  MockPushPace pace_;
  int driftStep_ = 0;
};

inline core::ProviderPtr NewProvider() {
  return std::make_shared<MockProvider>();
}

}  // namespace velmo::mock
