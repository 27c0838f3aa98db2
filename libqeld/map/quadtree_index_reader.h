// QuadtreeIndexReader: walks the tree of one top-grid cell of a road layer's
// "idx" section into a leaf set. A road index node is its word (bit 22:
// leaf; the rest: the node id), a 16-bit tag (bits 0-11: road levels present
// below; bits 12-15: overlap level L, 9 = none), then a leaf's data offset
// or an inner node's four child positions (lower-left, lower-right,
// upper-left, upper-right). Boxes are halved from the cell's box.
//
// The level-filtered walk, for the requested level mask M:
//   candidate C: L != 9 and M has a bit from L to 8 (above 9: L to 15);
//   level test G: tag & M & 0x0FFF != 0.
// A leaf met by the query goes to the set's candidates when C and into the
// set when G; an inner node met by the query is descended when C or G. The
// unfiltered walk inserts every leaf and descends every inner node the query
// meets (candidates as above).
//
// Hostile trees: deeper than 32 levels or more nodes than the section can
// hold (children shared or pointing back up) give kErrOverflow.
//
// Threads: the layer serialises walks with its mutex (they move the stream).
#ifndef LIBQELD_MAP_QUADTREE_INDEX_READER_H_
#define LIBQELD_MAP_QUADTREE_INDEX_READER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/math/aabb2d.h"

namespace libqeld {
namespace map {
namespace geometry {
class RoadMapLayerInterface;
}  // namespace geometry

class LeafSet;

class QuadtreeIndexReader {
 public:
  static constexpr uint32_t kLeafBit = 0x00400000;
  static constexpr uint32_t kMaxDepth = 32;
  // The smallest node: word, tag and data offset.
  static constexpr uint32_t kMinNodeSize = 10;

  explicit QuadtreeIndexReader(io::IStreamInterface* stream) : stream_(stream) {}
  QuadtreeIndexReader(const QuadtreeIndexReader&) = delete;
  QuadtreeIndexReader& operator=(const QuadtreeIndexReader&) = delete;

  ErrorType Construct() { return kErrNone; }

  // Whether a node tag makes its leaves overlap candidates, and whether it
  // holds a level of the mask.
  static bool IsCandidate(uint16_t tag, uint16_t mask);
  static bool HasLevel(uint16_t tag, uint16_t mask) { return (tag & mask & 0x0FFF) != 0; }

  // The level-filtered walk of the node at the stream's position, whose box
  // is `node_box`.
  ErrorType GetLeafSet(geometry::RoadMapLayerInterface* layer, const math::CullingInterface2D<int>& query,
                       const uint16_t* mask, const math::Aabb2D<int>& node_box, LeafSet* leaf_set);
  // The unfiltered walk (border snapping).
  ErrorType GetLeafSetUnfiltered(geometry::RoadMapLayerInterface* layer, const math::CullingInterface2D<int>& query,
                                 const uint16_t* mask, const math::Aabb2D<int>& node_box, LeafSet* leaf_set);

 private:
  ErrorType Walk(geometry::RoadMapLayerInterface* layer, const math::CullingInterface2D<int>& query, uint16_t mask,
                 const math::Aabb2D<int>& box, LeafSet* leaf_set, bool filtered, uint32_t depth,
                 uint32_t* nodes_left);
  ErrorType Start(geometry::RoadMapLayerInterface* layer, const math::CullingInterface2D<int>& query,
                  const uint16_t* mask, const math::Aabb2D<int>& node_box, LeafSet* leaf_set, bool filtered);

  io::IStreamInterface* stream_;  // the layer's "idx" stream; not owned
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_QUADTREE_INDEX_READER_H_
