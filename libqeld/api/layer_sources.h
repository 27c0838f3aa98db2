// What the route and navigation layers need of the objects they follow, as
// two small interfaces: a route object is a RouteSource, a navigation
// monitor a MonitorSource. A layer finds the object by its instance path,
// refuses one that is not of the kind it needs, holds a counted reference on
// it while it follows it, and registers a listener with it.
//
// Notifications reach the listener on the thread on which the source raises
// them, under the source's listener-list lock; a listener must not register
// or unregister on the same source from inside ReceiveNotification. The
// payload is valid only during the call.
#ifndef LIBQELD_API_LAYER_SOURCES_H_
#define LIBQELD_API_LAYER_SOURCES_H_

#include <cstdint>

#include "libqeld/api/abstract_managed_object.h"
#include "libqeld/base/error_type.h"
#include "libqeld/container/listener_list.h"
#include "libqeld/nav/monitor/travel_statistics.h"
#include "libqeld/nav/routing/route_path.h"

namespace libqeld {
namespace api {

class RouteSource {
 public:
  // Notification types; the payload of kCalculationEnded is the calculated
  // route path (const nav::routing::RoutePath*), kWillClearRoute has none.
  static constexpr int32_t kCalculationEnded = 1;
  static constexpr int32_t kWillClearRoute = 5;

  using Notification = container::BaseNotification<RouteSource, int32_t>;
  using Listener = container::AbstractListener<Notification>;

  virtual ~RouteSource() = default;
  // kErrAlreadyExists when listed. A source whose calculation has ended with
  // a result replays kCalculationEnded to the new listener alone.
  virtual ErrorType RegisterRouteListener(Listener* listener) = 0;
  // kErrNotFound when not listed.
  virtual ErrorType UnregisterRouteListener(Listener* listener) = 0;
};

// The monitor update record (kUpdate), the displayed position and what
// changed since the last one.
struct MonitorUpdate {
  static constexpr uint32_t kPosition = 0x1;
  static constexpr uint32_t kSpeed = 0x2;
  static constexpr uint32_t kCourse = 0x40;
  static constexpr uint32_t kCompassHeading = 0x40000;
  static constexpr uint32_t kCompassAccuracy = 0x80000;
  static constexpr uint32_t kHorizontalAccuracy = 0x100000;
  static constexpr uint32_t kTunnelMode = 0x200000;
  static constexpr uint32_t kGpsSignalLost = 0x400000;

  float speed = 0.0f;              // metres per second
  uint32_t unused = 0;
  double position[3] = {0, 0, 0};  // map units
  float course = 0.0f;             // degrees counter-clockwise from east
  float compassHeading = -1.0f;    // degrees; -1 when none
  float compassAccuracy = 0.0f;
  float horizontalAccuracy = 0.0f;
  uint8_t tunnelMode = 0;
  uint8_t gpsSignalLost = 0;
  uint32_t changeMask = 0;
};

// kGpsLocationChanged.
struct GpsLocationChange {
  uint32_t unused = 0;
  int32_t location[3] = {0, 0, 0};
};

// The debug-trace channel of the layers' monitor notification traces.
constexpr const char* kMonitorNotificationTraceChannel = "NavMonitorNotification";

// kRouteInstructionChanged: the followed route path and its next
// instruction (null at the end of the route).
struct InstructionChange {
  const nav::routing::RoutePath* route = nullptr;
  nav::routing::RoutePath::Instruction next = nullptr;
};

// kRouteSegmentChanged: the followed route path and its current segment.
struct SegmentChange {
  const nav::routing::RoutePath* route = nullptr;
  nav::routing::RoutePath::Segment current = nullptr;
};

// kStatistics: the monitor's travel statistics and the frame's change mask
// (the bits of MonitorUpdate and of nav::monitor::TravelStatistics).
struct StatisticsChange {
  const nav::monitor::TravelStatistics* statistics = nullptr;
  uint32_t changeMask = 0;
};

// kAdvice: bit 0 rerouting recommended, bit 1 U-turn recommended, bit 2 an
// advice that held has ended.
struct AdviceChange {
  static constexpr uint32_t kRerouting = 0x1;
  static constexpr uint32_t kUTurn = 0x2;
  static constexpr uint32_t kEnded = 0x4;
  uint32_t unused = 0;
  uint32_t advice = 0;
};

class MonitorSource {
 public:
  // Notification types and their payloads.
  static constexpr int32_t kFollowingStarted = 0;       // none
  static constexpr int32_t kFollowingStopped = 1;       // none
  static constexpr int32_t kDemonstrationStarted = 2;   // none
  static constexpr int32_t kDemonstrationEnded = 3;     // none
  static constexpr int32_t kDemonstrationPaused = 4;    // none
  static constexpr int32_t kDemonstrationResumed = 5;   // none
  static constexpr int32_t kUpdate = 6;                 // MonitorUpdate
  static constexpr int32_t kStatistics = 7;             // StatisticsChange
  static constexpr int32_t kAdvice = 8;                 // AdviceChange
  static constexpr int32_t kGpsLocationChanged = 9;     // GpsLocationChange
  static constexpr int32_t kRouteInstructionChanged = 10;  // InstructionChange
  static constexpr int32_t kRouteSegmentChanged = 11;   // SegmentChange

  using Notification = container::BaseNotification<MonitorSource, int32_t>;
  using Listener = container::AbstractListener<Notification>;

  virtual ~MonitorSource() = default;
  // kErrAlreadyExists when listed. The monitor replays its state to the new
  // listener alone.
  virtual ErrorType RegisterMonitorListener(Listener* listener) = 0;
  // kErrNotFound when not listed.
  virtual ErrorType UnregisterMonitorListener(Listener* listener) = 0;
};

class InputMessage;

// The part of "<,><path>" that a read refused: the layer that reads it
// reports the refusal at its own line.
enum class FollowedPart { kNone, kComma, kPath };

// Reads "," and an instance path and finds the object registered there, in
// `object` (not referenced). Parser codes mapped as every reader's, with the
// refused part in `refused`; kErrNotFound (refused kNone) when nothing is
// registered there. Writes no error line.
ErrorType ReadFollowedObject(InputMessage* request, AbstractManagedObject** object, FollowedPart* refused);

// The object a layer follows: one counted reference on the managed object
// and the layer's listener registered with its Source interface, from
// Follow until Leave (which the layer's Destruct and destructor call).
template <class Source>
class FollowedObject {
 public:
  using Listener = typename Source::Listener;
  using Registration = ErrorType (Source::*)(Listener*);

  FollowedObject(Registration join, Registration leave) : join_(join), leave_(leave) {}
  FollowedObject(const FollowedObject&) = delete;
  FollowedObject& operator=(const FollowedObject&) = delete;

  // Reads "," and a path naming an object of kind Source; kErrNotFound for
  // nothing there or another kind. Nothing is held yet.
  static ErrorType Read(InputMessage* request, AbstractManagedObject** object, Source** source,
                        FollowedPart* refused) {
    ErrorType error_ck = ReadFollowedObject(request, object, refused);
    if (error_ck != kErrNone) return error_ck;
    *source = dynamic_cast<Source*>(*object);
    return *source != nullptr ? kErrNone : kErrNotFound;
  }
  // Holds the object and registers `listener` (the source replays its state
  // to it; a listener already there is no error).
  void Follow(AbstractManagedObject* object, Source* source, Listener* listener) {
    object->AddRef();
    object_ = object;
    source_ = source;
    (source_->*join_)(listener);
  }
  void Leave(Listener* listener) {
    if (object_ == nullptr) return;
    (source_->*leave_)(listener);
    AbstractManagedObject* object = object_;
    object_ = nullptr;
    source_ = nullptr;
    object->Release();
  }
  AbstractManagedObject* GetObject() const { return object_; }

 private:
  Registration join_;
  Registration leave_;
  AbstractManagedObject* object_ = nullptr;
  Source* source_ = nullptr;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_LAYER_SOURCES_H_
