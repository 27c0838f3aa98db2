// VectorAngleDegrees: the direction of an integer 2D vector as an angle in
// degrees, counter-clockwise from +x, in [0, 360), computed in single
// precision as the engine's headings are. The axes are exact: (x, 0) is 0 or
// 180, (0, y) 90 or 270; the zero vector is 0. Pure function, any thread.
#ifndef LIBQELD_MATH_VECTOR_ANGLE_H_
#define LIBQELD_MATH_VECTOR_ANGLE_H_

#include <cmath>
#include <cstdint>

namespace libqeld {
namespace math {

constexpr float kPi = 3.1415927f;
constexpr float kRadiansToDegrees = 57.295776f;

inline float VectorAngleDegrees(int32_t x, int32_t y) {
  if (y == 0) return x < 0 ? 180.0f : 0.0f;
  if (x == 0) return y < 0 ? 270.0f : 90.0f;
  float a = std::atan(static_cast<float>(y) / static_cast<float>(x));
  if (x < 0) {
    a += kPi;
  } else if (y < 0) {
    a += 2.0f * kPi;
  }
  return a * kRadiansToDegrees;
}

}  // namespace math
}  // namespace libqeld

#endif  // LIBQELD_MATH_VECTOR_ANGLE_H_
