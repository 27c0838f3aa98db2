// TestJob: a worker whose Perform the test controls. By default it returns
// the result set with SetResult at once. HoldAtGate makes it wait until
// OpenGate (or, with SetPollCancellation, until it is cancelled);
// SetPollCancellation alone makes it run until its cancellation check
// answers true; SetLingerAfterCancel keeps it in Perform a while after it saw
// the request; SetBody replaces all of that with the test's own function.
// It records how often it ran, on which thread (and that thread's name) and
// whether it saw the cancellation; with SetNotes it writes "perform" and
// "OnWorkerFinished" into a recording delegate's event log.
#ifndef TESTS_LIBQELD_NAV_WORKER_TEST_JOB_H_
#define TESTS_LIBQELD_NAV_WORKER_TEST_JOB_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "libqeld/nav/worker.h"
#include "osal/osal_thread.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/testkit/nav/recording_delegate.h"

namespace libqeld {
namespace nav {
namespace testing {

class TestJob : public Worker {
 public:
  using Body = std::function<ErrorType(TestJob*)>;

  explicit TestJob(const char* name = "HNR") : name_(name) {}
  ~TestJob() override {
    OpenGate();
    StopAndJoin();
  }

  const char* Name() const override { return name_; }

  ErrorType Perform() override {
    ++performed_;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      const char* thread = OsalThreadGetCurrentName();
      threadName_ = thread != nullptr ? thread : "";
      performThread_ = std::this_thread::get_id();
    }
    if (notes_ != nullptr) notes_->Note("perform");
    inside_.store(true);
    ErrorType result = result_.load();
    if (body_) {
      result = body_(this);
    } else if (hold_.load() || poll_.load()) {
      const bool held = hold_.load();
      // Bounded, so that a lost request fails the test instead of hanging it.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < deadline) {
        if (poll_.load() && IsCancelRequested()) {
          sawCancellation_.store(true);
          std::this_thread::sleep_for(linger_);
          break;
        }
        if (held && !hold_.load()) break;
        std::this_thread::yield();
      }
    }
    if (returnedFlag_ != nullptr) returnedFlag_->store(true);
    returned_.store(true);
    return result;
  }

  void OnWorkerFinished() override {
    if (notes_ != nullptr) notes_->Note("OnWorkerFinished");
  }

  void SetResult(ErrorType result) { result_.store(result); }
  void SetBody(Body body) { body_ = std::move(body); }
  void HoldAtGate() { hold_.store(true); }
  void OpenGate() { hold_.store(false); }
  void SetPollCancellation(bool poll) { poll_.store(poll); }
  void SetLingerAfterCancel(std::chrono::milliseconds linger) { linger_ = linger; }
  void SetReturnedFlag(std::atomic<bool>* flag) { returnedFlag_ = flag; }
  void SetNotes(testkit::RecordingDelegate* notes) { notes_ = notes; }

  void WaitUntilInside() {
    while (!inside_.load()) std::this_thread::yield();
  }
  void WaitUntilIdle() {
    while (!IsIdle()) std::this_thread::yield();
  }

  int Performed() const { return performed_.load(); }
  bool Returned() const { return returned_.load(); }
  bool SawCancellation() const { return sawCancellation_.load(); }
  std::string ThreadName() {
    std::lock_guard<std::mutex> hold(mutex_);
    return threadName_;
  }
  std::thread::id PerformThread() {
    std::lock_guard<std::mutex> hold(mutex_);
    return performThread_;
  }

  using Worker::StopAndJoin;

 private:
  const char* name_;
  Body body_;
  std::atomic<ErrorType> result_{kErrNone};
  std::atomic<bool> hold_{false};
  std::atomic<bool> poll_{false};
  std::atomic<bool> inside_{false};
  std::atomic<bool> returned_{false};
  std::atomic<bool> sawCancellation_{false};
  std::atomic<int> performed_{0};
  std::chrono::milliseconds linger_{0};
  std::atomic<bool>* returnedFlag_ = nullptr;
  testkit::RecordingDelegate* notes_ = nullptr;
  std::mutex mutex_;
  std::string threadName_;
  std::thread::id performThread_;
};

}  // namespace testing
}  // namespace nav
}  // namespace libqeld

#endif  // TESTS_LIBQELD_NAV_WORKER_TEST_JOB_H_
