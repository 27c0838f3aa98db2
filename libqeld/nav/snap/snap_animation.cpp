// The snap engine's displayed position between fixes, the GPS signal check,
// the street names of the active road and the trace output.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "libqeld/debug/assertion.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/math/vector2d.h"
#include "libqeld/nav/snap/snap.h"

namespace libqeld {
namespace nav {
namespace snap {

namespace {

using map::geometry::edges::Edge;

constexpr const char* kGpsChannel = "SnapGpsSignal";
constexpr uint64_t kSecond = 1000000;

// The test runs before the sum, since an unsigned sum past UINT64_MAX would wrap to a small value
// and make a long wait look short.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The unit vector of (x, y) in `out`; false for the null vector (which is
// never normalised).
bool Normalise(double x, double y, float out[2]) {
  // With (3, 4) the length is 5 and the result (0.6, 0.8). The negated test also turns away a NaN
  // length, and then the output keeps whatever the caller put there.
  const double length = std::sqrt(x * x + y * y);
  if (!(length > 0.0)) return false;
  out[0] = static_cast<float>(x / length);
  out[1] = static_cast<float>(y / length);
  return true;
}

// The direction in which `edge` leaves `node`: from its first point towards
// the next distinct one when the node is its start, else from its last point
// back. Equal consecutive points (products may hold them) are skipped after
// an error line; an edge of one position gives the null vector.
void DirectionLeaving(const Edge& edge, const map::NodeId& node, float out[2]) {
  // The null vector is set first because Normalise writes only on success, so an edge with fewer
  // than two points, or with all its points equal, leaves it in place.
  out[0] = out[1] = 0.0f;
  const uint32_t n = edge.GetPointCount();
  if (n < 2) return;
  const bool from_start = edge.source == node;
  const auto& first = edge.GetPoint(from_start ? 0 : n - 1);
  for (uint32_t k = 1; k < n; ++k) {
    // The first point stays fixed while the next one moves away from the node. With three points
    // and the node at the far end, the comparison starts at point 2 and tries point 1, then point
    // 0.
    const auto& next = edge.GetPoint(from_start ? k : n - 1 - k);
    routing::IntVector2D v{0, 0};
    routing::CalculateDirectionVector(&v, first.x, first.y, next.x, next.y, true);
    if (Normalise(v.x, v.y, out)) return;
    QELD_ASSERT(false, "Duplicated points");
  }
}

// A private copy of `edge` in `out` (an edge is made when `out` has none).
ErrorType CopyEdge(const Edge& edge, base::SharedPtr<Edge>* out) {
  // An edge already held is reused, so a caller that must keep an earlier copy has to pass an
  // empty pointer.
  if (!*out) {
    Edge* made = new Edge();
    if (made == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    const ErrorType error = out->Reset(made);
    if (error != kErrNone) {
      QELD_ERROR_LINE(error);
      return error;
    }
  }
  // A deep copy is needed because the source is usually the engine's scratch edge, which the next
  // step of the node walk decodes over.
  const ErrorType error = (*out)->DeepCopy(edge);
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  return kErrNone;
}

}  // namespace

// --- the map data's defaults -------------------------------------------------

ErrorType SnapCandidateSource::GetStreetNames(const Edge&, map::StreetNameReader::NameList* names) {
  names->Clear();
  return kErrNone;
}

// The walk defaults agree with each other: binding and starting succeed, and the first step
// reports the end. An extension then finds no next road and leaves the path as it is, without an
// error.
ErrorType SnapCandidateSource::SetUpGraph(uint16_t) { return kErrNone; }

ErrorType SnapCandidateSource::AllocateEdge(Edge** out) {
  // The caller becomes the owner and the engine frees the scratch edge with plain delete, so an
  // override has to allocate with new as well.
  Edge* edge = new Edge();
  if (edge == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  *out = edge;
  return kErrNone;
}

ErrorType SnapCandidateSource::BeginNodeEdges(const map::NodeId&) { return kErrNone; }

ErrorType SnapCandidateSource::NextNodeEdge(Edge*) { return kErrIteratorEnd; }

// --- the animator ------------------------------------------------------------

float SnapEngine::Animator::Linear(float t, float start, float delta) {
  // Clamping at both ends keeps a long frame from overshooting: with delta 12 and t 1.4 the result
  // is 12. From t 1 on it returns the exact sum, without the rounding of a product, so IsFinished
  // is sure to see the end reached.
  if (t <= 0.0f) return start;
  if (t >= 1.0f) return start + delta;
  return start + t * delta;
}

// The duration is fixed, so the distance alone sets the pace: 13 metres are covered in one second,
// just as 2 metres are.
void SnapEngine::Animator::Restart(float distance) {
  start = 0.0f;
  delta = distance;
  current = 0.0f;
  elapsed = 0;
  duration = kSecond;
  easing = &Linear;
}

void SnapEngine::Animator::Step(uint64_t dt) {
  // Before the first Restart there is no easing and the duration is 0, so leaving here also avoids
  // the division by zero below.
  if (easing == nullptr) return;
  elapsed = SaturatingAdd(elapsed, dt);
  const float t = static_cast<float>(elapsed) / static_cast<float>(duration);
  current = easing(t, start, delta);
}

// --- frames ------------------------------------------------------------------

float SnapEngine::PathLength() const {
  // Fewer than two control points make no segment, and an empty path would make n - 1 wrap around.
  const uint32_t n = animation_path_.GetPointCount();
  return n < 2 ? 0.0f : animation_path_.GetControlPointDistance(n - 1);
}

ErrorType SnapEngine::Animate(uint64_t elapsed, bool* position_changed, bool* direction_changed) {
  if (!constructed_) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  // Before the first processed fix there is nothing to move, and the timer and the fix age do not
  // advance either.
  if (snap_state_ == kStateNone) return kErrNone;
  // Only the low 32 bits of the frame time count; the sum saturates so a
  // long frame cannot wrap the timer back below a second.
  const uint64_t timer = uint64_t{gps_check_timer_} + static_cast<uint32_t>(elapsed);
  gps_check_timer_ = timer > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(timer);
  const Tracker& lost = trackers_[kLimitTrackerIndexGpsLost];
  // The age of the fix stops growing once the signal counts as lost. It is already past the limit
  // then, so later checks keep the tracker full until the age is set back.
  if (!lost.Full()) motion_.timeSinceFix = SaturatingAdd(motion_.timeSinceFix, elapsed);
  if (gps_check_timer_ > kSecond - 1) CheckGpsSignal();

  ErrorType error = kErrNone;
  if (!IsAutopilotMode()) {
    if (!lost.Full() || motion_changed_) {
      // A finished glide is renewed even without a new fix, so on a road the position runs on at
      // the last known speed until the signal counts as lost. A new fix cuts a running glide
      // short.
      if (animator_.IsFinished() || motion_changed_) error = UpdateAnimation();
      if (error != kErrNone) {
        QELD_ERROR_LINE(error);
        return error;
      }
      if (motion_changed_ || !animator_.IsFinished()) {
        *position_changed = true;
        *direction_changed = true;
      }
      // The flag is cleared only after UpdateAnimation succeeded: on an error the method has
      // returned above, and the next frame tries the same fix again.
      motion_changed_ = false;
      if (animator_.IsFinished()) return kErrNone;
    }
    // The position freezes while the signal is lost.
    if (lost.Full() && animator_.IsFinished()) return kErrNone;
  } else {
    // On autopilot neither a lost signal nor a new fix matters here. The glide is renewed whenever
    // it ends, with the speed that CheckGpsSignal maintains.
    if (animator_.IsFinished()) {
      error = UpdateAnimation();
      if (error != kErrNone) {
        QELD_ERROR_LINE(error);
        return error;
      }
      *position_changed = true;
      *direction_changed = true;
    }
    // This comes after UpdateAnimation because extending the path may have exchanged the active
    // road, and tunnel mode must end with the first active road that is not a tunnel.
    if (tunnel_mode_ && !(has_active_road_ && active_road_.edge && active_road_.edge->extraType.IsTunnel())) {
      error = ExitTunnelMode();
      if (error != kErrNone) {
        QELD_ERROR_LINE(error);
        return error;
      }
    }
    if (animator_.IsFinished()) return kErrNone;
  }
  // A glide restarted above takes its first step in the same frame, with the whole frame time.
  StepAnimation(elapsed, position_changed, direction_changed);
  return kErrNone;
}

void SnapEngine::StepAnimation(uint64_t elapsed, bool* position_changed, bool* direction_changed) {
  const routing::IntVector2D before = animation_path_.GetCurrentDirection();
  const float old_current = animator_.current;
  animator_.Step(elapsed);
  // The animator holds the distance since its restart while the path moves by increments, so only
  // the growth is passed on. A glide at 4.0 that steps to 4.2 moves the path by 0.2.
  const float d = animator_.current - old_current;
  if (!(d > 0.0f)) return;
  animation_path_.Forward(d);
  *position_changed = true;
  const routing::IntVector2D after = animation_path_.GetCurrentDirection();
  if (after.x != before.x || after.y != before.y) *direction_changed = true;
}

void SnapEngine::CheckGpsSignal() {
  QELD_TRACE(kGpsChannel, "*** Gps Signal Lost Check ***");
  Tracker& lost = trackers_[kLimitTrackerIndexGpsLost];
  // Whole seconds are compared, and strictly: with maxFixGap 3 a fix aged 3.9 seconds gives 3 and
  // is still good, and from 4 seconds on the check counts as a miss.
  const uint64_t seconds = static_cast<uint64_t>(static_cast<double>(motion_.timeSinceFix) / 1000000.0);
  if (seconds > config_.maxFixGap) {
    lost.Up();
    QELD_TRACE(kGpsChannel, "*** Gps Signal Loss detected ***");
  } else {
    // One good check clears the count, so the signal is lost only after as many misses in a row as
    // the tracker's limit.
    lost.count = 0;
    QELD_TRACE(kGpsChannel, "*** Gps Signal Ok ***");
  }
  if (IsAutopilotMode()) {
    if (!lost.Full() && motion_.speed > 0.0f) {
      // Checks come about a second apart, so the change of speed serves as the acceleration per
      // second. It has to be computed before the old speed is overwritten: from 10 to 12 it is 2.
      autopilot_acceleration_ = motion_.speed - autopilot_speed_;
      autopilot_speed_ = motion_.speed;
    } else if (on_route_ && route_ != nullptr) {
      float s = 0.0f;
      if (route_->profile == routing::RoutePath::kProfilePedestrian) {
        s = routing::RoutePath::kPedestrianSpeed;
      } else if (route_segment_ != nullptr && route_segment_ != route_->Zero()) {
        s = route_->GetSegmentSpeed(route_segment_);
      }
      // Without a usable fix the route's speed may raise the autopilot but does not slow it: at 20
      // with a segment speed of 15 it stays at 20 without acceleration, at 10 it goes to 15 with
      // acceleration 5.
      if (autopilot_speed_ > s) {
        autopilot_acceleration_ = 0.0f;
      } else {
        autopilot_acceleration_ = s - autopilot_speed_;
        autopilot_speed_ = s;
      }
    } else {
      // With neither a fix nor a route the autopilot stops. From speed 10 this leaves speed 0 and
      // acceleration -10, which gives a glide of -5 that UpdateRoadAnimation cuts to 0.
      autopilot_acceleration_ = -autopilot_speed_;
      autopilot_speed_ = 0.0f;
    }
  }
  // The timer restarts from zero and drops the overshoot, so two checks are at least a full second
  // of frame time apart.
  gps_check_timer_ = 0;
}

ErrorType SnapEngine::UpdateAnimation() {
  ErrorType error = kErrNone;
  if (snap_state_ == kStateFollowGps) {
    error = UpdateGpsAnimation();
  } else if (snap_state_ == kStateSnapped) {
    error = UpdateRoadAnimation();
  }
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  return kErrNone;
}

ErrorType SnapEngine::UpdateGpsAnimation() {
  const int32_t tx = motion_.x;
  const int32_t ty = motion_.y;
  int32_t sx = tx;
  int32_t sy = ty;
  // The glide starts from the displayed position only if the previous state followed the GPS too.
  // Otherwise the path starts at the fix itself and the display jumps there.
  if (previous_snap_state_ == kStateFollowGps && animation_path_.GetPointCount() > 0) {
    sx = static_cast<int32_t>(animation_path_.GetX());
    sy = static_cast<int32_t>(animation_path_.GetY());
  }
  const float acceleration = std::isfinite(motion_.acceleration) ? motion_.acceleration : 0.0f;
  // This is the distance covered in the one second a glide lasts, v + a/2: speed 10 with
  // acceleration 2 leads by 11 metres. A negative speed gives no lead.
  float lead = motion_.speed >= 0.0f ? motion_.speed + acceleration * 0.5f : 0.0f;
  const float five = 5.0f;
  const uint32_t y_bits = static_cast<uint32_t>(ty);
  const double r = map::units::MetersToUnitsAtLatitudeF(&five, &y_bits);
  const double dx = static_cast<double>(tx) - sx;
  const double dy = static_cast<double>(ty) - sy;
  // The sums are kept in 64 bits, since a fix near the edge of the plane plus a saturated step
  // does not fit 32 bits. The result is clamped before it enters the path.
  int64_t x = tx;
  int64_t y = ty;
  if (dx * dx + dy * dy <= r * r) {
    // Within a few metres the fix is noise: stay, and let only its part
    // along the motion add to the lead.
    lead += static_cast<float>(dx * motion_.direction[0] + dy * motion_.direction[1]);
    x = sx;
    y = sy;
  }
  if (lead > 0.0f) {
    const uint32_t my = static_cast<uint32_t>(motion_.y);
    const double units = map::units::MetersToUnitsAtLatitudeF(&lead, &my);
    // A hostile speed may lead beyond the plane: the step saturates.
    const auto step = [units](float component) {
      const double v = static_cast<double>(component) * units;
      // The NaN test has to come first, because converting NaN or an out-of-range value to an
      // integer is undefined.
      return static_cast<int64_t>(std::max(-4294967296.0, std::min(4294967296.0, std::isnan(v) ? 0.0 : v)));
    };
    x += step(motion_.direction[0]);
    y += step(motion_.direction[1]);
  }
  const bool stays = x == sx && y == sy;
  if (stays) {
    // A path needs two distinct points to have a direction: one unit along
    // the motion (east without one).
    const float ex = motion_.direction[0];
    const float ey = motion_.direction[1];
    if (std::fabs(ey) > std::fabs(ex)) {
      y += ey > 0.0f ? 1 : -1;
    } else {
      x += ex < 0.0f ? -1 : 1;
    }
  }
  const auto clamp = [](int64_t v) {
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
  };
  animation_path_.Clear();
  ErrorType error = animation_path_.AddControlPoint(sx, sy, 0);
  if (error == kErrNone) error = animation_path_.AddControlPoint(clamp(x), clamp(y), 0);
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  // A path of one unit is there only to give a direction, so no glide is started over it.
  if (!stays) animator_.Restart(PathLength());
  return kErrNone;
}

ErrorType SnapEngine::UpdateRoadAnimation() {
  // Without an active road the old path and animator stay as they are, and this is not an error.
  if (!has_active_road_ || !active_road_.edge) return kErrNone;
  float gap = 0.0f;
  ErrorType error = kErrNone;
  const map::units::Point2D snap = active_road_.snapPoint;
  // A restart lays the path anew over the active road in the direction of travel and jumps to the
  // snap point. A changed snap point on the same road keeps the path and only measures how far the
  // display is off.
  if (restart_road_animation_) {
    const Edge& edge = *active_road_.edge;
    animation_path_.Clear();
    error = animation_path_.EnsureCapacity(edge.GetPointCount() + 1);
    if (error == kErrNone) error = animation_path_.AddPath(edge, !along_edge_);
    if (error == kErrNone) error = animation_path_.MoveTo(snap.x, snap.y);
    restart_road_animation_ = false;
    snap_point_changed_ = false;
  } else if (snap_point_changed_) {
    error = animation_path_.DistanceTo(snap.x, snap.y, &gap);
    // A small gap is worked off within the next glide, while one of animationJumpDistance or more,
    // in either direction, is closed by a jump and must then not be added to the glide again.
    if (error == kErrNone && std::fabs(gap) >= config_.animationJumpDistance) {
      error = animation_path_.MoveTo(snap.x, snap.y);
      gap = 0.0f;
    }
    snap_point_changed_ = false;
  }
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  float v = motion_.speed;
  float a = motion_.acceleration;
  if (IsAutopilotMode()) {
    v = autopilot_speed_;
    a = autopilot_acceleration_;
  }
  if (!std::isfinite(a)) a = 0.0f;
  // The gap corrects the coming second: at speed 10 without acceleration a gap of 3 gives a glide
  // of 13 and a gap of -3 gives 7. A gap of -12 would give -2, which becomes 0, so the position
  // waits instead of moving backwards.
  float glide = gap + v + a * 0.5f;
  if (!(glide > 0.0f)) glide = 0.0f;
  // Equality counts as reaching the end, so the next road is already attached when the glide would
  // stop exactly at the junction.
  if (glide + animation_path_.GetCurrentDistance() >= PathLength()) {
    error = ExtendAnimationRoadInterpolation(glide);
    if (error != kErrNone) {
      QELD_ERROR_LINE(error);
      return error;
    }
  }
  if (glide > 0.0f) animator_.Restart(glide);
  animation_path_offset_ = 0.0f;
  return kErrNone;
}

ErrorType SnapEngine::ExtendAnimationRoadInterpolation(float distance) {
  if (!has_active_road_ || !active_road_.edge || source_ == nullptr) return kErrNone;
  // The target lies a full glide beyond the present end of the path, not beyond the displayed
  // position. The loop below appends roads until the path is longer than that.
  float target = PathLength() + distance;
  float u[2] = {0.0f, 0.0f};
  // This direction is worked out once, before any road is added, so every junction passed in this
  // call is judged by the same heading.
  if (use_gps_direction_) {
    u[0] = motion_.direction[0];
    u[1] = motion_.direction[1];
  } else {
    const routing::IntVector2D c = animation_path_.GetCurrentDirection();
    math::Vector2D<float> unit(static_cast<float>(c.x), static_cast<float>(c.y));
    unit.Normalize();
    u[0] = unit.x;
    u[1] = unit.y;
  }
  bool trimmed = false;
  for (uint32_t added = 0; added < kMaxExtensionEdges && target >= PathLength(); ++added) {
    // This refers into the edge held by the active road and must not be used after the active road
    // is exchanged below. The node is copied for the same reason, as it is still needed then.
    const Edge& active = *active_road_.edge;
    // The route segment of the active road: a turn refused below keeps it,
    // also when roads were appended before it in this call.
    const routing::RoutePath::Segment active_segment = route_segment_;
    const map::NodeId node = along_edge_ ? active.target : active.source;
    if (node.GetNodeIndex() == map::NodeId::kInvalidNodeIndex) return kErrNone;
    // The node may belong to another map than the last one, so the walk and the scratch edge are
    // bound to its map before the walk begins.
    ErrorType error = UpdateAnimationObject(node.GetMapId());
    if (error == kErrNone) error = source_->BeginNodeEdges(node);
    if (error != kErrNone) {
      QELD_ERROR_LINE(error);
      return error;
    }
    // A fresh pointer for each junction makes CopyEdge allocate a new edge. A reused one would
    // overwrite the road that has just become active.
    base::SharedPtr<Edge> next;
    bool from_route = false;
    bool accepted = false;
    if (on_route_ && route_ != nullptr && route_segment_ != nullptr && route_segment_ != route_->Zero()) {
      const routing::RoutePath::Segment segment = route_segment_->next;
      if (segment == route_->Zero()) {
        // The route ends here: the position waits at the destination on the
        // route's last road instead of gliding on along another one, off the
        // route. A fix beyond it still snaps to the road it is on.
        return kErrNone;
      } else {
        route_segment_ = segment;
        const routing::RouteSegment& s = segment->element;
        bool found = false;
        while ((error = source_->NextNodeEdge(scratch_edge_)) == kErrNone) {
          const Edge& e = *scratch_edge_;
          const uint8_t number = static_cast<uint8_t>(e.id & 0xFF);
          // Two roads can join the same pair of nodes, so the low byte of the id has to match too.
          // It is compared with the segment's number at the end where the edge's source lies: the
          // end number for a road driven against its points, the start number for one driven along
          // them.
          if ((e.source == s.endNode && e.target == node && number == s.GetEndEdgeNumber()) ||
              (e.target == s.endNode && e.source == node && number == s.GetStartEdgeNumber())) {
            found = true;
            break;
          }
        }
        if (found) {
          float leaving[2];
          DirectionLeaving(*scratch_edge_, node, leaving);
          const float cosine = motion_.direction[0] * leaving[0] + motion_.direction[1] * leaving[1];
          // A limit of 0.5 would accept turns of up to 60 degrees from the motion. The autopilot
          // follows the route whatever the angle.
          accepted = IsAutopilotMode() || cosine >= config_.minDirectionCosine;
          error = CopyEdge(*scratch_edge_, &next);
          if (error != kErrNone) {
            QELD_ERROR_LINE(error);
            return error;
          }
          from_route = true;
        } else if (error == kErrIteratorEnd) {
          on_route_ = false;
        }
        // Any other failure of the walk: the off-route choice below, with
        // the route kept.
      }
    }
    if (!from_route) {
      // The search for the route's road may have moved the walk past some of the node's roads, so
      // it starts again from the first.
      error = source_->BeginNodeEdges(node);
      if (error != kErrNone) {
        QELD_ERROR_LINE(error);
        return error;
      }
      // No cosine is below -1, so the first permitted road is taken even if it leads straight
      // back. After that only a strictly better one replaces it, and a tie keeps the earlier road.
      float best = -2.0f;
      while ((error = source_->NextNodeEdge(scratch_edge_)) == kErrNone) {
        const Edge& e = *scratch_edge_;
        if (e.id == active.id) continue;
        const bool at_start = e.source == node;
        if (car_mode_ == 1) {
          const uint8_t d = e.type.direction;
          // Leaving from an edge's start means driving it forward, so a road open only backward is
          // left out; the next line does the same for the other end. Outside car mode one-way
          // rules do not apply.
          if (at_start && (d == Edge::kDirectionBackward || d == Edge::kDirectionNone)) continue;
          if (!at_start && (d == Edge::kDirectionForward || d == Edge::kDirectionNone)) continue;
        }
        float leaving[2];
        DirectionLeaving(e, node, leaving);
        const float score = u[0] * leaving[0] + u[1] * leaving[1];
        if (score > best) {
          best = score;
          const ErrorType copied = CopyEdge(e, &next);
          if (copied != kErrNone) {
            QELD_ERROR_LINE(copied);
            return copied;
          }
        }
      }
      if (error != kErrIteratorEnd) {
        QELD_ERROR_LINE(error);
        return error;
      }
      // No other road may be entered from here, as in a dead end: the path keeps its end and the
      // active road stays.
      if (!next) return kErrNone;
    } else if (!accepted) {
      // A turn too sharp for the motion: the position waits at the junction
      // for the next fix.
      route_segment_ = active_segment;
      return kErrNone;
    }
    // The travelled part is dropped once per call, and only when a road is really appended, so an
    // early return leaves the path untouched. With length 100, position 80 and a glide of 30, the
    // target 130 becomes 50 and the path 20, and roads are added until the path is longer than 50.
    if (!trimmed) {
      const float cut = animation_path_.GetCurrentDistance();
      error = animation_path_.CutBack();
      if (error == kErrNone) error = animation_path_.MoveTo(0.0f);
      if (error != kErrNone) {
        QELD_ERROR_LINE(error);
        return error;
      }
      target -= cut;
      trimmed = true;
    }
    active_road_.edge = next;
    animation_path_offset_ = PathLength();
    // The path is laid from the shared node outwards, so the new road is followed in its own
    // direction exactly when it starts at that node, and is added reversed otherwise.
    along_edge_ = next->source == node;
    error = animation_path_.EnsureCapacity(animation_path_.GetPointCount() + next->GetPointCount());
    if (error == kErrNone) error = animation_path_.AddPath(*next, !along_edge_);
    if (error == kErrNone) error = UpdateActiveSnappedRoadNames();
    if (error != kErrNone) {
      QELD_ERROR_LINE(error);
      return error;
    }
  }
  return kErrNone;
}

ErrorType SnapEngine::UpdateAnimationObject(uint16_t map_id) {
  // Nothing is to be done if the walk is already bound to this map and has its scratch edge, or if
  // no map is bound and none is wanted.
  if (graph_map_id_ == map_id && (map_id == kNoMap || scratch_edge_ != nullptr)) return kErrNone;
  if (source_ != nullptr && graph_map_id_ != kNoMap) source_->ReleaseGraph();
  delete scratch_edge_;
  scratch_edge_ = nullptr;
  graph_map_id_ = kNoMap;
  if (map_id == kNoMap || source_ == nullptr) return kErrNone;
  // The id is stored before the graph is set up, so that the cleanup call below sees a bound map
  // and releases it after a failure. That call asks for no map and returns early, so it does not
  // recurse further.
  graph_map_id_ = map_id;
  ErrorType error = source_->SetUpGraph(map_id);
  if (error == kErrNone) error = source_->AllocateEdge(&scratch_edge_);
  if (error != kErrNone) {
    UpdateAnimationObject(kNoMap);
    QELD_ERROR_LINE(error);
    return error;
  }
  return kErrNone;
}

ErrorType SnapEngine::OnMapLoaded() {
  if (graph_map_id_ == kNoMap || source_ == nullptr) return kErrNone;
  delete scratch_edge_;
  // The pointer is cleared before the new allocation, so a failure cannot lead the cleanup to
  // delete the old edge twice. The graph itself stays bound.
  scratch_edge_ = nullptr;
  const ErrorType error = source_->AllocateEdge(&scratch_edge_);
  if (error != kErrNone) {
    UpdateAnimationObject(kNoMap);
    QELD_ERROR_LINE(error);
    return error;
  }
  return kErrNone;
}

// --- queries -----------------------------------------------------------------

ErrorType SnapEngine::GetAnimationPosition(double out[3]) const {
  if (snap_state_ == kStateNone) return kErrNotFound;
  out[0] = animation_path_.GetX();
  out[1] = animation_path_.GetY();
  out[2] = 0.0;
  return kErrNone;
}

ErrorType SnapEngine::GetDirectionVector(routing::IntVector2D* out) const {
  if (snap_state_ == kStateNone) return kErrNotFound;
  if (animation_path_.GetCurrentDistance() > 0.0f || animation_path_.GetPointCount() < 2) {
    *out = animation_path_.GetCurrentDirection();
    return kErrNone;
  }
  // The path never holds equal neighbours (they are skipped as they are
  // added), so its first segment has a direction.
  return animation_path_.GetStartDirection(out);
}

ErrorType SnapEngine::GetDistanceToNode(const map::NodeId& node, float* out) const {
  if (!has_active_road_ || !active_road_.edge) return kErrNotFound;
  const Edge& edge = *active_road_.edge;
  // Off the road the path does not follow the active road, so the distances stored with the road
  // are used. A node other than the source is taken for the target.
  if (snap_state_ != kStateSnapped) {
    *out = node == edge.source ? distance_from_start_ : distance_to_end_;
    return kErrNone;
  }
  // The node behind the traveller depends on the direction of travel. For the node ahead the
  // path's end serves, because the active road is the last one laid on the path.
  const map::NodeId& behind = along_edge_ ? edge.source : edge.target;
  if (node == behind) {
    *out = std::max(animation_path_.GetCurrentDistance() - animation_path_offset_, 0.0f);
  } else {
    *out = std::max(PathLength() - animation_path_.GetCurrentDistance(), 0.0f);
  }
  return kErrNone;
}

ErrorType SnapEngine::GetActiveRoadStreetNames(const map::StreetNameReader::NameList** out) const {
  if (!has_active_road_) return kErrNotFound;
  *out = &active_road_names_;
  return kErrNone;
}

ErrorType SnapEngine::UpdateActiveSnappedRoadNames() {
  // Clearing first means that the previous road's names do not linger when there is no road or no
  // source.
  active_road_names_.Clear();
  if (!has_active_road_ || !active_road_.edge || source_ == nullptr) return kErrNone;
  const ErrorType error = source_->GetStreetNames(*active_road_.edge, &active_road_names_);
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  return kErrNone;
}

// --- trace output ------------------------------------------------------------

ErrorType SnapEngine::PrintSnapElements() {
  map::StreetNameReader::NameList names;
  ErrorType error = names.Construct();
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  for (uint32_t j = 0; j < candidate_count_; ++j) {
    const SnapCandidateScore& s = scores_[j];
    std::printf("%u:[", j);
    if (source_ != nullptr && s.candidate->edge) {
      error = source_->GetStreetNames(*s.candidate->edge, &names);
      if (error != kErrNone) {
        std::printf("\n");
        std::fflush(stdout);
        // Whatever error the source gave, the caller gets kErrNotFound. The newline ends the
        // candidate's half-written line first.
        return kErrNotFound;
      }
      for (const map::StreetName& name : names) std::printf("%s,", name.text.GetText());
    }
    const double degrees = std::acos(static_cast<double>(s.directionCosine)) * 57.295776;
    // A trailing X marks a candidate that is not within the accuracy. The angle comes from the
    // cosine, so 0.5 prints as 60.00.
    std::printf(s.withinAccuracy ? "] {dist: %.2f meters, dot angle: %.2f}\n"
                                 : "] {dist: %.2f meters, dot angle: %.2f} X\n",
                static_cast<double>(s.candidate->GetDistanceInMeters()), degrees);
  }
  std::fflush(stdout);
  return kErrNone;
}

void SnapEngine::PrintMotion() const {
  static debug::TraceChannelCache cache;
  if (!debug::DebugTrace::GetInstance()->IsEnabled("SnapMotionData", &cache)) return;
  std::printf("---------------------------------------------------------------------\n");
  std::printf("\t=> %*s: (%d,%d)\n", 30, "(x,y)", motion_.x, motion_.y);
  std::printf("\t=> %*s: %llu\n", 30, "timestamp", static_cast<unsigned long long>(motion_.timestamp));
  const struct {
    const char* label;
    float value;
  } rows[] = {{"speed", motion_.speed},
              {"acceleration", motion_.acceleration},
              {"horizontal accuracy", motion_.horizontalAccuracy},
              {"orientation", motion_.GetOrientation()},
              {"heading", motion_.heading},
              {"heading accuracy", motion_.headingAccuracy}};
  for (const auto& row : rows) std::printf("\t=> %*s: %.2f\n", 30, row.label, static_cast<double>(row.value));
  std::fflush(stdout);
}

void SnapEngine::PrintTrackers() const {
  static debug::TraceChannelCache cache;
  if (!debug::DebugTrace::GetInstance()->IsEnabled("SnapTrustLimits", &cache)) return;
  // The order must follow TrackerIndex, since the loop uses one index for names and trackers. A
  // tracker added without a name here would leave a null pointer for the print.
  static const char* const kNames[kTrackerCount] = {
      "kLimitTrackerIndexGpsToRoad",     "kLimitTrackerIndexRoadToGps",  "kLimitTrackerIndexReplaceSnappedRoad",
      "kLimitTrackerIndexInversion",     "kLimitTrackerIndexParallelRoad", "kLimitTrackerIndexConsolidate",
      "kLimitTrackerIndexGpsLost",       "kLimitTrackerTunnelMistrust"};
  std::printf("- LIMITS -\n");
  for (uint32_t i = 0; i < kTrackerCount; ++i) {
    std::printf("\t=> %*s: (%u,%u)\n", 42, kNames[i], trackers_[i].count, trackers_[i].limit);
  }
  std::fflush(stdout);
}

}  // namespace snap
}  // namespace nav
}  // namespace libqeld
