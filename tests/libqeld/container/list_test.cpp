/*
 * Exercises List, a doubly linked list closed by a zero node, which First and Last return when the
 * list is empty and which stands for the end or the front when inserting. Most tests build a list
 * with Construct and Fill, change it and compare it with a vector through Elements, some also
 * backwards through the prev links. Heap use read from the fixture's manager shows whether nodes
 * were given back. Later tests cover a list without Construct, a heap with no room left, and the
 * same steps on several allocators.
 */
#include "libqeld/container/list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libqeld/container/compare.h"
#include "libqeld/memory/fast_pool_allocator.h"
#include "libqeld/memory/standard_pool_allocator.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace container {
namespace {

using memory::testing::MemoryManagerFixture;

// Copies the list in forward order, so a whole list can be compared in one expectation and a
// failure prints both sequences.
template <class ListType>
std::vector<int> Elements(const ListType& list) {
  std::vector<int> out;
  for (int value : list) out.push_back(value);
  return out;
}

// A failed ASSERT here leaves only this function, and the calling test carries on with a partly
// filled list. The helper returns void because ASSERT macros need that.
template <class ListType>
void Fill(ListType* list, std::initializer_list<int> values) {
  for (int value : values) ASSERT_EQ(kErrNone, list->PushBack(value));
}

class ListTest : public MemoryManagerFixture {};

TEST_F(ListTest, EmptyListIsItsZeroNode) {
  List<int> list;
  ASSERT_EQ(kErrNone, list.Construct());
  EXPECT_EQ(list.Zero(), list.First());
  EXPECT_EQ(list.Zero(), list.Last());
  EXPECT_TRUE(list.IsEmpty());
  // Read after Construct, so the zero node already exists; clearing an empty list must neither
  // free that node nor change the heap use.
  const uint32_t heap_use = manager()->GetHeapUse();
  list.Clear();
  EXPECT_EQ(0u, list.Count());
  EXPECT_EQ(list.Zero(), list.First());
  // The zero node lies outside the budget.
  EXPECT_EQ(heap_use, manager()->GetHeapUse());
}

TEST_F(ListTest, StringListZeroNodeHoldsEmptyText) {
  List<const char*, compare::String> list;
  ASSERT_EQ(kErrNone, list.Construct());
  ASSERT_NE(nullptr, list.Zero()->element);
  EXPECT_STREQ("", list.Zero()->element);
  ASSERT_EQ(kErrNone, list.PushBack("b"));
  std::string key = "b";
  EXPECT_EQ(kErrNone, list.Remove(key.c_str()));  // equal text, other address
}

TEST_F(ListTest, PushFrontOfAListReversesItAtTheFront) {
  List<int> source;
  ASSERT_EQ(kErrNone, source.Construct());
  Fill(&source, {1, 2, 3});
  List<int> target;
  ASSERT_EQ(kErrNone, target.Construct());
  // The result is as if the elements were pushed one by one: 1, then 2 1, then 3 2 1.
  ASSERT_EQ(kErrNone, target.PushFront(source));
  EXPECT_EQ((std::vector<int>{3, 2, 1}), Elements(target));
  ASSERT_EQ(kErrNone, target.PushFront(source));
  EXPECT_EQ((std::vector<int>{3, 2, 1, 3, 2, 1}), Elements(target));
}

TEST_F(ListTest, AppendAndPushBackCopyInOrder) {
  List<int> source;
  ASSERT_EQ(kErrNone, source.Construct());
  Fill(&source, {1, 2, 3});
  List<int> target;
  ASSERT_EQ(kErrNone, target.Construct());
  ASSERT_EQ(kErrNone, target.PushBack(9));
  // Append and PushBack of a list give the same result, and both copy: the source still holds its
  // three elements afterwards.
  ASSERT_EQ(kErrNone, target.Append(source));
  ASSERT_EQ(kErrNone, target.PushBack(source));
  EXPECT_EQ((std::vector<int>{9, 1, 2, 3, 1, 2, 3}), Elements(target));
  EXPECT_EQ((std::vector<int>{1, 2, 3}), Elements(source));
}

TEST_F(ListTest, InsertBeforeAndAfterNodes) {
  List<int> list;
  ASSERT_EQ(kErrNone, list.Construct());
  // Insert places the value in front of the given node and InsertAfter behind it. As the zero node
  // follows the last element and precedes the first, it serves for both ends. The list grows as 2,
  // then 0 2, then 0 1 2, then 0 1 2 3.
  ASSERT_EQ(kErrNone, list.Insert(2, list.Zero()));       // append
  ASSERT_EQ(kErrNone, list.InsertAfter(0, list.Zero()));  // prepend
  ASSERT_EQ(kErrNone, list.InsertAfter(1, list.First()));
  ASSERT_EQ(kErrNone, list.Insert(3, list.Zero()));
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), Elements(list));
  // Backwards through the previous links.
  std::vector<int> backwards;
  // Elements follows the forward direction only, so a wrong prev link would go unnoticed without
  // this walk. It ends at the zero node, as there is no null at the end of the list.
  for (auto* node = list.Last(); node != list.Zero(); node = node->prev) {
    backwards.push_back(node->element);
  }
  EXPECT_EQ((std::vector<int>{3, 2, 1, 0}), backwards);
}

// Nodes made first and linked later: in no list (nor counted) until
// linked, then where linked; one never linked goes back to the heap.
TEST_F(ListTest, NodesMadeUnlinkedJoinWhereTheyAreLinked) {
  List<int> list;
  ASSERT_EQ(kErrNone, list.Construct());
  Fill(&list, {1, 4});
  auto* three = list.NewUnlinked(3);
  auto* zero = list.NewUnlinked(0);
  auto* five = list.NewUnlinked(5);
  auto* spare = list.NewUnlinked(9);
  ASSERT_NE(nullptr, three);
  ASSERT_NE(nullptr, zero);
  ASSERT_NE(nullptr, five);
  ASSERT_NE(nullptr, spare);
  EXPECT_EQ((std::vector<int>{1, 4}), Elements(list));
  EXPECT_EQ(2u, list.Count());
  // Link puts a node in front of the one given, so the list grows as 1 3 4, then 0 1 3 4, then 0 1
  // 3 4 5. The nodes were made in another order, which has no effect.
  list.Link(three, list.Last());  // in front of 4
  list.Link(zero, list.First());  // at the front
  list.Link(five, list.Zero());   // at the end
  EXPECT_EQ((std::vector<int>{0, 1, 3, 4, 5}), Elements(list));
  EXPECT_EQ(5u, list.Count());
  std::vector<int> backwards;
  for (auto* node = list.Last(); node != list.Zero(); node = node->prev) backwards.push_back(node->element);
  EXPECT_EQ((std::vector<int>{5, 4, 3, 1, 0}), backwards);
  // Read while the spare node is still allocated, so the drop below can only come from freeing it.
  // The spare was never counted, so Count stays at 5.
  const uint32_t heap_use = manager()->GetHeapUse();
  list.FreeUnlinked(spare);
  EXPECT_LT(manager()->GetHeapUse(), heap_use);
  EXPECT_EQ(5u, list.Count());
}

TEST_F(ListTest, ChainsOfUnlinkedNodesJoinInOneStep) {
  List<int> list;
  ASSERT_EQ(kErrNone, list.Construct());
  Fill(&list, {1, 5});
  // A chain of nodes made unlinked and joined among themselves.
  const auto chain = [&list](std::vector<int> values) {
    std::vector<List<int>::Node*> nodes;
    for (int value : values) nodes.push_back(list.NewUnlinked(value));
    // Joins each neighbouring pair in both directions and leaves the outer links of the first and
    // last node to LinkChain. With a single value the loop does not run, and that node is both
    // ends of its chain.
    for (size_t k = 1; k < nodes.size(); ++k) {
      nodes[k - 1]->next = nodes[k];
      nodes[k]->prev = nodes[k - 1];
    }
    return nodes;
  };
  const std::vector<List<int>::Node*> middle = chain({2, 3, 4});
  // Takes the first node, the last node, the chain's length and the node to link in front of. The
  // length must match the chain, since Count has to come to 2 + 3 + 2 + 1 = 8 at the end.
  list.LinkChain(middle.front(), middle.back(), 3, list.Last());  // in front of 5
  const std::vector<List<int>::Node*> end = chain({6, 7});
  list.LinkChain(end.front(), end.back(), 2, list.Zero());
  const std::vector<List<int>::Node*> single = chain({0});
  list.LinkChain(single.front(), single.back(), 1, list.First());
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}), Elements(list));
  EXPECT_EQ(8u, list.Count());
  std::vector<int> backwards;
  for (auto* node = list.Last(); node != list.Zero(); node = node->prev) backwards.push_back(node->element);
  EXPECT_EQ((std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0}), backwards);
}

TEST_F(ListTest, RemoveUnlinksOnlyTheFirstEqualElement) {
  List<int> list;
  ASSERT_EQ(kErrNone, list.Construct());
  Fill(&list, {4, 7, 5, 7});
  const uint32_t heap_use = manager()->GetHeapUse();
  EXPECT_EQ(kErrNone, list.Remove(7));
  EXPECT_EQ((std::vector<int>{4, 5, 7}), Elements(list));
  EXPECT_LT(manager()->GetHeapUse(), heap_use);  // the node went back
  // The capture starts only now, so it covers just the failing Remove: a value that is not there
  // is an ordinary result and is not logged.
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrNotFound, list.Remove(8));
  EXPECT_TRUE(capture.Records().empty());
  EXPECT_EQ(3u, list.Count());
}

// A list (or a container on one) whose Construct never ran refuses
// insertions instead of following its missing zero node.
TEST_F(ListTest, UnconstructedListRefusesInsertions) {
  List<int> list;
  List<int> other;
  ASSERT_EQ(kErrNone, other.Construct());
  ASSERT_EQ(kErrNone, other.PushBack(1));
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrNotConstructed, list.PushBack(1));
  EXPECT_EQ(kErrNotConstructed, list.PushFront(1));
  EXPECT_EQ(kErrNotConstructed, list.Append(other));
  EXPECT_EQ(kErrNotConstructed, list.PushFront(other));
  // Remove and iteration treat an unconstructed list as an empty one, whereas the insertions
  // report kErrNotConstructed. NewUnlinked has no error code to return and gives null.
  EXPECT_EQ(kErrNotFound, list.Remove(1));
  EXPECT_EQ(nullptr, list.NewUnlinked(1));
  EXPECT_TRUE(Elements(list).empty());
  EXPECT_NE(std::string::npos, capture.Texts().find("kErrNotConstructed"));
}

class SmallBudgetListTest : public MemoryManagerFixture {
 protected:
  SmallBudgetListTest() : MemoryManagerFixture(1, 1024) {}
};

TEST_F(SmallBudgetListTest, RefusedNodeLeavesListUnchanged) {
  List<int> list;
  ASSERT_EQ(kErrNone, list.Construct());
  Fill(&list, {1, 2});
  // Take the rest of the general heap so the next node is refused.
  std::vector<void*> blocks;
  // Blocks of 64 bytes use up most of the heap quickly; single bytes then fill the gaps too small
  // for 64. Without the second pass a list node might still fit into such a gap and the insertion
  // would succeed.
  for (;;) {
    void* block = manager()->MemoryAllocator(64);
    if (block == nullptr) break;
    blocks.push_back(block);
  }
  void* small;
  while ((small = manager()->MemoryAllocator(1)) != nullptr) blocks.push_back(small);
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrNoMemory, list.PushBack(3));
  EXPECT_EQ(kErrNoMemory, list.InsertAfter(3, list.First()));
  EXPECT_NE(std::string::npos, capture.Texts().find("Insert"));
  EXPECT_EQ(nullptr, list.NewUnlinked(3));
  EXPECT_NE(std::string::npos, capture.Texts().find("NewUnlinked"));
  // A refused insertion must not touch the links or the count, whether it was meant for the end or
  // the middle.
  EXPECT_EQ((std::vector<int>{1, 2}), Elements(list));
  EXPECT_EQ(2u, list.Count());
  for (void* block : blocks) manager()->MemoryDeallocator(block);
}

// Lists on each allocator policy hold the same elements; the pools take
// their nodes from pages, never from the general heap.
template <class Allocator, bool FreeNodes>
struct Policy {
  using ListType = List<int, compare::Less, Allocator, FreeNodes>;
};

// Runs once for each entry of Policies, with TypeParam naming the entry. The FastPoolAllocator
// entry is the one that sets FreeNodes to false.
template <class P>
class ListPolicyTest : public MemoryManagerFixture {};

using Policies = ::testing::Types<Policy<memory::DefaultAllocator, true>,
                                  Policy<memory::StandardPoolAllocator<threading::NoLock>, true>,
                                  Policy<memory::StandardPoolAllocator<threading::MutexLock>, true>,
                                  Policy<memory::FastPoolAllocator, false>>;
TYPED_TEST_SUITE(ListPolicyTest, Policies);

TYPED_TEST(ListPolicyTest, HoldsElementsAndEmptiesAgain) {
  typename TypeParam::ListType list;
  ASSERT_EQ(kErrNone, list.Construct());
  std::vector<int> expected;
  for (int i = 0; i < 300; ++i) {  // several pages of nodes
    ASSERT_EQ(kErrNone, list.PushBack(i));
    expected.push_back(i);
  }
  EXPECT_EQ(expected, Elements(list));
  // The values were pushed in order from 0, so 150 also sits at index 150 and both sides lose the
  // same element.
  ASSERT_EQ(kErrNone, list.Remove(150));
  expected.erase(expected.begin() + 150);
  EXPECT_EQ(expected, Elements(list));
  list.Clear();
  EXPECT_TRUE(list.IsEmpty());
  // The list must be usable again after Clear without another Construct, also under the policy
  // with FreeNodes set to false.
  ASSERT_EQ(kErrNone, list.PushBack(42));
  EXPECT_EQ(std::vector<int>{42}, Elements(list));
}

}  // namespace
}  // namespace container
}  // namespace libqeld
