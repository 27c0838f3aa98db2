// What kj8host's route commands hand the route calculation manager, as the
// engine's API route object, navigation monitor and route proxy would:
//   Itinerary   the two waypoints (map units), the profile and the road
//               kinds avoided; fixed once made.
//   Vehicle     where the vehicle is for a re-route: position, direction
//               of travel (as a vector; no heading angle), speed, the road
//               it is snapped to (a copy of its own).
//   RouteProxy  the manager's delegate: its notifications queued for the
//               thread that pumps them (the GL thread), each new progress
//               line printed as it is delivered.
// The calculation's thread reads the itinerary and the vehicle while the
// pumping thread may set the vehicle: the vehicle holds a mutex.
#ifndef TOOLS_KJ8HOST_ROUTE_SUPPLIER_H_
#define TOOLS_KJ8HOST_ROUTE_SUPPLIER_H_

#include <cstdint>
#include <mutex>
#include <string>

#include "libqeld/container/task_queue.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/nav/route_request_suppliers.h"
#include "libqeld/nav/snap/snap.h"
#include "libqeld/nav/worker.h"

namespace kj8host {

class Itinerary : public libqeld::nav::ItinerarySupplierInterface {
 public:
  // `profile` and `avoid` as the engine numbers them (command_line's route
  // words read them); profile 0 makes GetProfile answer kErrNotFound.
  Itinerary(const libqeld::nav::SupplierPosition& origin, const libqeld::nav::SupplierPosition& destination,
            int32_t profile, uint8_t avoid);

  libqeld::ErrorType GetOrigin(libqeld::nav::SupplierPosition* out) override;
  libqeld::ErrorType GetDestination(libqeld::nav::SupplierPosition* out) override;
  libqeld::ErrorType GetProfile(int32_t* out) override;
  libqeld::ErrorType GetAvoidFlags(uint8_t* out) override;
  // The tools run the calculation on the manager's thread and pump here.
  bool IsSynchronous() override { return true; }

 private:
  const libqeld::nav::SupplierPosition origin_;
  const libqeld::nav::SupplierPosition destination_;
  int32_t profile_;  // 0: unknown
  const uint8_t avoid_;
};

class Vehicle : public libqeld::nav::LocationDataSupplierInterface {
 public:
  Vehicle() = default;

  void SetPosition(int32_t x, int32_t y);
  void SetDirection(float east, float north);
  void SetSpeed(float metres_per_second);
  void SetSnapped(bool to_route, bool to_road);
  // Keeps a copy of `road`; kErrNoMemory when it cannot be made.
  libqeld::ErrorType SetRoad(const libqeld::map::SnapCandidate& road, bool forward);
  // The snap engine's answers, as the navigation monitor gives them: call on
  // the thread that pumps the engine's frames. kErrNoMemory when the road
  // cannot be copied.
  libqeld::ErrorType TakeFrom(const libqeld::nav::snap::SnapEngine& engine);

  libqeld::ErrorType GetDirectionVector(float out[3]) override;
  libqeld::ErrorType GetHeading(float* out) override;
  libqeld::ErrorType GetSpeed(float* out) override;
  libqeld::ErrorType GetPosition(int32_t out[3]) override;
  libqeld::ErrorType GetActiveSnappedRoad(libqeld::map::SnapCandidate* out, bool* forward) override;
  bool IsSnappedToRoute() override;
  bool IsSnappedToRoad() override;

  // How often IsSnappedToRoad was asked: a re-route asks once a pass.
  int RoadQuestions();
  // How often IsSnappedToRoute was asked: a re-route asks at the start of
  // every pass, a patch once more, a pass that succeeds at most twice more.
  int RouteQuestions();

 private:
  std::mutex mutex_;
  int road_questions_ = 0;
  int route_questions_ = 0;
  bool has_position_ = false;
  int32_t x_ = 0;
  int32_t y_ = 0;
  bool has_direction_ = false;
  float east_ = 0.0f;
  float north_ = 0.0f;
  float speed_ = 0.0f;
  bool has_road_ = false;
  libqeld::map::SnapCandidate road_;
  bool forward_ = true;
  bool on_route_ = false;
  bool on_road_ = false;
};

class RouteProxy : public libqeld::nav::WorkerDelegate {
 public:
  RouteProxy() = default;
  ~RouteProxy() override;
  // Makes the queue (the memory manager must exist).
  libqeld::ErrorType Construct();
  libqeld::container::TaskQueue* GetNotificationQueue(libqeld::nav::Worker*) override { return &queue_; }
  // On the pumping thread: prints "progress: NAME P %" unless the line
  // repeats the last one.
  libqeld::ErrorType OnWorkerNotification(libqeld::nav::Worker* worker,
                                          libqeld::nav::WorkerNotificationType type) override;
  // Runs the queued notifications.
  void Pump() { queue_.ExecuteTasks(); }

 private:
  libqeld::container::TaskQueue queue_;
  std::string last_;
};

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_ROUTE_SUPPLIER_H_
