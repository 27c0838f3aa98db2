// Iterator: reads the POIs of one quadtree leaf of a POI file.
//
// "loi" (section 3): one 6-byte record per leaf at (leaf id - first leaf
// id) x 6: uint32 data offset into "data", uint16 group mask.
// "data" (section 2), a bit stream from the leaf's data offset: base x,
// base y (multi-byte signed); for each group g = 1..15 whose mask bit is
// set, its POI count (multi-byte unsigned); then the POIs, group by group:
// dx, dy (multi-byte signed, from the previous POI, the first from the
// base), one bit (1: the previous category again; 0: a multi-byte unsigned
// category follows). The category starts at 0 per leaf and carries across
// groups.
//
// PoiId: map id << 48 | (leaf id & 0xFFFFFFF) << 20 | (index & 0xFFFFF),
// the index counted in decoding order within the leaf.
//
// Life: Construct once, then Prepare / Begin / Next rounds; Begin again
// restarts the prepared leaf. One thread per iterator (it owns its streams).
#ifndef LIBQELD_MAP_POIS_ITERATOR_H_
#define LIBQELD_MAP_POIS_ITERATOR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/map/pois/file.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {

using PoiId = uint64_t;

// The identifier of POI `index` of leaf `leaf_id` in the file of `map_id`.
inline PoiId MakePoiId(uint16_t map_id, uint32_t leaf_id, uint32_t index) {
  return (static_cast<uint64_t>(map_id) << 48) | (static_cast<uint64_t>(leaf_id & 0xFFFFFFFu) << 20) |
         (index & 0xFFFFFu);
}

namespace pois {

struct PoiRecord {
  ErrorType Construct() { return kErrNone; }

  int32_t group = 0;
  uint32_t category = 0;
  int32_t x = 0;
  int32_t y = 0;
  PoiId identifier = 0;
};

class Iterator : public libcommon::base::Base<> {
 public:
  static constexpr int32_t kLastGroup = 15;
  static constexpr uint32_t kLoiRecordSize = 6;

  Iterator() = default;
  Iterator(const Iterator&) = delete;
  Iterator& operator=(const Iterator&) = delete;
  virtual ~Iterator();

  // kErrArgument (null file); the stream factory's code; kErrNoMemory.
  ErrorType Construct(File* file);
  // The leaf of an index node. kErrNotConstructed; the seek's code.
  ErrorType Prepare(const QuadtreeNode& leaf);
  // The leaf by id through "loi". kErrInvalidLeafId for an id below the
  // first leaf id or past the last record; the read's code.
  ErrorType Prepare(uint32_t leaf_id);
  // Reads the leaf header; `last_group` is the highest group Next visits.
  ErrorType Begin(const int32_t& last_group = kLastGroup);
  // The next POI; kErrIteratorEnd after the last one.
  ErrorType Next(PoiRecord* out);
  // For a caller that needs only the count of POIs, not their fields: moves
  // past up to `most` POIs, exactly as that many Next calls would, and
  // answers how many. A POI that runs past the bytes taken from the source
  // is read again once the source's next bytes are taken behind them
  // (Next, reading it, would read on there too). It stops, before the POI,
  // where no more bytes come, where Next would reach the end or report
  // something (Next then does that), and reads nothing in the plain way.
  uint32_t SkipTaken(uint32_t most);

  // Process-wide: read every record field by field (the plain way) instead
  // of whole from a window of the look-ahead first. Both give the same
  // records, codes and error lines; the plain way stays for the
  // differential test. Set it only while no leaf is being read.
  static void SetPlainDecoding(bool plain);

 private:
  // Moves to the next POI by the steps read and gives it.
  ErrorType Step(int32_t dx, int32_t dy, PoiRecord* out);
  ErrorType StartLeaf(uint32_t data_offset, uint32_t leaf_id, uint16_t mask);

  io::IStreamInterface* loi_stream_ = nullptr;
  io::IStreamInterface* data_stream_ = nullptr;
  io::BitIStreamAdapter* bit_stream_ = nullptr;
  File* file_ = nullptr;
  uint32_t leaf_start_ = 0;
  int32_t base_x_ = 0;
  int32_t base_y_ = 0;
  int32_t last_group_ = kLastGroup;
  uint32_t group_counts_[kLastGroup + 1] = {};
  uint16_t leaf_mask_ = 0;
  uint32_t remaining_ = 0;
  int32_t current_group_ = 1;
  uint32_t current_category_ = 0;
  int32_t x_ = 0;
  int32_t y_ = 0;
  uint32_t leaf_id_ = QuadtreeNode::kNoId;
  uint32_t index_ = 0;
  bool begun_ = false;
};

}  // namespace pois
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_POIS_ITERATOR_H_
