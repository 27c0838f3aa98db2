/*
 * Runs a job, Perform, on a thread of its own through Start or on the caller's thread through Run,
 * after Construct has succeeded. Both paths meet in Execute, which returns with mutex_ still held
 * for its caller to unlock. That mutex guards the state, and cancelling only sets a flag and a
 * state that the job's end then settles. Notifications go straight to the delegate or through its
 * queue, where a counted link drops those that outlive the worker. Progress has its own mutex, so
 * it can be read while the state is locked.
 */
#include "libqeld/nav/worker.h"

#include "libqeld/base/rc_base.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace nav {

namespace {

// A counted reference to a link, copied into every queued notification.
template <class T>
class LinkHolder {
 public:
  explicit LinkHolder(T* link) : link_(link) { link_->AddRef(); }
  // Each destructor gives back one reference, so each copy has to add one; the link then lives as
  // long as the last queued closure.
  LinkHolder(const LinkHolder& other) : link_(other.link_) { link_->AddRef(); }
  // The default assignment would copy the pointer without adjusting either count.
  LinkHolder& operator=(const LinkHolder&) = delete;
  ~LinkHolder() { link_->Release(); }
  T* Get() const { return link_; }

 private:
  T* link_;
};

// A float percent truncated to unsigned; what lies outside the unsigned
// range (a negative value, NaN) is clamped instead of being undefined.
uint32_t TruncatePercent(double percent) {
  // The negated test catches NaN as well; with percent <= 0.0 it would slip past both checks into
  // the undefined cast.
  if (!(percent > 0.0)) return 0;
  if (percent >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(percent);
}

}  // namespace

// What a queued notification reaches the worker through: the worker while it
// lives, null once its destructor has cut the link. The mutex is recursive so
// that a delivered notification may destroy its worker.
class Worker::Link : public base::RcBase<true> {
 public:
  explicit Link(Worker* worker) : worker_(worker), mutex_(nullptr) {}
  ~Link() override { OsalMutexDestroy(mutex_); }

  ErrorType Construct() {
    mutex_ = OsalMutexCreateRecursive();
    return mutex_ != nullptr ? kErrNone : kErrNoMemory;
  }

  // Holds the mutex during the callback, so a Cut from another thread waits until the delegate has
  // returned. If the delegate destroys the worker, worker_ is null afterwards, but the closure's
  // reference keeps this link and its mutex alive for the unlock. The delegate is touched only
  // while the worker lives, so it must stay valid that long.
  void Deliver(WorkerDelegate* delegate, WorkerNotificationType type) {
    OsalMutexLock(mutex_);
    if (worker_ != nullptr) {
      ErrorType error_ck = delegate->OnWorkerNotification(worker_, type);
      if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    }
    OsalMutexUnlock(mutex_);
  }

  void Cut() {
    OsalMutexLock(mutex_);
    worker_ = nullptr;
    OsalMutexUnlock(mutex_);
  }

 private:
  Worker* worker_;
  OsalMutex* mutex_;
};

uint32_t WorkerProgress::GetPercent() const {
  float done = static_cast<float>(static_cast<uint32_t>(phase - 1)) + value;
  return TruncatePercent(static_cast<double>(done * phaseWeight * 100.0f) + 0.05);
}

float WorkerProgress::GetOverallValue() const {
  return phaseWeight * (static_cast<float>(phase - 1) + value);
}

// Null means no queue: the delegate is then called directly on the thread that posts.
container::TaskQueue* WorkerDelegate::GetNotificationQueue(Worker*) { return nullptr; }

bool WorkerDelegate::IsCancelRequested(Worker*) { return false; }

const libutils::VornString<>* WorkerDelegate::GetAttachedText(Worker*) { return nullptr; }

Worker::Worker()
    : state_(kStateNotReady),
      mutex_(nullptr),
      result_(kErrNone),
      cancelEvent_(nullptr),
      thread_(nullptr),
      threadSerial_(0),
      cancelRequested_(false),
      progressMutex_(nullptr),
      lastProgressTime_(0),
      delegate_(nullptr),
      progressHandler_(&Worker::SetProgress),
      link_(nullptr) {}

// The order matters: the job posts through link_ and ends holding mutex_, so it must be over
// before the link is cut and the mutexes are destroyed.
Worker::~Worker() {
  StopAndJoin();
  if (link_ != nullptr) {
    link_->Cut();
    link_->Release();
    link_ = nullptr;
  }
  OsalMutexDestroy(progressMutex_);
  OsalMutexDestroy(mutex_);
}

ErrorType Worker::Construct() {
  if (state_ != kStateNotReady) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  mutex_ = OsalMutexCreate();
  progressMutex_ = OsalMutexCreate();
  Link* link = new Link(this);
  bool made = mutex_ != nullptr && progressMutex_ != nullptr && link != nullptr &&
              link->Construct() == kErrNone;
  // Taken before the outcome is examined, so that the failure branch can give the link up through
  // Release.
  if (link != nullptr) link->AddRef();
  if (!made) {
    if (link != nullptr) link->Release();
    OsalMutexDestroy(progressMutex_);
    OsalMutexDestroy(mutex_);
    progressMutex_ = nullptr;
    mutex_ = nullptr;
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  link_ = link;
  state_ = kStateReady;
  return kErrNone;
}

// The caller must hold mutex_. Cancelled and finished states are let through, so a worker can be
// started again after a job.
ErrorType Worker::RefusalLocked() const {
  switch (state_) {
    case kStateNotReady:
      return kErrNavWorkerNotReady;
    case kStateStarting:
    case kStateRunning:
    case kStateCancelling:
      return kErrNavWorkerAlreadyStarted;
    default:
      return kErrNone;
  }
}

// Claims the worker by moving to the starting state under the mutex, which turns away a rival
// Start or Run, and then does the slow thread work unlocked. Each failure after that must put the
// state back to ready and wake a waiting CancelAndWait, or that caller would wait forever.
ErrorType Worker::Start() {
  OsalMutexLock(mutex_);
  const ErrorType refusal = RefusalLocked();
  if (refusal != kErrNone) {
    OsalMutexUnlock(mutex_);
    return refusal;
  }
  // The request flag and the throttle are reset before anyone can see the
  // starting state, so a cancellation from now on is kept.
  cancelRequested_.store(false);
  lastProgressTime_ = 0;
  // Taking the serial and zeroing it under the mutex makes this call the only one to join that
  // thread; StopAndJoin does the same.
  uint64_t previous_thread = threadSerial_;
  threadSerial_ = 0;
  state_ = kStateStarting;
  OsalMutexUnlock(mutex_);

  // The thread of the previous job has passed its last step; let it end.
  if (previous_thread != 0) OsalThreadJoinSerial(previous_thread);

  OsalThread* thread = OsalThreadCreate(kOsalThreadDefaultStackSize, kOsalThreadPriorityMiddle,
                                        Name(), &Worker::ThreadBody, this, &Worker::StopThread,
                                        this);
  OsalMutexLock(mutex_);
  thread_ = thread;
  if (thread == nullptr) {
    // Back to ready; a CancelAndWait that came meanwhile has nothing to wait for.
    if (cancelEvent_ != nullptr) {
      OsalEventSignal(cancelEvent_);
      cancelEvent_ = nullptr;
    }
    state_ = kStateReady;
    OsalMutexUnlock(mutex_);
    return kErrNavWorkerJobStartError;
  }
  // Recorded before the thread is allowed to run, so a running job already has a serial that
  // StopAndJoin can join.
  threadSerial_ = OsalThreadGetSerial(thread);
  OsalMutexUnlock(mutex_);

  if (OsalThreadStart(thread) != 0) {
    OsalMutexLock(mutex_);
    // The thread never runs: nothing to join, and the worker is ready again.
    threadSerial_ = 0;
    thread_ = nullptr;
    if (cancelEvent_ != nullptr) {
      OsalEventSignal(cancelEvent_);
      cancelEvent_ = nullptr;
    }
    // This also replaces a cancelling state set in the meantime, as there is no job left to reach
    // the cancelled state.
    state_ = kStateReady;
    OsalMutexUnlock(mutex_);
    return kErrOutOfResources;
  }
  return kErrNone;
}

void Worker::ThreadBody(void* argument) {
  Worker* worker = static_cast<Worker*>(argument);
  OsalMutexLock(worker->mutex_);
  // A cancellation made while starting has already moved 2 -> 4: keep it.
  if (worker->state_ == kStateStarting) worker->state_ = kStateRunning;
  OsalMutexUnlock(worker->mutex_);
  worker->Execute();
  // Releases the lock that Execute left held; the thread does not touch the worker after this.
  OsalMutexUnlock(worker->mutex_);
}

// Only asks for cancellation and does not wait. The answer is dropped, since a job already
// cancelling or ended needs nothing more.
void Worker::StopThread(void* argument) {
  State previous;
  static_cast<Worker*>(argument)->Cancel(&previous);
}

// Must be entered without mutex_ and returns with it held, so that the final state, the result and
// the closing callbacks appear to other threads as one step.
void Worker::Execute() {
  PostNotification(kWorkerNotificationStarted);
  ErrorType result = Perform();
  OsalMutexLock(mutex_);
  result_ = result;
  // A Cancel that arrives after Perform returned but before the lock still ends as cancelled, with
  // Perform's result kept. A request made only through the delegate does not change state_, so
  // that job ends as finished.
  if (state_ == kStateCancelling) {
    state_ = kStateCancelled;
    if (cancelEvent_ != nullptr) {
      OsalEventSignal(cancelEvent_);
      cancelEvent_ = nullptr;
    }
  } else {
    state_ = kStateFinished;
  }
  // With no queue the delegate runs here under mutex_, so Cancel, IsIdle or Start on another
  // thread blocks until it returns.
  PostNotification(kWorkerNotificationFinished);
  OnWorkerFinished();
}

// Returns either a refusal or the job's own result. The serial of an earlier threaded job is left
// in place for a later Start or StopAndJoin to join.
ErrorType Worker::Run() {
  OsalMutexLock(mutex_);
  const ErrorType refusal = RefusalLocked();
  if (refusal != kErrNone) {
    OsalMutexUnlock(mutex_);
    return refusal;
  }
  cancelRequested_.store(false);
  thread_ = nullptr;
  lastProgressTime_ = 0;
  state_ = kStateRunning;
  OsalMutexUnlock(mutex_);
  Execute();
  // Read before unlocking, so another job cannot replace the result first.
  ErrorType result = result_.load();
  OsalMutexUnlock(mutex_);
  return result;
}

// Requests cancellation without waiting for it. The prior state is reported even when the call is
// refused, and a job that has already ended counts as success.
ErrorType Worker::Cancel(State* previous) {
  OsalMutexLock(mutex_);
  State state = state_;
  if (previous != nullptr) *previous = state;
  ErrorType result = kErrNone;
  switch (state) {
    case kStateNotReady:
      result = kErrNavWorkerNotReady;
      break;
    case kStateReady:
      result = kErrNavWorkerNotStarted;
      break;
    case kStateStarting:
    case kStateRunning:
      // The flag can be polled by the job without the mutex; the state is what Execute consults at
      // the end.
      cancelRequested_.store(true);
      state_ = kStateCancelling;
      break;
    case kStateCancelling:
      result = kErrNavWorkerAlreadyCancelling;
      break;
    default:
      break;
  }
  OsalMutexUnlock(mutex_);
  return result;
}

// Must not be called from the job itself: the event is signalled only after Perform returns, so
// the job would wait for itself.
ErrorType Worker::CancelAndWait() {
  OsalMutexLock(mutex_);
  switch (state_) {
    case kStateNotReady:
      OsalMutexUnlock(mutex_);
      return kErrNavWorkerNotReady;
    case kStateReady:
      OsalMutexUnlock(mutex_);
      return kErrNavWorkerNotStarted;
    // There is one event slot, so a second waiter is turned away. After a plain Cancel,
    // WaitForCancellation is the call that waits.
    case kStateCancelling:
      OsalMutexUnlock(mutex_);
      return kErrNavWorkerAlreadyCancelling;
    case kStateCancelled:
    case kStateFinished:
      OsalMutexUnlock(mutex_);
      return kErrNone;
    default:
      break;
  }
  OsalEvent* event = OsalEventCreate();
  if (event == nullptr) {
    OsalMutexUnlock(mutex_);
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // Published under the same lock as the state change, so the ending job cannot see the cancelling
  // state without the event.
  cancelEvent_ = event;
  cancelRequested_.store(true);
  state_ = kStateCancelling;
  OsalMutexUnlock(mutex_);
  // Whoever signals also clears the handle, so the event is this call's alone.
  OsalEventWait(event);
  OsalEventDestroy(event);
  // The job signals under the mutex and keeps it through the "finished"
  // notification and OnWorkerFinished: once it is free again, the job has
  // left everything it touches, and the caller may free it.
  OsalMutexLock(mutex_);
  OsalMutexUnlock(mutex_);
  return kErrNone;
}

// The waiting half for an earlier Cancel. It returns at once when nothing is being cancelled,
// including when the job has already ended.
ErrorType Worker::WaitForCancellation() {
  OsalMutexLock(mutex_);
  if (state_ != kStateCancelling) {
    OsalMutexUnlock(mutex_);
    return kErrNone;
  }
  // Another caller already owns the slot; overwriting it would leave that caller unsignalled.
  if (cancelEvent_ != nullptr) {
    OsalMutexUnlock(mutex_);
    return kErrNavWorkerAlreadyCancelling;
  }
  OsalEvent* event = OsalEventCreate();
  if (event == nullptr) {
    OsalMutexUnlock(mutex_);
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  cancelEvent_ = event;
  OsalMutexUnlock(mutex_);
  OsalEventWait(event);
  OsalEventDestroy(event);
  // As in CancelAndWait: the job is done once the mutex is free again.
  OsalMutexLock(mutex_);
  OsalMutexUnlock(mutex_);
  return kErrNone;
}

bool Worker::IsIdle() {
  OsalMutexLock(mutex_);
  bool idle = state_ == kStateReady || state_ == kStateCancelled || state_ == kStateFinished;
  OsalMutexUnlock(mutex_);
  return idle;
}

void Worker::StopAndJoin() {
  // Without a mutex Construct has not succeeded, so no job can have been started.
  if (mutex_ == nullptr) return;
  CancelAndWait();
  OsalMutexLock(mutex_);
  uint64_t serial = threadSerial_;
  threadSerial_ = 0;
  OsalMutexUnlock(mutex_);
  // CancelAndWait returns early when a cancellation is already under way; joining the recorded
  // thread then does the waiting.
  if (serial != 0) OsalThreadJoinSerial(serial);
}

// On the direct path the delegate's error comes back to the caller. On the queued path success
// means only that the task was accepted, and Deliver logs a later delegate error.
ErrorType Worker::PostNotification(WorkerNotificationType type) {
  WorkerDelegate* delegate = delegate_;
  if (delegate == nullptr) return kErrNone;
  container::TaskQueue* queue = delegate->GetNotificationQueue(this);
  if (queue == nullptr) {
    ErrorType error_ck = delegate->OnWorkerNotification(this, type);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }
  LinkHolder<Link> link(link_);
  ErrorType error_ck = queue->Enqueue([link, delegate, type]() {
    link.Get()->Deliver(delegate, type);
    return true;
  });
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Returns whether the value differed, which lets callers skip the notification for a repeat.
// Values above 1 are stored as 1.
bool Worker::StoreProgressValue(float value) {
  OsalMutexLock(progressMutex_);
  bool changed = value != progress_.value;
  if (changed) progress_.value = value > 1.0f ? 1.0f : value;
  OsalMutexUnlock(progressMutex_);
  return changed;
}

// The value is stored even when the notification is held back, so GetProgress stays current. A
// held-back change is not announced later by itself; the next change after the interval announces
// the newest value.
void Worker::SetProgress(float value) {
  if (!StoreProgressValue(value)) return;
  OsalTime now = OsalTimeGetMicroseconds();
  if (now - lastProgressTime_ < kProgressInterval) return;
  lastProgressTime_ = now;
  PostNotification(kWorkerNotificationProgress);
}

// Leaves lastProgressTime_ alone, so it does not delay a later throttled notification.
void Worker::SetProgressImmediately(float value) {
  if (!StoreProgressValue(value)) return;
  PostNotification(kWorkerNotificationProgress);
}

void Worker::ReportProgress(float value) { (this->*progressHandler_)(value); }

void Worker::SelectImmediateProgress() { progressHandler_ = &Worker::SetProgressImmediately; }

void Worker::SelectThrottledProgress() { progressHandler_ = &Worker::SetProgress; }

bool Worker::IsCancelRequested() {
  if (cancelRequested_.load()) return true;
  // The delegate is asked only while the worker's own flag is clear.
  return delegate_ != nullptr && delegate_->IsCancelRequested(this);
}

// Copied under the lock so that phase, weight, value and name belong to the same moment.
WorkerProgress Worker::GetProgress() {
  OsalMutexLock(progressMutex_);
  WorkerProgress copy = progress_;
  OsalMutexUnlock(progressMutex_);
  return copy;
}

// Keeps the current value and posts nothing, unlike StartProgressPhase.
void Worker::SetProgressPhase(int32_t phase, int32_t phaseCount, float phaseWeight,
                              const char* name) {
  OsalMutexLock(progressMutex_);
  progress_.phase = phase;
  progress_.phaseCount = phaseCount;
  progress_.phaseWeight = phaseWeight;
  progress_.name.Assign(name);
  OsalMutexUnlock(progressMutex_);
}

void Worker::StartProgressPhase(int32_t phase, int32_t phaseCount, float phaseWeight, const char* name) {
  OsalMutexLock(progressMutex_);
  const bool changed = progress_.value != 0.0f;
  progress_.phase = phase;
  progress_.phaseCount = phaseCount;
  progress_.phaseWeight = phaseWeight;
  progress_.name.Assign(name);
  progress_.value = 0.0f;
  OsalMutexUnlock(progressMutex_);
  // Posted after unlocking, so a delegate called directly can use GetProgress. A phase that starts
  // with the value already at 0 posts nothing, and the throttle does not apply here.
  if (changed) PostNotification(kWorkerNotificationProgress);
}

void Worker::SetProgressName(const char* name) {
  OsalMutexLock(progressMutex_);
  progress_.name.Assign(name);
  OsalMutexUnlock(progressMutex_);
}

}  // namespace nav
}  // namespace libqeld
