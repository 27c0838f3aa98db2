// FollowRouteSimulator: a simulated vehicle that drives the route being
// followed and feeds one location fix per tick to the snap engine, as a
// GPS would; on request it leaves the route at the next junction for a road
// off it (a detour) and stays on that road until a new route comes.
//
// A Worker: the tick loop (Perform) runs on the worker's thread and waits
// for a one-shot timer (thread "TimerMgrPosix") that is re-armed after every
// tick. Mode 0 drives the route at the segment's own speed times the speed
// multiplier (metres per tick, whatever the interval) and starts over at
// the route's start past its end (or, when told to, stops at the
// destination); mode 1 drives the detour road at 1 m/s
// times the multiplier and stops at its end.
//
// Threads: UpdateRoute and SimulateRouteDetour (the proxy's thread, one
// caller at a time under the update mutex) hand over to the tick loop so
// the interpolations never change during a tick: the caller raises
// `updatePending`, the loop acknowledges after its tick and does not re-arm
// the timer, the caller changes the state and re-arms it. Without a running
// loop (before Start, after cancellation or after a failed fix ended it) the
// caller changes the state directly; a loop that ends acknowledges a pending
// request, so no caller is left waiting. The multiplier is atomic. The fixes
// reach the engine through its own queue. The detour's road walk reads the
// map source given with SetMapSource, on the caller's thread: it must be the
// simulator's own (not the engine's, which the GL thread uses).
//
// Destruction cancels the loop, wakes it and joins it, then destroys the
// timer before the events it signals.
#ifndef LIBQELD_NAV_MONITOR_FOLLOW_ROUTE_SIMULATOR_H_
#define LIBQELD_NAV_MONITOR_FOLLOW_ROUTE_SIMULATOR_H_

#include <atomic>
#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/nav/road_interpolation.h"
#include "libqeld/nav/route_interpolation.h"
#include "libqeld/nav/routing/route_path.h"
#include "libqeld/nav/snap/snap.h"
#include "libqeld/nav/worker.h"
#include "osal/osal_thread.h"
#include "osal/osal_timer.h"

namespace libqeld {
namespace nav {
namespace monitor {

class FollowRouteSimulator : public Worker {
 public:
  static constexpr float kDefaultSpeed = 13.888889f;  // 50 km/h
  static constexpr float kDetourSpeed = 1.0f;
  enum Mode : int32_t { kModeRoute = 0, kModeDetour = 1 };

  FollowRouteSimulator();
  ~FollowRouteSimulator() override;

  // The simulator needs the Construct below: kErrNotSupported.
  ErrorType Construct() override;
  // Checked in this order: no engine, a multiplier below 1.0 (or NaN), an
  // interval of 0; then the worker, the route interpolation (with a route),
  // the timer and the two events.
  ErrorType Construct(routing::RoutePath* route, snap::SnapEngine* engine, float multiplier, uint32_t interval_ms);
  // The map data the detour walks (not owned; the simulator's own).
  void SetMapSource(snap::SnapCandidateSource* source) { source_ = source; }

  ErrorType SetSpeedMultiplier(float multiplier);
  // Off by default (the drive starts over past the route's end). On, the
  // fix that would pass the end is made at the route's end (the
  // destination) and the drive stops there: later ticks make no fix until
  // UpdateRoute brings a route. Set before Start.
  void SetStopAtDestination(bool stop) { stop_at_destination_ = stop; }
  // The stopping drive made its fix at the destination; any thread.
  bool HasArrived() const { return arrived_.load(); }
  ErrorType UpdateRoute(routing::RoutePath* route);
  ErrorType SimulateRouteDetour();

  // Also wakes the tick loop so that it sees the request at once.
  ErrorType Cancel(State* previous) override;
  bool IsIdle() override;
  const char* Name() const override { return "FollowRouteSimulator"; }
  ErrorType Perform() override;

  // One fix now (the tick loop's step), on the route or on the detour.
  ErrorType GenerateNextLocationUpdate();
  ErrorType GenerateNextDetourLocationUpdate();

  int32_t GetMode() const { return mode_; }
  float GetCurrentSpeed() const { return current_speed_; }
  float GetSpeedMultiplier() const { return multiplier_.load(); }
  const RouteInterpolation* GetRouteInterpolation() const { return route_interpolation_; }
  const RoadInterpolation* GetDetourInterpolation() const { return detour_interpolation_; }

 private:
  static void OnTimer(void* user_data);
  // The handover with the tick loop (see above); returns once the state may
  // be changed.
  void Synchronize();
  void ArmTimer();
  void ReleaseInterpolations();
  ErrorType MakeRouteInterpolation();
  // Sends the fix at `path`'s position with speed `step` and its course.
  void SendFix(const RoadInterpolation& path, float step);
  ErrorType FindDetourRoad();

  routing::RoutePath* route_ = nullptr;
  RouteInterpolation* route_interpolation_ = nullptr;
  RoadInterpolation* detour_interpolation_ = nullptr;
  snap::SnapEngine* engine_ = nullptr;
  snap::SnapCandidateSource* source_ = nullptr;
  uint32_t interval_ = 1000;
  float current_speed_ = kDefaultSpeed;
  std::atomic<float> multiplier_{1.0f};
  OsalEvent* tick_event_ = nullptr;
  OsalTimer* timer_ = nullptr;
  int32_t mode_ = kModeRoute;
  bool constructed_ = false;
  bool stop_at_destination_ = false;
  std::atomic<bool> arrived_{false};
  // Under sync_mutex_.
  bool update_pending_ = false;
  bool acknowledged_ = false;  // the pending request was answered
  bool loop_running_ = false;
  OsalEvent* update_acknowledged_ = nullptr;
  OsalMutex* sync_mutex_ = nullptr;
  // One UpdateRoute or SimulateRouteDetour at a time.
  OsalMutex* update_mutex_ = nullptr;
};

}  // namespace monitor
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_MONITOR_FOLLOW_ROUTE_SIMULATOR_H_
