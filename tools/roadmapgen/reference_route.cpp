#include "tools/roadmapgen/reference_route.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/map/units.h"
#include "libqeld/nav/road_interpolation.h"
#include "libqeld/nav/routing/routing.h"

namespace roadmapgen {

namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;

struct ArcData {
  uint64_t cost = 0;
  int32_t map = -1;  // -1: a seed or a border link
  uint32_t edge = 0;
};
using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property, ArcData>;
using Vertex = boost::graph_traits<Graph>::vertex_descriptor;

constexpr float kAtNode = libqeld::nav::routing::Routing::kAtNodeDistance;
// Scaled map units within which two edges count as equally near.
constexpr double kTieMargin = 4.0;

// Whether the car direction of a model edge lets one drive it from `from`.
uint32_t RecordDirection(const Edge& edge, int32_t profile) {
  if (profile == kRoutePedestrian) return edge.pedestrian_allowed ? 3u : 0u;
  if (!edge.car_allowed) return 0;
  switch (edge.direction) {
    case 'F':
      return 1;
    case 'T':
      return 2;
    case 'B':
      return 3;
    default:
      return 0;
  }
}

}  // namespace

struct ReferenceRouter::Impl {
  std::vector<const Network*> maps;
  int32_t profile;
  uint8_t avoid;
  std::vector<uint32_t> first_vertex;  // per map
  uint32_t layer = 0;                  // vertices per layer (all maps' nodes)
  Graph graph;
  Vertex source = 0;  // the route's two ends
  Vertex sink = 0;
};

ReferenceRouter::ReferenceRouter(const std::vector<const Network*>& maps, int32_t profile, uint8_t avoid)
    : impl_(new Impl()) {
  impl_->maps = maps;
  impl_->profile = profile;
  impl_->avoid = avoid;
  uint32_t vertices = 0;
  for (const Network* network : maps) {
    impl_->first_vertex.push_back(vertices);
    vertices += static_cast<uint32_t>(network->nodes.size());
  }
  // Three layers of the nodes: the closed roads around a closed start,
  // the open network, the closed roads around a closed end (kLayer*).
  impl_->layer = vertices;
  // Grown in place: Boost's assignment and its swap (which assigns) copy
  // through the graph's edge iterators, which GCC 12 wrongly takes for
  // read uninitialised.
  for (uint32_t v = 0; v < 3 * vertices + 2; ++v) boost::add_vertex(impl_->graph);
  impl_->source = 3 * vertices;
  impl_->sink = 3 * vertices + 1;
  auto add = [this](uint32_t a, uint32_t b, uint64_t cost, uint32_t m, uint32_t e) {
    ArcData arc;
    arc.cost = cost;
    arc.map = static_cast<int32_t>(m);
    arc.edge = e;
    boost::add_edge(a, b, arc, impl_->graph);
  };
  for (uint32_t m = 0; m < maps.size(); ++m) {
    const Network& network = *maps[m];
    for (uint32_t e = 0; e < network.edges.size(); ++e) {
      const Edge& edge = network.edges[e];
      const uint32_t weight = EdgeWeight(m, e);
      const bool closed = RecordDirection(edge, profile) == 0;
      for (int forward = 1; forward >= 0; --forward) {
        if (!closed && !Open(m, e, forward == 1)) continue;
        uint64_t avoided = 0;
        const uint8_t toll_way = forward == 1 ? 'F' : 'T';
        if ((avoid & kAvoidToll) != 0 && (edge.toll_direction == 'B' || edge.toll_direction == toll_way)) {
          avoided += weight;
        }
        if ((avoid & kAvoidFerry) != 0 && edge.ferry) avoided += weight;
        if ((avoid & kAvoidMotorway) != 0 && edge.form_of_way == kFormMotorway) avoided += weight;
        const uint64_t cost = (avoided << 32) + weight;
        const uint32_t a = impl_->first_vertex[m] + (forward == 1 ? edge.from : edge.to);
        const uint32_t b = impl_->first_vertex[m] + (forward == 1 ? edge.to : edge.from);
        if (closed) {
          // Closed roads, either way: around a closed start, out of the
          // open network into the closed roads around a closed end, and
          // around that end.
          add(LayerVertex(kLayerStart, a), LayerVertex(kLayerStart, b), cost, m, e);
          add(LayerVertex(kLayerOpen, a), LayerVertex(kLayerEnd, b), cost, m, e);
          add(LayerVertex(kLayerEnd, a), LayerVertex(kLayerEnd, b), cost, m, e);
        } else {
          // Open roads their way: in the open network, and out of the
          // closed roads around a closed start into it.
          add(LayerVertex(kLayerOpen, a), LayerVertex(kLayerOpen, b), cost, m, e);
          add(LayerVertex(kLayerStart, a), LayerVertex(kLayerOpen, b), cost, m, e);
        }
      }
    }
  }
  // Border twins: free links both ways, in every layer.
  for (uint32_t m = 0; m < maps.size(); ++m) {
    for (uint32_t n = m + 1; n < maps.size(); ++n) {
      if (!Connected(m, n)) continue;
      for (uint32_t i = 0; i < maps[m]->nodes.size(); ++i) {
        if (!maps[m]->nodes[i].border) continue;
        for (uint32_t j = 0; j < maps[n]->nodes.size(); ++j) {
          if (!maps[n]->nodes[j].border || !(maps[n]->nodes[j].at == maps[m]->nodes[i].at)) continue;
          for (uint32_t layer : {kLayerStart, kLayerOpen, kLayerEnd}) {
            const uint32_t a = LayerVertex(layer, impl_->first_vertex[m] + i);
            const uint32_t b = LayerVertex(layer, impl_->first_vertex[n] + j);
            boost::add_edge(a, b, ArcData(), impl_->graph);
            boost::add_edge(b, a, ArcData(), impl_->graph);
          }
        }
      }
    }
  }
}

uint32_t ReferenceRouter::LayerVertex(uint32_t layer, uint32_t node) const { return layer * impl_->layer + node; }

ReferenceRouter::~ReferenceRouter() { delete impl_; }

uint32_t ReferenceRouter::EdgeWeight(uint32_t map, uint32_t edge) const {
  const Network& network = *impl_->maps[map];
  const Edge& model = network.edges[edge];
  const uint32_t base = BaseWeight(network, model);
  if (impl_->profile == kRouteFastest) return base;
  return (base * model.speed) / 100u;
}

bool ReferenceRouter::Open(uint32_t map, uint32_t edge, bool forward) const {
  const uint32_t direction = RecordDirection(impl_->maps[map]->edges[edge], impl_->profile);
  return forward ? (direction == 1 || direction == 3) : (direction == 2 || direction == 3);
}

bool ReferenceRouter::NodeOpen(uint32_t map, uint32_t node) const {
  const Network& network = *impl_->maps[map];
  for (const Edge& edge : network.edges) {
    if ((edge.from == node || edge.to == node) && RecordDirection(edge, impl_->profile) != 0) return true;
  }
  return false;
}

bool ReferenceRouter::Connected(uint32_t a, uint32_t b) const {
  if (a == b) return true;
  const Network& na = *impl_->maps[a];
  const Network& nb = *impl_->maps[b];
  return na.neighbours.find(nb.country) != std::string::npos && nb.neighbours.find(na.country) != std::string::npos;
}

ErrorType ReferenceRouter::Snap(const Point& point, ErrorType not_found, ReferenceEnd* out) const {
  libqeld::map::units::Point2D at;
  at.x = point.x;
  at.y = point.y;
  for (uint32_t metres : {libqeld::nav::routing::Routing::kSnapRadiusNear,
                          libqeld::nav::routing::Routing::kSnapRadiusFar}) {
    const uint32_t radius = libqeld::map::units::MetersToUnitsAtLatitude(&metres, &at.y);
    const uint64_t r2 = uint64_t{radius} * radius;
    uint64_t best = std::numeric_limits<uint64_t>::max();
    bool found = false;
    struct Near {
      uint32_t map;
      uint32_t edge;
      Point snap;
      uint64_t d2;
    };
    std::vector<Near> near;
    for (uint32_t m = 0; m < impl_->maps.size(); ++m) {
      const Network& network = *impl_->maps[m];
      for (uint32_t e = 0; e < network.edges.size(); ++e) {
        // An end lies on a road the profile may travel.
        if (RecordDirection(network.edges[e], impl_->profile) == 0) continue;
        const std::vector<Point> points = EdgePolyline(network, network.edges[e]);
        libqeld::map::geometry::edges::Edge polyline;
        if (polyline.Construct(static_cast<uint32_t>(points.size())) != kErrNone) return libqeld::kErrNoMemory;
        for (const Point& p : points) polyline.AddPoint({p.x, p.y, 0});
        libqeld::map::units::Point2D nearest;
        int32_t segment = -1;
        uint64_t d2 = 0;
        libqeld::map::snap::NearestPointOfEdge(polyline, at, &nearest, &segment, &d2);
        if (segment < 0 || d2 > r2) continue;
        near.push_back({m, e, {nearest.x, nearest.y}, d2});
        if (d2 < best) {
          best = d2;
          found = true;
          *out = ReferenceEnd();
          out->map = m;
          out->edge = e;
          out->snap = {nearest.x, nearest.y};
        }
      }
    }
    // Another edge (nearly) as near makes the choice depend on the search's
    // order and on rounding, unless both snap to the same end node (the
    // route then starts at that node whichever edge was taken).
    for (const Near& other : near) {
      if (!found || (other.map == out->map && other.edge == out->edge)) continue;
      if (std::sqrt(static_cast<double>(other.d2)) - std::sqrt(static_cast<double>(best)) > kTieMargin) continue;
      const Network& chosen_map = *impl_->maps[out->map];
      const Edge& chosen = chosen_map.edges[out->edge];
      const Network& other_map = *impl_->maps[other.map];
      const Edge& edge = other_map.edges[other.edge];
      bool same_node = false;
      for (uint32_t a : {chosen.from, chosen.to}) {
        for (uint32_t b : {edge.from, edge.to}) {
          const Point& node = chosen_map.nodes[a].at;
          if (node == other_map.nodes[b].at && node == out->snap && node == other.snap) same_node = true;
        }
      }
      if (same_node) {
        out->equals.push_back({other.map, other.edge});
      } else {
        out->tie = true;
      }
    }
    if (!found) continue;
    const Network& network = *impl_->maps[out->map];
    const std::vector<Point> points = EdgePolyline(network, network.edges[out->edge]);
    libqeld::nav::RoadInterpolation road;
    ErrorType error = road.Construct(static_cast<uint32_t>(points.size()));
    for (const Point& p : points) {
      if (error == kErrNone) error = road.AddControlPoint(p.x, p.y, 0);
    }
    float distance = 0.0f;
    if (error == kErrNone) error = road.DistanceTo(out->snap.x, out->snap.y, &distance);
    if (error != kErrNone) return error;
    const float length = road.GetControlPointDistance(road.GetPointCount() - 1);
    out->from_source = distance;
    out->to_target = length - distance;
    const float a = out->from_source;
    const float b = out->to_target;
    const Edge& edge = network.edges[out->edge];
    if (a <= kAtNode && a <= b) {
      out->at_node = true;
      out->node = edge.from;
    } else if (b <= kAtNode && b < a) {
      out->at_node = true;
      out->node = edge.to;
    }
    return kErrNone;
  }
  return not_found;
}

std::vector<ReferenceRouter::Seed> ReferenceRouter::Seeds(const ReferenceEnd& end, bool start) const {
  std::vector<Seed> seeds;
  const uint32_t first = impl_->first_vertex[end.map];
  const Network& network = *impl_->maps[end.map];
  // An open end is seeded in the open network (and, for the end, where a
  // closed start's roads lead out to it); a closed one on its closed roads,
  // both ways (for the end, reached from any layer).
  const std::vector<uint32_t> open_layers =
      start ? std::vector<uint32_t>{kLayerOpen} : std::vector<uint32_t>{kLayerStart, kLayerOpen};
  const std::vector<uint32_t> closed_layers =
      start ? std::vector<uint32_t>{kLayerStart} : std::vector<uint32_t>{kLayerStart, kLayerOpen, kLayerEnd};
  // `forward`: the way from the edge's `from`; a start leaves along it, an
  // end arrives along it. `tests`: the edge's directions count.
  auto seed_edge = [&](uint32_t e, bool n_is_from, float fraction, bool tests) {
    const Edge& edge = network.edges[e];
    const uint32_t weight = EdgeWeight(end.map, e);
    const uint32_t n = n_is_from ? edge.from : edge.to;
    const uint32_t other = n_is_from ? edge.to : edge.from;
    // Leaving n towards `other` (a start), or arriving at n from `other` (an end).
    const bool towards_other = Open(end.map, e, n_is_from);
    const bool towards_n = Open(end.map, e, !n_is_from);
    const bool seed_other = !tests || (start ? towards_other : towards_n);
    const bool seed_n = !tests || (start ? towards_n : towards_other);
    using libqeld::nav::routing::SeedWeight;
    for (uint32_t layer : tests ? open_layers : closed_layers) {
      if (seed_other) seeds.push_back({LayerVertex(layer, first + other), SeedWeight<uint64_t>(1.0f - fraction, weight)});
      if (seed_n) seeds.push_back({LayerVertex(layer, first + n), SeedWeight<uint64_t>(fraction, weight)});
    }
  };
  if (end.at_node) {
    // A node without an open edge: every edge there, both ways.
    const bool open = NodeOpen(end.map, end.node);
    for (uint32_t e = 0; e < network.edges.size(); ++e) {
      const Edge& edge = network.edges[e];
      if (edge.from == end.node) seed_edge(e, true, 0.0f, open);
      if (edge.to == end.node) seed_edge(e, false, 0.0f, open);
    }
  } else {
    const float fraction = end.from_source / (end.from_source + end.to_target);
    seed_edge(end.edge, true, fraction, RecordDirection(network.edges[end.edge], impl_->profile) != 0);
  }
  return seeds;
}

ReferenceRoute ReferenceRouter::Run(const std::vector<Seed>& from, const std::vector<Seed>& to,
                                    ReferenceRoute route) const {
  // The two extra vertices are the route's ends; their seed arcs are added
  // for this query and taken out again afterwards.
  Graph& graph = impl_->graph;
  const Vertex source = impl_->source;
  const Vertex sink = impl_->sink;
  for (const Seed& seed : from) {
    ArcData arc;
    arc.cost = seed.cost;
    boost::add_edge(source, seed.vertex, arc, graph);
  }
  for (const Seed& seed : to) {
    ArcData arc;
    arc.cost = seed.cost;
    boost::add_edge(seed.vertex, sink, arc, graph);
  }
  const size_t n = boost::num_vertices(graph);
  std::vector<uint64_t> distance(n);
  std::vector<Vertex> predecessor(n);
  boost::dijkstra_shortest_paths(
      graph, source,
      boost::weight_map(boost::get(&ArcData::cost, graph))
          .distance_map(boost::make_iterator_property_map(distance.begin(), boost::get(boost::vertex_index, graph)))
          .predecessor_map(
              boost::make_iterator_property_map(predecessor.begin(), boost::get(boost::vertex_index, graph)))
          .distance_inf(std::numeric_limits<uint64_t>::max())
          .distance_zero(uint64_t{0}));
  struct Unseed {
    Graph* graph;
    Vertex source;
    Vertex sink;
    const std::vector<Seed>* to;
    ~Unseed() {
      boost::clear_out_edges(source, *graph);
      for (const Seed& seed : *to) boost::remove_edge(seed.vertex, sink, *graph);
    }
  } unseed{&graph, source, sink, &to};
  if (distance[sink] == std::numeric_limits<uint64_t>::max()) {
    route.error = libqeld::kErrRoutingNoRouteFound;
    return route;
  }
  route.weight = static_cast<uint32_t>(distance[sink]);
  route.avoided = static_cast<uint32_t>(distance[sink] >> 32);
  for (Vertex v = predecessor[sink]; v != source && v < source; v = predecessor[v]) {
    const uint32_t node = static_cast<uint32_t>(v % impl_->layer);
    uint32_t m = 0;
    while (m + 1 < impl_->first_vertex.size() && impl_->first_vertex[m + 1] <= node) ++m;
    route.nodes.insert(route.nodes.begin(), {m, node - impl_->first_vertex[m]});
  }
  // Whole edges on the path: the arcs between two model vertices.
  for (Vertex v = predecessor[sink]; v != source && predecessor[v] != v; v = predecessor[v]) {
    const Vertex u = predecessor[v];
    if (u == source) break;
    // The cheapest arc u -> v is the one taken.
    uint64_t cheapest = std::numeric_limits<uint64_t>::max();
    const ArcData* taken = nullptr;
    for (auto [it, end] = boost::out_edges(u, graph); it != end; ++it) {
      if (boost::target(*it, graph) != v) continue;
      const ArcData& arc = graph[*it];
      if (arc.cost < cheapest) {
        cheapest = arc.cost;
        taken = &arc;
      }
    }
    if (taken != nullptr && taken->map >= 0) {
      ++route.edges;
      route.length += EdgeLengthMetres(*impl_->maps[taken->map], impl_->maps[taken->map]->edges[taken->edge]);
    }
  }
  return route;
}

bool ReferenceRouter::Closed(const ReferenceEnd& end) const {
  if (end.at_node) return !NodeOpen(end.map, end.node);
  return RecordDirection(impl_->maps[end.map]->edges[end.edge], impl_->profile) == 0;
}

ReferenceRoute ReferenceRouter::RouteBetweenPoints(const Point& a, const Point& b) const {
  ReferenceRoute route;
  route.error = Snap(a, libqeld::kErrRoutingInvalidStartPoint, &route.start);
  if (route.error == kErrNone) route.error = Snap(b, libqeld::kErrRoutingInvalidEndPoint, &route.end);
  if (route.error != kErrNone) return route;
  // Equally near edges at a snapped node: when one choice puts both ends on
  // one edge and another does not, the answer (77 or a route) follows the
  // order in which the search meets the edges.
  std::vector<std::pair<uint32_t, uint32_t>> starts = route.start.equals;
  std::vector<std::pair<uint32_t, uint32_t>> ends = route.end.equals;
  starts.push_back({route.start.map, route.start.edge});
  ends.push_back({route.end.map, route.end.edge});
  bool one_edge = false;
  bool two_edges = false;
  for (const auto& s : starts) {
    for (const auto& e : ends) {
      one_edge = one_edge || s == e;
      two_edges = two_edges || s != e;
    }
  }
  if (one_edge && two_edges) {
    route.start.tie = true;
    route.end.tie = true;
  }
  if (route.start.map == route.end.map && route.start.edge == route.end.edge) {
    route.error = libqeld::kErrRoutingEndpointsTooClose;
    return route;
  }
  if (!Connected(route.start.map, route.end.map)) {
    route.error = libqeld::kErrRoutingWaypointsNotConnected;
    return route;
  }
  route.start.closed = Closed(route.start);
  route.end.closed = Closed(route.end);
  return Run(Seeds(route.start, true), Seeds(route.end, false), route);
}

ReferenceRoute ReferenceRouter::RouteBetweenNodes(uint32_t map_a, uint32_t node_a, uint32_t map_b,
                                                  uint32_t node_b) const {
  ReferenceRoute route;
  route.start.map = map_a;
  route.start.node = node_a;
  route.start.at_node = true;
  route.end.map = map_b;
  route.end.node = node_b;
  route.end.at_node = true;
  // Both ends one place: one node, or a border node and its twin.
  const Node& first = impl_->maps[map_a]->nodes[node_a];
  const Node& last = impl_->maps[map_b]->nodes[node_b];
  if ((map_a == map_b && node_a == node_b) ||
      (map_a != map_b && first.border && last.border && first.at == last.at)) {
    route.error = libqeld::kErrRoutingEndpointsTooClose;
    return route;
  }
  if (!Connected(map_a, map_b)) {
    route.error = libqeld::kErrRoutingWaypointsNotConnected;
    return route;
  }
  // A node without an open edge starts (ends) on its closed roads.
  const uint32_t a = impl_->first_vertex[map_a] + node_a;
  const uint32_t b = impl_->first_vertex[map_b] + node_b;
  const bool open_a = NodeOpen(map_a, node_a);
  const bool open_b = NodeOpen(map_b, node_b);
  route.start.closed = !open_a;
  route.end.closed = !open_b;
  std::vector<Seed> to{{LayerVertex(kLayerOpen, b), 0}, {LayerVertex(kLayerStart, b), 0}};
  if (!open_b) to.push_back({LayerVertex(kLayerEnd, b), 0});
  return Run({{LayerVertex(open_a ? kLayerOpen : kLayerStart, a), 0}}, to, route);
}

std::string ReferenceRouteText(const ReferenceRouter& router, const ReferenceRoute& route, int32_t profile) {
  (void)router;
  std::string text;
  char line[256];
  for (int i = 0; i < 2; ++i) {
    const ReferenceEnd& end = i == 0 ? route.start : route.end;
    // Ends are printed for a search that ran, as kj8host prints them once
    // the calculation is prepared: not for a failed snap, ends on one edge
    // (77) or maps that do not border (70).
    if (route.error != kErrNone && route.error != libqeld::kErrRoutingNoRouteFound) break;
    std::snprintf(line, sizeof(line), "%s: %d %d, offsets %.2f %.2f m\n", i == 0 ? "start" : "end", end.snap.x,
                  end.snap.y, end.from_source, end.to_target);
    text += line;
  }
  if (route.error != kErrNone) {
    std::snprintf(line, sizeof(line), "no route: %s (%d)\n", libqeld::ErrorTypeName(route.error),
                  static_cast<int>(route.error));
    text += line;
    return text;
  }
  std::snprintf(line, sizeof(line), "cost: %u %s, avoided %u\n", route.weight,
                profile == kRouteFastest ? "1/100 s" : "cm", route.avoided);
  text += line;
  return text;
}

}  // namespace roadmapgen
