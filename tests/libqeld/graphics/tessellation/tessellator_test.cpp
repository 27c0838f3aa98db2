// The tessellator's exact vertices: capsule segments, bridged strips, the
// indexed bound, mitred joins and round caps, label and arrow quads, one-way
// arrows and patterns; and its refusals.
#include "libqeld/graphics/tessellator.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "tests/libqeld/graphics/tessellation/tessellation_support.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace graphics {
namespace {

using scene::GeometryInstance;
using testing::IndicesOf;
using testing::MakeInstance;
using testing::TestPath;
using testing::VerticesOf;
using V3 = math::Vector3D<float>;
using IntPath = TestPath<int32_t>;
using FloatPath = TestPath<float>;

// Tessellates short paths whose outlines can be worked out by hand and compares the vertices with
// them. The fixture holds an integer and a float tessellator, a default style of width 2 and the
// instances each test asks for. A test passes a path, an instance and a style to one operation,
// then copies the vertices or indices back out. Paths mostly run along +x, so left is +y and right
// is -y. Operations append, and the tessellator keeps the style and texture coordinates between
// calls, so the order of calls within a test matters.
struct XY {
  float x;
  float y;
};

class TessellatorTest : public memory::testing::MemoryManagerFixture {
 protected:
  void SetUp() override {
    MemoryManagerFixture::SetUp();
    tessellator_ = new Tessellator<int32_t>();
    float_tessellator_ = new Tessellator<float>();
    // Only the integer tessellator is constructed here; tests that use the float one call
    // Construct on it first.
    ASSERT_EQ(kErrNone, tessellator_->Construct());
    style_.width = 2;
    style_.color = {10, 20, 30, 255};
  }
  void TearDown() override {
    // The instances are released here, so a test that stops at a failed ASSERT does not leave them
    // behind.
    for (GeometryInstance<float>* instance : instances_) instance->Release();
    // Their scratch lists live in the manager's graphics share.
    delete tessellator_;
    delete float_tessellator_;
    MemoryManagerFixture::TearDown();
  }
  // The fixture remembers the instance and releases it in TearDown, so tests must not release it
  // themselves.
  GeometryInstance<float>* Instance(uint32_t type, uint32_t capacity = 16) {
    instances_.push_back(MakeInstance(type, capacity));
    return instances_.back();
  }
  static void ExpectPositions(const std::vector<XY>& expected, const std::vector<VertexP3FC4BT2F>& actual,
                              size_t first = 0, float tolerance = 1e-5f) {
    // Stops before reading past the end. Extra vertices are not an error here, which is why tests
    // check the exact count on their own.
    ASSERT_GE(actual.size(), first + expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_NEAR(expected[i].x, actual[first + i].x, tolerance) << "vertex " << first + i;
      EXPECT_NEAR(expected[i].y, actual[first + i].y, tolerance) << "vertex " << first + i;
    }
  }

  Tessellator<int32_t>* tessellator_ = nullptr;
  Tessellator<float>* float_tessellator_ = nullptr;
  Tessellator<int32_t>::Style style_;
  std::vector<GeometryInstance<float>*> instances_;
};

TEST_F(TessellatorTest, OneSegmentIsACapsuleOfEightVertices) {
  IntPath path{{0, 0, 0}, {10, 0, 0}};
  GeometryInstance<float>* instance = Instance(scene::kGeometryTypeTriangleStrip);
  ASSERT_EQ(kErrNone, tessellator_->TessellatePath(&path, instance, style_));
  const auto v = VerticesOf(instance);
  ASSERT_EQ(8u, v.size());
  // Left and right vertices alternate along the path: cap, start, end, cap. With width 2 the sides
  // lie 1.5 from the line and the caps reach 1 past its ends, from -1 to 11.
  ExpectPositions({{-1, 1.5f}, {-1, -1.5f}, {0, 1.5f}, {0, -1.5f}, {10, 1.5f}, {10, -1.5f}, {11, 1.5f}, {11, -1.5f}},
                  v);
  // Left edge uA, right edge uB; caps vA, body vB.
  const float u[8] = {0.625f, -0.125f, 0.625f, -0.125f, 0.625f, -0.125f, 0.625f, -0.125f};
  // These fractions are exact in binary, so the comparison can ask for equality.
  const float vv[8] = {0.25f, 0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 0.25f, 0.25f};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(u[i], v[i].u) << i;
    EXPECT_EQ(vv[i], v[i].v) << i;
    EXPECT_EQ(30, v[i].color.blue);
  }
  // The offset moves everything; the displaced form shifts along the right
  // normal (0, -1).
  GeometryInstance<float>* shifted = Instance(scene::kGeometryTypeTriangleStrip);
  Tessellator<int32_t>::Style moved = style_;
  moved.offset = V3(100, 200, 0);
  ASSERT_EQ(kErrNone, tessellator_->TessellatePath(&path, shifted, moved, 3));
  // The cap starts at 100 - 1 = 99. The centre line moves to 200 - 3 = 197, which puts the sides
  // at 198.5 and 195.5.
  ExpectPositions({{99, 198.5f}, {99, 195.5f}}, VerticesOf(shifted));
}

TEST_F(TessellatorTest, GradientKeepsTheEndColour) {
  FloatPath path{{0, 0, 0}, {4, 0, 0}};
  Tessellator<float>::Style style;
  style.width = 1;
  style.color = {255, 0, 0, 255};
  style.endColor = {0, 0, 255, 255};
  ASSERT_EQ(kErrNone, float_tessellator_->Construct());
  GeometryInstance<float>* gradient = Instance(scene::kGeometryTypeTriangleStrip);
  ASSERT_EQ(kErrNone, float_tessellator_->TessellateGradientPath(&path, gradient, style));
  const auto v = VerticesOf(gradient);
  // Vertices 0 to 3 belong to the start of the path and 4 to 7 to its end. The colour therefore
  // changes between the third and fourth vertex, along the body, and both caps stay plain.
  EXPECT_EQ(255, v[3].color.red);
  EXPECT_EQ(255, v[4].color.blue);
  GeometryInstance<float>* plain = Instance(scene::kGeometryTypeTriangleStrip);
  ASSERT_EQ(kErrNone, float_tessellator_->TessellatePath(&path, plain, style));
  // The same style still holds an end colour, but the plain form ignores it up to the last vertex.
  EXPECT_EQ(255, VerticesOf(plain)[7].color.red);
}

TEST_F(TessellatorTest, SecondPathIsBridgedByTwoDegenerateTriangles) {
  IntPath first{{0, 0, 0}, {10, 0, 0}};
  IntPath second{{0, 20, 0}, {10, 20, 0}};
  GeometryInstance<float>* instance = Instance(scene::kGeometryTypeTriangleStrip);
  ASSERT_EQ(kErrNone, tessellator_->TessellatePath(&first, instance, style_));
  ASSERT_EQ(kErrNone, tessellator_->TessellatePath(&second, instance, style_));
  const auto v = VerticesOf(instance);
  // Two capsules of eight vertices and two bridging vertices make 18.
  ASSERT_EQ(18u, v.size());
  // From index 7 on: the last vertex of the first path, its repeat, then the first vertex of the
  // second path twice. Triangles with a repeated vertex have no area, so nothing is drawn across
  // the gap.
  ExpectPositions({{11, -1.5f}, {11, -1.5f}, {-1, 21.5f}, {-1, 21.5f}, {-1, 18.5f}}, v, 7);
}

TEST_F(TessellatorTest, ListAndIndexedInstances) {
  IntPath path{{0, 0, 0}, {10, 0, 0}};
  GeometryInstance<float>* list = Instance(scene::kGeometryTypeTriangles, 32);
  ASSERT_EQ(kErrNone, tessellator_->TessellatePath(&path, list, style_));
  const auto v = VerticesOf(list);
  ASSERT_EQ(18u, v.size());  // six triangles (i, i+1, i+2), no winding swap
  // The second triangle shares two vertices with the first and adds one, just as the strip would.
  ExpectPositions({{-1, 1.5f}, {-1, -1.5f}, {0, 1.5f}, {-1, -1.5f}, {0, 1.5f}, {0, -1.5f}}, v);
  GeometryInstance<float>* indexed = Instance(scene::kGeometryTypeIndexedTriangles, 32);
  ASSERT_EQ(kErrNone, tessellator_->TessellatePath(&path, indexed, style_));
  ASSERT_EQ(kErrNone, tessellator_->TessellatePath(&path, indexed, style_));
  const auto indices = IndicesOf(indexed);
  // Each path adds 18 indices. The second path's begin at 8, after the eight vertices already
  // stored, and no bridge is needed because indexed triangles are separate.
  ASSERT_EQ(36u, indices.size());
  EXPECT_EQ((std::vector<uint16_t>{8, 9, 10}), std::vector<uint16_t>(indices.begin() + 18, indices.begin() + 21));
}

TEST_F(TessellatorTest, IndexedOverflowLeavesTheInstanceUnchanged) {
  GeometryInstance<float>* indexed = Instance(scene::kGeometryTypeIndexedTriangles, 65540);
  Vertex filler;
  // Eight more vertices would make 65538. That fits the capacity of 65540, so it is the index
  // bound that refuses the path and not the buffer size.
  for (int i = 0; i < 65530; ++i) ASSERT_EQ(kErrNone, indexed->GetVertexBuffer()->AddVertex(filler));
  IntPath path{{0, 0, 0}, {10, 0, 0}};
  EXPECT_EQ(kErrOverflow, tessellator_->TessellatePath(&path, indexed, style_));
  EXPECT_EQ(6, static_cast<int>(kErrOverflow));
  // Both counts are checked because a refusal after a partial write would leave vertices without
  // indices.
  EXPECT_EQ(65530u, indexed->GetVertexBuffer()->GetCount());
  EXPECT_EQ(0u, indexed->GetIndexBuffer()->GetCount());
  // Exactly 65534 is still allowed.
  GeometryInstance<float>* edge = Instance(scene::kGeometryTypeIndexedTriangles, 65540);
  // 65526 + 8 gives 65534, the highest total this test accepts.
  for (int i = 0; i < 65526; ++i) ASSERT_EQ(kErrNone, edge->GetVertexBuffer()->AddVertex(filler));
  EXPECT_EQ(kErrNone, tessellator_->TessellatePath(&path, edge, style_));
  EXPECT_EQ(65534u, edge->GetVertexBuffer()->GetCount());
}

// A path that claims more points than 32-bit vertex counts can hold; its
// points are never read.
class HugePath : public geometry::PathInterface<int32_t> {
 public:
  const geometry::Point3D<int32_t>& GetPoint(uint32_t) const override { return point_; }
  // The largest 32-bit count, used to drive the size calculation without storing any points.
  uint32_t GetPointCount() const override { return 0xFFFFFFFFu; }
  void Translate(const geometry::Point3D<int32_t>&) override {}
  void Scale(const geometry::Point3D<int32_t>&) override {}
  void GetBoundingBox(geometry::Box3D<int32_t>*) const override {}

 private:
  geometry::Point3D<int32_t> point_{0, 0, 0};
};

TEST_F(TessellatorTest, Refusals) {
  IntPath empty{};
  IntPath one{{5, 5, 0}};
  IntPath two{{0, 0, 0}, {10, 0, 0}};
  GeometryInstance<float>* strip = Instance(scene::kGeometryTypeTriangleStrip);
  EXPECT_EQ(kErrArgument, tessellator_->TessellatePath(&empty, strip, style_));
  EXPECT_EQ(kErrArgument, tessellator_->TessellatePath(nullptr, strip, style_));
  EXPECT_EQ(kErrArgument, tessellator_->TessellatePath(&two, nullptr, style_));
  // A single point has no segment to draw, so it succeeds and adds nothing, whereas an empty path
  // is an argument error.
  EXPECT_EQ(kErrNone, tessellator_->TessellatePath(&one, strip, style_));
  EXPECT_EQ(kErrNone, tessellator_->TessellatePathV2(&one, strip, style_, 4));
  EXPECT_EQ(0u, strip->GetVertexBuffer()->GetCount());
  Tessellator<int32_t>::Style thin = style_;
  thin.width = 0;
  EXPECT_EQ(kErrArgument, tessellator_->TessellatePath(&two, strip, thin));
  EXPECT_EQ(kErrNotSupported, tessellator_->TessellatePattern(&two, Instance(scene::kGeometryTypeTriangles), style_, 5));
  // The same kind of instance is refused for two points but accepted for one, so the point count
  // is looked at before the instance type.
  EXPECT_EQ(kErrNone, tessellator_->TessellatePattern(&one, Instance(scene::kGeometryTypeTriangles), style_, 5));
  // A fan instance has no hand-over; an indexed instance without an index
  // buffer fails the set-up check.
  EXPECT_EQ(kErrNotSupported, tessellator_->TessellatePath(&two, Instance(scene::kGeometryTypeTriangleFan), style_));
  auto* bare = new GeometryInstance<float>();
  ASSERT_EQ(kErrNone, bare->Construct(scene::kGeometryTypeIndexedTriangles, kVertexTypeP3FC4BT2F, 8));
  // Added to the list by hand because it was not made by Instance, so that TearDown releases it
  // too.
  instances_.push_back(bare);
  // The refusal is tested only if Construct left the instance without an index buffer; if it has
  // one, the check does not apply.
  if (bare->GetIndexBuffer() == nullptr) {
    EXPECT_EQ(kErrArgument, tessellator_->TessellatePath(&two, bare, style_));
  }
  // Capacity is sized in 64 bits: 8 x (2^32 - 2) vertices is refused.
  HugePath huge;
  EXPECT_EQ(kErrOverflow, tessellator_->TessellatePath(&huge, strip, style_));
  // The strip served several refused calls and must still be empty after all of them.
  EXPECT_EQ(0u, strip->GetVertexBuffer()->GetCount());
}

TEST_F(TessellatorTest, PathV2RightAngleJoinAndRoundCaps) {
  // (0, 0) -> (10, 0) -> (10, 10), width 2 (h = 1), caps of k = 4 steps.
  IntPath path{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
  // Bounds of 0 and 1 make the texture coordinates show directly which side of the band a vertex
  // is on.
  tessellator_->SetTextureCoordinates(0, 0, 1, 1);
  GeometryInstance<float>* strip = Instance(scene::kGeometryTypeTriangleStrip);
  ASSERT_EQ(kErrNone, tessellator_->TessellatePathV2(&path, strip, style_, 4));
  const auto v = VerticesOf(strip);
  // 3 cap + 4 start + 2 join + 4 end + 3 cap.
  ASSERT_EQ(16u, v.size());
  // Four steps divide the half circle into 45-degree parts with three points between its ends. The
  // diagonal ones have both coordinates at sqrt(0.5) from the centre for a radius of 1.
  const float r = std::sqrt(0.5f);
  // Start cap from the left side (0, 1): t1, t2, t0 at 90, 135 and 45 deg.
  ExpectPositions({{-1, 0}, {-r, -r}, {-r, r}}, v, 0);
  // a + s, a - s, a' + s, a' - s.
  ExpectPositions({{0, -1}, {0, 1}, {1, -1}, {1, 1}}, v, 3);
  // The mitre pair: outer (right) corner and inner corner, h sqrt 2 away.
  ExpectPositions({{11, -1}, {9, 1}}, v, 7);
  // The mitre length is the half width divided by the cosine of half the turn: 1 / cos(45 degrees)
  // = sqrt 2. From the corner (10, 0) that leads to (11, -1) and (9, 1).
  EXPECT_NEAR(std::sqrt(2.0f), std::hypot(v[7].x - 10, v[7].y), 1e-5);
  EXPECT_NEAR(std::sqrt(2.0f), std::hypot(v[8].x - 10, v[8].y), 1e-5);
  EXPECT_EQ(1, v[7].u);
  EXPECT_EQ(0, v[7].v);
  EXPECT_EQ(1, v[8].v);
  // b' +- s, b +- s, then the end cap t0, t2, t1 from the right side.
  ExpectPositions({{11, 9}, {9, 9}, {11, 10}, {9, 10}, {10 + r, 10 + r}, {10 - r, 10 + r}, {10, 11}}, v, 9);
  EXPECT_EQ(0, v[13].u);
}

TEST_F(TessellatorTest, PathV2CollinearJoinSitsAtTheFirstEdgeMidpoint) {
  IntPath path{{0, 0, 0}, {4, 0, 0}, {10, 0, 0}};
  GeometryInstance<float>* strip = Instance(scene::kGeometryTypeTriangleStrip);
  ASSERT_EQ(kErrNone, tessellator_->TessellatePathV2(&path, strip, style_, 1));
  const auto v = VerticesOf(strip);
  // Four start vertices, two for the join and four for the end. The join pair therefore sits at
  // index 4.
  ASSERT_EQ(10u, v.size());  // k = 1: no cap points
  // Edges in one line have no corner to mitre. The pair goes to x = 2, halfway along the first
  // edge from 0 to 4, and not to the shared point at x = 4; the band keeps its shape either way.
  ExpectPositions({{2, -1}, {2, 1}}, v, 4);
}

TEST_F(TessellatorTest, LabelQuads) {
  const V3 from(0, 0, 0);
  const V3 to(10, 0, 0);
  tessellator_->SetTextureCoordinates(0, 0, 1, 1);
  GeometryInstance<float>* low = Instance(scene::kGeometryTypeTriangleStrip);
  ASSERT_EQ(kErrNone, tessellator_->TessellateLabelLL(from, to, low, style_));
  auto v = VerticesOf(low);
  ASSERT_EQ(4u, v.size());
  // The line from one point to the other is the lower edge here, and the quad rises by the full
  // width of 2 to its left.
  ExpectPositions({{0, 2}, {0, 0}, {10, 2}, {10, 0}}, v);
  // u runs along the line and v across it, with 0 on the upper edge.
  const float lower_left_uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lower_left_uv[i][0], v[i].u);
    EXPECT_EQ(lower_left_uv[i][1], v[i].v);
  }
  GeometryInstance<float>* centred = Instance(scene::kGeometryTypeTriangleStrip);
  ASSERT_EQ(kErrNone, tessellator_->TessellateLabel(from, to, centred, style_));
  v = VerticesOf(centred);
  // This form puts the line in the middle, with half the width on each side.
  ExpectPositions({{0, 1}, {0, -1}, {10, 1}, {10, -1}}, v);
  EXPECT_EQ(0, v[0].v);
  EXPECT_EQ(0, v[2].v);
  GeometryInstance<float>* arrow = Instance(scene::kGeometryTypeTriangleStrip);
  ASSERT_EQ(kErrNone, tessellator_->TessellateInstructionArrow(from, to, arrow, style_));
  v = VerticesOf(arrow);
  // The corners match those of the centred label, so what differs is the direction of the texture.
  ExpectPositions({{0, 1}, {0, -1}, {10, 1}, {10, -1}}, v);
  EXPECT_EQ(1, v[1].u);  // u across, v along
  EXPECT_EQ(1, v[2].v);
  EXPECT_EQ(kErrArgument, tessellator_->TessellateLabel(from, to, nullptr, style_));
}

TEST_F(TessellatorTest, DirectionArrowsNeedTwoWidths) {
  // Segment of length 4 (16 <= 16) gets one arrow; 3.9 gets none.
  FloatPath path{{0, 0, 0}, {4, 0, 0}, {4, 3.9f, 0}};
  ASSERT_EQ(kErrNone, float_tessellator_->Construct());
  Tessellator<float>::Style style;
  style.width = 2;
  GeometryInstance<float>* strip = Instance(scene::kGeometryTypeTriangleStrip);
  ASSERT_EQ(kErrNone, float_tessellator_->TessellateDirections(&path, true, strip, style));
  auto v = VerticesOf(strip);
  ASSERT_EQ(4u, v.size());
  // The arrow is centred on the segment's midpoint at x = 2 and is as long as the width, so it
  // runs from 1 to 3.
  ExpectPositions({{1, 1}, {1, -1}, {3, 1}, {3, -1}}, v);
  GeometryInstance<float>* against = Instance(scene::kGeometryTypeTriangleStrip);
  ASSERT_EQ(kErrNone, float_tessellator_->TessellateDirections(&path, false, against, style));
  // Against the path the quad is turned by 180 degrees: it begins at x = 3 and its sides change
  // places.
  ExpectPositions({{3, -1}, {3, 1}, {1, -1}, {1, 1}}, VerticesOf(against));
  EXPECT_EQ(1, float_tessellator_->GetUB());
}

TEST_F(TessellatorTest, PatternCountsRepeatsAlongEachEdge) {
  IntPath straight{{0, 0, 0}, {10, 0, 0}};
  GeometryInstance<float>* strip = Instance(scene::kGeometryTypeTriangleStrip);
  ASSERT_EQ(kErrNone, tessellator_->TessellatePattern(&straight, strip, style_, 5));
  auto v = VerticesOf(strip);
  ASSERT_EQ(4u, v.size());
  // The edge is 10 long and a repeat is 5, so the pattern is laid 10 / 5 = 2 times.
  EXPECT_EQ(2, v[2].u);
  EXPECT_EQ(2, v[3].u);
  EXPECT_EQ(0, v[2].v);  // right edge vA
  EXPECT_EQ(1, v[3].v);
  // A right-angle turn to the left: the left edge is the inner one.
  IntPath corner{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
  GeometryInstance<float>* turn = Instance(scene::kGeometryTypeTriangleStrip);
  // A repeat length of 1 makes u equal to the distance along the edge, so the values below can be
  // read as lengths.
  ASSERT_EQ(kErrNone, tessellator_->TessellatePattern(&corner, turn, style_, 1));
  v = VerticesOf(turn);
  // Four vertices per edge: the corner pair is stored twice, as the end of one edge and the start
  // of the next, because the two may need different counts at the same position.
  ASSERT_EQ(8u, v.size());
  ExpectPositions({{0, -1}, {0, 1}, {11, -1}, {9, 1}, {11, -1}, {9, 1}, {11, 10}, {9, 10}}, v);
  EXPECT_NEAR(11, v[2].u, 1e-5);  // arrival on the outer edge
  EXPECT_NEAR(9, v[3].u, 1e-5);   // arrival on the inner edge
  // The right edge reaches its join later (11 > 9), so the outer edge's
  // count carries on: u+ = 11, u- = 11 + |J- - (J+ - 2 s1)| = 13; both ends
  // then meet at 22.
  EXPECT_NEAR(11, v[4].u, 1e-5);
  // The inner corner is (9, 1), and the outer corner (11, -1) moved across the band is (11, 1).
  // They are 2 apart, and 11 + 2 = 13.
  EXPECT_NEAR(13, v[5].u, 1e-5);
  // The outer edge goes on from y = -1 to 10, which is 11 + 11 = 22, and the inner edge from y = 1
  // to 10, which is 13 + 9 = 22. The pattern ends square to the path again.
  EXPECT_NEAR(22, v[6].u, 1e-5);
  EXPECT_NEAR(22, v[7].u, 1e-5);
  // Turning right instead makes the right edge the inner one.
  IntPath right_turn{{0, 0, 0}, {10, 0, 0}, {10, -10, 0}};
  GeometryInstance<float>* other = Instance(scene::kGeometryTypeTriangleStrip);
  ASSERT_EQ(kErrNone, tessellator_->TessellatePattern(&right_turn, other, style_, 1));
  v = VerticesOf(other);
  // The mirror image of the turn above: the right vertex is now the inner one at x = 9 and the
  // left vertex the outer one at x = 11.
  ExpectPositions({{9, -1}, {11, 1}}, v, 2);
  // t+ = 9 <= t- = 11: u- = a- = 11, u+ = 11 + |J+ - (J- + 2 s1)| = 13.
  EXPECT_NEAR(13, v[4].u, 1e-5);
  EXPECT_NEAR(11, v[5].u, 1e-5);
}

TEST_F(TessellatorTest, DisplacedPatternAtZeroIsThePlainPattern) {
  // Turns to both sides at uneven angles bring both join cases into the comparison. Four edges of
  // four vertices fill the default capacity of 16 exactly.
  IntPath path{{0, 0, 0}, {10, 3, 0}, {14, 17, 0}, {30, 12, 0}, {31, 40, 0}};
  GeometryInstance<float>* plain = Instance(scene::kGeometryTypeTriangleStrip);
  GeometryInstance<float>* displaced = Instance(scene::kGeometryTypeTriangleStrip);
  ASSERT_EQ(kErrNone, tessellator_->TessellatePattern(&path, plain, style_, 3));
  ASSERT_EQ(kErrNone, tessellator_->TessellateDisplacedPattern(&path, displaced, style_, 3, 0));
  const auto a = VerticesOf(plain);
  const auto b = VerticesOf(displaced);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    // Exact equality is intended: a displacement of zero must not bring in even a rounding
    // difference.
    EXPECT_EQ(a[i].x, b[i].x);
    EXPECT_EQ(a[i].y, b[i].y);
    EXPECT_EQ(a[i].u, b[i].u);
  }
  // Displaced by 4 on a straight path: the band runs 4 units to the right.
  IntPath straight{{0, 0, 0}, {10, 0, 0}};
  GeometryInstance<float>* beside = Instance(scene::kGeometryTypeTriangleStrip);
  ASSERT_EQ(kErrNone, tessellator_->TessellateDisplacedPattern(&straight, beside, style_, 5, 4));
  // The centre line moves to y = -4, and half the width on each side gives -5 and -3.
  ExpectPositions({{0, -5}, {0, -3}, {10, -5}, {10, -3}}, VerticesOf(beside));
}

TEST_F(TessellatorTest, InstructionHead) {
  IntPath path{{0, 0, 0}, {10, 0, 0}};
  GeometryInstance<float>* strip = Instance(scene::kGeometryTypeTriangleStrip);
  ASSERT_EQ(kErrNone, tessellator_->TessellateInstruction(&path, strip, style_));
  const auto v = VerticesOf(strip);
  ASSERT_EQ(3u, v.size());
  // The head starts at the path's last point and follows its direction: the base reaches one width
  // to each side and the tip lies two widths ahead, at 10 + 4.
  ExpectPositions({{10, 2}, {10, -2}, {14, 0}}, v);
  // The style's green is 20, so the head takes its colour from elsewhere than the style.
  EXPECT_EQ(255, v[0].color.green);
  EXPECT_EQ(0.245f, tessellator_->GetVA());
}

TEST_F(TessellatorTest, LineQuadIntoAVertexList) {
  Tessellator<int32_t>::VertexArray vertices(4, 4);
  tessellator_->SetTextureCoordinates(0, 0, 1, 1);
  // The style comes from the last operation.
  IntPath one{{0, 0, 0}};
  // One point adds no geometry but still stores the style, which gives the next call its width of
  // 2. TessellateLine has no style parameter, so without this step it would have nothing set by
  // the test to work from.
  ASSERT_EQ(kErrNone, tessellator_->TessellatePath(&one, Instance(scene::kGeometryTypeTriangleStrip), style_));
  ASSERT_EQ(kErrNone, tessellator_->TessellateLine(V3(0, 0, 0), V3(0, 10, 0), &vertices));
  ASSERT_EQ(4u, vertices.Count());
  // The line runs along +y, so its left side is -x. The first pair lies at x = -1 and x = 1, half
  // the width from the line.
  EXPECT_EQ(-1, vertices[0].x);
  EXPECT_EQ(1, vertices[1].x);
  // The second pair closes the quad at the far end of the line.
  EXPECT_EQ(10, vertices[3].y);
}

}  // namespace
}  // namespace graphics
}  // namespace libqeld
