// LeafBlockReader: what the store map and world map iterators share: an
// owned section stream of the map's "data" with a bit adapter on it, and
// the start of a leaf block: at the leaf's byte offset, the leaf box's
// lower corner as two unsigned multi-byte offsets from the grid origin
// (the box is one grid cell wide and high), then 4-byte little-endian
// fields the iterator reads itself (ReadU32, at any bit position).
//
// Bit positions are absolute in the section, 64 bits wide. One thread at a
// time; the map file must outlive the reader.
#ifndef LIBQELD_MAP_WORLD_LEAF_BLOCK_READER_H_
#define LIBQELD_MAP_WORLD_LEAF_BLOCK_READER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/map/grid_index_reader.h"
#include "libqeld/math/aabb2d.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace world {

class LeafBlockReader : public libcommon::base::Base<> {
 public:
  LeafBlockReader() = default;
  virtual ~LeafBlockReader();
  LeafBlockReader(const LeafBlockReader&) = delete;
  LeafBlockReader& operator=(const LeafBlockReader&) = delete;

  // The box of the prepared leaf.
  const math::Aabb2D<int>& GetLeafBox() const { return leafBox_; }

 protected:
  // Takes `stream` (owned from now on, also on failure) and puts a bit
  // adapter on it; kErrNoMemory when the adapter cannot be had.
  ErrorType AttachStream(io::IStreamInterface* stream);
  bool HasStream() const { return bits_ != nullptr; }
  // kErrNotConstructed (with an error line) while no stream is attached.
  ErrorType CheckStream() const;
  // CheckStream, then seeks to bit `position` (a block's start).
  ErrorType StartAt(uint64_t position);
  // Seeks to byte `offset` and reads the leaf box's corner offsets.
  ErrorType ReadLeafCorner(uint32_t offset, const GridHeader& grid);
  // Four bytes, little-endian, from the current bit position.
  ErrorType ReadU32(uint32_t* value);
  ErrorType Tell(uint64_t* position) { return bits_->TellBits(position); }
  ErrorType SeekBits(uint64_t position);

  io::BitIStreamAdapter* bits_ = nullptr;
  math::Aabb2D<int> leafBox_;
  uint32_t leafOffset_ = 0;

 private:
  io::IStreamInterface* stream_ = nullptr;
};

}  // namespace world
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_WORLD_LEAF_BLOCK_READER_H_
