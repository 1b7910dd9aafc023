/*
 * These tests convert calendar dates, FILETIME tick counts and Unix seconds into one another and
 * compare them with worked values. The clock readings run against a manual clock installed for the
 * length of one test, so their results are exact. The time zone test instead changes the
 * process-wide TZ variable and puts it back through a guard object, so nothing else in the process
 * may depend on the zone while it runs.
 */
#include "platform/base/time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/base/clock.hpp"
#include "platform/base/hresult.hpp"

TEST(Time, CalendarConversionRoundTripsKnownDates) {
  struct row {
    SYSTEMTIME calendar;
    std::int64_t ticks;
  };
  // Ticks are 100 ns units since 1601. The 2000 row is 145790 whole days of 864000000000 ticks
  // plus 452967890000 ticks for 12:34:56.789. A ticks value of -1 skips the comparison.
  const row rows[] = {
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
      {{1970, 1, 4, 1, 0, 0, 0, 0}, tess::unix_epoch_ticks},
      {{2000, 2, 2, 29, 12, 34, 56, 789}, 125963012967890000},
      {{30827, 12, 5, 31, 23, 59, 59, 999}, -1},  // the last representable day: round trip only
  };
  for (const auto& r : rows) {
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&r.calendar, &ft)) << r.calendar.wYear;
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back)) << r.calendar.wYear;
    EXPECT_EQ(back, r.calendar) << r.calendar.wYear;
    if (r.ticks >= 0) {
      EXPECT_EQ(tess::filetime_ticks(ft), r.ticks) << r.calendar.wYear;
    }
  }
}

TEST(Time, InvalidCalendarFieldsAreRefused) {
  const SYSTEMTIME bad[] = {
      {2001, 2, 0, 29, 0, 0, 0, 0},  // not a leap year
      {2001, 13, 0, 1, 0, 0, 0, 0}, {1600, 12, 0, 31, 0, 0, 0, 0},
      {2001, 1, 0, 1, 24, 0, 0, 0}, {2001, 1, 0, 1, 0, 0, 0, 1000},
  };
  for (const auto& s : bad) {
    FILETIME ft{};
    EXPECT_FALSE(SystemTimeToFileTime(&s, &ft)) << s.wYear << "-" << s.wMonth << "-" << s.wDay;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // The high half carries the sign bit, so the combined 64-bit count is negative.
  const FILETIME negative{0, 0x80000000u};
  SYSTEMTIME out;
  EXPECT_FALSE(FileTimeToSystemTime(&negative, &out));
}

TEST(Time, UnixSecondsConvertBothWays) {
  EXPECT_EQ(tess::ticks_from_unix(0), tess::unix_epoch_ticks);
  EXPECT_EQ(tess::unix_from_ticks(tess::ticks_from_unix(1700000000)), 1700000000);
  // Truncating division would give 0 here, the same second as the epoch itself.
  EXPECT_EQ(tess::unix_from_ticks(tess::unix_epoch_ticks - 1), -1);  // before 1970 rounds down
  EXPECT_EQ(tess::filetime_ticks(tess::filetime_from_ticks(-5)), -5);
}

TEST(Time, ReadingsFollowTheInstalledClock) {
  tess::manual_clock clock(tess::ticks_from_unix(86400));
  tess::scoped_clock installed(clock);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  EXPECT_EQ(tess::filetime_ticks(now), tess::ticks_from_unix(86400));
  SYSTEMTIME calendar;
  GetSystemTime(&calendar);
  // 86400 seconds is one full day after the epoch: 2 January 1970, a Friday, hence weekday 5.
  EXPECT_EQ(calendar, (SYSTEMTIME{1970, 1, 5, 2, 0, 0, 0, 0}));

  const ULONGLONG start = GetTickCount64();
  clock.advance_ms(1500);
  EXPECT_EQ(GetTickCount64() - start, 1500u);
  GetSystemTimeAsFileTime(&now);
  // The boot time (now minus the tick count) stays put while the clock runs.
  EXPECT_EQ(tess::filetime_ticks(now) - static_cast<std::int64_t>(GetTickCount64()) * 10000,
            tess::ticks_from_unix(86400) - static_cast<std::int64_t>(start) * 10000);
}

TEST(Time, TimeZoneBiasAndNamesComeFromTheZoneInEffect) {
  const char* saved = std::getenv("TZ");
  // The value is copied because a later setenv may invalidate the pointer that getenv returned.
  const std::string saved_tz = saved ? saved : "";
  struct restore {
    bool had;
    std::string value;
    ~restore() {
      if (had)
        ::setenv("TZ", value.c_str(), 1);
      else
        ::unsetenv("TZ");
      ::tzset();
    }
  } guard{saved != nullptr, saved_tz};
  TIME_ZONE_INFORMATION info;
  ::setenv("TZ", "ABC-3", 1);  // three hours east of UTC, no daylight saving time
  // POSIX counts TZ offsets west of UTC as positive, so "ABC-3" lies east and its bias is -180
  // minutes.
  EXPECT_EQ(GetTimeZoneInformation(&info), TIME_ZONE_ID_UNKNOWN);
  EXPECT_EQ(info.Bias, -180);
  EXPECT_EQ(std::u16string(info.StandardName), u"ABC");
  EXPECT_EQ(info.DaylightBias, 0);
  ::setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  // Which of the two comes back depends on the date the test runs, so both are accepted.
  const DWORD zone = GetTimeZoneInformation(&info);
  EXPECT_TRUE(zone == TIME_ZONE_ID_STANDARD || zone == TIME_ZONE_ID_DAYLIGHT);
  EXPECT_EQ(info.Bias, 300);
  EXPECT_EQ(std::u16string(info.DaylightName), u"EDT");
  EXPECT_EQ(info.DaylightBias, -60);
  EXPECT_EQ(GetTimeZoneInformation(nullptr), TIME_ZONE_ID_INVALID);
}
