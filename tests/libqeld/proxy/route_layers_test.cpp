// The route and navigation layer proxies drawn on Mesa llvmpipe: the route
// line in the active and inactive colours, a band of textured capsules
// written through the view's shared scratch vertices, turn arrows below the
// arrow altitude only, the current instruction moving forward and back
// through the arrows, flights to an instruction, rebuilds without a route,
// the far route fading into the view's fog, graphics released and started
// again on a new context; the navigation layer's compass wedge, its locator
// types, the marker of a locator product filed before the layer started and
// the marker pointing along the course on a north-up map. Routes come from
// the test kit's route-path builder, laid along the equator.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/graphics/scene/geometry_manager.h"
#include "libqeld/graphics/scene/texture_manager.h"
#include "libqeld/map/display_scheme.h"
#include "libqeld/map/units.h"
#include "libqeld/math/vector_angle.h"
#include "libqeld/nav/routing/route_path.h"
#include "libqeld/proxy/navigation_layer_proxy.h"
#include "libqeld/proxy/route_arrows.h"
#include "libqeld/proxy/route_layer_proxy.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/proxy/content_layer_fixture.h"
#include "tools/formats/content_products.h"
#include "tools/harness/nav/route_path_builder.h"
#include "tools/formats/pvr_writer.h"

namespace libqeld {
namespace proxy {
namespace {

using graphics::Color;
using graphics::scene::GeometryManager;
using graphics::scene::TextureManager;
using nav::routing::RouteInstruction;
using nav::routing::RoutePath;
using harness::InstructionAt;
using harness::RouteNode;
using harness::RoutePathBuilder;

constexpr int32_t kX0 = 100000;
// The straight layout runs along the equator.
constexpr int32_t kY0 = 0;

const std::vector<int> kActiveRoute = {0, 195, 255};
const std::vector<int> kInactiveRoute = {179, 198, 212};
const std::vector<int> kCurrentArrow = {0, 222, 0};

bool Near(const std::vector<int>& a, const std::vector<int>& b, int tolerance) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  }
  return true;
}

bool SameColor(const Color& a, const Color& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

class RouteLayerProxyTest : public testing::ContentLayerFixture<RouteLayerProxy> {
 protected:
  void SetUp() override {
    ContentLayerFixture::SetUp();
    ASSERT_EQ(kErrNone, GeometryManager::GetInstance()->Construct());
    // The route line's pattern comes from the texture manager.
    ASSERT_EQ(kErrNone, TextureManager::GetInstance()->Construct(&textures_));
    ASSERT_EQ(kErrNone, layer_->InitGraphics());
  }
  void ReleaseServices() override {
    route_.reset();
    nav::routing::DestroyValidInstructionsMap();
    TextureManager::DestroyInstance();
    for (products::File* file : textures_.held) file->Release();
    textures_.held.clear();
    GeometryManager::DestroyInstance();
  }

  // Segments of the given lengths eastwards from (kX0, kY0); a turn after
  // every segment but the last (roundabout entries and exits where the
  // object says so), then the destination.
  void Build(const std::vector<float>& lengths, const std::vector<int32_t>& objects = {},
             const std::vector<int32_t>& actions = {}) {
    route_ = std::make_unique<RoutePath>();
    RoutePathBuilder builder;
    builder.Start(RouteNode(0));
    for (size_t i = 0; i < lengths.size(); ++i) builder.Segment(RouteNode(static_cast<uint32_t>(i + 1)), lengths[i], 10);
    for (uint32_t i = 0; i + 1 < lengths.size(); ++i) {
      const int32_t object = i < objects.size() ? objects[i] : RouteInstruction::kObjectRoad;
      const int32_t action = i < actions.size() ? actions[i] : RouteInstruction::kActionGo;
      builder.Instruction(action, RouteInstruction::kDirectionRight, 0, object, i, i + 1);
    }
    builder.Destination();
    builder.Straight(kX0, 10);
    ASSERT_EQ(kErrNone, builder.Build(route_.get()));
  }

  double XAt(double d) const { return kX0 + d / map::units::kMetersPerUnit; }
  // Looks straight down at route distance d from `altitude`, then a frame.
  void LookAtDistance(double d, double altitude) {
    LookAt(XAt(d), kY0, altitude);
    Frame();
    KeepFrame();
  }
  // The pixel under the view's centre.
  std::vector<int> Centre() const { return Pixel(kSize / 2, kSize / 2); }
  int CountPixels(const std::vector<int>& color, int tolerance) const {
    int n = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) n += Near(Pixel(x, y), color, tolerance) ? 1 : 0;
    }
    return n;
  }
  Color StyleFill(uint32_t row) const {
    return view_->GetColorScheme()->GetPrimary(map::ColorScheme::kNavigation, static_cast<int32_t>(row));
  }
  std::vector<RoutePath::Instruction> DrawnFirsts() const {
    std::vector<RoutePath::Instruction> firsts;
    for (const RouteLayerProxy::ArrowNode* arrow : layer_->GetInstructionNodes()) firsts.push_back(arrow->first);
    return firsts;
  }

  std::unique_ptr<RoutePath> route_;
  testing::HeldProducts textures_;
};

TEST_F(RouteLayerProxyTest, RouteLineTakesTheActiveOrInactiveColour) {
  Build({100, 100, 100});
  ASSERT_EQ(kErrNone, layer_->SetRoute(route_.get()));
  // Halfway between the arrows of the first two maneuvers.
  LookAtDistance(150, 4);
  EXPECT_FALSE(layer_->NeedsRebuild());
  EXPECT_EQ(route_->leafIndexes.Count(), layer_->GetRouteNodeCount());
  EXPECT_TRUE(Near(Centre(), kActiveRoute, 2)) << Centre()[0] << "," << Centre()[1] << "," << Centre()[2];
  // Across the line: the route's colour only near it.
  EXPECT_FALSE(Near(Pixel(kSize / 2, kSize / 2 + 12), kActiveRoute, 20));

  ASSERT_EQ(kErrNone, layer_->SetActive(false));
  EXPECT_TRUE(layer_->NeedsRebuild());
  LookAtDistance(150, 4);
  EXPECT_TRUE(Near(Centre(), kInactiveRoute, 2)) << Centre()[0] << "," << Centre()[1] << "," << Centre()[2];
}

// The route layer does all its work on the GL thread, in the frame: camera
// changes post nothing to the map view's task thread, and the line follows
// the camera all the same.
TEST_F(RouteLayerProxyTest, CameraChangesPostNoPassToTheTaskThread) {
  Build({100, 100, 100});
  ASSERT_EQ(kErrNone, layer_->SetRoute(route_.get()));
  LookAtDistance(160, 5);
  LookAtDistance(140, 3);
  LookAtDistance(150, 4);
  EXPECT_EQ(0u, layer_->GetPostedPassCount());
  EXPECT_TRUE(Near(Centre(), kActiveRoute, 2)) << Centre()[0] << "," << Centre()[1] << "," << Centre()[2];
}

// The route line is a band of textured capsules written through the view's
// shared scratch vertices: across it, a solid core as wide as the line
// wants in the route's colour, with a soft fringe of that colour fading over
// the background on both sides. Once the view has made its scratch array
// anew (as a product load does), the rebuilt line draws the same frame.
TEST_F(RouteLayerProxyTest, RouteLineIsATexturedBandOnTheViewsSharedVertices) {
  Build({100, 100, 100});
  ASSERT_EQ(kErrNone, layer_->SetRoute(route_.get()));
  ASSERT_EQ(kErrNone, layer_->SetInstructionsVisibility(false));
  LookAtDistance(150, 4);
  ASSERT_NE(nullptr, view_->GetSharedVertices());
  EXPECT_GT(view_->GetSharedVertices()->Count(), 0u) << "written through the view's array";
  EXPECT_EQ(1, view_->GetSharedVertices()->GetReferenceCount()) << "the uploaded lines keep no hold on it";

  // Down the centre column, across the line that runs along the centre row.
  std::vector<std::vector<int>> column;
  for (int y = 0; y < kSize; ++y) column.push_back(Pixel(kSize / 2, y));
  int first = -1;
  int last = -1;
  for (int y = 0; y < kSize; ++y) {
    if (!Near(column[y], kActiveRoute, 2)) continue;
    if (first < 0) first = y;
    last = y;
  }
  ASSERT_GE(first, 0) << "no route drawn";
  for (int y = first; y <= last; ++y) EXPECT_TRUE(Near(column[y], kActiveRoute, 2)) << y;
  RouteLineWidth widths;
  widths.dpi = view_->GetDpi();
  EXPECT_NEAR(widths.Pixels(0, view_->GetCamera()), last - first + 1, 1.5);
  for (const int y : {first - 1, last + 1}) {
    SCOPED_TRACE(y);
    // The route colour at some alpha over black.
    const std::vector<int>& p = column[y];
    EXPECT_GT(p[2], 10);
    EXPECT_LT(p[2], 245);
    EXPECT_LE(p[0], 2);
    EXPECT_NEAR(p[2] * 195.0 / 255.0, p[1], 3);
  }
  const std::vector<uint8_t> before = graphics::testing::Environment().ReadPixels();

  ASSERT_EQ(kErrNone, view_->AllocateGlobalBuffers());
  ASSERT_EQ(kErrNone, layer_->SetActive(true));
  LookAtDistance(150, 4);
  EXPECT_GT(view_->GetSharedVertices()->Count(), 0u);
  EXPECT_TRUE(before == graphics::testing::Environment().ReadPixels());
}

TEST_F(RouteLayerProxyTest, ArrowsShowOnlyBelowTheArrowAltitudeAndWhenVisible) {
  Build({100, 100, 100});
  ASSERT_EQ(kErrNone, layer_->SetRoute(route_.get()));
  LookAtDistance(100, 4);
  EXPECT_EQ(3u, layer_->GetArrowCount());
  EXPECT_TRUE(Near(Centre(), kCurrentArrow, 2)) << "the current instruction's arrow at its maneuver";
  // At the display settings' arrow altitude itself: no arrows.
  LookAtDistance(100, view_->GetDisplaySettings()->GetFirst(map::DisplayScheme::kInstructionArrowAltitude, 0));
  EXPECT_EQ(0, CountPixels(kCurrentArrow, 2));
  LookAtDistance(100, 4);
  ASSERT_EQ(kErrNone, layer_->SetInstructionsVisibility(false));
  LookAtDistance(100, 4);
  EXPECT_EQ(0, CountPixels(kCurrentArrow, 2));
  EXPECT_TRUE(Near(Centre(), kActiveRoute, 2));
}

// The arrow altitude is the map view's display setting (10 by default),
// read in every frame: a change reaches the route's arrows at once.
TEST_F(RouteLayerProxyTest, ArrowsFollowTheDisplaySettingsArrowAltitude) {
  Build({100, 100, 100});
  ASSERT_EQ(kErrNone, layer_->SetRoute(route_.get()));
  map::DisplayScheme* settings = view_->GetDisplaySettings();
  EXPECT_EQ(10.0f, settings->GetFirst(map::DisplayScheme::kInstructionArrowAltitude, 0));
  struct Case {
    float limit;
    double altitude;
    bool shown;
  };
  const Case kCases[] = {{10, 4, true}, {10, 10, false}, {3, 4, false}, {3, 2, true}, {20, 12, true}, {20, 20, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.limit) + " at " + std::to_string(c.altitude));
    ASSERT_EQ(kErrNone, view_->StopAllLayersBackgroundTasks());
    settings->SetPair(map::DisplayScheme::kInstructionArrowAltitude, 0, c.limit, 0);
    LookAtDistance(100, c.altitude);
    EXPECT_EQ(c.shown, CountPixels(kCurrentArrow, 2) > 0);
  }
}

TEST_F(RouteLayerProxyTest, WithoutARouteARebuildOnlyUnloads) {
  Build({100, 100, 100});
  ASSERT_EQ(kErrNone, layer_->SetRoute(route_.get()));
  LookAtDistance(150, 4);
  ASSERT_GT(layer_->GetRouteNodeCount(), 0u);
  ASSERT_EQ(kErrNone, layer_->SetRoute(nullptr));
  LookAtDistance(150, 4);
  EXPECT_FALSE(layer_->NeedsRebuild());
  EXPECT_EQ(0u, layer_->GetRouteNodeCount());
  EXPECT_EQ(0u, layer_->GetArrowCount());
  EXPECT_TRUE(layer_->GetInstructionNodes().empty());
  EXPECT_EQ(0, CountPixels(kActiveRoute, 2));
  math::Aabb2D<int32_t> box;
  EXPECT_EQ(kErrNotFound, layer_->GetRouteBBox(&box));
  EXPECT_EQ(kErrNotInitialized, layer_->SetCurrentRouteInstruction(nullptr));
}

// Building the arrows is timed on the layer's trace channel, once per
// rebuild and only while the channel is on.
TEST_F(RouteLayerProxyTest, ArrowBuildingIsTimedOnItsChannel) {
  struct ChannelOff {
    ~ChannelOff() { debug::DebugTrace::GetInstance()->UnregisterTokens("route_layer_proxy"); }
  } channel_off;
  Build({100, 100, 100});
  const std::regex line(
      R"(\[route_layer_proxy:LoadInstructionsGraphics:[0-9]+\]-\[route_layer_proxy: Instructions geometry generation took [0-9]+ us\])");
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    if (on) debug::DebugTrace::GetInstance()->RegisterTokens("route_layer_proxy");
    platform::android::LogCapture capture;
    ASSERT_EQ(kErrNone, layer_->SetRoute(route_.get()));
    LookAtDistance(100, 4);
    int traced = 0;
    for (const auto& record : capture.Records()) {
      if (record.text.find("route_layer_proxy: ") == std::string::npos) continue;
      ++traced;
      EXPECT_TRUE(std::regex_search(record.text, line)) << record.text;
    }
    EXPECT_EQ(on ? 1 : 0, traced);
  }
}

TEST_F(RouteLayerProxyTest, JoinedManeuversShareOneArrow) {
  // A roundabout's entry and exit 150 m apart, then two turns 40 m apart.
  Build({100, 150, 100, 40, 100},
        {RouteInstruction::kObjectRightRoundabout, RouteInstruction::kObjectRightRoundabout},
        {RouteInstruction::kActionEnter, RouteInstruction::kActionExit});
  ASSERT_EQ(kErrNone, layer_->SetRoute(route_.get()));
  LookAtDistance(100, 4);
  // Entry + exit, the two near turns, the destination.
  EXPECT_EQ(3u, layer_->GetArrowCount());
  const std::vector<RoutePath::Instruction> expected = {InstructionAt(*route_, 0), InstructionAt(*route_, 2),
                                                        InstructionAt(*route_, 4)};
  EXPECT_EQ(expected, DrawnFirsts());
  EXPECT_EQ(InstructionAt(*route_, 1), layer_->GetInstructionNodes().front()->last);
}

TEST_F(RouteLayerProxyTest, CurrentInstructionMovesForwardAndBack) {
  Build({100, 100, 100, 100});
  ASSERT_EQ(kErrNone, layer_->SetRoute(route_.get()));
  LookAtDistance(150, 4);
  ASSERT_EQ(4u, layer_->GetArrowCount());
  const RoutePath::Instruction i0 = InstructionAt(*route_, 0);
  const RoutePath::Instruction i1 = InstructionAt(*route_, 1);
  const RoutePath::Instruction i2 = InstructionAt(*route_, 2);
  const RoutePath::Instruction end = InstructionAt(*route_, 3);
  EXPECT_EQ((std::vector<RoutePath::Instruction>{i0, i1, i2, end}), DrawnFirsts());

  ASSERT_EQ(kErrNone, layer_->SetCurrentRouteInstruction(i2));
  EXPECT_EQ(i2, layer_->GetCurrentInstruction());
  EXPECT_EQ((std::vector<RoutePath::Instruction>{i2, end}), DrawnFirsts());
  EXPECT_TRUE(SameColor(StyleFill(RouteLayerProxy::kStyleCurrent),
                        layer_->GetArrowFill(layer_->GetInstructionNodes().front())));
  // The same instruction again changes nothing.
  ASSERT_EQ(kErrNone, layer_->SetCurrentRouteInstruction(i2));
  EXPECT_EQ(2u, layer_->GetInstructionNodes().size());

  // Back: the dropped arrows return in route order, only the new current
  // one in the current colour.
  ASSERT_EQ(kErrNone, layer_->SetCurrentRouteInstruction(i0));
  EXPECT_EQ((std::vector<RoutePath::Instruction>{i0, i1, i2, end}), DrawnFirsts());
  std::vector<bool> current;
  for (const RouteLayerProxy::ArrowNode* arrow : layer_->GetInstructionNodes()) {
    current.push_back(SameColor(StyleFill(RouteLayerProxy::kStyleCurrent), layer_->GetArrowFill(arrow)));
  }
  EXPECT_EQ((std::vector<bool>{true, false, false, false}), current);
  // Drawn: the first maneuver shows the current colour again.
  LookAtDistance(100, 4);
  EXPECT_TRUE(Near(Centre(), kCurrentArrow, 2));
}

TEST_F(RouteLayerProxyTest, FlyToFindsTheInstructionOrOverflows) {
  Build({100, 100, 100});
  ASSERT_EQ(kErrNone, layer_->SetRoute(route_.get()));
  LookAtDistance(50, 4);
  EXPECT_EQ(kErrOverflow, layer_->FlyTo(static_cast<uint32_t>(route_->length * 100) + 100, 0, 0));
  EXPECT_TRUE(layer_->GetPreviewNodes().empty());

  // To the second turn (at 200 m) at once: camera over its maneuver, at
  // altitude 4 and tilted, heading along the route (east) minus 90.
  ASSERT_EQ(kErrNone, layer_->FlyTo(15000, 0, 0));
  ASSERT_EQ(1u, layer_->GetPreviewNodes().size());
  EXPECT_EQ(InstructionAt(*route_, 1), layer_->GetPreviewNodes().front()->first);
  const auto& camera = view_->GetCamera()->GetContext();
  EXPECT_NEAR(XAt(200), camera.x, 1.0);
  EXPECT_NEAR(kY0, camera.y, 1.0);
  EXPECT_NEAR(RouteLayerProxy::kFlyToAltitude, camera.z, 1e-6);
  EXPECT_NEAR(-90.0f, camera.rotation, 1e-3);
  // The last instruction has no preview arrow.
  ASSERT_EQ(kErrNone, layer_->FlyTo(static_cast<uint32_t>(route_->length * 100), 0, 0));
  EXPECT_TRUE(layer_->GetPreviewNodes().empty());
}

// In a tilted view the flight ends with the maneuver under the view centre,
// at altitude 4, tilted 60 degrees and heading along the route; the view
// centre lies on the camera's optical axis, so the camera's own position is
// the maneuver, wherever the view centre is set.
TEST_F(RouteLayerProxyTest, FlyToBringsTheManeuverUnderTheViewCentre) {
  struct Case {
    const char* name;
    int32_t centre_x;
    int32_t centre_y;
  };
  const Case cases[] = {
      {"middle", kSize / 2, kSize / 2},
      {"low and left", kSize / 3, kSize * 3 / 4},
  };
  Build({100, 100, 100});
  ASSERT_EQ(kErrNone, layer_->SetRoute(route_.get()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(kErrNone, view_->SetViewCenter(c.centre_x, c.centre_y));
    LookTilted(XAt(50), kY0, 4, RouteLayerProxy::kFlyToTilt);
    Frame();
    ASSERT_EQ(kErrNone, layer_->FlyTo(15000, 0, 0));
    ASSERT_EQ(kErrNone, view_->Update());
    const graphics::scene::CameraSceneNode* camera = view_->GetCamera();
    const auto& context = camera->GetContext();
    ASSERT_EQ(c.centre_x, context.viewCenterX);
    ASSERT_EQ(c.centre_y, context.viewCenterY);
    EXPECT_NEAR(RouteLayerProxy::kFlyToAltitude, context.z, 1e-6);
    EXPECT_NEAR(RouteLayerProxy::kFlyToTilt, context.tilt, 1e-3);
    EXPECT_NEAR(-90.0f, context.rotation, 1e-3);
    double ground[3] = {0, 0, 0};
    ASSERT_EQ(kErrNone, camera->ScreenToWorld(context.viewCenterX, context.viewCenterY, ground));
    EXPECT_NEAR(XAt(200), ground[0], 1.0);
    EXPECT_NEAR(kY0, ground[1], 1.0);
    EXPECT_NEAR(XAt(200), context.x, 1.0);
    EXPECT_NEAR(kY0, context.y, 1.0);
  }
}

// A colour or dpi change first runs what waits for the GL thread (the
// base's stop and queue run), then rebuilds the route.
TEST_F(RouteLayerProxyTest, ColourAndDpiChangesRunTheGlThreadQueueFirst) {
  EXPECT_TRUE(StepRunsGlThreadQueue([this] { return layer_->OnColorsChanged(); }));
  EXPECT_TRUE(StepRunsGlThreadQueue([this] { return layer_->OnDpiChanged(); }));
}

TEST_F(RouteLayerProxyTest, RouteBoxIsTheUnionOfItsLeaves) {
  Build({100, 100, 100});
  ASSERT_EQ(kErrNone, layer_->SetRoute(route_.get()));
  math::Aabb2D<int32_t> box;
  ASSERT_EQ(kErrNone, layer_->GetRouteBBox(&box));
  EXPECT_EQ(kX0, box.minX);
  EXPECT_NEAR(XAt(300), box.maxX, 1.0);
  EXPECT_EQ(kY0, box.minY);
  EXPECT_EQ(kY0, box.maxY);
}

// With the flag pictures: start 6 x 10 of grey 200 (alpha 200), destination
// of 120.
// The view seen from low over the route, tilted 60 degrees towards the east
// along it, so that the route runs from the bottom of the frame to the far
// plane; the fog fills the last rows below it.
class RouteFogTest : public RouteLayerProxyTest {
 protected:
  // Heading that looks east (headings turn counter-clockwise from north).
  static constexpr float kEast = -90;

  void SetUp() override {
    RouteLayerProxyTest::SetUp();
    Build({2000, 2000, 2000});
    ASSERT_EQ(kErrNone, layer_->SetRoute(route_.get()));
    ASSERT_EQ(kErrNone, layer_->SetInstructionsVisibility(false));
  }
  void LookAlongTheRoute() {
    // The tilt the view allows at every altitude: 80 degrees.
    const float tilts[2] = {60, 60};
    const float altitudes[2] = {0, 60};
    ASSERT_EQ(kErrNone, view_->SetPerspectiveSettings(tilts, altitudes, 1));
    ASSERT_EQ(kErrNone, view_->SetPerspective3d(true));
    LookAt(XAt(100), kY0, 4);
    ASSERT_EQ(kErrNone, view_->SetupRotationAnimation(0, kEast, 60, 0));
    Frame();
    KeepFrame();
  }
  // The farthest route pixel: the first one lit, down the centre column
  // from the top.
  std::vector<int> FarthestOnCentreColumn(int* row) const {
    for (int y = kSize - 1; y >= 0; --y) {
      const std::vector<int> p = Pixel(kSize / 2, y);
      if (p[0] + p[1] + p[2] > 0) {
        *row = y;
        return p;
      }
    }
    *row = -1;
    return {0, 0, 0};
  }
  std::vector<int> FogColor() const {
    const Color c = view_->GetFog()->GetColor();
    return {c.red, c.green, c.blue};
  }
  // A pixel of the line over black scaled as if it were fully covered: its
  // brightest channel as bright as the fog colour's.
  std::vector<int> FullStrength(const std::vector<int>& p) const {
    const std::vector<int> fog = FogColor();
    const int top = std::max({p[0], p[1], p[2], 1});
    const int fog_top = std::max({fog[0], fog[1], fog[2]});
    return {p[0] * fog_top / top, p[1] * fog_top / top, p[2] * fog_top / top};
  }
};

TEST_F(RouteFogTest, FarRouteFadesIntoTheSkyColourNearRouteKeepsItsOwn) {
  LookAlongTheRoute();
  // The fog is the day sky's second colour, from the view's far distance.
  EXPECT_TRUE(SameColor(view_->GetColorScheme()->GetSecondary(map::ColorScheme::kSky, 0),
                        view_->GetFog()->GetColor()));
  EXPECT_EQ((std::vector<int>{197, 224, 240}), FogColor());
  EXPECT_FLOAT_EQ(view_->GetDepthUnit() + 0.8f * view_->GetFogDepth(), view_->GetFog()->GetStart());
  EXPECT_FLOAT_EQ(4 * view_->GetDepthUnit(), view_->GetFog()->GetEnd());
  // Near: under the view centre, well inside the fog's start.
  EXPECT_TRUE(Near(Centre(), kActiveRoute, 2)) << Centre()[0] << "," << Centre()[1] << "," << Centre()[2];
  int row = -1;
  const std::vector<int> far = FarthestOnCentreColumn(&row);
  ASSERT_GT(row, kSize / 2) << "the route reaches into the distance";
  // Out there the line is thinner than a pixel and its soft edge covers
  // only part of it (over black): its colour is compared at full strength.
  const std::vector<int> far_colour = FullStrength(far);
  EXPECT_TRUE(Near(far_colour, FogColor(), 40)) << far_colour[0] << "," << far_colour[1] << "," << far_colour[2];
  // Nearer, less of it: the red the route lacks comes in with the distance.
  const std::vector<int> nearer = FullStrength(Pixel(kSize / 2, row - 1));
  EXPECT_LT(nearer[0], far_colour[0]);
}

// Graphics go (the surface is lost) and come back on a new context: the
// view's scratch geometry is released and made again, and the frame is the
// same to the pixel.
TEST_F(RouteFogTest, ReleaseAndInitOnANewContextDrawTheSameFrame) {
  const auto scratch = [this] {
    return std::vector<bool>{view_->GetGlobalEdge() != nullptr,         view_->GetGlobalPolygon() != nullptr,
                             view_->GetGlobalLine() != nullptr,         view_->GetGlobalBuilding() != nullptr,
                             view_->GetGlobalLandmark() != nullptr,     view_->GetGlobalCountryPolygon() != nullptr,
                             view_->GetGlobalWorldLine() != nullptr,    view_->GetSharedVertices() != nullptr};
  };
  EXPECT_EQ(std::vector<bool>(8, true), scratch());
  LookAlongTheRoute();
  const std::vector<uint8_t> before = graphics::testing::Environment().ReadPixels();

  ASSERT_EQ(kErrNone, layer_->ReleaseGraphics());
  ASSERT_EQ(kErrNone, view_->ReleaseGraphics());
  EXPECT_EQ(std::vector<bool>(8, false), scratch());
  // The root gives up the shared textures with the surface.
  ASSERT_EQ(kErrNone, TextureManager::GetInstance()->ReleaseGraphics());
  graphics::testing::Environment().LoseContext();
  ASSERT_EQ(kErrNone, engine()->ReleaseGraphics());

  ASSERT_TRUE(graphics::testing::Environment().NewContext());
  ASSERT_EQ(kErrNone, engine()->InitGraphics());
  glViewport(0, 0, kSize, kSize);
  ASSERT_EQ(kErrNone, view_->InitGraphics());
  EXPECT_EQ(std::vector<bool>(8, true), scratch());
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  LookAlongTheRoute();
  EXPECT_TRUE(before == graphics::testing::Environment().ReadPixels());
}

class RouteFlagsTest : public RouteLayerProxyTest {
 protected:
  void SetUp() override {
    RouteLayerProxyTest::SetUp();
    const formats::ProductBuilder flags = formats::TexturesProduct(
        "textures",
        "1,Map.SetTextureResources {route_start_flag:[\"s.pvr\",[0,0,6,10,0,0]],"
        "route_end_flag:[\"e.pvr\",[0,0,6,10,0,0]]}",
        {{"s.pvr", formats::SolidRgbaImage(8, 16, 200)}, {"e.pvr", formats::SolidRgbaImage(8, 16, 120)}});
    products::File* textures = CreateOk(Write(flags, "textures.epa"), 10);
    ASSERT_NE(nullptr, textures);
    textures_.held.push_back(textures);
    ASSERT_EQ(kErrNone, TextureManager::GetInstance()->Construct(&textures_));
  }
};

TEST_F(RouteFlagsTest, FlagsStandCentredOverTheRouteEnds) {
  Build({30, 30});
  ASSERT_EQ(kErrNone, layer_->SetRoute(route_.get()));
  LookAtDistance(30, 4);
  // The pictures' grey at their own alpha over black: v x v / 255.
  const std::vector<int> kGrey[2] = {{157, 157, 157}, {56, 56, 56}};
  for (uint32_t which = 0; which < 2; ++which) {
    SCOPED_TRACE(which);
    const double x = which == 0 ? route_->startPoint.x : route_->endPoint.x;
    float sx = 0;
    float sy = 0;
    // Drawn content sits at the camera's own height in the view (its
    // relative-to-centre nodes do not move in z), so it is projected there.
    const graphics::scene::CameraSceneNode* camera = view_->GetCamera();
    ASSERT_TRUE(camera->Project(x, kY0, camera->GetContext().z, &sx, &sy));
    float fx = 0;
    float fy = 0;
    ASSERT_TRUE(layer_->GetFlagPosition(which, &fx, &fy));
    EXPECT_NEAR(sx, fx, 0.5);
    EXPECT_NEAR(sy, fy, 0.5);
    // Six pixels wide about the end, standing on it.
    const int cx = static_cast<int>(std::floor(sx));
    const int row = static_cast<int>(std::floor(sy)) + 5;
    EXPECT_TRUE(Near(Pixel(cx - 2, row), kGrey[which], 3)) << Pixel(cx - 2, row)[0];
    EXPECT_TRUE(Near(Pixel(cx + 2, row), kGrey[which], 3)) << Pixel(cx + 2, row)[0];
    EXPECT_FALSE(Near(Pixel(cx - 5, row), kGrey[which], 3));
    EXPECT_FALSE(Near(Pixel(cx + 5, row), kGrey[which], 3));
  }
  ASSERT_EQ(kErrNone, layer_->SetFlagsVisibility(false));
  LookAtDistance(30, 4);
  EXPECT_EQ(0, CountPixels(kGrey[0], 3));
  EXPECT_EQ(0, CountPixels(kGrey[1], 3));
}

formats::ModelRecord MarkerTriangle(int32_t half);

class NavigationLayerProxyTest : public testing::ContentLayerFixture<NavigationLayerProxy> {
 protected:
  void SetUp() override {
    ContentLayerFixture::SetUp();
    ASSERT_EQ(kErrNone, GeometryManager::GetInstance()->Construct());
    ASSERT_EQ(kErrNone, layer_->InitGraphics());
  }
  void ReleaseServices() override { GeometryManager::DestroyInstance(); }
  // A locator product whose every model is a marker triangle.
  products::File* LocatorModels() { return LocatorModels(MarkerTriangle(4 * 65536), MarkerTriangle(4 * 65536)); }
  // The four marker shapes of `marker`, the circle and the compass of
  // `other`.
  products::File* LocatorModels(const formats::ModelRecord& marker, const formats::ModelRecord& other) {
    formats::LocatorProductBuilder builder;
    for (const char* entry : {"locator_base.obj.bin", "locator_pointer.obj.bin", "locator_pointer_grayscale.obj.bin",
                              "locator_round.obj.bin", "locator_round_grayscale.obj.bin", "compass.obj.bin"}) {
      const bool shape = std::string(entry).find("locator_") == 0 && std::string(entry) != "locator_base.obj.bin";
      builder.Model(entry, shape ? marker : other);
    }
    return CreateOk(Write(builder.Product("locator")), 13);
  }
};

TEST_F(NavigationLayerProxyTest, CompassWedgeOpensWithTheAccuracy) {
  struct Case {
    float accuracy;
    float half;
  };
  ASSERT_EQ(kErrNone, layer_->SetCompass(true));
  for (const Case& c : {Case{200, 60}, Case{10, 15}, Case{80, 40}, Case{120, 60}, Case{30, 15}}) {
    ASSERT_EQ(kErrNone, layer_->SetCompassAccuracy(c.accuracy));
    EXPECT_TRUE(layer_->HasCompassShape()) << c.accuracy;
    EXPECT_FLOAT_EQ(c.half, layer_->GetWedgeHalfAngle()) << c.accuracy;
  }
  ASSERT_EQ(kErrNone, layer_->SetCompassAccuracy(-1));
  EXPECT_FALSE(layer_->HasCompassShape()) << "a negative accuracy hides it";
  ASSERT_EQ(kErrNone, layer_->SetCompassAccuracy(80));
  ASSERT_EQ(kErrNone, layer_->SetCompass(false));
  EXPECT_FALSE(layer_->HasCompassShape());
  ASSERT_EQ(kErrNone, layer_->SetCompassAccuracy(80));
  EXPECT_FALSE(layer_->HasCompassShape()) << "no wedge without the compass";
  // Drawn: a frame with the wedge goes through.
  ASSERT_EQ(kErrNone, layer_->SetCompass(true));
  LookAt(1000, 1000, 4);
  ASSERT_EQ(kErrNone, layer_->UpdateLocation(1000, 1000, 0));
  Frame();
  EXPECT_TRUE(layer_->HasCompassShape());
}

TEST_F(NavigationLayerProxyTest, LocatorTypeFollowsRouteAndSignal) {
  struct Case {
    bool following;
    bool lost;
    uint32_t type;
  };
  for (const Case& c : {Case{true, true, 1}, Case{true, false, 0}, Case{false, true, 3}, Case{false, false, 2}}) {
    ASSERT_EQ(kErrNone, layer_->SetGpsSignalLost(c.lost));
    ASSERT_EQ(kErrNone, layer_->SetFollowingRoute(c.following));
    EXPECT_EQ(c.type, layer_->GetLocatorType()) << c.following << c.lost;
  }
  EXPECT_EQ(kErrUnknownOperation, layer_->SetLocatorType(4));
  EXPECT_EQ(2u, layer_->GetLocatorType());
  // The marker turns with the camera only with the compass on.
  ASSERT_EQ(kErrNone, layer_->SetLocatorHeading(33));
  EXPECT_FLOAT_EQ(33.0f, layer_->GetMarkerHeading());
  view_->GetCamera()->SetRotation(12);
  ASSERT_EQ(kErrNone, layer_->SetCompass(true));
  EXPECT_FLOAT_EQ(12.0f, layer_->GetMarkerHeading());
}

// A triangle symmetric about the model's origin in x and in its box's
// height, half-width `half` model units, in one opaque grey.
formats::ModelRecord MarkerTriangle(int32_t half) {
  formats::ModelRecord model;
  model.vertices = {{{-half, -half, 0}, {0, 0, 65536}, {0, 0}},
                    {{half, -half, 0}, {0, 0, 65536}, {65536, 0}},
                    {{0, half, 0}, {0, 0, 65536}, {32768, 65536}}};
  model.index_deltas = {0, 1, 1};
  // RGBA 8888 with its full chain of levels, as model textures sample.
  model.texture = formats::WritePvr(formats::SquareChain(formats::PvrImage::Channels("rgba", 8, 8, 8, 8), 0, 32, 2, 2, 255));
  return model;
}

// A narrow arrow whose tip lies on the model's +y axis, twice as far from
// the origin as its base.
formats::ModelRecord MarkerArrow(int32_t half) {
  formats::ModelRecord model = MarkerTriangle(half);
  model.vertices[0].position[0] = -half / 2;
  model.vertices[1].position[0] = half / 2;
  model.vertices[2].position[1] = 2 * half;
  return model;
}

// The marker takes the view's fog: near the camera it shows its own grey,
// on the farthest ground of a tilted view where it is still drawn it leans
// to the fog colour (red).
TEST_F(NavigationLayerProxyTest, AFarMarkerFadesIntoTheFog) {
  products::File* models = LocatorModels(MarkerTriangle(12 * 65536), MarkerTriangle(65536 / 8));
  ASSERT_NE(nullptr, models);
  ASSERT_EQ(kErrNone, layer_->Load(models));
  ASSERT_EQ(kErrNone, layer_->UpdateHorizontalAccuracy(0.5f));  // no circle
  const graphics::Color red = {255, 0, 0, 255};
  ASSERT_EQ(kErrNone, view_->SetDayStyle(libutils::VornString<>("Sky_kSkyGradient"), red, &red));
  LookTilted(20000, 20000, 4.5, 70);
  const graphics::scene::CameraSceneNode* camera = view_->GetCamera();
  // The marker at the ground under a screen row (y from the top): how much
  // redder than green its pixels are on average; false when none is lit or
  // the row shows no ground (its ray ends on the far plane, above it).
  const auto redness_at = [&](int32_t row, int* redness) {
    double ground[3];
    if (camera->ScreenToWorld(kSize / 2, row, ground) != kErrNone || std::fabs(ground[2] - 4.5) > 0.01) return false;
    EXPECT_EQ(kErrNone, layer_->UpdateLocation(static_cast<int32_t>(ground[0]), static_cast<int32_t>(ground[1]), 0));
    Frame();
    int lit = 0;
    int sum = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const std::vector<int> p = Pixel(x, y);
        if (p[0] + p[1] + p[2] == 0) continue;
        ++lit;
        sum += p[0] - p[1];
      }
    }
    if (lit == 0) return false;
    *redness = sum / lit;
    return true;
  };
  int near = 0;
  ASSERT_TRUE(redness_at(kSize * 3 / 4, &near));
  EXPECT_LE(std::abs(near), 2);
  int far = 0;
  bool found = false;
  for (int32_t row = 0; row < kSize / 2 && !found; ++row) found = redness_at(row, &far);
  ASSERT_TRUE(found);
  EXPECT_GE(far, 8);
  ASSERT_EQ(kErrNone, layer_->Unload(models));
  models->Release();
}

// On a north-up map the marker points the way the vehicle goes. A fix's
// course is a compass course (clockwise from north); the navigation monitor
// reports the angle of its direction vector (counter-clockwise from east)
// and the layer object hands the layer that angle minus 90. The tip is the
// marker pixel farthest from the marker's centroid.
TEST_F(NavigationLayerProxyTest, MarkerPointsAlongTheCourseOnANorthUpMap) {
  products::File* models = LocatorModels(MarkerArrow(12 * 65536), MarkerTriangle(65536 / 8));
  ASSERT_NE(nullptr, models);
  ASSERT_EQ(kErrNone, layer_->Load(models));
  ASSERT_EQ(kErrNone, layer_->UpdateHorizontalAccuracy(0.5f));  // no circle
  LookAt(10000, 10000, 40);
  ASSERT_EQ(0.0f, view_->GetCamera()->GetContext().rotation) << "north up";
  ASSERT_EQ(kErrNone, layer_->UpdateLocation(10000, 10000, 0));
  struct Case {
    float compass_course;
    // The screen direction of the tip (x right, y up).
    int dx;
    int dy;
  };
  for (const Case& c : {Case{0, 0, 1}, Case{90, 1, 0}, Case{180, 0, -1}, Case{270, -1, 0}}) {
    SCOPED_TRACE(c.compass_course);
    const double radians = c.compass_course * M_PI / 180.0;
    const float course = math::VectorAngleDegrees(static_cast<int32_t>(std::lround(1000 * std::sin(radians))),
                                                  static_cast<int32_t>(std::lround(1000 * std::cos(radians))));
    ASSERT_EQ(kErrNone, layer_->SetLocatorHeading(course - 90.0f));
    Frame();
    KeepFrame();
    std::vector<std::pair<int, int>> lit;
    double cx = 0;
    double cy = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const std::vector<int> p = Pixel(x, y);
        if (p[0] + p[1] + p[2] == 0) continue;
        lit.emplace_back(x, y);
        cx += x;
        cy += y;
      }
    }
    ASSERT_GT(lit.size(), 20u) << "a marker of some size";
    cx /= static_cast<double>(lit.size());
    cy /= static_cast<double>(lit.size());
    double far = -1;
    double tx = 0;
    double ty = 0;
    for (const auto& [x, y] : lit) {
      const double d = std::hypot(x - cx, y - cy);
      if (d > far) {
        far = d;
        tx = x - cx;
        ty = y - cy;
      }
    }
    // Within 15 degrees of the expected direction.
    EXPECT_GT((tx * c.dx + ty * c.dy) / far, std::cos(15 * M_PI / 180)) << "tip at " << tx << "," << ty;
  }
  ASSERT_EQ(kErrNone, layer_->Unload(models));
  models->Release();
}

TEST_F(NavigationLayerProxyTest, MarkerFollowsTheDisplayedPosition) {
  products::File* models = LocatorModels();
  ASSERT_NE(nullptr, models);
  ASSERT_EQ(kErrNone, layer_->Load(models));
  ASSERT_EQ(kErrNone, layer_->UpdateHorizontalAccuracy(0.5f));  // no circle
  LookAt(10000, 10000, 40);
  // A drive across the view, one frame a step.
  for (int step = 0; step < 5; ++step) {
    SCOPED_TRACE(step);
    const double x = 10000 - 12 + 6 * step;
    const double y = 10000 + 8 - 4 * step;
    ASSERT_EQ(kErrNone, layer_->UpdateLocation(x, y, 0));
    Frame();
    const graphics::scene::CameraSceneNode* camera = view_->GetCamera();
    float sx = 0;
    float sy = 0;
    ASSERT_TRUE(camera->Project(x, y, camera->GetContext().z, &sx, &sy));
    int min_x = kSize, min_y = kSize, max_x = -1, max_y = -1;
    for (int py = 0; py < kSize; ++py) {
      for (int px = 0; px < kSize; ++px) {
        const std::vector<int> p = Pixel(px, py);
        if (p[0] + p[1] + p[2] == 0) continue;
        min_x = std::min(min_x, px);
        max_x = std::max(max_x, px);
        min_y = std::min(min_y, py);
        max_y = std::max(max_y, py);
      }
    }
    ASSERT_GE(max_x, 0) << "no marker drawn";
    EXPECT_GT(max_x - min_x, 2) << "a marker of some size";
    EXPECT_NEAR(sx, (min_x + max_x + 1) / 2.0, 2.0);
    EXPECT_NEAR(sy, (min_y + max_y + 1) / 2.0, 2.0);
  }
  ASSERT_EQ(kErrNone, layer_->Unload(models));
  models->Release();
}

// A layer whose graphics start after the locator product was filed in the
// view's registry (it was never told of it) draws the marker all the same.
TEST_F(NavigationLayerProxyTest, LayerStartedAfterTheLocatorProductDrawsTheMarker) {
  products::File* models = LocatorModels();
  ASSERT_NE(nullptr, models);
  ASSERT_EQ(kErrNone, layer_->ReleaseGraphics());
  ASSERT_EQ(kErrNone, view_->GetMapManager()->Load(models));
  ASSERT_EQ(kErrNone, layer_->InitGraphics());
  ASSERT_EQ(kErrNone, layer_->UpdateHorizontalAccuracy(0.5f));  // no circle
  LookAt(10000, 10000, 40);
  ASSERT_EQ(kErrNone, layer_->UpdateLocation(10000, 10000, 0));
  Frame();
  int lit = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const std::vector<int> p = Pixel(x, y);
      lit += p[0] + p[1] + p[2] > 0 ? 1 : 0;
    }
  }
  EXPECT_GT(lit, 4) << "the marker is drawn";
  ASSERT_EQ(kErrNone, layer_->Unload(models));
  ASSERT_EQ(kErrNone, view_->GetMapManager()->Unload(models));
  models->Release();
}

}  // namespace
}  // namespace proxy
}  // namespace libqeld
