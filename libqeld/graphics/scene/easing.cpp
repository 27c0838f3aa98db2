// The easing curves beyond the five the animators use themselves, and the
// table of all of them by animation type. Every curve gives b for t <= 0 and
// b + c for t >= 1; between them single-precision arithmetic with pi
// 3.1415927.
#include <cmath>

#include "libqeld/graphics/scene/animator.h"

namespace libqeld {
namespace graphics {
namespace scene {
namespace easing {

namespace {

// Single precision keeps the sine arguments in float, so std::sin and std::cos pick their float
// overloads.
constexpr float kPi = 3.1415927f;

// The shared frame of every curve: the two ends, then the shape between.
template <float (*Shape)(float t, float b, float c)>
float Curve(float t, float b, float c) {
  // Here c is the change and not the end value: b = 10 and c = 5 run from 10 to 15. A NaN t fails
  // both comparisons and reaches the shape.
  if (t <= 0) return b;
  // The exact ends matter for shapes that miss them. The exponential out shape would give only b +
  // 0.999c at t = 1, and the circular shapes would take the root of a negative number for some t
  // outside 0 to 1.
  if (t >= 1) return b + c;
  return Shape(t, b, c);
}

float CubicInShape(float t, float b, float c) { return b + c * t * t * t; }
float CubicInOutShape(float t, float b, float c) {
  const float s = 2 * t;
  // The first half is the in curve squeezed into half the time and half the change: t = 0.25 gives
  // s = 0.5 and b + 0.0625c.
  if (s < 1) return b + c / 2 * s * s * s;
  // In the second half r runs from -1 to 0, so the curve mirrors the first half: t = 0.75 gives r
  // = -0.5 and b + 0.9375c. Both halves meet at b + c / 2.
  const float r = s - 2;
  return b + c / 2 * (r * r * r + 2);
}
float QuarticOutShape(float t, float b, float c) {
  const float s = t - 1;
  // An even power loses the sign of s, so the term is subtracted, unlike in the quintic shape: t =
  // 0.5 gives 0.0625 - 1 and b + 0.9375c.
  return b - c * (s * s * s * s - 1);
}
float QuarticInShape(float t, float b, float c) { return b + c * t * t * t * t; }
float QuarticInOutShape(float t, float b, float c) {
  const float s = 2 * t;
  if (s < 1) return b + c / 2 * s * s * s * s;
  const float r = s - 2;
  // The even power again needs the minus signs: r = -0.5 gives 0.0625 - 2, hence b + 0.96875c at t
  // = 0.75.
  return b - c / 2 * (r * r * r * r - 2);
}
float QuinticOutShape(float t, float b, float c) {
  const float s = t - 1;
  // The odd power keeps s negative, so adding 1 suffices: t = 0.5 gives b + 0.96875c.
  return b + c * (s * s * s * s * s + 1);
}
float QuinticInShape(float t, float b, float c) { return b + c * t * t * t * t * t; }
float QuinticInOutShape(float t, float b, float c) {
  const float s = 2 * t;
  if (s < 1) return b + c / 2 * s * s * s * s * s;
  const float r = s - 2;
  return b + c / 2 * (r * r * r * r * r + 2);
}
float SineOutShape(float t, float b, float c) { return b + c * std::sin(t * kPi / 2); }
float SineInShape(float t, float b, float c) { return b + c - c * std::cos(t * kPi / 2); }
// The cosine falls from 1 to -1, which makes the bracket run from 0 to -2 and the result from b to
// b + c.
float SineInOutShape(float t, float b, float c) { return b - c / 2 * (std::cos(kPi * t) - 1); }
float ExponentialOutShape(float t, float b, float c) { return b + c * (1 - std::exp2(-10 * t)); }
// The shape starts at b + c / 1024 and not at b, so there is a tiny step just after t = 0. At t =
// 0.9 it has reached b + c / 2.
float ExponentialInShape(float t, float b, float c) { return b + c * std::exp2(10 * (t - 1)); }
float ExponentialInOutShape(float t, float b, float c) {
  const float s = 2 * t;
  // At t = 0.45, s is 0.9 and the power is 0.5, which gives b + 0.25c.
  if (s < 1) return b + c / 2 * std::exp2(10 * (s - 1));
  return b + c / 2 * (2 - std::exp2(-10 * (s - 1)));
}
float CircularOutShape(float t, float b, float c) {
  const float s = t - 1;
  // At t = 0.4, s is -0.6 and the root is 0.8, so the value is b + 0.8c.
  return b + c * std::sqrt(1 - s * s);
}
float CircularInShape(float t, float b, float c) { return b - c * (std::sqrt(1 - t * t) - 1); }
float CircularInOutShape(float t, float b, float c) {
  const float s = 2 * t;
  // The test on s also keeps the root real, since s above 1 would make its argument negative. At t
  // = 0.3 the root is 0.8 and the value b + 0.1c.
  if (s < 1) return b - c / 2 * (std::sqrt(1 - s * s) - 1);
  const float r = s - 2;
  return b + c / 2 * (std::sqrt(1 - r * r) + 1);
}

}  // namespace

float CubicIn(float t, float b, float c) { return Curve<CubicInShape>(t, b, c); }
float CubicInOut(float t, float b, float c) { return Curve<CubicInOutShape>(t, b, c); }
float QuarticOut(float t, float b, float c) { return Curve<QuarticOutShape>(t, b, c); }
float QuarticIn(float t, float b, float c) { return Curve<QuarticInShape>(t, b, c); }
float QuarticInOut(float t, float b, float c) { return Curve<QuarticInOutShape>(t, b, c); }
float QuinticOut(float t, float b, float c) { return Curve<QuinticOutShape>(t, b, c); }
float QuinticIn(float t, float b, float c) { return Curve<QuinticInShape>(t, b, c); }
float QuinticInOut(float t, float b, float c) { return Curve<QuinticInOutShape>(t, b, c); }
float SineOut(float t, float b, float c) { return Curve<SineOutShape>(t, b, c); }
float SineIn(float t, float b, float c) { return Curve<SineInShape>(t, b, c); }
float SineInOut(float t, float b, float c) { return Curve<SineInOutShape>(t, b, c); }
float ExponentialOut(float t, float b, float c) { return Curve<ExponentialOutShape>(t, b, c); }
float ExponentialIn(float t, float b, float c) { return Curve<ExponentialInShape>(t, b, c); }
float ExponentialInOut(float t, float b, float c) { return Curve<ExponentialInOutShape>(t, b, c); }
float CircularOut(float t, float b, float c) { return Curve<CircularOutShape>(t, b, c); }
float CircularIn(float t, float b, float c) { return Curve<CircularInShape>(t, b, c); }
float CircularInOut(float t, float b, float c) { return Curve<CircularInOutShape>(t, b, c); }

}  // namespace easing

// The animation type is the table index, so the order of the entries must not change. Null comes
// back for types 0 and 2 and for a type past the end, so callers must test the result before
// calling it.
Easing GetEasing(uint32_t type) {
  static const Easing kTable[kEasingCount] = {
      nullptr,                      // 0: applied at once
      easing::Linear,               // 1
      nullptr,                      // 2: the flight path of a position animation
      easing::QuadraticOut,         // 3
      easing::QuadraticIn,          // 4
      easing::QuadraticInOut,       // 5
      easing::CubicOut,             // 6
      easing::CubicIn,              // 7
      easing::CubicInOut,           // 8
      easing::QuarticOut,           // 9
      easing::QuarticIn,            // 10
      easing::QuarticInOut,         // 11
      easing::QuinticOut,           // 12
      easing::QuinticIn,            // 13
      easing::QuinticInOut,         // 14
      easing::SineOut,              // 15
      easing::SineIn,               // 16
      easing::SineInOut,            // 17
      easing::ExponentialOut,       // 18
      easing::ExponentialIn,        // 19
      easing::ExponentialInOut,     // 20
      easing::CircularOut,          // 21
      easing::CircularIn,           // 22
      easing::CircularInOut,        // 23
  };
  return type < kEasingCount ? kTable[type] : nullptr;
}

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld
