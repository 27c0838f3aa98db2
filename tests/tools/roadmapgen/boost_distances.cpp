/*
 * Copies the query's base arcs into a Boost graph once, at construction, pricing each under one
 * avoidance setting; every call for distances then runs a fresh Dijkstra over that fixed graph.
 */
#include "tests/tools/roadmapgen/boost_distances.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

namespace roadmapgen {
namespace testing {

struct BoostDistances::Graph {
  boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                        boost::property<boost::edge_weight_t, uint64_t>>
      graph;
};

BoostDistances::BoostDistances(const HierarchyQuery& query, uint8_t avoid) : graph_(new Graph) {
  // Sized up front so that nodes without arcs still get a vertex, and hence a distance.
  graph_->graph = decltype(graph_->graph)(query.NodeCount());
  for (const HierarchyQuery::Arc& arc : query.BaseGraph()) {
    boost::add_edge(arc.from, arc.to, arc.cost.Under(avoid), graph_->graph);
  }
}

// Defined here because unique_ptr can only delete Graph where the type is complete.
BoostDistances::~BoostDistances() = default;

std::vector<uint64_t> BoostDistances::From(uint32_t source) const {
  std::vector<uint64_t> distance(boost::num_vertices(graph_->graph));
  // Vertices are plain indices under vecS, so a raw array serves as the distance map.
  boost::dijkstra_shortest_paths(
      graph_->graph, source,
      boost::distance_map(distance.data()).distance_inf(HierarchyQuery::kUnreachable).distance_zero(uint64_t{0}));
  return distance;
}

}  // namespace testing
}  // namespace roadmapgen
