/*
 * Matches location fixes to a road and decides whether the position should follow that road or the
 * raw fix. ReceiveLocationUpdate checks a fix and queues it; the queued task updates the motion,
 * after which candidate roads are searched, scored and sorted, and the active road is kept,
 * updated or replaced. AdvanceTrustState then uses the flags left by that choice. Counters in
 * trackers_ delay changes of road, direction and state, so that a single poor fix seldom causes
 * one. A loaded route ties the active road to a route segment, which autopilot and tunnel mode
 * require. Construct has to succeed before fixes are delivered.
 */
#include "libqeld/nav/snap/snap.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/math/vector2d.h"

namespace libqeld {
namespace nav {
namespace snap {

namespace {

using map::geometry::edges::Edge;

constexpr const char* kSelectChannel = "SnapSelectBestRoad";

// A float to an unsigned integer, truncated; NaN and negatives give 0,
// values beyond the range saturate.
uint32_t SaturateToUnsigned(double value) {
  // Written as a negated comparison because NaN fails every comparison and so ends up here as
  // well.
  if (!(value > 0.0)) return 0;
  // Converting a double beyond the target's range is undefined in C++, so large values are caught
  // before the cast.
  if (value >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

}  // namespace

SnapEngine::SnapEngine() {
  // The reset leaves timestamp 0, so the first fix sees a gap equal to its own timestamp. With
  // ordinary gap limits that selects the restart branch of OnLocationUpdate.
  motion_.Reset();
  motion_.speed = 0.0f;
}

SnapEngine::~SnapEngine() {
  // Tasks still in the queue share the token; once it holds null they return without calling into
  // the engine.
  if (token_) token_->engine.store(nullptr, std::memory_order_release);
  UpdateAnimationObject(kNoMap);
  delete[] candidates_;
  delete[] scores_;
}

ErrorType SnapEngine::Construct(const SnapConfiguration& config, const InitialMode& mode) {
  if (constructed_) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  config_ = config;
  candidates_ = new (std::nothrow) map::SnapCandidate[config_.maxCandidates];
  scores_ = new (std::nothrow) SnapCandidateScore[config_.maxCandidates];
  token_ = std::make_shared<Token>();
  if (candidates_ == nullptr || scores_ == nullptr || !token_) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  token_->engine.store(this, std::memory_order_release);
  for (uint32_t i = 0; i < config_.maxCandidates; ++i) scores_[i].engine = this;
  ErrorType error = animation_path_.Construct(10);
  if (error == kErrNone) error = active_road_names_.Construct();
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  // Has to follow the copy of the configuration, because both mode functions overwrite
  // config_.accuracyMargin: 0 for pedestrians, 10 for cars. The margin passed in by the caller is
  // therefore not the one used.
  if (mode.mode == 0) {
    EnterPedestrianMode();
  } else if (mode.mode == 1) {
    EnterCarNavigationMode();
  } else {
    return kErrArgument;
  }
  // The limits are assigned by position, so their order must match the tracker index constants
  // used to look them up.
  const uint32_t limits[kTrackerCount] = {config_.gpsToRoadLimit,         config_.roadToGpsLimit,
                                          config_.replaceSnappedRoadLimit, config_.inversionLimit,
                                          config_.parallelRoadLimit,       config_.consolidateLimit,
                                          config_.gpsLostLimit,            config_.tunnelMistrustLimit};
  for (uint32_t i = 0; i < kTrackerCount; ++i) trackers_[i] = Tracker{limits[i], 0};
  trackers_[kLimitTrackerIndexGpsLost].count = trackers_[kLimitTrackerIndexGpsLost].limit;
  constructed_ = true;
  return kErrNone;
}

ErrorType SnapEngine::ReceiveLocationUpdate(const LocationData& fix) {
  // A NaN or infinite accuracy is as meaningless as a negative one.
  if (!(fix.horizontalAccuracy >= 0.0f) || std::isinf(fix.horizontalAccuracy)) {
    QELD_ERROR_LINE(kErrSnapInvalidLocationData);
    return kErrSnapInvalidLocationData;
  }
  // A queue must have been set and Construct must have made the token, otherwise there is nowhere
  // to post the fix and no way for the task to find the engine.
  if (queue_ == nullptr || !token_) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  MotionData motion;
  motion.Assign(fix);
  // Other non-finite fields count as unknown.
  if (!std::isfinite(motion.speed)) motion.speed = -1.0f;
  // Heading and accuracy are dropped together, since one is of no use without the other.
  if (!std::isfinite(motion.heading) || !std::isfinite(motion.headingAccuracy)) {
    motion.heading = -1.0f;
    motion.headingAccuracy = -1.0f;
    motion.hasHeading = false;
  }
  // An infinite course passes the sign test in Assign and yields a NaN sine and cosine, which are
  // caught here.
  if (!std::isfinite(motion.direction[0]) || !std::isfinite(motion.direction[1])) {
    motion.direction[0] = motion.direction[1] = 0.0f;
    motion.hasDirection = false;
  }
  // The mode is read now and captured by value, so the fix goes to the handler that matched the
  // mode on arrival, even if the mode changes while the task waits.
  const bool autopilot = autopilot_mode_.load(std::memory_order_acquire);
  // The task shares the token and owns the motion copy: both go with the
  // last copy of the task, run or cleared unrun.
  Posted* raw = new (std::nothrow) Posted{token_, motion};
  if (raw == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  std::shared_ptr<Posted> posted(raw);
  const ErrorType error = queue_->Enqueue([posted, autopilot] {
    SnapEngine* engine = posted->token->engine.load(std::memory_order_acquire);
    // The engine is gone, which counts as a handled task and not as a failure.
    if (engine == nullptr) return true;
    const MotionData& m = posted->motion;
    return (autopilot ? engine->AutopilotModeLocationUpdate(m) : engine->OnLocationUpdate(m)) == kErrNone;
  });
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  return kErrNone;
}

ErrorType SnapEngine::OnLocationUpdate(const MotionData& m) {
  // Fixes older than the current motion are dropped. One with an equal timestamp goes on with a
  // gap of 0.
  if (m.timestamp < motion_.timestamp) return kErrNone;
  const uint64_t gap = m.timestamp - motion_.timestamp;
  bool selected = false;
  ErrorType error = kErrNone;
  if (gap <= config_.maxFixGap) {
    // Movement and the old speed must be taken before motion_ is overwritten below.
    const bool moved = m.x != motion_.x || m.y != motion_.y;
    const float old_speed = motion_.speed;
    const float new_speed = m.speed > 0.0f ? m.speed : 0.0f;
    motion_ = m;
    // Going from 10 to 14 m/s over a gap of 2 s gives 2 m/s^2. A gap of 0 is counted as 1 s, which
    // avoids a division by zero.
    motion_.acceleration =
        static_cast<float>((new_speed - old_speed) / std::max(static_cast<double>(gap), 1.0));
    motion_.speed = std::max(motion_.speed, 0.0f);
    // Below the course speed the fix's course is noise: the displayed
    // motion's direction stands in for it.
    if (!(motion_.speed > config_.minGpsCourseSpeed && motion_.hasDirection)) {
      routing::IntVector2D v{0, 0};
      // A zero vector (a path not yet moved along) is no direction: taken
      // as one, its cosine of 0 with every road would reject them all as
      // against the travel and the orientation would read east.
      if (GetDirectionVector(&v) == kErrNone && (v.x != 0 || v.y != 0)) {
        math::Vector2D<float> unit(static_cast<float>(v.x), static_cast<float>(v.y));
        unit.Normalize();
        motion_.direction[0] = unit.x;
        motion_.direction[1] = unit.y;
        motion_.hasDirection = true;
      }
    }
    // Set before the search, because ScoreCandidates and IsGood judge roads by direction when this
    // is true and by distance or accuracy when it is false.
    use_gps_direction_ = motion_.hasDirection;
    if (moved) {
      error = SelectBestRoadToSnapTo();
      selected = true;
    } else {
      // An unchanged position means standing still: the reported speed is overruled and the search
      // is skipped, so the active road and its flags stay as they are.
      motion_.speed = 0.0f;
      motion_.acceleration = 0.0f;
    }
  } else if (gap < config_.restartFixGap && m.speed < 0.0f) {
    // After a longer gap, a fix without a speed contributes just its compass heading. The
    // timestamp of motion_ is not advanced, so the gap keeps growing from the last full fix until
    // it reaches restartFixGap and forces a restart.
    if (m.headingAccuracy >= 0.0f && m.heading != motion_.heading) {
      motion_.heading = m.heading;
      motion_.headingAccuracy = m.headingAccuracy;
    }
    use_gps_direction_ = motion_.hasDirection;
    motion_.speed = 0.0f;
    motion_.acceleration = 0.0f;
  } else {
    // Restart after a long gap, or after a medium one when the fix has a speed. Clearing the state
    // lets AdvanceTrustState decide from this one fix, without waiting for a tracker to fill.
    snap_state_ = kStateNone;
    previous_snap_state_ = kStateNone;
    motion_ = m;
    motion_.acceleration = 0.0f;
    use_gps_direction_ = motion_.hasDirection;
    error = SelectBestRoadToSnapTo();
    selected = true;
  }
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  // Must come after the road selection, which refreshes the accuracy and direction flags that this
  // step reads.
  AdvanceTrustState();
  // A tunnel on the route: the position goes on along the route while the
  // fixes are missing or wrong.
  if (has_active_road_ && on_route_ && active_road_.edge && active_road_.edge->extraType.IsTunnel()) {
    error = EnterTunnelMode();
    if (error != kErrNone) {
      QELD_ERROR_LINE(error);
      return error;
    }
  }
  if (selected || snap_state_ != previous_snap_state_) motion_changed_ = true;
  PrintMotion();
  PrintTrackers();
  return kErrNone;
}

// Moves between following the GPS and being snapped to the road. The two trackers work as a
// hysteresis: agreement fills one, disagreement the other, and the state changes when the matching
// tracker is full. The tracker for the way back is cleared at each change, so returning needs its
// full count again.
void SnapEngine::AdvanceTrustState() {
  const bool f = active_within_accuracy_ && active_direction_ok_;
  Tracker& to_road = trackers_[kLimitTrackerIndexGpsToRoad];
  Tracker& to_gps = trackers_[kLimitTrackerIndexRoadToGps];
  if (!has_active_road_) {
    previous_snap_state_ = snap_state_;
    snap_state_ = kStateFollowGps;
    to_road.count = 0;
    return;
  }
  switch (snap_state_) {
    // There is no earlier state to protect here, so a single fix decides.
    case kStateNone:
      previous_snap_state_ = kStateNone;
      if (f) {
        to_gps.count = 0;
        snap_state_ = kStateSnapped;
      } else {
        to_road.count = 0;
        snap_state_ = kStateFollowGps;
      }
      break;
    case kStateFollowGps:
      if (f) {
        to_road.Up();
      } else {
        to_road.Down();
      }
      previous_snap_state_ = kStateFollowGps;
      if (to_road.Full()) {
        to_gps.count = 0;
        snap_state_ = kStateSnapped;
      }
      break;
    default:
      // While snapped, being on the route counts as agreement, so a road on the route is held even
      // when fixes stray from it.
      if (f || on_route_) {
        to_gps.Down();
      } else {
        to_gps.Up();
      }
      previous_snap_state_ = kStateSnapped;
      if (to_gps.Full()) {
        to_road.count = 0;
        snap_state_ = kStateFollowGps;
      }
      break;
  }
}

ErrorType SnapEngine::AutopilotModeLocationUpdate(const MotionData& m) {
  // Autopilot ignores fixes that are old, too inaccurate or without a speed, and reports no error
  // for them.
  if (m.timestamp < motion_.timestamp || m.horizontalAccuracy > config_.maxAutopilotFixAccuracy || m.speed < 0.0f) {
    return kErrNone;
  }
  motion_ = m;
  // Outside a tunnel the fix is merely recorded. In a tunnel it is also compared with the active
  // road to find out whether fixes still support it.
  if (!tunnel_mode_) return kErrNone;
  map::units::Point2D point{};
  uint64_t d2 = 0;
  ErrorType error = FindActiveSnappedRoadBestSnapPointAndDistance(&point, &d2);
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  const uint32_t metres =
      SaturateToUnsigned(static_cast<double>(motion_.horizontalAccuracy) + static_cast<double>(config_.accuracyMargin));
  const uint64_t r = map::units::MetersToUnitsAtLatitude(&metres, &motion_.y);
  QELD_TRACE("SnapTunnel", "Tunnel projection (hacc: %.2f, dist: %.2f\n",
             static_cast<double>(motion_.horizontalAccuracy) + static_cast<double>(config_.accuracyMargin),
             std::sqrt(static_cast<double>(d2)) * static_cast<double>(map::units::kMetersPerUnit));
  // The point moves along the current edge alone; no candidate search runs in this mode.
  active_road_.snapPoint = point;
  active_road_.squaredDistance = d2;
  snap_point_changed_ = true;
  Tracker& mistrust = trackers_[kLimitTrackerTunnelMistrust];
  // Squares are compared to avoid a square root: a radius of 100 units is exceeded once d2 is
  // above 10000.
  if (r * r < d2) {
    mistrust.Up();
  } else {
    // One fix within the radius clears the count, so the limit is reached by consecutive misses
    // and not by scattered ones.
    mistrust.count = 0;
  }
  if (mistrust.Full()) {
    error = ExitTunnelMode();
    if (error != kErrNone) {
      QELD_ERROR_LINE(error);
      return error;
    }
  }
  return kErrNone;
}

// Tunnel mode is autopilot mode plus the mistrust count. The flag is set last, so a failed entry
// into autopilot leaves tunnel mode off, and a repeated call while inside does nothing.
ErrorType SnapEngine::EnterTunnelMode() {
  if (tunnel_mode_) return kErrNone;
  const ErrorType error = EnterAutopilotMode();
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  trackers_[kLimitTrackerTunnelMistrust].count = 0;
  tunnel_mode_ = true;
  QELD_TRACE("SnapTunnel", "Successfully entered tunnel mode!");
  return kErrNone;
}

ErrorType SnapEngine::ExitTunnelMode() {
  if (!tunnel_mode_) return kErrNone;
  // Autopilot is left first; if that fails, tunnel_mode_ stays set and the two modes remain in
  // step.
  const ErrorType error = ExitAutopilotMode();
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  tunnel_mode_ = false;
  QELD_TRACE("SnapTunnel", "Successfully exited tunnel mode!");
  return kErrNone;
}

// Projects the current position onto each segment of the active edge and keeps the nearest result.
// It changes no engine state; the caller stores the point.
ErrorType SnapEngine::FindActiveSnappedRoadBestSnapPointAndDistance(map::units::Point2D* point,
                                                                    uint64_t* squared_distance) const {
  if (!has_active_road_ || !active_road_.edge) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  const Edge& edge = *active_road_.edge;
  const map::units::Point2D p{motion_.x, motion_.y};
  const bool scaled = true;
  // With fewer than two points the loop does not run: the caller gets the old snap point and this
  // maximum distance, which AutopilotModeLocationUpdate counts as a miss.
  uint64_t best = UINT64_MAX;
  map::units::Point2D best_point = active_road_.snapPoint;
  const uint32_t count = edge.GetPointCount();
  for (uint32_t i = 0; i + 1 < count; ++i) {
    const map::units::Point2D a{edge.GetPoint(i).x, edge.GetPoint(i).y};
    const map::units::Point2D b{edge.GetPoint(i + 1).x, edge.GetPoint(i + 1).y};
    map::units::Point2D ab{}, ap{};
    map::units::GetDeltaVector(&ab, a, b, &scaled);
    map::units::GetDeltaVector(&ap, a, p, &scaled);
    // t / ab2 is the position's fraction along the segment: 0 or less means before a, 1 or more
    // means past b.
    const int64_t t = int64_t{ab.x} * ap.x + int64_t{ab.y} * ap.y;
    const int64_t ab2 = int64_t{ab.x} * ab.x + int64_t{ab.y} * ab.y;
    map::units::Point2D x = a;
    // A segment of zero length has t and ab2 both 0 and is handled here, so the division below
    // cannot be by zero.
    if (t >= ab2) {
      x = b;
    } else if (t > 0) {
      // The fraction is kept in steps of 1/4096: t = 2500 with ab2 = 10000 gives q = 1024, a
      // quarter of the way.
      const int64_t q = (t * 4096) / ab2;
      // The delta vector is scaled for latitude, so 1024 / f turns the offset back into plain
      // coordinates. With f = 1024, ab.x = 400 and q = 1024 the point moves 100 units from a.x.
      const int64_t f = map::units::GetLatitudeScaleFactor(a.y);
      x.x = static_cast<int32_t>(a.x + ((ab.x * q * 1024) / f) / 4096);
      x.y = static_cast<int32_t>(a.y + ((ab.y * q * 1024) / f) / 4096);
      map::units::Point2D xb{};
      map::units::GetDeltaVector(&xb, x, b, &scaled);
      // Less than 2 units from the end counts as the end itself, which absorbs the rounding of the
      // steps above.
      if (int64_t{xb.x} * xb.x + int64_t{xb.y} * xb.y < 4) x = b;
    }
    map::units::Point2D xp{};
    map::units::GetDeltaVector(&xp, x, p, &scaled);
    const uint64_t d2 = static_cast<uint64_t>(int64_t{xp.x} * xp.x) + static_cast<uint64_t>(int64_t{xp.y} * xp.y);
    // The strict comparison keeps the earlier segment on a tie, as happens at a vertex shared by
    // two segments.
    if (d2 < best) {
      best = d2;
      best_point = x;
    }
  }
  *point = best_point;
  *squared_distance = best;
  return kErrNone;
}

ErrorType SnapEngine::EnterCarNavigationMode() {
  QELD_TRACE("SnapModes", "Entering car navigation mode!");
  car_mode_ = 1;
  // The margin widens the accuracy radius used for scoring and for the tunnel check. car_mode_
  // also makes ScoreCandidates respect one-way directions.
  config_.accuracyMargin = 10.0f;
  return kErrNone;
}

ErrorType SnapEngine::EnterPedestrianMode() {
  QELD_TRACE("SnapModes", "Entering pedestrian navigation mode!");
  car_mode_ = 0;
  config_.accuracyMargin = 0.0f;
  return kErrNone;
}

// Needs a loaded route and an active road that lies on it; entering twice is an error.
ErrorType SnapEngine::EnterAutopilotMode() {
  if (IsAutopilotMode()) {
    QELD_ERROR_LINE(kErrSnapAlreadyInAutopilotMode);
    return kErrSnapAlreadyInAutopilotMode;
  }
  if (route_ == nullptr) {
    QELD_ERROR_LINE(kErrSnapNoRoutePath);
    return kErrSnapNoRoutePath;
  }
  if (!on_route_) {
    QELD_ERROR_LINE(kErrSnapNotSnappedToRoute);
    return kErrSnapNotSnappedToRoute;
  }
  // Runs before the flag is set, so a failure here leaves autopilot off.
  const ErrorType error = SnapToRoute();
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  autopilot_speed_ = 0.0f;
  autopilot_acceleration_ = 0.0f;
  autopilot_mode_.store(true, std::memory_order_release);
  QELD_TRACE("SnapModes", "Entering autopilot mode!");
  return kErrNone;
}

ErrorType SnapEngine::OnRouteLoaded(routing::RoutePath* route) {
  QELD_TRACE("SnapRoute", "Route Loaded %p", static_cast<void*>(route));
  // The pointer is kept, not a copy, so the route has to outlive its use here until
  // OnRouteUnloaded. Null is accepted and leaves the mode unchanged.
  route_ = route;
  if (route != nullptr) {
    if (route->profile == routing::RoutePath::kProfilePedestrian) {
      EnterPedestrianMode();
    } else {
      EnterCarNavigationMode();
    }
  }
  return UpdateActiveSnappedRoadRoutePosition();
}

// The argument is just traced: whichever route is passed, the stored one is dropped. Pedestrian
// mode came with a route's profile or from Construct, and in both cases ends here in favour of car
// mode.
void SnapEngine::OnRouteUnloaded(routing::RoutePath* route) {
  QELD_TRACE("SnapRoute", "Route Unloaded %p", static_cast<void*>(route));
  if (car_mode_ == 0) EnterCarNavigationMode();
  route_ = nullptr;
  route_segment_ = nullptr;
  on_route_ = false;
}

// Drops what depends on the map. If the active road lay on it, the last motion is replayed as a
// new fix to find another road.
ErrorType SnapEngine::OnMapUnloaded(uint16_t map_id) {
  const bool active = has_active_road_ && active_road_.edge && active_road_.edge->source.GetMapId() == map_id;
  if (active) has_active_road_ = false;
  if (graph_map_id_ == map_id) UpdateAnimationObject(kNoMap);
  if (!active) return kErrNone;
  MotionData m = motion_;
  // Zero here and the present time in the copy make the gap as long as the time since 1970, which
  // with ordinary limits forces the restart branch and so a fresh search even though the position
  // has not moved.
  motion_.timestamp = 0;
  m.timestamp = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  const ErrorType error = OnLocationUpdate(m);
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  return kErrNone;
}

// Looks up the active road on the route and sets on_route_. It starts from false, so each early
// exit before the match means off the route.
ErrorType SnapEngine::UpdateActiveSnappedRoadRoutePosition() {
  on_route_ = false;
  if (route_ == nullptr || !has_active_road_ || !active_road_.edge) return kErrNone;
  const Edge& edge = *active_road_.edge;
  // 'F' and 'T' ask for a segment driven with or against the edge. 'B' is used while the direction
  // is not settled: on foot, standing still or not snapped.
  char letter = 'B';
  if (car_mode_ == 1 && motion_.speed > 0.0f && snap_state_ == kStateSnapped) letter = along_edge_ ? 'F' : 'T';
  route_segment_ = route_->FindRouteSegment(edge.source, edge.target, static_cast<uint8_t>(edge.id & 0xFF), letter);
  // Zero() stands for no match and must not be read as a segment of the route.
  if (route_segment_ == route_->Zero()) return kErrNone;
  on_route_ = true;
  // The first segment needs more care because the route may begin part way along it.
  if (route_segment_ != route_->First()) return kErrNone;
  if (snap_state_ == kStateSnapped) {
    // A standing car has no reliable direction of its own, so SnapToRoute takes it from the route.
    if (motion_.speed > 0.0f) return kErrNone;
    const ErrorType error = SnapToRoute();
    if (error != kErrNone) {
      QELD_ERROR_LINE(error);
      return error;
    }
    return kErrNone;
  }
  // Measures from the node at which the route enters the edge: the source if the route ends at the
  // target, otherwise the target.
  const float travelled =
      route_segment_->element.endNode == edge.target ? distance_from_start_ : distance_to_end_;
  // With a startOffset of 80, 20 travelled and a routeSnapDistance of 50, the position is still 60
  // short of the start and counts as off the route.
  if (route_->startOffset - travelled > config_.routeSnapDistance) on_route_ = false;
  return kErrNone;
}

// Forces the snapped state at once, without waiting for the trackers, and restarts the road
// animation. Requires on_route_, which also guarantees that route_segment_ was matched to the
// active edge.
ErrorType SnapEngine::SnapToRoute() {
  if (!has_active_road_) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  if (route_ == nullptr) {
    QELD_ERROR_LINE(kErrSnapNoRoutePath);
    return kErrSnapNoRoutePath;
  }
  if (!on_route_) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  trackers_[kLimitTrackerIndexRoadToGps].count = 0;
  previous_snap_state_ = snap_state_;
  snap_state_ = kStateSnapped;
  restart_road_animation_ = true;
  motion_changed_ = true;
  // The travel direction comes from the route here, not from the GPS course.
  along_edge_ = route_segment_->element.endNode == active_road_.edge->target;
  return kErrNone;
}

ErrorType SnapEngine::ExitAutopilotMode() {
  if (!IsAutopilotMode()) {
    QELD_ERROR_LINE(kErrSnapNotInAutopilotMode);
    return kErrSnapNotInAutopilotMode;
  }
  // The snap point takes over the animated position, so normal snapping resumes from where the
  // display had arrived. Adding 0.5 rounds positive coordinates: 1200.7 becomes 1201.
  if (snap_state_ != kStateNone) {
    active_road_.snapPoint.x = static_cast<int32_t>(animation_path_.GetX() + 0.5);
    active_road_.snapPoint.y = static_cast<int32_t>(animation_path_.GetY() + 0.5);
  }
  autopilot_mode_.store(false, std::memory_order_release);
  return kErrNone;
}

ErrorType SnapEngine::Search(uint32_t radius_units) {
  // Cleared first, so a missing source or a failed search leaves no stale candidates. A missing
  // source is not an error.
  candidate_count_ = 0;
  ++last_search_count_;
  last_search_radius_ = radius_units;
  if (source_ == nullptr) return kErrNone;
  for (uint32_t i = 0; i < config_.maxCandidates; ++i) candidates_[i].Reset();
  const map::units::Point2D point{motion_.x, motion_.y};
  const ErrorType error =
      source_->FindSnapCandidates(point, radius_units, kRoadClassMask, candidates_, config_.maxCandidates,
                                  &candidate_count_);
  if (error != kErrNone) {
    candidate_count_ = 0;
    QELD_ERROR_LINE(error);
    return error;
  }
  // scores_ and candidates_ have maxCandidates entries, so the reported count must not exceed
  // that.
  candidate_count_ = std::min(candidate_count_, config_.maxCandidates);
  return kErrNone;
}

ErrorType SnapEngine::SelectBestRoadToSnapTo() {
  const auto started = std::chrono::steady_clock::now();
  last_search_count_ = 0;
  uint32_t r = SaturateToUnsigned(static_cast<double>(motion_.horizontalAccuracy) + 0.5);
  // With limits of 50 and 200, a value of 12 is raised to 50 and one of 400 is cut to 200.
  r = std::min(std::max(r, config_.minSearchRadius), config_.maxSearchRadius);
  uint32_t radius = map::units::MetersToUnitsAtLatitude(&r, &motion_.y);
  ErrorType error = Search(radius);
  // A second, wider search runs if the first found nothing and had not already used the largest
  // radius.
  if (error == kErrNone && candidate_count_ == 0 && r < config_.maxSearchRadius) {
    r = config_.maxSearchRadius;
    radius = map::units::MetersToUnitsAtLatitude(&r, &motion_.y);
    error = Search(radius);
  }
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  if (candidate_count_ > 0) {
    ScoreCandidates(radius);
    // The lowest score is the best, so index 0 is the best road from here on. The stable sort
    // keeps the source's order for equal scores. candidates_ itself is not reordered, so roads are
    // reached through scores_[k].candidate.
    std::stable_sort(scores_, scores_ + candidate_count_,
                     [](const SnapCandidateScore& a, const SnapCandidateScore& b) { return a.score < b.score; });
  }
  static debug::TraceChannelCache select_cache;
  if (debug::DebugTrace::GetInstance()->IsEnabled(kSelectChannel, &select_cache)) {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    QELD_TRACE(kSelectChannel, "Best road selection took %.2f milliseconds", ms);
    PrintSnapElements();
  }
  // Called even without candidates: the active road is then kept, and its place on the route may
  // still be looked up.
  error = ReplaceOrUpdateActiveSnappedRoad();
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  return kErrNone;
}

// Scores a road as its squared distance over the squared radius, plus 1 minus the direction
// cosine. At half the radius with cosine 0.9 that is 0.25 + 0.1 = 0.35, which beats a road at the
// position itself with cosine 0.5. The defaults set in the loop hold when no GPS direction is in
// use, so distance alone then decides.
void SnapEngine::ScoreCandidates(uint32_t radius_units) {
  // The accuracy is already in map units; turning it again into units as if
  // it were metres is how the radius has always been reckoned.
  const uint32_t metres =
      SaturateToUnsigned(static_cast<double>(motion_.horizontalAccuracy) + static_cast<double>(config_.accuracyMargin));
  const uint64_t a = map::units::MetersToUnitsAtLatitude(&metres, &motion_.y);
  const uint64_t a2 = a * a;
  const uint32_t r2 = radius_units * radius_units;
  for (uint32_t k = 0; k < candidate_count_; ++k) {
    SnapCandidateScore& s = scores_[k];
    map::SnapCandidate& c = candidates_[k];
    s.candidate = &c;
    s.withinAccuracy = c.squaredDistance <= a2;
    s.alongEdge = true;
    s.directionOk = true;
    s.directionCosine = 1.0f;
    s.orientation[0] = s.orientation[1] = 0.0f;
    if (use_gps_direction_) {
      float o[2] = {0.0f, 0.0f};
      // If the candidate has no orientation the cosine stays 0, which adds a full 1 to the score.
      float cosine = 0.0f;
      if (c.GetOrientationVector(o) == kErrNone) {
        math::Vector2D<float> unit(o[0], o[1]);
        unit.Normalize();
        o[0] = unit.x;
        o[1] = unit.y;
        cosine = motion_.direction[0] * o[0] + motion_.direction[1] * o[1];
        const uint8_t letter = c.edge ? c.edge->type.direction : map::geometry::edges::Edge::kDirectionBoth;
        bool reverse;
        // In a car, a two-way road is taken in whichever direction fits the travel, while a
        // one-way road keeps its own direction. Driving against it therefore leaves the cosine
        // negative and raises the score.
        if (car_mode_ == 1) {
          reverse = (letter == map::geometry::edges::Edge::kDirectionBoth && cosine < 0.0f) ||
                    letter == map::geometry::edges::Edge::kDirectionBackward ||
                    letter == map::geometry::edges::Edge::kDirectionNone;
        } else {
          reverse = cosine < 0.0f;
        }
        if (reverse) {
          // On a two-way road a cosine of -0.8 becomes 0.8 with alongEdge false. On a road open
          // backwards only, 0.8 becomes -0.8.
          cosine = -cosine;
          o[0] = -o[0];
          o[1] = -o[1];
          s.alongEdge = false;
        }
      }
      s.orientation[0] = o[0];
      s.orientation[1] = o[1];
      s.directionCosine = cosine;
      s.directionOk = cosine >= config_.minDirectionCosine;
    }
    const double r2d = r2 == 0 ? 1.0 : static_cast<double>(r2);
    s.score = static_cast<float>(static_cast<double>(c.squaredDistance) / r2d + (1.0 - s.directionCosine));
  }
}

// k is an index into the sorted scores. Direction decides when it is known; otherwise the distance
// has to be within the accuracy.
bool SnapEngine::IsGood(uint32_t k) const {
  return use_gps_direction_ ? scores_[k].directionCosine >= config_.minDirectionCosine : scores_[k].withinAccuracy;
}

// Makes candidate k the active road. Names, distances and trackers of the old road are cleared
// first. Clearing on_route_ also makes ReplaceOrUpdateActiveSnappedRoad look up the new road on
// the route.
ErrorType SnapEngine::ReplaceWith(uint32_t k) {
  active_road_names_.Clear();
  snap_point_changed_ = false;
  on_route_ = false;
  distance_from_start_ = 0.0f;
  distance_to_end_ = 0.0f;
  trackers_[kLimitTrackerIndexReplaceSnappedRoad].count = 0;
  trackers_[kLimitTrackerIndexInversion].count = 0;
  const SnapCandidateScore& s = scores_[k];
  // A deep copy is needed because the next Search resets the candidate array.
  ErrorType error = active_road_.DeepCopy(*s.candidate);
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  restart_road_animation_ = true;
  has_active_road_ = true;
  along_edge_ = s.alongEdge;
  active_within_accuracy_ = s.withinAccuracy;
  active_direction_ok_ = s.directionOk;
  error = active_road_.GetRoadDistanceToSnapPoint(&distance_from_start_, &distance_to_end_);
  if (error == kErrNone) error = UpdateActiveSnappedRoadNames();
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  return kErrNone;
}

// Moves the snap point on the same road and refreshes the flags for AdvanceTrustState. along_edge_
// is left alone, since InversionCheck decides about a change of direction.
ErrorType SnapEngine::UpdateFrom(uint32_t k) {
  const SnapCandidateScore& s = scores_[k];
  active_road_.snapPoint = s.candidate->snapPoint;
  snap_point_changed_ = true;
  active_within_accuracy_ = s.withinAccuracy;
  active_direction_ok_ = s.directionOk;
  const ErrorType error = active_road_.GetRoadDistanceToSnapPoint(&distance_from_start_, &distance_to_end_);
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  return kErrNone;
}

ErrorType SnapEngine::InversionCheck(uint32_t k) {
  Tracker& inversion = trackers_[kLimitTrackerIndexInversion];
  if (scores_[k].alongEdge == along_edge_) {
    inversion.count = 0;
    return UpdateFrom(k);
  }
  // A reversed direction must persist until the tracker is full. Until then the point follows the
  // fixes but along_edge_ keeps its old value; ReplaceWith then adopts the new direction and
  // clears the count.
  inversion.Up();
  return inversion.Full() ? ReplaceWith(k) : UpdateFrom(k);
}

ErrorType SnapEngine::ReplaceOrUpdateActiveSnappedRoad() {
  ErrorType error = kErrNone;
  Tracker& replace = trackers_[kLimitTrackerIndexReplaceSnappedRoad];
  if (candidate_count_ > 0) {
    if (!has_active_road_) {
      error = ReplaceWith(0);
    } else {
      // k is the active road's rank among the sorted candidates, or -1 if it was not found. Road
      // id and source node must both match.
      int64_t k = -1;
      for (uint32_t i = 0; i < candidate_count_; ++i) {
        const map::SnapCandidate* c = scores_[i].candidate;
        if (c->edge && active_road_.edge && c->edge->id == active_road_.edge->id &&
            c->edge->source == active_road_.edge->source) {
          k = i;
          break;
        }
      }
      QELD_TRACE(kSelectChannel, "Active snapped road found; index is now %d", static_cast<int>(k));
      if (k == 0) {
        replace.count = 0;
        error = InversionCheck(0);
      } else if (k < 0) {
        if (on_route_) {
          // A road on the route is given some fixes to reappear. Counting by 2 with a limit of 5
          // gives 2, 4, 5, so the third miss replaces it.
          replace.count = std::min(replace.count + 2, replace.limit);
          if (replace.Full()) error = ReplaceWith(0);
        } else if (IsGood(0)) {
          // Off the route there is nothing to hold on to, so a good best road takes over at once.
          replace.count = replace.limit;
          error = ReplaceWith(0);
        } else if (replace.Full()) {
          error = ReplaceWith(0);
        }
      } else {
        const uint32_t index = static_cast<uint32_t>(k);
        // A good active road is kept although another scores better. The count rises if the active
        // road is poor and the best is good, and stays unchanged if both are poor.
        if (IsGood(index)) {
          replace.Down();
        } else if (IsGood(0)) {
          replace.Up();
        }
        error = replace.Full() ? ReplaceWith(0) : InversionCheck(index);
      }
    }
  }
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  PrintTrackers();
  if (route_ != nullptr && has_active_road_) {
    // A known place on the route is not looked up again, except on the first segment while
    // following the GPS, where the distance to the route's start can still take the position off
    // the route.
    if (on_route_ && (snap_state_ != kStateFollowGps || route_segment_ != route_->First())) return kErrNone;
    error = UpdateActiveSnappedRoadRoutePosition();
    if (error != kErrNone) {
      QELD_ERROR_LINE(error);
      return error;
    }
  }
  return kErrNone;
}

ErrorType SnapEngine::GetActiveRouteSegment(routing::RoutePath::Segment* out) const {
  // Both conditions are needed, as route_segment_ can hold an old value while on_route_ is false.
  if (!has_active_road_ || !on_route_) return kErrNotFound;
  *out = route_segment_;
  return kErrNone;
}

ErrorType SnapEngine::ReadMotionValue(float value, float* out) const {
  // Without a snap state no motion has been accepted yet, or a restart failed in its search; out
  // is then left untouched.
  if (snap_state_ == kStateNone) return kErrNotFound;
  *out = value;
  return kErrNone;
}

ErrorType SnapEngine::GetSpeed(float* out) const { return ReadMotionValue(motion_.speed, out); }

ErrorType SnapEngine::GetCompassHeading(float* out) const { return ReadMotionValue(motion_.heading, out); }

ErrorType SnapEngine::GetCompassAccuracy(float* out) const { return ReadMotionValue(motion_.headingAccuracy, out); }

ErrorType SnapEngine::GetAccuracy(float* out) const { return ReadMotionValue(motion_.horizontalAccuracy, out); }

ErrorType SnapEngine::GetActiveRoadLegalSpeedLimit(float* out) const {
  if (!has_active_road_ || !active_road_.edge) return kErrNotFound;
  // The limit depends on the direction of travel. Stored values are hundredths: 5000 gives 50.
  const uint16_t value = along_edge_ ? active_road_.edge->forwardValue : active_road_.edge->backwardValue;
  *out = static_cast<float>(value) * 0.01f;
  return kErrNone;
}

ErrorType SnapEngine::GetActiveRoadPreviousNode(map::NodeId* out) const {
  // The node behind the vehicle is the source when travelling along the edge and the target
  // otherwise. GetActiveRoadNextNode mirrors this choice.
  if (!has_active_road_ || !active_road_.edge) return kErrNotFound;
  *out = along_edge_ ? active_road_.edge->source : active_road_.edge->target;
  return kErrNone;
}

ErrorType SnapEngine::GetActiveRoadNextNode(map::NodeId* out) const {
  if (!has_active_road_ || !active_road_.edge) return kErrNotFound;
  *out = along_edge_ ? active_road_.edge->target : active_road_.edge->source;
  return kErrNone;
}

ErrorType SnapEngine::GetActiveSnappedRoad(map::SnapCandidate* out, bool* along_edge) const {
  if (!has_active_road_) return kErrNotFound;
  out->Reset();
  out->edge = active_road_.edge;
  out->squaredDistance = active_road_.squaredDistance;
  out->segmentIndex = active_road_.segmentIndex;
  out->snapPoint = active_road_.snapPoint;
  out->mapId = active_road_.mapId;
  // along_edge may be null if the caller does not need the direction.
  if (along_edge != nullptr) *along_edge = along_edge_;
  return kErrNone;
}

}  // namespace snap
}  // namespace nav
}  // namespace libqeld
