// The application against one loopback server that answers both the JSON API and the WebSocket
// on one port, as Domoticz does: pushes reach the cards at once, a dropped socket falls back to
// reading what changed and comes back with a full read, and bad frames harm nothing.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "app/application.h"
#include "components/card_grid.h"
#include "components/device_card.h"
#include "components/device_list_model.h"
#include "config/app_config.h"
#include "i18n/registry.h"
#include "qt/device_store.h"
#include "support/fake_domoticz.h"
#include "support/fake_ws_server.h"
#include "support/loopback_backend.h"
#include "support/temp_storage.h"
#include "ui/pages/device_page.h"
#include "ui_support.h"

using namespace velmo;
using nlohmann::json;
using test::SettleBackground;

namespace {

const std::string kAllDevices =
    "type=command&param=getdevices&filter=all&used=true&order=[Order]&plan=0";
// The server time of the recorded device list: the app's reads of what changed ask from it.
const std::string kActTime = "1797300950";

// A device push as the server sends it: the recorded frame with the record's idx, name and state
// replaced.
std::string DevicePush(const std::string& idx, const std::string& name, const std::string& state) {
  json frame = json::parse(test::FakeWsServer::Frame("ws/push-device-light1.json"));
  json data = json::parse(frame["data"].get<std::string>());
  json& r = data["result"][0];
  r["idx"] = idx;
  r["Name"] = name;
  r["Data"] = state;
  r["Status"] = state;
  frame["data"] = data.dump(1, '\t') + "\n";
  return frame.dump(1, '\t');
}

// The recorded device list with `edit` applied to its records (scenes and groups included).
std::string AllDevices(const std::function<void(json& result)>& edit) {
  json list = json::parse(test::FakeDomoticz::Fixture("getdevices-all.json"));
  edit(list["result"]);
  return list.dump(1, '\t');
}

bool IsScene(const json& r) {
  const std::string type = r.value("Type", "");
  return type == "Scene" || type == "Group";
}

// What a user sees of each card: name and state, by ID.
std::map<std::string, std::pair<std::string, std::string>> Cards(
    const components::DeviceListModel& model) {
  std::map<std::string, std::pair<std::string, std::string>> out;
  for (int row = 0; row < model.rowCount(); ++row) {
    const core::Device& d = model.DeviceAt(row);
    out[d.ID] = {d.Name, d.Status};
  }
  return out;
}

size_t DeviceReads(const test::FakeDomoticz& api, bool sinceOnly) {
  size_t n = 0;
  for (const auto& r : api.Requests()) {
    if (r.params.contains("param") && r.params.at("param") == "getdevices" &&
        !r.params.contains("favorite") && r.params.contains("lastupdate") == sinceOnly) {
      ++n;
    }
  }
  return n;
}

class Live : public ::testing::Test {
 protected:
  void SetUp() override {
    api.OnFile("type=command&param=getversion", "getversion.json");
    api.OnFile(kAllDevices + "&favorite=1", "getdevices-favorite.json");
    api.OnFile(kAllDevices, "getdevices-all.json");
    ws.ForwardHttpTo(api.Port());
  }

  void TearDown() override {
    app.reset();
    components::SetCardSize(components::kCardSizeNormal);
    i18n::SetLanguage("en");
  }

  // Starts the application on the dashboard with the socket refused until the first list is on
  // screen, then lets it connect and waits until it is live and has read the whole list again:
  // from then on no read is in flight that could explain a change.
  void StartLive(int refreshSec) {
    config::AppConfig cfg;
    cfg.Backends = {test::LoopbackBackend("dz1", "Casa", ws.Port())};
    cfg.RefreshIntervalSec = refreshSec;
    cfg.CardSize = "normal";
    ASSERT_TRUE(cfg.Save(storage));

    ws.RefuseUpgrades(503);
    app = std::make_unique<app::Application>(storage);
    app->Show();
    app->showPage("dashboard");
    ASSERT_TRUE(Wait([&] { return Page()->ShowsGrid(); }));
    auto feed = app->GetService()->Feed();
    ASSERT_NE(feed, nullptr);
    const uint64_t firstRead = feed->Version();
    ws.RefuseUpgrades(0);
    ASSERT_TRUE(Wait([&] { return ShowsLive() && feed->Version() > firstRead; }, 15000))
        << Label()->text().toStdString();
  }

  static bool Wait(const std::function<bool()>& cond, int ms = 8000) {
    return QTest::qWaitFor(
        [&] {
          SettleBackground();
          return cond();
        },
        ms);
  }

  ui::DeviceCategoryPage* Page() const { return app->DevicePage("dashboard"); }
  // The dashboard shows every device: the store's whole list.
  components::DeviceListModel& Model() const { return *app->Devices(); }
  QLabel* Label() const { return app->Layout()->GetHeader()->ConnectionLabel(); }
  bool ShowsLive() const {
    return !Label()->isHidden() && Label()->text().startsWith(QStringLiteral("\u25CF Live"));
  }
  bool ShowsPolling() const {
    return !Label()->isHidden() && Label()->text().startsWith(QStringLiteral("\u25CB Polling"));
  }
  std::string NameOf(const std::string& id) const {
    const int row = Model().IndexByID(id);
    return row < 0 ? std::string() : Model().DeviceAt(row).Name;
  }

  test::FakeDomoticz api;
  test::FakeWsServer ws;  // the port the application knows; the API behind it
  test::TempStorage storage;
  std::unique_ptr<app::Application> app;
};

TEST_F(Live, APushChangesItsCardAtOnceAndAScenePushOnlyItsScene) {
  StartLive(600);  // no read of what changed for ten minutes: only a push explains a change
  auto expected = Cards(Model());
  ASSERT_EQ(expected.at("1"), std::make_pair(std::string("Living Room Light"), std::string("on")));
  ASSERT_EQ(expected.at("2").first, "Kitchen Dimmer");
  ASSERT_EQ(expected.at("scene_2").first, "All Lights Group");
  api.ClearRequests();

  ws.Send(DevicePush("1", "Living Room Light (pushed)", "Off"));
  ASSERT_TRUE(Wait([&] { return NameOf("1") == "Living Room Light (pushed)"; }, 3000));
  expected["1"] = {"Living Room Light (pushed)", "off"};
  EXPECT_EQ(Cards(Model()), expected);

  // Scenes and devices number apart: the group idx 2 is not the device idx 2.
  ws.Send(test::FakeWsServer::Frame("ws/push-scene-group2.json"));
  ASSERT_TRUE(Wait([&] { return NameOf("scene_2") == "Downstairs"; }, 3000));
  expected["scene_2"] = {"Downstairs", "on"};
  EXPECT_EQ(Cards(Model()), expected);

  EXPECT_EQ(DeviceReads(api, false) + DeviceReads(api, true), 0u);
  EXPECT_TRUE(ShowsLive());
}

TEST_F(Live, ADroppedSocketFallsBackToReadingChangesAndReconnectingReadsEverything) {
  // Reads of what changed find nothing: whatever changes on the server from here on reaches
  // the cards only through a push or a full read.
  api.On(kAllDevices + "&lastupdate=" + kActTime,
         {200, "{\n\t\"ActTime\" : " + kActTime +
                   ",\n\t\"status\" : \"OK\",\n\t\"title\" : "
                   "\"Devices\"\n}\n"});
  StartLive(1);
  const size_t attempts = ws.UpgradeRequests().size();
  const int connections = ws.Connections();
  api.ClearRequests();

  ws.RefuseUpgrades(503);
  ws.DropConnections();
  ASSERT_TRUE(Wait([&] { return ShowsPolling() && DeviceReads(api, true) >= 2; }, 10000))
      << Label()->text().toStdString();
  EXPECT_EQ(DeviceReads(api, false), 0u);
  // The reads share one kept connection; the others are the socket's attempts.
  EXPECT_LE(static_cast<size_t>(ws.Connections() - connections),
            ws.UpgradeRequests().size() - attempts + 1);
  for (const auto& r : api.Requests()) {
    if (r.params.contains("lastupdate")) {
      EXPECT_EQ(r.params.at("lastupdate"), kActTime);
    }
  }

  // Meanwhile on the server a device goes and another is renamed; the app keeps trying the
  // socket and is refused.
  api.On(kAllDevices, {200, AllDevices([](json& result) {
                         for (auto it = result.begin(); it != result.end(); ++it) {
                           if (IsScene(*it)) continue;
                           if ((*it)["idx"] == "3") (*it)["Name"] = "Heating Mode (renamed)";
                           if ((*it)["idx"] == "4") {
                             result.erase(it);
                             break;
                           }
                         }
                       })});
  ASSERT_TRUE(Wait([&] { return ws.UpgradeRequests().size() > attempts; }, 10000));
  EXPECT_EQ(NameOf("4"), "Bedroom Blinds");
  EXPECT_TRUE(ShowsPolling());

  // The socket is accepted again: live, and one full read brings what was missed.
  const size_t upgrades = static_cast<size_t>(ws.Upgrades());
  ws.RefuseUpgrades(0);
  ASSERT_TRUE(Wait(
      [&] {
        return ShowsLive() && Model().IndexByID("4") < 0 && NameOf("3") == "Heating Mode (renamed)";
      },
      15000))
      << Label()->text().toStdString();
  EXPECT_EQ(static_cast<size_t>(ws.Upgrades()), upgrades + 1);
  EXPECT_EQ(DeviceReads(api, false), 1u);
  EXPECT_EQ(Model().rowCount(), 53);
}

TEST_F(Live, BadFramesAndUnknownDevicesLeaveTheOtherCardsAlone) {
  StartLive(600);
  auto expected = Cards(Model());
  const int upgrades = ws.Upgrades();
  const std::string push = test::FakeWsServer::Frame("ws/push-device-light1.json");
  auto withData = [](const std::string& data) {
    return json{
        {"data", data}, {"event", "response"}, {"request", "device_request"}, {"requestid", -1}}
        .dump();
  };
  for (const std::string& frame : {
           std::string("not json {"),
           std::string("[1, 2, 3]"),
           std::string("{}"),
           push.substr(0, push.size() / 2),  // cut short
           json{{"data", 42}, {"event", "response"}, {"request", "device_request"}}.dump(),
           withData("{broken"),
           withData(R"({"status":"ERR","message":"no"})"),
           withData(R"({"status":"OK","result":{"idx":"1"}})"),
           withData(R"({"status":"OK","result":[{"Name":"no idx"}]})"),
           test::FakeWsServer::Frame("ws/error-no-requestid.json"),
           test::FakeWsServer::Frame("ws/date-time.json"),
           test::FakeWsServer::Frame("ws/log.json"),
       }) {
    ws.Send(frame);
  }
  // A device the app has never seen is a new card; the cards it had stay as they were.
  ws.Send(DevicePush("999", "Shed Light", "On"));
  // Frames are read in order: once this one shows, every frame before it has been handled
  // (the new card comes with the page's next read of its list).
  ws.Send(DevicePush("1", "Living Room Light (after)", "On"));
  ASSERT_TRUE(Wait(
      [&] { return NameOf("1") == "Living Room Light (after)" && NameOf("999") == "Shed Light"; },
      3000));
  expected["1"].first = "Living Room Light (after)";
  expected["999"] = {"Shed Light", "on"};
  EXPECT_EQ(Cards(Model()), expected);
  // The socket survived it all.
  EXPECT_EQ(ws.Upgrades(), upgrades);
  EXPECT_TRUE(ShowsLive());
}

}  // namespace
