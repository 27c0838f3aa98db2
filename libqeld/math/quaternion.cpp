/*
 * Builds rotations from an axis and an angle, chains and blends them, and reads them back as a
 * matrix or Euler angles. The formulas in ToMatrix and ToEuler hold for unit length only, which is
 * why Slerp ends with Normalize.
 */
#include "libqeld/math/quaternion.h"

#include <cmath>

#include "osal/osal_mem.h"

namespace libqeld {
namespace math {

namespace {
constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kRadiansPerDegree = 3.1415927f / 180.0f;
}  // namespace

Quaternion Quaternion::FromAxisAngle(float degrees, const Vector3D<float>& axis) {
  // The quaternion holds half the angle: 90 degrees about z gives (0.7071, 0, 0, 0.7071).
  const float half = degrees * kRadiansPerDegree * 0.5f;
  const float s = std::sin(half);
  return {std::cos(half), axis.x * s, axis.y * s, axis.z * s};
}

Quaternion Quaternion::operator*(const Quaternion& o) const {
  return {w * o.w - x * o.x - y * o.y - z * o.z, w * o.x + x * o.w + y * o.z - z * o.y,
          w * o.y - x * o.z + y * o.w + z * o.x, w * o.z + x * o.y - y * o.x + z * o.w};
}

void Quaternion::Normalize() {
  const float squared = Dot(*this);
  // The epsilon is compared with the squared length; the negated test also returns on NaN.
  if (!(squared > OsalFloatEpsilon())) return;
  const float inverse = 1.0f / std::sqrt(squared);
  w *= inverse;
  x *= inverse;
  y *= inverse;
  z *= inverse;
}

Matrix4D Quaternion::ToMatrix() const {
  Matrix4D m;
  m(0, 0) = 1 - 2 * (y * y + z * z);
  m(0, 1) = 2 * (x * y - w * z);
  m(0, 2) = 2 * (x * z + w * y);
  m(1, 0) = 2 * (x * y + w * z);
  m(1, 1) = 1 - 2 * (x * x + z * z);
  m(1, 2) = 2 * (y * z - w * x);
  m(2, 0) = 2 * (x * z - w * y);
  m(2, 1) = 2 * (y * z + w * x);
  m(2, 2) = 1 - 2 * (x * x + y * y);
  return m;
}

Quaternion Quaternion::Slerp(const Quaternion& a, const Quaternion& b, float t) {
  const float c = a.Dot(b);
  Quaternion result;
  // Nearly parallel ends would bring s close to 0 in the divisions below.
  if (c > 0.995f) {
    result = a * (1 - t) + b * t;
  } else {
    // fmax keeps sqrt from a negative value when rounding takes c * c past 1.
    const float angle = std::atan2(std::sqrt(std::fmax(0.0f, 1 - c * c)), c);
    const float s = std::sin(angle);
    result = a * (std::sin((1 - t) * angle) / s) + b * (std::sin(t * angle) / s);
  }
  result.Normalize();
  return result;
}

void Quaternion::ToEuler(float* heading, float* attitude, float* bank) const {
  const float s = x * w + y * z;
  // For a unit quaternion 2 * s is the sine of the attitude: w = x = 0.7071 gives s = 0.5, the
  // upper pole. The two early returns keep the asin argument within +-0.998.
  if (s > 0.499f) {
    *heading = 2 * std::atan2(y, w) * kDegreesPerRadian;
    *attitude = 90;
    *bank = 0;
    return;
  }
  if (s < -0.499f) {
    *heading = -2 * std::atan2(y, w) * kDegreesPerRadian;
    *attitude = -90;
    *bank = 0;
    return;
  }
  *heading = std::atan2(2 * w * z - 2 * x * y, 1 - 2 * x * x - 2 * z * z) * kDegreesPerRadian;
  *attitude = std::asin(2 * s) * kDegreesPerRadian;
  *bank = std::atan2(2 * y * w - 2 * x * z, 1 - 2 * y * y - 2 * z * z) * kDegreesPerRadian;
}

}  // namespace math
}  // namespace libqeld
