/*
 * Streams a route's instructions to the client by following the route's notifications. "Start"
 * creates the loading thread and registers with the route; a calculation-ended notification then
 * posts a load, which sends the count and the instructions one by one. A will-clear notification
 * or a stop cancels the load and waits for it, because the load reads the route's path through a
 * bare pointer. A stop therefore has a fixed order: unregister, cancel, delete the thread.
 */
#include "libqeld/api/roadbook.h"

#include "libcommon/parsing/parse_status.h"
#include "libqeld/api/managed_attribute.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/route_instruction_item_identifier.h"
#include "libqeld/debug/debug_trace.h"

namespace libqeld {
namespace api {

using libcommon::parsing::kParseDone;
using nav::routing::RouteInstruction;
using nav::routing::RoutePath;

// RunStopTask sets the pointer to null after its own delete, so this does nothing once a stop has
// run.
Roadbook::~Roadbook() { delete thread_; }

ErrorType Roadbook::Construct(Route* route, const libutils::VornString<>& name) {
  if (route_ != nullptr) return kErrAlreadyConstructed;
  if (route == nullptr) return kErrArgument;
  ErrorType error_ck = ProxyManagedObject::Construct(route, name);
  if (error_ck == kErrNone) error_ck = ExportOperation("Destroy", &Roadbook::DestroyHandler);
  if (error_ck == kErrNone) error_ck = ExportOperation("Start", &Roadbook::Start);
  if (error_ck == kErrNone) error_ck = ExportOperation("Stop", &Roadbook::Stop);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  SetQueue(route->GetQueue());
  // Set last: until then "Start" is answered with kErrNotConstructed, so a half-built roadbook
  // cannot register with the route.
  route_ = route;
  return kErrNone;
}

void Roadbook::Destruct() {
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    // Must come before the route is forgotten, since the stop unregisters through route_. A stop
    // task still in the queue later finds no thread and no pending number, and does nothing.
    RunStopTask();
    route_ = nullptr;
  }
  ProxyManagedObject::Destruct();
}

// Success sends no status reply: the data lines sent under this request's number are the answer. A
// status goes out only when the start is refused or fails.
ErrorType Roadbook::Start(InputMessage* request) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  if (route_ == nullptr) return SendStatusMessage(kErrNotConstructed, request);
  if (thread_ != nullptr) return SendStatusMessage(kErrRoadbookAlreadyStarted, request);
  if (stop_request_ != kNone) return SendStatusMessage(kErrOperationAlreadyInProgress, request);
  // Only a route instruction identifier carries a position along the route;
  // anything else (or nothing) starts at the first instruction.
  float start = 0.0f;
  ItemIdentifier* identifier = nullptr;
  if (ItemIdentifier::GetObject(request, &identifier) == kErrNone) {
    const auto* instruction = dynamic_cast<RouteInstructionItemIdentifier*>(identifier);
    // The identifier holds hundredths of the path's distance unit, as SendRouteInstruction writes
    // them: position 123450 starts the list at 1234.5.
    if (instruction != nullptr) start = static_cast<float>(instruction->GetPosition()) / 100.0f;
  }
  delete identifier;
  // Stored before registering, because a notification may post a load as soon as the listener is
  // known.
  start_distance_.store(start);
  threading::TaskThread* thread = new threading::TaskThread();
  ErrorType error_ck = thread != nullptr ? thread->Construct() : kErrNoMemory;
  if (error_ck != kErrNone) {
    delete thread;
    QELD_ERROR_LINE(error_ck);
    return SendStatusMessage(error_ck, request);
  }
  thread_ = thread;
  // The number is in place before the route can call: every line of this
  // stream carries it.
  start_request_ = request->GetRequestNumber();
  error_ck = route_->RegisterListener(static_cast<RouteListener*>(this));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    // The roadbook goes back to its idle state, so a later "Start" is not refused as already
    // started.
    delete thread_;
    thread_ = nullptr;
    start_request_ = kNone;
    return SendStatusMessage(error_ck, request);
  }
  return kErrNone;
}

// The answer comes from RunStopTask when the posted task runs. Until then a second "Stop" and a
// new "Start" are both refused as in progress.
ErrorType Roadbook::Stop(InputMessage* request) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  if (stop_request_ != kNone) return SendStatusMessage(kErrOperationAlreadyInProgress, request);
  ErrorType error_ck = PostHeld([this] {
    std::lock_guard<std::mutex> task_hold(state_mutex_);
    RunStopTask();
    return true;
  });
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return SendStatusMessage(error_ck, request);
  }
  // Setting the number after posting is sound because the task needs the state mutex, which is
  // held here until the return. It cannot run the stop before the number is in place.
  stop_request_ = request->GetRequestNumber();
  return kErrNone;
}

void Roadbook::RunStopTask() {
  // Stands when there is no thread: a "Stop" without a "Start" is answered with this error.
  ErrorType result = kErrRoadbookNotStarted;
  if (thread_ != nullptr) {
    result = kErrNone;
    if (route_ != nullptr) {
      // First, so that no further notification posts a load between the cancellation and the
      // delete. A failure here is reported to the client, but the rest of the stop still runs.
      const ErrorType error_ck = route_->UnregisterListener(static_cast<RouteListener*>(this));
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        result = error_ck;
      }
    }
    // Has to precede the delete: a load that is posted but not yet run also counts as loading, and
    // only the living thread can run it and end the wait.
    CancelRoadbookLoadingTask();
    delete thread_;
    thread_ = nullptr;
  }
  if (stop_request_ != kNone) {
    SendStatusMessageForId(result, static_cast<uint32_t>(stop_request_));
    stop_request_ = kNone;
  }
}

// Takes no state mutex, because RunStopTask holds that mutex while it calls into the route's
// listener list. Taking it here could leave the two waiting for each other.
ErrorType Roadbook::ReceiveNotification(const RouteNotification& notification) {
  switch (notification.type) {
    case kRouteNotificationTypeCalculationEnded:
      if (notification.data == nullptr) return kErrNone;
      QELD_TRACE("Roadbook", "Received kRouteNotificationTypeCalculationEnded");
      return PrepareRoadbookLoadingTask(static_cast<RoutePath*>(notification.data));
    case kRouteNotificationTypeWillClearRoute:
      QELD_TRACE("Roadbook", "Received kRouteNotificationTypeWillClearRoute");
      // A start position belongs to the path it was given for; the next calculated route is listed
      // from its first instruction.
      start_distance_.store(0.0f);
      // Returns only when the load has left the path, so the route may drop the path after this
      // notification.
      CancelRoadbookLoadingTask();
      return SendEmptyRoadbook();
    default:
      return kErrNone;
  }
}

ErrorType Roadbook::PrepareRoadbookLoadingTask(RoutePath* path) {
  std::lock_guard<std::mutex> hold(loading_mutex_);
  if (loading_) {
    QELD_ERROR_LINE(kErrRoadbookAlreadyLoading);
    return kErrRoadbookAlreadyLoading;
  }
  // The thread lives while registered: the stop unregisters before it goes.
  if (thread_ == nullptr) return kErrRoadbookNotStarted;
  // Set before posting, with the mutex held across both steps, so a canceller sees a queued load
  // as loading. If the post fails the flag is taken back, or the next cancellation would wait
  // forever.
  loading_ = true;
  ErrorType error_ck = thread_->PostTask([this, path] {
    LoadRoadbookTask(path);
    return true;
  });
  if (error_ck != kErrNone) {
    loading_ = false;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  QELD_TRACE("Roadbook", "Posted roadbook loading task!");
  return kErrNone;
}

// Must not take this roadbook's state mutex or the route's: the stop and the route's will-clear
// notification wait for this task while holding them. It reads the path directly and calls no
// method of the route.
void Roadbook::LoadRoadbookTask(RoutePath* path) {
  RoutePath::Instruction first = path->instructions.First();
  uint32_t count = path->instructions.Count();
  const float start = start_distance_.load();
  if (start > 0.0f) {
    uint32_t index = 0;
    // The index counts the instructions skipped: with 10 in the path and index 4, the count sent
    // is 6 and the loop sends the same 6.
    first = path->FindInstructionAtDistance(start, &index);
    // Past the destination nothing is left to list.
    count = first == path->instructions.Zero() ? 0 : count - index;
  }
  bool cancelled = false;
  {
    std::lock_guard<std::mutex> hold(loading_mutex_);
    cancelled = cancel_;
  }
  // A load cancelled before this point sends no count; the flag stays set until the load ends, so
  // the loop also stops at its first check.
  ErrorType error_ck = cancelled ? kErrNone : SendRouteInstructionsCount(count);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  for (RoutePath::Instruction i = first; error_ck == kErrNone && count > 0 && i != path->instructions.Zero();
       i = i->next) {
    {
      std::lock_guard<std::mutex> hold(loading_mutex_);
      if (cancel_) break;
    }
    error_ck = SendRouteInstruction(*path, i);
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  }
  std::lock_guard<std::mutex> hold(loading_mutex_);
  // Reached after success, failure and cancellation alike. The path is not touched after this,
  // which is what the waiting canceller relies on.
  loading_ = false;
  if (cancel_) loading_done_.notify_all();
}

// Must not run on the loading thread, which would then wait for itself. With no load under way it
// returns at once.
void Roadbook::CancelRoadbookLoadingTask() {
  std::unique_lock<std::mutex> hold(loading_mutex_);
  if (!loading_) return;
  QELD_TRACE("Roadbook", "Requesting roadbook loading cancellation...");
  cancel_ = true;
  loading_done_.wait(hold, [this] { return !loading_; });
  // Lowered only after the load has ended; left set, it would cancel the next load too.
  cancel_ = false;
  QELD_TRACE("Roadbook", "Roadbook loading cancelled!");
}

ErrorType Roadbook::SendEmptyRoadbook() {
  if (start_request_ == kNone) return kErrNone;
  OutputMessage* message = CreateDataHeader(static_cast<uint32_t>(start_request_));
  return SendWritten(message, message != nullptr ? message->PutRaw("{}\n") : libcommon::parsing::kParseNoMemory);
}

ErrorType Roadbook::SendRouteInstructionsCount(uint32_t count) {
  OutputMessage* message = CreateDataHeader(static_cast<uint32_t>(start_request_));
  int status = message != nullptr ? message->PutUint32(count) : libcommon::parsing::kParseNoMemory;
  if (status == kParseDone) status = message->PutChar('\n');
  return SendWritten(message, status);
}

ErrorType Roadbook::SendRouteInstruction(const RoutePath& path, RoutePath::Instruction instruction) {
  const RouteInstruction& element = instruction->element;
  libutils::VornString<> name;
  libutils::VornString<> street;
  element.GetName(&name);
  element.GetDestinationStreetName(&street, path);
  // The final instruction has no next one to measure to, and its successor is the list's end
  // marker, so both of its values are sent as 0.
  const bool last = element.IsDestination() || instruction->next == path.instructions.Zero();
  const float next_distance = last ? 0.0f : path.GetDistanceBetweenInstructions(instruction, instruction->next);
  const float next_time = last ? 0.0f : path.GetTimeBetweenInstructions(instruction, instruction->next);
  RouteInstructionItemIdentifier identifier;
  const float position = path.GetInstructionDistance(instruction) * 100.0f;
  // The fraction is cut off and a negative distance becomes 0, since the identifier holds an
  // unsigned number: 12.345 is sent as 1234, which "Start" reads back as 12.34.
  identifier.SetPosition(position > 0.0f ? static_cast<uint32_t>(position) : 0u);

  OutputMessage* message = CreateDataHeader(static_cast<uint32_t>(start_request_));
  int status = message != nullptr ? message->PutRaw("{route_instruction_id:") : libcommon::parsing::kParseNoMemory;
  ErrorType error_ck = PutResult(status);
  if (error_ck == kErrNone) error_ck = identifier.Write(message);
  // The identifier answers an ErrorType while the other writes use parse statuses. A failure on
  // either side becomes kParseNoMemory here, so the writes below are skipped, also when there is
  // no message.
  status = error_ck == kErrNone ? kParseDone : libcommon::parsing::kParseNoMemory;
  if (status == kParseDone) status = message->PutRaw(",route_instruction:");
  if (status == kParseDone) status = message->PutString(name);
  if (status == kParseDone) status = message->PutRaw(",destination_street_name:");
  if (status == kParseDone) status = message->PutString(street);
  if (status == kParseDone) status = message->PutRaw(",next_distance:");
  if (status == kParseDone) status = message->PutFloat(next_distance);
  if (status == kParseDone) status = message->PutRaw(",next_time:");
  if (status == kParseDone) status = message->PutFloat(next_time);
  // The turn number is read through the segment, so a missing segment or the path's end marker
  // leaves the field out.
  const bool roundabout = element.IsRoundaboutObject() && element.fromSegment != nullptr &&
                          element.fromSegment != path.Zero();
  if (roundabout && status == kParseDone) status = message->PutRaw(",turn_number:");
  if (roundabout && status == kParseDone) status = message->PutUint32(element.fromSegment->element.GetTurnNumber());
  if (status == kParseDone) status = message->PutRaw("}\n");
  return SendWritten(message, status);
}

}  // namespace api
}  // namespace libqeld
