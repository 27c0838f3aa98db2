// RouteJunction: one node of a calculated route as the instructions factory
// sees it: every road edge meeting there (graph record, extended record,
// polyline oriented away from the node, street name ids, the leaf graph that
// holds it, the names reader of its map and the map's traffic side), and the
// indexes of the road the route arrives on (predecessor) and leaves on
// (successor).
//
// The factory keeps one junction for a whole route and reloads it per
// segment; detectors create short-lived ones to look one node ahead or back.
// Polyline storage and each map's names reader survive reloads, so a route of
// any length creates one names reader per map. Every record up to `capacity`
// is released by Clear and the destructor: a Load stopped for lack of room
// holds references beyond `count`.
//
// One thread (the factory's worker); the leaf graph manager must exist while
// a junction holds references.
#ifndef LIBQELD_NAV_ROUTING_ROUTE_JUNCTION_H_
#define LIBQELD_NAV_ROUTING_ROUTE_JUNCTION_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/geometry/path.h"
#include "libqeld/map/graph/edge.h"
#include "libqeld/map/node_id.h"
#include "libqeld/nav/routing/route_path.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
class MapFile;
class NamesReader;
class SearchArrayFiles;
namespace graph {
class LeafGraph;
}  // namespace graph
}  // namespace map

namespace nav {
namespace routing {

class RouteJunction : public libcommon::base::Base<> {
 public:
  static constexpr uint8_t kNoRoad = 255;
  // Edge sets the junction asks the graph for: base graph and extended data.
  static constexpr uint8_t kLoadFlags = 9;

  struct NamesReaderData {
    map::NamesReader* namesReader = nullptr;
    map::SearchArrayFiles* searchArrays = nullptr;
    map::MapFile* map = nullptr;  // one reference held
  };

  struct Neighbor : public libcommon::base::Base<> {
    const map::graph::Edge* edge = nullptr;
    const map::graph::ExtendedEdge* extendedEdge = nullptr;
    geometry::Path<int>* geometry = nullptr;  // owned, starts at the node
    container::List<uint32_t> streetNameIds;
    map::graph::LeafGraph* leafGraph = nullptr;  // one reference while filled
    NamesReaderData* namesReaderData = nullptr;
    uint8_t drivesOnLeft = 0;

    uint32_t GetDirection() const { return edge != nullptr ? edge->GetDirection() : 0; }
    // Traffic may leave the junction along the road (direction 1 or 3).
    bool CanLeave() const {
      const uint32_t d = GetDirection();
      return d == 1 || d == 3;
    }
    uint32_t GetFormOfWay() const { return extendedEdge != nullptr ? extendedEdge->formOfWay : 0; }
    uint8_t GetFrc() const { return extendedEdge != nullptr ? extendedEdge->frc : 0; }
    uint32_t GetPluralJunction() const { return extendedEdge != nullptr ? extendedEdge->pluralJunction : 0; }
  };

  RouteJunction();
  ~RouteJunction();
  RouteJunction(const RouteJunction&) = delete;
  RouteJunction& operator=(const RouteJunction&) = delete;

  // `capacity` zeroed records and the names list. kErrAlreadyConstructed,
  // kErrArgument (0), kErrNoMemory.
  ErrorType Construct(uint32_t capacity);
  // The junction at the end of `segment`. kErrNotConstructed, kErrArgument
  // (no route, the zero node), kErrRouteJunctionNoCapacity, the iterator's,
  // geometry's and names' codes.
  ErrorType Load(const RoutePath* route, RouteSegmentIterator segment);
  void Clear();

  // The road of an index, null unless the index is below `count`.
  const Neighbor* Road(uint32_t index) const { return index < count ? &neighbors[index] : nullptr; }
  const Neighbor* Predecessor() const { return Road(predecessor); }
  const Neighbor* Successor() const { return Road(successor); }
  bool IsConstructed() const { return neighbors != nullptr; }
  uint32_t GetNamesReaderCount() const { return namesReaders.Count(); }

  map::NodeId node;
  uint8_t predecessor;
  uint8_t successor;
  Neighbor* neighbors;
  uint32_t capacity;
  uint32_t count;
  container::List<NamesReaderData> namesReaders;

 private:
  ErrorType CreateOrUpdateGeometryForNeighbor(Neighbor* neighbor);
  ErrorType CreateOrFetchNamesReaderDataForNeighbor(Neighbor* neighbor);
  static void ReleaseRecord(Neighbor* neighbor);
};

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_ROUTING_ROUTE_JUNCTION_H_
