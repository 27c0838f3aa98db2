// Route request supplier doubles with settable answers: the location data
// supplier's snapped road is a real SnapCandidate of a generated product
// (snapped through the route search's own snapping), copied out on request.
#ifndef TESTS_LIBQELD_NAV_ROUTING_SEARCH_SUPPLIER_DOUBLES_H_
#define TESTS_LIBQELD_NAV_ROUTING_SEARCH_SUPPLIER_DOUBLES_H_

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "libqeld/container/task_queue.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/nav/route_request_suppliers.h"
#include "libqeld/nav/routing/hnr.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {

// The route search's snapping, reachable.
class Snapper : public HNR {
 public:
  static ErrorType Snap(int32_t x, int32_t y, map::SnapCandidate* out) {
    SupplierPosition point;
    point.x = x;
    point.y = y;
    return SnapWaypoint(point, kErrNotFound, out);
  }
};

class LocationDouble : public LocationDataSupplierInterface {
 public:
  ErrorType GetDirectionVector(float out[3]) override {
    for (int i = 0; i < 3; ++i) out[i] = direction[i];
    return directionError;
  }
  ErrorType GetHeading(float* out) override {
    *out = 0.0f;
    return directionError;
  }
  ErrorType GetSpeed(float* out) override {
    *out = speed;
    return kErrNone;
  }
  // The position: `position` when set (positionSet), else the snap point.
  ErrorType GetPosition(int32_t out[3]) override {
    out[0] = positionSet ? position[0] : road.snapPoint.x;
    out[1] = positionSet ? position[1] : road.snapPoint.y;
    out[2] = 0;
    return positionError;
  }
  ErrorType GetActiveSnappedRoad(map::SnapCandidate* out, bool* forward) override {
    if (forward != nullptr) *forward = true;
    if (snapError != kErrNone) return snapError;
    if (snapFailures > 0) {
      --snapFailures;
      return kErrNotFound;
    }
    return out->DeepCopy(road);
  }
  bool IsSnappedToRoute() override { return snappedToRoute; }
  bool IsSnappedToRoad() override { return snappedToRoad; }

  map::SnapCandidate road;
  ErrorType snapError = kErrNone;
  int snapFailures = 0;  // so many requests fail first (kErrNotFound)
  bool snappedToRoute = false;
  bool snappedToRoad = true;
  bool positionSet = false;
  int32_t position[2] = {0, 0};
  ErrorType positionError = kErrNone;
  float speed = 10.0f;
  float direction[3] = {1.0f, 0.0f, 0.0f};
  ErrorType directionError = kErrNone;
};

// The route proxy's side of the manager: notifications go to a TaskQueue
// that the test pumps as the GL thread; each is recorded with the phase key
// and the percent it shows when delivered.
class ProxyDelegate : public WorkerDelegate {
 public:
  struct Note {
    WorkerNotificationType type;
    uint32_t percent;
    std::string phase;
  };
  ProxyDelegate() { EXPECT_EQ(kErrNone, queue.Construct()); }
  container::TaskQueue* GetNotificationQueue(Worker*) override { return &queue; }
  ErrorType OnWorkerNotification(Worker* worker, WorkerNotificationType type) override {
    const WorkerProgress progress = worker->GetProgress();
    std::lock_guard<std::mutex> hold(mutex);
    notes.push_back({type, progress.GetPercent(), progress.name.GetText()});
    return kErrNone;
  }
  void Pump() { queue.ExecuteTasks(); }
  std::vector<Note> Notes() {
    std::lock_guard<std::mutex> hold(mutex);
    return notes;
  }

  container::TaskQueue queue;
  std::mutex mutex;
  std::vector<Note> notes;
};

}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // TESTS_LIBQELD_NAV_ROUTING_SEARCH_SUPPLIER_DOUBLES_H_
