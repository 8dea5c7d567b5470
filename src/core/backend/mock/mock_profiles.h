// Made-up readings as functions of the moment (seconds since the epoch), the same for the same
// device and moment: shared by the demo's charts and its live energy.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmo::mock {

inline constexpr int64_t kDay = 86400;
// The demo's short log keeps a reading every 5 minutes, as a server does.
inline constexpr int64_t kStep = 300;

// A repeatable number in [-1, 1) for a device and a moment: the weather's day-to-day whim.
double Noise(std::string_view id, int64_t slot);
// Hours since local midnight, with fraction.
double LocalHour(int64_t t);
// Day of the year in [0, 1), for the seasons (0 = 1 January).
double YearPhase(int64_t t);
int64_t LocalMidnight(int64_t t);
// To `decimals` places, as the nearest double to the decimal figure (never -0).
double Round(double v, int decimals);

// A household's power (W): a base load, breakfast, cooking in the evening.
double HousePower(std::string_view id, int64_t t);
// A roof of solar panels (W): nothing at night, a little in winter.
double SolarPower(std::string_view id, int64_t t);

}  // namespace velmo::mock
