/*
 * Decodes the lines of a leaf, one per call of Next. Begin moves the stream to linesStart_ and
 * zeroes the running level and both group counters, so the first Next starts with a group header.
 * Next reads headers until a group has a record left, then decodes that record from where the
 * stream stands. Begin must therefore come first, and the block ends where the points block
 * starts.
 */
#include "libqeld/map/world/worldmap/lines/iterator.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/world/path_decoding.h"

namespace libqeld {
namespace map {
namespace world {
namespace worldmap {
namespace lines {

template <bool kAllocate>
ErrorType Iterator<kAllocate>::Begin(uint8_t level_mask, uint32_t tolerance) {
  ErrorType error_ck = StartAt(linesStart_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  inGroup_ = 0;
  groupCount_ = 0;
  level_ = 0;
  levelMask_ = level_mask;
  tolerance_ = tolerance;
  return kErrNone;
}

template <bool kAllocate>
ErrorType Iterator<kAllocate>::Next(::libqeld::geometry::Path<int32_t>* out) {
  if (CheckStream() != kErrNone) return kErrNotConstructed;
  ErrorType error_ck = kErrNone;
  // A loop, not a single test, because a stored count can wrap to 0; such a group has no record
  // and the next header follows at once.
  while (inGroup_ >= groupCount_) {
    if (AtOrPast(pointsStart_, &error_ck)) return kErrIteratorEnd;
    uint32_t delta = 0;
    uint32_t length = 0;
    Selection selection = kEnd;
    if (error_ck == kErrNone) error_ck = Value(kLineLevel, &delta);
    if (error_ck == kErrNone) error_ck = ReadU32(&length);
    // The level is a running sum, so the delta of a skipped group counts too: deltas 1, 0 and 2
    // give levels 1, 1 and 3.
    level_ += delta;
    if (error_ck == kErrNone) error_ck = SelectGroup(level_, levelMask_, length, &selection);
    if (error_ck != kErrNone) break;
    if (selection == kEnd) return kErrIteratorEnd;
    if (selection == kSkipped) continue;
    error_ck = Value(kLineCount, &groupCount_);
    if (error_ck != kErrNone) break;
    // Stored as count - 1 (all bits set wraps to 0: nothing).
    ++groupCount_;
    inGroup_ = 0;
  }
  // Tested again for a group already under way: no record is begun at or past the end of the
  // block, whatever the count says.
  if (error_ck == kErrNone && AtOrPast(pointsStart_, &error_ck)) return kErrIteratorEnd;
  uint32_t count = 0;
  if (error_ck == kErrNone) error_ck = CountValue(kLinePoints, &count);
  if (error_ck == kErrNone) {
    auto first = [this](int64_t* x, int64_t* y) { return ReadPoint(kLineX, kLineY, x, y); };
    auto step = [this](int64_t* dx, int64_t* dy) { return ReadStep(kLineDx, kLineDy, dx, dy); };
    error_ck = DecodeThinnedPoints<kAllocate>(out, count, leafBox_, tolerance_, first, step);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  ++inGroup_;
  return kErrNone;
}

template class Iterator<true>;
template class Iterator<false>;

}  // namespace lines
}  // namespace worldmap
}  // namespace world
}  // namespace map
}  // namespace libqeld
