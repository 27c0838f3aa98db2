#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "libqeld/container/pqueue.h"
#include "libqeld/container/slot_mgr.h"
#include "libqeld/memory/standard_pool_allocator.h"
#include "libqeld/threading/locking.h"
#include "tests/libqeld/memory/heap_hoard.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace container {
namespace {

using memory::testing::MemoryManagerFixture;

// The heap's tie rules, on the textbook array layout (element n at index
// n - 1, children at 2n and 2n + 1): an independent model of the queue,
// whichever layout it stores its entries in, so that every pop order can be
// compared with it.
class ArrayHeapModel {
 public:
  void Push(uint32_t key, char value) {
    heap_.emplace_back(key, value);
    for (size_t at = heap_.size() / 2; at >= 1; at = at / 2) {
      const size_t child = SmallerChild(at);
      if (!(heap_[child - 1].first < heap_[at - 1].first)) break;
      std::swap(heap_[child - 1], heap_[at - 1]);
    }
  }
  std::pair<uint32_t, char> Pop() {
    const std::pair<uint32_t, char> top = heap_.front();
    heap_.front() = heap_.back();
    heap_.pop_back();
    for (size_t at = 1; at * 2 <= heap_.size();) {
      const size_t child = SmallerChild(at);
      if (!(heap_[child - 1].first < heap_[at - 1].first)) break;
      std::swap(heap_[child - 1], heap_[at - 1]);
      at = child;
    }
    return top;
  }
  bool Empty() const { return heap_.empty(); }

 private:
  // Positions are 1-based. Equal keys take the right child.
  size_t SmallerChild(size_t at) const {
    const size_t left = 2 * at;
    const size_t right = left + 1;
    if (right > heap_.size()) return left;
    return heap_[left - 1].first < heap_[right - 1].first ? left : right;
  }
  std::vector<std::pair<uint32_t, char>> heap_;
};

template <class Queue>
std::vector<std::pair<uint32_t, char>> Drain(Queue& queue) {
  std::vector<std::pair<uint32_t, char>> popped;
  uint32_t key;
  char value;
  while (queue.Count() > 0) {
    EXPECT_TRUE(queue.Top(&key, &value));
    queue.Pop();
    popped.emplace_back(key, value);
  }
  EXPECT_FALSE(queue.Top(&key, &value));
  return popped;
}

class PriorityQueueTest : public MemoryManagerFixture {};

TEST_F(PriorityQueueTest, PopsInAscendingKeyOrder) {
  PriorityQueue<uint32_t, char> queue;
  ASSERT_EQ(kErrNone, queue.Construct());
  for (uint32_t key : {5u, 3u, 8u, 1u}) ASSERT_EQ(kErrNone, queue.Push(key, static_cast<char>('0' + key)));
  EXPECT_EQ(4, queue.Count());
  const std::vector<std::pair<uint32_t, char>> expected = {{1, '1'}, {3, '3'}, {5, '5'}, {8, '8'}};
  EXPECT_EQ(expected, Drain(queue));
  queue.Pop();  // empty: nothing happens
  EXPECT_EQ(0, queue.Count());
}

// Equal keys leave in the order the tie rules give, which is not the order
// they came in: with three equal keys the third (the root's right child)
// moves up before the second.
TEST_F(PriorityQueueTest, EqualKeysFollowTheTieRules) {
  PriorityQueue<uint32_t, char> queue;
  ASSERT_EQ(kErrNone, queue.Construct());
  for (char value : {'a', 'b', 'c'}) ASSERT_EQ(kErrNone, queue.Push(7, value));
  ASSERT_EQ(kErrNone, queue.Push(9, 'z'));
  const std::vector<std::pair<uint32_t, char>> expected = {{7, 'a'}, {7, 'c'}, {7, 'b'}, {9, 'z'}};
  EXPECT_EQ(expected, Drain(queue));
}

TEST_F(PriorityQueueTest, OneElementQueueIsEmptyAfterOnePop) {
  PriorityQueue<uint32_t, char> queue;
  ASSERT_EQ(kErrNone, queue.Construct());
  ASSERT_EQ(kErrNone, queue.Push(4, 'x'));
  uint32_t key = 0;
  char value = 0;
  EXPECT_TRUE(queue.Pop(&key, &value));
  EXPECT_EQ(4u, key);
  EXPECT_EQ('x', value);
  EXPECT_EQ(0, queue.Count());
  EXPECT_FALSE(queue.Pop(&key, &value));
}

// Pops the queue empty, each entry the one the model pops.
template <class Queue>
void ExpectPopsOfTheModel(Queue& queue, ArrayHeapModel& model) {
  while (!model.Empty()) {
    uint32_t key;
    char value;
    ASSERT_TRUE(queue.Pop(&key, &value));
    ASSERT_EQ(model.Pop(), std::make_pair(key, value));
  }
  EXPECT_EQ(0, queue.Count());
}

// Random pushes and pops, many equal keys (the case a codebook's weights
// produce), compared pop by pop with the array model; on the general heap
// (the level layout) and on a pool (the sibling blocks).
template <class Allocator>
class PriorityQueueModelTest : public MemoryManagerFixture {};
using Allocators =
    ::testing::Types<memory::DefaultAllocator, memory::StandardPoolAllocator<threading::NoLock>>;
TYPED_TEST_SUITE(PriorityQueueModelTest, Allocators);

TYPED_TEST(PriorityQueueModelTest, MatchesTheTieRulesModel) {
  for (uint32_t seed : {11u, 12u, 13u}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    PriorityQueue<uint32_t, char, compare::Less, TypeParam> queue;
    ASSERT_EQ(kErrNone, queue.Construct());
    ArrayHeapModel model;
    std::mt19937 random(seed);
    char next_value = 0;
    for (int step = 0; step < 3000; ++step) {
      if (random() % 3 != 0 || model.Empty()) {
        const uint32_t key = random() % 6;  // many ties
        ASSERT_EQ(kErrNone, queue.Push(key, next_value));
        model.Push(key, next_value);
        ++next_value;
      } else {
        uint32_t key;
        char value;
        ASSERT_TRUE(queue.Pop(&key, &value));
        ASSERT_EQ(model.Pop(), std::make_pair(key, value));
      }
    }
    ExpectPopsOfTheModel(queue, model);
  }
}

// What an entry cost when each had a node of its own: key, value and three
// links.
struct SingleEntryNode {
  uint32_t key;
  char value;
  void* left;
  void* right;
  void* parent;
};

// Pushes `count` keys with many ties, then pops them all, calling
// `check(size)` after every step.
template <class Queue, class Check>
void FillAndDrain(Queue& queue, uint32_t count, Check check) {
  std::mt19937 random(5);
  for (uint32_t size = 1; size <= count; ++size) {
    ASSERT_EQ(kErrNone, queue.Push(random() % 50, 'm'));
    check(size);
  }
  for (uint32_t size = count; size-- > 0;) {
    ASSERT_TRUE(queue.Pop(nullptr, nullptr));
    check(size);
  }
}

// At every size, growing and shrinking, the queue holds no more memory than
// one node per entry would, in the share its allocator draws from, and all
// of it is back once the queue is empty.
TEST_F(PriorityQueueTest, NeverHoldsMoreThanOneNodePerEntry) {
  {
    PriorityQueue<uint32_t, char> queue;
    ASSERT_EQ(kErrNone, queue.Construct());
    const uint32_t node = sizeof(SingleEntryNode) + manager()->GetBlockHeaderSize();
    const uint32_t base = manager()->GetHeapUse();
    FillAndDrain(queue, 2000, [&](uint32_t size) { ASSERT_LE(manager()->GetHeapUse() - base, size * node) << size; });
    EXPECT_EQ(base, manager()->GetHeapUse());
  }
  {
    PriorityQueue<uint32_t, char, compare::Less, memory::StandardPoolAllocator<threading::NoLock>> queue;
    ASSERT_EQ(kErrNone, queue.Construct());
    const uint32_t per_page = manager()->GetPageSize() / sizeof(SingleEntryNode);
    const uint32_t base = manager()->GetPagesAllocated();
    FillAndDrain(queue, 2000, [&](uint32_t size) {
      // The pool keeps its newest page when it empties.
      const uint32_t pages = std::max<uint32_t>(1, (size + per_page - 1) / per_page);
      ASSERT_LE(manager()->GetPagesAllocated() - base, pages) << size;
    });
  }
}

class PriorityQueueBudgetTest : public MemoryManagerFixture {
 protected:
  PriorityQueueBudgetTest() : MemoryManagerFixture(1, 1024) {}
};

TEST_F(PriorityQueueBudgetTest, RefusedNodeLeavesTheQueueUnchanged) {
  PriorityQueue<uint32_t, char> queue;
  ASSERT_EQ(kErrNone, queue.Construct());
  for (uint32_t key : {6u, 2u, 9u}) ASSERT_EQ(kErrNone, queue.Push(key, 'k'));
  memory::testing::HeapHoard hoard(manager());
  EXPECT_EQ(kErrNoMemory, queue.Push(1, 'n'));
  EXPECT_EQ(3, queue.Count());
  hoard.Return();
  const std::vector<std::pair<uint32_t, char>> expected = {{2, 'k'}, {6, 'k'}, {9, 'k'}};
  EXPECT_EQ(expected, Drain(queue));
}

// Pushes and pops with many ties under a budget that runs out now and then,
// on both layouts: each time everything is hoarded, pushes go on until one is
// refused, which happens as soon as the queue needs memory it does not have
// and leaves it as it was; with the budget back, the queue goes on popping
// exactly what the model (which never got the refused entries) pops.
template <class Allocator>
class PriorityQueueRefusalTest : public MemoryManagerFixture {};
TYPED_TEST_SUITE(PriorityQueueRefusalTest, Allocators);

TYPED_TEST(PriorityQueueRefusalTest, RefusedPushesLeaveTheQueueAsTheModel) {
  PriorityQueue<uint32_t, char, compare::Less, TypeParam> queue;
  ASSERT_EQ(kErrNone, queue.Construct());
  ArrayHeapModel model;
  std::mt19937 random(21);
  char next_value = 0;
  int32_t count = 0;
  int refusals = 0;
  for (int step = 0; step < 4000; ++step) {
    if (step % 500 == 250) {
      memory::testing::HeapHoard hoard(this->manager(), 0, 0);
      // A new page of blocks is needed within a page's entries, the next
      // level array before the count has doubled.
      const int32_t limit = std::max<int32_t>(count, 64) + 1;
      for (int32_t pushes = 0; pushes < limit; ++pushes) {
        const uint32_t key = random() % 6;
        const ErrorType pushed = queue.Push(key, next_value);
        if (pushed != kErrNone) {
          ASSERT_EQ(kErrNoMemory, pushed);
          ++refusals;
          break;
        }
        model.Push(key, next_value++);
        ++count;
      }
      ASSERT_EQ(count, queue.Count());
      continue;
    }
    if (random() % 3 != 0 || model.Empty()) {
      const uint32_t key = random() % 6;
      ASSERT_EQ(kErrNone, queue.Push(key, next_value));
      model.Push(key, next_value++);
      ++count;
    } else {
      uint32_t key;
      char value;
      ASSERT_TRUE(queue.Pop(&key, &value));
      ASSERT_EQ(model.Pop(), std::make_pair(key, value)) << "step " << step;
      --count;
    }
  }
  EXPECT_EQ(8, refusals);
  ExpectPopsOfTheModel(queue, model);
}

TEST_F(PriorityQueueTest, MutexLockedQueueSharedByProducersAndConsumers) {
  PriorityQueue<uint32_t, char, compare::Less, memory::DefaultAllocator, threading::MutexLock> queue;
  ASSERT_EQ(kErrNone, queue.Construct());
  constexpr int kPerThread = 500;
  std::vector<std::thread> threads;
  std::vector<uint32_t> popped[2];
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&queue, t] {
      for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(kErrNone, queue.Push(i * 2 + t, 'p'));
    });
    threads.emplace_back([&queue, &popped, t] {
      uint32_t key;
      while (popped[t].size() < kPerThread / 2) {
        if (queue.Pop(&key, nullptr)) popped[t].push_back(key);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::multiset<uint32_t> seen(popped[0].begin(), popped[0].end());
  seen.insert(popped[1].begin(), popped[1].end());
  uint32_t key;
  while (queue.Pop(&key, nullptr)) seen.insert(key);
  ASSERT_EQ(static_cast<size_t>(2 * kPerThread), seen.size());
  uint32_t expected = 0;
  for (uint32_t value : seen) EXPECT_EQ(expected++, value);  // each key exactly once
}

class SlotMgrTest : public MemoryManagerFixture {};

TEST_F(SlotMgrTest, ReleasedSlotsComeBackInReleaseOrderAfterTheFreshOnes) {
  SlotMgr<uint16_t> slots;
  ASSERT_EQ(kErrNone, slots.Construct());
  uint16_t slot = 0;
  for (uint16_t expected = 0; expected < 3; ++expected) {
    ASSERT_EQ(kErrNone, slots.Get(&slot));
    EXPECT_EQ(expected, slot);
  }
  EXPECT_EQ(kErrNone, slots.Release(1));
  EXPECT_EQ(kErrNone, slots.Release(0));
  EXPECT_EQ(kErrNone, slots.Release(0xFFFF));  // the limit is never a slot
  EXPECT_EQ(2u, slots.ReleasedCount());
  // Fresh slots first, up to one below the limit.
  for (uint32_t expected = 3; expected < 0xFFFF; ++expected) {
    ASSERT_EQ(kErrNone, slots.Get(&slot));
    ASSERT_EQ(expected, slot);
  }
  ASSERT_EQ(kErrNone, slots.Get(&slot));
  EXPECT_EQ(1, slot);
  ASSERT_EQ(kErrNone, slots.Get(&slot));
  EXPECT_EQ(0, slot);
  EXPECT_EQ(kErrOutOfResources, slots.Get(&slot));
  EXPECT_EQ(0xFFFF, slot);
}

TEST_F(SlotMgrTest, MutexLockedManagerNeverHandsOutASlotTwice) {
  SlotMgr<uint8_t, threading::MutexLock> slots;
  ASSERT_EQ(kErrNone, slots.Construct());
  std::vector<uint8_t> taken[3];
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&slots, &taken, t] {
      uint8_t slot;
      while (slots.Get(&slot) == kErrNone) taken[t].push_back(slot);
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<uint8_t> all;
  for (const auto& list : taken) {
    for (uint8_t slot : list) EXPECT_TRUE(all.insert(slot).second) << "slot " << int{slot};
  }
  EXPECT_EQ(255u, all.size());
}

}  // namespace
}  // namespace container
}  // namespace libqeld
