// Trees of values: child order, depths, depth-first and breadth-first walks,
// and freeing trees too deep for recursion.
#include "support/libcollection/tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libcollection {
namespace {

typedef TreeNode<char> Node;

// root_ owns the test's main tree. Nodes built outside Add belong to the test that made them.
class TreeTest : public libqeld::memory::testing::MemoryManagerFixture {
 protected:
  void TearDown() override {
    // The tree goes first, while the manager that counts its heap use is still up. A test that
    // added nothing passes null here.
    DeleteTree(root_);
    root_ = nullptr;
    MemoryManagerFixture::TearDown();
  }

  // A null parent makes the new node the root and overwrites root_ without freeing what it held,
  // so a test does this once per tree.
  Node* Add(Node* parent, char value) {
    Node* node = new Node(value);
    EXPECT_NE(nullptr, node);
    if (parent == nullptr) {
      root_ = node;
    } else {
      EXPECT_EQ(libqeld::kErrNone, parent->AddChild(node));
    }
    return node;
  }

  std::string Walk(TreeIterator<char>::Mode mode, Node* start) {
    TreeIterator<char> iterator(mode);
    std::string out;
    if (iterator.Begin(start) != libqeld::kErrNone) return "(none)";
    for (Node* node = iterator.Next(); node != nullptr; node = iterator.Next()) {
      // A node becomes its value and one depth digit, so the text is readable for depths 0 to 9; a
      // third-level node g prints as g3.
      out += node->value;
      out += static_cast<char>('0' + node->depth);
    }
    return out;
  }

  Node* root_ = nullptr;
};

TEST_F(TreeTest, WalksInPreOrderAndLevelOrder) {
  //        a
  //     b     c
  //    d e     f
  //    g
  Node* a = Add(nullptr, 'a');
  Node* b = Add(a, 'b');
  Node* c = Add(a, 'c');
  Node* d = Add(b, 'd');
  Add(b, 'e');
  Add(c, 'f');
  Add(d, 'g');
  EXPECT_EQ("a0b1d2g3e2c1f2", Walk(TreeIterator<char>::kDepthFirst, a));
  EXPECT_EQ("a0b1c1d2e2f2g3", Walk(TreeIterator<char>::kBreadthFirst, a));
  // Starting at b keeps the walk inside b's subtree, yet depths still count from the real root: b
  // prints as b1, not b0.
  EXPECT_EQ("b1d2g3e2", Walk(TreeIterator<char>::kDepthFirst, b));
  EXPECT_EQ(2u, b->ChildCount());
  EXPECT_EQ(a, c->parent);
  EXPECT_EQ(nullptr, a->parent);
}

TEST_F(TreeTest, AnEmptyTreeCannotBeWalked) {
  EXPECT_EQ("(none)", Walk(TreeIterator<char>::kDepthFirst, nullptr));
  TreeIterator<char> iterator(TreeIterator<char>::kDepthFirst);
  EXPECT_EQ(libqeld::kErrNotSupported, iterator.Begin(nullptr));
  EXPECT_EQ(nullptr, iterator.Next());
}

TEST_F(TreeTest, DeepTreesAreFreedWithoutRecursion) {
  const uint32_t heap_before = manager()->GetHeapUse();
  Node* node = Add(nullptr, 'x');
  // Each new node becomes the next parent, giving one chain of 20,001 nodes whose last depth is
  // 20,000.
  for (int i = 0; i < 20000; ++i) node = Add(node, 'y');
  EXPECT_EQ(20000, node->depth);
  DeleteTree(root_);
  // Without this, TearDown would delete the same nodes again.
  root_ = nullptr;
  EXPECT_EQ(heap_before, manager()->GetHeapUse());
}

TEST_F(TreeTest, DeletingASubtreeLeavesTheRest) {
  Node* a = Add(nullptr, 'a');
  // Made with new rather than Add, so root_ stays at a and the test frees this tree itself.
  Node* b = new Node('b');
  Add(b, 'c');
  Add(b, 'd');
  DeleteTree(b);
  EXPECT_EQ("a0", Walk(TreeIterator<char>::kDepthFirst, a));
}

}  // namespace
}  // namespace libcollection
