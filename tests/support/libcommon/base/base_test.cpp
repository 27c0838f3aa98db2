/*
 * Checks that objects of classes derived from Base take their storage from the memory manager's
 * budgeted heap, and that a refused request gives null without running a constructor. Two global
 * counters record constructions and destructions, and SetUp clears them before a test body runs.
 * Heap use is measured above the fixture's baseline, so the expected figures are exact block
 * sizes. The last test switches the manager to its plain-heap mode and back.
 */
#include "support/libcommon/base/base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "libqeld/memory/default_allocator.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libcommon {
namespace base {
namespace {

using libqeld::memory::DefaultAllocator;
using libqeld::memory::MemoryManager;
using platform::android::LogCapture;

int g_constructed = 0;
int g_destroyed = 0;

struct Counted : public Base<libqeld::memory::MemoryManager> {
  Counted() { ++g_constructed; }
  ~Counted() { ++g_destroyed; }
  double value = 2.5;
};

// Larger than the heap share of a 1 MB budget (314,572 bytes).
struct Huge : public Base<> {
  Huge() { ++g_constructed; std::memset(bytes, 1, sizeof(bytes)); }
  unsigned char bytes[400000];
};

// A new expression tests for null before constructing only when its operator new cannot throw.
// Without noexcept, a refusal would run the constructor on a null pointer.
static_assert(noexcept(Base<>::operator new(size_t{1})), "a refusal must reach the caller as null");
static_assert(noexcept(Base<>::operator new[](size_t{1})), "a refusal must reach the caller as null");

class BaseTest : public libqeld::memory::testing::MemoryManagerFixture {
 protected:
  BaseTest() : MemoryManagerFixture(1, 1024) {}
  void SetUp() override {
    MemoryManagerFixture::SetUp();
    g_constructed = 0;
    g_destroyed = 0;
  }
  // The general heap the test itself uses (the manager's task thread holds
  // a block from the start).
  uint32_t HeapUse() { return manager()->GetHeapUse() - BaselineHeapUse(); }
};

TEST_F(BaseTest, ObjectsAreAllocatedAndFreedThroughTheHeapShare) {
  Counted* object = new Counted();
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(2.5, object->value);
  // A block costs 4 bytes on top of the requested size.
  EXPECT_EQ(sizeof(Counted) + 4, HeapUse());
  delete object;
  EXPECT_EQ(1, g_destroyed);
  EXPECT_EQ(0u, HeapUse());

  Counted* many = new Counted[3];
  ASSERT_NE(nullptr, many);
  // The single object above already counted once, so it is taken off.
  EXPECT_EQ(3, g_constructed - 1);
  // A lower bound, because new[] may store an element count in front of elements that have a
  // destructor.
  EXPECT_LE(3 * sizeof(Counted) + 4, HeapUse());
  delete[] many;
  EXPECT_EQ(4, g_destroyed);
  EXPECT_EQ(0u, HeapUse());

  Counted* none = nullptr;
  delete none;  // deleting null frees nothing
  EXPECT_EQ(0u, HeapUse());
}

TEST_F(BaseTest, ARefusedObjectIsNullAndNeverConstructed) {
  LogCapture capture;
  Huge* huge = new Huge();
  EXPECT_EQ(nullptr, huge);
  EXPECT_EQ(0, g_constructed);
  EXPECT_EQ(0u, HeapUse());
  // The refusal is reported by the manager: one error line.
  const std::vector<platform::android::LogRecord> records = capture.Records();
  // The one refusal arrives as three log records: the error heading, the name checked below, and
  // one more.
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ(0u, records[0].text.find("Error [kErrNoMemory] at \"libqeld/memory/memory_manager\":"));
  EXPECT_EQ("MemoryAllocator", records[1].text);

  // 800,000 bytes in one request; the array form must refuse as quietly as the single form.
  Huge* array = new Huge[2];
  EXPECT_EQ(nullptr, array);
  EXPECT_EQ(0, g_constructed);
}

TEST_F(BaseTest, PlacementNewStillBuildsInPlace) {
  alignas(Counted) unsigned char storage[sizeof(Counted)];
  // A class that declares its own operator new hides the global placement form, so this compiles
  // only if Base offers that form too.
  Counted* object = new (storage) Counted();
  EXPECT_EQ(static_cast<void*>(storage), static_cast<void*>(object));
  EXPECT_EQ(0u, HeapUse());
  // The storage is on the stack, so the destructor is called by hand and delete must not be used.
  object->~Counted();
  EXPECT_EQ(1, g_destroyed);
}

TEST_F(BaseTest, ReallocateAndTheDefaultAllocatorUseTheCurrentEntries) {
  // A null block makes Reallocate act as a plain allocation.
  char* text = static_cast<char*>(Base<>::Reallocate(nullptr, 6));
  ASSERT_NE(nullptr, text);
  std::memcpy(text, "hello", 6);
  text = static_cast<char*>(Base<>::Reallocate(text, 64));
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("hello", text);
  // 64 bytes plus the 4 per block; the old 6-byte block no longer counts.
  EXPECT_EQ(68u, HeapUse());

  void* node = DefaultAllocator::Allocate(32);
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(68u + 36u, HeapUse());
  DefaultAllocator::Free(node);
  DefaultAllocator::Free(nullptr);
  manager()->Free(text);
  EXPECT_EQ(0u, HeapUse());

  // In plain-heap mode the same calls bypass the budget.
  manager()->SelectAllocationMode(MemoryManager::kAllocationModePlainHeap);
  // The same 400,000-byte object that the budget refuses is granted here and leaves the budgeted
  // figure at 0.
  Huge* huge = new Huge();
  ASSERT_NE(nullptr, huge);
  EXPECT_EQ(0u, HeapUse());
  // Freed while the mode that allocated it is still selected.
  delete huge;
  manager()->SelectAllocationMode(MemoryManager::kAllocationModeBudgeted);
}

}  // namespace
}  // namespace base
}  // namespace libcommon
