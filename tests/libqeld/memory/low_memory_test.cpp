// Low-memory notices of the memory manager, and the order in which
// Construct brings up the manager's task thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libqeld/memory/memory_manager.h"
#include "libqeld/memory/memory_manager_listener.h"
#include "libqeld/threading/task_thread.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace memory {
namespace {

using platform::android::LogCapture;
using testing::MemoryManagerFixture;

// A listener that counts its notices, notes the thread they came on, answers
// a chosen code, and can be held inside OnLowMemory until released.
class TestListener : public MemoryManagerListener {
 public:
  explicit TestListener(std::string name = "", std::string* order = nullptr)
      : name_(std::move(name)), order_(order) {}

  ErrorType OnLowMemory() override {
    std::unique_lock<std::mutex> hold(mutex_);
    ++calls_;
    thread_ = std::this_thread::get_id();
    if (order_ != nullptr) *order_ += name_;
    changed_.notify_all();
    changed_.wait(hold, [this] { return !held_; });
    return result_;
  }

  void Hold() {
    std::lock_guard<std::mutex> hold(mutex_);
    held_ = true;
  }
  void Release() {
    std::lock_guard<std::mutex> hold(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  void Answer(ErrorType result) {
    std::lock_guard<std::mutex> hold(mutex_);
    result_ = result;
  }
  // Waits until `count` notices have arrived.
  void WaitForCalls(int count) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [&] { return calls_ >= count; });
  }
  int Calls() {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
  }
  std::thread::id Thread() {
    std::lock_guard<std::mutex> hold(mutex_);
    return thread_;
  }

 private:
  std::string name_;
  std::string* order_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int calls_ = 0;
  bool held_ = false;
  ErrorType result_ = kErrNone;
  std::thread::id thread_;
};

// 1 MB with 3145-byte pages: a target of exactly 100 pages, so a page
// request posts a notice when fewer than 10 pages are free.
class LowMemoryTest : public MemoryManagerFixture {
 protected:
  LowMemoryTest() : MemoryManagerFixture(1, 3145) {}

  void SetUp() override {
    MemoryManagerFixture::SetUp();
    ASSERT_EQ(100u, manager()->GetPageTarget());
  }

  // Takes pages until `free` are left.
  void TakePagesUntilFree(uint32_t free) {
    while (manager()->GetFreePageCount() > free) {
      void* page = manager()->AllocPage();
      ASSERT_NE(nullptr, page);
      pages_.push_back(page);
    }
  }
  void ReturnPages(size_t count) {
    for (size_t i = 0; i < count && !pages_.empty(); ++i) {
      manager()->FreePage(pages_.back());
      pages_.pop_back();
    }
  }
  void WaitUntilAnswered() {
    while (manager()->IsNotificationPending()) std::this_thread::yield();
  }
  void TearDown() override {
    ReturnPages(pages_.size());
    MemoryManagerFixture::TearDown();
  }

  std::vector<void*> pages_;
};

TEST_F(LowMemoryTest, NoticeFiresOncePerShortageOnTheTaskThread) {
  TestListener listener;
  ASSERT_EQ(kErrNone, manager()->RegisterListener(&listener));
  listener.Hold();

  // 10 free of 100: not short yet.
  TakePagesUntilFree(10);
  pages_.push_back(manager()->AllocPage());
  EXPECT_FALSE(manager()->IsNotificationPending());
  // 9 free: the next request posts the notice.
  pages_.push_back(manager()->AllocPage());
  EXPECT_TRUE(manager()->IsNotificationPending());
  listener.WaitForCalls(1);
  // More requests while it is pending post nothing more.
  for (int i = 0; i < 3; ++i) pages_.push_back(manager()->AllocPage());
  listener.Release();
  WaitUntilAnswered();
  WaitForNotices();
  EXPECT_EQ(1, listener.Calls());
  EXPECT_NE(std::this_thread::get_id(), listener.Thread());

  // The shortage ends: requests with enough pages free post nothing.
  ReturnPages(pages_.size());
  ASSERT_EQ(100u, manager()->GetFreePageCount());
  pages_.push_back(manager()->AllocPage());
  EXPECT_FALSE(manager()->IsNotificationPending());
  // It comes back: one more notice, however many requests meet it.
  listener.Hold();
  TakePagesUntilFree(5);
  pages_.push_back(manager()->AllocPage());
  listener.WaitForCalls(2);
  listener.Release();
  WaitUntilAnswered();
  WaitForNotices();
  EXPECT_EQ(2, listener.Calls());
  // While the shortage lasts, a request after an answered notice posts anew.
  pages_.push_back(manager()->AllocPage());
  listener.WaitForCalls(3);
  WaitUntilAnswered();
  ASSERT_EQ(kErrNone, manager()->UnregisterListener(&listener));
}

// A batch request posts the notice at the page where a single request would:
// not while 10 are free, at the request that leaves fewer.
TEST_F(LowMemoryTest, BatchRequestPostsTheNoticeLikeSingleRequests) {
  TestListener listener;
  ASSERT_EQ(kErrNone, manager()->RegisterListener(&listener));
  listener.Hold();
  TakePagesUntilFree(11);
  void* batch[2] = {nullptr, nullptr};
  ASSERT_EQ(1u, manager()->MemoryPageAllocator(batch, 1));  // 11 free at the request
  pages_.push_back(batch[0]);
  EXPECT_FALSE(manager()->IsNotificationPending());
  ASSERT_EQ(2u, manager()->MemoryPageAllocator(batch, 2));  // 10, then 9 free
  pages_.insert(pages_.end(), batch, batch + 2);
  EXPECT_TRUE(manager()->IsNotificationPending());
  listener.WaitForCalls(1);
  listener.Release();
  WaitUntilAnswered();
  WaitForNotices();
  EXPECT_EQ(1, listener.Calls());
  ASSERT_EQ(kErrNone, manager()->UnregisterListener(&listener));
}

TEST_F(LowMemoryTest, FailedListenerLeavesTheNoticePendingUntilAPassSucceeds) {
  std::string order;
  TestListener first("a", &order), failing("b", &order), last("c", &order);
  for (TestListener* listener : {&first, &failing, &last}) {
    ASSERT_EQ(kErrNone, manager()->RegisterListener(listener));
  }
  failing.Answer(kErrGeneral);
  TakePagesUntilFree(9);
  {
    LogCapture capture;
    pages_.push_back(manager()->AllocPage());
    failing.WaitForCalls(1);
    WaitForNotices();
    // The pass stopped at the failure; the notice stays pending.
    while (capture.Texts().find("NotifyListeners") == std::string::npos) {
      std::this_thread::yield();
    }
  }
  EXPECT_EQ("ab", order);
  EXPECT_TRUE(manager()->IsNotificationPending());
  pages_.push_back(manager()->AllocPage());
  WaitForNotices();
  EXPECT_EQ(1, failing.Calls());

  // The explicit call fails the same way, with its own line.
  {
    LogCapture capture;
    EXPECT_EQ(kErrGeneral, manager()->OnLowMemory());
    EXPECT_NE(std::string::npos, capture.Texts().find("OnLowMemory"));
  }
  EXPECT_EQ("abab", order);
  const uint32_t free_pages = manager()->GetFreePageCount();
  EXPECT_EQ(100u, manager()->GetPagesAllocated());

  // Once every listener answers, the notice clears and the free pages go.
  failing.Answer(kErrNone);
  EXPECT_EQ(kErrNone, manager()->OnLowMemory());
  EXPECT_EQ("abababc", order);
  EXPECT_FALSE(manager()->IsNotificationPending());
  EXPECT_EQ(0u, manager()->GetFreePageCount());
  EXPECT_EQ(100u - free_pages, manager()->GetPagesAllocated());

  for (TestListener* listener : {&first, &failing, &last}) {
    ASSERT_EQ(kErrNone, manager()->UnregisterListener(listener));
  }
}

TEST_F(LowMemoryTest, ExplicitCallReleasesFreePagesThatComeBackOnDemand) {
  TestListener listener;
  ASSERT_EQ(kErrNone, manager()->RegisterListener(&listener));
  TakePagesUntilFree(40);
  // No notice pending: no listener is called, but the free pages go.
  EXPECT_EQ(kErrNone, manager()->OnLowMemory());
  EXPECT_EQ(0, listener.Calls());
  EXPECT_EQ(0u, manager()->GetFreePageCount());
  EXPECT_EQ(60u, manager()->GetPagesAllocated());
  // The next request makes a fresh page, as fewer than the target exist.
  void* page = manager()->AllocPage();
  ASSERT_NE(nullptr, page);
  pages_.push_back(page);
  EXPECT_EQ(61u, manager()->GetPagesAllocated());
  WaitUntilAnswered();
  ASSERT_EQ(kErrNone, manager()->UnregisterListener(&listener));
}

TEST_F(LowMemoryTest, ListenersRegisterOnceAndAreCalledInRegistrationOrder) {
  std::string order;
  TestListener a("a", &order), b("b", &order), c("c", &order);
  ASSERT_EQ(kErrNone, manager()->RegisterListener(&b));
  ASSERT_EQ(kErrNone, manager()->RegisterListener(&a));
  ASSERT_EQ(kErrNone, manager()->RegisterListener(&c));
  LogCapture capture;
  EXPECT_EQ(kErrAlreadyExists, manager()->RegisterListener(&a));
  EXPECT_EQ(kErrNone, manager()->UnregisterListener(&c));
  EXPECT_EQ(kErrNotFound, manager()->UnregisterListener(&c));
  EXPECT_NE(std::string::npos, capture.Texts().find("RegisterListener"));
  EXPECT_NE(std::string::npos, capture.Texts().find("UnregisterListener"));
  TakePagesUntilFree(9);
  pages_.push_back(manager()->AllocPage());
  a.WaitForCalls(1);
  WaitUntilAnswered();
  EXPECT_EQ("ba", order);
  EXPECT_EQ(0, c.Calls());
  ASSERT_EQ(kErrNone, manager()->UnregisterListener(&a));
  ASSERT_EQ(kErrNone, manager()->UnregisterListener(&b));
}

// Construct makes the pages first and the task thread last, out of its own
// general heap; without the platform thread registry it cannot make the
// thread and says so, and the manager still works and can be destroyed.
TEST(MemoryManagerStartUpTest, TaskThreadComesLastFromTheManagersOwnHeap) {
  const bool owns_registry = testing::EnsureThreadRegistry();
  MemoryManager::DestroyInstance();
  MemoryManager* manager = MemoryManager::GetInstance();
  EXPECT_EQ(nullptr, manager->GetTaskThread());
  ASSERT_EQ(kErrNone, manager->Construct(1, 1024));
  ASSERT_NE(nullptr, manager->GetTaskThread());
  EXPECT_EQ(sizeof(threading::TaskThread) + 4, manager->GetHeapUse());
  EXPECT_EQ(307u, manager->GetPagesAllocated());
  // Its queue's nodes are budgeted too: a post is counted until it has run.
  std::mutex mutex;
  std::condition_variable ran;
  bool done = false;
  ASSERT_EQ(kErrNone, manager->GetTaskThread()->PostTask([&] {
    std::lock_guard<std::mutex> hold(mutex);
    done = true;
    ran.notify_all();
    return true;
  }));
  {
    std::unique_lock<std::mutex> hold(mutex);
    ran.wait(hold, [&] { return done; });
  }
  MemoryManager::DestroyInstance();
  if (owns_registry) OsalThreadShutdown();
}

TEST(MemoryManagerStartUpTest, WithoutThreadRegistryConstructReportsOutOfResources) {
  if (testing::EnsureThreadRegistry()) OsalThreadShutdown();
  MemoryManager::DestroyInstance();
  MemoryManager* manager = MemoryManager::GetInstance();
  LogCapture capture;
  EXPECT_EQ(kErrOutOfResources, manager->Construct(1, 1024));
  const std::string log = capture.Texts();
  const size_t thread_line = log.find("libqeld/threading/task_thread");
  const size_t manager_line = log.find("Error [error_ck] at \"libqeld/memory/memory_manager");
  ASSERT_NE(std::string::npos, thread_line);
  ASSERT_NE(std::string::npos, manager_line);
  EXPECT_LT(thread_line, manager_line);
  EXPECT_EQ(nullptr, manager->GetTaskThread());
  // The heap the half-made thread took is back; the pages are there.
  EXPECT_EQ(0u, manager->GetHeapUse());
  EXPECT_EQ(307u, manager->GetPagesAllocated());
  // Short pages post nothing without a thread, and nothing breaks.
  std::vector<void*> pages;
  for (void* page = manager->AllocPage(); page != nullptr; page = manager->AllocPage()) {
    pages.push_back(page);
  }
  EXPECT_EQ(307u, pages.size());
  EXPECT_FALSE(manager->IsNotificationPending());
  for (void* page : pages) manager->FreePage(page);
  MemoryManager::DestroyInstance();
}

}  // namespace
}  // namespace memory
}  // namespace libqeld
