/*
 * Tests the AVL tree through its Map, Set and Histogram forms. CheckTree walks a whole tree and
 * verifies key order, balance factors, count and height, while InOrder collects the nodes through
 * the public iterator; the tests combine these with small hand-worked cases. Further tests cover
 * exhausted memory, random operations compared with std::map for several allocators, and
 * concurrent writers on a mutex-locked map.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "libqeld/container/map.h"
#include "libqeld/memory/fast_pool_allocator.h"
#include "libqeld/memory/standard_pool_allocator.h"
#include "libqeld/threading/locking.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/heap_hoard.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace container {
namespace {

using memory::testing::MemoryManagerFixture;

// Checks every structural promise of the tree below `node`: keys strictly
// ascending in order, each balance factor equal to the real height
// difference and within [-1, 1]. Answers the subtree's height and counts its
// nodes into `count`.
template <class Node, class Compare>
int CheckSubtree(const Node* node, const Node** previous, uint32_t* count) {
  // An empty subtree has height 0, so a leaf has height 1.
  if (node == nullptr) return 0;
  const int left = CheckSubtree<Node, Compare>(node->left, previous, count);
  if (*previous != nullptr) {
    // The recursion shares `previous`, so each key is compared with its in-order neighbour even
    // across subtrees. The comparison is strict, so a duplicate key fails as well.
    EXPECT_TRUE(Compare::IsLess((*previous)->key, node->key)) << "keys out of order";
  }
  *previous = node;
  ++*count;
  const int right = CheckSubtree<Node, Compare>(node->right, previous, count);
  // The factor is right minus left: a node with only a right leaf must hold +1, one with only a
  // left leaf -1.
  EXPECT_EQ(right - left, node->balance) << "balance factor does not match the subtrees";
  EXPECT_LE(std::abs(right - left), 1) << "subtree out of balance";
  return 1 + (left > right ? left : right);
}

// Compares what the tree reports about itself with what the walk finds. Keys are checked with
// compare::Less, so it suits only trees ordered that way.
template <class Tree>
void CheckTree(Tree& tree) {
  using Node = typename Tree::Node;
  const Node* previous = nullptr;
  uint32_t count = 0;
  const int height = CheckSubtree<Node, compare::Less>(tree.Root(), &previous, &count);
  EXPECT_EQ(tree.Count(), count);
  EXPECT_EQ(tree.Height(), static_cast<uint32_t>(height));
  // A tree with nodes needs room for one entry more than its count, for instance 8 for 7 nodes; an
  // empty tree may have none.
  EXPECT_GE(tree.VisitListCapacity(), tree.Count() + (tree.Count() > 0 ? 1u : 0u));
}

// Next() answers null after the last node, which ends the loop. The result holds the tree's own
// nodes, not copies, so use it before removing any of them.
template <class Tree>
std::vector<typename Tree::Node*> InOrder(Tree& tree) {
  typename Tree::DepthFirstIterator iterator;
  EXPECT_EQ(kErrNone, tree.CreateDepthFirstIterator(&iterator));
  std::vector<typename Tree::Node*> nodes;
  while (typename Tree::Node* node = iterator.Next()) nodes.push_back(node);
  return nodes;
}

class AVLTreeTest : public MemoryManagerFixture {};

// Ascending keys are the worst case for a plain search tree, which would reach height 7. Here
// rotations make 2 the root after key 3 and 4 the root after key 6, and key 7 then lifts 6 above
// 5, giving three full levels.
TEST_F(AVLTreeTest, AscendingOneToSevenIsPerfectlyBalanced) {
  Map<uint32_t, uint32_t> map;
  ASSERT_EQ(kErrNone, map.Construct());
  EXPECT_EQ(0u, map.Height());
  for (uint32_t key = 1; key <= 7; ++key) ASSERT_EQ(kErrNone, map.Insert(key, key * 10));
  EXPECT_EQ(3u, map.Height());
  EXPECT_EQ(7u, map.Count());
  ASSERT_NE(nullptr, map.Root());
  EXPECT_EQ(4u, map.Root()->key);
  EXPECT_EQ(2u, map.Root()->left->key);
  EXPECT_EQ(6u, map.Root()->right->key);
  std::vector<uint32_t> breadth_first;
  ASSERT_EQ(kErrNone, map.WalkBreadthFirst([&](auto* node) { breadth_first.push_back(node->key); }));
  EXPECT_EQ((std::vector<uint32_t>{4, 2, 6, 1, 3, 5, 7}), breadth_first);
  CheckTree(map);
}

TEST_F(AVLTreeTest, InsertingAnExistingKeyReplacesItsValue) {
  Map<uint32_t, std::string> map;
  ASSERT_EQ(kErrNone, map.Construct());
  ASSERT_EQ(kErrNone, map.Insert(3, "three"));
  Map<uint32_t, std::string>::Node* first = nullptr;
  ASSERT_EQ(kErrNone, map.Insert(8, "eight", &first));
  Map<uint32_t, std::string>::Node* again = nullptr;
  ASSERT_EQ(kErrNone, map.Insert(8, "EIGHT", &again));
  // The value is replaced inside the existing node, so pointers to that node stay valid and the
  // count does not grow.
  EXPECT_EQ(first, again);
  EXPECT_EQ(2u, map.Count());
  EXPECT_EQ("EIGHT", map.Find(8)->value);
  EXPECT_EQ(nullptr, map.Find(5));
}

// The successor's node is relinked into the root's place instead of having its key copied over. A
// node pointer held by a caller therefore survives the removal of another key.
TEST_F(AVLTreeTest, RemovingTheRootOfThreeLeavesItsSuccessorAtTheRoot) {
  Map<uint32_t, uint32_t> map;
  ASSERT_EQ(kErrNone, map.Construct());
  for (uint32_t key : {2u, 1u, 3u}) ASSERT_EQ(kErrNone, map.Insert(key, key));
  Map<uint32_t, uint32_t>::Node* three = map.Find(3);
  EXPECT_TRUE(map.Remove(2));
  EXPECT_EQ(three, map.Root());  // nodes move, keys stay in their nodes
  EXPECT_EQ(3u, map.Root()->key);
  EXPECT_EQ(1u, map.Root()->left->key);
  EXPECT_FALSE(map.Remove(2));
  CheckTree(map);
}

TEST_F(AVLTreeTest, IteratorWalksInAscendingOrder) {
  Map<uint32_t, char> map;
  ASSERT_EQ(kErrNone, map.Construct());
  // An empty tree is no error for the iterator: creation succeeds and the first Next() answers
  // null.
  typename Map<uint32_t, char>::DepthFirstIterator empty;
  ASSERT_EQ(kErrNone, map.CreateDepthFirstIterator(&empty));
  EXPECT_EQ(nullptr, empty.Next());
  for (uint32_t key : {5u, 1u, 3u}) ASSERT_EQ(kErrNone, map.Insert(key, static_cast<char>('a' + key)));
  std::vector<uint32_t> keys;
  for (auto* node : InOrder(map)) keys.push_back(node->key);
  EXPECT_EQ((std::vector<uint32_t>{1, 3, 5}), keys);
}

TEST_F(AVLTreeTest, MakeEmptyFreesEveryNodeAndTheTreeIsReusable) {
  const uint32_t heap_before = manager()->GetHeapUse();
  {
    Map<uint32_t, uint32_t> map;
    ASSERT_EQ(kErrNone, map.Construct());
    // 7 and 500 share no factor, so this gives 500 distinct keys in a mixed order: 0, 7, 14 and so
    // on up to 497, then 4.
    for (uint32_t key = 0; key < 500; ++key) ASSERT_EQ(kErrNone, map.Insert(key * 7 % 500, key));
    map.MakeEmpty();
    EXPECT_EQ(0u, map.Count());
    EXPECT_EQ(0u, map.Height());
    EXPECT_EQ(nullptr, map.Root());
    // The baseline was taken before the map existed, so MakeEmpty must give back everything the
    // map drew from the heap, not just its nodes.
    EXPECT_EQ(heap_before, manager()->GetHeapUse());
    ASSERT_EQ(kErrNone, map.Insert(9, 9));
    CheckTree(map);
  }
  EXPECT_EQ(heap_before, manager()->GetHeapUse());  // the destructor frees the rest
}

TEST_F(AVLTreeTest, SetAndHistogramViews) {
  Set<int32_t> set;
  ASSERT_EQ(kErrNone, set.Construct());
  // The second 4 is accepted without error but adds nothing, hence the count of 3.
  for (int32_t key : {4, -2, 9, 4}) ASSERT_EQ(kErrNone, set.Insert(key));
  EXPECT_EQ(3u, set.Count());
  EXPECT_TRUE(set.Contains(-2));
  EXPECT_FALSE(set.Contains(5));

  Histogram<uint16_t> histogram;
  ASSERT_EQ(kErrNone, histogram.Construct());
  // Add without a weight counts 1, so 7 reaches 3. Symbol 3 gets 1 here and 10 from the next call,
  // 11 in all.
  for (uint16_t symbol : {7, 3, 7, 7, 500}) ASSERT_EQ(kErrNone, histogram.Add(symbol));
  ASSERT_EQ(kErrNone, histogram.Add(3, 10));
  std::vector<std::pair<uint16_t, uint32_t>> weights;
  for (auto* node : InOrder(histogram)) weights.emplace_back(node->key, node->value);
  EXPECT_EQ((std::vector<std::pair<uint16_t, uint32_t>>{{3, 11}, {7, 3}, {500, 1}}), weights);
}

// Address keys are ordered as whole uintptr_t values: a comparison that
// squeezed the address difference into 32 bits would misorder addresses more
// than 2 GiB apart.
TEST_F(AVLTreeTest, PointerKeysOrderByTheWholeAddress) {
  // The values are chosen to expose a narrowed difference. 0x80000010 minus 0x10 is 0x80000000,
  // negative as a signed 32-bit number, and 0x100000010 minus 0x10 leaves 0 in the low 32 bits,
  // which would make two different keys look equal.
  std::vector<uintptr_t> addresses = {0x10, 0x7FFFFFF0, 0x80000010, UINTPTR_MAX - 0xF, 0x40};
  if (sizeof(uintptr_t) == 8) {
    addresses.push_back(static_cast<uintptr_t>(0x100000010ull));
    addresses.push_back(static_cast<uintptr_t>(0x400000000ull));
    addresses.push_back(static_cast<uintptr_t>(0x8000000000000010ull));
  }
  Set<const int*, compare::Pointer> set;
  ASSERT_EQ(kErrNone, set.Construct());
  for (uintptr_t address : addresses) {
    // These addresses point at nothing. The set may compare its keys but must not dereference
    // them.
    ASSERT_EQ(kErrNone, set.Insert(reinterpret_cast<const int*>(address)));
  }
  // std::set over the plain integers supplies the expected order independently of the pointer
  // comparison under test.
  std::set<uintptr_t> expected(addresses.begin(), addresses.end());
  std::vector<uintptr_t> walked;
  for (auto* node : InOrder(set)) walked.push_back(reinterpret_cast<uintptr_t>(node->key));
  EXPECT_EQ(std::vector<uintptr_t>(expected.begin(), expected.end()), walked);
  for (uintptr_t address : addresses) EXPECT_TRUE(set.Contains(reinterpret_cast<const int*>(address)));
}

// The smallest budget, so that the heap share can be exhausted quickly.
class AVLTreeBudgetTest : public MemoryManagerFixture {
 protected:
  AVLTreeBudgetTest() : MemoryManagerFixture(1, 1024) {}
};

TEST_F(AVLTreeBudgetTest, RefusedNodeLeavesTheTreeUnchanged) {
  Map<uint32_t, uint32_t> map;
  ASSERT_EQ(kErrNone, map.Construct());
  // The keys are 0, 3, 6 up to 117, so 1 is new and needs a node, while 3 and 6 are present for
  // the replace and remove steps.
  for (uint32_t key = 0; key < 40; ++key) ASSERT_EQ(kErrNone, map.Insert(key * 3, key));
  // The hoard comes after the inserts, so the map has its 40 nodes before the heap runs dry.
  memory::testing::HeapHoard hoard(manager());
  {
    platform::android::LogCapture capture;
    EXPECT_EQ(kErrNoMemory, map.Insert(1, 1));
    bool named_insert = false;
    // The operation's name is logged as a record of its own, so the whole text is compared here,
    // not searched for a part.
    for (const auto& record : capture.Records()) named_insert |= record.text == "Insert";
    EXPECT_TRUE(named_insert) << "the error line names the failing operation";
    EXPECT_NE(std::string::npos, capture.Texts().find("Error [error_ck] at \"libqeld/container/avl_tree\":"));
  }
  EXPECT_EQ(40u, map.Count());
  EXPECT_EQ(nullptr, map.Find(1));
  // This holds only as long as Insert looks for the key before it asks for memory.
  EXPECT_EQ(kErrNone, map.Insert(3, 99));  // replacing needs no node
  EXPECT_TRUE(map.Remove(6));              // removal never allocates
  CheckTree(map);
  hoard.Return();
}

// Randomized insertions, removals and look-ups checked against std::map after
// every step, for each allocator policy and a few seeds and key ranges (a
// small range makes repeats and removals of present keys frequent).
template <class Allocator>
class AVLTreePropertyTest : public MemoryManagerFixture {};
using Allocators = ::testing::Types<memory::DefaultAllocator,
                                    memory::StandardPoolAllocator<threading::NoLock>,
                                    memory::FastPoolAllocator>;
TYPED_TEST_SUITE(AVLTreePropertyTest, Allocators);

// Of every five operations about three insert, one removes and one looks up, so the trees tend to
// fill while removals still hit present keys. The fixed seeds make a failing operation sequence
// repeatable, and the trace names the seed and range.
TYPED_TEST(AVLTreePropertyTest, MatchesStdMapUnderRandomSequences) {
  struct Case {
    uint32_t seed;
    uint32_t key_range;
    uint32_t steps;
  };
  const Case cases[] = {{1, 16, 400}, {2, 200, 1500}, {3, 5000, 2000}, {4, 64, 1500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "seed " << c.seed << " range " << c.key_range);
    Map<uint32_t, uint32_t, compare::Less, TypeParam> map;
    ASSERT_EQ(kErrNone, map.Construct());
    std::map<uint32_t, uint32_t> reference;
    std::mt19937 random(c.seed);
    for (uint32_t step = 0; step < c.steps; ++step) {
      const uint32_t key = random() % c.key_range;
      switch (random() % 5) {
        case 0:
        case 1:
        case 2:
          // Storing the step number makes each write distinct, so a replacement that kept the old
          // value would be noticed.
          ASSERT_EQ(kErrNone, map.Insert(key, step));
          reference[key] = step;
          break;
        case 3:
          // erase answers 0 or 1 for a std::map, so Remove must report exactly whether the key was
          // present.
          EXPECT_EQ(reference.erase(key) == 1, map.Remove(key));
          break;
        default: {
          auto* node = map.Find(key);
          auto found = reference.find(key);
          // Both sides must agree before either result is dereferenced below, hence an ASSERT.
          ASSERT_EQ(found != reference.end(), node != nullptr);
          if (node != nullptr) {
            EXPECT_EQ(found->second, node->value);
          }
        }
      }
      ASSERT_EQ(reference.size(), map.Count());
      // The full check visits every node, so it runs on every 50th step, while the cheap count
      // comparison runs on each.
      if (step % 50 == 0) CheckTree(map);
    }
    CheckTree(map);
    std::vector<std::pair<uint32_t, uint32_t>> walked;
    for (auto* node : InOrder(map)) walked.emplace_back(node->key, node->value);
    const std::vector<std::pair<uint32_t, uint32_t>> expected(reference.begin(), reference.end());
    EXPECT_EQ(expected, walked);
    // Drain in random order down to empty.
    std::vector<uint32_t> keys;
    for (const auto& entry : reference) keys.push_back(entry.first);
    std::shuffle(keys.begin(), keys.end(), random);
    for (uint32_t key : keys) ASSERT_TRUE(map.Remove(key));
    EXPECT_EQ(0u, map.Count());
    EXPECT_EQ(0u, map.Height());
    EXPECT_EQ(nullptr, map.Root());
  }
}

TEST_F(AVLTreeTest, MutexLockedMapTakesConcurrentWriters) {
  Map<uint32_t, uint32_t, compare::Less, memory::DefaultAllocator, threading::MutexLock> map;
  ASSERT_EQ(kErrNone, map.Construct());
  constexpr uint32_t kThreads = 4;
  constexpr uint32_t kPerThread = 300;
  std::vector<std::thread> writers;
  for (uint32_t t = 0; t < kThreads; ++t) {
    writers.emplace_back([&map, t] {
      for (uint32_t i = 0; i < kPerThread; ++i) {
        // Each thread owns the keys that leave remainder t when divided by 4. No other writer
        // touches them, so removing a key just inserted must succeed however the threads
        // interleave.
        const uint32_t key = i * kThreads + t;
        EXPECT_EQ(kErrNone, map.Insert(key, t));
        if (i % 3 == 0) {
          EXPECT_TRUE(map.Remove(key));
        }
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  // Each thread removes its keys for i = 0, 3, up to 297, which is (300 + 2) / 3 = 100 of them.
  // That leaves 4 x 200 = 800.
  EXPECT_EQ(kThreads * (kPerThread - (kPerThread + 2) / 3), map.Count());
  // The check follows raw node links, so it has to wait until all writers are joined.
  CheckTree(map);
}

}  // namespace
}  // namespace container
}  // namespace libqeld
