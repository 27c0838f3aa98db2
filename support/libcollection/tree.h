// TreeNode and TreeIterator: a tree of values in which every node keeps its
// children in insertion order (the element trees of the vector symbol models
// and the collection coder that stores them).
//
// A tree is a pointer to its root node, null when empty. Nodes, child lists
// and the iterator's work list are allocated through the memory manager (the
// allocation base); the values are the user's: DeleteTree frees the nodes and
// leaves the values alone.
//
// Node layout, in order: value; parent (null for the root); children (null
// until the first child is added); depth (0 for the root, parent's + 1).
//
// No locks: one thread at a time per tree and per iterator.
#ifndef SUPPORT_LIBCOLLECTION_TREE_H_
#define SUPPORT_LIBCOLLECTION_TREE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "support/libcommon/base/base.h"

namespace libcollection {

// A singly linked list of values with head, tail and count: the child list of
// a tree node and the work list of a tree iterator.
template <class T>
class SinglyLinkedList : public libcommon::base::Base<> {
 public:
  struct Link : public libcommon::base::Base<> {
    explicit Link(const T& v) : value(v), next(nullptr) {}
    T value;
    Link* next;
  };

  SinglyLinkedList() : head_(nullptr), tail_(nullptr), count_(0) {}
  ~SinglyLinkedList() { Clear(); }
  SinglyLinkedList(const SinglyLinkedList&) = delete;
  SinglyLinkedList& operator=(const SinglyLinkedList&) = delete;

  Link* Head() const { return head_; }
  Link* Tail() const { return tail_; }
  uint32_t Count() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }

  // Both answer false when the link cannot be allocated.
  bool PushBack(const T& value) {
    Link* link = new Link(value);
    if (link == nullptr) return false;
    if (tail_ == nullptr) {
      head_ = link;
    } else {
      tail_->next = link;
    }
    tail_ = link;
    ++count_;
    return true;
  }

  bool PushFront(const T& value) {
    Link* link = new Link(value);
    if (link == nullptr) return false;
    link->next = head_;
    head_ = link;
    if (tail_ == nullptr) tail_ = link;
    ++count_;
    return true;
  }

  // Removes the head into `value`; false when the list is empty.
  bool PopFront(T* value) {
    if (head_ == nullptr) return false;
    Link* link = head_;
    *value = link->value;
    head_ = link->next;
    if (head_ == nullptr) tail_ = nullptr;
    --count_;
    delete link;
    return true;
  }

  // Moves every link of `other` in front of this list's head, in order;
  // `other` is left empty.
  void SpliceFront(SinglyLinkedList* other) {
    if (other->head_ == nullptr) return;
    other->tail_->next = head_;
    if (tail_ == nullptr) tail_ = other->tail_;
    head_ = other->head_;
    count_ += other->count_;
    other->head_ = other->tail_ = nullptr;
    other->count_ = 0;
  }

  void Clear() {
    while (head_ != nullptr) {
      Link* next = head_->next;
      delete head_;
      head_ = next;
    }
    tail_ = nullptr;
    count_ = 0;
  }

 private:
  Link* head_;
  Link* tail_;
  uint32_t count_;
};

template <class T>
class TreeNode : public libcommon::base::Base<> {
 public:
  typedef SinglyLinkedList<TreeNode*> ChildList;

  explicit TreeNode(const T& v) : value(v), parent(nullptr), children(nullptr), depth(0) {}
  ~TreeNode() { delete children; }
  TreeNode(const TreeNode&) = delete;
  TreeNode& operator=(const TreeNode&) = delete;

  // Appends `child` (a node without parent) as the last child: sets its parent
  // and depth. kErrNoMemory when the child list cannot be had; the child is
  // then not attached.
  libqeld::ErrorType AddChild(TreeNode* child) {
    if (children == nullptr) {
      children = new ChildList();
      if (children == nullptr) return libqeld::kErrNoMemory;
    }
    if (!children->PushBack(child)) return libqeld::kErrNoMemory;
    child->parent = this;
    child->depth = depth + 1;
    return libqeld::kErrNone;
  }

  uint32_t ChildCount() const { return children == nullptr ? 0 : children->Count(); }

  T value;
  TreeNode* parent;
  ChildList* children;
  int32_t depth;
};

// Frees every node of the tree under `root` (root included), not the values.
// Iterative through the parent links and without allocating, so deep trees
// cannot exhaust the call stack and out-of-memory cannot leak nodes.
template <class T>
void DeleteTree(TreeNode<T>* root) {
  TreeNode<T>* node = root;
  while (node != nullptr) {
    TreeNode<T>* child = nullptr;
    if (node->children != nullptr && node->children->PopFront(&child)) {
      node = child;
      continue;
    }
    TreeNode<T>* parent = node == root ? nullptr : node->parent;
    delete node;
    node = parent;
  }
}

// Walks a tree from a start node, depth-first (pre-order: a node before its
// children, children in list order) or breadth-first (level order).
template <class T>
class TreeIterator : public libcommon::base::Base<> {
 public:
  enum Mode { kDepthFirst = 0, kBreadthFirst = 1 };

  explicit TreeIterator(Mode mode) : mode_(mode), work_(nullptr) {}
  ~TreeIterator() { delete work_; }
  TreeIterator(const TreeIterator&) = delete;
  TreeIterator& operator=(const TreeIterator&) = delete;

  // Seeds the walk with `start`. kErrNotSupported for an empty tree (null
  // start), kErrGeneral when the work list cannot be allocated.
  libqeld::ErrorType Begin(TreeNode<T>* start) {
    if (start == nullptr) return libqeld::kErrNotSupported;
    if (work_ == nullptr) {
      work_ = new SinglyLinkedList<TreeNode<T>*>();
      if (work_ == nullptr) return libqeld::kErrGeneral;
    }
    work_->Clear();
    if (!work_->PushBack(start)) return libqeld::kErrGeneral;
    return libqeld::kErrNone;
  }

  // The next node, or null at the end of the walk. Sets `*error` (when given)
  // to kErrNoMemory when the work list could not take a node's children; the
  // walk then ends early.
  TreeNode<T>* Next(libqeld::ErrorType* error = nullptr) {
    if (error != nullptr) *error = libqeld::kErrNone;
    TreeNode<T>* node = nullptr;
    if (work_ == nullptr || !work_->PopFront(&node)) return nullptr;
    if (node->children != nullptr && !Queue(node->children)) {
      work_->Clear();
      if (error != nullptr) *error = libqeld::kErrNoMemory;
    }
    return node;
  }

 private:
  bool Queue(typename TreeNode<T>::ChildList* children) {
    typedef typename TreeNode<T>::ChildList::Link Link;
    if (mode_ == kBreadthFirst) {
      for (Link* link = children->Head(); link != nullptr; link = link->next) {
        if (!work_->PushBack(link->value)) return false;
      }
      return true;
    }
    // Depth-first: the children go in front in their order, so the first
    // child comes next.
    SinglyLinkedList<TreeNode<T>*> front;
    for (Link* link = children->Head(); link != nullptr; link = link->next) {
      if (!front.PushBack(link->value)) return false;
    }
    work_->SpliceFront(&front);
    return true;
  }

  Mode mode_;
  SinglyLinkedList<TreeNode<T>*>* work_;
};

}  // namespace libcollection

#endif  // SUPPORT_LIBCOLLECTION_TREE_H_
