// The snap engine's displayed position between fixes and its GPS signal
// check, on small networks along the equator (one map unit there is
// 1.1943328 m on the ground), with the engine's own candidate search run
// over a plain edge list.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/map/units.h"
#include "libqeld/nav/snap/snap.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tests/libqeld/nav/snap/snap_fixes.h"
#include "tools/testkit/nav/edge_list_source.h"
#include "tools/harness/nav/route_path_builder.h"

namespace libqeld {
namespace nav {
namespace snap {
namespace {

using testkit::MakeRoadEdge;
using harness::RouteNode;

constexpr uint64_t kFrame = 100000;  // 100 ms

// Metres along the equator in map units.
int32_t Units(double metres) { return static_cast<int32_t>(std::lround(metres / map::units::kMetersPerUnit)); }

using fixes::Motion;

// A fix of accuracy 5 m at (x, y) with speed and course.
LocationData Fix(uint64_t t, int32_t x, int32_t y, float speed, float course) {
  return fixes::Fix(t, x, y, 5.0f, speed, course);
}

class SnapAnimationTest : public memory::testing::MemoryManagerFixture {
 protected:
  void SetUp() override {
    MemoryManagerFixture::SetUp();
    Build(1);
  }
  void TearDown() override {
    engine.reset();
    source.edges.clear();
    route.reset();
    MemoryManagerFixture::TearDown();
  }
  void Build(uint32_t mode) {
    engine = std::make_unique<SnapEngine>();
    ASSERT_EQ(kErrNone, engine->Construct(SnapConfiguration(), SnapEngine::InitialMode{mode}));
    engine->SetCandidateSource(&source);
  }
  ErrorType Feed(const LocationData& fix) { return engine->OnLocationUpdate(Motion(fix)); }
  // `count` frames of 100 ms.
  void Frames(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      bool moved = false;
      bool turned = false;
      ASSERT_EQ(kErrNone, engine->Animate(kFrame, &moved, &turned));
    }
  }
  uint64_t ActiveEdge() const {
    map::SnapCandidate active;
    return engine->GetActiveSnappedRoad(&active, nullptr) == kErrNone ? static_cast<uint64_t>(active.edge->id) : 0;
  }
  float PathDistance() const { return engine->GetAnimationPath().GetCurrentDistance(); }

  testkit::EdgeListSource source;
  std::unique_ptr<SnapEngine> engine;
  std::unique_ptr<routing::RoutePath> route;
};

TEST_F(SnapAnimationTest, NothingBeforeConstructOrTheFirstFix) {
  SnapEngine bare;
  bool moved = false;
  bool turned = false;
  EXPECT_EQ(kErrNotConstructed, bare.Animate(kFrame, &moved, &turned));
  EXPECT_EQ(kErrNone, engine->Animate(5 * 1000000, &moved, &turned));
  EXPECT_FALSE(moved);
  EXPECT_FALSE(turned);
  EXPECT_TRUE(engine->IsGpsSignalLost());  // no check ran
  double position[3];
  EXPECT_EQ(kErrNotFound, engine->GetAnimationPosition(position));
}

TEST_F(SnapAnimationTest, SignalCountsLostFromTheSixthCheckAfterTheLastFix) {
  // Fixes once a second for three seconds (no roads: the GPS is followed).
  for (uint64_t s = 0; s < 3; ++s) {
    ASSERT_EQ(kErrNone, Feed(Fix(100 + s, Units(10.0 * s), 0, 10.0f, 90.0f)));
    if (s == 2) break;
    Frames(10);
    EXPECT_FALSE(engine->IsGpsSignalLost()) << s;
  }
  // Then none: the check k seconds after the last fix.
  const uint32_t expected[] = {0, 0, 0, 1, 2, 3, 3};
  for (uint32_t k = 1; k <= 7; ++k) {
    Frames(10);
    EXPECT_EQ(expected[k - 1], engine->GetTracker(SnapEngine::kLimitTrackerIndexGpsLost).count) << k;
    EXPECT_EQ(k >= 6, engine->IsGpsSignalLost()) << k;
  }
  // The position froze.
  double before[3];
  ASSERT_EQ(kErrNone, engine->GetAnimationPosition(before));
  Frames(5);
  double after[3];
  ASSERT_EQ(kErrNone, engine->GetAnimationPosition(after));
  EXPECT_EQ(before[0], after[0]);
  // One new fix: the next check finds the signal again.
  ASSERT_EQ(kErrNone, Feed(Fix(120, Units(40.0), 0, 10.0f, 90.0f)));
  Frames(10);
  EXPECT_EQ(0u, engine->GetTracker(SnapEngine::kLimitTrackerIndexGpsLost).count);
}

TEST_F(SnapAnimationTest, GpsAnimationLeadsByTheSpeedAlongTheCourse) {
  ASSERT_EQ(kErrNone, Feed(Fix(100, 1000, 0, 10.0f, 90.0f)));
  ASSERT_EQ(SnapEngine::kStateFollowGps, engine->GetSnapState());
  Frames(1);
  const RoadInterpolation& path = engine->GetAnimationPath();
  ASSERT_EQ(2u, path.GetPointCount());
  EXPECT_EQ(1000, path.GetPoint(0).x);
  EXPECT_EQ(1000 + 8, path.GetPoint(1).x);  // 8.37 units, truncated
  EXPECT_EQ(0, path.GetPoint(1).y);
  EXPECT_NEAR(path.GetControlPointDistance(1), engine->GetAnimator().delta, 1e-4);
}

TEST_F(SnapAnimationTest, StandingStillTheGpsPathStepsOneUnitAlongTheMotion) {
  const struct {
    float course;
    int32_t dx;
    int32_t dy;
  } cases[] = {{-1.0f, 1, 0}, {0.0f, 0, 1}, {90.0f, 1, 0}, {180.0f, 0, -1}, {270.0f, -1, 0}};
  for (const auto& c : cases) {
    Build(1);
    ASSERT_EQ(kErrNone, Feed(Fix(100, 500, 500, 0.0f, c.course)));
    Frames(1);
    const RoadInterpolation& path = engine->GetAnimationPath();
    ASSERT_EQ(2u, path.GetPointCount()) << c.course;
    EXPECT_EQ(500, path.GetPoint(0).x);
    EXPECT_EQ(500 + c.dx, path.GetPoint(1).x) << c.course;
    EXPECT_EQ(500 + c.dy, path.GetPoint(1).y) << c.course;
    EXPECT_TRUE(engine->GetAnimator().IsFinished()) << c.course;  // the animator stays
    routing::IntVector2D direction{};
    ASSERT_EQ(kErrNone, engine->GetDirectionVector(&direction));
    EXPECT_EQ(c.dx > 0, direction.x > 0) << c.course;
    EXPECT_EQ(c.dy > 0, direction.y > 0) << c.course;
  }
}

TEST_F(SnapAnimationTest, FixesAtTheEndsOfThePlaneAnimateWithoutOverflow) {
  // From the western to the eastern edge in one second, at a hostile speed.
  ASSERT_EQ(kErrNone, Feed(Fix(100, INT32_MIN, 0, 3e38f, 90.0f)));
  Frames(10);
  ASSERT_EQ(kErrNone, Feed(Fix(101, INT32_MAX, 0, 3e38f, 90.0f)));
  Frames(5);
  double position[3];
  ASSERT_EQ(kErrNone, engine->GetAnimationPosition(position));
  EXPECT_TRUE(std::isfinite(position[0]));
  EXPECT_GE(position[0], static_cast<double>(INT32_MIN));
}

// One long road east along the equator.
class RoadAnimationTest : public SnapAnimationTest {
 protected:
  void SetUp() override {
    SnapAnimationTest::SetUp();
        // Short enough that the candidate search's 12-bit projection lands
    // within a unit.
    source.edges = {MakeRoadEdge(1, 'B', {{0, 0}, {4000, 0}}, RouteNode(1), RouteNode(2))};
  }
  // Snapped at `x` driving east at 20 m/s.
  void Snap(uint64_t t, int32_t x) {
    ASSERT_EQ(kErrNone, Feed(Fix(t, x, 3, 20.0f, 90.0f)));
    ASSERT_EQ(SnapEngine::kStateSnapped, engine->GetSnapState());
  }
};

TEST_F(RoadAnimationTest, TwentyMetresASecondGlideTwentyMetresPerRestart) {
  Snap(100, 1000);
  Frames(1);
  const float start = PathDistance() - 2.0f;  // the first frame already moved 2 m
  for (int second = 1; second <= 3; ++second) {
    Frames(second == 1 ? 9 : 10);
    EXPECT_NEAR(20.0f * static_cast<float>(second), PathDistance() - start, 0.01f) << second;
  }
  double position[3];
  ASSERT_EQ(kErrNone, engine->GetAnimationPosition(position));
  EXPECT_NEAR(1000.0 + 60.0 / map::units::kMetersPerUnit, position[0], 0.1);
  EXPECT_EQ(0.0, position[2]);
  float behind = 0.0f;
  float ahead = 0.0f;
  ASSERT_EQ(kErrNone, engine->GetDistanceToNode(RouteNode(1), &behind));
  ASSERT_EQ(kErrNone, engine->GetDistanceToNode(RouteNode(2), &ahead));
  EXPECT_NEAR(1000.0 * map::units::kMetersPerUnit + 60.0, behind, 0.5);
  EXPECT_NEAR(engine->GetAnimationPath().GetControlPointDistance(1) - PathDistance(), ahead, 0.01f);
}

TEST_F(RoadAnimationTest, FarSnapPointsJumpNearOnesAddToTheGlide) {
  const struct {
    double ahead;  // metres from the displayed position
    float glide;   // of the restart that follows the fix
    bool jump;
  } cases[] = {{60.0, 20.0f, true}, {30.0, 50.0f, false}};
  for (const auto& c : cases) {
    Build(1);
    Snap(100, 1000);
    Frames(10);
    ASSERT_TRUE(engine->GetAnimator().IsFinished());
    const double x = engine->GetAnimationPath().GetX() + c.ahead / map::units::kMetersPerUnit;
    ASSERT_EQ(kErrNone, Feed(Fix(101, static_cast<int32_t>(std::lround(x)), 3, 20.0f, 90.0f)));
    const float before = PathDistance();
    Frames(1);
    // The candidate search projects with 12 fractional bits: the snap point
    // lies within two units (2.4 m) of the fix.
    EXPECT_NEAR(c.glide, engine->GetAnimator().delta, 3.0f) << c.ahead;
    if (c.jump) {
      EXPECT_NEAR(before + 60.0f + 2.0f, PathDistance(), 3.0f);
    } else {
      EXPECT_NEAR(before + engine->GetAnimator().delta / 10.0f, PathDistance(), 0.01f);
    }
  }
}

// A junction at node 2 (x = 1000) reached driving east on road 1: road 2
// goes on 11 degrees to the left (its first point doubled, as products may
// hold it), road 3 arrives from the east as a one-way road into the
// junction, road 4 turns right.
class JunctionTest : public SnapAnimationTest {
 protected:
  void SetUp() override {
    SnapAnimationTest::SetUp();
    source.edges = {MakeRoadEdge(1, 'B', {{0, 0}, {1000, 0}}, RouteNode(1), RouteNode(2)),
                    MakeRoadEdge(2, 'B', {{1000, 0}, {1000, 0}, {2000, 200}}, RouteNode(2), RouteNode(3)),
                    MakeRoadEdge(3, 'F', {{2000, 0}, {1000, 0}}, RouteNode(4), RouteNode(2)),
                    MakeRoadEdge(4, 'B', {{1000, 0}, {1000, -1000}}, RouteNode(2), RouteNode(5))};
  }
  void DriveToTheJunction() {
    ASSERT_EQ(kErrNone, Feed(Fix(100, 990, 2, 20.0f, 90.0f)));
    ASSERT_EQ(SnapEngine::kStateSnapped, engine->GetSnapState());
    ASSERT_EQ(1u, ActiveEdge());
    Frames(10);
  }
};

TEST_F(JunctionTest, OffTheRouteTheBestDirectionNeverAOneWayAgainstIt) {
  const struct {
    uint32_t mode;
    uint64_t next;
  } cases[] = {{1, 2}, {0, 3}};
  for (const auto& c : cases) {
    Build(c.mode);
    source.graphs.clear();
    DriveToTheJunction();
    EXPECT_EQ(c.next, ActiveEdge()) << "car mode " << c.mode;
    EXPECT_TRUE(engine->IsAlongEdge() == (c.next == 2)) << c.mode;
    // The path runs on over the next road.
    EXPECT_GT(engine->GetAnimationPath().GetX(), 1000.0);
    EXPECT_EQ(1u, source.graphs.size());
  }
}

TEST_F(JunctionTest, OnTheRouteASharpTurnWaitsAtTheJunction) {
  // Route: road 1, then the right turn onto road 4.
  route = std::make_unique<routing::RoutePath>();
  harness::RoutePathBuilder builder;
  builder.Start(RouteNode(1)).Segment(RouteNode(2), 1194, 60).Edges(1, 0).Segment(RouteNode(5), 1194, 60).Edges(4, 0);
  ASSERT_EQ(kErrNone, builder.Build(route.get()));
  ASSERT_EQ(kErrNone, engine->OnRouteLoaded(route.get()));
  DriveToTheJunction();
  EXPECT_TRUE(engine->IsOnRoute());
  EXPECT_EQ(1u, ActiveEdge());
  routing::RoutePath::Segment segment = nullptr;
  ASSERT_EQ(kErrNone, engine->GetActiveRouteSegment(&segment));
  EXPECT_EQ(route->First(), segment);
  EXPECT_DOUBLE_EQ(1000.0, engine->GetAnimationPath().GetX());
  // A fix on road 4 heading south: the route is followed round the turn.
  ASSERT_EQ(kErrNone, Feed(Fix(101, 1001, -15, 20.0f, 180.0f)));
  Frames(10);
  EXPECT_LT(engine->GetAnimationPath().GetY(), -15.0);
  engine->OnRouteUnloaded(route.get());
}

// The glide runs over a short road straight on and reaches a sharp turn of
// the route: the position waits at that turn on the short road, and the
// route segment stays the active road's (it went back to the segment the
// extension started from, so the next extension looked for the short road's
// own segment after it, found no road and left the route).
TEST_F(SnapAnimationTest, ASharpTurnAfterAShortRoadKeepsTheShortRoadsSegment) {
  source.edges = {MakeRoadEdge(1, 'B', {{0, 0}, {1000, 0}}, RouteNode(1), RouteNode(2)),
                  MakeRoadEdge(2, 'B', {{1000, 0}, {1005, 0}}, RouteNode(2), RouteNode(3)),
                  MakeRoadEdge(3, 'B', {{1005, 0}, {1005, -1000}}, RouteNode(3), RouteNode(4)),
                  MakeRoadEdge(4, 'B', {{1005, 0}, {2000, 0}}, RouteNode(3), RouteNode(5))};
  route = std::make_unique<routing::RoutePath>();
  harness::RoutePathBuilder builder;
  builder.Start(RouteNode(1))
      .Segment(RouteNode(2), 1194, 60)
      .Edges(1, 0)
      .Segment(RouteNode(3), 6, 0.3f)
      .Edges(2, 0)
      .Segment(RouteNode(4), 1194, 60)
      .Edges(3, 0);
  ASSERT_EQ(kErrNone, builder.Build(route.get()));
  ASSERT_EQ(kErrNone, engine->OnRouteLoaded(route.get()));
  for (uint64_t t = 100; t < 103; ++t) {
    ASSERT_EQ(kErrNone, Feed(Fix(t, 988 + static_cast<int32_t>(t - 100) * 4, 1, 20.0f, 90.0f))) << t;
    Frames(10);
    ASSERT_TRUE(engine->IsOnRoute()) << t;
    EXPECT_EQ(2u, ActiveEdge()) << t;
    routing::RoutePath::Segment segment = nullptr;
    ASSERT_EQ(kErrNone, engine->GetActiveRouteSegment(&segment)) << t;
    EXPECT_EQ(route->First()->next, segment) << t;
    // On the short road, never past the turn.
    EXPECT_GE(engine->GetAnimationPath().GetX(), 1000.0) << t;
    EXPECT_LE(engine->GetAnimationPath().GetX(), 1005.0) << t;
  }
  engine->OnRouteUnloaded(route.get());
}

// The glide passes the route's end where no road goes on: the active road
// is still the route's last one, and the engine stays on the route (it
// left the route with the road unchanged).
TEST_F(SnapAnimationTest, AtTheRoutesDeadEndTheLastRoadStaysOnTheRoute) {
  source.edges = {MakeRoadEdge(1, 'B', {{0, 0}, {1000, 0}}, RouteNode(1), RouteNode(2)),
                  MakeRoadEdge(2, 'B', {{1000, 0}, {1100, 0}}, RouteNode(2), RouteNode(3))};
  route = std::make_unique<routing::RoutePath>();
  harness::RoutePathBuilder builder;
  builder.Start(RouteNode(1)).Segment(RouteNode(2), 1194, 60).Edges(1, 0).Segment(RouteNode(3), 119, 6).Edges(2, 0);
  ASSERT_EQ(kErrNone, builder.Build(route.get()));
  ASSERT_EQ(kErrNone, engine->OnRouteLoaded(route.get()));
  ASSERT_EQ(kErrNone, Feed(Fix(100, 1090, 1, 20.0f, 90.0f)));
  ASSERT_TRUE(engine->IsOnRoute());
  Frames(10);
  EXPECT_EQ(2u, ActiveEdge());
  EXPECT_TRUE(engine->IsOnRoute());
  routing::RoutePath::Segment segment = nullptr;
  ASSERT_EQ(kErrNone, engine->GetActiveRouteSegment(&segment));
  EXPECT_EQ(route->First()->next, segment);
  EXPECT_DOUBLE_EQ(1100.0, engine->GetAnimationPath().GetX());
  engine->OnRouteUnloaded(route.get());
}

// A route of three roads east, the middle one a tunnel: the fixes stop a
// second into it.
TEST_F(SnapAnimationTest, TunnelKeepsTheRouteSpeedThroughTheDropoutAndEndsAtTheExit) {
  source.edges = {MakeRoadEdge(1, 'B', {{0, 0}, {200, 0}}, RouteNode(1), RouteNode(2)),
                  MakeRoadEdge(2, 'B', {{200, 0}, {400, 0}}, RouteNode(2), RouteNode(3)),
                  MakeRoadEdge(3, 'B', {{400, 0}, {2000, 0}}, RouteNode(3), RouteNode(4))};
  source.edges[1]->extraType.e3 = 1;
  route = std::make_unique<routing::RoutePath>();
  harness::RoutePathBuilder builder;
  const float metres = 200.0f * map::units::kMetersPerUnit;
  builder.Start(RouteNode(1))
      .Segment(RouteNode(2), metres, metres / 20.0f)
      .Edges(1, 0)
      .Segment(RouteNode(3), metres, metres / 20.0f)
      .Edges(2, 0)
      .Segment(RouteNode(4), 8 * metres, 8 * metres / 20.0f);
  builder.Edges(3, 0);
  ASSERT_EQ(kErrNone, builder.Build(route.get()));
  ASSERT_EQ(kErrNone, engine->OnRouteLoaded(route.get()));
  uint64_t t = 100;
  double x = 20.0;
  bool tunnel = false;
  while (!tunnel && x < 400.0) {
    ASSERT_EQ(kErrNone, Feed(Fix(t++, static_cast<int32_t>(x), 1, 20.0f, 90.0f)));
    tunnel = engine->IsInTunnelMode();
    Frames(10);
    x += 20.0 / map::units::kMetersPerUnit;
  }
  ASSERT_TRUE(tunnel);
  EXPECT_TRUE(engine->IsAutopilotMode());
  EXPECT_EQ(2u, ActiveEdge());
  // No more fixes: the position goes on at about 20 m/s and the mode ends
  // on the road after the tunnel.
  const double entered = engine->GetAnimationPath().GetX();
  uint32_t seconds = 0;
  while (engine->IsInTunnelMode() && seconds < 30) {
    Frames(10);
    ++seconds;
  }
  EXPECT_FALSE(engine->IsInTunnelMode());
  EXPECT_FALSE(engine->IsAutopilotMode());
  EXPECT_EQ(3u, ActiveEdge());
  // The mode ends as the path takes the road after the tunnel, as the
  // position nears the exit.
  EXPECT_GT(engine->GetAnimationPath().GetX(), 350.0);
  EXPECT_LE(seconds, 12u);
  EXPECT_GT(engine->GetAnimationPath().GetX(), entered);
  engine->OnRouteUnloaded(route.get());
}

TEST_F(SnapAnimationTest, StreetNamesFollowTheActiveRoadAndItsMapGoesWithIt) {
  source.edges = {MakeRoadEdge(1, 'B', {{0, 0}, {1000, 0}}, RouteNode(1), RouteNode(2)),
                  MakeRoadEdge(2, 'B', {{1000, 0}, {3000, 0}}, RouteNode(2), RouteNode(3))};
  source.names[1] = {"Carrer Major", "Main Street"};
  source.names[2] = {"Avinguda Meritxell"};
  const map::StreetNameReader::NameList* names = nullptr;
  EXPECT_EQ(kErrNotFound, engine->GetActiveRoadStreetNames(&names));
  ASSERT_EQ(kErrNone, Feed(Fix(100, 990, 0, 20.0f, 90.0f)));
  ASSERT_EQ(kErrNone, engine->GetActiveRoadStreetNames(&names));
  std::vector<std::string> texts;
  for (const map::StreetName& name : *names) texts.push_back(name.text.GetText());
  EXPECT_EQ((std::vector<std::string>{"Carrer Major", "Main Street"}), texts);
  Frames(10);  // the path runs on onto road 2
  ASSERT_EQ(2u, ActiveEdge());
  ASSERT_EQ(kErrNone, engine->GetActiveRoadStreetNames(&names));
  ASSERT_EQ(1u, names->Count());
  EXPECT_STREQ("Avinguda Meritxell", names->First()->element.text.GetText());
  // The walk was set up on map 1; unloading it lets go of it.
  EXPECT_EQ(1u, engine->GetGraphMapId());
  EXPECT_EQ(kErrNone, engine->OnMapLoaded());
  EXPECT_EQ(1u, engine->GetGraphMapId());
  source.edges.clear();
  ASSERT_EQ(kErrNone, engine->OnMapUnloaded(1));
  EXPECT_EQ(SnapEngine::kNoMap, engine->GetGraphMapId());
  EXPECT_FALSE(engine->HasActiveRoad());
}

TEST_F(SnapAnimationTest, AHostileSpeedExtendsTheBoundedNumberOfRoads) {
  // A chain of 1000 short roads; a fix claiming 10^9 m/s.
  for (uint32_t i = 0; i < 1000; ++i) {
    source.edges.push_back(MakeRoadEdge(i + 1, 'B', {{static_cast<int32_t>(i * 10), 0}, {static_cast<int32_t>(i * 10 + 10), 0}},
                                        RouteNode(i + 1), RouteNode(i + 2)));
  }
  ASSERT_EQ(kErrNone, Feed(Fix(100, 5, 0, 1e9f, 90.0f)));
  ASSERT_EQ(SnapEngine::kStateSnapped, engine->GetSnapState());
  Frames(1);
  EXPECT_EQ(1u + SnapEngine::kMaxExtensionEdges, ActiveEdge());
  EXPECT_LE(engine->GetAnimationPath().GetPointCount(), SnapEngine::kMaxExtensionEdges + 2);
}

TEST_F(SnapAnimationTest, TraceChannelsPrintTheMotionTrackersAndCandidatesToStandardOutput) {
  source.edges = {MakeRoadEdge(1, 'B', {{0, 0}, {1000, 0}}, RouteNode(1), RouteNode(2)),
                  MakeRoadEdge(2, 'B', {{500, -500}, {500, 500}}, RouteNode(3), RouteNode(4))};
  source.names[1] = {"Carrer Major"};
  debug::DebugTrace::GetInstance()->RegisterTokens("SnapMotionData,SnapTrustLimits,SnapSelectBestRoad");
  testing::internal::CaptureStdout();
  const ErrorType error = Feed(Fix(100, 480, 0, 20.0f, 90.0f));
  const std::string out = testing::internal::GetCapturedStdout();
  debug::DebugTrace::GetInstance()->UnregisterTokens("SnapMotionData,SnapTrustLimits,SnapSelectBestRoad");
  ASSERT_EQ(kErrNone, error);
  // The candidates, nearest and best aligned first; the crossing road lies
  // within accuracy but runs across (the search's 12-bit projection puts
  // the first a unit off).
  EXPECT_NE(std::string::npos, out.find("0:[Carrer Major,] {dist: 1.19 meters, dot angle: 0.00}\n")) << out;
  EXPECT_NE(std::string::npos, out.find("1:[] {dist: 23.89 meters, dot angle: 90.00} X\n")) << out;
  // The trackers, twice (after the selection, after the fix), then the motion.
  const std::string limits =
      "- LIMITS -\n"
      "\t=>                kLimitTrackerIndexGpsToRoad: (0,3)\n"
      "\t=>                kLimitTrackerIndexRoadToGps: (0,6)\n"
      "\t=>       kLimitTrackerIndexReplaceSnappedRoad: (0,4)\n"
      "\t=>                kLimitTrackerIndexInversion: (0,3)\n"
      "\t=>             kLimitTrackerIndexParallelRoad: (0,20)\n"
      "\t=>              kLimitTrackerIndexConsolidate: (0,6)\n"
      "\t=>                  kLimitTrackerIndexGpsLost: (3,3)\n"
      "\t=>                kLimitTrackerTunnelMistrust: (0,3)\n";
  const size_t first = out.find(limits);
  ASSERT_NE(std::string::npos, first) << out;
  EXPECT_NE(std::string::npos, out.find(limits, first + 1));
  const std::string motion = std::string(69, '-') +
                             "\n"
                             "\t=>                          (x,y): (480,0)\n"
                             "\t=>                      timestamp: 100\n"
                             "\t=>                          speed: 20.00\n"
                             "\t=>                   acceleration: 0.00\n";
  EXPECT_NE(std::string::npos, out.find(motion)) << out;
}

}  // namespace
}  // namespace snap
}  // namespace nav
}  // namespace libqeld
