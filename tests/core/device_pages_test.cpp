// The pages that gather devices by what they measure, over every kind a real Domoticz 2025.1
// sent: each recorded record on the pages the server's own tabs would put it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "backend/domoticz/domoticz_device.h"
#include "backend/domoticz/domoticz_provider.h"
#include "models/device_pages.h"
#include "support/fake_domoticz.h"

using namespace velmo;
using core::Device;

namespace {

// Bit flags that are OR-ed together, so a device claimed by two pages gives a combined value that
// matches no single-page row.
constexpr unsigned kNone = 0, kScenes = 1, kWeather = 2, kUtility = 4;

// "what" serves only the failure message. "pages" is the exact set of pages the record must land
// on.
struct PageRow {
  const char* id;
  const char* what;
  unsigned pages;
};

// Controls such as lights, buttons, the setpoint and the security panel belong on no measuring
// page.
const PageRow kPageRows[] = {
    {"scene_1", "scene", kScenes},
    {"scene_2", "group", kScenes},
    {"1", "light", kNone},
    {"11", "push button", kNone},
    {"14", "dusk sensor (a switch)", kNone},
    {"16", "temperature", kWeather},
    {"18", "temperature + humidity + barometer", kWeather},
    {"20", "humidity", kWeather},
    {"21", "barometer", kWeather},
    {"22", "rain", kWeather},
    {"24", "wind with temperature", kWeather},
    {"25", "UV", kWeather},
    {"26", "lux", kWeather},
    {"27", "visibility", kWeather},
    {"28", "solar radiation", kWeather},
    {"29", "electricity usage", kUtility},
    {"30", "solar kWh", kUtility},
    {"31", "P1 smart meter", kUtility},
    {"32", "gas", kUtility},
    {"33", "water", kUtility},
    {"34", "counter", kUtility},
    {"36", "custom sensor", kUtility},
    {"37", "percentage", kUtility},
    {"38", "voltage", kUtility},
    {"39", "current", kUtility},
    {"41", "text", kUtility},
    {"42", "alert", kUtility},
    {"45", "water pressure", kUtility},
    {"47", "distance", kUtility},
    {"43", "setpoint", kNone},
    {"52", "security panel", kNone},
};

// Finds each row's record by ID through a projection on Device::ID. It builds the page set from
// the three predicates, so weather and utility together would give 6 and fail.
TEST(DevicePages, EveryRecordedKindOnItsPages) {
  std::string body = test::FakeDomoticz::Fixture("getdevices-all.json");
  auto list = domoticz::DecodeDeviceList(body);
  ASSERT_TRUE(list) << list.error().message;
  for (const PageRow& row : kPageRows) {
    const auto it = std::ranges::find(*list, std::string(row.id), &Device::ID);
    ASSERT_NE(it, list->end()) << row.id;
    const unsigned got = (core::IsSceneOrGroup(*it) ? kScenes : 0) |
                         (core::IsWeather(*it) ? kWeather : 0) |
                         (core::IsUtility(*it) ? kUtility : 0);
    EXPECT_EQ(got, row.pages) << row.id << " " << row.what << " (" << it->Type << ")";
  }
}

}  // namespace
