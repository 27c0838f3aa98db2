#include "libqeld/map/graph/edge_iterator.h"

#include "libqeld/debug/error_line.h"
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

ErrorType EdgeIterator::Prepare(const NodeId& node, Profile profile, uint8_t load_flags) {
  Reset();
  if (load_flags == 0) return kErrArgument;
  ErrorType error_ck = graphs_.Zero() == nullptr ? graphs_.Construct() : kErrNone;
  node_ = node;
  LeafGraph* graph = nullptr;
  LeafGraphManager* manager = LeafGraphManager::GetInstance();
  if (error_ck == kErrNone && manager == nullptr) error_ck = kErrNoMemory;
  if (error_ck == kErrNone) {
    error_ck = manager->GetGraph(node.GetLeafId(), node.GetMapId(), profile, load_flags, &graph);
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
  if (error_ck != kErrNone) {
    Reset();
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  loadFlags_ = load_flags;
  return kErrNone;
}

void EdgeIterator::SeekExternalList(GraphList::Node* from) {
  for (graphCursor_ = from; graphCursor_ != graphs_.Zero(); graphCursor_ = graphCursor_->next) {
    const LeafGraph::ExternalList* list = graphCursor_->element->FindExternalEdges(node_);
    if (list != nullptr && !list->IsEmpty()) {
      external_ = list->First();
      externalEnd_ = list->Zero();
      return;
    }
  }
  external_ = externalEnd_ = nullptr;
}

ErrorType EdgeIterator::Begin(uint8_t level) {
  LeafGraph* own = GetFirstGraph();
  if (own == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  step_ = Step::kSwitchingInternal;
  currentGraph_ = own;
  ErrorType error_ck = own->GetNodeEdgeGroup(node_, &internal_);
  if (error_ck == kErrNone) error_ck = own->GetNodeEdgeGroupEnd(node_, &internalEnd_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (level > 0) {
    while (internal_ != internalEnd_ && internal_->element.GetLevel() < level) internal_ = internal_->next;
    step_ = Step::kSimpleInternal;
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
  if (internal_ != internalEnd_ && internal_->element.GetShortcutLevel() == 0) return kErrNone;
  step_ = graphCursor_ != graphs_.Zero() ? Step::kExternal : Step::kSimpleInternal;
  return kErrNone;
}

bool EdgeIterator::HasNext() const {
  if (step_ == Step::kExternal) return graphCursor_ != nullptr && graphCursor_ != graphs_.Zero();
  return internal_ != internalEnd_;
}

void EdgeIterator::Next(const Edge** edge) {
  if (step_ == Step::kExternal) {
    *edge = &external_->element;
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
  if (step_ == Step::kSwitchingInternal &&
      (internal_ == internalEnd_ || internal_->element.GetShortcutLevel() != 0)) {
    step_ = graphs_.Count() < 2 ? Step::kSimpleInternal : Step::kExternal;
    if (step_ == Step::kExternal && graphCursor_ == graphs_.Zero()) step_ = Step::kSimpleInternal;
  }
}

ErrorType EdgeIterator::Find(const Edge& record, const Edge** out, uint16_t* index, uint16_t* level_index) {
  ErrorType error_ck = Begin(0);
  if (error_ck != kErrNone) return error_ck;
  uint16_t position = 0;
  uint16_t level_position = 0;
  while (HasNext()) {
    const Edge* stored = nullptr;
    Next(&stored);
    if (record.GetLevel() < stored->GetLevel()) return kErrNotFound;
    if (record.GetLevel() != stored->GetLevel()) {
      ++position;
      continue;
    }
    if (stored->target == record.target && stored->weight == record.weight &&
        stored->GetDirection() == record.GetDirection() &&
        stored->GetShortcutLevel() == record.GetShortcutLevel()) {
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

ErrorType EdgeIterator::Find(uint16_t index, const Edge** out) { return Find(index, 0, out); }

ErrorType EdgeIterator::Find(uint16_t index, uint8_t level, const Edge** out) {
  ErrorType error_ck = Begin(level);
  if (error_ck != kErrNone) return error_ck;
  for (uint32_t position = 0; HasNext(); ++position) {
    const Edge* stored = nullptr;
    Next(&stored);
    if (position == index) {
      *out = stored;
      return kErrNone;
    }
  }
  return kErrNotFound;
}

ErrorType EdgeIterator::LevelIndexOfEdge(const Edge* edge, uint16_t* count) {
  if (edge == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  ErrorType error_ck = Begin(static_cast<uint8_t>(edge->GetLevel()));
  if (error_ck != kErrNone) return error_ck;
  for (uint16_t position = 0; HasNext(); ++position) {
    const Edge* stored = nullptr;
    Next(&stored);
    if (stored == edge) {
      *count = position;
      return kErrNone;
    }
  }
  return kErrNotFound;
}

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
