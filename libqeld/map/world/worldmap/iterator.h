// worldmap::Iterator: the base of the world map's leaf iterators. It reads
// the layer's coding descriptors and locates a leaf's three blocks.
//
// The layer's "data" starts with 21 bit-group descriptors (Descriptor
// below, in stored order); a value "of" a descriptor is a bit-grouped
// integer decoded with it. Leaf block, at the byte offset of the leaf's
// cell entry (bits most significant first, positions absolute bit
// positions in "data"):
//   dx, dy          multi-byte unsigned: the leaf box's lower corner from
//                   the grid origin (the box is one grid cell);
//   polygonBits, lineBits, pointBits   4 bytes little-endian each;
//   polygon block   polygonBits bits from right after pointBits (S);
//   line block      lineBits bits from S + polygonBits;
//   point block     pointBits bits after the line block.
//
// Every record belongs to a level that only grows within a block; a group
// of records starts with a level delta and, where stored, its length in
// bits (4 bytes little-endian, counted from after the length field). The
// caller names the wanted levels with a mask (bit n for level n): a group
// of an unwanted level is skipped by its length, and once the mask holds no
// higher level the block ends (SelectGroup).
//
// Calling order: Construct once; per leaf Prepare, Begin, then Next until
// kErrIteratorEnd. One thread at a time, each iterator with its own stream;
// the layer and its file must outlive the iterator.
#ifndef LIBQELD_MAP_WORLD_WORLDMAP_ITERATOR_H_
#define LIBQELD_MAP_WORLD_WORLDMAP_ITERATOR_H_

#include <cstdint>

#include "libqeld/io/multi_bit_group.h"
#include "libqeld/map/grid_index_reader.h"
#include "libqeld/map/world/leaf_block_reader.h"

namespace libqeld {
namespace map {
class WorldMapLayer;

namespace world {
namespace worldmap {

class Iterator : public LeafBlockReader {
 public:
  enum Descriptor {
    kPolygonX,
    kPolygonY,
    kPolygonDx,
    kPolygonDy,
    kLineX,
    kLineY,
    kLineDx,
    kLineDy,
    kPointX,
    kPointY,
    kPointName,
    kPolygonId,
    kLineCount,
    kPointCount,
    kPolygonLevel,
    kLineLevel,
    kPointLevel,
    kPolygonCount,
    kPolygonPoints,
    kLinePoints,
    kPointClass,
    kDescriptorCount
  };

  Iterator() = default;
  ~Iterator() override = default;

  // Keeps the layer, opens a stream on its "data" and reads the
  // descriptors. kErrArgument for a null layer or one without a file;
  // kErrBadStream when the count and first point of a record kind would
  // all take no bits (records that never move through the block).
  ErrorType Construct(WorldMapLayer* layer);
  // Prepare with the leaf's cell entry. A leaf of another layer is refused
  // with kErrArgument after the assertion "Map layer mismatch".
  ErrorType Prepare(const WorldGridLeaf& leaf);
  // Reads the block header at byte `offset` of "data" and sets the leaf box
  // and the block positions.
  ErrorType Prepare(uint32_t offset);

 protected:
  // Outcomes of SelectGroup.
  enum Selection { kTake, kSkipped, kEnd };

  // Whether a value of the descriptor takes at least one bit.
  bool TakesBits(Descriptor descriptor) const;
  ErrorType Value(Descriptor descriptor, uint32_t* value);
  ErrorType SignedValue(Descriptor descriptor, int32_t* value);
  // A count stored as count - 1; a stored value with all bits set (a count
  // of 0) is kErrBadStream.
  ErrorType CountValue(Descriptor descriptor, uint32_t* count);
  // For a group of `level` whose length field held `length`: kTake when
  // `mask` has bit `level`; kEnd when the mask, as an unsigned number, is
  // below 1 << level (no later group can be wanted); else the group is
  // skipped by its length (kSkipped).
  ErrorType SelectGroup(uint32_t level, uint32_t mask, uint32_t length, Selection* selection);
  // A record's first point and its steps, by the given descriptors.
  ErrorType ReadPoint(Descriptor x, Descriptor y, int64_t* px, int64_t* py);
  ErrorType ReadStep(Descriptor dx, Descriptor dy, int64_t* sx, int64_t* sy);
  bool AtOrPast(uint64_t end, ErrorType* error);

  WorldMapLayer* layer_ = nullptr;
  uint64_t polygonsStart_ = 0;
  uint64_t linesStart_ = 0;
  uint64_t pointsStart_ = 0;
  uint64_t pointsEnd_ = 0;
  io::MultiBitGroup descriptors_[kDescriptorCount];
};

}  // namespace worldmap
}  // namespace world
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_WORLD_WORLDMAP_ITERATOR_H_
