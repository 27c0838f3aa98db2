// List<T, Compare, Allocator, FreeNodes>: the engine's doubly linked list, the
// base of Stack, Queue and ListenerList and of every node list of the engine.
//
// Layout: a ring closed by a zero node (sentinel). An empty list is the zero
// node linked to itself; the first element is Zero()->next, the last
// Zero()->prev, and a walk runs from First() until it meets Zero() again:
//
//   for (auto* node = list.First(); node != list.Zero(); node = node->next) ...
//
// (range-for over the elements works as well). The zero node comes from the
// plain platform heap, outside the budget, and holds a default element (an
// empty text for string lists); element nodes come from the allocator policy.
//
// FreeNodes true: a removed node goes back to the allocator at once. False
// (with FastPoolAllocator): nodes are never freed one by one; Clear resets
// the allocator as a whole and the destructor releases its pages.
//
// Construct sets the node size and makes the zero node. Every failure to get
// a node writes an error line and answers kErrNoMemory; a failed insertion
// leaves the list unchanged. The list takes no lock: its owner (a lockable
// container, or a single thread) serialises every use, iteration included.
#ifndef LIBQELD_CONTAINER_LIST_H_
#define LIBQELD_CONTAINER_LIST_H_

#include <cstdint>
#include <new>
#include <utility>

#include "libqeld/base/error_type.h"
#include "libqeld/container/compare.h"
#include "libqeld/container/node_allocator.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/memory/default_allocator.h"
#include "osal/osal_mem.h"

namespace libqeld {
namespace container {

template <class T, class Compare = compare::Less, class Allocator = memory::DefaultAllocator,
          bool FreeNodes = true>
class List {
  static_assert(FreeNodes || !NodeAllocator<Allocator>::kFreesSingly,
                "a list that keeps its removed nodes needs an allocator that frees in bulk");

 public:
  struct Node {
    explicit Node(const T& value) : element(value) {}
    Node* next = nullptr;
    Node* prev = nullptr;
    T element;
  };

  template <class NodePointer, class Reference>
  class BasicIterator {
   public:
    explicit BasicIterator(NodePointer node) : node_(node) {}
    Reference operator*() const { return node_->element; }
    BasicIterator& operator++() {
      node_ = node_->next;
      return *this;
    }
    bool operator==(const BasicIterator& other) const { return node_ == other.node_; }
    bool operator!=(const BasicIterator& other) const { return node_ != other.node_; }
    NodePointer node() const { return node_; }

   private:
    NodePointer node_;
  };
  using Iterator = BasicIterator<Node*, T&>;
  using ConstIterator = BasicIterator<const Node*, const T&>;

  List() = default;
  List(const List&) = delete;
  List& operator=(const List&) = delete;
  virtual ~List() {
    Clear();
    if (zero_ != nullptr) {
      zero_->~Node();
      OsalMemFree(zero_);
      zero_ = nullptr;
    }
  }

  // Sets the node size, prepares the allocator and makes the zero node.
  ErrorType Construct() {
    node_size_ = static_cast<uint32_t>(sizeof(Node));
    ErrorType error_ck = allocator_.Construct(node_size_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    error_ck = CreateZeroNode();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // The sentinel; First() when the list is empty.
  Node* Zero() const { return zero_; }
  Node* First() const { return zero_->next; }
  Node* Last() const { return zero_->prev; }
  uint32_t Count() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }
  uint32_t NodeSize() const { return node_size_; }

  // An unconstructed list iterates as empty.
  Iterator begin() { return Iterator(zero_ != nullptr ? zero_->next : nullptr); }
  Iterator end() { return Iterator(zero_); }
  ConstIterator begin() const { return ConstIterator(zero_ != nullptr ? zero_->next : nullptr); }
  ConstIterator end() const { return ConstIterator(zero_); }

  // Links a new node holding `element` in front of `before` (Zero() appends).
  // Every insertion answers kErrNotConstructed (after an error line) on a
  // list whose Construct has not succeeded.
  ErrorType Insert(const T& element, Node* before) {
    if (zero_ == nullptr) {
      QELD_ERROR_LINE(kErrNotConstructed);
      return kErrNotConstructed;
    }
    Node* node = NewNode(element);
    if (node == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    LinkBefore(node, before);
    return kErrNone;
  }

  // Links a new node holding `element` behind `after` (Zero() prepends).
  ErrorType InsertAfter(const T& element, Node* after) {
    if (zero_ == nullptr) {
      QELD_ERROR_LINE(kErrNotConstructed);
      return kErrNotConstructed;
    }
    Node* node = NewNode(element);
    if (node == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    LinkBefore(node, after->next);
    return kErrNone;
  }

  // Two-step insertion, for a caller that places many nodes at once: a node
  // holding `element`, in no list yet (null, after an error line, when none
  // can be had); Link puts it in front of `before`. A node that is never
  // linked goes back with FreeUnlinked.
  Node* NewUnlinked(const T& element) {
    if (zero_ == nullptr) {
      QELD_ERROR_LINE(kErrNotConstructed);
      return nullptr;
    }
    Node* node = NewNode(element);
    if (node == nullptr) QELD_ERROR_LINE(kErrNoMemory);
    return node;
  }
  // A node as NewUnlinked makes when its allocator has one in memory it holds
  // already, else null: no memory is asked for and no line written, for a
  // caller that goes on another way (allocators with AllocateHeld only).
  Node* NewUnlinkedFromHeld(const T& element) {
    void* block = zero_ != nullptr ? allocator_.AllocateHeld() : nullptr;
    return block != nullptr ? new (block) Node(element) : nullptr;
  }
  void Link(Node* node, Node* before) { LinkBefore(node, before); }
  // Links `count` nodes, from `first` to `last` and already linked among
  // themselves by next and prev, in front of `before` in one step.
  void LinkChain(Node* first, Node* last, uint32_t count, Node* before) {
    first->prev = before->prev;
    last->next = before;
    before->prev->next = first;
    before->prev = last;
    count_ += count;
  }
  void FreeUnlinked(Node* node) { DeleteNode(node); }

  ErrorType PushBack(const T& element) {
    ErrorType error_ck = Insert(element, zero_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  ErrorType PushFront(const T& element) {
    ErrorType error_ck = Insert(element, zero_ != nullptr ? zero_->next : nullptr);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // Copies every element of `other`, in its order, to the back. The first
  // failure stops the copy (what was copied stays) and is returned.
  ErrorType Append(const List& other) {
    if (other.Zero() == nullptr) return kErrNone;
    for (const Node* node = other.First(); node != other.Zero(); node = node->next) {
      ErrorType error_ck = Insert(node->element, zero_);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    return kErrNone;
  }

  // Inserts a copy of each element of `source`, in source order, before the
  // first element of `destination` that is not less than it (at the back
  // when there is none): equal elements end up latest first. The first
  // failed insertion is returned.
  static ErrorType GetSortedList(const List& source, List* destination) {
    if (source.Zero() == nullptr) return kErrNone;
    for (const Node* node = source.First(); node != source.Zero(); node = node->next) {
      Node* before = destination->First();
      while (before != destination->Zero() && Compare::IsLess(before->element, node->element)) before = before->next;
      ErrorType error_ck = destination->Insert(node->element, before);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    return kErrNone;
  }

  ErrorType PushBack(const List& other) {
    ErrorType error_ck = Append(other);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // Inserts each element of `other`, in its order, in front of the current
  // first element: they end up at the front in reverse order.
  ErrorType PushFront(const List& other) {
    if (other.Zero() == nullptr) return kErrNone;
    for (const Node* node = other.First(); node != other.Zero(); node = node->next) {
      ErrorType error_ck = Insert(node->element, zero_ != nullptr ? zero_->next : nullptr);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    return kErrNone;
  }

  // The first node whose element equals `element`, or null.
  Node* Find(const T& element) const {
    if (zero_ == nullptr) return nullptr;
    for (Node* node = zero_->next; node != zero_; node = node->next) {
      if (Compare::IsEqual(node->element, element)) return node;
    }
    return nullptr;
  }

  // Unlinks the first node whose element equals `element`; kErrNotFound
  // (without an error line) when there is none.
  ErrorType Remove(const T& element) {
    Node* node = Find(element);
    if (node == nullptr) return kErrNotFound;
    Unlink(node);
    return kErrNone;
  }

  // Unlinks one element node of this list (never the zero node) and frees it
  // when the list frees nodes one by one.
  void Unlink(Node* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    --count_;
    DeleteNode(node);
  }

  // Unlinks every element node; the zero node stays.
  void Clear() {
    if (zero_ == nullptr) return;
    Node* node = zero_->next;
    while (node != zero_) {
      Node* next = node->next;
      DeleteNode(node);
      node = next;
    }
    zero_->next = zero_;
    zero_->prev = zero_;
    count_ = 0;
    if (!FreeNodes) allocator_.Reset();
  }

 private:
  ErrorType CreateZeroNode() {
    if (zero_ != nullptr) return kErrNone;
    void* block = OsalMemAlloc(sizeof(Node));
    if (block == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    zero_ = new (block) Node(DefaultElement<Compare, T>::Make());
    zero_->next = zero_;
    zero_->prev = zero_;
    return kErrNone;
  }

  Node* NewNode(const T& element) {
    void* block = allocator_.Allocate();
    if (block == nullptr) return nullptr;
    return new (block) Node(element);
  }

  void LinkBefore(Node* node, Node* before) {
    node->next = before;
    node->prev = before->prev;
    before->prev->next = node;
    before->prev = node;
    ++count_;
  }

  void DeleteNode(Node* node) {
    node->~Node();
    if (FreeNodes) allocator_.Free(node);
  }

  Node* zero_ = nullptr;
  uint32_t count_ = 0;
  uint32_t node_size_ = 0;
  NodeAllocator<Allocator> allocator_;
};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_LIST_H_
