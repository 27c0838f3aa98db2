// Test fixture that gives every test its own memory manager: SetUp destroys
// whatever manager an earlier test left, constructs a fresh one with the
// fixture's budget and page size, and TearDown destroys it again. Tests that
// allocate engine memory derive from it (or use it as is) so they never depend
// on another test's budget or counters.
//
//   class MyTest : public libqeld::memory::testing::MemoryManagerFixture {};
//   class SmallBudgetTest : public MemoryManagerFixture {
//    protected:
//     SmallBudgetTest() : MemoryManagerFixture(1, 1024) {}
//   };
//
// Objects allocated through the manager must be gone before TearDown.
#ifndef TESTS_LIBQELD_MEMORY_MEMORY_MANAGER_FIXTURE_H_
#define TESTS_LIBQELD_MEMORY_MEMORY_MANAGER_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace memory {
namespace testing {

class MemoryManagerFixture : public ::testing::Test {
 protected:
  // The engine's start-up values by default: 16 MB, 1024-byte pages.
  static constexpr uint32_t kDefaultMegabytes = 16;
  static constexpr uint32_t kDefaultPageSize = 1024;

  explicit MemoryManagerFixture(uint32_t megabytes = kDefaultMegabytes,
                                uint32_t page_size = kDefaultPageSize)
      : megabytes_(megabytes), page_size_(page_size) {}

  void SetUp() override {
    MemoryManager::DestroyInstance();
    manager_ = MemoryManager::GetInstance();
    ASSERT_EQ(kErrNone, manager_->Construct(megabytes_, page_size_));
  }

  void TearDown() override {
    MemoryManager::DestroyInstance();
    manager_ = nullptr;
  }

  MemoryManager* manager() { return manager_; }

 private:
  uint32_t megabytes_;
  uint32_t page_size_;
  MemoryManager* manager_ = nullptr;
};

}  // namespace testing
}  // namespace memory
}  // namespace libqeld

#endif  // TESTS_LIBQELD_MEMORY_MEMORY_MANAGER_FIXTURE_H_
