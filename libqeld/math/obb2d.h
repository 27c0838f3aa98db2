// Obb2D<T>: an oriented 2D box (centre, two unit axes, two half extents), the
// screen footprint of a placed label or icon, and Point2D<T>, a plain pair.
// Intersects is the separating-axis test of two boxes on the four axes of
// both, each half-extent sum enlarged by a margin. Plain value types.
#ifndef LIBQELD_MATH_OBB2D_H_
#define LIBQELD_MATH_OBB2D_H_

#include <cmath>

namespace libqeld {
namespace math {

template <class T>
struct Point2D {
  T x;
  T y;
};

template <class T>
class Obb2D {
 public:
  Obb2D() = default;
  Obb2D(T cx, T cy, T ax, T ay, T bx, T by, T half_a, T half_b)
      : centerX(cx), centerY(cy), axisAX(ax), axisAY(ay), axisBX(bx), axisBY(by), halfA(half_a), halfB(half_b) {}

  // True when no axis of either box separates them, with `margin` added to
  // each half-extent sum (touching boxes intersect at margin 0).
  bool Intersects(const Obb2D& other, T margin) const {
    const T dx = other.centerX - centerX;
    const T dy = other.centerY - centerY;
    const T axes[4][2] = {{axisAX, axisAY}, {axisBX, axisBY}, {other.axisAX, other.axisAY},
                          {other.axisBX, other.axisBY}};
    for (const auto& axis : axes) {
      const T distance = std::fabs(dx * axis[0] + dy * axis[1]);
      if (distance > Radius(axis[0], axis[1]) + other.Radius(axis[0], axis[1]) + margin) return false;
    }
    return true;
  }

  T centerX = 0;
  T centerY = 0;
  T axisAX = 1;
  T axisAY = 0;
  T axisBX = 0;
  T axisBY = 1;
  T halfA = 0;
  T halfB = 0;

 private:
  // The box's half width projected onto the axis (ux, uy).
  T Radius(T ux, T uy) const {
    return halfA * std::fabs(axisAX * ux + axisAY * uy) + halfB * std::fabs(axisBX * ux + axisBY * uy);
  }
};

}  // namespace math
}  // namespace libqeld

#endif  // LIBQELD_MATH_OBB2D_H_
