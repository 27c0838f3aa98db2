// Iterator: decodes the buildings of one leaf of a buildings product into
// the shared Building: outline points (top ring at the height, then the
// same ring on the ground) and the triangle indices.
//
// Leaf data in "data" (bit stream at the leaf's data offset): the building
// count (multi-byte); per building n points, t triangles, height h
// (multi-byte), n steps dx, dy (signed multi-bit, the header's delta
// groups; the first from the leaf box's lower-left corner), 3t indices
// (unsigned multi-bit, the header's index groups).
//
// A building whose 2n points or 3t indices do not fit the Building's
// capacities, or an index that does not name one of its 2n points, is
// kErrBadStream: nothing is written past the arrays and no index reaches
// a draw call pointing outside the points.
//
// Life: Construct once, then Prepare / Begin / Next per leaf. One thread
// per iterator (it owns its streams).
#ifndef LIBQELD_MAP_BUILDINGS_ITERATOR_H_
#define LIBQELD_MAP_BUILDINGS_ITERATOR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/map/buildings/file.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace buildings {

class Iterator : public libcommon::base::Base<> {
 public:
  Iterator() = default;
  Iterator(const Iterator&) = delete;
  Iterator& operator=(const Iterator&) = delete;
  virtual ~Iterator();

  // kErrArgument (null file); the stream factory's code; kErrNoMemory.
  ErrorType Construct(File* file);
  ErrorType Prepare(const QuadtreeNode& leaf);
  // Reads the leaf's building count.
  ErrorType Begin();
  // The next building; kErrIteratorEnd (no error line) after the last.
  ErrorType Next(Building* out);

  uint32_t GetRemaining() const { return remaining_; }

 private:
  io::IStreamInterface* data_stream_ = nullptr;
  io::BitIStreamAdapter* bits_ = nullptr;
  File* file_ = nullptr;
  uint64_t leaf_start_ = 0;
  uint32_t remaining_ = 0;
  int32_t origin_x_ = 0;
  int32_t origin_y_ = 0;
};

}  // namespace buildings
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_BUILDINGS_ITERATOR_H_
