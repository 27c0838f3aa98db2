// Vector4D: a homogeneous 4-component float vector (x, y, z, w), the column
// vector the 4x4 matrices transform. Plain value type; one thread at a time
// per object.
#ifndef LIBQELD_MATH_VECTOR4D_H_
#define LIBQELD_MATH_VECTOR4D_H_

namespace libqeld {
namespace math {

class Vector4D {
 public:
  Vector4D() : x(0), y(0), z(0), w(0) {}
  Vector4D(float x_value, float y_value, float z_value, float w_value)
      : x(x_value), y(y_value), z(z_value), w(w_value) {}
  // The vector from `from` to `to` (to - from).
  Vector4D(const Vector4D& from, const Vector4D& to)
      : x(to.x - from.x), y(to.y - from.y), z(to.z - from.z), w(to.w - from.w) {}
  Vector4D(const Vector4D&) = default;
  Vector4D& operator=(const Vector4D&) = default;

  void Fill(float value) { x = y = z = w = value; }

  Vector4D operator-() const { return Vector4D(-x, -y, -z, -w); }
  Vector4D operator+(const Vector4D& o) const { return Vector4D(x + o.x, y + o.y, z + o.z, w + o.w); }
  Vector4D operator-(const Vector4D& o) const { return Vector4D(x - o.x, y - o.y, z - o.z, w - o.w); }
  Vector4D operator*(const Vector4D& o) const { return Vector4D(x * o.x, y * o.y, z * o.z, w * o.w); }
  Vector4D operator/(const Vector4D& o) const { return Vector4D(x / o.x, y / o.y, z / o.z, w / o.w); }
  Vector4D operator+(float s) const { return Vector4D(x + s, y + s, z + s, w + s); }
  Vector4D operator-(float s) const { return Vector4D(x - s, y - s, z - s, w - s); }
  Vector4D operator*(float s) const { return Vector4D(x * s, y * s, z * s, w * s); }
  Vector4D operator/(float s) const { return Vector4D(x / s, y / s, z / s, w / s); }
  Vector4D& operator+=(const Vector4D& o) { return *this = *this + o; }
  Vector4D& operator-=(const Vector4D& o) { return *this = *this - o; }
  Vector4D& operator*=(const Vector4D& o) { return *this = *this * o; }
  Vector4D& operator/=(const Vector4D& o) { return *this = *this / o; }
  Vector4D& operator+=(float s) { return *this = *this + s; }
  Vector4D& operator-=(float s) { return *this = *this - s; }
  Vector4D& operator*=(float s) { return *this = *this * s; }
  Vector4D& operator/=(float s) { return *this = *this / s; }
  bool operator==(const Vector4D& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
  bool operator!=(const Vector4D& o) const { return !(*this == o); }

  float Dot(const Vector4D& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
  float LengthSquared() const { return Dot(*this); }
  float Length() const;
  float DistanceSquared(const Vector4D& o) const { return (o - *this).LengthSquared(); }
  float Distance(const Vector4D& o) const { return (o - *this).Length(); }

  // Scales to unit length. Below the float epsilon of squared length the
  // vector is kept and a non-fatal assertion is logged.
  void Normalize();
  Vector4D Normalized() const {
    Vector4D copy(*this);
    copy.Normalize();
    return copy;
  }

  float x;
  float y;
  float z;
  float w;
};

}  // namespace math
}  // namespace libqeld

#endif  // LIBQELD_MATH_VECTOR4D_H_
