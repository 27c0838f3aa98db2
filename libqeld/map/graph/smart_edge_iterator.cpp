#include "libqeld/map/graph/smart_edge_iterator.h"

#include <atomic>

#include "libqeld/debug/error_line.h"
#include "libqeld/map/graph/edge_walk.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/map/units.h"

namespace libqeld {
namespace map {
namespace graph {

namespace {

// SmartEdgeIterator::SetPlainPrepares.
std::atomic<bool> g_plain_prepares{false};

// Whether the stored edge (of `graph`) has neighbour paths in its own
// direction: its path list, or with extended data the list of its side.
bool HasNeighbourPaths(const Edge& edge, const LeafGraph* graph) {
  uintptr_t paths = edge.data;
  if (graph != nullptr && graph->HasData(LeafGraph::kExtendedData) && edge.GetLevel() == 0 && paths != 0) {
    const ExtendedEdge* extended = reinterpret_cast<const ExtendedEdge*>(paths);
    paths = reinterpret_cast<uintptr_t>(edge.IsReversed() ? extended->backwardPaths : extended->forwardPaths);
  }
  return paths != 0;
}

}  // namespace

// --- NodeHandle --------------------------------------------------------------

SmartEdgeIterator::NodeHandle::NodeHandle()
    : nodeRecord(),
      ownGraph(nullptr),
      currentGraph_(nullptr),
      overlapGraphs_(nullptr),
      loadFlags_(0),
      internal_(nullptr),
      internalEnd_(nullptr),
      overlapCursor_(nullptr),
      external_(nullptr),
      externalEnd_(nullptr),
      step_(Step::kSimpleInternal) {}

SmartEdgeIterator::NodeHandle::~NodeHandle() { Reset(); }

void SmartEdgeIterator::NodeHandle::Reset() {
  if (ownGraph != nullptr) ownGraph->Release();
  if (overlapGraphs_ != nullptr) {
    for (LeafGraph* graph : *overlapGraphs_) graph->Release();
    delete overlapGraphs_;
  }
  node = NodeId();
  nodeRecord = LeafGraph::Node();
  ownGraph = nullptr;
  overlapGraphs_ = nullptr;
  loadFlags_ = 0;
  ClearWalk();
}

ErrorType SmartEdgeIterator::NodeHandle::Construct(const NodeId& at, Profile profile, uint8_t load_flags) {
  if (load_flags == 0 || profile == Profile::kNone) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  if (ownGraph != nullptr || overlapGraphs_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  node = at;
  loadFlags_ = load_flags;
  LeafGraphManager* manager = LeafGraphManager::GetInstance();
  ErrorType error_ck = manager == nullptr ? kErrNoMemory
                                          : manager->GetGraph(at.GetLeafId(), at.GetMapId(), profile, load_flags,
                                                              &ownGraph);
  if (error_ck == kErrNone) error_ck = ownGraph->GetNodeRecord(at, &nodeRecord);
  if (error_ck == kErrNone && (nodeRecord.flags & LeafGraph::kHasOverlaps) != 0 &&
      (load_flags & LeafGraph::kBaseGraph) != 0) {
    overlapGraphs_ = new GraphList();
    error_ck = overlapGraphs_ == nullptr ? kErrNoMemory : overlapGraphs_->Construct();
    const LeafGraph::NeighbourList* overlaps = ownGraph->FindOverlaps(at.GetNodeIndex());
    if (error_ck == kErrNone && overlaps != nullptr) {
      for (const geometry::LeafNeighbour& neighbour : *overlaps) {
        LeafGraph* graph = nullptr;
        error_ck = manager->GetGraph(neighbour.leafId, at.GetMapId(), ownGraph->GetProfile(), load_flags, &graph);
        if (error_ck == kErrNone) {
          error_ck = overlapGraphs_->PushBack(graph);
          if (error_ck != kErrNone) graph->Release();
        }
        if (error_ck != kErrNone) break;
      }
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

bool SmartEdgeIterator::NodeHandle::MoveTo(const NodeId& at, Profile profile, uint8_t load_flags) {
  if (ownGraph == nullptr || overlapGraphs_ != nullptr) return false;
  const LeafGraph::Node* record =
      LeafGraphManager::GetInstance()->RecordOnMostRecentGraph(ownGraph, at, profile, load_flags);
  if (record == nullptr) return false;
  node = at;
  nodeRecord = *record;
  loadFlags_ = load_flags;
  ClearWalk();
  return true;
}

void SmartEdgeIterator::NodeHandle::MoveOnto(LeafGraph* held, const NodeId& at, const LeafGraph::Node& record,
                                             uint8_t load_flags) {
  ownGraph = held;
  node = at;
  nodeRecord = record;
  loadFlags_ = load_flags;
  ClearWalk();
}

void SmartEdgeIterator::NodeHandle::ClearWalk() {
  currentGraph_ = nullptr;
  internal_ = nullptr;
  internalEnd_ = nullptr;
  overlapCursor_ = nullptr;
  external_ = nullptr;
  externalEnd_ = nullptr;
  step_ = Step::kSimpleInternal;
}

void SmartEdgeIterator::NodeHandle::SeekExternalList(GraphList::Node* from) {
  overlapCursor_ = graph::SeekExternalList(from, overlapGraphs_->Zero(), node, &external_, &externalEnd_);
}

ErrorType SmartEdgeIterator::NodeHandle::Begin(uint8_t level) {
  if (ownGraph == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  // The record was read from the graph the handle holds.
  internal_ = ownGraph->GroupBegin(nodeRecord);
  internalEnd_ = ownGraph->GroupEnd(nodeRecord);
  if (overlapGraphs_ != nullptr) SeekExternalList(overlapGraphs_->First());
  step_ = Step::kSwitchingInternal;
  currentGraph_ = nullptr;
  if (level > 0) {
    internal_ = LeafGraph::SeekLevel(nodeRecord, internal_, internalEnd_, level);
    step_ = Step::kSimpleInternal;
    // Only internal edges of that level and above.
    if (overlapGraphs_ != nullptr) overlapCursor_ = overlapGraphs_->Zero();
    return kErrNone;
  }
  if (internal_ == internalEnd_ || internal_->element.GetLevel() != 0) {
    step_ = ExternalTest() ? Step::kExternal : Step::kSimpleInternal;
  }
  return kErrNone;
}

ErrorType SmartEdgeIterator::NodeHandle::Find(const Edge& record, const Edge** out, uint16_t* index,
                                              uint16_t* level_index) {
  // Every field but data and twin identifies the edge here.
  const auto matches = [](const Edge& stored, const Edge& wanted) { return stored.SameValues(wanted); };
  return FindRecord(this, record, matches, out, index, level_index);
}

ErrorType SmartEdgeIterator::NodeHandle::Find(uint16_t index, uint8_t level, const Edge** out) {
  return FindAtPosition(this, index, level, out);
}

ErrorType SmartEdgeIterator::NodeHandle::LevelIndexOfEdge(const Edge* edge, uint16_t* count) {
  return PositionOfEdge(this, edge, count);
}

bool SmartEdgeIterator::NodeHandle::FindTwinInOwnGraph(const Edge* edge, uint16_t* index, bool* has_paths) const {
  // Only an edge of this handle's own graph whose target is in the same
  // leaf: its twin then sits in the target's group of the same graph, whose
  // level-0 edges come first in the target's iteration, so the first edge
  // there with the twin's values is the one the full lookup below finds,
  // without building an iterator (and loading graphs) for the target.
  if (edge->twin == nullptr || ownGraph == nullptr || currentGraph_ != ownGraph || edge->GetLevel() != 0 ||
      edge->twin->target != node || !node.IsInSameLeaf(edge->target)) {
    return false;
  }
  const LeafGraph::Node* record = ownGraph->FindNodeRecord(edge->target);
  if (record == nullptr || record->edgeCount == 0) return false;
  const Edge& wanted = *edge->twin;
  uint16_t position = 0;
  const LeafGraph::EdgeNode* end = record->lastEdge->next;
  for (const LeafGraph::EdgeNode* at = record->firstEdge; at != end; at = at->next) {
    const Edge& stored = at->element;
    if (stored.GetLevel() != 0) return false;
    if (stored.SameValues(wanted)) {
      *index = position;
      if (has_paths != nullptr) *has_paths = HasNeighbourPaths(stored, ownGraph);
      return true;
    }
    ++position;
  }
  return false;
}

ErrorType SmartEdgeIterator::NodeHandle::GetInfoFromEdgeTarget(const Edge* edge, uint16_t* index, bool* has_paths) {
  if (FindTwinInOwnGraph(edge, index, has_paths)) return kErrNone;
  SmartEdgeIterator other;
  ErrorType error_ck = other.Construct();
  if (error_ck == kErrNone) error_ck = other.Prepare(edge->target, ownGraph->GetProfile(), loadFlags_, false);
  if (error_ck != kErrNone) return error_ck;
  Edge record;
  if (edge->twin != nullptr) {
    record = *edge->twin;
  } else {
    record = *edge;
    record.target = node;
    if (edge->GetShortcutLevel() == 0) record.SetReversed(!edge->IsReversed());
    record.SetDirection(Edge::SwapDirection(edge->GetDirection()));
    record.SetTollDirection(Edge::SwapDirection(edge->GetTollDirection()));
  }
  const Edge* found = nullptr;
  uint16_t level_index = 0;
  NodeHandle* handle = other.HandleOfMap(record.target.GetMapId());
  if (handle == nullptr) return kErrNotFound;
  error_ck = handle->Find(record, &found, index, &level_index);
  if (error_ck != kErrNone) return error_ck;
  if (has_paths != nullptr) *has_paths = HasNeighbourPaths(*found, handle->GetCurrentGraph());
  return kErrNone;
}

// --- SmartEdgeIterator ---------------------------------------------------------

SmartEdgeIterator::SmartEdgeIterator()
    : handles_(nullptr), currentHandle_(nullptr), lastHandle_(nullptr), spare_(nullptr), outer_(Outer::kBaseGraph) {}

SmartEdgeIterator::~SmartEdgeIterator() {
  RemoveHandles();
  delete spare_;
  delete handles_;
}

ErrorType SmartEdgeIterator::Construct() {
  if (handles_ != nullptr) return kErrNone;
  handles_ = new HandleList();
  ErrorType error_ck = handles_ == nullptr ? kErrNoMemory : handles_->Construct();
  if (error_ck != kErrNone) {
    delete handles_;
    handles_ = nullptr;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

void SmartEdgeIterator::SpareOrDelete(NodeHandle* handle) {
  // One emptied handle is kept for the next Prepare: a search prepares its
  // iterators once per node it expands.
  if (spare_ == nullptr) {
    handle->Reset();
    spare_ = handle;
  } else {
    delete handle;
  }
}

void SmartEdgeIterator::RemoveHandles() {
  if (handles_ == nullptr) return;
  for (NodeHandle* handle : *handles_) SpareOrDelete(handle);
  handles_->Clear();
  currentHandle_ = handles_->Zero();
  lastHandle_ = nullptr;
}

void SmartEdgeIterator::EmptyHandlesKeepingFirst() {
  // The graphs are let go in list order, as RemoveHandles does.
  handles_->First()->element->Reset();
  while (handles_->Count() > 1) {
    HandleList::Node* second = handles_->First()->next;
    NodeHandle* handle = second->element;
    handles_->Unlink(second);
    SpareOrDelete(handle);
  }
  currentHandle_ = handles_->Zero();
  lastHandle_ = nullptr;
}

ErrorType SmartEdgeIterator::AppendHandle(const NodeId& node, Profile profile, uint8_t load_flags) {
  NodeHandle* handle = spare_;
  spare_ = nullptr;
  if (handle == nullptr) handle = new NodeHandle();
  ErrorType error_ck = handle == nullptr ? kErrNoMemory : handles_->PushBack(handle);
  if (error_ck != kErrNone) {
    delete handle;
    return error_ck;
  }
  return handle->Construct(node, profile, load_flags);
}

ErrorType SmartEdgeIterator::Prepare(const NodeId& node, Profile profile, uint8_t load_flags,
                                     bool with_border_handles) {
  if (handles_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  if (profile == Profile::kNone || load_flags == 0) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // The one handle of the last Prepare moves to the node when the manager
  // would hand it the same graph again (the node's leaf, the cache's most
  // recently used graph, the sets loaded): no manager call, no reference
  // given back and taken again. A border node that wants the neighbouring
  // maps' handles is prepared in full.
  if (handles_->Count() == 1 && handles_->First()->element->MoveTo(node, profile, load_flags) &&
      !(with_border_handles && (handles_->First()->element->nodeRecord.flags & LeafGraph::kBorder) != 0)) {
    currentHandle_ = handles_->First();
    lastHandle_ = currentHandle_->element;
    return kErrNone;
  }
  ErrorType error_ck = kErrNone;
  if (!handles_->IsEmpty() && !g_plain_prepares.load(std::memory_order_relaxed)) {
    // No list place given back and taken again per prepare.
    EmptyHandlesKeepingFirst();
    error_ck = handles_->First()->element->Construct(node, profile, load_flags);
  } else {
    RemoveHandles();
    error_ck = AppendHandle(node, profile, load_flags);
  }
  if (error_ck == kErrNone && with_border_handles &&
      (handles_->First()->element->nodeRecord.flags & LeafGraph::kBorder) != 0) {
    error_ck = CreateHandlesForBorderCountries(node, profile, load_flags);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  currentHandle_ = handles_->First();
  lastHandle_ = currentHandle_->element;
  return kErrNone;
}

bool SmartEdgeIterator::PrepareOnGraph(LeafGraph* held, const NodeId& node, Profile profile, uint8_t load_flags) {
  if (handles_ == nullptr || handles_->IsEmpty() || held == nullptr) return false;
  NodeHandle* first = handles_->First()->element;
  if (handles_->Count() == 1 && first->MoveTo(node, profile, load_flags)) {
    currentHandle_ = handles_->First();
    lastHandle_ = first;
    return true;
  }
  const LeafGraph::Node* record =
      LeafGraphManager::GetInstance()->RecordOnMostRecentGraph(held, node, profile, load_flags);
  if (record == nullptr) return false;
  // The reference is taken before the handles let go: `held` may be theirs.
  const LeafGraph::Node copy = *record;
  held->AddRef();
  EmptyHandlesKeepingFirst();
  first->MoveOnto(held, node, copy, load_flags);
  currentHandle_ = handles_->First();
  lastHandle_ = first;
  return true;
}

void SmartEdgeIterator::SetPlainPrepares(bool plain) { g_plain_prepares.store(plain, std::memory_order_relaxed); }

ErrorType SmartEdgeIterator::FindBorderCandidates(int32_t x, int32_t y, uint32_t radius, NodeId* out,
                                                  uint32_t* count) {
  BorderNodeCandidate candidates[kBorderCandidateCount];
  const uint32_t capacity = kBorderCandidateCount;
  units::Point2D point;
  point.x = x;
  point.y = y;
  *count = 0;
  uint32_t found = 0;
  const ErrorType error_ck = LeafGraphManager::GetInstance()->GetMapManager()->FindBorderSnapCandidates(
      point, &radius, candidates, &capacity, &found);
  if (error_ck != kErrNone) return error_ck;
  for (uint32_t i = 0; i < found && i < kBorderCandidateCount; ++i) out[i] = candidates[i].nodeId;
  *count = found < kBorderCandidateCount ? found : kBorderCandidateCount;
  return kErrNone;
}

ErrorType SmartEdgeIterator::CreateHandlesForBorderCountries(const NodeId& node, Profile profile,
                                                             uint8_t load_flags) {
  LeafGraphManager* manager = LeafGraphManager::GetInstance();
  int32_t x = 0;
  int32_t y = 0;
  ErrorType error_ck = manager == nullptr ? kErrNoMemory : manager->GetJunctionPoint(node, &x, &y);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const uint32_t metres = kBorderRadiusMeters;
  uint32_t radius = units::MetersToUnitsAtLatitude(&metres, &y);
  NodeId candidates[kBorderCandidateCount];
  uint32_t count = 0;
  error_ck = FindBorderCandidates(x, y, radius, candidates, &count);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (count == 0) {
    QELD_ERROR_LINE(kErrSmartEdgeIteratorNoBorderCandidatesFound);
    return kErrSmartEdgeIteratorNoBorderCandidatesFound;
  }
  for (uint32_t i = 0; i < count && i < kBorderCandidateCount; ++i) {
    const NodeId& candidate = candidates[i];
    if (candidate.GetMapId() == node.GetMapId()) continue;
    error_ck = AppendHandle(candidate, profile, load_flags);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType SmartEdgeIterator::Begin(uint8_t level) {
  if (handles_ == nullptr || handles_->IsEmpty()) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  for (NodeHandle* handle : *handles_) {
    const ErrorType error_ck = handle->Begin(level);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  NodeHandle* first = handles_->First()->element;
  if (level == 0) {
    outer_ = Outer::kBaseGraph;
    currentHandle_ = first->HasBaseGraphEdge() ? handles_->First() : handles_->Zero();
    if (!AtEnd()) {
      lastHandle_ = currentHandle_->element;
      return kErrNone;
    }
  }
  outer_ = Outer::kHnrGraph;
  currentHandle_ = first->HasNext() ? handles_->First() : handles_->Zero();
  lastHandle_ = AtEnd() ? first : currentHandle_->element;
  return kErrNone;
}

SmartEdgeIterator::NodeHandle* SmartEdgeIterator::HandleOfMap(uint16_t map_id) const {
  if (handles_ == nullptr) return nullptr;
  for (NodeHandle* handle : *handles_) {
    if (handle->node.GetMapId() == map_id) return handle;
  }
  return nullptr;
}

ErrorType SmartEdgeIterator::Find(const Edge& record, const Edge** out, uint16_t* index, uint16_t* level_index) {
  NodeHandle* handle = HandleOfMap(record.target.GetMapId());
  if (handle == nullptr) return kErrNotFound;
  return handle->Find(record, out, index, level_index);
}

ErrorType SmartEdgeIterator::Find(uint16_t index, uint8_t level, uint16_t map_id, const Edge** out) {
  NodeHandle* handle = HandleOfMap(map_id);
  if (handle == nullptr) return kErrNotFound;
  return handle->Find(index, level, out);
}

ErrorType SmartEdgeIterator::LevelIndexOfEdge(const Edge* edge, uint16_t* count) {
  if (edge == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  NodeHandle* handle = HandleOfMap(edge->target.GetMapId());
  if (handle == nullptr) return kErrNotFound;
  return handle->LevelIndexOfEdge(edge, count);
}

ErrorType SmartEdgeIterator::GetInfoFromEdgeTarget(const Edge* edge, uint16_t* index, bool* has_paths) {
  if (edge == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  NodeHandle* handle = HandleOfMap(edge->target.GetMapId());
  if (handle == nullptr) return kErrNotFound;
  return handle->GetInfoFromEdgeTarget(edge, index, has_paths);
}

ErrorType SmartEdgeIterator::GetBorderIdList(container::List<NodeId>* out) const {
  if (out->Zero() == nullptr) {
    const ErrorType error_ck = out->Construct();
    if (error_ck != kErrNone) return error_ck;
  }
  out->Clear();
  if (handles_ == nullptr || handles_->IsEmpty()) return kErrNone;
  for (HandleList::Node* node = handles_->First()->next; node != handles_->Zero(); node = node->next) {
    const ErrorType error_ck = out->PushBack(node->element->node);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

}  // namespace graph
}  // namespace map
}  // namespace libqeld
