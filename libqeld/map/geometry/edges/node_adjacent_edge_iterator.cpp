#include "libqeld/map/geometry/edges/node_adjacent_edge_iterator.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace map {
namespace geometry {
namespace edges {

template <bool A, bool B, bool D>
NodeAdjacentEdgeIterator<A, B, D>::NodeAdjacentEdgeIterator()
    : node_index_(NodeId::kInvalidNodeIndex),
      leaf_(),
      node_(),
      position_(nullptr),
      decoder_leaf_id_(NodeId::kInvalidLeafId),
      kept_records_(),
      kept_lookup_(0),
      kept_read_(0),
      layer_(nullptr),
      loi_(nullptr) {}

template <bool A, bool B, bool D>
NodeAdjacentEdgeIterator<A, B, D>::~NodeAdjacentEdgeIterator() {
  delete loi_;
}

template <bool A, bool B, bool D>
ErrorType NodeAdjacentEdgeIterator<A, B, D>::Construct(RoadMapLayerInterface* layer) {
  ErrorType error_ck = leaves_.Construct();
  if (error_ck == kErrNone) error_ck = decoder_.Construct(layer);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  layer_ = layer;
  position_ = leaves_.Zero();
  return kErrNone;
}

template <bool A, bool B, bool D>
ErrorType NodeAdjacentEdgeIterator<A, B, D>::Prepare(const QuadTreeLeaf& leaf) {
  leaf_ = leaf;
  decoder_leaf_id_ = leaf.leafId;
  kept_.reset();
  ErrorType error_ck = decoder_.Prepare(leaf);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

template <bool A, bool B, bool D>
ErrorType NodeAdjacentEdgeIterator<A, B, D>::Prepare(uint32_t leaf_id) {
  QuadTreeLeaf leaf;
  ErrorType error_ck = layer_ == nullptr ? kErrNotInitialized : layer_->FindLeaf(&loi_, leaf_id, &leaf);
  if (error_ck == kErrNone) error_ck = Prepare(leaf);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

template <bool A, bool B, bool D>
ErrorType NodeAdjacentEdgeIterator<A, B, D>::Begin(uint32_t node_index, bool no_leaf_list) {
  if (layer_ == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  node_index_ = node_index;
  leaves_.Clear();
  position_ = leaves_.Zero();
  kept_.reset();
  ErrorType error_ck = decoder_.GetNodeData(node_index, &node_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (!no_leaf_list) {
    error_ck = leaves_.PushBack(LeafNeighbour{leaf_.leafId, kLevelMaskAll});
    if (error_ck == kErrNone && node_.hasOverlaps) {
      SharedNeighbourList overlaps;
      error_ck = decoder_.GetNodeOverlaps(node_index, &overlaps);
      for (auto* entry = error_ck == kErrNone ? overlaps->First() : nullptr;
           entry != nullptr && entry != overlaps->Zero() && error_ck == kErrNone; entry = entry->next) {
        error_ck = leaves_.PushBack(entry->element);
      }
    }
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    position_ = leaves_.First();
  }
  error_ck = no_leaf_list ? decoder_.Begin(kLevelMaskAll, 0) : BeginLeaf();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

template <bool A, bool B, bool D>
ErrorType NodeAdjacentEdgeIterator<A, B, D>::BeginLeaf() {
  kept_.reset();
  if (A && !B) {
    std::shared_ptr<const KeptEdgeLeaf> kept = layer_->FindKeptLeaf(decoder_.GetLeaf(), D);
    // With the leaf's own table, the tables it looks up fit the decoder's
    // cache together: once looked up they stay, so looking them up again
    // (LeaveKeptLeaf) loads nothing.
    if (kept != nullptr && kept->ServesWalks() &&
        kept->LookedUpLeaves().size() < Decoder::kLeafInformationCacheSize) {
      // The decoder's Begin (the leaf's street ids among others) ended
      // cleanly when the leaf was kept and would again: it is left for when
      // the decoder reads the leaf.
      kept->AtNode(leaf_.leafId, node_index_, &kept_records_);
      kept_lookup_ = 0;
      kept_read_ = 0;
      kept_ = std::move(kept);
      return kErrNone;
    }
  }
  return decoder_.Begin(kLevelMaskAll, 0);
}

template <bool A, bool B, bool D>
ErrorType NodeAdjacentEdgeIterator<A, B, D>::NextKept(Edge* edge) {
  // The node's records in order: those that start at it, merged with the
  // others.
  KeptEdgeLeaf::NodeRecords& left = kept_records_;
  uint32_t record = kept_->Count();
  if (left.firstSource != left.endSource && (left.firstEnd == left.endEnd || left.firstSource < *left.firstEnd)) {
    record = left.firstSource++;
  } else if (left.firstEnd != left.endEnd) {
    record = *left.firstEnd++;
  }
  // A table not cached is loaded here, where decoding loads it, with the
  // same reports.
  const std::vector<KeptEdgeLeaf::Lookup>& lookups = kept_->Lookups();
  for (; kept_lookup_ < lookups.size() && lookups[kept_lookup_].record <= record; ++kept_lookup_) {
    LeafSharedInformation* information = nullptr;
    const ErrorType error_ck = decoder_.GetLeafInformation(lookups[kept_lookup_].leafId, &information, true);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  if (record == kept_->Count()) {
    kept_read_ = record;
    return kErrIteratorEnd;
  }
  kept_read_ = record + 1;
  const ErrorType error_ck = kept_->Fill(record, D, edge);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

template <bool A, bool B, bool D>
ErrorType NodeAdjacentEdgeIterator<A, B, D>::LeaveKeptLeaf(Edge* edge) {
  const uint32_t read = kept_read_;
  kept_.reset();
  // Reading the records again looks up the same tables again, all cached
  // (see BeginLeaf), which leaves the cache's order as it was.
  ErrorType error_ck = decoder_.Begin(kLevelMaskAll, 0);
  for (uint32_t i = 0; error_ck == kErrNone && i < read; ++i) error_ck = decoder_.Next(edge);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

template <bool A, bool B, bool D>
ErrorType NodeAdjacentEdgeIterator<A, B, D>::Next(Edge* edge) {
  for (;;) {
    if (position_ == nullptr || position_ == leaves_.Zero()) return kErrIteratorEnd;
    ErrorType error_ck = kErrNone;
    // An edge without room for every edge of the leaf gets what decoding
    // gives it.
    if (kept_ != nullptr && kept_->MaxFullPointCount() > edge->GetCapacity()) error_ck = LeaveKeptLeaf(edge);
    if (error_ck == kErrNone) error_ck = kept_ != nullptr ? NextKept(edge) : decoder_.Next(edge);
    if (error_ck == kErrNone) {
      if (kept_ != nullptr || IsNode(edge->source) || IsNode(edge->target)) return kErrNone;
      continue;
    }
    if (error_ck != kErrIteratorEnd) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    position_ = position_->next;
    if (position_ == leaves_.Zero()) return kErrIteratorEnd;
    decoder_leaf_id_ = position_->element.leafId;
    kept_.reset();
    error_ck = decoder_.Prepare(position_->element.leafId);
    if (error_ck == kErrNone) error_ck = BeginLeaf();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
}

template <bool A, bool B, bool D>
ErrorType NodeAdjacentEdgeIterator<A, B, D>::NextInLeafFromNode(Edge* edge) {
  if (decoder_leaf_id_ != leaf_.leafId) {
    // Next has moved on: back to the own leaf, which is the list's first
    // entry while the list is not done.
    ErrorType error_ck = decoder_.Prepare(leaf_);
    if (error_ck == kErrNone) error_ck = decoder_.Begin(kLevelMaskAll, 0);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    decoder_leaf_id_ = leaf_.leafId;
    if (position_ != nullptr && position_ != leaves_.Zero()) position_ = leaves_.First();
  } else if (kept_ != nullptr) {
    // Next took the own leaf's edges from the kept leaf.
    const ErrorType error_ck = LeaveKeptLeaf(edge);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  kept_.reset();
  for (;;) {
    ErrorType error_ck = decoder_.Next(edge);
    if (error_ck == kErrIteratorEnd) return error_ck;
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (IsNode(edge->source) || edge->source.GetNodeIndex() > node_index_) return kErrNone;
  }
}

template <bool A, bool B, bool D>
void NodeAdjacentEdgeIterator<A, B, D>::PutAside() {
  kept_.reset();
  leaves_.Clear();
  position_ = leaves_.Zero();
  decoder_.KeepQuietLeafInformation();
}

template <bool A, bool B, bool D>
NodeId NodeAdjacentEdgeIterator<A, B, D>::GetNodeId() const {
  NodeId id;
  if (layer_ == nullptr) return id;
  if (id.Set(node_index_, leaf_.leafId, layer_->GetMapId()) != kErrNone) return NodeId();
  return id;
}

template class NodeAdjacentEdgeIterator<true, true, false>;
template class NodeAdjacentEdgeIterator<true, false, true>;
template class NodeAdjacentEdgeIterator<true, false, false>;

}  // namespace edges
}  // namespace geometry
}  // namespace map
}  // namespace libqeld
