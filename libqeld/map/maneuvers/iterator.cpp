/*
 * Decodes a leaf's items one after another from a single bit stream, so the calls have to follow
 * the order in which the items were stored. Construct opens the streams, Prepare moves to a leaf,
 * and the Next methods each continue where the last one stopped. Taint flags are the exception: a
 * decoded byte is buffered and serves eight calls.
 */
#include "libqeld/map/maneuvers/iterator.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/bit_window_reads.h"
#include "libqeld/map/map_file.h"

namespace libqeld {
namespace map {
namespace maneuvers {

// streams_ is destroyed after this body, so the adapter under fields_ still exists here.
Iterator::~Iterator() { delete fields_; }

ErrorType Iterator::Construct(File* file) {
  if (file == nullptr || file->GetMapFile() == nullptr || file->GetHeader() == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  file_ = file;
  // Kept for NextManeuverCountFast, which decodes the counts through this view.
  countView_ = file->GetHeader()->maneuverCountCoder.GetTableView();
  ErrorType error_ck = streams_.Open(file->GetMapFile(), MapFile::kManeuversLoi, MapFile::kManeuversData);
  bits_ = streams_.Bits();
  if (error_ck == kErrNone) {
    fields_ = new io::BitCoder(bits_);
    if (fields_ == nullptr) error_ck = kErrNoMemory;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  fields_->SetWidth(4);
  return kErrNone;
}

ErrorType Iterator::Prepare(uint32_t leaf_id) {
  flagsLeft_ = 0;
  // Every leaf of the table has items: no empty leaves.
  const uint32_t first = file_ != nullptr ? file_->GetHeader()->firstLeafId : 0;
  bool empty = true;
  uint64_t start = 0;
  ErrorType error_ck = streams_.Prepare(leaf_id, first, false, &empty, &start);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// A symbol of 0xA0 gives true, false, true and then five times false before the next symbol is
// read.
ErrorType Iterator::NextTainted(bool* tainted) {
  if (flagsLeft_ == 0) {
    ErrorType error_ck = file_->GetHeader()->taintCoder.Decode(&taintByte_, bits_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    flagsLeft_ = 8;
  }
  *tainted = (taintByte_ & 0x80) != 0;
  taintByte_ = static_cast<uint8_t>(taintByte_ << 1);
  --flagsLeft_;
  return kErrNone;
}

ErrorType Iterator::NextManeuverCount(uint32_t* first, uint32_t* second) {
  Header::CountPair counts;
  ErrorType error_ck = file_->GetHeader()->maneuverCountCoder.Decode(&counts, bits_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *first = counts.first;
  *second = counts.second;
  return kErrNone;
}

ErrorType Iterator::NextManeuver(uint16_t* path) {
  uint32_t length = 0;
  ErrorType error_ck = file_->GetHeader()->pathLengthCoder.Decode(&length, bits_);
  uint16_t value = *path;
  // From 0xFFFF, the fields 2, 15 and 7 give 0xFFF2, no change, then 0xFF27. After more than four
  // accepted fields the oldest drop out at the top. The work is done on a copy, so a failure
  // leaves *path as it was.
  for (uint32_t i = 0; i < length && error_ck == kErrNone; ++i) {
    uint8_t field = 0;
    error_ck = fields_->Decode(&field);
    if (error_ck == kErrNone && field < 15) value = static_cast<uint16_t>((value << 4) | field);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *path = value;
  return kErrNone;
}

}  // namespace maneuvers
}  // namespace map
}  // namespace libqeld
