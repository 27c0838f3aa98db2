/*
 * Serves client requests to create navigation monitors and, in each monitor, to follow a route,
 * feed or simulate positions, run demonstrations and log fixes. Requests are parsed here and
 * carried out by the monitor's proxy; some run at once, others as tasks posted with PostHeld that
 * answer by request number. Update advances the proxy once per frame and turns its change mask
 * into notifications for the registered listeners. Two mutexes share the work: state_mutex_ guards
 * the followed route pointer, guidance_mutex_ guards the proxy and the logger. A route must be
 * followed before a demonstration or a route simulation can start.
 */
#include "libqeld/api/navigation.h"

#include <chrono>
#include <cstring>
#include <string>

#include "libqeld/api/alert_observer.h"
#include "libqeld/api/navigation_monitor_observer.h"
#include "libqeld/api/new_child.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/units.h"
#include "libqeld/nav/routing/route_path.h"
#include "libqeld/products/file.h"
#include "osal/osal_time.h"

namespace libqeld {
namespace api {

namespace {

using proxy::NavigationMonitorProxy;

// The steady clock does not jump when the system time is set. Its starting point is arbitrary, so
// only differences between two readings mean anything.
uint64_t SteadyMicroseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Atomic because the frame update loads the pointer while SetClockForTesting may replace it. It is
// never null: it starts at the steady clock, and the setter turns null back into it, so callers
// call through it without a test.
std::atomic<NavigationMonitor::Clock> g_clock{&SteadyMicroseconds};

// Integer division drops the fraction: 1999999 microseconds give 1 second. This reading does not
// go through g_clock, so a clock set for testing leaves the fix timestamps alone.
uint64_t NowSeconds() { return static_cast<uint64_t>(OsalTimeGetMicroseconds()) / 1000000u; }

}  // namespace

// The operation is exported only when the base construction succeeded; the first error is the one
// logged and returned.
ErrorType Navigation::Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) {
  ErrorType error_ck = ProxyManagedObject::Construct(parent, name);
  if (error_ck == kErrNone) error_ck = ExportOperation("CreateNavigationMonitor", &Navigation::CreateNavigationMonitor);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Both failures, an unreadable name and a child that could not be made, end in the same single
// reply, so the client gets one status whatever happens.
ErrorType Navigation::CreateNavigationMonitor(InputMessage* request) {
  libutils::VornString<> name;
  ErrorType error_ck = request->ReadIdentifier(&name);
  NavigationMonitor* monitor = nullptr;
  if (error_ck == kErrNone) error_ck = NewChild(&monitor, this, name);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return SendStatusMessage(error_ck, request);
}

uint64_t NavigationMonitor::Now() { return g_clock.load()(); }

void NavigationMonitor::SetClockForTesting(Clock clock) { g_clock.store(clock != nullptr ? clock : &SteadyMicroseconds); }

// Does nothing after Destruct, which has already cleared the followed route. It matters for a
// monitor destroyed without Destruct, which would otherwise stay in the route's listener list and
// keep its reference.
NavigationMonitor::~NavigationMonitor() { LeaveRoute(); }

// Each step runs only while error_ck is still kErrNone, so the first failure skips the rest and is
// what the caller sees. Steps already done are not undone here; Destruct does that, using the two
// registration flags and a null test on the proxy.
ErrorType NavigationMonitor::Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) {
  RootObject* root = Qeld::GetInstanceRoot();
  // Tested before the base class is constructed, because the data directory, the task queue and
  // both listener registrations further down come from the root.
  if (root == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  ErrorType error_ck = ProxyManagedObject::Construct(parent, name);
  if (error_ck == kErrNone) {
    // The proxy's snap engine reads the road maps routing uses.
    auto* guidance = new NavigationMonitorProxy();
    if (guidance == nullptr) {
      error_ck = kErrNoMemory;
    } else {
      // Without a graph manager the proxy simply gets no road maps, and construction goes on.
      if (map::LeafGraphManager::HasInstance()) {
        guidance->SetRoadMaps(map::LeafGraphManager::GetInstance()->GetMapManager());
      }
      error_ck = AdoptProxy(guidance);
    }
  }
  if (error_ck == kErrNone) error_ck = listeners_.Construct();
  if (error_ck == kErrNone) error_ck = logger_.Construct();
  // Static, so one table serves all monitors; a handler added to the class can be reached by
  // clients only once it has a row here or an ExportOperation call of its own.
  static const struct {
    const char* name;
    Handler handler;
  } kOperations[] = {
      {"FollowRoute", &NavigationMonitor::FollowRoute},
      {"StopFollowingRoute", &NavigationMonitor::StopFollowingRoute},
      {"UpdateToLocation", &NavigationMonitor::UpdateToLocation},
      {"DemonstrateRoute", &NavigationMonitor::DemonstrateRoute},
      {"StopRouteDemonstration", &NavigationMonitor::StopRouteDemonstration},
      {"PauseRouteDemonstration", &NavigationMonitor::PauseRouteDemonstration},
      {"ResumeRouteDemonstration", &NavigationMonitor::ResumeRouteDemonstration},
      {"ForwardRouteDemonstration", &NavigationMonitor::ForwardRouteDemonstration},
      {"RewindRouteDemonstration", &NavigationMonitor::RewindRouteDemonstration},
      {"CreateObserver", &NavigationMonitor::CreateObserver},
      {"CreateAlertObserver", &NavigationMonitor::CreateAlertObserver},
      {"StartNavigationLogger", &NavigationMonitor::StartNavigationLogger},
      {"StopNavigationLogger", &NavigationMonitor::StopNavigationLogger},
      {"SimulateLocationUpdate", &NavigationMonitor::SimulateLocationUpdate},
      {"StartRouteLocationUpdatesSimulation", &NavigationMonitor::StartRouteLocationUpdatesSimulation},
      {"StopRouteLocationUpdatesSimulation", &NavigationMonitor::StopRouteLocationUpdatesSimulation},
      {"SimulateRouteDetour", &NavigationMonitor::SimulateRouteDetour},
      {"UpdateRouteLocationUpdatesSimulationSpeedMultiplier",
       &NavigationMonitor::UpdateRouteLocationUpdatesSimulationSpeedMultiplier},
  };
  // After a failure the loop still runs to its end, but the test keeps it from exporting anything
  // more or overwriting the error.
  for (const auto& row : kOperations) {
    if (error_ck == kErrNone) error_ck = ExportOperation(row.name, row.handler);
  }
  if (error_ck == kErrNone) {
    // The two autopilot operations are exported outside the table because they take a second
    // handler, Redirect, and a row has room for only one.
    error_ck = ExportOperation("EnterAutopilotMode", &NavigationMonitor::EnterAutopilotMode, &NavigationMonitor::Redirect);
  }
  if (error_ck == kErrNone) {
    error_ck = ExportOperation("ExitAutopilotMode", &NavigationMonitor::ExitAutopilotMode, &NavigationMonitor::Redirect);
  }
  if (error_ck == kErrNone) {
    // The probe files stay inside the engine's data directory.
    logger_.rootDirectory.Assign(root->GetDataDirectory().c_str());
    SetQueue(root->GetTaskQueue());
    error_ck = root->RegisterDisplayLinkListener(this);
    // Remembers whether the registration took place, so that Destruct removes only what was really
    // added.
    frame_registered_ = error_ck == kErrNone;
  }
  if (error_ck == kErrNone) {
    products::ListenerRegistryInterface* products = root->GetProductListenerRegistry();
    if (products != nullptr) {
      // From here on Load and Unload may arrive. Their tasks use the proxy without a null test, so
      // this has to come after AdoptProxy.
      error_ck = products->RegisterListener(this);
      products_registered_ = error_ck == kErrNone;
    }
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The sources of new calls, frames and product events, are cut off first, then the proxy and the
// logger are stopped under their mutex, and the route is given up last. LeaveRoute runs after that
// lock is gone because it calls into the route.
void NavigationMonitor::Destruct() {
  ProxyManagedObject::Destruct();
  RootObject* root = Qeld::GetInstanceRoot();
  if (root != nullptr && frame_registered_) root->UnregisterDisplayLinkListener(this);
  // Cleared so that a second Destruct does not unregister again; products_registered_ is treated
  // the same way.
  frame_registered_ = false;
  if (root != nullptr && products_registered_) {
    products::ListenerRegistryInterface* products = root->GetProductListenerRegistry();
    if (products != nullptr) products->UnregisterListener(this);
  }
  products_registered_ = false;
  {
    std::lock_guard<std::mutex> hold(guidance_mutex_);
    // Null when Construct failed before the proxy was adopted.
    if (GetProxy() != nullptr) {
      GetProxy()->StopFollowingRoute();
      // The road maps go with the engine; the snap engine must not outlive
      // them.
      GetProxy()->Shutdown();
    }
    if (logger_.IsStarted()) logger_.Stop();
  }
  LeaveRoute();
}

// The pointer is taken and cleared in one locked step, so of two callers at the same time only one
// gets the route and releases it; the other finds null and returns. The calls into the route come
// after the lock, since ReceiveNotification takes state_mutex_ through GetFollowedRoute.
void NavigationMonitor::LeaveRoute() {
  Route* route = nullptr;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    route = followed_;
    followed_ = nullptr;
  }
  if (route == nullptr) return;
  // Unregistering comes before Release: the reference held here keeps the route alive during the
  // call, and after Release the pointer must not be used.
  const ErrorType error_ck = route->UnregisterListener(static_cast<RouteListener*>(this));
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  route->Release();
}

// Returns the pointer without adding a reference. It is borrowed from the reference FollowRoute
// took, so a caller must not release it.
Route* NavigationMonitor::GetFollowedRoute() {
  std::lock_guard<std::mutex> hold(state_mutex_);
  return followed_;
}

// Following a route.

ErrorType NavigationMonitor::FollowRoute(InputMessage* request) {
  {
    // One route at a time: until StopFollowingRoute has cleared the pointer, a further request is
    // refused before its path is even read.
    std::lock_guard<std::mutex> hold(state_mutex_);
    if (followed_ != nullptr) return SendStatusMessage(kErrNavMonitorAlreadyFollowingRoute, request);
  }
  libutils::VornString<> path;
  ErrorType error_ck = request->ReadInstancePath(&path);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return SendStatusMessage(error_ck, request);
  }
  RootObject* root = Qeld::GetInstanceRoot();
  // The reference added by the lookup becomes the monitor's own once the route is stored in
  // followed_, and LeaveRoute gives it back. Every failure path in between has to release it.
  AbstractManagedObject* object =
      root != nullptr ? root->FindAndAddRef(std::string(path.GetText(), path.GetByteLength())) : nullptr;
  // Only a route object can be followed; another kind is refused, not used.
  Route* route = object != nullptr ? dynamic_cast<Route*>(object) : nullptr;
  // Null has two causes here: no object under that path, or an object that is not a route. Only
  // the second holds a reference that must be returned. The client gets the same error for both.
  if (route == nullptr) {
    if (object != nullptr) object->Release();
    QELD_ERROR_LINE(kErrNavMonitorInvalidRoute);
    return SendStatusMessage(kErrNavMonitorInvalidRoute, request);
  }
  {
    // Stored before the listener is registered, because ReceiveNotification ignores a sender that
    // is not the followed route. In the other order the replay that the registration queues could
    // be dropped, and the proxy would never get the path.
    std::lock_guard<std::mutex> hold(state_mutex_);
    followed_ = route;
  }
  // The cast picks the RouteListener base of the monitor, which is also a listener of other kinds.
  // LeaveRoute must pass the same base pointer to unregister.
  error_ck = route->RegisterListener(static_cast<RouteListener*>(this));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    {
      // Undone by hand rather than with LeaveRoute, which would also unregister a listener that
      // was never registered.
      std::lock_guard<std::mutex> hold(state_mutex_);
      followed_ = nullptr;
    }
    route->Release();
    return SendStatusMessage(error_ck, request);
  }
  // After the route's own replay (queued by the registration): the
  // listeners hear of the route once the proxy follows its path.
  error_ck = PostHeld([this] {
    // Looked up again when the task runs: if the route was given up in the meantime, listeners
    // must not be told that it has started.
    Route* followed = GetFollowedRoute();
    if (followed != nullptr) Notify(MonitorSource::kFollowingStarted, followed);
    return true;
  });
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // This status says that the route was accepted. It does not wait for the task above or for the
  // route's path.
  return SendStatusMessage(kErrNone, request);
}

// The early test refuses a request when nothing is followed. Otherwise the reply comes from the
// task, so the client hears kErrNone only after the proxy has stopped and the route is released.
ErrorType NavigationMonitor::StopFollowingRoute(InputMessage* request) {
  if (GetFollowedRoute() == nullptr) return SendStatusMessage(kErrNavMonitorNotFollowingRoute, request);
  // Copied because the task runs after this handler has returned, when the request object may
  // already hold another line.
  const uint32_t number = request->GetRequestNumber();
  // The task answers when it has run on the GL thread.
  ErrorType error_ck = PostHeld([this, number] {
    // Tested again because two stop requests can both pass the first test before either task runs.
    // The first task then leaves the route and notifies; the second finds null, sends no second
    // kFollowingStopped and still answers kErrNone.
    const bool followed = GetFollowedRoute() != nullptr;
    {
      // The lock covers the proxy call alone and is released before LeaveRoute takes state_mutex_,
      // so the two mutexes are not nested here.
      std::lock_guard<std::mutex> hold(guidance_mutex_);
      GetProxy()->StopFollowingRoute();
    }
    LeaveRoute();
    if (followed) Notify(MonitorSource::kFollowingStopped, nullptr);
    SendStatusMessageForId(kErrNone, number);
    return true;
  });
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    // A task that was not posted will never answer, so the reply has to be sent here. On success
    // this handler must stay silent, or the client would get two replies.
    return SendStatusMessage(error_ck, request);
  }
  return kErrNone;
}

ErrorType NavigationMonitor::ReceiveNotification(const RouteNotification& notification) {
  // Drops what is still under way from a route that was followed earlier; its path must not
  // replace or stop the present one.
  if (notification.sender != GetFollowedRoute()) return kErrNone;
  std::lock_guard<std::mutex> hold(guidance_mutex_);
  // The end of a calculation carries the new path in data, and the proxy starts on it, so a
  // recalculated route passes through here again. When the route is about to be cleared, the proxy
  // must let go of the old path first. Other types are ignored.
  if (notification.type == kRouteNotificationTypeCalculationEnded) {
    const ErrorType error_ck =
        GetProxy()->StartFollowingRoute(static_cast<nav::routing::RoutePath*>(notification.data));
    // A refusal by the proxy is only logged. The route that sent the notification gets kErrNone
    // either way.
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  } else if (notification.type == kRouteNotificationTypeWillClearRoute) {
    GetProxy()->StopFollowingRoute();
  }
  return kErrNone;
}

ErrorType NavigationMonitor::GetCurrentRouteSegment(nav::routing::RouteSegmentIterator* out) {
  std::lock_guard<std::mutex> hold(guidance_mutex_);
  NavigationMonitorProxy* p = GetProxy();
  // Not found means that no path is being followed; out is then left as it was. A path whose
  // current segment is not known yet still counts as found.
  if (p == nullptr || p->GetRoutePath() == nullptr) return kErrNotFound;
  // The end marker while no segment is known.
  *out = p->GetCurrentSegment() != nullptr ? p->GetCurrentSegment() : p->GetRoutePath()->Zero();
  return kErrNone;
}

// Listeners and the frame.

ErrorType NavigationMonitor::RegisterMonitorListener(MonitorSource::Listener* listener) {
  ErrorType error_ck = listeners_.RegisterListener(listener);
  if (error_ck != kErrNone) return error_ck;
  // Brings a listener that registers late up to date. The task holds a bare pointer, which is why
  // ReplayState goes through NotifyIfListed: a listener unregistered before the task runs is not
  // called.
  error_ck = PostHeld([this, listener] {
    ReplayState(listener);
    return true;
  });
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType NavigationMonitor::UnregisterMonitorListener(MonitorSource::Listener* listener) {
  return listeners_.UnregisterListener(listener);
}

// Tells one listener the present state in the order a live run would have, the route first and
// then what depends on it. The other listeners already know and are not called.
void NavigationMonitor::ReplayState(MonitorSource::Listener* listener) {
  // The payloads are locals of this method, so a listener may use the data pointer only during the
  // call and must copy what it wants to keep. The cast is there because the notification holds a
  // plain void pointer.
  auto tell = [this, listener](int32_t type, const void* data) {
    listeners_.NotifyIfListed(listener, MonitorSource::Notification{static_cast<MonitorSource*>(this), type, const_cast<void*>(data)});
  };
  // Fetched before guidance_mutex_ is locked, so that state_mutex_ is already free again by then.
  Route* followed = GetFollowedRoute();
  std::lock_guard<std::mutex> hold(guidance_mutex_);
  NavigationMonitorProxy* p = GetProxy();
  if (followed != nullptr) {
    tell(MonitorSource::kFollowingStarted, followed);
    if (p->IsDemonstrating()) tell(MonitorSource::kDemonstrationStarted, nullptr);
    if (p->IsDemonstrationPaused()) tell(MonitorSource::kDemonstrationPaused, nullptr);
    // There is a followed route without a path while its calculation has not ended. The listener
    // then hears of the route alone, and Update reports instruction and segment later.
    if (p->GetRoutePath() != nullptr) {
      const InstructionChange instruction{p->GetRoutePath(), p->GetCurrentInstruction()};
      tell(MonitorSource::kRouteInstructionChanged, &instruction);
      const SegmentChange segment{p->GetRoutePath(), p->GetCurrentSegment() != nullptr
                                                         ? p->GetCurrentSegment()
                                                         : p->GetRoutePath()->Zero()};
      tell(MonitorSource::kRouteSegmentChanged, &segment);
    }
  }
  if (p->GetSnapEngine() != nullptr && p->GetSnapEngine()->HasValidLocation()) {
    MonitorUpdate update;
    update.speed = p->GetSpeed();
    std::memcpy(update.position, p->GetPosition(), sizeof update.position);
    update.course = p->GetHeading();
    // The replay sends zeros for compass and accuracy along with a fixed mask; the proxy's own
    // values for these follow with the next kUpdate from Update.
    update.compassHeading = 0.0f;
    update.compassAccuracy = 0.0f;
    update.horizontalAccuracy = 0.0f;
    update.changeMask = 0x580043;
    tell(MonitorSource::kUpdate, &update);
  }
  // Sent even when no route is followed. The mask lists the fields that have a value now, where
  // Update passes the bits that changed in that frame.
  StatisticsChange statistics;
  statistics.statistics = &p->GetStatistics();
  p->GetStatistics().GetAvailableFields(&statistics.changeMask);
  tell(MonitorSource::kStatistics, &statistics);
  // Zero means that there is no advice to repeat.
  if (p->GetAdviceState() != 0) {
    AdviceChange advice;
    advice.advice = p->GetAdviceState();
    tell(MonitorSource::kAdvice, &advice);
  }
}

// Runs once per frame. Notify is called with guidance_mutex_ held, and std::mutex is not
// recursive, so code reached from it on this thread must not lock that mutex again, as GetSpeed or
// GetHeading would.
ErrorType NavigationMonitor::Update() {
  const uint64_t now = g_clock.load()();
  std::lock_guard<std::mutex> hold(guidance_mutex_);
  NavigationMonitorProxy* p = GetProxy();
  if (p == nullptr) return kErrNone;
  uint32_t mask = 0;
  uint32_t advice = 0;
  // Moves the proxy on to the given time and reports through mask what changed and through advice
  // what is to be announced. Everything below only translates these two values, so a frame with
  // both at zero notifies nobody.
  const ErrorType error_ck = p->Animate(&mask, &advice, now);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if ((mask & NavigationMonitorProxy::kUpdateBits) != 0) {
    MonitorUpdate update;
    update.speed = p->GetSpeed();
    std::memcpy(update.position, p->GetPosition(), sizeof update.position);
    update.course = p->GetHeading();
    update.compassHeading = p->GetCompassHeading();
    update.compassAccuracy = p->GetCompassAccuracy();
    update.horizontalAccuracy = p->GetAccuracy();
    update.tunnelMode = p->IsInTunnel() ? 1 : 0;
    update.gpsSignalLost = p->IsGpsSignalLost() ? 1 : 0;
    // The whole mask is passed on, not just the update bits, so a listener has to test for the
    // bits it cares about.
    update.changeMask = mask;
    Notify(MonitorSource::kUpdate, &update);
  }
  // The instruction and segment tests sit inside this branch, so they are reached only when the
  // mask has a bit of kStatisticsChanged. Listeners therefore get the statistics first, then the
  // instruction, then the segment.
  if ((mask & NavigationMonitorProxy::kStatisticsChanged) != 0) {
    StatisticsChange statistics;
    statistics.statistics = &p->GetStatistics();
    statistics.changeMask = mask;
    Notify(MonitorSource::kStatistics, &statistics);
    if ((mask & NavigationMonitorProxy::kInstruction) != 0 && p->GetRoutePath() != nullptr) {
      const InstructionChange instruction{p->GetRoutePath(), p->GetCurrentInstruction()};
      Notify(MonitorSource::kRouteInstructionChanged, &instruction);
    }
    if ((mask & NavigationMonitorProxy::kSegment) != 0 && p->GetRoutePath() != nullptr) {
      const SegmentChange segment{p->GetRoutePath(), p->GetCurrentSegment()};
      Notify(MonitorSource::kRouteSegmentChanged, &segment);
    }
  }
  if (advice != 0) {
    AdviceChange change;
    change.advice = advice;
    Notify(MonitorSource::kAdvice, &change);
  }
  return kErrNone;
}

ErrorType NavigationMonitor::PostMapEvent(products::File* file, bool loaded) {
  // Files of other product types, and a null file, are no error; they just do not concern the snap
  // engine.
  if (file == nullptr || file->GetProductType() != products::kProductTypeMap) return kErrNone;
  // The task keeps the id and not the file pointer, since the file may be gone by the time the
  // task runs, above all on unload.
  const uint16_t map_id = file->GetProductId();
  const ErrorType error_ck = PostHeld([this, map_id, loaded] {
    std::lock_guard<std::mutex> hold(guidance_mutex_);
    if (loaded) {
      GetProxy()->OnMapLoaded(map_id);
    } else {
      GetProxy()->OnMapUnloaded(map_id);
    }
    return true;
  });
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType NavigationMonitor::Load(products::File* file) { return PostMapEvent(file, true); }

ErrorType NavigationMonitor::Unload(products::File* file) { return PostMapEvent(file, false); }

// Position input.

ErrorType NavigationMonitor::UpdateToLocation(InputMessage* request) {
  // Expects nine comma-separated numbers in square brackets, with an optional tenth for the
  // timestamp. Reading stops at the first error, and no fix reaches the proxy unless the closing
  // bracket was there too.
  float values[9] = {};
  ErrorType status = request->ReadChar('[');
  for (int i = 0; i < 9 && status == kErrNone; ++i) {
    if (i > 0) status = request->ReadChar(',');
    if (status == kErrNone) status = request->ReadFloat(&values[i]);
  }
  uint64_t timestamp = 0;
  bool stamped = false;
  // A missing comma is no error; it means that no timestamp was sent. After nine values the next
  // byte is then the closing bracket, which is read below, so a failed ReadChar must not consume
  // anything.
  if (status == kErrNone && request->ReadChar(',') == kErrNone) {
    status = request->ReadUint64(&timestamp);
    stamped = status == kErrNone;
  }
  if (status == kErrNone) status = request->ReadChar(']');
  map::units::Point2D point{};
  // Only the first two values are converted to map units; the other seven go into the fix as they
  // were sent.
  if (status == kErrNone) status = map::units::Convert(map::WgsPoint2D{values[0], values[1]}, &point);
  if (status != kErrNone) {
    QELD_ERROR_LINE(status);
    return SendStatusMessage(status, request);
  }
  nav::LocationData fix;
  fix.x = point.x;
  fix.y = point.y;
  fix.horizontalAccuracy = values[2];
  fix.altitude = values[3];
  fix.verticalAccuracy = values[4];
  fix.speed = values[5];
  fix.courseOverGround = values[6];
  fix.compassHeading = values[7];
  fix.compassAccuracy = values[8];
  // The flag decides, not the value, so a timestamp of 0 that the client really sent is kept and
  // not replaced by the present time.
  fix.timestamp = stamped ? timestamp : NowSeconds();
  // One lock spans the proxy and the logger, so the logger cannot be stopped between the test and
  // the write, and fixes are logged in the order the proxy receives them.
  std::lock_guard<std::mutex> hold(guidance_mutex_);
  GetProxy()->UpdateToLocation(fix);
  if (logger_.IsStarted()) {
    const ErrorType logger_status = logger_.ReceiveLocation(fix);
    // A fix that could not be logged does not fail the request: the proxy has already taken it.
    if (logger_status != kErrNone) QELD_ERROR_LINE(logger_status);
  }
  return SendStatusMessage(kErrNone, request);
}

// Demonstration.

ErrorType NavigationMonitor::AnswerWithNotification(ErrorType status, int32_t type, InputMessage* request) {
  // Listeners are told only about a change the proxy accepted; its refusal goes to the client
  // alone. The notification is posted and not sent directly, so the reply does not wait for it.
  if (status == kErrNone) {
    const ErrorType error_ck = PostHeld([this, type] {
      Notify(type, nullptr);
      return true;
    });
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return SendStatusMessage(status, request);
}

ErrorType NavigationMonitor::DemonstrateRoute(InputMessage* request) {
  if (GetFollowedRoute() == nullptr) return SendStatusMessage(kErrNavMonitorNotFollowingRoute, request);
  bool paused = false;
  float multiplier = 1.0f;
  ErrorType status = kErrNone;
  // The dictionary is optional. Without it the demonstration starts running, at a multiplier of 1.
  if (request->ReadChar('{') == kErrNone) {
    for (;;) {
      libutils::VornString<> key;
      // No identifier ends the loop without an error, so both an empty dictionary and a comma
      // before the closing brace are accepted. In {paused:true,} the comma starts another round,
      // no key is found, and the brace is then read below.
      if (request->ReadIdentifier(&key) != kErrNone) break;
      status = request->ReadChar(':');
      if (status == kErrNone && key.Compare(libutils::VornString<>("paused")) == 0) {
        status = request->ReadBoolean(&paused);
      } else if (status == kErrNone && key.Compare(libutils::VornString<>("speed_multiplier")) == 0) {
        status = request->ReadFloat(&multiplier);
      }
      // Another key is passed over without its value.
      if (status != kErrNone || request->ReadChar(',') != kErrNone) break;
    }
    if (status == kErrNone) status = request->ReadChar('}');
  }
  if (status == kErrNone) {
    // Locked only now, when parsing is over, and released before the reply is sent.
    std::lock_guard<std::mutex> hold(guidance_mutex_);
    status = GetProxy()->StartRouteDemonstration(paused, multiplier);
  }
  if (status != kErrNone) {
    QELD_ERROR_LINE(status);
    return SendStatusMessage(status, request);
  }
  return AnswerWithNotification(status, MonitorSource::kDemonstrationStarted, request);
}

// The proxy acts first and its status decides the rest: if it refuses, no kDemonstrationEnded goes
// out. Pause and resume follow the same pattern with their own notification.
ErrorType NavigationMonitor::StopRouteDemonstration(InputMessage* request) {
  if (GetFollowedRoute() == nullptr) return SendStatusMessage(kErrNavMonitorNotFollowingRoute, request);
  const ErrorType status = CallUnderGuidance([](auto* proxy) { return proxy->StopRouteDemonstration(); });
  return AnswerWithNotification(status, MonitorSource::kDemonstrationEnded, request);
}

ErrorType NavigationMonitor::PauseRouteDemonstration(InputMessage* request) {
  if (GetFollowedRoute() == nullptr) return SendStatusMessage(kErrNavMonitorNotFollowingRoute, request);
  const ErrorType status = CallUnderGuidance([](auto* proxy) { return proxy->PauseRouteDemonstration(); });
  return AnswerWithNotification(status, MonitorSource::kDemonstrationPaused, request);
}

ErrorType NavigationMonitor::ResumeRouteDemonstration(InputMessage* request) {
  if (GetFollowedRoute() == nullptr) return SendStatusMessage(kErrNavMonitorNotFollowingRoute, request);
  const ErrorType status = CallUnderGuidance([](auto* proxy) { return proxy->ResumeRouteDemonstration(); });
  return AnswerWithNotification(status, MonitorSource::kDemonstrationResumed, request);
}

// Shared by forward and rewind, which differ only in the flag. The move runs as a posted task, and
// the client gets the proxy's own status from there; no listener is notified by this method.
ErrorType NavigationMonitor::MoveDemonstration(InputMessage* request, bool forward) {
  if (GetFollowedRoute() == nullptr) return SendStatusMessage(kErrNavMonitorNotFollowingRoute, request);
  float distance = 0.0f;
  ErrorType status = request->ReadFloat(&distance);
  if (status != kErrNone) {
    QELD_ERROR_LINE(status);
    return SendStatusMessage(status, request);
  }
  const uint32_t number = request->GetRequestNumber();
  status = PostHeld([this, number, distance, forward] {
    ErrorType moved = kErrNone;
    {
      // The inner block frees the mutex before the reply goes out.
      std::lock_guard<std::mutex> hold(guidance_mutex_);
      moved = forward ? GetProxy()->ForwardRouteDemonstration(distance)
                      : GetProxy()->RewindRouteDemonstration(distance);
    }
    SendStatusMessageForId(moved, number);
    return true;
  });
  if (status != kErrNone) {
    QELD_ERROR_LINE(status);
    return SendStatusMessage(status, request);
  }
  return kErrNone;
}

ErrorType NavigationMonitor::ForwardRouteDemonstration(InputMessage* request) { return MoveDemonstration(request, true); }

ErrorType NavigationMonitor::RewindRouteDemonstration(InputMessage* request) { return MoveDemonstration(request, false); }

// Observers.

void NavigationMonitor::SetInstructionVisibilityCount(uint32_t count) {
  // Update and ReplayState hand out these statistics under the same mutex, so the count must not
  // change while they do.
  std::lock_guard<std::mutex> hold(guidance_mutex_);
  GetProxy()->GetStatistics().instructionVisibilityCount = count;
}

ErrorType NavigationMonitor::CreateObserver(InputMessage* request) {
  libutils::VornString<> name;
  ErrorType status = request->ReadIdentifier(&name);
  NavigationMonitorObserver* observer = nullptr;
  if (status == kErrNone) status = NewChild(&observer, this, name);
  // Stays 0 when the request names no count, and it is set on the monitor all the same. If one
  // observer is created with 3 and the next without a dictionary, the monitor ends up with 0.
  uint32_t count = 0;
  if (status == kErrNone && request->ReadChar('{') == kErrNone) {
    for (;;) {
      libutils::VornString<> key;
      if (request->ReadIdentifier(&key) != kErrNone) break;
      status = request->ReadChar(':');
      if (status == kErrNone) {
        // A key other than this one fails the whole request, unlike in DemonstrateRoute, where an
        // unknown key alone sets no error.
        status = key.Compare(libutils::VornString<>("instruction_visibility_count")) == 0
                     ? request->ReadUint32(&count)
                     : kErrInvalidDictionaryKey;
      }
      if (status != kErrNone || request->ReadChar(',') != kErrNone) break;
    }
    if (status == kErrNone) status = request->ReadChar('}');
    // The cleanup belongs inside the dictionary branch: this point is reached only after NewChild
    // has succeeded, so observer is not null. A failure before that has no child to remove.
    if (status != kErrNone) {
      // A refused dictionary leaves no observer behind.
      observer->Destruct();
      observer->Withdraw();
      observer->ReleaseParentReference();
    }
  }
  if (status != kErrNone) {
    QELD_ERROR_LINE(status);
    return SendStatusMessage(status, request);
  }
  // The count belongs to the monitor: the last observer created sets it.
  SetInstructionVisibilityCount(count);
  return SendStatusMessage(kErrNone, request);
}

ErrorType NavigationMonitor::CreateAlertObserver(InputMessage* request) {
  libutils::VornString<> name;
  ErrorType status = request->ReadIdentifier(&name);
  AlertObserver* observer = nullptr;
  if (status == kErrNone) status = NewChild(&observer, this, name);
  if (status != kErrNone) QELD_ERROR_LINE(status);
  return SendStatusMessage(status, request);
}

// The GPS probe logger.

ErrorType NavigationMonitor::StartNavigationLogger(InputMessage* request) {
  // Held from the first test to Start, so two start requests cannot both find the logger stopped,
  // and no fix is logged while the settings are half changed.
  std::lock_guard<std::mutex> hold(guidance_mutex_);
  if (logger_.IsStarted()) return SendStatusMessage(kErrNavigationLoggerAlreadyStarted, request);
  libutils::VornString<> texts[4];
  ErrorType status = request->ReadChar('[');
  for (int i = 0; i < 4 && status == kErrNone; ++i) {
    if (i > 0) status = request->ReadChar(',');
    if (status == kErrNone) status = request->ReadString(&texts[i]);
  }
  // Wider than the number read, so that -1 can mean "not given" without taking away any value a
  // client may send: 4294967295 stays distinct from it.
  int64_t interval = -1;
  int64_t size = -1;
  // The two numbers are optional, and the size can only follow an interval. With four strings and
  // then 60, the interval becomes 60, no further comma is found and the size stays -1.
  if (status == kErrNone && request->ReadChar(',') == kErrNone) {
    uint32_t value = 0;
    // An unreadable number keeps the logger's value.
    if (request->ReadUint32(&value) == kErrNone) interval = value;
    if (request->ReadChar(',') == kErrNone && request->ReadUint32(&value) == kErrNone) size = value;
  }
  if (status == kErrNone) status = request->ReadChar(']');
  if (status == kErrNone) {
    logger_.headerComment.Assign(texts[0].GetText());
    logger_.workingDirectory.Assign(texts[1].GetText());
    logger_.uploadDirectory.Assign(texts[2].GetText());
    logger_.extraText.Assign(texts[3].GetText());
    // The settings must be in place before Start, which works from them. A refused interval skips
    // both the size and the start.
    status = logger_.SetMinIntervalSeconds(interval);
    if (status == kErrNone) status = logger_.SetMaxFileSize(size);
  }
  // Both directories must lie inside the data directory (the logger's
  // root); anything else is refused with kErrArgument.
  if (status == kErrNone) status = logger_.Start();
  if (status != kErrNone) QELD_ERROR_LINE(status);
  return SendStatusMessage(status, request);
}

ErrorType NavigationMonitor::StopNavigationLogger(InputMessage* request) {
  std::lock_guard<std::mutex> hold(guidance_mutex_);
  if (!logger_.IsStarted()) return SendStatusMessage(kErrNavigationLoggerNotStarted, request);
  const ErrorType stopped = logger_.Stop();
  // An error while stopping is logged only; the client is told kErrNone once the logger was found
  // running and Stop was called.
  if (stopped != kErrNone) QELD_ERROR_LINE(stopped);
  return SendStatusMessage(kErrNone, request);
}

// Simulation.

ErrorType NavigationMonitor::SimulateLocationUpdate(InputMessage* request) {
  // Taken before the defaults are read, so that heading, speed and the simulated update all belong
  // to the same state of the proxy.
  std::lock_guard<std::mutex> hold(guidance_mutex_);
  NavigationMonitorProxy* p = GetProxy();
  // A key that the client leaves out keeps the present value: a request with only a speed goes on
  // in the current heading.
  float orientation = p->GetHeading();
  float speed = p->GetSpeed();
  float displacement = 0.0f;
  ErrorType status = kErrNone;
  if (request->ReadChar('{') == kErrNone) {
    for (;;) {
      libutils::VornString<> key;
      if (request->ReadIdentifier(&key) != kErrNone) break;
      status = request->ReadChar(':');
      if (status == kErrNone) {
        if (key.Compare(libutils::VornString<>("orientation")) == 0) {
          status = request->ReadFloat(&orientation);
        } else if (key.Compare(libutils::VornString<>("speed")) == 0) {
          status = request->ReadFloat(&speed);
        } else if (key.Compare(libutils::VornString<>("displacement")) == 0) {
          status = request->ReadFloat(&displacement);
        } else {
          status = kErrInvalidDictionaryKey;
        }
      }
      if (status != kErrNone || request->ReadChar(',') != kErrNone) break;
    }
  }
  if (status == kErrNone) status = p->SimulateLocationUpdate(orientation, speed, NowSeconds());
  if (status != kErrNone) QELD_ERROR_LINE(status);
  return SendStatusMessage(status, request);
}

ErrorType NavigationMonitor::StartRouteLocationUpdatesSimulation(InputMessage* request) {
  if (GetFollowedRoute() == nullptr) return SendStatusMessage(kErrNavMonitorNotFollowingRoute, request);
  // Used when the dictionary or its key is left out. The multiplier is only parsed here; whether
  // it is acceptable is for the proxy to say, through its status.
  float multiplier = 1.0f;
  ErrorType status = kErrNone;
  if (request->ReadChar('{') == kErrNone) {
    for (;;) {
      libutils::VornString<> key;
      if (request->ReadIdentifier(&key) != kErrNone) break;
      status = request->ReadChar(':');
      if (status == kErrNone && key.Compare(libutils::VornString<>("speed_multiplier")) == 0) {
        status = request->ReadFloat(&multiplier);
      }
      if (status != kErrNone || request->ReadChar(',') != kErrNone) break;
    }
    if (status == kErrNone) status = request->ReadChar('}');
  }
  if (status == kErrNone) {
    std::lock_guard<std::mutex> hold(guidance_mutex_);
    status = GetProxy()->StartRouteLocationUpdatesSimulation(multiplier);
  }
  if (status != kErrNone) QELD_ERROR_LINE(status);
  return SendStatusMessage(status, request);
}

ErrorType NavigationMonitor::StopRouteLocationUpdatesSimulation(InputMessage* request) {
  return AnswerProxyCall(request, [](auto* proxy) { return proxy->StopRouteLocationUpdatesSimulation(); });
}

ErrorType NavigationMonitor::SimulateRouteDetour(InputMessage* request) {
  return AnswerProxyCall(request, [](auto* proxy) { return proxy->SimulateRouteDetour(); });
}

// Takes a bare number, not a dictionary. The 0 it starts from never reaches the proxy, because a
// number that cannot be read skips the call.
ErrorType NavigationMonitor::UpdateRouteLocationUpdatesSimulationSpeedMultiplier(InputMessage* request) {
  float multiplier = 0.0f;
  ErrorType status = request->ReadFloat(&multiplier);
  if (status == kErrNone) {
    std::lock_guard<std::mutex> hold(guidance_mutex_);
    status = GetProxy()->UpdateRouteLocationUpdatesSimulationSpeedMultiplier(multiplier);
  }
  if (status != kErrNone) QELD_ERROR_LINE(status);
  return SendStatusMessage(status, request);
}

ErrorType NavigationMonitor::EnterAutopilotMode(InputMessage* request) {
  return AnswerProxyCall(request, [](auto* proxy) { return proxy->EnterAutopilotMode(); });
}

ErrorType NavigationMonitor::ExitAutopilotMode(InputMessage* request) {
  return AnswerProxyCall(request, [](auto* proxy) { return proxy->ExitAutopilotMode(); });
}

// The location supplier, from the proxy's current values.

ErrorType NavigationMonitor::GetDirectionVector(float out[3]) {
  std::lock_guard<std::mutex> hold(guidance_mutex_);
  NavigationMonitorProxy* p = GetProxy();
  if (p == nullptr || !p->HasDirection()) {
    // Written with memcpy because the bit pattern itself is wanted; an ordinary conversion would
    // store a number near 2.1 billion. Read as an IEEE 754 float it is a NaN, exponent all ones
    // and fraction not zero, so it compares unequal even to itself. Callers should go by the
    // return value.
    const uint32_t unknown = 0x7FFFFFFFu;
    std::memcpy(&out[0], &unknown, sizeof unknown);
    std::memcpy(&out[1], &unknown, sizeof unknown);
    out[2] = 0.0f;
    return kErrNotFound;
  }
  out[0] = static_cast<float>(p->GetDirection()[0]);
  out[1] = static_cast<float>(p->GetDirection()[1]);
  // The third component is 0 in both outcomes, since the proxy's direction is used in two
  // dimensions only.
  out[2] = 0.0f;
  return kErrNone;
}

ErrorType NavigationMonitor::GetHeading(float* out) {
  std::lock_guard<std::mutex> hold(guidance_mutex_);
  NavigationMonitorProxy* p = GetProxy();
  // Without a direction the caller's value is left untouched, so it must look at the result before
  // using it.
  if (p == nullptr || !p->HasDirection()) return kErrNotFound;
  *out = p->GetHeading();
  return kErrNone;
}

ErrorType NavigationMonitor::GetSpeed(float* out) {
  std::lock_guard<std::mutex> hold(guidance_mutex_);
  *out = GetProxy() != nullptr ? GetProxy()->GetSpeed() : 0.0f;
  // Unlike the other getters this one does not fail: with no proxy the speed is 0, which a caller
  // cannot tell from standing still.
  return kErrNone;
}

ErrorType NavigationMonitor::GetPosition(int32_t out[3]) {
  std::lock_guard<std::mutex> hold(guidance_mutex_);
  NavigationMonitorProxy* p = GetProxy();
  // The tests run from left to right and each protects the next. A snap engine that has no valid
  // location yet counts as not found, and out is not written.
  if (p == nullptr || p->GetSnapEngine() == nullptr || !p->GetSnapEngine()->HasValidLocation()) return kErrNotFound;
  for (int i = 0; i < 3; ++i) out[i] = static_cast<int32_t>(p->GetPosition()[i]);
  return kErrNone;
}

ErrorType NavigationMonitor::GetActiveSnappedRoad(map::SnapCandidate* out, bool* forward) {
  std::lock_guard<std::mutex> hold(guidance_mutex_);
  NavigationMonitorProxy* p = GetProxy();
  // With a snap engine present its own result is passed through. Without one, neither out nor
  // forward is written.
  return p != nullptr && p->GetSnapEngine() != nullptr ? p->GetSnapEngine()->GetActiveSnappedRoad(out, forward)
                                                       : kErrNotFound;
}

bool NavigationMonitor::IsSnappedToRoute() {
  std::lock_guard<std::mutex> hold(guidance_mutex_);
  // False also covers a missing proxy or snap engine, so it does not prove that the position has
  // left the route. IsSnappedToRoad answers in the same way.
  return GetProxy() != nullptr && GetProxy()->GetSnapEngine() != nullptr && GetProxy()->GetSnapEngine()->IsOnRoute();
}

bool NavigationMonitor::IsSnappedToRoad() {
  std::lock_guard<std::mutex> hold(guidance_mutex_);
  return GetProxy() != nullptr && GetProxy()->GetSnapEngine() != nullptr &&
         GetProxy()->GetSnapEngine()->IsSnappedToRoad();
}

}  // namespace api
}  // namespace libqeld
