/*
 * Runs queued tasks on the calling thread and keeps the first-in, first-out queue they come from.
 * The run loop pulls tasks through the virtual TakeNext, so each kind of queue supplies its own
 * order while the loop stays shared.
 */
#include "libqeld/container/task_queue.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace container {

void AbstractTaskQueue::ExecuteTasks() {
  Task task;
  // The stop flag is tested first, so a stop request leaves the next task in the queue.
  while (!StopRequested() && TakeNext(&task)) {
    bool done = false;
    if (task.work) {
      done = task.work();
    } else {
      QELD_ERROR_LINE(kErrArgument);
    }
    if (done && task.completion) task.completion();
    // The task's callables go before the next one is taken.
    task.work.Reset();
    task.completion.Reset();
  }
  // Runs once per call, even when no task was queued or a stop ended the loop.
  if (idle_) idle_();
}

ErrorType TaskQueue::Construct() {
  ErrorType error_ck = queue_.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType TaskQueue::Enqueue(const Work& work, const Completion& completion, uint32_t word) {
  Task task;
  task.work = work;
  task.completion = completion;
  task.word = word;
  ErrorType error_ck = queue_.Enqueue(task);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

bool TaskQueue::IsEmpty() { return queue_.IsEmpty(); }

void TaskQueue::Clear() { queue_.Clear(); }

bool TaskQueue::TakeNext(Task* task) { return queue_.Dequeue(task); }

}  // namespace container
}  // namespace libqeld
