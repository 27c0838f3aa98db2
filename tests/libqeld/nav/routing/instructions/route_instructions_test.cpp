// The instructions factory on junction scenarios: which maneuvers a route
// gets at crossroads, T junctions, slip roads, U-turns and short roads, with
// the turn rules' trace lines, and the pass's own duties (times, flags,
// cancellation, leaf indexes, patch mode).
#include "libqeld/nav/routing/route_instructions_factory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/libqeld/nav/routing/instructions/junction_scenario.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {
namespace {



class RouteInstructionsTest : public InstructionsFixture {};

// A crossroads: "Main" west-east through the centre, "Side" north-south.
struct Crossroads {
  Crossroads() {
    w = s.Node(270, 200);
    e = s.Node(90, 200);
    n = s.Node(0, 200);
    south = s.Node(180, 200);
    s.Road(w, 0, Street("Main"));
    s.Road(0, e, Street("Main"));
    s.Road(n, 0, Street("Side").Level(4));
    s.Road(0, south, Street("Side").Level(4));
  }
  JunctionScenario s;
  uint32_t w, e, n, south;
};

TEST_F(RouteInstructionsTest, StraightThroughACrossroadsOnOneStreetGetsOnlyTheDestination) {
  Crossroads x;
  Load(x.s);
  std::vector<std::string> trace;
  EXPECT_EQ(Lines({"Destination"}), Traced({x.w, 0, x.e}, &trace));
  const map::NodeId c = EngineNode(0, 0);
  const std::string expected = "[1(" + std::to_string(c.GetNodeIndex()) + "," + std::to_string(c.GetLeafId()) +
                               ",1)] Skipped instruction: going straight ahead on same street";
  EXPECT_EQ(Lines({expected}), trace);
  // The only shortest path: the route search drives the same nodes.
  EXPECT_EQ(BuiltNodes({x.w, 0, x.e}), SearchNodes({x.w, 0, x.e}));
}

TEST_F(RouteInstructionsTest, NinetyDegreesOntoASideStreetIsAMainRoadExit) {
  Crossroads x;
  Load(x.s);
  std::vector<std::string> trace;
  EXPECT_EQ(Lines({"GoRight", "Destination"}), Traced({x.w, 0, x.south}, &trace));
  ASSERT_EQ(1u, trace.size());
  EXPECT_NE(std::string::npos, trace[0].find("] Instruction detected: \"main road\" exit")) << trace[0];
  EXPECT_EQ(BuiltNodes({x.w, 0, x.south}), SearchNodes({x.w, 0, x.south}));
  // The instruction runs from the first segment to the second; both
  // segments point at the next maneuver ahead.
  const RouteInstruction& turn = route_->instructions.First()->element;
  EXPECT_EQ(route_->First(), turn.fromSegment);
  EXPECT_EQ(route_->Last(), turn.toSegment);
  EXPECT_EQ(&turn, route_->First()->element.instruction);
  EXPECT_EQ(&route_->instructions.Last()->element, route_->Last()->element.instruction);
  // Its street is the side street's.
  libutils::VornString<> street;
  ASSERT_EQ(kErrNone, turn.GetDestinationStreetName(&street, *route_));
  EXPECT_STREQ("Side", street.GetText());
}

// Ten-degree cases: a road carrying the arrival's name bends 10 degrees,
// or the route bends 10 degrees off a named road that goes on.
struct TenDegreeCase {
  const char* label;
  double main_bearing;   // where "Main" continues
  double route_bearing;  // the road the route takes
  bool route_on_main;
  Lines expected;
};

TEST_F(RouteInstructionsTest, TenDegreeTurnsFollowTheStreetName) {
  const TenDegreeCase cases[] = {
      {"onto the named road", 100, 90, true, {"Destination"}},
      {"off the named road, a road straight ahead", 90, 100, false, {"GoSoftRight", "Destination"}},
      {"off the named road, to the left", 90, 80, false, {"GoSoftLeft", "Destination"}},
      {"off the named road, nothing straight ahead", 150, 80, false, {"GoAhead", "Destination"}},
  };
  for (const TenDegreeCase& c : cases) {
    SCOPED_TRACE(c.label);
    JunctionScenario s;
    const uint32_t w = s.Node(270, 200);
    const uint32_t main = s.Node(c.main_bearing, 200);
    const uint32_t other = s.Node(c.route_on_main ? c.route_bearing : c.route_bearing, 200);
    s.Road(w, 0, Street("Main"));
    s.Road(0, main, Street("Main"));
    s.Road(0, other, Street("Other").Level(3));
    Load(s);
    EXPECT_EQ(c.expected, Instructions({w, 0, c.route_on_main ? main : other}));
    Stop();
  }
}

TEST_F(RouteInstructionsTest, ARoadStraightAheadMakesATwentyDegreeTurnAnInstruction) {
  JunctionScenario s;
  const uint32_t w = s.Node(270, 200);
  const uint32_t ahead = s.Node(90, 200);
  const uint32_t turn = s.Node(110, 200);
  s.Road(w, 0, Street("Alpha"));
  s.Road(0, ahead, Street("Beta"));
  s.Road(0, turn, Street("Gamma"));
  Load(s);
  std::vector<std::string> trace;
  EXPECT_EQ(Lines({"GoSoftRight", "Destination"}), Traced({w, 0, turn}, &trace));
  ASSERT_EQ(1u, trace.size());
  EXPECT_NE(std::string::npos, trace[0].find("] Instruction detected: neighbor road ahead")) << trace[0];
}

TEST_F(RouteInstructionsTest, MainRoadEntranceFromASideRoad) {
  JunctionScenario s;
  const uint32_t w = s.Node(270, 200);
  const uint32_t e = s.Node(90, 200);
  const uint32_t n = s.Node(0, 200);
  s.Road(w, 0, Street("Main").Level(1));
  s.Road(0, e, Street("Main").Level(1));
  s.Road(n, 0, Street("Side").Level(4));
  Load(s);
  std::vector<std::string> trace;
  EXPECT_EQ(Lines({"GoLeft", "Destination"}), Traced({n, 0, e}, &trace));
  ASSERT_EQ(1u, trace.size());
  EXPECT_NE(std::string::npos, trace[0].find("] Instruction detected: \"main road\" entrance")) << trace[0];
  EXPECT_EQ(BuiltNodes({n, 0, e}), SearchNodes({n, 0, e}));
}

TEST_F(RouteInstructionsTest, TheEntranceFromASlipRoadIsSkipped) {
  // A one-way main road; a one-way slip road joins it from the south-west.
  JunctionScenario s;
  const uint32_t w = s.Node(270, 200);
  const uint32_t e = s.Node(90, 200);
  const uint32_t sw = s.Node(240, 150);
  s.Road(w, 0, Street("Main").Level(1).OneWay());
  s.Road(0, e, Street("Main").Level(1).OneWay());
  s.Road(sw, 0, Street().Level(3).Form(roadmapgen::kFormSlipRoad).OneWay());
  Load(s);
  std::vector<std::string> trace;
  EXPECT_EQ(Lines({"Destination"}), Traced({sw, 0, e}, &trace));
  ASSERT_EQ(3u, trace.size());
  EXPECT_NE(std::string::npos,
            trace[0].find("] Skipped instruction: \"main road\"  entrance but from slip/service road/plural junction"))
      << trace[0];
  EXPECT_EQ("\t[1] SKIPPING NEIGHBOR: TRAFFIC WAY", trace[1]);
  EXPECT_NE(std::string::npos, trace[2].find("] all neighbors filtered")) << trace[2];
  EXPECT_EQ(BuiltNodes({sw, 0, e}), SearchNodes({sw, 0, e}));
}

TEST_F(RouteInstructionsTest, TwoDivergingSlipRoads) {
  JunctionScenario s;
  const uint32_t w = s.Node(270, 200);
  const uint32_t a = s.Node(60, 200);
  const uint32_t b = s.Node(120, 200);
  const RoadSpec slip = Street().Level(3).Form(roadmapgen::kFormSlipRoad).OneWay();
  s.Road(w, 0, slip);
  s.Road(0, a, slip);
  s.Road(0, b, slip);
  Load(s);
  std::vector<std::string> trace;
  EXPECT_EQ(Lines({"GoSoftRight", "Destination"}), Traced({w, 0, b}, &trace));
  ASSERT_EQ(1u, trace.size());
  EXPECT_NE(std::string::npos, trace[0].find("] Instruction detected: different slip road options")) << trace[0];
  EXPECT_EQ(Lines({"GoSoftLeft", "Destination"}), Instructions({w, 0, a}));
}

TEST_F(RouteInstructionsTest, A170DegreeTurnGoesBackOnTheTurnsSide) {
  JunctionScenario s;
  const uint32_t w = s.Node(270, 200);
  const uint32_t e = s.Node(90, 200);
  const uint32_t back = s.Node(260, 200);
  const uint32_t back_left = s.Node(280, 200);
  s.Road(w, 0, Street("Main"));
  s.Road(0, e, Street("Main"));
  s.Road(0, back, Street("South"));
  s.Road(0, back_left, Street("North"));
  Load(s);
  EXPECT_EQ(Lines({"GoBackRight", "Destination"}), Instructions({w, 0, back}));
  EXPECT_EQ(Lines({"GoBackLeft", "Destination"}), Instructions({w, 0, back_left}));
}

// A dual carriageway 12 m wide: the north carriageway eastbound, the south
// one westbound, both "Main", joined by a 12 m connector.
TEST_F(RouteInstructionsTest, ATwelveMetreConnectorMakesOneGoBackOverBothJunctions) {
  JunctionScenario s;
  const uint32_t a = s.NodeAt(-200, 6);
  const uint32_t c1 = s.NodeAt(0, 6);
  const uint32_t b = s.NodeAt(200, 6);
  const uint32_t d = s.NodeAt(200, -6);
  const uint32_t c2 = s.NodeAt(0, -6);
  const uint32_t e = s.NodeAt(-200, -6);
  s.Road(a, c1, Street("Main").OneWay());
  s.Road(c1, b, Street("Main").OneWay());
  s.Road(d, c2, Street("Main").OneWay());
  s.Road(c2, e, Street("Main").OneWay());
  s.Road(c1, c2, Street().Level(4));
  Load(s);
  EXPECT_EQ(Lines({"GoBackRight", "Destination"}), Instructions({a, c1, c2, e}));
  const RouteInstruction& u = route_->instructions.First()->element;
  EXPECT_EQ(route_->First(), u.fromSegment);
  EXPECT_EQ(route_->Last(), u.toSegment);
  EXPECT_EQ(&u, route_->First()->next->element.instruction);
  EXPECT_EQ(BuiltNodes({a, c1, c2, e}), SearchNodes({a, c1, c2, e}));
}

TEST_F(RouteInstructionsTest, BackAlongItsOwnEdgeTurnsOnTheSideOfTheTraffic) {
  for (const bool left_hand : {false, true}) {
    SCOPED_TRACE(left_hand ? "left-hand traffic" : "right-hand traffic");
    Crossroads x;
    if (left_hand) x.s.LeftHandTraffic();
    Load(x.s);
    EXPECT_EQ(Lines({left_hand ? "GoBackWhenPossibleRight" : "GoBackWhenPossibleLeft", "Destination"}),
              Instructions({x.w, 0, x.w}));
    Stop();
  }
}

// The route turns right onto a short road and goes on south; the junction at
// its end (a road leaves west there) is merged into the turn.
TEST_F(RouteInstructionsTest, AShortSuccessorAndAnIntersectionInternalRoadMergeIntoTheTurn) {
  struct Case {
    const char* label;
    double metres;
    uint8_t plural;
  };
  for (const Case& c : {Case{"12 m successor", 12, 0}, Case{"intersection-internal road", 30, 1}}) {
    SCOPED_TRACE(c.label);
    JunctionScenario s;
    const uint32_t w = s.Node(270, 200);
    const uint32_t e = s.Node(90, 200);
    const uint32_t d = s.Node(180, c.metres);
    const uint32_t south = s.Node(180, 200, d);
    const uint32_t west = s.Node(270, 200, d);
    s.Road(w, 0, Street("Main"));
    s.Road(0, e, Street("Main"));
    s.Road(0, d, Street("Side").Level(4).Plural(c.plural));
    s.Road(d, south, Street("Side").Level(4));
    s.Road(d, west, Street("Other").Level(4));
    Load(s);
    EXPECT_EQ(Lines({"GoRight", "Destination"}), Instructions({w, 0, d, south}));
    const RouteInstruction& turn = route_->instructions.First()->element;
    EXPECT_EQ(route_->First(), turn.fromSegment);
    EXPECT_EQ(route_->Last(), turn.toSegment);
    EXPECT_EQ(&turn, route_->First()->next->element.instruction);
    // Without the merge the route turning west at the short road's end
    // would get a second maneuver there; merged, the turn covers it.
    EXPECT_EQ(2u, Instructions({w, 0, d, west}).size());
    Stop();
  }
}

// Every skip of the neighbour filter, one neighbour each, with the trace
// line it writes. The route follows "Main", which bends 35 degrees right.
TEST_F(RouteInstructionsTest, TheNeighbourFilterSkips) {
  struct Case {
    const char* label;
    RoadSpec arrival;
    RoadSpec leaving;
    double neighbour_bearing;
    RoadSpec neighbour;
    bool left_hand;
    const char* skip;  // null: the neighbour is kept
  };
  const RoadSpec main = Street("Main");
  const RoadSpec slip = Street().Level(3).Form(roadmapgen::kFormSlipRoad);
  const Case cases[] = {
      {"one-way towards the junction", main, main, 0, Street().Towards(), false, "TRAFFIC WAY"},
      {"service road", main, main, 0, Street().Form(roadmapgen::kFormService), false, "FOW NOT ALLOWED"},
      {"much lower class", main, main, 0, Street().Level(6), false, "FRC DIFFERENCE > 2"},
      {"two-way main road, neighbour on the far side", main, main, 0, Street(), false,
       "BIDIR ROAD AND NEIGHBOR ON THE OTHER SIDE"},
      {"the same on a left-hand map", main, main, 0, Street(), true, nullptr},
      {"two-way main road, neighbour on the near side", main, main, 180, Street(), false, nullptr},
      {"slip road beside a slip road", slip, Street("Main"), 0, Street().Level(4).Form(roadmapgen::kFormSlipRoad),
       false, "EXIT ENTRANCE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    JunctionScenario s;
    if (c.left_hand) s.LeftHandTraffic();
    const uint32_t w = s.Node(270, 200);
    const uint32_t on = s.Node(125, 200);
    const uint32_t n = s.Node(c.neighbour_bearing, 200);
    s.Road(w, 0, c.arrival);
    s.Road(0, on, c.leaving);
    s.Road(0, n, c.neighbour);
    Load(s);
    std::vector<std::string> trace;
    Traced({w, 0, on}, &trace);
    const std::string line = c.skip != nullptr ? std::string("\t[1] SKIPPING NEIGHBOR: ") + c.skip : "";
    bool skipped = false;
    for (const std::string& t : trace) skipped = skipped || t.find("SKIPPING NEIGHBOR") != std::string::npos;
    if (c.skip != nullptr) {
      EXPECT_NE(trace.end(), std::find(trace.begin(), trace.end(), line)) << ::testing::PrintToString(trace);
    } else {
      EXPECT_FALSE(skipped) << ::testing::PrintToString(trace);
    }
    Stop();
  }
}

}  // namespace
}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld
