// Iterator: the common base of the road geometry leaf decoders (the edge
// decoder edges::Iterator and the line decoder lines::Iterator). It opens
// the layer's "data" section as a bit stream, finds a leaf through the
// layer's "loi" index and decodes the leaf header. Subclasses decode the
// rest of the leaf.
//
// Leaf layout (one bit stream, most significant bit first; raw 32 is 4 bytes
// at the current bit position read little-endian, each byte most significant
// bit first; MB is io::MbCoder; bits n an n-bit field):
//    1 linesEnd            raw 32   bit offset of the end of the line sections
//    2 x offset            MB       box min x - layer origin x
//    3 y offset            MB       box min y - layer origin y
//    4 log2 width          MB       width 1 << (v & 0xFF), 0 from 32 on
//    5 log2 height         MB       same
//    6 nodeCount           raw 32
//    7 mask A              bits 9   levels whose node count follows
//    8 level node counts   MB each
//    9 mask B, 10 levelCounts2 (MB per set bit)
//   11 flag C (1 bit): 12 mask C, 13 levelCounts3
//   14 flag D (1 bit): 15 mask D, 16 levelCounts4
//   17 line offsets        raw 32   for sections k = 0..2 with tagMask bit 9+k
//   18 neighbourCount      MB
//   19 first neighbour     MB signed delta from this leaf id, bits 9 mask
//   20 further neighbours  MB delta from the previous neighbour, bits 9 mask
// The node table and the edge stream follow; line sections lie at
// lineOffsets.
//
// Hostile leaves: the box is computed in 64-bit (beyond int32: kErrOverflow)
// and the neighbour count is checked against the bits left before the list
// is allocated (kErrBadStream).
//
// Owns its three streams. One layer and one thread at a time; no lock.
#ifndef LIBQELD_MAP_GEOMETRY_ITERATOR_H_
#define LIBQELD_MAP_GEOMETRY_ITERATOR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/map/geometry/leaf_header.h"
#include "libqeld/map/geometry/road_map_layer_interface.h"
#include "libqeld/map/quad_tree_leaf.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace geometry {

class Iterator : public libcommon::base::Base<> {
 public:
  Iterator();
  virtual ~Iterator();
  Iterator(const Iterator&) = delete;
  Iterator& operator=(const Iterator&) = delete;

  // Remembers the layer and opens its "data" section as a bit stream.
  // kErrArgument without a layer; the stream factory's code; kErrNoMemory.
  virtual ErrorType Construct(RoadMapLayerInterface* layer);
  // Decodes the header of `leaf`, which must belong to the iterator's layer
  // (kErrArgument otherwise, nothing read).
  virtual ErrorType Prepare(const QuadTreeLeaf& leaf);
  // Looks the leaf up in "loi" and prepares it (the current leaf's box is
  // left; the header's box is the decoded one). kErrInvalidLeafId for
  // 0x3FFFFF.
  ErrorType Prepare(uint32_t leaf_id);
  // The leaf's node count, read without touching the current LeafHeader;
  // kErrBadStream when it exceeds the bits left in "data".
  ErrorType GetLeafNumberOfNodes(uint32_t leaf_id, uint32_t* count);

  const LeafHeader& GetLeafHeader() const { return header_; }
  const QuadTreeLeaf& GetLeaf() const { return leaf_; }
  RoadMapLayerInterface* GetLayer() const { return layer_; }

 protected:
  // Seeks to the byte offset and reads fields 1-6; the sixth is the count.
  ErrorType ReadNodeCount(uint32_t* count, uint32_t offset);
  // Seeks to the byte offset and reads fields 1-5.
  ErrorType ReadLeadingFields(uint32_t offset, uint32_t fields[5]);
  // Resets `header` and decodes the leaf at `offset` into it; leaves the bit
  // stream on the first bit of the node table.
  ErrorType ReadLeafHeader(LeafHeader* header, uint32_t leaf_id, uint32_t offset, uint16_t tag_mask);
  // Looks the leaf up and stores id, offset and tag mask in the current leaf.
  ErrorType LookUpLeaf(uint32_t leaf_id);
  // Bits of the "data" section after the current bit position (0 when the
  // position cannot be told).
  uint64_t BitsLeft();

  QuadTreeLeaf leaf_;
  LeafHeader header_;
  io::IStreamInterface* data_;
  io::BitIStreamAdapter* bits_;
  io::IStreamInterface* loi_;  // opened on first use
  RoadMapLayerInterface* layer_;
  uint64_t data_bits_;  // size of "data" in bits
};

}  // namespace geometry
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_GEOMETRY_ITERATOR_H_
