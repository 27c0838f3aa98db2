// Map, Set and Histogram: the AVL tree's views (see avl_tree.h). A Map keeps
// a value per key, a Set keys only, a Histogram a 32-bit weight per symbol
// (the symbol counts a Huffman codebook is written from, in ascending symbol
// order). Each is the tree with its own name; locking and ownership are the
// tree's.
#ifndef LIBQELD_CONTAINER_MAP_H_
#define LIBQELD_CONTAINER_MAP_H_

#include <cstdint>

#include "libqeld/container/avl_tree.h"

namespace libqeld {
namespace container {

template <class Key, class Value, class Compare = compare::Less,
          class Allocator = memory::DefaultAllocator, class Lock = threading::NoLock>
class Map : public AVLTree<Key, Value, Compare, Allocator, Lock> {};

template <class Key, class Compare = compare::Less, class Allocator = memory::DefaultAllocator,
          class Lock = threading::NoLock>
class Set : public AVLTree<Key, NoValue, Compare, Allocator, Lock> {
  using Tree = AVLTree<Key, NoValue, Compare, Allocator, Lock>;

 public:
  // Adds the key (present already: nothing changes); kErrNoMemory.
  ErrorType Insert(const Key& key, typename Tree::Node** out = nullptr) {
    return Tree::Insert(key, NoValue(), out);
  }
  bool Contains(const Key& key) { return this->Find(key) != nullptr; }
};

template <class Symbol, class Compare = compare::Less,
          class Allocator = memory::DefaultAllocator, class Lock = threading::NoLock>
class Histogram : public Map<Symbol, uint32_t, Compare, Allocator, Lock> {
 public:
  // Adds `weight` to the symbol's weight (a new symbol starts at 0);
  // kErrNoMemory. The sum wraps like any unsigned 32-bit count.
  ErrorType Add(const Symbol& symbol, uint32_t weight = 1) {
    typename threading::Lockable<Lock>::Guard hold(*this);
    typename Map<Symbol, uint32_t, Compare, Allocator, Lock>::Node* node = this->FindLocked(symbol);
    if (node != nullptr) {
      node->value += weight;
      return kErrNone;
    }
    ErrorType error_ck = this->InsertLocked(symbol, weight, nullptr);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }
};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_MAP_H_
