// The allocation base of the engine classes. A class deriving from
// Base<Manager> is allocated and freed through the manager's current allocate
// and deallocate entries (libqeld::memory::MemoryManager for the engine), so
// objects count against the general heap of the budget.
//
// operator new is noexcept: when the budget refuses, the new-expression
// yields null and no constructor runs; the manager has written the error line
// (item kErrNoMemory) and the caller reports kErrNoMemory on its own level.
// Placement forms are kept so derived objects can still be built in place.
// Stateless; callable from any thread.
#ifndef SUPPORT_LIBCOMMON_BASE_BASE_H_
#define SUPPORT_LIBCOMMON_BASE_BASE_H_

#include <cstddef>

#include "libqeld/memory/memory_manager.h"

namespace libcommon {
namespace base {

template <class Manager = libqeld::memory::MemoryManager>
class Base {
 public:
  static void* operator new(size_t size) noexcept;
  static void* operator new[](size_t size) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete[](void* block) noexcept;
  static void* operator new(size_t, void* place) noexcept { return place; }
  static void operator delete(void*, void*) noexcept {}

  // Moves a block of the manager's current entries to `size` bytes (null
  // block: allocates); null when refused, the old block then stays valid.
  static void* Reallocate(void* block, size_t size);

 protected:
  Base() = default;
  ~Base() = default;
};

template <class Manager>
void* Base<Manager>::operator new(size_t size) noexcept {
  return Manager::GetInstance()->Alloc(size);
}

template <class Manager>
void* Base<Manager>::operator new[](size_t size) noexcept {
  return Manager::GetInstance()->Alloc(size);
}

template <class Manager>
void Base<Manager>::operator delete(void* block) noexcept {
  if (block != nullptr) Manager::GetInstance()->Free(block);
}

template <class Manager>
void Base<Manager>::operator delete[](void* block) noexcept {
  if (block != nullptr) Manager::GetInstance()->Free(block);
}

template <class Manager>
void* Base<Manager>::Reallocate(void* block, size_t size) {
  return Manager::GetInstance()->Realloc(block, size);
}

// The engine's instance is compiled once, in the libcommon_base library.
extern template class Base<libqeld::memory::MemoryManager>;

}  // namespace base
}  // namespace libcommon

#endif  // SUPPORT_LIBCOMMON_BASE_BASE_H_
