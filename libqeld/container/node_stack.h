// NodeStack: a growable stack of node pointers on the plain heap, the path
// stack of the tree walks (the AVL tree's visit list and its iterators).
// Push never grows the stack when told not to, so walks that must not
// allocate can rely on a capacity made ahead of time. One owner; no lock.
#ifndef LIBQELD_CONTAINER_NODE_STACK_H_
#define LIBQELD_CONTAINER_NODE_STACK_H_

#include <cstdint>
#include <cstring>
#include <new>

namespace libqeld {
namespace container {

template <class Node>
class NodeStack {
 public:
  NodeStack() = default;
  NodeStack(const NodeStack&) = delete;
  NodeStack& operator=(const NodeStack&) = delete;
  ~NodeStack() { delete[] entries_; }

  // Room for `capacity` entries (kept when there already is); false when the
  // block cannot be had (the stack is then unchanged).
  bool Reserve(uint32_t capacity) {
    if (capacity <= capacity_) return true;
    Node** block = new (std::nothrow) Node*[capacity];
    if (block == nullptr) return false;
    if (count_ > 0) std::memcpy(block, entries_, count_ * sizeof(Node*));
    delete[] entries_;
    entries_ = block;
    capacity_ = capacity;
    return true;
  }

  // Pushes within the capacity; false when full.
  bool PushWithinCapacity(Node* node) {
    if (count_ == capacity_) return false;
    entries_[count_++] = node;
    return true;
  }

  // Pushes, growing by `step` entries when full; false when it cannot grow.
  bool Push(Node* node, uint32_t step) {
    if (count_ == capacity_ && !Reserve(capacity_ + step)) return false;
    entries_[count_++] = node;
    return true;
  }

  // The top entry removed; the caller checks IsEmpty first.
  Node* Pop() { return entries_[--count_]; }
  Node* Top() const { return count_ == 0 ? nullptr : entries_[count_ - 1]; }
  Node*& operator[](uint32_t index) { return entries_[index]; }

  bool IsEmpty() const { return count_ == 0; }
  uint32_t Count() const { return count_; }
  uint32_t Capacity() const { return capacity_; }
  void Clear() { count_ = 0; }

 private:
  Node** entries_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_NODE_STACK_H_
