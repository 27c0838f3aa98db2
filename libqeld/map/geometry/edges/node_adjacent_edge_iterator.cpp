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
  error_ck = decoder_.Begin(kLevelMaskAll, 0);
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
    ErrorType error_ck = decoder_.Next(edge);
    if (error_ck == kErrNone) {
      if (IsNode(edge->source) || IsNode(edge->target)) return kErrNone;
      continue;
    }
    if (error_ck != kErrIteratorEnd) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    position_ = position_->next;
    if (position_ == leaves_.Zero()) return kErrIteratorEnd;
    decoder_leaf_id_ = position_->element.leafId;
    error_ck = decoder_.Prepare(position_->element.leafId);
    if (error_ck == kErrNone) error_ck = decoder_.Begin(kLevelMaskAll, 0);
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
  }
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
