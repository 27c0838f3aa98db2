/*
 * Pairs a priority-ordered queue with one worker thread: Construct starts the thread, then
 * PostTask fills the queue.
 */
#include "libqeld/threading/priority_task_thread.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace threading {

ErrorType PriorityTaskThread::Construct() {
  ErrorType error_ck = core_.Start(kThreadName, &queue_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PriorityTaskThread::PostTask(const Work& work, const Completion& completion,
                                       uint32_t priority) {
  container::AbstractTaskQueue::Task task;
  task.work = work;
  task.completion = completion;
  ErrorType error_ck = queue_.Push(priority, task);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Signalled only after the push: a thread woken earlier could find the queue empty and wait
  // again, leaving the task behind.
  core_.Wake();
  return kErrNone;
}

}  // namespace threading
}  // namespace libqeld
