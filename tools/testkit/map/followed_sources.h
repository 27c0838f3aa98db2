// Stand-ins for the route and navigation monitor objects that route and
// navigation layers follow: managed objects registered under the root that
// keep their listeners in a list, replay their state to a new listener at
// once (a route its path, when it has one) and raise notifications when a
// test says so. Their reference counts show what a layer holds.
//
// Test-kit classes: one thread at a time (the test's, or the fuzz
// target's).
#ifndef TOOLS_TESTKIT_MAP_FOLLOWED_SOURCES_H_
#define TOOLS_TESTKIT_MAP_FOLLOWED_SOURCES_H_

#include <algorithm>
#include <vector>

#include "libqeld/api/layer_sources.h"
#include "libqeld/api/proxy_managed_object.h"
#include "libqeld/proxy/abstract_proxy.h"

namespace testkit {

template <class Source, class Self>
class FollowedSource : public libqeld::api::ProxyManagedObject<libqeld::proxy::AbstractProxy, Self>, public Source {
 public:
  using Listener = typename Source::Listener;
  using Notification = typename Source::Notification;

  uint32_t ListenerCount() const { return static_cast<uint32_t>(listeners_.size()); }
  uint32_t References() const { return this->GetReferenceCount(); }
  // Every listener, in registration order.
  void Notify(int32_t type, const void* data) {
    Notification notification{this, type, const_cast<void*>(data)};
    for (Listener* listener : listeners_) listener->ReceiveNotification(notification);
  }

 protected:
  libqeld::ErrorType Add(Listener* listener) {
    if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) return libqeld::kErrAlreadyExists;
    listeners_.push_back(listener);
    return libqeld::kErrNone;
  }
  libqeld::ErrorType Remove(Listener* listener) {
    auto found = std::find(listeners_.begin(), listeners_.end(), listener);
    if (found == listeners_.end()) return libqeld::kErrNotFound;
    listeners_.erase(found);
    return libqeld::kErrNone;
  }

 private:
  std::vector<Listener*> listeners_;
};

class TestRoute : public FollowedSource<libqeld::api::RouteSource, TestRoute> {
 public:
  libqeld::ErrorType RegisterRouteListener(Listener* listener) override {
    libqeld::ErrorType error_ck = Add(listener);
    if (error_ck == libqeld::kErrNone && path_ != nullptr) {
      listener->ReceiveNotification(Notification{this, kCalculationEnded, const_cast<libqeld::nav::routing::RoutePath*>(path_)});
    }
    return error_ck;
  }
  libqeld::ErrorType UnregisterRouteListener(Listener* listener) override { return Remove(listener); }
  // The path a calculation ended with (replayed to new listeners).
  void SetPath(const libqeld::nav::routing::RoutePath* path) { path_ = path; }

 private:
  const libqeld::nav::routing::RoutePath* path_ = nullptr;
};

class TestMonitor : public FollowedSource<libqeld::api::MonitorSource, TestMonitor> {
 public:
  libqeld::ErrorType RegisterMonitorListener(Listener* listener) override { return Add(listener); }
  libqeld::ErrorType UnregisterMonitorListener(Listener* listener) override { return Remove(listener); }
};

// A new source of class T under the root as `name` (the root holds it).
template <class T>
T* MakeSource(libqeld::api::AbstractManagedObject* root, const char* name) {
  T* source = new T();
  if (source->Construct(root, name) != libqeld::kErrNone) {
    source->Release();
    return nullptr;
  }
  return source;
}

}  // namespace testkit

#endif  // TOOLS_TESTKIT_MAP_FOLLOWED_SOURCES_H_
