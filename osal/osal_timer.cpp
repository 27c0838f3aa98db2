/*
 * Keeps a list of armed timers and fires them from one dedicated thread. The C timer functions at
 * the end check their arguments and hand over to the process-wide manager, which changes its armed
 * list and wakes the thread. Run then calls ProcessTimers, which fires from the list built by the
 * previous pass, rebuilds that list and hands back the next deadline. A newly armed timer
 * therefore takes two passes: one to be filed, one to fire. OsalTimerCreate succeeds only after
 * the manager exists and has its delegate.
 */
#include "osal/osal_timer.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <new>

// Allocated zeroed by OsalTimerCreate and freed by OsalTimerDestroy; the manager's lists hold bare
// pointers and own nothing. While a timer is armed, its period, repeat flag and times are read and
// written under the manager's mutex.
struct OsalTimer {
  OsalTimerCallback callback;
  void* user_data;
  uint32_t period_ms;  // at least 1 once started
  int32_t repeat;      // exactly 1: periodic
  // The moment of arming or, for a periodic timer, of its last firing; due_ms is this plus
  // period_ms.
  uint64_t start_ms;   // monotonic milliseconds
  uint64_t due_ms;
};

namespace osal {
namespace {

std::atomic<TimerManager*> g_timer_manager{nullptr};

constexpr int32_t kTimerThreadStackSize = 65536;

}  // namespace

uint64_t TimerNowMilliseconds() {
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  // Both parts are cut to whole milliseconds: 5 s and 7,999,999 ns give 5007.
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

TimerManager* GetTimerManager() { return g_timer_manager.load(); }

// ---------------------------------------------------------------------------
// TimerManager

TimerManager::~TimerManager() { OsalMutexDestroy(mutex_); }

bool TimerManager::Construct() {
  mutex_ = OsalMutexCreate();
  return mutex_ != nullptr;
}

void TimerManager::SetDelegate(TimerManagerInterface* delegate) {
  OsalMutexLock(mutex_);
  delegate_ = delegate;
  OsalMutexUnlock(mutex_);
}

TimerManagerInterface* TimerManager::delegate() {
  OsalMutexLock(mutex_);
  TimerManagerInterface* delegate = delegate_;
  OsalMutexUnlock(mutex_);
  return delegate;
}

uint64_t TimerManager::next_due_time() const { return next_due_time_; }

bool TimerManager::IsArmedLocked(const OsalTimer* timer) const {
  return std::find(armed_.begin(), armed_.end(), timer) != armed_.end();
}

int TimerManager::Start(OsalTimer* timer, int32_t period_ms, int32_t repeat) {
  OsalMutexLock(mutex_);
  // Stored even for an armed timer, whose pending expiry stays put. Armed at 1000 with period 50
  // and started again at 1020 with period 200, it still fires at 1050; if periodic, the new period
  // counts from there.
  timer->period_ms = static_cast<uint32_t>(period_ms);
  timer->repeat = repeat;
  if (IsArmedLocked(timer)) {
    OsalMutexUnlock(mutex_);
    return 1;
  }
  timer->start_ms = TimerNowMilliseconds();
  timer->due_ms = timer->start_ms + timer->period_ms;
  armed_.push_back(timer);
  // Called with the manager's mutex held, which fixes the lock order. The timer is already in the
  // armed list, so the pass this triggers will find it.
  if (delegate_ != nullptr) delegate_->WakeUp();
  OsalMutexUnlock(mutex_);
  return 0;
}

int TimerManager::Stop(OsalTimer* timer) {
  OsalMutexLock(mutex_);
  auto it = std::find(armed_.begin(), armed_.end(), timer);
  int result = 1;
  if (it != armed_.end() && delegate_ != nullptr) {
    armed_.erase(it);
    delegate_->WakeUp();
    result = 0;
  }
  OsalMutexUnlock(mutex_);
  return result;
}

// The mutex is taken afresh for each timer and released around its callback, so callbacks can
// start, stop or destroy timers, including their own. Such changes touch only the armed list,
// never the due list being walked here.
void TimerManager::ProcessTimers() {
  // Fire the due timers. The due list may hold timers stopped or freed since
  // it was built; they are recognised by their absence from the armed list
  // and never dereferenced.
  for (OsalTimer* timer : due_) {
    OsalMutexLock(mutex_);
    if (!IsArmedLocked(timer)) {
      OsalMutexUnlock(mutex_);
      continue;
    }
    uint64_t now = TimerNowMilliseconds();
    if (now < timer->due_ms) {
      OsalMutexUnlock(mutex_);
      // The list is sorted, so later entries are normally not due either. A timer stopped and
      // armed again since the list was built can end the walk early; any due timers behind it are
      // put in front by the rebuild, and their past deadline brings the next pass at once.
      break;
    }
    // Copied out under the lock because the timer may be freed once the lock is released; nothing
    // below touches it again.
    OsalTimerCallback callback = timer->callback;
    void* user_data = timer->user_data;
    if (timer->repeat == 1) {
      // Counted from now, not from the old due time: due at 1050 but found at 1053 with period 50,
      // it is next due at 1103.
      timer->start_ms = now;
      timer->due_ms = now + timer->period_ms;
    } else {
      // Disarmed before its callback runs, so the callback can start the same timer again.
      armed_.erase(std::find(armed_.begin(), armed_.end(), timer));
    }
    OsalMutexUnlock(mutex_);
    callback(user_data);
  }

  // Rebuild the due list: each armed timer, in arming order, goes before the
  // first entry due at the same time or later.
  OsalMutexLock(mutex_);
  due_.clear();
  for (OsalTimer* timer : armed_) {
    // Arming A due at 30, B at 10 and C at 30 gives A, then B A, then B C A.
    auto at = std::find_if(due_.begin(), due_.end(),
                           [timer](const OsalTimer* other) { return other->due_ms >= timer->due_ms; });
    due_.insert(at, timer);
  }
  next_due_time_ = due_.empty() ? kTimerNoDueTime : due_.front()->due_ms;
  uint64_t next = next_due_time_;
  TimerManagerInterface* delegate = delegate_;
  OsalMutexUnlock(mutex_);
  // Called after the manager's mutex is released, using the pointer copied under it.
  if (delegate != nullptr) delegate->SetNextDueTime(next);
}

// ---------------------------------------------------------------------------
// TimerManagerDelegate

TimerManagerDelegate::TimerManagerDelegate(TimerManager* manager) : manager_(manager) {}

TimerManagerDelegate::~TimerManagerDelegate() {
  if (thread_ != nullptr) {
    // Both return at once when the thread has already ended (or the registry
    // is gone, which means every thread has been joined).
    OsalThreadStop(thread_);
    OsalThreadJoin(thread_);
  }
  // Destroyed only after the join, since the thread waits on the condition and locks the mutex
  // until it ends.
  OsalConditionDestroy(condition_);
  OsalMutexDestroy(mutex_);
}

bool TimerManagerDelegate::Start() {
  mutex_ = OsalMutexCreate();
  condition_ = OsalConditionCreate();
  if (mutex_ == nullptr || condition_ == nullptr) return false;
  // Set before the thread exists so that a stop request that comes before
  // the thread's first pass is not overwritten.
  running_ = true;
  thread_ = OsalThreadCreate(kTimerThreadStackSize, kOsalThreadPriorityMiddle, "TimerMgrPosix",
                             ThreadEntry, this, ThreadStop, this);
  if (thread_ == nullptr) {
    running_ = false;
    return false;
  }
  return OsalThreadStart(thread_) == 0;
}

void TimerManagerDelegate::WakeUp() {
  OsalMutexLock(mutex_);
  woken_ = true;
  OsalConditionBroadcast(condition_);
  OsalMutexUnlock(mutex_);
}

void TimerManagerDelegate::SetNextDueTime(uint64_t due_ms) {
  OsalMutexLock(mutex_);
  // No broadcast is needed: the caller is the timer thread itself, which reads the deadline again
  // when it returns to its wait loop.
  deadline_ms_ = due_ms;
  OsalMutexUnlock(mutex_);
}

void TimerManagerDelegate::ThreadEntry(void* self) { static_cast<TimerManagerDelegate*>(self)->Run(); }

void TimerManagerDelegate::ThreadStop(void* self) {
  TimerManagerDelegate* delegate = static_cast<TimerManagerDelegate*>(self);
  OsalMutexLock(delegate->mutex_);
  // Changed under the mutex so that Run cannot test the flag, miss the broadcast and then sleep
  // on.
  delegate->running_ = false;
  OsalConditionBroadcast(delegate->condition_);
  OsalMutexUnlock(delegate->mutex_);
}

void TimerManagerDelegate::Run() {
  OsalMutexLock(mutex_);
  while (running_) {
    // Each return from a wait comes back to these tests and rereads the clock, so an early or
    // spurious wake-up does not start a pass.
    while (running_ && !woken_) {
      if (deadline_ms_ == kTimerNoDueTime) {
        OsalConditionWait(condition_, mutex_);
        continue;
      }
      uint64_t now = TimerNowMilliseconds();
      if (now >= deadline_ms_) break;
      uint64_t wait = deadline_ms_ - now;
      // The wait takes 32 bits of milliseconds, about 49.7 days; a longer one is slept in pieces,
      // as the loop works out the rest again.
      if (wait > UINT32_MAX) wait = UINT32_MAX;
      if (OsalConditionWaitFor(condition_, mutex_, static_cast<uint32_t>(wait)) == kOsalWaitFailed) break;
    }
    // Cleared before the pass, not after it: a WakeUp during ProcessTimers sets it again and
    // causes another pass.
    woken_ = false;
    if (!running_) break;
    // ProcessTimers locks the manager's mutex, and Start and Stop lock that one before this one.
    // Holding this one across the call would reverse the order and could deadlock.
    OsalMutexUnlock(mutex_);
    manager_->ProcessTimers();
    OsalMutexLock(mutex_);
  }
  OsalMutexUnlock(mutex_);
}

}  // namespace osal

using osal::TimerManager;

int OsalTimerManagerCreate(void) {
  if (osal::g_timer_manager.load() != nullptr) return 0;
  TimerManager* manager = new (std::nothrow) TimerManager();
  if (manager == nullptr) return 0;
  if (!manager->Construct()) {
    delete manager;
    return 0;
  }
  TimerManager* expected = nullptr;
  // When two threads get past the first check together, only one installs its manager; the other
  // deletes its own and reports 0.
  if (!osal::g_timer_manager.compare_exchange_strong(expected, manager)) {
    delete manager;
    return 0;
  }
  return 1;
}

void OsalTimerManagerDestroy(void) { delete osal::g_timer_manager.exchange(nullptr); }

OsalTimer* OsalTimerCreate(OsalTimerCallback callback, void* user_data) {
  TimerManager* manager = osal::GetTimerManager();
  if (manager == nullptr || callback == nullptr || manager->delegate() == nullptr) return nullptr;
  OsalTimer* timer = static_cast<OsalTimer*>(calloc(1, sizeof(OsalTimer)));
  if (timer == nullptr) return nullptr;
  timer->callback = callback;
  timer->user_data = user_data;
  return timer;
}

int OsalTimerStart(OsalTimer* timer, int32_t period_ms, int32_t repeat) {
  TimerManager* manager = osal::GetTimerManager();
  if (period_ms < 1 || timer == nullptr || manager == nullptr) return 1;
  return manager->Start(timer, period_ms, repeat);
}

int OsalTimerStop(OsalTimer* timer) {
  TimerManager* manager = osal::GetTimerManager();
  if (timer == nullptr || manager == nullptr) return 1;
  return manager->Stop(timer);
}

int OsalTimerDestroy(OsalTimer* timer) {
  if (timer == nullptr) return 1;
  TimerManager* manager = osal::GetTimerManager();
  // Without a manager nothing refers to the timer any more; it is freed all
  // the same so that a timer outliving the layer does not leak.
  if (manager != nullptr) manager->Stop(timer);
  memset(timer, 0, sizeof(*timer));
  free(timer);
  return manager != nullptr ? 0 : 1;
}
