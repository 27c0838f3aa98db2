/*
 * Loads the road edges that meet at one route node into a fixed table that is reused from node to
 * node. Load picks the node and the two road indexes from the route segment, then walks an edge
 * iterator and fills one record per edge: first the leaf graph reference, then polyline, name ids
 * and names reader, which all depend on that graph. Construct has to succeed before Load. Clear
 * gives up graph references but keeps polyline buffers and names readers, which only the
 * destructor frees, apart from a buffer found too small.
 */
#include "libqeld/nav/routing/route_junction.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/graph/leaf_graph.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/graph/smart_edge_iterator.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/names_reader.h"
#include "libqeld/map/search_arrays.h"

namespace libqeld {
namespace nav {
namespace routing {

RouteJunction::RouteJunction()
    : predecessor(kNoRoad), successor(kNoRoad), neighbors(nullptr), capacity(0), count(0) {}

// Records go before the names readers, since each record may point into the namesReaders list.
// ReleaseRecord still touches the polyline, so the polyline is deleted after it.
RouteJunction::~RouteJunction() {
  if (neighbors != nullptr) {
    for (uint32_t i = 0; i < capacity; ++i) {
      ReleaseRecord(&neighbors[i]);
      delete neighbors[i].geometry;
      neighbors[i].geometry = nullptr;
    }
    delete[] neighbors;
    neighbors = nullptr;
  }
  // A null Zero() marks a list that was never constructed, as on a junction whose Construct was
  // not called; such a list must not be walked.
  if (namesReaders.Zero() != nullptr) {
    for (NamesReaderData& data : namesReaders) {
      // The names reader was constructed on the search arrays, so it goes first; the map reference
      // is given up last, when neither object needs the map.
      delete data.namesReader;
      delete data.searchArrays;
      if (data.map != nullptr) map::LeafGraphManager::ReleaseMapFile(data.map);
    }
    namesReaders.Clear();
  }
}

ErrorType RouteJunction::Construct(uint32_t record_capacity) {
  if (neighbors != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  if (record_capacity == 0) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  ErrorType error_ck = namesReaders.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  neighbors = new Neighbor[record_capacity];
  if (neighbors == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // Set before the name id lists are constructed, so that the destructor visits all the records
  // even when one of the lists fails.
  capacity = record_capacity;
  for (uint32_t i = 0; i < capacity; ++i) {
    error_ck = neighbors[i].streetNameIds.Construct();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Works on filled, half filled and untouched records alike, because each owned part is tested
// first. The edge pointers are dropped together with the graph reference that kept them valid. The
// polyline is emptied, not deleted, so the next load can reuse its buffer.
void RouteJunction::ReleaseRecord(Neighbor* neighbor) {
  if (neighbor->leafGraph != nullptr) neighbor->leafGraph->Release();
  neighbor->leafGraph = nullptr;
  neighbor->edge = nullptr;
  neighbor->extendedEdge = nullptr;
  neighbor->namesReaderData = nullptr;
  neighbor->drivesOnLeft = 0;
  if (neighbor->geometry != nullptr) neighbor->geometry->SetPointCount(0);
  if (neighbor->streetNameIds.Zero() != nullptr) neighbor->streetNameIds.Clear();
}

void RouteJunction::Clear() {
  // Every record, not only the first `count`: a load that ran out of room
  // filled records it never counted.
  for (uint32_t i = 0; i < capacity; ++i) ReleaseRecord(&neighbors[i]);
  count = 0;
  predecessor = kNoRoad;
  successor = kNoRoad;
}

// On failure `count` stays 0, so Road, Predecessor and Successor return null although records may
// already be filled; the next Clear releases those. The list's zero node is refused because it
// carries no segment.
ErrorType RouteJunction::Load(const RoutePath* route, RouteSegmentIterator segment) {
  if (neighbors == nullptr || capacity == 0) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  if (route == nullptr || segment == nullptr || segment == route->Zero()) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  Clear();
  const RouteSegment& s = segment->element;
  // Without a valid end node the segment has no junction at its end, so the one at its start is
  // loaded: the route's start node for the first segment, otherwise the previous segment's end.
  // Both indexes then name the road the segment itself runs on.
  if (!s.endNode.IsValid()) {
    node = segment->prev == route->Zero() ? route->startNode : segment->prev->element.endNode;
    predecessor = s.GetStartEdgeNumber();
    successor = s.GetStartEdgeNumber();
  } else {
    node = s.endNode;
    // Edge numbers are positions in the iteration below and so index `neighbors` directly: an end
    // edge number of 1 makes neighbors[1] the predecessor. The successor stays kNoRoad after the
    // last segment or when the next segment ends on another map.
    predecessor = s.GetEndEdgeNumber();
    successor = kNoRoad;
    if (segment->next != route->Zero() &&
        segment->next->element.endNode.GetMapId() == s.endNode.GetMapId()) {
      successor = segment->next->element.GetStartEdgeNumber();
    }
  }
  map::graph::SmartEdgeIterator edges;
  ErrorType error_ck = edges.Construct();
  if (error_ck == kErrNone) {
    error_ck = edges.Prepare(node, static_cast<map::graph::Profile>(route->profile), kLoadFlags, false);
  }
  if (error_ck == kErrNone) error_ck = edges.Begin(0);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  uint32_t i = 0;
  while (edges.HasNext()) {
    const map::graph::Edge* edge = nullptr;
    edges.Next(&edge);
    // Tested before the record is written: with a capacity of 8, the ninth edge fails here while
    // eight filled records still hold their references.
    if (i == capacity) {
      QELD_ERROR_LINE(kErrRouteJunctionNoCapacity);
      return kErrRouteJunctionNoCapacity;
    }
    Neighbor* n = &neighbors[i];
    map::graph::LeafGraph* graph =
        edges.GetLastHandle() != nullptr ? edges.GetLastHandle()->GetCurrentGraph() : nullptr;
    if (graph == nullptr || edge == nullptr) {
      QELD_ERROR_LINE(kErrNotFound);
      return kErrNotFound;
    }
    // The reference is stored in the record before any step that can fail, so an early return
    // leaves it where Clear will find it.
    graph->AddRef();
    n->leafGraph = graph;
    n->edge = edge;
    n->extendedEdge = graph->HasData(map::graph::LeafGraph::kExtendedData) ? graph->GetExtendedEdge(edge) : nullptr;
    n->drivesOnLeft = graph->GetMapFile() != nullptr && graph->GetMapFile()->IsLeftHandTraffic() ? 1 : 0;
    error_ck = CreateOrUpdateGeometryForNeighbor(n);
    if (error_ck == kErrNone) error_ck = graph->GetEdgeStreetNameIds(edge, &n->streetNameIds);
    if (error_ck == kErrNone) error_ck = CreateOrFetchNamesReaderDataForNeighbor(n);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    ++i;
  }
  count = i;
  return kErrNone;
}

// Needs leafGraph, edge and extendedEdge already set. The buffer must hold the largest of the
// map's maximum, the extended record's count and 2: with 40 and 55 it needs 55 points, so a buffer
// of 48 is replaced and one of 60 is kept.
ErrorType RouteJunction::CreateOrUpdateGeometryForNeighbor(Neighbor* neighbor) {
  map::MapFile* map_file = neighbor->leafGraph->GetMapFile();
  uint32_t points = map_file != nullptr ? map_file->GetMaxEdgePointCount() : 0;
  if (neighbor->extendedEdge != nullptr && neighbor->extendedEdge->pointCount > points) {
    points = neighbor->extendedEdge->pointCount;
  }
  if (points < 2) points = 2;
  if (neighbor->geometry != nullptr && neighbor->geometry->GetCapacity() < points) {
    delete neighbor->geometry;
    neighbor->geometry = nullptr;
  }
  bool created = false;
  if (neighbor->geometry == nullptr) {
    neighbor->geometry = new geometry::Path<int>();
    if (neighbor->geometry == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    const ErrorType error_ck = neighbor->geometry->Construct(points);
    if (error_ck != kErrNone) {
      delete neighbor->geometry;
      neighbor->geometry = nullptr;
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    created = true;
  }
  neighbor->geometry->SetPointCount(0);
  const ErrorType error_ck =
      neighbor->leafGraph->GetEdgeGeometry(neighbor->edge, neighbor->geometry, neighbor->edge->IsReversed());
  if (error_ck != kErrNone) {
    // Only a path made by this call is deleted on failure; a reused one stays with the record for
    // later loads.
    if (created) {
      delete neighbor->geometry;
      neighbor->geometry = nullptr;
    }
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Entries are matched by map file pointer. The neighbor keeps a pointer into the list node, so an
// entry must not be removed while records refer to it.
ErrorType RouteJunction::CreateOrFetchNamesReaderDataForNeighbor(Neighbor* neighbor) {
  map::MapFile* map_file = neighbor->leafGraph->GetMapFile();
  for (NamesReaderData& data : namesReaders) {
    if (data.map == map_file) {
      neighbor->namesReaderData = &data;
      return kErrNone;
    }
  }
  NamesReaderData data;
  data.map = map_file;
  data.namesReader = new map::NamesReader();
  data.searchArrays = new map::SearchArrayFiles();
  ErrorType error_ck = data.namesReader == nullptr || data.searchArrays == nullptr ? kErrNoMemory : kErrNone;
  if (error_ck == kErrNone) error_ck = data.searchArrays->Construct(map_file);
  if (error_ck == kErrNone) error_ck = data.namesReader->Construct(map_file, data.searchArrays);
  if (error_ck == kErrNone) {
    // Taken before the push, so that an entry in the list owns its map reference from the start; a
    // failed push hands it back.
    map::LeafGraphManager::AddMapFileReference(map_file);
    error_ck = namesReaders.PushBack(data);
    if (error_ck != kErrNone) map::LeafGraphManager::ReleaseMapFile(map_file);
  }
  if (error_ck != kErrNone) {
    delete data.namesReader;
    delete data.searchArrays;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Points at the list's copy, because the local `data` ends with this call.
  neighbor->namesReaderData = &namesReaders.Last()->element;
  return kErrNone;
}

}  // namespace routing
}  // namespace nav
}  // namespace libqeld
