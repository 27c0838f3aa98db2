/*
 * Swaps the system time source for a function that reads one global atomic. The source is a plain
 * function pointer and carries no object, so the time is shared, not kept per TestClock.
 */
#include "tools/testkit/nav/test_clock.h"

#include <atomic>

#include "osal/osal_time.h"

namespace testkit {

namespace {

std::atomic<uint64_t> g_now{0};

OsalTime ReadTestClock() { return g_now.load(); }

}  // namespace

TestClock::TestClock(uint64_t microseconds) {
  // Stored before the switch, so the new source never answers an earlier clock's time.
  g_now.store(microseconds);
  OsalTimeSetSourceForTesting(&ReadTestClock);
}

TestClock::~TestClock() { OsalTimeSetSourceForTesting(nullptr); }

void TestClock::Set(uint64_t microseconds) { g_now.store(microseconds); }

void TestClock::Advance(uint64_t microseconds) { g_now.fetch_add(microseconds); }

uint64_t TestClock::Now() const { return g_now.load(); }

}  // namespace testkit
