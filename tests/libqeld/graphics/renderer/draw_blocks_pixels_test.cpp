// Drawn on Mesa llvmpipe in a 128 x 128 frame: a geometry far larger than
// the view (tessellated roads in one strip with its bridges, a triangle
// list, an indexed one) is drawn through its runs, leaving out those the
// camera cannot see, and again whole (its runs dropped): under orthographic
// windows over parts of it and edges of it, and perspective cameras that
// look across it, tilted, from inside it and from beyond its edge, with
// blending (so every overlap's order shows) and with back faces culled (so
// a strip's winding shows), the two frames are the same to the bit.
//
// Roads tessellated into one strip in the order a map lists them (pieces
// of a grid's rows, crossing and meeting, in no order of place, and paths
// that add nothing) and the same strip with its pieces put in ground order
// (OrderStripPieces) draw the same pixels to the bit, in one translucent
// colour with blending and no depth test or culling (as road casings and
// fills are drawn), through the runs; the ordered strip's runs are far
// smaller, and starts that do not describe the strip leave it as it was.
//
// The faster clip-volume tests answer as the plain corner-by-corner ones.
#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "libqeld/graphics/renderer/gles20/draw_blocks.h"
#include "libqeld/graphics/strip_order.h"
#include "libqeld/graphics/tessellator.h"
#include "tests/libqeld/graphics/renderer/gl_test_support.h"

namespace libqeld {
namespace graphics {
namespace testing {
namespace {

using Point = geometry::Point3D<float>;

class FloatPath : public geometry::Path<float> {
 public:
  explicit FloatPath(const std::vector<Point>& points) {
    EXPECT_EQ(kErrNone, Construct(static_cast<uint32_t>(points.size())));
    for (const Point& p : points) AddPoint(p);
  }
};

// The ground the geometry covers: [-kReach, kReach]^2 around the frame's
// middle (64, 64).
constexpr float kReach = 1500;

enum class Kind { kStrip, kList, kIndexed };

struct View {
  const char* name;
  bool perspective;
  // Orthographic: the window's corner and side; perspective: eye and the
  // point looked at.
  float a[3];
  float b[3];
  bool cull_back;
};

const View kViews[] = {
    {"the middle", false, {0, 0, 0}, {128, 0, 0}, false},
    {"a corner of it", false, {-1400, -1400, 0}, {128, 0, 0}, false},
    {"across its edge", false, {1440, 200, 0}, {128, 0, 0}, false},
    {"outside it", false, {4000, 4000, 0}, {128, 0, 0}, false},
    {"zoomed in", false, {300, -200, 0}, {9, 0, 0}, false},
    {"zoomed out over all", false, {-2000, -2000, 0}, {4000, 0, 0}, false},
    {"back faces culled", false, {-200, 100, 0}, {256, 0, 0}, true},
    {"straight down", true, {64, 64, 300}, {64, 64, 0}, false},
    {"tilted across it", true, {0, -900, 120}, {300, 400, 0}, false},
    {"low from inside", true, {500, 500, 8}, {900, 520, 0}, false},
    {"from beyond its edge", true, {-2600, 0, 200}, {0, 0, 0}, false},
    {"tilted, back faces culled", true, {-300, -300, 150}, {200, 300, 0}, true},
};

math::Matrix4D Projection(const View& view) {
  math::Matrix4D projection;
  if (!view.perspective) {
    projection.Orthographic2D(view.a[0], view.a[0] + view.b[0], view.a[1], view.a[1] + view.b[0]);
    return projection;
  }
  math::Matrix4D lens;
  lens.Perspective(52, 1, 1, 5000);
  math::Matrix4D look;
  look.LookAt(math::Vector3D<float>(view.a[0], view.a[1], view.a[2]),
              math::Vector3D<float>(view.b[0], view.b[1], view.b[2]), math::Vector3D<float>(0, 0, 1));
  projection.Multiply(lens, look);
  return projection;
}

// The node drawn under the view, blended, on black.
std::vector<uint8_t> Frame(renderer::gles20::RenderingEngine* engine, scene::VisualSceneNode<float>* node,
                           const View& view) {
  engine->SetProjection(Projection(view));
  renderer::RenderState state;
  state.color_write = 1;
  state.blending = 1;
  state.cull_face = view.cull_back ? 1 : 0;
  engine->SetRenderState(state);
  engine->Clear({0, 0, 0, 255});
  engine->BeginRendering();
  EXPECT_EQ(kErrNone, node->Render());
  engine->EndRendering();
  return Environment().ReadPixels();
}

// How many pixels differ between two frames.
size_t Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  EXPECT_EQ(a.size(), b.size());
  size_t differing = 0;
  for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
    differing += std::equal(&a[i], &a[i] + 4, &b[i]) ? 0 : 1;
  }
  return differing;
}

size_t Lit(const std::vector<uint8_t>& frame) {
  size_t lit = 0;
  for (size_t i = 0; i < frame.size(); i += 4) lit += frame[i] != 0 ? 1 : 0;
  return lit;
}

class DrawBlocksPixelsTest : public GlTest, public ::testing::WithParamInterface<Kind> {
 protected:
  // The roads (random walks) and small triangles of the geometry.
  scene::GeometryInstance<float>* MakeGeometry(Kind kind) {
    std::mt19937 random(92);
    std::uniform_real_distribution<float> where(64 - kReach, 64 + kReach);
    std::uniform_real_distribution<float> turn(-40, 40);
    std::uniform_real_distribution<float> angle0(0, 360);
    auto* geometry = new scene::GeometryInstance<float>();
    if (kind == Kind::kStrip) {
      EXPECT_EQ(kErrNone, geometry->Construct(scene::kGeometryTypeTriangleStrip, kVertexTypeP2F, 64u));
      Tessellator<float> tessellator;
      EXPECT_EQ(kErrNone, tessellator.Construct());
      Tessellator<float>::Style style;
      style.width = 7;
      for (int road = 0; road < 300; ++road) {
        std::vector<Point> points = {{where(random), where(random), 0}};
        float angle = angle0(random);
        for (int i = 0; i < 8; ++i) {
          angle += turn(random);
          const float r = angle * 3.14159265f / 180;
          points.push_back({points.back().x + 40 * std::cos(r), points.back().y + 40 * std::sin(r), 0});
        }
        FloatPath path(points);
        EXPECT_EQ(kErrNone, tessellator.TessellatePathV2(&path, geometry, style, 4));
      }
      return geometry;
    }
    const bool indexed = kind == Kind::kIndexed;
    EXPECT_EQ(kErrNone, geometry->Construct(indexed ? scene::kGeometryTypeIndexedTriangles : scene::kGeometryTypeTriangles,
                                            kVertexTypeP2F, 64u, 64u));
    // Along random walks, fifty triangles each, as a road's triangles lie.
    std::uniform_real_distribution<float> corner(-30, 30);
    float x = 0;
    float y = 0;
    float angle = 0;
    for (int triangle = 0; triangle < 4000; ++triangle) {
      if (triangle % 50 == 0) {
        x = where(random);
        y = where(random);
        angle = angle0(random);
      }
      angle += turn(random);
      x += 25 * std::cos(angle * 3.14159265f / 180);
      y += 25 * std::sin(angle * 3.14159265f / 180);
      for (int k = 0; k < 3; ++k) {
        Vertex v;
        v.x = x + corner(random);
        v.y = y + corner(random);
        // Some triangles with two equal corners, as strips bridge roads.
        if (triangle % 7 == 0 && k == 2) v.x = x, v.y = y;
        if (triangle % 7 == 0 && k == 0) v.x = x, v.y = y;
        EXPECT_EQ(kErrNone, geometry->GetVertexBuffer()->AddVertex(v));
      }
      if (indexed) {
        for (int k = 0; k < 3; ++k) {
          // Corners taken out of order, so that a run reaches far vertices.
          const uint32_t at = static_cast<uint32_t>(triangle * 3 + (k + triangle) % 3);
          EXPECT_EQ(kErrNone, geometry->GetIndexBuffer()->AddIndex(static_cast<uint16_t>(at)));
        }
      }
    }
    return geometry;
  }
};

TEST_P(DrawBlocksPixelsTest, RunsLeftOutChangeNoPixel) {
  auto* node = new scene::VisualSceneNode<float>();
  scene::GeometryInstance<float>* geometry = MakeGeometry(GetParam());
  geometry->SetColor({255, 200, 40, 90});
  node->SetGeometryInstance(geometry);
  ASSERT_TRUE(engine()->LoadNode(node));
  ASSERT_GT(geometry->GetDrawBlockCount(), 2 * scene::kDrawBlockGroup);
  const uint32_t count = geometry->GetDrawBlockCount();
  const uint32_t elements = geometry->GetDrawBlockElements();
  // The runs and their groups, made at the upload.
  const std::vector<scene::DrawBlock> made(
      geometry->GetDrawBlocks(),
      geometry->GetDrawBlocks() + count + (count + scene::kDrawBlockGroup - 1) / scene::kDrawBlockGroup);
  int partial_views = 0;
  for (const View& view : kViews) {
    SCOPED_TRACE(view.name);
    // Through the runs.
    scene::DrawBlock* kept = new scene::DrawBlock[made.size()];
    std::copy(made.begin(), made.end(), kept);
    geometry->SetDrawBlocks(kept, count, elements);
    Record().Clear();
    const std::vector<uint8_t> runs = Frame(engine(), node, view);
    const int draws = Record().Count("glDrawArrays") + Record().Count("glDrawElements");
    if (draws != 1) ++partial_views;
    // Whole.
    geometry->SetDrawBlocks(nullptr, 0, 0);
    const std::vector<uint8_t> whole = Frame(engine(), node, view);
    EXPECT_EQ(0u, Differing(whole, runs)) << Lit(whole) << " pixels lit, " << draws << " draws through the runs";
  }
  // Most views leave runs out.
  EXPECT_GE(partial_views, 8);
  node->Unload();
  delete node;
}

INSTANTIATE_TEST_SUITE_P(Kinds, DrawBlocksPixelsTest, ::testing::Values(Kind::kStrip, Kind::kList, Kind::kIndexed),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return std::string(info.param == Kind::kStrip  ? "Strip"
                                              : info.param == Kind::kList ? "List"
                                                                          : "Indexed");
                         });

// The roads: kRows rows of short pieces across [-kReach, kReach], every
// fifth piece bending into the next row so that roads cross, and a
// one-point path (nothing drawn) now and then; listed in a shuffled order,
// as a map lists its edges by something other than place.
std::vector<std::vector<Point>> ShuffledRoads() {
  constexpr int kRows = 40;
  std::mt19937 random(92);
  std::uniform_real_distribution<float> jitter(-12, 12);
  std::vector<std::vector<Point>> roads;
  const float step = 2 * kReach / kRows;
  for (int row = 0; row < kRows; ++row) {
    const float y = -kReach + step * (static_cast<float>(row) + 0.5f) + 64;
    for (int piece = 0; piece < kRows; ++piece) {
      const float x = -kReach + step * static_cast<float>(piece) + 64;
      std::vector<Point> points = {{x + jitter(random), y + jitter(random), 0}};
      if (piece % 11 != 3) {
        points.push_back({x + step / 2 + jitter(random), y + jitter(random), 0});
        points.push_back({x + step + jitter(random), y + (piece % 5 == 0 ? step : 0) + jitter(random), 0});
      }
      roads.push_back(points);
    }
  }
  std::shuffle(roads.begin(), roads.end(), random);
  return roads;
}

// The strip of `roads` as a road layer builds it, with the vertex count
// before each road in `starts`.
scene::GeometryInstance<float>* Tessellated(const std::vector<std::vector<Point>>& roads,
                                            std::vector<uint32_t>* starts) {
  auto* geometry = new scene::GeometryInstance<float>();
  EXPECT_EQ(kErrNone, geometry->Construct(scene::kGeometryTypeTriangleStrip, kVertexTypeP2F, 64u));
  Tessellator<float> tessellator;
  EXPECT_EQ(kErrNone, tessellator.Construct());
  Tessellator<float>::Style style;
  style.width = 9;
  for (const std::vector<Point>& road : roads) {
    starts->push_back(geometry->GetVertexBuffer()->GetCount());
    FloatPath path(road);
    EXPECT_EQ(kErrNone, tessellator.TessellatePathV2(&path, geometry, style, 4));
  }
  geometry->SetColor({255, 200, 40, 90});
  return geometry;
}

std::vector<uint8_t> Bytes(const scene::GeometryInstance<float>& geometry) {
  const auto* data = static_cast<const uint8_t*>(geometry.GetVertexBuffer()->GetData());
  return std::vector<uint8_t>(
      data, data + static_cast<size_t>(geometry.GetVertexBuffer()->GetCount()) * geometry.GetStride());
}

// The area of the runs' boxes summed.
double RunArea(const scene::GeometryInstance<float>& geometry) {
  double area = 0;
  for (uint32_t i = 0; i < geometry.GetDrawBlockCount(); ++i) {
    const scene::DrawBlock& block = geometry.GetDrawBlocks()[i];
    if (block.empty) continue;
    area += static_cast<double>(block.box.Max().x - block.box.Min().x) *
            static_cast<double>(block.box.Max().y - block.box.Min().y);
  }
  return area;
}

using StripOrderPixelsTest = GlTest;

TEST_F(StripOrderPixelsTest, GroundOrderDrawsTheSamePixels) {
  const std::vector<std::vector<Point>> roads = ShuffledRoads();
  std::vector<uint32_t> starts;
  auto* in_map_order = new scene::VisualSceneNode<float>();
  in_map_order->SetGeometryInstance(Tessellated(roads, &starts));
  std::vector<uint32_t> again;
  auto* in_ground_order = new scene::VisualSceneNode<float>();
  scene::GeometryInstance<float>* ordered = Tessellated(roads, &again);
  in_ground_order->SetGeometryInstance(ordered);
  ASSERT_EQ(starts, again);
  const std::vector<uint8_t> before = Bytes(*ordered);
  ASSERT_EQ(kErrNone, OrderStripPieces(ordered, starts.data(), static_cast<uint32_t>(starts.size())));
  // The same vertices, in another order.
  const std::vector<uint8_t> after = Bytes(*ordered);
  ASSERT_EQ(before.size(), after.size());
  EXPECT_NE(before, after);

  ASSERT_TRUE(engine()->LoadNode(in_map_order));
  ASSERT_TRUE(engine()->LoadNode(in_ground_order));
  scene::GeometryInstance<float>* plain = in_map_order->GetGeometryInstance();
  ASSERT_GT(plain->GetDrawBlockCount(), 2 * scene::kDrawBlockGroup);
  ASSERT_EQ(plain->GetDrawBlockCount(), ordered->GetDrawBlockCount());
  // Runs of neighbouring roads: a tenth of the area or less.
  EXPECT_LT(RunArea(*ordered) * 10, RunArea(*plain)) << RunArea(*ordered) << " against " << RunArea(*plain);

  int lit_views = 0;
  for (const View& view : kViews) {
    // A piece's triangles may change winding with its place: the caller
    // orders only strips drawn without culling.
    if (view.cull_back) continue;
    SCOPED_TRACE(view.name);
    const std::vector<uint8_t> expected = Frame(engine(), in_map_order, view);
    const std::vector<uint8_t> drawn = Frame(engine(), in_ground_order, view);
    EXPECT_EQ(0u, Differing(expected, drawn)) << Lit(expected) << " pixels lit";
    lit_views += Lit(expected) > 0 ? 1 : 0;
  }
  EXPECT_GE(lit_views, 7);
  in_map_order->Unload();
  in_ground_order->Unload();
  delete in_map_order;
  delete in_ground_order;
}

TEST_F(StripOrderPixelsTest, StartsThatDoNotDescribeTheStripLeaveIt) {
  std::vector<uint32_t> starts;
  scene::GeometryInstance<float>* geometry = Tessellated(ShuffledRoads(), &starts);
  const std::vector<uint8_t> before = Bytes(*geometry);
  const uint32_t total = geometry->GetVertexBuffer()->GetCount();
  std::vector<uint32_t> descending = starts;
  std::swap(descending[5], descending[6]);
  std::vector<uint32_t> late_first = starts;
  late_first[0] = 1;
  std::vector<uint32_t> beyond = starts;
  beyond.back() = total + 1;
  std::vector<uint32_t> no_bridge = starts;
  // A piece of one vertex cannot hold its bridge.
  no_bridge[7] = no_bridge[8] - 1;
  const struct {
    const char* name;
    std::vector<uint32_t> starts;
  } cases[] = {
      {"descending", descending},
      {"a first path that does not start the strip", late_first},
      {"beyond the strip", beyond},
      {"a piece too short for its bridge", no_bridge},
      {"one piece", {0}},
      {"none", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kErrNone, OrderStripPieces(geometry, c.starts.data(), static_cast<uint32_t>(c.starts.size())));
    EXPECT_EQ(before, Bytes(*geometry));
  }
  geometry->Release();
}

// The clip-volume tests corner by corner, each corner's clip coordinates
// worked out whole: the answers the faster tests must give. `outside`:
// every corner beyond one plane; `inside`: every corner inside every plane.
void CornerByCorner(const math::Matrix4D& mvp, const math::Aabb3D<float>& box, bool* outside, bool* inside) {
  const math::Vector3D<float>& low = box.Min();
  const math::Vector3D<float>& high = box.Max();
  bool beyond[6] = {true, true, true, true, true, true};
  *inside = true;
  for (int corner = 0; corner < 8; ++corner) {
    const double point[3] = {(corner & 1) != 0 ? high.x : low.x, (corner & 2) != 0 ? high.y : low.y,
                             (corner & 4) != 0 ? high.z : low.z};
    double clip[4];
    double magnitude[4];
    for (int row = 0; row < 4; ++row) {
      clip[row] = mvp(row, 3);
      magnitude[row] = std::fabs(clip[row]);
      for (int column = 0; column < 3; ++column) {
        const double term = static_cast<double>(mvp(row, column)) * point[column];
        clip[row] += term;
        magnitude[row] += std::fabs(term);
      }
    }
    for (int axis = 0; axis < 3; ++axis) {
      const double margin = 1e-4 * (magnitude[axis] + magnitude[3]);
      if (!(clip[3] + clip[axis] < -margin)) beyond[2 * axis] = false;
      if (!(clip[3] - clip[axis] < -margin)) beyond[2 * axis + 1] = false;
      if (!(clip[3] + clip[axis] > margin) || !(clip[3] - clip[axis] > margin)) *inside = false;
    }
  }
  *outside = std::find(beyond, beyond + 6, true) != beyond + 6;
}

TEST(ClipVolumeTest, SameAnswersAsCornerByCorner) {
  std::mt19937 random(92);
  std::uniform_real_distribution<float> where(-3000, 3000);
  std::uniform_real_distribution<float> extent(0, 400);
  int outside = 0;
  int inside = 0;
  for (const View& view : kViews) {
    SCOPED_TRACE(view.name);
    const math::Matrix4D mvp = Projection(view);
    for (int i = 0; i < 4000; ++i) {
      const math::Vector3D<float> low(where(random), where(random), i % 3 == 0 ? where(random) / 10 : 0);
      // Flat boxes (as roads lie), boxes with height, and points.
      const float height = i % 3 == 0 ? extent(random) : 0;
      const float side = i % 5 == 0 ? 0 : extent(random);
      math::Aabb3D<float> box(low);
      box.AddPoint(math::Vector3D<float>(low.x + side, low.y + extent(random) * (side > 0 ? 1 : 0), low.z + height));
      bool expected_outside = false;
      bool expected_inside = false;
      CornerByCorner(mvp, box, &expected_outside, &expected_inside);
      ASSERT_EQ(expected_outside, renderer::gles20::OutsideClipVolume(mvp, box)) << i;
      ASSERT_EQ(expected_inside, renderer::gles20::InsideClipVolume(mvp, box)) << i;
      outside += expected_outside ? 1 : 0;
      inside += expected_inside ? 1 : 0;
    }
  }
  EXPECT_GT(outside, 1000);
  EXPECT_GT(inside, 100);
}

}  // namespace
}  // namespace testing
}  // namespace graphics
}  // namespace libqeld
