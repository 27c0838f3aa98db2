// The map view's fitting and guidance operations through the engine's C
// entry points, without graphics: "ZoomTo" and "ZoomToPoint" against the
// camera's own projection, following a stand-in navigation monitor on an
// injected animation clock, and the route overview over route layers that
// draw builder-made route paths.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libqeld/api/map.h"
#include "libqeld/api/map_item_identifier.h"
#include "libqeld/api/map_layers.h"
#include "libqeld/api/route_layer.h"
#include "libqeld/api/route_layer_group.h"
#include "libqeld/graphics/scene/animator.h"
#include "libqeld/map/units.h"
#include "libqeld/nav/routing/route_path.h"
#include "osal/osal_time.h"
#include "tests/libqeld/api/engine_fixture.h"
#include "tools/testkit/map/followed_sources.h"
#include "tools/harness/nav/route_path_builder.h"

namespace libqeld {
namespace api {
namespace {

using testing::Ask;
using testkit::TestMonitor;
using testkit::TestRoute;

uint64_t g_now = 1000000;
uint64_t TestClock() { return g_now; }
OsalTime g_osal_now = 0;
OsalTime TestOsalClock() { return g_osal_now; }

// A layer of state items ("S<map>I<element>") whose boxes a test sets by
// map id; other map ids are not found.
class BoxLayer : public AbstractLayer {
 public:
  BoxLayer() : AbstractLayer(0, 0) {}
  ErrorType Update() override { return kErrNone; }
  ErrorType Render() override { return kErrNone; }
  bool IsVisible(const float&) override { return true; }
  bool AcceptsItemType(uint32_t type) override { return type == ItemIdentifier::kState; }
  ErrorType Pick(int32_t, int32_t, std::vector<ItemIdentifier*>*) override { return kErrNone; }
  ErrorType Highlight(ItemIdentifier*) override { return kErrNotSupported; }
  ErrorType GetItemBBox(ItemIdentifier* item, math::Aabb2D<int32_t>* box) override {
    auto found = boxes.find(static_cast<MapItemIdentifier*>(item)->GetMapId());
    if (found == boxes.end()) return kErrNotFound;
    *box = found->second;
    return kErrNone;
  }
  ErrorType ResetHighlight() override { return kErrNone; }
  ErrorType OnColorsChanged() override { return kErrNone; }
  ErrorType OnDpiChanged() override { return kErrNone; }

  std::map<uint16_t, math::Aabb2D<int32_t>> boxes;
};

class MapGuidanceTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    g_now = 1000000;
    graphics::scene::Animator::SetClock(&TestClock);
    ASSERT_EQ("1,S,kErrNone\n", Ask("1,CreateMap Map,[0,0,480,800]"));
    map_ = dynamic_cast<Map*>(root_->FindObject("Map"));
    ASSERT_NE(nullptr, map_);
    // Flat views: the projection checks need no automatic tilt.
    ASSERT_EQ("2,S,kErrNone\n", Ask("2,Map.Set {perspective3d:no}"));
    monitor_ = testkit::MakeSource<TestMonitor>(root_, "Monitor");
    other_monitor_ = testkit::MakeSource<TestMonitor>(root_, "Monitor2");
    route_ = testkit::MakeSource<TestRoute>(root_, "Route");
    ASSERT_NE(nullptr, monitor_);
    ASSERT_NE(nullptr, other_monitor_);
    ASSERT_NE(nullptr, route_);
  }
  void TearDown() override {
    if (box_layer_added_) map_->RemoveLayer(&box_layer_);
    Ask("99,DestroyMap Map");
    path_.reset();
    nav::routing::DestroyValidInstructionsMap();
    graphics::scene::Animator::SetClock(nullptr);
    OsalTimeSetSourceForTesting(nullptr);
    EngineFixture::TearDown();
  }

  proxy::MapProxyST* Proxy() { return map_->GetProxy(); }
  const graphics::scene::CameraSceneNode::Context& Camera() { return Proxy()->GetCamera()->GetContext(); }
  void AddBoxLayer() {
    ASSERT_EQ(kErrNone, map_->AddLayerAfter(&box_layer_, map_->FindLayer(map_->GetPoisLayer())));
    box_layer_added_ = true;
  }
  // Where a map point shows on screen (y from the top).
  void ScreenOf(double x, double y, float* sx, float* sy) {
    ASSERT_EQ(kErrNone, Proxy()->Update());
    float up = 0;
    ASSERT_TRUE(Proxy()->GetCamera()->Project(x, y, 0, sx, &up));
    *sy = static_cast<float>(Proxy()->GetViewportHeight()) - up;
  }
  // An animation set up now starts at the next frame.
  void Start() { ASSERT_EQ(kErrNone, Proxy()->Update()); }
  void Advance(double seconds) {
    g_now += static_cast<uint64_t>(seconds * 1e6);
    ASSERT_EQ(kErrNone, Proxy()->Update());
  }
  void Notify(TestMonitor* monitor, uint32_t mask, const MonitorUpdate& base) {
    MonitorUpdate update = base;
    update.changeMask = mask;
    monitor->Notify(MonitorSource::kUpdate, &update);
  }
  // The instance names of the layer stack, bottom first ("group" for the
  // route layer group).
  std::vector<std::string> Stack() {
    std::vector<std::string> names;
    for (AbstractLayer* layer : map_->GetLayers()) {
      AbstractManagedObject* object = layer->GetLayerObject();
      names.push_back(object != nullptr ? std::string(object->GetName().GetText()) : "group");
    }
    return names;
  }
  // The name of the layer right below the route group.
  std::string BelowGroup() {
    const std::vector<std::string> names = Stack();
    for (size_t i = 1; i < names.size(); ++i) {
      if (names[i] == "group") return names[i - 1];
    }
    return "";
  }
  std::unique_ptr<nav::routing::RoutePath> MakePath(int32_t x0) {
    using nav::routing::RouteInstruction;
    auto path = std::make_unique<nav::routing::RoutePath>();
    harness::RoutePathBuilder builder;
    builder.Start(harness::RouteNode(0))
        .Segment(harness::RouteNode(1), 100, 10)
        .Segment(harness::RouteNode(2), 100, 10)
        .Instruction(RouteInstruction::kActionGo, RouteInstruction::kDirectionRight, 0, RouteInstruction::kObjectRoad,
                     0, 1)
        .Destination()
        .Straight(x0, 20);
    EXPECT_EQ(kErrNone, builder.Build(path.get()));
    return path;
  }
  RouteLayer* Route(const char* name) {
    return dynamic_cast<RouteLayer*>(root_->FindObject(std::string("Map.") + name));
  }

  Map* map_ = nullptr;
  BoxLayer box_layer_;
  bool box_layer_added_ = false;
  TestMonitor* monitor_ = nullptr;
  TestMonitor* other_monitor_ = nullptr;
  TestRoute* route_ = nullptr;
  std::unique_ptr<nav::routing::RoutePath> path_;
};

TEST_F(MapGuidanceTest, ZoomToFitsTheMergedBoxesIntoTheRectangle) {
  AddBoxLayer();
  box_layer_.boxes[1] = math::Aabb2D<int32_t>(1000000, 2000000, 1010000, 2004000);
  box_layer_.boxes[2] = math::Aabb2D<int32_t>(1020000, 1990000, 1030000, 2001000);
  // A point is no box: found, but nothing to fit.
  box_layer_.boxes[4] = math::Aabb2D<int32_t>(5, 5, 5, 5);
  const auto start = Camera();
  const struct {
    const char* request;
    const char* reply;
  } kNothingMoves[] = {
      {"3,Map.ZoomTo [],[40,100,440,500],None,0", "3,S,kErrEmpty\n"},
      {"4,Map.ZoomTo [S3I0,S4I0,WE1000000N2000000],[40,100,440,500],None,0",
       "4,S,kErrNone [kErrNotFound,kErrNone,kErrNotSupported]\n"},
      {"5,Map.ZoomTo [S1I0],[40,100,41,500],None,0", "5,S,kErrUnderflow\n"},
      {"6,Map.ZoomTo [S1I0],[40,100,440,101],None,0", "6,S,kErrUnderflow\n"},
      {"7,Map.ZoomTo [S1I0],[40,100,440,500],Bounce,0", "7,S,kErrNotSupported\n"},
      {"8,Map.ZoomTo [S1I0],[40,100,440],None,0", "8,S,kErrEmpty\n"},
      // Screen edges are int pixels: 2^31 is past the last.
      {"40,Map.ZoomTo [S1I0],[40,100,2147483648,500],None,0", "40,S,kErrOverflow\n"},
  };
  for (const auto& c : kNothingMoves) {
    EXPECT_EQ(c.reply, Ask(c.request)) << c.request;
    EXPECT_EQ(start.x, Camera().x) << c.request;
    EXPECT_EQ(start.z, Camera().z) << c.request;
  }
  ASSERT_EQ("9,S,kErrNone\n", Ask("9,Map.Rotate 40,None,0"));
  EXPECT_EQ("10,S,kErrNone [kErrNone,kErrNone,kErrNotFound]\n",
            Ask("10,Map.ZoomTo [S1I0,S2I7,S9I0],[40,100,440,500],None,0"));
  // Union 30000 x 14000 units into 400 x 400 pixels: the width decides,
  // in whole screen-scale steps.
  EXPECT_DOUBLE_EQ(30000.0 / 400 * Camera().scale[1], Camera().z);
  EXPECT_FLOAT_EQ(0.0f, Camera().rotation);
  EXPECT_FLOAT_EQ(0.0f, Camera().tilt);
  float sx = 0;
  float sy = 0;
  ScreenOf(1015000, 1997000, &sx, &sy);
  EXPECT_NEAR(240.0f, sx, 1.0f);
  EXPECT_NEAR(300.0f, sy, 1.0f);
  // The box lies inside the rectangle (below 10000 the latitude shrinks
  // it a little), symmetric about its centre.
  float corners[2][2];
  ScreenOf(1000000, 1990000, &corners[0][0], &corners[0][1]);
  ScreenOf(1030000, 2004000, &corners[1][0], &corners[1][1]);
  EXPECT_GE(corners[0][0], 40.0f);
  EXPECT_LE(corners[1][0], 440.0f);
  EXPECT_GT(corners[1][0] - corners[0][0], 0.7f * 400);
  EXPECT_NEAR(240.0f, (corners[0][0] + corners[1][0]) / 2, 1.0f);
  EXPECT_LE(corners[0][1], 500.0f);
  EXPECT_GE(corners[1][1], 100.0f);

  // A tiny box stops at the minimum distance.
  box_layer_.boxes[3] = math::Aabb2D<int32_t>(3000000, 3000000, 3000002, 3000001);
  EXPECT_EQ("11,S,kErrNone [kErrNone]\n", Ask("11,Map.ZoomTo [S3I0],[0,0,480,800],None,0"));
  EXPECT_DOUBLE_EQ(1.0, Camera().z);
  // Animated: the camera gets there at the end of the duration.
  EXPECT_EQ("12,S,kErrNone [kErrNone]\n", Ask("12,Map.ZoomTo [S1I0],[40,100,440,500],Linear,2"));
  EXPECT_EQ("13,S,kErrNone yes\n", Ask("13,Map.AreAnimationsRunning"));
  Start();
  Advance(2.5);
  EXPECT_DOUBLE_EQ(10000.0 / 400 * Camera().scale[1], Camera().z);
}

TEST_F(MapGuidanceTest, ZoomToPointShowsTheLocationAtTheRectangleCentre) {
  ASSERT_EQ("3,S,kErrNone\n", Ask("3,Map.Rotate 70,None,0"));
  const struct {
    const char* request;
    const char* reply;
  } kCases[] = {
      {"4,Map.ZoomToPoint S1I0,[C,1.5218,42.5063],[0,0,480],None,0", "4,S,kErrEmpty\n"},
      {"5,Map.ZoomToPoint S1I0,[C,1.5218,92.5],[0,0,480,400],None,0", "5,S,kErrOverflow\n"},
      {"6,Map.ZoomToPoint S1I0,[L,R3I99],[0,0,480,400],None,0", "6,S,kErrNotSupported\n"},
      {"7,Map.ZoomToPoint [C,1.5218,42.5063],[0,0,480,400],None,0", "7,S,kErrNotSupported\n"},
      // Edges past the int range of pixels are refused where they are read,
      // before their centre is taken as a pixel.
      {"40,Map.ZoomToPoint S1I0,[C,1.5218,42.5063],[0,0,48666666666666666660,400],None,0", "40,S,kErrOverflow\n"},
      {"41,Map.ZoomToPoint S1I0,[C,1.5218,42.5063],[-2147483904,0,0,400],None,0", "41,S,kErrOverflow\n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.reply, Ask(c.request)) << c.request;
  EXPECT_FLOAT_EQ(70.0f, Camera().rotation);
  // Any identifier will do; a rectangle of no width has a centre too.
  EXPECT_EQ("8,S,kErrNone\n", Ask("8,Map.ZoomToPoint P5I1,[C,1.5218,42.5063],[100,100,100,500],None,0"));
  EXPECT_DOUBLE_EQ(1.0, Camera().z);
  EXPECT_FLOAT_EQ(0.0f, Camera().rotation);
  map::units::Point2D point = {0, 0};
  ASSERT_EQ(kErrNone, map::units::Convert(map::WgsPoint2D{1.5218f, 42.5063f}, &point));
  float sx = 0;
  float sy = 0;
  ScreenOf(point.x, point.y, &sx, &sy);
  EXPECT_NEAR(100.0f, sx, 1.0f);
  EXPECT_NEAR(300.0f, sy, 1.0f);
  // The widest rectangle the pixels allow has its centre at (-64, 200).
  EXPECT_EQ("9,S,kErrNone\n",
            Ask("9,Map.ZoomToPoint P5I1,[C,1.5218,42.5063],[-2147483648,0,2147483520,400],None,0"));
  ScreenOf(point.x, point.y, &sx, &sy);
  // Off the viewport, where the camera's float arithmetic is coarser.
  EXPECT_NEAR(-64.0f, sx, 2.0f);
  EXPECT_NEAR(200.0f, sy, 2.0f);
}

TEST_F(MapGuidanceTest, FollowingHoldsOneMonitorAndRefusesOtherObjects) {
  const uint32_t references = monitor_->References();
  const uint32_t other_references = other_monitor_->References();
  const struct {
    const char* request;
    const char* reply;
    TestMonitor* followed;
  } kSteps[] = {
      {"3,Map.StartFollowingNavigationMonitor Nowhere", "3,S,kErrNotFound\n", nullptr},
      // A route object is no monitor.
      {"4,Map.StartFollowingNavigationMonitor Route", "4,S,kErrNotFound\n", nullptr},
      {"5,Map.StartFollowingNavigationMonitor Monitor", "5,S,kErrNone\n", monitor_},
      {"6,Map.StartFollowingNavigationMonitor Monitor", "6,S,kErrNone\n", monitor_},
      {"7,Map.StartFollowingNavigationMonitor Monitor2,Bounce,1", "7,S,kErrNotSupported\n", monitor_},
      {"8,Map.StartFollowingNavigationMonitor Monitor2,Linear", "8,S,kErrEmpty\n", monitor_},
      {"9,Map.StartFollowingNavigationMonitor Monitor2,Linear,1", "9,S,kErrNone\n", other_monitor_},
      {"10,Map.StopFollowingNavigationMonitor", "10,S,kErrNone\n", nullptr},
      {"11,Map.StopFollowingNavigationMonitor", "11,S,kErrNone\n", nullptr},
      {"12,Map.StartFollowingNavigationMonitor Monitor", "12,S,kErrNone\n", monitor_},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.request);
    EXPECT_EQ(step.reply, Ask(step.request));
    EXPECT_EQ(static_cast<AbstractManagedObject*>(step.followed), map_->GetFollowedMonitor());
    EXPECT_EQ(step.followed == monitor_ ? 1u : 0u, monitor_->ListenerCount());
    EXPECT_EQ(references + (step.followed == monitor_ ? 1 : 0), monitor_->References());
    EXPECT_EQ(step.followed == other_monitor_ ? 1u : 0u, other_monitor_->ListenerCount());
    EXPECT_EQ(other_references + (step.followed == other_monitor_ ? 1 : 0), other_monitor_->References());
  }
  // The map gives its reference back when it goes.
  Ask("13,DestroyMap Map");
  EXPECT_EQ(0u, monitor_->ListenerCount());
  EXPECT_EQ(references, monitor_->References());
}

TEST_F(MapGuidanceTest, MonitorUpdatesMoveTurnAndTiltTheView) {
  ASSERT_EQ("3,S,kErrNone\n", Ask("3,Map.StartFollowingNavigationMonitor Monitor"));
  const double altitude = Camera().z;
  MonitorUpdate record;
  record.position[0] = 1000.0;
  record.position[1] = 2000.0;
  record.course = 120.0f;
  // A course alone turns; the position stays.
  Notify(monitor_, MonitorUpdate::kCourse, record);
  EXPECT_NE(1000.0, Camera().x);
  Start();
  Advance(0.5);
  EXPECT_GT(Camera().rotation, 1.0f);
  EXPECT_LT(Camera().rotation, 29.0f);
  Advance(0.6);
  // Course 120 counter-clockwise from east: heading 30, tilted to 60.
  EXPECT_NEAR(30.0f, Camera().rotation, 1e-3f);
  EXPECT_NEAR(60.0f, Camera().tilt, 1e-3f);
  Notify(monitor_, MonitorUpdate::kPosition, record);
  EXPECT_EQ(1000.0, Camera().x);
  EXPECT_EQ(2000.0, Camera().y);
  EXPECT_EQ(altitude, Camera().z);

  // With the compass on, the course is ignored and the heading turns the
  // view in 0.3 s; a heading of -1 is none.
  ASSERT_EQ("4,S,kErrNone\n", Ask("4,Map.Set {compass:yes}"));
  record.course = 300.0f;
  record.compassHeading = 45.0f;
  Notify(monitor_, MonitorUpdate::kCourse, record);
  Start();
  Advance(1.5);
  EXPECT_NEAR(30.0f, Camera().rotation, 1e-3f);
  Notify(monitor_, MonitorUpdate::kCompassHeading, record);
  Start();
  Advance(0.35);
  EXPECT_NEAR(315.0f, std::fmod(Camera().rotation + 360.0f, 360.0f), 1e-3f);
  record.compassHeading = -1.0f;
  Notify(monitor_, MonitorUpdate::kCompassHeading, record);
  Start();
  Advance(0.35);
  EXPECT_NEAR(315.0f, std::fmod(Camera().rotation + 360.0f, 360.0f), 1e-3f);

  // Following stopped flattens the view, started tilts it.
  monitor_->Notify(MonitorSource::kFollowingStopped, nullptr);
  EXPECT_FLOAT_EQ(0.0f, Camera().tilt);
  monitor_->Notify(MonitorSource::kFollowingStarted, nullptr);
  EXPECT_FLOAT_EQ(60.0f, Camera().tilt);

  // Not followed any more: updates move nothing.
  ASSERT_EQ("5,S,kErrNone\n", Ask("5,Map.StopFollowingNavigationMonitor"));
  record.position[0] = 5000.0;
  Notify(monitor_, MonitorUpdate::kPosition, record);
  EXPECT_EQ(1000.0, Camera().x);
}

TEST_F(MapGuidanceTest, TheFollowedSpeedSetsTheAltitudeWithAutozoom) {
  ASSERT_EQ("3,S,kErrNone\n", Ask("3,Map.StartFollowingNavigationMonitor Monitor"));
  const struct {
    float speed;  // metres per second
    double altitude;
  } kSpeeds[] = {
      {0.0f, 1.5},
      {13.888889f, 1.5},              // 50 km/h
      {83.333333f, 10.0},             // 300 km/h
      {152.77778f, 18.5},             // 550 km/h: no upper limit
      {48.611111f, 1.5 + 8.5 * 0.5},  // 175 km/h
  };
  MonitorUpdate record;
  for (const auto& s : kSpeeds) {
    record.speed = s.speed;
    Notify(monitor_, MonitorUpdate::kSpeed, record);
    Start();
    Advance(1.6);
    EXPECT_NEAR(s.altitude, Camera().z, 1e-3) << s.speed;
  }
  // Not while the camera flies somewhere, nor without "autozoom".
  ASSERT_EQ("4,S,kErrNone\n", Ask("4,Map.SetWorldPosition 1.5,42.5,Linear,2"));
  Start();
  record.speed = 0.0f;
  Notify(monitor_, MonitorUpdate::kSpeed, record);
  Advance(2.5);
  EXPECT_NEAR(6.0, Camera().z, 1e-6);
  ASSERT_EQ("5,S,kErrNone\n", Ask("5,Map.Set {autozoom:no}"));
  Notify(monitor_, MonitorUpdate::kSpeed, record);
  Start();
  Advance(1.6);
  EXPECT_NEAR(6.0, Camera().z, 1e-6);
}

TEST_F(MapGuidanceTest, AFollowedPositionSetsTheAutomaticStylesNight) {
  OsalTimeSetSourceForTesting(&TestOsalClock);
  std::tm t = {};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 5;
  t.tm_mday = 21;
  t.tm_hour = 23;
  g_osal_now = static_cast<OsalTime>(timegm(&t)) * 1000000u;
  ASSERT_EQ(kErrNone, Proxy()->Update());
  ASSERT_FALSE(Proxy()->IsNightSchemeShown());
  ASSERT_EQ("3,S,kErrNone\n", Ask("3,Map.StartFollowingNavigationMonitor Monitor"));
  map::units::Point2D andorra = {0, 0};
  ASSERT_EQ(kErrNone, map::units::Convert(map::WgsPoint2D{1.5218f, 42.5063f}, &andorra));
  MonitorUpdate record;
  record.position[0] = andorra.x;
  record.position[1] = andorra.y;
  Notify(monitor_, MonitorUpdate::kPosition, record);
  ASSERT_EQ(kErrNone, Proxy()->Update());
  // 23:00 UTC at midsummer in the Pyrenees is past dusk.
  EXPECT_TRUE(Proxy()->IsNightSchemeShown());
}

TEST_F(MapGuidanceTest, RouteOverviewFitsShownRoutesAndLiftsTheRouteGroup) {
  path_ = MakePath(100000);
  route_->SetPath(path_.get());
  ASSERT_EQ("3,S,kErrNone\n", Ask("3,Map.CreateRouteLayer R,Route,Monitor"));
  math::Aabb2D<int32_t> box;
  ASSERT_EQ(kErrNone, Route("R")->GetMapItemBBox("R", "Route", &box));
  ASSERT_EQ("RealNavigationLayer", BelowGroup());
  const struct {
    const char* request;
    const char* reply;
  } kRefused[] = {
      {"4,Map.UpdateRouteOverview [[R,Route]],[0,0,480,800],None,0", "4,S,kErrNotInitialized\n"},
      {"5,Map.StopRouteOverview", "5,S,kErrNotInitialized\n"},
      {"6,Map.StartRouteOverview [[R,Route]],[0,0,480,800],Bounce,0", "6,S,kErrNotSupported\n"},
      {"7,Map.StartRouteOverview [[R,Route],[0,0,480,800],None,0", "7,S,kErrEmpty\n"},
  };
  for (const auto& c : kRefused) {
    EXPECT_EQ(c.reply, Ask(c.request)) << c.request;
    EXPECT_FALSE(map_->IsRouteOverviewActive()) << c.request;
    EXPECT_EQ("RealNavigationLayer", BelowGroup()) << c.request;
  }
  EXPECT_EQ("8,S,kErrNone [kErrNone,kErrNotFound,kErrNotFound]\n",
            Ask("8,Map.StartRouteOverview [[R,Route],[R,Monitor],[L,Route]],[40,100,440,500],None,0"));
  EXPECT_TRUE(map_->IsRouteOverviewActive());
  EXPECT_EQ("SmokeLayer", BelowGroup());
  EXPECT_TRUE(Route("R")->proxy()->IsOverviewMode());
  float sx = 0;
  float sy = 0;
  // The box centre in whole map units (this close a pixel spans less than
  // one).
  ScreenOf(std::round((static_cast<double>(box.minX) + box.maxX) / 2),
           std::round((static_cast<double>(box.minY) + box.maxY) / 2), &sx, &sy);
  EXPECT_NEAR(240.0f, sx, 1.0f);
  EXPECT_NEAR(300.0f, sy, 1.0f);
  EXPECT_FLOAT_EQ(0.0f, Camera().tilt);
  EXPECT_EQ("9,S,kErrAlreadyInitialized\n", Ask("9,Map.StartRouteOverview [[R,Route]],[0,0,480,800],None,0"));
  // A route layer made during the overview joins it.
  ASSERT_EQ("10,S,kErrNone\n", Ask("10,Map.CreateRouteLayer R2,Route,Monitor"));
  EXPECT_TRUE(Route("R2")->proxy()->IsOverviewMode());
  EXPECT_EQ("11,S,kErrNone [kErrNone]\n", Ask("11,Map.UpdateRouteOverview [[R,Route]],[0,0,480,800],None,0"));
  EXPECT_EQ("12,S,kErrNone\n", Ask("12,Map.StopRouteOverview"));
  EXPECT_FALSE(map_->IsRouteOverviewActive());
  EXPECT_EQ("RealNavigationLayer", BelowGroup());
  EXPECT_FALSE(Route("R")->proxy()->IsOverviewMode());
  EXPECT_FALSE(Route("R2")->proxy()->IsOverviewMode());
}

TEST_F(MapGuidanceTest, RouteOverviewWithoutARouteStillSwitchesTheLayersBothWays) {
  ASSERT_EQ("3,S,kErrNone\n", Ask("3,Map.CreateRouteLayer R,Route,Monitor"));
  const auto start = Camera();
  EXPECT_EQ("4,S,kErrNone []\n", Ask("4,Map.StartRouteOverview [],[0,0,480,800],None,0"));
  EXPECT_FALSE(map_->IsRouteOverviewActive());
  EXPECT_EQ("RealNavigationLayer", BelowGroup());
  EXPECT_EQ(start.x, Camera().x);
  EXPECT_EQ(start.z, Camera().z);
  EXPECT_TRUE(Route("R")->proxy()->IsOverviewMode());
  // A route not drawn (no path yet) is not found either.
  EXPECT_EQ("5,S,kErrNone [kErrNotFound]\n", Ask("5,Map.StartRouteOverview [[R,Route]],[0,0,480,800],None,0"));
  EXPECT_FALSE(map_->IsRouteOverviewActive());
  // The stop has no overview to end, yet switches the layers back.
  EXPECT_EQ("6,S,kErrNotInitialized\n", Ask("6,Map.StopRouteOverview"));
  EXPECT_FALSE(Route("R")->proxy()->IsOverviewMode());
}

}  // namespace
}  // namespace api
}  // namespace libqeld
