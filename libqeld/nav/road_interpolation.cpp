/*
 * Turns distances into positions on a polyline and back. Construct allocates the array, then
 * AddControlPoint, directly or through AddPath, appends points and extends the running distance
 * stored with each. The distance moves share the current index, the distance from the start and
 * the coordinates; they scan the stored distances for the target's segment and interpolate inside
 * it. FindPoint goes the other way, from coordinates to a segment and a distance. The cuts rebuild
 * the array in place, so distances count from the new first point.
 */
#include "libqeld/nav/road_interpolation.h"

#include <cmath>

#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/units.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace nav {

namespace {

constexpr int32_t kNoDirection = 0x7FFFFFFF;

using Point = geometry::Point3D<int>;

// a - b in 64-bit.
int64_t Difference(int32_t a, int32_t b) { return int64_t{a} - b; }

// x² + y² of two 32-bit differences, saturating instead of wrapping.
uint64_t SquaredLength(int64_t x, int64_t y) {
  // A difference of two int32 values is at most 4294967295 in size, so each square fits in 64
  // bits; their sum may not.
  const uint64_t xx = static_cast<uint64_t>(x < 0 ? -x : x) * static_cast<uint64_t>(x < 0 ? -x : x);
  const uint64_t yy = static_cast<uint64_t>(y < 0 ? -y : y) * static_cast<uint64_t>(y < 0 ? -y : y);
  return xx > UINT64_MAX - yy ? UINT64_MAX : xx + yy;
}

// Keeps the low 32 bits, so a difference too large for int32_t wraps: 2147483648 becomes
// -2147483648.
int32_t Low32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }

}  // namespace

RoadInterpolation::RoadInterpolation()
    : points_(nullptr), count_(0), capacity_(0), currentIndex_(0), positionX_(0), positionY_(0), positionZ_(0),
      currentDirection_{kNoDirection, kNoDirection}, currentDistance_(0) {}

RoadInterpolation::~RoadInterpolation() {
  if (points_ != nullptr) memory::MemoryManager::GetInstance()->Free(points_);
}

// Refuses to run again while storage exists; growing is left to EnsureCapacity. A failed
// allocation leaves points_ null, so the call can be repeated.
ErrorType RoadInterpolation::Construct(uint32_t capacity) {
  if (points_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  if (capacity == 0) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // Widened before multiplying, so a huge capacity cannot wrap to a small byte count and pass the
  // size limit.
  const uint64_t bytes = uint64_t{capacity} * sizeof(ControlPoint);
  points_ = bytes > 0x7FFFFFFFu
                ? nullptr
                : static_cast<ControlPoint*>(memory::MemoryManager::GetInstance()->Alloc(static_cast<size_t>(bytes)));
  if (points_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  capacity_ = capacity;
  count_ = 0;
  return kErrNone;
}

// Moves the points to a new array, leaving index and position valid. A request below the present
// capacity returns at once, and a failed allocation leaves the old array in use.
ErrorType RoadInterpolation::EnsureCapacity(uint32_t capacity) {
  if (points_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  if (capacity < capacity_) return kErrNone;
  const uint64_t bytes = uint64_t{capacity} * sizeof(ControlPoint);
  ControlPoint* grown =
      bytes > 0x7FFFFFFFu || capacity == 0
          ? nullptr
          : static_cast<ControlPoint*>(memory::MemoryManager::GetInstance()->Alloc(static_cast<size_t>(bytes)));
  if (grown == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  for (uint32_t i = 0; i < count_; ++i) grown[i] = points_[i];
  memory::MemoryManager::GetInstance()->Free(points_);
  points_ = grown;
  capacity_ = capacity;
  return kErrNone;
}

// Storage, coordinates and direction stay; the next AddControlPoint finds the list empty and sets
// the position afresh.
void RoadInterpolation::Clear() {
  count_ = 0;
  currentIndex_ = 0;
  currentDistance_ = 0;
}

// Heights do not count. The squares are summed in 64 bits because a component above 46340 already
// overflows a 32-bit product.
float RoadInterpolation::GroundLength(const Point& a, const Point& b) {
  routing::IntVector2D v{0, 0};
  routing::CalculateDirectionVector(&v, a.x, a.y, b.x, b.y, true);
  const int64_t squared = int64_t{v.x} * v.x + int64_t{v.y} * v.y;
  return std::sqrt(static_cast<float>(squared)) * map::units::kMetersPerUnit;
}

void RoadInterpolation::SetPosition(const Point& point) {
  positionX_ = point.x;
  positionY_ = point.y;
  positionZ_ = point.z;
}

routing::IntVector2D RoadInterpolation::Segment(uint32_t i) const {
  if (i + 1 >= count_) return {0, 0};
  return {Low32(Difference(points_[i + 1].point.x, points_[i].point.x)),
          Low32(Difference(points_[i + 1].point.y, points_[i].point.y))};
}

void RoadInterpolation::Interpolate(uint32_t i, float f) {
  const Point& a = points_[i].point;
  const Point& b = points_[i + 1].point;
  // Differences in 64-bit: points at the ends of the plane must not
  // overflow (the same float results otherwise).
  positionX_ = static_cast<double>(a.x) + static_cast<double>(static_cast<float>(int64_t{b.x} - a.x) * f);
  positionY_ = static_cast<double>(a.y) + static_cast<double>(static_cast<float>(int64_t{b.y} - a.y) * f);
  positionZ_ = static_cast<double>(a.z) + static_cast<double>(static_cast<float>(int64_t{b.z} - a.z) * f);
}

ErrorType RoadInterpolation::AddControlPoint(int32_t x, int32_t y, int32_t z) {
  if (count_ >= capacity_) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  const Point p{x, y, z};
  float distance = 0;
  if (count_ > 0) {
    const ControlPoint& last = points_[count_ - 1];
    // A repeat of the last point succeeds without being stored, so count_ can end up lower than
    // the number of calls.
    if (last.point == p) return kErrNone;
    distance = last.distance + GroundLength(last.point, p);
    if (count_ == 1 && currentDistance_ == 0) {
      routing::CalculateDirectionVector(&currentDirection_, last.point.x, last.point.y, x, y, true);
    }
  } else {
    // The first point of an empty list becomes the current position; both cuts and the segment
    // loading in RouteInterpolation rely on this.
    currentIndex_ = 0;
    currentDistance_ = 0;
    SetPosition(p);
  }
  points_[count_].point = p;
  points_[count_].distance = distance;
  ++count_;
  return kErrNone;
}

ErrorType RoadInterpolation::AddPath(const geometry::PathInterface<int>& path, bool backwards) {
  const uint32_t n = path.GetPointCount();
  // Tested for the whole path up front, so a path that does not fit adds nothing. Points later
  // dropped as repeats still count here.
  if (uint64_t{count_} + n > capacity_) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const Point& p = path.GetPoint(backwards ? n - 1 - i : i);
    ErrorType error_ck = AddControlPoint(p.x, p.y, p.z);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Searches ahead from the current segment for the first point beyond the target. With points at 0,
// 10 and 25 m and the position at 4 m, Forward(8) targets 12: j goes from 1 to 2, f is 2 / 15 and
// the index becomes 1.
ErrorType RoadInterpolation::Forward(float distance) {
  if (count_ == 0) return kErrNone;
  if (count_ == 1) {
    // One point: nowhere to go.
    SetPosition(points_[0].point);
    currentIndex_ = 0;
    currentDistance_ = 0;
    return kErrNone;
  }
  const float t = currentDistance_ + distance;
  uint32_t j = static_cast<uint32_t>(currentIndex_) + 1;
  if (j > count_ - 1) j = count_ - 1;
  while (j < count_ - 1 && points_[j].distance <= t) ++j;
  currentDirection_ = Segment(j - 1);
  if (t < points_[j].distance) {
    const float f = (t - points_[j - 1].distance) / (points_[j].distance - points_[j - 1].distance);
    Interpolate(j - 1, f);
    currentIndex_ = static_cast<int32_t>(j - 1);
    currentDistance_ = currentDistance_ + distance;
  } else {
    // The search stops at or before the target only on the last point, so a move past the end is
    // held there, and the index keeps naming the last segment.
    SetPosition(points_[j].point);
    currentIndex_ = static_cast<int32_t>(j - 1);
    currentDistance_ = points_[j].distance;
  }
  return kErrNone;
}

// Finds the last point at or before the target, looking down from the current segment. With points
// at 0, 10 and 25 m and the position at 20 m, Backward(14) targets 6: k drops from 1 to 0 and f is
// 0.6.
ErrorType RoadInterpolation::Backward(float distance) {
  if (currentDistance_ == 0 || count_ < 2) return kErrNone;
  const float t = currentDistance_ - distance;
  uint32_t k = static_cast<uint32_t>(currentIndex_);
  if (k > count_ - 2) k = count_ - 2;
  if (k > 0 && points_[k].distance > t) {
    uint32_t below = 0;
    // The test comes before the decrement, so the body sees k - 1 down to 0. For a target before
    // the start no point matches and below stays 0.
    for (uint32_t i = k; i-- > 0;) {
      if (points_[i].distance <= t) {
        below = i;
        break;
      }
    }
    k = below;
  }
  currentDirection_ = Segment(k);
  if (points_[k].distance < t) {
    const float f = (t - points_[k].distance) / (points_[k + 1].distance - points_[k].distance);
    Interpolate(k, f);
    currentIndex_ = static_cast<int32_t>(k);
    currentDistance_ = currentDistance_ - distance;
  } else {
    SetPosition(points_[k].point);
    currentIndex_ = static_cast<int32_t>(k);
    currentDistance_ = points_[k].distance;
  }
  return kErrNone;
}

// Forward is a virtual call: on a RouteInterpolation its own Forward runs and may also change the
// current segment. With fewer than two points the zero direction remains.
ErrorType RoadInterpolation::MoveTo(float distance) {
  currentIndex_ = 0;
  currentDistance_ = 0;
  currentDirection_ = {0, 0};
  return Forward(distance);
}

// Projects the given point onto each segment and keeps the nearest result. x and y serve as inputs
// throughout the loop, so they are overwritten only after it.
ErrorType RoadInterpolation::FindPoint(int32_t* x, int32_t* y, uint32_t* index, float* distance) {
  if (count_ == 0) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  uint64_t best = UINT64_MAX;
  uint32_t best_index = 0;
  Point best_point = points_[0].point;
  for (uint32_t i = 0; i + 1 < count_; ++i) {
    const Point& a = points_[i].point;
    const Point& b = points_[i + 1].point;
    const int64_t vx = Difference(b.x, a.x);
    const int64_t vy = Difference(b.y, a.y);
    const int64_t wx = Difference(*x, a.x);
    const int64_t wy = Difference(*y, a.y);
    // Wrapping arithmetic for the extreme deltas, as the stored values do.
    const int64_t dot = static_cast<int64_t>(static_cast<uint64_t>(vx) * static_cast<uint64_t>(wx) +
                                             static_cast<uint64_t>(vy) * static_cast<uint64_t>(wy));
    const int64_t vv = static_cast<int64_t>(static_cast<uint64_t>(vx * vx) + static_cast<uint64_t>(vy * vy));
    Point candidate = a;
    uint64_t squared = 0;
    // dot and vv place the foot of the perpendicular: at or below 0 it is not past a, at or above
    // vv it is not before b, and that end point is used.
    if (dot <= 0) {
      squared = SquaredLength(wx, wy);
    } else if (dot >= vv) {
      candidate = b;
      // Unscaled like the others, so candidates compare in one measure.
      squared = SquaredLength(Difference(*x, b.x), Difference(*y, b.y));
    } else {
      // s is the fraction along the segment in steps of 1/4096. For a = (0, 0), b = (100, 0) and
      // the point (25, 10), dot is 2500, vv is 10000, s is 1024 and candidate.x is 25.
      const int64_t s = static_cast<int64_t>(static_cast<uint64_t>(dot) * 4096u) / vv;
      candidate.x = Low32(int64_t{a.x} + (static_cast<int64_t>(static_cast<uint64_t>(vx) * static_cast<uint64_t>(s)) >> 12));
      candidate.y = Low32(int64_t{a.y} + (static_cast<int64_t>(static_cast<uint64_t>(vy) * static_cast<uint64_t>(s)) >> 12));
      candidate.z = 0;
      squared = SquaredLength(Difference(*x, candidate.x), Difference(*y, candidate.y));
    }
    // Strictly nearer, so a tie keeps the earlier segment: a vertex shared by two segments is
    // reported as the end of the first.
    if (squared < best) {
      best = squared;
      best_index = i;
      best_point = candidate;
    }
  }
  *x = best_point.x;
  *y = best_point.y;
  *index = best_index;
  *distance = points_[best_index].distance + GroundLength(points_[best_index].point, best_point);
  return kErrNone;
}

// FindPoint replaces the local x and y with the nearest point, so the position lands on the line.
// On a RouteInterpolation this searches the loaded points and leaves the current segment as it is.
ErrorType RoadInterpolation::MoveTo(int32_t x, int32_t y) {
  uint32_t index = 0;
  float distance = 0;
  ErrorType error_ck = FindPoint(&x, &y, &index, &distance);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  currentIndex_ = static_cast<int32_t>(index);
  currentDistance_ = distance;
  positionX_ = static_cast<float>(x);
  positionY_ = static_cast<float>(y);
  positionZ_ = 0;
  currentDirection_ = Segment(index);
  return kErrNone;
}

// The result is signed: with the position at 65 m, a point found at 40 m gives -25.
ErrorType RoadInterpolation::DistanceTo(int32_t x, int32_t y, float* distance) {
  uint32_t index = 0;
  float found = 0;
  ErrorType error_ck = FindPoint(&x, &y, &index, &found);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *distance = found - currentDistance_;
  return kErrNone;
}

// Keeps the line up to the current position, which becomes the last point. Adding the first point
// again puts the position back at the start with distance 0.
ErrorType RoadInterpolation::CutForward() {
  if (count_ == 0) return kErrNone;
  const uint32_t k = static_cast<uint32_t>(currentIndex_) < count_ ? static_cast<uint32_t>(currentIndex_) : count_ - 1;
  // Saved before the rebuild, because the first AddControlPoint overwrites the position. The casts
  // drop the fraction.
  const int32_t px = static_cast<int32_t>(positionX_);
  const int32_t py = static_cast<int32_t>(positionY_);
  const Point last = points_[k].point;
  count_ = 0;
  currentIndex_ = 0;
  currentDistance_ = 0;
  // Resetting count_ leaves the array contents in place, and the write index does not get ahead of
  // i, so no point is overwritten before it is read.
  for (uint32_t i = 0; i <= k; ++i) {
    const Point p = points_[i].point;
    ErrorType error_ck = AddControlPoint(p.x, p.y, p.z);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  const bool same = (px == last.x && py == last.y) || (px == -last.x && py == -last.y);
  if (!same) {
    ErrorType error_ck = AddControlPoint(px, py, 0);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Drops the line behind the position, which becomes the first point at distance 0. If it already
// lies on the next point, that point starts the line.
ErrorType RoadInterpolation::CutBack() {
  if (count_ == 0) return kErrNone;
  const uint32_t k = static_cast<uint32_t>(currentIndex_);
  const uint32_t n = count_;
  const int32_t px = static_cast<int32_t>(positionX_);
  const int32_t py = static_cast<int32_t>(positionY_);
  count_ = 0;
  currentIndex_ = 0;
  currentDistance_ = 0;
  bool same = false;
  if (k + 1 < n) {
    const Point next = points_[k + 1].point;
    same = (px == next.x && py == next.y) || (px == -next.x && py == -next.y);
  }
  if (!same) {
    ErrorType error_ck = AddControlPoint(px, py, 0);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  for (uint32_t i = k + 1; i < n; ++i) {
    const Point p = points_[i].point;
    ErrorType error_ck = AddControlPoint(p.x, p.y, p.z);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType RoadInterpolation::GetStartDirection(routing::IntVector2D* out) const {
  if (count_ < 2) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  // AddControlPoint keeps neighbouring points distinct, but Scale with zero factors can still make
  // them equal.
  QELD_ASSERT(!(points_[0].point == points_[1].point), "Duplicated points");
  routing::CalculateDirectionVector(out, points_[0].point.x, points_[0].point.y, points_[1].point.x,
                                    points_[1].point.y, false);
  return kErrNone;
}

// Changes the stored points; the current coordinates keep their old values until a move sets them
// again.
void RoadInterpolation::Translate(const Point& offset) {
  for (uint32_t i = 0; i < count_; ++i) {
    points_[i].point.x += offset.x;
    points_[i].point.y += offset.y;
    points_[i].point.z += offset.z;
  }
}

void RoadInterpolation::Scale(const Point& factors) {
  for (uint32_t i = 0; i < count_; ++i) {
    points_[i].point.x *= factors.x;
    points_[i].point.y *= factors.y;
    points_[i].point.z *= factors.z;
  }
}

void RoadInterpolation::GetBoundingBox(geometry::Box3D<int>* out) const {
  *out = geometry::Box3D<int>{{0, 0, 0}, {0, 0, 0}};
  for (uint32_t i = 0; i < count_; ++i) {
    const Point& p = points_[i].point;
    // The first point seeds both corners, so the initial zero box does not widen the result: x
    // from 50 to 80 stays 50 to 80.
    if (i == 0) {
      out->min = p;
      out->max = p;
      continue;
    }
    out->min = {p.x < out->min.x ? p.x : out->min.x, p.y < out->min.y ? p.y : out->min.y,
                p.z < out->min.z ? p.z : out->min.z};
    out->max = {p.x > out->max.x ? p.x : out->max.x, p.y > out->max.y ? p.y : out->max.y,
                p.z > out->max.z ? p.z : out->max.z};
  }
}

}  // namespace nav
}  // namespace libqeld
