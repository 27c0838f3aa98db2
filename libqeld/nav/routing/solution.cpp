/*
 * Keeps route paths in a fixed array of owned pointers. Construct must succeed before a path can
 * be added, and AddRoutePath fills slots in call order without sorting, so the caller adds the
 * best one first.
 */
#include "libqeld/nav/routing/solution.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace nav {
namespace routing {

Solution::~Solution() {
  if (paths_ != nullptr) {
    // A slot emptied by TakeRoutePath is null, and deleting null does nothing.
    for (uint32_t i = 0; i < count_; ++i) delete paths_[i];
    memory::MemoryManager::GetInstance()->Free(paths_);
  }
  paths_ = nullptr;
  count_ = 0;
}

ErrorType Solution::Construct(const uint32_t* capacity) {
  if (*capacity == 0) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  void* block = memory::MemoryManager::GetInstance()->Alloc(sizeof(RoutePath*) * *capacity);
  if (block == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  paths_ = static_cast<RoutePath**>(block);
  for (uint32_t i = 0; i < *capacity; ++i) paths_[i] = nullptr;
  capacity_ = *capacity;
  count_ = 0;
  return kErrNone;
}

ErrorType Solution::AddRoutePath(RoutePath* path) {
  if (path == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  if (count_ == capacity_) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  paths_[count_++] = path;
  return kErrNone;
}

RoutePath* Solution::TakeRoutePath(uint32_t index) {
  if (index >= count_) return nullptr;
  RoutePath* path = paths_[index];
  // count_ stays unchanged, so the other indices do not shift and a second take of this one
  // returns null.
  paths_[index] = nullptr;
  return path;
}

}  // namespace routing
}  // namespace nav
}  // namespace libqeld
