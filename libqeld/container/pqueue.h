// PriorityQueue: the engine's min-heap. The Huffman codebook builder takes
// the two lightest weights from it, the priority task queue runs the task
// with the smallest priority value first, and the search engine sorts its
// results with it.
//
// The heap is a complete binary tree held by position in an index array
// (1 for the root, 2n and 2n + 1 for the children of n, positions 1 to the
// count): each entry is a key and the node that holds its value. One node
// per element comes from the allocator policy; the index array comes from
// the memory manager and grows by doubling. Order is restored by exchanging
// entries along one root-to-leaf path; nodes never move.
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

#include <cstddef>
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
    explicit Node(const Value& v) : value(v) {}
    Value value;
  };

  PriorityQueue() = default;
  PriorityQueue(const PriorityQueue&) = delete;
  PriorityQueue& operator=(const PriorityQueue&) = delete;
  ~PriorityQueue() override {
    for (int32_t i = 1; i <= count_; ++i) FreeNode(entries_[i].node);
    memory::DefaultAllocator::Free(entries_);
  }

  ErrorType Construct() override {
    ErrorType error_ck = this->ConstructNodes(sizeof(Node));
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // kErrNoMemory (error line, queue unchanged) when no node or no room in
  // the index can be had.
  ErrorType Push(const Key& key, const Value& value) {
    typename threading::Lockable<Lock>::Guard hold(*this);
    if (count_ + 1 >= capacity_ && !Grow()) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    void* block = this->nodes_.Allocate();
    if (block == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    ++count_;
    entries_[count_].key = key;
    entries_[count_].node = new (block) Node(value);
    for (int32_t at = count_ >> 1; at != 0; at >>= 1) {
      const int32_t child = SmallerChild(at);
      if (!Compare::IsLess(entries_[child].key, entries_[at].key)) break;
      std::swap(entries_[at], entries_[child]);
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
  struct Entry {
    Key key;
    Node* node;
  };

  bool ReadRoot(Key* key, Value* value) const {
    if (count_ == 0) return false;
    if (key != nullptr) *key = entries_[1].key;
    if (value != nullptr) *value = entries_[1].node->value;
    return true;
  }

  // Twice the room (16 entries at first); false, nothing changed, when the
  // memory manager refuses.
  bool Grow() {
    if (capacity_ > INT32_MAX / 2) return false;
    const int32_t capacity = capacity_ == 0 ? 16 : capacity_ * 2;
    Entry* entries = static_cast<Entry*>(
        memory::DefaultAllocator::Allocate(static_cast<size_t>(capacity) * sizeof(Entry)));
    if (entries == nullptr) return false;
    for (int32_t i = 1; i <= count_; ++i) entries[i] = entries_[i];
    memory::DefaultAllocator::Free(entries_);
    entries_ = entries;
    capacity_ = capacity;
    return true;
  }

  // The child to compare with: the left one only when strictly smaller than
  // the right one; a single child is the one taken; 0 without children.
  int32_t SmallerChild(int32_t at) const {
    const int32_t left = at * 2;
    if (left > count_) return 0;
    if (left + 1 > count_) return left;
    return Compare::IsLess(entries_[left].key, entries_[left + 1].key) ? left : left + 1;
  }

  void RemoveRoot() {
    if (count_ == 0) return;
    Node* old_root = entries_[1].node;
    entries_[1] = entries_[count_];
    --count_;
    for (int32_t at = 1;;) {
      const int32_t child = SmallerChild(at);
      if (child == 0 || !Compare::IsLess(entries_[child].key, entries_[at].key)) break;
      std::swap(entries_[at], entries_[child]);
      at = child;
    }
    FreeNode(old_root);
  }

  void FreeNode(Node* node) {
    node->~Node();
    this->nodes_.Free(node);
  }

  Entry* entries_ = nullptr;  // positions 1 .. count_; entry 0 unused
  int32_t capacity_ = 0;
  int32_t count_ = 0;
};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_PQUEUE_H_
