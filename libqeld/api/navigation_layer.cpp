/*
 * Turns a navigation monitor's notifications into calls on the layer's proxy, so that the map's
 * marker follows the vehicle's place, heading and signal state. Construct comes first, then
 * ReadMonitor, which starts the flow by registering the layer as the monitor's listener; Destruct
 * or the destructor ends it. The compass attribute links the two sides: a change of it goes
 * straight to the proxy, and ReceiveNotification reads it to pick the source of the heading.
 * Changes of route instruction and segment reach only the debug trace.
 */
#include "libqeld/api/navigation_layer.h"

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

// A layer destroyed without Destruct would otherwise stay in the monitor's listener list as a
// dangling pointer. After Destruct this is a second Leave, so Leave has to accept that nothing is
// followed.
NavigationLayer::~NavigationLayer() { monitor_.Leave(this); }

// The logged line numbers of construction and "SetLocatorType" are fixed:
// each names the step that failed, whatever the layout of this file. The
// monitor's path is read after the template's construction but is logged as
// a step of it, "Construct", as the client's "CreateNavigationLayer" knows it.
ErrorType NavigationLayer::Construct(AbstractManagedObject* map, const libutils::VornString<>& name,
                                     proxy::MapProxyST* map_proxy) {
  ErrorType error_ck = BaseLayer::Construct(map, name, map_proxy);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 41);
    return error_ck;
  }
  // Starts as no, so the heading comes from the course until the client turns the compass on.
  error_ck = compass_.Construct(this, "compass", false);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 54);
    return error_ck;
  }
  error_ck = ExportOperation("SetLocatorType", &NavigationLayer::SetLocatorType);
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 56);
  return error_ck;
}

ErrorType NavigationLayer::ReadMonitor(InputMessage* request) {
  AbstractManagedObject* object = nullptr;
  MonitorSource* monitor = nullptr;
  FollowedPart refused = FollowedPart::kNone;
  // Only a navigation monitor can be followed.
  ErrorType error_ck = FollowedObject<MonitorSource>::Read(request, &object, &monitor, &refused);
  // At most one of these two lines logs, since refused holds a single value: a bad comma or a bad
  // path.
  if (refused == FollowedPart::kComma) QELD_ERROR_LINE_AT_IN(error_ck, 43, "Construct");
  if (refused == FollowedPart::kPath) QELD_ERROR_LINE_AT_IN(error_ck, 44, "Construct");
  if (error_ck != kErrNone) return error_ck;
  // Reached only with a monitor in hand: a failed read has returned above and leaves monitor_ as
  // it was.
  monitor_.Leave(this);
  monitor_.Follow(object, monitor, this);
  return kErrNone;
}

// The monitor is left last, so notifications can still arrive while the base is being torn down;
// ReceiveNotification drops them once proxy() is null.
void NavigationLayer::Destruct() {
  BaseLayer::Destruct();
  monitor_.Leave(this);
}

// Attributes are told apart by address; one other than compass_ is accepted without effect. No
// heading is sent here: the marker turns with the next kUpdate that carries the bit of the newly
// chosen source.
ErrorType NavigationLayer::OnAttributeChanged(AbstractManagedAttribute* attribute) {
  if (attribute == &compass_) proxy()->SetCompass(compass_.GetCurrent());
  return kErrNone;
}

ErrorType NavigationLayer::ReceiveNotification(const MonitorSource::Notification& notification) {
  proxy::NavigationLayerProxy* p = proxy();
  if (p == nullptr) return kErrNone;
  // Proxy errors are the proxy's to log; notifications never fail outward.
  switch (notification.type) {
    case MonitorSource::kFollowingStarted:
      p->SetFollowingRoute(true);
      break;
    case MonitorSource::kFollowingStopped:
      p->SetFollowingRoute(false);
      break;
    case MonitorSource::kUpdate: {
      if (notification.data == nullptr) break;
      const auto& update = *static_cast<const MonitorUpdate*>(notification.data);
      // Only fields whose bit is set are read and passed on; for the others the proxy gets no
      // call.
      const uint32_t mask = update.changeMask;
      if (mask & MonitorUpdate::kPosition) {
        p->UpdateLocation(update.position[0], update.position[1], update.position[2]);
      }
      if (mask & MonitorUpdate::kHorizontalAccuracy) p->UpdateHorizontalAccuracy(update.horizontalAccuracy);
      if (mask & MonitorUpdate::kGpsSignalLost) p->SetGpsSignalLost(update.gpsSignalLost != 0);
      if (mask & MonitorUpdate::kCompassAccuracy) p->SetCompassAccuracy(update.compassAccuracy);
      // The two sources are never mixed. With the compass on, a course change is ignored even when
      // the compass heading is -1, so the proxy then gets no new heading. A compass heading of 90
      // is passed as 270.
      if (compass_.GetCurrent()) {
        if ((mask & MonitorUpdate::kCompassHeading) && update.compassHeading != -1.0f) {
          p->SetLocatorHeading(360.0f - update.compassHeading);
        }
      } else if (mask & MonitorUpdate::kCourse) {
        // A course of 90 gives 0 and a course of 0 gives -90; the result is not wrapped into 0 to
        // 360 here.
        p->SetLocatorHeading(update.course - 90.0f);
      }
      break;
    }
    case MonitorSource::kGpsLocationChanged: {
      if (notification.data == nullptr) break;
      const auto& change = *static_cast<const GpsLocationChange*>(notification.data);
      p->SetGpsLocation(change.location[0], change.location[1], change.location[2]);
      break;
    }
    // The two changes of guidance are traced only; nothing is computed
    // while the channel is off.
    case MonitorSource::kRouteInstructionChanged: {
      const auto* change = static_cast<const InstructionChange*>(notification.data);
      if (change == nullptr || change->route == nullptr ||
          !debug::DebugTrace::GetInstance()->IsEnabled(kMonitorNotificationTraceChannel)) {
        break;
      }
      if (change->next == nullptr) {
        QELD_TRACE_AT(kMonitorNotificationTraceChannel, 208,
                      "Received monitor RouteInstructionChanged notification. Next route instruction is nil");
        break;
      }
      libutils::VornString<> name;
      change->next->element.GetName(&name);
      // The precision bounds how much of the text is read, so it need not end in a zero byte;
      // printf-style formats take that length as an int.
      QELD_TRACE_AT(kMonitorNotificationTraceChannel, 205,
                    "Received monitor RouteInstructionChanged notification. Next route instruction is %.*s",
                    static_cast<int>(name.GetByteLength()), name.GetText());
      break;
    }
    case MonitorSource::kRouteSegmentChanged: {
      const auto* change = static_cast<const SegmentChange*>(notification.data);
      if (change == nullptr || change->route == nullptr ||
          !debug::DebugTrace::GetInstance()->IsEnabled(kMonitorNotificationTraceChannel)) {
        break;
      }
      // Zero() marks the end of the segment list and stands for no real segment, so it must be
      // ruled out before element.distance is read below.
      if (change->current == nullptr || change->current == change->route->Zero()) {
        QELD_TRACE_AT(kMonitorNotificationTraceChannel, 224,
                      "Received monitor RouteSegmentChanged notification. Reached the end of the route!");
        break;
      }
      QELD_TRACE_AT(kMonitorNotificationTraceChannel, 222,
                    "Received monitor RouteSegmentChanged notification. Current segment is now %.2f meters away "
                    "from start!",
                    static_cast<double>(change->current->element.distance));
      break;
    }
    default:
      break;
  }
  return kErrNone;
}

// A number that cannot be read never reaches the proxy, and the range is not checked here. In
// either failure the client gets the error in the reply, while the handler still returns kErrNone
// if that reply was sent.
ErrorType NavigationLayer::SetLocatorType(InputMessage* request) {
  uint32_t type = 0;
  ErrorType status = request->ReadUint32(&type);
  if (status != kErrNone) {
    QELD_ERROR_LINE_AT(status, 114);
  } else {
    status = proxy()->SetLocatorType(type);
    if (status != kErrNone) QELD_ERROR_LINE_AT(status, 115);
  }
  // The reply carries the status; the handler's own result is the reply's,
  // since the root answers a handler's kErrUnknownOperation once more.
  ErrorType error_ck = SendStatusMessage(status, request);
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 119);
  return error_ck;
}

}  // namespace api
}  // namespace libqeld
