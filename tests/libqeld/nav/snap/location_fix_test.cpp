// Location fixes, motion records, the snap configuration's setters at their
// bounds, and the great-circle distance against a double-precision haversine
// computed by python3 from the same map points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "libqeld/map/units.h"
#include "libqeld/nav/location_data.h"
#include "libqeld/nav/snap/motion_data.h"
#include "libqeld/nav/snap/snap_configuration.h"

namespace libqeld {
namespace nav {
namespace {

using snap::MotionData;
using snap::SnapConfiguration;

// Returns the raw bit pattern, so two floats can be compared exactly. A NaN is unequal to itself
// under ==, which would fail EXPECT_EQ, while its bits do compare; the bits also tell -0 from +0.
// The memcpy reads them without breaking the aliasing rules.
uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// The marker is -1 where 0 is a real reading: speed 0 is standing still and course 0 is due north.
// Position, altitude and timestamp start at a plain 0, so their value alone cannot tell unset from
// measured.
TEST(LocationDataTest, DefaultsMarkEveryValueUnknown) {
  LocationData fix;
  EXPECT_EQ(0, fix.x);
  EXPECT_EQ(0, fix.y);
  EXPECT_EQ(-1.0f, fix.horizontalAccuracy);
  EXPECT_EQ(0.0f, fix.altitude);
  EXPECT_EQ(-1.0f, fix.verticalAccuracy);
  EXPECT_EQ(-1.0f, fix.speed);
  EXPECT_EQ(-1.0f, fix.courseOverGround);
  EXPECT_EQ(-1.0f, fix.compassHeading);
  EXPECT_EQ(-1.0f, fix.compassAccuracy);
  EXPECT_EQ(0u, fix.timestamp);
}

// A course runs clockwise from north in degrees, so its unit vector is (sin course, cos course) as
// (east, north). The orientation runs counter-clockwise from east, which makes it 90 - course.
TEST(MotionDataTest, BuiltFromAFix) {
  struct Case {
    float course;
    bool hasDirection;
    float east;
    float north;
    float orientation;
  };
  // Course 180 gives east sin 180 = 0, north cos 180 = -1 and orientation 90 - 180 = -90. The -1
  // row is the unknown course: no direction and a zero vector, and its orientation column is not
  // read.
  const Case cases[] = {
      {0.0f, true, 0.0f, 1.0f, 90.0f},
      {90.0f, true, 1.0f, 0.0f, 0.0f},
      {180.0f, true, 0.0f, -1.0f, -90.0f},
      {-1.0f, false, 0.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.course);
    LocationData fix;
    fix.x = 1000;
    fix.y = 5000000;  // about 47.2 degrees north
    fix.horizontalAccuracy = 12.0f;
    fix.speed = 7.5f;
    fix.courseOverGround = c.course;
    fix.compassHeading = 30.0f;
    fix.compassAccuracy = 4.0f;
    fix.timestamp = 1700000000;
    MotionData motion;
    // A new record has an unknown acceleration, held as a quiet NaN and so checked by its bits.
    EXPECT_EQ(0x7FC00000u, Bits(motion.acceleration));
    // Stale values go in first, so the checks below show that Assign clears them instead of
    // leaving what an earlier fix produced.
    motion.timeSinceFix = 77;
    motion.acceleration = 1.0f;
    motion.Assign(fix);
    EXPECT_EQ(1000, motion.x);
    EXPECT_EQ(5000000, motion.y);
    EXPECT_EQ(7.5f, motion.speed);
    EXPECT_EQ(0x7FC00000u, Bits(motion.acceleration));
    EXPECT_EQ(c.hasDirection, motion.hasDirection);
    // The sine and cosine of a float angle miss 0 by a tiny amount at 90 and 180 degrees, hence
    // the tolerance.
    EXPECT_NEAR(c.east, motion.direction[0], 1e-6f);
    EXPECT_NEAR(c.north, motion.direction[1], 1e-6f);
    if (c.hasDirection) {
      EXPECT_NEAR(c.orientation, motion.GetOrientation(), 1e-4f);
    } else {
      // Without a direction the answer is NaN, because 0 would mean due east.
      EXPECT_TRUE(std::isnan(motion.GetOrientation()));
    }
    EXPECT_TRUE(motion.hasHeading);
    EXPECT_EQ(30.0f, motion.heading);
    EXPECT_EQ(4.0f, motion.headingAccuracy);
    // The conversion takes the latitude as the unsigned bits of y; this y is positive, so the
    // value is unchanged. The comparison below is exact: Assign has to give the same float as the
    // shared conversion.
    const uint32_t y_bits = 5000000u;
    EXPECT_EQ(map::units::MetersToUnitsAtLatitudeF(&fix.horizontalAccuracy, &y_bits),
              motion.horizontalAccuracy);
    // Metres / cos(latitude) x units per metre, the latitude of y on the
    // Mercator plane (about 47.2 degrees).
    const double latitude =
        2.0 * std::atan(std::exp(5000000.0 * 40075016.0 / 33554432.0 / 6378137.0)) - M_PI / 2.0;
    // A second check that does not rest on the conversion function: 12 m / cos(47.2 degrees) is
    // about 17.7 m on the Mercator plane, and at 33554432 / 40075016 units per metre that is about
    // 14.8 units.
    EXPECT_NEAR(12.0 / std::cos(latitude) * map::units::kUnitsPerMeter, motion.horizontalAccuracy,
                0.1);
    EXPECT_EQ(1700000000u, motion.timestamp);
    EXPECT_EQ(0u, motion.timeSinceFix);
  }
}

// The heading alone decides hasHeading: -1 means no compass even with an accuracy of 5. Validity
// depends on neither heading nor course, so this fix at position (0, 0) still gives a valid
// record.
TEST(MotionDataTest, NoCompassWhateverItsAccuracyAndResetInvalidates) {
  LocationData fix;
  fix.compassHeading = -1.0f;
  fix.compassAccuracy = 5.0f;
  MotionData motion;
  motion.Assign(fix);
  EXPECT_FALSE(motion.hasHeading);
  EXPECT_TRUE(motion.IsValid());

  motion.Reset();
  EXPECT_FALSE(motion.IsValid());
  // The largest int32 marks a coordinate as invalid, since 0 is a real map position.
  EXPECT_EQ(0x7FFFFFFF, motion.x);
  // Reset leaves 0 here, unlike construction and Assign, which leave NaN.
  EXPECT_EQ(0.0f, motion.acceleration);
  EXPECT_EQ(-1.0f, motion.heading);
  EXPECT_EQ(-1.0f, motion.horizontalAccuracy);
  EXPECT_FALSE(motion.hasDirection);
  // Both coordinates have to be set before the record counts as valid.
  motion.x = 0;
  EXPECT_FALSE(motion.IsValid());  // y is still invalid
}

// Every ranged setter just outside, at, and inside its bounds; the refused
// value leaves the field as it was.
TEST(SnapConfigurationTest, SettersRefuseOutsideTheirBoundsAndKeepTheOldValue) {
  using FloatSetter = ErrorType (SnapConfiguration::*)(float);
  using UnsignedSetter = ErrorType (SnapConfiguration::*)(uint32_t);
  // Pointers to members let one loop drive all the float setters. The field is read directly, so
  // the test sees what was stored and not only the returned code.
  struct FloatCase {
    const char* name;
    FloatSetter set;
    float SnapConfiguration::*field;
    std::vector<float> refused;
    std::vector<float> accepted;
  };
  // NaN compares false with every bound, so a check that refuses on "below low" or "above high"
  // lets it through. The rows that list it as accepted pin that behaviour.
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  // The closest float below zero, which puts the tested edge exactly at 0.
  const float kBelowZero = -std::numeric_limits<float>::denorm_min();
  // Three kinds of bound appear: -1 to 1 inclusive, 0 or more, and strictly above 0.
  // maxAutopilotFixAccuracy is the strict one: it refuses 0.0 but takes the smallest positive
  // float. reservedCosineB accepts 2.0, so it is not held to the range of a cosine.
  const FloatCase float_cases[] = {
      {"minDirectionCosine", &SnapConfiguration::SetMinDirectionCosine,
       &SnapConfiguration::minDirectionCosine, {-1.0001f, 1.0001f, 1.5f}, {-1.0f, 1.0f, kNaN}},
      {"reservedCosine", &SnapConfiguration::SetReservedCosine, &SnapConfiguration::reservedCosine,
       {-1.0001f, 1.0001f}, {-1.0f, 1.0f}},
      {"minGpsCourseSpeed", &SnapConfiguration::SetMinGpsCourseSpeed,
       &SnapConfiguration::minGpsCourseSpeed, {kBelowZero}, {0.0f, 1e30f}},
      {"reservedDistanceA", &SnapConfiguration::SetReservedDistanceA,
       &SnapConfiguration::reservedDistanceA, {-0.5f}, {0.0f}},
      {"reservedCosineB", &SnapConfiguration::SetReservedCosineB,
       &SnapConfiguration::reservedCosineB, {-0.5f}, {0.0f, 2.0f}},
      {"accuracyMargin", &SnapConfiguration::SetAccuracyMargin, &SnapConfiguration::accuracyMargin,
       {-0.5f, kBelowZero}, {0.0f, kNaN}},
      {"reservedDistanceB", &SnapConfiguration::SetReservedDistanceB,
       &SnapConfiguration::reservedDistanceB, {-0.5f}, {0.0f}},
      {"routeSnapDistance", &SnapConfiguration::SetRouteSnapDistance,
       &SnapConfiguration::routeSnapDistance, {-0.5f}, {0.0f}},
      {"reservedSpeed", &SnapConfiguration::SetReservedSpeed, &SnapConfiguration::reservedSpeed,
       {-0.5f}, {0.0f}},
      {"reservedFactor", &SnapConfiguration::SetReservedFactor, &SnapConfiguration::reservedFactor,
       {-0.5f}, {0.0f}},
      {"maxAutopilotFixAccuracy", &SnapConfiguration::SetMaxAutopilotFixAccuracy,
       &SnapConfiguration::maxAutopilotFixAccuracy, {0.0f, -1.0f},
       {std::numeric_limits<float>::denorm_min(), kNaN}},
      {"animationJumpDistance", &SnapConfiguration::SetAnimationJumpDistance,
       &SnapConfiguration::animationJumpDistance, {-0.5f}, {0.0f}},
  };
  for (const FloatCase& c : float_cases) {
    SCOPED_TRACE(c.name);
    // A fresh configuration for each row keeps one setter's values out of the next row's starting
    // state.
    SnapConfiguration config;
    const float original = config.*c.field;
    // Refused values have to come before accepted ones: an accepted value changes the field, and
    // it would then no longer match the original.
    for (float value : c.refused) {
      EXPECT_EQ(kErrInvalidSnapParameterValue, (config.*c.set)(value)) << value;
      EXPECT_EQ(Bits(original), Bits(config.*c.field));
    }
    for (float value : c.accepted) {
      EXPECT_EQ(kErrNone, (config.*c.set)(value)) << value;
      // Compared as bits because some accepted values are NaN.
      EXPECT_EQ(Bits(value), Bits(config.*c.field));
    }
  }

  // A separate type is needed because the setter and field pointers have different member types
  // from the float ones.
  struct UnsignedCase {
    const char* name;
    UnsignedSetter set;
    uint32_t SnapConfiguration::*field;
    std::vector<uint32_t> refused;
    std::vector<uint32_t> accepted;
  };
  // An empty refused list means no value is expected to fail, as with maxFixGap, which takes 0 and
  // 0xFFFFFFFF. The two search radii are checked only against 10 and 5000, not against each other:
  // a minimum of 5000 is accepted while the maximum is still at its default of 1000.
  const UnsignedCase unsigned_cases[] = {
      {"maxCandidates", &SnapConfiguration::SetMaxCandidates, &SnapConfiguration::maxCandidates,
       {0, 16}, {1, 15}},
      {"minSearchRadius", &SnapConfiguration::SetMinSearchRadius,
       &SnapConfiguration::minSearchRadius, {9, 5001}, {10, 5000}},
      {"maxSearchRadius", &SnapConfiguration::SetMaxSearchRadius,
       &SnapConfiguration::maxSearchRadius, {9, 5001}, {10, 5000}},
      {"maxFixGap", &SnapConfiguration::SetMaxFixGap, &SnapConfiguration::maxFixGap, {},
       {0, 0xFFFFFFFFu}},
      {"restartFixGap", &SnapConfiguration::SetRestartFixGap, &SnapConfiguration::restartFixGap,
       {}, {0, 0xFFFFFFFFu}},
      {"gpsToRoadLimit", &SnapConfiguration::SetGpsToRoadLimit, &SnapConfiguration::gpsToRoadLimit,
       {}, {0}},
      {"roadToGpsLimit", &SnapConfiguration::SetRoadToGpsLimit, &SnapConfiguration::roadToGpsLimit,
       {}, {0}},
      {"replaceSnappedRoadLimit", &SnapConfiguration::SetReplaceSnappedRoadLimit,
       &SnapConfiguration::replaceSnappedRoadLimit, {}, {0}},
      {"inversionLimit", &SnapConfiguration::SetInversionLimit, &SnapConfiguration::inversionLimit,
       {}, {0}},
      {"parallelRoadLimit", &SnapConfiguration::SetParallelRoadLimit,
       &SnapConfiguration::parallelRoadLimit, {}, {0}},
      {"consolidateLimit", &SnapConfiguration::SetConsolidateLimit,
       &SnapConfiguration::consolidateLimit, {}, {0}},
      {"gpsLostLimit", &SnapConfiguration::SetGpsLostLimit, &SnapConfiguration::gpsLostLimit, {},
       {0}},
      {"tunnelMistrustLimit", &SnapConfiguration::SetTunnelMistrustLimit,
       &SnapConfiguration::tunnelMistrustLimit, {}, {0}},
  };
  for (const UnsignedCase& c : unsigned_cases) {
    SCOPED_TRACE(c.name);
    SnapConfiguration config;
    const uint32_t original = config.*c.field;
    // Refused values run first here too, while the field still holds its default.
    for (uint32_t value : c.refused) {
      EXPECT_EQ(kErrInvalidSnapParameterValue, (config.*c.set)(value)) << value;
      EXPECT_EQ(original, config.*c.field);
    }
    for (uint32_t value : c.accepted) {
      EXPECT_EQ(kErrNone, (config.*c.set)(value)) << value;
      EXPECT_EQ(value, config.*c.field);
    }
  }
}

TEST(SnapConfigurationTest, Defaults) {
  SnapConfiguration config;
  // Matched with the expected values by position, so a new field goes at the same index in both
  // arrays. Index 3, for example, is minSearchRadius with 50. A failure prints the index.
  const uint32_t unsigned_defaults[] = {config.maxFixGap,         config.restartFixGap,
                                        config.maxCandidates,     config.minSearchRadius,
                                        config.maxSearchRadius,   config.gpsToRoadLimit,
                                        config.roadToGpsLimit,    config.replaceSnappedRoadLimit,
                                        config.inversionLimit,    config.parallelRoadLimit,
                                        config.consolidateLimit,  config.gpsLostLimit,
                                        config.tunnelMistrustLimit};
  const uint32_t expected_unsigned[] = {3, 60, 10, 50, 1000, 3, 6, 4, 3, 20, 6, 3, 3};
  // The length comes from the expected array, so an entry added only to the other array would go
  // unchecked.
  for (size_t i = 0; i < sizeof(expected_unsigned) / sizeof(expected_unsigned[0]); ++i) {
    EXPECT_EQ(expected_unsigned[i], unsigned_defaults[i]) << i;
  }
  const float float_defaults[] = {config.minDirectionCosine, config.reservedCosine,
                                  config.minGpsCourseSpeed,  config.reservedDistanceA,
                                  config.reservedCosineB,    config.accuracyMargin,
                                  config.reservedDistanceB,  config.routeSnapDistance,
                                  config.reservedSpeed,      config.reservedFactor,
                                  config.maxAutopilotFixAccuracy, config.animationJumpDistance};
  // Exact equality holds only for the same rounded literals: 0.70711f is the cosine of 45 degrees
  // cut to five digits, and a more precise default would fail.
  const float expected_float[] = {0.70711f, 0.5f,  2.0f,  10.0f, 0.96593f, 10.0f,
                                  0.0f,     25.0f, 13.8f, 1.4f,  20.0f,    50.0f};
  for (size_t i = 0; i < sizeof(expected_float) / sizeof(expected_float[0]); ++i) {
    EXPECT_EQ(expected_float[i], float_defaults[i]) << i;
  }
  // 10 m at the equator: 8 units (truncated), squared.
  EXPECT_EQ(64u, config.GetReservedDistanceASquared(0));
}

// The same distances in double precision from python3: map units to Web
// Mercator metres, to degrees on the 6378137 m sphere, haversine on 6372.795 km.
std::vector<double> PythonHaversine(const std::vector<std::vector<int64_t>>& pairs) {
  // The script reads four integers a line and prints one distance in kilometres for each. Positive
  // y is north, because the exponent is negated and the arc tangent is taken from pi/2. Clamping h
  // matters: a value rounded above 1 would make asin raise an error, and the remaining lines would
  // get no answer.
  std::string script =
      "import math,sys\n"
      "def deg(x,y):\n"
      "  mx=x*40075016.0/2**25; my=y*40075016.0/2**25\n"
      "  return (math.degrees(mx/6378137.0), "
      "math.degrees(math.pi/2-2*math.atan(math.exp(-my/6378137.0))))\n"
      "for line in sys.stdin:\n"
      "  x1,y1,x2,y2=map(int,line.split())\n"
      "  lo1,la1=deg(x1,y1); lo2,la2=deg(x2,y2)\n"
      "  h=math.sin(math.radians(la2-la1)/2)**2+math.cos(math.radians(la1))*"
      "math.cos(math.radians(la2))*math.sin(math.radians(lo2-lo1)/2)**2\n"
      "  h=min(1.0,max(0.0,h))\n"
      "  print('%.9f' % (2*math.asin(math.sqrt(h))*6372.795))\n";
  // mkstemp writes the chosen name over the X characters, so this has to be a writable array; the
  // path is used again below.
  char input_path[] = "/tmp/great_circle_in_XXXXXX";
  int fd = mkstemp(input_path);
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
  // compile in a function that returns a vector.
  EXPECT_GE(fd, 0);
  std::string input;
  for (const auto& p : pairs) {
    input += std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) +
             " " + std::to_string(p[3]) + "\n";
  }
  EXPECT_EQ(static_cast<ssize_t>(input.size()), write(fd, input.data(), input.size()));
  close(fd);
  char script_path[] = "/tmp/great_circle_py_XXXXXX";
  fd = mkstemp(script_path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(static_cast<ssize_t>(script.size()), write(fd, script.data(), script.size()));
  close(fd);
  // popen gives a pipe in one direction only, so the pairs go in through a redirected file and the
  // distances come back through the pipe.
  std::string command = std::string("python3 ") + script_path + " < " + input_path;
  FILE* pipe = popen(command.c_str(), "r");
  std::vector<double> out;
  // If python3 is missing the shell still starts but nothing is printed, so the result is empty,
  // as it is when popen fails. The caller detects both by the count.
  if (pipe != nullptr) {
    double value;
    while (fscanf(pipe, "%lf", &value) == 1) out.push_back(value);
    // Waits for the script to finish, so the files are removed only after it has read them.
    pclose(pipe);
  }
  unlink(input_path);
  unlink(script_path);
  return out;
}

TEST(GreatCircleDistanceTest, MatchesADoubleHaversineWithinFloatError) {
  // Andorra la Vella is about (x 17400, y 4968000) in map units.
  const std::vector<std::vector<int64_t>> pairs = {
      {17400, 4968000, 17400, 4968000},           // equal points
      {17400, 4968000, 20400, 4972000},           // a few kilometres in Andorra
      {17400, 4968000, 21000, 4961000},
      {0, 0, 837288, 0},                          // 1000 km along the equator
      {1000000, 3000000, 1500000, 3600000},       // several hundred km, mid latitude
      {16777000, 1000000, -16777000, 1000500},    // across +-180 degrees
      {0, 0, 16777215, 0},                        // nearly antipodal on the equator
      {8388608, 2000000, -8388608, -2000000},     // antipodes off the equator
      {-16777216, 0, 0, 0},
  };
  std::vector<double> expected = PythonHaversine(pairs);
  // Fatal, because the loop below indexes expected by the pair's number and would read past its
  // end if answers were missing.
  ASSERT_EQ(pairs.size(), expected.size()) << "python3 did not answer";
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto& p = pairs[i];
    float got = CalculateGreatCircleDistance(static_cast<int32_t>(p[0]), static_cast<int32_t>(p[1]),
                                             static_cast<int32_t>(p[2]), static_cast<int32_t>(p[3]));
    EXPECT_FALSE(std::isnan(got)) << i;
    // Single precision: relative error near 1e-4, near the antipodes the
    // asin's slope makes it a few kilometres in 20,000.
    double tolerance = std::max(0.003, expected[i] * 2e-4);
    // The allowance grows with distance: 3 m for equal points, about 0.2 km at 1000 km and about 4
    // km at 20,000 km.
    EXPECT_NEAR(expected[i], got, tolerance) << "pair " << i;
  }
  // Equal points must give exactly zero; the loop's 3 m allowance would hide a small residue.
  EXPECT_EQ(0.0f, CalculateGreatCircleDistance(17400, 4968000, 17400, 4968000));
}

// h rounded above 1 must not give NaN: any two points, the result is finite
// and at most half the circumference.
TEST(GreatCircleDistanceTest, NearAntipodesStaysFinite) {
  // Half the circumference, the greatest distance between two points on the sphere.
  const float kHalf = static_cast<float>(M_PI) * kGreatCircleRadiusKm;
  for (int32_t dy = -3000; dy <= 3000; dy += 7) {
    for (int32_t x = 16777000; x <= 16777216; x += 13) {
      // The latitudes are opposite and the x values lie 2x - 16777216 apart, where 16777216 units
      // are 180 degrees. At x = 16777000 that is 432 units short of the antipode, and it closes in
      // as x grows, which keeps h next to 1 where rounding can push it over.
      float d = CalculateGreatCircleDistance(-x, dy, x - 16777216, -dy);
      ASSERT_FALSE(std::isnan(d)) << x << " " << dy;
      // The factor leaves room for float rounding, about 2 km in 20,000.
      ASSERT_LE(d, kHalf * 1.0001f);
    }
  }
}

}  // namespace
}  // namespace nav
}  // namespace libqeld
