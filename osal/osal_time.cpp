/*
 * Reads the real-time clock as one microsecond count and splits such counts into UTC fields. A
 * test source, held in one process-wide atomic pointer, can stand in for the clock; the two split
 * functions work only on the value passed in and do not consult it.
 */
#include "osal/osal_time.h"

#include <sys/time.h>
#include <time.h>

#include <atomic>

namespace {

std::atomic<OsalTimeSource> g_test_source{nullptr};

bool SplitUtc(const OsalTime* time, struct tm* out) {
  // Whole seconds, rounded down: 86,399,999,999 microseconds give second 86,399, which is 23:59:59
  // on 1970-01-01.
  time_t seconds = static_cast<time_t>(*time / 1000000u);
  return gmtime_r(&seconds, out) != nullptr;
}

}  // namespace

extern "C" {

OsalTime OsalTimeGetMicroseconds(void) {
  // Loaded once into a local, so clearing the source between the check and the call cannot lead to
  // a call through null.
  OsalTimeSource source = g_test_source.load(std::memory_order_acquire);
  if (source != nullptr) return source();
  struct timeval tv;
  if (gettimeofday(&tv, nullptr) != 0) return 0;
  return static_cast<OsalTime>(tv.tv_sec) * 1000000u + static_cast<OsalTime>(tv.tv_usec);
}

OsalTime OsalTimeGet(void) { return OsalTimeGetMicroseconds(); }

void OsalTimeSetSourceForTesting(OsalTimeSource source) {
  g_test_source.store(source, std::memory_order_release);
}

int OsalTimeToDate(const OsalTime* time, OsalDate* date) {
  if (time == nullptr || date == nullptr) return 1;
  struct tm parts = {};
  SplitUtc(time, &parts);
  // gmtime_r counts years from 1900 and months from 0.
  date->year = static_cast<uint16_t>(parts.tm_year + 1900);
  date->month = static_cast<uint8_t>(parts.tm_mon + 1);
  date->day = static_cast<uint8_t>(parts.tm_mday);
  return 0;
}

int OsalTimeToClock(const OsalTime* time, OsalClock* clock) {
  if (time == nullptr || clock == nullptr) return 1;
  struct tm parts = {};
  SplitUtc(time, &parts);
  clock->hour = static_cast<uint8_t>(parts.tm_hour);
  clock->minute = static_cast<uint8_t>(parts.tm_min);
  clock->second = static_cast<uint8_t>(parts.tm_sec);
  return 0;
}

}  // extern "C"
