// Wall-clock and monotonic time helpers.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// Time of day: seconds since 1970-01-01 UTC and microseconds within the second.
// Seconds are 64-bit so the value stays right after 2038.
struct os_timeval {
  int64_t tv_sec;
  int32_t tv_usec;
};

// Fills *tv with the current time of day; the time-zone argument is ignored. Always 0.
int os_gettimeofday(os_timeval *tv, void *tz);

// Milliseconds of a clock that never jumps; for time-outs and elapsed times.
int64_t MonotonicMs();

// The absolute CLOCK_MONOTONIC time `ms` milliseconds after `now`, nanoseconds kept below
// one second. Pure, so the carry can be checked.
timespec AddMilliseconds(timespec now, int64_t ms);

// A signed 64-bit time value whose unit is set by the call that fills it: seconds since
// 1970 (Now) or milliseconds since 1970 (NowMs). Zero means not set.
class Timestamp {
 public:
  Timestamp() = default;
  explicit Timestamp(int64_t value) : value_(value) {}

  Timestamp &Now();
  Timestamp &NowMs();
  // Local date and time of a value in seconds: "YYYY-MM-DD hh:mm:ss" with separators,
  // "YYYYMMDDhhmmss" without; empty when the value is not above 0 or cannot be converted.
  std::string ToString(bool with_separators) const;
  void Clear() { value_ = 0; }
  void Assign(const Timestamp &other) { value_ = other.value_; }
  int64_t Diff(const Timestamp &other) const { return value_ - other.value_; }
  int64_t value() const { return value_; }

 private:
  int64_t value_ = 0;
};
