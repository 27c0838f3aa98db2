// SunTimes: today's sunrise and sunset at a place, for the map view's switch
// between its day and night colours. "Rise" and "set" are the moments the
// sun's centre passes 6 degrees below the horizon (the limit of civil
// twilight), from a low-precision model of the sun's position; all times
// are UTC.
//
// The map view's proxy keeps one record: Compute for today's date at the
// map position, then IsNight at the current clock. A plain record; one
// thread at a time.
#ifndef OSAL_OSAL_SUN_TIMES_H_
#define OSAL_OSAL_SUN_TIMES_H_

#include <cstdint>

#include "osal/osal_time.h"

struct SunTimes {
  // status: the sun rises and sets that day.
  static constexpr int32_t kNormalDay = 0;
  // status: the sun stays below -6 degrees all day (polar night).
  static constexpr int32_t kPolarNight = -1;
  // status: the sun stays above -6 degrees all day (midnight sun).
  static constexpr int32_t kMidnightSun = 1;

  // Status kMidnightSun (a fresh record says day); times 00:00:00.
  SunTimes();

  // Computes the day's status at `longitude` (degrees east) and `latitude`
  // (degrees north); for a normal day also the rise and set, each brought
  // into [0, 24) hours, with seconds 0 (the minute is truncated). Other
  // statuses leave the times as they were. Returns 1; a longitude or
  // latitude that is not finite leaves the record untouched and returns 0.
  int Compute(const OsalDate& date, float longitude, float latitude);

  // 1 when `clock` (UTC) is night, else 0. Polar night is always night, the
  // midnight sun never; otherwise night lies outside the rise-to-set span,
  // which may wrap past midnight UTC (far west or east: the set comes before
  // the rise).
  int IsNight(const OsalClock& clock) const;

  int32_t status;
  uint8_t rise_hour;
  uint8_t rise_minute;
  uint8_t rise_second;
  uint8_t set_hour;
  uint8_t set_minute;
  uint8_t set_second;
};

#endif  // OSAL_OSAL_SUN_TIMES_H_
