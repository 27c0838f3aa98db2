// LeafContentStreams: the two streams of a per-leaf content of a road map
// (its "loi" table of uint32 byte offsets by leaf id, and its "data" bit
// stream) and the bit adapter over the data, as the weights, maneuvers and
// navigation iterators read them.
//
// Owns its streams and adapter; one thread at a time.
#ifndef LIBQELD_MAP_LEAF_CONTENT_STREAMS_H_
#define LIBQELD_MAP_LEAF_CONTENT_STREAMS_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"

namespace libqeld {
namespace map {

class MapFile;

class LeafContentStreams {
 public:
  // The "loi" value of a leaf without content (where the content has such
  // leaves).
  static constexpr uint32_t kNoContent = 0xFFFFFFFF;

  LeafContentStreams() = default;
  ~LeafContentStreams();
  LeafContentStreams(const LeafContentStreams&) = delete;
  LeafContentStreams& operator=(const LeafContentStreams&) = delete;

  // Opens both sections of `map_file`. The stream factory's code;
  // kErrNoMemory.
  ErrorType Open(MapFile* map_file, int32_t loi_section, int32_t data_section);

  // Places the adapter on the leaf's first bit and gives that position.
  // With `empty_leaves`, a leaf below `first_leaf_id` or one whose offset
  // is kNoContent is empty (`*empty` true, nothing else done); without,
  // those are kErrInvalidLeafId like 0x3FFFFF.
  ErrorType Prepare(uint32_t leaf_id, uint32_t first_leaf_id, bool empty_leaves, bool* empty, uint64_t* start);

  io::BitIStreamAdapter* Bits() const { return bits_; }

 private:
  io::IStreamInterface* loi_ = nullptr;
  io::IStreamInterface* data_ = nullptr;
  io::BitIStreamAdapter* bits_ = nullptr;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_LEAF_CONTENT_STREAMS_H_
