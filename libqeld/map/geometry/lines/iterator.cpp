/*
 * Streams the lines of one section, thinning their points while decoding. The order of calls is
 * Prepare, Begin, then Next until kErrIteratorEnd; another Begin selects another section of the
 * same leaf. Between calls the place is held partly by the inherited bit stream and partly by the
 * group counters and the last line's start, so nothing else may move the stream while a section is
 * being read.
 */
#include "libqeld/map/geometry/lines/iterator.h"

#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/base_coder.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/map/geometry/coordinates.h"
#include "libqeld/map/polygons/iterator.h"

namespace libqeld {
namespace map {
namespace geometry {
namespace lines {

namespace {

// Smallest stored point delta: two sign bits.
constexpr uint64_t kMinDeltaBits = 2;

}  // namespace

template <bool Resize>
Iterator<Resize>::Iterator()
    : section_(0), end_(0), group_index_(0), group_count_(0), start_x_(0), start_y_(0), tolerance_(0) {}

template <bool Resize>
ErrorType Iterator<Resize>::Prepare(const QuadTreeLeaf& leaf) {
  // An end of 0 makes Next report kErrIteratorEnd until Begin succeeds, also when the base Prepare
  // fails.
  end_ = 0;
  group_index_ = 0;
  group_count_ = 0;
  ErrorType error_ck = geometry::Iterator::Prepare(leaf);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

template <bool Resize>
ErrorType Iterator<Resize>::Begin(uint32_t section, uint32_t tolerance) {
  if (section > 2 || bits_ == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  const int32_t offset = header_.lineOffsets[section];
  if (offset == -1) return kErrIteratorEnd;
  int32_t next = -1;
  // With offsets {100, -1, 400, 900}, section 0 skips the absent section 1 and ends at 400, and
  // section 2 ends at 900.
  for (uint32_t k = section + 1; k < 4 && next == -1; ++k) next = header_.lineOffsets[k];
  // The leaf offset is in bytes, the line offsets in bits.
  const int64_t leaf_bits = int64_t{leaf_.offset} * 8;
  const int64_t start = leaf_bits + offset;
  const int64_t end = leaf_bits + next;
  // Offsets outside the section, or a section that ends before it starts.
  if (offset < 0 || next < offset || static_cast<uint64_t>(end) > data_bits_) {
    QELD_ERROR_LINE(kErrBadStream);
    return kErrBadStream;
  }
  ErrorType error_ck = bits_->SeekBits(static_cast<uint64_t>(start));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The section state changes only after the range checks and the seek have passed.
  section_ = section;
  group_index_ = 0;
  group_count_ = 0;
  tolerance_ = tolerance;
  end_ = static_cast<uint64_t>(end);
  return kErrNone;
}

template <bool Resize>
ErrorType Iterator<Resize>::Next(Line* line) {
  uint64_t position = 0;
  ErrorType error_ck = bits_ == nullptr ? kErrNotInitialized : bits_->TellBits(&position);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (position >= end_) return kErrIteratorEnd;
  line->section = section_;
  const Header* header = layer_->GetGeometryHeader();
  io::MbCoder mb(bits_);
  io::MultiBitCoder points(bits_, &header->linePointGroup);
  uint32_t count = 0;
  if (group_index_ == 0) {
    uint32_t line_class = 0;
    uint32_t x_offset = 0;
    uint32_t y_offset = 0;
    error_ck = bits_->ReadBits(&line_class, 8);
    if (error_ck == kErrNone) error_ck = mb.Decode(&group_count_);
    if (error_ck == kErrNone) error_ck = mb.Decode(&count);
    if (error_ck == kErrNone) error_ck = points.Decode(&x_offset);
    if (error_ck == kErrNone) error_ck = points.Decode(&y_offset);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    line->lineClass = static_cast<uint8_t>(line_class);
    start_x_ = AddWrapped(header_.box.minX, static_cast<int32_t>(x_offset));
    start_y_ = AddWrapped(header_.box.minY, static_cast<int32_t>(y_offset));
  } else {
    // Only a group's first line stores a class, and lineClass is not written here: pass the same
    // Line through a whole group, or carry the class over.
    int32_t dx = 0;
    int32_t dy = 0;
    error_ck = mb.Decode(&count);
    if (error_ck == kErrNone) error_ck = points.Decode(&dx);
    if (error_ck == kErrNone) error_ck = points.Decode(&dy);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    // The delta runs from the previous line's start, not from its last point.
    start_x_ = AddWrapped(start_x_, dx);
    start_y_ = AddWrapped(start_y_, dy);
  }
  // A line holds its start point at least; its deltas must fit the bits left.
  if (count == 0 || uint64_t{count - 1} * kMinDeltaBits > BitsLeft()) {
    QELD_ERROR_LINE(kErrBadStream);
    return kErrBadStream;
  }
  line->SetPointCount(0);
  if (Resize) {
    line->ReleasePoints();
    error_ck = line->Construct(count);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  } else if (count > line->GetCapacity()) {
    QELD_ASSERT(false, "AddPoint out-of-bounds!");
    QELD_ERROR_LINE(kErrArrayIndexOutOfBounds);
    return kErrArrayIndexOutOfBounds;
  }
  int32_t last_x = start_x_;
  int32_t last_y = start_y_;
  error_ck = line->AddPoint(libqeld::geometry::Point3D<int32_t>{last_x, last_y, 0});
  int32_t sum_x = 0;
  int32_t sum_y = 0;
  // The sums hold the way from the last kept point, so a dropped point loses no distance. Away
  // from the border with tolerance 5, x deltas 3, 2, 4 give sums 3, 5, 9: the first two points are
  // dropped, the third is added at +9 and the sums restart. Either axis alone can exceed the
  // tolerance.
  for (uint32_t i = 1; error_ck == kErrNone && i < count; ++i) {
    int32_t dx = 0;
    int32_t dy = 0;
    error_ck = points.Decode(&dx);
    if (error_ck == kErrNone) error_ck = points.Decode(&dy);
    if (error_ck != kErrNone) break;
    sum_x = AddWrapped(sum_x, dx);
    sum_y = AddWrapped(sum_y, dy);
    const int32_t x = AddWrapped(last_x, sum_x);
    const int32_t y = AddWrapped(last_y, sum_y);
    if (polygons::Iterator<>::IsNearLeafBorder(header_.box, x, y, 1) || io::SignedMagnitude(sum_x) > tolerance_ ||
        io::SignedMagnitude(sum_y) > tolerance_) {
      error_ck = line->AddPoint(libqeld::geometry::Point3D<int32_t>{x, y, 0});
      last_x = x;
      last_y = y;
      sum_x = 0;
      sum_y = 0;
    }
  }
  // Leftover sums mean the final point was dropped by thinning; adding it makes the line end where
  // the stored one does.
  if (error_ck == kErrNone && (sum_x != 0 || sum_y != 0)) {
    error_ck = line->AddPoint(
        libqeld::geometry::Point3D<int32_t>{AddWrapped(last_x, sum_x), AddWrapped(last_y, sum_y), 0});
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // For a group of 3 the index goes 1, 2, 0, and 0 makes the next call read a new group head.
  if (++group_index_ >= group_count_) group_index_ = 0;
  return kErrNone;
}

// The member templates are defined in this source file, so other sources can link only against
// these two instantiations.
template class Iterator<true>;
template class Iterator<false>;

}  // namespace lines
}  // namespace geometry
}  // namespace map
}  // namespace libqeld
