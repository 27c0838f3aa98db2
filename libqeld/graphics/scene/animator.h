// Animator: changes a scene node over time. The node's update drives it
// through Animate; it measures wall-clock time itself (so the speed does not
// follow the frame rate), maps the normalised time through its easing and
// applies the result with PerformAnimation. At the end it finishes (the node
// drops it) or, when repeating, restarts with start and end exchanged.
// ColorAnimator fades a visual node's geometry colour; ScaleAnimator scales a
// node's transformation; the camera kinds change a camera's altitude
// (ZoomAnimator), move it by a vector (DistanceAnimator), fly it along a
// path (PositionAnimator) or turn it between two orientations
// (RotationAnimator).
//
// Reference counted (a new animator holds one reference); runs on the GL
// thread inside the node update.
#ifndef LIBQELD_GRAPHICS_SCENE_ANIMATOR_H_
#define LIBQELD_GRAPHICS_SCENE_ANIMATOR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/base/rc_base.h"
#include "libqeld/graphics/color.h"
#include "libqeld/geometry/interpolation_interface.h"
#include "libqeld/math/quaternion.h"
#include "libqeld/math/vector3d.h"

namespace libqeld {
namespace graphics {
namespace scene {

class SceneNode;

// An easing maps t in [0, 1] with a start value b and a change c to a value:
// b for t <= 0, b + c for t >= 1.
typedef float (*Easing)(float t, float b, float c);

namespace easing {
float Linear(float t, float b, float c);
float QuadraticIn(float t, float b, float c);
float QuadraticOut(float t, float b, float c);
float QuadraticInOut(float t, float b, float c);
float CubicOut(float t, float b, float c);
float CubicIn(float t, float b, float c);
float CubicInOut(float t, float b, float c);
float QuarticOut(float t, float b, float c);
float QuarticIn(float t, float b, float c);
float QuarticInOut(float t, float b, float c);
float QuinticOut(float t, float b, float c);
float QuinticIn(float t, float b, float c);
float QuinticInOut(float t, float b, float c);
float SineOut(float t, float b, float c);
float SineIn(float t, float b, float c);
float SineInOut(float t, float b, float c);
float ExponentialOut(float t, float b, float c);
float ExponentialIn(float t, float b, float c);
float ExponentialInOut(float t, float b, float c);
float CircularOut(float t, float b, float c);
float CircularIn(float t, float b, float c);
float CircularInOut(float t, float b, float c);
}  // namespace easing

// The animation types of the map view: index into the 24-entry table of
// curves. Types 0 (applied at once) and 2 (the flight path) and any type
// from kEasingCount on have no curve: null.
constexpr uint32_t kEasingCount = 24;
Easing GetEasing(uint32_t type);

class Animator : public base::RcBase<true> {
 public:
  // The wall clock in microseconds; tests install their own.
  typedef uint64_t (*Clock)();
  static void SetClock(Clock clock);
  static uint64_t Now();

  Animator() { AddRef(); }
  ~Animator() override = default;

  // Advances the animation to now and applies it to `node`.
  virtual ErrorType Animate(SceneNode* node);
  // The next Animate starts a new run at t = 0.
  virtual void Reset();
  virtual bool IsFinished() const { return finished_; }
  bool IsRepeating() const { return repeat_; }

 protected:
  // Duration in seconds (must differ from 0 by more than the float epsilon).
  ErrorType Set(float duration, Easing easing, bool repeat);
  virtual ErrorType PerformAnimation(SceneNode* node, float t) = 0;
  virtual ErrorType OnRepeat() = 0;

  Easing easing_ = easing::Linear;

 private:
  float duration_ = 1.0f;
  uint64_t start_time_ = 0;
  bool started_ = false;
  bool finished_ = false;
  bool repeat_ = false;
};

// Fades the geometry colour of a visual node.
class ColorAnimator : public Animator {
 public:
  ErrorType Set(const Color& start, const Color& end, float duration, Easing easing, bool repeat);
  const Color& GetStart() const { return start_; }
  const Color& GetEnd() const { return end_; }

 protected:
  ErrorType PerformAnimation(SceneNode* node, float t) override;
  ErrorType OnRepeat() override;

 private:
  Color start_ = {0, 0, 0, 0};
  Color end_ = {0, 0, 0, 0};
};

// Scales a node's transformation.
class ScaleAnimator : public Animator {
 public:
  ErrorType Set(const math::Vector3D<float>& start, const math::Vector3D<float>& end, float duration, Easing easing,
                bool repeat);

 protected:
  ErrorType PerformAnimation(SceneNode* node, float t) override;
  ErrorType OnRepeat() override;

 private:
  math::Vector3D<float> start_;
  math::Vector3D<float> end_;
};

// Sets a camera's altitude directly (not clamped to its bounds).
class ZoomAnimator : public Animator {
 public:
  ErrorType Set(float start, float end, float duration, Easing easing, bool repeat);
  // Replaces start and end without restarting.
  void SetValues(float start, float end) {
    start_ = start;
    end_ = end;
  }

 protected:
  ErrorType PerformAnimation(SceneNode* node, float t) override;
  ErrorType OnRepeat() override;

 private:
  float start_ = 0;
  float end_ = 0;
};

// Moves a camera by a vector over the duration, whatever the frame times.
class DistanceAnimator : public Animator {
 public:
  ErrorType Set(const math::Vector3D<float>& vector, float duration, Easing easing);

 protected:
  ErrorType PerformAnimation(SceneNode* node, float t) override;
  ErrorType OnRepeat() override { return kErrNotSupported; }

 private:
  math::Vector3D<float> vector_;
  math::Vector3D<float> last_;
};

// Flies a camera along origin + path(t). The animator owns the path: Reset
// (and so Set) deletes it.
class PositionAnimator : public Animator {
 public:
  ~PositionAnimator() override;
  ErrorType Set(geometry::InterpolationInterface<float>* path, const double origin[3], float duration);
  void Reset() override;

 protected:
  ErrorType PerformAnimation(SceneNode* node, float t) override;
  ErrorType OnRepeat() override { return kErrNotSupported; }

 private:
  geometry::InterpolationInterface<float>* path_ = nullptr;
  double origin_[3] = {0, 0, 0};
};

// Turns a camera along the shorter arc between two orientations, setting
// its heading and tilt from the Euler angles.
class RotationAnimator : public Animator {
 public:
  ErrorType Set(const math::Quaternion& start, const math::Quaternion& end, float duration);

 protected:
  ErrorType PerformAnimation(SceneNode* node, float t) override;
  ErrorType OnRepeat() override { return kErrNotSupported; }

 private:
  math::Quaternion start_;
  math::Quaternion end_;
};

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_SCENE_ANIMATOR_H_
