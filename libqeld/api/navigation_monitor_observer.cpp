/*
 * Streams a monitor's travel statistics and advice to a client as dictionary messages. Start
 * registers the observer with its parent monitor and leaves the request unanswered; the monitor's
 * notifications then pass through ReceiveNotification to one of the two Notify methods, which send
 * data under the number of that Start request. Stop unregisters and finally answers the Start
 * request as well as its own. The state mutex guards observed_, which tells whether the observer
 * is started, while start_request_ is shared with the notifying threads without that mutex.
 */
#include "libqeld/api/navigation_monitor_observer.h"

#include <cstdio>

#include "libqeld/api/managed_attribute.h"
#include "libqeld/api/navigation.h"
#include "libqeld/api/route_instruction_item_identifier.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

namespace {

constexpr const char* kTraceChannel = "MonitorObserver";
using libcommon::parsing::kParseDone;
using nav::monitor::TravelStatistics;

// Writes ",key:" (no comma before the first entry).
int PutKey(OutputMessage* message, bool* first, const char* key) {
  int status = kParseDone;
  // The first flag is cleared even when the comma could not be written; that does no harm, because
  // a failed status stops the callers from writing more.
  if (!*first) status = message->PutChar(',');
  *first = false;
  if (status == kParseDone) status = message->PutDictionaryKey(key);
  return status;
}

}  // namespace

NavigationMonitorObserver::~NavigationMonitorObserver() = default;

// A parent that is null or no NavigationMonitor gives kErrArgument before the base is constructed.
// Each later step runs only if the one before it succeeded, so the logged error is that of the
// first failure.
ErrorType NavigationMonitorObserver::Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) {
  monitor_ = dynamic_cast<NavigationMonitor*>(parent);
  ErrorType error_ck = monitor_ != nullptr ? ProxyManagedObject::Construct(parent, name) : kErrArgument;
  if (error_ck == kErrNone) error_ck = ExportOperation("Start", &NavigationMonitorObserver::Start);
  if (error_ck == kErrNone) error_ck = ExportOperation("Stop", &NavigationMonitorObserver::Stop);
  if (error_ck == kErrNone) error_ck = ExportOperation("Destroy", &NavigationMonitorObserver::Destroy);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The pointer is taken and cleared under the state mutex, but the monitor is called after the
// mutex is released. Unlike Stop, this sends no closing reply for a pending Start request; it only
// forgets the number.
void NavigationMonitorObserver::Destruct() {
  ProxyManagedObject::Destruct();
  NavigationMonitor* observed = nullptr;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    observed = observed_;
    observed_ = nullptr;
  }
  if (observed != nullptr) observed->UnregisterMonitorListener(this);
  start_request_.store(kNoRequest);
}

// Success returns without a reply, because the request stays open as the address for the data
// messages until Stop answers it. A second Start is refused while observed_ is set, which includes
// the time after a failed registration.
ErrorType NavigationMonitorObserver::Start(InputMessage* request) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  if (observed_ != nullptr) return SendStatusMessage(kErrNavMonitorObserverAlreadyStarted, request);
  observed_ = monitor_;
  // The number first: the replay may come before this thread goes on.
  start_request_.store(request->GetRequestNumber());
  const ErrorType error_ck = monitor_->RegisterMonitorListener(this);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    // A registration whose replay could not be queued stays; "Stop" ends it.
    start_request_.store(kNoRequest);
    return SendStatusMessage(error_ck, request);
  }
  return kErrNone;
}

ErrorType NavigationMonitorObserver::Stop(InputMessage* request) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  if (observed_ == nullptr) return SendStatusMessage(kErrNavMonitorObserverNotStarted, request);
  // Unregistering comes first: if it fails, observed_ and the request number are kept, so the
  // observer still counts as started and Stop can be called again.
  ErrorType status = observed_->UnregisterMonitorListener(this);
  if (status != kErrNone) {
    QELD_ERROR_LINE(status);
    return SendStatusMessage(status, request);
  }
  // The exchange reads and clears the number in one step, so the Start request gets its closing
  // reply once and a later Notify sends nothing. If Start had failed, the number is already
  // kNoRequest and only Stop is answered.
  const uint32_t number = start_request_.exchange(kNoRequest);
  observed_ = nullptr;
  if (number != kNoRequest) {
    status = SendStatusMessageForId(kErrNone, number);
    if (status != kErrNone) QELD_ERROR_LINE(status);
  }
  return SendStatusMessage(status, request);
}

// Runs under the monitor's listener lock. Start and Stop call the monitor while holding the state
// mutex, so taking that mutex here would reverse the lock order and could deadlock.
ErrorType NavigationMonitorObserver::ReceiveNotification(const MonitorSource::Notification& notification) {
  ErrorType notify_status = kErrNone;
  switch (notification.type) {
    case MonitorSource::kFollowingStopped: {
      // When following stops, the client gets the values of freshly constructed statistics for the
      // entries in kRouteStoppedMask, in place of the last ones of the route.
      TravelStatistics cleared;
      notify_status = cleared.Construct();
      if (notify_status == kErrNone) notify_status = Notify(cleared, kRouteStoppedMask);
      break;
    }
    case MonitorSource::kDemonstrationEnded:
      QELD_TRACE(kTraceChannel, "Observed kNavMonitorNotificationRouteDemonstrationEnded");
      break;
    case MonitorSource::kStatistics: {
      QELD_TRACE(kTraceChannel, "Observed kNavMonitorNotificationTypeStatistics");
      const auto* change = static_cast<const StatisticsChange*>(notification.data);
      if (change != nullptr && change->statistics != nullptr) {
        notify_status = Notify(*change->statistics, change->changeMask);
      }
      break;
    }
    case MonitorSource::kAdvice: {
      QELD_TRACE(kTraceChannel, "Observed kNavMonitorNotificationTypeAdvice");
      const auto* change = static_cast<const AdviceChange*>(notification.data);
      if (change != nullptr) notify_status = Notify(change->advice);
      break;
    }
    default:
      break;
  }
  // A failed send is logged and goes no further; the monitor is told kErrNone.
  if (notify_status != kErrNone) QELD_ERROR_LINE(notify_status);
  return kErrNone;
}

// Writes only the entries whose bit is set in mask, as one dictionary. The status is carried from
// step to step: after the first failed write the remaining steps do nothing, and the message is
// deleted at the end. Until it is handed to SendMessage, each way out has to delete it.
ErrorType NavigationMonitorObserver::Notify(const TravelStatistics& s, uint32_t mask) {
  const uint32_t number = start_request_.load();
  if (number == kNoRequest) return kErrNone;
  OutputMessage* message = CreateDataHeader(number);
  if (message == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  bool first = true;
  int status = message->PutChar('{');
  auto put_float = [&](uint32_t bit, const char* key, float value) {
    if (status != kParseDone || (mask & bit) == 0) return;
    status = PutKey(message, &first, key);
    if (status == kParseDone) status = message->PutFloat(value);
  };
  auto put_text = [&](uint32_t bit, const char* key, const libutils::VornString<>& value) {
    if (status != kParseDone || (mask & bit) == 0) return;
    status = PutKey(message, &first, key);
    if (status == kParseDone) status = message->PutString(value);
  };
  auto put_flag = [&](uint32_t bit, const char* key, bool value) {
    if (status != kParseDone || (mask & bit) == 0) return;
    status = PutKey(message, &first, key);
    if (status == kParseDone) status = message->PutRaw(value ? "yes" : "no");
  };
  put_float(TravelStatistics::kTravelledDistance, "travelled_distance", s.travelledDistance);
  put_float(TravelStatistics::kDistanceToDestination, "distance_to_destination", s.distanceToDestination);
  put_float(TravelStatistics::kDistanceToInstruction, "distance_to_instruction", s.distanceToInstruction);
  put_float(TravelStatistics::kTravelledTime, "travelled_time", s.travelledTime);
  put_float(TravelStatistics::kTimeToDestination, "time_to_destination", s.timeToDestination);
  put_float(TravelStatistics::kTimeToInstruction, "time_to_instruction", s.timeToInstruction);
  put_text(TravelStatistics::kCurrentStreetName, "current_street_name", s.currentStreetName);
  put_text(TravelStatistics::kDestinationStreetName, "destination_street_name", s.destinationStreetName);
  put_text(TravelStatistics::kRouteInstruction, "route_instruction", s.routeInstruction);
  if (status == kParseDone && (mask & TravelStatistics::kRouteInstruction) != 0) {
    status = PutKey(message, &first, "route_instruction_id");
    RouteInstructionItemIdentifier identifier;
    // The identifier holds whole hundredths of the position, cut off rather than rounded: 12.5
    // becomes 1250. Zero, negative and NaN positions fail the comparison and give 0, which keeps
    // them out of the unsigned cast.
    const float position = s.routeInstructionPosition * 100.0f;
    identifier.SetPosition(position > 0.0f ? static_cast<uint32_t>(position) : 0u);
    if (status == kParseDone) status = identifier.Write(message) == kErrNone ? kParseDone : libcommon::parsing::kParseNoMemory;
  }
  if (status == kParseDone && (mask & TravelStatistics::kTurnNumber) != 0) {
    status = PutKey(message, &first, "turn_number");
    if (status == kParseDone) status = message->PutInt32(s.turnNumber);
  }
  put_text(TravelStatistics::kLaneInfo, "lane_info", s.laneInfo);
  put_float(TravelStatistics::kSpeed, "speed", s.speed);
  put_float(TravelStatistics::kLegalSpeedLimit, "legal_speed_limit", s.legalSpeedLimit);
  // The list goes out under the same bit as the instruction text. The count is written even for an
  // empty list, as 0; with two entries it is 2, followed by instruction_1, instruction_distance_1,
  // instruction_2 and instruction_distance_2.
  if (status == kParseDone && (mask & TravelStatistics::kRouteInstruction) != 0) {
    status = PutKey(message, &first, "instruction_visibility_count");
    if (status == kParseDone) status = message->PutUint32(s.nextInstructions.Count());
    uint32_t k = 1;
    for (auto* entry = s.nextInstructions.First(); status == kParseDone && entry != s.nextInstructions.Zero();
         entry = entry->next, ++k) {
      // The longer key needs 21 characters, up to 10 digits and the closing zero, 32 bytes in all,
      // so 40 is enough for any 32-bit k.
      char key[40];
      std::snprintf(key, sizeof key, "instruction_%u", k);
      status = PutKey(message, &first, key);
      if (status == kParseDone) status = message->PutString(entry->element.name);
      std::snprintf(key, sizeof key, "instruction_distance_%u", k);
      if (status == kParseDone) status = PutKey(message, &first, key);
      if (status == kParseDone) status = message->PutFloat(entry->element.distance);
    }
  }
  put_flag(TravelStatistics::kTunnel, "tunnel", s.tunnel);
  put_flag(TravelStatistics::kGpsSignalLost, "gps_signal_lost", s.gpsSignalLost);
  // The first flag is still set only when no key was put, for example with a mask of 0; the
  // message then holds just its opening brace and is dropped.
  if (status == kParseDone && first) {
    // Nothing this client shows changed.
    delete message;
    return kErrNone;
  }
  if (status == kParseDone) status = message->PutRaw("}\n");
  if (status != kParseDone) {
    delete message;
    const ErrorType error_ck = PutResult(status);
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return SendMessage(message);
}

// Both flags are written whichever of them changed, so the client can replace its former advice as
// a whole. With only kUTurn set, uturn_recommended is yes and rerouting_recommended is no.
ErrorType NavigationMonitorObserver::Notify(uint32_t advice) {
  const uint32_t number = start_request_.load();
  if (number == kNoRequest) return kErrNone;
  OutputMessage* message = CreateDataHeader(number);
  if (message == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  int status = message->PutRaw("{");
  if (status == kParseDone) status = message->PutDictionaryKey("uturn_recommended");
  if (status == kParseDone) status = message->PutRaw((advice & AdviceChange::kUTurn) != 0 ? "yes" : "no");
  if (status == kParseDone) status = message->PutRaw(",");
  if (status == kParseDone) status = message->PutDictionaryKey("rerouting_recommended");
  if (status == kParseDone) status = message->PutRaw((advice & AdviceChange::kRerouting) != 0 ? "yes" : "no");
  if (status == kParseDone) status = message->PutRaw("}\n");
  return SendWritten(message, status);
}

}  // namespace api
}  // namespace libqeld
