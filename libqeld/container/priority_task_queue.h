// PriorityTaskQueue: a task queue that runs the task with the smallest
// 32-bit priority value first (the map view's and layers' background work).
// Among equal priorities no order is promised. Built on the min-heap
// PriorityQueue with its own mutex; threads as for TaskQueue (task_queue.h).
#ifndef LIBQELD_CONTAINER_PRIORITY_TASK_QUEUE_H_
#define LIBQELD_CONTAINER_PRIORITY_TASK_QUEUE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/compare.h"
#include "libqeld/container/pqueue.h"
#include "libqeld/container/task_queue.h"
#include "libqeld/memory/default_allocator.h"
#include "libqeld/threading/locking.h"

namespace libqeld {
namespace container {

class PriorityTaskQueue : public AbstractTaskQueue {
 public:
  // The heap's mutex and node storage; error lines name "Construct".
  ErrorType Construct();

  // Queues `task` (its word becomes `priority`) under the heap's mutex;
  // kErrNoMemory (after an error line) when no node can be had.
  ErrorType Push(uint32_t priority, const Task& task);

  bool IsEmpty() override;
  void Clear() override;

 protected:
  bool TakeNext(Task* task) override;

 private:
  PriorityQueue<unsigned int, Task, compare::Less, memory::DefaultAllocator, threading::MutexLock>
      queue_;
};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_PRIORITY_TASK_QUEUE_H_
