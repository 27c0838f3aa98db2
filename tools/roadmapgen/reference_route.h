// The reference route: the cheapest route between two points (or two nodes)
// of one or more bordering network models, found by Boost Graph's
// dijkstra_shortest_paths on a graph made straight from the models, never
// from a product. The route search's tests and `roadmapgen --reference-route`
// compare the engine's routes with it.
//
// Rules it shares with the engine's search, so that costs compare exactly:
// - Weights: Fastest the edge's base weight (time in 1/100 s), Shortest and
//   Pedestrian base x speed / 100 (unsigned 32-bit). Directions: cars follow
//   the edge's direction (closed when cars may not use it), pedestrians any
//   edge they may use, both ways.
// - Costs are ordered (avoided weight, weight): an avoided toll road (in its
//   toll direction), motorway or ferry adds its weight to the avoided part.
// - Snapping: the nearest edge of any level that the profile may travel
//   (in some direction) by the snap searches' scaled distance (the first of
//   equals) within 50 m, else 1000 m; a point within
//   10.0 m (along the edge) of an end node is that node, and its first
//   edges then cost their full weight without any avoided part; a point
//   inside an edge costs the covered share of it ((share x weight + 0.5),
//   truncated as float, no avoided part). One edge for both points: 77.
// - Closed ends (only a route between two given nodes has them, as points
//   snap to open roads): an end on a road closed to the profile (or at a
//   node with no open road) is seeded at both ends of its road; from there the route
//   may use closed roads either way until it takes an open road (in its
//   direction), after which it stays on open roads until it may enter the
//   closed roads around a closed end, which it may then use either way.
//   (A route may leave a pedestrian zone or a private road it starts on
//   and enter the one it ends on, never cross one on the way.)
// - Border nodes at equal positions in two maps are one junction; a map
//   that borders neither end's map gives 70, no route 78.
//
// Plain data; one thread at a time.
#ifndef TOOLS_ROADMAPGEN_REFERENCE_ROUTE_H_
#define TOOLS_ROADMAPGEN_REFERENCE_ROUTE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/nav/route_request_suppliers.h"
#include "libqeld/nav/routing/routing.h"
#include "tools/roadmapgen/network.h"

namespace roadmapgen {

// The engine's profiles and avoid flags (command_line/route_words.h reads
// them from a command line).
enum RouteProfile : int32_t {
  kRouteFastest = libqeld::nav::ItinerarySupplierInterface::kProfileFastest,
  kRouteShortest = libqeld::nav::ItinerarySupplierInterface::kProfileShortest,
  kRoutePedestrian = libqeld::nav::ItinerarySupplierInterface::kProfilePedestrian,
};
enum RouteAvoid : uint8_t {
  kAvoidToll = libqeld::nav::routing::Routing::kAvoidTolls,
  kAvoidMotorway = libqeld::nav::routing::Routing::kAvoidMotorways,
  kAvoidFerry = libqeld::nav::routing::Routing::kAvoidFerries,
};

// A snapped route end.
struct ReferenceEnd {
  uint32_t map = 0;    // index in the router's maps
  uint32_t edge = 0;   // model edge
  Point snap;          // the snap point
  float from_source = 0.0f;  // metres along the edge from its `from` node
  float to_target = 0.0f;    // and on to its `to` node
  bool at_node = false;
  uint32_t node = 0;  // the node, when at_node
  bool closed = false;  // on a closed road, or at a node without an open one
  // Another edge is as near, and the two would not start the route at the
  // same node: which one wins depends on the order of the search.
  bool tie = false;
  // The edges (map, edge) as near as the chosen one that meet it at the
  // snap point, a node: the route starts there whichever is taken, but
  // whether both ends lie on one edge may depend on the choice.
  std::vector<std::pair<uint32_t, uint32_t>> equals;
};

struct ReferenceRoute {
  libqeld::ErrorType error = libqeld::kErrNone;
  ReferenceEnd start;
  ReferenceEnd end;
  uint32_t weight = 0;   // low half of the cost
  uint32_t avoided = 0;  // high half: weight spent on avoided roads
  uint32_t edges = 0;    // whole model edges between the two ends
  double length = 0.0;   // metres of those edges
  // The route's junctions in driving order: (map, node), border twins both.
  std::vector<std::pair<uint32_t, uint32_t>> nodes;
};

class ReferenceRouter {
 public:
  // `maps`: the models, the first one and the maps it borders; they must
  // outlive the router.
  ReferenceRouter(const std::vector<const Network*>& maps, int32_t profile, uint8_t avoid);
  ~ReferenceRouter();
  ReferenceRouter(const ReferenceRouter&) = delete;
  ReferenceRouter& operator=(const ReferenceRouter&) = delete;

  // kErrRoutingInvalidStartPoint-style `not_found` when no edge is in reach.
  libqeld::ErrorType Snap(const Point& point, libqeld::ErrorType not_found, ReferenceEnd* out) const;
  ReferenceRoute RouteBetweenPoints(const Point& a, const Point& b) const;
  // From node to node (both seeded with weight 0 and nothing else);
  // kErrRoutingEndpointsTooClose when both are one place (one node, or a
  // border node and its twin).
  ReferenceRoute RouteBetweenNodes(uint32_t map_a, uint32_t node_a, uint32_t map_b, uint32_t node_b) const;

  // The edge's weight for the profile, and whether the way from its `from`
  // (forward) or from its `to` (backward) is open.
  uint32_t EdgeWeight(uint32_t map, uint32_t edge) const;
  bool Open(uint32_t map, uint32_t edge, bool forward) const;
  // Whether any edge at the node is open in some direction (a node without
  // one is a closed start or end).
  bool NodeOpen(uint32_t map, uint32_t node) const;
  // Whether maps a and b border each other (or are one map).
  bool Connected(uint32_t a, uint32_t b) const;

 private:
  struct Impl;
  // The layers of the search graph (see the closed ends above).
  static constexpr uint32_t kLayerStart = 0;
  static constexpr uint32_t kLayerOpen = 1;
  static constexpr uint32_t kLayerEnd = 2;
  uint32_t LayerVertex(uint32_t layer, uint32_t node) const;
  bool Closed(const ReferenceEnd& end) const;
  struct Seed {
    uint32_t vertex;
    uint64_t cost;
  };
  std::vector<Seed> Seeds(const ReferenceEnd& end, bool start) const;
  ReferenceRoute Run(const std::vector<Seed>& from, const std::vector<Seed>& to, ReferenceRoute route) const;

  Impl* impl_;
};

// The lines `kj8host --route` and `roadmapgen --reference-route` print for
// their ends and cost (both the same for equal routes).
std::string ReferenceRouteText(const ReferenceRouter& router, const ReferenceRoute& route, int32_t profile);

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_REFERENCE_ROUTE_H_
