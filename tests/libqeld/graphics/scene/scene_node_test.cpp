// Scene nodes without a GL context: children, the scene graph's walks, the
// animators on an injected clock, and the light and fog node defaults.
#include "libqeld/graphics/scene/scene_node.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libqeld/graphics/scene/animator.h"
#include "libqeld/graphics/scene/light_scene_node.h"
#include "libqeld/graphics/scene/scene_graph.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "tests/libqeld/graphics/scene/animator_clock_fixture.h"

namespace libqeld {
namespace graphics {
namespace scene {
namespace {

using testing::g_test_now;

class SceneNodeTest : public testing::AnimatorClockFixture {
 protected:

  // Gives the colour animators something to write to, since fades are refused on a node without
  // geometry. The caller deletes the node. The check is an EXPECT because the ASSERT macros return
  // without a value and cannot be used in a function that returns one.
  static VisualSceneNode<float>* NodeWithGeometry() {
    auto* geometry = new GeometryInstance<float>();
    EXPECT_EQ(kErrNone, geometry->Construct(kGeometryTypeTriangles, kVertexTypeP2F, 3u));
    auto* node = new VisualSceneNode<float>();
    node->SetGeometryInstance(geometry);
    return node;
  }
};

TEST_F(SceneNodeTest, WalksInBothOrders) {
  SceneGraph graph;
  SceneGraphIterator empty;
  // A graph that has no root yet reports kErrEmpty instead of handing out an iterator that yields
  // nothing.
  EXPECT_EQ(kErrEmpty, graph.CreateIterator(&empty, kDepthFirst));

  // A with children B (with child D) and C.
  auto* a = new SceneNode(kSceneNodeTypeRendering);
  auto* b = new SceneNode(kSceneNodeTypeRendering);
  auto* c = new SceneNode(kSceneNodeTypeRendering);
  auto* d = new SceneNode(kSceneNodeTypeRendering);
  ASSERT_EQ(kErrNone, b->AddChild(d));
  ASSERT_EQ(kErrNone, a->AddChild(b));
  ASSERT_EQ(kErrNone, a->AddChild(c));
  ASSERT_EQ(kErrNone, graph.Construct(a));
  // The refused second call leaves the root alone: the walks below that pass no start still begin
  // at a.
  EXPECT_EQ(kErrAlreadyConstructed, graph.Construct(b));

  struct Case {
    uint32_t order;
    SceneNode* start;
    std::vector<SceneNode*> expected;
  };
  // Depth first goes down to d before it turns to c, while breadth first finishes b and c before
  // d. A null start means the root. Starting at b keeps the walk inside that subtree, so neither a
  // nor c appears.
  const Case cases[] = {
      {kDepthFirst, nullptr, {a, b, d, c}},
      {kBreadthFirst, nullptr, {a, b, c, d}},
      {kDepthFirst, b, {b, d}},
  };
  // Inside this loop c is the case and hides the node of the same name; the checks after the loop
  // use the node again.
  for (const Case& c : cases) {
    SceneGraphIterator iterator;
    ASSERT_EQ(kErrNone, graph.CreateIterator(&iterator, c.order, c.start));
    std::vector<SceneNode*> seen;
    while (iterator.HasNext()) seen.push_back(iterator.Next());
    EXPECT_EQ(c.expected, seen) << c.order;
    // Calling Next after the last node returns null, so running past the end can be detected
    // without HasNext.
    EXPECT_EQ(nullptr, iterator.Next());
  }

  // A null child is refused before it is stored, so the child count stays at zero.
  EXPECT_EQ(kErrArgument, c->AddChild(nullptr));
  EXPECT_EQ(0u, c->GetChildCount());
}

TEST_F(SceneNodeTest, UpdateCopiesTheParentsTransformation) {
  auto* parent = new SceneNode(kSceneNodeTypeRendering);
  auto* child = new SceneNode(kSceneNodeTypeRendering);
  ASSERT_EQ(kErrNone, parent->AddChild(child));
  math::Matrix4D moved;
  moved.Translation(math::Vector3D<float>(1, 2, 3));
  parent->SetTransformation(moved);
  // The child is hidden first so that finding it visible after the parent's Update proves the flag
  // was overwritten along with the transformation.
  child->SetVisible(false);
  ASSERT_EQ(kErrNone, parent->Update(nullptr, nullptr));
  EXPECT_EQ(moved, child->GetTransformation());
  EXPECT_TRUE(child->IsVisible());
  delete parent;
}

TEST_F(SceneNodeTest, ColourFadeOnTheClock) {
  VisualSceneNode<float>* node = NodeWithGeometry();
  auto* fade = new ColorAnimator();
  // A duration of zero is refused, and the same animator can still be set up properly afterwards.
  EXPECT_EQ(kErrArgument, fade->Set({0, 0, 0, 0}, {255, 255, 255, 255}, 0.0f, easing::Linear, false));
  ASSERT_EQ(kErrNone, fade->Set({0, 0, 0, 0}, {255, 255, 255, 255}, 0.5f, easing::Linear, false));
  ASSERT_EQ(kErrNone, node->AddAnimator(fade));
  // One reference belongs to this test from creation and the other to the node, which took it in
  // AddAnimator.
  EXPECT_EQ(2, fade->GetReferenceCount());

  ASSERT_EQ(kErrNone, node->Animate());  // starts the run
  // The clock counts microseconds, so this is 0.25 s of a 0.5 s fade and t is 0.5. The step must
  // follow the first Animate, because the run is timed from that call and not from AddAnimator.
  g_test_now += 250000;
  ASSERT_EQ(kErrNone, node->Animate());
  // 127.5 truncated.
  EXPECT_EQ((Color{127, 127, 127, 127}), node->GetGeometryInstance()->GetColor());
  EXPECT_TRUE(node->HasRunningAnimators());

  // Long past the end: t is exactly 1 and the node drops the animator.
  g_test_now += 2000000;
  ASSERT_EQ(kErrNone, node->Animate());
  EXPECT_EQ((Color{255, 255, 255, 255}), node->GetGeometryInstance()->GetColor());
  EXPECT_FALSE(node->HasRunningAnimators());
  EXPECT_EQ(1, fade->GetReferenceCount());
  // The node let go of the animator when it finished, so there is nothing left to remove. The
  // test's own reference keeps the object alive for this call and has to be released separately.
  EXPECT_EQ(kErrNotFound, node->RemoveAnimator(fade));
  EXPECT_EQ(kErrArgument, node->RemoveAnimator(nullptr));
  fade->Release();
  delete node;
}

TEST_F(SceneNodeTest, RepeatingFadeReversesAtEachEnd) {
  VisualSceneNode<float>* node = NodeWithGeometry();
  renderer::RenderState state;
  ASSERT_EQ(kErrNone, node->AddFadeInOutAnimator(state, 1.0f));
  // Fading in starts from transparent white.
  EXPECT_EQ((Color{255, 255, 255, 0}), node->GetGeometryInstance()->GetColor());
  // Each step of the clock is one full fade of 1 s, so every Animate lands on an end: 0 at the
  // start, 255 after 1 s, back to 0 after 2 s and 255 again after 3 s.
  const uint8_t expected_alpha[] = {0, 255, 0, 255};
  for (uint8_t alpha : expected_alpha) {
    ASSERT_EQ(kErrNone, node->Animate());
    EXPECT_EQ(alpha, node->GetGeometryInstance()->GetColor().alpha);
    g_test_now += 1000000;
  }
  // Unlike a single fade, a repeating one is not dropped when it reaches an end; it runs until it
  // is removed.
  EXPECT_TRUE(node->HasRunningAnimators());
  node->RemoveAllAnimators();
  EXPECT_FALSE(node->HasRunningAnimators());
  delete node;
}

TEST_F(SceneNodeTest, FadeInStartsFromTheBlendingsTransparentColour) {
  struct Case {
    uint8_t source;
    uint8_t destination;
    Color start;
  };
  // Only the source factor differs between the two cases, so it is what selects the start colour:
  // all zeros for 1, white with zero alpha for 4.
  for (const Case& c : {Case{1, 5, {0, 0, 0, 0}}, Case{4, 5, {255, 255, 255, 0}}}) {
    VisualSceneNode<float>* node = NodeWithGeometry();
    renderer::RenderState state;
    state.blend_source = c.source;
    state.blend_destination = c.destination;
    ASSERT_EQ(kErrNone, node->AddFadeInAnimator(state, 1.0f));
    EXPECT_EQ(c.start, node->GetGeometryInstance()->GetColor());
    delete node;
  }
  // Without a geometry instance there is no colour to animate, and the call fails with
  // kErrInvalidContext.
  auto* bare = new VisualSceneNode<float>();
  EXPECT_EQ(kErrInvalidContext, bare->AddFadeInAnimator(renderer::RenderState(), 1.0f));
  delete bare;
}

TEST_F(SceneNodeTest, ScaleAnimatorScalesTheFreshTransformation) {
  VisualSceneNode<float>* node = NodeWithGeometry();
  ASSERT_EQ(kErrNone, node->AddScaleAnimator(math::Vector3D<float>(1, 1, 1), math::Vector3D<float>(3, 5, 7), 1.0f,
                                             false));
  // Update drives the animators here, with no direct call to Animate. The first call starts the
  // run at scale 1; the second comes a full second later, at the end of the run, and leaves 3, 5
  // and 7 on the diagonal. Three different factors would expose swapped axes.
  ASSERT_EQ(kErrNone, node->Update(nullptr, nullptr));
  g_test_now += 1000000;
  ASSERT_EQ(kErrNone, node->Update(nullptr, nullptr));
  const math::Matrix4D& m = node->GetTransformation();
  EXPECT_FLOAT_EQ(3, m(0, 0));
  EXPECT_FLOAT_EQ(5, m(1, 1));
  EXPECT_FLOAT_EQ(7, m(2, 2));
  delete node;
}

TEST_F(SceneNodeTest, LightAndFogDefaults) {
  // All twelve components differ, so reading back 5 to 8 as the diffuse colour shows that the
  // second group is the one used for it.
  scene::LightSceneNode::Colors colors = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
  auto* spot = LightSceneNode::CreateSpotLight(math::Vector3D<float>(1, 2, 3), math::Vector3D<float>(0, 0, -1), 30,
                                               colors);
  ASSERT_NE(nullptr, spot);
  EXPECT_EQ(kLightTypeSpot, spot->GetLightType());
  EXPECT_EQ((Color{5, 6, 7, 8}), spot->GetDiffuse());
  EXPECT_EQ(30.0f, spot->GetSpotCutoff());
  delete spot;
  LightSceneNode plain(kLightTypePoint);
  EXPECT_EQ((Color{0, 0, 0, 255}), plain.GetAmbient());
  EXPECT_EQ((Color{255, 255, 255, 255}), plain.GetSpecular());

  FogSceneNode fog(FogSceneNode::kModeLinear);
  EXPECT_EQ(1.0f, fog.GetStart());
  EXPECT_EQ(10.0f, fog.GetEnd());
  EXPECT_FLOAT_EQ(0.35f, fog.GetDensity());
  EXPECT_EQ((Color{0, 0, 0, 255}), fog.GetColor());
}

TEST_F(SceneNodeTest, Easings) {
  struct Case {
    const char* what;
    Easing easing;
    float t;
    float expected;
  };
  // Every curve runs from 0 to 50. Quadratic in-out at 0.25 gives 2 x 0.25² x 50 = 6.25, and at
  // 0.75 it gives (1 - 2 x 0.25²) x 50 = 43.75. The last two cases show that t is clamped to 0..1:
  // unclamped, cubic out at -1 would give -350 and quadratic in at 2 would give 200.
  const Case cases[] = {
      {"linear", easing::Linear, 0.25f, 12.5f},
      {"quadratic in", easing::QuadraticIn, 0.5f, 12.5f},
      {"quadratic out", easing::QuadraticOut, 0.5f, 37.5f},
      {"quadratic in-out first half", easing::QuadraticInOut, 0.25f, 6.25f},
      {"quadratic in-out second half", easing::QuadraticInOut, 0.75f, 43.75f},
      {"cubic out", easing::CubicOut, 0.5f, 43.75f},
      {"before the start", easing::CubicOut, -1.0f, 0.0f},
      {"after the end", easing::QuadraticIn, 2.0f, 50.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(c.expected, c.easing(c.t, 0, 50)) << c.what;
}

}  // namespace
}  // namespace scene
}  // namespace graphics
}  // namespace libqeld
