// Point decoding shared by the polygon and line iterators of the world and
// store maps. A record is a point count, a first point relative to the leaf
// box's lower corner and count - 1 steps from the previous point; the
// coders differ between the maps, so the value reads come in as callables:
//   first(&x, &y)  -> ErrorType   the first point's offsets from the corner;
//   step(&dx, &dy) -> ErrorType   the next step.
//
// Sizing of the output path (both checked before anything is stored):
//   kAllocate true   the path's storage is released and made for exactly
//                    the record's points (the memory manager may refuse);
//   kAllocate false  the caller's storage is kept and only the count reset;
//                    a record with more points than it holds is refused
//                    with kErrOverflow (the path is left empty).
// A count of 0 is kErrBadStream. Coordinates wrap at 32 bits like the
// stored steps; one- or two-point records are delivered as stored.
#ifndef LIBQELD_MAP_WORLD_PATH_DECODING_H_
#define LIBQELD_MAP_WORLD_PATH_DECODING_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/geometry/path.h"
#include "libqeld/math/aabb2d.h"

namespace libqeld {
namespace map {
namespace world {

using IntPath = ::libqeld::geometry::Path<int32_t>;
using IntPoint = ::libqeld::geometry::Point3D<int32_t>;

inline int32_t WrapAdd(int32_t a, int64_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(static_cast<uint64_t>(b)));
}

template <bool kAllocate>
ErrorType SizePath(IntPath* out, uint32_t count) {
  if (!kAllocate) out->SetPointCount(0);
  if (count == 0) {
    QELD_ERROR_LINE(kErrBadStream);
    return kErrBadStream;
  }
  if (kAllocate) {
    out->ReleasePoints();
    ErrorType error_ck = out->Construct(count);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }
  if (count > out->GetCapacity()) {
    QELD_ERROR_LINE(kErrOverflow);
    return kErrOverflow;
  }
  return kErrNone;
}

// Sizes `out` for `count` points and appends every point of the record.
template <bool kAllocate, class First, class Step>
ErrorType DecodeAllPoints(IntPath* out, uint32_t count, const math::Aabb2D<int>& box, First first, Step step) {
  ErrorType error_ck = SizePath<kAllocate>(out, count);
  int64_t x = 0;
  int64_t y = 0;
  if (error_ck == kErrNone) error_ck = first(&x, &y);
  IntPoint p{WrapAdd(box.minX, x), WrapAdd(box.minY, y), 0};
  if (error_ck == kErrNone) error_ck = out->AddPoint(p);
  for (uint32_t i = 1; i < count && error_ck == kErrNone; ++i) {
    int64_t dx = 0;
    int64_t dy = 0;
    error_ck = step(&dx, &dy);
    if (error_ck != kErrNone) break;
    p.x = WrapAdd(p.x, dx);
    p.y = WrapAdd(p.y, dy);
    error_ck = out->AddPoint(p);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Whether (x, y) lies within 1 unit of a side of the box.
inline bool NearBoxSide(const math::Aabb2D<int>& box, int32_t x, int32_t y) {
  auto near = [](int32_t a, int32_t b) {
    const int64_t d = static_cast<int64_t>(a) - b;
    return d >= -1 && d <= 1;
  };
  return near(x, box.minX) || near(x, box.maxX) || near(y, box.minY) || near(y, box.maxY);
}

// Sizes `out` for `count` points and appends the record's points thinned
// while they are decoded: the first point; a point within 1 unit of a side
// of the leaf box; a point at which the summed steps since the last kept
// point exceed `tolerance` in x or y; and the last point when steps are
// pending after it. A tolerance of 0 keeps every point that moved.
template <bool kAllocate, class First, class Step>
ErrorType DecodeThinnedPoints(IntPath* out, uint32_t count, const math::Aabb2D<int>& box, uint32_t tolerance,
                              First first, Step step) {
  ErrorType error_ck = SizePath<kAllocate>(out, count);
  int64_t x = 0;
  int64_t y = 0;
  if (error_ck == kErrNone) error_ck = first(&x, &y);
  IntPoint p{WrapAdd(box.minX, x), WrapAdd(box.minY, y), 0};
  if (error_ck == kErrNone) error_ck = out->AddPoint(p);
  int64_t sum_x = 0;
  int64_t sum_y = 0;
  const int64_t limit = tolerance;
  for (uint32_t i = 1; i < count && error_ck == kErrNone; ++i) {
    int64_t dx = 0;
    int64_t dy = 0;
    error_ck = step(&dx, &dy);
    if (error_ck != kErrNone) break;
    p.x = WrapAdd(p.x, dx);
    p.y = WrapAdd(p.y, dy);
    sum_x += dx;
    sum_y += dy;
    if (NearBoxSide(box, p.x, p.y) || sum_x > limit || sum_x < -limit || sum_y > limit || sum_y < -limit) {
      error_ck = out->AddPoint(p);
      sum_x = 0;
      sum_y = 0;
    }
  }
  if (error_ck == kErrNone && (sum_x != 0 || sum_y != 0)) error_ck = out->AddPoint(p);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace world
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_WORLD_PATH_DECODING_H_
