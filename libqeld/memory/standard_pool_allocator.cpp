/*
 * Carves memory pages into equal elements and tracks each with one bit, so allocating is a scan
 * for a clear bit and freeing is address arithmetic. Alloc first tries the listed pages under the
 * lock; when they are full it builds a bucket unlocked, then locks again to put it in front. Free
 * finds the owning page by its address range. Construct has to succeed before Alloc: it sets the
 * element size for new buckets and the list sentinel that Free, PageCount and the destructor test.
 */
#include "libqeld/memory/standard_pool_allocator.h"

#include <new>

#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace memory {

// ---------------------------------------------------------------------------
// PageBucket

PageBucket* PageBucket::Create() {
  void* block = DefaultAllocator::Allocate(sizeof(PageBucket));
  if (block == nullptr) return nullptr;
  return new (block) PageBucket();
}

// A bucket whose Construct failed still has a null page_, so this also cleans up after a failed
// MakeBucket. The object came from placement new, so its destructor is called by hand before the
// block is freed.
void PageBucket::Destroy(PageBucket* bucket) {
  if (bucket == nullptr) return;
  if (bucket->page_ != nullptr) MemoryManager::GetInstance()->FreePage(bucket->page_);
  bucket->~PageBucket();
  DefaultAllocator::Free(bucket);
}

ErrorType PageBucket::Construct(uint32_t element_size) {
  MemoryManager* manager = MemoryManager::GetInstance();
  void* page = manager->AllocPage();
  if (page == nullptr) {
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  const uint32_t page_size = manager->GetPageSize();
  // element_size must not be zero; the pool's Construct refuses that. With a 4096-byte page and
  // 48-byte elements this gives 85 elements and leaves the last 16 bytes unused.
  const uint32_t count = page_size / element_size;
  if (occupancy_.Resize(count) == 0) {
    manager->FreePage(page);
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // The fields are set only once both the page and the bits are there. After a failure page_ is
  // still null, so Destroy does not return the page a second time.
  page_ = page;
  page_size_ = page_size;
  element_count_ = count;
  element_size_ = element_size;
  return kErrNone;
}

void* PageBucket::Alloc() {
  const uint8_t* bytes = occupancy_.Bytes();
  const uint32_t length = occupancy_.ByteLength();
  if (length == 0) return nullptr;
  // Whole bytes first: a full byte has nothing to offer.
  uint32_t byte = 0;
  while (byte + 1 < length && bytes[byte] == 0xFF) ++byte;
  // The last byte may be partly used, so full means equal to its mask, not 0xFF: 85 elements take
  // 11 bytes, the last with five bits.
  if (byte + 1 == length && bytes[byte] == occupancy_.LastByteMask()) return nullptr;
  // The byte has a clear bit here. If the byte before it is 0xFF and this one is 0x0B, bits 0, 1
  // and 3 are taken, so bit 2 gives index 10.
  uint32_t bit = 0;
  while ((bytes[byte] & (1u << bit)) != 0) ++bit;
  const uint32_t index = byte * 8 + bit;
  if (index >= element_count_) QELD_ASSERT_FATAL(false, "Invalid state!");
  occupancy_.Set(index, true);
  return static_cast<unsigned char*>(page_) + static_cast<size_t>(index) * element_size_;
}

bool PageBucket::Holds(const void* element) const {
  const uintptr_t start = reinterpret_cast<uintptr_t>(page_);
  const uintptr_t at = reinterpret_cast<uintptr_t>(element);
  // The range is the whole page, so an address in the unused tail counts as held; Release turns it
  // away by its index check.
  return page_ != nullptr && at >= start && at - start < page_size_;
}

// Call only after Holds has said yes, or the offset means nothing. With 48-byte elements, offset
// 96 is element 2, while offset 100 lies inside an element and is refused.
bool PageBucket::Release(const void* element) {
  const uintptr_t offset =
      reinterpret_cast<uintptr_t>(element) - reinterpret_cast<uintptr_t>(page_);
  // Clearing the bit of an element still in use (a stray or repeated free)
  // would let the pool hand it out twice.
  if (offset % element_size_ != 0) return false;
  const uint32_t index = static_cast<uint32_t>(offset / element_size_);
  if (index >= element_count_ || !occupancy_.IsSet(index)) return false;
  occupancy_.Set(index, false);
  return true;
}

bool PageBucket::IsUnused() const {
  const uint8_t* bytes = occupancy_.Bytes();
  for (uint32_t i = 0; i < occupancy_.ByteLength(); ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// StandardPoolAllocator

template <class Lock>
StandardPoolAllocator<Lock>::~StandardPoolAllocator() {
  if (pages_.Zero() == nullptr) return;
  // Pages go back even when elements are still handed out, so those pointers end with the pool.
  for (PageBucket* bucket : pages_) PageBucket::Destroy(bucket);
  pages_.Clear();
}

template <class Lock>
ErrorType StandardPoolAllocator<Lock>::Construct(uint32_t element_size) {
  ErrorType error_ck = threading::Lockable<Lock>::Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = pages_.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (element_size == 0) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // An element larger than a page would make every page hold none.
  if (element_size > MemoryManager::GetInstance()->GetPageSize()) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // MakeBucket reads element_size_, so it is set first.
  element_size_ = element_size;
  PageBucket* bucket = MakeBucket();
  if (bucket == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  error_ck = pages_.PushBack(bucket);
  if (error_ck != kErrNone) {
    PageBucket::Destroy(bucket);
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

template <class Lock>
PageBucket* StandardPoolAllocator<Lock>::MakeBucket() {
  PageBucket* bucket = PageBucket::Create();
  if (bucket == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return nullptr;
  }
  ErrorType error_ck = bucket->Construct(element_size_);
  if (error_ck != kErrNone) {
    PageBucket::Destroy(bucket);
    QELD_ERROR_LINE(error_ck);
    return nullptr;
  }
  return bucket;
}

template <class Lock>
void* StandardPoolAllocator<Lock>::AllocFromPages() {
  for (PageBucket* bucket : pages_) {
    void* element = bucket->Alloc();
    if (element != nullptr) return element;
  }
  return nullptr;
}

template <class Lock>
void* StandardPoolAllocator<Lock>::Alloc() {
  {
    typename threading::Lockable<Lock>::Guard hold(*this);
    void* element = AllocFromPages();
    if (element != nullptr) return element;
  }
  // Every page is full: a new one is made outside the lock.
  PageBucket* rv = MakeBucket();
  if (rv == nullptr) {
    QELD_ERROR_LINE(rv);
    return nullptr;
  }
  // Pushing the bucket and taking its element under one hold keeps other threads from draining the
  // new page in between. Two threads that both found the pool full each add a page.
  typename threading::Lockable<Lock>::Guard hold(*this);
  ErrorType error_ck = pages_.PushFront(rv);
  if (error_ck != kErrNone) {
    PageBucket::Destroy(rv);
    QELD_ERROR_LINE(error_ck);
    return nullptr;
  }
  return rv->Alloc();
}

template <class Lock>
ErrorType StandardPoolAllocator<Lock>::Free(void* element) {
  typename threading::Lockable<Lock>::Guard hold(*this);
  if (pages_.Zero() == nullptr) return kErrNotFound;
  for (auto* node = pages_.First(); node != pages_.Zero(); node = node->next) {
    PageBucket* bucket = node->element;
    if (!bucket->Holds(element)) continue;
    if (!bucket->Release(element)) return kErrNotFound;
    // The newest page stays even when it is empty.
    if (node != pages_.First() && bucket->IsUnused()) {
      // Only the bucket goes here; the list node is taken out next. The return below ends the
      // walk, so the next pointer of an unlinked node is not read.
      PageBucket::Destroy(bucket);
      pages_.Unlink(node);
    }
    return kErrNone;
  }
  return kErrNotFound;
}

template <class Lock>
uint32_t StandardPoolAllocator<Lock>::PageCount() const {
  typename threading::Lockable<Lock>::Guard hold(*this);
  return pages_.Zero() == nullptr ? 0 : pages_.Count();
}

// The template bodies live in this file, so a pool with another lock type needs its own line here.
template class StandardPoolAllocator<threading::NoLock>;
template class StandardPoolAllocator<threading::MutexLock>;

}  // namespace memory
}  // namespace libqeld
