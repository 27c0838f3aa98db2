/*
 * Turns positions in millionths of a degree into parts, distances and range answers. The
 * constructor fills the degree doubles that CalculateDistance reads and, through GetDMS, the
 * whole-degree parts that the point form of InRange reads. Both InRange forms reduce their input
 * to a mean-latitude index and two offsets, then leave the decision to InRangeMetres and its
 * shared table.
 */
#include "trailmarkdb/lat_long_point.h"

#include <math.h>
#include <string.h>

namespace Vasquil {
namespace {

const double kPi = 3.14159;
const double kEarthRadiusKm = 6371.0;
const int64_t kMicroDegrees = 1000000;
const int64_t kMaxLatitude = 90 * kMicroDegrees;

struct MetresTable {
  int32_t entry[CLatLongPoint::kTableEntries];
  MetresTable() {
    // Length of one degree of longitude on the WGS 84 ellipsoid.
    const double a = 6378137.0;
    const double e2 = 6.69438e-3;
    for (int i = 0; i < CLatLongPoint::kTableEntries; ++i) {
      double phi = (i / 10.0) * M_PI / 180.0;
      double s = sin(phi);
      // Circles of latitude shrink towards the poles: entry 0 is 111319 metres, entry 900 is 0.
      double metres = M_PI / 180.0 * a * cos(phi) / sqrt(1.0 - e2 * s * s);
      entry[i] = static_cast<int32_t>(lround(metres));
    }
  }
};

const MetresTable& Table() {
  // Built once on the first call, even when threads race to it, and constant afterwards, so
  // readers need no lock.
  static const MetresTable table;
  return table;
}

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

bool InRangeMetres(int64_t tenths, int64_t dx_degrees, int64_t dy_metres, int32_t range) {
  if (tenths < 0 || tenths >= CLatLongPoint::kTableEntries) return false;
  int64_t dx = dx_degrees * Table().entry[tenths];
  int64_t range64 = range;
  // Dividing square metres by 1000000 gives square kilometres: offsets of 3000 and 4000 metres
  // give 25, which a range of 5 just admits.
  return range64 * range64 >= (dy_metres * dy_metres + dx * dx) / 1000000;
}

}  // namespace

CLatLongPoint::CLatLongPoint(int32_t latitude, int32_t longitude)
    : m_latitudeDegrees(latitude / 1e6),
      m_latitude(latitude),
      m_latHemisphere(latitude >= 0 ? kNorth : kSouth),
      m_longitudeDegrees(longitude / 1e6),
      m_longitude(longitude),
      m_lonHemisphere(longitude >= 0 ? kEast : kWest) {
  GetDMS(latitude, &m_latD, &m_latM, &m_latS);
  GetDMS(longitude, &m_lonD, &m_lonM, &m_lonS);
}

void CLatLongPoint::GetDMS(int32_t value, int32_t* degrees, int32_t* minutes,
                           int32_t* seconds) {
  // The remainder stays below 60000000, so it fits 32 bits. 39908722 gives 39 degrees, 54 minutes,
  // 31 seconds.
  int32_t r = (value % 1000000) * 60;
  if (degrees != nullptr) *degrees = value / 1000000;
  if (minutes != nullptr) *minutes = r / 1000000;
  if (seconds != nullptr) *seconds = ((r % 1000000) * 60 + 500000) / 1000000;
}

double CLatLongPoint::CalculateDistance(const CLatLongPoint& a, const CLatLongPoint& b) {
  double phi1 = a.m_latitudeDegrees;
  double phi2 = b.m_latitudeDegrees;
  double d_phi = (phi2 - phi1) * kPi / 180;
  double d_lambda = (b.m_longitudeDegrees - a.m_longitudeDegrees) * kPi / 180;
  double s_lambda = sin(d_lambda * 0.5);
  double s_phi = sin(d_phi * 0.5);
  double h = cos(phi1 * kPi / 180) * cos(phi2 * kPi / 180) * s_lambda * s_lambda + s_phi * s_phi;
  // Latitudes beyond 90 degrees can push the term outside 0 .. 1, where the
  // square roots would give NaN; such points are as far apart as points get.
  if (h < 0.0) h = 0.0;
  if (h > 1.0) h = 1.0;
  // Twice this arc tangent is the central angle; opposite points have h = 1 and come out near
  // 20015 km.
  return atan2(sqrt(h), sqrt(1.0 - h)) * 2 * kEarthRadiusKm;
}

double CLatLongPoint::CalculateDistance(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2) {
  return CalculateDistance(CLatLongPoint(lat1, lon1), CLatLongPoint(lat2, lon2));
}

bool CLatLongPoint::InRange(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2,
                            int32_t range) {
  // Each latitude is checked because the mean can hide a bad one: 95 and 80 degrees average to
  // index 875, inside the table.
  if (Abs64(lat1) > kMaxLatitude || Abs64(lat2) > kMaxLatitude) return false;
  // Mean latitude in tenths: 30000000 and 31000000 give 305, or 30.5 degrees.
  int64_t tenths = Abs64((static_cast<int64_t>(lat1) + lat2) / 200000);
  int64_t dx_degrees = (static_cast<int64_t>(lon1) - lon2) / kMicroDegrees;
  // Multiplying first, in 64 bits, keeps fractions of a degree: a difference of 500000 gives 55566
  // metres.
  int64_t dy = ((static_cast<int64_t>(lat1) - lat2) * kMetresPerDegreeLatitude) / kMicroDegrees;
  return InRangeMetres(tenths, dx_degrees, dy, range);
}

bool CLatLongPoint::InRange(const CLatLongPoint& a, const CLatLongPoint& b, int32_t range) {
  // Tests the full values, since 90.5 degrees has a whole part of 90 and would pass.
  if (Abs64(a.m_latitude) > kMaxLatitude || Abs64(b.m_latitude) > kMaxLatitude) return false;
  int64_t tenths = Abs64((static_cast<int64_t>(a.m_latD) + b.m_latD) * 5);
  int64_t dy = (static_cast<int64_t>(a.m_latD) - b.m_latD) * kMetresPerDegreeLatitude;
  // Plain truncated difference of the whole degrees, as the integer form.
  int64_t dx_degrees = static_cast<int64_t>(a.m_lonD) - b.m_lonD;
  return InRangeMetres(tenths, dx_degrees, dy, range);
}

int32_t CLatLongPoint::MetresPerDegreeLongitude(int tenths) {
  if (tenths < 0 || tenths >= kTableEntries) return -1;
  return Table().entry[tenths];
}

double CLatLongPoint::InvSqrt(double x) {
  int64_t bits;
  memcpy(&bits, &x, sizeof(bits));
  // Halving and negating the bit pattern roughly does the same to the logarithm of a positive x,
  // which approximates 1/sqrt(x).
  bits = static_cast<int64_t>(0x5FE6EC85E7DE30DALL) - (bits >> 1);
  double y;
  memcpy(&y, &bits, sizeof(y));
  return y * (1.5 - 0.5 * x * y * y);
}

}  // namespace Vasquil
