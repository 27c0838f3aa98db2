// StandardPoolAllocator<Lock>: hands out equal-sized elements carved from the
// memory manager's pages and takes them back one by one. Containers that hold
// many small nodes of one size (cache trees, graph edges, grid leaves) use it
// as their allocator policy, so their memory counts against the page share of
// the budget, costs no per-element header and never comes from the platform
// heap.
//
// Each page of the pool is a PageBucket: the page and one occupancy bit per
// element (set while the element is handed out). The pages form a list,
// newest first. An element is handed out from the first page, walking from
// the newest, that has a clear bit; when none has, a new page is put at the
// front. A page whose elements are all free again goes back to the memory
// manager, except the newest page, which stays so that a pool that is emptied
// and refilled does not trade pages back and forth.
//
// Threads: with NoLock the owner serialises every call. With MutexLock the
// pool's mutex is held while the page list is walked, grown or shrunk; a new
// page is taken outside it. The memory manager's page entries lock its own
// pool mutex.
#ifndef LIBQELD_MEMORY_STANDARD_POOL_ALLOCATOR_H_
#define LIBQELD_MEMORY_STANDARD_POOL_ALLOCATOR_H_

#include <cstdint>

#include "libqeld/base/bit_array.h"
#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/container/node_allocator.h"
#include "libqeld/memory/default_allocator.h"
#include "libqeld/threading/lockable.h"
#include "libqeld/threading/locking.h"

namespace libqeld {
namespace memory {

// One page of a standard pool. Made on the general heap (Create); the page
// itself comes from the memory manager's page entry.
class PageBucket {
 public:
  // A bucket without a page, on the general heap; null when refused.
  static PageBucket* Create();
  // Gives the page back (when it has one) and frees the bucket.
  static void Destroy(PageBucket* bucket);

  // Takes a page and makes the occupancy bits for elements of
  // `element_size` bytes. kErrNoMemory when either cannot be had (nothing is
  // kept then).
  ErrorType Construct(uint32_t element_size);

  // The lowest free element, marked as handed out; null when the page is full.
  void* Alloc();
  // True when `element` lies in [page, page + page size).
  bool Holds(const void* element) const;
  // Marks a handed-out element of this page free again; false (nothing
  // changed) when it is not the start of an element that is handed out.
  bool Release(const void* element);
  // True when no element of the page is handed out.
  bool IsUnused() const;

  void* Page() const { return page_; }
  uint32_t ElementCount() const { return element_count_; }

 private:
  PageBucket() = default;
  ~PageBucket() = default;

  void* page_ = nullptr;
  // Bit i is set while element i is handed out.
  base::BitArray occupancy_;
  uint32_t element_count_ = 0;
  uint32_t element_size_ = 0;
  // Bytes of the page (the memory manager's page size when it was taken).
  uint32_t page_size_ = 0;
};

template <class Lock>
class StandardPoolAllocator : public threading::Lockable<Lock> {
 public:
  using PageList = container::List<PageBucket*, container::compare::Pointer, DefaultAllocator, true>;

  StandardPoolAllocator() = default;
  ~StandardPoolAllocator() override;

  // Sets up the lock and the page list and makes the first page. kErrArgument
  // for a zero element size, kErrNoMemory when an element does not fit a page
  // or memory is refused.
  ErrorType Construct(uint32_t element_size);

  // An element, or null (after an error line) when no page can be had.
  void* Alloc();
  // kErrNone, or kErrNotFound (without an error line) when `element` is not
  // an element this pool has handed out and not yet taken back.
  ErrorType Free(void* element);

  uint32_t ElementSize() const { return element_size_; }
  // Pages the pool holds now.
  uint32_t PageCount() const;

 private:
  // The lock's own Construct stays reachable only through Construct(size).
  using threading::Lockable<Lock>::Construct;

  // The lowest free element of the first page with one, newest first; null
  // when every page is full. Called under the lock.
  void* AllocFromPages();
  // A new bucket with its page; null after an error line.
  PageBucket* MakeBucket();

  PageList pages_;
  uint32_t element_size_ = 0;
};

extern template class StandardPoolAllocator<threading::NoLock>;
extern template class StandardPoolAllocator<threading::MutexLock>;

}  // namespace memory

namespace container {

// Nodes of a container on a standard pool.
template <class Lock>
class NodeAllocator<memory::StandardPoolAllocator<Lock>> {
 public:
  static constexpr bool kFreesSingly = true;

  ErrorType Construct(uint32_t node_size) { return pool_.Construct(node_size); }
  void* Allocate() { return pool_.Alloc(); }
  void Free(void* node) { pool_.Free(node); }
  void Reset() {}

  memory::StandardPoolAllocator<Lock>& Pool() { return pool_; }

 private:
  memory::StandardPoolAllocator<Lock> pool_;
};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_MEMORY_STANDARD_POOL_ALLOCATOR_H_
