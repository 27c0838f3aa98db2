// Road interpolation: moves by distance, nearest points, cuts, and the
// limits (full storage, one control point, high latitudes).
#include "libqeld/nav/road_interpolation.h"

#include <gtest/gtest.h>

#include "libqeld/map/units.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace nav {
namespace {

class RoadInterpolationTest : public memory::testing::MemoryManagerFixture {
 protected:
  // Control points (0, 0), (a, 0), (3a, 0) at the equator: distances 0, L
  // and 3L (L = the ground length of a units, ~10 km).
  static constexpr int32_t kA = 8373;
  void MakeLine(RoadInterpolation* line) {
    ASSERT_EQ(kErrNone, line->Construct(4));
    ASSERT_EQ(kErrNone, line->AddControlPoint(0, 0, 0));
    ASSERT_EQ(kErrNone, line->AddControlPoint(kA, 0, 0));
    ASSERT_EQ(kErrNone, line->AddControlPoint(kA, 0, 0));  // a repeat is skipped
    ASSERT_EQ(kErrNone, line->AddControlPoint(3 * kA, 0, 0));
    ASSERT_EQ(3u, line->GetPointCount());
  }
};

TEST_F(RoadInterpolationTest, MovesAlongTheControlPoints) {
  RoadInterpolation line;
  MakeLine(&line);
  const float l = line.GetControlPointDistance(1);
  EXPECT_NEAR(10000.0f, l, 1.0f);
  EXPECT_FLOAT_EQ(3 * l, line.GetControlPointDistance(2));

  struct Step {
    bool forward;
    float by;  // in L
    int32_t index;
    float distance;  // in L
    double x;        // in a
  };
  const Step steps[] = {
      {true, 1.5f, 1, 1.5f, 1.5},   // a quarter of the way from point 1 to point 2
      {true, 100, 1, 3, 3},          // stops on the last point
      {false, 2, 1, 1, 1},           // back onto point 1
      {false, 5, 0, 0, 0},           // back past the start
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.by);
    ASSERT_EQ(kErrNone, step.forward ? line.Forward(step.by * l) : line.Backward(step.by * l));
    EXPECT_EQ(step.index, line.GetCurrentIndex());
    EXPECT_NEAR(step.distance * l, line.GetCurrentDistance(), 1e-3);
    EXPECT_NEAR(step.x * kA, line.GetX(), 0.01);
    EXPECT_EQ(0.0, line.GetY());
  }
  ASSERT_EQ(kErrNone, line.MoveTo(2 * l));
  EXPECT_NEAR(2 * kA, line.GetX(), 0.01);
  EXPECT_EQ(2 * kA, line.GetCurrentDirection().x);
}

TEST_F(RoadInterpolationTest, NearestPointsAndDistances) {
  RoadInterpolation line;
  MakeLine(&line);
  struct Case {
    int32_t x, y;
    int32_t found_x, found_y;
    uint32_t index;
  };
  const Case cases[] = {
      {2 * kA, 500, 2 * kA, 0, 1},   // beside the middle: the perpendicular foot
      {5 * kA, 70, 3 * kA, 0, 1},    // beyond the end: the last point
      {-40, -40, 0, 0, 0},           // before the start: the first point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    int32_t x = c.x;
    int32_t y = c.y;
    uint32_t index = 9;
    float distance = -1;
    ASSERT_EQ(kErrNone, line.FindPoint(&x, &y, &index, &distance));
    EXPECT_EQ(c.found_x, x);
    EXPECT_EQ(c.found_y, y);
    EXPECT_EQ(c.index, index);
  }
  ASSERT_EQ(kErrNone, line.MoveTo(2 * kA, 300));
  EXPECT_EQ(1, line.GetCurrentIndex());
  float behind = 0;
  ASSERT_EQ(kErrNone, line.DistanceTo(kA / 2, 10, &behind));
  EXPECT_LT(behind, 0);
  // The foot is found in steps of 1/4096 of the segment: a few metres here.
  EXPECT_NEAR(-1.5f * line.GetControlPointDistance(1), behind, 5.0f);

  RoadInterpolation empty;
  int32_t x = 0;
  int32_t y = 0;
  uint32_t index = 0;
  float distance = 0;
  EXPECT_EQ(kErrNotFound, empty.FindPoint(&x, &y, &index, &distance));
  EXPECT_EQ(kErrNotFound, empty.DistanceTo(0, 0, &distance));
}

TEST_F(RoadInterpolationTest, FarNorthTheNearerSegmentPointWins) {
  // Near the top of the plane the scale factor is small: measured scaled,
  // the corner would look nearer than the foot on the second segment.
  const int32_t y0 = 0x70000000;
  ASSERT_LT(map::units::GetLatitudeScaleFactor(y0), 300);
  RoadInterpolation line;
  ASSERT_EQ(kErrNone, line.Construct(3));
  ASSERT_EQ(kErrNone, line.AddControlPoint(0, y0, 0));
  ASSERT_EQ(kErrNone, line.AddControlPoint(1000, y0, 0));
  ASSERT_EQ(kErrNone, line.AddControlPoint(1000, y0 + 1000, 0));
  int32_t x = 1500;
  int32_t y = y0 + 500;
  uint32_t index = 0;
  float distance = 0;
  ASSERT_EQ(kErrNone, line.FindPoint(&x, &y, &index, &distance));
  EXPECT_EQ(1000, x);
  EXPECT_EQ(y0 + 500, y);
  EXPECT_EQ(1u, index);
}

TEST_F(RoadInterpolationTest, OneControlPoint) {
  RoadInterpolation point;
  ASSERT_EQ(kErrNone, point.Construct(2));
  ASSERT_EQ(kErrNone, point.AddControlPoint(50, 60, 0));
  ASSERT_EQ(kErrNone, point.Forward(25));
  ASSERT_EQ(kErrNone, point.Backward(5));
  EXPECT_EQ(50.0, point.GetX());
  EXPECT_EQ(0.0f, point.GetCurrentDistance());
  int32_t x = 900;
  int32_t y = -4;
  uint32_t index = 7;
  float distance = 3;
  ASSERT_EQ(kErrNone, point.FindPoint(&x, &y, &index, &distance));
  EXPECT_EQ(50, x);
  EXPECT_EQ(60, y);
  EXPECT_EQ(0u, index);
  EXPECT_EQ(0.0f, distance);
  routing::IntVector2D direction{1, 1};
  EXPECT_EQ(kErrNotFound, point.GetStartDirection(&direction));
}

TEST_F(RoadInterpolationTest, CutsAndStorage) {
  RoadInterpolation line;
  MakeLine(&line);
  const float l = line.GetControlPointDistance(1);
  ASSERT_EQ(kErrNone, line.Forward(l));  // exactly on point 1 (index 1)
  ASSERT_EQ(kErrNone, line.CutForward());
  ASSERT_EQ(2u, line.GetPointCount());
  EXPECT_EQ(kA, line.GetPoint(1).x);
  EXPECT_EQ(0.0, line.GetX());  // the first control point again

  RoadInterpolation back;
  MakeLine(&back);
  ASSERT_EQ(kErrNone, back.Forward(0.5f * l));  // index 0, halfway to point 1
  ASSERT_EQ(kErrNone, back.CutBack());
  ASSERT_EQ(3u, back.GetPointCount());
  EXPECT_EQ(kA / 2, back.GetPoint(0).x);
  EXPECT_EQ(0.0f, back.GetControlPointDistance(0));

  routing::IntVector2D direction{0, 0};
  ASSERT_EQ(kErrNone, back.GetStartDirection(&direction));
  EXPECT_EQ(kA - kA / 2, direction.x);

  RoadInterpolation full;
  ASSERT_EQ(kErrNone, full.Construct(2));
  EXPECT_EQ(kErrAlreadyConstructed, full.Construct(2));
  ASSERT_EQ(kErrNone, full.AddControlPoint(1, 1, 0));
  ASSERT_EQ(kErrNone, full.AddControlPoint(2, 2, 0));
  EXPECT_EQ(kErrNoMemory, full.AddControlPoint(3, 3, 0));
  EXPECT_EQ(kErrNoMemory, full.AddPath(line, false));
  ASSERT_EQ(kErrNone, full.EnsureCapacity(10));
  ASSERT_EQ(kErrNone, full.AddPath(line, true));
  EXPECT_EQ(4u, full.GetPointCount());
  EXPECT_EQ(kA, full.GetPoint(2).x);
  EXPECT_EQ(kErrArgument, RoadInterpolation().Construct(0));
}

}  // namespace
}  // namespace nav
}  // namespace libqeld
