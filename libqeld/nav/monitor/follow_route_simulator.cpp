/*
 * Moves a simulated vehicle along a route or a detour road and hands the snap engine a location
 * fix on timer ticks. The timer callback just signals tick_event_; the loop in Perform wakes on
 * it, advances the interpolation that mode_ selects, sends the fix and arms the timer again.
 * UpdateRoute and SimulateRouteDetour come from other threads: under update_mutex_ they park the
 * loop through Synchronize, swap the interpolations, then arm the timer themselves to set it going
 * again. Both need a successful Construct first.
 */
#include "libqeld/nav/monitor/follow_route_simulator.h"

#include <cmath>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/math/vector_angle.h"
#include "osal/osal_time.h"

namespace libqeld {
namespace nav {
namespace monitor {

namespace {

using map::geometry::edges::Edge;

constexpr const char* kChannel = "FollowRouteSimulator";

// The segment's end node, or none past the last.
bool EndOf(const routing::RoutePath& route, routing::RoutePath::Segment s, map::NodeId* out) {
  // On false `*out` is untouched, so the start node that FindDetourRoad stores beforehand survives
  // when the junction's segment is the route's first.
  if (s == nullptr || s == route.Zero()) return false;
  *out = s->element.endNode;
  return true;
}

// Whether `edge` is the one `segment` drives between `a` and `b`: its two
// ends are the two nodes, and the segment's edge number at the edge's
// start node is the edge's number there.
bool DrivesEdge(const routing::RouteSegment& segment, const map::NodeId& a, const map::NodeId& b, const Edge& edge) {
  // The low byte of an edge id is its number at the start node: id 0x1203 gives 3. Comparing it
  // tells apart two roads that join the same pair of nodes.
  const uint8_t number = static_cast<uint8_t>(edge.id & 0xFF);
  if (edge.source == a && edge.target == b) return segment.GetStartEdgeNumber() == number;
  // The segment drives this edge against its stored sense, so the edge's start node is where the
  // segment ends and the end number is the one to compare.
  if (edge.source == b && edge.target == a) return segment.GetEndEdgeNumber() == number;
  return false;
}

}  // namespace

FollowRouteSimulator::FollowRouteSimulator() = default;

FollowRouteSimulator::~FollowRouteSimulator() {
  // Cancel wakes a loop that is waiting for a tick, and the join lets it finish; only then can the
  // timer, events and mutexes it uses be destroyed.
  Cancel(nullptr);
  StopAndJoin();
  // The timer goes before the events its callback signals.
  if (timer_ != nullptr) OsalTimerDestroy(timer_);
  timer_ = nullptr;
  ReleaseInterpolations();
  OsalEventDestroy(tick_event_);
  OsalEventDestroy(update_acknowledged_);
  if (sync_mutex_ != nullptr) OsalMutexDestroy(sync_mutex_);
  if (update_mutex_ != nullptr) OsalMutexDestroy(update_mutex_);
}

ErrorType FollowRouteSimulator::Construct() { return kErrNotSupported; }

// `route` may be null: the loop then ticks without sending fixes until UpdateRoute brings one.
// Route and engine are kept as plain pointers and not deleted here, so they must outlive their use
// by the loop.
ErrorType FollowRouteSimulator::Construct(routing::RoutePath* route, snap::SnapEngine* engine, float multiplier,
                                          uint32_t interval_ms) {
  if (engine == nullptr) return kErrFollowRouteSimulatorInvalidSnapEngine;
  // The negated form also refuses NaN, which `multiplier < 1.0f` would let through.
  if (!(multiplier >= 1.0f)) return kErrFollowRouteSimulatorInvalidSpeedMultiplier;
  if (interval_ms == 0) return kErrFollowRouteSimulatorInvalidUpdateInterval;
  ErrorType error = Worker::Construct();
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  route_ = route;
  engine_ = engine;
  multiplier_.store(multiplier);
  interval_ = interval_ms;
  error = MakeRouteInterpolation();
  if (error == kErrNone) {
    timer_ = OsalTimerCreate(&FollowRouteSimulator::OnTimer, this);
    tick_event_ = OsalEventCreate();
    update_acknowledged_ = OsalEventCreate();
    sync_mutex_ = OsalMutexCreate();
    update_mutex_ = OsalMutexCreate();
    if (timer_ == nullptr || tick_event_ == nullptr || update_acknowledged_ == nullptr || sync_mutex_ == nullptr ||
        update_mutex_ == nullptr) {
      error = kErrNoMemory;
    }
  }
  // Undoes a partial build and resets the pointers, so the destructor does not destroy the same
  // objects again. constructed_ stays unset, which keeps UpdateRoute and SimulateRouteDetour
  // refusing.
  if (error != kErrNone) {
    if (timer_ != nullptr) OsalTimerDestroy(timer_);
    timer_ = nullptr;
    ReleaseInterpolations();
    OsalEventDestroy(tick_event_);
    OsalEventDestroy(update_acknowledged_);
    tick_event_ = update_acknowledged_ = nullptr;
    if (sync_mutex_ != nullptr) OsalMutexDestroy(sync_mutex_);
    if (update_mutex_ != nullptr) OsalMutexDestroy(update_mutex_);
    sync_mutex_ = update_mutex_ = nullptr;
    QELD_ERROR_LINE(error);
    return error;
  }
  mode_ = kModeRoute;
  constructed_ = true;
  return kErrNone;
}

ErrorType FollowRouteSimulator::MakeRouteInterpolation() {
  if (route_ == nullptr) return kErrNone;
  route_interpolation_ = new RouteInterpolation();
  if (route_interpolation_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  const ErrorType error = route_interpolation_->SetRoute(route_, &route_->startOffset);
  if (error != kErrNone) {
    delete route_interpolation_;
    route_interpolation_ = nullptr;
    QELD_ERROR_LINE(error);
    return error;
  }
  return kErrNone;
}

// The loop reads both pointers on its ticks, so a running loop must be parked by Synchronize, or
// joined, before this is called.
void FollowRouteSimulator::ReleaseInterpolations() {
  delete route_interpolation_;
  route_interpolation_ = nullptr;
  delete detour_interpolation_;
  detour_interpolation_ = nullptr;
}

void FollowRouteSimulator::OnTimer(void* user_data) {
  OsalEventSignal(static_cast<FollowRouteSimulator*>(user_data)->tick_event_);
}

void FollowRouteSimulator::ArmTimer() {
  // The timer takes a signed count: an interval of 3000000000 would turn negative in the cast, so
  // it is capped at 2147483647.
  if (timer_ != nullptr) OsalTimerStart(timer_, static_cast<int32_t>(interval_ > 0x7FFFFFFFu ? 0x7FFFFFFF : interval_), 0);
}

// The value is atomic and read anew at each step, so a change needs no hand-over and counts from
// the next fix, on a route or a detour. A refused value leaves the old one in force.
ErrorType FollowRouteSimulator::SetSpeedMultiplier(float multiplier) {
  if (!(multiplier >= 1.0f)) {
    QELD_ERROR_LINE(kErrFollowRouteSimulatorInvalidSpeedMultiplier);
    return kErrFollowRouteSimulatorInvalidSpeedMultiplier;
  }
  multiplier_.store(multiplier);
  return kErrNone;
}

ErrorType FollowRouteSimulator::Cancel(State* previous) {
  const ErrorType result = Worker::Cancel(previous);
  // Signalled after the request is recorded: the other way round, the loop could wake, see no
  // cancel and go back to waiting. The event is null before Construct has made it.
  if (tick_event_ != nullptr) OsalEventSignal(tick_event_);
  return result;
}

bool FollowRouteSimulator::IsIdle() { return constructed_ && Worker::IsIdle(); }

// Parks the loop between two ticks so that the caller may change what it reads. The caller must
// hold update_mutex_, since the flags serve one request at a time, must not be on the worker
// thread, which would wait for itself, and must call ArmTimer afterwards.
void FollowRouteSimulator::Synchronize() {
  OsalMutexLock(sync_mutex_);
  // Without a loop nobody would acknowledge, and the wait below would not end.
  if (!loop_running_) {
    OsalMutexUnlock(sync_mutex_);
    return;
  }
  update_pending_ = true;
  acknowledged_ = false;
  OsalMutexUnlock(sync_mutex_);
  // Waits with sync_mutex_ released, because the loop needs it to acknowledge. The wait lasts
  // until the tick in progress or the next one is done.
  OsalEventWait(update_acknowledged_);
  OsalMutexLock(sync_mutex_);
  update_pending_ = false;
  acknowledged_ = false;
  OsalMutexUnlock(sync_mutex_);
}

// The worker's body. An error from a step ends the drive and shows only in the error line; the
// return value is kErrNone either way.
ErrorType FollowRouteSimulator::Perform() {
  OsalMutexLock(sync_mutex_);
  loop_running_ = true;
  OsalMutexUnlock(sync_mutex_);
  ArmTimer();
  while (!IsCancelRequested()) {
    OsalEventWait(tick_event_);
    // Cancel wakes the wait through the same event, so without this second test a cancelled drive
    // would send one more fix.
    if (IsCancelRequested()) break;
    ErrorType error = kErrNone;
    // With no interpolation the tick does nothing but still goes on to the acknowledgement, so
    // UpdateRoute can hand over a first route.
    if (route_interpolation_ != nullptr || detour_interpolation_ != nullptr) {
      error = mode_ == kModeRoute ? GenerateNextLocationUpdate() : GenerateNextDetourLocationUpdate();
    }
    if (error != kErrNone) {
      QELD_ERROR_LINE(error);
      break;
    }
    OsalMutexLock(sync_mutex_);
    // While a request is pending the caller re-arms the timer.
    const bool pending = update_pending_;
    if (pending && !acknowledged_) {
      acknowledged_ = true;
      OsalEventSignal(update_acknowledged_);
    }
    OsalMutexUnlock(sync_mutex_);
    if (!pending) ArmTimer();
  }
  OsalTimerStop(timer_);
  // A caller still waiting for the hand-over gets it now: the state is its.
  OsalMutexLock(sync_mutex_);
  // Cleared under the same lock as the last acknowledgement: a request either came before and is
  // answered here, or comes later, finds no loop and returns at once.
  loop_running_ = false;
  // One acknowledgement per request: a second would let the next request
  // through without its hand-over.
  if (update_pending_ && !acknowledged_) {
    acknowledged_ = true;
    OsalEventSignal(update_acknowledged_);
  }
  OsalMutexUnlock(sync_mutex_);
  return kErrNone;
}

void FollowRouteSimulator::SendFix(const RoadInterpolation& path, float step) {
  LocationData fix;
  fix.x = static_cast<int32_t>(path.GetX());
  fix.y = static_cast<int32_t>(path.GetY());
  fix.horizontalAccuracy = 0.0f;
  fix.altitude = -1.0f;
  fix.verticalAccuracy = -1.0f;
  fix.speed = step;
  const routing::IntVector2D d = path.GetCurrentDirection();
  // Turns an angle counted anticlockwise from the x axis into a course clockwise from north: 0
  // gives 90, east; 180 gives -90, which becomes 270, west.
  float course = 90.0f - math::VectorAngleDegrees(d.x, d.y);
  if (course < 0.0f) course += 360.0f;
  fix.courseOverGround = course;
  // Whole seconds, so fixes sent 200 ms apart can carry the same timestamp.
  fix.timestamp = OsalTimeGetMicroseconds() / 1000000;
  engine_->ReceiveLocationUpdate(fix);
}

ErrorType FollowRouteSimulator::GenerateNextLocationUpdate() {
  if (route_interpolation_ == nullptr || route_ == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  // A drive that stopped at the destination stays there.
  if (arrived_.load()) return kErrNone;
  const routing::RoutePath::Segment segment = route_interpolation_->GetCurrentSegment();
  if (segment == nullptr || segment == route_->Zero()) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  const float time = route_->GetSegmentTime(segment);
  // A segment of length 600 and time 30 gives 20; with a multiplier of 3 the step is 60. A zero
  // time would divide by zero, so the default speed stands in.
  current_speed_ = time == 0.0f ? kDefaultSpeed : route_->GetSegmentLength(segment) / time;
  const float step = current_speed_ * multiplier_.load();
  const float travelled = route_interpolation_->IsAtEnd() ? route_->length : route_interpolation_->GetRouteDistance();
  // With length 1000, 980 travelled and a step of 60, 1040 passes the end: the drive either
  // restarts at startOffset, dropping the surplus 40, or moves to the end if it is to stop there.
  const bool past_end = travelled + step >= route_->length;
  // Forward stops at the route's end.
  const ErrorType error = past_end && !stop_at_destination_ ? route_interpolation_->MoveTo(route_->startOffset)
                                                            : route_interpolation_->Forward(step);
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  SendFix(*route_interpolation_, step);
  // Set after SendFix, so the fix at the destination still goes out once.
  if (past_end && stop_at_destination_) arrived_.store(true);
  return kErrNone;
}

// Moves only the detour interpolation; the route's stays where the drive left it. The detour lasts
// until UpdateRoute returns the mode to the route.
ErrorType FollowRouteSimulator::GenerateNextDetourLocationUpdate() {
  if (detour_interpolation_ == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  current_speed_ = kDetourSpeed;
  const float step = kDetourSpeed * multiplier_.load();
  const ErrorType error = detour_interpolation_->Forward(step);
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  SendFix(*detour_interpolation_, step);
  return kErrNone;
}

// Once this returns, the simulator no longer holds the previous route. A null route is accepted
// and stops the fixes.
ErrorType FollowRouteSimulator::UpdateRoute(routing::RoutePath* route) {
  if (!constructed_) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  OsalMutexLock(update_mutex_);
  Synchronize();
  ReleaseInterpolations();
  route_ = route;
  mode_ = kModeRoute;
  arrived_.store(false);
  const ErrorType error = MakeRouteInterpolation();
  // Armed even after a failure: the parked loop has no timer running and would otherwise sleep
  // until Cancel.
  ArmTimer();
  OsalMutexUnlock(update_mutex_);
  if (error != kErrNone) {
    QELD_ERROR_LINE(error);
    return error;
  }
  return kErrNone;
}

ErrorType FollowRouteSimulator::SimulateRouteDetour() {
  if (!constructed_) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  OsalMutexLock(update_mutex_);
  Synchronize();
  ErrorType error = kErrNone;
  if (route_interpolation_ == nullptr || route_ == nullptr) {
    error = kErrFollowRouteSimulatorInvalidRoute;
  } else {
    error = FindDetourRoad();
  }
  ArmTimer();
  OsalMutexUnlock(update_mutex_);
  return error;
}

// Looks for the next junction and takes the first road there that the route does not use and
// traffic may enter. Runs with the loop parked. During a detour the search starts again from the
// route position where the drive left off.
ErrorType FollowRouteSimulator::FindDetourRoad() {
  const routing::RoutePath& route = *route_;
  const routing::RoutePath::Segment current = route_interpolation_->GetCurrentSegment();
  if (current == nullptr || current == route.Zero()) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  // The next junction where the route has a choice; once more from the
  // route's start past its end.
  routing::RoutePath::Segment junction = route.Zero();
  for (int pass = 0; pass < 2 && junction == route.Zero(); ++pass) {
    // The first pass includes the current segment, so the junction just ahead counts.
    for (routing::RoutePath::Segment s = pass == 0 ? current : route.First(); s != route.Zero(); s = s->next) {
      if ((s->element.flags & routing::RouteSegment::kPassThrough) == 0) {
        junction = s;
        break;
      }
    }
  }
  if (junction == route.Zero()) return kErrNotFound;
  const map::NodeId node = junction->element.endNode;
  map::NodeId previous = route.startNode;
  EndOf(route, junction->prev, &previous);
  map::NodeId next;
  // False when the junction ends the route; `next` then keeps its default value and serves only
  // the trace.
  const bool has_next = EndOf(route, junction->next, &next);
  if (source_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  Edge* edge = nullptr;
  ErrorType error = source_->SetUpGraph(node.GetMapId());
  if (error == kErrNone) error = source_->AllocateEdge(&edge);
  if (error == kErrNone) error = source_->BeginNodeEdges(node);
  if (error != kErrNone) {
    source_->ReleaseGraph();
    delete edge;
    QELD_ERROR_LINE(error);
    return error;
  }
  QELD_TRACE(kChannel,
             "[Simulating detour: junction_id = (%u,%u,%u), prev_id_in_route = (%u,%u,%u), next_id_in_route = "
             "(%u,%u,%u)]\n",
             node.GetNodeIndex(), node.GetLeafId(), static_cast<uint32_t>(node.GetMapId()), previous.GetNodeIndex(),
             previous.GetLeafId(), static_cast<uint32_t>(previous.GetMapId()), next.GetNodeIndex(), next.GetLeafId(),
             static_cast<uint32_t>(next.GetMapId()));
  bool found = false;
  // `found` is tested first, so after a hit no further edge overwrites `edge` and `error` stays
  // kErrNone.
  while (!found && (error = source_->NextNodeEdge(edge)) == kErrNone) {
    QELD_TRACE(kChannel, "[Simulating detour: trying edge (%u,%u,%u) => (%u,%u,%u)]\n", edge->source.GetNodeIndex(),
               edge->source.GetLeafId(), static_cast<uint32_t>(edge->source.GetMapId()), edge->target.GetNodeIndex(),
               edge->target.GetLeafId(), static_cast<uint32_t>(edge->target.GetMapId()));
    // Leaves out the road the vehicle arrives by, which would be a U-turn, and below it the road
    // the route takes next.
    if (DrivesEdge(junction->element, previous, node, *edge)) continue;
    if (has_next && DrivesEdge(junction->next->element, node, next, *edge)) continue;
    const uint8_t d = edge->type.direction;
    // Directions refer to the stored source and target. A forward edge from A to the junction only
    // brings traffic in, so it is refused; a loop at the junction passes only if open both ways.
    if (d == Edge::kDirectionNone || (d == Edge::kDirectionBackward && edge->source == node) ||
        (d == Edge::kDirectionForward && edge->target == node)) {
      QELD_TRACE(kChannel, "[Simulating detour: not allowed traffic direction!]\n");
      continue;
    }
    QELD_TRACE(kChannel, "[Simulating detour: edge found!]\n");
    found = true;
  }
  if (found) {
    RoadInterpolation* detour = new RoadInterpolation();
    error = detour == nullptr ? kErrNoMemory : detour->Construct(edge->GetPointCount() + 1);
    // The flag is set when the edge is stored towards the junction, so that the drive starts
    // there. A loop edge is driven as stored.
    if (error == kErrNone) error = detour->AddPath(*edge, edge->target == node && !(edge->source == node));
    if (error == kErrNone) {
      // The old detour goes only once the new one is complete, so a failed build leaves the
      // current drive and mode as they were.
      delete detour_interpolation_;
      detour_interpolation_ = detour;
      mode_ = kModeDetour;
    } else {
      delete detour;
    }
  } else if (error == kErrIteratorEnd) {
    // The walk ended normally with every edge refused.
    error = kErrNotFound;
  }
  // A walk that failed otherwise keeps the drive on the route and reports
  // the failure.
  source_->ReleaseGraph();
  delete edge;
  // Finding no road is an ordinary answer, returned without an error line.
  if (error != kErrNone && error != kErrNotFound) {
    QELD_ERROR_LINE(error);
  }
  return error;
}

}  // namespace monitor
}  // namespace nav
}  // namespace libqeld
