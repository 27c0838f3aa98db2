// Vector3D<T>: a 3-component vector (x, y, z) of scene units (float) or map
// units (int), the point type of 3D boxes, rays and triangles. Plain value
// type; one thread at a time per object.
#ifndef LIBQELD_MATH_VECTOR3D_H_
#define LIBQELD_MATH_VECTOR3D_H_

namespace libqeld {
namespace math {

template <class T>
class Vector3D {
 public:
  Vector3D() : x(0), y(0), z(0) {}
  Vector3D(T x_value, T y_value, T z_value) : x(x_value), y(y_value), z(z_value) {}

  Vector3D operator+(const Vector3D& other) const { return Vector3D(x + other.x, y + other.y, z + other.z); }
  Vector3D operator-(const Vector3D& other) const { return Vector3D(x - other.x, y - other.y, z - other.z); }
  Vector3D operator-() const { return Vector3D(-x, -y, -z); }
  Vector3D operator*(T scalar) const { return Vector3D(x * scalar, y * scalar, z * scalar); }
  bool operator==(const Vector3D& other) const { return x == other.x && y == other.y && z == other.z; }
  bool operator!=(const Vector3D& other) const { return !(*this == other); }

  T Dot(const Vector3D& other) const { return x * other.x + y * other.y + z * other.z; }
  Vector3D Cross(const Vector3D& other) const {
    return Vector3D(y * other.z - z * other.y, z * other.x - x * other.z, x * other.y - y * other.x);
  }
  T LengthSquared() const { return Dot(*this); }

  // Scales to unit length. Below the float epsilon of squared length the
  // vector is kept and a non-fatal assertion is logged. Defined for float.
  void Normalize();
  float Length() const;

  T x;
  T y;
  T z;
};

template <>
void Vector3D<float>::Normalize();
template <>
float Vector3D<float>::Length() const;

}  // namespace math
}  // namespace libqeld

#endif  // LIBQELD_MATH_VECTOR3D_H_
