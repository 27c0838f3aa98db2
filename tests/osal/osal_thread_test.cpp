/*
 * Exercises the OSAL threads, mutexes, condition variables and events with real threads. A thread
 * is created into a registry, begins at start, is asked to end through its stop function and is
 * waited for by join. It leaves the registry when it ends and its handle is then freed, so later
 * calls may only look the handle up, and a serial number serves for late joins. Most thread tests
 * use the fixture, which creates the registry before the test and shuts it down afterwards. Short
 * sleeps only give wrong behaviour time to show itself.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <stdio.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <limits>
#include <thread>
#include <vector>

#include "osal/osal_thread.h"

namespace {

// Gives another thread the chance to do what it should not; the assertions
// that follow never depend on how long this takes.
void GiveOthersAChance() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// A thread body that runs until its stop function asks it to end.
struct Worker {
  // The thread uses this event until its body ends, so a Worker has to outlive the thread it is
  // given to.
  Worker() : wake(OsalEventCreate()) {}
  ~Worker() { OsalEventDestroy(wake); }

  // The flag is tested before every wait. A stop that came before the body ran is therefore seen
  // at once, and a wake-up without a stop request just leads to another wait. Setting finished is
  // the last use of the worker, so a joiner that sees it knows the body is done.
  static void Entry(void* argument) {
    Worker* worker = static_cast<Worker*>(argument);
    worker->runs.fetch_add(1);
    while (!worker->stop_requested.load()) OsalEventWait(worker->wake);
    worker->finished.store(true);
  }
  static void Stop(void* argument) {
    Worker* worker = static_cast<Worker*>(argument);
    worker->stop_calls.fetch_add(1);
    // The flag is set before the signal. The other way round, the worker could use up the signal,
    // still read false and wait again for good.
    worker->stop_requested.store(true);
    OsalEventSignal(worker->wake);
  }

  OsalEvent* wake;
  std::atomic<bool> stop_requested{false};
  std::atomic<int> runs{0};
  std::atomic<int> stop_calls{0};
  std::atomic<bool> finished{false};
};

// Each test gets a fresh registry; threads left running are stopped and joined
// by the shutdown before the fixture's workers go away.
class OsalThreadTest : public ::testing::Test {
 protected:
  // The result 1 means that a new registry was made; 0 would mean one was left over from an
  // earlier test.
  void SetUp() override { ASSERT_EQ(1, OsalThreadRegistryCreate()); }
  void TearDown() override { OsalThreadShutdown(); }

  Worker& NewWorker() { return workers_.emplace_back(); }

  OsalThread* CreateWorker(Worker& worker, int32_t stack_size = kOsalThreadDefaultStackSize) {
    // The same worker is the argument of both the entry and the stop function.
    return OsalThreadCreate(stack_size, kOsalThreadPriorityMiddle, "Worker", Worker::Entry,
                            &worker, Worker::Stop, &worker);
  }

  // True once the thread has left the registry: OsalThreadStop then no longer
  // reaches its stop function. Waits for that without joining.
  static void WaitUntilDeregistered(OsalThread* thread, Worker& worker) {
    for (;;) {
      // Stopping returns 0 whether or not the handle is registered, so only the call count tells
      // the two apart: if it did not move, the handle was not found. Each earlier round adds a
      // stop call, so a caller has to read the count again afterwards. No other thread may stop
      // the worker meanwhile.
      int before = worker.stop_calls.load();
      ASSERT_EQ(0, OsalThreadStop(thread));
      if (worker.stop_calls.load() == before) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // A deque does not move its elements when it grows at the end, so the addresses already handed
  // to running threads stay valid.
  std::deque<Worker> workers_;
};

TEST_F(OsalThreadTest, EntryNeverRunsBeforeStart) {
  struct Probe {
    std::atomic<bool> start_called{false};
    std::atomic<bool> ran_before_start{false};
    std::atomic<int> runs{0};
  } probe;
  OsalThread* thread = OsalThreadCreate(
      kOsalThreadDefaultStackSize, kOsalThreadPriorityMiddle, "Probe",
      [](void* argument) {
        Probe* p = static_cast<Probe*>(argument);
        // The body itself records whether it ran too soon, which catches an early run even if the
        // sleep below was too short to show it.
        if (!p->start_called.load()) p->ran_before_start.store(true);
        p->runs.fetch_add(1);
      },
      &probe, nullptr, nullptr);
  ASSERT_NE(nullptr, thread);
  GiveOthersAChance();
  EXPECT_EQ(0, probe.runs.load());

  // Set before the start call, because the new thread may run before that call returns.
  probe.start_called.store(true);
  EXPECT_EQ(0, OsalThreadStart(thread));
  EXPECT_EQ(0, OsalThreadJoin(thread));
  EXPECT_EQ(1, probe.runs.load());
  EXPECT_FALSE(probe.ran_before_start.load());
}

TEST_F(OsalThreadTest, StartRefusesNullHandleAndCreateRefusesNullEntry) {
  EXPECT_EQ(1, OsalThreadStart(nullptr));
  // Nothing is created here, so there is no thread to start or join.
  EXPECT_EQ(nullptr, OsalThreadCreate(kOsalThreadDefaultStackSize, kOsalThreadPriorityMiddle,
                                      "NoEntry", nullptr, nullptr, nullptr, nullptr));
}

TEST_F(OsalThreadTest, StopCallsStopFunctionAndJoinWaitsForTheEnd) {
  Worker& worker = NewWorker();
  OsalThread* thread = CreateWorker(worker);
  ASSERT_NE(nullptr, thread);
  ASSERT_EQ(0, OsalThreadStart(thread));
  while (worker.runs.load() == 0) std::this_thread::yield();

  // The body is known to be running by now, so the stop reaches a live thread and not one still
  // waiting to begin.
  EXPECT_EQ(0, OsalThreadStop(thread));
  // The stop function has already run when OsalThreadStop returns; the end of the thread is only
  // certain after the join.
  EXPECT_EQ(1, worker.stop_calls.load());
  EXPECT_EQ(0, OsalThreadJoin(thread));
  EXPECT_TRUE(worker.finished.load());
  EXPECT_EQ(1, worker.runs.load());
}

TEST_F(OsalThreadTest, StopAndJoinOfAnEndedThreadReturnAtOnce) {
  Worker& worker = NewWorker();
  OsalThread* thread = CreateWorker(worker);
  ASSERT_NE(nullptr, thread);
  ASSERT_EQ(0, OsalThreadStart(thread));
  // Called directly, so the registry learns of the end only from the thread itself.
  Worker::Stop(&worker);  // the owner's own stop, outside the registry
  WaitUntilDeregistered(thread, worker);
  ASSERT_TRUE(worker.finished.load());

  // The handle has been freed by its thread: these must only look it up.
  int stop_calls = worker.stop_calls.load();
  EXPECT_EQ(0, OsalThreadStop(thread));
  EXPECT_EQ(0, OsalThreadJoin(thread));
  EXPECT_EQ(0, OsalThreadJoin(thread));
  // An unregistered handle gives 0, the same as success. The unchanged count shows that the stop
  // function was not reached again.
  EXPECT_EQ(stop_calls, worker.stop_calls.load());
}

// Several joiners of one thread: one joins it natively, the others wait for it
// to leave the registry. A second native join, or a read of the freed handle,
// shows up under the sanitizers.
TEST_F(OsalThreadTest, ConcurrentJoinersAllReturnAfterTheThreadEnds) {
  // Repeated because the order in which the joiners and the ending thread meet differs from round
  // to round.
  for (int round = 0; round < 20; ++round) {
    Worker& worker = NewWorker();
    OsalThread* thread = CreateWorker(worker);
    ASSERT_NE(nullptr, thread);
    ASSERT_EQ(0, OsalThreadStart(thread));

    std::atomic<int> returned{0};
    std::atomic<bool> early{false};
    std::vector<std::thread> joiners;
    for (int i = 0; i < 4; ++i) {
      joiners.emplace_back([&, i] {
        // In even rounds the fourth joiner waits for all threads instead of this one, so both
        // kinds of join compete for the same thread.
        int result = (i == 3 && round % 2 == 0) ? OsalThreadJoinAll() : OsalThreadJoin(thread);
        // Checked straight after the join returns: a worker that has not finished means the join
        // came back too early.
        if (result != 0 || !worker.finished.load()) early.store(true);
        returned.fetch_add(1);
      });
    }
    // Only the first round pays for the sleep that shows the joiners blocking while the worker
    // runs.
    if (round == 0) {
      GiveOthersAChance();
      EXPECT_EQ(0, returned.load());
    }
    EXPECT_EQ(0, OsalThreadStop(thread));
    // The joiners use this round's locals by reference, so they must end before the round does.
    for (std::thread& joiner : joiners) joiner.join();
    EXPECT_EQ(4, returned.load());
    EXPECT_FALSE(early.load());
  }
}

TEST_F(OsalThreadTest, JoiningItsOwnThreadFailsInsteadOfHanging) {
  struct Self {
    std::atomic<OsalThread*> handle{nullptr};
    // Starts at -1 so that a body that never ran is not mistaken for a join that returned 0 or 1.
    std::atomic<int> join_result{-1};
  } self;
  OsalThread* thread = OsalThreadCreate(
      kOsalThreadDefaultStackSize, kOsalThreadPriorityMiddle, "Self",
      [](void* argument) {
        Self* s = static_cast<Self*>(argument);
        s->join_result.store(OsalThreadJoin(s->handle.load()));
      },
      &self, nullptr, nullptr);
  ASSERT_NE(nullptr, thread);
  // Stored before the start because the thread reads its own handle from here.
  self.handle.store(thread);
  ASSERT_EQ(0, OsalThreadStart(thread));
  // The refused join from inside must leave the thread joinable from outside.
  EXPECT_EQ(0, OsalThreadJoin(thread));
  EXPECT_EQ(1, self.join_result.load());
}

TEST_F(OsalThreadTest, ShutdownStopsAndJoinsEveryThreadAndDestroysTheRegistry) {
  std::vector<OsalThread*> threads;
  for (int i = 0; i < 5; ++i) {
    Worker& worker = NewWorker();
    threads.push_back(CreateWorker(worker));
    ASSERT_NE(nullptr, threads.back());
    ASSERT_EQ(0, OsalThreadStart(threads.back()));
  }
  // One that has already ended, and one that was never started.
  Worker& ended = NewWorker();
  OsalThread* ended_thread = CreateWorker(ended);
  ASSERT_NE(nullptr, ended_thread);
  ASSERT_EQ(0, OsalThreadStart(ended_thread));
  ASSERT_EQ(0, OsalThreadStop(ended_thread));
  ASSERT_EQ(0, OsalThreadJoin(ended_thread));
  Worker& never_started = NewWorker();
  ASSERT_NE(nullptr, CreateWorker(never_started));

  // Called here so that its effects can be checked; the fixture's own shutdown comes on top of it.
  OsalThreadShutdown();

  // The deque keeps creation order, so the first five entries are the running workers.
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(1, workers_[i].runs.load()) << i;
    EXPECT_EQ(1, workers_[i].stop_calls.load()) << i;
    EXPECT_TRUE(workers_[i].finished.load()) << i;
  }
  // This one is the earlier explicit stop. The thread had left the registry by then, so the
  // shutdown must not add a second.
  EXPECT_EQ(1, ended.stop_calls.load());
  EXPECT_EQ(0, never_started.runs.load());
  // A thread that was never started is still registered, so its stop function is called although
  // its entry never runs.
  EXPECT_EQ(1, never_started.stop_calls.load());

  // No registry: every thread call reports failure, none touches a handle.
  EXPECT_EQ(1, OsalThreadStop(threads[0]));
  EXPECT_EQ(1, OsalThreadJoin(threads[0]));
  EXPECT_EQ(1, OsalThreadStopAll());
  EXPECT_EQ(1, OsalThreadJoinAll());
  Worker& late = NewWorker();
  EXPECT_EQ(nullptr, CreateWorker(late));
  OsalThreadShutdown();  // a second shutdown does nothing

  // A new registry starts empty.
  ASSERT_EQ(1, OsalThreadRegistryCreate());
  EXPECT_EQ(0, OsalThreadJoinAll());
  EXPECT_EQ(0, OsalThreadStopAll());
  EXPECT_EQ(1, ended.stop_calls.load());
}

TEST_F(OsalThreadTest, SecondRegistryCreateReturnsZero) {
  // Zero means that a registry already exists, here the one from the fixture.
  EXPECT_EQ(0, OsalThreadRegistryCreate());
  Worker& worker = NewWorker();
  OsalThread* thread = CreateWorker(worker);
  ASSERT_NE(nullptr, thread);
  ASSERT_EQ(0, OsalThreadStart(thread));
  EXPECT_EQ(0, OsalThreadRegistryCreate());  // the running thread keeps its registry
  // Stopping and joining must still find the thread; a replaced registry would have lost it and
  // left the worker running.
  EXPECT_EQ(0, OsalThreadStop(thread));
  EXPECT_EQ(0, OsalThreadJoin(thread));
  EXPECT_TRUE(worker.finished.load());
}

TEST_F(OsalThreadTest, StopAllCallsEveryStopFunctionOnceAndJoinAllWaitsForAll) {
  std::vector<OsalThread*> threads;
  for (int i = 0; i < 4; ++i) {
    Worker& worker = NewWorker();
    threads.push_back(CreateWorker(worker));
    ASSERT_NE(nullptr, threads.back());
    ASSERT_EQ(0, OsalThreadStart(threads.back()));
  }
  // A thread without a stop function, which ends by itself.
  std::atomic<int> plain_runs{0};
  // A failed creation passes null to the start call, which refuses it with 1, so this one
  // assertion covers both steps.
  ASSERT_EQ(0, OsalThreadStart(OsalThreadCreate(
                   kOsalThreadDefaultStackSize, kOsalThreadPriorityLowest, "Plain",
                   [](void* argument) { static_cast<std::atomic<int>*>(argument)->fetch_add(1); },
                   &plain_runs, nullptr, nullptr)));

  // Must succeed even though one thread has no stop function and may already have ended.
  EXPECT_EQ(0, OsalThreadStopAll());
  EXPECT_EQ(0, OsalThreadJoinAll());
  for (Worker& worker : workers_) {
    EXPECT_EQ(1, worker.stop_calls.load());
    EXPECT_TRUE(worker.finished.load());
  }
  EXPECT_EQ(1, plain_runs.load());
  // The owners' own stop and join find nothing registered any more.
  for (OsalThread* thread : threads) {
    EXPECT_EQ(0, OsalThreadStop(thread));
    EXPECT_EQ(0, OsalThreadJoin(thread));
  }
  // Still one call each: the individual stops above found no registered thread to pass on to.
  for (Worker& worker : workers_) EXPECT_EQ(1, worker.stop_calls.load());
}

// Returns 0 when the attributes cannot be read. pthread_getattr_np fills in an attribute object
// that has to be destroyed after use.
size_t StackSizeOfCurrentThread() {
  pthread_attr_t attributes;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
  }
  return size;
}

TEST_F(OsalThreadTest, StackSizeIsSetOrLeftAtTheDefault) {
  size_t platform_default = 0;
  // A std::thread is made with default attributes, so its stack size is the reference for the
  // default case.
  std::thread([&] { platform_default = StackSizeOfCurrentThread(); }).join();
  // Rules out a failed query, which would otherwise make 0 the expected size.
  ASSERT_GT(platform_default, 0u);

  // A default request must match the plain thread, while 65536 must be reported back exactly,
  // without rounding.
  struct Case {
    int32_t requested;
    size_t expected;
  } cases[] = {{kOsalThreadDefaultStackSize, platform_default}, {65536, 65536}};
  for (const Case& c : cases) {
    std::atomic<size_t> seen{0};
    OsalThread* thread = OsalThreadCreate(
        c.requested, kOsalThreadPriorityMiddle, "Stack",
        [](void* argument) {
          static_cast<std::atomic<size_t>*>(argument)->store(StackSizeOfCurrentThread());
        },
        &seen, nullptr, nullptr);
    ASSERT_NE(nullptr, thread) << c.requested;
    ASSERT_EQ(0, OsalThreadStart(thread));
    ASSERT_EQ(0, OsalThreadJoin(thread));
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer raises small stacks to a minimum of its own.
    EXPECT_GE(seen.load(), c.expected) << c.requested;
    // The upper bound still shows that the small request did not exceed the default.
    EXPECT_LE(seen.load(), platform_default) << c.requested;
#else
    EXPECT_EQ(c.expected, seen.load()) << c.requested;
#endif
  }
}

TEST_F(OsalThreadTest, UnusableStackSizeFailsCreationAndLeavesNothingRegistered) {
  Worker& worker = NewWorker();
  EXPECT_EQ(nullptr, CreateWorker(worker, 1));  // below the platform's minimum
  // Succeeds with nothing to stop. The worker's count staying at 0 is the proof that the failed
  // creation was not registered.
  EXPECT_EQ(0, OsalThreadStopAll());
  EXPECT_EQ(0, worker.stop_calls.load());
  EXPECT_EQ(0, OsalThreadJoinAll());
}

// Highest gives the maximum, lowest the minimum and middle the mean, so 1 to 99 gives (1 + 99) / 2
// = 50. For -5 to 4 the sum is -1, and integer division makes that 0. The unknown class 7 is
// treated like the highest.
TEST(OsalThreadPriorityTest, ClassesMapOntoThePolicyRange) {
  struct Case {
    int priority_class, minimum, maximum, expected;
  } cases[] = {
      {kOsalThreadPriorityHighest, 1, 99, 99}, {kOsalThreadPriorityMiddle, 1, 99, 50},
      {kOsalThreadPriorityLowest, 1, 99, 1},   {7, 1, 99, 99},
      {kOsalThreadPriorityMiddle, -5, 4, 0},  // rounded toward zero
      {kOsalThreadPriorityHighest, 0, 0, 0},   {kOsalThreadPriorityMiddle, 0, 0, 0},
      {kOsalThreadPriorityLowest, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, OsalThreadPriorityForClass(c.priority_class, c.minimum, c.maximum))
        << c.priority_class << " in [" << c.minimum << ", " << c.maximum << "]";
  }
}

TEST_F(OsalThreadTest, EveryClassRunsAtPriorityZeroUnderTheDefaultPolicy) {
  // The default policy offers only priority 0 here, so all three classes must collapse to it and
  // creation must not fail over the priority.
  ASSERT_EQ(0, sched_get_priority_min(SCHED_OTHER));
  ASSERT_EQ(0, sched_get_priority_max(SCHED_OTHER));
  for (int priority_class : {kOsalThreadPriorityHighest, kOsalThreadPriorityMiddle,
                             kOsalThreadPriorityLowest}) {
    // Stays -1 when the query fails or the thread runs under another policy, so either case fails
    // the check below.
    std::atomic<int> priority{-1};
    OsalThread* thread = OsalThreadCreate(
        kOsalThreadDefaultStackSize, priority_class, "Priority",
        [](void* argument) {
          int policy = -1;
          sched_param parameter{};
          if (pthread_getschedparam(pthread_self(), &policy, &parameter) == 0 &&
              policy == SCHED_OTHER) {
            static_cast<std::atomic<int>*>(argument)->store(parameter.sched_priority);
          }
        },
        &priority, nullptr, nullptr);
    ASSERT_NE(nullptr, thread) << priority_class;
    ASSERT_EQ(0, OsalThreadStart(thread));
    ASSERT_EQ(0, OsalThreadJoin(thread));
    EXPECT_EQ(0, priority.load()) << priority_class;
  }
}

// ---------------------------------------------------------------------------
// Mutexes

TEST(OsalMutexTest, DefaultMutexExcludesOtherThreads) {
  OsalMutex* mutex = OsalMutexCreate();
  ASSERT_NE(nullptr, mutex);
  int counter = 0;  // plain: only the mutex protects it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(0, OsalMutexLock(mutex));
        // Without exclusion, two threads could read the same value and the total would fall short
        // of 4 * 5000.
        ++counter;
        ASSERT_EQ(0, OsalMutexUnlock(mutex));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(20000, counter);
  OsalMutexDestroy(mutex);
}

TEST(OsalMutexTest, RecursiveMutexIsHeldUntilTheLastUnlock) {
  OsalMutex* mutex = OsalMutexCreateRecursive();
  ASSERT_NE(nullptr, mutex);
  ASSERT_EQ(0, OsalMutexLock(mutex));
  ASSERT_EQ(0, OsalMutexLock(mutex));  // would deadlock on a default mutex

  std::atomic<bool> other_got_it{false};
  // Started while this thread holds the mutex twice, so it blocks in its lock call until both are
  // released.
  std::thread other([&] {
    OsalMutexLock(mutex);
    other_got_it.store(true);
    OsalMutexUnlock(mutex);
  });
  ASSERT_EQ(0, OsalMutexUnlock(mutex));
  GiveOthersAChance();
  // One of two locks has been given back, so the mutex must still be held.
  EXPECT_FALSE(other_got_it.load());
  ASSERT_EQ(0, OsalMutexUnlock(mutex));
  other.join();
  EXPECT_TRUE(other_got_it.load());
  OsalMutexDestroy(mutex);
}

TEST(OsalMutexTest, NullMutexIsRefused) {
  EXPECT_EQ(1, OsalMutexLock(nullptr));
  EXPECT_EQ(1, OsalMutexUnlock(nullptr));
  OsalMutexDestroy(nullptr);
}

// ---------------------------------------------------------------------------
// Condition variables

struct ConditionFixture {
  // Takes over the condition and makes the mutex that goes with it; both are destroyed with the
  // fixture, so waiting threads must be joined before it goes out of scope.
  explicit ConditionFixture(OsalCondition* c) : condition(c), mutex(OsalMutexCreate()) {}
  ~ConditionFixture() {
    OsalConditionDestroy(condition);
    OsalMutexDestroy(mutex);
  }
  OsalCondition* condition;
  OsalMutex* mutex;
};

// Plain functions with one signature, so that each can be a test parameter. In the tests,
// GetParam() gives the function and the second pair of brackets calls it.
OsalCondition* CreateMonotonic() { return OsalConditionCreate(); }
OsalCondition* CreateWallClock() { return OsalConditionCreateWallClock(); }

class OsalConditionTest : public ::testing::TestWithParam<OsalCondition* (*)()> {};

TEST_P(OsalConditionTest, RelativeWaitTimesOutNoEarlierThanAsked) {
  ConditionFixture f(GetParam()());
  ASSERT_NE(nullptr, f.condition);
  ASSERT_EQ(0, OsalMutexLock(f.mutex));
  // Taken before the first wait and on a steady clock, so wall clock changes cannot distort the
  // measured time.
  auto begin = std::chrono::steady_clock::now();
  int result;
  do {  // a spurious wake-up may end a wait early; the caller waits again
    // Each retry asks for the full 30 milliseconds again, which can lengthen the total wait but
    // not shorten it.
    result = OsalConditionWaitFor(f.condition, f.mutex, 30);
  } while (result == kOsalWaitSignalled &&
           std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(30));
  auto waited = std::chrono::steady_clock::now() - begin;
  EXPECT_EQ(kOsalWaitTimedOut, result);
  EXPECT_GE(waited, std::chrono::milliseconds(30));
  ASSERT_EQ(0, OsalMutexUnlock(f.mutex));
}

TEST_P(OsalConditionTest, AbsoluteWallClockDeadlines) {
  ConditionFixture f(GetParam()());
  ASSERT_NE(nullptr, f.condition);
  timespec now;
  ASSERT_EQ(0, clock_gettime(CLOCK_REALTIME, &now));
  ASSERT_EQ(0, OsalMutexLock(f.mutex));
  // Already passed: times out at once.
  EXPECT_EQ(kOsalWaitTimedOut, OsalConditionWaitUntil(f.condition, f.mutex, now.tv_sec - 1, 0));
  EXPECT_EQ(kOsalWaitTimedOut, OsalConditionWaitUntil(f.condition, f.mutex, 0, 0));
  // Malformed nanoseconds.
  EXPECT_EQ(kOsalWaitFailed, OsalConditionWaitUntil(f.condition, f.mutex, now.tv_sec + 1, -1));
  EXPECT_EQ(kOsalWaitFailed,
            OsalConditionWaitUntil(f.condition, f.mutex, now.tv_sec + 1, 1000000000));
  // A near deadline: the wall clock has reached it when the wait times out.
  int64_t deadline_ns = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec + 30000000;
  int result;
  do {
    // The deadline is split from one total so that a carry comes out right: .980 seconds plus 30
    // milliseconds becomes the next second and 10000000 nanoseconds. Being absolute, it does not
    // move when a spurious wake-up repeats the wait.
    result = OsalConditionWaitUntil(f.condition, f.mutex, deadline_ns / 1000000000,
                                    static_cast<int32_t>(deadline_ns % 1000000000));
  } while (result == kOsalWaitSignalled);
  EXPECT_EQ(kOsalWaitTimedOut, result);
  ASSERT_EQ(0, clock_gettime(CLOCK_REALTIME, &now));
  // One millisecond of slack is allowed for a timeout that comes slightly before the wall clock
  // reading.
  EXPECT_GE(static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec + 1000000, deadline_ns);
  ASSERT_EQ(0, OsalMutexUnlock(f.mutex));
}

// The longest waits must not wrap into the past: they wait for the signal.
TEST_P(OsalConditionTest, FarDeadlinesWaitForTheSignal) {
  ConditionFixture f(GetParam()());
  ASSERT_NE(nullptr, f.condition);
  // Kind 0 is the longest relative wait, 4294967295 milliseconds or about 49 days. Kind 1 is the
  // largest absolute time, whose seconds would overflow 64 bits if turned into nanoseconds.
  for (int kind = 0; kind < 2; ++kind) {
    bool ready = false;  // under f.mutex
    std::atomic<int> result{-1};
    std::thread waiter([&] {
      OsalMutexLock(f.mutex);
      // Starts as signalled so that the loop is entered, and so that a waiter that finds ready
      // already set reports success without waiting.
      int r = kOsalWaitSignalled;
      while (!ready && r == kOsalWaitSignalled) {
        r = kind == 0 ? OsalConditionWaitFor(f.condition, f.mutex,
                                             std::numeric_limits<uint32_t>::max())
                      : OsalConditionWaitUntil(f.condition, f.mutex,
                                               std::numeric_limits<int64_t>::max(), 999999999);
      }
      result.store(r);
      OsalMutexUnlock(f.mutex);
    });
    GiveOthersAChance();
    // Still -1 means that the wait has not returned. A deadline that had wrapped would have stored
    // a timeout by now.
    EXPECT_EQ(-1, result.load()) << kind;
    OsalMutexLock(f.mutex);
    // Changed under the mutex, so the waiter either sees it before waiting or is already waiting
    // when the signal comes; the signal cannot fall in between.
    ready = true;
    EXPECT_EQ(0, OsalConditionSignal(f.condition));
    OsalMutexUnlock(f.mutex);
    waiter.join();
    EXPECT_EQ(kOsalWaitSignalled, result.load()) << kind;
  }
}

TEST_P(OsalConditionTest, BroadcastWakesEveryWaiter) {
  ConditionFixture f(GetParam()());
  ASSERT_NE(nullptr, f.condition);
  bool go = false;  // under f.mutex
  int waiting = 0;  // under f.mutex
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      OsalMutexLock(f.mutex);
      ++waiting;
      while (!go) {
        // A failed wait leaves the loop instead of spinning, and is not counted as woken unless go
        // was set.
        if (OsalConditionWait(f.condition, f.mutex) != kOsalWaitSignalled) break;
      }
      if (go) woken.fetch_add(1);
      OsalMutexUnlock(f.mutex);
    });
  }
  for (;;) {
    OsalMutexLock(f.mutex);
    // A waiter counts itself under the mutex and gives the mutex up only by waiting. Seeing 3 here
    // therefore means that all have reached their wait, and the broadcast cannot come before one
    // of them.
    bool all = waiting == 3;
    if (all) {
      go = true;
      EXPECT_EQ(0, OsalConditionBroadcast(f.condition));
    }
    // Released on every pass, or waiters that have not yet counted themselves could never get in.
    OsalMutexUnlock(f.mutex);
    if (all) break;
    std::this_thread::yield();
  }
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(3, woken.load());
}

INSTANTIATE_TEST_SUITE_P(Clocks, OsalConditionTest, ::testing::Values(CreateMonotonic, CreateWallClock),
                         [](const ::testing::TestParamInfo<OsalCondition* (*)()>& info) {
                           // The names follow the order of the values above, so a change in one
                           // has to be made in the other.
                           return info.index == 0 ? std::string("Monotonic")
                                                  : std::string("WallClock");
                         });

TEST(OsalConditionNullTest, NullArgumentsAreRefused) {
  OsalMutex* mutex = OsalMutexCreate();
  // The mutex is valid in all three waits, so the missing condition alone causes the failure.
  EXPECT_EQ(kOsalWaitFailed, OsalConditionWait(nullptr, mutex));
  EXPECT_EQ(kOsalWaitFailed, OsalConditionWaitFor(nullptr, mutex, 1));
  EXPECT_EQ(kOsalWaitFailed, OsalConditionWaitUntil(nullptr, mutex, 0, 0));
  EXPECT_EQ(1, OsalConditionSignal(nullptr));
  EXPECT_EQ(1, OsalConditionBroadcast(nullptr));
  OsalConditionDestroy(nullptr);
  OsalMutexDestroy(mutex);
}

// ---------------------------------------------------------------------------
// Events

TEST(OsalEventTest, SignalBeforeWaitIsKeptAndConsumedOnce) {
  OsalEvent* event = OsalEventCreate();
  ASSERT_NE(nullptr, event);
  EXPECT_EQ(0, OsalEventSignal(event));
  EXPECT_EQ(0, OsalEventSignal(event));  // a second pending signal counts as one
  EXPECT_EQ(0, OsalEventWait(event));    // returns at once

  std::atomic<bool> second_wait_returned{false};
  std::thread waiter([&] {
    // The two signals above were merged and used up by one wait, so this one has to block until
    // the third.
    EXPECT_EQ(0, OsalEventWait(event));
    second_wait_returned.store(true);
  });
  GiveOthersAChance();
  EXPECT_FALSE(second_wait_returned.load());
  EXPECT_EQ(0, OsalEventSignal(event));
  waiter.join();
  EXPECT_TRUE(second_wait_returned.load());
  OsalEventDestroy(event);
}

TEST(OsalEventTest, OneSignalReleasesOneWaiter) {
  OsalEvent* event = OsalEventCreate();
  ASSERT_NE(nullptr, event);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      OsalEventWait(event);
      released.fetch_add(1);
    });
  }
  // It does not matter whether the waiters are blocked yet, since a signal without a waiter is
  // kept for the next one.
  EXPECT_EQ(0, OsalEventSignal(event));
  while (released.load() == 0) std::this_thread::yield();
  GiveOthersAChance();
  // The sleep gave the second waiter time to slip through on the same signal.
  EXPECT_EQ(1, released.load());
  // Sent only after the first was consumed. Two signals in a row could merge into one and leave a
  // waiter blocked for good.
  EXPECT_EQ(0, OsalEventSignal(event));
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(2, released.load());
  OsalEventDestroy(event);
}

// A ping-pong between two threads: no signal is ever lost.
TEST(OsalEventTest, HandshakesNeverLoseASignal) {
  OsalEvent* ping = OsalEventCreate();
  OsalEvent* pong = OsalEventCreate();
  ASSERT_NE(nullptr, ping);
  ASSERT_NE(nullptr, pong);
  int exchanged = 0;  // plain: ordered by the events
  std::thread partner([&] {
    for (int i = 0; i < 2000; ++i) {
      OsalEventWait(ping);
      ++exchanged;
      OsalEventSignal(pong);
    }
  });
  // Each side waits for the other's answer before it signals again, so neither event has two
  // signals pending that could merge. A lost signal would hang the test.
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(0, OsalEventSignal(ping));
    ASSERT_EQ(0, OsalEventWait(pong));
  }
  partner.join();
  EXPECT_EQ(2000, exchanged);
  OsalEventDestroy(ping);
  OsalEventDestroy(pong);
}

TEST(OsalEventTest, NullEventIsRefused) {
  EXPECT_EQ(1, OsalEventWait(nullptr));
  EXPECT_EQ(1, OsalEventSignal(nullptr));
  OsalEventDestroy(nullptr);
}

}  // namespace

namespace {

// Copied: the name belongs to the thread's handle, freed when it ends.
char g_seen_name[32];

void RecordName(void*) {
  const char* name = OsalThreadGetCurrentName();
  // Cut to 31 characters and a terminator if longer. A missing name is stored as text, so the
  // comparison fails instead of reading null.
  snprintf(g_seen_name, sizeof(g_seen_name), "%s", name != nullptr ? name : "(null)");
}

// A serial outlives its handle: joining by serial waits for a running thread,
// returns at once for an ended one, and the thread sees its own name.
TEST_F(OsalThreadTest, JoinBySerialAndTheCurrentThreadsName) {
  // This thread was not created through the registry, so it has no name there.
  EXPECT_EQ(nullptr, OsalThreadGetCurrentName());
  EXPECT_EQ(0u, OsalThreadGetSerial(nullptr));
  // Serial 0 stands for no thread, so joining it succeeds at once.
  EXPECT_EQ(0, OsalThreadJoinSerial(0));

  Worker& worker = NewWorker();
  OsalThread* thread = CreateWorker(worker);
  ASSERT_NE(nullptr, thread);
  // Read before the start: once the thread runs, it may end and free the handle at any moment.
  uint64_t serial = OsalThreadGetSerial(thread);
  ASSERT_NE(0u, serial);
  ASSERT_EQ(0, OsalThreadStart(thread));
  // The stop comes from a third thread because this one is blocked in the join. The delay lets the
  // join begin while the worker still runs.
  std::thread stopper([&] {
    GiveOthersAChance();
    Worker::Stop(&worker);
  });
  EXPECT_EQ(0, OsalThreadJoinSerial(serial));
  EXPECT_TRUE(worker.finished.load());
  stopper.join();
  EXPECT_EQ(0, OsalThreadJoinSerial(serial));  // ended long ago

  OsalThread* named = OsalThreadCreate(kOsalThreadDefaultStackSize, kOsalThreadPriorityMiddle,
                                       "PatchCalc", RecordName, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, named);
  uint64_t named_serial = OsalThreadGetSerial(named);
  // Handles may reuse an address after being freed, but a serial must still tell the two threads
  // apart.
  EXPECT_NE(serial, named_serial);
  ASSERT_EQ(0, OsalThreadStart(named));
  // The join orders the write of the name before the read below.
  ASSERT_EQ(0, OsalThreadJoinSerial(named_serial));
  EXPECT_STREQ("PatchCalc", g_seen_name);
}

}  // namespace
