// Roadbook: publishes the instruction list of its route to the client. Once
// started it sends, under the "Start" request's number, the number of
// instructions and then one dictionary per instruction; it builds the list
// on a loading thread of its own, starts over whenever the route is
// calculated again, and sends an empty roadbook ("{}") when the route is
// about to go. Created by the route's "CreateRoadbook" as its child; it
// listens to the route's notifications while started.
//
// Threads: "Start" and "Stop" on the message thread (under the state
// mutex); route notifications and the stop task on the GL thread; the load
// on the loading thread. The loading mutex guards the loading and cancel
// flags; a canceller waits on the loading-done condition until the load has
// left the route, so a route is never dropped while it is read.
//
// Owner: the route (first reference); the route is not counted (it outlives
// its children, and Destruct forgets it). The queued stop task holds a
// reference.
#ifndef LIBQELD_API_ROADBOOK_H_
#define LIBQELD_API_ROADBOOK_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "libqeld/api/proxy_managed_object.h"
#include "libqeld/api/route.h"
#include "libqeld/nav/routing/route_path.h"
#include "libqeld/proxy/abstract_proxy.h"
#include "libqeld/threading/task_thread.h"

namespace libqeld {
namespace api {

class Roadbook : public ProxyManagedObject<proxy::RoadbookProxy, Roadbook>, public RouteListener {
 public:
  static constexpr int64_t kNone = -1;

  Roadbook() = default;
  ~Roadbook() override;

  // kErrAlreadyConstructed when it has a route already.
  ErrorType Construct(Route* route, const libutils::VornString<>& name);
  using ProxyManagedObject::Construct;
  // Runs the stop at once (answering a pending "Stop"), then the common
  // tear-down.
  void Destruct() override;

  ErrorType Start(InputMessage* request);
  ErrorType Stop(InputMessage* request);
  ErrorType DestroyHandler(InputMessage* request) { return Destroy(request); }

  // RouteListener (GL thread).
  ErrorType ReceiveNotification(const RouteNotification& notification) override;

 private:
  ErrorType PrepareRoadbookLoadingTask(nav::routing::RoutePath* path);
  void LoadRoadbookTask(nav::routing::RoutePath* path);
  void CancelRoadbookLoadingTask();
  ErrorType SendEmptyRoadbook();
  ErrorType SendRouteInstructionsCount(uint32_t count);
  ErrorType SendRouteInstruction(const nav::routing::RoutePath& path, nav::routing::RoutePath::Instruction instruction);
  // The stop: unregisters, cancels a load, ends the loading thread; answers
  // a pending "Stop". Under the state mutex.
  void RunStopTask();

  Route* route_ = nullptr;
  std::mutex state_mutex_;
  int64_t start_request_ = kNone;
  int64_t stop_request_ = kNone;
  threading::TaskThread* thread_ = nullptr;
  std::mutex loading_mutex_;
  std::condition_variable loading_done_;
  bool loading_ = false;
  bool cancel_ = false;
  // Travelled distance the list begins at (metres); 0 from the first
  // instruction. Written on the message and GL threads, read by the load.
  std::atomic<float> start_distance_{0.0f};
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_ROADBOOK_H_
