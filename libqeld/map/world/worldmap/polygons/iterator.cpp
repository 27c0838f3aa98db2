/*
 * Decodes the polygons of a leaf, one per call of Next. Begin moves to polygonsStart_ and resets
 * the running level, country id and kind state. When the current run of records is used up, Next
 * calls NextGroup, which first looks for a further kind in the same group and only then reads a
 * new header. kinds_ and currentKind_ hold the place between calls, and the block ends where the
 * lines block starts.
 */
#include "libqeld/map/world/worldmap/polygons/iterator.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/bit_coder.h"
#include "libqeld/map/world/path_decoding.h"

namespace libqeld {
namespace map {
namespace world {
namespace worldmap {
namespace polygons {

template <bool kAllocate>
ErrorType Iterator<kAllocate>::Begin(uint32_t level_mask) {
  ErrorType error_ck = StartAt(polygonsStart_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  inGroup_ = 0;
  groupCount_ = 0;
  countryId_ = 0;
  kinds_ = 0;
  currentKind_ = kNoKind;
  level_ = 0;
  levelMask_ = level_mask;
  return kErrNone;
}

// Moves to the next kind of the group or to the next wanted group and reads
// its count; `ended` when the block holds no more wanted group.
template <bool kAllocate>
ErrorType Iterator<kAllocate>::NextGroup(bool* ended) {
  *ended = false;
  ErrorType error_ck = kErrNone;
  uint32_t next = kNoKind;
  // With mask 5 (kinds 0 and 2), the search after kind 0 starts at 1 and finds 2. After kind 2
  // nothing is left, `next` stays kNoKind and the loop below reads a header. The same happens
  // right after Begin, when the mask is 0.
  for (uint32_t k = currentKind_ == kNoKind ? 0 : currentKind_ + 1; k < kNoKind; ++k) {
    if ((kinds_ >> k) & 1u) {
      next = k;
      break;
    }
  }
  while (next == kNoKind && error_ck == kErrNone) {
    if (AtOrPast(linesStart_, &error_ck)) {
      *ended = true;
      return kErrNone;
    }
    uint32_t delta = 0;
    uint32_t length = 0;
    Selection selection = kEnd;
    if (error_ck == kErrNone) error_ck = Value(kPolygonLevel, &delta);
    if (error_ck == kErrNone) error_ck = ReadU32(&length);
    level_ += delta;
    if (error_ck == kErrNone) error_ck = SelectGroup(level_, levelMask_, length, &selection);
    if (error_ck != kErrNone) break;
    // Cleared before the selection is acted on, so that a skipped or final group does not leave
    // the kinds of an older group to be resumed.
    kinds_ = 0;
    currentKind_ = kNoKind;
    if (selection == kEnd) {
      *ended = true;
      return kErrNone;
    }
    if (selection == kSkipped) continue;
    if (level_ == 1) {
      uint32_t id_delta = 0;
      error_ck = Value(kPolygonId, &id_delta);
      // Added as unsigned because signed overflow is undefined. A delta of 0xFFFFFFFF thus lowers
      // the id by 1.
      countryId_ = static_cast<int32_t>(static_cast<uint32_t>(countryId_) + id_delta);
    }
    io::BitCoder kinds(bits_);
    kinds.SetWidth(3);
    if (error_ck == kErrNone) error_ck = kinds.Decode(&kinds_);
    if (error_ck == kErrNone && (kinds_ & 7u) == 0) error_ck = kErrOverflow;
    for (uint32_t k = 0; k < kNoKind && error_ck == kErrNone; ++k) {
      if ((kinds_ >> k) & 1u) {
        next = k;
        break;
      }
    }
  }
  if (error_ck == kErrNone) {
    currentKind_ = next;
    // Each kind has its own count directly before its records, so this read serves both a new
    // group and a further kind of the current one.
    error_ck = Value(kPolygonCount, &groupCount_);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The count is stored as count - 1 (all bits set wraps to 0: nothing).
  ++groupCount_;
  inGroup_ = 0;
  return kErrNone;
}

template <bool kAllocate>
ErrorType Iterator<kAllocate>::Next(Polygon* out) {
  if (CheckStream() != kErrNone) return kErrNotConstructed;
  ErrorType error_ck = kErrNone;
  for (;;) {
    // Tested before the counters, so no record is begun at or past the end of the block, even if
    // the group claims more. The loop comes back here after NextGroup because a count may have
    // wrapped to 0.
    if (AtOrPast(linesStart_, &error_ck)) return kErrIteratorEnd;
    if (error_ck != kErrNone || inGroup_ < groupCount_) break;
    bool ended = false;
    error_ck = NextGroup(&ended);
    if (error_ck != kErrNone) break;
    if (ended) return kErrIteratorEnd;
  }
  uint32_t count = 0;
  if (error_ck == kErrNone) error_ck = CountValue(kPolygonPoints, &count);
  if (error_ck == kErrNone) {
    out->kind = static_cast<int32_t>(currentKind_);
    out->level = static_cast<int32_t>(level_);
    // countryId_ keeps its value through groups of other levels, for the next level-1 delta to
    // build on, so it must not be handed out for them.
    out->id = level_ == 1 ? countryId_ : Polygon::kNoId;
    auto first = [this](int64_t* x, int64_t* y) { return ReadPoint(kPolygonX, kPolygonY, x, y); };
    auto step = [this](int64_t* dx, int64_t* dy) { return ReadStep(kPolygonDx, kPolygonDy, dx, dy); };
    error_ck = DecodeAllPoints<kAllocate>(out, count, leafBox_, first, step);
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

}  // namespace polygons
}  // namespace worldmap
}  // namespace world
}  // namespace map
}  // namespace libqeld
