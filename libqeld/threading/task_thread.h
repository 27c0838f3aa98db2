// TaskThread: a platform thread named "TaskThread" that runs the tasks posted
// to it, first in, first out. The memory manager posts its low-memory notices
// to one; the roadbook loads on another.
//
// A task is a work callable answering true or false and an optional
// completion that runs after it only when the work answered true (see
// task_queue.h). Work and completion run on the task thread without any lock
// held.
//
// Ownership: the owner creates it (on the engine heap), Constructs it and
// destroys it; the destructor stops and joins the thread and destroys the
// tasks still queued without running them. Any thread may post.
#ifndef LIBQELD_THREADING_TASK_THREAD_H_
#define LIBQELD_THREADING_TASK_THREAD_H_

#include "libqeld/base/error_type.h"
#include "libqeld/container/task_queue.h"
#include "libqeld/threading/task_thread_core.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace threading {

class TaskThread : public libcommon::base::Base<> {
 public:
  using Work = container::AbstractTaskQueue::Work;
  using Completion = container::AbstractTaskQueue::Completion;

  static constexpr char kThreadName[] = "TaskThread";

  TaskThread() = default;
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;
  virtual ~TaskThread() = default;

  // Constructs the queue (its code), creates the wake-up event
  // (kErrNoMemory) and creates and starts the thread (kErrOutOfResources;
  // the platform layer's thread registry must exist). Each failure writes
  // its error line; the object can be destroyed safely afterwards.
  ErrorType Construct();

  // Queues the task and wakes the thread; kErrNoMemory (after an error line,
  // nothing signalled) when the queue cannot take it.
  ErrorType PostTask(const Work& work, const Completion& completion = Completion());

  container::TaskQueue& Queue() { return queue_; }
  // True once the thread has been asked to stop (work that runs long may
  // poll it to end early).
  bool StopRequested() const { return core_.StopRequested(); }

 private:
  container::TaskQueue queue_;
  // Destroyed first: the thread is joined before the queue goes.
  TaskThreadCore core_;
};

}  // namespace threading
}  // namespace libqeld

#endif  // LIBQELD_THREADING_TASK_THREAD_H_
