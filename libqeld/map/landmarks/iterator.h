// Iterator: decodes the landmarks of one leaf of a landmark product in two
// steps: NextBBox reads a landmark's box and the place of its model from
// "data" (92), NextData decodes the model from "landmarks" (93): anchor,
// counts, vertices (fixed point / 65536), indices (running sum of deltas)
// and the image blob, read through a file stream that bypasses the data
// cache.
//
// "data" at the leaf's offset: count (multi-byte, below 0xFFFF), then per
// landmark dx, dy (signed), width, height and the model offset (unsigned,
// byte position in 93). A model: anchor dx, dy (group 2), vertex, second
// and index counts (groups 3, 4, 5), per vertex position x, y, z (group 7),
// normal x, y, z (group 8), u, v (group 9), per index a signed delta
// (group 6), the blob size (group 1), byte alignment, the blob.
//
// Counts and the blob size above the Landmark's capacities, and an index
// that does not name one of its vertices, are kErrBadStream: nothing is
// written past the arrays.
//
// Life: Construct once, then per leaf Prepare, Begin and NextBBox /
// NextData pairs (or Next). One thread per iterator.
#ifndef LIBQELD_MAP_LANDMARKS_ITERATOR_H_
#define LIBQELD_MAP_LANDMARKS_ITERATOR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/map/landmarks/file.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace landmarks {

class Iterator : public libcommon::base::Base<> {
 public:
  static constexpr uint32_t kCountLimit = 0xFFFF;

  Iterator() = default;
  Iterator(const Iterator&) = delete;
  Iterator& operator=(const Iterator&) = delete;
  virtual ~Iterator();

  ErrorType Construct(File* file);
  ErrorType Prepare(const QuadtreeNode& leaf);
  // kErrOverflow for a count of 0xFFFF or more.
  ErrorType Begin();
  // kErrIteratorEnd (no error line) after the last landmark.
  ErrorType NextBBox(Landmark* out);
  ErrorType NextData(Landmark* out);
  ErrorType Next(Landmark* out);

 private:
  io::IStreamInterface* leaf_stream_ = nullptr;
  io::IStreamInterface* model_stream_ = nullptr;
  io::FileIStream* blob_stream_ = nullptr;
  io::BitIStreamAdapter* bits_ = nullptr;
  File* file_ = nullptr;
  uint32_t leaf_start_ = 0;
  uint32_t remaining_ = 0;
  int32_t origin_x_ = 0;
  int32_t origin_y_ = 0;
};

}  // namespace landmarks
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_LANDMARKS_ITERATOR_H_
