/*
 * Couples a first-in, first-out queue to one worker thread, which PostTask wakes for each task
 * queued.
 */
#include "libqeld/threading/task_thread.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace threading {

ErrorType TaskThread::Construct() {
  // Start constructs queue_ before creating the thread, so Construct must come before any
  // PostTask.
  ErrorType error_ck = core_.Start(kThreadName, &queue_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType TaskThread::PostTask(const Work& work, const Completion& completion) {
  ErrorType error_ck = queue_.Enqueue(work, completion);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  core_.Wake();
  return kErrNone;
}

}  // namespace threading
}  // namespace libqeld
