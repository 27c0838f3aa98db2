/*
 * Exercises Patricia, a trie that maps C strings to pointers and branches on nibbles, so two keys
 * may part in the middle of a byte. A key includes its terminating zero, which lets a name and a
 * longer name starting with it end at different leaves. Insert, Find and Remove are tried with
 * chosen keys, with random ones mirrored in a std::map, and with the heap used up. CheckTrie walks
 * the nodes from Root to find structural damage that lookups alone could miss.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "libqeld/container/patricia.h"
#include "libqeld/memory/standard_pool_allocator.h"
#include "libqeld/threading/locking.h"
#include "tests/libqeld/memory/heap_hoard.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace container {
namespace {

using memory::testing::MemoryManagerFixture;
using Trie = Patricia<int*>;

// Checks the trie's shape below `node`: values only at leaves, inner nodes
// with at least two children, every child filed under the nibble its
// fragment begins with and pointing back at its parent. Counts the values.
template <class Node>
void CheckShape(const Node* node, const Node* parent, uint32_t* values) {
  // For the root the expected parent is null, so this also checks that a node merged or split at
  // the top keeps no stale parent link.
  ASSERT_EQ(parent, node->parent);
  uint32_t children = 0;
  for (uint32_t i = 0; i < 16; ++i) {
    const Node* child = node->children[i];
    if (child == nullptr) continue;
    ++children;
    // Has to hold before fragment[0] is read. The test below expects a fragment's first nibble in
    // the high half of its first byte, even where the split fell inside a byte of the key.
    ASSERT_GT(child->fragment_length, 0u);
    EXPECT_EQ(i, static_cast<uint32_t>(child->fragment[0] >> 4)) << "child filed under the wrong nibble";
    CheckShape(child, node, values);
  }
  if (node->value != nullptr) {
    ++*values;
    EXPECT_EQ(0u, children) << "a value at an inner node";
  } else {
    EXPECT_GE(children, 2u) << "an inner node that should have been merged";
  }
}

template <class T>
void CheckTrie(const T& trie) {
  uint32_t values = 0;
  // The cast gives the null parent a pointer type; a bare nullptr would leave the template
  // parameter undeducible for that argument. An empty trie has a null root and must count 0
  // values.
  if (trie.Root() != nullptr) CheckShape(trie.Root(), static_cast<decltype(trie.Root())>(nullptr), &values);
  EXPECT_EQ(trie.Count(), values);
}

class PatriciaTest : public MemoryManagerFixture {};

TEST_F(PatriciaTest, ANameAndALongerNameStartingWithItAreBothKept) {
  Trie trie;
  ASSERT_EQ(kErrNone, trie.Construct());
  int map = 1;
  int map_layer = 2;
  int empty = 3;
  ASSERT_EQ(kErrNone, trie.Insert("Map", &map));
  // After "Map" the shorter key continues with its zero byte (0x00) and the longer with "."
  // (0x2E), so they part at nibbles 0 and 2 and each value gets a leaf.
  ASSERT_EQ(kErrNone, trie.Insert("Map.Layer", &map_layer));
  ASSERT_EQ(kErrNone, trie.Insert("", &empty));
  ASSERT_NE(nullptr, trie.Find("Map"));
  EXPECT_EQ(&map, trie.Find("Map")->Value());
  EXPECT_EQ(&map_layer, trie.Find("Map.Layer")->Value());
  EXPECT_EQ(&empty, trie.Find("")->Value());
  EXPECT_EQ(nullptr, trie.Find("Ma"));
  EXPECT_EQ(nullptr, trie.Find("Map.L"));
  EXPECT_EQ(nullptr, trie.Find("Map.Layers"));
  EXPECT_EQ(3u, trie.Count());
  CheckTrie(trie);
}

TEST_F(PatriciaTest, InsertingAKeyTwiceKeepsTheSecondValue) {
  Trie trie;
  ASSERT_EQ(kErrNone, trie.Construct());
  int first = 1;
  int second = 2;
  ASSERT_EQ(kErrNone, trie.Insert("Routing", &first));
  // Unlike in Cache, this code does not mean that the insertion was refused: the new pointer
  // replaces the old one and the count stays at 1.
  EXPECT_EQ(kErrAlreadyExists, trie.Insert("Routing", &second));
  EXPECT_EQ(&second, trie.Find("Routing")->Value());
  EXPECT_EQ(1u, trie.Count());
}

// "a" (0x61) and "b" (0x62) share one nibble, so they split in the middle
// of a byte; "Q" (0x51) differs in its first nibble.
TEST_F(PatriciaTest, RemovingOneOfTwoKeysMergesTheOtherIntoItsParent) {
  Trie trie;
  ASSERT_EQ(kErrNone, trie.Construct());
  int values[4] = {};
  ASSERT_EQ(kErrNone, trie.Insert("Search.a", &values[0]));
  ASSERT_EQ(kErrNone, trie.Insert("Search.b", &values[1]));
  ASSERT_NE(nullptr, trie.Root());
  EXPECT_EQ(nullptr, trie.Root()->value);  // split: an inner root
  EXPECT_EQ(kErrNone, trie.Remove("Search.a"));
  // The remaining branch merged into the root: one node with the whole key.
  ASSERT_NE(nullptr, trie.Root());
  // Eight characters and the terminator at two nibbles each make 18. Before the removal the root
  // held the 15 shared nibbles, and the leaf for "b" the last 3: 2, 0 and 0.
  EXPECT_EQ(2u * (8 + 1), trie.Root()->fragment_length);
  EXPECT_EQ(&values[1], trie.Find("Search.b")->Value());
  EXPECT_EQ(nullptr, trie.Find("Search.a"));
  EXPECT_EQ(kErrNotFound, trie.Remove("Search.a"));
  CheckTrie(trie);

  ASSERT_EQ(kErrNone, trie.Insert("Search.Q", &values[2]));
  ASSERT_EQ(kErrNone, trie.Insert("Search.b2", &values[3]));
  CheckTrie(trie);
  EXPECT_EQ(kErrNone, trie.Remove("Search.b"));
  EXPECT_EQ(kErrNone, trie.Remove("Search.Q"));
  EXPECT_EQ(&values[3], trie.Find("Search.b2")->Value());
  EXPECT_EQ(kErrNone, trie.Remove("Search.b2"));
  // Removing the last key leaves no root at all, not an empty node.
  EXPECT_EQ(nullptr, trie.Root());
  EXPECT_EQ(0u, trie.Count());
}

TEST_F(PatriciaTest, KeysUpTo126BytesAreTaken) {
  Trie trie;
  ASSERT_EQ(kErrNone, trie.Construct());
  int value = 0;
  const std::string longest(126, 'k');
  const std::string too_long(127, 'k');
  EXPECT_EQ(kErrNone, trie.Insert(longest.c_str(), &value));
  // 126 characters and the terminator are 127 bytes, or 254 nibbles. One more character is refused
  // by Insert with kErrOverflow, while Find and Remove simply report such a key as absent.
  EXPECT_EQ(254u, trie.LongestKeyNibbles());
  EXPECT_EQ(kErrOverflow, trie.Insert(too_long.c_str(), &value));
  EXPECT_EQ(nullptr, trie.Find(too_long.c_str()));
  EXPECT_EQ(kErrNotFound, trie.Remove(too_long.c_str()));
  EXPECT_EQ(1u, trie.Count());
  // A shorter key splits the longest one near its end.
  const std::string almost(125, 'k');
  EXPECT_EQ(kErrNone, trie.Insert(almost.c_str(), &value));
  EXPECT_NE(nullptr, trie.Find(longest.c_str()));
  CheckTrie(trie);
}

// Random dotted names from a small alphabet (many shared prefixes and
// splits at odd nibbles), inserted and removed in random order and checked
// against std::map after every step.
template <class Allocator>
class PatriciaPropertyTest : public MemoryManagerFixture {};
using Allocators =
    ::testing::Types<memory::DefaultAllocator, memory::StandardPoolAllocator<threading::NoLock>>;
TYPED_TEST_SUITE(PatriciaPropertyTest, Allocators);

TYPED_TEST(PatriciaPropertyTest, MatchesStdMapUnderRandomSequences) {
  const char alphabet[] = "abqAQ.0p";
  for (uint32_t seed : {21u, 22u}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    Patricia<int*, TypeParam> trie;
    ASSERT_EQ(kErrNone, trie.Construct());
    std::map<std::string, int*> reference;
    // The trie stores addresses of these cells, so the vector must not grow during the run.
    // Different keys may share a cell.
    std::vector<int> cells(64);
    std::mt19937 random(seed);
    for (int step = 0; step < 2500; ++step) {
      // Lengths run from 0 to 6, so the empty key takes part as well. The - 1 below keeps the
      // alphabet's own terminator out of the keys.
      std::string key(random() % 7, ' ');
      for (char& c : key) c = alphabet[random() % (sizeof alphabet - 1)];
      int* value = &cells[random() % cells.size()];
      switch (random() % 3) {
        case 0: {
          // Must be read before the reference is updated. The assignment below runs in both cases,
          // because inserting an existing key replaces its value.
          const bool existed = reference.count(key) != 0;
          ASSERT_EQ(existed ? kErrAlreadyExists : kErrNone, trie.Insert(key.c_str(), value));
          reference[key] = value;
          break;
        }
        case 1:
          // std::map::erase returns how many entries it removed, 0 or 1, which settles the code
          // expected from the trie.
          ASSERT_EQ(reference.erase(key) == 1 ? kErrNone : kErrNotFound, trie.Remove(key.c_str()));
          break;
        default: {
          auto* node = trie.Find(key.c_str());
          auto found = reference.find(key);
          ASSERT_EQ(found != reference.end(), node != nullptr) << key;
          if (node != nullptr) {
            EXPECT_EQ(found->second, node->Value());
          }
        }
      }
      ASSERT_EQ(reference.size(), trie.Count());
      // The whole trie is walked only every 100 steps; the count is compared after each one.
      if (step % 100 == 0) CheckTrie(trie);
    }
    CheckTrie(trie);
    for (const auto& entry : reference) {
      auto* node = trie.Find(entry.first.c_str());
      ASSERT_NE(nullptr, node) << entry.first;
      EXPECT_EQ(entry.second, node->Value());
    }
  }
}

class PatriciaBudgetTest : public MemoryManagerFixture {
 protected:
  PatriciaBudgetTest() : MemoryManagerFixture(1, 1024) {}
};

TEST_F(PatriciaBudgetTest, RefusedNodesLeaveTheTrieUnchanged) {
  Trie trie;
  ASSERT_EQ(kErrNone, trie.Construct());
  int value = 0;
  ASSERT_EQ(kErrNone, trie.Insert("Navigation", &value));
  ASSERT_EQ(kErrNone, trie.Insert("Navigation.Monitor", &value));
  memory::testing::HeapHoard hoard(manager());
  // "Mode" and "Monitor" part after "Mo" at "d" (0x64) and "n" (0x6E), which share the nibble 6,
  // so the cut falls inside a byte of an existing fragment.
  EXPECT_EQ(kErrNoMemory, trie.Insert("Navigation.Mode", &value));  // needs a split
  EXPECT_EQ(kErrNoMemory, trie.Insert("Root", &value));             // needs a new child
  EXPECT_EQ(2u, trie.Count());
  EXPECT_EQ(nullptr, trie.Find("Navigation.Mode"));
  EXPECT_NE(nullptr, trie.Find("Navigation.Monitor"));
  // A split given up halfway could still answer the lookups above; the walk would show a wrong
  // parent link or an inner node with a single child.
  CheckTrie(trie);
  hoard.Return();
}

}  // namespace
}  // namespace container
}  // namespace libqeld
