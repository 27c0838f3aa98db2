// Sunrise and sunset: a low-precision solar position model (mean elements of
// the sun's apparent orbit, one step of Kepler's equation), good to a minute
// or two away from the poles.
#include "osal/osal_sun_times.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansPerDegree = kPi / 180.0;
constexpr double kDegreesPerRadian = 180.0 / kPi;
// Altitude of the sun's centre at "rise" and "set": civil twilight.
constexpr double kAltitude = -6.0;

double SinDeg(double x) { return std::sin(x * kRadiansPerDegree); }
double CosDeg(double x) { return std::cos(x * kRadiansPerDegree); }
double Atan2Deg(double y, double x) { return kDegreesPerRadian * std::atan2(y, x); }
double AcosDeg(double x) { return kDegreesPerRadian * std::acos(x); }

// x reduced into [0, 360).
double Revolution(double x) { return x - 360.0 * std::floor(x / 360.0); }

struct SolarDay {
  int32_t status;
  double rise;  // hours UTC, not yet normalised
  double set;
};

// Rise and set of the sun's centre at `altitude` on the day (year, month,
// day) at (longitude, latitude), degrees. The upper-limb flag lowers the
// altitude by the sun's apparent radius.
SolarDay ComputeSolarDay(int32_t year, int32_t month, int32_t day, double longitude, double latitude,
                         double altitude, bool upper_limb) {
  // Days since 2000 Jan 0.0 UT (truncating integer division), at local noon.
  const int32_t day_number =
      367 * year - (7 * (year + (month + 9) / 12)) / 4 + (275 * month) / 9 + day - 730530;
  const double d = day_number + 0.5 - longitude / 360.0;

  const double sidereal = Revolution(Revolution(818.9874 + 0.985647352 * d) + 180.0 + longitude);

  const double mean_anomaly = Revolution(356.047 + 0.9856002585 * d);
  const double eccentricity = 0.016709 - 1.151e-9 * d;
  const double eccentric_anomaly =
      mean_anomaly + eccentricity * kDegreesPerRadian * SinDeg(mean_anomaly) *
                         (1.0 + eccentricity * CosDeg(mean_anomaly));
  const double x = CosDeg(eccentric_anomaly) - eccentricity;
  const double y = std::sqrt(1.0 - eccentricity * eccentricity) * SinDeg(eccentric_anomaly);
  const double distance = std::sqrt(x * x + y * y);
  const double true_anomaly = Atan2Deg(y, x);
  double ecliptic_longitude = true_anomaly + 282.9404 + 4.70935e-5 * d;
  if (ecliptic_longitude >= 360.0) ecliptic_longitude -= 360.0;

  const double obliquity = 23.4393 - 3.563e-7 * d;
  const double xe = distance * CosDeg(ecliptic_longitude);
  const double ye = distance * SinDeg(ecliptic_longitude) * CosDeg(obliquity);
  const double ze = distance * SinDeg(ecliptic_longitude) * SinDeg(obliquity);
  const double right_ascension = Atan2Deg(ye, xe);
  const double declination = Atan2Deg(ze, std::sqrt(xe * xe + ye * ye));

  const double hour_angle = sidereal - right_ascension;
  const double meridian = 12.0 - (hour_angle - 360.0 * std::floor(hour_angle / 360.0 + 0.5)) / 15.0;

  if (upper_limb) altitude -= 0.2666 / distance;
  const double c = (SinDeg(altitude) - SinDeg(latitude) * SinDeg(declination)) /
                   (CosDeg(latitude) * CosDeg(declination));
  SolarDay result;
  double half_arc;
  if (c >= 1.0) {
    result.status = SunTimes::kPolarNight;
    half_arc = 0.0;
  } else if (c <= -1.0) {
    result.status = SunTimes::kMidnightSun;
    half_arc = 12.0;
  } else {
    result.status = SunTimes::kNormalDay;
    half_arc = AcosDeg(c) / 15.0;
  }
  result.rise = meridian - half_arc;
  result.set = meridian + half_arc;
  return result;
}

// Hours brought into [0, 24) (one turn suffices for the model's range), then
// split into whole hours and whole minutes.
void SplitHours(double hours, uint8_t* hour, uint8_t* minute, uint8_t* second) {
  if (hours < 0.0) {
    hours += 24.0;
  } else if (hours >= 24.0) {
    hours -= 24.0;
  }
  const double whole = std::floor(hours);
  *hour = static_cast<uint8_t>(whole);
  *minute = static_cast<uint8_t>((hours - whole) * 60.0);
  *second = 0;
}

uint32_t SecondsOfDay(uint8_t hour, uint8_t minute, uint8_t second) {
  return hour * 3600u + minute * 60u + second;
}

}  // namespace

SunTimes::SunTimes()
    : status(kMidnightSun), rise_hour(0), rise_minute(0), rise_second(0), set_hour(0), set_minute(0), set_second(0) {}

int SunTimes::Compute(const OsalDate& date, float longitude, float latitude) {
  if (!std::isfinite(longitude) || !std::isfinite(latitude)) return 0;
  const SolarDay day = ComputeSolarDay(date.year, date.month, date.day, longitude, latitude, kAltitude, false);
  status = day.status;
  if (status == kNormalDay) {
    SplitHours(day.rise, &rise_hour, &rise_minute, &rise_second);
    SplitHours(day.set, &set_hour, &set_minute, &set_second);
  }
  return 1;
}

int SunTimes::IsNight(const OsalClock& clock) const {
  if (status == kPolarNight) return 1;
  if (status == kMidnightSun) return 0;
  const uint32_t rise = SecondsOfDay(rise_hour, rise_minute, rise_second);
  const uint32_t set = SecondsOfDay(set_hour, set_minute, set_second);
  const uint32_t now = SecondsOfDay(clock.hour, clock.minute, clock.second);
  if (rise < set) return now < rise || now > set ? 1 : 0;
  return now < rise && now > set ? 1 : 0;
}
