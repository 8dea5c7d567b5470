// A point in time with the zone it was read in (UTC or the local zone), or the zero instant.
// Two instants are equal only when time, zone and zero-ness all match ("time zone included").
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace velmo::core {

enum class TimeZoneKind { UTC, Local };

struct CivilTime {
  int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int64_t nanos = 0;
  long offsetSeconds = 0;  // east of UTC, for the instant's own zone
};

// The same calendar day, as each side's own zone counts days.
inline bool SameDay(const CivilTime& a, const CivilTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

class Instant {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  using Duration = TimePoint::duration;

  constexpr Instant() = default;  // the zero instant
  Instant(TimePoint tp, TimeZoneKind zone) : tp_(tp), zone_(zone), set_(true) {}

  static Instant Now();  // local zone, like a wall clock reading
  // Civil fields interpreted in `zone`; out-of-range fields are normalised.
  static Instant FromCivil(int year, int month, int day, int hour, int minute, int second,
                           TimeZoneKind zone);

  bool IsZero() const { return !set_; }
  TimePoint Time() const { return tp_; }
  TimeZoneKind Zone() const { return zone_; }
  Instant In(TimeZoneKind zone) const { return set_ ? Instant(tp_, zone) : Instant(); }

  // Calendar fields in the instant's own zone; the zero instant gives 0001-01-01 00:00:00.
  CivilTime Civil() const;
  // RFC 3339 with nanoseconds trimmed of trailing zeros ("Z" for UTC, else the local offset).
  std::string RFC3339() const;

  Instant Add(Duration d) const { return set_ ? Instant(tp_ + d, zone_) : Instant(); }
  // Ordering by time only; the zero instant comes before every other.
  bool Before(const Instant& o) const;
  bool After(const Instant& o) const { return o.Before(*this); }
  bool SameTime(const Instant& o) const { return set_ == o.set_ && (!set_ || tp_ == o.tp_); }
  Duration Since(const Instant& earlier) const { return tp_ - earlier.tp_; }

  bool operator==(const Instant& o) const {
    return set_ == o.set_ && (!set_ || (tp_ == o.tp_ && zone_ == o.zone_));
  }

 private:
  TimePoint tp_{};
  TimeZoneKind zone_ = TimeZoneKind::UTC;
  bool set_ = false;
};

// Where "now" comes from, so that time-driven behaviour can be tested with a manual clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant Now() const = 0;
};

// The wall clock, in the local zone.
const Clock& SystemClock();

}  // namespace velmo::core
