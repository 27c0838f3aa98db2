/*
 * Adapts a mutex-guarded min-heap to the task queue interface, leaving all locking to the heap's
 * own operations.
 */
#include "libqeld/container/priority_task_queue.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace container {

ErrorType PriorityTaskQueue::Construct() {
  ErrorType error_ck = queue_.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PriorityTaskQueue::Push(uint32_t priority, const Task& task) {
  Task queued = task;
  // TakeNext drops the heap key, so the priority travels in the task's word.
  queued.word = priority;
  ErrorType error_ck = queue_.Push(priority, queued);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

bool PriorityTaskQueue::IsEmpty() { return queue_.Count() == 0; }

void PriorityTaskQueue::Clear() {
  // Each pop takes the heap's mutex; tasks pushed meanwhile are cleared too.
  while (queue_.Pop(nullptr, nullptr)) {
  }
}

// Reads and removes under one lock, so two threads never take the same entry; when empty, `task`
// stays untouched.
bool PriorityTaskQueue::TakeNext(Task* task) { return queue_.Pop(nullptr, task); }

}  // namespace container
}  // namespace libqeld
