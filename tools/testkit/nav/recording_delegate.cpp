/*
 * Each notification becomes a snapshot of the worker, appended with its name to two logs under one
 * mutex; Note adds to the event log alone. The readers return copies, so a test can walk them
 * while more entries arrive. The mode decides whether the worker is offered a queue; a queued
 * delegate needs Construct first, and Pump to run what has gathered.
 */
#include "tools/testkit/nav/recording_delegate.h"

#include "osal/osal_thread.h"

namespace testkit {

using libqeld::ErrorType;
using libqeld::kErrNone;

const char* WorkerNotificationName(int32_t type) {
  switch (type) {
    case libqeld::nav::kWorkerNotificationFinished:
      return "finished";
    case libqeld::nav::kWorkerNotificationStarted:
      return "started";
    case libqeld::nav::kWorkerNotificationProgress:
      return "progress";
    default:
      return "unknown";
  }
}

RecordingDelegate::RecordingDelegate(Mode mode) : mode_(mode) {}

// Clears the queue in the destructor's body, while the mutex and the logs still exist.
RecordingDelegate::~RecordingDelegate() { queue_.Clear(); }

ErrorType RecordingDelegate::Construct() {
  // Direct mode never hands out the queue, so there is nothing to make.
  if (mode_ != kQueued) return kErrNone;
  return queue_.Construct();
}

libqeld::container::TaskQueue* RecordingDelegate::GetNotificationQueue(libqeld::nav::Worker*) {
  return mode_ == kQueued ? &queue_ : nullptr;
}

ErrorType RecordingDelegate::OnWorkerNotification(libqeld::nav::Worker* worker,
                                                  libqeld::nav::WorkerNotificationType type) {
  // The worker is read before the lock is taken, so its getters never run under mutex_.
  libqeld::nav::WorkerProgress progress = worker->GetProgress();
  const char* thread = OsalThreadGetCurrentName();
  Record record{type,
                worker->GetState(),
                worker->GetResult(),
                progress.value,
                progress.phase,
                progress.GetPercent(),
                progress.name.GetText(),
                thread != nullptr ? thread : ""};
  {
    // One lock covers both logs, so no Note can fall between a record and its event.
    std::lock_guard<std::mutex> hold(mutex_);
    records_.push_back(record);
    events_.push_back(WorkerNotificationName(type));
  }
  return notificationResult_.load();
}

void RecordingDelegate::Pump() { queue_.ExecuteTasks(); }

void RecordingDelegate::Note(const std::string& event) {
  std::lock_guard<std::mutex> hold(mutex_);
  events_.push_back(event);
}

std::vector<RecordingDelegate::Record> RecordingDelegate::Records() {
  std::lock_guard<std::mutex> hold(mutex_);
  return records_;
}

std::vector<std::string> RecordingDelegate::Events() {
  std::lock_guard<std::mutex> hold(mutex_);
  return events_;
}

size_t RecordingDelegate::Count() {
  std::lock_guard<std::mutex> hold(mutex_);
  return records_.size();
}

}  // namespace testkit
