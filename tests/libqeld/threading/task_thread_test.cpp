// Task queues and task threads.
#include "libqeld/threading/task_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libqeld/container/priority_task_queue.h"
#include "libqeld/container/task_queue.h"
#include "libqeld/threading/priority_task_thread.h"
#include "libqeld/threading/callable.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace threading {
namespace {

using container::TaskQueue;
using memory::testing::MemoryManagerFixture;

// A log of what ran, shared between the test and the task thread.
class RunLog {
 public:
  // Notifying while the lock is held keeps a waiter from returning, and its test from destroying
  // the log, between the push and the notification.
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> hold(mutex_);
    entries_.push_back(entry);
    changed_.notify_all();
  }
  // Waits until `count` entries are in, then returns them all.
  std::vector<std::string> WaitFor(size_t count) {
    std::unique_lock<std::mutex> hold(mutex_);
    // The condition is tested before sleeping, so entries that came in earlier are not missed.
    // There is no time limit: a test that expects more entries than its tasks write hangs here
    // instead of failing.
    changed_.wait(hold, [&] { return entries_.size() >= count; });
    return entries_;
  }
  std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> hold(mutex_);
    return entries_;
  }

 private:
  // Guards entries_, which the task thread writes while the test reads; both readers return a copy
  // made under the lock.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

// Counts its live copies, so a test sees that queued callables are destroyed.
struct LiveCount {
  explicit LiveCount(std::atomic<int>* live) : live(live) { ++*live; }
  // Declaring the copy constructor suppresses the implicit move, so moving a callable that holds a
  // token also counts one up here and one down in the destructor, and the sum stays right.
  LiveCount(const LiveCount& other) : live(other.live) { ++*live; }
  ~LiveCount() { --*live; }
  std::atomic<int>* live;
};

class TaskQueueTest : public MemoryManagerFixture {};

TEST_F(TaskQueueTest, RunsInOrderAndCompletesOnlyWhatAnsweredTrue) {
  TaskQueue queue;
  ASSERT_EQ(kErrNone, queue.Construct());
  std::string log;
  struct Case {
    const char* name;
    bool answer;
  } cases[] = {{"a", true}, {"b", false}, {"c", true}};
  for (const Case& c : cases) {
    // The callables run after this iteration has ended, so they take the pointer, the name and the
    // answer by value rather than a reference to the loop's locals.
    std::string* out = &log;
    const char* name = c.name;
    const bool answer = c.answer;
    ASSERT_EQ(kErrNone, queue.Enqueue([out, name, answer] {
      *out += name;
      return answer;
    },
                                      [out, name] { *out += std::string(name) + "!"; }));
  }
  // A task without completion, answering true.
  ASSERT_EQ(kErrNone, queue.Enqueue([&log] {
    log += "d";
    return true;
  }));
  queue.SetIdleFunction([&log] { log += "."; });
  queue.ExecuteTasks();
  // "a" answers true and so adds "a" and then "a!"; "b" answers false and adds only "b"; "d" has
  // no completion to run; the idle function adds one "." after the last task.
  EXPECT_EQ("aa!bcc!d.", log);
  EXPECT_TRUE(queue.IsEmpty());
  // The idle function runs even when there was nothing to do.
  queue.ExecuteTasks();
  EXPECT_EQ("aa!bcc!d..", log);
}

TEST_F(TaskQueueTest, TasksPostedWhileRunningRunInTheSamePass) {
  TaskQueue queue;
  ASSERT_EQ(kErrNone, queue.Construct());
  std::string log;
  ASSERT_EQ(kErrNone, queue.Enqueue([&] {
    log += "1";
    // The new task joins the queue behind "2", which is already waiting, so the order is 1, 2, 3.
    // The pass goes on until the queue is empty instead of stopping at the tasks it began with.
    EXPECT_EQ(kErrNone, queue.Enqueue([&] {
      log += "3";
      return true;
    }));
    return true;
  }));
  ASSERT_EQ(kErrNone, queue.Enqueue([&] {
    log += "2";
    return true;
  }));
  queue.ExecuteTasks();
  EXPECT_EQ("123", log);
}

TEST_F(TaskQueueTest, EmptyWorkIsAnErrorAndSkipsItsCompletion) {
  TaskQueue queue;
  ASSERT_EQ(kErrNone, queue.Construct());
  bool completed = false;
  // A typed null function pointer makes a callable without a target. Enqueue still takes it; the
  // error shows only when the task's turn comes.
  bool (*no_work)() = nullptr;
  ASSERT_EQ(kErrNone, queue.Enqueue(no_work, [&completed] { completed = true; }));
  platform::android::LogCapture capture;
  queue.ExecuteTasks();
  EXPECT_FALSE(completed);
  EXPECT_NE(std::string::npos, capture.Texts().find("libqeld/container/task_queue"));
  EXPECT_NE(std::string::npos, capture.Texts().find("ExecuteTasks"));
}

TEST_F(TaskQueueTest, ClearDestroysTasksWithoutRunningThem) {
  std::atomic<int> live{0};
  bool ran = false;
  {
    TaskQueue queue;
    ASSERT_EQ(kErrNone, queue.Construct());
    // Measured after Construct, so the later comparison covers just what the three queued tasks
    // allocated.
    const uint32_t heap_use = manager()->GetHeapUse();
    for (int i = 0; i < 3; ++i) {
      // The token dies at the end of each iteration, which leaves the copies inside the queue as
      // the ones counted: 3 after the loop.
      LiveCount token(&live);
      ASSERT_EQ(kErrNone, queue.Enqueue([token, &ran] {
        ran = true;
        return true;
      }));
    }
    EXPECT_EQ(3, live.load());
    EXPECT_FALSE(queue.IsEmpty());
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(0, live.load());
    EXPECT_EQ(heap_use, manager()->GetHeapUse());
    // Tasks left in a queue are destroyed with it.
    LiveCount token(&live);
    // At the closing brace the token goes first and the queue after it, in reverse order of
    // declaration, so the count reaches 0 only if the queue destroys its own copy.
    ASSERT_EQ(kErrNone, queue.Enqueue([token] { return true; }));
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(0, live.load());
}

class TaskThreadTest : public MemoryManagerFixture {};

TEST_F(TaskThreadTest, RunsTasksInPostingOrderOnItsOwnThread) {
  TaskThread* thread = new TaskThread();
  ASSERT_NE(nullptr, thread);
  ASSERT_EQ(kErrNone, thread->Construct());
  RunLog log;
  std::atomic<bool> on_caller{false};
  const std::thread::id caller = std::this_thread::get_id();
  for (int i = 1; i <= 3; ++i) {
    // The second task answers false, so "done2" must not appear in the log.
    const bool answer = i != 2;
    ASSERT_EQ(kErrNone, thread->PostTask(
                            [&log, &on_caller, caller, i, answer] {
                              if (std::this_thread::get_id() == caller) on_caller = true;
                              log.Add("work" + std::to_string(i));
                              return answer;
                            },
                            [&log, i] { log.Add("done" + std::to_string(i)); }));
  }
  // Tasks run in order, so once "end" is in the log each earlier completion has either run or been
  // skipped, and a stray "done2" would already show.
  ASSERT_EQ(kErrNone, thread->PostTask([&log] {
    log.Add("end");
    return true;
  }));
  EXPECT_EQ((std::vector<std::string>{"work1", "done1", "work2", "work3", "done3", "end"}),
            log.WaitFor(6));
  EXPECT_FALSE(on_caller);
  delete thread;
}

TEST_F(TaskThreadTest, EveryTaskFromManyPostersRunsOnce) {
  TaskThread thread;
  ASSERT_EQ(kErrNone, thread.Construct());
  constexpr int kPosters = 4;
  constexpr int kPerPoster = 200;
  std::atomic<int> ran{0};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&thread, &ran] {
      for (int i = 0; i < kPerPoster; ++i) {
        EXPECT_EQ(kErrNone, thread.PostTask([&ran] {
          ++ran;
          return true;
        }));
      }
    });
  }
  // With the posters joined, "last" is queued behind all 4 x 200 = 800 tasks; when it has run, the
  // counter is final.
  for (auto& poster : posters) poster.join();
  RunLog log;
  ASSERT_EQ(kErrNone, thread.PostTask([&log] {
    log.Add("last");
    return true;
  }));
  log.WaitFor(1);
  EXPECT_EQ(kPosters * kPerPoster, ran.load());
}

// A thread stopped while tasks wait behind a running one joins after that
// task and destroys the waiting ones without running them.
TEST_F(TaskThreadTest, DestroyingJoinsAndDropsQueuedTasks) {
  // Taken before the thread object exists, so equality at the end shows that the object, its queue
  // and the dropped tasks gave back their memory.
  const uint32_t heap_use = manager()->GetHeapUse();
  std::atomic<int> live{0};
  std::atomic<bool> started{false};
  std::atomic<bool> first_done{false};
  std::atomic<bool> later_ran{false};
  TaskThread* thread = new TaskThread();
  ASSERT_NE(nullptr, thread);
  ASSERT_EQ(kErrNone, thread->Construct());
  // The first task runs until the destructor has asked the thread to stop.
  ASSERT_EQ(kErrNone, thread->PostTask([&started, &first_done, thread] {
    started = true;
    while (!thread->StopRequested()) std::this_thread::yield();
    first_done = true;
    return true;
  }));
  while (!started) std::this_thread::yield();
  for (int i = 0; i < 2; ++i) {
    LiveCount token(&live);
    ASSERT_EQ(kErrNone, thread->PostTask([token, &later_ran] {
      later_ran = true;
      return true;
    }));
  }
  EXPECT_EQ(2, live.load());
  delete thread;
  // The destructor has joined the thread by now, so the flags are final and the captured locals
  // are no longer in use.
  EXPECT_TRUE(first_done);
  EXPECT_FALSE(later_ran);
  EXPECT_EQ(0, live.load());
  EXPECT_EQ(heap_use, manager()->GetHeapUse());
}

// Without the platform layer's thread registry no thread can be made; the
// half-made object is still safe to destroy.
TEST(TaskThreadWithoutRegistryTest, ConstructReportsOutOfResources) {
  // A plain TEST has no fixture to set up the memory manager, so it is made anew here and
  // destroyed at the end, after the thread object.
  memory::MemoryManager::DestroyInstance();
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  manager->SelectAllocationMode(memory::MemoryManager::kAllocationModePlainHeap);
  // If the call answers 1, the shutdown takes the registry down again, so that Construct finds
  // none.
  if (OsalThreadRegistryCreate() == 1) OsalThreadShutdown();
  TaskThread* thread = new TaskThread();
  ASSERT_NE(nullptr, thread);
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrOutOfResources, thread->Construct());
  EXPECT_NE(std::string::npos, capture.Texts().find("libqeld/threading/task_thread"));
  delete thread;
  memory::MemoryManager::DestroyInstance();
}

class PriorityTaskTest : public MemoryManagerFixture {};

TEST_F(PriorityTaskTest, QueueRunsSmallestPriorityFirst) {
  container::PriorityTaskQueue queue;
  ASSERT_EQ(kErrNone, queue.Construct());
  std::string log;
  // Pushed out of order on purpose. Odd priorities answer true and get their "+", even ones do
  // not, which gives "1+23+45+".
  for (uint32_t priority : {5u, 1u, 3u, 4u, 2u}) {
    container::AbstractTaskQueue::Task task;
    task.work = [&log, priority] {
      log += std::to_string(priority);
      return priority % 2 == 1;
    };
    task.completion = [&log] { log += "+"; };
    ASSERT_EQ(kErrNone, queue.Push(priority, task));
  }
  queue.ExecuteTasks();
  EXPECT_EQ("1+23+45+", log);
  EXPECT_TRUE(queue.IsEmpty());
  container::AbstractTaskQueue::Task task;
  task.work = [&log] {
    log += "x";
    return true;
  };
  ASSERT_EQ(kErrNone, queue.Push(7, task));
  EXPECT_FALSE(queue.IsEmpty());
  queue.Clear();
  EXPECT_TRUE(queue.IsEmpty());
  // Running the cleared queue adds no "x": the task was dropped, not put off.
  queue.ExecuteTasks();
  EXPECT_EQ("1+23+45+", log);
}

TEST_F(PriorityTaskTest, ThreadRunsWaitingTasksByPriority) {
  PriorityTaskThread* thread = new PriorityTaskThread();
  ASSERT_NE(nullptr, thread);
  ASSERT_EQ(kErrNone, thread->Construct());
  RunLog log;
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  // Hold the thread in a first task so that the next ones wait together.
  ASSERT_EQ(kErrNone, thread->PostTask(
                          [&] {
                            started = true;
                            while (!release) std::this_thread::yield();
                            return true;
                          },
                          PriorityTaskThread::Completion(), 0));
  while (!started) std::this_thread::yield();
  // Posted as 5, 1, 3 and expected as 1, 3, 5, so posting order cannot pass for priority order.
  // Priority 3 answers false and leaves no "done3".
  for (uint32_t priority : {5u, 1u, 3u}) {
    ASSERT_EQ(kErrNone, thread->PostTask(
                            [&log, priority] {
                              log.Add(std::to_string(priority));
                              return priority != 3;
                            },
                            [&log, priority] { log.Add("done" + std::to_string(priority)); },
                            priority));
  }
  // Released only once all three are queued; any earlier and the thread could take 5 while it was
  // the only one waiting.
  release = true;
  EXPECT_EQ((std::vector<std::string>{"1", "done1", "3", "5", "done5"}), log.WaitFor(5));
  delete thread;
}

}  // namespace
}  // namespace threading
}  // namespace libqeld
