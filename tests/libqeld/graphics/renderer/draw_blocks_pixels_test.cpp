// Drawn on Mesa llvmpipe in a 128 x 128 frame: a geometry far larger than
// the view (tessellated roads in one strip with its bridges, a triangle
// list, an indexed one) is drawn through its runs, leaving out those the
// camera cannot see, and again whole (its runs dropped): under orthographic
// windows over parts of it and edges of it, and perspective cameras that
// look across it, tilted, from inside it and from beyond its edge, with
// blending (so every overlap's order shows) and with back faces culled (so
// a strip's winding shows), the two frames are the same to the bit.
#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "libqeld/graphics/renderer/gles20/draw_blocks.h"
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

  static math::Matrix4D Projection(const View& view) {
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

  std::vector<uint8_t> Frame(scene::VisualSceneNode<float>* node, const View& view) {
    engine()->SetProjection(Projection(view));
    renderer::RenderState state;
    state.color_write = 1;
    state.blending = 1;
    state.cull_face = view.cull_back ? 1 : 0;
    engine()->SetRenderState(state);
    engine()->Clear({0, 0, 0, 255});
    engine()->BeginRendering();
    EXPECT_EQ(kErrNone, node->Render());
    engine()->EndRendering();
    return Environment().ReadPixels();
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
    const std::vector<uint8_t> runs = Frame(node, view);
    const int draws = Record().Count("glDrawArrays") + Record().Count("glDrawElements");
    if (draws != 1) ++partial_views;
    // Whole.
    geometry->SetDrawBlocks(nullptr, 0, 0);
    const std::vector<uint8_t> whole = Frame(node, view);
    ASSERT_EQ(whole.size(), runs.size());
    size_t differing = 0;
    size_t lit = 0;
    for (size_t i = 0; i < whole.size(); i += 4) {
      differing += std::equal(&whole[i], &whole[i] + 4, &runs[i]) ? 0 : 1;
      lit += whole[i] != 0 ? 1 : 0;
    }
    EXPECT_EQ(0u, differing) << lit << " pixels lit, " << draws << " draws through the runs";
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

}  // namespace
}  // namespace testing
}  // namespace graphics
}  // namespace libqeld
