#include "libqeld/api/navigation.h"

#include <cstring>
#include <string>

#include "libqeld/api/new_child.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/nav/routing/route_path.h"

namespace libqeld {
namespace api {

ErrorType Navigation::Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) {
  ErrorType error_ck = ProxyManagedObject::Construct(parent, name);
  if (error_ck == kErrNone) error_ck = ExportOperation("CreateNavigationMonitor", &Navigation::CreateNavigationMonitor);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType Navigation::CreateNavigationMonitor(InputMessage* request) {
  libutils::VornString<> name;
  ErrorType error_ck = request->ReadIdentifier(&name);
  NavigationMonitor* monitor = nullptr;
  if (error_ck == kErrNone) error_ck = NewChild(&monitor, this, name);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return SendStatusMessage(error_ck, request);
}

NavigationMonitor::~NavigationMonitor() { LeaveRoute(); }

ErrorType NavigationMonitor::Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) {
  ErrorType error_ck = ProxyManagedObject::Construct(parent, name);
  if (error_ck == kErrNone) error_ck = ExportOperation("FollowRoute", &NavigationMonitor::FollowRoute);
  if (error_ck == kErrNone) error_ck = ExportOperation("StopFollowingRoute", &NavigationMonitor::StopFollowingRoute);
  if (error_ck == kErrNone) error_ck = listeners_.Construct();
  Qeld* qeld = Qeld::GetInstance();
  RootObject* root = qeld != nullptr ? qeld->GetRoot() : nullptr;
  if (error_ck == kErrNone && root == nullptr) error_ck = kErrNotInitialized;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  SetQueue(root->GetTaskQueue());
  return kErrNone;
}

void NavigationMonitor::Destruct() {
  ProxyManagedObject::Destruct();
  LeaveRoute();
}

void NavigationMonitor::LeaveRoute() {
  Route* route = nullptr;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    route = followed_;
    followed_ = nullptr;
    route_path_ = nullptr;
  }
  if (route == nullptr) return;
  const ErrorType error_ck = route->UnregisterListener(static_cast<RouteListener*>(this));
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  route->Release();
}

ErrorType NavigationMonitor::FollowRoute(InputMessage* request) {
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    if (followed_ != nullptr) return SendStatusMessage(kErrNavMonitorAlreadyFollowingRoute, request);
  }
  libutils::VornString<> path;
  ErrorType error_ck = request->ReadInstancePath(&path);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return SendStatusMessage(error_ck, request);
  }
  Qeld* qeld = Qeld::GetInstance();
  RootObject* root = qeld != nullptr ? qeld->GetRoot() : nullptr;
  AbstractManagedObject* object =
      root != nullptr ? root->FindAndAddRef(std::string(path.GetText(), path.GetByteLength())) : nullptr;
  // Only a route object can be followed; another kind is refused, not used.
  Route* route = object != nullptr ? dynamic_cast<Route*>(object) : nullptr;
  if (route == nullptr) {
    if (object != nullptr) object->Release();
    QELD_ERROR_LINE(kErrNavMonitorInvalidRoute);
    return SendStatusMessage(kErrNavMonitorInvalidRoute, request);
  }
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    followed_ = route;
  }
  error_ck = route->RegisterListener(static_cast<RouteListener*>(this));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    {
      std::lock_guard<std::mutex> hold(state_mutex_);
      followed_ = nullptr;
    }
    route->Release();
    return SendStatusMessage(error_ck, request);
  }
  // After the route's own replay (queued by the registration): the layers
  // hear of the route once the monitor knows its path.
  error_ck = PostHeld([this] {
    Route* followed = GetFollowedRoute();
    if (followed != nullptr) {
      listeners_.NotifyListeners(
          MonitorSource::Notification{static_cast<MonitorSource*>(this), MonitorSource::kFollowingStarted, followed});
    }
    return true;
  });
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return SendStatusMessage(error_ck, request);
}

ErrorType NavigationMonitor::RegisterMonitorListener(MonitorSource::Listener* listener) {
  ErrorType error_ck = listeners_.RegisterListener(listener);
  if (error_ck != kErrNone) return error_ck;
  error_ck = PostHeld([this, listener] {
    Route* followed = GetFollowedRoute();
    if (followed != nullptr) {
      listeners_.NotifyIfListed(listener, MonitorSource::Notification{static_cast<MonitorSource*>(this),
                                                                      MonitorSource::kFollowingStarted, followed});
    }
    return true;
  });
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType NavigationMonitor::UnregisterMonitorListener(MonitorSource::Listener* listener) {
  return listeners_.UnregisterListener(listener);
}

ErrorType NavigationMonitor::StopFollowingRoute(InputMessage* request) {
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    if (followed_ == nullptr) return SendStatusMessage(kErrNavMonitorNotFollowingRoute, request);
  }
  const uint32_t number = request->GetRequestNumber();
  // The task answers when it has run on the GL thread.
  ErrorType error_ck = PostHeld([this, number] {
    const bool followed = GetFollowedRoute() != nullptr;
    LeaveRoute();
    if (followed) {
      listeners_.NotifyListeners(
          MonitorSource::Notification{static_cast<MonitorSource*>(this), MonitorSource::kFollowingStopped, nullptr});
    }
    SendStatusMessageForId(kErrNone, number);
    return true;
  });
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return SendStatusMessage(error_ck, request);
  }
  return kErrNone;
}

Route* NavigationMonitor::GetFollowedRoute() {
  std::lock_guard<std::mutex> hold(state_mutex_);
  return followed_;
}

ErrorType NavigationMonitor::GetCurrentRouteSegment(nav::routing::RouteSegmentIterator* out) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  if (route_path_ == nullptr) return kErrNotFound;
  // No position is matched to the route yet: the end marker.
  *out = route_path_->Zero();
  return kErrNone;
}

ErrorType NavigationMonitor::ReceiveNotification(const RouteNotification& notification) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  if (notification.sender != followed_) return kErrNone;
  if (notification.type == kRouteNotificationTypeCalculationEnded) {
    route_path_ = static_cast<nav::routing::RoutePath*>(notification.data);
  } else if (notification.type == kRouteNotificationTypeWillClearRoute) {
    route_path_ = nullptr;
  }
  return kErrNone;
}

ErrorType NavigationMonitor::GetDirectionVector(float out[3]) {
  const uint32_t unknown = 0x7FFFFFFFu;
  std::memcpy(&out[0], &unknown, sizeof unknown);
  std::memcpy(&out[1], &unknown, sizeof unknown);
  out[2] = 0.0f;
  return kErrNotFound;
}

ErrorType NavigationMonitor::GetHeading(float*) { return kErrNotFound; }

ErrorType NavigationMonitor::GetSpeed(float* out) {
  *out = 0.0f;
  return kErrNone;
}

ErrorType NavigationMonitor::GetPosition(int32_t*) { return kErrNotFound; }

ErrorType NavigationMonitor::GetActiveSnappedRoad(map::SnapCandidate*, bool*) { return kErrNotFound; }

}  // namespace api
}  // namespace libqeld
