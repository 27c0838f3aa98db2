// FramePump: the root object's frame loop as far as the snap engine needs
// it, for tests and kj8host: a GL-thread task queue that location fixes are
// posted to, and a frame that runs the queued tasks and then animates the
// engine by the frame's time.
//
// Class: the queue may be posted to from any thread; Frame runs on
// one thread (the test's GL thread).
#ifndef TOOLS_HARNESS_NAV_FRAME_PUMP_H_
#define TOOLS_HARNESS_NAV_FRAME_PUMP_H_

#include <cstdint>

#include "libqeld/container/task_queue.h"
#include "libqeld/nav/snap/snap.h"

namespace harness {

class FramePump {
 public:
  // The queue; the engine (not owned) is given the queue.
  libqeld::ErrorType Construct(libqeld::nav::snap::SnapEngine* engine);
  // One frame of `elapsed` microseconds: the queued tasks, then Animate.
  libqeld::ErrorType Frame(uint64_t elapsed);
  // The two halves of a frame.
  void RunTasks() { queue_.ExecuteTasks(); }
  libqeld::ErrorType Animate(uint64_t elapsed);
  libqeld::container::TaskQueue* GetQueue() { return &queue_; }
  // Frames whose animation moved the position.
  uint64_t moved = 0;

 private:
  libqeld::container::TaskQueue queue_;
  libqeld::nav::snap::SnapEngine* engine_ = nullptr;
};

}  // namespace harness

#endif  // TOOLS_HARNESS_NAV_FRAME_PUMP_H_
