// What the graph iterators (EdgeIterator, SmartEdgeIterator::NodeHandle)
// share: the lookups that restart an iteration at a level and step through
// it, and the search for the next overlap graph that keeps external edges
// for a node. A Walker has Begin(level), HasNext() and Next(const Edge**).
//
// Header only; the caller's thread, no lock.
#ifndef LIBQELD_MAP_GRAPH_EDGE_WALK_H_
#define LIBQELD_MAP_GRAPH_EDGE_WALK_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/map/graph/edge.h"
#include "libqeld/map/graph/leaf_graph.h"
#include "libqeld/map/node_id.h"

namespace libqeld {
namespace map {
namespace graph {

// The edge at a 0-based position of the iteration at `level`; kErrNotFound
// (no line) when the iteration is shorter.
template <class Walker>
ErrorType FindAtPosition(Walker* walker, uint16_t index, uint8_t level, const Edge** out) {
  const ErrorType error_ck = walker->Begin(level);
  if (error_ck != kErrNone) return error_ck;
  for (uint32_t position = 0; walker->HasNext(); ++position) {
    const Edge* stored = nullptr;
    walker->Next(&stored);
    if (position == index) {
      *out = stored;
      return kErrNone;
    }
  }
  return kErrNotFound;
}

// The position of a stored edge (by address) in the iteration at its own
// level; kErrNotFound when it is not there.
template <class Walker>
ErrorType PositionOfEdge(Walker* walker, const Edge* edge, uint16_t* count) {
  const ErrorType error_ck = walker->Begin(static_cast<uint8_t>(edge->GetLevel()));
  if (error_ck != kErrNone) return error_ck;
  for (uint16_t position = 0; walker->HasNext(); ++position) {
    const Edge* stored = nullptr;
    walker->Next(&stored);
    if (stored == edge) {
      *count = position;
      return kErrNone;
    }
  }
  return kErrNotFound;
}

// The first edge of the record's level for which `matches` (stored, record)
// holds, walking the level-0 iteration: its position and its position among
// the edges of its level. An edge of a higher level than the record's ends
// the search (kErrNotFound).
template <class Walker, class Matches>
ErrorType FindRecord(Walker* walker, const Edge& record, Matches matches, const Edge** out, uint16_t* index,
                     uint16_t* level_index) {
  const ErrorType error_ck = walker->Begin(0);
  if (error_ck != kErrNone) return error_ck;
  uint16_t position = 0;
  uint16_t level_position = 0;
  while (walker->HasNext()) {
    const Edge* stored = nullptr;
    walker->Next(&stored);
    if (record.GetLevel() < stored->GetLevel()) return kErrNotFound;
    if (record.GetLevel() != stored->GetLevel()) {
      ++position;
      continue;
    }
    if (matches(*stored, record)) {
      *out = stored;
      if (index != nullptr) *index = position;
      if (level_index != nullptr) *level_index = level_position;
      return kErrNone;
    }
    ++level_position;
    ++position;
  }
  return kErrNotFound;
}

// From `from` up to `end` of a list of held graphs, the first graph that
// keeps a non-empty external list for `node`: its list node, with the
// list's first element and end; `end` (and null bounds) when none does.
template <class GraphNode>
GraphNode* SeekExternalList(GraphNode* from, GraphNode* end, const NodeId& node,
                            const LeafGraph::ExternalList::Node** first,
                            const LeafGraph::ExternalList::Node** list_end) {
  for (GraphNode* at = from; at != end; at = at->next) {
    const LeafGraph::ExternalList* list = at->element->FindExternalEdges(node);
    if (list != nullptr && !list->IsEmpty()) {
      *first = list->First();
      *list_end = list->Zero();
      return at;
    }
  }
  *first = nullptr;
  *list_end = nullptr;
  return end;
}

}  // namespace graph
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_GRAPH_EDGE_WALK_H_
