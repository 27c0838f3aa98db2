// The special maneuvers of the instructions factory on junction scenarios:
// roundabouts (cars and pedestrians, either driving side), motorway
// entrances, exits and splits, marked forks, plural junctions, pedestrian
// turns, and the lanes a route is guided through.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "libqeld/nav/routing/route_instructions_factory.h"
#include "tests/libqeld/nav/routing/instructions/junction_scenario.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {
namespace {

using Numbers = std::vector<uint32_t>;

class SpecialManeuversTest : public InstructionsFixture {
 protected:
  // The exit number stored at each instruction's first segment.
  Numbers ExitNumbers() const {
    Numbers out;
    for (const RouteInstruction& instruction : route_->instructions) {
      out.push_back(instruction.fromSegment != nullptr ? instruction.fromSegment->element.GetTurnNumber() : 0);
    }
    return out;
  }
  // The exit number of every segment of the route, in order.
  Numbers SegmentExitNumbers() const {
    Numbers out;
    for (const RouteSegment& s : *route_) out.push_back(s.GetTurnNumber());
    return out;
  }
  // The search's route between two nodes, through the factory.
  Lines SearchedInstructions(uint32_t from, uint32_t to, int32_t profile) {
    Itinerary itinerary;
    const roadmapgen::Point a = scenario_->network.nodes[from].at;
    const roadmapgen::Point b = scenario_->network.nodes[to].at;
    itinerary.origin = {a.x, a.y, 0};
    itinerary.destination = {b.x, b.y, 0};
    itinerary.profile = profile;
    TestHnr job;
    const uint32_t alternatives = 0;
    EXPECT_EQ(kErrNone, job.Construct());
    EXPECT_EQ(kErrNone, job.Prepare(&itinerary, nullptr, &alternatives));
    EXPECT_EQ(kErrNone, job.Run());
    if (job.GetSolution() == nullptr || job.GetSolution()->GetRoutePath(0) == nullptr) return {};
    RoutePath* path = job.GetSolution()->GetRoutePath(0);
    RouteInstructionsFactory factory;
    EXPECT_EQ(kErrNone, factory.Construct());
    EXPECT_EQ(kErrNone, factory.Prepare(path));
    EXPECT_EQ(kErrNone, factory.Run());
    return Names(*path);
  }
  // Instruction names and each instruction's street.
  Lines Streets() const {
    Lines out;
    for (const RouteInstruction& instruction : route_->instructions) {
      libutils::VornString<> street;
      EXPECT_EQ(kErrNone, instruction.GetDestinationStreetName(&street, *route_));
      out.push_back(street.GetText());
    }
    return out;
  }
};

// A roundabout of radius 20 m around the centre with arms 200 m long at the
// ring's bearings; ring[i] is the ring node at bearings[i].
struct Roundabout {
  explicit Roundabout(const std::vector<double>& bearings, bool left_hand = false, double rx = 20.0,
                      double ry = 20.0) {
    if (left_hand) s.LeftHandTraffic();
    ring = s.Ring(0, bearings, rx, ry, left_hand);
    for (size_t i = 0; i < bearings.size(); ++i) {
      arm.push_back(s.Node(bearings[i], 200.0, ring[i]));
      s.Road(arm.back(), ring[i], Street("Arm" + std::to_string(i)));
    }
  }
  JunctionScenario s;
  std::vector<uint32_t> ring;
  std::vector<uint32_t> arm;
};

struct RingCase {
  const char* label;
  std::vector<uint32_t> ring_path;  // ring indexes from entry to exit
  uint32_t exit_arm;
  Lines expected;
  uint32_t exit_number;
};

TEST_F(SpecialManeuversTest, EachExitOfAFourArmRoundabout) {
  // Entering from the south arm; counter-clockwise: east, north, west, south.
  const RingCase cases[] = {
      {"first exit, east", {2, 1}, 1, {"GoRRoundaboutRight", "ExitRRoundabout", "Destination"}, 1},
      {"second exit, north", {2, 1, 0}, 0, {"GoRRoundaboutAhead", "ExitRRoundabout", "Destination"}, 2},
      {"third exit, west", {2, 1, 0, 3}, 3, {"GoRRoundaboutLeft", "ExitRRoundabout", "Destination"}, 3},
      {"fourth exit, back south", {2, 1, 0, 3, 2}, 2, {"GoBackRRoundabout", "ExitRRoundabout", "Destination"}, 4},
  };
  Roundabout r({0, 90, 180, 270});
  Load(r.s);
  for (const RingCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint32_t> nodes = {r.arm[2]};
    for (uint32_t i : c.ring_path) nodes.push_back(r.ring[i]);
    nodes.push_back(r.arm[c.exit_arm]);
    EXPECT_EQ(c.expected, Instructions(nodes));
    // The maneuver and its exit instruction both start at the entry and
    // carry the exit count.
    EXPECT_EQ(Numbers({c.exit_number, c.exit_number, 0}), ExitNumbers());
    // Along the ring the count goes down to 1 at the exit's junction.
    Numbers along = {c.exit_number};
    for (uint32_t k = 1; k + 1 < c.ring_path.size(); ++k) along.push_back(c.exit_number - k + 1);
    along.push_back(1);
    Numbers segments = SegmentExitNumbers();
    segments.pop_back();  // the exit arm
    EXPECT_EQ(along, segments);
    // The maneuver names the exit's street.
    EXPECT_EQ("Arm" + std::to_string(c.exit_arm), Streets()[1]);
  }
}

TEST_F(SpecialManeuversTest, LeavingStraightAtTheNextJunction) {
  // Entering at the west node heading east; the next ring node (south) has
  // one road, leaving east along the ring's tangent.
  JunctionScenario s;
  const std::vector<uint32_t> ring = s.Ring(0, {0, 90, 180, 270}, 20, 20);
  const uint32_t west = s.Node(270, 200, ring[3]);
  const uint32_t east = s.Node(90, 200, ring[2]);
  s.Road(west, ring[3], Street("In"));
  s.Road(ring[2], east, Street("Out"));
  Load(s);
  EXPECT_EQ(Lines({"GoRRoundaboutAhead", "ExitRRoundabout", "Destination"}),
            Instructions({west, ring[3], ring[2], east}));
  EXPECT_EQ(Numbers({1, 1, 0}), ExitNumbers());
}

TEST_F(SpecialManeuversTest, AOneWayArmIntoTheRingIsNoExit) {
  // Counter-clockwise from the south: east (an exit), north (one-way into
  // the ring), west (an exit), then out at south-west.
  JunctionScenario s;
  const std::vector<uint32_t> ring = s.Ring(0, {0, 90, 180, 225, 270}, 20, 20);
  std::vector<uint32_t> arm;
  const double bearings[] = {0, 90, 180, 225, 270};
  for (size_t i = 0; i < ring.size(); ++i) {
    arm.push_back(s.Node(bearings[i], 200, ring[i]));
    s.Road(arm[i], ring[i], i == 0 ? Street("Arm0").OneWay() : Street("Arm" + std::to_string(i)));
  }
  Load(s);
  EXPECT_EQ(Lines({"GoRRoundaboutSharpLeft", "ExitRRoundabout", "Destination"}),
            Instructions({arm[2], ring[2], ring[1], ring[0], ring[4], ring[3], arm[3]}));
  EXPECT_EQ(Numbers({3, 3, 0}), ExitNumbers());
  // Entry 3, past east 3, past the inward arm still 2, past west 2, then 1.
  EXPECT_EQ(Numbers({3, 3, 2, 2, 1, 0}), SegmentExitNumbers());
}

TEST_F(SpecialManeuversTest, ALeftHandMapDrivesClockwise) {
  Roundabout r({0, 90, 180, 270}, true);
  Load(r.s);
  // From the south, clockwise: west first.
  EXPECT_EQ(Lines({"GoLRoundaboutLeft", "ExitLRoundabout", "Destination"}),
            Instructions({r.arm[2], r.ring[2], r.ring[3], r.arm[3]}));
  EXPECT_EQ(Lines({"GoLRoundaboutAhead", "ExitLRoundabout", "Destination"}),
            Instructions({r.arm[2], r.ring[2], r.ring[3], r.ring[0], r.arm[0]}));
  EXPECT_EQ(Numbers({2, 2, 0}), ExitNumbers());
}

TEST_F(SpecialManeuversTest, ADestinationInsideTheRing) {
  Roundabout r({0, 90, 180, 270});
  Load(r.s);
  EXPECT_EQ(Lines({"EnterRRoundabout", "Destination"}), Instructions({r.arm[2], r.ring[2], r.ring[1], r.ring[0]}));
}

TEST_F(SpecialManeuversTest, PedestriansWalkEitherWayRound) {
  Roundabout r({0, 90, 180, 270});
  Load(r.s);
  // With the ring's sense: counter-clockwise, a right-hand roundabout.
  EXPECT_EQ(Lines({"GoRRoundaboutAhead", "ExitRRoundabout", "Destination"}),
            Instructions({r.arm[2], r.ring[2], r.ring[1], r.ring[0], r.arm[0]}, RoutePath::kProfilePedestrian));
  // Against it: clockwise, a left-hand one.
  EXPECT_EQ(Lines({"GoLRoundaboutAhead", "ExitLRoundabout", "Destination"}),
            Instructions({r.arm[2], r.ring[2], r.ring[3], r.ring[0], r.arm[0]}, RoutePath::kProfilePedestrian));
  EXPECT_EQ(Lines({"GoLRoundaboutLeft", "ExitLRoundabout", "Destination"}),
            Instructions({r.arm[2], r.ring[2], r.ring[3], r.arm[3]}, RoutePath::kProfilePedestrian));
}

TEST_F(SpecialManeuversTest, ARingOfFortyExitsStoresThirtyOne) {
  std::vector<double> bearings;
  for (int i = 0; i < 45; ++i) bearings.push_back(i * 8.0);
  Roundabout r(bearings, false, 300.0, 300.0);
  Load(r.s);
  // Counter-clockwise from bearing 352 (index 44) round to index 3: forty
  // exits passed, the forty-first taken.
  std::vector<uint32_t> nodes = {r.arm[44]};
  for (int i = 44; i >= 3; --i) nodes.push_back(r.ring[i]);
  nodes.push_back(r.arm[3]);
  Instructions(nodes);
  ASSERT_EQ(3u, route_->instructions.Count());
  EXPECT_EQ(31u, ExitNumbers()[0]);
  // Counting down from the capped start, the last ring segments still say
  // how many exits are left.
  const Numbers segments = SegmentExitNumbers();
  EXPECT_EQ(1u, segments[segments.size() - 2]);
  EXPECT_EQ(2u, segments[segments.size() - 3]);
}

TEST_F(SpecialManeuversTest, TheRingsShapeRefinesSoftAndSharpManeuvers) {
  // Entering from the south (bearing 180) heading north; the ring nodes,
  // the ring indexes driven and the arm taken.
  struct Case {
    const char* label;
    std::vector<double> bearings;
    std::vector<uint32_t> ring_path;
    Lines expected;
    uint32_t exit_number;
  };
  const Case cases[] = {
      // A soft right exit with the next exit 60 degrees to the left (and the
      // junction before the exit well to the right): straight on.
      {"soft right, next exit well left", {40, 100, 180, 300}, {2, 1, 0}, {"GoRRoundaboutAhead"}, 2},
      {"soft right, next exit nearly ahead", {40, 100, 180, 340}, {2, 1, 0}, {"GoRRoundaboutSoftRight"}, 2},
      // Left at the first junction (the reference is back along the entry):
      // the next exit on the other side and nearly ahead drops the modifier.
      {"soft right at the first junction", {40, 180, 340}, {1, 0}, {"GoRRoundaboutRight"}, 1},
      // A soft left exit (against the ring's sense) after a junction to the
      // right: straight on; after one nearly ahead it stays.
      {"soft left after a junction to the right", {90, 180, 320}, {1, 0, 2}, {"GoRRoundaboutAhead"}, 2},
      {"soft left after a junction ahead", {20, 90, 180, 320}, {2, 1, 0, 3}, {"GoRRoundaboutSoftLeft"}, 3},
      // A sharp left exit right after the junction nearly ahead: plain left;
      // after one to the left it stays sharp.
      {"sharp left after a junction ahead", {20, 90, 180, 230}, {2, 1, 0, 3}, {"GoRRoundaboutLeft"}, 3},
      {"sharp left after a junction left", {20, 90, 180, 230, 270}, {2, 1, 0, 4, 3}, {"GoRRoundaboutSharpLeft"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Roundabout r(c.bearings);
    Load(r.s);
    std::vector<uint32_t> nodes = {r.arm[c.ring_path.front()]};
    for (uint32_t i : c.ring_path) nodes.push_back(r.ring[i]);
    nodes.push_back(r.arm[c.ring_path.back()]);
    Lines expected = c.expected;
    expected.push_back("ExitRRoundabout");
    expected.push_back("Destination");
    EXPECT_EQ(expected, Instructions(nodes));
    EXPECT_EQ(c.exit_number, ExitNumbers()[0]);
    Stop();
  }
}

TEST_F(SpecialManeuversTest, TheRefinementMirroredForLeftHandTraffic) {
  // Mirror images of rows above on a clockwise ring.
  struct Case {
    const char* label;
    std::vector<double> bearings;
    std::vector<uint32_t> ring_path;
    const char* expected;
    uint32_t exit_number;
  };
  const Case cases[] = {
      {"soft left, next exit well right", {60, 180, 260, 320}, {1, 2, 3}, "GoLRoundaboutAhead", 2},
      {"soft left, next exit nearly ahead", {20, 180, 260, 320}, {1, 2, 3}, "GoLRoundaboutSoftLeft", 2},
      {"sharp right after a junction ahead", {130, 180, 270, 340}, {1, 2, 3, 0}, "GoLRoundaboutRight", 3},
      {"sharp right after a junction right", {90, 130, 180, 270, 340}, {2, 3, 4, 0, 1}, "GoLRoundaboutSharpRight", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Roundabout r(c.bearings, true);
    Load(r.s);
    std::vector<uint32_t> nodes = {r.arm[c.ring_path.front()]};
    for (uint32_t i : c.ring_path) nodes.push_back(r.ring[i]);
    nodes.push_back(r.arm[c.ring_path.back()]);
    EXPECT_EQ(Lines({c.expected, "ExitLRoundabout", "Destination"}), Instructions(nodes));
    EXPECT_EQ(c.exit_number, ExitNumbers()[0]);
    Stop();
  }
}

TEST_F(SpecialManeuversTest, TheRingsTangentNotItsArmsGivesTheReference) {
  // A soft left exit after a junction at bearing 70: on a circle the ring
  // there runs across the entry (straight on); on an oval 60 m by 20 m it
  // runs nearly along it (the soft left stays).
  struct Case {
    const char* label;
    double rx, ry;
    const char* expected;
  };
  const Case cases[] = {{"circle", 20, 20, "GoRRoundaboutAhead"}, {"oval", 60, 20, "GoRRoundaboutSoftLeft"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Roundabout r({70, 180, 320}, false, c.rx, c.ry);
    Load(r.s);
    EXPECT_EQ(Lines({c.expected, "ExitRRoundabout", "Destination"}),
              Instructions({r.arm[1], r.ring[1], r.ring[0], r.ring[2], r.arm[2]}));
    EXPECT_EQ(2u, ExitNumbers()[0]);
    Stop();
  }
}

TEST_F(SpecialManeuversTest, ARingRoadChainWithoutAnotherExitEndsTheSearchForOne) {
  // Roundabout roads that do not close: from the entry P0 (a two-way ring
  // road also runs west to a dead end) one-way to P1, where the route
  // leaves 40 degrees right; beyond, one-way to P2 and two-way on to a dead
  // end P3. The search for the next exit meets P2 and P3 again and again;
  // it stops, and the rules that need that exit are skipped.
  JunctionScenario s;
  const RoadSpec ring = Street().Form(roadmapgen::kFormRoundabout);
  const uint32_t south = s.Node(180, 200);
  const uint32_t west = s.NodeAt(-30, 0);
  const uint32_t p1 = s.NodeAt(20, 30);
  const uint32_t p2 = s.NodeAt(20, 70);
  const uint32_t p3 = s.NodeAt(-10, 70);
  const uint32_t out = s.Node(40, 200, p1);
  s.Road(south, 0, Street("In"));
  s.Road(0, west, ring);
  s.Road(0, p1, RoadSpec(ring).OneWay());
  s.Road(p1, p2, RoadSpec(ring).OneWay());
  s.Road(p2, p3, ring);
  s.Road(p1, out, Street("Out"));
  Load(s);
  EXPECT_EQ(Lines({"GoRRoundaboutSoftRight", "ExitRRoundabout", "Destination"}), Instructions({south, 0, p1, out}));
}

TEST_F(SpecialManeuversTest, SplitApproachesAreMeasuredBeyondTheirBranches) {
  // The south arm splits 40 m before the ring into a one-way branch in (to
  // the ring node at 135) and one out (from 225); the north arm likewise
  // (out from 45, in to 315). Through the ring from south to north: the
  // arms, not the slanted branches, give the angle.
  JunctionScenario s;
  const std::vector<uint32_t> ring = s.Ring(0, {45, 135, 225, 315}, 20, 20);
  const uint32_t a = s.NodeAt(0, -40);
  const uint32_t b = s.NodeAt(0, 40);
  const uint32_t south = s.Node(180, 300, a);
  const uint32_t north = s.Node(0, 300, b);
  s.Road(south, a, Street("South"));
  s.Road(a, ring[1], Street("South").OneWay());
  s.Road(ring[2], a, Street("South").OneWay());
  s.Road(b, north, Street("North"));
  s.Road(ring[0], b, Street("North").OneWay());
  s.Road(b, ring[3], Street("North").OneWay());
  Load(s);
  EXPECT_EQ(Lines({"GoRRoundaboutAhead", "ExitRRoundabout", "Destination"}),
            Instructions({south, a, ring[1], ring[0], b, north}));
  EXPECT_EQ(Numbers({1, 1, 0}), ExitNumbers());
}

// ---------------------------------------------------------------------------
// Motorways

// An eastbound one-way motorway through the centre, an on-ramp joining it
// there from the south-west (after a feeder road `feeder_metres` long), and
// at `junction_metres` east an off-ramp to the south-east.
struct Motorway {
  explicit Motorway(double feeder_metres = 200.0, double junction_metres = 600.0, uint8_t lanes_after = 3) {
    const RoadSpec motorway = Street("A1").Level(0).Form(roadmapgen::kFormMotorway).OneWay().Speed(3000);
    west = s.NodeAt(-1000, 0);
    junction = s.NodeAt(junction_metres, 0);
    east = s.NodeAt(junction_metres + 900, 0);
    ramp_start = s.NodeAt(-300, -60);
    feeder = s.NodeAt(-300 - feeder_metres, -60);
    off = s.NodeAt(junction_metres + 300, -80);
    s.Road(west, 0, motorway);
    s.Road(0, junction, RoadSpec(motorway).Lanes({1, 1, 1}));
    std::vector<uint16_t> after(lanes_after, 1);
    s.Road(junction, east, RoadSpec(motorway).Lanes(after));
    s.Road(feeder, ramp_start, Street("Feeder").Level(3));
    s.Road(ramp_start, 0, Street().Level(2).Form(roadmapgen::kFormSlipRoad).OneWay());
    s.Road(junction, off, Street().Level(2).Form(roadmapgen::kFormSlipRoad).OneWay());
  }
  JunctionScenario s;
  uint32_t west, junction, east, ramp_start, feeder, off;
};

TEST_F(SpecialManeuversTest, AnOnRampGivesItsEntranceAtTheNextMotorwayJunction) {
  struct Case {
    const char* label;
    uint8_t lanes_after;
    Lines expected;
  };
  const Case cases[] = {
      {"lanes go on", 3, {"EnterMotorwayLeft", "Destination"}},
      {"lanes decrease", 2, {"KeepLeft", "Destination"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Motorway m(200.0, 600.0, c.lanes_after);
    Load(m.s);
    EXPECT_EQ(c.expected, Instructions({m.ramp_start, 0, m.junction, m.east}));
    Stop();
  }
}

TEST_F(SpecialManeuversTest, AnOnRampFromTheLeft) {
  // The ramp joins from the north-west: the motorway comes from the right
  // of the ramp's heading.
  Motorway m;
  const uint32_t left_ramp = m.s.NodeAt(-300, 60);
  m.s.Road(left_ramp, 0, Street().Level(2).Form(roadmapgen::kFormSlipRoad).OneWay());
  Load(m.s);
  EXPECT_EQ(Lines({"EnterMotorwayRight", "Destination"}), Instructions({left_ramp, 0, m.junction, m.east}));
}

TEST_F(SpecialManeuversTest, AnOnRampFarFromTheStartOfASearchedRoute) {
  // The route search leaves its own numbers in the segments' distances (none
  // in a fastest route, weights in a shortest one); the look-back must use
  // the distances along the route.
  Motorway m(5000.0);
  Load(m.s);
  for (int32_t profile : {RoutePath::kProfileFastest, RoutePath::kProfileShortest}) {
    SCOPED_TRACE(profile);
    EXPECT_EQ(Lines({"EnterMotorwayLeft", "Destination"}), SearchedInstructions(m.feeder, m.east, profile));
  }
}

TEST_F(SpecialManeuversTest, AnEntranceTooFarBeforeTheNextJunctionIsDropped) {
  Motorway m(200.0, 1500.0);
  Load(m.s);
  EXPECT_EQ(Lines({"Destination"}), Instructions({m.ramp_start, 0, m.junction, m.east}));
}

TEST_F(SpecialManeuversTest, AMotorwayExitWithTwoOtherDrivableRoads) {
  Motorway m;
  const uint32_t service = m.s.NodeAt(900, 100);
  m.s.Road(m.junction, service, Street("Service").Level(4).OneWay());
  Load(m.s);
  EXPECT_EQ(Lines({"ExitMotorwayRight", "Destination"}), Instructions({m.west, 0, m.junction, m.off}));
  EXPECT_EQ(Lines({"ExitMotorwayLeft", "Destination"}), Instructions({m.west, 0, m.junction, service}));
}

TEST_F(SpecialManeuversTest, AMotorwaySplitMarkedAsAFork) {
  JunctionScenario s;
  const RoadSpec motorway = Street("A1").Level(0).Form(roadmapgen::kFormMotorway).OneWay();
  const uint32_t w = s.Node(270, 1000);
  const uint32_t left = s.Node(75, 1000);
  const uint32_t right = s.Node(105, 1000);
  s.Road(w, 0, RoadSpec(motorway).Fork(1));
  s.Road(0, left, motorway);
  s.Road(0, right, Street("A2").Level(0).Form(roadmapgen::kFormMotorway).OneWay());
  Load(s);
  EXPECT_EQ(Lines({"KeepBifurcationLeft", "Destination"}), Instructions({w, 0, left}));
  EXPECT_EQ(Lines({"KeepBifurcationRight", "Destination"}), Instructions({w, 0, right}));
}

// ---------------------------------------------------------------------------
// Forks

TEST_F(SpecialManeuversTest, AForkOfKindOneAtAThreeRoadJunction) {
  struct Case {
    double route;
    double other;
    const char* expected;
  };
  // Approaching eastwards; the route's branch 5 or 40 degrees off, the
  // other branch on the far side.
  const Case cases[] = {{95, 50, "GoBifurcationRight"},
                        {50, 95, "GoBifurcationLeft"},
                        {85, 130, "GoBifurcationLeft"},
                        {130, 85, "GoBifurcationRight"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    JunctionScenario s;
    const uint32_t w = s.Node(270, 200);
    const uint32_t route = s.Node(c.route, 200);
    const uint32_t other = s.Node(c.other, 200);
    s.Road(w, 0, Street("Main").Fork(1));
    s.Road(0, route, Street("Main"));
    s.Road(0, other, Street("Branch"));
    Load(s);
    EXPECT_EQ(Lines({c.expected, "Destination"}), Instructions({w, 0, route}));
    Stop();
  }
}

TEST_F(SpecialManeuversTest, AForkOfKindTwo) {
  JunctionScenario s;
  const uint32_t slip_start = s.Node(240, 300);
  const uint32_t a = s.Node(270, 400);
  const uint32_t b = s.Node(270, 200);
  const uint32_t ahead = s.Node(90, 300);
  const uint32_t exit = s.Node(120, 300);
  s.Road(slip_start, a, Street().Form(roadmapgen::kFormSlipRoad).OneWay());
  s.Road(a, b, Street("Main"));
  s.Road(b, 0, Street("Main").Fork(2));
  s.Road(0, ahead, Street("Main"));
  s.Road(0, exit, Street().Form(roadmapgen::kFormSlipRoad).OneWay());
  const uint32_t far_west = s.Node(270, 2000);
  s.Road(far_west, b, Street("West"));
  const uint32_t right = s.Node(150, 300);
  s.Road(0, right, Street("Right"));
  Load(s);
  // Onto a slip road: an exit.
  EXPECT_EQ(Lines({"ExitRight", "Destination"}), Instructions({b, 0, exit}));
  // Off a slip road less than 1000 m behind: keep.
  EXPECT_EQ(Lines({"KeepRight", "Destination"}), Instructions({slip_start, a, b, 0, right}));
  // Without one the fork's junction is taken as it is, without an
  // instruction: the turn rules do not run.
  EXPECT_EQ(Lines({"Destination"}), Instructions({far_west, b, 0, right}));
}

// ---------------------------------------------------------------------------
// Plural junctions

// A dual carriageway north-south 20 m wide (west carriageway southbound
// through A, east one northbound through B); an east-west street crosses
// it, its piece between the carriageways a maneuver road of the junction.
struct PluralJunction {
  explicit PluralJunction(double exit_bearing) {
    a = s.NodeAt(-10, 0);
    b = s.NodeAt(10, 0);
    w = s.NodeAt(-300, 0);
    e = s.Node(exit_bearing, 300, b);
    s.Road(s.NodeAt(-10, 300), a, Street("Avenue").Level(1).OneWay());
    s.Road(a, s.NodeAt(-10, -300), Street("Avenue").Level(1).OneWay());
    s.Road(s.NodeAt(10, -300), b, Street("Avenue").Level(1).OneWay());
    s.Road(b, s.NodeAt(10, 300), Street("Avenue").Level(1).OneWay());
    s.Road(w, a, Street("Cross").Level(3));
    s.Road(a, b, Street("Cross").Level(3).Plural(2));
    s.Road(b, e, Street("Cross").Level(3));
  }
  JunctionScenario s;
  uint32_t a, b, w, e;
};

TEST_F(SpecialManeuversTest, APluralJunctionCrossed) {
  struct Case {
    double exit_bearing;
    const char* expected;
  };
  const Case cases[] = {{90, "GoAhead"}, {100, "GoAhead"}, {120, "GoSoftRight"}, {60, "GoSoftLeft"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exit_bearing);
    PluralJunction pj(c.exit_bearing);
    Load(pj.s);
    EXPECT_EQ(Lines({c.expected, "Destination"}), Instructions({pj.w, pj.a, pj.b, pj.e}));
    // One maneuver, given at the entry and ending past the exit.
    const RouteInstruction& go = route_->instructions.First()->element;
    EXPECT_EQ(route_->First(), go.fromSegment);
    EXPECT_EQ(route_->Last(), go.toSegment);
    Stop();
  }
}

TEST_F(SpecialManeuversTest, ADestinationInsideAPluralJunction) {
  PluralJunction pj(90);
  Load(pj.s);
  EXPECT_EQ(Lines({"GoAhead", "Destination"}), Instructions({pj.w, pj.a, pj.b}));
}

// ---------------------------------------------------------------------------
// Pedestrian turns

class PedestrianTurnTest : public SpecialManeuversTest {
 protected:
  Lines Walked(const std::vector<uint32_t>& nodes, Lines* trace) {
    debug::DebugTrace* debug_trace = debug::DebugTrace::GetInstance();
    const int32_t mode = debug_trace->GetMode();
    debug_trace->SetMode(0);
    debug_trace->RegisterTokens("TurnInstructionDetector");
    Lines names;
    {
      platform::android::LogCapture capture;
      names = Instructions(nodes, RoutePath::kProfilePedestrian);
      *trace = capture.TraceMessages("TurnInstructionDetector");
    }
    debug_trace->UnregisterTokens("TurnInstructionDetector");
    debug_trace->SetMode(mode);
    return names;
  }
};

TEST_F(PedestrianTurnTest, AShortConnectorIsLookedThrough) {
  JunctionScenario s;
  const uint32_t w = s.Node(270, 200);
  const uint32_t e = s.Node(90, 200);
  const uint32_t c = s.Node(0, 10);
  const uint32_t n = s.Node(0, 200, c);
  const uint32_t ce = s.Node(90, 200, c);
  s.Road(w, 0, Street("Main"));
  s.Road(0, e, Street("Main"));
  s.Road(0, c, Street("Link"));
  s.Road(c, n, Street("North"));
  s.Road(c, ce, Street("Lane"));
  Load(s);
  Lines trace;
  EXPECT_EQ(Lines({"GoLeft", "Destination"}), Walked({w, 0, c, n}, &trace));
  // The turn reaches past the connector; its junction gave no rule of its own.
  EXPECT_EQ(route_->Last(), route_->instructions.First()->element.toSegment);
  EXPECT_EQ(Lines({"[1] INSTRUCTION DETECTED: Junction with possibilities to turn"}), trace);
}

TEST_F(PedestrianTurnTest, NeighbourRules) {
  struct Case {
    const char* label;
    uint8_t in_level, out_level;
    const char* out_name;
    double neighbour_bearing;
    uint8_t neighbour_level;
    Lines expected;
    const char* rule;
  };
  const Case cases[] = {
      {"a footpath across a primary road", 6, 6, "Path", 0, 0, {"Destination"},
       "[1] SKIPPING INSTRUCTION: Going straight ahead on same street."},
      {"past a far more important road at 80 degrees", 5, 4, "Beta", 10, 2, {"GoAhead", "Destination"},
       "[1] INSTRUCTION DETECTED: Route with worst FRC than neighbour"},
      {"a neighbour 40 degrees off", 4, 4, "Beta", 50, 4, {"KeepAhead", "Destination"},
       "[1] INSTRUCTION DETECTED: Keep ahead and neighbour less than turn"},
      {"a neighbour 70 degrees off", 4, 4, "Beta", 20, 4, {"Destination"},
       "[1] SKIPPING NEIGHBOR: Keep ahead but neighbour not close enough"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    JunctionScenario s;
    const uint32_t w = s.Node(270, 200);
    const uint32_t e = s.Node(90, 200);
    const uint32_t n = s.Node(c.neighbour_bearing, 200);
    s.Road(w, 0, Street("Path").Level(c.in_level));
    s.Road(0, e, Street(c.out_name).Level(c.out_level));
    s.Road(0, n, Street("Neighbour").Level(c.neighbour_level));
    if (c.neighbour_bearing == 0) s.Road(0, s.Node(180, 200), Street("Neighbour").Level(c.neighbour_level));
    Load(s);
    Lines trace;
    EXPECT_EQ(c.expected, Walked({w, 0, e}, &trace));
    EXPECT_NE(trace.end(), std::find(trace.begin(), trace.end(), c.rule)) << ::testing::PrintToString(trace);
    Stop();
  }
}

// ---------------------------------------------------------------------------
// Lanes

// "In" arrives from the west with lanes; "East" goes on, "North" and
// "South" turn off. `links` name the In lane (stored order) leading onto
// each road: 0 East, 1 North, 2 South.
struct LaneJunction {
  LaneJunction(const std::vector<uint16_t>& arrows, const std::vector<std::pair<uint8_t, int>>& links,
               bool stored_backwards = false) {
    w = s.Node(270, 200);
    e = s.Node(90, 200);
    n = s.Node(0, 200);
    south = s.Node(180, 200);
    if (stored_backwards) {
      RoadSpec in = Street("In").Lanes(arrows);
      for (roadmapgen::Lane& lane : in.lanes) lane.direction = 'T';
      in_edge = s.Road(0, w, in);
    } else {
      in_edge = s.Road(w, 0, Street("In").Lanes(arrows));
    }
    out[0] = s.Road(0, e, Street("East").Lanes({1}));
    out[1] = s.Road(0, n, Street("North").Lanes({1}));
    out[2] = s.Road(0, south, Street("South").Lanes({1}));
    for (const auto& [lane, road] : links) s.LaneLink(in_edge, 0, out[road], lane);
  }
  JunctionScenario s;
  uint32_t w, e, n, south, in_edge;
  uint32_t out[3];
};

struct LaneState {
  std::vector<uint16_t> arrows;
  std::vector<uint8_t> active;
  std::vector<uint8_t> direction;
  bool operator==(const LaneState& o) const {
    return arrows == o.arrows && active == o.active && direction == o.direction;
  }
};

std::ostream& operator<<(std::ostream& out, const LaneState& s) {
  for (size_t i = 0; i < s.arrows.size(); ++i) {
    out << "[" << std::hex << s.arrows[i] << std::dec << " " << int(s.active[i]) << " " << char(s.direction[i])
        << "]";
  }
  return out;
}

LaneState Lanes(const RouteSegment& segment) {
  LaneState out;
  if (segment.lanes.Get() == nullptr) return out;
  for (uint32_t i = 0; i < segment.lanes->Count(); ++i) {
    const RouteLane& lane = (*segment.lanes)[i];
    out.arrows.push_back(lane.laneValue);
    out.active.push_back(lane.active);
    out.direction.push_back(lane.direction);
  }
  return out;
}

TEST_F(SpecialManeuversTest, ARightTurnNarrowsTheLaneArrows) {
  LaneJunction x({0x45, 0x05, 0x05}, {{0, 0}, {0, 1}, {1, 0}, {2, 0}, {2, 2}});
  Load(x.s);
  EXPECT_EQ(Lines({"GoRight", "Destination"}), Instructions({x.w, 0, x.south}));
  EXPECT_EQ((LaneState{{0x01, 0x01, 0x04}, {0, 0, 1}, {'F', 'F', 'F'}}), Lanes(route_->First()->element));
  EXPECT_NE(0u, route_->First()->element.flags & RouteSegment::kLanesActive);
}

TEST_F(SpecialManeuversTest, EachSingleArrowOfTheChosenLanes) {
  struct Case {
    uint16_t arrow;
    const char* expected;
  };
  const Case cases[] = {{0x0002, "KeepRight"}, {0x0100, "KeepRight"},   {0x0004, "GoRight"},
                        {0x1000, "GoRight"},   {0x0008, "GoSharpRight"}, {0x0010, "GoBackLeft"},
                        {0x0020, "GoSharpLeft"}, {0x0040, "GoLeft"},     {0x2000, "GoLeft"},
                        {0x0080, "KeepLeft"},  {0x0200, "KeepLeft"},    {0x0800, "GoBackRight"},
                        {0x0001, "GoAhead"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Two lanes: the first leads on east and carries the arrow; the second
    // only turns left.
    LaneJunction x({c.arrow, 0x40}, {{0, 0}, {1, 1}});
    Load(x.s);
    EXPECT_EQ(Lines({c.expected, "Destination"}), Instructions({x.w, 0, x.e}));
    Stop();
  }
}

TEST_F(SpecialManeuversTest, LanesThatDoNotDecide) {
  struct Case {
    const char* label;
    std::vector<uint16_t> arrows;
    std::vector<std::pair<uint8_t, int>> links;
    Lines expected;
  };
  const Case cases[] = {
      {"all lanes lead on", {0x01, 0x01}, {{0, 0}, {1, 0}}, {"Destination"}},
      {"straight, with another straight lane", {0x01, 0x01, 0x40}, {{0, 0}, {1, 1}, {2, 1}}, {"KeepLeft",
                                                                                              "Destination"}},
      {"the right lanes, no arrows", {0, 0, 0}, {{1, 0}, {2, 0}, {0, 1}}, {"KeepRight", "Destination"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LaneJunction x(c.arrows, c.links);
    Load(x.s);
    EXPECT_EQ(c.expected, Instructions({x.w, 0, x.e}));
    Stop();
  }
}

TEST_F(SpecialManeuversTest, LaneConnectionsFollowTheArrivingRoad) {
  // Two roads with lanes reach the centre; each has its own connection
  // onto East. Arriving from the north, only the north road's lane leads on.
  LaneJunction x({0x01, 0x40}, {{0, 0}});
  const uint32_t ne = x.s.Road(x.s.Node(45, 200), 0, Street("Diagonal").Lanes({0x01, 0x04}));
  x.s.LaneLink(ne, 0, x.out[0], 1);
  Load(x.s);
  Instructions({x.s.network.edges[ne].from, 0, x.e});
  EXPECT_EQ((std::vector<uint8_t>{0, 1}), Lanes(route_->First()->element).active);
  Instructions({x.w, 0, x.e});
  EXPECT_EQ((std::vector<uint8_t>{1, 0}), Lanes(route_->First()->element).active);
}

TEST_F(SpecialManeuversTest, ARouteAgainstItsEdgeReadsTheLanesReversed) {
  // "In" stored from the centre westwards, its lanes serving travel towards
  // the centre ('T'), the right-turn lane first in stored order.
  LaneJunction x({0x04, 0x01, 0x40}, {{0, 2}}, true);
  Load(x.s);
  EXPECT_EQ(Lines({"GoRight", "Destination"}), Instructions({x.w, 0, x.south}));
  EXPECT_EQ((LaneState{{0x40, 0x01, 0x04}, {0, 0, 1}, {'F', 'F', 'F'}}), Lanes(route_->First()->element));
}

// A segment with fewer lanes than the map's connections name.
class TruncatingDetectors : public SpecialManeuvers {
 public:
  ErrorType ActivateLanes(RouteInstructionsFactory* factory, RouteSegmentIterator segment,
                          const NeighborPath& history) override {
    if (segment->element.lanes.Get() != nullptr && segment->element.lanes->Count() > 1) {
      const RouteLane first = (*segment->element.lanes)[0];
      segment->element.AddLanes(&first, 1);
    }
    return SpecialManeuvers::ActivateLanes(factory, segment, history);
  }
};

TEST_F(SpecialManeuversTest, ALaneNumberBeyondTheSegmentsLanesIsIgnored) {
  LaneJunction x({0x01, 0x04}, {{0, 0}, {1, 2}});
  Load(x.s);
  route_ = Route({x.w, 0, x.south});
  TruncatingDetectors detectors;
  RouteInstructionsFactory factory;
  factory.SetSpecialManeuverDetectors(&detectors);
  ASSERT_EQ(kErrNone, factory.Construct());
  ASSERT_EQ(kErrNone, factory.Prepare(route_.get()));
  debug::DebugTrace* debug_trace = debug::DebugTrace::GetInstance();
  const int32_t mode = debug_trace->GetMode();
  debug_trace->SetMode(0);
  debug_trace->RegisterTokens("Lanes");
  Lines trace;
  {
    platform::android::LogCapture capture;
    EXPECT_EQ(kErrNone, factory.Run());
    trace = capture.TraceMessages("Lanes");
  }
  debug_trace->UnregisterTokens("Lanes");
  debug_trace->SetMode(mode);
  EXPECT_EQ(Lines({"Unexpected lane number 1. Expected a value less than 1! [Aborting]"}), trace);
  EXPECT_EQ((std::vector<uint8_t>{0}), Lanes(route_->First()->element).active);
  EXPECT_EQ(Lines({"GoRight", "Destination"}), Names(*route_));
}

TEST_F(SpecialManeuversTest, LanesPropagateBackOnlyAsFarAsTheLaterRoadHasThem) {
  // Four lanes west of X, three of them leading on to a two-lane road
  // whose second lane turns right at Y.
  JunctionScenario s;
  const uint32_t w = s.Node(270, 300);
  const uint32_t y = s.Node(90, 200);
  const uint32_t e = s.Node(90, 200, y);
  const uint32_t south = s.Node(180, 200, y);
  const uint32_t north = s.Node(0, 200);
  const uint32_t a = s.Road(w, 0, Street("Main").Lanes({0x40, 0x01, 0x01, 0x01}));
  const uint32_t f = s.Road(0, y, Street("Main").Lanes({0x01, 0x05}));
  const uint32_t left = s.Road(0, north, Street("North").Lanes({1}));
  const uint32_t on = s.Road(y, e, Street("Main").Lanes({1}));
  const uint32_t turn = s.Road(y, south, Street("South").Lanes({1}));
  s.LaneLink(a, 0, left, 0);
  for (uint8_t lane : {1, 2, 3}) s.LaneLink(a, 0, f, lane);
  s.LaneLink(f, y, on, 0);
  s.LaneLink(f, y, turn, 1);
  Load(s);
  EXPECT_EQ(Lines({"GoAhead", "GoRight", "Destination"}), Instructions({w, 0, y, south}));
  EXPECT_EQ((LaneState{{0x40, 0x04, 0x01, 0x01}, {0, 1, 0, 0}, {'F', 'F', 'F', 'F'}}),
            Lanes(route_->First()->element));
  EXPECT_EQ((LaneState{{0x01, 0x04}, {0, 1}, {'F', 'F'}}), Lanes(route_->First()->next->element));
}

// ---------------------------------------------------------------------------
// The lane helpers

TEST(LaneHelpersTest, MatchNeighborPath) {
  struct Case {
    uint16_t history;
    uint16_t path;
    bool match;
  };
  const Case cases[] = {
      {0x3421, 0xFF21, true},   // the newest two agree, older ones do not matter
      {0xFF21, 0xFF21, true},   {0xFFF1, 0xFF21, false},  // the history is shorter
      {0x3412, 0xFF21, false},  {0xFFFF, 0xFFFF, true},   // an empty path matches anything
      {0x1234, 0xFFFF, true},   {0x1234, 0x1234, true},   {0x1234, 0x1235, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.match, SpecialManeuvers::MatchNeighborPath(c.history, c.path)) << std::hex << c.history << " "
                                                                                 << c.path;
  }
}

TEST(LaneHelpersTest, TheArrowOfAnInstruction) {
  using RI = RouteInstruction;
  struct Case {
    RI instruction;
    uint16_t arrow;
  };
  const Case cases[] = {
      {RI(RI::kActionGo, RI::kDirectionRight, RI::kModifierSharp, 0), 0x0008},
      {RI(RI::kActionGo, RI::kDirectionLeft, RI::kModifierSharp, 0), 0x0020},
      {RI(RI::kActionGoBack, RI::kDirectionRight, RI::kModifierSharp, 0), 0x0008},
      {RI(RI::kActionGo, RI::kDirectionRight, RI::kModifierSoft, 0), 0x0002},
      {RI(RI::kActionKeep, RI::kDirectionLeft, RI::kModifierBifurcation, 0), 0x0080},
      {RI(RI::kActionKeep, RI::kDirectionRight, 0, 0), 0x0002},
      {RI(RI::kActionGoBack, RI::kDirectionRight, 0, 0), 0x0800},
      {RI(RI::kActionGoBack, RI::kDirectionLeft, 0, 0), 0x0010},
      {RI(RI::kActionExit, RI::kDirectionRight, 0, RI::kObjectRightRoundabout), 0x0001},
      {RI(RI::kActionEnter, RI::kDirectionLeft, 0, RI::kObjectMotorway), 0x0080},
      {RI(RI::kActionExit, RI::kDirectionRight, 0, RI::kObjectMotorway), 0x0002},
      {RI(RI::kActionGo, RI::kDirectionRight, 0, 0), 0x0004},
      {RI(RI::kActionGo, RI::kDirectionLeft, 0, 0), 0x0040},
      {RI(RI::kActionGo, RI::kDirectionAhead, RI::kModifierSharp, 0), 0x0001},
      {RI(RI::kActionGoBack, 0, 0, 0), 0x0001},
  };
  for (const Case& c : cases) {
    libutils::VornString<> name;
    c.instruction.GetName(&name);
    EXPECT_EQ(c.arrow, SpecialManeuvers::GetInstructionLaneArrow(c.instruction)) << name.GetText();
  }
}

}  // namespace
}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld
