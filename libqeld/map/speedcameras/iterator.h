// SpeedCamera and Iterator: the cameras of one leaf of a speed camera file.
//
// Leaf layout in the "data" section, at the leaf's data offset: the camera
// count (multi-byte, at most 254), then from the next byte a bit stream
// holding per camera: dx, dy (signed multi-bit values with the header's
// position group), kind, speed and heading (one code of each codebook) and,
// for the zone kinds 4, 5, 6 and 8 only, dx2, dy2 (signed, same group). The
// position is the leaf box's lower-left corner plus (dx, dy), unclamped; the
// zone end is the position plus (dx2, dy2). Sums wrap in 32 bits.
//
// Calling order per leaf: Construct (once per file), Prepare, Begin, then
// Next until kErrIteratorEnd, the normal end of a leaf.
//
// Threads: an iterator belongs to one thread; several iterators may read
// one file at once (each opens its own stream), sharing the header.
#ifndef LIBQELD_MAP_SPEEDCAMERAS_ITERATOR_H_
#define LIBQELD_MAP_SPEEDCAMERAS_ITERATOR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/map/speedcameras/file.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace speedcameras {

struct SpeedCamera {
  static constexpr uint16_t kAllDirections = 0xFFFF;

  // Kinds whose record carries the other end of a speed zone.
  static bool IsZoneKind(uint32_t kind) { return kind == 4 || kind == 5 || kind == 6 || kind == 8; }

  int32_t positionX = 0;  // map units
  int32_t positionY = 0;
  uint8_t index = 0;      // within its leaf, 0 for the first
  uint32_t kind = 0;      // 0 to 255
  uint16_t speed = 0;     // speed value; 0: none
  uint16_t heading = kAllDirections;
  int32_t zoneEndX = 0;   // (0, 0) for kinds without a zone
  int32_t zoneEndY = 0;
};

class Iterator : public libcommon::base::Base<> {
 public:
  static constexpr uint32_t kMaxCount = 254;

  Iterator() = default;
  virtual ~Iterator();
  Iterator(const Iterator&) = delete;
  Iterator& operator=(const Iterator&) = delete;

  // Opens the "data" section of `file` (not owned; it must outlive the
  // iterator). kErrArgument for a null file, the file's code, kErrNoMemory.
  ErrorType Construct(File* file);
  ErrorType Prepare(const QuadtreeNode& leaf);
  // Reads the leaf's camera count; kErrOverflow for 255 or more.
  ErrorType Begin();
  // The next camera, or kErrIteratorEnd (out unchanged) after the last. A
  // failure inside a camera leaves `out` partly filled and does not advance.
  ErrorType Next(SpeedCamera* out);

 private:
  io::IStreamInterface* data_stream_ = nullptr;
  io::BitIStreamAdapter* bit_stream_ = nullptr;
  File* file_ = nullptr;
  uint32_t leaf_start_ = 0;
  int32_t origin_x_ = 0;
  int32_t origin_y_ = 0;
  uint8_t next_index_ = 0;
  uint32_t count_ = 0;
};

}  // namespace speedcameras
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_SPEEDCAMERAS_ITERATOR_H_
