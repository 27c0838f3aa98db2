// Task queues: work that must run on another thread (or later on the same
// one) is posted as a task, a pair of callables: the work, which answers
// true or false, and an optional completion, run only when the work answered
// true. A queue holds tasks and runs them when its owner calls ExecuteTasks:
// a TaskThread on its own thread, the root API object on the GL thread once
// per frame.
//
// AbstractTaskQueue runs the tasks; TaskQueue keeps them first in, first out;
// PriorityTaskQueue (priority_task_queue.h) by priority.
//
// Threads: any thread may post, test and clear; the queue's mutex guards the
// queue only while a task is put in or taken out. ExecuteTasks is called by
// one thread at a time (the queue's owner) and runs work, completion and the
// idle function without any lock held, so they may post to the same queue.
#ifndef LIBQELD_CONTAINER_TASK_QUEUE_H_
#define LIBQELD_CONTAINER_TASK_QUEUE_H_

#include <atomic>
#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/compare.h"
#include "libqeld/container/queue.h"
#include "libqeld/memory/default_allocator.h"
#include "libqeld/threading/callable.h"
#include "libqeld/threading/locking.h"

namespace libqeld {
namespace container {

class AbstractTaskQueue {
 public:
  using Work = threading::Callable<bool()>;
  using Completion = threading::Callable<void()>;
  using IdleFunction = threading::Callable<void()>;

  // The queue element. The callables are copied in when the task is posted
  // and destroyed when it has run or when the queue is cleared.
  struct Task {
    Work work;
    Completion completion;
    // The priority (priority queue) or 0.
    uint32_t word = 0;
  };

  AbstractTaskQueue() = default;
  AbstractTaskQueue(const AbstractTaskQueue&) = delete;
  AbstractTaskQueue& operator=(const AbstractTaskQueue&) = delete;
  virtual ~AbstractTaskQueue() = default;

  // Takes the next task out, runs its work and (when the work answered true)
  // its completion, until the queue is empty; tasks posted meanwhile run in
  // the same pass. Then calls the idle function when one is set. A task
  // without work is an error: a line is written and it counts as false.
  virtual void ExecuteTasks();
  virtual bool IsEmpty() = 0;
  // Destroys every queued task without running it.
  virtual void Clear() = 0;

  // Empty by default. Set before the queue is shared.
  void SetIdleFunction(const IdleFunction& idle) { idle_ = idle; }

  // When set, ExecuteTasks takes no further task once *flag is non-zero (the
  // owning thread is being stopped): tasks still queued are then destroyed
  // with the queue instead of delaying the stop.
  void SetStopFlag(const std::atomic<uint32_t>* flag) { stop_flag_ = flag; }

 protected:
  // Moves the next task to `task`; false when the queue is empty.
  virtual bool TakeNext(Task* task) = 0;

 private:
  bool StopRequested() const {
    return stop_flag_ != nullptr && stop_flag_->load(std::memory_order_acquire) != 0;
  }

  IdleFunction idle_;
  const std::atomic<uint32_t>* stop_flag_ = nullptr;
};

// First in, first out.
class TaskQueue : public AbstractTaskQueue {
 public:
  // The queue's mutex and its zero node; error lines name "Construct".
  ErrorType Construct();

  // Appends a task under the queue's mutex; kErrNoMemory (after an error
  // line) when no node can be had.
  ErrorType Enqueue(const Work& work, const Completion& completion = Completion(),
                    uint32_t word = 0);

  bool IsEmpty() override;
  void Clear() override;

 protected:
  bool TakeNext(Task* task) override;

 private:
  Queue<Task, compare::Less, memory::DefaultAllocator, threading::MutexLock> queue_;
};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_TASK_QUEUE_H_
