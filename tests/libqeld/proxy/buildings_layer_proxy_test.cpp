// The buildings layer on Mesa llvmpipe over a buildings product the test
// kit writes: shading of roofs and walls in the built mesh, the roof drawn
// through the off-screen target, each leaf decoded once and handed over to
// its node (or dropped when that fails), and the nodes following the
// products.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "libqeld/proxy/buildings_layer_proxy.h"
#include "tests/libqeld/proxy/content_layer_fixture.h"
#include "tools/formats/content_products.h"

namespace libqeld {
namespace proxy {
namespace {

using testing::Now;

class BuildingsLayerProxyTest : public testing::ContentLayerFixture<BuildingsLayerProxy> {
 protected:
  void SetUp() override {
    ContentLayerFixture::SetUp();
    // A grey of full opacity: the overlay shows the target's pixels as drawn.
    ASSERT_EQ(kErrNone, view_->GetColorScheme()->SetFeatureTypeColors(
                            libutils::VornString<>("PolygonGeometry_kBuilding"), {200, 200, 200, 255}, {0, 0, 0, 0}));
    ASSERT_EQ(kErrNone, layer_->InitGraphics());
    LookAt(512, 512, 40);
  }

  // One square building, 200 x 200 map units around (512, 512), 40 high:
  // roof, the south wall (facing y) and the east wall (facing x).
  products::File* AddHouse() {
    formats::BuildingsProductBuilder builder(1024, 1024, 0, 0, 1, 1);
    formats::BuildingsHeaderValues header;
    header.max_outline_points = 4;
    header.max_triangles = 6;
    builder.Header(header);
    formats::BuildingRecord house;
    house.height = 40;
    house.outline_deltas = {{412, 412}, {200, 0}, {0, 200}, {-200, 0}};
    house.indices = {0, 1, 2, 0, 2, 3, 4, 5, 1, 4, 1, 0, 5, 6, 2, 5, 2, 1};
    builder.Leaf(0, 0, "", 1, {house});
    return AddProduct(builder.Product("houses"), 3);
  }

  // `count` frames of the layer alone, each awaiting the pass it posts (and
  // first one still running): unlike Frame, this ends even when every pass
  // hands something over.
  void Frames(int count) {
    for (int i = 0; i < count; ++i) {
      while (!layer_->IsBackgroundIdle()) std::this_thread::yield();
      UpdateAndAwaitPass();
    }
  }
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
  Now() += 2000000;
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

// The pass builds the meshes on the map view's task thread: the frame that
// posts it makes the house's node, empty; the pass marks the node's content
// loaded when it hands the mesh over, and the first frame after the pass's
// end hangs the mesh under it. Later passes leave the leaf alone.
TEST_F(BuildingsLayerProxyTest, MeshesAreBuiltOffTheFrameAndPlacedAfterThePass) {
  ASSERT_NE(nullptr, AddHouse());
  ASSERT_EQ(kErrNone, view_->Update());
  ASSERT_TRUE(UpdateAndAwaitPass());
  ASSERT_EQ(1u, layer_->GetLeafNodes().size());
  const BuildingsLayerProxy::Node* node = layer_->GetLeafNodes().front();
  EXPECT_EQ(nullptr, BuildingsLayerProxy::MeshOf(node));
  EXPECT_TRUE(node->IsContentLoaded());
  ASSERT_EQ(kErrNone, layer_->Update());
  ASSERT_EQ(1u, layer_->GetLeafNodes().size());
  EXPECT_EQ(node, layer_->GetLeafNodes().front());
  const graphics::scene::VisualSceneNode<float>* mesh = BuildingsLayerProxy::MeshOf(node);
  EXPECT_NE(nullptr, mesh);
  LookAt(520, 512, 40);
  Frames(3);
  ASSERT_EQ(node, layer_->GetLeafNodes().front());
  EXPECT_EQ(mesh, BuildingsLayerProxy::MeshOf(node));
  EXPECT_EQ(1u, node->GetChildCount());
}

// A leaf without buildings gets its empty mesh once and keeps it.
TEST_F(BuildingsLayerProxyTest, ALeafWithoutBuildingsIsDecodedOnce) {
  formats::BuildingsProductBuilder builder(1024, 1024, 0, 0, 1, 1);
  formats::BuildingsHeaderValues header;
  header.max_outline_points = 4;
  header.max_triangles = 6;
  builder.Header(header);
  builder.Leaf(0, 0, "", 1, {});
  ASSERT_NE(nullptr, AddProduct(builder.Product("empty"), 3));
  ASSERT_EQ(kErrNone, view_->Update());
  Frames(2);
  ASSERT_EQ(1u, layer_->GetLeafNodes().size());
  const BuildingsLayerProxy::Node* node = layer_->GetLeafNodes().front();
  EXPECT_TRUE(node->IsContentLoaded());
  const graphics::scene::VisualSceneNode<float>* mesh = BuildingsLayerProxy::MeshOf(node);
  ASSERT_NE(nullptr, mesh);
  EXPECT_EQ(0u, mesh->GetGeometryInstance()->GetVertexBuffer()->GetCount());
  LookAt(520, 512, 40);
  Frames(3);
  EXPECT_EQ(mesh, BuildingsLayerProxy::MeshOf(node));
  EXPECT_EQ(1u, node->GetChildCount());
}

// A mesh handed over after graphics were released is dropped with its
// task, not hung under a node; the next pass after InitGraphics builds the
// leaf anew.
TEST_F(BuildingsLayerProxyTest, AMeshHandedOverAfterReleaseIsDropped) {
  ASSERT_NE(nullptr, AddHouse());
  ASSERT_EQ(kErrNone, view_->Update());
  ASSERT_TRUE(UpdateAndAwaitPass());
  ASSERT_TRUE(layer_->HasGLThreadTasks());
  ASSERT_EQ(kErrNone, layer_->ReleaseGraphics());
  EXPECT_FALSE(layer_->HasGLThreadTasks());
  EXPECT_TRUE(layer_->GetLeafNodes().empty());
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  Frame();
  ASSERT_EQ(1u, layer_->GetLeafNodes().size());
  EXPECT_NE(nullptr, BuildingsLayerProxy::MeshOf(layer_->GetLeafNodes().front()));
}

// The completion of a failed hand-over: the mesh goes (the leak checker
// sees it) and the node is marked for decoding again; without a node or a
// mesh it refuses.
TEST_F(BuildingsLayerProxyTest, AFailedHandOverFreesTheMeshAndClearsTheFlag) {
  struct Case {
    const char* name;
    bool node, mesh;
    ErrorType code;
    bool loaded_after;
  };
  const Case cases[] = {
      {"node and mesh", true, true, kErrNone, false},
      {"no node", false, true, kErrArgument, true},
      {"no mesh", true, false, kErrArgument, true},
  };
  map::buildings::QuadtreeNode leaf;
  leaf.box = math::Aabb2D<int>(0, 0, 100, 100);
  for (const Case& c : cases) {
    BuildingsLayerProxy::Node node(50, 50, 0, leaf);
    node.SetContentLoaded(true);
    auto* mesh = c.mesh ? new graphics::scene::VisualSceneNode<float>() : nullptr;
    EXPECT_EQ(c.code, BuildingsLayerProxy::TaskErrorDelegate(c.node ? &node : nullptr, mesh)) << c.name;
    EXPECT_EQ(c.loaded_after, node.IsContentLoaded()) << c.name;
  }
}

// The leaves follow the view on the GL thread when a pass is prepared: the
// frame that posts the pass after the camera left the house has dropped
// its node already; coming back makes a new one.
TEST_F(BuildingsLayerProxyTest, ALeafLeavingTheViewLosesItsNodeBeforeThePassRuns) {
  ASSERT_NE(nullptr, AddHouse());
  Frame();
  ASSERT_EQ(1u, layer_->GetLeafNodes().size());
  LookAt(512 + 200000, 512, 40);
  ASSERT_TRUE(UpdateAndAwaitPass());
  EXPECT_TRUE(layer_->GetLeafNodes().empty());
  LookAt(512, 512, 40);
  ASSERT_TRUE(UpdateAndAwaitPass());
  ASSERT_EQ(1u, layer_->GetLeafNodes().size());
  EXPECT_EQ(nullptr, BuildingsLayerProxy::MeshOf(layer_->GetLeafNodes().front()));
  while (UpdateAndAwaitPass()) {
  }
  EXPECT_NE(nullptr, BuildingsLayerProxy::MeshOf(layer_->GetLeafNodes().front()));
}

// Through the target the roof lies where the camera puts it also in a
// viewport whose width is no power of two (the target's is rounded up): on
// the viewport's middle row the roof's pixels lie evenly about its centre.
TEST_F(BuildingsLayerProxyTest, TheRoofLiesWhereTheCameraPutsItInANarrowerViewport) {
  const int width = kSize * 3 / 4;
  ASSERT_EQ(kErrNone, layer_->ReleaseGraphics());
  ASSERT_EQ(kErrNone, view_->SetViewport(0, 0, width, kSize, true));
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  LookAt(512, 512, 40);
  ASSERT_NE(nullptr, AddHouse());
  Frame();
  Now() += 2000000;
  Frame();
  Frame();
  KeepFrame();
  int first = -1;
  int last = -1;
  for (int x = 0; x < kSize; ++x) {
    if (std::abs(Pixel(x, kSize / 2)[0] - 187) > 1) continue;
    if (first < 0) first = x;
    last = x;
  }
  ASSERT_GE(first, 0);
  EXPECT_GT(first, 0);
  EXPECT_LT(last, width - 1);
  EXPECT_NEAR(width / 2.0, (first + last + 1) / 2.0, 1.0) << first << ".." << last;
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
