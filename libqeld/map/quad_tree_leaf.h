// QuadTreeLeaf: one leaf of a road layer's quadtree as the geometry decoders
// take it: the leaf id, the byte offset of its data in the layer's "data"
// section, its box in map units, its tag mask (bit L: roads of level L; bits
// 9-11: line sections 0-2) and the layer it belongs to (not owned). A leaf
// that a leaf set added because a selected leaf lists it as a neighbour is
// an overlap leaf; overlapTagMask is the union of the levels under which it
// was listed. A plain record, copied whole.
#ifndef LIBQELD_MAP_QUAD_TREE_LEAF_H_
#define LIBQELD_MAP_QUAD_TREE_LEAF_H_

#include <cstdint>

#include "libqeld/map/node_id.h"
#include "libqeld/math/aabb2d.h"

namespace libqeld {
namespace map {
namespace geometry {
class RoadMapLayerInterface;
}  // namespace geometry

struct QuadTreeLeaf {
  QuadTreeLeaf()
      : leafId(NodeId::kInvalidLeafId), offset(0xFFFFFFFFu), box(), tagMask(0), layer(nullptr), isOverlap(false),
        overlapTagMask(0) {}

  uint32_t leafId;
  uint32_t offset;
  math::Aabb2D<int32_t> box;
  uint16_t tagMask;
  geometry::RoadMapLayerInterface* layer;
  bool isOverlap;
  uint16_t overlapTagMask;

  // Lists order leaves by id.
  bool operator<(const QuadTreeLeaf& other) const { return leafId < other.leafId; }
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_QUAD_TREE_LEAF_H_
