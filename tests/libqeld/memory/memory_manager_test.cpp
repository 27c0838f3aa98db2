#include "libqeld/memory/memory_manager.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/threading/task_thread.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace memory {
namespace {

using platform::android::LogCapture;
using platform::android::LogRecord;
using testing::MemoryManagerFixture;

constexpr char kSource[] = "libqeld/memory/memory_manager";

// The functions named by the error lines among `records`, in order; fails the
// test on a record sequence that is not made of whole error lines.
std::vector<std::string> ErrorLineFunctions(const std::vector<LogRecord>& records,
                                            const std::string& item) {
  std::vector<std::string> functions;
  const std::string head = "Error [" + item + "] at \"" + kSource + "\":";
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].text.compare(0, head.size(), head) != 0) continue;
    if (i + 2 >= records.size()) {
      ADD_FAILURE() << "error line cut short";
      break;
    }
    functions.push_back(records[i + 1].text);
    EXPECT_EQ("\n", records[i + 2].text);
  }
  return functions;
}

// Whether `text` is a long-prefix trace line of the memory manager's source:
// "[memory_manager:<function>:<line>]-[MemoryManager: " + message (which
// begins with `message_head`) + "]\n".
bool IsManagerTraceLine(const std::string& text, const std::string& function,
                        const std::string& message_head) {
  const std::string head = "[memory_manager:" + function + ":";
  if (text.compare(0, head.size(), head) != 0) return false;
  size_t at = head.size();
  const size_t digits = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  if (at == digits) return false;
  const std::string channel = "]-[MemoryManager: " + message_head;
  if (text.compare(at, channel.size(), channel) != 0) return false;
  return text.size() >= 2 && text.compare(text.size() - 2, 2, "]\n") == 0;
}

// A manager that is created but not constructed, fresh for each test.
class FreshMemoryManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owns_registry_ = testing::EnsureThreadRegistry();
    MemoryManager::DestroyInstance();
    manager_ = MemoryManager::GetInstance();
  }
  void TearDown() override {
    MemoryManager::DestroyInstance();
    if (owns_registry_) OsalThreadShutdown();
  }
  MemoryManager* manager_ = nullptr;
  bool owns_registry_ = false;
};

// What Construct allocates from the general heap: its task thread, made last.
constexpr uint32_t kTaskThreadBlock = sizeof(threading::TaskThread) + 4;

struct ShareCase {
  uint32_t megabytes;
  uint32_t page_size;
  uint32_t budget;
  uint32_t heap_limit;
  uint32_t graphics_limit;
  uint32_t pages;
};

TEST_F(FreshMemoryManagerTest, ConstructDividesTheBudgetIntoItsShares) {
  const ShareCase cases[] = {
      {16, 1024, 16777216u, 5033164u, 6710886u, 4915u},
      {1, 1024, 1048576u, 314572u, 419430u, 307u},
      {102, 65536, 106954752u, 32086425u, 42781900u, 489u},
      // Above 102 MB the 32-bit products would overflow; the shares are exact.
      {200, 1u << 20, 209715200u, 62914560u, 83886080u, 60u},
      // The largest budget; a page this large leaves nothing to preallocate.
      {4095, 0xFFFFFFFFu, 4293918720u, 1288175616u, 1717567488u, 0u},
  };
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.megabytes) + " MB, pages of " + std::to_string(c.page_size));
    MemoryManager::DestroyInstance();
    MemoryManager* manager = MemoryManager::GetInstance();
    ASSERT_EQ(kErrNone, manager->Construct(c.megabytes, c.page_size));
    EXPECT_TRUE(manager->IsConstructed());
    EXPECT_EQ(c.budget, manager->GetBudget());
    EXPECT_EQ(c.heap_limit, manager->GetHeapLimit());
    EXPECT_EQ(c.heap_limit, manager->GetPagePoolShare());
    EXPECT_EQ(c.graphics_limit, manager->GetGraphicsLimit());
    EXPECT_EQ(c.page_size, manager->GetPageSize());
    EXPECT_EQ(c.pages, manager->GetPageTarget());
    EXPECT_EQ(c.pages, manager->GetPagesAllocated());
    EXPECT_EQ(c.pages, manager->GetFreePageCount());
    EXPECT_EQ(4u, manager->GetBlockHeaderSize());
    EXPECT_EQ(kTaskThreadBlock, manager->GetHeapUse());
    EXPECT_EQ(0u, manager->GetGraphicsUse());
  }
}

// Resident memory of this process in bytes (/proc/self/statm), 0 when it
// cannot be read.
uint64_t ResidentBytes() {
  FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0;
  unsigned long long size = 0;
  unsigned long long resident = 0;
  const int read = std::fscanf(file, "%llu %llu", &size, &resident);
  std::fclose(file);
  return read == 2 ? resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// The pool's pages count as made from Construct on, but their memory comes
// from the platform heap as they are handed out: a budget of 1000 MB (300 MB
// of pages) costs the process next to nothing until pages are used, and the
// pages handed out are real, distinct and writable, in the pool's order.
TEST_F(FreshMemoryManagerTest, PagesTakeMemoryOnlyWhenHandedOut) {
  const uint64_t before = ResidentBytes();
  ASSERT_NE(0u, before);
  ASSERT_EQ(kErrNone, manager_->Construct(1000, 1024));
  const uint32_t target = manager_->GetPageTarget();
  ASSERT_EQ(307200u, target);
  EXPECT_EQ(target, manager_->GetPagesAllocated());
  EXPECT_EQ(target, manager_->GetFreePageCount());
  // 300 MB when made at once; a tenth of it is far above what the manager
  // and its thread take.
  EXPECT_LT(ResidentBytes(), before + uint64_t{target} * 1024 / 10);
  std::vector<void*> pages;
  for (uint32_t i = 0; i < 1000; ++i) {
    void* page = manager_->AllocPage();
    ASSERT_NE(nullptr, page);
    std::memset(page, static_cast<int>(i), 1024);
    pages.push_back(page);
  }
  EXPECT_EQ(target, manager_->GetPagesAllocated());
  EXPECT_EQ(target - 1000, manager_->GetFreePageCount());
  // A freed page is the next one handed out, before any page not made yet.
  manager_->FreePage(pages[500]);
  EXPECT_EQ(pages[500], manager_->AllocPage());
  for (void* page : pages) manager_->FreePage(page);
  EXPECT_EQ(target, manager_->GetFreePageCount());
  // Giving the free pages back forgets the ones never made as well.
  ASSERT_EQ(kErrNone, manager_->OnLowMemory());
  EXPECT_EQ(0u, manager_->GetPagesAllocated());
  EXPECT_EQ(0u, manager_->GetFreePageCount());
  void* again = manager_->AllocPage();
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(1u, manager_->GetPagesAllocated());
  manager_->FreePage(again);
}

TEST_F(FreshMemoryManagerTest, ConstructRefusesBadArgumentsWithOneErrorLine) {
  const struct {
    uint32_t megabytes;
    uint32_t page_size;
  } cases[] = {{0, 1024}, {16, 0}, {4096, 1024}, {0xFFFFFFFFu, 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.megabytes) + " MB, pages of " + std::to_string(c.page_size));
    LogCapture capture;
    EXPECT_EQ(kErrArgument, manager_->Construct(c.megabytes, c.page_size));
    EXPECT_FALSE(manager_->IsConstructed());
    EXPECT_EQ(0u, manager_->GetBudget());
    EXPECT_EQ(0u, manager_->GetPagesAllocated());
    EXPECT_EQ(3u, capture.Records().size());
    EXPECT_EQ(std::vector<std::string>{"Construct"},
              ErrorLineFunctions(capture.Records(), "kErrArgument"));
  }
  // A refused call leaves the manager constructible.
  EXPECT_EQ(kErrNone, manager_->Construct(1, 1024));
}

TEST_F(FreshMemoryManagerTest, AllocationsBeforeConstructAreRefused) {
  LogCapture capture;
  EXPECT_EQ(nullptr, manager_->Alloc(1));
  EXPECT_EQ(nullptr, manager_->GraphicsMemoryAllocator(1));
  EXPECT_EQ(nullptr, manager_->AllocPage());
  EXPECT_EQ(0u, manager_->GetHeapUse());
  EXPECT_EQ((std::vector<std::string>{"MemoryAllocator", "GraphicsMemoryAllocator"}),
            ErrorLineFunctions(capture.Records(), "kErrNoMemory"));
}

TEST_F(MemoryManagerFixture, SecondConstructIsRefused) {
  EXPECT_EQ(kErrAlreadyConstructed, manager()->Construct(16, 1024));
  EXPECT_EQ(16777216u, manager()->GetBudget());
  EXPECT_EQ(4915u, manager()->GetPagesAllocated());
}

// The general heap and the graphics share follow the same rules; each case
// drives one of them through its own entries.
struct Share {
  const char* name;
  void* (MemoryManager::*allocate)(size_t);
  void (MemoryManager::*deallocate)(void*);
  void* (MemoryManager::*reallocate)(void*, size_t);
  uint32_t (MemoryManager::*limit)() const;
  uint32_t (MemoryManager::*use)() const;
  const char* allocate_function;
  const char* reallocate_function;
};

const Share kShares[] = {
    {"heap", &MemoryManager::MemoryAllocator, &MemoryManager::MemoryDeallocator,
     &MemoryManager::MemoryReallocator, &MemoryManager::GetHeapLimit, &MemoryManager::GetHeapUse,
     "MemoryAllocator", "MemoryReallocator"},
    {"graphics", &MemoryManager::GraphicsMemoryAllocator, &MemoryManager::GraphicsMemoryDeallocator,
     &MemoryManager::GraphicsMemoryReallocator, &MemoryManager::GetGraphicsLimit,
     &MemoryManager::GetGraphicsUse, "GraphicsMemoryAllocator", "GraphicsMemoryReallocator"},
};

class ShareTest : public MemoryManagerFixture {
 protected:
  void* Allocate(const Share& s, size_t size) { return (manager()->*s.allocate)(size); }
  void Deallocate(const Share& s, void* block) { (manager()->*s.deallocate)(block); }
  void* Reallocate(const Share& s, void* block, size_t size) {
    return (manager()->*s.reallocate)(block, size);
  }
  // The room and the use left to the test: the manager's task thread holds
  // a block of the general heap from the start.
  uint32_t Baseline(const Share& s) { return s.use == &MemoryManager::GetHeapUse ? BaselineHeapUse() : 0; }
  uint32_t Limit(const Share& s) { return (manager()->*s.limit)() - Baseline(s); }
  uint32_t Use(const Share& s) { return (manager()->*s.use)() - Baseline(s); }
  uint32_t HeapUse() { return manager()->GetHeapUse() - BaselineHeapUse(); }
};

TEST_F(ShareTest, EachBlockCountsItsSizePlusFourAndIsAlignedForAnyType) {
  for (const Share& s : kShares) {
    SCOPED_TRACE(s.name);
    std::vector<void*> blocks;
    uint32_t expected = 0;
    for (size_t size : {size_t{0}, size_t{1}, size_t{3}, size_t{7}, size_t{16}, size_t{100},
                        size_t{1000}, size_t{65536}}) {
      void* block = Allocate(s, size);
      ASSERT_NE(nullptr, block);
      EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t));
      EXPECT_EQ(size, MemoryManager::BlockSize(block));
      std::memset(block, 0xA5, size);
      expected += static_cast<uint32_t>(size) + 4;
      EXPECT_EQ(expected, Use(s));
      blocks.push_back(block);
    }
    // 8- and 16-byte data is usable in place.
    long double* wide = static_cast<long double*>(Allocate(s, sizeof(long double) * 2));
    ASSERT_NE(nullptr, wide);
    wide[0] = 1.5L;
    wide[1] = wide[0] * 2;
    EXPECT_EQ(3.0L, wide[1]);
    Deallocate(s, wide);
    for (void* block : blocks) Deallocate(s, block);
    EXPECT_EQ(0u, Use(s));
  }
}

TEST_F(ShareTest, ARequestReachingTheLimitExactlyIsRefusedWithOneErrorLine) {
  for (const Share& s : kShares) {
    SCOPED_TRACE(s.name);
    const uint32_t limit = Limit(s);
    // One byte below the limit fits.
    void* below = Allocate(s, limit - 4 - 1);
    ASSERT_NE(nullptr, below);
    EXPECT_EQ(limit - 1, Use(s));
    Deallocate(s, below);
    EXPECT_EQ(0u, Use(s));

    LogCapture capture;
    EXPECT_EQ(nullptr, Allocate(s, limit - 4));
    EXPECT_EQ(0u, Use(s));
    EXPECT_EQ(3u, capture.Records().size());
    EXPECT_EQ(std::vector<std::string>{s.allocate_function},
              ErrorLineFunctions(capture.Records(), "kErrNoMemory"));

    // The same with blocks already out: the use is restored after a refusal.
    capture.Clear();
    void* first = Allocate(s, 1000);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(nullptr, Allocate(s, limit - 1004 - 4));
    EXPECT_EQ(1004u, Use(s));
    void* fits = Allocate(s, limit - 1004 - 4 - 1);
    EXPECT_NE(nullptr, fits);
    EXPECT_EQ(limit - 1, Use(s));
    EXPECT_EQ(std::vector<std::string>{s.allocate_function},
              ErrorLineFunctions(capture.Records(), "kErrNoMemory"));
    Deallocate(s, fits);
    Deallocate(s, first);
  }
}

TEST_F(ShareTest, SizesThatWouldWrapTheHeaderAreRefused) {
  std::vector<size_t> sizes = {0xFFFFFFFFu, 0xFFFFFFFCu, 0xFFFFFFFBu};
  if (sizeof(size_t) > 4) sizes.push_back(static_cast<size_t>(uint64_t{1} << 32) + 8);
  for (const Share& s : kShares) {
    SCOPED_TRACE(s.name);
    for (size_t size : sizes) {
      LogCapture capture;
      EXPECT_EQ(nullptr, Allocate(s, size)) << size;
      EXPECT_EQ(0u, Use(s));
      EXPECT_EQ(std::vector<std::string>{s.allocate_function},
                ErrorLineFunctions(capture.Records(), "kErrNoMemory"));
    }
  }
}

TEST_F(ShareTest, ReallocateMovesTheBlockAndCopiesWhatFits) {
  for (const Share& s : kShares) {
    SCOPED_TRACE(s.name);
    // A null block allocates.
    unsigned char* block = static_cast<unsigned char*>(Reallocate(s, nullptr, 10));
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(10u, MemoryManager::BlockSize(block));
    EXPECT_EQ(14u, Use(s));
    for (int i = 0; i < 10; ++i) block[i] = static_cast<unsigned char>(i + 1);

    // Growing keeps the old bytes.
    unsigned char* grown = static_cast<unsigned char*>(Reallocate(s, block, 20));
    ASSERT_NE(nullptr, grown);
    EXPECT_EQ(24u, Use(s));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(i + 1, grown[i]);
    for (int i = 10; i < 20; ++i) grown[i] = static_cast<unsigned char>(i + 1);

    // Shrinking copies only the new size.
    unsigned char* shrunk = static_cast<unsigned char*>(Reallocate(s, grown, 4));
    ASSERT_NE(nullptr, shrunk);
    EXPECT_EQ(4u, MemoryManager::BlockSize(shrunk));
    EXPECT_EQ(8u, Use(s));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(i + 1, shrunk[i]);

    // A refused move leaves the old block as it was.
    LogCapture capture;
    EXPECT_EQ(nullptr, Reallocate(s, shrunk, Limit(s)));
    EXPECT_EQ(std::vector<std::string>{s.reallocate_function},
              ErrorLineFunctions(capture.Records(), "kErrNoMemory"));
    EXPECT_EQ(8u, Use(s));
    EXPECT_EQ(4u, MemoryManager::BlockSize(shrunk));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(i + 1, shrunk[i]);
    Deallocate(s, shrunk);
    EXPECT_EQ(0u, Use(s));
  }
}

TEST_F(ShareTest, CurrentEntriesAndStaticGraphicsEntriesReachTheRightShare) {
  void* heap = manager()->Alloc(100);
  void* graphics = MemoryManager::GraphicsAllocate(200);
  ASSERT_NE(nullptr, heap);
  ASSERT_NE(nullptr, graphics);
  EXPECT_EQ(104u, HeapUse());
  EXPECT_EQ(204u, manager()->GetGraphicsUse());
  heap = manager()->Realloc(heap, 50);
  graphics = MemoryManager::GraphicsReallocate(graphics, 300);
  EXPECT_EQ(54u, HeapUse());
  EXPECT_EQ(304u, manager()->GetGraphicsUse());
  manager()->Free(heap);
  MemoryManager::GraphicsFree(graphics);
  EXPECT_EQ(0u, HeapUse());
  EXPECT_EQ(0u, manager()->GetGraphicsUse());
}

TEST_F(ShareTest, ConcurrentRequestsNeverPassTheLimitTogether) {
  constexpr int kThreads = 4;
  constexpr size_t kSize = 1000;
  const uint32_t limit = manager()->GetHeapLimit() - BaselineHeapUse();
  LogCapture capture;  // keeps the refusals' error lines off the console
  std::vector<std::vector<void*>> held(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, &held, t] {
      // Grab blocks until refused, with a short free-and-retake churn first.
      for (int i = 0; i < 200; ++i) {
        void* block = manager()->Alloc(kSize);
        if (block != nullptr) manager()->Free(block);
      }
      for (;;) {
        void* block = manager()->Alloc(kSize);
        if (block == nullptr) break;
        held[t].push_back(block);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  size_t total = 0;
  for (const auto& blocks : held) total += blocks.size();
  const uint64_t used = total * (kSize + 4);
  EXPECT_EQ(used, HeapUse());
  EXPECT_LT(used, limit);
  EXPECT_GE(used + kSize + 4, limit);
  for (const auto& blocks : held) {
    for (void* block : blocks) manager()->Free(block);
  }
  EXPECT_EQ(0u, HeapUse());
}

using MemoryManagerDeathTest = MemoryManagerFixture;

TEST_F(MemoryManagerDeathTest, FreeingNullOrMoreThanWasHandedOutIsFatal) {
  EXPECT_DEATH(manager()->Free(nullptr), "NULL pointer freed not allowed!");
  EXPECT_DEATH(manager()->GraphicsMemoryDeallocator(nullptr), "NULL pointer freed not allowed!");
  // A block counted by another manager is more than a fresh one handed out.
  // (The forked child has none of the parent's threads and must start none,
  // so it neither stops the instance's task thread nor constructs a manager:
  // a second, fresh manager has handed out nothing.)
  EXPECT_DEATH(
      {
        void* block = manager()->Alloc(64);
        MemoryManager other;
        other.MemoryDeallocator(block);
      },
      "Invalid deallocation!");
}

// 1 MB with 1024-byte pages: 307 pages in the pool.
class PagePoolTest : public MemoryManagerFixture {
 protected:
  PagePoolTest() : MemoryManagerFixture(1, 1024) {}
};

TEST_F(PagePoolTest, PagesAreHandedOutUntilThePoolIsEmptyAndReturnedPagesComeBackFirst) {
  ASSERT_EQ(307u, manager()->GetPageTarget());
  std::vector<void*> pages;
  for (uint32_t i = 0; i < 307; ++i) {
    void* page = manager()->AllocPage();
    ASSERT_NE(nullptr, page);
    std::memset(page, static_cast<int>(i), 1024);  // the whole page is usable
    pages.push_back(page);
  }
  EXPECT_EQ(0u, manager()->GetFreePageCount());
  EXPECT_EQ(307u, manager()->GetPagesAllocated());
  // Every page exists and none is free: null, and no error line.
  LogCapture capture;
  EXPECT_EQ(nullptr, manager()->AllocPage());
  EXPECT_TRUE(capture.Records().empty());
  // Pages come out of the pool: the heap share is untouched (once the
  // low-memory notice that the last pages posted has been taken).
  WaitForNotices();
  EXPECT_EQ(BaselineHeapUse(), manager()->GetHeapUse());

  // A returned page is the next one handed out; the last returned first.
  manager()->FreePage(pages[10]);
  manager()->FreePage(pages[20]);
  EXPECT_EQ(2u, manager()->GetFreePageCount());
  EXPECT_EQ(pages[20], manager()->AllocPage());
  EXPECT_EQ(pages[10], manager()->AllocPage());
  EXPECT_EQ(nullptr, manager()->AllocPage());
  for (void* page : pages) manager()->FreePage(page);
  EXPECT_EQ(307u, manager()->GetFreePageCount());
  EXPECT_EQ(307u, manager()->GetPagesAllocated());
}

// A batch request hands out exactly the pages, in the order, that as many
// single requests would, makes missing pages the same way, and stops where a
// single request would be refused.
TEST_F(PagePoolTest, BatchRequestsGiveWhatSingleRequestsGive) {
  std::vector<void*> all;
  while (void* page = manager()->AllocPage()) all.push_back(page);
  ASSERT_EQ(307u, all.size());
  // A scattered free list: every third page, in a shuffled order.
  std::vector<void*> scattered;
  for (size_t i = 0; i < all.size(); i += 3) scattered.push_back(all[(i * 7) % all.size()]);
  auto give_back = [this, &scattered] {
    for (void* page : scattered) manager()->FreePage(page);
  };
  give_back();
  std::vector<void*> single;
  while (void* page = manager()->MemoryPageAllocator()) single.push_back(page);
  ASSERT_EQ(scattered.size(), single.size());
  // The same free list again, taken in batches of several sizes.
  for (uint32_t first : {0u, 1u, 10u, static_cast<uint32_t>(scattered.size())}) {
    give_back();
    std::vector<void*> batch(scattered.size() + 5, nullptr);
    const uint32_t head = manager()->MemoryPageAllocator(batch.data(), first);
    ASSERT_EQ(first, head);
    const uint32_t rest = manager()->MemoryPageAllocator(batch.data() + head, static_cast<uint32_t>(batch.size()) - head);
    EXPECT_EQ(single.size(), head + rest) << first;
    batch.resize(head + rest);
    EXPECT_EQ(single, batch) << first;
    EXPECT_EQ(0u, manager()->GetFreePageCount());
  }
  // Pages not made yet: a batch makes them up to the target, as single
  // requests do.
  for (void* page : all) manager()->FreePage(page);
  ASSERT_EQ(kErrNone, manager()->OnLowMemory());
  ASSERT_EQ(0u, manager()->GetPagesAllocated());
  std::vector<void*> made(all.size() + 3, nullptr);
  EXPECT_EQ(all.size(), manager()->MemoryPageAllocator(made.data(), static_cast<uint32_t>(made.size())));
  EXPECT_EQ(307u, manager()->GetPagesAllocated());
  EXPECT_EQ(0u, manager()->GetFreePageCount());
  made.resize(all.size());
  for (void* page : made) manager()->FreePage(page);
  WaitForNotices();
}

TEST_F(PagePoolTest, PlainHeapModeBypassesTheBudget) {
  manager()->SelectAllocationMode(MemoryManager::kAllocationModePlainHeap);
  EXPECT_EQ(MemoryManager::kAllocationModePlainHeap, manager()->GetAllocationMode());
  void* big = manager()->Alloc(manager()->GetHeapLimit());  // over the budget, still given
  ASSERT_NE(nullptr, big);
  big = manager()->Realloc(big, 16);
  ASSERT_NE(nullptr, big);
  void* page = manager()->AllocPage();
  ASSERT_NE(nullptr, page);
  std::memset(page, 0, 1024);
  EXPECT_EQ(BaselineHeapUse(), manager()->GetHeapUse());
  EXPECT_EQ(307u, manager()->GetFreePageCount());
  manager()->FreePage(page);
  manager()->Free(big);
  EXPECT_EQ(307u, manager()->GetFreePageCount());

  manager()->SelectAllocationMode(MemoryManager::kAllocationModeBudgeted);
  EXPECT_EQ(MemoryManager::kAllocationModeBudgeted, manager()->GetAllocationMode());
  void* block = manager()->Alloc(8);
  EXPECT_EQ(BaselineHeapUse() + 12, manager()->GetHeapUse());
  manager()->Free(block);
}

TEST_F(FreshMemoryManagerTest, TracesTheBudgetAndEveryPageMadeOnTheMemoryManagerChannel) {
  debug::DebugTrace* trace = debug::DebugTrace::GetInstance();
  trace->RegisterTokens("MemoryManager");
  LogCapture capture;
  ASSERT_EQ(kErrNone, manager_->Construct(1, 1024));
  void* page = manager_->AllocPage();
  manager_->FreePage(page);
  trace->UnregisterTokens("MemoryManager");

  const std::vector<LogRecord> records = capture.Records();
  // The budget (no page holds memory yet), the task thread's block (made
  // last, from the general heap), the one page made when first handed out,
  // then the page given back.
  ASSERT_EQ(5u, records.size());
  EXPECT_TRUE(IsManagerTraceLine(
      records[0].text, "Construct",
      "Threshold : 1048576, Page Size : 1024, Number of Pages: 0]\n"))
      << records[0].text;
  EXPECT_TRUE(IsManagerTraceLine(
      records[1].text, "MemoryAllocator",
      "Request size : " + std::to_string(sizeof(threading::TaskThread)) + ", Available size : "))
      << records[1].text;
  EXPECT_TRUE(IsManagerTraceLine(records[2].text, "AllocatePage", "Allocating page index 0]\n")) << records[2].text;
  EXPECT_TRUE(IsManagerTraceLine(records[3].text, "AllocatePage", "Allocated page 0x")) << records[3].text;
  EXPECT_TRUE(IsManagerTraceLine(records.back().text, "MemoryPageDeallocator", "Page Dealloc 0x"))
      << records.back().text;

  // Once unregistered the channel is silent again.
  capture.Clear();
  void* block = manager_->Alloc(4);
  manager_->Free(block);
  EXPECT_TRUE(capture.Records().empty());
}

}  // namespace
}  // namespace memory
}  // namespace libqeld
