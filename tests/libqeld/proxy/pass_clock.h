// The layers' pass clock under a test's control. SteppingPassClock moves on
// a whole second at every reading, so that the pacing never holds a pass
// back and a test sees the pass of every camera move in its frame; a test of
// the pacing itself sets the time by hand (ManualPassClock).
#ifndef TESTS_LIBQELD_PROXY_PASS_CLOCK_H_
#define TESTS_LIBQELD_PROXY_PASS_CLOCK_H_

#include <atomic>
#include <cstdint>

#include "libqeld/proxy/base_layer_proxy.h"

namespace libqeld {
namespace proxy {
namespace testing {

inline std::atomic<uint64_t>& PassClockTime() {
  static std::atomic<uint64_t> now{0};
  return now;
}

class SteppingPassClock {
 public:
  SteppingPassClock() { BaseLayerProxy::SetPassClock(&Step); }
  ~SteppingPassClock() { BaseLayerProxy::SetPassClock(nullptr); }
  SteppingPassClock(const SteppingPassClock&) = delete;
  SteppingPassClock& operator=(const SteppingPassClock&) = delete;

 private:
  static uint64_t Step() { return PassClockTime().fetch_add(1000000) + 1000000; }
};

class ManualPassClock {
 public:
  ManualPassClock() {
    PassClockTime() = 1000000;
    BaseLayerProxy::SetPassClock(&Read);
  }
  ~ManualPassClock() { BaseLayerProxy::SetPassClock(nullptr); }
  ManualPassClock(const ManualPassClock&) = delete;
  ManualPassClock& operator=(const ManualPassClock&) = delete;
  void Advance(uint64_t microseconds) { PassClockTime() += microseconds; }

 private:
  static uint64_t Read() { return PassClockTime().load(); }
};

}  // namespace testing
}  // namespace proxy
}  // namespace libqeld

#endif  // TESTS_LIBQELD_PROXY_PASS_CLOCK_H_
