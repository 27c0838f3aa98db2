// Stack, Queue and ListenerList on the list.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "libqeld/container/listener_list.h"
#include "libqeld/container/queue.h"
#include "libqeld/container/stack.h"
#include "libqeld/memory/standard_pool_allocator.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace container {
namespace {

using memory::testing::MemoryManagerFixture;

class SequenceTest : public MemoryManagerFixture {};

TEST_F(SequenceTest, StackPopsInReverseAndRefusesWhenEmpty) {
  Stack<std::string> stack;
  ASSERT_EQ(kErrNone, stack.Construct());
  // A marker text, so that a failed Pop that wrote to its output would be noticed.
  std::string out = "untouched";
  EXPECT_FALSE(stack.Pop(&out));
  EXPECT_EQ("untouched", out);
  for (const char* text : {"a", "b", "c"}) ASSERT_EQ(kErrNone, stack.Push(text));
  EXPECT_EQ(3u, stack.Count());
  std::string popped;
  while (stack.Pop(&out)) popped += out;
  EXPECT_EQ("cba", popped);
  EXPECT_TRUE(stack.IsEmpty());
}

TEST_F(SequenceTest, QueueIsFirstInFirstOut) {
  Queue<int, compare::Less, memory::StandardPoolAllocator<threading::NoLock>> queue;
  ASSERT_EQ(kErrNone, queue.Construct());
  int out = -1;
  EXPECT_FALSE(queue.Dequeue(&out));
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(kErrNone, queue.Enqueue(i));
  ASSERT_TRUE(queue.Dequeue(&out));
  EXPECT_EQ(1, out);
  // 4 arrives while 2 and 3 are still waiting, so it has to come out behind them even though the
  // queue has already been read from.
  ASSERT_EQ(kErrNone, queue.Enqueue(4));
  std::vector<int> rest;
  while (queue.Dequeue(&out)) rest.push_back(out);
  EXPECT_EQ((std::vector<int>{2, 3, 4}), rest);
  ASSERT_EQ(kErrNone, queue.Enqueue(5));
  queue.Clear();
  EXPECT_TRUE(queue.IsEmpty());
}

// Several producers and one consumer on a MutexLock queue: every element
// arrives once, and each producer's elements keep their order.
TEST_F(SequenceTest, SharedQueueKeepsEveryProducersOrder) {
  constexpr int kProducers = 4;
  // Must stay at or below 100000, because each value packs its producer and index as p * 100000 +
  // i. For example, 300007 is element 7 of producer 3.
  constexpr int kPerProducer = 500;
  Queue<int, compare::Less, memory::DefaultAllocator, threading::MutexLock> queue;
  ASSERT_EQ(kErrNone, queue.Construct());
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&queue, p] {
      for (int i = 0; i < kPerProducer; ++i) EXPECT_EQ(kErrNone, queue.Enqueue(p * 100000 + i));
    });
  }
  // The index expected next from each producer. A lost, repeated or overtaken element makes the
  // comparison below fail.
  std::vector<int> next(kProducers, 0);
  int received = 0;
  // The loop ends on the number received and not on an empty queue, since a failed Dequeue may
  // only mean that the producers are behind at that moment.
  while (received < kProducers * kPerProducer) {
    int value;
    if (!queue.Dequeue(&value)) {
      std::this_thread::yield();
      continue;
    }
    const int producer = value / 100000;
    EXPECT_EQ(next[producer], value % 100000);
    next[producer] = value % 100000 + 1;
    ++received;
  }
  // Each thread has to be joined before the vector is destroyed, because destroying a joinable
  // std::thread ends the process.
  for (auto& producer : producers) producer.join();
  EXPECT_TRUE(queue.IsEmpty());
}

struct Sender {};
enum class Kind { kStarted, kStopped };
using Notice = BaseNotification<Sender, Kind>;

// Appends its name and "+" for started or "-" for stopped to a log shared by several listeners, so
// one string shows who was told what and in which order. The log is borrowed and must outlive the
// listener.
class RecordingListener : public AbstractListener<Notice> {
 public:
  RecordingListener(std::string name, std::string* log) : name_(std::move(name)), log_(log) {}
  ErrorType ReceiveNotification(const Notice& notice) override {
    *log_ += name_ + (notice.type == Kind::kStarted ? "+" : "-");
    return kErrGeneral;  // ignored by the list
  }

 private:
  std::string name_;
  std::string* log_;
};

// A sender's list that counts the hook calls and can fail registration.
class HookedList : public ListenerList<Notice> {
 public:
  ErrorType registered_result = kErrNone;
  int registered = 0;
  // Starts at a count this test never reaches, so a hook that was not called cannot pass for one
  // that was.
  uint32_t last_count = 99;

 protected:
  ErrorType OnListenerRegistered(Listener*) override {
    ++registered;
    return registered_result;
  }
  ErrorType OnListenerUnregistered(Listener*, uint32_t count) override {
    last_count = count;
    return kErrNone;
  }
};

TEST_F(SequenceTest, ListenerListRegistersOnceAndNotifiesInOrder) {
  std::string log;
  RecordingListener a("a", &log), b("b", &log), c("c", &log);
  HookedList list;
  ASSERT_EQ(kErrNone, list.Construct());
  ASSERT_EQ(kErrNone, list.RegisterListener(&b));
  ASSERT_EQ(kErrNone, list.RegisterListener(&a));
  {
    // A repeated registration is reported by its code alone and writes nothing to the log, unlike
    // the failing hook further down.
    platform::android::LogCapture capture;
    EXPECT_EQ(kErrAlreadyExists, list.RegisterListener(&b));
    EXPECT_TRUE(capture.Records().empty());
  }
  EXPECT_EQ(2u, list.ListenerCount());
  // Still 2: the refused repeat did not reach the hook.
  EXPECT_EQ(2, list.registered);
  Sender sender;
  // The order is that of registration, b before a. Both listeners return kErrGeneral, yet the call
  // reports kErrNone.
  EXPECT_EQ(kErrNone, list.NotifyListeners(Notice{&sender, Kind::kStarted, nullptr}));
  EXPECT_EQ("b+a+", log);

  // A failing registration hook: its code is returned, the listener stays.
  list.registered_result = kErrOutOfResources;
  {
    platform::android::LogCapture capture;
    EXPECT_EQ(kErrOutOfResources, list.RegisterListener(&c));
    EXPECT_NE(std::string::npos, capture.Texts().find("RegisterListener"));
  }
  EXPECT_EQ(3u, list.ListenerCount());

  EXPECT_EQ(kErrNone, list.UnregisterListener(&b));
  // The hook receives the count left after the removal: three listeners less b.
  EXPECT_EQ(2u, list.last_count);
  EXPECT_EQ(kErrNotFound, list.UnregisterListener(&b));
  log.clear();
  EXPECT_EQ(kErrNone, list.NotifyListeners(Notice{&sender, Kind::kStopped, nullptr}));
  EXPECT_EQ("a-c-", log);
  log.clear();
  // Only the named listener hears this notice; a is registered too but adds nothing to the log.
  EXPECT_EQ(kErrNone, list.NotifyListener(&c, Notice{&sender, Kind::kStarted, nullptr}));
  EXPECT_EQ("c+", log);
}

}  // namespace
}  // namespace container
}  // namespace libqeld
