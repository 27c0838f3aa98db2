// SnapEngine: matches the stream of location fixes to the road network.
// Fixes arrive from any thread through ReceiveLocationUpdate, which checks
// them, turns them into motion records and posts one task per fix to the GL
// thread's task queue; on the GL thread each task runs OnLocationUpdate
// (or AutopilotModeLocationUpdate), which asks the candidate source for the
// roads near the position, scores them by distance and by agreement with the
// direction of travel, keeps, replaces or reverses the active road (each
// change guarded by a trust tracker) and advances the trust state machine:
// 0 no fix, 1 following the GPS, 2 snapped to the road. Once per frame
// Animate moves the displayed position between fixes: straight towards the
// latest fix in state 1, along the road network in state 2 (extending the
// path over the next road at each junction, along the route while on it)
// and keeps the GPS signal check.
//
// Owned by the navigation monitor. Everything but ReceiveLocationUpdate runs
// on the GL thread; the engine holds no lock of its own (the queue's mutex
// orders the tasks). Tasks still queued when the engine is destroyed find
// their shared token disarmed and do nothing.
#ifndef LIBQELD_NAV_SNAP_SNAP_H_
#define LIBQELD_NAV_SNAP_SNAP_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "libqeld/base/error_type.h"
#include "libqeld/container/task_queue.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/map/street_name_reader.h"
#include "libqeld/map/units.h"
#include "libqeld/nav/location_data.h"
#include "libqeld/nav/road_interpolation.h"
#include "libqeld/nav/routing/route_path.h"
#include "libqeld/nav/snap/motion_data.h"
#include "libqeld/nav/snap/snap_configuration.h"

namespace libqeld {
namespace nav {
namespace snap {

class SnapEngine;

// The map data the engine reads: the roads near a point, the street names
// of a road and the roads that meet at a node. The map registry in the
// product (MapCandidateSource), lists of edges in tests. GL thread only.
class SnapCandidateSource {
 public:
  virtual ~SnapCandidateSource() = default;
  // Fills `candidates` (count starting at 0, at most `capacity`) with the
  // roads within `radius` map units of `point` whose class is in `mask`.
  virtual ErrorType FindSnapCandidates(const map::units::Point2D& point, uint32_t radius, uint16_t mask,
                                       map::SnapCandidate* candidates, uint32_t capacity, uint32_t* count) = 0;
  // The primary street names of `edge` (emptied first). None by default.
  virtual ErrorType GetStreetNames(const map::geometry::edges::Edge& edge, map::StreetNameReader::NameList* names);
  // The walk over the roads at a node, one map at a time: SetUpGraph binds
  // it to a map (ReleaseGraph lets go), AllocateEdge makes a scratch edge
  // large enough for that map's roads, BeginNodeEdges starts on a node of
  // it and NextNodeEdge decodes the next road touching the node into the
  // scratch edge, kErrIteratorEnd after the last. By default no map holds
  // any road at a node.
  virtual ErrorType SetUpGraph(uint16_t map_id);
  virtual void ReleaseGraph() {}
  virtual ErrorType AllocateEdge(map::geometry::edges::Edge** out);
  virtual ErrorType BeginNodeEdges(const map::NodeId& node);
  virtual ErrorType NextNodeEdge(map::geometry::edges::Edge* edge);
};

// The score of one candidate of the last search; lower is better.
struct SnapCandidateScore {
  SnapEngine* engine = nullptr;
  map::SnapCandidate* candidate = nullptr;
  float orientation[2] = {0.0f, 0.0f};
  float directionCosine = 1.0f;
  bool withinAccuracy = false;
  bool directionOk = true;
  bool alongEdge = true;
  float score = 0.0f;
};

class SnapEngine {
 public:
  enum SnapState : int32_t { kStateNone = 0, kStateFollowGps = 1, kStateSnapped = 2 };
  enum TrackerIndex : uint32_t {
    kLimitTrackerIndexGpsToRoad = 0,
    kLimitTrackerIndexRoadToGps,
    kLimitTrackerIndexReplaceSnappedRoad,
    kLimitTrackerIndexInversion,
    kLimitTrackerIndexParallelRoad,
    kLimitTrackerIndexConsolidate,
    kLimitTrackerIndexGpsLost,
    kLimitTrackerTunnelMistrust,
    kTrackerCount
  };
  struct Tracker {
    uint32_t limit = 0;
    uint32_t count = 0;
    void Up() {
      if (count < limit) ++count;
    }
    void Down() {
      if (count > 0) --count;
    }
    bool Full() const { return count == limit; }
  };
  // The initial mode given to Construct: its first field 0 pedestrian, 1 car.
  struct InitialMode {
    uint32_t mode = 1;
  };
  static constexpr uint16_t kRoadClassMask = 0x0FFF;
  // The map id that stands for no map.
  static constexpr uint16_t kNoMap = 1023;
  // Roads one extension of the animation path may add: a hostile speed
  // cannot walk the network in one frame or grow the path without end.
  static constexpr uint32_t kMaxExtensionEdges = 256;
  // The distance the displayed position glides over, one second per
  // restart.
  struct Animator {
    using Easing = float (*)(float t, float start, float delta);
    float start = 0.0f;
    float delta = 0.0f;
    float current = 0.0f;
    uint64_t elapsed = 0;   // microseconds
    uint64_t duration = 0;  // microseconds
    Easing easing = nullptr;
    // start 0, delta `distance`, one second, linear.
    void Restart(float distance);
    void Step(uint64_t dt);
    bool IsFinished() const { return current >= delta; }
    static float Linear(float t, float start, float delta);
  };

  SnapEngine();
  ~SnapEngine();
  SnapEngine(const SnapEngine&) = delete;
  SnapEngine& operator=(const SnapEngine&) = delete;

  ErrorType Construct(const SnapConfiguration& config, const InitialMode& mode);
  // Not owned; set before fixes arrive. Without a source no road is found.
  void SetCandidateSource(SnapCandidateSource* source) { source_ = source; }
  // The GL thread's queue the fixes are posted to (the root's, in the
  // product); not owned, set before fixes arrive.
  void SetTaskQueue(container::TaskQueue* queue) { queue_ = queue; }

  // Any thread. kErrSnapInvalidLocationData for a negative or non-finite
  // accuracy; kErrNotConstructed without a queue; the queue's failure.
  ErrorType ReceiveLocationUpdate(const LocationData& fix);
  // GL thread, once per frame: `elapsed` microseconds since the previous
  // frame. The outputs are only ever set to true.
  ErrorType Animate(uint64_t elapsed, bool* position_changed, bool* direction_changed);
  // GL thread: the work of one posted fix.
  ErrorType OnLocationUpdate(const MotionData& motion);
  ErrorType AutopilotModeLocationUpdate(const MotionData& motion);

  ErrorType EnterCarNavigationMode();
  ErrorType EnterPedestrianMode();
  ErrorType EnterAutopilotMode();
  ErrorType ExitAutopilotMode();
  ErrorType EnterTunnelMode();
  ErrorType ExitTunnelMode();

  // Route and map events (GL thread). The route is not owned and must
  // outlive its OnRouteUnloaded.
  ErrorType OnRouteLoaded(routing::RoutePath* route);
  void OnRouteUnloaded(routing::RoutePath* route);
  // The active road's map went away: the engine re-snaps at once at its last
  // position among the remaining maps.
  ErrorType OnMapUnloaded(uint16_t map_id);
  // A map came: the scratch edge is made again (the largest road may have
  // grown).
  ErrorType OnMapLoaded();

  ErrorType SelectBestRoadToSnapTo();
  ErrorType UpdateActiveSnappedRoadRoutePosition();
  ErrorType SnapToRoute();
  // The point of the active road nearest the motion's position and its
  // squared latitude-scaled distance; kErrNotFound without an active road.
  ErrorType FindActiveSnappedRoadBestSnapPointAndDistance(map::units::Point2D* point, uint64_t* squared_distance) const;
  ErrorType ReplaceOrUpdateActiveSnappedRoad();
  ErrorType UpdateActiveSnappedRoadNames();
  // Prints the sorted candidates to standard output (trace channel
  // "SnapSelectBestRoad").
  ErrorType PrintSnapElements();

  // The animation (GL thread).
  ErrorType UpdateAnimation();
  ErrorType UpdateGpsAnimation();
  ErrorType UpdateRoadAnimation();
  ErrorType ExtendAnimationRoadInterpolation(float distance);
  ErrorType UpdateAnimationObject(uint16_t map_id);

  ErrorType GetSpeed(float* out) const;
  ErrorType GetCompassHeading(float* out) const;
  ErrorType GetCompassAccuracy(float* out) const;
  ErrorType GetAccuracy(float* out) const;
  ErrorType GetActiveRoadLegalSpeedLimit(float* out) const;
  ErrorType GetActiveRoadPreviousNode(map::NodeId* out) const;
  ErrorType GetActiveRoadNextNode(map::NodeId* out) const;
  ErrorType GetActiveRouteSegment(routing::RoutePath::Segment* out) const;
  ErrorType GetActiveSnappedRoad(map::SnapCandidate* out, bool* along_edge) const;
  // The displayed position (x, y, 0.0) and its direction (a latitude-scaled
  // vector); state 0 gives kErrNotFound.
  ErrorType GetAnimationPosition(double out[3]) const;
  ErrorType GetDirectionVector(routing::IntVector2D* out) const;
  // Metres from the displayed position to an end node of the active road.
  ErrorType GetDistanceToNode(const map::NodeId& node, float* out) const;
  ErrorType GetActiveRoadStreetNames(const map::StreetNameReader::NameList** out) const;
  bool IsSnappedToRoad() const { return snap_state_ == kStateSnapped; }
  bool HasActiveRoad() const { return has_active_road_; }
  bool HasValidLocation() const { return motion_.horizontalAccuracy >= 0.0f; }
  bool IsGpsSignalLost() const { return trackers_[kLimitTrackerIndexGpsLost].Full(); }
  bool IsInTunnelMode() const { return tunnel_mode_; }
  bool IsAutopilotMode() const { return autopilot_mode_.load(std::memory_order_acquire); }

  // State for the navigation layer, the statistics and tests.
  int32_t GetSnapState() const { return snap_state_; }
  int32_t GetPreviousSnapState() const { return previous_snap_state_; }
  const Tracker& GetTracker(TrackerIndex index) const { return trackers_[index]; }
  const MotionData& GetMotion() const { return motion_; }
  const SnapConfiguration& GetConfiguration() const { return config_; }
  uint32_t GetCarMode() const { return car_mode_; }
  bool IsAlongEdge() const { return along_edge_; }
  bool IsOnRoute() const { return on_route_; }
  bool IsActiveWithinAccuracy() const { return active_within_accuracy_; }
  bool IsActiveDirectionOk() const { return active_direction_ok_; }
  bool HasMotionChanged() const { return motion_changed_; }
  uint32_t GetCandidateCount() const { return candidate_count_; }
  const SnapCandidateScore& GetScore(uint32_t index) const { return scores_[index]; }
  // The radius (map units) of the last candidate search and how many
  // searches the last selection made.
  uint32_t GetLastSearchRadius() const { return last_search_radius_; }
  uint32_t GetLastSearchCount() const { return last_search_count_; }
  const RoadInterpolation& GetAnimationPath() const { return animation_path_; }
  const Animator& GetAnimator() const { return animator_; }
  float GetAnimationPathOffset() const { return animation_path_offset_; }
  float GetAutopilotSpeed() const { return autopilot_speed_; }
  uint16_t GetGraphMapId() const { return graph_map_id_; }

 private:
  struct Token {
    std::atomic<SnapEngine*> engine;
  };
  // What one posted fix carries.
  struct Posted {
    std::shared_ptr<Token> token;
    MotionData motion;
  };

  ErrorType Search(uint32_t radius_units);
  void ScoreCandidates(uint32_t radius_units);
  ErrorType ReplaceWith(uint32_t k);
  ErrorType UpdateFrom(uint32_t k);
  ErrorType InversionCheck(uint32_t k);
  bool IsGood(uint32_t k) const;
  // `value` into `out` once a fix was processed (state not 0), else
  // kErrNotFound with `out` untouched.
  ErrorType ReadMotionValue(float value, float* out) const;
  void AdvanceTrustState();
  void CheckGpsSignal();
  void StepAnimation(uint64_t elapsed, bool* position_changed, bool* direction_changed);
  float PathLength() const;
  // Writes the trace channels' motion record and trackers when enabled.
  void PrintMotion() const;
  void PrintTrackers() const;

  MotionData motion_;
  SnapConfiguration config_;
  map::SnapCandidate* candidates_ = nullptr;
  SnapCandidateScore* scores_ = nullptr;
  uint32_t candidate_count_ = 0;
  map::SnapCandidate active_road_;
  float distance_from_start_ = 0.0f;
  float distance_to_end_ = 0.0f;
  bool along_edge_ = false;
  bool has_active_road_ = false;
  bool active_within_accuracy_ = false;
  bool active_direction_ok_ = false;
  bool restart_road_animation_ = false;
  bool snap_point_changed_ = false;
  bool on_route_ = false;
  routing::RoutePath* route_ = nullptr;
  routing::RoutePath::Segment route_segment_ = nullptr;
  uint32_t car_mode_ = 1;
  std::atomic<bool> autopilot_mode_{false};
  bool tunnel_mode_ = false;
  float autopilot_speed_ = 0.0f;
  float autopilot_acceleration_ = 0.0f;
  int32_t snap_state_ = kStateNone;
  int32_t previous_snap_state_ = kStateNone;
  Tracker trackers_[kTrackerCount];
  bool use_gps_direction_ = false;
  bool motion_changed_ = false;
  bool constructed_ = false;
  uint32_t last_search_radius_ = 0;
  uint32_t last_search_count_ = 0;
  SnapCandidateSource* source_ = nullptr;
  container::TaskQueue* queue_ = nullptr;
  std::shared_ptr<Token> token_;
  map::StreetNameReader::NameList active_road_names_;
  RoadInterpolation animation_path_;
  Animator animator_;
  float animation_path_offset_ = 0.0f;
  uint16_t graph_map_id_ = kNoMap;
  map::geometry::edges::Edge* scratch_edge_ = nullptr;  // owned
  uint32_t gps_check_timer_ = 0;
};

}  // namespace snap
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_SNAP_SNAP_H_
