#include "libqeld/memory/fast_pool_allocator.h"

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
  elements_per_page_ = MemoryManager::GetInstance()->GetPageSize() / element_size;
  if (elements_per_page_ == 0) return kErrNoMemory;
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
  PageRecord* record = static_cast<PageRecord*>(DefaultAllocator::Allocate(sizeof(PageRecord)));
  if (record == nullptr) {
    manager->FreePage(page);
    return false;
  }
  record->next = current_;
  record->page = static_cast<unsigned char*>(page);
  record->elements_per_page = elements_per_page_;
  record->element_size = element_size_;
  current_ = record;
  ++page_count_;
  return true;
}

void* FastPoolAllocator::Allocate() {
  if (current_ == nullptr) return nullptr;
  if (fill_index_ < elements_per_page_) {
    return current_->page + static_cast<size_t>(fill_index_++) * element_size_;
  }
  if (!PushPage()) return nullptr;
  fill_index_ = 1;
  return current_->page;
}

void FastPoolAllocator::Reset() {
  if (current_ == nullptr) return;
  MemoryManager* manager = MemoryManager::GetInstance();
  PageRecord* record = current_->next;
  while (record != nullptr) {
    PageRecord* next = record->next;
    manager->FreePage(record->page);
    DefaultAllocator::Free(record);
    --page_count_;
    record = next;
  }
  current_->next = nullptr;
  fill_index_ = 0;
}

void FastPoolAllocator::ReleasePages() {
  if (current_ == nullptr) return;
  MemoryManager* manager = MemoryManager::GetInstance();
  while (current_ != nullptr) {
    PageRecord* next = current_->next;
    manager->FreePage(current_->page);
    DefaultAllocator::Free(current_);
    --page_count_;
    current_ = next;
  }
  fill_index_ = 0;
}

}  // namespace memory
}  // namespace libqeld
