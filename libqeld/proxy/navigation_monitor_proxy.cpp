/*
 * Works out, frame by frame, where the vehicle is, which way it points and how far it has come,
 * and reports changes as bits in a mask. Fixes given to UpdateToLocation go to the snap engine,
 * whose queued work runs at the start of Animate. Animate then takes the position from the engine
 * or, in a demonstration, from a walk along the route, and passes the gathered bits to
 * UpdateTravelStatistics. Construct has to succeed first, and a demonstration needs a route from
 * StartFollowingRoute. The route is borrowed: route_path_ and both segment pointers refer to it
 * until StopFollowingRoute or Shutdown drops them.
 */
#include "libqeld/proxy/navigation_monitor_proxy.h"

#include <algorithm>
#include <new>

#include "libqeld/debug/error_line.h"
#include "libqeld/math/vector_angle.h"
#include "libqeld/nav/snap/snap_configuration.h"

namespace libqeld {
namespace proxy {

using nav::routing::RoutePath;
using nav::routing::RouteSegment;

NavigationMonitorProxy::NavigationMonitorProxy() = default;

NavigationMonitorProxy::~NavigationMonitorProxy() { Shutdown(); }

// Users go before what they use: the simulator was given the engine and a candidate source, and
// the engine was given the queue and the other source. The pointers are nulled, so a later run
// from the destructor deletes nothing twice. The route is only forgotten, because it is not owned
// here.
void NavigationMonitorProxy::Shutdown() {
  delete simulator_;
  simulator_ = nullptr;
  // Fixes still queued find the engine's token disarmed.
  delete snap_engine_;
  snap_engine_ = nullptr;
  fixes_.Clear();
  delete candidates_;
  candidates_ = nullptr;
  delete detour_candidates_;
  detour_candidates_ = nullptr;
  route_path_ = nullptr;
  last_segment_ = current_segment_ = nullptr;
  navigation_mode_ = 0;
  demonstrating_ = false;
}

// Each step runs only if the ones before it succeeded, so error_ck carries the first failure down
// to the single check that logs and returns it.
ErrorType NavigationMonitorProxy::Construct(api::AbstractManagedObject* owner) {
  ErrorType error_ck = AbstractProxy::Construct(owner);
  if (error_ck == kErrNone) error_ck = statistics_.Construct();
  if (error_ck == kErrNone) error_ck = fixes_.Construct();
  if (error_ck == kErrNone) {
    snap_engine_ = new (std::nothrow) nav::snap::SnapEngine();
    if (snap_engine_ == nullptr) error_ck = kErrNoMemory;
  }
  if (error_ck == kErrNone) {
    error_ck = snap_engine_->Construct(nav::snap::SnapConfiguration(), nav::snap::SnapEngine::InitialMode{1});
  }
  // Road maps are optional. Without them both sources stay null and the engine is handed a null
  // source below. The engine and the detour simulator get separate sources.
  if (error_ck == kErrNone && road_maps_ != nullptr) {
    candidates_ = new (std::nothrow) nav::snap::MapCandidateSource(road_maps_);
    detour_candidates_ = new (std::nothrow) nav::snap::MapCandidateSource(road_maps_);
    if (candidates_ == nullptr || detour_candidates_ == nullptr) error_ck = kErrNoMemory;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  snap_engine_->SetCandidateSource(candidates_);
  // Links the engine to the queue that Animate empties, so queued fixes are worked off inside the
  // frame step and not at the moment they arrive.
  snap_engine_->SetTaskQueue(&fixes_);
  return kErrNone;
}

// Demonstration and simulation control.

ErrorType NavigationMonitorProxy::StartRouteDemonstration(bool paused, float multiplier) {
  ErrorType error_ck = kErrNone;
  if (route_path_ == nullptr) {
    error_ck = kErrNavMonitorNoRoutePathToDemonstrate;
  } else if (demonstrating_) {
    error_ck = kErrNavMonitorAlreadyDemonstrating;
  } else {
    const float start = route_path_->startOffset;
    error_ck = demonstration_.SetRoute(route_path_, &start);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  demonstrating_ = true;
  demonstration_paused_ = paused;
  speed_multiplier_ = multiplier;
  // This is only the opening speed. UpdateTravelStatistics replaces it with the road's own speed
  // times the multiplier as segments are entered.
  demonstration_speed_ = multiplier * kDemonstrationSpeed;
  return kErrNone;
}

ErrorType NavigationMonitorProxy::StopRouteDemonstration() {
  if (!demonstrating_) {
    QELD_ERROR_LINE(kErrNavMonitorNotDemonstrating);
    return kErrNavMonitorNotDemonstrating;
  }
  demonstrating_ = false;
  demonstration_paused_ = false;
  // The next step reports the snap engine's position and direction at once.
  force_position_update_ = true;
  force_direction_update_ = true;
  return kErrNone;
}

ErrorType NavigationMonitorProxy::PauseRouteDemonstration() {
  ErrorType error_ck = !demonstrating_          ? kErrNavMonitorNotDemonstrating
                       : demonstration_paused_ ? kErrNavMonitorDemonstrationAlreadyPaused
                                               : kErrNone;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  demonstration_paused_ = true;
  return kErrNone;
}

// Pausing and resuming only flip a flag that stops the steps in AnimateRoadRouteDemonstration. The
// place on the route is kept, so driving goes on from there.
ErrorType NavigationMonitorProxy::ResumeRouteDemonstration() {
  ErrorType error_ck = !demonstrating_           ? kErrNavMonitorNotDemonstrating
                       : !demonstration_paused_ ? kErrNavMonitorDemonstrationNotPaused
                                                : kErrNone;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  demonstration_paused_ = false;
  return kErrNone;
}

// Works while paused too: the frame step still compares the demonstration's position with the
// stored one, so a jump made here is reported in the next frame.
ErrorType NavigationMonitorProxy::ForwardRouteDemonstration(float distance) {
  ErrorType error_ck = demonstrating_ ? demonstration_.Forward(distance) : kErrNavMonitorNotDemonstrating;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType NavigationMonitorProxy::RewindRouteDemonstration(float distance) {
  ErrorType error_ck = demonstrating_ ? demonstration_.Backward(distance) : kErrNavMonitorNotDemonstrating;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// A fix that comes during a demonstration is dropped and not kept for later, and the call still
// returns kErrNone.
ErrorType NavigationMonitorProxy::UpdateToLocation(const nav::LocationData& fix) {
  if (snap_engine_ == nullptr) return kErrNotConstructed;
  // The demonstration drives the position; fixes wait until it stops. The
  // engine's verdict on a fix is its own business.
  if (!demonstrating_) snap_engine_->ReceiveLocationUpdate(fix);
  return kErrNone;
}

// Feeds the engine a fix made from the current position, so the vehicle seems to stand where it is
// with the given speed and direction. The coordinates lose their fractions in the cast to int32_t.
ErrorType NavigationMonitorProxy::SimulateLocationUpdate(float orientation, float speed, uint64_t now_seconds) {
  if (snap_engine_ == nullptr) return kErrNotConstructed;
  nav::LocationData fix;
  fix.x = static_cast<int32_t>(position_[0]);
  fix.y = static_cast<int32_t>(position_[1]);
  fix.horizontalAccuracy = 0.0f;
  fix.altitude = static_cast<float>(static_cast<int32_t>(position_[2]));
  fix.speed = speed;
  // The sum comes down to minus the orientation, lifted by one turn when negative: 90 gives -90
  // and then 270, while 0 stays 0. As only one turn is added, the orientation must not exceed 360.
  float course = 90.0f - (orientation + 90.0f);
  if (course < 0.0f) course += 360.0f;
  fix.courseOverGround = course;
  fix.verticalAccuracy = -1.0f;
  fix.compassHeading = -1.0f;
  fix.compassAccuracy = -1.0f;
  fix.timestamp = now_seconds;
  const ErrorType error_ck = snap_engine_->ReceiveLocationUpdate(fix);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// simulator_ is set only once Start has succeeded, so a non-null pointer means a running
// simulation, which is what the stop, detour and speed calls test. After a failure it stays null
// and a new start can be tried.
ErrorType NavigationMonitorProxy::StartRouteLocationUpdatesSimulation(float multiplier) {
  if (snap_engine_ == nullptr) return kErrNotConstructed;
  if (simulator_ != nullptr) return kErrNavMonitorRouteLocationUpdatesSimulationAlreadyStarted;
  auto* simulator = new nav::monitor::FollowRouteSimulator();
  ErrorType error_ck = simulator != nullptr ? kErrNone : kErrNoMemory;
  if (error_ck == kErrNone) error_ck = simulator->Construct(route_path_, snap_engine_, multiplier, 1000);
  if (error_ck == kErrNone) {
    simulator->SetMapSource(detour_candidates_);
    error_ck = simulator->Start();
  }
  if (error_ck != kErrNone) {
    delete simulator;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  simulator_ = simulator;
  return kErrNone;
}

ErrorType NavigationMonitorProxy::StopRouteLocationUpdatesSimulation() {
  if (simulator_ == nullptr) {
    QELD_ERROR_LINE(kErrNavMonitorRouteLocationUpdatesSimulationNotStarted);
    return kErrNavMonitorRouteLocationUpdatesSimulationNotStarted;
  }
  delete simulator_;
  simulator_ = nullptr;
  return kErrNone;
}

ErrorType NavigationMonitorProxy::SimulateRouteDetour() {
  ErrorType error_ck =
      simulator_ != nullptr ? simulator_->SimulateRouteDetour() : kErrNavMonitorRouteLocationUpdatesSimulationNotStarted;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType NavigationMonitorProxy::UpdateRouteLocationUpdatesSimulationSpeedMultiplier(float multiplier) {
  ErrorType error_ck = simulator_ != nullptr ? simulator_->SetSpeedMultiplier(multiplier)
                                             : kErrNavMonitorRouteLocationUpdatesSimulationNotStarted;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Route following, autopilot and maps (GL thread).

ErrorType NavigationMonitorProxy::StartFollowingRoute(RoutePath* route) {
  if (snap_engine_ == nullptr) return kErrNotConstructed;
  route_path_ = route;
  // Starting from Zero() makes the first real segment differ from the last one, so the first frame
  // on the route raises kSegment.
  last_segment_ = current_segment_ = route != nullptr ? route->Zero() : nullptr;
  navigation_mode_ = route != nullptr ? 1 : 0;
  if (route != nullptr) {
    const ErrorType error_ck = snap_engine_->OnRouteLoaded(route);
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  }
  statistics_.Reset();
  // Reported with the next statistics run even if the lane text stays the same, so lane
  // information from an earlier route is refreshed.
  pending_mask_ |= kLaneInfo;
  // Forgets a rerouting advice held from before, so leaving the new route is advised afresh and
  // not swallowed as a repeat.
  advice_state_ &= ~kAdviceRerouting;
  if (simulator_ != nullptr) {
    const ErrorType error_ck = simulator_->UpdateRoute(route);
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  }
  return kErrNone;
}

// The demonstration stops first, which also forces a position and direction report from the engine
// in the next frame. The engine is told while route_path_ still names the route, since it needs
// that pointer to know which one goes.
ErrorType NavigationMonitorProxy::StopFollowingRoute() {
  if (snap_engine_ == nullptr) return kErrNotConstructed;
  if (demonstrating_) StopRouteDemonstration();
  if (route_path_ != nullptr) snap_engine_->OnRouteUnloaded(route_path_);
  route_path_ = nullptr;
  if (simulator_ != nullptr) {
    const ErrorType error_ck = simulator_->UpdateRoute(nullptr);
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  }
  navigation_mode_ = 0;
  // The segments pointed into the route that goes: forget them.
  last_segment_ = current_segment_ = nullptr;
  return kErrNone;
}

ErrorType NavigationMonitorProxy::EnterAutopilotMode() {
  return snap_engine_ != nullptr ? snap_engine_->EnterAutopilotMode() : kErrNotConstructed;
}

ErrorType NavigationMonitorProxy::ExitAutopilotMode() {
  return snap_engine_ != nullptr ? snap_engine_->ExitAutopilotMode() : kErrNotConstructed;
}

ErrorType NavigationMonitorProxy::OnMapLoaded(uint16_t /*map_id*/) {
  if (snap_engine_ == nullptr) return kErrNotConstructed;
  const ErrorType error_ck = snap_engine_->OnMapLoaded();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType NavigationMonitorProxy::OnMapUnloaded(uint16_t map_id) {
  if (snap_engine_ == nullptr) return kErrNotConstructed;
  const ErrorType error_ck = snap_engine_->OnMapUnloaded(map_id);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The frame step.

ErrorType NavigationMonitorProxy::Animate(uint32_t* mask, uint32_t* advice, uint64_t now) {
  if (snap_engine_ == nullptr) return kErrNotConstructed;
  // The fixes that came since the last frame.
  fixes_.ExecuteTasks();
  // The first call has no earlier frame to measure from, so it only notes the time. Zero serves as
  // the mark for that.
  if (last_animate_time_ == 0) {
    last_animate_time_ = now;
    return kErrNone;
  }
  // The times are unsigned: if now fell behind the last frame, a plain subtraction would wrap to a
  // huge step. Such a frame counts as no time passed.
  const uint64_t elapsed = now > last_animate_time_ ? now - last_animate_time_ : 0;
  last_animate_time_ = now;

  ErrorType error_ck = kErrNone;
  // Mode 0 wins over the demonstration flag, so the demonstration step runs only with a route
  // being followed and can rely on route_path_.
  if (navigation_mode_ == 0) {
    error_ck = AnimateFreeNavigation(elapsed, mask);
  } else if (demonstrating_) {
    error_ck = AnimateRoadRouteDemonstration(elapsed, mask);
  } else {
    error_ck = AnimateRoadRouteNavigation(elapsed, mask, advice);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }

  // One variable serves the three getters below. A getter that fails leaves the stored value and
  // its bit untouched, so the last known reading stands.
  float value = 0.0f;
  if (snap_engine_->GetCompassHeading(&value) == kErrNone && value != compass_heading_) {
    compass_heading_ = value;
    *mask |= kCompassHeading;
  }
  if (snap_engine_->GetCompassAccuracy(&value) == kErrNone && value != compass_accuracy_) {
    compass_accuracy_ = value;
    *mask |= kCompassAccuracy;
  }
  if (snap_engine_->GetAccuracy(&value) == kErrNone && value != accuracy_) {
    accuracy_ = value;
    *mask |= kAccuracy;
  }
  if (snap_engine_->IsInTunnelMode() != in_tunnel_) {
    in_tunnel_ = !in_tunnel_;
    *mask |= kTunnel;
  }
  if (snap_engine_->IsGpsSignalLost() != gps_signal_lost_) {
    gps_signal_lost_ = !gps_signal_lost_;
    *mask |= kGpsSignalLost;
  }

  // The statistics at most once a second, with every bit gathered since.
  if (statistics_run_ && now - last_statistics_time_ < kStatisticsInterval) {
    // Bits from frames without a statistics run are kept, because UpdateTravelStatistics acts on
    // kSegment and kInstruction. A segment entered between two runs would otherwise never reach
    // the street name, turn or lane fields.
    pending_mask_ |= *mask;
  } else {
    last_statistics_time_ = now;
    // While this is false the interval is not tested, so the first statistics come at once.
    statistics_run_ = true;
    *mask |= pending_mask_;
    error_ck = UpdateTravelStatistics(mask);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    // Cleared only after success: when the statistics fail, the bits gathered so far stay for the
    // next run.
    pending_mask_ = 0;
  }

  // Advice edges: a new advice is reported once, its end once.
  for (const uint32_t bit : {kAdviceUTurn, kAdviceRerouting}) {
    // If rerouting is raised in frames 1 to 3 and absent in frame 4, the caller sees it in frame
    // 1, nothing in frames 2 and 3, and kAdviceEnded in frame 4.
    const bool raised = (*advice & bit) != 0;
    const bool held = (advice_state_ & bit) != 0;
    if (raised && held) {
      *advice &= ~bit;
    } else if (raised) {
      advice_state_ |= bit;
    } else if (held) {
      advice_state_ &= ~bit;
      *advice |= kAdviceEnded;
    }
  }
  return kErrNone;
}

// Serves route navigation as well, as its first step. The speed is read only together with a
// position, so kSpeed from here depends on a position step or a forced update.
ErrorType NavigationMonitorProxy::AnimateFreeNavigation(uint64_t elapsed, uint32_t* mask) {
  bool position_changed = false;
  bool direction_changed = false;
  snap_engine_->Animate(elapsed, &position_changed, &direction_changed);
  if (position_changed || force_position_update_) {
    double at[3] = {0.0, 0.0, 0.0};
    if (snap_engine_->GetAnimationPosition(at) == kErrNone) {
      position_[0] = at[0];
      position_[1] = at[1];
      // The height is fixed at 0 here; only the demonstration supplies one.
      position_[2] = 0.0;
      *mask |= kPosition;
    }
    float speed = 0.0f;
    if (snap_engine_->GetSpeed(&speed) == kErrNone && speed != speed_) {
      speed_ = speed;
      *mask |= kSpeed;
    }
    force_position_update_ = false;
  }
  if (direction_changed || force_direction_update_) {
    nav::routing::IntVector2D vector{};
    if (snap_engine_->GetDirectionVector(&vector) == kErrNone) {
      direction_[0] = vector.x;
      direction_[1] = vector.y;
      heading_ = math::VectorAngleDegrees(vector.x, vector.y);
      *mask |= kDirection;
    }
    force_direction_update_ = false;
  }
  return kErrNone;
}

ErrorType NavigationMonitorProxy::AnimateRoadRouteNavigation(uint64_t elapsed, uint32_t* mask, uint32_t* advice) {
  AnimateFreeNavigation(elapsed, mask);
  RoutePath::Segment segment = nullptr;
  if (snap_engine_->GetActiveRouteSegment(&segment) != kErrNone) {
    // Off the route: the current segment stays the last one on it.
    *advice |= kAdviceRerouting;
    // Setting this to Zero() makes a return to the very same segment count as a change.
    // current_segment_ is left alone, so GetCurrentInstruction keeps its answer while rerouting.
    last_segment_ = route_path_->Zero();
    return kErrNone;
  }
  if (segment != last_segment_) {
    // The IsEnd tests come first so that the instructions are compared only between two real
    // segments. Several segments can share one instruction, so kSegment often comes without
    // kInstruction.
    if (IsEnd(segment) || IsEnd(last_segment_) || segment->element.instruction != last_segment_->element.instruction) {
      *mask |= kInstruction;
    }
    *mask |= kSegment;
    last_segment_ = current_segment_ = segment;
  }
  return kErrNone;
}

float NavigationMonitorProxy::DemonstrationDistance() const {
  const RoutePath* route = demonstration_.GetRoute();
  if (route == nullptr) return 0.0f;
  return demonstration_.IsAtEnd() ? route->length : demonstration_.GetRouteDistance();
}

// Adds the driven share of the current segment to the time at its start. A segment that starts at
// 120 and takes 30, with 50 of its 200 length driven, gives 120 + 30 * 0.25 = 127.5.
float NavigationMonitorProxy::DemonstrationTime() const {
  const RoutePath* route = demonstration_.GetRoute();
  if (route == nullptr) return 0.0f;
  if (demonstration_.IsAtEnd()) return route->duration;
  const RoutePath::Segment segment = demonstration_.GetCurrentSegment();
  const float length = route->GetSegmentLength(segment);
  // A segment of no length contributes no time of its own.
  const float fraction = length > 0.0f ? demonstration_.GetCurrentDistance() / length : 0.0f;
  return segment->element.time + route->GetSegmentTime(segment) * fraction;
}

ErrorType NavigationMonitorProxy::AnimateRoadRouteDemonstration(uint64_t elapsed, uint32_t* mask) {
  if (!demonstration_paused_) {
    // Picks up a speed that UpdateTravelStatistics set for a new segment, or the opening speed of
    // the demonstration.
    if (demonstration_speed_ != speed_) {
      speed_ = demonstration_speed_;
      *mask |= kSpeed;
    }
    // The factor turns elapsed microseconds into seconds: a speed of 20 over 16000 gives a step of
    // 0.32. A zero or negative step does not move the demonstration.
    const float step = speed_ * static_cast<float>(elapsed) * 0.000001f;
    if (step > 0.0f) {
      ErrorType error_ck = kErrNone;
      // Reaching the end exactly also starts over, and the overshoot is not carried on: at 990 of
      // 1000, a step of 12 leads back to the start offset, not 2 beyond it.
      if (DemonstrationDistance() + step >= route_path_->length) {
        // Past the end the demonstration starts over.
        error_ck = demonstration_.MoveTo(route_path_->startOffset);
      } else {
        error_ck = demonstration_.Forward(step);
      }
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
  }
  const nav::routing::IntVector2D vector = demonstration_.GetCurrentDirection();
  if (vector.x != direction_[0] || vector.y != direction_[1]) {
    direction_[0] = vector.x;
    direction_[1] = vector.y;
    heading_ = math::VectorAngleDegrees(vector.x, vector.y);
    *mask |= kDirection;
  }
  const double at[3] = {demonstration_.GetX(), demonstration_.GetY(), demonstration_.GetZ()};
  if (at[0] != position_[0] || at[1] != position_[1] || at[2] != position_[2]) {
    position_[0] = at[0];
    position_[1] = at[1];
    position_[2] = at[2];
    *mask |= kPosition;
  }
  if (demonstration_.GetRoute() == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  RoutePath::Segment segment = demonstration_.GetCurrentSegment();
  // With no current segment the demonstration counts as being on the last one, so the code below
  // reads a real element and not the list's end mark.
  if (segment == route_path_->Zero()) segment = route_path_->Last();
  if (segment != last_segment_) {
    if (IsEnd(last_segment_) || segment->element.instruction != last_segment_->element.instruction) {
      *mask |= kInstruction;
    }
    last_segment_ = current_segment_ = segment;
    *mask |= kSegment;
  }
  return kErrNone;
}

// A segment refers to its instruction's element, while callers need the list node to step on to
// the next one. The node is found by comparing addresses along the list, so the cost grows with
// the number of instructions. Null means there is none.
RoutePath::Instruction NavigationMonitorProxy::InstructionOf(RoutePath::Segment segment) const {
  if (IsEnd(segment) || segment->element.instruction == nullptr) return nullptr;
  const nav::routing::RouteInstruction* wanted = segment->element.instruction;
  for (RoutePath::Instruction i = route_path_->instructions.First(); i != route_path_->instructions.Zero();
       i = i->next) {
    if (&i->element == wanted) return i;
  }
  return nullptr;
}

RoutePath::Instruction NavigationMonitorProxy::GetCurrentInstruction() const { return InstructionOf(current_segment_); }

// Lists what follows the current instruction, each with the gap from the entry before it and the
// first measured from the given distance. From 200, with instructions at 500 and 1200 and the
// destination at 2000, the gaps are 300, 700 and 800. The list ends at the destination or at
// instructionVisibilityCount entries, and is left empty when there is no current instruction or it
// is the destination.
ErrorType NavigationMonitorProxy::RebuildNextInstructions(RoutePath::Instruction current, float from, float length) {
  nav::monitor::TravelStatistics::NextInstructionList& list = statistics_.nextInstructions;
  list.Clear();
  if (current == nullptr || current->element.IsDestination()) return kErrNone;
  float p = from;
  RoutePath::Instruction j = current;
  for (uint32_t k = 0; k < statistics_.instructionVisibilityCount; ++k) {
    j = j->next;
    if (j == route_path_->instructions.Zero()) break;
    nav::monitor::TravelStatistics::NextInstruction entry;
    j->element.GetName(&entry.name);
    const bool last = j->element.IsDestination();
    // The destination is placed at the route's full length, so the gaps add up to the way left to
    // drive.
    const float position = last ? length : route_path_->GetInstructionDistance(j);
    entry.distance = position - p;
    if (list.PushBack(entry) != kErrNone) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    if (last) break;
    p = position;
  }
  return kErrNone;
}

ErrorType NavigationMonitorProxy::UpdateTravelStatistics(uint32_t* mask) {
  if (snap_engine_ == nullptr) return kErrNotConstructed;
  // The bits on entry are kept to tell at the end whether this call added any; only then is
  // kStatisticsChanged raised.
  const uint32_t m0 = *mask;
  nav::monitor::TravelStatistics& s = statistics_;
  // Below zero means that no travelled figure was found this time. The destination block tests for
  // it, so the remaining distances keep their last values.
  float d = -1.0f;
  float t = -1.0f;
  auto store = [mask](float* field, float value, uint32_t bit) {
    if (*field != value) {
      *field = value;
      *mask |= bit;
    }
  };
  auto store_text = [mask](libutils::VornString<>* field, const libutils::VornString<>& value, uint32_t bit) {
    if (field->Compare(value) != 0) {
      field->Assign(value.GetText());
      *mask |= bit;
    }
  };
  // Decides the source: the engine supplies the figures unless a demonstration is running on a
  // followed route.
  const bool on_route = navigation_mode_ == 1 && route_path_ != nullptr;

  if (!demonstrating_ || !on_route) {
    if (snap_engine_->IsInTunnelMode() != s.tunnel) {
      s.tunnel = !s.tunnel;
      *mask |= kTunnel;
    }
    if (snap_engine_->IsGpsSignalLost() != s.gpsSignalLost) {
      s.gpsSignalLost = !s.gpsSignalLost;
      *mask |= kGpsSignalLost;
    }
    float value = 0.0f;
    if (snap_engine_->GetSpeed(&value) == kErrNone) store(&s.speed, value, kSpeed);
    if (snap_engine_->GetActiveRoadLegalSpeedLimit(&value) == kErrNone) store(&s.legalSpeedLimit, value, kLegalSpeedLimit);
    const map::StreetNameReader::NameList* names = nullptr;
    if (snap_engine_->GetActiveRoadStreetNames(&names) == kErrNone) {
      // A road without a name has an empty current street name. Compared
      // in place: nothing is allocated unless the name changed.
      if (names->IsEmpty()) {
        if (s.currentStreetName.GetByteLength() != 0) {
          s.currentStreetName.Clear();
          *mask |= kCurrentStreetName;
        }
      } else {
        store_text(&s.currentStreetName, names->First()->element.text, kCurrentStreetName);
      }
    }
    if (on_route && !IsEnd(last_segment_)) {
      const float length = route_path_->GetSegmentLength(last_segment_);
      // The share of the segment already driven. It stays 0 when the engine knows no next node, so
      // the figures then stand at the segment's start.
      float f = 0.0f;
      map::NodeId node;
      float distance = 0.0f;
      if (snap_engine_->GetActiveRoadNextNode(&node) == kErrNone &&
          snap_engine_->GetDistanceToNode(node, &distance) == kErrNone) {
        // A segment of no length is wholly driven or not at all: 0.
        f = length > 0.0f ? distance / length : 0.0f;
        // The distance runs to the node ahead. If that is the end node it is the part still to
        // drive and has to be turned round: 50 of 200 gives 0.25 and so 0.75 driven. With the
        // other node ahead it is already the distance from the segment's start.
        if (node == last_segment_->element.endNode) f = 1.0f - f;
        // The measured distance can differ from the route's segment length, so the share is held
        // to 0 to 1 and the result cannot leave the segment.
        f = std::min(std::max(f, 0.0f), 1.0f);
      }
      // For a segment starting at 1000 with length 200 and a share of 0.75, this gives 1150.
      d = last_segment_->element.distance + f * length;
      t = last_segment_->element.time + f * route_path_->GetSegmentTime(last_segment_);
      store(&s.travelledDistance, d, kTravelledDistance);
      store(&s.travelledTime, t, kTravelledTime);
    }
  } else {
    // Road properties are read only on entering a segment. The bits on entry include those
    // gathered since the last run, so a change in an earlier frame counts too.
    if ((m0 & kSegment) != 0 && !IsEnd(last_segment_)) {
      libutils::VornString<> name;
      float road_speed = 0.0f;
      float limit = 0.0f;
      if (route_path_->GetRouteSegmentRoadProperties(last_segment_, &name, &road_speed, &limit) == kErrNone) {
        if (road_speed != s.speed) {
          // Takes effect in the next AnimateRoadRouteDemonstration, which copies it to speed_
          // before stepping.
          demonstration_speed_ = road_speed * speed_multiplier_;
          s.speed = demonstration_speed_;
          *mask |= kSpeed;
        }
        store(&s.legalSpeedLimit, limit, kLegalSpeedLimit);
        store_text(&s.currentStreetName, name, kCurrentStreetName);
      }
    }
    d = DemonstrationDistance();
    t = DemonstrationTime();
    store(&s.travelledDistance, d, kTravelledDistance);
    store(&s.travelledTime, t, kTravelledTime);
  }

  // The destination block needs the route and a travelled distance.
  if ((*mask & (kTravelledDistance | kTravelledTime)) != 0 && on_route && d >= 0.0f && t >= 0.0f) {
    const float length = route_path_->length;
    const float duration = route_path_->duration;
    // Held to the route's totals so that rounding past the end leaves 0 to go. With a length of
    // 1000, 400 driven and the instruction at 650, 600 remain to the destination and 250 to the
    // instruction.
    const float dd = std::min(d, length);
    const float tt = std::min(t, duration);
    store(&s.distanceToDestination, std::max(length - dd, 0.0f), kDistanceToDestination);
    store(&s.timeToDestination, std::max(duration - tt, 0.0f), kTimeToDestination);
    const RoutePath::Instruction instruction = InstructionOf(last_segment_);
    if (instruction != nullptr) {
      store(&s.distanceToInstruction, std::max(route_path_->GetInstructionDistance(instruction) - dd, 0.0f),
            kDistanceToInstruction);
      store(&s.timeToInstruction, std::max(route_path_->GetInstructionTime(instruction) - tt, 0.0f),
            kTimeToInstruction);
      // Names are fetched only when the instruction changes; the distances above are stored on
      // each pass through this block.
      if ((*mask & kInstruction) != 0) {
        instruction->element.GetName(&s.routeInstruction);
        s.routeInstructionPosition = route_path_->GetInstructionDistance(instruction);
        libutils::VornString<> street;
        route_path_->GetRouteInstructionDestinationStreetName(instruction, &street);
        store_text(&s.destinationStreetName, street, kDestinationStreetName);
        *mask |= kTurnNumber;
      }
    }
    if ((*mask & kSegment) != 0 && !IsEnd(last_segment_)) {
      const int32_t turns = static_cast<int32_t>(last_segment_->element.GetTurnNumber());
      if (turns != s.turnNumber) {
        s.turnNumber = turns;
        *mask |= kTurnNumber;
      }
      store_text(&s.laneInfo, last_segment_->element.GetLaneText(), kLaneInfo);
    }
    if ((*mask & kInstruction) != 0) {
      // Since the list is rebuilt only on a change of instruction, its first gap is measured from
      // where the vehicle was at that moment.
      const ErrorType error_ck = RebuildNextInstructions(instruction, dd, length);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
  }
  if (*mask != m0) *mask |= kStatisticsChanged;
  return kErrNone;
}

}  // namespace proxy
}  // namespace libqeld
