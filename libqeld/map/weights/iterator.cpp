/*
 * Reads the base value and factor pairs of one leaf at a time. Construct binds the file and opens
 * its streams, Prepare finds where a leaf's bits start, Begin seeks there, and each Next decodes
 * one pair from the shared bit stream. Next does not know how many edges the leaf has, so the
 * caller must stop after the last one.
 */
#include "libqeld/map/weights/iterator.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/bit_window_reads.h"
#include "libqeld/map/map_file.h"

namespace libqeld {
namespace map {
namespace weights {

ErrorType Iterator::Construct(File* file) {
  if (file == nullptr || file->GetMapFile() == nullptr || file->GetHeader() == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // Kept as a plain pointer and used by Prepare and Next, so the file must outlive the iterator.
  file_ = file;
  baseView_ = file->GetHeader()->baseValueCoder.GetTableView();
  factorView_ = file->GetHeader()->factorCoder.GetTableView();
  ErrorType error_ck = streams_.Open(file->GetMapFile(), MapFile::kWeightsLoi, MapFile::kWeightsData);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Iterator::Prepare(uint32_t leaf_id) {
  // Leaves before the table, or without an entry, have no weights.
  const uint32_t first = file_ != nullptr ? file_->GetHeader()->firstLeafId : 0;
  // The table starts at firstLeafId: with 500 there, leaf 503 is its fourth entry. The call sets
  // both empty_ and leafStart_ for Begin and Next.
  ErrorType error_ck = streams_.Prepare(leaf_id, first, true, &empty_, &leafStart_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Iterator::Begin() {
  // An empty leaf has no start to seek to; success here leaves the refusal to Next.
  if (empty_) return kErrNone;
  ErrorType error_ck = streams_.Bits()->SeekBits(leafStart_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// The scaled value truncates: base 333 with factor 150 gives 49950 / 100 = 499. If the factor code
// fails, base_value has already been written.
ErrorType Iterator::Next(uint32_t* scaled_value, uint32_t* base_value, uint32_t* factor) {
  if (empty_) {
    QELD_ERROR_LINE("Iterating an empty leaf.");
    return kErrIteratorEnd;
  }
  const Header* header = file_->GetHeader();
  uint8_t symbol = 0;
  ErrorType error_ck = header->baseValueCoder.Decode(&symbol, streams_.Bits());
  // A byte symbol can reach 255 while the table may be shorter, so the range is checked before
  // indexing.
  if (error_ck == kErrNone && symbol >= header->baseValueCount) error_ck = kErrBadStream;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *base_value = header->baseValues[symbol];
  error_ck = header->factorCoder.Decode(&symbol, streams_.Bits());
  if (error_ck == kErrNone && symbol >= header->factorCount) error_ck = kErrBadStream;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *factor = header->factors[symbol];
  *scaled_value = (*base_value * *factor) / 100u;
  return kErrNone;
}

}  // namespace weights
}  // namespace map
}  // namespace libqeld
