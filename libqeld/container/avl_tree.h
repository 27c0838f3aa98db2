// AVLTree: the height-balanced binary search tree behind every keyed
// collection of the engine (Map, Set and Histogram are views of it). Keys are
// unique and ordered by the Compare policy; walks are in ascending key order.
//
// Insertion is Knuth's Algorithm A (The Art of Computer Programming, vol. 3,
// 6.2.3). Removal and clearing walk with a preallocated path stack, the visit
// list, instead of recursion or allocation: every insertion keeps its
// capacity at count + 1 or more, which is far above the tree's height, so a
// removal never allocates and never fails for want of memory. Removal moves
// nodes (never keys), so a node answered by Find stays valid until its own key
// is removed.
//
// Node layout, in order: key, value (absent in sets), left child, right child,
// balance factor (-1 left subtree higher, 0 equal, +1 right subtree higher).
// Nodes come from the Allocator policy: DefaultAllocator, or a pool so that
// large trees (the visited nodes of a route search) never touch the general
// heap per node.
//
// Threads: with MutexLock each public operation holds the tree's mutex (an
// iterator walk is not protected: its owner locks around it); with NoLock the
// owner serialises use.
#ifndef LIBQELD_CONTAINER_AVL_TREE_H_
#define LIBQELD_CONTAINER_AVL_TREE_H_

#include <cstdint>
#include <new>
#include <type_traits>

#include "libqeld/base/error_type.h"
#include "libqeld/container/compare.h"
#include "libqeld/container/node_container.h"
#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/memory/default_allocator.h"
#include "libqeld/threading/lockable.h"
#include "libqeld/threading/locking.h"
#include "libqeld/container/node_stack.h"

namespace libqeld {
namespace container {

// The value type of trees that hold keys only (sets).
struct NoValue {};

template <class Key, class Value>
struct AVLTreeNode {
  AVLTreeNode(const Key& k, const Value& v) : key(k), value(v) {}
  Key key;
  Value value;
  AVLTreeNode* left = nullptr;
  AVLTreeNode* right = nullptr;
  int8_t balance = 0;
};

template <class Key>
struct AVLTreeNode<Key, NoValue> {
  AVLTreeNode(const Key& k, const NoValue&) : key(k) {}
  Key key;
  AVLTreeNode* left = nullptr;
  AVLTreeNode* right = nullptr;
  int8_t balance = 0;
};

// In-order walk over a tree's nodes: Next answers the nodes in ascending key
// order, then null. Its node list (the pending left chains, deepest on top)
// grows on the plain heap as needed. The tree must not change during the
// walk.
template <class Node>
class AVLTreeDepthFirstIterator {
 public:
  static constexpr uint32_t kGrowthStep = 10;

  AVLTreeDepthFirstIterator() = default;
  AVLTreeDepthFirstIterator(const AVLTreeDepthFirstIterator&) = delete;
  AVLTreeDepthFirstIterator& operator=(const AVLTreeDepthFirstIterator&) = delete;

  // Starts at the smallest key of the subtree of `root`; kErrNoMemory.
  ErrorType Start(Node* root) {
    pending_.Clear();
    return PushLeftChain(root);
  }

  // The next node in ascending key order, or null at the end (also when the
  // walk could not continue for want of memory; `error` then tells).
  Node* Next(ErrorType* error = nullptr) {
    if (pending_.IsEmpty()) return nullptr;
    Node* node = pending_.Pop();
    ErrorType error_ck = PushLeftChain(node->right);
    if (error != nullptr) *error = error_ck;
    return node;
  }

 private:
  ErrorType PushLeftChain(Node* node) {
    for (; node != nullptr; node = node->left) {
      if (!pending_.Push(node, kGrowthStep)) {
        pending_.Clear();
        QELD_ERROR_LINE(kErrNoMemory);
        return kErrNoMemory;
      }
    }
    return kErrNone;
  }

  NodeStack<Node> pending_;
};

template <class Key, class Value, class Compare = compare::Less,
          class Allocator = memory::DefaultAllocator, class Lock = threading::NoLock>
class AVLTree : public NodeContainer<Allocator, Lock> {
 public:
  using Node = AVLTreeNode<Key, Value>;
  using DepthFirstIterator = AVLTreeDepthFirstIterator<Node>;

  static constexpr uint32_t kVisitListCapacity = 20;
  static constexpr uint32_t kVisitListGrowthStep = 10;

  AVLTree() = default;
  AVLTree(const AVLTree&) = delete;
  AVLTree& operator=(const AVLTree&) = delete;
  ~AVLTree() override { FreeAll(); }

  // Sets the node size and makes the visit list; kErrNoMemory.
  ErrorType Construct() override {
    node_size_ = sizeof(Node);
    ErrorType error_ck = this->ConstructNodes(node_size_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (!visit_list_.Reserve(kVisitListCapacity)) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    constructed_ = true;
    return kErrNone;
  }

  // Inserts the key with its value; an existing key gets the new value (count
  // unchanged). `out` (when given) receives the key's node. kErrNoMemory
  // (error line, tree unchanged).
  ErrorType Insert(const Key& key, const Value& value, Node** out = nullptr) {
    typename threading::Lockable<Lock>::Guard hold(*this);
    ErrorType error_ck = InsertLocked(key, value, out);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // The key's node, or null.
  Node* Find(const Key& key) {
    typename threading::Lockable<Lock>::Guard hold(*this);
    return FindLocked(key);
  }

  // Removes the key's node when present; true when it was.
  bool Remove(const Key& key) {
    typename threading::Lockable<Lock>::Guard hold(*this);
    return RemoveLocked(key);
  }

  // Frees every node; count and height 0.
  void MakeEmpty() {
    typename threading::Lockable<Lock>::Guard hold(*this);
    FreeAll();
  }

  // Prepares an in-order walk of the whole tree.
  ErrorType CreateDepthFirstIterator(DepthFirstIterator* iterator) {
    typename threading::Lockable<Lock>::Guard hold(*this);
    ErrorType error_ck = iterator->Start(root_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // Visits every node level by level, left before right, taking the first
  // node of a node list and appending its children; `visit` gets each node.
  // kErrNoMemory when the list cannot be had.
  template <class Visitor>
  ErrorType WalkBreadthFirst(Visitor visit) {
    typename threading::Lockable<Lock>::Guard hold(*this);
    NodeStack<Node> pending;
    if (!pending.Reserve(count_)) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    if (root_ != nullptr) pending.PushWithinCapacity(root_);
    for (uint32_t next = 0; next < pending.Count(); ++next) {
      Node* node = pending[next];
      if (node->left != nullptr) pending.PushWithinCapacity(node->left);
      if (node->right != nullptr) pending.PushWithinCapacity(node->right);
      visit(node);
    }
    return kErrNone;
  }

  // Read under the lock, so a MutexLock tree may be asked from any thread.
  uint32_t Count() const {
    typename threading::Lockable<Lock>::Guard hold(*this);
    return count_;
  }
  uint32_t Height() const {
    typename threading::Lockable<Lock>::Guard hold(*this);
    return height_;
  }
  Node* Root() const { return root_; }
  uint32_t NodeSize() const { return node_size_; }
  bool IsConstructed() const { return constructed_; }
  uint32_t VisitListCapacity() const { return visit_list_.Capacity(); }

 protected:
  // Insert without the lock and without an error line (the caller writes
  // it); kErrNoMemory leaves the tree unchanged.
  ErrorType InsertLocked(const Key& key, const Value& value, Node** out);
  Node* FindLocked(const Key& key) const {
    Node* node = root_;
    while (node != nullptr) {
      if (Compare::IsLess(key, node->key)) {
        node = node->left;
      } else if (Compare::IsLess(node->key, key)) {
        node = node->right;
      } else {
        return node;
      }
    }
    return nullptr;
  }
  bool RemoveLocked(const Key& key);

 private:
  // The child on `side` (-1 left, +1 right).
  static Node*& Link(Node* node, int side) { return side < 0 ? node->left : node->right; }

  static void AssignValue(Node* node, const Value& value) {
    if constexpr (!std::is_same<Value, NoValue>::value) node->value = value;
  }

  Node* MakeNode(const Key& key, const Value& value) {
    void* block = this->nodes_.Allocate();
    return block == nullptr ? nullptr : new (block) Node(key, value);
  }
  void FreeNode(Node* node) {
    node->~Node();
    this->nodes_.Free(node);
  }

  // Links `child` under `parent` in place of `old_child` (as the root when
  // parent is null).
  void Relink(Node* parent, Node* old_child, Node* child) {
    if (parent == nullptr) {
      root_ = child;
    } else if (parent->left == old_child) {
      parent->left = child;
    } else {
      parent->right = child;
    }
  }

  void PushVisit(Node* node) {
    QELD_ASSERT_FATAL(visit_list_.PushWithinCapacity(node),
                      "Visit list has no more space available!");
  }
  Node* PopVisit() {
    QELD_ASSERT_FATAL(!visit_list_.IsEmpty(), "Visit list is empty!");
    return visit_list_.Pop();
  }

  // Rebalances the subtree of `top`, which leans two levels too far to
  // `side` after a removal on the other side; answers the subtree's new root
  // and whether the subtree kept its height.
  static Node* RotateAfterRemoval(Node* top, int side, bool* kept_height);

  // Frees every node without recursion or a stack: a left child is rotated up
  // until the root has none, then the root goes.
  void FreeAll() {
    Node* node = root_;
    while (node != nullptr) {
      Node* left = node->left;
      if (left != nullptr) {
        node->left = left->right;
        left->right = node;
        node = left;
      } else {
        Node* right = node->right;
        FreeNode(node);
        node = right;
      }
    }
    root_ = nullptr;
    count_ = 0;
    height_ = 0;
    this->nodes_.Reset();
  }

  uint32_t count_ = 0;
  uint32_t height_ = 0;
  Node* root_ = nullptr;
  uint32_t node_size_ = 0;
  bool constructed_ = false;
  NodeStack<Node> visit_list_;
};

template <class Key, class Value, class Compare, class Allocator, class Lock>
ErrorType AVLTree<Key, Value, Compare, Allocator, Lock>::InsertLocked(const Key& key,
                                                                      const Value& value,
                                                                      Node** out) {
  // Removal needs a path stack as deep as the tree: keep one entry per node
  // and one more, counting the node this call may add (grown geometrically,
  // so insertion rarely allocates).
  const uint32_t required = count_ + 2;
  if (visit_list_.Capacity() < required) {
    const uint32_t doubled = visit_list_.Capacity() * 2;
    if (!visit_list_.Reserve(doubled > required ? doubled : required)) {
      return kErrNoMemory;
    }
  }
  if (root_ == nullptr) {
    Node* node = MakeNode(key, value);
    if (node == nullptr) {
      return kErrNoMemory;
    }
    root_ = node;
    count_ = 1;
    height_ = 1;
    if (out != nullptr) *out = node;
    return kErrNone;
  }
  // Walk down, remembering the last node whose balance is not 0 (s) and its
  // parent (t).
  Node* t = nullptr;
  Node* s = root_;
  Node* p = root_;
  Node* q;
  for (;;) {
    int side;
    if (Compare::IsLess(key, p->key)) {
      side = -1;
    } else if (Compare::IsLess(p->key, key)) {
      side = 1;
    } else {
      AssignValue(p, value);
      if (out != nullptr) *out = p;
      return kErrNone;
    }
    q = Link(p, side);
    if (q == nullptr) {
      q = MakeNode(key, value);
      if (q == nullptr) {
        return kErrNoMemory;
      }
      Link(p, side) = q;
      break;
    }
    if (q->balance != 0) {
      t = p;
      s = q;
    }
    p = q;
  }
  if (out != nullptr) *out = q;
  // Every node between s and the new one leans the way the path went.
  const int a = Compare::IsLess(key, s->key) ? -1 : 1;
  Node* r = Link(s, a);
  for (p = r; p != q;) {
    if (Compare::IsLess(key, p->key)) {
      p->balance = -1;
      p = p->left;
    } else {
      p->balance = 1;
      p = p->right;
    }
  }
  ++count_;
  if (s->balance == 0) {
    // s is the root and the whole tree grew.
    s->balance = static_cast<int8_t>(a);
    ++height_;
    return kErrNone;
  }
  if (s->balance == -a) {
    s->balance = 0;
    return kErrNone;
  }
  // s leaned to the side that grew: rotate.
  Node* top;
  if (r->balance == a) {
    top = r;
    Link(s, a) = Link(r, -a);
    Link(r, -a) = s;
    s->balance = 0;
    r->balance = 0;
  } else {
    top = Link(r, -a);
    Link(r, -a) = Link(top, a);
    Link(top, a) = r;
    Link(s, a) = Link(top, -a);
    Link(top, -a) = s;
    if (top->balance == a) {
      s->balance = static_cast<int8_t>(-a);
      r->balance = 0;
    } else if (top->balance == 0) {
      s->balance = 0;
      r->balance = 0;
    } else {
      s->balance = 0;
      r->balance = static_cast<int8_t>(a);
    }
    top->balance = 0;
  }
  Relink(t, s, top);
  return kErrNone;
}

template <class Key, class Value, class Compare, class Allocator, class Lock>
typename AVLTree<Key, Value, Compare, Allocator, Lock>::Node*
AVLTree<Key, Value, Compare, Allocator, Lock>::RotateAfterRemoval(Node* top, int side,
                                                                  bool* kept_height) {
  Node* child = Link(top, side);
  if (child->balance != -side) {
    // Single rotation; a balanced child leaves the subtree as high as before.
    *kept_height = child->balance == 0;
    Link(top, side) = Link(child, -side);
    Link(child, -side) = top;
    if (*kept_height) {
      top->balance = static_cast<int8_t>(side);
      child->balance = static_cast<int8_t>(-side);
    } else {
      top->balance = 0;
      child->balance = 0;
    }
    return child;
  }
  // Double rotation through the grandchild.
  Node* grandchild = Link(child, -side);
  Link(child, -side) = Link(grandchild, side);
  Link(grandchild, side) = child;
  Link(top, side) = Link(grandchild, -side);
  Link(grandchild, -side) = top;
  if (grandchild->balance == side) {
    top->balance = static_cast<int8_t>(-side);
    child->balance = 0;
  } else if (grandchild->balance == 0) {
    top->balance = 0;
    child->balance = 0;
  } else {
    top->balance = 0;
    child->balance = static_cast<int8_t>(side);
  }
  grandchild->balance = 0;
  *kept_height = false;
  return grandchild;
}

template <class Key, class Value, class Compare, class Allocator, class Lock>
bool AVLTree<Key, Value, Compare, Allocator, Lock>::RemoveLocked(const Key& key) {
  QELD_ASSERT_FATAL(visit_list_.Capacity() >= height_, "Visit list capacity requirement failed!");
  visit_list_.Clear();
  Node* node = root_;
  while (node != nullptr) {
    if (Compare::IsLess(key, node->key)) {
      PushVisit(node);
      node = node->left;
    } else if (Compare::IsLess(node->key, key)) {
      PushVisit(node);
      node = node->right;
    } else {
      break;
    }
  }
  if (node == nullptr) {
    visit_list_.Clear();
    return false;
  }
  if (node->right != nullptr) {
    // Exchange places with the in-order successor, so the node to remove has
    // at most one child.
    const uint32_t place = visit_list_.Count();
    Node* parent = visit_list_.Top();
    PushVisit(node);
    Node* successor_parent = node;
    Node* successor = node->right;
    while (successor->left != nullptr) {
      PushVisit(successor);
      successor_parent = successor;
      successor = successor->left;
    }
    Relink(parent, node, successor);
    Node* successor_right = successor->right;
    successor->left = node->left;
    node->left = nullptr;
    if (successor_parent == node) {
      successor->right = node;
    } else {
      successor->right = node->right;
      successor_parent->left = node;
    }
    node->right = successor_right;
    const int8_t balance = node->balance;
    node->balance = successor->balance;
    successor->balance = balance;
    visit_list_[place] = successor;
  }
  Node* parent = visit_list_.Top();
  Node* child = node->left != nullptr ? node->left : node->right;
  int side = (parent != nullptr && parent->left == node) ? -1 : 1;
  Relink(parent, node, child);
  FreeNode(node);
  --count_;
  // Walk back up while the subtree on `side` of each node has shrunk.
  bool shrunk = true;
  while (!visit_list_.IsEmpty()) {
    Node* at = PopVisit();
    Node* subtree = at;
    if (at->balance == 0) {
      at->balance = static_cast<int8_t>(-side);
      shrunk = false;
      break;
    }
    if (at->balance == side) {
      at->balance = 0;
    } else {
      bool kept_height;
      subtree = RotateAfterRemoval(at, -side, &kept_height);
      Relink(visit_list_.Top(), at, subtree);
      if (kept_height) {
        shrunk = false;
        break;
      }
    }
    Node* above = visit_list_.Top();
    if (above != nullptr) side = above->left == subtree ? -1 : 1;
  }
  visit_list_.Clear();
  if (shrunk) --height_;
  return true;
}

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_AVL_TREE_H_
