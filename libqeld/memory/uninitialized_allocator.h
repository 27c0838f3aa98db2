// UninitializedAllocator<T>: std::allocator<T> whose value-initialisation
// (what a vector's resize does to the values it adds) leaves the values
// unset, for a vector grown to room that is written over at once: the room
// then takes no clearing pass. Every other construction is as usual.
#ifndef LIBQELD_MEMORY_UNINITIALIZED_ALLOCATOR_H_
#define LIBQELD_MEMORY_UNINITIALIZED_ALLOCATOR_H_

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace libqeld {
namespace memory {

template <class T>
class UninitializedAllocator : public std::allocator<T> {
 public:
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };

  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}  // NOLINT: converting, as std::allocator's

  template <class U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible<U>::value) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

}  // namespace memory
}  // namespace libqeld

#endif  // LIBQELD_MEMORY_UNINITIALIZED_ALLOCATOR_H_
