// One-shot and periodic timers with millisecond periods.
//
// One process-wide TimerManager keeps the armed timers; its delegate,
// TimerManagerDelegate, owns the thread "TimerMgrPosix", which sleeps until
// the earliest due time or until it is woken, fires the timers that are due
// and computes the next deadline. Timer callbacks run on that thread, one
// after another, with no lock held; they may start and stop timers.
//
// Due times are measured on the monotonic clock, so setting the wall clock
// neither delays nor hastens a timer. A periodic timer is re-armed from the
// moment it was found due (a late pass delays its later expiries). Timers
// found due in the same millisecond fire in reverse arming order.
//
// The OsalTimer functions may be called from any thread. The manager and its
// delegate live from the platform layer's start to its shutdown; a timer can
// be created only once the manager has its delegate. Lock order: the manager's
// mutex before the delegate's.
#ifndef OSAL_OSAL_TIMER_H_
#define OSAL_OSAL_TIMER_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OsalTimer OsalTimer;
typedef void (*OsalTimerCallback)(void* user_data);

// Creates the process-wide manager. 1 on success, 0 when one already exists
// or it cannot be created.
int OsalTimerManagerCreate(void);
// Destroys the process-wide manager; the timers themselves are not freed.
void OsalTimerManagerDestroy(void);

// A timer that is not armed, or null when there is no manager, the callback
// is null, or the manager has no delegate yet.
OsalTimer* OsalTimerCreate(OsalTimerCallback callback, void* user_data);
// Arms the timer to fire `period_ms` from now; `repeat` exactly 1 makes it
// periodic. 1 when the period is below 1, the timer is null, there is no
// manager, or the timer is already armed (its due time then stays as it was,
// the new period and flag are stored); else 0.
int OsalTimerStart(OsalTimer* timer, int32_t period_ms, int32_t repeat);
// Disarms the timer. 0 when it was armed; 1 when not (or null timer, no
// manager or no delegate).
int OsalTimerStop(OsalTimer* timer);
// Stops and frees the timer. 0; 1 for a null timer, or when there is no
// manager (the timer is freed all the same).
int OsalTimerDestroy(OsalTimer* timer);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus

#include <vector>

#include "osal/osal_thread.h"

namespace osal {

// The far deadline meaning "no timer armed".
constexpr uint64_t kTimerNoDueTime = ~static_cast<uint64_t>(0);

// What the manager needs from the thread that drives it.
class TimerManagerInterface {
 public:
  virtual ~TimerManagerInterface() = default;
  // Makes the timer thread recompute its deadline. Any thread.
  virtual void WakeUp() = 0;
  // The next deadline in monotonic milliseconds, kTimerNoDueTime for none.
  // Called on the timer thread.
  virtual void SetNextDueTime(uint64_t due_ms) = 0;
};

// The armed timers. The armed list is guarded by the manager's mutex; the due
// list (armed timers sorted by due time) belongs to the timer thread alone.
class TimerManager {
 public:
  TimerManager() = default;
  ~TimerManager();
  TimerManager(const TimerManager&) = delete;
  TimerManager& operator=(const TimerManager&) = delete;

  // Creates the mutex; false on failure.
  bool Construct();
  // Set once, before timers are created.
  void SetDelegate(TimerManagerInterface* delegate);
  TimerManagerInterface* delegate();

  int Start(OsalTimer* timer, int32_t period_ms, int32_t repeat);
  int Stop(OsalTimer* timer);
  // On the timer thread: fires the due timers, rebuilds the due list and
  // passes the next due time to the delegate.
  void ProcessTimers();
  uint64_t next_due_time() const;

 private:
  bool IsArmedLocked(const OsalTimer* timer) const;

  OsalMutex* mutex_ = nullptr;
  std::vector<OsalTimer*> armed_;  // arming order
  std::vector<OsalTimer*> due_;    // timer thread only
  TimerManagerInterface* delegate_ = nullptr;
  uint64_t next_due_time_ = kTimerNoDueTime;
};

// Owns "TimerMgrPosix" (stack 64 KiB, middle priority). The thread waits on
// its condition until the deadline or a wake-up, then runs ProcessTimers. A
// wake-up that arrives while the thread is busy is remembered, so a timer
// armed during a pass is never missed.
class TimerManagerDelegate : public TimerManagerInterface {
 public:
  explicit TimerManagerDelegate(TimerManager* manager);
  ~TimerManagerDelegate() override;
  TimerManagerDelegate(const TimerManagerDelegate&) = delete;
  TimerManagerDelegate& operator=(const TimerManagerDelegate&) = delete;

  // Creates the condition, its mutex and the thread, and starts it.
  bool Start();
  void WakeUp() override;
  void SetNextDueTime(uint64_t due_ms) override;

 private:
  static void ThreadEntry(void* self);
  static void ThreadStop(void* self);
  void Run();

  TimerManager* manager_;
  OsalThread* thread_ = nullptr;
  OsalMutex* mutex_ = nullptr;
  OsalCondition* condition_ = nullptr;
  // Guarded by mutex_.
  bool running_ = false;
  bool woken_ = false;
  uint64_t deadline_ms_ = 0;  // the first wait ends at once
};

// The process-wide manager (null outside the started state).
TimerManager* GetTimerManager();

// Milliseconds of the monotonic clock, the time base of due times.
uint64_t TimerNowMilliseconds();

}  // namespace osal

#endif  // __cplusplus

#endif  // OSAL_OSAL_TIMER_H_
