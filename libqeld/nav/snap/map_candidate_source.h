// MapCandidateSource: the snap engine's map data in the product, read from
// the road maps of a map registry (the routing registry of the leaf graph
// manager): the snap search over every map that holds the point, the
// primary street names of an edge through its map's names reader, and the
// walk over the roads at a node with a node-adjacent edge iterator on one
// map at a time (the map referenced while the walk is set up on it).
//
// Owned next to the engine it serves; GL thread only. The registry's own
// operations lock it; a map reference is given back under its lock.
#ifndef LIBQELD_NAV_SNAP_MAP_CANDIDATE_SOURCE_H_
#define LIBQELD_NAV_SNAP_MAP_CANDIDATE_SOURCE_H_

#include <cstdint>

#include "libqeld/map/geometry/edges/node_adjacent_edge_iterator.h"
#include "libqeld/map/map_manager.h"
#include "libqeld/nav/snap/snap.h"

namespace libqeld {
namespace nav {
namespace snap {

class MapCandidateSource : public SnapCandidateSource {
 public:
  using Registry = map::MapManager<threading::MutexLock>;
  // Roads at a node: shape points, the caller's edge (sized for the map),
  // street ids.
  using NodeEdges = map::geometry::edges::NodeAdjacentEdgeIterator<true, false, true>;

  explicit MapCandidateSource(Registry* maps) : maps_(maps) {}
  ~MapCandidateSource() override { ReleaseGraph(); }
  MapCandidateSource(const MapCandidateSource&) = delete;
  MapCandidateSource& operator=(const MapCandidateSource&) = delete;

  ErrorType FindSnapCandidates(const map::units::Point2D& point, uint32_t radius, uint16_t mask,
                               map::SnapCandidate* candidates, uint32_t capacity, uint32_t* count) override;
  // kErrMapNotFound (or the registry's code) when the edge's map is gone.
  ErrorType GetStreetNames(const map::geometry::edges::Edge& edge, map::StreetNameReader::NameList* names) override;
  ErrorType SetUpGraph(uint16_t map_id) override;
  void ReleaseGraph() override;
  ErrorType AllocateEdge(map::geometry::edges::Edge** out) override;
  // kErrNotConstructed before SetUpGraph.
  ErrorType BeginNodeEdges(const map::NodeId& node) override;
  ErrorType NextNodeEdge(map::geometry::edges::Edge* edge) override;

 private:
  void ReleaseMap(map::MapFile* map);

  Registry* maps_;
  map::MapFile* graph_map_ = nullptr;  // referenced
  NodeEdges* node_edges_ = nullptr;    // owned
};

}  // namespace snap
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_SNAP_MAP_CANDIDATE_SOURCE_H_
