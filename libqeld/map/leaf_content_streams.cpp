/*
 * Turns a leaf id into a bit position in two hops: the id picks a four-byte entry in the offset
 * table, and the entry's byte offset places the adapter over the data stream. Open has to succeed
 * first, because Prepare works through the adapter that Open creates last.
 */
#include "libqeld/map/leaf_content_streams.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/map/leaf_table.h"
#include "libqeld/map/map_file.h"

namespace libqeld {
namespace map {

LeafContentStreams::~LeafContentStreams() {
  // The adapter goes first, as it was built over data_.
  delete bits_;
  delete data_;
  delete loi_;
}

ErrorType LeafContentStreams::Open(MapFile* map_file, int32_t loi_section, int32_t data_section) {
  ErrorType error_ck = map_file->StreamFactory(&loi_, loi_section);
  if (error_ck == kErrNone) error_ck = map_file->StreamFactory(&data_, data_section);
  if (error_ck == kErrNone) {
    bits_ = new io::BitIStreamAdapter(data_);
    if (bits_ == nullptr) error_ck = kErrNoMemory;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType LeafContentStreams::Prepare(uint32_t leaf_id, uint32_t first_leaf_id, bool empty_leaves, bool* empty,
                                      uint64_t* start) {
  *empty = true;
  if (bits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  // Must come before LeafTablePosition, which answers kErrInvalidLeafId for these ids.
  if (empty_leaves && IsBelowLeafTable(leaf_id, first_leaf_id)) return kErrNone;
  uint32_t position = 0;
  uint32_t offset = 0;
  io::StandardCoder words(loi_);
  // With first id 100, leaf 105 has its entry at (105 - 100) * 4 = byte 20.
  ErrorType error_ck = LeafTablePosition(leaf_id, first_leaf_id, 4, 0, &position);
  if (error_ck == kErrNone) error_ck = loi_->Seek(position);
  if (error_ck == kErrNone) error_ck = words.Decode(&offset);
  if (error_ck == kErrNone && empty_leaves && offset == kNoContent) return kErrNone;
  if (error_ck == kErrNone) error_ck = bits_->Seek(offset);
  if (error_ck == kErrNone) error_ck = bits_->TellBits(start);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *empty = false;
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld
