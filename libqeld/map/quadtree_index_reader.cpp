/*
 * Searches a quadtree depth first from the stream's current position and collects the leaves whose
 * boxes meet a query. Both public walks go through Start, which sets a node budget, and then the
 * recursive Walk, which reads a node, tests its box and tag, and either hands a leaf to the leaf
 * set or seeks to the children. Boxes are not stored but derived from the parent's on the way
 * down, so the caller's box must belong to the starting node.
 */
#include "libqeld/map/quadtree_index_reader.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/map/base_quadtree_node.h"
#include "libqeld/map/leaf_set.h"
#include "libqeld/map/quadtree_reader.h"

namespace libqeld {
namespace map {

// For tag 0x3000 the level is 3 and bits 3 to 8 are tried: mask 0x0020 (bit 5) matches, mask
// 0x0004 (bit 2) does not.
bool QuadtreeIndexReader::IsCandidate(uint16_t tag, uint16_t mask) {
  const uint32_t level = tag >> 12;
  if (level == 9) return false;
  // Bits L to 8 of the mask; from L above 9 on, bits L to 15.
  const uint32_t top = level > 9 ? 15 : 8;
  for (uint32_t bit = level; bit <= top; ++bit) {
    if ((mask & (1u << bit)) != 0) return true;
  }
  return false;
}

ErrorType QuadtreeIndexReader::GetLeafSet(geometry::RoadMapLayerInterface* layer,
                                          const math::CullingInterface2D<int>& query, const uint16_t* mask,
                                          const math::Aabb2D<int>& node_box, LeafSet* leaf_set) {
  return Start(layer, query, mask, node_box, leaf_set, true);
}

ErrorType QuadtreeIndexReader::GetLeafSetUnfiltered(geometry::RoadMapLayerInterface* layer,
                                                    const math::CullingInterface2D<int>& query, const uint16_t* mask,
                                                    const math::Aabb2D<int>& node_box, LeafSet* leaf_set) {
  return Start(layer, query, mask, node_box, leaf_set, false);
}

ErrorType QuadtreeIndexReader::Start(geometry::RoadMapLayerInterface* layer,
                                     const math::CullingInterface2D<int>& query, const uint16_t* mask,
                                     const math::Aabb2D<int>& node_box, LeafSet* leaf_set, bool filtered) {
  uint32_t size = 0;
  ErrorType error_ck = stream_->Size(&size);
  // An index of 1000 bytes allows 100 visits. The budget is shared by the whole recursion, so a
  // child reached twice is paid for twice and a cycle comes to an end.
  uint32_t nodes_left = size / kMinNodeSize;
  if (error_ck == kErrNone) error_ck = Walk(layer, query, *mask, node_box, leaf_set, filtered, 0, &nodes_left);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType QuadtreeIndexReader::Walk(geometry::RoadMapLayerInterface* layer, const math::CullingInterface2D<int>& query,
                                    uint16_t mask, const math::Aabb2D<int>& box, LeafSet* leaf_set, bool filtered,
                                    uint32_t depth, uint32_t* nodes_left) {
  if (depth > kMaxDepth || *nodes_left == 0) {
    QELD_ERROR_LINE(kErrOverflow);
    return kErrOverflow;
  }
  --*nodes_left;
  io::StandardCoder coder(stream_);
  uint32_t word = 0;
  ErrorType error_ck = coder.Decode(&word);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  QuadTreeLeaf leaf;
  leaf.leafId = word & ~kLeafBit;
  leaf.box = box;
  leaf.layer = layer;
  // Leaving in the middle of a node is fine, because the parent seeks to each child by its own
  // position.
  if (!query.Intersects(box)) return kErrNone;
  uint16_t tag = 0;
  error_ck = coder.Decode(&tag);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  leaf.tagMask = tag;
  const bool candidate = IsCandidate(tag, mask);
  // Without the filter every node met is selected, but the candidate test still applies, so a leaf
  // can be added both ways.
  const bool selected = !filtered || HasLevel(tag, mask);
  if ((word & kLeafBit) != 0) {
    error_ck = coder.Decode(&leaf.offset);
    if (error_ck == kErrNone && candidate) error_ck = leaf_set->AddCandidate(leaf);
    if (error_ck == kErrNone && selected) error_ck = leaf_set->InsertLeaf(leaf);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }
  if (!candidate && !selected) return kErrNone;
  uint32_t children[4];
  // All four positions are read before any descent, since walking a child moves the shared stream
  // away from this node.
  for (uint32_t i = 0; i < 4 && error_ck == kErrNone; ++i) error_ck = coder.Decode(&children[i]);
  for (uint32_t i = 0; i < 4 && error_ck == kErrNone; ++i) {
    error_ck = stream_->Seek(children[i]);
    if (error_ck == kErrNone) {
      error_ck = Walk(layer, query, mask, QuadtreeReader<BaseQuadtreeNode<void>>::Quarter(box, i), leaf_set,
                      filtered, depth + 1, nodes_left);
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld
