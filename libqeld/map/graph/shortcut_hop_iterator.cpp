#include "libqeld/map/graph/shortcut_hop_iterator.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/graph/edge_iterator.h"

namespace libqeld {
namespace map {
namespace graph {

ShortcutHopIterator::~ShortcutHopIterator() {
  if (shortcutGraph_ != nullptr) shortcutGraph_->Release();
  if (hopGraph_ != nullptr) hopGraph_->Release();
}

ErrorType ShortcutHopIterator::Prepare(const NodeId& start, uint16_t level_index, uint8_t level,
                                       uint8_t shortcut_level, Profile profile) {
  loadFlags_ = shortcut_level == 1 ? 7 : 6;
  EdgeIterator edges;
  const Edge* edge = nullptr;
  ErrorType error_ck = edges.Prepare(start, profile, loadFlags_);
  if (error_ck == kErrNone) error_ck = edges.Find(level_index, level, &edge);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (shortcutGraph_ != nullptr) {
    shortcutGraph_->Release();
    shortcutGraph_ = nullptr;
  }
  shortcut_ = nullptr;
  const uint32_t direction = edge->GetDirection();
  const bool same_leaf = edge->target.GetLeafId() == start.GetLeafId();
  const Edge* carrier = edge;
  NodeId anchor = start;
  if (direction == 1 || (direction == 3 && (!edge->IsReversed() || !same_leaf))) {
    carrier = edge;
  } else if (same_leaf) {
    // The twin at the target carries the hops.
    carrier = edge->twin;
    anchor = edge->target;
  } else {
    // Direction 0 or 2 into another leaf: the copy stored there.
    Edge record = *edge;
    record.target = start;
    record.SetDirection(1);
    uint16_t index = 0;
    uint16_t level_position = 0;
    anchor = edge->target;
    error_ck = edges.Prepare(anchor, profile, loadFlags_);
    if (error_ck == kErrNone) error_ck = edges.Find(record, &carrier, &index, &level_position);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  if (carrier == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  shortcut_ = carrier;
  anchor_ = anchor;
  shortcutGraph_ = edges.GetFirstGraph();
  shortcutGraph_->AddRef();
  hopIndex_ = hopEnd_ = 0;
  return kErrNone;
}

ErrorType ShortcutHopIterator::Begin() {
  if (shortcut_ == nullptr || shortcutGraph_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  if (shortcut_->GetShortcutLevel() == 0) {
    QELD_ERROR_LINE(kErrGraphEdgeIsNotShortcut);
    return kErrGraphEdgeIsNotShortcut;
  }
  currentNode_ = anchor_;
  hopIndex_ = shortcut_->GetHopIndex();
  hopEnd_ = hopIndex_ + shortcut_->GetHopCount();
  return kErrNone;
}

ErrorType ShortcutHopIterator::Next(const Edge** hop, uint16_t* value) {
  if (shortcutGraph_ == nullptr || hopIndex_ >= shortcutGraph_->GetHopCount()) {
    QELD_ERROR_LINE(kErrGraphInvalidHopIndex);
    return kErrGraphInvalidHopIndex;
  }
  const uint16_t hop_value = shortcutGraph_->GetHop(hopIndex_);
  ++hopIndex_;
  EdgeIterator edges;
  const Edge* found = nullptr;
  const Profile profile = shortcutGraph_->GetProfile();
  // Consecutive hops mostly start in the leaf of the graph that walked the
  // last one.
  ErrorType error_ck = kErrNone;
  if (!edges.PrepareOnGraph(hopGraph_, currentNode_, profile, loadFlags_) &&
      !edges.PrepareOnGraph(shortcutGraph_, currentNode_, profile, loadFlags_)) {
    error_ck = edges.Prepare(currentNode_, profile, loadFlags_);
  }
  if (error_ck == kErrNone) {
    error_ck = edges.Find(hop_value, static_cast<uint8_t>(shortcut_->GetShortcutLevel() - 1), &found);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The hop lives in the graph that walked it: the own graph, or an overlap
  // graph for an external edge.
  LeafGraph* graph = edges.GetCurrentGraph();
  if (graph != hopGraph_) {
    if (hopGraph_ != nullptr) hopGraph_->Release();
    hopGraph_ = graph;
    hopGraph_->AddRef();
  }
  currentNode_ = found->target;
  *hop = found;
  *value = hop_value;
  return kErrNone;
}

}  // namespace graph
}  // namespace map
}  // namespace libqeld
