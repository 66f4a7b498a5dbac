/*
 * Wall-clock and monotonic time helpers built on clock_gettime. os_gettimeofday turns a
 * CLOCK_REALTIME timespec into seconds and microseconds, and Timestamp::NowMs folds that into one
 * millisecond count. AddMilliseconds does deadline arithmetic on a timespec with the nanosecond
 * carry made explicit. ToString formats a seconds value as local time.
 */
#include "timestamp.h"

#include <cstdio>

int os_gettimeofday(os_timeval *tv, void * /*tz*/) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tv->tv_sec = ts.tv_sec;
  // Nanoseconds are truncated, not rounded: 999,999,999 ns becomes 999,999 µs.
  tv->tv_usec = static_cast<int32_t>(ts.tv_nsec / 1000);
  return 0;
}

int64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

timespec AddMilliseconds(timespec now, int64_t ms) {
  // Only the sub-second part of ms is added here. For example, tv_nsec 900,000,000 plus ms 1250
  // gives 1,150,000,000.
  int64_t nsec = static_cast<int64_t>(now.tv_nsec) + (ms % 1000) * 1000000;
  // That same example gives 1 whole second from ms/1000 and 1 carried second from nsec, so sec
  // grows by 2 and nsec becomes 150,000,000.
  int64_t sec = static_cast<int64_t>(now.tv_sec) + ms / 1000 + nsec / 1000000000;
  nsec %= 1000000000;
  timespec out;
  out.tv_sec = static_cast<time_t>(sec);
  out.tv_nsec = static_cast<long>(nsec);
  return out;
}

Timestamp &Timestamp::Now() {
  value_ = static_cast<int64_t>(time(nullptr));
  return *this;
}

Timestamp &Timestamp::NowMs() {
  os_timeval tv;
  os_gettimeofday(&tv, nullptr);
  value_ = tv.tv_sec * 1000 + tv.tv_usec / 1000;
  return *this;
}

std::string Timestamp::ToString(bool with_separators) const {
  // A value of 0 means "not set", so it formats as an empty string rather than the epoch.
  if (value_ <= 0) return std::string();
  time_t t = static_cast<time_t>(value_);
  tm local;
  if (localtime_r(&t, &local) == nullptr) return std::string();
  char buf[64];
  const char *format =
      with_separators ? "%04d-%02d-%02d %02d:%02d:%02d" : "%04d%02d%02d%02d%02d%02d";
  int n = snprintf(buf, sizeof(buf), format, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour, local.tm_min, local.tm_sec);
  if (n < 0) return std::string();
  return std::string(buf);
}
