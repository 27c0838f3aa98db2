// Polygon triangulation on Debian's libGLU: rings with holes in every
// orientation, random star polygons whose triangles must add up to the
// shoelace area, crossing edges (combine points), the primitive-size bound,
// and the six primitive converters.
#include "libqeld/graphics/glu_tessellator.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tests/libqeld/graphics/tessellation/polygon_support.h"
#include "tests/libqeld/graphics/tessellation/tessellation_support.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace graphics {
namespace {

using testing::FillPolygon;
using testing::IndicesOf;
using testing::MakeInstance;
using testing::TestPath;
using testing::TriangleCollector;
using testing::VerticesOf;
using testkit::StarPoint;
using Rings = std::vector<std::vector<StarPoint>>;

// Feeds polygons to one GLU tessellator and judges the triangles that a TriangleCollector gathers,
// mostly by summing their areas. Run turns a list of rings into a map polygon and hands it over
// with a user value, while the refusal test also calls the tessellator directly, with a polygon it
// has altered and with a list of paths. The area check works because overlapping triangles raise
// the sum of absolute areas and gaps lower it. The last test leaves the tessellator aside and runs
// the converters on small paths whose vertices and indices can be counted by hand.
class GluTessellatorTest : public memory::testing::MemoryManagerFixture {
 protected:
  void SetUp() override {
    // The base set-up runs before the tessellator is created, and TearDown goes the other way
    // round, so the tessellator's lifetime lies inside the fixture's.
    MemoryManagerFixture::SetUp();
    tessellator_ = new GluTessellator();
    ASSERT_EQ(kErrNone, tessellator_->Construct());
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT in SetUp; deleting a null pointer does nothing, so
    // no check is needed.
    delete tessellator_;
    MemoryManagerFixture::TearDown();
  }
  // The polygon lives until Run returns, so tests look at the collector, which keeps its own
  // copies of the points.
  ErrorType Run(const Rings& rings, TriangleCollector* collector, uintptr_t user = 0) {
    map::polygons::Polygon polygon;
    FillPolygon(rings, &polygon);
    return tessellator_->TessellatePolygon(collector, polygon, user);
  }

  GluTessellator* tessellator_ = nullptr;
};

// Corners run counter-clockwise with y up, and reversing the ring gives the clockwise form.
// Square(3, 3, 4, false) is (3, 3), (7, 3), (7, 7), (3, 7).
std::vector<StarPoint> Square(float x0, float y0, float size, bool clockwise) {
  std::vector<StarPoint> ring = {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
  if (clockwise) std::reverse(ring.begin(), ring.end());
  return ring;
}

TEST_F(GluTessellatorTest, SquareWithSquareHoleInEveryOrientation) {
  for (bool outer_clockwise : {false, true}) {
    // All four pairings must give the same area, so the inner ring has to count as a hole
    // whichever way either ring runs.
    for (bool hole_clockwise : {false, true}) {
      TriangleCollector collector;
      ASSERT_EQ(kErrNone, Run({Square(0, 0, 10, outer_clockwise), Square(3, 3, 4, hole_clockwise)}, &collector, 77));
      ASSERT_FALSE(collector.triangles.empty());
      EXPECT_EQ(77u, collector.last_user);
      // The outer square covers 10 x 10 and the hole 4 x 4, which leaves 84. Whole-number corners
      // allow the very small tolerance.
      EXPECT_NEAR(100 - 16, collector.Area(), 1e-9);
      for (const auto& t : collector.triangles) {
        // The area alone would not show where the triangles lie. The hole is convex, so a triangle
        // within it has its centroid within it too.
        const double cx = (t[0][0] + t[1][0] + t[2][0]) / 3;
        const double cy = (t[0][1] + t[1][1] + t[2][1]) / 3;
        EXPECT_FALSE(cx > 3 && cx < 7 && cy > 3 && cy < 7) << "triangle inside the hole";
      }
    }
  }
}

TEST_F(GluTessellatorTest, StarPolygonsAddUpToTheirShoelaceArea) {
  // The fixed seed repeats the same generator sequence on each run, so the polygon number in a
  // failure message can be found again.
  std::mt19937 random(2024);
  std::uniform_int_distribution<uint32_t> points(10, 1000);
  std::uniform_int_distribution<uint32_t> holes(0, 5);
  for (int i = 0; i < 60; ++i) {
    const testkit::StarPolygon star = testkit::MakeStarPolygon(&random, points(random), holes(random));
    TriangleCollector collector;
    ASSERT_EQ(kErrNone, Run(star.rings, &collector));
    const double expected = star.Area();
    // The tolerance grows with the polygon: an expected area of 1000 allows a difference of 0.01.
    EXPECT_NEAR(expected, collector.Area(), 1e-5 * expected) << "polygon " << i;
  }
}

TEST_F(GluTessellatorTest, BowTieMakesCombinePointsThatEndWithThePolygon) {
  TriangleCollector collector;
  // The probe lets the collector read the combine count during the callbacks; after the call the
  // count is back at zero and would prove nothing.
  collector.probe = tessellator_;
  // The first and third edges cross at (5, 5). Each half is a triangle of base 10 and height 5, so
  // 25 + 25 = 50. The halves run in opposite directions, so a signed shoelace sum would give 0
  // instead.
  ASSERT_EQ(kErrNone, Run({{{0, 0}, {10, 10}, {10, 0}, {0, 10}}}, &collector));
  EXPECT_GE(collector.combine_points_seen, 1u);
  EXPECT_EQ(0u, tessellator_->GetCombinePointCount());
  EXPECT_NEAR(50, collector.Area(), 1e-4);  // two triangles meeting at (5, 5)
}

TEST_F(GluTessellatorTest, StepsAndRefusals) {
  TriangleCollector collector;
  EXPECT_EQ(kErrAlreadyConstructed, tessellator_->Construct());
  // No rings at all is a success without callbacks, unlike the null receiver below, which is an
  // argument error.
  EXPECT_EQ(kErrNone, Run({}, &collector));
  EXPECT_TRUE(collector.types.empty());
  map::polygons::Polygon polygon;
  // One ring of four points makes ringEnds[0] equal to 4. Overwriting it with 9 points past the
  // stored points.
  FillPolygon({Square(0, 0, 1, false)}, &polygon);
  EXPECT_EQ(kErrArgument, tessellator_->TessellatePolygon(nullptr, polygon, 0));
  // Ring ends from the data must ascend within the points.
  polygon.ringEnds[0] = 9;
  EXPECT_EQ(kErrArgument, tessellator_->TessellatePolygon(&collector, polygon, 0));
  EXPECT_TRUE(collector.types.empty());
  // GLU cannot order NaN or infinite points: refused before it starts.
  for (float bad : {std::nanf(""), INFINITY}) {
    // A fresh collector for each bad value shows that no primitive was delivered before the
    // refusal.
    TriangleCollector refused;
    EXPECT_EQ(kErrArgument, Run({{{0, 0}, {10, 0}, {10, bad}, {0, 10}}}, &refused));
    EXPECT_TRUE(refused.types.empty());
  }
  // The list form skips contours of two points.
  TestPath<float> outline{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
  TestPath<float> line{{1, 1, 0}, {2, 2, 0}};
  const geometry::PathInterface<float>* paths[] = {&outline, &line};
  // The collector is reused, but the refused calls above left it empty, so its area is that of the
  // 4 x 4 outline alone.
  ASSERT_EQ(kErrNone, tessellator_->TessellatePolygon(&collector, paths, 2, 0));
  EXPECT_NEAR(16, collector.Area(), 1e-9);
  EXPECT_STREQ("GL_TRIANGLE_FAN", PrimitiveName(6));
  EXPECT_STREQ("????", PrimitiveName(7));
}

TEST_F(GluTessellatorTest, PrimitiveBeyondThePathEndsThePolygonWithOverflow) {
  // A convex outline of 12,000 points: the primitive longer than 10,000
  // vertices must not be written past the path.
  std::vector<StarPoint> ring;
  // The last point stops one step short of the first, since a ring closes itself and needs no
  // repeated point.
  for (int i = 0; i < 12000; ++i) {
    const double a = 2 * 3.14159265358979 * i / 12000;
    ring.push_back({static_cast<float>(1000 * std::cos(a)), static_cast<float>(1000 * std::sin(a))});
  }
  TriangleCollector collector;
  const ErrorType result = Run({ring}, &collector);
  // GLU renders the convex outline as one strip of every point.
  EXPECT_EQ(kErrOverflow, result);
  // The overflow must reach the receiver once, besides being returned to the caller.
  ASSERT_EQ(1u, collector.errors.size());
  EXPECT_EQ(kErrOverflow, collector.errors[0]);
  EXPECT_LE(tessellator_->GetPointCount(), GluTessellator::kMaxPrimitivePoints);
}

TEST_F(GluTessellatorTest, Converters) {
  TestPath<float> five{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}};
  const Color red = {255, 0, 0, 255};
  scene::GeometryInstance<float>* fan = MakeInstance(scene::kGeometryTypeIndexedTriangles);
  // Each fan triangle starts at the first vertex, so five points make three triangles and nine
  // indices.
  ASSERT_EQ(kErrNone, ConvertTriangleFanToIndexedTriangles<float>(&five, red, fan));
  EXPECT_EQ(5u, fan->GetVertexBuffer()->GetCount());
  EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}), IndicesOf(fan));
  EXPECT_EQ(255, VerticesOf(fan)[4].color.red);
  scene::GeometryInstance<float>* strip = MakeInstance(scene::kGeometryTypeIndexedTriangles);
  Vertex filler;
  // Ten vertices already in the buffer force the strip's indices to start at 10; without them a
  // missing base offset would go unnoticed.
  for (int i = 0; i < 10; ++i) strip->GetVertexBuffer()->AddVertex(filler);
  TestPath<int32_t> ints{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}};
  ASSERT_EQ(kErrNone, ConvertTriangleStripToIndexedTriangles<int32_t>(&ints, red, strip));
  // Each step takes three neighbouring vertices in stored order, with no swap on alternate
  // triangles.
  EXPECT_EQ((std::vector<uint16_t>{10, 11, 12, 11, 12, 13, 12, 13, 14}), IndicesOf(strip));
  TestPath<float> seven{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}};
  scene::GeometryInstance<float>* list = MakeInstance(scene::kGeometryTypeIndexedTriangles);
  ASSERT_EQ(kErrNone, ConvertTrianglesToIndexedTriangles<float>(&seven, red, list));
  // All seven points become vertices, but they hold two whole triangles, so there are six indices
  // and the seventh vertex is not indexed.
  EXPECT_EQ(7u, list->GetVertexBuffer()->GetCount());
  EXPECT_EQ(6u, list->GetIndexBuffer()->GetCount());
  // Fewer than three points: vertices, no index.
  TestPath<float> two{{0, 0, 0}, {1, 0, 0}};
  ASSERT_EQ(kErrNone, ConvertTriangleFanToIndexedTriangles<float>(&two, red, list));
  // The two points are added to the seven from before, and the index count stays at 6.
  EXPECT_EQ(9u, list->GetVertexBuffer()->GetCount());
  EXPECT_EQ(6u, list->GetIndexBuffer()->GetCount());
  // Plain strip: bridged to what the instance holds.
  scene::GeometryInstance<float>* plain = MakeInstance(scene::kGeometryTypeTriangleStrip);
  ASSERT_EQ(kErrNone, ConvertTriangleStrip<float>(&two, red, plain));
  ASSERT_EQ(kErrNone, ConvertTriangleStrip<float>(&five, red, plain));
  const auto v = VerticesOf(plain);
  // Two vertices, two bridging ones and five new ones make nine. The repeated positions give
  // triangles without area, so the bridge draws nothing.
  ASSERT_EQ(9u, v.size());
  EXPECT_EQ(1, v[2].x);  // the previous last position
  EXPECT_EQ(0, v[3].x);  // then the first point twice
  EXPECT_EQ(0, v[4].x);
  scene::GeometryInstance<float>* triangles = MakeInstance(scene::kGeometryTypeTriangles);
  ASSERT_EQ(kErrNone, ConvertTriangles<float>(&seven, red, triangles));
  // This plain fan conversion goes into the instance already filled above; the test checks its
  // result code and not its vertices.
  ASSERT_EQ(kErrNone, ConvertTriangleFan<float>(&five, red, fan));
  EXPECT_EQ(7u, triangles->GetVertexBuffer()->GetCount());
  // 65532 + 3 reaches the 16-bit bound: refused before anything is added.
  scene::GeometryInstance<float>* full = MakeInstance(scene::kGeometryTypeIndexedTriangles, 65540);
  for (int i = 0; i < 65532; ++i) full->GetVertexBuffer()->AddVertex(filler);
  TestPath<float> three{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  EXPECT_EQ(kErrNoMemory, ConvertTrianglesToIndexedTriangles<float>(&three, red, full));
  EXPECT_EQ(3, static_cast<int>(kErrNoMemory));
  EXPECT_EQ(65532u, full->GetVertexBuffer()->GetCount());
  // MakeInstance hands each instance to its caller, so the test releases all six itself.
  for (auto* instance : {fan, strip, list, plain, triangles, full}) instance->Release();
}

}  // namespace
}  // namespace graphics
}  // namespace libqeld
