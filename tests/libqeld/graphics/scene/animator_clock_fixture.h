// The animator tests' fixture: the engine's memory and an injected clock
// (g_test_now, in microseconds) that the tests advance by hand.
#ifndef TESTS_LIBQELD_GRAPHICS_SCENE_ANIMATOR_CLOCK_FIXTURE_H_
#define TESTS_LIBQELD_GRAPHICS_SCENE_ANIMATOR_CLOCK_FIXTURE_H_

#include <cstdint>

#include "libqeld/graphics/scene/animator.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace graphics {
namespace scene {
namespace testing {

inline uint64_t g_test_now = 0;
inline uint64_t TestClock() { return g_test_now; }

// The animators on g_test_now for the life of the object, for fixtures
// with a base of their own.
class ManualAnimatorClock {
 public:
  explicit ManualAnimatorClock(uint64_t start = 1000000) {
    g_test_now = start;
    Animator::SetClock(&TestClock);
  }
  ~ManualAnimatorClock() { Animator::SetClock(nullptr); }
  ManualAnimatorClock(const ManualAnimatorClock&) = delete;
  ManualAnimatorClock& operator=(const ManualAnimatorClock&) = delete;
  void Advance(uint64_t microseconds) { g_test_now += microseconds; }
};

class AnimatorClockFixture : public memory::testing::MemoryManagerFixture {
 protected:
  explicit AnimatorClockFixture(uint64_t start = 1000000) : start_(start) {}
  void SetUp() override {
    MemoryManagerFixture::SetUp();
    g_test_now = start_;
    Animator::SetClock(&TestClock);
  }
  void TearDown() override {
    Animator::SetClock(nullptr);
    MemoryManagerFixture::TearDown();
  }

 private:
  uint64_t start_;
};

}  // namespace testing
}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

#endif  // TESTS_LIBQELD_GRAPHICS_SCENE_ANIMATOR_CLOCK_FIXTURE_H_
