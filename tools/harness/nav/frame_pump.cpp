/*
 * Drives a snap engine frame by frame, running queued tasks before animating, so a fix posted
 * before a frame already counts in it. Construct must succeed first.
 */
#include "tools/harness/nav/frame_pump.h"

namespace harness {

libqeld::ErrorType FramePump::Construct(libqeld::nav::snap::SnapEngine* engine) {
  const libqeld::ErrorType error = queue_.Construct();
  if (error != libqeld::kErrNone) return error;
  engine_ = engine;
  engine_->SetTaskQueue(&queue_);
  return libqeld::kErrNone;
}

libqeld::ErrorType FramePump::Animate(uint64_t elapsed) {
  bool position = false;
  bool direction = false;
  const libqeld::ErrorType error = engine_->Animate(elapsed, &position, &direction);
  // Counted even when Animate returns an error.
  if (position) ++moved;
  return error;
}

libqeld::ErrorType FramePump::Frame(uint64_t elapsed) {
  RunTasks();
  return Animate(elapsed);
}

}  // namespace harness
