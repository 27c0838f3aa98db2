// TaskThreadCore: the platform thread, the wake-up event and the stop flag
// shared by TaskThread and PriorityTaskThread. The thread waits for the
// event and then runs its queue's ExecuteTasks, until a stop is requested.
//
// Because the event is auto-reset and posters signal it after queueing, a
// task posted while ExecuteTasks runs is either run in that pass or wakes the
// next wait: none is lost. Once a stop is requested the thread takes no
// further task; tasks still queued are destroyed with the queue.
//
// Start and the destructor are called by the owner's thread; Wake from any
// thread. The stop function runs on whichever thread stops it (the owner's
// destructor, or the platform layer's shutdown) and only sets the flag and
// signals the event.
#ifndef LIBQELD_THREADING_TASK_THREAD_CORE_H_
#define LIBQELD_THREADING_TASK_THREAD_CORE_H_

#include <atomic>
#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/task_queue.h"
#include "osal/osal_thread.h"

namespace libqeld {
namespace threading {

class TaskThreadCore {
 public:
  TaskThreadCore() = default;
  TaskThreadCore(const TaskThreadCore&) = delete;
  TaskThreadCore& operator=(const TaskThreadCore&) = delete;
  // Stops and joins the thread, destroys the event.
  ~TaskThreadCore();

  // Constructs `queue` without an idle function (its code, after the
  // queue's own lines), creates the event (kErrNoMemory) and the thread named
  // `name` (default stack, middle priority class) and starts it
  // (kErrOutOfResources). Writes no error line of its own: the owner does,
  // so the line names the owner's source.
  template <class Queue>
  ErrorType Start(const char* name, Queue* queue) {
    queue->SetIdleFunction(container::AbstractTaskQueue::IdleFunction());
    ErrorType error_ck = queue->Construct();
    if (error_ck != kErrNone) return error_ck;
    return StartThread(name, queue);
  }

  // Lets the thread run its queue.
  void Wake();

  // Asks the thread to end and waits until it has; nothing when it never
  // started. Safe to call more than once.
  void StopAndJoin();

  bool StopRequested() const { return stop_.load(std::memory_order_acquire) != 0; }

 private:
  ErrorType StartThread(const char* name, container::AbstractTaskQueue* queue);
  static void Run(void* argument);
  static void Stop(void* argument);

  container::AbstractTaskQueue* queue_ = nullptr;
  OsalThread* thread_ = nullptr;
  OsalEvent* event_ = nullptr;
  // 0 until a stop is requested.
  std::atomic<uint32_t> stop_{0};
};

}  // namespace threading
}  // namespace libqeld

#endif  // LIBQELD_THREADING_TASK_THREAD_CORE_H_
