/*
 * Answers the snap engine's questions about roads from the maps in the registry: which roads lie
 * near a point, what an edge's streets are called and which roads meet at a node. The node walk
 * has state: SetUpGraph must succeed before BeginNodeEdges, which in turn comes before
 * NextNodeEdge, and the referenced map and its walker are acquired and given up as a pair.
 * GetStreetNames takes a map reference of its own, so it works without a graph set up.
 */
#include "libqeld/nav/snap/map_candidate_source.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/names_reader.h"
#include "libqeld/map/search_arrays.h"

namespace libqeld {
namespace nav {
namespace snap {

ErrorType MapCandidateSource::FindSnapCandidates(const map::units::Point2D& point, uint32_t radius, uint16_t mask,
                                                 map::SnapCandidate* candidates, uint32_t capacity,
                                                 uint32_t* count) {
  // The registry takes radius, mask and capacity by address, so it gets this call's own copies and
  // the caller's variables stay as they were.
  const ErrorType error = maps_->FindSnapCandidates(point, &radius, &mask, candidates, &capacity, count);
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  return kErrNone;
}

void MapCandidateSource::ReleaseMap(map::MapFile* map) {
  // Null is accepted because GetStreetNames and ReleaseGraph call this even when no map was found.
  if (map == nullptr) return;
  maps_->Lock();
  map->Release();
  maps_->Unlock();
}

ErrorType MapCandidateSource::GetStreetNames(const map::geometry::edges::Edge& edge,
                                             map::StreetNameReader::NameList* names) {
  names->Clear();
  map::MapFile* map = nullptr;
  ErrorType error = maps_->FindMap(edge.source.GetMapId(), &map);
  if (error == kErrNone) {
    // These readers work on the map, so they live in this inner block and are destroyed before
    // ReleaseMap gives the reference back.
    map::SearchArrayFiles arrays;
    map::NamesReader reader;
    map::StreetNameReader::IdList primary;
    error = arrays.Construct(map);
    if (error == kErrNone) error = reader.Construct(map, &arrays);
    if (error == kErrNone) error = primary.Construct();
    if (error == kErrNone) error = reader.streetNames.GetPrimaryStreetNameIds(edge.streetIds, &primary);
    if (error == kErrNone) error = reader.streetNames.GetStreetNames(primary, names);
  }
  ReleaseMap(map);
  if (error != kErrNone) {
    names->Clear();
    QELD_ERROR_LINE(error);
    return error;
  }
  return kErrNone;
}

ErrorType MapCandidateSource::SetUpGraph(uint16_t map_id) {
  // Handing the old walker back first lets a repeated set-up of the same map take that walker
  // again, with its loaded tables.
  ReleaseGraph();
  ErrorType error = maps_->FindMap(map_id, &graph_map_);
  // The layer's walker, put aside by the last walk set up on the map, keeps
  // the node tables it loaded.
  if (error == kErrNone) node_edges_ = graph_map_->GetComplexLayer()->TakeNodeWalk();
  if (error == kErrNone && node_edges_ == nullptr) {
    node_edges_ = new NodeEdges();
    error = node_edges_ == nullptr ? kErrNoMemory : node_edges_->Construct(graph_map_->GetComplexLayer());
  }
  if (error != kErrNone) {
    // A walker that failed to construct is not given to the layer.
    delete node_edges_;
    node_edges_ = nullptr;
    ReleaseGraph();
    QELD_ERROR_LINE(error);
    return error;
  }
  return kErrNone;
}

void MapCandidateSource::ReleaseGraph() {
  if (graph_map_ != nullptr) {
    // The layer is reached through the map, so the walker goes back to it before the map reference
    // is released.
    graph_map_->GetComplexLayer()->ReturnNodeWalk(node_edges_);
  } else {
    delete node_edges_;
  }
  node_edges_ = nullptr;
  ReleaseMap(graph_map_);
  graph_map_ = nullptr;
}

ErrorType MapCandidateSource::AllocateEdge(map::geometry::edges::Edge** out) {
  const ErrorType error = maps_->AllocateGlobalEdge(out);
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  return kErrNone;
}

ErrorType MapCandidateSource::BeginNodeEdges(const map::NodeId& node) {
  if (node_edges_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  ErrorType error = node_edges_->Prepare(node.GetLeafId());
  if (error == kErrNone) error = node_edges_->Begin(node.GetNodeIndex(), false);
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  return kErrNone;
}

ErrorType MapCandidateSource::NextNodeEdge(map::geometry::edges::Edge* edge) {
  if (node_edges_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  return node_edges_->Next(edge);
}

}  // namespace snap
}  // namespace nav
}  // namespace libqeld
