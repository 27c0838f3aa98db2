// The instructions factory's pass: segment times by profile, summary flags,
// cancellation, leaf index chains, the patch mode's join, route names and
// the destination streets of instructions that lead onto ramps.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "libqeld/nav/routing/route_instructions_factory.h"
#include "tests/libqeld/nav/routing/instructions/junction_scenario.h"
#include "tools/harness/nav/route_path_builder.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {
namespace {



class FactoryPassTest : public InstructionsFixture {
 protected:
  std::string StreetOf(const RouteInstruction& instruction) {
    libutils::VornString<> street;
    EXPECT_EQ(kErrNone, instruction.GetDestinationStreetName(&street, *route_));
    return street.GetText();
  }
};

// A street of three pieces west to east through nodes a, b, c, d.
struct Line {
  explicit Line(const std::vector<RoadSpec>& roads, double metres = 200) {
    nodes.push_back(s.NodeAt(-metres * 1.5, 0));
    for (size_t i = 0; i < roads.size(); ++i) {
      nodes.push_back(s.Node(90, metres, nodes.back()));
      s.Road(nodes[i], nodes[i + 1], roads[i]);
    }
  }
  JunctionScenario s;
  std::vector<uint32_t> nodes;
};

class CancelAtSegment : public WorkerDelegate {
 public:
  explicit CancelAtSegment(uint32_t n) : n_(n) {}
  ErrorType OnWorkerNotification(Worker*, WorkerNotificationType) override { return kErrNone; }
  bool IsCancelRequested(Worker*) override { return ++asked_ > n_; }
  uint32_t asked() const { return asked_; }

 private:
  uint32_t n_;
  uint32_t asked_ = 0;
};

TEST_F(FactoryPassTest, ACancellationBetweenSegmentsStopsThePass) {
  Line line({Street("A"), Street("A"), Street("A")});
  Load(line.s);
  auto route = Route(line.nodes);
  RouteInstructionsFactory factory;
  CancelAtSegment delegate(1);
  factory.SetDelegate(&delegate);
  ASSERT_EQ(kErrNone, factory.Construct());
  ASSERT_EQ(kErrNone, factory.Prepare(route.get()));
  EXPECT_EQ(kErrRoutingCancelled, factory.Run());
  EXPECT_EQ(88, static_cast<int>(kErrRoutingCancelled));
  // The first segment was prepared, the second never reached.
  EXPECT_NE(nullptr, route->First()->element.geometry);
  EXPECT_TRUE(route->instructions.IsEmpty());
  factory.SetDelegate(nullptr);
}

TEST_F(FactoryPassTest, SegmentTimesFollowTheProfile) {
  Line line({Street("A").Speed(1000), Street("A").Speed(2000), Street("A").Speed(500)});
  Load(line.s);
  for (int32_t profile : {1, 2, 3}) {
    SCOPED_TRACE(profile);
    Instructions(line.nodes, profile);
    ASSERT_EQ(kErrNone, result_);
    uint32_t i = 0;
    for (auto* s = route_->First(); s != route_->Zero(); s = s->next, ++i) {
      const float length = route_->GetSegmentLength(s);
      const float time = route_->GetSegmentTime(s);
      const double metres = roadmapgen::EdgeLengthMetres(line.s.network, line.s.network.edges[i]);
      EXPECT_NEAR(metres, length, 0.01 * metres + 0.5);
      const double speed = line.s.network.edges[i].speed / 100.0;
      if (profile == 3) {
        // Walking at 5 km/h whatever the road's speed.
        EXPECT_NEAR(length / 1.3888889f, time, 1e-3);
      } else {
        EXPECT_NEAR(metres / speed, time, 0.1 * metres / speed) << "segment " << i;
      }
    }
    EXPECT_NEAR(route_->length, route_->Last()->element.distance + route_->GetSegmentLength(route_->Last()), 1e-3);
  }
}

// Routes whose ends lie inside their edges, searched and then prepared: the
// totals count only the driven pieces of the end edges, and they agree with
// the search's own cost: 1/100 s for the fastest profile, both from the
// edges' weights; centimetres for the others, where the weights are the
// drawn lengths rounded to the generator's table (steps of 8 %).
TEST_F(FactoryPassTest, TotalsCountOnlyTheDrivenPiecesOfTheEndEdges) {
  // Three 200 m pieces at different speeds.
  Line line({Street("A").Speed(1000), Street("A").Speed(2000), Street("A").Speed(500)});
  Load(line.s);
  const auto at = [&line](uint32_t edge, double share) {
    const roadmapgen::Point a = line.s.network.nodes[line.nodes[edge]].at;
    const roadmapgen::Point b = line.s.network.nodes[line.nodes[edge + 1]].at;
    return SupplierPosition{static_cast<int32_t>(std::lround(a.x + (b.x - a.x) * share)),
                            static_cast<int32_t>(std::lround(a.y + (b.y - a.y) * share)), 0};
  };
  struct Case {
    uint32_t from_edge;
    double from_share;
    uint32_t to_edge;
    double to_share;
    double driven;  // metres, by the shares
  };
  const Case cases[] = {
      {0, 0.3, 2, 0.7, 140.0 + 200.0 + 140.0},  // across the middle piece
      {0, 0.7, 1, 0.4, 60.0 + 80.0},            // two pieces
      {2, 0.6, 0, 0.2, 120.0 + 200.0 + 160.0},  // against the pieces' direction
  };
  for (const Case& c : cases) {
    for (int32_t profile : {1, 2, 3}) {
      SCOPED_TRACE(::testing::Message() << "from edge " << c.from_edge << " to edge " << c.to_edge << ", profile "
                                      << profile);
      Itinerary itinerary;
      itinerary.origin = at(c.from_edge, c.from_share);
      itinerary.destination = at(c.to_edge, c.to_share);
      itinerary.profile = profile;
      TestHnr job;
      const uint32_t alternatives = 0;
      ASSERT_EQ(kErrNone, job.Construct());
      ASSERT_EQ(kErrNone, job.Prepare(&itinerary, nullptr, &alternatives));
      ASSERT_EQ(kErrNone, job.Run());
      ASSERT_NE(nullptr, job.GetSolution());
      RoutePath* route = job.GetSolution()->GetRoutePath(0);
      ASSERT_NE(nullptr, route);
      const double cost = route->weight / 100.0;
      RouteInstructionsFactory factory;
      ASSERT_EQ(kErrNone, factory.Construct());
      ASSERT_EQ(kErrNone, factory.Prepare(route));
      ASSERT_EQ(kErrNone, factory.Run());
      EXPECT_NEAR(c.driven, route->length, 0.01 * c.driven + 0.5);
      if (profile == 1) {
        EXPECT_NEAR(cost, route->duration, 0.005 * cost + 0.05);
      } else {
        EXPECT_NEAR(cost, route->length, 0.04 * cost + 0.5);
      }
      // The route begins where it starts, and its segments add up to it.
      EXPECT_NEAR(0.0, route->startOffset, 0.5);
      float length = 0.0f;
      float time = 0.0f;
      for (auto* s = route->First(); s != route->Zero(); s = s->next) {
        length += route->GetSegmentLength(s);
        time += route->GetSegmentTime(s);
      }
      EXPECT_NEAR(route->length, length, 0.01);
      EXPECT_NEAR(route->duration, time, 0.01);
      if (profile == 3) {
        EXPECT_NEAR(route->length / 1.3888889f, route->duration, 0.01 * route->duration + 0.01);
      }
    }
  }
}

TEST_F(FactoryPassTest, SummaryFlagsTellTollsFerriesAndMotorways) {
  Line line({Street("A"), Street("A"), Street("A")});
  line.s.network.edges[0].toll_direction = 'B';
  line.s.network.edges[1].ferry = true;
  line.s.network.edges[2].form_of_way = roadmapgen::kFormMotorway;
  Load(line.s);
  Instructions(line.nodes);
  EXPECT_EQ(1, route_->usesTollRoad);
  EXPECT_EQ(1, route_->routeFlag);
  EXPECT_EQ(1, route_->usesFormOfWay1);
  EXPECT_EQ(static_cast<uint32_t>(roadmapgen::kFormMotorway), route_->Last()->element.GetFormOfWay());
  Stop();
  Line plain({Street("A"), Street("A"), Street("A")});
  Load(plain.s);
  Instructions(plain.nodes);
  EXPECT_EQ(0, route_->usesTollRoad);
  EXPECT_EQ(0, route_->routeFlag);
  EXPECT_EQ(0, route_->usesFormOfWay1);
}

// A U-shaped route through small leaves: east along a northern street, then
// back west along a southern one, re-entering the leaves it crossed.
TEST_F(FactoryPassTest, LeafIndexChainsCoverEachSegmentOnceWhenARouteReentersALeaf) {
  JunctionScenario s;
  std::vector<uint32_t> north;
  std::vector<uint32_t> south;
  for (int i = 0; i < 6; ++i) north.push_back(s.NodeAt(i * 150.0, 60));
  for (int i = 0; i < 6; ++i) south.push_back(s.NodeAt(i * 150.0, -60));
  for (int i = 0; i + 1 < 6; ++i) s.Road(north[i], north[i + 1], Street("North"));
  for (int i = 0; i + 1 < 6; ++i) s.Road(south[i + 1], south[i], Street("South"));
  s.Road(north[5], south[5], Street("East"));
  roadmapgen::AssemblyOptions options;
  std::vector<uint32_t> nodes = north;
  for (int i = 5; i >= 0; --i) nodes.push_back(south[i]);
  // Leaves of two nodes.
  scenario_ = &s;
  formats::RoadMapBuilder builder("");
  roadmapgen::Placement placement;
  options.max_leaf_nodes = 2;
  ASSERT_EQ(kErrNone, roadmapgen::Assemble(s.network, options, &builder, &placement));
  placements_.push_back(placement);
  Open(builder, 1);
  Start();
  route_ = Route(nodes);
  ASSERT_EQ(kErrNone, BuildRouteInstructions(route_.get()));
  std::set<const RouteSegment*> seen;
  bool reentered = false;
  for (const RouteLeafIndex& index : route_->leafIndexes) {
    uint32_t previous = 0;
    bool first = true;
    for (const RouteSegment* x = index.first; x != nullptr; x = x->nextInLeaf) {
      EXPECT_TRUE(seen.insert(x).second) << "a segment in two chains";
      EXPECT_EQ(index.leafId, x->endNode.GetLeafId());
      uint32_t position = 0;
      for (const RouteSegment& y : *route_) {
        if (&y == x) break;
        ++position;
      }
      if (!first) {
        EXPECT_LT(previous, position);
        reentered = reentered || position > previous + 1;
      }
      previous = position;
      first = false;
      if (x == index.last) {
        EXPECT_EQ(nullptr, x->nextInLeaf);
      }
    }
  }
  EXPECT_EQ(route_->Count(), seen.size());
  EXPECT_TRUE(reentered) << "the scenario must re-enter a leaf";
}

TEST_F(FactoryPassTest, PatchModeKeepsTheTailsInstructionsAndLanes) {
  // Right at the crossing, left at the next one, then on to the end.
  JunctionScenario s;
  const uint32_t w = s.Node(270, 200);
  const uint32_t e = s.Node(90, 200);
  const uint32_t d = s.Node(180, 200);
  const uint32_t d2 = s.Node(180, 200, d);
  const uint32_t f = s.Node(90, 200, d);
  const uint32_t g = s.Node(90, 200, f);
  s.Road(w, 0, Street("Main"));
  s.Road(0, e, Street("Main"));
  s.Road(0, d, Street("Side").Level(4));
  s.Road(d, d2, Street("Side").Level(4));
  s.Road(d, f, Street("Third").Level(4));
  s.Road(f, g, Street("Third").Level(4));
  Load(s);
  ASSERT_EQ(Lines({"GoRight", "GoLeft", "Destination"}), Instructions({w, 0, d, f, g}));
  RoutePath& route = *route_;
  RouteSegmentIterator join = route.First()->next->next;  // d -> f
  const RouteInstruction* kept = &route.instructions.Last()->element;
  // The route as a patch hands it over: a new head without instructions,
  // the previous route's tail with its instruction and lanes.
  while (route.instructions.First() != route.instructions.Last()) route.instructions.Unlink(route.instructions.First());
  for (auto* x = route.First(); x != join; x = x->next) x->element.instruction = nullptr;
  const RouteLane lane = harness::MakeRouteLane(0x0001, 'F', 0x01);
  ASSERT_EQ(kErrNone, join->next->element.AddLanes(&lane, 1));
  const RouteLaneArray* lanes = join->next->element.lanes.Get();
  const float tail_length = route.GetSegmentLength(join) + route.GetSegmentLength(join->next);
  RouteInstructionsFactory factory;
  ASSERT_EQ(kErrNone, factory.Construct());
  ASSERT_EQ(kErrNone, factory.Prepare(&route, join));
  ASSERT_EQ(kErrNone, factory.Run());
  EXPECT_EQ(Lines({"GoRight", "GoLeft", "Destination"}), Names(route));
  EXPECT_EQ(kept, &route.instructions.Last()->element);
  EXPECT_EQ(kept, join->element.instruction);
  EXPECT_EQ(kept, join->next->element.instruction);
  EXPECT_EQ(lanes, join->next->element.lanes.Get());
  EXPECT_EQ(&route.instructions.First()->next->element, route.First()->next->element.instruction);
  EXPECT_NEAR(route.length, join->element.distance + tail_length, 1e-2);
}

TEST_F(FactoryPassTest, DestinationStreetsLookThroughRamps) {
  struct Case {
    const char* label;
    const char* ramp;
    const char* beyond;
    const char* expected;
  };
  const Case cases[] = {
      {"unnamed ramp", "", "Ring", "Ring"},
      {"named ramp, unnamed road beyond", "Ramp A", "", "Ramp A"},
      {"named ramp, named road beyond", "Ramp A", "Ring", "Ring"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    JunctionScenario s;
    const uint32_t w = s.Node(270, 200);
    const uint32_t e = s.Node(90, 200);
    const uint32_t d = s.Node(150, 150);
    const uint32_t f = s.Node(180, 300, d);
    s.Road(w, 0, Street("Main"));
    s.Road(0, e, Street("Main"));
    s.Road(0, d, Street(c.ramp).Level(3).Form(roadmapgen::kFormSlipRoad));
    s.Road(d, f, Street(c.beyond).Level(3));
    Load(s);
    const Lines names = Instructions({w, 0, d, f});
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(c.expected, StreetOf(route_->instructions.First()->element));
    Stop();
  }
}

TEST_F(FactoryPassTest, TheRouteIsNamedAfterItsTwoHeaviestStreets) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, double>> pieces;  // street, metres
    const char* expected;
  };
  const Case cases[] = {
      {"two streets", {{"Long", 600}, {"Short", 200}}, "Long,Short"},
      {"the same street twice, weighed apart", {{"Main", 300}, {"Side", 100}, {"Main", 250}}, "Main"},
      {"weights 5, 10, 3", {{"Five", 250}, {"Ten", 500}, {"Three", 150}}, "Ten,Five"},
      {"digits only", {{"12", 400}, {"", 100}}, "12"},
      {"no names", {{"", 400}, {"", 100}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    JunctionScenario s;
    std::vector<uint32_t> nodes{s.NodeAt(0, 0)};
    for (const auto& [name, metres] : c.pieces) {
      nodes.push_back(s.Node(90, metres, nodes.back()));
      s.Road(nodes[nodes.size() - 2], nodes.back(), Street(name));
    }
    Load(s);
    Instructions(nodes);
    EXPECT_STREQ(c.expected, route_->routeName.GetText());
    Stop();
  }
}

// A stretch past ~430 km weighs more than 2^32 on the fastest profile
// (auxWeight x weight): summed in 32 bits it would lose against a shorter one.
TEST_F(FactoryPassTest, RouteNameWeightsOfLongStretchesDoNotWrap) {
  JunctionScenario s;
  const uint32_t a = s.NodeAt(0, 0);
  const uint32_t b = s.Node(90, 450000, a);
  const uint32_t c = s.Node(90, 150000, b);
  RoadSpec long_road = Street("Long").Speed(2500);
  for (int i = 1; i < 45; ++i) long_road.shape.push_back({90.0, i * 10000.0});
  RoadSpec short_road = Street("Short").Speed(2500);
  s.Road(a, b, long_road);
  s.Road(b, c, short_road);
  Load(s);
  Instructions({a, b, c});
  EXPECT_STREQ("Long,Short", route_->routeName.GetText());
  // The weight that made the difference does not fit 32 bits.
  const map::graph::Edge* first = nullptr;
  RouteJunction junction;
  ASSERT_EQ(kErrNone, junction.Construct(4));
  ASSERT_EQ(kErrNone, junction.Load(route_.get(), route_->First()));
  first = junction.Predecessor()->edge;
  EXPECT_GT(uint64_t{first->auxWeight} * first->weight, uint64_t{0xFFFFFFFFu});
}

TEST_F(FactoryPassTest, IsNotNumeric) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {{"", false}, {"123", false}, {"12a", true}, {"A-7", true}, {" 1", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, RouteInstructionsFactory::IsNotNumeric(libutils::VornString<>(c.text))) << c.text;
  }
}

}  // namespace
}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {
namespace {

// The text dumps of the debug channels: the instruction list (an unnamed
// destination street as "???") and the names at each junction.
TEST_F(FactoryPassTest, DebugChannelsDumpInstructionsAndJunctionNames) {
  JunctionScenario s;
  const uint32_t w = s.Node(270, 200);
  const uint32_t e = s.Node(90, 200);
  const uint32_t south = s.Node(180, 200);
  s.Road(w, 0, Street("Main"));
  s.Road(0, e, Street("Main"));
  s.Road(0, south, Street().Level(4));
  Load(s);
  debug::DebugTrace::GetInstance()->RegisterTokens("RoutePathDebug,RouteNames");
  ::testing::internal::CaptureStdout();
  Instructions({w, 0, south});
  const std::string out = ::testing::internal::GetCapturedStdout();
  debug::DebugTrace::GetInstance()->UnregisterTokens("RoutePathDebug,RouteNames");
  char first[160];
  std::snprintf(first, sizeof(first), "[  1] GoRight going to ??? in %.2f meters, %.2f seconds\n",
                route_->First()->next->element.distance, route_->First()->next->element.time);
  EXPECT_NE(std::string::npos, out.find(first)) << out;
  EXPECT_NE(std::string::npos, out.find("[  2] Destination going to ??? in ")) << out;
  // The crossing's roads: the predecessor and the straight road carry "Main".
  EXPECT_NE(std::string::npos, out.find("Neighbor[")) << out;
  EXPECT_NE(std::string::npos, out.find(", Predecessor] Main\n")) << out;
  EXPECT_NE(std::string::npos, out.find(", Successor] \n")) << out;
}

}  // namespace
}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld
