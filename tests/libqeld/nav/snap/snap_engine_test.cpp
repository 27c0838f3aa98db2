// The snap engine's fix intake, trust states and road selection, driven by a
// candidate source that hands out roads placed by the test (edge, snap
// point, squared distance), so each case reads as the situation it checks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "libqeld/container/task_queue.h"
#include "libqeld/map/units.h"
#include "libqeld/nav/snap/snap.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tests/libqeld/nav/snap/snap_fixes.h"
#include "tools/harness/nav/route_path_builder.h"

namespace libqeld {
namespace nav {
namespace snap {
namespace {

using map::SnapCandidate;
using map::geometry::edges::Edge;

// The distance is whatever the test writes here and is never computed from the edge, so 4 means
// "two map units away" even when the fix's coordinates lie elsewhere.
struct Road {
  base::SharedPtr<Edge> edge;
  uint64_t squaredDistance = 0;
};

// Roads handed out in the order given, whatever the radius; records the
// radius of every search.
class ListSource : public SnapCandidateSource {
 public:
  // The point and the mask have no effect on the result either. A test that wants a road near or
  // far must set its squaredDistance, since moving the fix does not change it. An empty list still
  // returns kErrNone, so "nothing found" shows up as an unchanged count.
  ErrorType FindSnapCandidates(const map::units::Point2D&, uint32_t radius, uint16_t mask, SnapCandidate* candidates,
                               uint32_t capacity, uint32_t* count) override {
    radii.push_back(radius);
    masks.push_back(mask);
    for (const Road& road : roads) {
      // The count is both input and output: new candidates go after those already there, and roads
      // that no longer fit the capacity are dropped without an error.
      if (*count >= capacity) break;
      SnapCandidate& c = candidates[(*count)++];
      c.edge = road.edge;
      c.squaredDistance = road.squaredDistance;
      c.segmentIndex = 0;
      // The snap point is the edge's first point, not a projection of the fix. For the route road
      // from (0,0) to (1000,0) it is x = 0 even with the fix at x = 10, which the route start
      // offset test relies on.
      c.snapPoint = {road.edge->GetPoint(0).x, road.edge->GetPoint(0).y};
      // Every road belongs to map 1, so OnMapUnloaded(1) hits the active road while
      // OnMapUnloaded(2) must leave it alone.
      c.mapId = 1;
    }
    return kErrNone;
  }
  // Tests change this list between fixes to make a road appear, vanish or move away.
  std::vector<Road> roads;
  // One entry per search. Tests compare its size before and after a fix to prove that no road
  // selection ran, and its second entry shows the retry with a larger radius.
  std::vector<uint32_t> radii;
  std::vector<uint16_t> masks;
};

// A straight edge from (x0, y0) to (x1, y1).
base::SharedPtr<Edge> MakeEdge(uint64_t id, uint8_t direction, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  base::SharedPtr<Edge> edge;
  EXPECT_EQ(kErrNone, edge.Reset(new Edge()));
  // Room for exactly the two points added below.
  EXPECT_EQ(kErrNone, edge->Construct(2));
  EXPECT_EQ(kErrNone, edge->AddPoint({x0, y0, 0}));
  EXPECT_EQ(kErrNone, edge->AddPoint({x1, y1, 0}));
  edge->type.direction = direction;
  edge->id = id;
  // Node ids derive from the edge id, so edges with different ids never share a node: edge 1 gets
  // nodes 2 and 3, edge 2 gets 4 and 5. Tests that need a connection to a route overwrite them.
  edge->source = map::NodeId(id * 2);
  edge->target = map::NodeId(id * 2 + 1);
  // The two directions get different values so that a test can tell which one was read: 5000 comes
  // back as a legal limit of 50 along the edge, 3000 as 30 against it.
  edge->forwardValue = 5000;
  edge->backwardValue = 3000;
  return edge;
}

using fixes::Fix;
using fixes::Motion;

// Owns the candidate source and an engine in car mode, rebuilt for each test. The engine is given
// the address of the source, so the source has to outlive it.
class SnapEngineTest : public memory::testing::MemoryManagerFixture {
 protected:
  void SetUp() override {
    MemoryManagerFixture::SetUp();
    Build(1);
  }
  // The engine goes first because it may still hold references to edges, then the source's edges,
  // and the memory manager fixture last. Left to the member destructors, both would be released
  // only after the base TearDown had run.
  void TearDown() override {
    engine.reset();
    source.roads.clear();
    MemoryManagerFixture::TearDown();
  }
  // Replaces the engine with a new one, so that trackers, state and active road from an earlier
  // case do not leak into the next. Loops over cases call it for that reason. The source is shared
  // and keeps its roads.
  void Build(uint32_t mode) {
    engine = std::make_unique<SnapEngine>();
    ASSERT_EQ(kErrNone, engine->Construct(SnapConfiguration(), SnapEngine::InitialMode{mode}));
    engine->SetCandidateSource(&source);
  }
  // Hands the fix straight to the engine on the calling thread, without the task queue, so its
  // effect can be checked on the next line.
  ErrorType Feed(const LocationData& fix) { return engine->OnLocationUpdate(Motion(fix)); }

  ListSource source;
  std::unique_ptr<SnapEngine> engine;
};

// A new engine counts the signal as lost before any fix has come: the GPS lost tracker starts at
// its limit of 3, while the GPS to road tracker starts at 0.
TEST_F(SnapEngineTest, ConstructStartsEmptyWithTheGpsLostTrackerFull) {
  EXPECT_EQ(0, engine->GetSnapState());
  EXPECT_TRUE(engine->IsGpsSignalLost());
  EXPECT_EQ(3u, engine->GetTracker(SnapEngine::kLimitTrackerIndexGpsLost).count);
  EXPECT_EQ(0u, engine->GetTracker(SnapEngine::kLimitTrackerIndexGpsToRoad).count);
  EXPECT_EQ(20u, engine->GetTracker(SnapEngine::kLimitTrackerIndexParallelRoad).limit);
  EXPECT_EQ(10.0f, engine->GetConfiguration().accuracyMargin);
  float value = 7.0f;
  EXPECT_EQ(kErrNotFound, engine->GetSpeed(&value));
  // A getter that fails leaves its output alone; the 7 put in beforehand must survive.
  EXPECT_EQ(7.0f, value);
  EXPECT_FALSE(engine->HasValidLocation());
  EXPECT_EQ(kErrAlreadyConstructed, engine->Construct(SnapConfiguration(), SnapEngine::InitialMode{1}));
}

// Mode 0 sets the accuracy margin to 0, where the same default configuration keeps 10 in mode 1. A
// mode outside the two is refused by Construct itself.
TEST_F(SnapEngineTest, ModesZeroAndOneOnlyAndPedestrianHasNoMargin) {
  SnapEngine pedestrian;
  ASSERT_EQ(kErrNone, pedestrian.Construct(SnapConfiguration(), SnapEngine::InitialMode{0}));
  EXPECT_EQ(0u, pedestrian.GetCarMode());
  EXPECT_EQ(0.0f, pedestrian.GetConfiguration().accuracyMargin);
  SnapEngine wrong;
  EXPECT_EQ(kErrArgument, wrong.Construct(SnapConfiguration(), SnapEngine::InitialMode{2}));
}

// Validation happens in ReceiveLocationUpdate, on the caller's side, so a bad accuracy is reported
// at once. Zero is the lowest value accepted. The local engine hides the fixture's and has no
// candidate source.
TEST_F(SnapEngineTest, AccuracyMustBeFiniteAndNotNegative) {
  container::TaskQueue queue;
  ASSERT_EQ(kErrNone, queue.Construct());
  SnapEngine engine;
  ASSERT_EQ(kErrNone, engine.Construct(SnapConfiguration(), SnapEngine::InitialMode{1}));
  engine.SetTaskQueue(&queue);
  const struct {
    float accuracy;
    ErrorType expected;
  } cases[] = {{-0.1f, kErrSnapInvalidLocationData},
               {std::numeric_limits<float>::quiet_NaN(), kErrSnapInvalidLocationData},
               {std::numeric_limits<float>::infinity(), kErrSnapInvalidLocationData},
               {0.0f, kErrNone},
               {12.5f, kErrNone}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, engine.ReceiveLocationUpdate(Fix(100, 10, 10, c.accuracy))) << c.accuracy;
  }
  // The accepted fixes are only waiting at this point; the engine's state changes when the queue
  // runs its tasks.
  EXPECT_FALSE(queue.IsEmpty());
  queue.ExecuteTasks();
  EXPECT_TRUE(queue.IsEmpty());
  // Without roads the engine follows the GPS.
  EXPECT_EQ(SnapEngine::kStateFollowGps, engine.GetSnapState());
  EXPECT_TRUE(engine.HasValidLocation());
}

// The queue outlives the engine here: two fixes are still waiting when the inner scope ends, and
// running them afterwards has to drain the queue without reaching the engine.
TEST_F(SnapEngineTest, QueuedFixesOfADestroyedEngineRunNothing) {
  container::TaskQueue queue;
  ASSERT_EQ(kErrNone, queue.Construct());
  {
    SnapEngine engine;
    ASSERT_EQ(kErrNone, engine.Construct(SnapConfiguration(), SnapEngine::InitialMode{1}));
    engine.SetTaskQueue(&queue);
    ASSERT_EQ(kErrNone, engine.ReceiveLocationUpdate(Fix(100, 10, 10)));
    ASSERT_EQ(kErrNone, engine.ReceiveLocationUpdate(Fix(101, 20, 10)));
  }
  queue.ExecuteTasks();  // ASan reports any touch of the destroyed engine
  EXPECT_TRUE(queue.IsEmpty());
}

TEST_F(SnapEngineTest, SameTimestampTwiceStopsTheMotion) {
  ASSERT_EQ(kErrNone, Feed(Fix(100, 0, 0)));
  const size_t searches = source.radii.size();
  // Same time as the fix before, but with a speed of 8. The engine takes the repeat as standing
  // still, so the speed reads 0 and not 8.
  ASSERT_EQ(kErrNone, Feed(Fix(100, 0, 0, 5.0f, 8.0f)));
  EXPECT_EQ(searches, source.radii.size());  // no road selection
  float speed = -1.0f;
  ASSERT_EQ(kErrNone, engine->GetSpeed(&speed));
  EXPECT_EQ(0.0f, speed);
  EXPECT_EQ(0.0f, engine->GetMotion().acceleration);
}

// An older fix is not an error to the caller: the update returns kErrNone, and both the position
// and the timestamp of the newer fix stay.
TEST_F(SnapEngineTest, OlderFixIsIgnored) {
  ASSERT_EQ(kErrNone, Feed(Fix(100, 0, 0)));
  ASSERT_EQ(kErrNone, Feed(Fix(99, 500, 500)));
  EXPECT_EQ(0, engine->GetMotion().x);
  EXPECT_EQ(100u, engine->GetMotion().timestamp);
}

// With a negative speed after a gap of ten seconds, only the compass part of the fix is used. The
// position (900, 900) is there to show that it is dropped: x stays 0, the state stays and no
// search runs.
TEST_F(SnapEngineTest, CompassOnlyFixTenSecondsLaterTurnsOnlyTheHeading) {
  LocationData first = Fix(100, 0, 0);
  first.compassHeading = 10.0f;
  first.compassAccuracy = 2.0f;
  ASSERT_EQ(kErrNone, Feed(first));
  const int32_t state = engine->GetSnapState();
  const size_t searches = source.radii.size();
  LocationData compass = Fix(110, 900, 900, 5.0f, -1.0f);
  compass.compassHeading = 45.0f;
  compass.compassAccuracy = 3.0f;
  ASSERT_EQ(kErrNone, Feed(compass));
  EXPECT_EQ(45.0f, engine->GetMotion().heading);
  EXPECT_EQ(0, engine->GetMotion().x);
  EXPECT_EQ(state, engine->GetSnapState());
  EXPECT_EQ(searches, source.radii.size());
  // A compass without accuracy changes nothing.
  LocationData blind = Fix(111, 0, 0, 5.0f, -1.0f);
  blind.compassHeading = 90.0f;
  blind.compassAccuracy = -1.0f;
  ASSERT_EQ(kErrNone, Feed(blind));
  EXPECT_EQ(45.0f, engine->GetMotion().heading);
}

TEST_F(SnapEngineTest, SpeedAfterTenSecondsRestartsMatching) {
  source.roads.push_back({MakeEdge(1, 'B', -1000, 0, 1000, 0), 4});
  for (uint64_t t = 100; t < 104; ++t) ASSERT_EQ(kErrNone, Feed(Fix(t, static_cast<int32_t>(t), 0)));
  ASSERT_EQ(SnapEngine::kStateSnapped, engine->GetSnapState());
  // Eleven seconds after the last fix at 103, and with a real speed. The engine forgets its state
  // and matches again within this same call, which is why the previous state reads none although
  // the engine was snapped just before.
  ASSERT_EQ(kErrNone, Feed(Fix(114, 300, 0, 5.0f, 5.0f)));
  EXPECT_EQ(SnapEngine::kStateNone, engine->GetPreviousSnapState());
  EXPECT_EQ(SnapEngine::kStateSnapped, engine->GetSnapState());
  EXPECT_EQ(300, engine->GetMotion().x);
}

TEST_F(SnapEngineTest, ThreeGoodFixesSnapAndSixBadOnesFallBack) {
  // The first fix points across the road: state 1.
  source.roads.push_back({MakeEdge(1, 'B', -1000, 0, 1000, 0), 4});
  // Course 0 is north while the road runs east, so the road is close enough but its direction does
  // not fit.
  ASSERT_EQ(kErrNone, Feed(Fix(100, 0, 0, 5.0f, 10.0f, 0.0f)));
  ASSERT_EQ(SnapEngine::kStateFollowGps, engine->GetSnapState());
  // The state is checked before each fix is fed: it must still follow the GPS ahead of the third
  // good fix and change with it.
  for (uint64_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(SnapEngine::kStateFollowGps, engine->GetSnapState()) << i;
    ASSERT_EQ(kErrNone, Feed(Fix(100 + i, static_cast<int32_t>(i * 10), 0)));
  }
  EXPECT_EQ(SnapEngine::kStateSnapped, engine->GetSnapState());
  // Bad fixes: the road now lies far beyond the accuracy.
  source.roads[0].squaredDistance = 400 * 400;
  for (uint64_t i = 1; i <= 6; ++i) {
    EXPECT_EQ(SnapEngine::kStateSnapped, engine->GetSnapState()) << i;
    // Read before the i-th bad fix, the tracker holds the i - 1 earlier ones: 0 up to 5. The sixth
    // reaches the limit of 6 and drops the road, although the fixes' own coordinates still lie on
    // it.
    EXPECT_EQ(i - 1, engine->GetTracker(SnapEngine::kLimitTrackerIndexRoadToGps).count);
    ASSERT_EQ(kErrNone, Feed(Fix(103 + i, static_cast<int32_t>(30 + i * 10), 0)));
  }
  EXPECT_EQ(SnapEngine::kStateFollowGps, engine->GetSnapState());
  EXPECT_EQ(SnapEngine::kStateSnapped, engine->GetPreviousSnapState());
}

TEST_F(SnapEngineTest, SearchRadiusIsClampedAndRetriedOnceAtTheMaximum) {
  // The motion's accuracy (map units) is taken as metres for the radius.
  const int32_t y = 0;
  // An accuracy of 5 is raised to the minimum of 50, 4000 is cut to the maximum of 1000, and 119.6
  // in between is rounded to 120.
  const struct {
    float accuracy;
    uint32_t metres;
  } cases[] = {{5.0f, 50}, {4000.0f, 1000}, {119.6f, 120}};
  uint64_t t = 100;
  for (const auto& c : cases) {
    // The list has to be emptied for each case, since the first entry is read as this case's first
    // search.
    source.radii.clear();
    MotionData m = Motion(Fix(t, static_cast<int32_t>(t), y));
    m.horizontalAccuracy = c.accuracy;
    ASSERT_EQ(kErrNone, engine->OnLocationUpdate(m));
    // Each case needs a later timestamp, because a repeated one would run no search at all.
    t += 1;
    const uint32_t expected = map::units::MetersToUnitsAtLatitude(&c.metres, &y);
    ASSERT_FALSE(source.radii.empty());
    EXPECT_EQ(expected, source.radii[0]) << c.accuracy;
    // Nothing found: one more search at the maximum, unless already there.
    const uint32_t max_metres = 1000;
    const uint32_t max_radius = map::units::MetersToUnitsAtLatitude(&max_metres, &y);
    // The source has no roads in this test, so every search comes back empty. A first search
    // already at 1000 metres is not repeated.
    if (c.metres < 1000) {
      ASSERT_EQ(2u, source.radii.size());
      EXPECT_EQ(max_radius, source.radii[1]);
    } else {
      EXPECT_EQ(1u, source.radii.size());
    }
    EXPECT_EQ(SnapEngine::kRoadClassMask, source.masks.back());
  }
}

TEST_F(SnapEngineTest, AccuracyMarginDecidesWithinAccuracyAtAndorrasLatitude) {
  map::units::Point2D andorra{};
  ASSERT_EQ(kErrNone, map::units::Convert(map::WgsPoint2D{1.52f, 42.51f}, &andorra));
  for (uint32_t mode : {1u, 0u}) {
    Build(mode);
    // The road is 30 units away and the accuracy set below is 25. The car margin of 10 closes the
    // gap of 5; in mode 0 the margin is 0 and the road stays outside.
    source.roads.assign(1, {MakeEdge(1, 'B', andorra.x - 500, andorra.y, andorra.x + 500, andorra.y), 30 * 30});
    // A fix of accuracy 25 map units.
    LocationData fix = Fix(100, andorra.x, andorra.y, 1.0f, -1.0f, -1.0f);
    MotionData m = Motion(fix);
    m.horizontalAccuracy = 25.0f;
    ASSERT_EQ(kErrNone, engine->OnLocationUpdate(m));
    ASSERT_EQ(1u, engine->GetCandidateCount());
    // The scores of the last selection remain readable after the update, by candidate index.
    EXPECT_EQ(mode == 1, engine->GetScore(0).withinAccuracy) << "car mode " << mode;
  }
}

TEST_F(SnapEngineTest, OneWayAgainstItsDirectionIsNeverGoodBothWaysReverses) {
  // Travel is opposite to the order of the edge's points. 'F' allows only that order, so the edge
  // is not turned round: it stays "along" with a cosine of -1 and is no good. 'B' and 'T' allow
  // travel against the order, so they are scored reversed, with a cosine of 1.
  const struct {
    uint8_t letter;
    bool good;
    bool along;
  } cases[] = {{'F', false, true}, {'B', true, false}, {'T', true, false}};
  for (const auto& c : cases) {
    Build(1);
    // The edge runs east; travel goes west (course 270).
    source.roads.assign(1, {MakeEdge(1, c.letter, 0, 0, 1000, 0), 4});
    ASSERT_EQ(kErrNone, Feed(Fix(100, 500, 0, 5.0f, 10.0f, 270.0f)));
    const SnapCandidateScore& s = engine->GetScore(0);
    EXPECT_EQ(c.good, s.directionOk) << c.letter;
    EXPECT_EQ(c.along, s.alongEdge) << c.letter;
    // Rounded because a cosine worked out from a course in degrees need not be exactly 1 or -1.
    EXPECT_EQ(c.good ? 1.0f : -1.0f, std::round(s.directionCosine)) << c.letter;
  }
}

TEST_F(SnapEngineTest, ReplacementNeedsFourFixesOrHappensAtOnceWhenTheRoadIsGone) {
  base::SharedPtr<Edge> east = MakeEdge(1, 'B', -1000, 0, 1000, 0);
  base::SharedPtr<Edge> north = MakeEdge(2, 'B', 0, -1000, 0, 1000);
  // Heading east on road 1.
  source.roads = {{east, 4}, {north, 100}};
  ASSERT_EQ(kErrNone, Feed(Fix(100, 0, 0, 5.0f, 10.0f, 90.0f)));
  map::SnapCandidate active;
  ASSERT_EQ(kErrNone, engine->GetActiveSnappedRoad(&active, nullptr));
  EXPECT_EQ(1u, active.edge->id);
  // Now heading north by east (so road 1 keeps its direction): road 1, still
  // found but second, is not good, road 2 is.
  for (uint64_t i = 1; i <= 4; ++i) {
    // The first three fixes that favour road 2 leave road 1 active, and the fourth switches. The
    // wait applies while road 1 is still among the candidates, even if it is no longer the good
    // one.
    ASSERT_EQ(kErrNone, Feed(Fix(100 + i, 0, static_cast<int32_t>(i * 10), 5.0f, 10.0f, 10.0f)));
    ASSERT_EQ(kErrNone, engine->GetActiveSnappedRoad(&active, nullptr));
    EXPECT_EQ(i < 4 ? 1u : 2u, active.edge->id) << i;
  }
  // Road 2 vanishes; a good road 3 is taken at once (off the route).
  source.roads = {{MakeEdge(3, 'B', 5, -1000, 5, 1000), 25}};
  // A single fix is enough here, since the list no longer contains the active road and there is
  // nothing left to hold on to.
  ASSERT_EQ(kErrNone, Feed(Fix(105, 5, 50, 5.0f, 10.0f, 0.0f)));
  ASSERT_EQ(kErrNone, engine->GetActiveSnappedRoad(&active, nullptr));
  EXPECT_EQ(3u, active.edge->id);
}

// Turning round on the same road also takes three fixes, which keeps one stray course from
// flipping it. The flip is visible in everything that depends on the direction: node 3 changes
// from next to previous, and the limit from 50 to 30.
TEST_F(SnapEngineTest, ThreeOppositeFixesInvertTheDirection) {
  source.roads = {{MakeEdge(1, 'B', -1000, 0, 1000, 0), 4}};
  ASSERT_EQ(kErrNone, Feed(Fix(100, 0, 0, 5.0f, 10.0f, 90.0f)));
  ASSERT_TRUE(engine->IsAlongEdge());
  map::NodeId next;
  ASSERT_EQ(kErrNone, engine->GetActiveRoadNextNode(&next));
  EXPECT_EQ(map::NodeId(3), next);
  float limit = 0.0f;
  ASSERT_EQ(kErrNone, engine->GetActiveRoadLegalSpeedLimit(&limit));
  EXPECT_FLOAT_EQ(50.0f, limit);
  for (uint64_t i = 1; i <= 3; ++i) {
    // Checked before each fix, so the direction must hold after the first and second opposite fix
    // and change with the third.
    EXPECT_TRUE(engine->IsAlongEdge()) << i;
    ASSERT_EQ(kErrNone, Feed(Fix(100 + i, -static_cast<int32_t>(i * 10), 0, 5.0f, 10.0f, 270.0f)));
  }
  EXPECT_FALSE(engine->IsAlongEdge());
  ASSERT_EQ(kErrNone, engine->GetActiveRoadPreviousNode(&next));
  EXPECT_EQ(map::NodeId(3), next);
  ASSERT_EQ(kErrNone, engine->GetActiveRoadLegalSpeedLimit(&limit));
  EXPECT_FLOAT_EQ(30.0f, limit);
}

// Without a route the missing route is what gets reported, ahead of any question of being snapped
// to it.
TEST_F(SnapEngineTest, AutopilotNeedsARoute) {
  EXPECT_EQ(kErrSnapNoRoutePath, engine->EnterAutopilotMode());
  EXPECT_EQ(kErrSnapNotInAutopilotMode, engine->ExitAutopilotMode());
}

// Three producers call ReceiveLocationUpdate while this thread runs the queue and changes modes
// between batches. Fixes may arrive out of order; since older ones are ignored, the result must
// not depend on how the threads interleave.
TEST_F(SnapEngineTest, FixesFromThreeThreadsEndAtTheNewest) {
  container::TaskQueue queue;
  ASSERT_EQ(kErrNone, queue.Construct());
  source.roads = {{MakeEdge(1, 'B', -100000, 0, 100000, 0), 4}};
  engine->SetTaskQueue(&queue);
  constexpr uint64_t kPerThread = 300;
  // Counts producers still at work. Each lowers it after its last fix is queued, so once it reads
  // 0 nothing more will be added and an empty queue means the end.
  std::atomic<uint32_t> running{3};
  std::vector<std::thread> producers;
  for (uint64_t p = 0; p < 3; ++p) {
    producers.emplace_back([&, p] {
      for (uint64_t i = 0; i < kPerThread; ++i) {
        // The threads share one time line without duplicates: thread 0 sends 1000, 1003 and so on,
        // thread 1 sends 1001, 1004, thread 2 sends 1002, 1005.
        const uint64_t t = 1000 + i * 3 + p;
        EXPECT_EQ(kErrNone, engine->ReceiveLocationUpdate(Fix(t, static_cast<int32_t>(t), 0)));
      }
      running.fetch_sub(1);
    });
  }
  // The GL thread: frames, with mode switches between them.
  uint32_t frame = 0;
  while (running.load() != 0 || !queue.IsEmpty()) {
    queue.ExecuteTasks();
    if (++frame % 2 == 0) {
      engine->EnterPedestrianMode();
    } else {
      engine->EnterCarNavigationMode();
    }
    if (frame % 64 == 0) {
      // No route is loaded in this test, so the request must be refused in either mode.
      EXPECT_EQ(kErrSnapNoRoutePath, engine->EnterAutopilotMode());
    }
  }
  for (std::thread& t : producers) t.join();
  queue.ExecuteTasks();
  // The newest fix is the last one of thread 2: 1000 + 299 * 3 + 2 = 1899.
  EXPECT_EQ(1000 + (kPerThread - 1) * 3 + 2, engine->GetMotion().timestamp);
  EXPECT_TRUE(engine->HasActiveRoad());
}

// Road 1 runs east from route node 1 to route node 2, the route's first
// segment (edge number 1 at node 1).
class SnapRouteTest : public SnapEngineTest {
 protected:
  void SetUp() override {
    SnapEngineTest::SetUp();
    // Keeps a second reference to the edge beside the one in the source, so that a test can alter
    // the road, for instance into a tunnel, before the first fix.
    road = MakeEdge(1, 'B', 0, 0, 1000, 0);
    // Replaces the ids MakeEdge gave, because the road has to share its end nodes with the route
    // to be recognised as part of it.
    road->source = harness::RouteNode(1);
    road->target = harness::RouteNode(2);
    source.roads = {{road, 4}};
  }
  // The fixture's own reference must go before the base TearDown, or the edge would outlive the
  // memory manager fixture.
  void TearDown() override {
    road = base::SharedPtr<Edge>();
    SnapEngineTest::TearDown();
  }
  // Builds a route of two segments over nodes 1, 2 and 3; the start offset and the profile are
  // what the tests vary. The route belongs to the test, which unloads it before it goes out of
  // scope because the engine lives on until TearDown.
  void BuildRoute(routing::RoutePath* route, float start_offset, int32_t profile) {
    ASSERT_EQ(kErrNone, route->Construct());
    harness::RoutePathBuilder builder;
    builder.Start(harness::RouteNode(1))
        .Profile(profile)
        .StartOffset(start_offset)
        .Segment(harness::RouteNode(2), 1000, 100)
        .Edges(1, 0)
        .Segment(harness::RouteNode(3), 500, 50);
    ASSERT_EQ(kErrNone, builder.Build(route));
  }
  base::SharedPtr<Edge> road;
};

TEST_F(SnapRouteTest, PedestrianRouteDropsTheMarginUnloadingRestoresIt) {
  routing::RoutePath route;
  BuildRoute(&route, 0.0f, routing::RoutePath::kProfilePedestrian);
  // The route's profile overrides the mode the engine was built with: car mode 1 with margin 10
  // becomes 0 with margin 0 for as long as the route is loaded.
  ASSERT_EQ(kErrNone, engine->OnRouteLoaded(&route));
  EXPECT_EQ(0u, engine->GetCarMode());
  EXPECT_EQ(0.0f, engine->GetConfiguration().accuracyMargin);
  engine->OnRouteUnloaded(&route);
  EXPECT_EQ(1u, engine->GetCarMode());
  EXPECT_EQ(10.0f, engine->GetConfiguration().accuracyMargin);
}

TEST_F(SnapRouteTest, SnapPointFarBehindTheRouteStartIsNotOnTheRoute) {
  // The snap point is the road's first point; the route starts `offset`
  // metres along it.
  const struct {
    float offset;
    bool onRoute;
  } cases[] = {{0.0f, true}, {20.0f, true}, {30.0f, false}};
  for (const auto& c : cases) {
    Build(1);
    routing::RoutePath route;
    BuildRoute(&route, c.offset, routing::RoutePath::kProfileFastest);
    ASSERT_EQ(kErrNone, engine->OnRouteLoaded(&route));
    // The fix is at x = 10, but the source snaps it to x = 0, so the snap point lies the full
    // offset behind the route's start: 20 metres is tolerated, 30 is not.
    ASSERT_EQ(kErrNone, Feed(Fix(100, 10, 0)));
    EXPECT_EQ(c.onRoute, engine->IsOnRoute()) << c.offset;
    routing::RoutePath::Segment segment = nullptr;
    // Off the route there is no active segment, and the getter says so with kErrNotFound.
    EXPECT_EQ(c.onRoute ? kErrNone : kErrNotFound, engine->GetActiveRouteSegment(&segment));
    if (c.onRoute) {
      EXPECT_EQ(route.First(), segment);
    }
    engine->OnRouteUnloaded(&route);
  }
}

TEST_F(SnapRouteTest, AutopilotOnTheRouteOnly) {
  routing::RoutePath route;
  BuildRoute(&route, 0.0f, routing::RoutePath::kProfileFastest);
  ASSERT_EQ(kErrNone, engine->OnRouteLoaded(&route));
  // A loaded route is not enough: no fix has come yet, so the engine is not snapped to it.
  EXPECT_EQ(kErrSnapNotSnappedToRoute, engine->EnterAutopilotMode());
  // Course 270 drives the road against the route. That still counts as being on the route, but the
  // direction is reversed until autopilot takes over and turns it to the route's own.
  ASSERT_EQ(kErrNone, Feed(Fix(100, 10, 0, 5.0f, 10.0f, 270.0f)));
  ASSERT_TRUE(engine->IsOnRoute());
  EXPECT_FALSE(engine->IsAlongEdge());
  ASSERT_EQ(kErrNone, engine->EnterAutopilotMode());
  EXPECT_TRUE(engine->IsAutopilotMode());
  EXPECT_EQ(SnapEngine::kStateSnapped, engine->GetSnapState());
  EXPECT_TRUE(engine->IsAlongEdge());  // the route's direction
  EXPECT_EQ(kErrSnapAlreadyInAutopilotMode, engine->EnterAutopilotMode());
  EXPECT_EQ(kErrNone, engine->ExitAutopilotMode());
  EXPECT_EQ(kErrSnapNotInAutopilotMode, engine->ExitAutopilotMode());
  engine->OnRouteUnloaded(&route);
}

TEST_F(SnapRouteTest, TunnelOnTheRouteEntersTunnelModeAndFarFixesEndIt) {
  // Makes the road a tunnel. A single fix on it is then enough to enter tunnel mode, and autopilot
  // along with it.
  road->extraType.e3 = 1;
  routing::RoutePath route;
  BuildRoute(&route, 0.0f, routing::RoutePath::kProfileFastest);
  ASSERT_EQ(kErrNone, engine->OnRouteLoaded(&route));
  ASSERT_EQ(kErrNone, Feed(Fix(100, 10, 0)));
  ASSERT_TRUE(engine->IsInTunnelMode());
  ASSERT_TRUE(engine->IsAutopilotMode());
  // A fix on the road projects onto it and keeps the mode.
  MotionData near = Motion(Fix(101, 300, 7, 5.0f));
  near.horizontalAccuracy = 5.0f;
  ASSERT_EQ(kErrNone, engine->AutopilotModeLocationUpdate(near));
  map::SnapCandidate active;
  ASSERT_EQ(kErrNone, engine->GetActiveSnappedRoad(&active, nullptr));
  // The projection keeps 12 fractional bits of the segment fraction:
  // 300/1000 becomes 1228/4096, so the point lands at 299.
  EXPECT_EQ(299, active.snapPoint.x);
  EXPECT_EQ(0, active.snapPoint.y);
  // One unit along the road (300 against 299) and seven across it: 1 + 49 = 50.
  EXPECT_EQ(1u + 49u, active.squaredDistance);
  // Too inaccurate for autopilot: ignored.
  MotionData vague = Motion(Fix(102, 400, 900));
  vague.horizontalAccuracy = 25.0f;
  ASSERT_EQ(kErrNone, engine->AutopilotModeLocationUpdate(vague));
  // The position is still that of the previous fix, so the vague one at x = 400 left no trace.
  EXPECT_EQ(300, engine->GetMotion().x);
  // Three fixes far off the road end the tunnel mode.
  for (uint64_t i = 1; i <= 3; ++i) {
    // The first and second far fix must not end the mode; the third does, and autopilot ends with
    // it.
    EXPECT_TRUE(engine->IsInTunnelMode()) << i;
    MotionData far = Motion(Fix(102 + i, 400, 500));
    far.horizontalAccuracy = 5.0f;
    ASSERT_EQ(kErrNone, engine->AutopilotModeLocationUpdate(far));
  }
  EXPECT_FALSE(engine->IsInTunnelMode());
  EXPECT_FALSE(engine->IsAutopilotMode());
  engine->OnRouteUnloaded(&route);
}

TEST_F(SnapRouteTest, UnloadingTheActiveRoadsMapResnaps) {
  ASSERT_EQ(kErrNone, Feed(Fix(100, 10, 0)));
  map::SnapCandidate active;
  ASSERT_EQ(kErrNone, engine->GetActiveSnappedRoad(&active, nullptr));
  EXPECT_EQ(1u, active.edge->id);
  // The new road is put in place before the unloading, so that a fresh search can be told from a
  // kept result by the edge id 5.
  source.roads = {{MakeEdge(5, 'B', 0, 5, 1000, 5), 25}};
  ASSERT_EQ(kErrNone, engine->OnMapUnloaded(2));  // another map: nothing
  ASSERT_EQ(kErrNone, engine->GetActiveSnappedRoad(&active, nullptr));
  EXPECT_EQ(1u, active.edge->id);
  // The engine searches again within this call, without waiting for another fix. It works from the
  // motion it already has, which is why x still reads 10 afterwards.
  ASSERT_EQ(kErrNone, engine->OnMapUnloaded(1));
  ASSERT_TRUE(engine->HasActiveRoad());
  ASSERT_EQ(kErrNone, engine->GetActiveSnappedRoad(&active, nullptr));
  EXPECT_EQ(5u, active.edge->id);
  EXPECT_EQ(10, engine->GetMotion().x);
}

}  // namespace
}  // namespace snap
}  // namespace nav
}  // namespace libqeld
