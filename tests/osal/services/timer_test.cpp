/*
 * Runs the OS layer's timers against the real clock to check firing times, firing order, and which
 * calls are refused. Each timer gets a Probe as its user data; RecordFiring notes the probe's id
 * and the time in a Recorder, on which the test thread waits. Start, stop and destroy are expected
 * to return 0 when accepted and 1 when refused. Due times are checked mainly as lower bounds, so a
 * slow machine does not fail them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "osal/osal_init.h"
#include "osal/osal_timer.h"
#include "tests/osal/services/service_test_support.h"

namespace {

using osal::TimerNowMilliseconds;
using osal_test::PlatformTest;
using osal_test::Recorder;

using TimerTest = PlatformTest;

// A callback's record: which timer fired and when (monotonic ms).
struct Firing {
  int id;
  uint64_t at_ms;
};

// `fired` must be set before the timer is armed, because the callback writes through it; `timer`
// is needed only with a nonzero stop_after.
struct Probe {
  int id = 0;
  Recorder<Firing>* fired = nullptr;
  OsalTimer* timer = nullptr;
  int stop_after = 0;  // stops its own timer on this call (0: never)
  int calls = 0;
};

void RecordFiring(void* data) {
  Probe* probe = static_cast<Probe*>(data);
  ++probe->calls;
  // Stops before adding the record, so a test that has seen this firing knows the stop was already
  // made.
  if (probe->stop_after != 0 && probe->calls == probe->stop_after) OsalTimerStop(probe->timer);
  probe->fired->Add({probe->id, TimerNowMilliseconds()});
}

// Long enough for several of the 40 or 50 ms periods used here, so an unwanted firing has time to
// show up.
void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

TEST_F(TimerTest, OneShotFiresOnceAndNotEarly) {
  Recorder<Firing> fired;
  Probe probe;
  probe.fired = &fired;
  OsalTimer* timer = OsalTimerCreate(RecordFiring, &probe);
  ASSERT_NE(nullptr, timer);
  uint64_t started = TimerNowMilliseconds();
  ASSERT_EQ(0, OsalTimerStart(timer, 100, 0));
  ASSERT_TRUE(fired.WaitForSize(1));
  // `started` was read before arming, so the bound holds however late the callback runs.
  EXPECT_GE(fired.Values()[0].at_ms, started + 100);
  Settle();
  EXPECT_EQ(1u, fired.Size());
  // Fired one-shot timers are no longer armed, and can be armed again.
  EXPECT_EQ(1, OsalTimerStop(timer));
  ASSERT_EQ(0, OsalTimerStart(timer, 10, 0));
  EXPECT_TRUE(fired.WaitForSize(2));
  // The timer holds a pointer to `probe`, so it is destroyed before the locals go out of scope.
  EXPECT_EQ(0, OsalTimerDestroy(timer));
}

TEST_F(TimerTest, TimersDueInTheSameMillisecondFireInReverseArmingOrder) {
  Recorder<Firing> fired;
  Probe first, second;
  first.id = 1;
  second.id = 2;
  first.fired = second.fired = &fired;
  OsalTimer* a = OsalTimerCreate(RecordFiring, &first);
  OsalTimer* b = OsalTimerCreate(RecordFiring, &second);
  // Arm both within one millisecond (retrying the rare pair that straddles a
  // millisecond boundary).
  for (int attempt = 0;; ++attempt) {
    ASSERT_LT(attempt, 100);
    uint64_t before = TimerNowMilliseconds();
    ASSERT_EQ(0, OsalTimerStart(a, 50, 0));
    ASSERT_EQ(0, OsalTimerStart(b, 50, 0));
    // An unchanged clock proves that both starts fell in one millisecond. Otherwise both are
    // disarmed, which the 50 ms delay leaves time for, and armed afresh.
    if (TimerNowMilliseconds() == before) break;
    OsalTimerStop(a);
    OsalTimerStop(b);
  }
  ASSERT_TRUE(fired.WaitForSize(2));
  std::vector<Firing> values = fired.Values();
  // `b` was armed last, so its id 2 comes first.
  EXPECT_EQ(2, values[0].id);
  EXPECT_EQ(1, values[1].id);
  OsalTimerDestroy(a);
  OsalTimerDestroy(b);
}

TEST_F(TimerTest, PeriodicTimerKeepsItsPeriodUntilStoppedFromItsCallback) {
  Recorder<Firing> fired;
  Probe probe;
  probe.fired = &fired;
  probe.stop_after = 4;
  OsalTimer* timer = OsalTimerCreate(RecordFiring, &probe);
  // Set before the start, since the fourth call stops the timer through this pointer.
  probe.timer = timer;
  uint64_t started = TimerNowMilliseconds();
  ASSERT_EQ(0, OsalTimerStart(timer, 40, 1));
  ASSERT_TRUE(fired.WaitForSize(4));
  Settle();
  std::vector<Firing> values = fired.Values();
  // Exactly four even after settling, as the fourth call stopped the timer. Their earliest times
  // are 40, 80, 120 and 160 ms after the start.
  ASSERT_EQ(4u, values.size());
  // Each period starts when the timer was found due, so the k-th call comes
  // no earlier than k periods after the start.
  for (size_t k = 0; k < values.size(); ++k) EXPECT_GE(values[k].at_ms, started + 40 * (k + 1)) << k;
  EXPECT_EQ(1, OsalTimerStop(timer));
  OsalTimerDestroy(timer);
}

TEST_F(TimerTest, ArmingAnArmedTimerIsRefusedAndKeepsItsDueTime) {
  Recorder<Firing> fired;
  Probe probe;
  probe.fired = &fired;
  OsalTimer* timer = OsalTimerCreate(RecordFiring, &probe);
  uint64_t started = TimerNowMilliseconds();
  ASSERT_EQ(0, OsalTimerStart(timer, 100, 0));
  EXPECT_EQ(1, OsalTimerStart(timer, 5000, 0));
  ASSERT_TRUE(fired.WaitForSize(1));
  // Still due at the first arming's time, not 5 s later.
  EXPECT_LT(fired.Values()[0].at_ms, started + 5000);
  OsalTimerDestroy(timer);
}

TEST_F(TimerTest, StoppedTimerDoesNotFire) {
  Recorder<Firing> fired;
  Probe probe;
  probe.fired = &fired;
  OsalTimer* timer = OsalTimerCreate(RecordFiring, &probe);
  // Armed as periodic, so a stop without effect would show as repeated firings.
  ASSERT_EQ(0, OsalTimerStart(timer, 50, 1));
  EXPECT_EQ(0, OsalTimerStop(timer));
  EXPECT_EQ(1, OsalTimerStop(timer));
  Settle();
  EXPECT_EQ(0u, fired.Size());
  OsalTimerDestroy(timer);
}

TEST_F(TimerTest, InvalidArgumentsAreRefused) {
  Probe probe;
  EXPECT_EQ(nullptr, OsalTimerCreate(nullptr, &probe));
  OsalTimer* timer = OsalTimerCreate(RecordFiring, &probe);
  for (int32_t period : {0, -1, INT32_MIN}) EXPECT_EQ(1, OsalTimerStart(timer, period, 0)) << period;
  EXPECT_EQ(1, OsalTimerStart(nullptr, 10, 0));
  EXPECT_EQ(1, OsalTimerStop(nullptr));
  EXPECT_EQ(1, OsalTimerDestroy(nullptr));
  EXPECT_EQ(0, OsalTimerDestroy(timer));
}

// Uses no fixture, because the test itself must decide when the layer starts and is released.
TEST(TimerWithoutPlatformTest, NothingWorksBeforeStartOrAfterRelease) {
  Probe probe;
  EXPECT_EQ(nullptr, OsalTimerCreate(RecordFiring, &probe));
  ASSERT_EQ(1, OsalInitialize());
  OsalTimer* timer = OsalTimerCreate(RecordFiring, &probe);
  ASSERT_NE(nullptr, timer);
  OsalRelease();
  EXPECT_EQ(1, OsalTimerStart(timer, 10, 0));
  EXPECT_EQ(1, OsalTimerStop(timer));
  EXPECT_EQ(1, OsalTimerDestroy(timer));  // still frees it (the leak check sees to that)
}

}  // namespace
