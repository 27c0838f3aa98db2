// NavigationMonitorObserver: the client's window on a navigation monitor's
// guidance. Created below a monitor ("CreateObserver"); after "Start" it
// listens to the monitor and turns each statistics and advice notification
// into one data line under the number of the "Start" request; "Stop" ends
// that stream with a status line under the same number.
//
// Owner: its monitor (first reference); it holds no reference on the
// monitor, which outlives it (children go first). Threads: "Start" and
// "Stop" on the message thread, ReceiveNotification on the GL thread under
// the monitor's listener-list mutex, which "Start" and "Stop" take too when
// they register or unregister. The "Start" number is stored before the
// registration, so no line ever goes out under another number.
#ifndef LIBQELD_API_NAVIGATION_MONITOR_OBSERVER_H_
#define LIBQELD_API_NAVIGATION_MONITOR_OBSERVER_H_

#include <atomic>
#include <cstdint>
#include <mutex>

#include "libqeld/api/layer_sources.h"
#include "libqeld/api/proxy_managed_object.h"
#include "libqeld/nav/monitor/travel_statistics.h"
#include "libqeld/proxy/abstract_proxy.h"

namespace libqeld {
namespace api {

class NavigationMonitor;

class NavigationMonitorObserver
    : public ProxyManagedObject<proxy::NavigationMonitorObserverProxy, NavigationMonitorObserver>,
      public MonitorSource::Listener {
 public:
  static constexpr uint32_t kNoRequest = 0xFFFFFFFFu;
  // What a stopped route clears on the client's side.
  static constexpr uint32_t kRouteStoppedMask = 0x1F70C;

  NavigationMonitorObserver() = default;
  ~NavigationMonitorObserver() override;

  // Below a navigation monitor only (kErrArgument for another parent).
  ErrorType Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) override;
  using ProxyManagedObject::Construct;
  // Stops observing without a message.
  void Destruct() override;

  ErrorType Start(InputMessage* request);
  ErrorType Stop(InputMessage* request);

  ErrorType ReceiveNotification(const MonitorSource::Notification& notification) override;

  // The two data lines (exposed for the message tables).
  ErrorType Notify(const nav::monitor::TravelStatistics& statistics, uint32_t mask);
  ErrorType Notify(uint32_t advice);

 private:
  std::mutex state_mutex_;             // observed_ on the message thread(s)
  NavigationMonitor* observed_ = nullptr;
  NavigationMonitor* monitor_ = nullptr;  // the parent
  std::atomic<uint32_t> start_request_{kNoRequest};
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_NAVIGATION_MONITOR_OBSERVER_H_
