// TestClock: while one exists, OsalTimeGetMicroseconds answers the time the
// test sets (Set, Advance) instead of the real clock; the destructor puts the
// real clock back. One at a time; its time may be set and read from any
// thread.
//
//   testkit::TestClock clock(1000000000000);   // microseconds since 1970
//   worker.SetProgress(0.2f);
//   clock.Advance(499999);
#ifndef TOOLS_TESTKIT_NAV_TEST_CLOCK_H_
#define TOOLS_TESTKIT_NAV_TEST_CLOCK_H_

#include <cstdint>

namespace testkit {

class TestClock {
 public:
  explicit TestClock(uint64_t microseconds);
  ~TestClock();
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  void Set(uint64_t microseconds);
  void Advance(uint64_t microseconds);
  uint64_t Now() const;
};

}  // namespace testkit

#endif  // TOOLS_TESTKIT_NAV_TEST_CLOCK_H_
