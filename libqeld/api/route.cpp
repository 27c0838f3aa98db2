/*
 * Runs the client's route requests through the proxy and tells listeners when a path appears or is
 * about to go. "Calculate", "ReRoute" and "InitFromRouteAlternative" store the request's number as
 * pending and start the proxy; its progress and finished callbacks then send data lines and the
 * final answer under that number. One calculation may be pending at a time, and a "Clear" during
 * it is answered when it finishes. The state mutex guards the pending numbers and the held
 * waypoints, profile and monitor. Listeners must hear of the coming clear before the proxy drops
 * or replaces a path they may be reading.
 */
#include "libqeld/api/route.h"

#include <strings.h>

#include <string>

#include "libcommon/parsing/parse_status.h"
#include "libqeld/api/new_child.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/api/roadbook.h"
#include "libqeld/api/routing.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/nav/routing/route_path.h"

namespace libqeld {
namespace api {

using libcommon::parsing::kParseDone;
using nav::routing::RoutePath;
using nav::routing::RouteSegmentIterator;

namespace {

// The object under the client-named path with a reference for the caller;
// null when none.
AbstractManagedObject* FindNamed(const libutils::VornString<>& path) {
  RootObject* root = Qeld::GetInstanceRoot();
  // The text is passed with its byte length, so the name does not depend on a terminator.
  return root != nullptr ? root->FindAndAddRef(std::string(path.GetText(), path.GetByteLength())) : nullptr;
}

// Compares the whole text with case: "From" is not the key "from". The profile modes below are
// compared without case.
bool Is(const libutils::VornString<>& text, const char* word) {
  return std::string(text.GetText(), text.GetByteLength()) == word;
}

// Gives back one reference and clears the pointer, so a second call on the same slot does nothing.
template <class T>
void Drop(T** object) {
  if (*object != nullptr) (*object)->Release();
  *object = nullptr;
}

}  // namespace

// Gives back references still held if Destruct did not run; after Destruct the four pointers are
// null and nothing is released twice.
Route::~Route() {
  Held held{origin_, destination_, profile_, monitor_};
  ReleaseHeld(&held);
}

ErrorType Route::Construct(Itinerary* itinerary, const libutils::VornString<>& name,
                           const libutils::VornString<>* text) {
  ErrorType error_ck = ProxyManagedObject::Construct(itinerary, name);
  if (error_ck == kErrNone) error_ck = RouteListenerList::Construct();
  if (error_ck == kErrNone) error_ck = source_listeners_.Construct();
  RootObject* root = Qeld::GetInstanceRoot();
  // The root supplies the task queue, so a route cannot be built without one.
  if (error_ck == kErrNone && root == nullptr) error_ck = kErrNotInitialized;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  itinerary_ = itinerary;
  SetQueue(root->GetTaskQueue());
  static const struct {
    const char* name;
    Handler handler;
    bool redirected;
  } kOperations[] = {
      {"Calculate", &Route::Calculate, true},
      {"Clear", &Route::Clear, true},
      {"Destroy", &Route::DestroyHandler, true},
      {"GetTotalDistanceAndTime", &Route::GetTotalDistanceAndTime, true},
      {"CreateRoadbook", &Route::CreateRoadbook, false},
      {"InitFromRouteAlternative", &Route::InitFromRouteAlternative, true},
      {"ReRoute", &Route::ReRoute, true},
  };
  for (const auto& row : kOperations) {
    // "CreateRoadbook" is the one row exported without Redirect. Its handler also takes no state
    // mutex.
    error_ck = ExportOperation(row.name, row.handler, row.redirected ? &ProxyManagedObject::Redirect : nullptr);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  error_ck = GetProxy()->SetText(text != nullptr ? text->GetText() : nullptr);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The order matters: refuse new work, let listeners go, stop the proxy, then answer the waiting
// requests and release the held objects.
void Route::Destruct() {
  ProxyManagedObject::Destruct();
  {
    // First: a request task that runs from now on starts no work in the
    // proxy, so the clear below has it to itself.
    std::lock_guard<std::mutex> hold(state_mutex_);
    // Calculate, Clear, ReRoute and InitFromRouteAlternative test this flag under the same mutex,
    // so once it is set they answer kErrNotConstructed.
    destructed_ = true;
    // The path goes with the clear below: whoever follows it (a navigation
    // monitor keeps pointers into its segments) lets go of it first.
    if (GetRoutePath() != nullptr) Notify(kRouteNotificationTypeWillClearRoute, nullptr);
  }
  // Called with the state mutex free. The progress and finished callbacks take that mutex, so
  // waiting for a job while holding it could block both sides.
  if (GetProxy() != nullptr) GetProxy()->ClearAndWait();
  std::lock_guard<std::mutex> hold(state_mutex_);
  itinerary_ = nullptr;
  // The finished notification of a cancelled job may never be delivered
  // now: every request still waiting gets its answer here.
  if (pending_clear_ != kNone) SendStatusMessageForId(kErrNone, static_cast<uint32_t>(pending_clear_));
  pending_clear_ = kNone;
  // Same answers and order as in OnRouteCalculationFinished: the clear succeeds, the calculation
  // counts as cancelled. With the numbers reset, a late finished callback finds nothing pending
  // and sends no second answer.
  if (IsPending()) AnswerPending(kErrRoutingCancelled);
  Held held{origin_, destination_, profile_, monitor_};
  ReleaseHeld(&held);
  origin_ = destination_ = nullptr;
  profile_ = nullptr;
  monitor_ = nullptr;
}

RoutePath* Route::GetRoutePath() { return GetProxy() != nullptr ? GetProxy()->GetRoutePath() : nullptr; }

// Held monitors are kept as managed objects, because that is the type whose references are
// counted; the interface is looked up by a cast when needed. Null gives null.
RouteMonitorInterface* Route::MonitorOf(AbstractManagedObject* object) const {
  return object != nullptr ? dynamic_cast<RouteMonitorInterface*>(object) : nullptr;
}

void Route::ReleaseHeld(Held* held) {
  Drop(&held->origin);
  Drop(&held->destination);
  Drop(&held->profile);
  Drop(&held->monitor);
}

// Takes over the caller's references, so the caller must not release them afterwards. An object
// that is in both the old and the new set stays alive through its new reference when the old one
// is released.
void Route::ReplaceHeld(const Held& held) {
  Held old{origin_, destination_, profile_, monitor_};
  origin_ = held.origin;
  destination_ = held.destination;
  profile_ = held.profile;
  monitor_ = held.monitor;
  ReleaseHeld(&old);
}

void Route::Notify(RouteNotificationType type, void* data) {
  RouteNotification notification{this, type, data};
  NotifyListeners(notification);
  // Source listeners hear only that a path is ready or about to go. Started, failed and cleared
  // notifications stop at the route listeners.
  if (type == kRouteNotificationTypeCalculationEnded || type == kRouteNotificationTypeWillClearRoute) {
    source_listeners_.NotifyListeners(RouteSource::Notification{static_cast<RouteSource*>(this), type, data});
  }
}

ErrorType Route::RegisterRouteListener(RouteSource::Listener* listener) {
  ErrorType error_ck = source_listeners_.RegisterListener(listener);
  if (error_ck != kErrNone) return error_ck;
  // The listener is looked up again when the replay runs.
  return PostHeld([this, listener] {
    RoutePath* path = GetRoutePath();
    if (path != nullptr) {
      source_listeners_.NotifyIfListed(
          listener, RouteSource::Notification{static_cast<RouteSource*>(this), RouteSource::kCalculationEnded, path});
    }
    return true;
  });
}

ErrorType Route::UnregisterRouteListener(RouteSource::Listener* listener) {
  return source_listeners_.UnregisterListener(listener);
}

void Route::NotifyIfRegistered(RouteListener* listener, RouteNotificationType type, void* data) {
  RouteNotification notification{this, type, data};
  // The lookup and the call share one guard, so the listener cannot be taken off the list between
  // them.
  Guard hold(*this);
  if (list_.Find(listener) != nullptr) listener->ReceiveNotification(notification);
}

ErrorType Route::OnListenerRegistered(RouteListener* listener) {
  // The listener is looked up again when the replay runs.
  return PostHeld([this, listener] {
    RoutePath* path = GetRoutePath();
    // Sent to this listener alone; the others had the notification when the path was calculated.
    // This is how a roadbook started after the calculation gets its list.
    if (path != nullptr) NotifyIfRegistered(listener, kRouteNotificationTypeCalculationEnded, path);
    return true;
  });
}

// Answers the pending request at most once: the number is cleared before sending, and a call with
// nothing pending does nothing. A failed send is logged, as there is no request left to report it
// to.
void Route::AnswerPending(ErrorType status) {
  if (!IsPending()) return;
  const uint32_t number = static_cast<uint32_t>(pending_calculation_);
  pending_calculation_ = kNone;
  if (SendStatusMessageForId(status, number) != kErrNone) QELD_ERROR_LINE(kErrBadStream);
}

// Reads a dictionary in any key order. The outputs are written only on success, when the
// references in the result pass to the caller; on failure those gathered so far are released and
// the outputs stay as they were.
ErrorType Route::LoadCalculationParameters(InputMessage* request, Held* out, uint32_t* alternatives,
                                           bool* synchronous) {
  Held held;
  uint32_t count = 0;
  bool sync = false;
  ErrorType error_ck = request->ReadChar('{');
  // A closing brace straight away ends the reading: "{}" skips the loop and fails below with
  // kErrRoutingMissingDestination.
  bool more = error_ck == kErrNone && request->ReadChar('}') != kErrNone;
  while (error_ck == kErrNone && more) {
    libutils::VornString<> key;
    error_ck = request->ReadIdentifier(&key);
    if (error_ck == kErrNone) error_ck = request->ReadChar(':');
    if (error_ck != kErrNone) break;
    libutils::VornString<> value;
    if (Is(key, "from") || Is(key, "to")) {
      error_ck = request->ReadIdentifier(&value);
      if (error_ck != kErrNone) break;
      Waypoint* waypoint = itinerary_ != nullptr ? itinerary_->FindWaypoint(value) : nullptr;
      Waypoint** slot = Is(key, "from") ? &held.origin : &held.destination;
      if (waypoint == nullptr) {
        error_ck = Is(key, "from") ? kErrRoutingInvalidStartWaypoint : kErrRoutingInvalidDestinationWaypoint;
        break;
      }
      // The lookup's result is given its own reference here, unlike the objects from FindNamed,
      // which arrive with one. It is added before the slot is dropped, so naming the same waypoint
      // twice cannot free it.
      waypoint->AddRef();
      Drop(slot);
      *slot = waypoint;
    } else if (Is(key, "profile")) {
      error_ck = request->ReadInstancePath(&value);
      if (error_ck != kErrNone) break;
      AbstractManagedObject* object = FindNamed(value);
      RouteProfile* profile = object != nullptr ? dynamic_cast<RouteProfile*>(object) : nullptr;
      if (profile == nullptr) {
        // An object of the wrong type still came with a reference, which has to be given back
        // before leaving.
        if (object != nullptr) object->Release();
        error_ck = kErrRoutingInvalidProfile;
        break;
      }
      // A repeated key replaces the earlier value, whose reference is released here.
      Drop(&held.profile);
      held.profile = profile;
    } else if (Is(key, "monitor")) {
      error_ck = request->ReadInstancePath(&value);
      if (error_ck != kErrNone) break;
      AbstractManagedObject* object = FindNamed(value);
      if (MonitorOf(object) == nullptr) {
        if (object != nullptr) object->Release();
        error_ck = kErrRoutingInvalidMonitor;
        break;
      }
      Drop(&held.monitor);
      held.monitor = object;
    } else if (Is(key, "alternatives")) {
      error_ck = request->ReadUint32(&count);
    } else if (Is(key, "synchronous")) {
      error_ck = request->ReadBoolean(&sync);
    } else {
      error_ck = kErrInvalidDictionaryKey;
    }
    if (error_ck != kErrNone) break;
    // A comma leads to the next key; anything else must be the closing brace, or the request
    // fails.
    if (request->ReadChar(',') == kErrNone) continue;
    error_ck = request->ReadChar('}');
    more = false;
  }
  if (error_ck == kErrNone) {
    if (held.destination == nullptr) {
      error_ck = kErrRoutingMissingDestination;
    } else if (held.origin == nullptr && held.monitor == nullptr) {
      error_ck = kErrRoutingMissingOrigin;
    } else if (held.profile == nullptr) {
      error_ck = kErrRoutingMissingProfile;
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    ReleaseHeld(&held);
    return error_ck;
  }
  *out = held;
  *alternatives = count;
  *synchronous = sync;
  return kErrNone;
}

// Success sends nothing here; the answer follows from OnRouteCalculationFinished. A refused or
// failed start is answered at once.
ErrorType Route::Calculate(InputMessage* request) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  if (destructed_) return SendStatusMessage(kErrNotConstructed, request);
  if (IsPending()) return SendStatusMessage(kErrOperationAlreadyInProgress, request);
  Held held;
  uint32_t alternatives = 0;
  bool synchronous = false;
  ErrorType error_ck = LoadCalculationParameters(request, &held, &alternatives, &synchronous);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return SendStatusMessage(error_ck, request);
  }
  // Done only after the whole request was read, so a faulty request leaves the earlier waypoints,
  // profile and monitor in place.
  ReplaceHeld(held);
  alternatives_ = alternatives;
  synchronous_ = synchronous;
  last_progress_ = 0;
  // In place before the proxy starts, since the callbacks ignore a route with nothing pending. The
  // state mutex, held until the return, keeps progress and finish from reading it earlier.
  pending_calculation_ = request->GetRequestNumber();
  // Before the proxy call, which may replace the old path: listeners such as a roadbook stop
  // reading it here.
  if (GetRoutePath() != nullptr) Notify(kRouteNotificationTypeWillClearRoute, nullptr);
  RouteMonitorInterface* monitor = MonitorOf(monitor_);
  error_ck = GetProxy()->Calculate(this, monitor != nullptr ? monitor->GetLocationSupplier() : nullptr, &alternatives_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    pending_calculation_ = kNone;
    return SendStatusMessage(error_ck, request);
  }
  return kErrNone;
}

// Expects the state mutex to be held. The first notification makes listeners let go while the path
// still exists; the second tells them it is gone.
ErrorType Route::ClearRoute() {
  if (GetRoutePath() == nullptr) {
    QELD_ERROR_LINE(kErrRoutingNoRouteCalculated);
    return kErrRoutingNoRouteCalculated;
  }
  Notify(kRouteNotificationTypeWillClearRoute, nullptr);
  GetProxy()->Clear();
  Notify(kRouteNotificationTypeRouteCleared, nullptr);
  return kErrNone;
}

ErrorType Route::Clear(InputMessage* request) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  if (destructed_) return SendStatusMessage(kErrNotConstructed, request);
  if (pending_clear_ != kNone) return SendStatusMessage(kErrOperationAlreadyInProgress, request);
  // With no calculation pending the route is cleared and answered on the spot, with an error if
  // there is no path.
  if (!IsPending()) return SendStatusMessage(ClearRoute(), request);
  // Calculation 12 followed by "Clear" 13 gives two answers once the job ends: kErrNone for 13,
  // then kErrRoutingCancelled for 12.
  pending_clear_ = request->GetRequestNumber();
  ErrorType error_ck = GetProxy()->Clear();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    pending_clear_ = kNone;
    return SendStatusMessage(error_ck, request);
  }
  return kErrNone;
}

ErrorType Route::DestroyHandler(InputMessage* request) {
  {
    // The lock ends with this block because Destruct takes the same mutex, and std::mutex cannot
    // be locked twice by one thread.
    std::lock_guard<std::mutex> hold(state_mutex_);
    if (IsPending()) return SendStatusMessage(kErrOperationInProgress, request);
  }
  return Destroy(request);
}

ErrorType Route::GetTotalDistanceAndTime(InputMessage* request) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  RoutePath* path = destructed_ ? nullptr : GetRoutePath();
  if (path == nullptr) return SendStatusMessage(kErrRoutingNoRouteFound, request);
  OutputMessage* message = CreateStatusPrefix(kErrNone, request);
  if (message == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return SendStatusMessage(kErrNoMemory, request);
  }
  int status = message->PutFloat(path->length);
  if (status == kParseDone) status = message->PutChar(',');
  if (status == kParseDone) status = message->PutFloat(path->duration);
  if (status == kParseDone) status = message->PutChar('\n');
  ErrorType error_ck = PutResult(status);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    // The message belongs to this method until SendMessage, so a failed write has to delete it
    // before the error is answered.
    delete message;
    return SendStatusMessage(error_ck, request);
  }
  return SendMessage(message);
}

ErrorType Route::CreateRoadbook(InputMessage* request) {
  libutils::VornString<> name;
  ErrorType error_ck = request->ReadIdentifier(&name);
  Roadbook* roadbook = nullptr;
  // The child is only created here; it sends no list until its own "Start" arrives.
  if (error_ck == kErrNone) error_ck = NewChild(&roadbook, this, name);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return SendStatusMessage(error_ck, request);
}

ErrorType Route::InitFromRouteAlternative(InputMessage* request) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  if (destructed_) return SendStatusMessage(kErrNotConstructed, request);
  if (IsPending()) return SendStatusMessage(kErrOperationAlreadyInProgress, request);
  libutils::VornString<> path_text;
  uint32_t index = 0;
  Route* other = nullptr;
  ErrorType error_ck = request->ReadInstancePath(&path_text);
  if (error_ck == kErrNone) {
    AbstractManagedObject* object = FindNamed(path_text);
    other = object != nullptr ? dynamic_cast<Route*>(object) : nullptr;
    // The route itself is refused, among other reasons because its state mutex is already held and
    // would be locked a second time below.
    if (other == nullptr || other == this) {
      if (object != nullptr) object->Release();
      other = nullptr;
      error_ck = kErrRoutingInvalidRoute;
    }
  }
  if (error_ck == kErrNone) error_ck = request->ReadChar(',');
  if (error_ck == kErrNone) error_ck = request->ReadUint32(&index);
  // Zero is refused before the other route is asked for an alternative.
  if (error_ck == kErrNone && index == 0) error_ck = kErrRoutingInvalidAlternativeCount;
  RoutePath* taken = nullptr;
  Held held;
  if (error_ck == kErrNone) {
    std::lock_guard<std::mutex> other_hold(other->state_mutex_);
    taken = other->destructed_ ? nullptr : other->GetProxy()->GetRouteAlternative(index);
    if (taken == nullptr) {
      error_ck = kErrRoutingNoRouteFound;
    } else {
      // Copied under the other route's lock, which keeps it from replacing its objects meanwhile.
      // The added references make this route an owner in its own right, so either route can later
      // release its set.
      held = Held{other->origin_, other->destination_, other->profile_, other->monitor_};
      if (held.origin != nullptr) held.origin->AddRef();
      if (held.destination != nullptr) held.destination->AddRef();
      if (held.profile != nullptr) held.profile->AddRef();
      if (held.monitor != nullptr) held.monitor->AddRef();
    }
  }
  // The other route's lock has already been released at this point. This may be the last
  // reference, and the mutex would go with the object.
  if (other != nullptr) other->Release();
  if (error_ck == kErrNone) {
    last_progress_ = 0;
    // From here it runs like "Calculate": the number is stored, listeners let go of the old path,
    // and the finished callback sends the answer.
    pending_calculation_ = request->GetRequestNumber();
    if (GetRoutePath() != nullptr) Notify(kRouteNotificationTypeWillClearRoute, nullptr);
    ReplaceHeld(held);
    // The proxy owns the taken route from here, whatever it answers.
    error_ck = GetProxy()->CalculateAlternative(taken);
    if (error_ck == kErrNone) return kErrNone;
    pending_calculation_ = kNone;
  }
  QELD_ERROR_LINE(error_ck);
  // A failure at any step after the pending check empties the held objects, also when the request
  // could not be read. GetOrigin and GetDestination then answer kErrNotFound. "Calculate" differs:
  // it keeps the old set if reading fails.
  ReplaceHeld(Held());
  return SendStatusMessage(error_ck, request);
}

ErrorType Route::ReRoute(InputMessage* request) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  if (destructed_) return SendStatusMessage(kErrNotConstructed, request);
  if (IsPending()) return SendStatusMessage(kErrOperationAlreadyInProgress, request);
  RoutePath* path = GetRoutePath();
  // Rerouting starts from an existing path; without one the client is told to calculate first.
  if (path == nullptr) return SendStatusMessage(kErrReRoutingCallCalculate, request);
  libutils::VornString<> path_text;
  ErrorType error_ck = request->ReadInstancePath(&path_text);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return SendStatusMessage(error_ck, request);
  }
  AbstractManagedObject* object = FindNamed(path_text);
  RouteMonitorInterface* monitor = MonitorOf(object);
  if (monitor == nullptr) {
    if (object != nullptr) object->Release();
    QELD_ERROR_LINE(kErrRoutingInvalidMonitor);
    return SendStatusMessage(kErrRoutingInvalidMonitor, request);
  }
  last_progress_ = 0;
  pending_calculation_ = request->GetRequestNumber();
  Drop(&monitor_);
  // Takes over the reference that FindNamed returned, so none is added.
  monitor_ = object;
  RouteSegmentIterator position = nullptr;
  // Asked before the will-clear notification, which makes the monitor drop its pointers into the
  // segments. Without a current segment the path's end marker is passed instead.
  if (monitor->GetCurrentRouteSegment(&position) != kErrNone || position == nullptr) position = path->Zero();
  Notify(kRouteNotificationTypeWillClearRoute, nullptr);
  error_ck = GetProxy()->ReRoute(this, monitor->GetLocationSupplier(), &position);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    // The proxy may still have its path after a failed start. Listeners gave it up at the
    // notification above, so it is announced again; a roadbook that sent "{}" then lists it anew.
    RoutePath* kept = GetRoutePath();
    if (kept != nullptr) Notify(kRouteNotificationTypeCalculationEnded, kept);
    pending_calculation_ = kNone;
    return SendStatusMessage(error_ck, request);
  }
  return kErrNone;
}

// Takes no state mutex, unlike the other two callbacks, and leaves the pending request as it is.
ErrorType Route::OnRouteCalculationStarted() {
  Notify(kRouteNotificationTypeCalculationStarted, nullptr);
  return kErrNone;
}

// Must not be called from inside a proxy call made by the request handlers: they hold the state
// mutex, which this method locks.
ErrorType Route::OnRouteCalculationProgress(const libutils::VornString<>& label, uint32_t percent) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  // Only a changed percentage is sent. The last value starts at 0, so the reports 0, 5, 5, 10
  // produce lines for 5 and 10.
  if (!IsPending() || percent == last_progress_) return kErrNone;
  last_progress_ = percent;
  OutputMessage* message = CreateDataHeader(static_cast<uint32_t>(pending_calculation_));
  if (message == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  int status = message->PutChar('{');
  if (status == kParseDone) status = message->PutDictionaryKey(label);
  if (status == kParseDone) status = message->PutUint32(percent);
  if (status == kParseDone) status = message->PutRaw("}\n");
  return SendWritten(message, status);
}

// The number is passed in because the caller has already cleared the pending one. On an error the
// caller answers the request with that error instead.
ErrorType Route::SendRouteCalculatedStatusMessage(uint32_t number) {
  RoutePath* path = GetRoutePath();
  if (path == nullptr) return kErrRoutingNoRouteFound;
  OutputMessage* message = CreateStatusPrefixForId(kErrNone, number);
  if (message == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  int status = message->PutChar('{');
  if (status == kParseDone) status = message->PutDictionaryKey("total_distance");
  if (status == kParseDone) status = message->PutFloat(path->length);
  if (status == kParseDone) status = message->PutRaw(",total_time:");
  if (status == kParseDone) status = message->PutFloat(path->duration);
  if (status == kParseDone) status = message->PutRaw(",crosses_tolls:");
  if (status == kParseDone) status = message->PutBoolean(path->usesTollRoad != 0);
  if (status == kParseDone) status = message->PutRaw(",crosses_motorways:");
  if (status == kParseDone) status = message->PutBoolean(path->usesFormOfWay1 != 0);
  if (status == kParseDone) status = message->PutRaw(",crosses_ferries:");
  if (status == kParseDone) status = message->PutBoolean(path->routeFlag != 0);
  if (status == kParseDone) status = message->PutRaw(",num_alternatives:");
  if (status == kParseDone) status = message->PutUint32(GetProxy()->GetRouteAlternativesCount());
  if (status == kParseDone) status = message->PutRaw(",route_name:");
  if (status == kParseDone) status = message->PutString(path->routeName);
  if (status == kParseDone) status = message->PutRaw("}\n");
  return SendWritten(message, status);
}

// Ends the pending request in one of three ways: cancelled, failed or calculated. It returns
// kErrNone in each case, since the result goes to the client and not to the caller.
ErrorType Route::OnRouteCalculationFinished(ErrorType status) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  // Destruct answered it already.
  if (!IsPending()) return kErrNone;
  // A waiting "Clear" wins over the job's own result, so even a job that succeeded is answered as
  // cancelled. The failed notification is not sent on this branch.
  if (status == kErrRoutingCancelled || pending_clear_ != kNone) {
    // A job that ended before it saw the cancellation left a route: it goes
    // as "Clear" would take it.
    if (status == kErrNone) ClearRoute();
    if (pending_clear_ != kNone) SendStatusMessageForId(kErrNone, static_cast<uint32_t>(pending_clear_));
    pending_clear_ = kNone;
    AnswerPending(kErrRoutingCancelled);
    return kErrNone;
  }
  pending_clear_ = kNone;
  if (status != kErrNone) {
    Notify(kRouteNotificationTypeCalculationFailed, nullptr);
    AnswerPending(status);
    return kErrNone;
  }
  RoutePath* path = GetRoutePath();
  // Sent before the client's answer, so a roadbook may already be posting its load when the
  // summary line goes out.
  if (path != nullptr) Notify(kRouteNotificationTypeCalculationEnded, path);
  const uint32_t number = static_cast<uint32_t>(pending_calculation_);
  pending_calculation_ = kNone;
  ErrorType error_ck = SendRouteCalculatedStatusMessage(number);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    // A job that reports success but leaves no path ends here with kErrRoutingNoRouteFound, so the
    // client still gets an answer.
    SendStatusMessageForId(error_ck, number);
  }
  return kErrNone;
}

namespace {

// A held waypoint's current location in map units (z 0).
ErrorType WaypointPosition(const Waypoint* waypoint, nav::SupplierPosition* out) {
  if (waypoint == nullptr) return kErrNotFound;
  map::units::Point2D point;
  if (waypoint->GetLocation().ToPoint2D(&point) != kErrNone) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  *out = nav::SupplierPosition{point.x, point.y, 0};
  return kErrNone;
}

}  // namespace

// Answers kErrNotFound for a route calculated from a monitor without "from". It reads the held
// waypoint without locking the state mutex, which Calculate holds while it calls the proxy.
ErrorType Route::GetOrigin(nav::SupplierPosition* out) { return WaypointPosition(origin_, out); }

ErrorType Route::GetDestination(nav::SupplierPosition* out) { return WaypointPosition(destination_, out); }

ErrorType Route::GetProfile(int32_t* out) {
  if (profile_ == nullptr) return kErrNotFound;
  static const struct {
    const char* name;
    int32_t mode;
  } kModes[] = {{"Fastest", kProfileFastest}, {"Shortest", kProfileShortest}, {"Pedestrian", kProfilePedestrian}};
  const libutils::VornString<>& mode = profile_->GetMode();
  for (const auto& row : kModes) {
    // Case is ignored, so "fastest" matches "Fastest". The null test comes first because
    // strcasecmp must not be given a null pointer.
    if (mode.GetText() != nullptr && strcasecmp(mode.GetText(), row.name) == 0) {
      *out = row.mode;
      return kErrNone;
    }
  }
  // A mode outside the table is an error and leaves the output unwritten; no default is chosen.
  return kErrNotFound;
}

ErrorType Route::GetAvoidFlags(uint8_t* out) {
  // A bit is set for what the profile does not allow: 1 tolls, 2 motorways, 4 ferries. With tolls
  // and ferries off the result is 1 + 4 = 5; without a profile it is 0, so nothing is avoided.
  uint8_t flags = 0;
  if (profile_ != nullptr) {
    if (!profile_->GetToll()) flags |= 1;
    if (!profile_->GetMotorways()) flags |= 2;
    if (!profile_->GetFerry()) flags |= 4;
  }
  *out = flags;
  return kErrNone;
}

}  // namespace api
}  // namespace libqeld
