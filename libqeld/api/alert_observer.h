// AlertObserver: warns the client of speed cameras ahead. Created below a
// navigation monitor ("CreateAlertObserver"); after "Start", at most once a
// second and only when the displayed position has moved, it asks its proxy
// for the nearest speed camera in front of the vehicle and, when anything
// about the alert changed, sends one data line under the number of the
// "Start" request; "Stop" ends the stream with a status line under it. The
// attributes "sc_search_radius" (metres, 1000) and "sc_cone_angle" (25) set
// the search.
//
// Owner: its monitor (first reference); no reference on the monitor, which
// outlives it. Threads: "Start", "Stop", "Set" and the products listener on
// the message thread (the registry's); ReceiveNotification and the proxy's
// map tasks on the GL thread, ReceiveNotification under the monitor's
// listener-list mutex, which registration takes too. The "Start" number is
// stored before the registration.
#ifndef LIBQELD_API_ALERT_OBSERVER_H_
#define LIBQELD_API_ALERT_OBSERVER_H_

#include <atomic>
#include <cstdint>
#include <mutex>

#include "libqeld/api/layer_sources.h"
#include "libqeld/api/managed_attribute.h"
#include "libqeld/api/proxy_managed_object.h"
#include "libqeld/products/listener_interface.h"
#include "libqeld/proxy/alert_observer_proxy.h"

namespace libqeld {
namespace api {

class NavigationMonitor;

class AlertObserver : public ProxyManagedObject<proxy::AlertObserverProxy, AlertObserver>,
                      public MonitorSource::Listener,
                      public products::ListenerInterface {
 public:
  static constexpr uint32_t kNoRequest = 0xFFFFFFFFu;
  static constexpr uint32_t kDefaultSearchRadius = 1000;
  static constexpr uint32_t kDefaultConeAngle = 25;
  static constexpr uint64_t kCheckInterval = 1000000;  // microseconds

  AlertObserver() = default;
  ~AlertObserver() override;

  // Below a navigation monitor only (kErrArgument for another parent).
  ErrorType Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) override;
  using ProxyManagedObject::Construct;
  void Destruct() override;

  ErrorType Start(InputMessage* request);
  ErrorType Stop(InputMessage* request);

  ErrorType OnAttributeChanged(AbstractManagedAttribute* attribute) override;
  ErrorType ReceiveNotification(const MonitorSource::Notification& notification) override;
  // The product files feed the proxy's map manager on the GL thread.
  ErrorType Load(products::File* file) override;
  ErrorType Unload(products::File* file) override;

  // The alert line for the values of `mask` (exposed for the tables).
  ErrorType Notify(uint16_t mask);

 private:
  ErrorType PostFile(products::File* file, bool load);

  Uint32Attribute search_radius_;
  Uint32Attribute cone_angle_;
  std::mutex state_mutex_;
  NavigationMonitor* observed_ = nullptr;
  NavigationMonitor* monitor_ = nullptr;  // the parent
  std::atomic<uint32_t> start_request_{kNoRequest};
  // The time of the last check (monitor clock); 0: not running.
  std::atomic<uint64_t> timer_start_{0};
  bool products_registered_ = false;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_ALERT_OBSERVER_H_
