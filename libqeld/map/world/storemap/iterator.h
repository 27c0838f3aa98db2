// storemap::Iterator: the base of the store map's leaf iterators. It opens
// the map's "data" section and locates a leaf's two blocks.
//
// Leaf block, at the byte offset of the leaf's cell entry in "data" (bits
// most significant first, positions absolute bit positions in the section):
//   dx, dy         multi-byte unsigned: the leaf box's lower corner from the
//                  grid origin (the box is one grid cell);
//   linesOffset    4 bytes little-endian: bits from the block's start to the
//                  line block;
//   linesLength    4 bytes little-endian: bits of the line block;
//   polygon block  from after linesLength up to the line block;
//   line block     linesLength bits.
//
// Calling order: Construct once; per leaf Prepare, Begin, then Next until
// kErrIteratorEnd. One thread at a time; several iterators may share a file,
// each with its own section stream. The file must outlive the iterator.
#ifndef LIBQELD_MAP_WORLD_STOREMAP_ITERATOR_H_
#define LIBQELD_MAP_WORLD_STOREMAP_ITERATOR_H_

#include <cstdint>

#include "libqeld/map/grid_index_reader.h"
#include "libqeld/map/world/leaf_block_reader.h"

namespace libqeld {
namespace map {
class StoreMapFile;

namespace world {
namespace storemap {

class Iterator : public LeafBlockReader {
 public:
  Iterator() = default;
  ~Iterator() override = default;

  // Keeps the file and opens its "data" section. kErrArgument for a null
  // file; the section open's code (kErrNotFound when the file is not open).
  ErrorType Construct(StoreMapFile* map_file);
  // Prepare with the leaf's cell entry.
  ErrorType Prepare(const GridLeaf& leaf) { return Prepare(leaf.cellEntry); }
  // Reads the block header at byte `offset` of "data" and sets the leaf box
  // and the block positions.
  ErrorType Prepare(uint32_t offset);

 protected:
  // A record's first point (two unsigned multi-byte offsets) and its steps
  // (two signed multi-byte values).
  ErrorType ReadFirstPoint(int64_t* x, int64_t* y);
  ErrorType ReadStep(int64_t* dx, int64_t* dy);

  StoreMapFile* mapFile_ = nullptr;
  uint64_t polygonsStart_ = 0;
  uint64_t linesStart_ = 0;
  uint64_t linesEnd_ = 0;
};

}  // namespace storemap
}  // namespace world
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_WORLD_STOREMAP_ITERATOR_H_
