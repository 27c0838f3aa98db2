// Worker: the job model of every long calculation of routing and guidance
// (route search, patch calculation, instructions factory, route calculation
// manager, follow-route simulator). A subclass names its job (Name) and does
// it (Perform); the worker runs it on a thread of its own (Start) or on the
// caller's thread (Run), lets it be cancelled (Cancel, CancelAndWait), keeps
// its progress record, and tells a WorkerDelegate "started", "progress" and
// "finished": at once on the job's thread, or as tasks on a queue the
// delegate names (the route proxy's GL-thread queue).
//
// State machine (under the worker mutex): 0 not constructed, 1 ready,
// 2 starting, 3 running, 4 cancelling, 5 cancelled, 6 finished. 1, 5 and 6
// are idle and may start again. Start clears the cancel request before it
// publishes state 2, and the new thread moves only 2 -> 3, so a cancellation
// made while the thread is being created is kept: the job sees the request
// and the worker ends in 5, waking a CancelAndWait.
//
// Threads: Start, Run, Cancel, CancelAndWait and IsIdle from any thread; the
// job's thread writes the result and the progress. The cancel request is an
// atomic flag the job polls (IsCancelRequested). The progress record has a
// small lock of its own and is handed out as a copy. The "finished"
// notification and OnWorkerFinished run while the job's thread holds the
// worker mutex: a delegate called directly must not call the same worker's
// locking operations from there.
//
// Lifetime: the destructor cancels a running job and waits until its thread
// has ended (joined), whatever the state. A subclass whose Perform uses its
// own members calls StopAndJoin first thing in its destructor, since those
// members are gone by the time this destructor runs. Queued notifications
// hold a link that the destructor cuts: a notification delivered after the
// worker is gone does nothing. A worker must not be destroyed from its own
// thread (a direct delegate's callback).
#ifndef LIBQELD_NAV_WORKER_H_
#define LIBQELD_NAV_WORKER_H_

#include <atomic>
#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/task_queue.h"
#include "osal/osal_thread.h"
#include "osal/osal_time.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace nav {

class Worker;

enum WorkerNotificationType : int32_t {
  kWorkerNotificationFinished = 0,
  kWorkerNotificationStarted = 1,
  kWorkerNotificationProgress = 2,
};

// The progress of a job: phase `phase` of `phaseCount` (from 1), `value` of
// that phase (0..1), each phase standing for `phaseWeight` of the whole, and
// the key naming the phase.
struct WorkerProgress {
  float value = 0.0f;
  int32_t phaseCount = 1;
  int32_t phase = 1;
  float phaseWeight = 1.0f;
  libutils::VornString<> name;

  // (phase - 1 + value) x phaseWeight x 100 + 0.05, truncated: the percent
  // the client sees. phase - 1 is taken as unsigned.
  uint32_t GetPercent() const;
  // phaseWeight x (phase - 1 + value): how far the whole job has come, the
  // value a manager composes from a sub-worker's record.
  float GetOverallValue() const;
};

// Who hears of a worker's job. Owned by whoever sets it; must outlive the
// worker's notifications.
class WorkerDelegate : public libcommon::base::Base<> {
 public:
  WorkerDelegate() = default;
  virtual ~WorkerDelegate() = default;
  WorkerDelegate(const WorkerDelegate&) = delete;
  WorkerDelegate& operator=(const WorkerDelegate&) = delete;

  // Null: notifications are direct calls on the job's thread; otherwise each
  // becomes a task on this queue.
  virtual container::TaskQueue* GetNotificationQueue(Worker* worker);
  virtual ErrorType OnWorkerNotification(Worker* worker, WorkerNotificationType type) = 0;
  // Asked by the job at its cancellation checks; true stops it as cancelled.
  virtual bool IsCancelRequested(Worker* worker);
  // The text the delegate's owner attached to the calculation, or null.
  virtual const libutils::VornString<>* GetAttachedText(Worker* worker);
};

class Worker : public libcommon::base::Base<> {
 public:
  enum State : int32_t {
    kStateNotReady = 0,
    kStateReady = 1,
    kStateStarting = 2,
    kStateRunning = 3,
    kStateCancelling = 4,
    kStateCancelled = 5,
    kStateFinished = 6,
  };

  // Progress notifications of SetProgress are at least this far apart.
  static constexpr OsalTime kProgressInterval = 500000;

  Worker();
  virtual ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Creates the mutexes; kErrAlreadyConstructed when done already.
  virtual ErrorType Construct();
  // Runs the job on a new thread named Name(); does not wait.
  virtual ErrorType Start();
  // Requests cancellation without waiting; `previous` (may be null) gets the
  // state found.
  virtual ErrorType Cancel(State* previous);
  // Requests cancellation and waits until Perform has returned.
  virtual ErrorType CancelAndWait();
  // Waits until a job already cancelled without waiting (Cancel) has ended,
  // its OnWorkerFinished included; kErrNone at once when none is being
  // cancelled, kErrNavWorkerAlreadyCancelling when another caller waits.
  ErrorType WaitForCancellation();
  virtual bool IsIdle();
  virtual const char* Name() const = 0;
  virtual ErrorType Perform() = 0;
  // Called last, after the "finished" notification, under the worker mutex.
  virtual void OnWorkerFinished() {}

  // Runs the job on the calling thread and answers its result.
  ErrorType Run();

  // Delivers one notification to the delegate (directly or queued).
  ErrorType PostNotification(WorkerNotificationType type);

  // The two progress setters; jobs report through ReportProgress, which
  // calls the one selected (SetProgress unless a subclass chose otherwise).
  void SetProgress(float value);
  void SetProgressImmediately(float value);
  void ReportProgress(float value);
  // Makes every progress report a notification (no throttling).
  void SelectImmediateProgress();
  // Back to SetProgress (notifications at most every kProgressInterval).
  void SelectThrottledProgress();
  bool IsProgressThrottled() const { return progressHandler_ == &Worker::SetProgress; }

  // The cancellation check of the job's loops: the request flag, or the
  // delegate's IsCancelRequested.
  bool IsCancelRequested();

  // Readable at any time, from a direct delegate's callback too.
  State GetState() const { return state_.load(); }
  ErrorType GetResult() const { return result_.load(); }
  // A copy of the progress record, taken under its lock.
  WorkerProgress GetProgress();
  // Sets the phase fields and the phase key (the value is left as it is).
  void SetProgressPhase(int32_t phase, int32_t phaseCount, float phaseWeight, const char* name);
  // Enters a phase at value 0: the phase fields, the key and the value in one
  // step under the record's lock, so that a reader on another thread never
  // sees the new phase with the value the last one ended at (a percent
  // above every one that follows). Notifies as SetProgressImmediately(0)
  // would: when the value was not 0 already.
  void StartProgressPhase(int32_t phase, int32_t phaseCount, float phaseWeight, const char* name);
  void SetProgressName(const char* name);

  WorkerDelegate* GetDelegate() const { return delegate_; }
  // Set by the owner while the worker is idle.
  void SetDelegate(WorkerDelegate* delegate) { delegate_ = delegate; }

 protected:
  // Cancels a running job and waits until its thread has ended. Idempotent;
  // subclasses call it first in their destructors.
  void StopAndJoin();

 private:
  class Link;

  // Why a job cannot be accepted now (kErrNone: it can); under the mutex.
  ErrorType RefusalLocked() const;
  static void ThreadBody(void* argument);
  static void StopThread(void* argument);
  // Steps 2 to 5 of a job: "started", Perform, the final state, "finished",
  // OnWorkerFinished. Called with the mutex unlocked; returns with it held.
  void Execute();
  // Stores min(value, 1) when it differs; false when it was equal.
  bool StoreProgressValue(float value);

  // Written under the mutex, read anywhere (a direct delegate reads it while
  // the job's thread holds the mutex).
  std::atomic<State> state_;
  OsalMutex* mutex_;
  std::atomic<ErrorType> result_;
  OsalEvent* cancelEvent_;
  OsalThread* thread_;
  // Serial of the last started thread not yet joined; 0 none.
  uint64_t threadSerial_;
  std::atomic<bool> cancelRequested_;
  OsalMutex* progressMutex_;
  WorkerProgress progress_;
  OsalTime lastProgressTime_;
  WorkerDelegate* delegate_;
  void (Worker::*progressHandler_)(float value);
  Link* link_;
};

}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_WORKER_H_
