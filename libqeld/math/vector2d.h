// Vector2D<T>: a plain pair of coordinates (x, y), the offset and factor that
// the 2-D geometry operations take, and for float a direction that can be
// scaled to unit length. Value type; one thread at a time.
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

  // Divides both components by the length. Below the float epsilon of
  // squared length there is no direction to keep: the vector is left as it
  // is and a non-fatal assertion is logged. Defined for float.
  void Normalize();

  T x;
  T y;
};

template <>
void Vector2D<float>::Normalize();

}  // namespace math
}  // namespace libqeld

#endif  // LIBQELD_MATH_VECTOR2D_H_
