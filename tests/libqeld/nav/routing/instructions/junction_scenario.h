// The junction scenario kit of the instructions factory's tests: a small
// road network on the map generator's model, laid out by bearing (degrees
// clockwise from north) and distance in metres from earlier nodes, with
// street names, road levels, forms of way, one-ways and the driving side.
// A route is a node sequence; it becomes a RoutePath through the
// generator's edge-order model (tracegen::BuildRoute), exactly as the route
// search would hand it over, and the factory runs on it.
//
//   JunctionScenario s;                       // node 0 is the centre
//   const uint32_t w = s.Node(270, 200);
//   s.Road(w, 0, Street("Main"));
//   ...
//   Load(s); EXPECT_EQ(Lines({"Destination"}), Instructions({w, 0, e}));
#ifndef TESTS_LIBQELD_NAV_ROUTING_INSTRUCTIONS_JUNCTION_SCENARIO_H_
#define TESTS_LIBQELD_NAV_ROUTING_INSTRUCTIONS_JUNCTION_SCENARIO_H_

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/nav/routing/route_instructions_factory.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/nav/routing/search/search_fixture.h"
#include "tools/roadmapgen/pipeline.h"
#include "tools/tracegen/trace_generator.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {

using Lines = std::vector<std::string>;

// How a road is built.
struct RoadSpec {
  std::string name;  // empty: unnamed
  uint8_t level = 2;
  uint8_t form = roadmapgen::kFormOther;
  uint8_t direction = 'B';  // 'F' only from the first node, 'T' only towards it
  uint8_t plural = 0;
  uint8_t fork = 0;  // the fork kind met where the road ends (at its second node)
  uint32_t speed = 1389;
  std::vector<roadmapgen::Lane> lanes;  // across the road, from the left of travel first -> second node
  std::vector<std::pair<double, double>> shape;  // inner points: bearing, metres from the first node

  RoadSpec& Level(uint8_t value) { level = value; return *this; }
  RoadSpec& Form(uint8_t value) { form = value; return *this; }
  RoadSpec& OneWay() { direction = 'F'; return *this; }
  RoadSpec& Towards() { direction = 'T'; return *this; }
  RoadSpec& Plural(uint8_t value) { plural = value; return *this; }
  RoadSpec& Speed(uint32_t value) { speed = value; return *this; }
  RoadSpec& Fork(uint8_t kind) { fork = kind; return *this; }
  // Lanes by their arrow bits, all serving travel first -> second node.
  RoadSpec& Lanes(const std::vector<uint16_t>& arrows) {
    lanes.clear();
    for (uint16_t a : arrows) {
      roadmapgen::Lane lane;
      lane.arrows = a;
      lanes.push_back(lane);
    }
    return *this;
  }
};

inline RoadSpec Street(const std::string& name = "") {
  RoadSpec spec;
  spec.name = name;
  return spec;
}

class JunctionScenario {
 public:
  static constexpr double kMetresPerDegree = 111195.0;

  explicit JunctionScenario(double lat = 42.5, double lon = 1.5) : lat_(lat), lon_(lon) {
    network.country = "JUN";
    roadmapgen::Node centre;
    centre.at = roadmapgen::FromDegrees(lon, lat);
    network.nodes.push_back(centre);
    east_.push_back(0.0);
    north_.push_back(0.0);
  }

  // A node `metres` from node `from` at `bearing`.
  uint32_t Node(double bearing, double metres, uint32_t from = 0) {
    double east = 0.0;
    double north = 0.0;
    Offset(from, bearing, metres, &east, &north);
    roadmapgen::Node node;
    node.at = At(east, north);
    network.nodes.push_back(node);
    east_.push_back(east);
    north_.push_back(north);
    return static_cast<uint32_t>(network.nodes.size() - 1);
  }
  // A node at an east/north offset (metres) from the centre.
  uint32_t NodeAt(double east, double north) {
    roadmapgen::Node node;
    node.at = At(east, north);
    network.nodes.push_back(node);
    east_.push_back(east);
    north_.push_back(north);
    return static_cast<uint32_t>(network.nodes.size() - 1);
  }

  uint32_t Road(uint32_t from, uint32_t to, const RoadSpec& spec) {
    roadmapgen::Edge edge;
    edge.from = from;
    edge.to = to;
    edge.level = spec.level;
    edge.form_of_way = spec.form;
    edge.direction = spec.direction;
    edge.plural_junction = spec.plural;
    // Travel from -> to reaches `to` on the edge's reversed copy, whose
    // fork kind is the second one.
    edge.fork_kind_reversed = spec.fork;
    edge.lanes = spec.lanes;
    edge.speed = spec.speed;
    if (!spec.name.empty()) {
      int32_t index = -1;
      for (size_t i = 0; i < network.names.size(); ++i) {
        if (network.names[i] == spec.name) index = static_cast<int32_t>(i);
      }
      if (index < 0) {
        network.names.push_back(spec.name);
        index = static_cast<int32_t>(network.names.size() - 1);
      }
      edge.name = index;
    }
    for (const auto& [bearing, metres] : spec.shape) {
      double east = 0.0;
      double north = 0.0;
      Offset(from, bearing, metres, &east, &north);
      edge.shape.push_back(At(east, north));
    }
    network.edges.push_back(edge);
    return static_cast<uint32_t>(network.edges.size() - 1);
  }

  void LeftHandTraffic() { left_hand = true; }

  // A roundabout ring around node `centre`: one node per bearing, joined by
  // one-way arcs (radii east-west and north-south in metres; equal for a
  // circle) in the driving sense: counter-clockwise, or clockwise for
  // left-hand traffic. The ring nodes in bearing order as given.
  std::vector<uint32_t> Ring(uint32_t centre, const std::vector<double>& bearings, double radius_x, double radius_y,
                             bool clockwise = false) {
    std::vector<uint32_t> nodes;
    for (double b : bearings) nodes.push_back(NodeAt(RingEast(centre, b, radius_x), RingNorth(centre, b, radius_y)));
    RoadSpec ring = Street().Form(roadmapgen::kFormRoundabout).OneWay();
    const size_t n = bearings.size();
    for (size_t i = 0; i < n; ++i) {
      // Bearings grow clockwise: a counter-clockwise ring runs to the
      // previous bearing.
      const size_t a = i;
      const size_t b = clockwise ? (i + 1) % n : (i + n - 1) % n;
      double from = bearings[a];
      double to = bearings[b];
      if (clockwise && to <= from) to += 360.0;
      if (!clockwise && to >= from) to -= 360.0;
      const uint32_t edge = Road(nodes[a], nodes[b], ring);
      const int steps = static_cast<int>(std::fabs(to - from) / 30.0);
      for (int k = 1; k < steps; ++k) {
        const double at = from + (to - from) * k / steps;
        network.edges[edge].shape.push_back(At(RingEast(centre, at, radius_x), RingNorth(centre, at, radius_y)));
      }
    }
    return nodes;
  }

  // Lane `from_lane` of `from_edge` leads at node `via` into lane `to_lane`
  // of `to_edge`.
  void LaneLink(uint32_t from_edge, uint32_t via, uint32_t to_edge, uint8_t from_lane, uint8_t to_lane = 0) {
    roadmapgen::LaneConnection link;
    link.from_edge = from_edge;
    link.via = via;
    link.to_edge = to_edge;
    link.from_lane = from_lane;
    link.to_lane = to_lane;
    network.lane_connections.push_back(link);
  }

  // The steps of a node sequence (the first edge joining each pair).
  tracegen::Drive Drive(const std::vector<uint32_t>& nodes) const {
    tracegen::Drive drive;
    for (size_t i = 1; i < nodes.size(); ++i) {
      bool found = false;
      for (uint32_t e = 0; e < network.edges.size() && !found; ++e) {
        const roadmapgen::Edge& edge = network.edges[e];
        if (edge.from == nodes[i - 1] && edge.to == nodes[i]) {
          drive.push_back({e, true});
          found = true;
        } else if (edge.to == nodes[i - 1] && edge.from == nodes[i]) {
          drive.push_back({e, false});
          found = true;
        }
      }
      EXPECT_TRUE(found) << "no road between nodes " << nodes[i - 1] << " and " << nodes[i];
    }
    return drive;
  }

  roadmapgen::Network network;
  bool left_hand = false;

 private:
  double RingEast(uint32_t centre, double bearing, double radius) const {
    return east_[centre] + radius * std::sin(bearing * 3.14159265358979 / 180.0);
  }
  double RingNorth(uint32_t centre, double bearing, double radius) const {
    return north_[centre] + radius * std::cos(bearing * 3.14159265358979 / 180.0);
  }
  void Offset(uint32_t from, double bearing, double metres, double* east, double* north) const {
    const double radians = bearing * 3.14159265358979 / 180.0;
    *east = east_[from] + metres * std::sin(radians);
    *north = north_[from] + metres * std::cos(radians);
  }
  roadmapgen::Point At(double east, double north) const {
    const double lat = lat_ + north / kMetresPerDegree;
    const double lon = lon_ + east / (kMetresPerDegree * std::cos(lat_ * 3.14159265358979 / 180.0));
    return roadmapgen::FromDegrees(lon, lat);
  }

  double lat_;
  double lon_;
  std::vector<double> east_;
  std::vector<double> north_;
};

// One map of one scenario, the route of a node sequence and the factory's
// result.
class InstructionsFixture : public SearchFixture {
 protected:
  void TearDown() override {
    route_.reset();
    SearchFixture::TearDown();
  }

  void Load(const JunctionScenario& scenario, uint16_t id = 1) {
    scenario_ = &scenario;
    roadmapgen::AssemblyOptions options;
    options.name = "junction" + std::to_string(id);
    options.max_leaf_nodes = 64;
    formats::RoadMapBuilder builder("");
    roadmapgen::Placement placement;
    ASSERT_EQ(kErrNone, roadmapgen::Assemble(scenario.network, options, &builder, &placement));
    if (scenario.left_hand) builder.SetProperty("driving_side", "L");
    placements_.clear();
    placements_.push_back(placement);
    Open(builder, id);
    Start();
  }

  // The route of the node sequence, as the search would give it.
  std::unique_ptr<RoutePath> Route(const std::vector<uint32_t>& nodes, int32_t profile = 1) {
    auto route = std::make_unique<RoutePath>();
    EXPECT_EQ(kErrNone, tracegen::BuildRoute(scenario_->network, placements_[0], 1, scenario_->Drive(nodes),
                                             route.get()));
    route->profile = profile;
    return route;
  }

  // Runs the factory on the route of `nodes`; the instruction names, one per
  // instruction in route order.
  std::vector<std::string> Instructions(const std::vector<uint32_t>& nodes, int32_t profile = 1) {
    route_ = Route(nodes, profile);
    RouteInstructionsFactory factory;
    EXPECT_EQ(kErrNone, factory.Construct());
    EXPECT_EQ(kErrNone, factory.Prepare(route_.get()));
    result_ = factory.Run();
    EXPECT_EQ(kErrNone, result_);
    return Names(*route_);
  }

  static std::vector<std::string> Names(const RoutePath& route) {
    std::vector<std::string> names;
    for (const RouteInstruction& instruction : route.instructions) {
      libutils::VornString<> name;
      instruction.GetName(&name);
      names.push_back(name.GetText());
    }
    return names;
  }

  // The instruction names with the turn rules' trace on.
  std::vector<std::string> Traced(const std::vector<uint32_t>& nodes, std::vector<std::string>* trace) {
    debug::DebugTrace* debug_trace = debug::DebugTrace::GetInstance();
    const int32_t mode = debug_trace->GetMode();
    debug_trace->SetMode(0);
    debug_trace->RegisterTokens("TurnInstructionDetector");
    std::vector<std::string> names;
    {
      platform::android::LogCapture capture;
      names = Instructions(nodes);
      *trace = capture.TraceMessages("TurnInstructionDetector");
    }
    debug_trace->UnregisterTokens("TurnInstructionDetector");
    debug_trace->SetMode(mode);
    return names;
  }

  // The engine node list of the search between the first and last node of
  // `nodes` (empty without a route), and that of the built route.
  std::vector<uint64_t> SearchNodes(const std::vector<uint32_t>& nodes, int32_t profile = 1) {
    Itinerary itinerary;
    const roadmapgen::Point a = scenario_->network.nodes[nodes.front()].at;
    const roadmapgen::Point b = scenario_->network.nodes[nodes.back()].at;
    itinerary.origin = {a.x, a.y, 0};
    itinerary.destination = {b.x, b.y, 0};
    itinerary.profile = profile;
    TestHnr job;
    std::vector<uint64_t> out;
    const uint32_t alternatives = 0;
    if (job.Construct() != kErrNone || job.Prepare(&itinerary, nullptr, &alternatives) != kErrNone ||
        job.Run() != kErrNone || job.GetSolution() == nullptr || job.GetSolution()->GetRoutePath(0) == nullptr) {
      return out;
    }
    const RoutePath& path = *job.GetSolution()->GetRoutePath(0);
    for (const RouteSegment& s : path) out.push_back(s.endNode.GetValue());
    return out;
  }
  std::vector<uint64_t> BuiltNodes(const std::vector<uint32_t>& nodes) {
    std::vector<uint64_t> out;
    for (size_t i = 1; i < nodes.size(); ++i) out.push_back(EngineNode(0, nodes[i]).GetValue());
    return out;
  }

  const JunctionScenario* scenario_ = nullptr;
  std::unique_ptr<RoutePath> route_;
  ErrorType result_ = kErrNone;
};

}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // TESTS_LIBQELD_NAV_ROUTING_INSTRUCTIONS_JUNCTION_SCENARIO_H_
