/*
 * Chains the linked edge lists that several leaf graphs keep for one node into a single walk, with
 * a reference held on each graph so that the lists stay alive. Prepare fills the held list, own
 * graph first, and copies the node record. Begin then sets an internal and an external cursor and
 * a step that says which of the two is read, and HasNext and Next go by that state alone. Begin
 * therefore has to follow a Prepare that filled the list, and has to be called again for a second
 * walk.
 */
#include "libqeld/map/graph/edge_iterator.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/graph/edge_walk.h"
#include "libqeld/map/graph/leaf_graph_manager.h"

namespace libqeld {
namespace map {
namespace graph {

EdgeIterator::EdgeIterator()
    : nodeRecord_(),
      currentGraph_(nullptr),
      internal_(nullptr),
      internalEnd_(nullptr),
      external_(nullptr),
      externalEnd_(nullptr),
      graphCursor_(nullptr),
      step_(Step::kSimpleInternal),
      loadFlags_(1) {}

EdgeIterator::~EdgeIterator() { Reset(); }

// Gives back one reference per list entry, so a graph may enter the list only together with a
// reference of its own. The load flags fall back to 1, which is why both Prepare forms store
// theirs after this call.
void EdgeIterator::Reset() {
  if (graphs_.Zero() != nullptr) {
    for (LeafGraph* graph : graphs_) graph->Release();
    graphs_.Clear();
  }
  nodeRecord_ = LeafGraph::Node();
  currentGraph_ = nullptr;
  internal_ = internalEnd_ = nullptr;
  external_ = externalEnd_ = nullptr;
  graphCursor_ = nullptr;
  step_ = Step::kSimpleInternal;
  loadFlags_ = 1;
}

LeafGraph* EdgeIterator::GetFirstGraph() const {
  return GetGraphCount() == 0 ? nullptr : graphs_.First()->element;
}

// The record is looked up before Reset, so a refusal up to that point leaves the iterator as it
// was. Reset may drop this iterator's own reference to `held`; the caller's reference keeps the
// graph, and the record inside it, alive until AddRef.
bool EdgeIterator::PrepareOnGraph(LeafGraph* held, const NodeId& node, Profile profile, uint8_t load_flags) {
  if (held == nullptr) return false;
  const LeafGraph::Node* record =
      LeafGraphManager::GetInstance()->RecordOnMostRecentGraph(held, node, profile, load_flags);
  if (record == nullptr) return false;
  Reset();
  if (graphs_.Zero() == nullptr && graphs_.Construct() != kErrNone) return false;
  if (graphs_.PushBack(held) != kErrNone) return false;
  held->AddRef();
  node_ = node;
  nodeRecord_ = *record;
  loadFlags_ = load_flags;
  return true;
}

ErrorType EdgeIterator::Prepare(const NodeId& node, Profile profile, uint8_t load_flags) {
  return Prepare(node, profile, load_flags, nullptr);
}

// GetGraph's reference has one owner at each moment: this function until PushBack succeeds, then
// the list, or the caller through `*alone`.
ErrorType EdgeIterator::Prepare(const NodeId& node, Profile profile, uint8_t load_flags, LeafGraph** alone) {
  Reset();
  if (load_flags == 0) return kErrArgument;
  if (alone != nullptr) *alone = nullptr;
  // The graph list is made when a graph goes into it.
  ErrorType error_ck = graphs_.Zero() == nullptr && alone == nullptr ? graphs_.Construct() : kErrNone;
  node_ = node;
  LeafGraph* graph = nullptr;
  LeafGraphManager* manager = LeafGraphManager::GetInstance();
  if (error_ck == kErrNone && manager == nullptr) error_ck = kErrNoMemory;
  if (error_ck == kErrNone) {
    error_ck = manager->GetGraph(node.GetLeafId(), node.GetMapId(), profile, load_flags, &graph);
  }
  if (error_ck == kErrNone && alone != nullptr) {
    const LeafGraph::Node* record = graph->FindNodeRecord(node);
    // With the base graph loaded, a node flagged kHasOverlaps goes on to the list below. A missing
    // record goes on too, so that GetNodeRecord supplies the error code.
    if (record != nullptr &&
        ((load_flags & LeafGraph::kBaseGraph) == 0 || (record->flags & LeafGraph::kHasOverlaps) == 0)) {
      *alone = graph;
      nodeRecord_ = *record;
      loadFlags_ = load_flags;
      return kErrNone;
    }
    if (graphs_.Zero() == nullptr) {
      error_ck = graphs_.Construct();
      // The graph is not in the list yet, so the Reset at the end would not release it.
      if (error_ck != kErrNone) graph->Release();
    }
  }
  if (error_ck == kErrNone) {
    error_ck = graphs_.PushBack(graph);
    if (error_ck != kErrNone) graph->Release();
  }
  if (error_ck == kErrNone) error_ck = graph->GetNodeRecord(node, &nodeRecord_);
  if (error_ck == kErrNone && (load_flags & LeafGraph::kBaseGraph) != 0 &&
      (nodeRecord_.flags & LeafGraph::kHasOverlaps) != 0) {
    const LeafGraph::NeighbourList* overlaps = graph->FindOverlaps(node.GetNodeIndex());
    if (overlaps != nullptr) {
      // Each overlap graph is appended behind the own graph: overlaps 7 and 9 give the list own,
      // 7, 9, and Begin looks for external edges in that order.
      for (const geometry::LeafNeighbour& neighbour : *overlaps) {
        LeafGraph* other = nullptr;
        error_ck = manager->GetGraph(neighbour.leafId, node.GetMapId(), graph->GetProfile(), load_flags, &other);
        if (error_ck == kErrNone) {
          error_ck = graphs_.PushBack(other);
          if (error_ck != kErrNone) other->Release();
        }
        if (error_ck != kErrNone) break;
      }
    }
  }
  // One failed overlap graph fails the whole call: Reset releases the own graph and the overlap
  // graphs already in the list, so no partial edge set can be walked.
  if (error_ck != kErrNone) {
    Reset();
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  loadFlags_ = load_flags;
  return kErrNone;
}

void EdgeIterator::SeekExternalList(GraphList::Node* from) {
  graphCursor_ = graph::SeekExternalList(from, graphs_.Zero(), node_, &external_, &externalEnd_);
}

// Fails when the list is empty, which is also the case after Prepare gave the graph away through
// `*alone`.
ErrorType EdgeIterator::Begin(uint8_t level) {
  LeafGraph* own = GetFirstGraph();
  if (own == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  step_ = Step::kSwitchingInternal;
  currentGraph_ = own;
  // The record was read from the graph the iterator holds.
  internal_ = own->GroupBegin(nodeRecord_);
  internalEnd_ = own->GroupEnd(nodeRecord_);
  if (level > 0) {
    internal_ = LeafGraph::SeekLevel(nodeRecord_, internal_, internalEnd_, level);
    step_ = Step::kSimpleInternal;
    // The cursor at the list end means no external edges, as a level above 0 reads the group only.
    graphCursor_ = graphs_.Zero();
    return kErrNone;
  }
  if (graphs_.Count() < 2) {
    graphCursor_ = graphs_.Zero();
    external_ = externalEnd_ = nullptr;
  } else {
    SeekExternalList(graphs_.First()->next);
    if (graphCursor_ == graphs_.Zero()) step_ = Step::kSimpleInternal;
  }
  // A group that is empty or starts with a shortcut has no edges to put before the external ones,
  // so the walk starts with those: group S1, S2 and external x give x, S1, S2.
  if (internal_ != internalEnd_ && internal_->element.GetShortcutLevel() == 0) return kErrNone;
  step_ = graphCursor_ != graphs_.Zero() ? Step::kExternal : Step::kSimpleInternal;
  return kErrNone;
}

// Next leaves kSwitchingInternal as soon as the group ends, so an internal cursor at its end
// really is the end of the walk, with no external edges still to come.
bool EdgeIterator::HasNext() const {
  if (step_ == Step::kExternal) return graphCursor_ != nullptr && graphCursor_ != graphs_.Zero();
  return internal_ != internalEnd_;
}

void EdgeIterator::Next(const Edge** edge) {
  if (step_ == Step::kExternal) {
    *edge = &external_->element;
    // Taken before the cursor moves on, so that GetCurrentGraph names the graph that keeps the
    // edge just handed out.
    currentGraph_ = graphCursor_->element;
    external_ = external_->next;
    if (external_ == externalEnd_) {
      SeekExternalList(graphCursor_->next);
      if (graphCursor_ == graphs_.Zero()) step_ = Step::kSimpleInternal;
    }
    return;
  }
  *edge = &internal_->element;
  currentGraph_ = GetFirstGraph();
  internal_ = internal_->next;
  // Looks one edge ahead. For group a, b, S and external x, handing out b leaves the cursor on S,
  // the step turns to kExternal, x follows, and S comes last from the cursor that waited there.
  if (step_ == Step::kSwitchingInternal &&
      (internal_ == internalEnd_ || internal_->element.GetShortcutLevel() != 0)) {
    step_ = graphs_.Count() < 2 ? Step::kSimpleInternal : Step::kExternal;
    if (step_ == Step::kExternal && graphCursor_ == graphs_.Zero()) step_ = Step::kSimpleInternal;
  }
}

ErrorType EdgeIterator::Find(const Edge& record, const Edge** out, uint16_t* index, uint16_t* level_index) {
  // Target, weight, direction and shortcut level identify the edge here.
  const auto matches = [](const Edge& stored, const Edge& wanted) {
    // The other weights and the reversed bit are not compared, so parallel edges that agree in
    // these four values count as the same edge.
    return stored.target == wanted.target && stored.weight == wanted.weight &&
           stored.GetDirection() == wanted.GetDirection() && stored.GetShortcutLevel() == wanted.GetShortcutLevel();
  };
  return FindRecord(this, record, matches, out, index, level_index);
}

ErrorType EdgeIterator::Find(uint16_t index, const Edge** out) { return FindAtPosition(this, index, 0, out); }

ErrorType EdgeIterator::Find(uint16_t index, uint8_t level, const Edge** out) {
  return FindAtPosition(this, index, level, out);
}

const Edge* EdgeIterator::GroupEdgeAt(const LeafGraph::Node& record, uint16_t index, uint8_t level) {
  if (record.edgeCount == 0) return nullptr;
  // The group is a stretch of a longer list with lastEdge included, so its end is the node behind
  // lastEdge. The count is tested first because an empty group has no last edge to follow.
  LeafGraph::EdgeNode* end = record.lastEdge->next;
  LeafGraph::EdgeNode* at = LeafGraph::SeekLevel(record, record.firstEdge, end, level);
  for (uint32_t position = 0; at != end; at = at->next, ++position) {
    if (position == index) return &at->element;
  }
  return nullptr;
}

ErrorType EdgeIterator::LevelIndexOfEdge(const Edge* edge, uint16_t* count) {
  if (edge == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  return PositionOfEdge(this, edge, count);
}

// Searches from the target's side with a second iterator of the same profile and load flags. Its
// references end on return, so only the position and the tainted bit leave this method, never the
// found edge.
ErrorType EdgeIterator::GetInfoFromEdgeTarget(const Edge* edge, uint16_t* index, bool* tainted) {
  LeafGraph* own = GetFirstGraph();
  if (edge == nullptr || own == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  EdgeIterator other;
  ErrorType error_ck = other.Prepare(edge->target, own->GetProfile(), loadFlags_);
  if (error_ck != kErrNone) return error_ck;
  Edge record;
  if (edge->twin != nullptr) {
    record = *edge->twin;
  } else {
    // Without a twin the reverse is built: an edge from A to B with direction 1 and weight 40 is
    // sought at B as target A, direction 2, weight 40. This takes node_ as the edge's start, so
    // the edge must belong to the prepared node.
    record = *edge;
    record.target = node_;
    record.SetDirection(Edge::SwapDirection(edge->GetDirection()));
  }
  const Edge* found = nullptr;
  uint16_t level_index = 0;
  error_ck = other.Find(record, &found, index, &level_index);
  if (error_ck != kErrNone) return error_ck;
  if (tainted != nullptr) *tainted = (other.GetNodeRecord().flags & LeafGraph::kTainted) != 0;
  return kErrNone;
}

}  // namespace graph
}  // namespace map
}  // namespace libqeld
