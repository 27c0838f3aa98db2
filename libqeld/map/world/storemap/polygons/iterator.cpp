/*
 * Walks a leaf's polygon block, whose records are nested in kinds and the kinds in country groups.
 * Next hands out one record per call and calls NextKind whenever the current kind's count is used
 * up; NextKind moves to the next kind in the mask or reads a new group header. The nesting is kept
 * in members between calls, next to the stream position, so Begin has to reset it for each leaf.
 */
#include "libqeld/map/world/storemap/polygons/iterator.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/bit_coder.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/map/world/path_decoding.h"

namespace libqeld {
namespace map {
namespace world {
namespace storemap {
namespace polygons {

namespace {

// The lowest set bit of `mask` above `after` (kNoKind: from bit 0), or
// kNoKind.
uint32_t NextSetKind(uint32_t mask, uint32_t after, uint32_t none) {
  // Passing `none` as `after` starts the scan at bit 0. With mask 5 and none 3, successive calls
  // give 0, then 2, then 3, which tells the caller that the group is finished.
  for (uint32_t k = after == none ? 0 : after + 1; k < none; ++k) {
    if ((mask >> k) & 1u) return k;
  }
  return none;
}

}  // namespace

template <bool kAllocate>
ErrorType Iterator<kAllocate>::Begin() {
  ErrorType error_ck = StartAt(polygonsStart_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  inGroup_ = 0;
  groupCount_ = 0;
  countryId_ = 0;
  // The mask must be cleared along with the kind: kNoKind makes the next scan start at bit 0, and
  // a leftover mask would replay the previous leaf's kinds instead of reading a group header.
  kinds_ = 0;
  currentKind_ = kNoKind;
  return kErrNone;
}

template <bool kAllocate>
ErrorType Iterator<kAllocate>::NextKind() {
  io::MbCoder coder(bits_);
  ErrorType error_ck = kErrNone;
  currentKind_ = NextSetKind(kinds_, currentKind_, kNoKind);
  if (currentKind_ == kNoKind) {
    uint32_t delta = 0;
    error_ck = coder.Decode(&delta);
    if (error_ck == kErrNone) {
      // Added as unsigned, so the sum wraps at 32 bits without signed overflow: a delta of
      // 0xFFFFFFFF lowers the id by one.
      countryId_ = static_cast<int32_t>(static_cast<uint32_t>(countryId_) + delta);
      io::BitCoder kinds(bits_);
      kinds.SetWidth(3);
      error_ck = kinds.Decode(&kinds_);
    }
    if (error_ck == kErrNone) {
      currentKind_ = NextSetKind(kinds_, kNoKind, kNoKind);
      if (currentKind_ == kNoKind) error_ck = kErrOverflow;
    }
  }
  if (error_ck == kErrNone) error_ck = coder.Decode(&groupCount_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  inGroup_ = 0;
  return kErrNone;
}

template <bool kAllocate>
ErrorType Iterator<kAllocate>::Next(Polygon* out) {
  if (CheckStream() != kErrNone) return kErrNotConstructed;
  ErrorType error_ck = kErrNone;
  // Loops because a kind may have a count of 0, in which case NextKind has to run again. The end
  // is tested on each pass before a header is read, so the line block is not taken for another
  // group.
  for (;;) {
    uint64_t position = 0;
    error_ck = Tell(&position);
    if (error_ck != kErrNone) break;
    if (position >= linesStart_) return kErrIteratorEnd;
    if (inGroup_ < groupCount_) break;
    error_ck = NextKind();
    if (error_ck != kErrNone) break;
  }
  io::MbCoder coder(bits_);
  uint32_t count = 0;
  if (error_ck == kErrNone) error_ck = coder.Decode(&count);
  if (error_ck == kErrNone) {
    out->kind = static_cast<int32_t>(currentKind_);
    out->id = countryId_;
    auto first = [this](int64_t* x, int64_t* y) { return ReadFirstPoint(x, y); };
    auto step = [this](int64_t* dx, int64_t* dy) { return ReadStep(dx, dy); };
    error_ck = DecodeAllPoints<kAllocate>(out, count, leafBox_, first, step);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Counted only after a complete decode; a failed record returns above and leaves the counter
  // unchanged.
  ++inGroup_;
  return kErrNone;
}

template class Iterator<true>;
template class Iterator<false>;

}  // namespace polygons
}  // namespace storemap
}  // namespace world
}  // namespace map
}  // namespace libqeld
