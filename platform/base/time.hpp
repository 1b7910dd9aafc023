// Time in the FILETIME scale (100-ns ticks since 1601-01-01 UTC), calendar conversion and the tick
// count. Readings come from tess::current_clock(), so a test's manual clock drives them too.
#pragma once

#include <cstdint>

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

struct SYSTEMTIME {
  WORD wYear = 0;
  WORD wMonth = 0;      // 1..12
  WORD wDayOfWeek = 0;  // 0 = Sunday
  WORD wDay = 0;
  WORD wHour = 0;
  WORD wMinute = 0;
  WORD wSecond = 0;
  WORD wMilliseconds = 0;
  friend bool operator==(const SYSTEMTIME&, const SYSTEMTIME&) = default;
};
using LPSYSTEMTIME = SYSTEMTIME*;
using LPFILETIME = FILETIME*;

void GetSystemTimeAsFileTime(LPFILETIME time) noexcept;
// The current time in UTC.
void GetSystemTime(LPSYSTEMTIME time) noexcept;
// Valid for 1601..30827; FALSE (ERROR_INVALID_PARAMETER) outside that range or for a field out of range.
BOOL FileTimeToSystemTime(const FILETIME* file_time, LPSYSTEMTIME system_time) noexcept;
BOOL SystemTimeToFileTime(const SYSTEMTIME* system_time, LPFILETIME file_time) noexcept;
struct TIME_ZONE_INFORMATION {
  LONG Bias = 0;  // minutes: UTC = local time + Bias
  char16_t StandardName[32]{};
  SYSTEMTIME StandardDate;
  LONG StandardBias = 0;
  char16_t DaylightName[32]{};
  SYSTEMTIME DaylightDate;
  LONG DaylightBias = 0;
};
constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFF;
// The local zone as the C library knows it after tzset (TZ or /etc/localtime): Bias from its
// standard offset, the names, DaylightBias -60 when the zone has daylight saving time. The
// transition dates stay zero. Answers whether daylight saving time is in effect now.
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info) noexcept;

// Milliseconds since the system started (suspend included).
ULONGLONG GetTickCount64() noexcept;
DWORD GetTickCount() noexcept;

namespace tess {

inline constexpr std::int64_t ticks_per_second = 10000000;
inline constexpr std::int64_t ticks_per_day = 86400 * ticks_per_second;
// Ticks between 1601-01-01 and 1970-01-01.
inline constexpr std::int64_t unix_epoch_ticks = 116444736000000000;

constexpr std::int64_t filetime_ticks(const FILETIME& t) noexcept {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}
constexpr FILETIME filetime_from_ticks(std::int64_t ticks) noexcept {
  const auto u = static_cast<std::uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(u), static_cast<DWORD>(u >> 32)};
}
// Unix time in seconds <-> ticks (whole seconds; earlier times round toward 1601).
constexpr std::int64_t ticks_from_unix(std::int64_t seconds) noexcept {
  return seconds * ticks_per_second + unix_epoch_ticks;
}
constexpr std::int64_t unix_from_ticks(std::int64_t ticks) noexcept {
  const std::int64_t t = ticks - unix_epoch_ticks;
  return t >= 0 ? t / ticks_per_second : -((-t + ticks_per_second - 1) / ticks_per_second);
}
// A due time relative to now, as SetThreadpoolTimer and SetThreadpoolWait take it.
constexpr FILETIME relative_due_time_ms(std::int64_t milliseconds) noexcept {
  return filetime_from_ticks(-milliseconds * 10000);
}

}  // namespace tess

TESS_API_END
