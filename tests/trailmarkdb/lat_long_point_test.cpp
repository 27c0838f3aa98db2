/*
 * Checks the geographic helpers of CLatLongPoint, which take latitude and longitude as integers in
 * millionths of a degree. The tests begin with the table of metres per degree of longitude and the
 * split into degrees, minutes and seconds. They then cover the two distance questions:
 * CalculateDistance gives kilometres on a sphere, while InRange compares whole-degree differences
 * with a range in whole kilometres. Many cases sit on either side of a limit or at the ends of
 * int32_t.
 */
#include "trailmarkdb/lat_long_point.h"

#include <gtest/gtest.h>
#include <math.h>

#include <limits>

namespace Vasquil {
namespace {

// Rows are indexed by latitude in tenths of a degree, so 450 stands for 45.0 degrees.
TEST(LatLongPointTest, MetresPerDegreeTableMatchesItsTellingRows) {
  const struct {
    int tenths;
    int32_t metres;
  } kRows[] = {{0, 111319}, {100, 109639}, {300, 96486}, {450, 78847}, {600, 55800},
               {800, 19394}, {895, 975},   {899, 195},   {900, 0}};
  // Values computed from the rule may differ by one metre near half-metre
  // boundaries (80.0 degrees is 19393.49 m).
  for (const auto& row : kRows) {
    EXPECT_NEAR(row.metres, CLatLongPoint::MetresPerDegreeLongitude(row.tenths), 1)
        << row.tenths;
  }
  // The table is monotonic from the equator to the pole.
  for (int i = 1; i < CLatLongPoint::kTableEntries; ++i) {
    EXPECT_LE(CLatLongPoint::MetresPerDegreeLongitude(i),
              CLatLongPoint::MetresPerDegreeLongitude(i - 1));
  }
  // One step outside 0 to 900 gives -1, which a caller must tell apart from the valid 0 at the
  // pole.
  EXPECT_EQ(-1, CLatLongPoint::MetresPerDegreeLongitude(901));
  EXPECT_EQ(-1, CLatLongPoint::MetresPerDegreeLongitude(-1));
}

// Degrees and minutes are cut towards zero, and each part carries the sign. The seconds fit adding
// one half and then cutting: 25.033 degrees leaves 58.8 seconds, giving 59, while -58.8 becomes
// -58.3 and gives -58. Seconds can reach 60, as they are not carried into the minutes.
TEST(LatLongPointTest, DegreeMinuteSecondParts) {
  const struct {
    int32_t value;
    int32_t d, m, s;
  } kCases[] = {
      {-1500000, -1, -30, 0},     {1500000, 1, 30, 0},    {0, 0, 0, 0},
      {25033000, 25, 1, 59},      {-25033000, -25, -1, -58},
      {179999999, 179, 59, 60},   {std::numeric_limits<int32_t>::min(), -2147, -29, 0},
  };
  for (const auto& c : kCases) {
    int32_t d = 99, m = 99, s = 99;
    CLatLongPoint::GetDMS(c.value, &d, &m, &s);
    EXPECT_EQ(c.d, d) << c.value;
    EXPECT_EQ(c.m, m) << c.value;
    EXPECT_EQ(c.s, s) << c.value;
  }
}

TEST(LatLongPointTest, ConstructorFillsPartsAndHemispheres) {
  CLatLongPoint p(-1500000, 2500000);
  EXPECT_DOUBLE_EQ(-1.5, p.GetLatitudeDegrees());
  EXPECT_DOUBLE_EQ(2.5, p.GetLongitudeDegrees());
  EXPECT_EQ(-1, p.GetLatitudeD());
  EXPECT_EQ(-30, p.GetLatitudeM());
  EXPECT_EQ(2, p.GetLongitudeD());
  EXPECT_EQ(30, p.GetLongitudeM());
  EXPECT_EQ(CLatLongPoint::kSouth, p.GetLatitudeHemisphere());
  EXPECT_EQ(CLatLongPoint::kEast, p.GetLongitudeHemisphere());
  // Zero counts as north. At -1 millionth the whole degrees are 0, so west can only come from the
  // sign of the full value.
  CLatLongPoint q(0, -1);
  EXPECT_EQ(CLatLongPoint::kNorth, q.GetLatitudeHemisphere());
  EXPECT_EQ(CLatLongPoint::kWest, q.GetLongitudeHemisphere());
}

TEST(LatLongPointTest, DistanceOfOneDegreeOnTheEquator) {
  // The tolerance of 1e-9 ties the result to the constant 3.14159; with a fuller value of pi it
  // would differ by about 0.0001 km.
  EXPECT_NEAR(6371 * 3.14159 / 180, CLatLongPoint::CalculateDistance(0, 0, 0, 1000000), 1e-9);
  EXPECT_NEAR(111.19, CLatLongPoint::CalculateDistance(0, 0, 0, 1000000), 0.01);
  EXPECT_EQ(0.0, CLatLongPoint::CalculateDistance(48137000, 11575000, 48137000, 11575000));
  EXPECT_DOUBLE_EQ(CLatLongPoint::CalculateDistance(1, 2, 3, 4),
                   CLatLongPoint::CalculateDistance(CLatLongPoint(1, 2), CLatLongPoint(3, 4)));
}

// The latitudes here are about 2147 degrees either way. The result must still be no NaN and at
// most half the circumference, about 20015 km.
TEST(LatLongPointTest, InvalidLatitudesGiveAFiniteDistance) {
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  double d = CLatLongPoint::CalculateDistance(kMax, kMax, -kMax, 0);
  EXPECT_TRUE(std::isfinite(d));
  EXPECT_LE(d, 3.14159 * 6371 + 1e-6);
}

TEST(LatLongPointTest, InRangeIntegerForm) {
  const struct {
    int32_t lat1, lon1, lat2, lon2, range;
    bool in;
  } kCases[] = {
      {0, 0, 0, 0, 0, true},
      {0, 0, 1000000, 0, 111, false},           // 111.133 km north
      {0, 0, 1000000, 0, 112, true},
      {0, 0, 0, 1000000, 112, true},            // one whole degree east at the equator
      {0, 0, 0, 999999, 0, true},               // less than a whole degree counts as 0
      {60000000, 0, 60000000, 2000000, 111, false},  // 2 x 55800 m
      {60000000, 0, 60000000, 2000000, 112, true},
      {90000000, 0, 90000000, 180000000, 0, true},   // table end: 0 m per degree
      {-45000000, 10000000, -45000000, 11000000, 79, true},
  };
  // The limit is inclusive: two degrees at 60 north are 111600 m, which is outside 111 km and
  // inside 112.
  for (const auto& c : kCases) {
    EXPECT_EQ(c.in, CLatLongPoint::InRange(c.lat1, c.lon1, c.lat2, c.lon2, c.range))
        << c.lat1 << "," << c.lon1 << " " << c.lat2 << "," << c.lon2 << " r=" << c.range;
  }
}

TEST(LatLongPointTest, InRangeRefusesLatitudesBeyondNinetyDegrees) {
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  const int32_t kMin = std::numeric_limits<int32_t>::min();
  // Both points are the same, so only the latitude check, and not the distance, can give false
  // here.
  EXPECT_FALSE(CLatLongPoint::InRange(90000001, 0, 90000001, 0, 1000));
  EXPECT_FALSE(CLatLongPoint::InRange(kMax, kMax, kMax, kMin, kMax));
  EXPECT_FALSE(CLatLongPoint::InRange(kMin, 0, 0, 0, kMax));
  EXPECT_FALSE(CLatLongPoint::InRange(CLatLongPoint(kMax, 0), CLatLongPoint(kMax, 0), kMax));
  EXPECT_FALSE(CLatLongPoint::InRange(CLatLongPoint(-95000000, 0), CLatLongPoint(0, 0), 100000));
  // Extreme longitudes on valid latitudes are computed without overflow.
  EXPECT_FALSE(CLatLongPoint::InRange(0, kMax, 0, kMin, 1000));
  // The longitudes differ by 4294967295 millionths, or 4294 whole degrees, about 478004 km at the
  // equator: beyond 1000 and within 500000. A 32-bit subtraction would wrap to -1 and make the
  // points look equal.
  EXPECT_TRUE(CLatLongPoint::InRange(0, kMax, 0, kMin, 500000));
}

TEST(LatLongPointTest, InRangeMemberFormUsesWholeDegrees) {
  EXPECT_TRUE(CLatLongPoint::InRange(CLatLongPoint(0, 0), CLatLongPoint(0, 0), 0));
  // 0.9 degrees apart is 0 whole degrees.
  EXPECT_TRUE(CLatLongPoint::InRange(CLatLongPoint(0, 0), CLatLongPoint(900000, 900000), 0));
  // Two degrees north are 2 x 111.133 = 222.266 km, so 222 is too small and 223 is enough.
  EXPECT_FALSE(CLatLongPoint::InRange(CLatLongPoint(0, 0), CLatLongPoint(2000000, 0), 222));
  EXPECT_TRUE(CLatLongPoint::InRange(CLatLongPoint(0, 0), CLatLongPoint(2000000, 0), 223));
  EXPECT_TRUE(CLatLongPoint::InRange(CLatLongPoint(60000000, 0), CLatLongPoint(60000000, 2000000),
                                     112));
}

TEST(LatLongPointTest, InvSqrtApproximatesTheInverseRoot) {
  for (double x : {0.25, 1.0, 2.0, 100.0, 12345.678}) {
    // The allowed error is relative, one percent of the true value: for 100 the result may be
    // 0.001 away from 0.1.
    EXPECT_NEAR(1.0 / sqrt(x), CLatLongPoint::InvSqrt(x), 0.01 / sqrt(x)) << x;
  }
}

}  // namespace
}  // namespace Vasquil
