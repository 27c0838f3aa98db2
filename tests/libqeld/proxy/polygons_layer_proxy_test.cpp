// The polygons layer on Mesa llvmpipe over road maps whose polygons the test
// kit writes: filled pixels against an even-odd test of the written
// outlines, the fixed drawing order, the level by altitude, classes at their
// maximum altitude, backgrounds, fades and colour changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "libqeld/map/display_scheme.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/polygons/file.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "libqeld/proxy/polygons_layer_proxy.h"
#include "tests/libqeld/proxy/content_layer_fixture.h"
#include "tools/testkit/map/polygons_writer.h"
#include "tools/formats/road_map_builder.h"

namespace libqeld {
namespace proxy {
namespace {

using testing::Now;
using graphics::testing::PixelNear;
using testkit::PolygonLeafModel;
using testkit::PolygonModel;
using testkit::PolygonsWriter;
using formats::RoadMapBuilder;

constexpr int32_t kCell = 1 << 16;
constexpr int32_t kCentre = kCell / 2;

std::vector<int> Rgb(const graphics::Color& c) { return {c.red, c.green, c.blue}; }

// Even-odd rule over every ring, in screen pixels.
bool InsideEvenOdd(const std::vector<std::vector<std::pair<float, float>>>& rings, float x, float y) {
  bool inside = false;
  for (const auto& ring : rings) {
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
      const float xi = ring[i].first, yi = ring[i].second, xj = ring[j].first, yj = ring[j].second;
      if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
  }
  return inside;
}

float DistanceToRings(const std::vector<std::vector<std::pair<float, float>>>& rings, float x, float y) {
  float best = 1e9f;
  for (const auto& ring : rings) {
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
      const float ax = ring[j].first, ay = ring[j].second, bx = ring[i].first, by = ring[i].second;
      const float dx = bx - ax, dy = by - ay;
      const float len = dx * dx + dy * dy;
      float t = len > 0 ? ((x - ax) * dx + (y - ay) * dy) / len : 0;
      t = t < 0 ? 0 : (t > 1 ? 1 : t);
      best = std::fmin(best, std::hypot(x - (ax + t * dx), y - (ay + t * dy)));
    }
  }
  return best;
}

// The layer, with the leaves of the nodes it was told to remove.
class RecordingPolygonsLayer : public PolygonsLayerProxy {
 public:
  ErrorType OnLeafNodeRemove(Node* node) override {
    removed.push_back(node->GetCell().id);
    return PolygonsLayerProxy::OnLeafNodeRemove(node);
  }
  std::vector<uint32_t> removed;
};

class PolygonsLayerProxyTest : public testing::ContentLayerFixture<RecordingPolygonsLayer> {
 protected:
  void SetUp() override {
    ContentLayerFixture::SetUp();
    ASSERT_EQ(kErrNone, layer_->InitGraphics());
    LookAt(kCentre, kCentre, 80);
  }

  // A one-cell map; the complex layer gets `level0`, the simplex layer
  // `level1` when given.
  map::MapFile* AddMap(const PolygonsWriter& level0, const PolygonsWriter* level1 = nullptr, uint16_t id = 1) {
    RoadMapBuilder builder("polygons");
    builder.Grid(RoadMapBuilder::kComplex, kCell, kCell, 0, 0, 1, 1);
    EXPECT_TRUE(level0.Apply(&builder, "complex/"));
    if (level1 != nullptr) {
      builder.Grid(RoadMapBuilder::kSimplex, kCell, kCell, 0, 0, 1, 1);
      EXPECT_TRUE(level1->Apply(&builder, "simplex/"));
    }
    return dynamic_cast<map::MapFile*>(AddProduct(builder.Product(), id));
  }

  // Map units of a screen offset from the view centre (tilt 0, north up).
  std::pair<int32_t, int32_t> At(double dx_pixels, double dy_pixels) const {
    const double u = view_->GetUnitsPerPixel();
    return {static_cast<int32_t>(kCentre + dx_pixels * u), static_cast<int32_t>(kCentre + dy_pixels * u)};
  }

  graphics::Color ClassColor(uint32_t c) const {
    return view_->GetColorScheme()->GetPrimary(map::ColorScheme::kPolygonGeometry, static_cast<int32_t>(c));
  }

  // The nodes' (id, background position, filled classes).
  struct NodeState {
    uint32_t id;
    std::vector<uint32_t> classes;
    bool operator==(const NodeState& o) const { return id == o.id && classes == o.classes; }
  };
  static std::vector<NodeState> States(const std::vector<PolygonsLayerProxy::Node*>& nodes) {
    std::vector<NodeState> out;
    for (const PolygonsLayerProxy::Node* node : nodes) {
      NodeState state{node->GetCell().id, {}};
      for (uint32_t c = 0; c < map::polygons::kClassCount; ++c) {
        if (node->GetSlot(c) != nullptr) state.classes.push_back(c);
      }
      out.push_back(state);
    }
    return out;
  }

};

// The pass decodes and tessellates on the map view's task thread: the frame
// that posts it makes the node of the new leaf, empty; the first frame after
// the pass's end places its meshes.
TEST_F(PolygonsLayerProxyTest, MeshesAreBuiltOffTheFrameAndPlacedAfterThePass) {
  PolygonsWriter polygons(kCell, kCell, 0, 0, 1, 1);
  PolygonLeafModel leaf;
  leaf.id = 1;
  leaf.classes[0] = {PolygonModel{{At(-20, -20), At(20, -20), At(20, 20), At(-20, 20)}}};
  polygons.Leaf(leaf);
  ASSERT_NE(nullptr, AddMap(polygons));
  ASSERT_EQ(kErrNone, view_->Update());
  ASSERT_TRUE(UpdateAndAwaitPass());
  EXPECT_EQ((std::vector<NodeState>{{1, {}}}), States(layer_->GetLeafNodes()));
  ASSERT_EQ(kErrNone, layer_->Update());
  EXPECT_EQ((std::vector<NodeState>{{1, {0}}}), States(layer_->GetLeafNodes()));
}

// The leaves follow the live camera on the GL thread when a pass is
// prepared: a leaf that left the view loses its node (told through
// OnLeafNodeRemove) and a new one gets an empty node before the pass runs;
// the leaf that stays keeps its node and meshes.
TEST_F(PolygonsLayerProxyTest, LeavesFollowTheLiveCameraBeforeThePassRuns) {
  PolygonsWriter polygons(kCell, kCell, 0, 0, 1, 1);
  const int32_t q = kCell / 4;
  PolygonLeafModel low;
  low.path = "0";
  low.id = 1;
  low.classes[0] = {PolygonModel{{{q - 100, q - 100}, {q + 100, q - 100}, {q + 100, q + 100}}}};
  PolygonLeafModel high;
  high.path = "3";
  high.id = 2;
  high.classes[0] = {PolygonModel{{{3 * q - 100, 3 * q - 100}, {3 * q + 100, 3 * q - 100}, {3 * q + 100, 3 * q + 100}}}};
  polygons.Leaf(low).Leaf(high);
  ASSERT_NE(nullptr, AddMap(polygons));
  LookAt(q, q, 20);
  Frame();
  ASSERT_EQ((std::vector<NodeState>{{1, {0}}}), States(layer_->GetLeafNodes()));
  const PolygonsLayerProxy::Node* kept = layer_->GetLeafNodes().front();

  // Both leaves, then only the high one: the frames that prepare the passes.
  struct Case {
    double x;
    std::vector<NodeState> before_pass;
    std::vector<uint32_t> removed;
  };
  for (const Case& k : {Case{2.0 * q, {{1, {0}}, {2, {}}}, {}}, Case{3.0 * q, {{2, {0}}}, {1}}}) {
    LookAt(k.x, k.x, k.x == 2.0 * q ? 80 : 20);
    ASSERT_TRUE(UpdateAndAwaitPass()) << k.x;
    EXPECT_EQ(k.before_pass, States(layer_->GetLeafNodes())) << k.x;
    EXPECT_EQ(k.removed, layer_->removed) << k.x;
    if (k.removed.empty()) {
      EXPECT_EQ(kept, layer_->GetLeafNodes().front());
    }
    // The meshes placed; a pass that placing them asks for has ended.
    while (UpdateAndAwaitPass()) {
    }
  }
  EXPECT_EQ((std::vector<NodeState>{{2, {0}}}), States(layer_->GetLeafNodes()));
}

TEST_F(PolygonsLayerProxyTest, FilledPixelsAgreeWithTheEvenOddRuleOfTheOutlines) {
  // A concave outline with a hole, in pixels from the view centre.
  const std::vector<std::vector<std::pair<double, double>>> pixels = {
      {{-25, -22}, {24, -25}, {26, 20}, {3, 4}, {-20, 26}},
      {{-12, -12}, {6, -14}, {-4, -2}},
  };
  PolygonModel polygon;
  for (const auto& ring : pixels) {
    std::vector<testkit::PolygonPoint> points;
    for (const auto& p : ring) points.push_back(At(p.first, p.second));
    polygon.push_back(points);
  }
  PolygonsWriter polygons(kCell, kCell, 0, 0, 1, 1);
  PolygonLeafModel leaf;
  leaf.id = 1;
  leaf.classes[0] = {polygon};
  polygons.Leaf(leaf);
  ASSERT_NE(nullptr, AddMap(polygons));
  Frame();
  KeepFrame();
  ASSERT_EQ(1u, layer_->GetLeafNodes().size());

  // The outline as the camera projects the written (whole) map units.
  std::vector<std::vector<std::pair<float, float>>> screen;
  for (const auto& ring : polygon) {
    screen.emplace_back();
    for (const auto& p : ring) {
      float sx = 0, sy = 0;
      ASSERT_TRUE(view_->GetCamera()->Project(p.first, p.second, 0, &sx, &sy));
      screen.back().push_back({sx, sy});
    }
  }
  const std::vector<int> fill = Rgb(ClassColor(0));
  // Rasterised edges reach up to a quarter pixel beyond the camera's own
  // projection of the same points (in every view of this engine), so the
  // band left out around the outline is one and a half pixels.
  constexpr float kBand = 1.5f;
  int inside = 0, outside = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
      if (DistanceToRings(screen, cx, cy) < kBand) continue;
      const bool in = InsideEvenOdd(screen, cx, cy);
      (in ? inside : outside)++;
      const std::vector<int> expected = in ? fill : std::vector<int>{0, 0, 0};
      if (expected != Pixel(x, y)) {
        ADD_FAILURE() << x << "," << y << (in ? " inside" : " outside") << " d " << DistanceToRings(screen, cx, cy);
      }
    }
  }
  EXPECT_GT(inside, 800);
  EXPECT_GT(outside, 1000);
}

TEST_F(PolygonsLayerProxyTest, OverlappingClassesShowTheLaterOfTheDrawingOrder) {
  // Four overlapping squares: class 6 (position 2) under class 4 (position
  // 5); class 2 (position 10) over class 1 (position 1); numbers alone would
  // order each pair the other way.
  auto square = [this](double x0, double y0, double x1, double y1) {
    return PolygonModel{{At(x0, y0), At(x1, y0), At(x1, y1), At(x0, y1)}};
  };
  PolygonsWriter polygons(kCell, kCell, 0, 0, 1, 1);
  PolygonLeafModel leaf;
  leaf.id = 1;
  leaf.classes[6] = {square(-30, 2, -2, 30)};
  leaf.classes[4] = {square(-20, 10, 10, 20)};
  leaf.classes[2] = {square(-30, -30, -2, -2)};
  leaf.classes[1] = {square(-20, -20, 10, -10)};
  polygons.Leaf(leaf);
  ASSERT_NE(nullptr, AddMap(polygons));
  Frame();
  // Classes above 2 fade in over a second of the animators' clock.
  Now() += 1100000;
  Frame();
  KeepFrame();
  const int c = kSize / 2;
  EXPECT_TRUE(PixelNear(graphics::testing::Environment().PixelAt(c - 6, c + 15), {0, 222, 0, 255}, 1));
  EXPECT_TRUE(PixelNear(graphics::testing::Environment().PixelAt(c - 25, c + 25), {245, 243, 239, 255}, 1));
  EXPECT_TRUE(PixelNear(graphics::testing::Environment().PixelAt(c - 6, c - 15), {183, 207, 219, 255}, 1));
  EXPECT_TRUE(PixelNear(graphics::testing::Environment().PixelAt(c + 5, c - 15), {252, 251, 250, 255}, 1));
}

TEST_F(PolygonsLayerProxyTest, ClassesAboveTwoFadeInAndColourChangesRecolourInPlace) {
  PolygonsWriter polygons(kCell, kCell, 0, 0, 1, 1);
  PolygonLeafModel leaf;
  leaf.id = 1;
  leaf.classes[1] = {PolygonModel{{At(-30, -30), At(-2, -30), At(-2, 30), At(-30, 30)}}};
  leaf.classes[11] = {PolygonModel{{At(2, -30), At(30, -30), At(30, 30), At(2, 30)}}};
  polygons.Leaf(leaf);
  ASSERT_NE(nullptr, AddMap(polygons));
  const int c = kSize / 2;
  Frame();
  EXPECT_EQ(Rgb(ClassColor(1)), Pixel(c - 10, c));
  EXPECT_EQ((std::vector<int>{0, 0, 0}), Pixel(c + 10, c));  // transparent at first
  Now() += 500000;
  Frame();
  const std::vector<int> half = Pixel(c + 10, c);
  EXPECT_GT(half[0], 0);
  EXPECT_LT(half[0], 222);
  Now() += 600000;
  Frame();
  EXPECT_EQ(Rgb(ClassColor(11)), Pixel(c + 10, c));

  // A new colour in the scheme: the same meshes take it, nothing decoded.
  const uint32_t passes = layer_->GetPassCount();
  const PolygonsLayerProxy::Node* node = layer_->GetLeafNodes().front();
  const graphics::scene::SceneNode* mesh = node->GetSlot(11);
  ASSERT_EQ(kErrNone, view_->GetColorScheme()->SetFeatureTypeColors(libutils::VornString<>("PolygonGeometry_kIndustrial"),
                                                                     {10, 20, 30, 255}, {0, 0, 0, 0}));
  ASSERT_EQ(kErrNone, layer_->OnColorsChanged());
  Frame();
  EXPECT_EQ(mesh, layer_->GetLeafNodes().front()->GetSlot(11));
  EXPECT_EQ(passes + 1, layer_->GetPassCount());
  EXPECT_EQ((std::vector<int>{10, 20, 30}), Pixel(c + 10, c));
}

TEST_F(PolygonsLayerProxyTest, TheLevelFollowsTheAltitude) {
  PolygonsWriter fine(kCell, kCell, 0, 0, 1, 1);
  PolygonLeafModel near_leaf;
  near_leaf.id = 11;
  near_leaf.classes[0] = {PolygonModel{{{10, 10}, {kCell - 10, 10}, {kCell - 10, kCell - 10}}}};
  fine.Leaf(near_leaf);
  PolygonsWriter coarse(kCell, kCell, 0, 0, 1, 1);
  PolygonLeafModel far_leaf = near_leaf;
  far_leaf.id = 22;
  coarse.Leaf(far_leaf);
  ASSERT_NE(nullptr, AddMap(fine, &coarse));
  struct Case {
    float altitude;
    int32_t level;
    uint32_t leaf;
  };
  for (const Case& k : {Case{599.99f, 0, 11}, Case{600.0f, 1, 22}, Case{80.0f, 0, 11}}) {
    LookAt(kCentre, kCentre, k.altitude);
    Frame();
    EXPECT_EQ(k.level, layer_->GetLastLevel()) << k.altitude;
    ASSERT_EQ(1u, layer_->GetLeafNodes().size()) << k.altitude;
    EXPECT_EQ(k.leaf, layer_->GetLeafNodes().front()->GetCell().id) << k.altitude;
  }
  EXPECT_EQ(0, PolygonsLayerProxy::LevelAt(599.99f));
  EXPECT_EQ(1, PolygonsLayerProxy::LevelAt(600.0f));
}

TEST_F(PolygonsLayerProxyTest, AtAClassMaximumNothingNewIsRequestedAndLoadedMeshesStay) {
  // Class 7 ("kMinorWater") is shown up to 100.
  ASSERT_EQ(100.0f, view_->GetDisplaySettings()->GetFirst(map::DisplayScheme::kPolygonRanges, 7));
  PolygonsWriter polygons(kCell, kCell, 0, 0, 1, 1);
  PolygonLeafModel only_water;
  only_water.path = "0";
  only_water.id = 1;
  only_water.classes[7] = {PolygonModel{{{100, 100}, {200, 100}, {200, 200}}}};
  PolygonLeafModel water_and_sea;
  water_and_sea.path = "3";
  water_and_sea.id = 2;
  water_and_sea.classes[0] = {PolygonModel{{{kCentre + 100, kCentre + 100}, {kCell - 100, kCentre + 100},
                                            {kCell - 100, kCell - 100}}}};
  water_and_sea.classes[7] = {PolygonModel{{{kCentre + 200, kCentre + 200}, {kCell - 200, kCentre + 200},
                                            {kCell - 200, kCell - 200}}}};
  polygons.Leaf(only_water).Leaf(water_and_sea);
  ASSERT_NE(nullptr, AddMap(polygons));

  LookAt(kCentre, kCentre, 99);
  Frame();
  EXPECT_EQ((std::vector<NodeState>{{1, {7}}, {2, {0, 7}}}), States(layer_->GetLeafNodes()));
  EXPECT_NE(0u, layer_->RequestMaskAt(99) & (1u << 7));
  // At the maximum: class 7 is not asked for (the leaf of water alone goes),
  // the other leaf's class-7 mesh stays.
  LookAt(kCentre, kCentre, 100);
  Frame();
  EXPECT_EQ(0u, layer_->RequestMaskAt(100) & (1u << 7));
  EXPECT_TRUE(layer_->IsClassVisible(7, 100));
  EXPECT_EQ((std::vector<NodeState>{{2, {0, 7}}}), States(layer_->GetLeafNodes()));
  // Above it the mesh goes too.
  LookAt(kCentre, kCentre, 101);
  Frame();
  EXPECT_EQ((std::vector<NodeState>{{2, {0}}}), States(layer_->GetLeafNodes()));
}

TEST_F(PolygonsLayerProxyTest, BackgroundsCoverTheirLeafAndHideTheClassesBelow) {
  // Quarter "1" is covered by class 4 ("kGreen", position 5): of its own
  // classes, 1 (position 1) lies under the background, 2 (position 10) over
  // it. Quarter "3" names class 6 ("kMajorBuiltUp", position 2) with both
  // bits: a background, and never a class-6 mesh.
  const PolygonModel corner{{{10, 10}, {200, 10}, {200, 200}}};
  auto shifted = [&corner](int32_t dx, int32_t dy) {
    PolygonModel out = corner;
    for (auto& p : out[0]) p = {p.first + dx, p.second + dy};
    return out;
  };
  PolygonsWriter polygons(kCell, kCell, 0, 0, 1, 1);
  PolygonLeafModel covered;
  covered.path = "1";
  covered.id = 1;
  covered.cover_bits = uint64_t{1} << (20 + 4);
  covered.classes[1] = {shifted(kCentre, 0)};
  covered.classes[2] = {shifted(kCentre, 0)};
  PolygonLeafModel marked;
  marked.path = "3";
  marked.id = 2;
  marked.cover_bits = uint64_t{1} << (20 + 6);
  marked.classes[6] = {shifted(kCentre, kCentre)};
  marked.classes[0] = {shifted(kCentre, kCentre)};
  marked.classes[2] = {shifted(kCentre, kCentre)};
  polygons.Leaf(covered).Leaf(marked);
  // The cell's root holds data of those classes but covers nothing itself.
  polygons.Inner(0, 0, "", 0x47);
  ASSERT_NE(nullptr, AddMap(polygons));
  LookAt(kCentre, kCentre, 500);
  Frame();
  KeepFrame();
  std::vector<std::pair<uint32_t, uint32_t>> backgrounds;
  for (const auto* node : layer_->GetBackgroundNodes()) backgrounds.push_back({node->GetCell().id, node->GetCell().level});
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{1, 5}, {2, 2}}), backgrounds);
  EXPECT_EQ((std::vector<NodeState>{{1, {2}}, {2, {2}}}), States(layer_->GetLeafNodes()));
  EXPECT_EQ((std::vector<NodeState>{{1, {4}}, {2, {6}}}), States(layer_->GetBackgroundNodes()));

  // Each background fills its leaf's box on screen at once: a pixel 3 px
  // inside the box corner nearest the view centre.
  for (const PolygonsLayerProxy::Node* node : layer_->GetBackgroundNodes()) {
    const math::Aabb2D<int>& box = node->GetCell().box;
    const double u = view_->GetUnitsPerPixel();
    const double x = box.minX >= kCentre ? box.minX + 3 * u : box.maxX - 3 * u;
    const double y = box.minY >= kCentre ? box.minY + 3 * u : box.maxY - 3 * u;
    float sx = 0, sy = 0;
    ASSERT_TRUE(view_->GetCamera()->Project(x, y, 0, &sx, &sy));
    const uint32_t c = node->GetCell().id == 1 ? 4 : 6;
    EXPECT_EQ(Rgb(ClassColor(c)), Pixel(static_cast<int>(sx), static_cast<int>(sy))) << node->GetCell().id;
  }
}

TEST_F(PolygonsLayerProxyTest, ReleasingGraphicsOrTheMapDropsEveryNode) {
  PolygonsWriter polygons(kCell, kCell, 0, 0, 1, 1);
  PolygonLeafModel leaf;
  leaf.id = 1;
  leaf.classes[0] = {PolygonModel{{{10, 10}, {kCell - 10, 10}, {kCell - 10, kCell - 10}}}};
  polygons.Leaf(leaf);
  map::MapFile* map = AddMap(polygons);
  ASSERT_NE(nullptr, map);
  Frame();
  EXPECT_EQ(1u, layer_->GetLeafNodes().size());
  ASSERT_EQ(kErrNone, layer_->ReleaseGraphics());
  EXPECT_TRUE(layer_->GetLeafNodes().empty());
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  Frame();
  EXPECT_EQ(1u, layer_->GetLeafNodes().size());
  ASSERT_EQ(kErrNone, layer_->Unload(map));
  EXPECT_TRUE(layer_->GetLeafNodes().empty());
  ASSERT_EQ(kErrNone, view_->GetMapManager()->Unload(map));
  Frame();
  EXPECT_TRUE(layer_->GetLeafNodes().empty());
  EXPECT_EQ((std::vector<int>{0, 0, 0}), Pixel(kSize / 2, kSize / 2));
  ASSERT_EQ(kErrNone, view_->GetMapManager()->Load(map));  // for TearDown's unload
}

}  // namespace
}  // namespace proxy
}  // namespace libqeld
