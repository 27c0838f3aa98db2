/*
 * Serves snapping, street names and node edges from a plain list of edges, scanning it in order
 * with no index. Names are looked up by edge id in a separate map. Walking a node's edges needs
 * SetUpGraph first, then BeginNodeEdges, then NextNodeEdge until it reports the end; the walk's
 * node and cursor are members, so only one walk runs at a time.
 */
#include "tools/testkit/nav/edge_list_source.h"

#include "libqeld/map/snap_candidate.h"

namespace testkit {

using libqeld::ErrorType;
using libqeld::kErrNone;
using libqeld::map::geometry::edges::Edge;

// Any failure gives an empty pointer, so check the result before use. The forward and backward
// values differ, so swapping the directions shows in a result.
EdgePtr MakeRoadEdge(uint64_t id, uint8_t direction, const std::vector<std::pair<int32_t, int32_t>>& points,
                     const libqeld::map::NodeId& source, const libqeld::map::NodeId& target) {
  EdgePtr edge;
  if (edge.Reset(new Edge()) != kErrNone) return EdgePtr();
  if (edge->Construct(static_cast<uint32_t>(points.size())) != kErrNone) return EdgePtr();
  for (const auto& p : points) {
    if (edge->AddPoint({p.first, p.second, 0}) != kErrNone) return EdgePtr();
  }
  edge->type.direction = direction;
  edge->id = id;
  edge->source = source;
  edge->target = target;
  edge->forwardValue = 5000;
  edge->backwardValue = 3000;
  return edge;
}

ErrorType EdgeListSource::FindSnapCandidates(const libqeld::map::units::Point2D& point, uint32_t radius,
                                             uint16_t mask, libqeld::map::SnapCandidate* candidates,
                                             uint32_t capacity, uint32_t* count) {
  ++searches;
  const uint64_t r2 = uint64_t{radius} * radius;
  for (const EdgePtr& edge : edges) {
    // The level is checked against the mask's 16 bits before the shift. A mask of 5 admits levels
    // 0 and 2.
    if (edge->type.level >= 16 || ((mask >> edge->type.level) & 1u) == 0) continue;
    libqeld::map::units::Point2D nearest{};
    int32_t segment = -1;
    uint64_t d2 = 0;
    libqeld::map::snap::NearestPointOfEdge(*edge, point, &nearest, &segment, &d2);
    // The segment stays -1 if no nearest point was set. The radius itself counts as inside: for
    // radius 10, a squared distance of 100 is kept and 101 is dropped.
    if (segment < 0 || d2 > r2) continue;
    // A slot equal to the count appends, a lower one replaces a candidate, and a negative one
    // means no place. The count is not reset here, so the caller must initialise it.
    const int64_t slot = libqeld::map::snap::KNearestSlot(candidates, capacity, *count, d2);
    if (slot < 0) continue;
    libqeld::map::SnapCandidate& c = candidates[slot];
    c.edge = edge;
    c.squaredDistance = d2;
    c.segmentIndex = segment;
    c.snapPoint = nearest;
    c.mapId = edge->source.GetMapId();
    if (static_cast<uint32_t>(slot) == *count) ++*count;
  }
  return kErrNone;
}

ErrorType EdgeListSource::GetStreetNames(const Edge& edge, libqeld::map::StreetNameReader::NameList* out) {
  // Clearing first keeps names of an earlier edge out; an id without names is a success with an
  // empty list.
  out->Clear();
  auto it = names.find(edge.id);
  if (it == names.end()) return kErrNone;
  for (const std::string& text : it->second) {
    libqeld::map::StreetName name;
    name.text.Assign(text.c_str());
    const ErrorType error = out->PushBack(name);
    if (error != kErrNone) return error;
  }
  return kErrNone;
}

ErrorType EdgeListSource::SetUpGraph(uint16_t map_id) {
  graphs.push_back(map_id);
  graph_ = true;
  return kErrNone;
}

ErrorType EdgeListSource::BeginNodeEdges(const libqeld::map::NodeId& node) {
  if (!graph_) return libqeld::kErrNotConstructed;
  node_ = node;
  next_ = 0;
  return kErrNone;
}

ErrorType EdgeListSource::NextNodeEdge(Edge* edge) {
  while (next_ < edges.size()) {
    // The cursor moves on before the test, so the next call resumes behind the edge just
    // delivered. An edge matches at either end, and one that starts and ends at the node comes
    // once.
    const EdgePtr& e = edges[next_++];
    if (e->source == node_ || e->target == node_) return edge->DeepCopy(*e);
  }
  return libqeld::kErrIteratorEnd;
}

}  // namespace testkit
