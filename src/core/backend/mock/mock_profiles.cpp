/*
 * Deterministic building blocks for the demo's made-up readings: a hashed noise source, local
 * clock helpers, and daily power curves for a house and a solar roof, each a pure function of its
 * inputs.
 */
#include "backend/mock/mock_profiles.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "util/instant.h"

namespace velmo::mock {

using core::CivilTime;
using core::Instant;
using core::TimeZoneKind;

// Hashes the ID byte by byte, mixes in the slot and scrambles the result, then maps it to one of
// 20001 values from −1 to 1, 0.0001 apart.
double Noise(std::string_view id, int64_t slot) {
  uint64_t h = 1469598103934665603ULL;
  for (char c : id)
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  h ^= static_cast<uint64_t>(slot) + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return static_cast<double>(h % 20001) / 10000.0 - 1.0;
}

double LocalHour(int64_t t) {
  const CivilTime c =
      Instant(Instant::TimePoint(std::chrono::seconds(t)), TimeZoneKind::Local).Civil();
  return c.hour + c.minute / 60.0 + c.second / 3600.0;
}

double YearPhase(int64_t t) {
  return static_cast<double>((t / kDay) % 365) / 365.0;
}

int64_t LocalMidnight(int64_t t) {
  const CivilTime c =
      Instant(Instant::TimePoint(std::chrono::seconds(t)), TimeZoneKind::Local).Civil();
  return std::chrono::duration_cast<std::chrono::seconds>(
             Instant::FromCivil(c.year, c.month, c.day, 0, 0, 0, TimeZoneKind::Local)
                 .Time()
                 .time_since_epoch())
      .count();
}

double Round(double v, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(v * scale) / scale + 0.0;  // + 0.0 turns -0 into 0
}

double HousePower(std::string_view id, int64_t t) {
  const double h = LocalHour(t);
  auto bump = [h](double at, double width, double height) {
    const double x = (h - at) / width;
    return height * std::exp(-x * x);
  };
  // Some days the household uses more than others.
  const double day = 1 + 0.2 * Noise(id, t / kDay);
  // A 180 W base; meal bumps of up to 1400, 600 and 2200 W scaled by a daily factor of 0.8–1.2;
  // and 0–240 W that changes every 15 minutes.
  const double p = 180 + day * (bump(7.5, 0.7, 1400) + bump(13, 1.0, 600) + bump(19.5, 1.5, 2200)) +
                   120 * (1 + Noise(id, t / 900));
  return std::max(60.0, p);
}

double SolarPower(std::string_view id, int64_t t) {
  const double h = LocalHour(t);
  const double season = 0.6 + 0.4 * std::cos(2 * std::numbers::pi * (YearPhase(t) - 0.47));
  if (h < 6 || h > 20) return 0;
  // sin² over 6:00–20:00 peaks at 13:00 near 3200 W, times a season factor of 0.2–1.0 and a
  // half-hourly factor of 0.6–1.0.
  const double sun = std::sin(std::numbers::pi * (h - 6) / 14);
  return std::max(0.0, 3200 * season * sun * sun * (0.8 + 0.2 * Noise(id, t / 1800)));
}

}  // namespace velmo::mock
