// Aabb2D<T>: an axis-aligned 2D box (min x, min y, max x, max y), over map
// units (int) or scene units (float), and CullingInterface2D<T>, the query a
// culling walk asks: does an area meet this box, does it hold this point,
// what are its bounds. Boxes are closed: boxes that share an edge intersect
// and a point on the border is contained.
//
// A box whose max is the negated min on both axes (the all-zero box among
// them) is the empty marker: merging it into another box changes nothing.
//
// Plain value types; one thread at a time per object.
#ifndef LIBQELD_MATH_AABB2D_H_
#define LIBQELD_MATH_AABB2D_H_

#include <cstdint>
#include <type_traits>

namespace libqeld {
namespace math {

template <class T>
class Aabb2D;

template <class T>
class CullingInterface2D {
 public:
  virtual ~CullingInterface2D() = default;
  // True when the query meets `box` (touching counts).
  virtual bool Intersects(const Aabb2D<T>& box) const = 0;
  virtual bool Contains(T x, T y) const = 0;
  // The bounding box of the query.
  virtual void GetBounds(Aabb2D<T>* out) const = 0;

 protected:
  CullingInterface2D() = default;
  CullingInterface2D(const CullingInterface2D&) = default;
  CullingInterface2D& operator=(const CullingInterface2D&) = default;
};

template <class T>
class Aabb2D : public CullingInterface2D<T> {
 public:
  Aabb2D() : minX(0), minY(0), maxX(0), maxY(0) {}
  Aabb2D(T min_x, T min_y, T max_x, T max_y) : minX(min_x), minY(min_y), maxX(max_x), maxY(max_y) {}
  Aabb2D(const Aabb2D&) = default;
  Aabb2D& operator=(const Aabb2D&) = default;
  ~Aabb2D() override = default;

  bool Intersects(const Aabb2D<T>& other) const override {
    return !(other.maxX < minX || other.maxY < minY || maxX < other.minX || maxY < other.minY);
  }
  bool Contains(T x, T y) const override { return minX <= x && x <= maxX && minY <= y && y <= maxY; }
  void GetBounds(Aabb2D<T>* out) const override { *out = *this; }

  bool IsPoint() const { return minX == maxX && minY == maxY; }
  bool IsEmptyMarker() const { return Opposite(minX, maxX) && Opposite(minY, maxY); }

  void AddPoint(T x, T y) {
    if (x < minX) minX = x;
    if (x > maxX) maxX = x;
    if (y < minY) minY = y;
    if (y > maxY) maxY = y;
  }

  // A point or empty other box changes nothing; a point or empty box
  // becomes a copy of the other; otherwise grows to hold both corners.
  void AddBox(const Aabb2D<T>& other) {
    if (other.IsPoint() || other.IsEmptyMarker()) return;
    if (IsPoint() || IsEmptyMarker()) {
      *this = other;
      return;
    }
    AddPoint(other.minX, other.minY);
    AddPoint(other.maxX, other.maxY);
  }

  // Cuts the segment (sx, sy)-(ex, ey) to the box in place; false when no
  // part of it lies in the box (the points are then left as they were, or
  // unchanged when both lie beyond one side). Both ends inside: true,
  // unchanged. Liang-Barsky otherwise; floating-point boxes only.
  bool ClipLine(T* sx, T* sy, T* ex, T* ey) const {
    static_assert(std::is_floating_point<T>::value, "ClipLine works on floating-point boxes");
    if ((*sx < minX && *ex < minX) || (*sx > maxX && *ex > maxX) || (*sy < minY && *ey < minY) ||
        (*sy > maxY && *ey > maxY)) {
      return false;
    }
    if (Contains(*sx, *sy) && Contains(*ex, *ey)) return true;
    T t0 = 0;
    T t1 = 1;
    const T dx = *ex - *sx;
    const T dy = *ey - *sy;
    const T p[4] = {-dx, dx, -dy, dy};
    const T q[4] = {*sx - minX, maxX - *sx, *sy - minY, maxY - *sy};
    for (int i = 0; i < 4; ++i) {
      if (p[i] < 0) {
        const T r = q[i] / p[i];
        if (r > t1) return false;
        if (r > t0) t0 = r;
      } else if (p[i] > 0) {
        const T r = q[i] / p[i];
        if (r < t0) return false;
        if (r < t1) t1 = r;
      } else if (q[i] < 0) {
        return false;
      }
    }
    const T x0 = *sx;
    const T y0 = *sy;
    if (t1 < 1) {
      *ex = x0 + t1 * dx;
      *ey = y0 + t1 * dy;
    }
    if (t0 > 0) {
      *sx = x0 + t0 * dx;
      *sy = y0 + t0 * dy;
    }
    return true;
  }

  bool operator==(const Aabb2D<T>& other) const {
    return minX == other.minX && minY == other.minY && maxX == other.maxX && maxY == other.maxY;
  }
  bool operator!=(const Aabb2D<T>& other) const { return !(*this == other); }

  T minX;
  T minY;
  T maxX;
  T maxY;

 private:
  // a == -b, without negating the most negative integer.
  static bool Opposite(T a, T b) {
    if constexpr (std::is_integral<T>::value) {
      return static_cast<int64_t>(a) == -static_cast<int64_t>(b);
    } else {
      return a == -b;
    }
  }
};

}  // namespace math
}  // namespace libqeld

#endif  // LIBQELD_MATH_AABB2D_H_
