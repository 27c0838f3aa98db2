// Allocator policy of the engine containers for the general heap: storage
// comes from the memory manager's current allocate and deallocate entries, so
// it counts against the heap share of the budget. Stateless; any thread may
// use it (the manager's entries are thread-safe). Allocate answers null when
// the budget refuses the request (the manager has written the error line).
#ifndef LIBQELD_MEMORY_DEFAULT_ALLOCATOR_H_
#define LIBQELD_MEMORY_DEFAULT_ALLOCATOR_H_

#include <cstddef>

#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace memory {

class DefaultAllocator {
 public:
  static void* Allocate(size_t size) { return MemoryManager::GetInstance()->Alloc(size); }
  // A null block is ignored.
  static void Free(void* block) {
    if (block != nullptr) MemoryManager::GetInstance()->Free(block);
  }
};

}  // namespace memory
}  // namespace libqeld

#endif  // LIBQELD_MEMORY_DEFAULT_ALLOCATOR_H_
