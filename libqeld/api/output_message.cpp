/*
 * Builds a message's text out of pool pages: Construct and PutChar obtain pages through AddPage,
 * CopyText joins them again in write order, and the destructor returns them to the pool.
 */
#include "libqeld/api/output_message.h"

#include <cstring>

#include "libqeld/debug/error_line.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace api {

OutputMessageInternal::~OutputMessageInternal() {
  for (uint32_t i = 0; i < page_count_; ++i) pool_->Free(pages_[i]);
  if (pages_ != nullptr) memory::MemoryManager::GetInstance()->Free(pages_);
}

ErrorType OutputMessageInternal::Construct() {
  if (page_count_ != 0) return kErrAlreadyConstructed;
  if (pool_ == nullptr || !AddPage()) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

bool OutputMessageInternal::AddPage() {
  if (pool_ == nullptr) return false;
  // The page list starts with 4 entries and doubles, so the fifth page grows it to 8. A failed
  // Realloc leaves the old list in place for the destructor to free.
  if (page_count_ == page_capacity_) {
    uint32_t capacity = page_capacity_ == 0 ? 4 : page_capacity_ * 2;
    void* grown = memory::MemoryManager::GetInstance()->Realloc(pages_, sizeof(char*) * capacity);
    if (grown == nullptr) return false;
    pages_ = static_cast<char**>(grown);
    page_capacity_ = capacity;
  }
  char* page = static_cast<char*>(pool_->Alloc());
  if (page == nullptr) return false;
  pages_[page_count_++] = page;
  // Reset only once the page is in the list, so a failed call leaves the text and its length as
  // they were.
  fill_ = 0;
  return true;
}

uint32_t OutputMessageInternal::CopyText(char* out, uint32_t capacity) const {
  uint32_t copied = 0;
  for (uint32_t i = 0; i < page_count_ && copied < capacity; ++i) {
    uint32_t length = GetPageLength(i);
    if (length > capacity - copied) length = capacity - copied;
    std::memcpy(out + copied, pages_[i], length);
    copied += length;
  }
  return copied;
}

}  // namespace api
}  // namespace libqeld
