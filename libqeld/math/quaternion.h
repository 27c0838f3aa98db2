// Quaternion: a rotation as (w, x, y, z), the camera's orientation and the
// rotation animator's key frames. Angles are in degrees; the rotation matrix
// is column-major like Matrix4D. Plain value type; any thread.
#ifndef LIBQELD_MATH_QUATERNION_H_
#define LIBQELD_MATH_QUATERNION_H_

#include "libqeld/math/matrix4d.h"
#include "libqeld/math/vector3d.h"

namespace libqeld {
namespace math {

class Quaternion {
 public:
  Quaternion() : w(1), x(0), y(0), z(0) {}
  Quaternion(float w_value, float x_value, float y_value, float z_value)
      : w(w_value), x(x_value), y(y_value), z(z_value) {}

  // The rotation by `degrees` about `axis` (taken as given: pass a unit axis).
  static Quaternion FromAxisAngle(float degrees, const Vector3D<float>& axis);

  // Hamilton product: this rotation after `other` (this x other).
  Quaternion operator*(const Quaternion& other) const;
  Quaternion operator+(const Quaternion& other) const { return {w + other.w, x + other.x, y + other.y, z + other.z}; }
  Quaternion operator*(float s) const { return {w * s, x * s, y * s, z * s}; }
  Quaternion operator-() const { return {-w, -x, -y, -z}; }
  bool operator==(const Quaternion& other) const {
    return w == other.w && x == other.x && y == other.y && z == other.z;
  }

  float Dot(const Quaternion& other) const { return w * other.w + x * other.x + y * other.y + z * other.z; }
  // Scales to unit length; a quaternion of length within the float epsilon
  // is left as it was.
  void Normalize();
  // The rotation matrix of a unit quaternion (no translation).
  Matrix4D ToMatrix() const;

  // Spherical interpolation from `a` (t = 0) to `b` (t = 1), normalised;
  // nearly parallel ends (dot above 0.995) blend linearly. The caller picks
  // the arc by the sign of `a`.
  static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);

  // Heading (about the up axis), attitude (about the right axis) and bank in
  // degrees; at the poles (|x w + y z| above 0.499) the bank is 0 and the
  // attitude +-90.
  void ToEuler(float* heading, float* attitude, float* bank) const;

  float w;
  float x;
  float y;
  float z;
};

}  // namespace math
}  // namespace libqeld

#endif  // LIBQELD_MATH_QUATERNION_H_
