/*
 * Watches a navigation monitor's position updates and sends a data message when the proxy's alert
 * mask is not zero. A successful Start sends no reply: its request number is kept, marks each data
 * message, and is answered by Stop. Product files come in separately, through Load and Unload, and
 * reach the proxy as tasks on the root's queue. state_mutex_ guards observed_, while the request
 * number and the check time are read by notifications without that mutex.
 */
#include "libqeld/api/alert_observer.h"

#include <memory>

#include "libqeld/api/navigation.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/products/file.h"

namespace libqeld {
namespace api {

namespace {

using libcommon::parsing::kParseDone;
using proxy::AlertObserverProxy;

}  // namespace

AlertObserver::~AlertObserver() = default;

ErrorType AlertObserver::Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) {
  // A parent that is not a NavigationMonitor gives null here, and Construct then ends with
  // kErrArgument before anything is registered.
  monitor_ = dynamic_cast<NavigationMonitor*>(parent);
  RootObject* root = Qeld::GetInstanceRoot();
  ErrorType error_ck = monitor_ != nullptr && root != nullptr ? ProxyManagedObject::Construct(parent, name) : kErrArgument;
  if (error_ck == kErrNone) error_ck = ExportOperation("Start", &AlertObserver::Start);
  if (error_ck == kErrNone) error_ck = ExportOperation("Stop", &AlertObserver::Stop);
  if (error_ck == kErrNone) error_ck = ExportOperation("Destroy", &AlertObserver::Destroy);
  if (error_ck == kErrNone) error_ck = search_radius_.Construct(this, "sc_search_radius", kDefaultSearchRadius);
  if (error_ck == kErrNone) error_ck = cone_angle_.Construct(this, "sc_cone_angle", kDefaultConeAngle);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  GetProxy()->SetSearchRadius(kDefaultSearchRadius);
  GetProxy()->SetConeAngle(kDefaultConeAngle);
  // Must come before the listener registration below: PostFile turns a file away with
  // kErrNotInitialized while there is no queue.
  SetQueue(root->GetTaskQueue());
  // The registry replays the product files already loaded.
  products::ListenerRegistryInterface* products = root->GetProductListenerRegistry();
  if (products != nullptr) products_registered_ = products->RegisterListener(this) == kErrNone;
  return kErrNone;
}

void AlertObserver::Destruct() {
  ProxyManagedObject::Destruct();
  NavigationMonitor* observed = nullptr;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    // Taken and cleared under the mutex, so a Stop that comes later finds nothing to unregister.
    observed = observed_;
    observed_ = nullptr;
  }
  if (observed != nullptr) observed->UnregisterMonitorListener(this);
  start_request_.store(kNoRequest);
  RootObject* root = Qeld::GetInstanceRoot();
  if (products_registered_ && root != nullptr && root->GetProductListenerRegistry() != nullptr) {
    root->GetProductListenerRegistry()->UnregisterListener(this);
  }
  products_registered_ = false;
}

ErrorType AlertObserver::OnAttributeChanged(AbstractManagedAttribute* attribute) {
  if (attribute == &search_radius_) GetProxy()->SetSearchRadius(search_radius_.GetCurrent());
  if (attribute == &cone_angle_) GetProxy()->SetConeAngle(cone_angle_.GetCurrent());
  return kErrNone;
}

ErrorType AlertObserver::Start(InputMessage* request) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  if (observed_ != nullptr) return SendStatusMessage(kErrNavMonitorObserverAlreadyStarted, request);
  timer_start_.store(NavigationMonitor::Now());
  observed_ = monitor_;
  // The number first: a notification may come before this thread goes on.
  start_request_.store(request->GetRequestNumber());
  const ErrorType error_ck = monitor_->RegisterMonitorListener(this);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    start_request_.store(kNoRequest);
    return SendStatusMessage(error_ck, request);
  }
  return kErrNone;
}

ErrorType AlertObserver::Stop(InputMessage* request) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  if (observed_ == nullptr) return SendStatusMessage(kErrNavMonitorObserverNotStarted, request);
  // On failure the monitor pointer and the Start number stay as they are, so Stop can be tried
  // again.
  ErrorType status = observed_->UnregisterMonitorListener(this);
  if (status != kErrNone) {
    QELD_ERROR_LINE(status);
    return SendStatusMessage(status, request);
  }
  timer_start_.store(0);
  // Cleared before the closing reply to Start goes out: a Notify that begins after this finds no
  // number and sends nothing.
  const uint32_t number = start_request_.exchange(kNoRequest);
  observed_ = nullptr;
  if (number != kNoRequest) {
    status = SendStatusMessageForId(kErrNone, number);
    if (status != kErrNone) QELD_ERROR_LINE(status);
  }
  return SendStatusMessage(status, request);
}

ErrorType AlertObserver::ReceiveNotification(const MonitorSource::Notification& notification) {
  if (notification.type != MonitorSource::kUpdate || notification.data == nullptr) return kErrNone;
  const auto& update = *static_cast<const MonitorUpdate*>(notification.data);
  const uint64_t now = NavigationMonitor::Now();
  uint64_t start = timer_start_.load();
  // Zero means that no wait is running, as after Stop. The wait then starts with this update, and
  // now - start is 0 below.
  if (start == 0) {
    timer_start_.store(now);
    start = now;
  }
  // An update without a new position returns before timer_start_ is moved, so once the interval
  // has passed the next position is checked at once.
  if (now - start < kCheckInterval || (update.changeMask & MonitorUpdate::kPosition) == 0) return kErrNone;
  const ErrorType error_ck = GetProxy()->UpdateAlertMask(update.position, update.course);
  if (error_ck == kErrNone && GetProxy()->GetAlertMask() != 0) Notify(GetProxy()->GetAlertMask());
  // Reached after a failed mask update too, so the next try also waits for a full interval.
  timer_start_.store(now);
  return kErrNone;
}

ErrorType AlertObserver::PostFile(products::File* file, bool load) {
  if (file == nullptr) return kErrArgument;
  container::TaskQueue* queue = GetQueue();
  if (queue == nullptr) return kErrNotInitialized;
  // Both references are taken before Enqueue, since the task may run on another thread before
  // Enqueue returns.
  file->AddRef();
  AddRef();
  // The proxy gives the file's reference back when the task runs; a task
  // destroyed unrun gives it back itself.
  auto ran = std::make_shared<bool>(false);
  ErrorType error_ck = queue->Enqueue(
      [this, file, load, ran] {
        *ran = true;
        if (load) {
          GetProxy()->Load(file);
        } else {
          GetProxy()->Unload(file);
        }
        return true;
      },
      [this, file, ran] {
        // Each lambda holds its own copy of its captures, so ran is a shared pointer: a plain bool
        // set by the first would still read false here, and the file would be released twice.
        if (!*ran) file->Release();
        Release();
      });
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    file->Release();
    Release();
  }
  return error_ck;
}

ErrorType AlertObserver::Load(products::File* file) { return PostFile(file, true); }

ErrorType AlertObserver::Unload(products::File* file) { return PostFile(file, false); }

// Writes one dictionary with a field for each mask bit. With only kDistance set and a distance of
// 250, the text after the header is {speed_camera_distance:250.00000} and a newline, as PutFloat
// leaves five fraction digits after three integer digits.
ErrorType AlertObserver::Notify(uint16_t mask) {
  const uint32_t number = start_request_.load();
  if (number == kNoRequest) return kErrNone;
  OutputMessage* message = CreateDataHeader(number);
  if (message == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  const AlertObserverProxy& p = *GetProxy();
  bool first = true;
  int status = message->PutChar('{');
  // Puts a comma before every key but the first. Once a write fails, status keeps that error, the
  // later writes are skipped, and SendWritten deletes the message.
  auto key = [&](const char* name) {
    if (status == kParseDone && !first) status = message->PutChar(',');
    first = false;
    if (status == kParseDone) status = message->PutDictionaryKey(name);
  };
  if (mask & AlertObserverProxy::kInstruction) {
    key("alert_instruction");
    if (status == kParseDone) status = message->PutString(p.GetAlertInstruction());
  }
  if (mask & AlertObserverProxy::kCameraType) {
    key("speed_camera_type");
    if (status == kParseDone) status = message->PutString(p.GetAlertCameraType());
  }
  if (mask & AlertObserverProxy::kSpeedLimit) {
    key("speed_camera_restriction");
    if (status == kParseDone) status = message->PutFloat(p.GetAlertSpeedLimit());
  }
  if (mask & AlertObserverProxy::kDistance) {
    key("speed_camera_distance");
    if (status == kParseDone) status = message->PutFloat(p.GetAlertDistance());
  }
  if (status == kParseDone) status = message->PutRaw("}\n");
  return SendWritten(message, status);
}

}  // namespace api
}  // namespace libqeld
