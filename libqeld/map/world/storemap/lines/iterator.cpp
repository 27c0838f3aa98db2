/*
 * Walks a leaf's line block record by record, decoding and thinning each line in one pass. Begin
 * needs the positions set by Prepare; it seeks to the block and stores the tolerance. Next
 * continues from the stream's own position, so nothing else may move the stream between calls.
 */
#include "libqeld/map/world/storemap/lines/iterator.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/map/world/path_decoding.h"

namespace libqeld {
namespace map {
namespace world {
namespace storemap {
namespace lines {

template <bool kAllocate>
ErrorType Iterator<kAllocate>::Begin(uint32_t tolerance) {
  ErrorType error_ck = StartAt(linesStart_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  tolerance_ = tolerance;
  return kErrNone;
}

template <bool kAllocate>
ErrorType Iterator<kAllocate>::Next(::libqeld::geometry::Path<int32_t>* out) {
  if (CheckStream() != kErrNone) return kErrNotConstructed;
  uint64_t position = 0;
  ErrorType error_ck = Tell(&position);
  // Tested before the count is read, so an empty block (linesEnd_ equal to linesStart_) ends at
  // once, without an error line.
  if (error_ck == kErrNone && position >= linesEnd_) return kErrIteratorEnd;
  io::MbCoder coder(bits_);
  uint32_t count = 0;
  if (error_ck == kErrNone) error_ck = coder.Decode(&count);
  if (error_ck == kErrNone) {
    auto first = [this](int64_t* x, int64_t* y) { return ReadFirstPoint(x, y); };
    auto step = [this](int64_t* dx, int64_t* dy) { return ReadStep(dx, dy); };
    error_ck = DecodeThinnedPoints<kAllocate>(out, count, leafBox_, tolerance_, first, step);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// The header declares both instantiations extern, so these lines supply the member code that
// including files link to.
template class Iterator<true>;
template class Iterator<false>;

}  // namespace lines
}  // namespace storemap
}  // namespace world
}  // namespace map
}  // namespace libqeld
