// The map layers' cell nodes against the real engine: loading, updating,
// unloading and rendering slot by slot, an engine refusal; the polyline
// nodes' width verdict and the landmark node's placement.
#include <string>
#include <vector>

#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/content_rendering_nodes.h"
#include "libqeld/graphics/scene/landmark_node.h"
#include "libqeld/graphics/scene/polyline_node.h"
#include "tests/libqeld/graphics/renderer/gl_test_support.h"

namespace libqeld {
namespace graphics {
namespace testing {
namespace {

using scene::SceneNode;

// Checks that map cells own the content nodes put in their slots, upload and release them through
// the engine, and render them in slot order. Quads from the GL fixture serve where buffers, draw
// calls or pixels are checked; named nodes append to the shared list below, so a test can compare
// the order of renders with an expected one. Renders run between BeginRendering and EndRendering.
// The last tests update nodes against a camera to check placement and the polyline width verdict.
std::vector<std::string> g_rendered;

// Logs its renders by name.
class NamedNode : public SceneNode {
 public:
  explicit NamedNode(std::string name) : SceneNode(scene::kSceneNodeTypeRendering), name_(std::move(name)) {}
  ErrorType Render() override {
    // Logged before the base render runs, so the name is recorded whatever result that render
    // returns.
    g_rendered.push_back(name_);
    return SceneNode::Render();
  }

 private:
  std::string name_;
};

class ContentNodesTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // The list is a global that outlives a single test, so names left by an earlier one would
    // spoil the next comparison.
    g_rendered.clear();
  }
};

// Follows one cell through its slot life. The pair (1, 2) is expected in flat slot 3 and (0, 0) in
// slot 0. A node that was accepted belongs to the cell; a refused one does not.
TEST_F(ContentNodesTest, LoadUpdateAndUnloadSlots) {
  scene::WorldRenderingNode cell(100, 200, 0, map::WorldGridLeaf());
  scene::VisualSceneNode<float>* first = MakeQuad(kVertexTypeP2F);
  ASSERT_EQ(kErrNone, cell.UpdateContent(first, 1, 2));  // empty slot: just loads
  EXPECT_EQ(first, cell.GetSlot(3));
  // A GPU handle right after the update shows that loading into a slot uploads the buffers at
  // once, not at the first render.
  EXPECT_NE(nullptr, first->GetGeometryInstance()->GetVertexBuffer()->GetGpuHandle());
  // Forgets the calls of the first load, so that the delete counted below can come only from the
  // replacement.
  Record().Clear();
  scene::VisualSceneNode<float>* second = MakeQuad(kVertexTypeP2F);
  ASSERT_EQ(kErrNone, cell.UpdateContent(second, 1, 2));  // used: unloads and deletes the old one
  EXPECT_EQ(second, cell.GetSlot(3));
  EXPECT_EQ(1, Record().Count("glDeleteBuffers"));
  scene::VisualSceneNode<float>* third = MakeQuad(kVertexTypeP2F);
  // LoadContent does not replace, unlike UpdateContent. The refusal leaves the node untouched,
  // which is why the same pointer can go into another slot on the next line.
  EXPECT_EQ(kErrAlreadyExists, cell.LoadContent(third, 1, 2));
  EXPECT_EQ(kErrNone, cell.LoadContent(third, 0, 0));
  EXPECT_EQ(kErrNotFound, cell.UnloadContent(4, 0));
  // Past the last slot: refused, the node stays the caller's.
  scene::VisualSceneNode<float>* outside = MakeQuad(kVertexTypeP2F);
  EXPECT_EQ(kErrArgument, cell.LoadContent(outside, 4, 1));
  delete outside;
  ASSERT_EQ(kErrNone, cell.UnloadContent(1, 2));
  EXPECT_EQ(nullptr, cell.GetSlot(3));
  // Slot 0 still holds the third quad here; slot 3 was emptied just above.
  EXPECT_EQ(kErrNone, cell.UnloadSlots());
  EXPECT_EQ(nullptr, cell.GetSlot(0));
  // Unloading a node with nothing in it calls nothing.
  Record().Clear();
  EXPECT_EQ(kErrNone, cell.UnloadSlots());
  EXPECT_EQ(0, Record().StateCalls());
}

TEST_F(ContentNodesTest, AnEngineRefusalLeavesTheContentWithTheCaller) {
  scene::LeafRenderingNode cell(0, 0, 0, map::QuadTreeLeaf());
  scene::VisualSceneNode<float>* node = MakeQuad(kVertexTypeP2F, 0, nullptr, scene::kGeometryTypeIndexedTriangles);
  Record().failing_get_error_call = 1;
  // The failing call is picked by its number, so the count restarts here; otherwise error checks
  // made during setup would shift which call fails.
  Record().get_error_calls = 0;
  EXPECT_EQ(kErrNoMemory, cell.LoadContent(18, 0, node));
  EXPECT_EQ(nullptr, cell.GetSlot(18));
  // Turns the injected failure off before the node is destroyed, so it cannot affect later calls.
  Record().failing_get_error_call = -1;
  delete node;  // still ours
  EXPECT_EQ(kErrNotFound, cell.UnloadContent(18, 0));
}

// Content is loaded out of order on purpose: the expected lists follow slot order, not load order.
// The world cell's (0,0) and the leaf's 2,3 are loaded too, but are not among the lines.
TEST_F(ContentNodesTest, RenderLinesInTheirOrder) {
  scene::WorldRenderingNode world(0, 0, 0, map::WorldGridLeaf());
  ASSERT_EQ(kErrNone, world.LoadContent(new NamedNode("(1,2)"), 1, 2));
  ASSERT_EQ(kErrNone, world.LoadContent(new NamedNode("(1,0)"), 1, 0));
  ASSERT_EQ(kErrNone, world.LoadContent(new NamedNode("(0,0)"), 0, 0));
  engine()->BeginRendering();
  ASSERT_EQ(kErrNone, world.RenderLines());
  EXPECT_EQ((std::vector<std::string>{"(1,0)", "(1,2)"}), g_rendered);
  g_rendered.clear();
  scene::LeafRenderingNode leaf(0, 0, 0, map::QuadTreeLeaf());
  for (const auto& slot : std::vector<std::pair<uint32_t, uint32_t>>{{21, 0}, {19, 1}, {19, 0}, {18, 0}, {2, 3}}) {
    const std::string name = std::to_string(slot.first) + "," + std::to_string(slot.second);
    ASSERT_EQ(kErrNone, leaf.LoadContent(slot.first, slot.second, new NamedNode(name)));
  }
  ASSERT_EQ(kErrNone, leaf.RenderLines());
  EXPECT_EQ((std::vector<std::string>{"18,0", "19,0", "19,1", "21,0"}), g_rendered);
  g_rendered.clear();
  // Content that RenderLines passed over is still reachable by its own slot.
  ASSERT_EQ(kErrNone, leaf.RenderContent(2, 3));
  ASSERT_EQ(kErrNone, leaf.RenderContent(40, 0));  // empty: nothing
  EXPECT_EQ((std::vector<std::string>{"2,3"}), g_rendered);
  engine()->EndRendering();
  world.Unload();
  leaf.Unload();
}

TEST_F(ContentNodesTest, PolygonsDrawTheContentAloneAndStoreSlots) {
  scene::PolygonsRenderingNode cell(0, 0, 0, map::polygons::QuadtreeNode());
  scene::VisualSceneNode<float>* content = MakeQuad(kVertexTypeP2F);
  content->GetGeometryInstance()->SetColor({0, 0, 255, 255});
  // A child that would log its name if rendered: the empty list below proves that RenderGeometry
  // draws the content's own geometry without going down to its children.
  ASSERT_EQ(kErrNone, content->AddChild(new NamedNode("child")));
  ASSERT_EQ(kErrNone, cell.LoadLayer(7, content));
  renderer::RenderState state;
  // The centre pixel can turn from the cleared zeros to blue only if colour writes are on.
  state.color_write = 1;
  engine()->SetRenderState(state);
  engine()->Clear({0, 0, 0, 0});
  engine()->BeginRendering();
  ASSERT_EQ(kErrNone, cell.RenderGeometry(7));
  engine()->EndRendering();
  EXPECT_TRUE(g_rendered.empty());
  EXPECT_EQ(1u, engine()->GetDrawCallCount());
  EXPECT_TRUE(PixelNear(Environment().PixelAt(kSize / 2, kSize / 2), {0, 0, 255, 255}, 0));
  EXPECT_EQ(kErrNone, cell.UnloadLayer(7));
  EXPECT_EQ(kErrNotFound, cell.UnloadLayer(7));
  scene::StoreRenderingNode store(0, 0, 0, map::GridLeaf());
  ASSERT_EQ(kErrNone, store.LoadContent(1, new NamedNode("store")));
  // Slot 1 is taken, so this replaces the first node; a single "again" in the log shows that the
  // old one is no longer rendered.
  ASSERT_EQ(kErrNone, store.UpdateContent(1, new NamedNode("again")));
  engine()->BeginRendering();
  ASSERT_EQ(kErrNone, store.RenderContent(1));
  engine()->EndRendering();
  EXPECT_EQ((std::vector<std::string>{"again"}), g_rendered);
  store.Unload();
}

TEST_F(ContentNodesTest, CellUpdatePlacesItsContentRelativeToTheCamera) {
  scene::CameraSceneNode camera(11);
  ASSERT_EQ(kErrNone, camera.Construct());
  camera.SetPosition(1000.5, 2000.25, 100);
  scene::LeafRenderingNode cell(1000, 2000, 0, map::QuadTreeLeaf());
  auto* content = new NamedNode("content");
  ASSERT_EQ(kErrNone, cell.LoadContent(5, 0, content));
  ASSERT_EQ(kErrNone, cell.Update(&camera, nullptr));
  // Element 12 is the x translation: cell origin 1000 less camera 1000.5 gives -0.5, which a float
  // holds exactly, so plain equality is enough.
  EXPECT_EQ(-0.5f, cell.GetTransformation()[12]);
  // The cell's update reaches its content, which has no offset of its own and so ends with the
  // same matrix.
  EXPECT_EQ(cell.GetTransformation(), content->GetTransformation());
  cell.Unload();
}

// Stands in for a layer style: the node is given the object and a pointer to this method. The
// width ignores the camera, so wanted 1 with argument 2 gives 2.
struct TestStyle {
  float wanted;
  float Width(int32_t argument, const scene::CameraSceneNode*) const { return wanted * static_cast<float>(argument); }
};

TEST_F(ContentNodesTest, PolylineWidthVerdictIncludesItsBounds) {
  scene::CameraSceneNode camera(11);
  ASSERT_EQ(kErrNone, camera.Construct());
  // At height 4 a built width shows at a quarter of its size: 6 gives 1.5 and 10 gives 2.5, the
  // two bounds, while 5.96 gives 1.49 and 10.04 gives 2.51, just outside. The tolerance is a share
  // of the wanted width, 0.25 of 2 being 0.5 either way.
  camera.SetPosition(0, 0, 4);
  const TestStyle style{1};
  // Wanted 2 (argument 2), tolerance 0.25: apparent widths 1.5 to 2.5 pass.
  struct Case {
    float built;
    bool valid;
  } cases[] = {{6, true}, {10, true}, {8, true}, {5.96f, false}, {10.04f, false}};
  for (const Case& c : cases) {
    scene::PolylineNode<TestStyle> node(&style, &TestStyle::Width, 2, 0.25f);
    // No verdict exists before the first update, so the width counts as not valid.
    EXPECT_FALSE(node.IsWidthValid());
    node.SetBuiltWidth(c.built);
    ASSERT_EQ(kErrNone, node.Update(&camera, nullptr));
    EXPECT_EQ(c.valid, node.IsWidthValid()) << c.built;
  }
  // Without a style object there is nothing to call the width method on; the update reports this
  // as an error.
  scene::PolylineNode<TestStyle> unstyled(nullptr, &TestStyle::Width, 2, 0.25f);
  EXPECT_EQ(kErrNotInitialized, unstyled.Update(&camera, nullptr));
}

TEST_F(ContentNodesTest, LandmarkHangsAtItsParentsPlace) {
  scene::CameraSceneNode camera(11);
  ASSERT_EQ(kErrNone, camera.Construct());
  camera.SetPosition(5, 5, 100);
  SceneNode parent(scene::kSceneNodeTypeRendering);
  math::Matrix4D moved;
  moved.Translation(math::Vector3D<float>(3, 4, 5));
  parent.SetTransformation(moved);
  scene::LandmarkNode landmark({10, 20}, math::Aabb2D<int32_t>(0, 0, 30, 40), {1, 2, 3});
  landmark.UpdateTransformation(&camera, &parent);
  // Neither the camera at (5, 5) nor the landmark's own point (10, 20) shifts the result: it is
  // the parent's matrix unchanged.
  EXPECT_EQ(moved, landmark.GetTransformation());
  // The box's far corner belongs to it, while a box starting at x 31, one past the edge at 30,
  // does not touch it.
  EXPECT_TRUE(landmark.Contains(30, 40));
  EXPECT_FALSE(landmark.Intersects(math::Aabb2D<int32_t>(31, 0, 50, 10)));
  EXPECT_EQ(2u, landmark.GetIdentifier().second);
}

}  // namespace
}  // namespace testing
}  // namespace graphics
}  // namespace libqeld
