// LeafHeader: the decoded header of one road geometry leaf (see
// geometry::Iterator for the stored layout), and LeafNeighbour, one entry of
// its neighbour list: a leaf that shares nodes with this one, with its road
// level mask. A shared node names its neighbours by position in the list.
//
// levelNodeEnd[L] (L 0-8) is the end of the node indices of levels 0..L
// (nodes are stored by road level, level 0 first); levelNodeEnd[9] is the
// leaf's total. levelCounts2-4 are per-level point counts of all edges, of
// ferry edges and of flagged edges, 0 where not stored; the map view reads
// them, the decoders only keep them.
//
// Owns its neighbour array (memory manager). One per iterator and one per
// cached leaf table; one thread at a time.
#ifndef LIBQELD_MAP_GEOMETRY_LEAF_HEADER_H_
#define LIBQELD_MAP_GEOMETRY_LEAF_HEADER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/base/non_copyable.h"
#include "libqeld/math/aabb2d.h"

namespace libqeld {
namespace map {
namespace geometry {

constexpr uint16_t kLevelMaskAll = 0x1FF;
constexpr uint32_t kLevelCount = 9;

struct LeafNeighbour {
  uint32_t leafId;
  uint16_t levelMask;
};

class LeafHeader : private base::NonCopyable {
 public:
  LeafHeader() : neighbours(nullptr) { Reset(); }
  ~LeafHeader() { FreeNeighbours(); }

  // All counts and bounds 0, lineOffsets -1, tagMask 0, no neighbours.
  void Reset();
  // Room for `count` neighbours, each {kInvalidLeafId, 511}; kErrNoMemory.
  ErrorType AllocateNeighbours(uint32_t count);
  void FreeNeighbours();

  math::Aabb2D<int32_t> box;
  uint32_t nodeCount;
  uint32_t levelNodeEnd[kLevelCount + 1];
  uint32_t levelCounts2[kLevelCount];
  uint32_t levelCounts3[kLevelCount];
  uint32_t levelCounts4[kLevelCount];
  // Bit offsets from the leaf's first bit: sections 0-2 (-1 when absent),
  // then linesEnd.
  int32_t lineOffsets[4];
  uint16_t tagMask;
  uint32_t neighbourCount;
  LeafNeighbour* neighbours;
};

}  // namespace geometry
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_GEOMETRY_LEAF_HEADER_H_
