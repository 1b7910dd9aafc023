/*
 * Converts between 64-bit counts of 100 ns ticks since 1601 and calendar fields, and answers the
 * time queries. The current time and the tick counts come from tess::read_clock, so an installed
 * clock governs them. Calendar arithmetic goes through std::chrono days, shifted by the distance
 * between the 1601 and 1970 epochs. The time zone query uses the C library's TZ handling instead.
 */
#include "platform/base/time.hpp"

#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/base/clock.hpp"
#include "platform/base/hresult.hpp"

namespace {

using namespace std::chrono;

// Days between 1601-01-01 and 1970-01-01.
constexpr std::int64_t days_1601_to_1970 = 134774;

}  // namespace

void GetSystemTimeAsFileTime(LPFILETIME time) noexcept {
  *time = tess::filetime_from_ticks(tess::read_clock().system_time);
}

void GetSystemTime(LPSYSTEMTIME time) noexcept {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  FileTimeToSystemTime(&now, time);
}

BOOL FileTimeToSystemTime(const FILETIME* file_time, LPSYSTEMTIME system_time) noexcept {
  const std::int64_t ticks = tess::filetime_ticks(*file_time);
  if (ticks < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::int64_t day_count = ticks / tess::ticks_per_day;
  const std::int64_t in_day = ticks % tess::ticks_per_day;
  const year_month_day date{sys_days{days{day_count - days_1601_to_1970}}};
  // The largest 64-bit tick count falls in the year 30828, so this limit can be reached. The
  // output is still untouched at this point.
  if (static_cast<int>(date.year()) > 30827) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  system_time->wYear = static_cast<WORD>(static_cast<int>(date.year()));
  system_time->wMonth = static_cast<WORD>(static_cast<unsigned>(date.month()));
  system_time->wDay = static_cast<WORD>(static_cast<unsigned>(date.day()));
  system_time->wDayOfWeek = static_cast<WORD>(weekday{sys_days{date}}.c_encoding());
  // Each field divides down to its own unit and drops the larger ones. For 12:34:56.789, in_day is
  // 452967890000: the hour is 12, the minute 754 % 60 = 34, the second 45296 % 60 = 56.
  system_time->wHour = static_cast<WORD>(in_day / (3600 * tess::ticks_per_second));
  system_time->wMinute = static_cast<WORD>(in_day / (60 * tess::ticks_per_second) % 60);
  system_time->wSecond = static_cast<WORD>(in_day / tess::ticks_per_second % 60);
  system_time->wMilliseconds = static_cast<WORD>(in_day / 10000 % 1000);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* system_time, LPFILETIME file_time) noexcept {
  const auto& s = *system_time;
  const year_month_day date{year{s.wYear}, month{s.wMonth}, day{s.wDay}};
  // The weekday field is not looked at. date.ok() rejects a month 13 or a 29 February outside leap
  // years, and has to pass before the date is turned into a day count.
  if (s.wYear < 1601 || s.wYear > 30827 || !date.ok() || s.wHour > 23 || s.wMinute > 59 || s.wSecond > 59 ||
      s.wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // 4 January 1970 is day 3 of the Unix count and so day 134777 here.
  const std::int64_t day_count = sys_days{date}.time_since_epoch().count() + days_1601_to_1970;
  const std::int64_t ticks = day_count * tess::ticks_per_day +
                             ((s.wHour * 60 + s.wMinute) * 60 + s.wSecond) * tess::ticks_per_second +
                             s.wMilliseconds * std::int64_t{10000};
  *file_time = tess::filetime_from_ticks(ticks);
  return TRUE;
}

ULONGLONG GetTickCount64() noexcept { return static_cast<ULONGLONG>(tess::read_clock().steady_time / 10000); }

// Keeps the low 32 bits, so the value wraps to 0 after 2^32 ms, about 49.7 days.
DWORD GetTickCount() noexcept { return static_cast<DWORD>(GetTickCount64()); }

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info) noexcept {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  // tzset and the globals it fills are not thread-safe among themselves.
  static std::mutex zone_lock;
  std::lock_guard lock(zone_lock);
  ::tzset();
  *info = TIME_ZONE_INFORMATION{};
  // timezone holds seconds west of UTC, the same direction as Bias: 18000 for EST5EDT gives 300
  // minutes.
  info->Bias = static_cast<LONG>(::timezone / 60);
  auto copy_name = [](const char* name, char16_t(&out)[32]) {
    // Stopping at 31 units leaves the last one zero from the reset above, so a long name is cut
    // but still terminated. The cast to unsigned char avoids sign extension.
    for (std::size_t i = 0; name != nullptr && name[i] != 0 && i < 31; ++i)
      out[i] = static_cast<unsigned char>(name[i]);
  };
  copy_name(::tzname[0], info->StandardName);
  if (::daylight == 0) return TIME_ZONE_ID_UNKNOWN;
  copy_name(::tzname[1], info->DaylightName);
  // Added to Bias while daylight time is in effect: 300 - 60 puts EDT 240 minutes behind UTC.
  info->DaylightBias = -60;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return local.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}
