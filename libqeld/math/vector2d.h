// Vector2D<T>: a plain pair of coordinates (x, y), the offset and factor that
// the 2-D geometry operations take. Value type; one thread at a time.
#ifndef LIBQELD_MATH_VECTOR2D_H_
#define LIBQELD_MATH_VECTOR2D_H_

namespace libqeld {
namespace math {

template <class T>
struct Vector2D {
  Vector2D() : x(0), y(0) {}
  Vector2D(T x_value, T y_value) : x(x_value), y(y_value) {}
  bool operator==(const Vector2D& other) const { return x == other.x && y == other.y; }
  bool operator!=(const Vector2D& other) const { return !(*this == other); }

  T x;
  T y;
};

}  // namespace math
}  // namespace libqeld

#endif  // LIBQELD_MATH_VECTOR2D_H_
