// EdgeListSource: the snap engine's map data held as a plain list of edges,
// for tests, the trace tools and benchmarks. The candidate search measures
// every edge (the nearest point of its polyline, the way the road layers
// do), keeps the k nearest within the radius and shares the edges with the
// candidates; the walk at a node yields every edge with that node as start
// or end, in list order. Street names are given per edge id.
//
// Test-kit class: plain heap, one thread at a time. The edges use engine
// memory (a memory manager must exist while they live).
#ifndef TOOLS_TESTKIT_NAV_EDGE_LIST_SOURCE_H_
#define TOOLS_TESTKIT_NAV_EDGE_LIST_SOURCE_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "libqeld/base/shared_ptr.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/nav/snap/snap.h"

namespace testkit {

using EdgePtr = libqeld::base::SharedPtr<libqeld::map::geometry::edges::Edge>;

// An edge through `points` (map units) from `source` to `target`, with the
// traffic letter, id and legal limits 50 / 30 km/h (5000 / 3000).
EdgePtr MakeRoadEdge(uint64_t id, uint8_t direction, const std::vector<std::pair<int32_t, int32_t>>& points,
                     const libqeld::map::NodeId& source, const libqeld::map::NodeId& target);

class EdgeListSource : public libqeld::nav::snap::SnapCandidateSource {
 public:
  libqeld::ErrorType FindSnapCandidates(const libqeld::map::units::Point2D& point, uint32_t radius, uint16_t mask,
                                        libqeld::map::SnapCandidate* candidates, uint32_t capacity,
                                        uint32_t* count) override;
  libqeld::ErrorType GetStreetNames(const libqeld::map::geometry::edges::Edge& edge,
                                    libqeld::map::StreetNameReader::NameList* names) override;
  libqeld::ErrorType SetUpGraph(uint16_t map_id) override;
  void ReleaseGraph() override { graph_ = false; }
  libqeld::ErrorType BeginNodeEdges(const libqeld::map::NodeId& node) override;
  libqeld::ErrorType NextNodeEdge(libqeld::map::geometry::edges::Edge* edge) override;

  std::vector<EdgePtr> edges;
  std::map<uint64_t, std::vector<std::string>> names;  // by edge id
  // Searches made, and maps the walk was set up for.
  uint32_t searches = 0;
  std::vector<uint16_t> graphs;

 private:
  bool graph_ = false;
  libqeld::map::NodeId node_;
  size_t next_ = 0;
};

}  // namespace testkit

#endif  // TOOLS_TESTKIT_NAV_EDGE_LIST_SOURCE_H_
