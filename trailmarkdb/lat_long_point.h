// CLatLongPoint: a position given as latitude and longitude in millionths of a
// degree, with its degree/minute/second parts, the great-circle distance in
// kilometres between two positions, and a quick planar range test.
//
// The distance is the haversine formula with the constants 3.14159 and 6371
// km; the SQL function _CALC_DISTANCE, list distances and nearby items all use
// it, so every distance the library reports agrees. The range test uses a table
// of metres per degree of longitude by latitude in tenths of a degree (WGS 84).
// Positions whose latitude lies beyond 90 degrees have no table entry and are
// never in range. Immutable after construction; any thread.
#ifndef TRAILMARKDB_LAT_LONG_POINT_H_
#define TRAILMARKDB_LAT_LONG_POINT_H_

#include <stdint.h>

namespace Vasquil {

class CLatLongPoint {
 public:
  enum Hemisphere { kNorth = 0, kSouth = 1, kEast = 2, kWest = 3 };

  static constexpr int kTableEntries = 901;  // 0.0 .. 90.0 degrees in tenths
  static constexpr int32_t kMetresPerDegreeLatitude = 111133;

  CLatLongPoint(int32_t latitude, int32_t longitude);

  // Splits millionths of a degree into degrees, minutes and rounded seconds;
  // negative values give parts <= 0.
  static void GetDMS(int32_t value, int32_t* degrees, int32_t* minutes, int32_t* seconds);

  static double CalculateDistance(const CLatLongPoint& a, const CLatLongPoint& b);
  static double CalculateDistance(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2);

  // Whether the points lie within `range` kilometres of each other (planar
  // approximation). False when a latitude lies beyond 90 degrees.
  static bool InRange(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2, int32_t range);
  // The same on the points' whole-degree parts.
  static bool InRange(const CLatLongPoint& a, const CLatLongPoint& b, int32_t range);

  // Metres per degree of longitude at `tenths` tenths of a degree of latitude
  // (0 .. 900); -1 outside the table.
  static int32_t MetresPerDegreeLongitude(int tenths);

  // An approximation of 1/sqrt(x): one Newton step from a bit-level guess.
  static double InvSqrt(double x);

  double GetLatitudeDegrees() const { return m_latitudeDegrees; }
  double GetLongitudeDegrees() const { return m_longitudeDegrees; }
  int32_t GetLatitude() const { return m_latitude; }
  int32_t GetLongitude() const { return m_longitude; }
  int32_t GetLatitudeD() const { return m_latD; }
  int32_t GetLatitudeM() const { return m_latM; }
  int32_t GetLatitudeS() const { return m_latS; }
  int32_t GetLongitudeD() const { return m_lonD; }
  int32_t GetLongitudeM() const { return m_lonM; }
  int32_t GetLongitudeS() const { return m_lonS; }
  int GetLatitudeHemisphere() const { return m_latHemisphere; }
  int GetLongitudeHemisphere() const { return m_lonHemisphere; }

 private:
  double m_latitudeDegrees;
  int32_t m_latitude;
  int32_t m_latD;
  int32_t m_latM;
  int32_t m_latS;
  int m_latHemisphere;
  double m_longitudeDegrees;
  int32_t m_longitude;
  int32_t m_lonD;
  int32_t m_lonM;
  int32_t m_lonS;
  int m_lonHemisphere;
};

}  // namespace Vasquil

#endif  // TRAILMARKDB_LAT_LONG_POINT_H_
