// NodeAllocator<Allocator>: the one interface through which a container gets
// its fixed-size nodes from its allocator policy, whichever it is.
//
//   Construct(node_size) -> ErrorType   once, before the first Allocate;
//   Allocate() -> node or null          null when memory is refused (the
//                                       allocator has written its line);
//   Free(node)                          gives one node back (ignored by
//                                       allocators that only free in bulk);
//   Reset()                             every node is gone: bulk allocators
//                                       start over, others do nothing.
//
// kFreesSingly tells whether Free really returns memory; a container that
// never frees nodes one by one may only be used with an allocator that
// releases them in bulk (kFreesSingly false), or its nodes would be lost.
//
// This primary template serves the static allocators (DefaultAllocator and
// any class with static Allocate(size) and Free(block)). The pool allocators
// specialise it in their own headers; those that free only in bulk derive
// from BulkNodeAllocator. The owner serialises its use, except
// where the allocator itself is thread-safe.
#ifndef LIBQELD_CONTAINER_NODE_ALLOCATOR_H_
#define LIBQELD_CONTAINER_NODE_ALLOCATOR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"

namespace libqeld {
namespace container {

template <class Allocator>
class NodeAllocator {
 public:
  static constexpr bool kFreesSingly = true;

  ErrorType Construct(uint32_t node_size) {
    node_size_ = node_size;
    return kErrNone;
  }
  void* Allocate() { return Allocator::Allocate(node_size_); }
  void Free(void* node) { Allocator::Free(node); }
  void Reset() {}

 private:
  uint32_t node_size_ = 0;
};

// The interface over a pool that hands out fixed-size nodes and frees them
// only all at once: Pool has Construct(node_size), Allocate() and Reset().
template <class Pool>
class BulkNodeAllocator {
 public:
  static constexpr bool kFreesSingly = false;

  ErrorType Construct(uint32_t node_size) { return pool_.Construct(node_size); }
  void* Allocate() { return pool_.Allocate(); }
  // For pools that can tell: a node from memory the pool holds already, or
  // null without asking for more.
  void* AllocateHeld() { return pool_.AllocateHeld(); }
  void Free(void*) {}
  void Reset() { pool_.Reset(); }

 private:
  Pool pool_;
};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_NODE_ALLOCATOR_H_
