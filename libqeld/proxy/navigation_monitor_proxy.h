// NavigationMonitorProxy: the guidance engine behind the API navigation
// monitor. It owns the snap engine that matches position fixes to the
// roads, follows a calculated route path, drives a route demonstration
// without fixes and a location simulation along the route, and keeps the
// travel statistics. Once a frame Animate advances all of this and reports
// in a change mask what changed (bits below) and in an advice word whether
// rerouting is recommended.
//
// Owned by its monitor (created with it, deleted with it). No lock of its
// own: the monitor calls every operation under its guidance mutex, from the
// message thread (fixes, demonstration and simulation control) and the GL
// thread (Animate, route following, maps). Fixes reach the snap engine
// through the proxy's own fix queue, which Animate runs first, so the snap
// engine only ever changes under that mutex.
#ifndef LIBQELD_PROXY_NAVIGATION_MONITOR_PROXY_H_
#define LIBQELD_PROXY_NAVIGATION_MONITOR_PROXY_H_

#include <cstdint>

#include "libqeld/container/task_queue.h"
#include "libqeld/nav/location_data.h"
#include "libqeld/nav/monitor/follow_route_simulator.h"
#include "libqeld/nav/monitor/travel_statistics.h"
#include "libqeld/nav/route_interpolation.h"
#include "libqeld/nav/routing/route_path.h"
#include "libqeld/nav/snap/map_candidate_source.h"
#include "libqeld/nav/snap/snap.h"
#include "libqeld/proxy/abstract_proxy.h"

namespace libqeld {
namespace proxy {

class NavigationMonitorProxy : public AbstractProxy {
 public:
  // Change mask bits.
  static constexpr uint32_t kPosition = 0x1;
  static constexpr uint32_t kSpeed = 0x2;
  static constexpr uint32_t kTimeToDestination = 0x4;
  static constexpr uint32_t kDistanceToDestination = 0x8;
  static constexpr uint32_t kLegalSpeedLimit = 0x10;
  static constexpr uint32_t kCurrentStreetName = 0x20;
  static constexpr uint32_t kDirection = 0x40;
  static constexpr uint32_t kSegment = 0x80;
  static constexpr uint32_t kInstruction = 0x100;
  static constexpr uint32_t kDistanceToInstruction = 0x200;
  static constexpr uint32_t kTimeToInstruction = 0x400;
  static constexpr uint32_t kDestinationStreetName = 0x1000;
  static constexpr uint32_t kLaneInfo = 0x2000;
  static constexpr uint32_t kTurnNumber = 0x4000;
  static constexpr uint32_t kTravelledDistance = 0x8000;
  static constexpr uint32_t kTravelledTime = 0x10000;
  static constexpr uint32_t kStatisticsChanged = 0x20000;
  static constexpr uint32_t kCompassHeading = 0x40000;
  static constexpr uint32_t kCompassAccuracy = 0x80000;
  static constexpr uint32_t kAccuracy = 0x100000;
  static constexpr uint32_t kTunnel = 0x200000;
  static constexpr uint32_t kGpsSignalLost = 0x400000;
  // The bits that make a frame's update record.
  static constexpr uint32_t kUpdateBits = kPosition | kSpeed | kDirection | kCompassHeading | kCompassAccuracy |
                                          kAccuracy | kTunnel | kGpsSignalLost;

  // Advice word bits.
  static constexpr uint32_t kAdviceRerouting = 0x1;
  static constexpr uint32_t kAdviceUTurn = 0x2;
  static constexpr uint32_t kAdviceEnded = 0x4;

  static constexpr float kDemonstrationSpeed = 13.888889f;  // 50 km/h
  static constexpr uint64_t kStatisticsInterval = 1000000;  // microseconds
  static constexpr int32_t kUnknownDirection = 0x7FFFFFFF;

  NavigationMonitorProxy();
  ~NavigationMonitorProxy() override;

  // The statistics, the snap engine (car mode) reading the road maps of
  // `maps` (may be null: no road is ever found).
  ErrorType Construct(api::AbstractManagedObject* owner) override;
  void SetRoadMaps(nav::snap::MapCandidateSource::Registry* maps) { road_maps_ = maps; }
  // Lets go of the snap engine, the simulator and the road maps (before the
  // engine's map registry goes); every operation then answers
  // kErrNotConstructed and the snap engine getter null.
  void Shutdown();

  // Message-thread operations.
  ErrorType StartRouteDemonstration(bool paused, float multiplier);
  ErrorType StopRouteDemonstration();
  ErrorType PauseRouteDemonstration();
  ErrorType ResumeRouteDemonstration();
  ErrorType ForwardRouteDemonstration(float distance);
  ErrorType RewindRouteDemonstration(float distance);
  ErrorType UpdateToLocation(const nav::LocationData& fix);
  ErrorType SimulateLocationUpdate(float orientation, float speed, uint64_t now_seconds);
  ErrorType StartRouteLocationUpdatesSimulation(float multiplier);
  ErrorType StopRouteLocationUpdatesSimulation();
  ErrorType SimulateRouteDetour();
  ErrorType UpdateRouteLocationUpdatesSimulationSpeedMultiplier(float multiplier);

  // GL-thread operations. `now` in microseconds of a monotonic clock.
  ErrorType Animate(uint32_t* mask, uint32_t* advice, uint64_t now);
  ErrorType StartFollowingRoute(nav::routing::RoutePath* route);
  ErrorType StopFollowingRoute();
  ErrorType EnterAutopilotMode();
  ErrorType ExitAutopilotMode();
  ErrorType OnMapLoaded(uint16_t map_id);
  ErrorType OnMapUnloaded(uint16_t map_id);

  // The statistics step of Animate (public for the frame tests).
  ErrorType UpdateTravelStatistics(uint32_t* mask);

  // Read by the monitor, its observers and re-routing (under the monitor's
  // mutex).
  float GetSpeed() const { return speed_; }
  const double* GetPosition() const { return position_; }
  float GetHeading() const { return heading_; }
  const int32_t* GetDirection() const { return direction_; }
  bool HasDirection() const { return !(direction_[0] == kUnknownDirection && direction_[1] == kUnknownDirection); }
  float GetCompassHeading() const { return compass_heading_; }
  float GetCompassAccuracy() const { return compass_accuracy_; }
  float GetAccuracy() const { return accuracy_; }
  bool IsInTunnel() const { return in_tunnel_; }
  bool IsGpsSignalLost() const { return gps_signal_lost_; }
  nav::monitor::TravelStatistics& GetStatistics() { return statistics_; }
  uint32_t GetAdviceState() const { return advice_state_; }
  nav::routing::RoutePath* GetRoutePath() const { return route_path_; }
  nav::routing::RoutePath::Segment GetCurrentSegment() const { return current_segment_; }
  bool IsDemonstrating() const { return demonstrating_; }
  bool IsDemonstrationPaused() const { return demonstration_paused_; }
  uint32_t GetNavigationMode() const { return navigation_mode_; }
  nav::snap::SnapEngine* GetSnapEngine() const { return snap_engine_; }
  nav::monitor::FollowRouteSimulator* GetSimulator() const { return simulator_; }
  // The instruction of the current segment as a node of the route's list
  // (null without a route or at its end).
  nav::routing::RoutePath::Instruction GetCurrentInstruction() const;

 private:
  ErrorType AnimateFreeNavigation(uint64_t elapsed, uint32_t* mask);
  ErrorType AnimateRoadRouteNavigation(uint64_t elapsed, uint32_t* mask, uint32_t* advice);
  ErrorType AnimateRoadRouteDemonstration(uint64_t elapsed, uint32_t* mask);
  // The demonstration's route distance and time (0 without a route).
  float DemonstrationDistance() const;
  float DemonstrationTime() const;
  nav::routing::RoutePath::Instruction InstructionOf(nav::routing::RoutePath::Segment segment) const;
  bool IsEnd(nav::routing::RoutePath::Segment segment) const {
    return route_path_ == nullptr || segment == nullptr || segment == route_path_->Zero();
  }
  ErrorType RebuildNextInstructions(nav::routing::RoutePath::Instruction current, float from, float length);

  uint32_t navigation_mode_ = 0;
  uint64_t last_animate_time_ = 0;
  nav::monitor::TravelStatistics statistics_;
  uint32_t advice_state_ = 0;
  uint32_t pending_mask_ = 0;
  uint64_t last_statistics_time_ = 0;
  bool statistics_run_ = false;  // a statistics update has run (its gate opens at once the first time)
  nav::routing::RoutePath* route_path_ = nullptr;
  nav::routing::RoutePath::Segment last_segment_ = nullptr;
  nav::routing::RoutePath::Segment current_segment_ = nullptr;
  bool demonstrating_ = false;
  bool demonstration_paused_ = false;
  nav::RouteInterpolation demonstration_;
  float speed_ = 0.0f;
  float demonstration_speed_ = kDemonstrationSpeed;
  float speed_multiplier_ = 1.0f;
  int32_t direction_[2] = {kUnknownDirection, kUnknownDirection};
  float heading_ = 0.0f;
  float compass_heading_ = 0.0f;
  float compass_accuracy_ = -1.0f;
  float accuracy_ = -1.0f;
  bool in_tunnel_ = false;
  bool gps_signal_lost_ = true;
  double position_[3] = {0.0, 0.0, 0.0};
  bool force_position_update_ = false;
  bool force_direction_update_ = false;
  nav::monitor::FollowRouteSimulator* simulator_ = nullptr;
  nav::snap::SnapEngine* snap_engine_ = nullptr;
  nav::snap::MapCandidateSource::Registry* road_maps_ = nullptr;
  nav::snap::MapCandidateSource* candidates_ = nullptr;         // the engine's, GL side
  nav::snap::MapCandidateSource* detour_candidates_ = nullptr;  // the simulator's
  container::TaskQueue fixes_;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_NAVIGATION_MONITOR_PROXY_H_
