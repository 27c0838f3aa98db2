// Standard and fast pool allocators on the memory manager's pages.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "libqeld/memory/fast_pool_allocator.h"
#include "libqeld/memory/standard_pool_allocator.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace memory {
namespace {

using testing::MemoryManagerFixture;
using threading::MutexLock;
using threading::NoLock;

constexpr uint32_t kElementSize = 40;
constexpr uint32_t kPerPage = 25;  // 1024 / 40

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// 1 MB budget with 1024-byte pages: a page target of 307 pages.
class PoolTest : public MemoryManagerFixture {
 protected:
  PoolTest() : MemoryManagerFixture(1, 1024) {}
};

template <class Lock>
class StandardPoolTest : public PoolTest {};
using LockPolicies = ::testing::Types<NoLock, MutexLock>;
TYPED_TEST_SUITE(StandardPoolTest, LockPolicies);

TYPED_TEST(StandardPoolTest, PageHoldsTwentyFiveFortyByteElements) {
  MemoryManager* manager = this->manager();
  const uint32_t free_pages = manager->GetFreePageCount();
  StandardPoolAllocator<TypeParam> pool;
  ASSERT_EQ(kErrNone, pool.Construct(kElementSize));
  EXPECT_EQ(free_pages - 1, manager->GetFreePageCount());
  const uint32_t heap_use = manager->GetHeapUse();

  std::vector<void*> first_page;
  for (uint32_t i = 0; i < kPerPage; ++i) first_page.push_back(pool.Alloc());
  // Elements in order from the page start, 40 bytes apart.
  for (uint32_t i = 0; i < kPerPage; ++i) {
    ASSERT_NE(nullptr, first_page[i]);
    EXPECT_EQ(Address(first_page[0]) + i * kElementSize, Address(first_page[i]));
  }
  EXPECT_EQ(1u, pool.PageCount());
  // No element came from the heap: the heap use did not move and no page
  // beyond the pool's own was taken.
  EXPECT_EQ(heap_use, manager->GetHeapUse());
  EXPECT_EQ(free_pages - 1, manager->GetFreePageCount());

  // The 26th element is the first of a second page.
  void* twenty_sixth = pool.Alloc();
  ASSERT_NE(nullptr, twenty_sixth);
  EXPECT_EQ(2u, pool.PageCount());
  EXPECT_EQ(free_pages - 2, manager->GetFreePageCount());
  const bool in_first = Address(twenty_sixth) >= Address(first_page[0]) &&
                        Address(twenty_sixth) < Address(first_page[0]) + 1024;
  EXPECT_FALSE(in_first);
  // It is the new page's first element: freeing one on the first page and
  // allocating again uses the newest page first.
  ASSERT_EQ(kErrNone, pool.Free(first_page[3]));
  void* next = pool.Alloc();
  EXPECT_EQ(Address(twenty_sixth) + kElementSize, Address(next));
  // Once the newest page is full, the hole in the older page is filled.
  std::vector<void*> rest;
  for (uint32_t i = 2; i < kPerPage; ++i) rest.push_back(pool.Alloc());
  EXPECT_EQ(first_page[3], pool.Alloc());
  EXPECT_EQ(2u, pool.PageCount());
}

TYPED_TEST(StandardPoolTest, EmptyOlderPagesGoBackNewestStays) {
  MemoryManager* manager = this->manager();
  const uint32_t free_pages = manager->GetFreePageCount();
  {
    StandardPoolAllocator<TypeParam> pool;
    ASSERT_EQ(kErrNone, pool.Construct(kElementSize));
    std::vector<void*> older, newest;
    for (uint32_t i = 0; i < kPerPage; ++i) older.push_back(pool.Alloc());
    for (uint32_t i = 0; i < kPerPage; ++i) newest.push_back(pool.Alloc());
    ASSERT_EQ(2u, pool.PageCount());
    ASSERT_EQ(free_pages - 2, manager->GetFreePageCount());

    // Emptying the newest page keeps it.
    for (void* element : newest) ASSERT_EQ(kErrNone, pool.Free(element));
    EXPECT_EQ(2u, pool.PageCount());
    EXPECT_EQ(free_pages - 2, manager->GetFreePageCount());

    // Emptying the older page gives it back with its last element.
    for (uint32_t i = 0; i + 1 < kPerPage; ++i) ASSERT_EQ(kErrNone, pool.Free(older[i]));
    EXPECT_EQ(2u, pool.PageCount());
    ASSERT_EQ(kErrNone, pool.Free(older.back()));
    EXPECT_EQ(1u, pool.PageCount());
    EXPECT_EQ(free_pages - 1, manager->GetFreePageCount());
  }
  // The destructor returns the rest, and frees its buckets.
  EXPECT_EQ(free_pages, manager->GetFreePageCount());
  EXPECT_EQ(this->BaselineHeapUse(), manager->GetHeapUse());
}

TYPED_TEST(StandardPoolTest, FreeRefusesWhatThePoolDidNotHandOut) {
  StandardPoolAllocator<TypeParam> pool;
  ASSERT_EQ(kErrNone, pool.Construct(kElementSize));
  void* a = pool.Alloc();
  void* b = pool.Alloc();
  int outside = 0;
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrNotFound, pool.Free(&outside));
  // Inside a page but not an element start, or not handed out: a stray
  // clear would let the pool hand out a live element twice.
  EXPECT_EQ(kErrNotFound, pool.Free(static_cast<char*>(a) + 1));
  EXPECT_EQ(kErrNotFound, pool.Free(static_cast<char*>(b) + kElementSize));
  EXPECT_EQ(kErrNone, pool.Free(a));
  EXPECT_EQ(kErrNotFound, pool.Free(a));
  EXPECT_TRUE(capture.Records().empty());
  // b is still in use: the next element is a again, never b.
  EXPECT_EQ(a, pool.Alloc());
  EXPECT_NE(b, pool.Alloc());
}

TEST_F(PoolTest, StandardPoolRefusesUnfitElementSizes) {
  struct Case {
    uint32_t element_size;
    ErrorType expected;
  } cases[] = {{0, kErrArgument}, {1025, kErrNoMemory}, {1024, kErrNone}, {1, kErrNone}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element_size);
    StandardPoolAllocator<NoLock> pool;
    EXPECT_EQ(c.expected, pool.Construct(c.element_size));
  }
}

TEST_F(PoolTest, StandardPoolReportsWhenThePagesRunOut) {
  MemoryManager* manager = this->manager();
  StandardPoolAllocator<NoLock> pool;
  ASSERT_EQ(kErrNone, pool.Construct(kElementSize));
  std::vector<void*> elements;
  platform::android::LogCapture capture;
  for (;;) {
    void* element = pool.Alloc();
    if (element == nullptr) break;
    elements.push_back(element);
    ASSERT_LE(elements.size(), size_t{manager->GetPageTarget()} * kPerPage);
  }
  EXPECT_EQ(size_t{manager->GetPageTarget()} * kPerPage, elements.size());
  EXPECT_NE(std::string::npos, capture.Texts().find("Error [rv]"));
  EXPECT_NE(std::string::npos, capture.Texts().find("Alloc"));
  // Every element is distinct.
  EXPECT_EQ(elements.size(), std::set<void*>(elements.begin(), elements.end()).size());
  for (void* element : elements) ASSERT_EQ(kErrNone, pool.Free(element));
  EXPECT_EQ(1u, pool.PageCount());
  EXPECT_EQ(manager->GetPagesAllocated() - 1, manager->GetFreePageCount());
}

// Threads allocate, stamp, check and free elements of one shared pool: no
// element is ever handed to two threads at once.
TEST_F(PoolTest, MutexPoolServesSeveralThreads) {
  StandardPoolAllocator<MutexLock> pool;
  ASSERT_EQ(kErrNone, pool.Construct(kElementSize));
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&pool, t] {
      std::vector<unsigned char*> held;
      for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < 30; ++i) {
          auto* element = static_cast<unsigned char*>(pool.Alloc());
          ASSERT_NE(nullptr, element);
          std::memset(element, t + 1, kElementSize);
          held.push_back(element);
        }
        for (unsigned char* element : held) {
          for (uint32_t i = 0; i < kElementSize; ++i) ASSERT_EQ(t + 1, element[i]);
          ASSERT_EQ(kErrNone, pool.Free(element));
        }
        held.clear();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(1u, pool.PageCount());
}

TEST_F(PoolTest, FastPoolHandsOutInOrderAndResets) {
  MemoryManager* manager = this->manager();
  const uint32_t free_pages = manager->GetFreePageCount();
  FastPoolAllocator pool;
  ASSERT_EQ(kErrNone, pool.Construct(kElementSize));
  EXPECT_EQ(kPerPage, pool.ElementsPerPage());
  const uint32_t heap_use = manager->GetHeapUse();
  std::vector<void*> elements;
  for (uint32_t i = 0; i < kPerPage; ++i) elements.push_back(pool.Allocate());
  for (uint32_t i = 0; i < kPerPage; ++i) {
    EXPECT_EQ(Address(elements[0]) + i * kElementSize, Address(elements[i]));
  }
  EXPECT_EQ(heap_use, manager->GetHeapUse());
  void* second_page = pool.Allocate();
  EXPECT_EQ(2u, pool.PageCount());
  void* second = pool.Allocate();
  EXPECT_EQ(Address(second_page) + kElementSize, Address(second));
  EXPECT_EQ(free_pages - 2, manager->GetFreePageCount());

  // Reset keeps the newest page and starts it over.
  pool.Reset();
  EXPECT_EQ(1u, pool.PageCount());
  EXPECT_EQ(free_pages - 1, manager->GetFreePageCount());
  EXPECT_EQ(second_page, pool.Allocate());

  pool.ReleasePages();
  EXPECT_EQ(0u, pool.PageCount());
  EXPECT_EQ(free_pages, manager->GetFreePageCount());
  EXPECT_EQ(nullptr, pool.Allocate());
}

TEST_F(PoolTest, FastPoolRefusesElementsLargerThanAPage) {
  const uint32_t free_pages = manager()->GetFreePageCount();
  platform::android::LogCapture capture;
  FastPoolAllocator pool;
  EXPECT_EQ(kErrNoMemory, pool.Construct(1025));
  EXPECT_TRUE(capture.Records().empty());
  EXPECT_EQ(free_pages, manager()->GetFreePageCount());
  FastPoolAllocator zero;
  EXPECT_EQ(kErrArgument, zero.Construct(0));
}

TEST_F(PoolTest, FastPoolDestructorGivesEveryPageBack) {
  const uint32_t free_pages = manager()->GetFreePageCount();
  {
    FastPoolAllocator pool;
    ASSERT_EQ(kErrNone, pool.Construct(kElementSize));
    for (uint32_t i = 0; i < 3 * kPerPage + 1; ++i) ASSERT_NE(nullptr, pool.Allocate());
    EXPECT_EQ(4u, pool.PageCount());
  }
  EXPECT_EQ(free_pages, manager()->GetFreePageCount());
  EXPECT_EQ(BaselineHeapUse(), manager()->GetHeapUse());
}

// A page's record sits in the page's unused tail when there is room (no heap
// block per page) and on the heap otherwise; either way the elements, filled
// to their last byte, leave the records intact, and Reset and the release
// give every page and block back.
TEST_F(PoolTest, FastPoolKeepsPageRecordsInTheTailWhenTheyFit) {
  struct Case {
    uint32_t element_size;
    bool in_page;
  };
  // 40 x 25 leaves 24 bytes, 1000 leaves 24; 64 x 16 and 1024 fill the page,
  // and 7 x 146 leaves 2, too few once the record is aligned.
  for (const Case& c : {Case{40, true}, Case{1000, true}, Case{64, false}, Case{1024, false}, Case{7, false}}) {
    SCOPED_TRACE(c.element_size);
    const uint32_t free_pages = manager()->GetFreePageCount();
    const uint32_t baseline = manager()->GetHeapUse();
    {
      FastPoolAllocator pool;
      ASSERT_EQ(kErrNone, pool.Construct(c.element_size));
      const uint32_t one_page = manager()->GetHeapUse();
      EXPECT_EQ(c.in_page, one_page == baseline);
      for (uint32_t i = 0; i < 3 * pool.ElementsPerPage() + 1; ++i) {
        void* element = pool.Allocate();
        ASSERT_NE(nullptr, element);
        std::memset(element, 0xA5, c.element_size);
      }
      EXPECT_EQ(4u, pool.PageCount());
      EXPECT_EQ(free_pages - 4, manager()->GetFreePageCount());
      if (c.in_page) {
        EXPECT_EQ(baseline, manager()->GetHeapUse());
      } else {
        EXPECT_LT(one_page, manager()->GetHeapUse());
      }
      pool.Reset();
      EXPECT_EQ(1u, pool.PageCount());
      EXPECT_EQ(free_pages - 1, manager()->GetFreePageCount());
      EXPECT_EQ(one_page, manager()->GetHeapUse());
      for (uint32_t i = 0; i < pool.ElementsPerPage() + 1; ++i) {
        void* element = pool.Allocate();
        ASSERT_NE(nullptr, element);
        std::memset(element, 0x5A, c.element_size);
      }
    }
    EXPECT_EQ(free_pages, manager()->GetFreePageCount());
    EXPECT_EQ(baseline, manager()->GetHeapUse());
  }
}

}  // namespace
}  // namespace memory
}  // namespace libqeld
