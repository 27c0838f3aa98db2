// Drawn on Mesa llvmpipe in a 128 x 128 frame: the tessellated bands cover
// what they must and nothing beyond their shape, bridged paths leave the
// space between them empty; a rendered camera hands its matrices and
// viewport to the engine, and culled nodes off the ground draw nothing,
// while a leaf node draws the part of its edges that runs on beyond its box.
#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/content_rendering_nodes.h"
#include "libqeld/graphics/scene/rtc_rendering_node.h"
#include "libqeld/graphics/tessellator.h"
#include "tests/libqeld/graphics/renderer/gl_test_support.h"

namespace libqeld {
namespace graphics {
namespace testing {
namespace {

using Point = geometry::Point3D<float>;
using Polyline = std::vector<Point>;

class FloatPath : public geometry::Path<float> {
 public:
  explicit FloatPath(const Polyline& points) {
    EXPECT_EQ(kErrNone, Construct(static_cast<uint32_t>(points.size())));
    for (const Point& p : points) AddPoint(p);
  }
};

double SegmentDistance(double px, double py, const Point& a, const Point& b, double* along) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / length2 : 0;
  *along = t;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

// A random walk with segments of at least `min_length` and turns of at most
// `max_turn` degrees, inside [20, 108]^2.
Polyline RandomWalk(std::mt19937* random, int points, float min_length, float max_turn) {
  std::uniform_real_distribution<float> turn(-max_turn, max_turn);
  std::uniform_real_distribution<float> length(min_length, min_length * 1.6f);
  std::uniform_real_distribution<float> start(40, 88);
  std::uniform_real_distribution<float> angle0(0, 360);
  for (;;) {
    Polyline walk = {{start(*random), start(*random), 0}};
    float angle = angle0(*random);
    bool inside = true;
    for (int i = 1; i < points && inside; ++i) {
      if (i > 1) angle += turn(*random);
      const float r = angle * 3.14159265f / 180;
      const float l = length(*random);
      const Point next = {walk.back().x + l * std::cos(r), walk.back().y + l * std::sin(r), 0};
      inside = next.x > 20 && next.x < 108 && next.y > 20 && next.y < 108;
      walk.push_back(next);
    }
    if (inside) return walk;
  }
}

class TessellationPixelsTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    tessellator_ = new Tessellator<float>();
    ASSERT_EQ(kErrNone, tessellator_->Construct());
    math::Matrix4D projection;
    projection.Orthographic2D(0, kSize, 0, kSize);
    engine()->SetProjection(projection);
  }

  // Draws the paths white on black, one strip instance.
  template <class Tessellate>
  void DrawPaths(const std::vector<Polyline>& paths, Tessellate tessellate) {
    auto* geometry = new scene::GeometryInstance<float>();
    ASSERT_EQ(kErrNone, geometry->Construct(scene::kGeometryTypeTriangleStrip, kVertexTypeP2F, 64u));
    geometry->SetColor({255, 255, 255, 255});
    for (const Polyline& points : paths) {
      FloatPath path(points);
      ASSERT_EQ(kErrNone, tessellate(&path, geometry));
    }
    auto* node = new scene::VisualSceneNode<float>();
    node->SetGeometryInstance(geometry);
    renderer::RenderState state;
    state.color_write = 1;
    engine()->SetRenderState(state);
    engine()->Clear({0, 0, 0, 255});
    Draw(engine(), node);
    pixels_ = Environment().ReadPixels();
    node->Unload();
    delete node;
  }
  // A perspective camera (52 degrees, distances 1 to 2000) over the whole
  // frame, at (x, y, altitude), looking straight down.
  void LookStraightDown(scene::CameraSceneNode* camera, double x, double y, double altitude) {
    ASSERT_EQ(kErrNone, camera->Construct());
    camera->SetPerspective(true);
    camera->SetFieldOfView(52);
    camera->SetDistances(1, 2000);
    Rectangle viewport;
    viewport.width = kSize;
    viewport.height = kSize;
    camera->SetViewport(viewport);
    math::Matrix4D projection;
    projection.Perspective(52, 1, 1, 2000);
    camera->SetProjection(projection);
    camera->SetPosition(x, y, altitude);
    camera->SetAutoTiltMode(scene::CameraSceneNode::kAutoTiltOff);
  }
  bool Drawn(int x, int y) const { return pixels_[(static_cast<size_t>(y) * kSize + x) * 4] > 127; }

  // Every pixel centre that `must` accepts is drawn; none farther than
  // `beyond` from all paths is.
  template <class Must>
  void CheckCoverage(const std::vector<Polyline>& paths, Must must, double beyond) {
    int missing = 0;
    int stray = 0;
    int drawn = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const double px = x + 0.5;
        const double py = y + 0.5;
        double nearest = 1e9;
        bool required = false;
        for (const Polyline& path : paths) {
          for (size_t i = 0; i + 1 < path.size(); ++i) {
            double along = 0;
            const double d = SegmentDistance(px, py, path[i], path[i + 1], &along);
            nearest = std::min(nearest, d);
            required = required || must(d, along);
          }
        }
        drawn += Drawn(x, y) ? 1 : 0;
        if (required && !Drawn(x, y)) ++missing;
        if (nearest > beyond && Drawn(x, y)) ++stray;
      }
    }
    EXPECT_EQ(0, missing);
    EXPECT_EQ(0, stray);
    EXPECT_GT(drawn, 50);
  }

  // Its scratch list lives in the memory manager's graphics share.
  void TearDown() override {
    delete tessellator_;
    GlTest::TearDown();
  }

  Tessellator<float>* tessellator_ = nullptr;
  std::vector<uint8_t> pixels_;
};

TEST_F(TessellationPixelsTest, MitredBandsStayWithinTheirShape) {
  std::mt19937 random(21);
  Tessellator<float>::Style style;
  style.width = 12;
  const double h = 6;
  for (int k = 0; k < 6; ++k) {
    const std::vector<Polyline> paths = {RandomWalk(&random, 2 + k % 4, 3 * h, 90)};
    DrawPaths(paths, [&](const geometry::Path<float>* path, scene::GeometryInstance<float>* geometry) {
      return tessellator_->TessellatePathV2(path, geometry, style, 4);
    });
    CheckCoverage(paths, [&](double d, double) { return d <= h - 1; }, h * std::sqrt(2.0) + 1);
  }
}

TEST_F(TessellationPixelsTest, CapsuleBandsStayWithinTheirShape) {
  std::mt19937 random(5);
  Tessellator<float>::Style style;
  style.width = 8;
  const double h = 4;
  for (int k = 0; k < 6; ++k) {
    const std::vector<Polyline> paths = {RandomWalk(&random, 2 + k % 4, 3 * h, 150)};
    DrawPaths(paths, [&](const geometry::Path<float>* path, scene::GeometryInstance<float>* geometry) {
      return tessellator_->TessellatePath(path, geometry, style);
    });
    // Beside a segment the band reaches 1.5 h; past the ends h.
    CheckCoverage(
        paths, [&](double d, double along) { return d <= h - 1 || (d <= 1.5 * h - 1 && along >= 0 && along <= 1); },
        1.81 * h + 1);
  }
}

TEST_F(TessellationPixelsTest, BridgedPathsLeaveTheGapEmpty) {
  Tessellator<float>::Style style;
  style.width = 6;
  const double h = 3;
  const std::vector<Polyline> paths = {{{10, 20, 0}, {60, 20, 0}}, {{100, 100, 0}, {110, 60, 0}},
                                       {{20, 110, 0}, {30, 70, 0}}};
  for (bool mitred : {false, true}) {
    DrawPaths(paths, [&](const geometry::Path<float>* path, scene::GeometryInstance<float>* geometry) {
      return mitred ? tessellator_->TessellatePathV2(path, geometry, style, 4)
                    : tessellator_->TessellatePath(path, geometry, style);
    });
    CheckCoverage(paths, [&](double d, double) { return d <= h - 1; }, 1.81 * h + 1);
  }
}

TEST_F(TessellationPixelsTest, RenderedCameraHandsOverItsMatricesAndViewport) {
  scene::CameraSceneNode camera(11);
  ASSERT_NO_FATAL_FAILURE(LookStraightDown(&camera, 5000, 5000, 100));
  Rectangle viewport;
  viewport.width = kSize;
  viewport.height = kSize;
  // A quad on the ground under the camera, and one far off the ground
  // rectangle; both 40 units across.
  auto* near_node = new scene::CulledRTCRenderingNode(5000, 5000, 0, math::Aabb2D<int32_t>(4980, 4980, 5020, 5020));
  auto* far_node = new scene::CulledRTCRenderingNode(90000, 5000, 0, math::Aabb2D<int32_t>(89980, 4980, 90020, 5020));
  for (scene::CulledRTCRenderingNode* node : {near_node, far_node}) {
    scene::VisualSceneNode<float>* quad = MakeQuad(kVertexTypeP2F, 0, [](int, Vertex* v) {
      v->x *= 20;
      v->y *= 20;
    });
    quad->GetGeometryInstance()->SetColor({0, 255, 0, 255});
    ASSERT_EQ(kErrNone, node->Load(quad));
    ASSERT_EQ(kErrNone, camera.AddChild(node));
  }
  ASSERT_EQ(kErrNone, camera.Update(&camera, nullptr));
  EXPECT_TRUE(near_node->IsVisible());
  EXPECT_FALSE(far_node->IsVisible());
  renderer::RenderState state;
  state.color_write = 1;
  engine()->SetRenderState(state);
  glViewport(0, 0, 1, 1);
  Record().Clear();
  engine()->Clear({0, 0, 0, 0});
  engine()->BeginRendering();
  ASSERT_EQ(kErrNone, camera.Render());
  engine()->EndRendering();
  EXPECT_EQ(1, Record().Count("glViewport"));
  EXPECT_EQ(1u, engine()->GetDrawCallCount());
  EXPECT_EQ(camera.GetContext().projection, engine()->GetProjection());
  EXPECT_EQ(camera.GetTransformation(), engine()->GetView());
  EXPECT_EQ(viewport, engine()->GetViewport());
  EXPECT_TRUE(PixelNear(Environment().PixelAt(kSize / 2, kSize / 2), {0, 255, 0, 255}, 0));
  // An unchanged viewport is not set again.
  Record().Clear();
  engine()->BeginRendering();
  ASSERT_EQ(kErrNone, camera.Render());
  engine()->EndRendering();
  EXPECT_EQ(0, Record().Count("glViewport"));
  camera.Unload();
}

// A road leaf holds the edges that start in it, and an edge may run on far
// beyond the leaf's box. Looking straight down at a stretch of such an edge,
// with the leaf's box out of view, the edge is drawn, whether it reached
// the leaf node through a slot or as a child; a leaf whose edge stays in its
// box is culled there.
TEST_F(TessellationPixelsTest, ALeafNodeDrawsItsEdgeBeyondItsBox) {
  scene::CameraSceneNode camera(11);
  // About 100 units of ground in view, around (5000, 5000).
  ASSERT_NO_FATAL_FAILURE(LookStraightDown(&camera, 5000, 5000, 100));
  ASSERT_EQ(kErrNone, camera.Update(&camera, nullptr));
  map::QuadTreeLeaf leaf;
  leaf.box = math::Aabb2D<int32_t>(0, 4900, 200, 5100);
  ASSERT_FALSE(camera.IsVisible(leaf.box));
  struct Case {
    const char* name;
    float end_x;  // the edge runs east along y = 5000 from the leaf's centre
    bool as_child;
    bool drawn;
  } cases[] = {
      {"edge into the view, in a slot", 5100, false, true},
      {"edge into the view, as a child", 5100, true, true},
      {"edge inside its box", 180, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* node = new scene::LeafRenderingNode(100, 5000, 0, leaf);
    auto* geometry = new scene::GeometryInstance<float>();
    ASSERT_EQ(kErrNone, geometry->Construct(scene::kGeometryTypeTriangleStrip, kVertexTypeP2F, 64u));
    geometry->SetColor({0, 255, 0, 255});
    Tessellator<float>::Style style;
    style.width = 20;
    style.offset = Tessellator<float>::Vector(-100, -5000, 0);
    FloatPath path({{100, 5000, 0}, {c.end_x, 5000, 0}});
    ASSERT_EQ(kErrNone, tessellator_->TessellatePathV2(&path, geometry, style, 4));
    auto* content = new scene::VisualSceneNode<float>();
    content->SetGeometryInstance(geometry);
    ASSERT_EQ(kErrNone, c.as_child ? node->Load(content) : node->LoadContent(18, 0, content));
    ASSERT_EQ(kErrNone, node->Update(&camera, &camera));
    EXPECT_EQ(c.drawn, node->IsVisible());
    renderer::RenderState state;
    state.color_write = 1;
    engine()->SetRenderState(state);
    engine()->Clear({0, 0, 0, 0});
    engine()->BeginRendering();
    ASSERT_EQ(kErrNone, engine()->Render(&camera));
    ASSERT_EQ(kErrNone, c.as_child ? node->Render() : node->RenderContent(18, 0));
    engine()->EndRendering();
    EXPECT_EQ(c.drawn ? 1u : 0u, engine()->GetDrawCallCount());
    EXPECT_TRUE(PixelNear(Environment().PixelAt(kSize / 2, kSize / 2), {0, c.drawn ? 255 : 0, 0, c.drawn ? 255 : 0}, 0));
    // Without content the node is culled by its box again.
    node->Unload();
    EXPECT_EQ(leaf.box, node->GetCullBox());
    delete node;
  }
}

}  // namespace
}  // namespace testing
}  // namespace graphics
}  // namespace libqeld
