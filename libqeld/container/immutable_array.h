// ImmutableArray: an array of a fixed number of elements stored in the memory
// manager's pages, so that the very large arrays of the road graph need no
// single large block. Element i lives in page i / per-page at slot
// i % per-page, where per-page = page size / sizeof(T). The page table itself
// comes from the plain heap.
//
// Life: construct with the element count, then AllocatePages; the elements
// start zeroed. The destructor gives every page back. Elements are plain data
// (they are never destroyed one by one).
//
// The array takes no lock; the owner serialises its use (the memory manager's
// page entries are thread-safe).
#ifndef LIBQELD_CONTAINER_IMMUTABLE_ARRAY_H_
#define LIBQELD_CONTAINER_IMMUTABLE_ARRAY_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace container {

// Division of 32-bit values by a fixed divisor through a multiply and shifts
// (the round-up method): exact for every dividend and every divisor from 1
// to 2^31. Element lookups divide by the elements per page on every access,
// and a hardware division costs as much as the rest of the lookup.
class PageDivider {
 public:
  PageDivider() = default;
  explicit PageDivider(uint32_t divisor) : divisor_(divisor) {
    if (divisor < 2 || divisor > (1u << 31)) return;  // 0 and 1 divide plainly
    uint32_t log = 0;  // ceil(log2 divisor), 1 to 31
    while ((uint64_t{1} << log) < divisor) ++log;
    multiplier_ = static_cast<uint32_t>(((uint64_t{1} << 32) * ((uint64_t{1} << log) - divisor)) / divisor + 1);
    shift_ = log - 1;
  }
  uint32_t Divide(uint32_t value) const {
    if (divisor_ < 2) return divisor_ == 1 ? value : 0;
    const uint32_t high = static_cast<uint32_t>((uint64_t{multiplier_} * value) >> 32);
    return (high + ((value - high) >> 1)) >> shift_;
  }
  uint32_t Divisor() const { return divisor_; }

 private:
  uint32_t divisor_ = 0;
  uint32_t multiplier_ = 0;
  uint32_t shift_ = 0;
};

template <class T>
class ImmutableArray {
 public:
  explicit ImmutableArray(uint32_t count) : count_(count) {}
  ImmutableArray(const ImmutableArray&) = delete;
  ImmutableArray& operator=(const ImmutableArray&) = delete;
  ~ImmutableArray() { ReleasePages(page_count_); }

  // Takes count / per-page + 1 pages from the memory manager and zeroes the
  // elements. kErrNoMemory when an element does not fit a page (no error
  // line), or when the page table or a page cannot be had (error line); every
  // page taken so far is then given back. kErrAlreadyConstructed when the
  // pages are already there.
  ErrorType AllocatePages() {
    if (pages_ != nullptr) return kErrAlreadyConstructed;
    memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
    const uint32_t page_size = manager->GetPageSize();
    if (sizeof(T) > page_size) return kErrNoMemory;
    const uint32_t per_page = page_size / static_cast<uint32_t>(sizeof(T));
    const uint64_t page_count = uint64_t{count_} / per_page + 1;
    if (page_count > UINT32_MAX || page_count > SIZE_MAX / sizeof(void*)) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    pages_ = new (std::nothrow) void*[static_cast<size_t>(page_count)]();
    if (pages_ == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    elements_per_page_ = per_page;
    divider_ = PageDivider(per_page);
    uint32_t remaining = count_;
    for (uint32_t page = 0; page < page_count; ++page) {
      pages_[page] = manager->AllocPage();
      if (pages_[page] == nullptr) {
        QELD_ERROR_LINE(kErrNoMemory);
        ReleasePages(page);
        return kErrNoMemory;
      }
      const uint32_t here = remaining < per_page ? remaining : per_page;
      std::memset(pages_[page], 0, sizeof(T) * here);
      if constexpr (!std::is_trivially_default_constructible<T>::value) {
        T* slots = static_cast<T*>(pages_[page]);
        for (uint32_t i = 0; i < here; ++i) ::new (static_cast<void*>(slots + i)) T();
      }
      remaining -= here;
    }
    page_count_ = static_cast<uint32_t>(page_count);
    return kErrNone;
  }

  T& operator[](uint32_t index) { return *Slot(index); }
  const T& operator[](uint32_t index) const { return *Slot(index); }

  // The elements held by page `page`, in index order from page * per-page
  // on, and their number in `count`: a walk over consecutive indices reads
  // them without dividing. Null with a count of 0 for a page past the last
  // element or before AllocatePages.
  T* PageRun(uint32_t page, uint32_t* count) const {
    *count = 0;
    if (pages_ == nullptr || page >= page_count_) return nullptr;
    const uint64_t first = uint64_t{page} * elements_per_page_;
    if (first >= count_) return nullptr;
    const uint64_t left = count_ - first;
    *count = left < elements_per_page_ ? static_cast<uint32_t>(left) : elements_per_page_;
    return static_cast<T*>(pages_[page]);
  }

  uint32_t Count() const { return count_; }
  uint32_t ElementsPerPage() const { return elements_per_page_; }
  // The page of element `index` (0 before AllocatePages), without a
  // hardware division.
  uint32_t PageOf(uint32_t index) const { return divider_.Divide(index); }
  uint32_t PageCount() const { return page_count_; }

 private:
  static_assert(std::is_trivially_destructible<T>::value,
                "elements are never destroyed one by one");

  T* Slot(uint32_t index) const {
    QELD_ASSERT_FATAL(index < count_, "Array out of bounds!");
    QELD_ASSERT_FATAL(pages_ != nullptr, "Array pages not allocated!");
    const uint32_t page = divider_.Divide(index);
    return static_cast<T*>(pages_[page]) + (index - page * elements_per_page_);
  }

  // Gives the first `taken` pages back and frees the table.
  void ReleasePages(uint32_t taken) {
    if (pages_ == nullptr) return;
    memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
    for (uint32_t page = 0; page < taken; ++page) manager->FreePage(pages_[page]);
    delete[] pages_;
    pages_ = nullptr;
    page_count_ = 0;
    elements_per_page_ = 0;
    divider_ = PageDivider();
  }

  const uint32_t count_;
  // Page pointers, null until AllocatePages succeeds.
  void** pages_ = nullptr;
  uint32_t elements_per_page_ = 0;
  PageDivider divider_;  // by elements_per_page_
  uint32_t page_count_ = 0;
};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_IMMUTABLE_ARRAY_H_
