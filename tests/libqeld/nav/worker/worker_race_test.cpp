// Worker races, meant for the ThreadSanitizer build (and quick under the
// others): Start against Cancel and CancelAndWait, destruction while the job
// still runs, queued notifications pumped on another thread while workers
// end and are destroyed, and progress read while the job rewrites it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "libqeld/nav/worker.h"
#include "tests/libqeld/nav/worker/test_job.h"
#include "tools/testkit/nav/recording_delegate.h"

namespace libqeld {
namespace nav {
namespace {

using testing::TestJob;
using testkit::RecordingDelegate;

class WorkerRaceTest : public memory::testing::MemoryManagerFixture {};

// Waits until the worker is idle; false after `seconds` (a hang).
bool WaitIdle(Worker* worker, int seconds = 20) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!worker->IsIdle()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST_F(WorkerRaceTest, StartRacingCancelLosesNoRequest) {
  TestJob job;
  ASSERT_EQ(kErrNone, job.Construct());
  job.SetPollCancellation(true);  // runs until its cancellation check says so
  const int kRounds = 2000;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(kErrNone, job.Start());
    if (round % 2 == 0) {
      // Cancel from another thread while the new thread may still be
      // starting; a request it accepts must end the job as cancelled.
      Worker::State previous = Worker::kStateNotReady;
      ErrorType got = kErrNone;
      std::thread canceller([&] { got = job.Cancel(&previous); });
      canceller.join();
      ASSERT_EQ(kErrNone, got) << round;
      ASSERT_TRUE(previous == Worker::kStateStarting || previous == Worker::kStateRunning) << round;
      ASSERT_TRUE(WaitIdle(&job)) << "round " << round << " never ended";
    } else {
      ASSERT_EQ(kErrNone, job.CancelAndWait()) << round;
      ASSERT_TRUE(WaitIdle(&job)) << round;
    }
    ASSERT_EQ(Worker::kStateCancelled, job.GetState()) << round;
  }
  EXPECT_EQ(kRounds, job.Performed());
}

TEST_F(WorkerRaceTest, DestroyingRightAfterCancelWhilePerformRuns) {
  for (int round = 0; round < 300; ++round) {
    std::atomic<bool> returned{false};
    auto* job = new TestJob;
    ASSERT_EQ(kErrNone, job->Construct());
    job->SetPollCancellation(true);
    job->SetLingerAfterCancel(std::chrono::milliseconds(round % 3));
    job->SetReturnedFlag(&returned);
    ASSERT_EQ(kErrNone, job->Start());
    if (round % 2 == 0) job->WaitUntilInside();
    ASSERT_EQ(kErrNone, job->Cancel(nullptr));
    delete job;
    ASSERT_TRUE(returned.load()) << round;
  }
}

TEST_F(WorkerRaceTest, QueuePumpedOnAnotherThreadWhileWorkersEndAndAreDestroyed) {
  RecordingDelegate delegate(RecordingDelegate::kQueued);
  ASSERT_EQ(kErrNone, delegate.Construct());
  std::atomic<bool> stop{false};
  std::thread gl([&] {
    while (!stop.load()) delegate.Pump();
  });
  const int kWorkers = 300;
  for (int i = 0; i < kWorkers; ++i) {
    auto* job = new TestJob;
    ASSERT_EQ(kErrNone, job->Construct());
    job->SetDelegate(&delegate);
    job->SelectImmediateProgress();
    job->SetBody([](TestJob* self) {
      for (int step = 1; step <= 4; ++step) self->ReportProgress(0.25f * step);
      return kErrNone;
    });
    ASSERT_EQ(kErrNone, job->Start());
    if (i % 3 == 0) job->CancelAndWait();
    delete job;
  }
  stop.store(true);
  gl.join();
  delegate.Pump();
  // Whatever was delivered before its worker went was whole; nothing later.
  for (const RecordingDelegate::Record& record : delegate.Records()) {
    EXPECT_GE(record.type, 0);
    EXPECT_LE(record.type, 2);
  }
  EXPECT_LE(delegate.Count(), static_cast<size_t>(kWorkers * 6));
}

TEST_F(WorkerRaceTest, ProgressReadWhileTheJobWritesAndRenamesIt) {
  TestJob job;
  ASSERT_EQ(kErrNone, job.Construct());
  job.SelectImmediateProgress();
  std::atomic<bool> done{false};
  job.SetBody([&](TestJob* self) {
    char name[32];
    for (int i = 0; i < 20000; ++i) {
      int32_t phase = 1 + i % 4;
      std::snprintf(name, sizeof(name), "phase_%d", static_cast<int>(phase));
      self->SetProgressPhase(phase, 4, 0.25f, name);
      self->ReportProgress(static_cast<float>(i % 100) / 100.0f);
    }
    return kErrNone;
  });
  std::thread reader([&] {
    char expected[32];
    while (!done.load()) {
      WorkerProgress progress = job.GetProgress();
      if (progress.name.IsEmpty()) continue;
      std::snprintf(expected, sizeof(expected), "phase_%d", static_cast<int>(progress.phase));
      // Phase and name are written together under the record's lock.
      ASSERT_STREQ(expected, progress.name.GetText());
      ASSERT_LE(progress.GetPercent(), 100u);
    }
  });
  ASSERT_EQ(kErrNone, job.Start());
  ASSERT_TRUE(WaitIdle(&job));
  done.store(true);
  reader.join();
  EXPECT_EQ(Worker::kStateFinished, job.GetState());
}

// A job that finishes one phase and starts the next, over and over, with a
// reader on another thread (as the API's queued notifications read the
// record when they are delivered): the reader must never see the second
// phase at the value the first one ended at, a percent above everything
// the second phase reports.
TEST_F(WorkerRaceTest, ANewPhaseIsNeverSeenWithTheLastPhasesValue) {
  TestJob job;
  ASSERT_EQ(kErrNone, job.Construct());
  job.SelectImmediateProgress();
  std::atomic<bool> done{false};
  job.SetBody([](TestJob* self) {
    for (int i = 0; i < 20000; ++i) {
      self->SetProgressPhase(1, 2, 0.5f, "first");
      self->ReportProgress(1.0f);
      self->StartProgressPhase(2, 2, 0.5f, "second");
      self->ReportProgress(0.5f);
    }
    return kErrNone;
  });
  uint32_t reads = 0;
  std::thread reader([&] {
    while (!done.load()) {
      const WorkerProgress progress = job.GetProgress();
      ++reads;
      if (progress.phase != 2) continue;
      ASSERT_STREQ("second", progress.name.GetText());
      ASSERT_LE(progress.GetPercent(), 75u) << "value " << progress.value;
    }
  });
  ASSERT_EQ(kErrNone, job.Start());
  ASSERT_TRUE(WaitIdle(&job));
  done.store(true);
  reader.join();
  EXPECT_GT(reads, 0u);
  // The last phase entered ends where the job left it.
  EXPECT_EQ(2, job.GetProgress().phase);
  EXPECT_EQ(0.5f, job.GetProgress().value);
}

}  // namespace
}  // namespace nav
}  // namespace libqeld
