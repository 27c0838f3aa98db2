/*
 * Hands out fixed-size elements by moving an index through pages taken from the memory manager.
 * The pages form a list, newest first, and only the newest is being filled. Construct must succeed
 * before Allocate can return anything; Reset and ReleasePages take back all elements at once, the
 * first keeping one page for reuse, the second none.
 */
#include "libqeld/memory/fast_pool_allocator.h"

#include <new>

#include "libqeld/debug/error_line.h"
#include "libqeld/memory/default_allocator.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace memory {

ErrorType FastPoolAllocator::Construct(uint32_t element_size) {
  if (element_size == 0) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  element_size_ = element_size;
  const uint32_t page_size = MemoryManager::GetInstance()->GetPageSize();
  elements_per_page_ = page_size / element_size;
  if (elements_per_page_ == 0) return kErrNoMemory;
  const uint64_t used = uint64_t{elements_per_page_} * element_size;
  const uint64_t offset = (used + alignof(PageRecord) - 1) / alignof(PageRecord) * alignof(PageRecord);
  // With 4096-byte pages and 100-byte elements, 40 fit and the record goes into the 96-byte tail
  // if it has room. 0 can mean "not in the page" because at least one element always precedes the
  // record.
  record_offset_ = offset + sizeof(PageRecord) <= page_size ? static_cast<uint32_t>(offset) : 0;
  if (!PushPage()) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  fill_index_ = 0;
  return kErrNone;
}

bool FastPoolAllocator::PushPage() {
  MemoryManager* manager = MemoryManager::GetInstance();
  void* page = manager->AllocPage();
  if (page == nullptr) return false;
  const bool in_page = record_offset_ != 0;
  void* block = in_page ? static_cast<unsigned char*>(page) + record_offset_
                        : DefaultAllocator::Allocate(sizeof(PageRecord));
  // Without a record the page could not be tracked, so it goes back at once.
  if (block == nullptr) {
    manager->FreePage(page);
    return false;
  }
  PageRecord* record = new (block) PageRecord();
  record->next = current_;
  record->page = static_cast<unsigned char*>(page);
  record->inPage = in_page;
  current_ = record;
  ++page_count_;
  return true;
}

void* FastPoolAllocator::Allocate() {
  if (current_ == nullptr) return nullptr;
  if (fill_index_ < elements_per_page_) {
    return current_->page + static_cast<size_t>(fill_index_++) * element_size_;
  }
  // On failure fill_index_ stays at the limit, so the next call tries for a page again.
  if (!PushPage()) return nullptr;
  // Element 0 of the new page is the one returned here.
  fill_index_ = 1;
  return current_->page;
}

void FastPoolAllocator::FreePageRecord(PageRecord* record) {
  // Read first, because the record is gone once it or the page holding it is freed.
  unsigned char* page = record->page;
  if (!record->inPage) DefaultAllocator::Free(record);
  MemoryManager::GetInstance()->FreePage(page);
}

void FastPoolAllocator::Reset() {
  if (current_ == nullptr) return;
  // The newest page stays, so the next Allocate needs no new one.
  PageRecord* record = current_->next;
  while (record != nullptr) {
    PageRecord* next = record->next;
    FreePageRecord(record);
    --page_count_;
    record = next;
  }
  current_->next = nullptr;
  fill_index_ = 0;
}

void FastPoolAllocator::ReleasePages() {
  if (current_ == nullptr) return;
  while (current_ != nullptr) {
    PageRecord* next = current_->next;
    FreePageRecord(current_);
    --page_count_;
    current_ = next;
  }
  fill_index_ = 0;
}

}  // namespace memory
}  // namespace libqeld
