// The buildings layer on Mesa llvmpipe over a buildings product the test
// kit writes: shading of roofs and walls in the built mesh, the roof drawn
// through the off-screen target, and the nodes following the products.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "libqeld/graphics/scene/animator.h"
#include "libqeld/proxy/buildings_layer_proxy.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "tests/libqeld/graphics/renderer/gl_test_support.h"
#include "tools/testkit/content_products.h"

namespace libqeld {
namespace proxy {
namespace {

using graphics::testing::GlTest;

uint64_t g_now = 0;
uint64_t TestClock() { return g_now; }

class BuildingsLayerProxyTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    g_now = 1000000;
    graphics::scene::Animator::SetClock(&TestClock);
    view_ = std::make_unique<MapProxyST>();
    layer_ = std::make_unique<BuildingsLayerProxy>();
    ASSERT_EQ(kErrNone, view_->Construct(nullptr));
    ASSERT_EQ(kErrNone, view_->SetViewport(0, 0, kSize, kSize, true));
    ASSERT_EQ(kErrNone, view_->SetPerspective3d(false));
    ASSERT_EQ(kErrNone, view_->InitGraphics());
    // A grey of full opacity: the overlay shows the target's pixels as drawn.
    ASSERT_EQ(kErrNone, view_->GetColorScheme()->SetFeatureTypeColors(
                            libutils::VornString<>("PolygonGeometry_kBuilding"), {200, 200, 200, 255}, {0, 0, 0, 0}));
    ASSERT_EQ(kErrNone, layer_->Construct(nullptr, view_.get()));
    ASSERT_EQ(kErrNone, layer_->InitGraphics());
  }
  void TearDown() override {
    if (layer_ != nullptr) layer_->ReleaseGraphics();
    for (products::File* file : files_) {
      view_->GetMapManager()->Unload(file);
      file->Release();
    }
    layer_.reset();
    view_.reset();
    graphics::scene::Animator::SetClock(nullptr);
    GlTest::TearDown();
  }

  // One square building, 200 x 200 map units around (512, 512), 40 high:
  // roof, the south wall (facing y) and the east wall (facing x).
  products::File* AddHouse() {
    testkit::BuildingsProductBuilder builder(1024, 1024, 0, 0, 1, 1);
    testkit::BuildingsHeaderValues header;
    header.max_outline_points = 4;
    header.max_triangles = 6;
    builder.Header(header);
    testkit::BuildingRecord house;
    house.height = 40;
    house.outline_deltas = {{412, 412}, {200, 0}, {0, 200}, {-200, 0}};
    house.indices = {0, 1, 2, 0, 2, 3, 4, 5, 1, 4, 1, 0, 5, 6, 2, 5, 2, 1};
    builder.Leaf(0, 0, "", 1, {house});
    products::File* file = CreateOk(Write(builder.Product("houses")), 3);
    EXPECT_NE(nullptr, file);
    if (file == nullptr) return nullptr;
    files_.push_back(file);
    EXPECT_EQ(kErrNone, view_->GetMapManager()->Load(file));
    EXPECT_EQ(kErrNone, layer_->Load(file));
    return file;
  }

  void Frame() {
    const double target[3] = {512, 512, 40};
    ASSERT_EQ(kErrNone, view_->SetupPositionAnimation(0, target, 0));
    ASSERT_EQ(kErrNone, view_->Update());
    ASSERT_EQ(kErrNone, layer_->Update());
    engine()->Clear({0, 0, 0, 255});
    engine()->BeginRendering();
    ASSERT_EQ(kErrNone, layer_->Render());
    engine()->EndRendering();
  }

  std::unique_ptr<MapProxyST> view_;
  std::unique_ptr<BuildingsLayerProxy> layer_;
  std::vector<products::File*> files_;
};

TEST_F(BuildingsLayerProxyTest, RoofAndWallsAreShadedByTheirFacing) {
  ASSERT_NE(nullptr, AddHouse());
  Frame();
  ASSERT_EQ(1u, layer_->GetLeafNodes().size());
  graphics::scene::VisualSceneNode<float>* mesh = BuildingsLayerProxy::MeshOf(layer_->GetLeafNodes().front());
  ASSERT_NE(nullptr, mesh);
  // The engine keeps no main-memory copy of an uploaded mesh: 18 vertices,
  // two triangles each of roof, south wall and east wall.
  EXPECT_EQ(18u, mesh->GetGeometryInstance()->GetVertexBuffer()->GetCount());

  // Through the off-screen target: after the fade and the rise the roof
  // shows in its shade at the view centre, nothing around the house.
  g_now += 2000000;
  Frame();
  Frame();
  KeepFrame();
  const std::vector<uint8_t> roof = graphics::testing::Environment().PixelAt(kSize / 2, kSize / 2);
  EXPECT_NEAR(187, roof[0], 1);
  EXPECT_NEAR(187, roof[1], 1);
  EXPECT_NEAR(187, roof[2], 1);
  const std::vector<uint8_t> corner = graphics::testing::Environment().PixelAt(0, 0);
  EXPECT_EQ(0, corner[0] + corner[1] + corner[2]);
}

TEST_F(BuildingsLayerProxyTest, TrianglesAreShadedByHowTheyFaceTheLight) {
  // The house's own triangles (relative to its leaf centre, 40 high).
  struct Case {
    const char* face;
    math::Vector3D<float> a, b, c;
    int shade;
  };
  const Case cases[] = {
      {"roof", {-100, -100, 40}, {100, -100, 40}, {100, 100, 40}, 187},
      {"south wall", {-100, -100, 0}, {100, -100, 0}, {100, -100, 40}, 80},
      {"east wall", {100, -100, 0}, {100, 100, 0}, {100, 100, 40}, 133},
      {"north wall, inwards", {100, 100, 40}, {-100, 100, 40}, {-100, 100, 0}, 80},
  };
  for (const Case& c : cases) {
    graphics::Color color;
    ASSERT_TRUE(BuildingsLayerProxy::ShadeTriangle(c.a, c.b, c.c, {200, 200, 200, 255}, &color)) << c.face;
    EXPECT_NEAR(c.shade, color.red, 1) << c.face;
    EXPECT_EQ(color.red, color.green) << c.face;
    EXPECT_EQ(color.red, color.blue) << c.face;
    EXPECT_EQ(255, color.alpha) << c.face;
  }
}

TEST_F(BuildingsLayerProxyTest, DegenerateTrianglesAreSkipped) {
  graphics::Color color;
  const math::Vector3D<float> a(0, 0, 0), b(1, 0, 0), c(2, 0, 0);
  EXPECT_FALSE(BuildingsLayerProxy::ShadeTriangle(a, b, c, {200, 200, 200, 255}, &color));
  ASSERT_TRUE(BuildingsLayerProxy::ShadeTriangle(a, b, math::Vector3D<float>(0, 1, 0), {200, 100, 50, 255}, &color));
  EXPECT_EQ(187, color.red);
  EXPECT_EQ(93, color.green);
  EXPECT_EQ(46, color.blue);
}

TEST_F(BuildingsLayerProxyTest, RemovingTheProductTakesItsNodes) {
  products::File* file = AddHouse();
  ASSERT_NE(nullptr, file);
  Frame();
  ASSERT_EQ(1u, layer_->GetLeafNodes().size());
  ASSERT_EQ(kErrNone, layer_->Unload(file));
  EXPECT_TRUE(layer_->GetLeafNodes().empty());
  ASSERT_EQ(kErrNone, view_->GetMapManager()->Unload(file));
  Frame();
  EXPECT_TRUE(layer_->GetLeafNodes().empty());
  ASSERT_EQ(kErrNone, view_->GetMapManager()->Load(file));  // for TearDown
}

}  // namespace
}  // namespace proxy
}  // namespace libqeld
