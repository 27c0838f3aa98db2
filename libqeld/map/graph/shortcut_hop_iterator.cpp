#include "libqeld/map/graph/shortcut_hop_iterator.h"

#include <atomic>
#include <initializer_list>

#include "libqeld/debug/error_line.h"
#include "libqeld/map/graph/edge_iterator.h"
#include "libqeld/map/graph/leaf_graph_manager.h"

namespace libqeld {
namespace map {
namespace graph {

namespace {

// ShortcutHopIterator::SetPlainHops.
std::atomic<bool> g_plain_hops{false};

}  // namespace

ShortcutHopIterator::~ShortcutHopIterator() { Reset(); }

ErrorType ShortcutHopIterator::Prepare(const NodeId& start, uint16_t level_index, uint8_t level,
                                       uint8_t shortcut_level, Profile profile) {
  loadFlags_ = shortcut_level == 1 ? 7 : 6;
  const bool plain = g_plain_hops.load(std::memory_order_relaxed);
  EdgeIterator edges;
  // The start node's graph when its group is the whole iteration: read from
  // the node record, without the iterator's graph list (one reference, ours).
  LeafGraph* alone = nullptr;
  const LeafGraph::Node* record = nullptr;
  // A route's shortcuts mostly start in the leaf of the last one's hops: a
  // graph this iterator still holds that the manager would hand out for the
  // start as it is serves without asking it.
  if (!plain) alone = HeldGraphOf(start, profile, &record);
  // From here on the iterator holds what a new one would (the manager sees
  // the same references when it is asked).
  Reset();
  const Edge* edge = nullptr;
  ErrorType error_ck = kErrNone;
  if (alone == nullptr) {
    error_ck = plain ? edges.Prepare(start, profile, loadFlags_) : edges.Prepare(start, profile, loadFlags_, &alone);
    if (alone != nullptr) record = &edges.GetNodeRecord();
  }
  if (error_ck == kErrNone && alone != nullptr) {
    edge = EdgeIterator::GroupEdgeAt(*record, level_index, level);
    if (edge == nullptr) error_ck = kErrNotFound;
  } else if (error_ck == kErrNone) {
    error_ck = edges.Find(level_index, level, &edge);
  }
  if (error_ck != kErrNone) {
    if (alone != nullptr) alone->Release();
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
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
    // The start's graph is let go before the other leaf's is taken, as the
    // iterator's next Prepare would.
    if (alone != nullptr) {
      alone->Release();
      alone = nullptr;
    }
    error_ck = edges.Prepare(anchor, profile, loadFlags_);
    if (error_ck == kErrNone) error_ck = edges.Find(record, &carrier, &index, &level_position);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  if (carrier == nullptr) {
    if (alone != nullptr) alone->Release();
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  shortcut_ = carrier;
  anchor_ = anchor;
  if (alone != nullptr) {
    shortcutGraph_ = alone;  // the reference taken above
  } else {
    shortcutGraph_ = edges.GetFirstGraph();
    shortcutGraph_->AddRef();
  }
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
  const Profile profile = shortcutGraph_->GetProfile();
  const uint8_t level = static_cast<uint8_t>(shortcut_->GetShortcutLevel() - 1);
  const Edge* found = nullptr;
  ErrorType error_ck = kErrNone;
  if (g_plain_hops.load(std::memory_order_relaxed) || !FindOnHeldGraph(hop_value, level, profile, &found)) {
    error_ck = FindByIterator(hop_value, level, profile, &found);
  } else if (found == nullptr) {
    error_ck = kErrNotFound;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  currentNode_ = found->target;
  *hop = found;
  *value = hop_value;
  return kErrNone;
}

LeafGraph* ShortcutHopIterator::HeldGraphOf(const NodeId& start, Profile profile, const LeafGraph::Node** record) {
  LeafGraphManager* manager = LeafGraphManager::GetInstance();
  if (manager == nullptr) return nullptr;
  for (LeafGraph* held : {hopGraph_, shortcutGraph_}) {
    if (held == nullptr) continue;
    *record = manager->RecordOnMostRecentGraph(held, start, profile, loadFlags_);
    if (*record == nullptr) continue;
    held->AddRef();
    return held;
  }
  return nullptr;
}

void ShortcutHopIterator::Reset() {
  if (shortcutGraph_ != nullptr) shortcutGraph_->Release();
  if (hopGraph_ != nullptr) hopGraph_->Release();
  shortcutGraph_ = nullptr;
  hopGraph_ = nullptr;
  shortcut_ = nullptr;
  hopIndex_ = hopEnd_ = 0;
}

bool ShortcutHopIterator::FindOnHeldGraph(uint16_t hop_value, uint8_t level, Profile profile, const Edge** found) {
  // Consecutive hops mostly start in the leaf of the graph that walked the
  // last one. A graph the manager would hand out as it is, with no overlap
  // graph for the node, makes the iteration the node's own group.
  LeafGraphManager* manager = LeafGraphManager::GetInstance();
  for (LeafGraph* held : {hopGraph_, shortcutGraph_}) {
    if (held == nullptr) continue;
    const LeafGraph::Node* record = manager->RecordOnMostRecentGraph(held, currentNode_, profile, loadFlags_);
    if (record == nullptr) continue;
    *found = EdgeIterator::GroupEdgeAt(*record, hop_value, level);
    if (*found != nullptr) HoldHopGraph(held);
    return true;
  }
  return false;
}

ErrorType ShortcutHopIterator::FindByIterator(uint16_t hop_value, uint8_t level, Profile profile,
                                              const Edge** found) {
  EdgeIterator edges;
  ErrorType error_ck = kErrNone;
  if (!edges.PrepareOnGraph(hopGraph_, currentNode_, profile, loadFlags_) &&
      !edges.PrepareOnGraph(shortcutGraph_, currentNode_, profile, loadFlags_)) {
    error_ck = edges.Prepare(currentNode_, profile, loadFlags_);
  }
  if (error_ck == kErrNone) error_ck = edges.Find(hop_value, level, found);
  if (error_ck != kErrNone) return error_ck;
  // The hop lives in the graph that walked it: the own graph, or an overlap
  // graph for an external edge.
  HoldHopGraph(edges.GetCurrentGraph());
  return kErrNone;
}

void ShortcutHopIterator::HoldHopGraph(LeafGraph* graph) {
  if (graph == hopGraph_) return;
  if (hopGraph_ != nullptr) hopGraph_->Release();
  hopGraph_ = graph;
  hopGraph_->AddRef();
}

void ShortcutHopIterator::SetPlainHops(bool plain) { g_plain_hops.store(plain, std::memory_order_relaxed); }

}  // namespace graph
}  // namespace map
}  // namespace libqeld
