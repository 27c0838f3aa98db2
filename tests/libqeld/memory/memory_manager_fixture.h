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
// Construct starts the manager's task thread, so SetUp makes sure the
// platform layer's thread registry exists (EnsureThreadRegistry); a registry
// the fixture made is shut down again in TearDown, after the manager. The
// task thread object is the manager's first block: tests that count the
// general heap count from BaselineHeapUse(), and call WaitForNotices() after
// running the pages short, since a notice holds a queue node until the task
// thread has taken it.
//
// Objects allocated through the manager must be gone before TearDown.
#ifndef TESTS_LIBQELD_MEMORY_MEMORY_MANAGER_FIXTURE_H_
#define TESTS_LIBQELD_MEMORY_MEMORY_MANAGER_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "libqeld/base/error_type.h"
#include "libqeld/memory/memory_manager.h"
#include "libqeld/threading/task_thread.h"
#include "osal/osal_thread.h"

namespace libqeld {
namespace memory {
namespace testing {

// Creates the thread registry when there is none; true when it made it.
inline bool EnsureThreadRegistry() { return OsalThreadRegistryCreate() == 1; }

class MemoryManagerFixture : public ::testing::Test {
 protected:
  // The engine's start-up values by default: 16 MB, 1024-byte pages.
  static constexpr uint32_t kDefaultMegabytes = 16;
  static constexpr uint32_t kDefaultPageSize = 1024;

  explicit MemoryManagerFixture(uint32_t megabytes = kDefaultMegabytes,
                                uint32_t page_size = kDefaultPageSize)
      : megabytes_(megabytes), page_size_(page_size) {}

  void SetUp() override {
    owns_registry_ = EnsureThreadRegistry();
    MemoryManager::DestroyInstance();
    manager_ = MemoryManager::GetInstance();
    ASSERT_EQ(kErrNone, manager_->Construct(megabytes_, page_size_));
    baseline_heap_use_ = manager_->GetHeapUse();
  }

  void TearDown() override {
    MemoryManager::DestroyInstance();
    manager_ = nullptr;
    if (owns_registry_) OsalThreadShutdown();
    owns_registry_ = false;
  }

  MemoryManager* manager() { return manager_; }

  // The general-heap use right after Construct (the manager's task thread).
  uint32_t BaselineHeapUse() const { return baseline_heap_use_; }

  // Returns once the manager's task thread has taken every queued notice.
  void WaitForNotices() {
    threading::TaskThread* thread = manager_->GetTaskThread();
    if (thread == nullptr) return;
    while (!thread->Queue().IsEmpty()) std::this_thread::yield();
  }

 private:
  uint32_t megabytes_;
  uint32_t page_size_;
  MemoryManager* manager_ = nullptr;
  bool owns_registry_ = false;
  uint32_t baseline_heap_use_ = 0;
};

}  // namespace testing
}  // namespace memory
}  // namespace libqeld

#endif  // TESTS_LIBQELD_MEMORY_MEMORY_MANAGER_FIXTURE_H_
