// Map units: exact conversions, poles and rounding, agreement with PROJ's
// cs2cs on a table of points, the latitude scale table and the distance
// conversions.
#include "libqeld/map/units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "platform/android/log_capture.h"
#include "tools/testkit/map/cs2cs.h"

namespace libqeld {
namespace map {
namespace units {
namespace {

using platform::android::LogCapture;

constexpr int32_t kHalfPlane = 1 << 24;

uint32_t FloatBits(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

TEST(MapUnitsTest, ExactConversions) {
  struct Case {
    float lon;
    float lat;
    int32_t x;
    int32_t y;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0, 0},
      {180.0f, 0.0f, kHalfPlane, 0},
      {-180.0f, 0.0f, -kHalfPlane, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lon) + ", " + std::to_string(c.lat));
    Point2D point = {123, 456};
    ASSERT_EQ(kErrNone, Convert(WgsPoint2D{c.lon, c.lat}, &point));
    EXPECT_EQ(c.x, point.x);
    EXPECT_EQ(c.y, point.y);
  }
}

TEST(MapUnitsTest, PolesOverflowWithOneErrorLineAndLeaveTheOutputAlone) {
  for (float lat : {90.0f, -90.0f}) {
    SCOPED_TRACE(lat);
    LogCapture capture;
    Point2D point = {7, 8};
    EXPECT_EQ(kErrOverflow, Convert(WgsPoint2D{10.0f, lat}, &point));
    EXPECT_EQ(7, point.x);
    EXPECT_EQ(8, point.y);
    std::vector<platform::android::LogRecord> records = capture.Records();
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ(0u, records[0].text.find("Error [error_ck] at \"libqeld/map/units\":"));
    EXPECT_EQ("Convert", records[1].text);

    float x = 0.0f;
    float y = 0.0f;
    EXPECT_EQ(kErrOverflow, ConvertWgsToMercatorMeters(WgsPoint2D{10.0f, lat}, &x, &y));
  }
  // Just short of the pole converts, far beyond the plane's edge.
  Point2D point = {0, 0};
  ASSERT_EQ(kErrNone, Convert(WgsPoint2D{0.0f, 89.99999f}, &point));
  EXPECT_GT(point.y, kHalfPlane);
  ASSERT_EQ(kErrNone, Convert(WgsPoint2D{0.0f, -89.99999f}, &point));
  EXPECT_LT(point.y, -kHalfPlane);
}

TEST(MapUnitsTest, CoordinatesBeyondThirtyTwoBitsAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const WgsPoint2D cases[] = {{1.0e9f, 0.0f}, {-1.0e9f, 0.0f}, {nan, 0.0f}, {0.0f, nan}};
  for (const WgsPoint2D& wgs : cases) {
    LogCapture capture;
    Point2D point = {5, 6};
    EXPECT_EQ(kErrOverflow, Convert(wgs, &point));
    EXPECT_EQ(5, point.x);
    EXPECT_EQ(3u, capture.Records().size());
  }
}

TEST(MapUnitsTest, HalfUnitsRoundAwayFromZero) {
  // A longitude whose metres come to exactly 94.5 units in float.
  const float lon = 0.0010138750076293945f;
  float x = 0.0f;
  float y = 0.0f;
  ASSERT_EQ(kErrNone, ConvertWgsToMercatorMeters(WgsPoint2D{lon, 0.0f}, &x, &y));
  ASSERT_EQ(94.5f, (x * 33554432.0f) / 40075016.0f);

  Point2D point = {0, 0};
  ASSERT_EQ(kErrNone, Convert(WgsPoint2D{lon, 0.0f}, &point));
  EXPECT_EQ(95, point.x);
  ASSERT_EQ(kErrNone, Convert(WgsPoint2D{-lon, 0.0f}, &point));
  EXPECT_EQ(-95, point.x);
}

// The table's points in degrees (longitude, latitude).
struct Degrees {
  double lon;
  double lat;
};

const Degrees kPoints[] = {
    {0.0, 0.0},         {10.0, 30.0},       {-74.006, 40.7128},  {139.6917, 35.6895}, {2.3522, 48.8566},
    {1.5211, 42.5063},  {7.4246, 43.7384},  {-58.3816, -34.6037}, {151.2093, -33.8688}, {18.0686, 59.3293},
    {37.6173, 55.7558}, {-122.4194, 37.7749}, {28.9784, 41.0082}, {-43.1729, -22.9068}, {103.8198, 1.3521},
    {-0.1276, 51.5072}, {24.9384, 60.1699},  {-21.9426, 64.1466}, {77.209, 28.6139},    {116.4074, 39.9042},
    {-51.7214, 64.1835}, {15.6356, 78.2232}, {-62.0, -80.0},     {179.5, 84.0},       {-179.5, -84.9},
};

// How far the single-precision conversion may lie from the exact projection,
// in units. One unit for the rounding of the result, plus the float roundings
// on the way: the metres value itself (2^-23 of it, a few ulps), and for y the
// rounding of the latitude in radians and of the half angle near pi / 2, which
// the tangent stretches by 1 / cos(latitude) (about one unit at the equator,
// thirteen near 85 degrees). The spherical formula in double precision, as
// PROJ computes it, has no such error.
double ToleranceX(double x_units) { return 1.0 + std::ldexp(std::fabs(x_units), -23); }
double ToleranceY(double y_units, double lat) {
  return 1.0 + std::ldexp(std::fabs(y_units), -23) + 1.2 / std::cos(lat * M_PI / 180.0);
}

using testkit::RunCs2cs;

// Units of the plane per Web Mercator metre, as the engine's coordinates use.
constexpr double kUnitsPerCoordinateMeter = 33554432.0 / 40075016.0;

TEST(MapUnitsTest, DegreesToUnitsAgreeWithProj) {
  std::ostringstream input;
  input.precision(9);
  for (const Degrees& p : kPoints) {
    // EPSG:4326 takes latitude first; the points are given as the floats the
    // engine converts.
    input << static_cast<double>(static_cast<float>(p.lat)) << ' '
          << static_cast<double>(static_cast<float>(p.lon)) << '\n';
  }
  std::vector<std::pair<double, double>> proj = RunCs2cs("EPSG:4326 EPSG:3857", input.str());
  ASSERT_EQ(sizeof(kPoints) / sizeof(kPoints[0]), proj.size());
  for (size_t i = 0; i < proj.size(); ++i) {
    SCOPED_TRACE(std::to_string(kPoints[i].lon) + ", " + std::to_string(kPoints[i].lat));
    Point2D point = {0, 0};
    ASSERT_EQ(kErrNone, Convert(WgsPoint2D{static_cast<float>(kPoints[i].lon), static_cast<float>(kPoints[i].lat)},
                                &point));
    const double x = proj[i].first * kUnitsPerCoordinateMeter;
    const double y = proj[i].second * kUnitsPerCoordinateMeter;
    EXPECT_NEAR(x, point.x, ToleranceX(x));
    EXPECT_NEAR(y, point.y, ToleranceY(y, kPoints[i].lat));
  }
}

TEST(MapUnitsTest, UnitsToDegreesAgreeWithProj) {
  std::vector<Point2D> points;
  std::ostringstream input;
  input.precision(12);
  for (const Degrees& p : kPoints) {
    Point2D point = {0, 0};
    ASSERT_EQ(kErrNone, Convert(WgsPoint2D{static_cast<float>(p.lon), static_cast<float>(p.lat)}, &point));
    points.push_back(point);
    input << point.x / kUnitsPerCoordinateMeter << ' ' << point.y / kUnitsPerCoordinateMeter << '\n';
  }
  std::vector<std::pair<double, double>> proj = RunCs2cs("EPSG:3857 EPSG:4326", input.str());
  ASSERT_EQ(points.size(), proj.size());
  const double degrees_per_unit = 360.0 / 33554432.0;
  for (size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(std::to_string(points[i].x) + ", " + std::to_string(points[i].y));
    WgsPoint2D wgs = {0.0f, 0.0f};
    ASSERT_EQ(kErrNone, Convert(points[i], &wgs));
    const double lat = proj[i].first;
    const double lon = proj[i].second;
    // The tolerances in units, as degrees at this latitude.
    const double cos_lat = std::cos(lat * M_PI / 180.0);
    EXPECT_NEAR(lon, wgs.lon, ToleranceX(points[i].x) * degrees_per_unit);
    EXPECT_NEAR(lat, wgs.lat, ToleranceY(points[i].y, lat) * degrees_per_unit * cos_lat);
    // And back: both directions' roundings.
    Point2D again = {0, 0};
    ASSERT_EQ(kErrNone, Convert(wgs, &again));
    EXPECT_NEAR(points[i].x, again.x, 2.0 * ToleranceX(points[i].x));
    EXPECT_NEAR(points[i].y, again.y, 2.0 * ToleranceY(points[i].y, lat));
  }
}

TEST(MapUnitsTest, MercatorMetersToDegreesAtTheOriginAndTheEdge) {
  WgsPoint2D wgs = {1.0f, 1.0f};
  ASSERT_EQ(kErrNone, ConvertMercatorMetersToWgs(0.0f, 0.0f, &wgs));
  EXPECT_EQ(0.0f, wgs.lon);
  EXPECT_EQ(0.0f, wgs.lat);
  // The plane's corner is 180 degrees and about 85.0511 degrees.
  ASSERT_EQ(kErrNone, Convert(Point2D{kHalfPlane, kHalfPlane}, &wgs));
  EXPECT_NEAR(180.0, wgs.lon, 1e-4);
  EXPECT_NEAR(85.0511287798, wgs.lat, 1e-4);
  ASSERT_EQ(kErrNone, Convert(Point2D{-kHalfPlane, -kHalfPlane}, &wgs));
  EXPECT_NEAR(-180.0, wgs.lon, 1e-4);
  EXPECT_NEAR(-85.0511287798, wgs.lat, 1e-4);
}

TEST(MapUnitsTest, ValidityBands) {
  struct Case {
    float lon;
    float lat;
    bool wgs;
    bool mercator;
  };
  const Case cases[] = {
      {0.0f, -85.0f, true, true},    {0.0f, 84.5f, true, false},     {0.0f, 84.3f, true, true},
      {0.0f, -85.1f, true, true},    {0.0f, -85.2f, true, false},    {180.0f, 90.0f, true, false},
      {-180.0f, -90.0f, true, false}, {180.001f, 0.0f, false, false}, {-180.001f, 0.0f, false, false},
      {0.0f, 90.001f, false, false}, {0.0f, -90.001f, false, false}, {180.0f, 0.0f, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lon) + ", " + std::to_string(c.lat));
    EXPECT_EQ(c.wgs, IsValidWgsPoint(WgsPoint2D{c.lon, c.lat}));
    EXPECT_EQ(c.mercator, IsValidMercatorWgsPoint(WgsPoint2D{c.lon, c.lat}));
  }
}

TEST(MapUnitsTest, LatitudeScaleTableIsCosineOfEachRowsLatitude) {
  for (uint32_t i = 0; i < kLatitudeScaleCount; ++i) {
    double expected = 1024.0 / std::cosh(i * 8192.0 * 40075016.0 / 33554432.0 / 6378137.0);
    ASSERT_EQ(static_cast<int32_t>(std::lround(expected)), kLatitudeScaleTable[i]) << "entry " << i;
  }
  EXPECT_EQ(1024, kLatitudeScaleTable[20]);
  EXPECT_EQ(1023, kLatitudeScaleTable[21]);
  EXPECT_EQ(88, kLatitudeScaleTable[2047]);
  EXPECT_EQ(88, kLatitudeScaleTable[2048]);
}

TEST(MapUnitsTest, LatitudeScaleFactor) {
  struct Case {
    int32_t y;
    int32_t scale;
  };
  const Case cases[] = {
      {0, 1024},
      {8191, 1024},
      {kHalfPlane, 88},
      {-kHalfPlane, 88},
      {21 * 8192, 1023},
      {-21 * 8192, 1023},
      // Beyond the plane's edge the edge's value, never a read past the table.
      {kHalfPlane + 8192, 88},
      {INT32_MAX, 88},
      {INT32_MIN, 88},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.scale, GetLatitudeScaleFactor(c.y)) << "y " << c.y;
  }
  EXPECT_EQ(GetLatitudeScaleFactor(8192), GetLatitudeScaleFactor(-8192));
  EXPECT_EQ(GetLatitudeScaleFactor(12345678), GetLatitudeScaleFactor(-12345678));
}

TEST(MapUnitsTest, DistanceConstantsHaveTheirStoredBits) {
  EXPECT_EQ(0x3F98DFE6u, FloatBits(kMetersPerUnit));
  EXPECT_EQ(0x3F56587Au, FloatBits(kUnitsPerMeter));
}

TEST(MapUnitsTest, MetersToUnitsAtLatitude) {
  struct Case {
    uint32_t metres;
    int32_t y;
    uint32_t units;
  };
  const Case cases[] = {
      {1000, 0, 837},
      {0, 0, 0},
      {1000, kHalfPlane, 9742},   // 1000 / (88 / 1024) x 0.83728755 = 9742.98
      {1000, -kHalfPlane, 9742},
      {1000, 21 * 8192, 838},     // scale 1023
      // Saturates instead of overflowing the 32-bit result.
      {UINT32_MAX, kHalfPlane, UINT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.metres) + " m at y " + std::to_string(c.y));
    EXPECT_EQ(c.units, MetersToUnitsAtLatitude(&c.metres, &c.y));
    // The float form computes the same without the truncation; y as the bits
    // of the signed position.
    float metres = static_cast<float>(c.metres);
    uint32_t y_bits = static_cast<uint32_t>(c.y);
    float units = MetersToUnitsAtLatitudeF(&metres, &y_bits);
    if (c.units != UINT32_MAX) {
      EXPECT_EQ(c.units, static_cast<uint32_t>(units));
    }
  }
}

TEST(MapUnitsTest, PlainDistanceConversions) {
  EXPECT_EQ(1194u, UnitsToMeters(1000u));
  EXPECT_EQ(0u, UnitsToMeters(0u));
  EXPECT_EQ(UINT32_MAX, UnitsToMeters(UINT32_MAX));
  EXPECT_FLOAT_EQ(1194.3328f, UnitsToMeters(1000.0f));
  EXPECT_FLOAT_EQ(837.28755f, MetersToUnits(1000.0f));
  // The distance constants use an equator of 40,075,160 m.
  EXPECT_NEAR(40075160.0, UnitsToMeters(33554432.0f), 8.0);
}

}  // namespace
}  // namespace units
}  // namespace map
}  // namespace libqeld
