// PriorityQueue: the engine's min-heap. The Huffman codebook builder takes
// the two lightest weights from it, the priority task queue runs the task
// with the smallest priority value first, and the search engine sorts its
// results with it.
//
// The heap is a linked, complete binary tree: the node at position n (1 for
// the root, 2n and 2n + 1 for the children of n) exists exactly for n from 1
// to the count, and is reached from the root by the bits of n after its
// highest set bit (0 left, 1 right). Nodes never move in memory; order is
// restored by exchanging keys and values along one root-to-leaf path. Node
// layout, in order: key, value, left child, right child, parent.
//
// Ties follow one exact rule, on which the codebooks' code trees depend:
// between two children the left is taken only when its key is strictly
// smaller than the right's (equal keys take the right child), and a key moves
// only past a strictly greater one. Among equal keys no order is promised.
//
// Threads: with MutexLock each public operation holds the queue's mutex; with
// NoLock the owner serialises use. Top and Pop are separate calls: callers
// that share the queue use Pop(key, value), which reads and removes the root
// under one lock.
#ifndef LIBQELD_CONTAINER_PQUEUE_H_
#define LIBQELD_CONTAINER_PQUEUE_H_

#include <cstdint>
#include <new>
#include <utility>

#include "libqeld/base/error_type.h"
#include "libqeld/container/compare.h"
#include "libqeld/container/node_container.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/memory/default_allocator.h"
#include "libqeld/threading/lockable.h"
#include "libqeld/threading/locking.h"

namespace libqeld {
namespace container {

template <class Key, class Value, class Compare = compare::Less,
          class Allocator = memory::DefaultAllocator, class Lock = threading::NoLock>
class PriorityQueue : public NodeContainer<Allocator, Lock> {
 public:
  struct Node {
    Node(const Key& k, const Value& v) : key(k), value(v) {}
    Key key;
    Value value;
    Node* left = nullptr;
    Node* right = nullptr;
    Node* parent = nullptr;
  };

  PriorityQueue() = default;
  PriorityQueue(const PriorityQueue&) = delete;
  PriorityQueue& operator=(const PriorityQueue&) = delete;
  ~PriorityQueue() override { FreeSubtree(root_); }

  ErrorType Construct() override {
    ErrorType error_ck = this->ConstructNodes(sizeof(Node));
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // kErrNoMemory (error line, queue unchanged) when no node can be had.
  ErrorType Push(const Key& key, const Value& value) {
    typename threading::Lockable<Lock>::Guard hold(*this);
    void* block = this->nodes_.Allocate();
    if (block == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    Node* node = new (block) Node(key, value);
    ++count_;
    if (root_ == nullptr) {
      root_ = node;
      return kErrNone;
    }
    Node* parent = NodeAt(static_cast<uint32_t>(count_) >> 1);
    if (parent->left == nullptr) {
      parent->left = node;
    } else {
      parent->right = node;
    }
    node->parent = parent;
    for (Node* at = parent; at != nullptr; at = at->parent) {
      Node* child = SmallerChild(at);
      if (!Compare::IsLess(child->key, at->key)) break;
      Exchange(at, child);
    }
    return kErrNone;
  }

  // The root's key and value; false (outputs untouched) when empty. Either
  // output may be null.
  bool Top(Key* key, Value* value) {
    typename threading::Lockable<Lock>::Guard hold(*this);
    return ReadRoot(key, value);
  }

  // Removes the root; nothing when empty.
  void Pop() {
    typename threading::Lockable<Lock>::Guard hold(*this);
    RemoveRoot();
  }

  // Reads and removes the root under one lock; false when empty.
  bool Pop(Key* key, Value* value) {
    typename threading::Lockable<Lock>::Guard hold(*this);
    if (!ReadRoot(key, value)) return false;
    RemoveRoot();
    return true;
  }

  int32_t Count() {
    typename threading::Lockable<Lock>::Guard hold(*this);
    return count_;
  }

 private:
  bool ReadRoot(Key* key, Value* value) const {
    if (root_ == nullptr) return false;
    if (key != nullptr) *key = root_->key;
    if (value != nullptr) *value = root_->value;
    return true;
  }

  // The node at `position` (1 to the count).
  Node* NodeAt(uint32_t position) const {
    uint32_t bit = 1u << 31;
    while ((bit & position) == 0) bit >>= 1;
    Node* node = root_;
    for (bit >>= 1; bit != 0; bit >>= 1) node = (position & bit) ? node->right : node->left;
    return node;
  }

  // The child to compare with: the left one only when strictly smaller than
  // the right one; a single child is the one taken; null without children.
  static Node* SmallerChild(Node* node) {
    if (node->right == nullptr) return node->left;
    if (node->left == nullptr) return node->right;
    return Compare::IsLess(node->left->key, node->right->key) ? node->left : node->right;
  }

  static void Exchange(Node* a, Node* b) {
    using std::swap;
    swap(a->key, b->key);
    swap(a->value, b->value);
  }

  void RemoveRoot() {
    Node* old_root = root_;
    if (old_root == nullptr) return;
    if (old_root->left == nullptr && old_root->right == nullptr) {
      root_ = nullptr;
    } else if (old_root->right == nullptr) {
      root_ = old_root->left;
      root_->parent = nullptr;
    } else {
      Node* last = NodeAt(static_cast<uint32_t>(count_));
      Node* parent = last->parent;
      if (parent->right == last) {
        parent->right = nullptr;
      } else {
        parent->left = nullptr;
      }
      last->left = old_root->left;
      last->right = old_root->right;
      if (last->left != nullptr) last->left->parent = last;
      if (last->right != nullptr) last->right->parent = last;
      last->parent = nullptr;
      root_ = last;
      for (Node* at = root_;;) {
        Node* child = SmallerChild(at);
        if (child == nullptr || !Compare::IsLess(child->key, at->key)) break;
        Exchange(at, child);
        at = child;
      }
    }
    FreeNode(old_root);
    --count_;
  }

  void FreeNode(Node* node) {
    node->~Node();
    this->nodes_.Free(node);
  }

  // Depth is logarithmic in the count.
  void FreeSubtree(Node* node) {
    if (node == nullptr) return;
    FreeSubtree(node->left);
    FreeSubtree(node->right);
    FreeNode(node);
  }

  Node* root_ = nullptr;
  int32_t count_ = 0;
};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_PQUEUE_H_
