// What a device reads beyond its value line: the further readings a record carries (the
// pressure and forecast beside a temperature, a wind's gust and chill, a meter's total), each a
// labelled line for a card's second line, its tooltip or a detail view; and the whole state on
// one line. Texts are in the chosen language.
#pragma once

#include <string>
#include <vector>

#include "models/device.h"

namespace velmo::core {

// What a further reading is, so that a view may pick an icon for it or leave it out.
enum class ReadingKind {
  Comfort,        // the server's word for the humidity ("Comfortable", "Dry")
  Pressure,       // barometric pressure beside a temperature
  Forecast,       // the server's weather forecast
  DewPoint,       // dew point
  Gust,           // a wind's gust
  Temperature,    // a temperature measured beside the main reading (wind, thermostat)
  Chill,          // wind chill
  Quality,        // the server's word for the air quality
  Total,          // a meter's total count
  Returned,       // power fed back now
  ReturnedToday,  // energy fed back today
  Battery,        // battery charge
  Signal,         // radio signal level
};

struct DeviceReading {
  ReadingKind kind;
  std::string label;  // "Pressure"
  std::string text;   // "1013 hPa"
  bool operator==(const DeviceReading&) const = default;
};

// The readings of `d` that its value line (DeviceStateText) leaves out, in the order to show
// them, battery and signal last; empty for most devices. Together with the value line they say
// everything the record holds.
std::vector<DeviceReading> DeviceReadings(const Device& d);

// The whole state on one line, as a script or status bar prints it: the value line, then each
// further reading as "label text", then the low-battery mark, joined by " · " ("19.2 °C ·
// Pressure 1013 hPa · Forecast Sunny", "7.4 °C · 🔋12 %"). The battery and signal levels
// themselves are left to the mark.
std::string DeviceSummaryText(const Device& d);

}  // namespace velmo::core
