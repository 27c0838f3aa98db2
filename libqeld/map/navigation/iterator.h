// Iterator: the navigation records of one leaf, in the leaf's edge order.
// Per edge: a presence bit (eight to a flag symbol, most significant bit
// first, a leaf's first record starting a new byte); a present record is a
// content symbol (NavigationBaseContent) and two connection counts
// (multi-bit values over connectionCountGroup, low byte kept); then, when
// hasBaseLanes, laneCount BaseLane symbols, then connectionCountA and
// connectionCountB LaneConnection records: a shape symbol d, d / 2 4-bit
// direction codes (0-14) and d / 2 + 1 (d odd) or 2 (d even) lane numbers
// (multi-bit over laneNumberGroup, low byte kept, 255 refused).
//
// A leaf id below the table's first id, or an offset of 0xFFFFFFFF, is an
// empty leaf: every record reads as empty and "navigation/data" is not
// touched. Leaf 0x3FFFFF is kErrInvalidLeafId.
//
// Owns its streams and adapter; one thread at a time.
#ifndef LIBQELD_MAP_NAVIGATION_ITERATOR_H_
#define LIBQELD_MAP_NAVIGATION_ITERATOR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/map/leaf_content_streams.h"
#include "libqeld/map/navigation/file.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace navigation {

struct NavigationContent {
  NavigationBaseContent base;
  uint8_t connectionCountA = 0;
  uint8_t connectionCountB = 0;
};

struct LaneConnection {
  static constexpr uint8_t kNoLane = 255;
  // Up to four 4-bit direction codes, the last read in bits 0-3; 15 where
  // none was read.
  uint16_t directionCodes = 0xFFFF;
  uint8_t laneA = kNoLane;  // the last lane number read
  uint8_t laneB = kNoLane;  // the one before it
};

class Iterator : public libcommon::base::Base<> {
 public:
  Iterator() = default;
  virtual ~Iterator() = default;
  Iterator(const Iterator&) = delete;
  Iterator& operator=(const Iterator&) = delete;

  // Opens "navigation/loi" and "navigation/data". kErrArgument without a
  // navigation file.
  ErrorType Construct(File* file);
  ErrorType Prepare(uint32_t leaf_id);
  ErrorType Begin();
  ErrorType Next(NavigationContent* content);
  ErrorType NextLane(BaseLane* lane);
  // kErrNeighborPathInvalidNeighbor for a direction code of 15 or a lane
  // number of 255; the record keeps what was read before.
  ErrorType Next(LaneConnection* connection);

  bool IsEmptyLeaf() const { return empty_; }

 private:
  File* file_ = nullptr;
  LeafContentStreams streams_;
  io::BitIStreamAdapter* bits_ = nullptr;  // the streams' adapter
  uint64_t leafStart_ = 0;
  uint32_t flagsLeft_ = 0;
  uint8_t flagByte_ = 0;
  bool empty_ = true;
};

}  // namespace navigation
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_NAVIGATION_ITERATOR_H_
