// AbstractProxy: the engine-side half of an API object. Every API object
// owns exactly one proxy (created by ProxyManagedObject::ConstructProxy and
// deleted with the object), which does the object's work in the engine.
//
// Threads: those of its owner.
#ifndef LIBQELD_PROXY_ABSTRACT_PROXY_H_
#define LIBQELD_PROXY_ABSTRACT_PROXY_H_

#include "libqeld/base/error_type.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace api {
class AbstractManagedObject;
}  // namespace api

namespace proxy {

class AbstractProxy : public libcommon::base::Base<> {
 public:
  AbstractProxy() = default;
  virtual ~AbstractProxy() = default;
  AbstractProxy(const AbstractProxy&) = delete;
  AbstractProxy& operator=(const AbstractProxy&) = delete;

  // Stores the owner (not counted).
  virtual ErrorType Construct(api::AbstractManagedObject* owner) {
    owner_ = owner;
    return kErrNone;
  }

  api::AbstractManagedObject* GetOwner() const { return owner_; }

 private:
  api::AbstractManagedObject* owner_ = nullptr;
};

// The proxies of objects that keep their state and logic themselves.
#define QELD_PLAIN_PROXY(Name)                                         \
  class Name : public AbstractProxy {                                  \
   public:                                                             \
    ErrorType Construct(api::AbstractManagedObject* owner) override {  \
      return AbstractProxy::Construct(owner);                          \
    }                                                                  \
  }

QELD_PLAIN_PROXY(NavigationProxy);
QELD_PLAIN_PROXY(NavigationMonitorObserverProxy);
QELD_PLAIN_PROXY(RoutingProxy);
QELD_PLAIN_PROXY(ItineraryProxy);
QELD_PLAIN_PROXY(RouteProfileProxy);
QELD_PLAIN_PROXY(WaypointProxy);
QELD_PLAIN_PROXY(RoadbookProxy);

#undef QELD_PLAIN_PROXY

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_ABSTRACT_PROXY_H_
