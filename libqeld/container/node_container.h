// NodeContainer<Allocator, Lock>: the common base of the engine's node
// containers (AVL tree, priority queue, patricia trie): the lock policy
// through Lockable and the allocator of the container's fixed-size nodes.
// Locking and ownership are the derived container's (see lockable.h).
#ifndef LIBQELD_CONTAINER_NODE_CONTAINER_H_
#define LIBQELD_CONTAINER_NODE_CONTAINER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/node_allocator.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/threading/lockable.h"

namespace libqeld {
namespace container {

template <class Allocator, class Lock>
class NodeContainer : public threading::Lockable<Lock> {
 protected:
  // Creates the lock and prepares the allocator for nodes of `node_size`
  // bytes; kErrNoMemory (error line) when either is refused.
  ErrorType ConstructNodes(uint32_t node_size) {
    ErrorType error_ck = threading::Lockable<Lock>::Construct();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    error_ck = nodes_.Construct(node_size);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  NodeAllocator<Allocator> nodes_;
};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_NODE_CONTAINER_H_
