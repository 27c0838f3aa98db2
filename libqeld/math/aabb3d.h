// Aabb3D<T>: an axis-aligned 3D box (min corner, max corner) over map units
// (int) or scene units (float); a new box is all zero. Used by the frustum
// test and by the scene graph's bounds. Plain value type; one thread at a
// time per object.
#ifndef LIBQELD_MATH_AABB3D_H_
#define LIBQELD_MATH_AABB3D_H_

#include <cstdint>
#include <type_traits>

#include "libqeld/math/vector3d.h"

namespace libqeld {
namespace math {

template <class T>
class Aabb3D {
 public:
  using Point = Vector3D<T>;

  Aabb3D() = default;
  // A 2D point: min = max = (x, y, 0).
  Aabb3D(T x, T y) : min_(x, y, 0), max_(x, y, 0) {}
  explicit Aabb3D(const Point& point) : min_(point), max_(point) {}
  Aabb3D(const Point& min, const Point& max) : min_(min), max_(max) {}

  const Point& Min() const { return min_; }
  const Point& Max() const { return max_; }
  void SetMin(const Point& min) { min_ = min; }
  void SetMax(const Point& max) { max_ = max; }
  void Set(const Point& min, const Point& max) {
    min_ = min;
    max_ = max;
  }
  void SetZero() { min_ = max_ = Point(); }

  void AddPoint(const Point& p) {
    Grow(&min_.x, &max_.x, p.x);
    Grow(&min_.y, &max_.y, p.y);
    Grow(&min_.z, &max_.z, p.z);
  }
  // Grows to hold (x, y) and keeps 0 inside the z range.
  void AddPoint(T x, T y) { AddPoint(Point(x, y, 0)); }

  // A single-point other box changes nothing.
  void Extend(const Aabb3D& other) {
    if (!other.HasVolume()) return;
    AddPoint(other.min_);
    AddPoint(other.max_);
  }

  Point Size() const { return max_ - min_; }
  // (min + max) / 2 per axis; int boxes sum in 64 bits and round toward zero.
  Point Center() const {
    return Point(Mid(min_.x, max_.x), Mid(min_.y, max_.y), Mid(min_.z, max_.z));
  }
  // True when min differs from max on at least one axis.
  bool HasVolume() const { return min_ != max_; }

  // The corner on the side each component of `normal` points to (>= 0: max).
  template <class N>
  Point PositiveVertex(const Vector3D<N>& normal) const {
    return Point(normal.x >= 0 ? max_.x : min_.x, normal.y >= 0 ? max_.y : min_.y,
                 normal.z >= 0 ? max_.z : min_.z);
  }
  template <class N>
  Point NegativeVertex(const Vector3D<N>& normal) const {
    return Point(normal.x >= 0 ? min_.x : max_.x, normal.y >= 0 ? min_.y : max_.y,
                 normal.z >= 0 ? min_.z : max_.z);
  }

  // Appends the eight corners, max x first: (X Y Z) (X y Z) (X Y z) (X y z)
  // (x Y Z) (x y Z) (x Y z) (x y z), upper case max, lower case min. The
  // corners are the box's own min and max values: reflecting the min about
  // the center would miss the max of odd integer extents.
  template <class Array>
  void GetCorners(Array* corners) const {
    const T xs[2] = {max_.x, min_.x};
    for (T x : xs) {
      corners->push_back(Point(x, max_.y, max_.z));
      corners->push_back(Point(x, min_.y, max_.z));
      corners->push_back(Point(x, max_.y, min_.z));
      corners->push_back(Point(x, min_.y, min_.z));
    }
  }

  bool operator==(const Aabb3D& other) const { return min_ == other.min_ && max_ == other.max_; }
  bool operator!=(const Aabb3D& other) const { return !(*this == other); }

 private:
  static void Grow(T* low, T* high, T value) {
    if (value < *low) *low = value;
    if (value > *high) *high = value;
  }
  static T Mid(T a, T b) {
    if constexpr (std::is_integral<T>::value) {
      return static_cast<T>((static_cast<int64_t>(a) + static_cast<int64_t>(b)) / 2);
    } else {
      return (a + b) / 2;
    }
  }

  Point min_;
  Point max_;
};

}  // namespace math
}  // namespace libqeld

#endif  // LIBQELD_MATH_AABB3D_H_
