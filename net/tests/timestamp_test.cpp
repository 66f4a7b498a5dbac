/*
 * Checks the timestamp helpers: millisecond deadlines that carry into whole seconds, the two
 * string forms and the empty string for unset values, the seconds and milliseconds clocks, and the
 * microsecond clock.
 */
#include "timestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

TEST(Timestamp, DeadlineCarriesIntoSeconds) {
  struct Case {
    time_t sec;
    long nsec;
    int64_t ms;
    time_t want_sec;
    long want_nsec;
  };
  const Case cases[] = {
      {43200, 900000000, 1500, 43202, 400000000},  // 12:00:00.900 + 1.5 s = 12:00:02.400
      {10, 0, 0, 10, 0},
      {10, 999999999, 1, 11, 999999},
      {0, 500000000, 2147483000LL, 2147483, 500000000},
  };
  // Each case traces a carry: 999999999 ns plus 1 ms is 1000999999 ns, so one second moves into
  // tv_sec and 999999 ns remain; 2147483000 ms is exactly 2147483 s, leaving the nanoseconds
  // unchanged.
  for (const auto &c : cases) {
    timespec t{c.sec, c.nsec};
    timespec got = AddMilliseconds(t, c.ms);
    EXPECT_EQ(got.tv_sec, c.want_sec) << c.ms;
    EXPECT_EQ(got.tv_nsec, c.want_nsec) << c.ms;
  }
}

TEST(Timestamp, ToStringForms) {
  // Pinning TZ to UTC and calling tzset keeps the expected strings the same on every host's zone.
  setenv("TZ", "UTC", 1);
  tzset();
  // Zero and negative values give an empty string rather than a formatted epoch.
  EXPECT_EQ(Timestamp(0).ToString(true), "");
  EXPECT_EQ(Timestamp(-5).ToString(false), "");
  EXPECT_EQ(Timestamp(1700000000).ToString(true), "2023-11-14 22:13:20");
  EXPECT_EQ(Timestamp(1700000000).ToString(false), "20231114221320");
  // Past 2038 the value still converts.
  EXPECT_EQ(Timestamp(4102444800LL).ToString(true), "2100-01-01 00:00:00");
}

TEST(Timestamp, NowMsAgreesWithNowAndDiffs) {
  Timestamp seconds;
  seconds.Now();
  Timestamp ms;
  ms.NowMs();
  // Dividing by 1000 truncates to whole seconds; the 2-second tolerance covers two clock reads
  // that straddle a second boundary.
  EXPECT_NEAR(static_cast<double>(ms.value() / 1000), static_cast<double>(seconds.value()), 2.0);
  Timestamp earlier(ms.value() - 1500);
  EXPECT_EQ(ms.Diff(earlier), 1500);
  Timestamp copy;
  copy.Assign(ms);
  EXPECT_EQ(copy.value(), ms.value());
  copy.Clear();
  EXPECT_EQ(copy.value(), 0);
}

TEST(Timestamp, GetTimeOfDayMicrosecondsInRange) {
  os_timeval tv;
  EXPECT_EQ(os_gettimeofday(&tv, nullptr), 0);
  EXPECT_GE(tv.tv_usec, 0);
  EXPECT_LT(tv.tv_usec, 1000000);
  EXPECT_GT(tv.tv_sec, 1600000000);
}

}  // namespace
