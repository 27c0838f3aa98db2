// RecordingDelegate: a worker delegate for tests that writes down every
// notification with what the worker showed when it was delivered (state,
// result, a copy of the progress and its percent, the delivering thread's
// name). Direct: delivered at once on the job's thread. Queued: each
// notification becomes a task on the delegate's own queue, which the test
// runs with Pump, as the GL thread does once per frame.
//
// Jobs and tests add their own entries to the same event log with Note, so a
// test reads one sequence ("started", "perform", "finished",
// "OnWorkerFinished"). Records and notes are kept under a mutex: the job's
// thread, the pumping thread and the test may use the delegate at once.
#ifndef TOOLS_TESTKIT_NAV_RECORDING_DELEGATE_H_
#define TOOLS_TESTKIT_NAV_RECORDING_DELEGATE_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "libqeld/container/task_queue.h"
#include "libqeld/nav/worker.h"

namespace testkit {

class RecordingDelegate : public libqeld::nav::WorkerDelegate {
 public:
  enum Mode { kDirect, kQueued };

  struct Record {
    int32_t type;
    int32_t state;
    libqeld::ErrorType result;
    float value;
    int32_t phase;
    uint32_t percent;
    std::string name;
    std::string thread;
  };

  explicit RecordingDelegate(Mode mode = kDirect);
  ~RecordingDelegate() override;

  // Makes the queue in queued mode (the memory manager must exist).
  libqeld::ErrorType Construct();

  libqeld::container::TaskQueue* GetNotificationQueue(libqeld::nav::Worker* worker) override;
  libqeld::ErrorType OnWorkerNotification(libqeld::nav::Worker* worker,
                                          libqeld::nav::WorkerNotificationType type) override;
  bool IsCancelRequested(libqeld::nav::Worker*) override { return cancel_.load(); }

  // What IsCancelRequested answers (the owner's own cancellation).
  void SetCancelRequested(bool cancel) { cancel_.store(cancel); }
  // What OnWorkerNotification answers.
  void SetNotificationResult(libqeld::ErrorType result) { notificationResult_.store(result); }

  // Runs the queued notifications.
  void Pump();
  void Note(const std::string& event);

  std::vector<Record> Records();
  std::vector<std::string> Events();
  size_t Count();

 private:
  Mode mode_;
  libqeld::container::TaskQueue queue_;
  std::atomic<bool> cancel_{false};
  std::atomic<libqeld::ErrorType> notificationResult_{libqeld::kErrNone};
  std::mutex mutex_;
  std::vector<Record> records_;
  std::vector<std::string> events_;
};

// The name of a notification type: "finished", "started", "progress".
const char* WorkerNotificationName(int32_t type);

}  // namespace testkit

#endif  // TOOLS_TESTKIT_NAV_RECORDING_DELEGATE_H_
