/*
 * Turns 100 ns ticks counted from the Unix epoch into date-time text and back. Writing shows the
 * local wall clock with its UTC offset, and parsing subtracts the offset again, so the text names
 * the same instant in whatever zone it is read. Fractions of a second are dropped on writing.
 */
#include "vorn/core/settings/detail/time_text.hpp"

#include <cstdio>
#include <ctime>

namespace vorn::nsm::details {
namespace {
constexpr std::int64_t ticks_per_second = 10'000'000;

bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[at + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}
}  // namespace

std::string format_time(time_point value) {
  std::int64_t secs = value / ticks_per_second;
  // Division truncates toward zero, so times before 1970 need rounding down: -1 tick gives 0 with
  // remainder -1, then second -1.
  if (value % ticks_per_second < 0) --secs;
  const std::time_t t = std::time_t(secs);
  std::tm local{};
  if (!localtime_r(&t, &local)) return {};
  const long offset = local.tm_gmtoff / 60;
  const long abs_offset = offset < 0 ? -offset : offset;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld%02ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                offset < 0 ? '-' : '+', abs_offset / 60, abs_offset % 60);
  return buf;
}

bool parse_time(std::string_view s, time_point& value, bool allow_date_only) {
  int y, mo, d, h = 0, mi = 0, se = 0;
  if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d))
    return false;
  std::size_t at = 10;
  long offset_minutes = 0;
  if (s.size() == 10) {
    if (!allow_date_only) return false;
  } else {
    // The size test has to come before s[13] and s[16] are indexed; digits checks its own bounds.
    if (s[10] != 'T' || !digits(s, 11, 2, h) || s.size() < 19 || s[13] != ':' || !digits(s, 14, 2, mi) ||
        s[16] != ':' || !digits(s, 17, 2, se))
      return false;
    at = 19;
    if (at < s.size()) {
      int oh, om;
      if ((s[at] != '+' && s[at] != '-') || s.size() != at + 5 || !digits(s, at + 1, 2, oh) ||
          !digits(s, at + 3, 2, om))
        return false;
      offset_minutes = (oh * 60 + om) * (s[at] == '-' ? -1 : 1);
    }
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return false;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  const std::time_t t = timegm(&tm);
  // Local time is ahead of UTC by the offset: 12:00:00+0200 gives 120 minutes, and taking off 7200
  // seconds leaves 10:00 UTC.
  value = (std::int64_t(t) - offset_minutes * 60) * ticks_per_second;
  return true;
}

}  // namespace vorn::nsm::details
