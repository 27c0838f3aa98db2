// Wall-clock time in microseconds since 1970-01-01 00:00:00 UTC and its split
// into a UTC date and clock. No time zone or daylight saving is ever applied.
// Callable from any thread; allocates nothing.
#ifndef OSAL_OSAL_TIME_H_
#define OSAL_OSAL_TIME_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t OsalTime;

typedef struct OsalDate {
  uint16_t year;  // full calendar year
  uint8_t month;  // 1..12
  uint8_t day;    // 1..31
} OsalDate;

typedef struct OsalClock {
  uint8_t hour;    // 0..23
  uint8_t minute;  // 0..59
  uint8_t second;  // 0..60
} OsalClock;

// Seconds x 1,000,000 + microseconds of the real-time clock; 0 when the clock
// cannot be read.
OsalTime OsalTimeGetMicroseconds(void);
OsalTime OsalTimeGet(void);

// Tests only: while a source is set, OsalTimeGetMicroseconds (and OsalTimeGet)
// answer what it returns instead of reading the clock; null restores the
// clock. Setting it is atomic, reading it lock-free.
typedef OsalTime (*OsalTimeSource)(void);
void OsalTimeSetSourceForTesting(OsalTimeSource source);

// Return 1 when a pointer is null, else split `*time` in UTC and return 0.
int OsalTimeToDate(const OsalTime* time, OsalDate* date);
int OsalTimeToClock(const OsalTime* time, OsalClock* clock);

#ifdef __cplusplus
}
#endif

#endif  // OSAL_OSAL_TIME_H_
