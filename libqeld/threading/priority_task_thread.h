// PriorityTaskThread: a platform thread named "PriorityTaskThread" that runs
// the tasks posted to it smallest priority value first: the background work
// of the map view and its layers. Tasks, ownership and threads as for
// TaskThread (task_thread.h): any thread may post; work and completion run
// on this thread without any lock held; the destructor stops and joins the
// thread and destroys the tasks still queued without running them.
#ifndef LIBQELD_THREADING_PRIORITY_TASK_THREAD_H_
#define LIBQELD_THREADING_PRIORITY_TASK_THREAD_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/priority_task_queue.h"
#include "libqeld/threading/task_thread_core.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace threading {

class PriorityTaskThread : public libcommon::base::Base<> {
 public:
  using Work = container::AbstractTaskQueue::Work;
  using Completion = container::AbstractTaskQueue::Completion;

  static constexpr char kThreadName[] = "PriorityTaskThread";

  PriorityTaskThread() = default;
  PriorityTaskThread(const PriorityTaskThread&) = delete;
  PriorityTaskThread& operator=(const PriorityTaskThread&) = delete;
  virtual ~PriorityTaskThread() = default;

  // As TaskThread::Construct.
  ErrorType Construct();

  // Queues the task with `priority` (smaller runs first) and wakes the
  // thread; kErrNoMemory (after an error line, nothing signalled) when the
  // queue cannot take it.
  ErrorType PostTask(const Work& work, const Completion& completion, uint32_t priority);

  container::PriorityTaskQueue& Queue() { return queue_; }
  bool StopRequested() const { return core_.StopRequested(); }

 private:
  container::PriorityTaskQueue queue_;
  // Destroyed first: the thread is joined before the queue goes.
  TaskThreadCore core_;
};

}  // namespace threading
}  // namespace libqeld

#endif  // LIBQELD_THREADING_PRIORITY_TASK_THREAD_H_
