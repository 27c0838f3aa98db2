// The spline's control-point cases and its parameter guard, ClipLine against
// a Cohen-Sutherland clipper in double on random segments, the oriented-box
// test on hand-made cases, and the label grid.
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "libqeld/geometry/catmull_rom_spline.h"
#include "libqeld/geometry/label_grid.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/math/obb2d.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace geometry {
namespace {

using V3 = math::Vector3D<float>;

class CurvesTest : public memory::testing::MemoryManagerFixture {};

CatmullRomSpline* Line(int n, CatmullRomSpline* spline) {
  for (int i = 0; i < n; ++i) EXPECT_TRUE(spline->AddPoint(V3(static_cast<float>(i), 0, 0)));
  return spline;
}

TEST_F(CurvesTest, SplinePassesThroughTheInnerPoints) {
  CatmullRomSpline spline;
  Line(4, &spline);
  struct Case {
    float lk;
    float x;
  } cases[] = {{0, 1}, {1, 2}, {0.5f, 1.5f}};
  for (const Case& c : cases) {
    V3 out;
    ASSERT_EQ(kErrNone, spline.GetInterpolatedPoint(c.lk, &out));
    EXPECT_NEAR(c.x, out.x, 1e-6) << c.lk;
    EXPECT_EQ(0, out.y);
  }
  CatmullRomSpline five;
  five.AddPoint(V3(0, 0, 0));
  five.AddPoint(V3(1, 5, 0));
  five.AddPoint(V3(2, -3, 1));
  five.AddPoint(V3(7, 4, 2));
  five.AddPoint(V3(9, 9, 9));
  V3 out;
  ASSERT_EQ(kErrNone, five.GetInterpolatedPoint(1, &out));
  EXPECT_EQ(V3(7, 4, 2), out);  // control point n - 2
  // Between non-collinear points: the Catmull-Rom weights at t = 0.5
  // (-1/16, 9/16, 9/16, -1/16) on control points 0 to 3.
  ASSERT_EQ(kErrNone, five.GetInterpolatedPoint(0.25f, &out));
  EXPECT_NEAR(-0.0625f * 0 + 0.5625f * 5 + 0.5625f * -3 - 0.0625f * 4, out.y, 1e-5);
  EXPECT_NEAR(-0.0625f * 0 + 0.5625f * 1 + 0.5625f * 2 - 0.0625f * 7, out.x, 1e-5);
}

TEST_F(CurvesTest, SplineRefusesTooFewPointsAndNan) {
  CatmullRomSpline spline;
  Line(3, &spline);
  V3 out(7, 7, 7);
  EXPECT_EQ(kErrEmpty, spline.GetInterpolatedPoint(0.5f, &out));
  EXPECT_EQ(V3(7, 7, 7), out);
  spline.AddPoint(V3(3, 0, 0));
  EXPECT_EQ(kErrArgument, spline.GetInterpolatedPoint(std::nanf(""), &out));
  EXPECT_EQ(V3(7, 7, 7), out);
  // Out-of-range parameters stay on the end segments.
  ASSERT_EQ(kErrNone, spline.GetInterpolatedPoint(-5, &out));
  EXPECT_EQ(1, out.x);
  ASSERT_EQ(kErrNone, spline.GetInterpolatedPoint(std::numeric_limits<float>::infinity(), &out));
  EXPECT_EQ(2, out.x);
}

// Cohen-Sutherland in double.
bool ReferenceClip(double box[4], double* x0, double* y0, double* x1, double* y1) {
  auto code = [&](double x, double y) {
    int c = 0;
    if (x < box[0]) c |= 1;
    if (x > box[2]) c |= 2;
    if (y < box[1]) c |= 4;
    if (y > box[3]) c |= 8;
    return c;
  };
  int c0 = code(*x0, *y0);
  int c1 = code(*x1, *y1);
  for (;;) {
    if ((c0 | c1) == 0) return true;
    if ((c0 & c1) != 0) return false;
    const int out = c0 != 0 ? c0 : c1;
    double x = 0, y = 0;
    if (out & 8) {
      x = *x0 + (*x1 - *x0) * (box[3] - *y0) / (*y1 - *y0);
      y = box[3];
    } else if (out & 4) {
      x = *x0 + (*x1 - *x0) * (box[1] - *y0) / (*y1 - *y0);
      y = box[1];
    } else if (out & 2) {
      y = *y0 + (*y1 - *y0) * (box[2] - *x0) / (*x1 - *x0);
      x = box[2];
    } else {
      y = *y0 + (*y1 - *y0) * (box[0] - *x0) / (*x1 - *x0);
      x = box[0];
    }
    if (out == c0) {
      *x0 = x;
      *y0 = y;
      c0 = code(x, y);
    } else {
      *x1 = x;
      *y1 = y;
      c1 = code(x, y);
    }
  }
}

TEST_F(CurvesTest, ClipLineCases) {
  const math::Aabb2D<float> box(0, 0, 10, 10);
  float sx = -1, sy = 5, ex = 11, ey = 5;
  ASSERT_TRUE(box.ClipLine(&sx, &sy, &ex, &ey));
  EXPECT_EQ(0, sx);
  EXPECT_EQ(5, sy);
  EXPECT_EQ(10, ex);
  EXPECT_EQ(5, ey);
  sx = -3, sy = 1, ex = -1, ey = 9;
  EXPECT_FALSE(box.ClipLine(&sx, &sy, &ex, &ey));
  EXPECT_EQ(-3, sx);
  EXPECT_EQ(-1, ex);
  sx = 2, sy = 2, ex = 10, ey = 10;  // on the border: untouched
  EXPECT_TRUE(box.ClipLine(&sx, &sy, &ex, &ey));
  EXPECT_EQ(10, ex);
  sx = -1, sy = 12, ex = 12, ey = 11;  // passes the corner outside
  EXPECT_FALSE(box.ClipLine(&sx, &sy, &ex, &ey));
}

TEST_F(CurvesTest, ClipLineAgreesWithCohenSutherland) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> coordinate(-50, 150);
  const math::Aabb2D<float> box(0, 0, 100, 80);
  double reference_box[4] = {0, 0, 100, 80};
  const double tolerance = 1e-4 * 100;
  auto near_edge = [&](double x, double y) {
    return std::fabs(x) < 1e-3 * 100 || std::fabs(x - 100) < 1e-3 * 100 || std::fabs(y) < 1e-3 * 100 ||
           std::fabs(y - 80) < 1e-3 * 100;
  };
  int compared = 0;
  for (int i = 0; i < 20000; ++i) {
    float sx = coordinate(random), sy = coordinate(random), ex = coordinate(random), ey = coordinate(random);
    double rx0 = sx, ry0 = sy, rx1 = ex, ry1 = ey;
    const bool theirs = ReferenceClip(reference_box, &rx0, &ry0, &rx1, &ry1);
    const bool ours = box.ClipLine(&sx, &sy, &ex, &ey);
    if (theirs != ours) {
      // Only a segment grazing the box within the band may disagree.
      EXPECT_TRUE(!theirs || near_edge(rx0, ry0) || near_edge(rx1, ry1)) << i;
      continue;
    }
    if (!ours) continue;
    if (near_edge(rx0, ry0) && near_edge(rx1, ry1) && std::hypot(rx1 - rx0, ry1 - ry0) < 1e-2) continue;
    ++compared;
    EXPECT_NEAR(rx0, sx, tolerance) << i;
    EXPECT_NEAR(ry0, sy, tolerance) << i;
    EXPECT_NEAR(rx1, ex, tolerance) << i;
    EXPECT_NEAR(ry1, ey, tolerance) << i;
  }
  EXPECT_GT(compared, 1000);
}

math::Obb2D<float> Box(float cx, float cy, float degrees, float half_a, float half_b) {
  const float r = degrees * 3.1415927f / 180;
  return math::Obb2D<float>(cx, cy, std::cos(r), std::sin(r), -std::sin(r), std::cos(r), half_a, half_b);
}

TEST_F(CurvesTest, OrientedBoxesSeparateOnTheirAxes) {
  // Axis-aligned neighbours: apart, touching, overlapping, and a margin.
  EXPECT_FALSE(Box(0, 0, 0, 1, 1).Intersects(Box(3, 0, 0, 1, 1), 0));
  EXPECT_TRUE(Box(0, 0, 0, 1, 1).Intersects(Box(2, 0, 0, 1, 1), 0));
  EXPECT_TRUE(Box(0, 0, 0, 1, 1).Intersects(Box(3, 0, 0, 1, 1), 1));
  // A diamond beside a square: the square's axes do not separate them, the
  // diamond's do.
  EXPECT_FALSE(Box(0, 0, 0, 1, 1).Intersects(Box(2.6f, 2.6f, 45, 1, 1), 0));
  EXPECT_TRUE(Box(0, 0, 0, 1, 1).Intersects(Box(2.2f, 0, 45, 1, 1), 0));
}

TEST_F(CurvesTest, LabelGrid) {
  LabelGrid grid;
  ASSERT_EQ(kErrNone, grid.Construct());
  EXPECT_NE(nullptr, grid.GetMutex());
  EXPECT_FALSE(grid.Overlaps(Box(0, 0, 0, 1, 1), 0));
  ASSERT_EQ(kErrNone, grid.Add(Box(0, 0, 0, 1, 1)));
  ASSERT_EQ(kErrNone, grid.Add(Box(10, 0, 30, 1, 2)));
  EXPECT_TRUE(grid.Overlaps(Box(1.5f, 0, 0, 1, 1), 0));
  EXPECT_FALSE(grid.Overlaps(Box(5, 0, 0, 1, 1), 0));
  EXPECT_TRUE(grid.Overlaps(Box(5, 0, 0, 1, 1), 3));
  LabelGrid copy;
  ASSERT_EQ(kErrNone, copy.Construct());
  ASSERT_EQ(kErrNone, copy.Add(Box(50, 50, 0, 1, 1)));
  ASSERT_EQ(kErrNone, grid.CopyTo(&copy));
  EXPECT_EQ(3u, copy.GetCount());
  EXPECT_TRUE(copy.Overlaps(Box(10, 0, 0, 0.5f, 0.5f), 0));
  grid.Clear();
  EXPECT_EQ(0u, grid.GetCount());
  EXPECT_FALSE(grid.Overlaps(Box(0, 0, 0, 1, 1), 0));
}

// The grid's shortcut for axis-aligned boxes answers what the full test of
// every placed box answers: random grids of aligned boxes on a half-pixel
// lattice (so boxes touch exactly, at every margin), some with a rotated or
// oversized box among them, queried by aligned, rotated and oversized boxes.
TEST_F(CurvesTest, LabelGridAnswersAsTheFullTestOfEveryBox) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> lattice(-40, 40);
  std::uniform_int_distribution<int> half(0, 12);
  std::uniform_int_distribution<int> kind(0, 39);
  const float inf = std::numeric_limits<float>::infinity();
  const float odd[] = {1e30f, -1e30f, 1.5e30f, 3e38f, inf, -inf, std::numeric_limits<float>::quiet_NaN()};
  // Mostly aligned boxes; now and then a rotated one, or one with odd numbers.
  auto make = [&](int k) {
    math::Obb2D<float> box = Box(lattice(random) / 2.0f, lattice(random) / 2.0f, 0, half(random) / 2.0f,
                                 half(random) / 2.0f);
    if (k == 0) box = Box(lattice(random) / 2.0f, lattice(random) / 2.0f, 30, half(random) / 2.0f, 1);
    if (k == 1) box.centerX = odd[static_cast<size_t>(half(random)) % 7];
    if (k == 2) box.halfB = odd[static_cast<size_t>(half(random)) % 7];
    return box;
  };
  const float margins[] = {0, 0.5f, 1, 2.5f, 10, 1e30f, inf};
  int hits = 0;
  int misses = 0;
  for (int grid_case = 0; grid_case < 300; ++grid_case) {
    LabelGrid grid;
    ASSERT_EQ(kErrNone, grid.Construct());
    std::vector<math::Obb2D<float>> placed;
    // Half of the grids hold aligned boxes only.
    const int count = 1 + grid_case % 12;
    for (int i = 0; i < count; ++i) {
      placed.push_back(make(grid_case % 2 == 0 ? 3 : kind(random)));
      ASSERT_EQ(kErrNone, grid.Add(placed.back()));
    }
    for (int query = 0; query < 40; ++query) {
      const math::Obb2D<float> box = make(kind(random));
      for (float margin : margins) {
        bool expected = false;
        for (const math::Obb2D<float>& other : placed) expected = expected || other.Intersects(box, margin);
        ASSERT_EQ(expected, grid.Overlaps(box, margin)) << grid_case << " " << query << " " << margin;
        (expected ? hits : misses) += 1;
      }
    }
    if (grid_case % 50 == 0) {
      grid.Clear();
      EXPECT_FALSE(grid.Overlaps(Box(0, 0, 0, 100, 100), 0));
    }
  }
  EXPECT_GT(hits, 1000);
  EXPECT_GT(misses, 1000);
}

}  // namespace
}  // namespace geometry
}  // namespace libqeld
