/*
 * Turns elapsed clock time into changes of a scene node. Each kind's Set first calls
 * Animator::Set, which checks the duration and resets the run, and only then stores its own end
 * points. Animate computes the normalised time t and passes it to the kind's PerformAnimation,
 * which works out the value for t and writes it to the node; on a repeat, OnRepeat exchanges the
 * end points. The camera kinds first check through CameraOf that the node is a camera. All
 * animators read the same clock.
 */
#include "libqeld/graphics/scene/animator.h"

#include <cmath>

#include "libqeld/debug/error_line.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "osal/osal_mem.h"
#include "osal/osal_time.h"

namespace libqeld {
namespace graphics {
namespace scene {

namespace easing {

float Linear(float t, float b, float c) {
  if (t <= 0) return b;
  if (t >= 1) return b + c;
  return b + c * t;
}

float QuadraticIn(float t, float b, float c) {
  if (t <= 0) return b;
  if (t >= 1) return b + c;
  return b + c * t * t;
}

float QuadraticOut(float t, float b, float c) {
  if (t <= 0) return b;
  if (t >= 1) return b + c;
  // Fast at first, then slowing: t = 0.5 gives -0.5 * (0.5 - 2) = 0.75 of the change.
  return b - c * t * (t - 2);
}

float QuadraticInOut(float t, float b, float c) {
  if (t <= 0) return b;
  if (t >= 1) return b + c;
  // Two parabolas that meet at half the change when u = 1. t = 0.25 gives u = 0.5 and 0.125 of the
  // change; t = 0.75 gives u = 1.5 and 0.875.
  const float u = 2 * t;
  if (u < 1) return b + c / 2 * u * u;
  return b - c / 2 * ((u - 1) * (u - 3) - 1);
}

float CubicOut(float t, float b, float c) {
  if (t <= 0) return b;
  if (t >= 1) return b + c;
  // s runs from -1 to 0, so the cube flattens towards the end: t = 0.5 gives 1 - 0.125 = 0.875 of
  // the change.
  const float s = t - 1;
  return b + c * (s * s * s + 1);
}

}  // namespace easing

namespace {
uint64_t SystemClock() { return OsalTimeGetMicroseconds(); }
Animator::Clock g_clock = &SystemClock;
}  // namespace

// Null brings the system clock back. The change reaches running animators too, whose start times
// were read from the previous clock.
void Animator::SetClock(Clock clock) { g_clock = clock != nullptr ? clock : &SystemClock; }

uint64_t Animator::Now() { return g_clock(); }

ErrorType Animator::Set(float duration, Easing easing, bool repeat) {
  // Animate divides by the duration, so one of practically zero is refused before any state
  // changes.
  if (std::fabs(duration) <= OsalFloatEpsilon()) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // Virtual: a PositionAnimator also drops its path here.
  Reset();
  easing_ = easing != nullptr ? easing : easing::Linear;
  duration_ = duration;
  repeat_ = repeat;
  return kErrNone;
}

void Animator::Reset() {
  started_ = false;
  finished_ = false;
}

ErrorType Animator::Animate(SceneNode* node) {
  if (node == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  if (finished_ && !repeat_) return kErrNone;
  const uint64_t now = Now();
  // The run starts with the first Animate, not with Set, so time spent waiting in between does not
  // count and the first step is at t = 0.
  if (!started_) {
    start_time_ = now;
    started_ = true;
  }
  // A clock that was set back would make the unsigned difference wrap to a huge value and end the
  // run at once; it counts as no time passed instead.
  const double elapsed = now >= start_time_ ? static_cast<double>(now - start_time_) : 0.0;
  // Microseconds to a fraction of the duration: 500000 with a duration of 2 s gives 0.5 / 2 =
  // 0.25.
  float t = static_cast<float>(elapsed / 1000000.0 / duration_);
  // Pins the last step to exactly 1, which the comparison with 1 below relies on.
  if (t > 1) t = 1;
  // A failed step leaves the run unfinished, so the next Animate tries again at its own time.
  ErrorType error_ck = PerformAnimation(node, t);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  finished_ = t == 1;
  // The end value has been applied by now. The next run counts from now, so overshoot is dropped:
  // a 1 s run that ends at 1.016 s restarts at 1.016 s. IsFinished stays false throughout.
  if (finished_ && repeat_) {
    finished_ = false;
    start_time_ = now;
    error_ck = OnRepeat();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType ColorAnimator::Set(const Color& start, const Color& end, float duration, Easing easing, bool repeat) {
  ErrorType error_ck = Animator::Set(duration, easing, repeat);
  if (error_ck != kErrNone) return error_ck;
  start_ = start;
  end_ = end;
  return kErrNone;
}

ErrorType ColorAnimator::PerformAnimation(SceneNode* node, float t) {
  // Must precede the cast below, which does no checking of its own.
  if (node->GetType() != kSceneNodeTypeVisual) {
    QELD_ERROR_LINE(kErrNotSupported);
    return kErrNotSupported;
  }
  GeometryInstance<float>* geometry = static_cast<VisualSceneNode<float>*>(node)->GetGeometryInstance();
  if (geometry == nullptr) return kErrArgument;
  auto channel = [this, t](uint8_t start, uint8_t end) {
    // Eases in the range 0 to 1 and cuts off the fraction on the way back: from 0 to 255 at a
    // linear t = 0.5 gives 127.5, stored as 127. An easing must not leave the range, as a float
    // that does not fit a uint8_t has no defined conversion.
    const float v = easing_(t, start / 255.0f, (static_cast<float>(end) - static_cast<float>(start)) / 255.0f);
    return static_cast<uint8_t>(v * 255.0f);
  };
  geometry->SetColor({channel(start_.red, end_.red), channel(start_.green, end_.green),
                      channel(start_.blue, end_.blue), channel(start_.alpha, end_.alpha)});
  return kErrNone;
}

// Fades back on the next run; GetStart and GetEnd then answer the exchanged colours.
ErrorType ColorAnimator::OnRepeat() {
  const Color start = start_;
  start_ = end_;
  end_ = start;
  return kErrNone;
}

ErrorType ScaleAnimator::Set(const math::Vector3D<float>& start, const math::Vector3D<float>& end, float duration,
                             Easing easing, bool repeat) {
  ErrorType error_ck = Animator::Set(duration, easing, repeat);
  if (error_ck != kErrNone) return error_ck;
  start_ = start;
  end_ = end;
  return kErrNone;
}

ErrorType ScaleAnimator::PerformAnimation(SceneNode* node, float t) {
  const math::Vector3D<float> scale(easing_(t, start_.x, end_.x - start_.x), easing_(t, start_.y, end_.y - start_.y),
                                    easing_(t, start_.z, end_.z - start_.z));
  math::Matrix4D scaling;
  scaling.Scaling(scale);
  // Scales on top of the transformation the node has at this call; no unscaled base is kept here.
  node->SetTransformation(node->GetTransformation() * scaling);
  return kErrNone;
}

ErrorType ScaleAnimator::OnRepeat() {
  const math::Vector3D<float> start = start_;
  start_ = end_;
  end_ = start;
  return kErrNone;
}

namespace {

// The camera an animator of the camera kinds acts on; null (after the error
// line) for any other node.
CameraSceneNode* CameraOf(SceneNode* node) {
  if (node->GetType() != kSceneNodeTypeCamera) {
    QELD_ERROR_LINE_AT_IN(kErrNotSupported, __LINE__, "PerformAnimation");
    return nullptr;
  }
  return static_cast<CameraSceneNode*>(node);
}

bool Tracing(const char* channel) { return debug::DebugTrace::GetInstance()->IsEnabled(channel); }

}  // namespace

ErrorType ZoomAnimator::Set(float start, float end, float duration, Easing easing, bool repeat) {
  ErrorType error_ck = Animator::Set(duration, easing, repeat);
  if (error_ck != kErrNone) return error_ck;
  start_ = start;
  end_ = end;
  return kErrNone;
}

ErrorType ZoomAnimator::PerformAnimation(SceneNode* node, float t) {
  CameraSceneNode* camera = CameraOf(node);
  if (camera == nullptr) return kErrNotSupported;
  // Both ends are read at every step, so SetValues acts from the next one at the current t: 100 to
  // 500 at a linear 0.25 gives 200, and after SetValues(100, 900) the same t gives 300.
  const float z = easing_(t, start_, end_ - start_);
  camera->GetMutableContext().z = z;
  if (Tracing("ZoomAnimator")) {
    debug::DebugTrace::GetInstance()->Print("ZoomAnimator", __FILE__, __func__, __LINE__, "At %f moving to %f",
                                            static_cast<double>(t), static_cast<double>(z));
  }
  return kErrNone;
}

ErrorType ZoomAnimator::OnRepeat() {
  const float start = start_;
  start_ = end_;
  end_ = start;
  return kErrNone;
}

ErrorType DistanceAnimator::Set(const math::Vector3D<float>& vector, float duration, Easing easing) {
  ErrorType error_ck = Animator::Set(duration, easing, false);
  if (error_ck != kErrNone) return error_ck;
  vector_ = vector;
  // A new run eases from 0 again, so the offset already covered must start at 0 as well.
  last_ = math::Vector3D<float>();
  return kErrNone;
}

ErrorType DistanceAnimator::PerformAnimation(SceneNode* node, float t) {
  CameraSceneNode* camera = CameraOf(node);
  if (camera == nullptr) return kErrNotSupported;
  // The whole offset due at t; only the part not yet covered is moved. A linear x of 10 at t = 0.3
  // and then 0.5 moves by 3 and then 2. Being relative, the steps add to other camera moves
  // instead of overwriting them.
  const math::Vector3D<float> v(easing_(t, 0, vector_.x), easing_(t, 0, vector_.y), easing_(t, 0, vector_.z));
  const math::Vector3D<float> step = v - last_;
  camera->MoveBy(step.x, step.y, step.z);
  last_ = v;
  if (Tracing("distance_animator")) {
    debug::DebugTrace::GetInstance()->Print("distance_animator", __FILE__, __func__, __LINE__,
                                            "k = %f -> MoveBy [%f,%f,%f]\n", static_cast<double>(t),
                                            static_cast<double>(step.x), static_cast<double>(step.y),
                                            static_cast<double>(step.z));
  }
  return kErrNone;
}

PositionAnimator::~PositionAnimator() { delete path_; }

// Without a path PerformAnimation fails with kErrNotInitialized, so a new Set must follow before
// the next Animate.
void PositionAnimator::Reset() {
  Animator::Reset();
  delete path_;
  path_ = nullptr;
}

ErrorType PositionAnimator::Set(geometry::InterpolationInterface<float>* path, const double origin[3],
                                float duration) {
  ErrorType error_ck = Animator::Set(duration, easing::Linear, false);
  if (error_ck != kErrNone) return error_ck;
  // Ownership passes only here: when the duration is refused, the path stays with the caller. It
  // must not be the path already held, which the reset above has deleted.
  path_ = path;
  for (int i = 0; i < 3; ++i) origin_[i] = origin[i];
  return kErrNone;
}

ErrorType PositionAnimator::PerformAnimation(SceneNode* node, float t) {
  CameraSceneNode* camera = CameraOf(node);
  if (camera == nullptr) return kErrNotSupported;
  if (path_ == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  math::Vector3D<float> p;
  // The path gets t itself; the stored easing is not applied.
  ErrorType error_ck = path_->GetInterpolatedPoint(t, &p);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Added in double, since the origin may be large: near 10,000,000 a float can only step by 1,
  // which would make the flight jerky.
  const double target[3] = {origin_[0] + p.x, origin_[1] + p.y, origin_[2] + p.z};
  if (Tracing("position_animator")) {
    debug::DebugTrace::GetInstance()->Print("position_animator", __FILE__, __func__, __LINE__,
                                            "k = %f -> MoveTo [%f,%f,%f]\n", static_cast<double>(t), target[0],
                                            target[1], target[2]);
  }
  camera->SetPosition(target[0], target[1], target[2]);
  return kErrNone;
}

// A quaternion and its negative are the same orientation, so flipping the start changes only the
// way taken. A dot product of -0.9 means about 154 degrees between the two; flipped, it is 0.9 and
// about 26 degrees.
ErrorType RotationAnimator::Set(const math::Quaternion& start, const math::Quaternion& end, float duration) {
  ErrorType error_ck = Animator::Set(duration, easing::Linear, false);
  if (error_ck != kErrNone) return error_ck;
  // The shorter arc.
  start_ = start.Dot(end) < 0 ? -start : start;
  end_ = end;
  return kErrNone;
}

ErrorType RotationAnimator::PerformAnimation(SceneNode* node, float t) {
  CameraSceneNode* camera = CameraOf(node);
  if (camera == nullptr) return kErrNotSupported;
  float heading = 0;
  float attitude = 0;
  float bank = 0;
  // The bank angle is computed but not passed on: the camera receives only heading and tilt.
  math::Quaternion::Slerp(start_, end_, t).ToEuler(&heading, &attitude, &bank);
  camera->SetRotation(heading);
  camera->SetTilt(attitude);
  return kErrNone;
}

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld
