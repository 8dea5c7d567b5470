/*
 * An Instant holds a system-clock time point, the zone it was read in and a set flag. Instants are
 * made through Now or FromCivil, and Civil turns one back into calendar fields that RFC3339
 * prints. UTC conversions use the chrono calendar; local ones use the C library's mktime and
 * localtime_r with the process's time zone.
 */
#include "instant.h"

#include <cstdio>
#include <ctime>

namespace velmo::core {

namespace {

class WallClock final : public Clock {
 public:
  Instant Now() const override { return Instant::Now(); }
};

}  // namespace

Instant Instant::Now() {
  return Instant(std::chrono::system_clock::now(), TimeZoneKind::Local);
}

const Clock& SystemClock() {
  static const WallClock clock;
  return clock;
}

Instant Instant::FromCivil(int year, int month, int day, int hour, int minute, int second,
                           TimeZoneKind zone) {
  using namespace std::chrono;
  if (zone == TimeZoneKind::UTC) {
    // Normalise months first, days and time by plain arithmetic.
    int y = year + (month - 1) / 12;
    // Division and remainder truncate toward zero, so a negative remainder is moved up into the
    // previous year. Month 0 gives December of year-1, month 13 gives January of year+1, and month
    // -13 gives November of year-2. Days past the month's end then roll forward, so 32 January
    // becomes 1 February.
    int m = (month - 1) % 12;
    if (m < 0) {
      m += 12;
      --y;
    }
    const sys_days base = sys_days(std::chrono::year(y) / std::chrono::month(m + 1) / 1);
    const auto tp = base + days(day - 1) + hours(hour) + minutes(minute) + seconds(second);
    return Instant(time_point_cast<Duration>(tp), TimeZoneKind::UTC);
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // The value -1 lets mktime decide whether daylight saving applies; mktime also normalises
  // out-of-range fields.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return Instant(system_clock::from_time_t(t), TimeZoneKind::Local);
}

CivilTime Instant::Civil() const {
  using namespace std::chrono;
  CivilTime c;
  if (!set_) return c;
  // Flooring rather than truncating keeps nanos in [0, 1 s) even for times before 1970.
  const auto secs = floor<seconds>(tp_);
  c.nanos = duration_cast<nanoseconds>(tp_ - secs).count();
  if (zone_ == TimeZoneKind::UTC) {
    const auto dp = floor<days>(secs);
    const year_month_day ymd(dp);
    const hh_mm_ss hms(secs - dp);
    c.year = static_cast<int>(ymd.year());
    c.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    c.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    c.hour = static_cast<int>(hms.hours().count());
    c.minute = static_cast<int>(hms.minutes().count());
    c.second = static_cast<int>(hms.seconds().count());
    return c;
  }
  const std::time_t t = system_clock::to_time_t(time_point_cast<system_clock::duration>(secs));
  std::tm tm{};
  localtime_r(&t, &tm);
  c.year = tm.tm_year + 1900;
  c.month = tm.tm_mon + 1;
  c.day = tm.tm_mday;
  c.hour = tm.tm_hour;
  c.minute = tm.tm_min;
  c.second = tm.tm_sec;
  // tm_gmtoff is the local offset in seconds east of UTC; the UTC branch leaves this field at 0.
  c.offsetSeconds = tm.tm_gmtoff;
  return c;
}

std::string Instant::RFC3339() const {
  const CivilTime c = Civil();
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day,
                        c.hour, c.minute, c.second);
  std::string out(buf, static_cast<size_t>(n));
  if (c.nanos != 0) {
    std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(c.nanos));
    std::string frac(buf);
    while (frac.back() == '0')
      frac.pop_back();
    out += frac;
  }
  // The zero instant, a UTC instant, and a local instant whose offset is 0 all end in "Z".
  if (!set_ || zone_ == TimeZoneKind::UTC || c.offsetSeconds == 0) {
    out += 'Z';
    return out;
  }
  const long off = c.offsetSeconds;
  const long a = off < 0 ? -off : off;
  // An offset of 19800 s prints "+05:30" (19800/3600 = 5, 330 % 60 = 30); an offset of -18000 s
  // prints "-05:00".
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
  out += buf;
  return out;
}

bool Instant::Before(const Instant& o) const {
  // Two zero instants are never before each other.
  if (!set_) return o.set_;
  if (!o.set_) return false;
  return tp_ < o.tp_;
}

}  // namespace velmo::core
