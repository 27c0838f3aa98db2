#include "libqeld/threading/task_thread_core.h"

namespace libqeld {
namespace threading {

TaskThreadCore::~TaskThreadCore() {
  StopAndJoin();
  OsalEventDestroy(event_);
  event_ = nullptr;
}

ErrorType TaskThreadCore::StartThread(const char* name, container::AbstractTaskQueue* queue) {
  queue_ = queue;
  queue_->SetStopFlag(&stop_);
  event_ = OsalEventCreate();
  if (event_ == nullptr) return kErrNoMemory;
  thread_ = OsalThreadCreate(kOsalThreadDefaultStackSize, kOsalThreadPriorityMiddle, name,
                             &TaskThreadCore::Run, this, &TaskThreadCore::Stop, this);
  if (thread_ == nullptr) return kErrOutOfResources;
  if (OsalThreadStart(thread_) != 0) {
    // Only a thread that has already left the registry cannot be started.
    thread_ = nullptr;
    return kErrOutOfResources;
  }
  return kErrNone;
}

void TaskThreadCore::Wake() { OsalEventSignal(event_); }

void TaskThreadCore::StopAndJoin() {
  if (thread_ == nullptr) return;
  // Both are harmless once the thread has ended (the platform layer looks
  // the handle up first).
  OsalThreadStop(thread_);
  OsalThreadJoin(thread_);
  thread_ = nullptr;
}

void TaskThreadCore::Run(void* argument) {
  TaskThreadCore* core = static_cast<TaskThreadCore*>(argument);
  while (!core->StopRequested()) {
    OsalEventWait(core->event_);
    if (core->StopRequested()) break;
    core->queue_->ExecuteTasks();
  }
}

void TaskThreadCore::Stop(void* argument) {
  TaskThreadCore* core = static_cast<TaskThreadCore*>(argument);
  core->stop_.store(1, std::memory_order_release);
  OsalEventSignal(core->event_);
}

}  // namespace threading
}  // namespace libqeld
