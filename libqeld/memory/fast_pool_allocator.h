// FastPoolAllocator: hands out equal-sized elements from the memory manager's
// pages strictly in order and takes them back only all at once. Used where a
// whole structure is built and thrown away together (the visited-node maps of
// one route calculation, the edge lists of one leaf graph): a hand-out is an
// index increment, and no element ever comes from the platform heap.
//
// Pages are kept in a singly linked list of page records, newest first; the
// newest is the current page. A page's record lives in the page's own unused
// tail when the elements leave room for it (no heap block per page), else it
// comes from the general heap. Reset keeps the current page and frees the
// older ones; ReleasePages (and the destructor) frees them all.
//
// One thread at a time uses a pool (its owner ensures it).
#ifndef LIBQELD_MEMORY_FAST_POOL_ALLOCATOR_H_
#define LIBQELD_MEMORY_FAST_POOL_ALLOCATOR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/node_allocator.h"

namespace libqeld {
namespace memory {

class FastPoolAllocator {
 public:
  FastPoolAllocator() = default;
  FastPoolAllocator(const FastPoolAllocator&) = delete;
  FastPoolAllocator& operator=(const FastPoolAllocator&) = delete;
  ~FastPoolAllocator() { ReleasePages(); }

  // Takes the first page. kErrArgument for a zero element size; kErrNoMemory
  // when an element does not fit a page (without an error line) or memory is
  // refused.
  ErrorType Construct(uint32_t element_size);

  // The next element, or null when no further page can be had.
  void* Allocate();
  // Keeps the current page, frees every older one; the next Allocate returns
  // the current page's first element again.
  void Reset();
  // Frees every page and page record.
  void ReleasePages();

  uint32_t ElementSize() const { return element_size_; }
  uint32_t ElementsPerPage() const { return elements_per_page_; }
  uint32_t PageCount() const { return page_count_; }

 private:
  // Record of one page, newest first.
  struct PageRecord {
    PageRecord* next;
    unsigned char* page;
    bool inPage;  // stored at record_offset_ of its page, not on the heap
  };

  // Takes a page and a record for it and makes it the current page; false
  // when either cannot be had (nothing kept).
  bool PushPage();
  // Gives the record's page back, and the record when it has a block of
  // its own.
  static void FreePageRecord(PageRecord* record);

  PageRecord* current_ = nullptr;
  uint32_t elements_per_page_ = 0;
  uint32_t fill_index_ = 0;
  uint32_t page_count_ = 0;
  uint32_t element_size_ = 0;
  // Where a page's record sits in the page; 0 when the elements leave no
  // room for it.
  uint32_t record_offset_ = 0;
};

}  // namespace memory

namespace container {

// Nodes of a container on a fast pool: freed only in bulk.
template <>
class NodeAllocator<memory::FastPoolAllocator> : public BulkNodeAllocator<memory::FastPoolAllocator> {};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_MEMORY_FAST_POOL_ALLOCATOR_H_
