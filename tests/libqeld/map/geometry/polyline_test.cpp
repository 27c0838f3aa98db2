// Road edge polylines: the direction vector, vector angles, positions at a
// fraction of an edge, fractions and road sides of points on it, the degree
// conversion against PROJ, and the edge's storage (construct, deep copy,
// points beyond the room).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/units.h"
#include "libqeld/math/vector_angle.h"
#include "libqeld/nav/routing/route_instruction.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/testkit/map/cs2cs.h"

namespace libqeld {
namespace map {
namespace geometry {
namespace edges {
namespace {

using nav::routing::CalculateDirectionVector;
using nav::routing::IntVector2D;
// Checks integer map geometry against small tables of worked cases, and the degree conversion
// against an independent projection tool. The free functions for directions and angles are called
// directly, while the edge tests run on the memory manager fixture because an edge allocates its
// points. An edge must be constructed with its room before points are added, which Fill does for
// most of them. Positions and fractions are measured along the summed segment lengths, so the
// cases dwell on zero lengths, single points and fractions past the end.
typedef libqeld::geometry::Point3D<int32_t> Point;

// A map y whose latitude scale factor is `factor`.
int32_t YWithScaleFactor(int32_t factor) {
  // The first matching entry wins, and its index shifted left gives the lowest y of that table
  // step, so the result is zero or positive. Without a match the test is marked failed and 0, the
  // equator, is returned.
  for (uint32_t i = 0; i < units::kLatitudeScaleCount; ++i) {
    if (units::kLatitudeScaleTable[i] == factor) return static_cast<int32_t>(i << units::kLatitudeScaleShift);
  }
  ADD_FAILURE() << "no table entry " << factor;
  return 0;
}

TEST(DirectionVectorTest, PlainAndGroundScaled) {
  struct Case {
    int32_t y;
    bool scale;
    IntVector2D expected;
  };
  // With factor 512 a difference of 1000 becomes 1000 x 512 >> 10 = 500. The negated y must find
  // the same factor, so the lookup cannot depend on the sign.
  const int32_t y_half = YWithScaleFactor(512);
  const Case cases[] = {
      {0, false, {1000, -1000}},
      {0, true, {1000, -1000}},        // factor 1024 at the equator
      {y_half, true, {500, -500}},     // factor 512
      {-y_half, true, {500, -500}},    // the south is scaled alike
      {y_half, false, {1000, -1000}},
  };
  for (const Case& c : cases) {
    IntVector2D out{0, 0};
    // The mean y of the two points is y.
    CalculateDirectionVector(&out, 0, c.y + 500, 1000, c.y - 500, c.scale);
    EXPECT_EQ(c.expected.x, out.x) << c.y << " " << c.scale;
    EXPECT_EQ(c.expected.y, out.y) << c.y << " " << c.scale;
  }
}

TEST(DirectionVectorTest, DifferencesBeyondInt32DoNotOverflowTheProduct) {
  IntVector2D out{0, 0};
  // Both y are 0, so the factor is 1024 and the multiplication and the shift cancel out. The x
  // difference alone already exceeds int32_t, so it has to be widened before it is multiplied.
  CalculateDirectionVector(&out, INT32_MIN, 0, INT32_MAX, 0, true);
  // (2^32 - 1) x 1024 >> 10 keeps its low 32 bits: -1.
  EXPECT_EQ(-1, out.x);
  EXPECT_EQ(0, out.y);
}

TEST(VectorAngleTest, AxesAndQuadrants) {
  struct Case {
    int32_t x;
    int32_t y;
    float degrees;
  };
  // Angles run counter-clockwise from +x and stay within 0 to 360, so (1, -1) gives 315 and not
  // -45. The zero vector has no direction and gives 0.
  const Case cases[] = {
      {0, 5, 90.0f}, {-3, 0, 180.0f}, {0, -1, 270.0f}, {1, -1, 315.0f},
      {5, 0, 0.0f},  {0, 0, 0.0f},    {1, 1, 45.0f},   {-1, 1, 135.0f}, {-1, -1, 225.0f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.degrees, math::VectorAngleDegrees(c.x, c.y), 1e-4f) << c.x << "," << c.y;
  }
}

class EdgePolylineTest : public memory::testing::MemoryManagerFixture {
 protected:
  // An edge holding `points`.
  void Fill(Edge* edge, const std::vector<Point>& points) {
    // The room is exactly the number of points, so no AddPoint here is refused. A failed ASSERT
    // leaves only this helper, and the calling test goes on.
    ASSERT_EQ(kErrNone, edge->Construct(static_cast<uint32_t>(points.size())));
    for (const Point& p : points) ASSERT_EQ(kErrNone, edge->AddPoint(p));
  }
};

TEST_F(EdgePolylineTest, PositionAtFraction) {
  struct Case {
    std::vector<Point> points;
    float fraction;
    int32_t x;
    int32_t y;
    int32_t error;  // allowed, for the approximate root across segments
  };
  // Across segments the target length is walked off one by one: half of 300 + 400 is 350, which
  // uses up the first 300 and leaves 50 on the second, giving (300, 50). Segment lengths come from
  // the approximate root, hence the error of 1 or 2 units there; the other rows must match
  // exactly.
  const Case cases[] = {
      {{{0, 0, 0}, {101, 51, 0}}, 0.0f, 0, 0, 0},
      {{{0, 0, 0}, {101, 51, 0}}, 1.0f, 101, 51, 0},
      {{{0, 0, 0}, {101, 51, 0}}, 0.5f, 50, 25, 0},         // 50.5 and 25.5 truncated
      {{{0, 0, 0}, {-101, -51, 0}}, 0.5f, -50, -25, 0},     // toward zero
      {{{7, 7, 0}}, 0.7f, 7, 7, 0},                         // one point
      {{{5, 5, 0}, {5, 5, 0}}, 0.5f, 5, 5, 0},              // zero length: no division by zero
      {{{0, 0, 0}, {0, 0, 0}, {300, 0, 0}}, 0.5f, 150, 0, 1},  // a zero-length first segment
      {{{0, 0, 0}, {300, 0, 0}, {300, 400, 0}}, 0.5f, 300, 50, 2},
      {{{0, 0, 0}, {300, 0, 0}, {300, 400, 0}}, 2.0f, 300, 400, 0},  // past the end: the last point
  };
  for (const Case& c : cases) {
    Edge edge;
    Fill(&edge, c.points);
    // No row expects -1, so a result left unwritten cannot pass.
    Edge::MapPoint out{-1, -1};
    ASSERT_EQ(kErrNone, edge.CalculatePositionOnEdge(c.fraction, &out));
    EXPECT_NEAR(c.x, out.x, c.error) << c.fraction;
    EXPECT_NEAR(c.y, out.y, c.error) << c.fraction;
  }
  // An edge that was never constructed has no points and reports kErrEmpty, unlike a single point,
  // which answers for any fraction.
  Edge empty;
  Edge::MapPoint out{0, 0};
  EXPECT_EQ(kErrEmpty, empty.CalculatePositionOnEdge(0.5f, &out));
}

TEST_F(EdgePolylineTest, FastRootStaysWithinItsError) {
  for (float q : {1.0f, 2.0f, 1e4f, 12345.0f, 1e9f, 3.3e12f}) {
    // The bound is relative, so it grows with the root: for 1e4 the root is 100 and may be off by
    // 0.2.
    EXPECT_NEAR(std::sqrt(q), FastSquareRoot(q), std::sqrt(q) * 2e-3f) << q;
  }
  EXPECT_EQ(0.0f, FastSquareRoot(0.0f));
}

TEST_F(EdgePolylineTest, FractionAndSide) {
  // The road runs along +x from (0, 0) over (100, 0) to (200, 0).
  const std::vector<Point> road = {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}};
  struct Case {
    uint32_t segment;
    Edge::MapPoint point;
    Edge::MapPoint reference;
    ErrorType result;
    float fraction;
    uint8_t side;
  };
  // The edge is 200 long, so (50, 0) gives 50 / 200 = 0.25 and (150, 0) on the second segment
  // gives (100 + 50) / 200 = 0.75. The side follows from the angle to the reference minus the
  // road's direction: 90 is left, 270 is right. A reference equal to the point gives both sides,
  // not the right that delta 0 gives.
  const Case cases[] = {
      {0, {50, 0}, {90, 0}, kErrNone, 0.25f, Edge::kSideRight},    // ahead: delta 0
      {0, {50, 0}, {10, 0}, kErrNone, 0.25f, Edge::kSideBoth},     // behind: delta 180
      {0, {50, 0}, {50, 0}, kErrNone, 0.25f, Edge::kSideBoth},     // the point itself
      {0, {50, 0}, {50, 30}, kErrNone, 0.25f, Edge::kSideLeft},    // to the left of +x
      {1, {150, 0}, {150, -30}, kErrNone, 0.75f, Edge::kSideRight},
      {0, {100, 0}, {100, 30}, kErrNone, 0.5f, Edge::kSideLeft},   // on point s + 1: direction from s
      {2, {200, 0}, {0, 0}, kErrNotFound, 0.0f, Edge::kSideNone},  // s + 1 would be past the end
      {9, {200, 0}, {0, 0}, kErrNotFound, 0.0f, Edge::kSideNone},
  };
  for (const Case& c : cases) {
    Edge edge;
    Fill(&edge, road);
    float fraction = -1.0f;
    // The odd start value shows that a failing call still writes the side, as kSideNone.
    uint8_t side = 99;
    EXPECT_EQ(c.result, edge.CalculatePercentageAndSideOnEdge(c.segment, c.point, c.reference, &fraction, &side));
    EXPECT_EQ(c.side, side) << c.segment << " " << c.reference.x << "," << c.reference.y;
    // On failure the fraction is not compared, so the 0.0f in those rows is only a filler.
    if (c.result == kErrNone) {
      EXPECT_NEAR(c.fraction, fraction, 1e-5f);
    }
  }
}

TEST_F(EdgePolylineTest, ZeroLengthEdgeGivesFractionZero) {
  Edge edge;
  Fill(&edge, {{4, 4, 0}, {4, 4, 0}});
  float fraction = -1.0f;
  uint8_t side = 0;
  ASSERT_EQ(kErrNone, edge.CalculatePercentageAndSideOnEdge(0, {4, 4}, {9, 9}, &fraction, &side));
  // The whole length is 0 here, and dividing by it would give NaN instead of 0.
  EXPECT_EQ(0.0f, fraction);
}

TEST_F(EdgePolylineTest, GeographicAgreesWithProj) {
  const Edge::MapPoint points[] = {{0, 0},           {1000000, 2000000}, {-15000000, 14000000}, {16000000, -9000000},
                                   {128000, 4700000}, {-3000, -16000000}, {16777215, 16777215}};
  std::ostringstream input;
  // Seventeen significant digits carry a double through text without loss, so the comparison
  // measures the conversion and not the printing.
  input.precision(17);
  // The world is 2^25 units wide, so one unit is about 1.19 metres at the equator and 360 / 2^25
  // degrees of longitude.
  const double metres_per_unit = 40075016.0 / 33554432.0;
  for (const Edge::MapPoint& p : points) input << p.x * metres_per_unit << " " << p.y * metres_per_unit << "\n";
  const std::vector<std::pair<double, double>> proj = testkit::RunCs2cs("EPSG:3857 EPSG:4326", input.str());
  // Results are paired with points by index below, so a missing line has to stop the test here.
  ASSERT_EQ(sizeof(points) / sizeof(points[0]), proj.size());
  const double degrees_per_unit = 360.0 / 33554432.0;
  for (size_t i = 0; i < proj.size(); ++i) {
    float out[2] = {0.0f, 0.0f};
    EXPECT_EQ(kErrNone, MapPointToGeographic(points[i], out));
    // cs2cs answers latitude first for EPSG:4326.
    const double lat = proj[i].first;
    const double lon = proj[i].second;
    const double cos_lat = std::cos(lat * M_PI / 180.0);
    // One unit is allowed plus a part that grows with the coordinate, as float spacing does: near
    // the map's edge |x| / 2^23 is almost 2, so about 3 units.
    const double tolerance_x = (1.0 + std::ldexp(std::fabs(points[i].x), -23)) * degrees_per_unit;
    // A step in y covers fewer degrees of latitude away from the equator, so the bound shrinks
    // with cos_lat. The 1.2 / cos_lat term cancels that factor and stays at 1.2 equatorial units.
    const double tolerance_y =
        (1.0 + std::ldexp(std::fabs(points[i].y), -23) + 1.2 / cos_lat) * degrees_per_unit * cos_lat;
    EXPECT_NEAR(lon, out[0], tolerance_x) << i;
    EXPECT_NEAR(lat, out[1], tolerance_y) << i;
  }
}

TEST_F(EdgePolylineTest, PointsBeyondTheRoomAreRefusedUnwritten) {
  platform::android::LogCapture log;
  Edge edge;
  ASSERT_EQ(kErrNone, edge.Construct(2));
  // The refused second call must not enlarge the room: with 4 places the third AddPoint below
  // would succeed.
  EXPECT_EQ(kErrAlreadyConstructed, edge.Construct(4));
  EXPECT_EQ(kErrNone, edge.AddPoint({1, 1, 0}));
  EXPECT_EQ(kErrNone, edge.AddPoint({2, 2, 0}));
  EXPECT_EQ(kErrArrayIndexOutOfBounds, edge.AddPoint({3, 3, 0}));
  EXPECT_EQ(2u, edge.GetPointCount());
  EXPECT_NE(std::string::npos, log.Texts().find("AddPoint out-of-bounds!"));
}

TEST_F(EdgePolylineTest, DeepCopy) {
  Edge source;
  Fill(&source, {{1, 2, 0}, {3, 4, 0}, {5, 6, 0}});
  source.type = Edge::Type{3, 1, 7, 'F'};
  source.id = 0x1234;
  source.forwardValue = 50;
  ASSERT_EQ(kErrNone, source.streetIds.PushBack(77));

  Edge copy;
  // The copy starts with room for one point, so DeepCopy has to replace the storage to hold three,
  // where a second Construct would be refused.
  ASSERT_EQ(kErrNone, copy.Construct(1));
  ASSERT_EQ(kErrNone, copy.DeepCopy(source));
  ASSERT_EQ(3u, copy.GetPointCount());
  EXPECT_EQ((Point{5, 6, 0}), copy.GetPoint(2));
  EXPECT_EQ(3, copy.type.level);
  EXPECT_EQ(0x1234u, copy.id);
  EXPECT_EQ(50, copy.forwardValue);
  ASSERT_EQ(1u, copy.streetIds.Count());
  EXPECT_EQ(77u, copy.streetIds.First()->element);

  // A source without a street list leaves the copy's list empty.
  Edge bare;
  // Calling the base class's Construct by its qualified name bypasses the edge's own, which leaves
  // points but no street list.
  ASSERT_EQ(kErrNone, bare.libqeld::geometry::Path<int32_t>::Construct(1));
  ASSERT_EQ(kErrNone, bare.AddPoint({9, 9, 0}));
  ASSERT_EQ(kErrNone, copy.DeepCopy(bare));
  EXPECT_EQ(1u, copy.GetPointCount());
  // The copy still held street 77 from the first source, so this shows that old entries are
  // dropped and not merged.
  EXPECT_EQ(0u, copy.streetIds.Count());

  Edge empty;
  platform::android::LogCapture log;
  // A source that was never constructed is refused as an argument, not copied as an empty edge.
  EXPECT_EQ(kErrArgument, copy.DeepCopy(empty));
}

}  // namespace
}  // namespace edges
}  // namespace geometry
}  // namespace map
}  // namespace libqeld
