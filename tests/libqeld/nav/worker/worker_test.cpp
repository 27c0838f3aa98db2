// Worker: the state machine's refusals and codes, threads and their names,
// cancellation (also while starting, and through OsalThreadStopAll), the
// throttled progress on a test clock, the percent, and the order of direct
// and queued notifications.
#include "libqeld/nav/worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/libqeld/nav/worker/test_job.h"
#include "tools/testkit/nav/recording_delegate.h"
#include "tools/testkit/nav/test_clock.h"

namespace libqeld {
namespace nav {
namespace {

using testing::TestJob;
using testkit::RecordingDelegate;
using testkit::TestClock;

// Drives a worker through TestJob, whose Perform can be held at a gate, made to poll for
// cancellation or replaced by a body, and checks the codes, states and notifications that result.
// A threaded test configures the job, starts it and, where it needs a running job, waits until the
// thread is inside Perform before acting. The body, linger time, returned flag and notes are plain
// fields of TestJob that the job's thread reads, so they must be set before Start.
// RecordingDelegate collects what the worker posts, either at once or, when queued, on Pump.
// TestJob's destructor opens the gate and joins, so a test may end with its job still running.
class WorkerTest : public memory::testing::MemoryManagerFixture {};

// The states a test can bring a worker into.
enum WorkerSetup { kNotConstructed, kReady, kRunning, kCancelling, kCancelled, kFinished };

// Brings `job` into `setup`; a running or cancelling job waits at its gate.
void Prepare(TestJob* job, WorkerSetup setup) {
  // Leaves before Construct, so this setup hands back a worker that has only been created. kReady
  // passes Construct and then does nothing more in the switch.
  if (setup == kNotConstructed) return;
  ASSERT_EQ(kErrNone, job->Construct());
  switch (setup) {
    case kRunning:
    case kCancelling:
      job->HoldAtGate();
      ASSERT_EQ(kErrNone, job->Start());
      // Without this wait the worker could still be starting, and the row that expects 3 as
      // Cancel's previous state would depend on timing.
      job->WaitUntilInside();
      if (setup == kCancelling) {
        // The job does not poll here, so it ignores the request and stays in Perform. That holds
        // the worker in its cancelling state until the test opens the gate.
        ASSERT_EQ(kErrNone, job->Cancel(nullptr));
      }
      break;
    case kCancelled:
      job->HoldAtGate();
      // With polling on, the job leaves Perform on the request although its gate stays closed.
      // CancelAndWait would otherwise sit there until the job's 20 second deadline.
      job->SetPollCancellation(true);
      ASSERT_EQ(kErrNone, job->Start());
      job->WaitUntilInside();
      ASSERT_EQ(kErrNone, job->CancelAndWait());
      break;
    case kFinished:
      // Run performs the job on this thread, so the worker has finished when it returns and no
      // wait is needed.
      ASSERT_EQ(kErrNone, job->Run());
      break;
    default:
      break;
  }
}

// Each row gets a fresh worker, brought into its setup and given one operation. A new row must not
// wait for a job that stays at its gate: kRunning with kCancelAndWait is such a pair, since that
// job does not poll.
TEST_F(WorkerTest, EveryOperationAnswersItsStateWithItsCode) {
  enum Operation { kStart, kRun, kCancel, kCancelAndWait, kConstruct };
  struct Case {
    WorkerSetup setup;
    Operation operation;
    ErrorType expected;
    int32_t previous;  // Cancel's previous state, -1 when not asked
  };
  // The last column spells states as numbers: 0 not constructed, 1 ready, 3 running, 4 cancelling,
  // 5 cancelled, 6 finished. Cancel is refused on a ready worker but answers kErrNone on one that
  // has already ended, and it reports the previous state even when it refuses.
  const Case cases[] = {
      {kNotConstructed, kStart, kErrNavWorkerNotReady, -1},
      {kNotConstructed, kRun, kErrNavWorkerNotReady, -1},
      {kNotConstructed, kCancel, kErrNavWorkerNotReady, 0},
      {kNotConstructed, kCancelAndWait, kErrNavWorkerNotReady, -1},
      {kReady, kConstruct, kErrAlreadyConstructed, -1},
      {kReady, kCancel, kErrNavWorkerNotStarted, 1},
      {kReady, kCancelAndWait, kErrNavWorkerNotStarted, -1},
      {kRunning, kStart, kErrNavWorkerAlreadyStarted, -1},
      {kRunning, kRun, kErrNavWorkerAlreadyStarted, -1},
      {kRunning, kCancel, kErrNone, 3},
      {kCancelling, kStart, kErrNavWorkerAlreadyStarted, -1},
      {kCancelling, kRun, kErrNavWorkerAlreadyStarted, -1},
      {kCancelling, kCancel, kErrNavWorkerAlreadyCancelling, 4},
      {kCancelling, kCancelAndWait, kErrNavWorkerAlreadyCancelling, -1},
      {kFinished, kCancel, kErrNone, 6},
      {kFinished, kCancelAndWait, kErrNone, -1},
      {kCancelled, kCancel, kErrNone, 5},
      {kFinished, kConstruct, kErrAlreadyConstructed, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "setup " << c.setup << " operation " << c.operation);
    TestJob job;
    Prepare(&job, c.setup);
    Worker::State before = job.GetState();
    // Starts at a value that no row expects, so a Cancel that left it unwritten would fail the
    // comparison, also where the expected state is 0.
    Worker::State previous = static_cast<Worker::State>(-1);
    ErrorType got = kErrNone;
    switch (c.operation) {
      case kStart:
        got = job.Start();
        break;
      case kRun:
        got = job.Run();
        break;
      case kCancel:
        got = job.Cancel(&previous);
        break;
      case kCancelAndWait:
        got = job.CancelAndWait();
        break;
      case kConstruct:
        got = job.Construct();
        break;
    }
    EXPECT_EQ(c.expected, got);
    if (c.previous >= 0) {
      EXPECT_EQ(c.previous, previous);
    }
    // A refused operation must leave the state as it was. The comparison is steady because a
    // running or cancelling job is still held at its gate.
    if (got != kErrNone) {
      EXPECT_EQ(before, job.GetState());
    }
    job.OpenGate();
  }
}

TEST_F(WorkerTest, IdleStatesStartAgainAndAFailingJobStillFinishes) {
  TestJob job;
  ASSERT_EQ(kErrNone, job.Construct());
  EXPECT_TRUE(job.IsIdle());
  job.SetResult(kErrNotFound);
  // The job's own error comes back from Run and from GetResult, but the state is still finished: a
  // failing job is not a separate state.
  EXPECT_EQ(kErrNotFound, job.Run());
  EXPECT_EQ(Worker::kStateFinished, job.GetState());
  EXPECT_EQ(kErrNotFound, job.GetResult());
  EXPECT_TRUE(job.IsIdle());

  // Finished -> a threaded run -> finished again, then cancelled -> again.
  job.SetResult(kErrNone);
  ASSERT_EQ(kErrNone, job.Start());
  job.WaitUntilIdle();
  EXPECT_EQ(Worker::kStateFinished, job.GetState());
  EXPECT_EQ(kErrNone, job.GetResult());
  // One run came from Run and one from Start, so the same worker was used twice without a second
  // Construct.
  EXPECT_EQ(2, job.Performed());

  job.HoldAtGate();
  job.SetPollCancellation(true);
  ASSERT_EQ(kErrNone, job.Start());
  job.WaitUntilInside();
  ASSERT_EQ(kErrNone, job.CancelAndWait());
  // Both settings must be undone before the next Start. With polling left on, Perform would loop
  // until a new request or its deadline instead of returning at once.
  job.SetPollCancellation(false);
  job.OpenGate();
  EXPECT_EQ(Worker::kStateCancelled, job.GetState());
  ASSERT_EQ(kErrNone, job.Start());
  job.WaitUntilIdle();
  EXPECT_EQ(Worker::kStateFinished, job.GetState());
}

TEST_F(WorkerTest, CancelAndWaitReturnsOnlyAfterPerformReturned) {
  TestJob job;
  ASSERT_EQ(kErrNone, job.Construct());
  job.SetPollCancellation(true);
  // After seeing the request the job sleeps 20 ms before it sets its returned flag. A
  // CancelAndWait that came back on the request alone would find Returned() still false.
  job.SetLingerAfterCancel(std::chrono::milliseconds(20));
  ASSERT_EQ(kErrNone, job.Start());
  job.WaitUntilInside();
  ASSERT_EQ(kErrNone, job.CancelAndWait());
  EXPECT_TRUE(job.Returned());
  EXPECT_EQ(Worker::kStateCancelled, job.GetState());
  EXPECT_TRUE(job.SawCancellation());
}

TEST_F(WorkerTest, StopAllCancelsARunningWorkerAndTheThreadCarriesTheJobsName) {
  TestJob job("FollowRouteSimulator");
  ASSERT_EQ(kErrNone, job.Construct());
  job.SetPollCancellation(true);
  ASSERT_EQ(kErrNone, job.Start());
  job.WaitUntilInside();
  // The test never calls Cancel on the job; the request reaches it through the thread layer, and
  // the worker still ends as cancelled rather than finished.
  EXPECT_EQ(0, OsalThreadStopAll());
  job.WaitUntilIdle();
  EXPECT_EQ(Worker::kStateCancelled, job.GetState());
  EXPECT_EQ("FollowRouteSimulator", job.ThreadName());
}

TEST_F(WorkerTest, RunStaysOnTheCallersThread) {
  TestJob job;
  ASSERT_EQ(kErrNone, job.Construct());
  ASSERT_EQ(kErrNone, job.Run());
  EXPECT_EQ(std::this_thread::get_id(), job.PerformThread());
}

TEST_F(WorkerTest, AFailedThreadCreationGivesTheStartErrorAndLeavesTheWorkerReady) {
  TestJob job;
  ASSERT_EQ(kErrNone, job.Construct());
  // Without the thread registry no thread can be made. The memory manager's
  // task thread ends with it; the registry comes back for the rest.
  OsalThreadShutdown();
  EXPECT_EQ(kErrNavWorkerJobStartError, job.Start());
  EXPECT_EQ(Worker::kStateReady, job.GetState());
  // The failed Start must not fall back to performing the job on the caller's thread. The worker
  // stays ready, so the Start below works without another Construct.
  EXPECT_EQ(0, job.Performed());
  ASSERT_EQ(1, OsalThreadRegistryCreate());
  ASSERT_EQ(kErrNone, job.Start());
  job.WaitUntilIdle();
  EXPECT_EQ(Worker::kStateFinished, job.GetState());
}

TEST_F(WorkerTest, DestroyingAfterCancelWaitsForTheRunningJob) {
  auto* job = new TestJob;
  ASSERT_EQ(kErrNone, job->Construct());
  job->SetLingerAfterCancel(std::chrono::milliseconds(30));
  job->SetPollCancellation(true);
  // The flag lives outside the job because the job's own Returned() cannot be read once it is
  // deleted.
  std::atomic<bool> returned{false};
  job->SetReturnedFlag(&returned);
  ASSERT_EQ(kErrNone, job->Start());
  job->WaitUntilInside();
  ASSERT_EQ(kErrNone, job->Cancel(nullptr));
  delete job;  // the job still lingers in Perform
  EXPECT_TRUE(returned.load());
}

TEST_F(WorkerTest, ThrottledProgressOnTheTestClock) {
  TestClock clock(1700000000000000ull);
  RecordingDelegate delegate;
  TestJob job;
  ASSERT_EQ(kErrNone, job.Construct());
  job.SetDelegate(&delegate);
  // The clock is not advanced between these reports. The first 0.2 notifies, the second changes
  // nothing, and 1.7 comes too soon after the first.
  job.SetBody([&](TestJob* self) {
    self->ReportProgress(0.2f);
    self->ReportProgress(0.2f);
    self->ReportProgress(1.7f);
    return kErrNone;
  });
  ASSERT_EQ(kErrNone, job.Run());
  std::vector<RecordingDelegate::Record> records = delegate.Records();
  ASSERT_EQ(3u, records.size());  // started, one progress, finished
  EXPECT_EQ(kWorkerNotificationProgress, records[1].type);
  EXPECT_FLOAT_EQ(0.2f, records[1].value);
  // The held report was still stored, limited from 1.7 to 1.0: throttling drops the notification,
  // not the value.
  EXPECT_EQ(1.0f, job.GetProgress().value);

  // 1.7 at 499,999 microseconds after 0.2 is held, at 500,000 it is sent.
  const uint64_t gaps[] = {499999, 500000};
  for (uint64_t gap : gaps) {
    RecordingDelegate timed;
    TestJob stepped;
    ASSERT_EQ(kErrNone, stepped.Construct());
    stepped.SetDelegate(&timed);
    stepped.SetBody([&](TestJob* self) {
      self->ReportProgress(0.2f);
      clock.Advance(gap);
      self->ReportProgress(1.7f);
      return kErrNone;
    });
    ASSERT_EQ(kErrNone, stepped.Run());
    size_t progress = 0;
    // The started and finished notifications are recorded too, so only progress records are
    // counted.
    for (const auto& record : timed.Records()) {
      if (record.type == kWorkerNotificationProgress) ++progress;
    }
    EXPECT_EQ(gap >= 500000 ? 2u : 1u, progress) << gap;
  }
}

TEST_F(WorkerTest, ImmediateProgressNotifiesEveryChange) {
  RecordingDelegate delegate;
  TestJob job;
  ASSERT_EQ(kErrNone, job.Construct());
  job.SelectImmediateProgress();
  EXPECT_FALSE(job.IsProgressThrottled());
  job.SetDelegate(&delegate);
  job.SetBody([](TestJob* self) {
    self->ReportProgress(0.1f);
    self->ReportProgress(0.1f);
    self->ReportProgress(0.2f);
    self->ReportProgress(0.3f);
    return kErrNone;
  });
  ASSERT_EQ(kErrNone, job.Run());
  // Started, three changes (0.1, 0.2, 0.3) and finished make five; the repeated 0.1 adds nothing.
  EXPECT_EQ(5u, delegate.Count());
}

// Entering a phase resets the value with the phase and notifies as a
// report of 0 would: only when the value was not 0 already.
TEST_F(WorkerTest, StartingAPhaseResetsTheValueAndNotifiesOnlyAChange) {
  RecordingDelegate delegate;
  TestJob job;
  ASSERT_EQ(kErrNone, job.Construct());
  job.SelectImmediateProgress();
  job.SetDelegate(&delegate);
  job.SetBody([](TestJob* self) {
    self->StartProgressPhase(1, 2, 0.5f, "route_finder_progress");  // at 0 already: silent
    self->ReportProgress(1.0f);
    self->StartProgressPhase(2, 2, 0.5f, "route_instructions_progress");
    return kErrNone;
  });
  ASSERT_EQ(kErrNone, job.Run());
  std::vector<RecordingDelegate::Record> records = delegate.Records();
  ASSERT_EQ(4u, records.size());
  EXPECT_EQ(kWorkerNotificationProgress, records[1].type);
  // Phase 1 of 2 complete is 1.0 * 0.5, so 50 percent. Phase 2 at value 0 is again 50, so the
  // reset of the value does not make the percent fall back.
  EXPECT_EQ(50u, records[1].percent);
  EXPECT_EQ("route_finder_progress", records[1].name);
  EXPECT_EQ(kWorkerNotificationProgress, records[2].type);
  EXPECT_EQ(0.0f, records[2].value);
  EXPECT_EQ(50u, records[2].percent);
  EXPECT_EQ("route_instructions_progress", records[2].name);
}

TEST_F(WorkerTest, PercentIsTruncatedFromThePhases) {
  struct Case {
    int32_t phase;
    int32_t count;
    float value;
    uint32_t percent;
  };
  // Phase 2 of 7 at 0.5 is (1 + 0.5) / 7, about 21.4 percent, cut to 21. A negative value must
  // give 0, as the percent is unsigned.
  const Case cases[] = {{1, 3, 0.0f, 0}, {2, 7, 0.5f, 21}, {3, 3, 1.0f, 100}, {1, 1, 0.5f, 50},
                        {1, 1, -0.5f, 0}};
  for (const Case& c : cases) {
    WorkerProgress progress;
    progress.phase = c.phase;
    progress.phaseCount = c.count;
    progress.phaseWeight = 1.0f / static_cast<float>(c.count);
    progress.value = c.value;
    EXPECT_EQ(c.percent, progress.GetPercent()) << c.phase << "/" << c.count << " " << c.value;
  }
}

TEST_F(WorkerTest, DirectDelegateHearsStartedBeforePerformAndFinishedAfterTheState) {
  // Declared before the job, the delegate is destroyed after it, so the job's thread is joined
  // while the delegate still exists.
  RecordingDelegate delegate;
  TestJob job("RouteInstructionsFactory");
  ASSERT_EQ(kErrNone, job.Construct());
  job.SetDelegate(&delegate);
  // Sending the job's notes to the same delegate puts its own events and the notifications into
  // one log, where their order can be compared.
  job.SetNotes(&delegate);
  job.SetResult(kErrRoutingCancelled);
  ASSERT_EQ(kErrNone, job.Start());
  job.WaitUntilIdle();
  const std::vector<std::string> expected = {"started", "perform", "finished", "OnWorkerFinished"};
  EXPECT_EQ(expected, delegate.Events());
  std::vector<RecordingDelegate::Record> records = delegate.Records();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(Worker::kStateRunning, records[0].state);
  EXPECT_EQ("RouteInstructionsFactory", records[0].thread);
  EXPECT_EQ(Worker::kStateFinished, records[1].state);
  // A cancellation code returned by the job is only its result; without a cancel request the state
  // is finished.
  EXPECT_EQ(kErrRoutingCancelled, records[1].result);
}

TEST_F(WorkerTest, DelegateFailuresAreReportedButTheJobRuns) {
  RecordingDelegate delegate;
  delegate.SetNotificationResult(kErrNotFound);
  TestJob job;
  ASSERT_EQ(kErrNone, job.Construct());
  job.SetDelegate(&delegate);
  // A direct post hands the delegate's error to its caller, whereas Run below returns the job's
  // own result.
  EXPECT_EQ(kErrNotFound, job.PostNotification(kWorkerNotificationProgress));
  EXPECT_EQ(kErrNone, job.Run());
  EXPECT_EQ(1, job.Performed());
}

TEST_F(WorkerTest, TheDelegatesCancellationStopsTheJob) {
  RecordingDelegate delegate;
  TestJob job;
  ASSERT_EQ(kErrNone, job.Construct());
  EXPECT_FALSE(job.IsCancelRequested());
  job.SetDelegate(&delegate);
  delegate.SetCancelRequested(true);
  EXPECT_TRUE(job.IsCancelRequested());
  // Perform now loops until the check answers true. The delegate already asks for cancellation, so
  // it leaves at the first check.
  job.SetPollCancellation(true);
  EXPECT_EQ(kErrNone, job.Run());
  EXPECT_TRUE(job.SawCancellation());
  // The worker's own flag was not set: the job counts as finished.
  EXPECT_EQ(Worker::kStateFinished, job.GetState());
}

TEST_F(WorkerTest, QueuedNotificationsAreTasksReadAtDelivery) {
  RecordingDelegate delegate(RecordingDelegate::kQueued);
  ASSERT_EQ(kErrNone, delegate.Construct());
  TestJob job;
  ASSERT_EQ(kErrNone, job.Construct());
  job.SelectImmediateProgress();
  job.SetDelegate(&delegate);
  job.SetBody([](TestJob* self) {
    self->SetProgressPhase(2, 7, 1.0f / 7.0f, "route_finder_progress");
    self->ReportProgress(0.25f);
    self->ReportProgress(0.5f);
    return kErrNone;
  });
  ASSERT_EQ(kErrNone, job.Run());
  EXPECT_EQ(0u, delegate.Count());
  delegate.Pump();
  std::vector<RecordingDelegate::Record> records = delegate.Records();
  ASSERT_EQ(4u, records.size());
  const int32_t order[] = {kWorkerNotificationStarted, kWorkerNotificationProgress,
                           kWorkerNotificationProgress, kWorkerNotificationFinished};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(order[i], records[i].type) << i;
    // Every task reads the worker as it is when the queue runs it.
    EXPECT_EQ(Worker::kStateFinished, records[i].state);
    // The first progress task was posted at 0.25 yet shows 0.5, the value at delivery; only the
    // type belongs to the posting. The percent is (1 + 0.5) / 7, cut to 21.
    EXPECT_EQ(0.5f, records[i].value);
    EXPECT_EQ(21u, records[i].percent);
    EXPECT_EQ("route_finder_progress", records[i].name);
  }
}

TEST_F(WorkerTest, AQueuedNotificationOfADestroyedWorkerDoesNothing) {
  RecordingDelegate delegate(RecordingDelegate::kQueued);
  ASSERT_EQ(kErrNone, delegate.Construct());
  auto* job = new TestJob;
  ASSERT_EQ(kErrNone, job->Construct());
  job->SetDelegate(&delegate);
  ASSERT_EQ(kErrNone, job->Run());
  // The notifications posted by Run are still queued here, so Pump meets tasks whose worker is
  // gone and must record nothing.
  delete job;
  delegate.Pump();
  EXPECT_EQ(0u, delegate.Count());
}

TEST_F(WorkerTest, WithoutADelegateNothingIsPostedAndJobsRun) {
  TestJob job;
  ASSERT_EQ(kErrNone, job.Construct());
  EXPECT_EQ(kErrNone, job.PostNotification(kWorkerNotificationStarted));
  job.SetBody([](TestJob* self) {
    self->ReportProgress(0.5f);
    return kErrNone;
  });
  EXPECT_EQ(kErrNone, job.Run());
  // Progress is kept in the worker itself, so it can be read without a delegate.
  EXPECT_EQ(0.5f, job.GetProgress().value);
}

// A job cancelled without waiting (a route's Clear) is waited for by
// WaitForCancellation until it has ended, its OnWorkerFinished included.
TEST_F(WorkerTest, WaitForCancellationReturnsOnceTheJobHasFinishedItsWork) {
  TestJob job;
  RecordingDelegate notes(RecordingDelegate::kDirect);
  ASSERT_EQ(kErrNone, notes.Construct());
  job.SetNotes(&notes);
  // The job is not even constructed yet, and the call still returns kErrNone rather than the not
  // ready code.
  EXPECT_EQ(kErrNone, job.WaitForCancellation()) << "nothing to wait for";
  Prepare(&job, kCancelling);
  std::thread waiter([&job] { EXPECT_EQ(kErrNone, job.WaitForCancellation()); });
  // The job does not poll, so only the gate lets it end. The waiter may call before or after this
  // line; both orders must pass.
  job.OpenGate();
  waiter.join();
  EXPECT_TRUE(job.Returned());
  bool finished = false;
  for (const std::string& event : notes.Events()) finished = finished || event == "OnWorkerFinished";
  EXPECT_TRUE(finished);
  EXPECT_EQ(Worker::kStateCancelled, job.GetState());
  EXPECT_EQ(kErrNone, job.WaitForCancellation());
}

}  // namespace
}  // namespace nav
}  // namespace libqeld
