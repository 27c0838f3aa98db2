#include "libqeld/io/data_cache.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "libqeld/base/bit_array.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/shared_file_istream.h"
#include "libqeld/memory/default_allocator.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace io {

namespace {

std::atomic<DataCache*> g_instance{nullptr};

}  // namespace

// The page map: cached pages ordered by key, so a file's pages lie together
// (file id in the key's upper half). Each slot holds its page of the pool, the
// number of streams that hold it, and the number of file bytes in it.
// File ids: issued upward from 0 while below the limit, then the lowest id
// that is not in use. Everything here is guarded by the cache mutex.
struct DataCache::Detail {
  struct Slot {
    uint64_t key;
    uint8_t* page;
    uint32_t references;
    uint32_t length;
  };

  Slot* slots = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
  uint32_t next_file_id = 0;
  libqeld::base::BitArray file_ids_in_use;

  ~Detail() { memory::DefaultAllocator::Free(slots); }

  // The index of the first slot whose key is not below `key`.
  uint32_t LowerBound(uint64_t key) const {
    const Slot* found = std::lower_bound(slots, slots + count, key,
                                         [](const Slot& slot, uint64_t k) { return slot.key < k; });
    return static_cast<uint32_t>(found - slots);
  }

  Slot* Find(uint64_t key) {
    const uint32_t index = LowerBound(key);
    return index < count && slots[index].key == key ? &slots[index] : nullptr;
  }

  // Inserts a slot for `key` (not present) at its place; null when the map
  // cannot grow.
  Slot* Insert(uint64_t key, uint8_t* page) {
    if (count == capacity) {
      const uint32_t grown = capacity == 0 ? 64 : capacity * 2;
      void* block = memory::MemoryManager::GetInstance()->Realloc(slots, sizeof(Slot) * grown);
      if (block == nullptr) return nullptr;
      slots = static_cast<Slot*>(block);
      capacity = grown;
    }
    const uint32_t index = LowerBound(key);
    std::move_backward(slots + index, slots + count, slots + count + 1);
    ++count;
    slots[index] = Slot{key, page, 0, 0};
    return &slots[index];
  }

  void Remove(uint64_t key) {
    const uint32_t index = LowerBound(key);
    if (index == count || slots[index].key != key) return;
    std::move(slots + index + 1, slots + count, slots + index);
    --count;
  }

  // Gives the pages of the unreferenced slots in [first, last) back to the
  // pool and drops those slots.
  void DropUnreferenced(uint32_t first, uint32_t last) {
    memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
    uint32_t kept = first;
    for (uint32_t i = first; i < last; ++i) {
      if (slots[i].references == 0) {
        manager->MemoryPageDeallocator(slots[i].page);
      } else {
        slots[kept++] = slots[i];
      }
    }
    std::move(slots + last, slots + count, slots + kept);
    count -= last - kept;
  }
};

DataCache* DataCache::GetInstance() { return g_instance.load(); }

DataCache::DataCache() : detail_(nullptr), cache_mutex_(nullptr), registered_(false) {
  g_instance.store(this);
}

DataCache::~DataCache() {
  // Unregister before taking the cache mutex: a low-memory notice runs with
  // the manager's listener mutex held and then takes the cache mutex.
  registered_ = false;
  if (cache_mutex_ != nullptr) {
    CacheMutex::Guard hold(*cache_mutex_);
    if (detail_ != nullptr) {
      memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
      for (uint32_t i = 0; i < detail_->count; ++i) manager->MemoryPageDeallocator(detail_->slots[i].page);
      detail_->count = 0;
    }
  }
  DataCache* self = this;
  g_instance.compare_exchange_strong(self, nullptr);
  if (cache_mutex_ != nullptr) {
    cache_mutex_->~CacheMutex();
    memory::DefaultAllocator::Free(cache_mutex_);
    cache_mutex_ = nullptr;
  }
  if (detail_ != nullptr) {
    detail_->~Detail();
    memory::DefaultAllocator::Free(detail_);
    detail_ = nullptr;
  }
}

ErrorType DataCache::Construct() {
  if (cache_mutex_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  void* holder = memory::DefaultAllocator::Allocate(sizeof(CacheMutex));
  if (holder == nullptr) {
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  cache_mutex_ = new (holder) CacheMutex();
  ErrorType error_ck = cache_mutex_->Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  void* block = memory::DefaultAllocator::Allocate(sizeof(Detail));
  if (block == nullptr) {
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  detail_ = new (block) Detail();
  if (detail_->file_ids_in_use.Resize(kFileIdLimit) == 0) {
    detail_->~Detail();
    memory::DefaultAllocator::Free(detail_);
    detail_ = nullptr;
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

ErrorType DataCache::LoadPage(SharedFileIStream* file, uint32_t position, uint64_t* key,
                              uint8_t** page, uint32_t* length) {
  *key = kNoPageKey;
  *page = nullptr;
  *length = 0;
  if (detail_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  if (file == nullptr || file->GetFileId() == SharedFileIStream::kNoFileId) {
    // Without an id the file's pages could not be told from another's.
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  CacheMutex::Guard hold(*cache_mutex_);
  const uint32_t page_size = manager->GetPageSize();
  const uint32_t page_start = position - position % page_size;
  const uint64_t page_key = MakePageKey(file->GetFileId(), page_start);

  Detail::Slot* slot = detail_->Find(page_key);
  if (slot != nullptr) {
    ++slot->references;
    *key = page_key;
    *page = slot->page;
    *length = slot->length;
    return kErrNone;
  }

  uint8_t* memory = static_cast<uint8_t*>(manager->MemoryPageAllocator());
  if (memory == nullptr) {
    ErrorType error_ck = FlushPages();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    memory = static_cast<uint8_t*>(manager->MemoryPageAllocator());
    if (memory == nullptr) return kErrNoMemory;
  }
  slot = detail_->Insert(page_key, memory);
  if (slot == nullptr) {
    manager->MemoryPageDeallocator(memory);
    return kErrNoMemory;
  }

  // Lock order: the cache mutex, then the file's handle mutex.
  uint32_t read = 0;
  file->Lock();
  ErrorType error_ck = file->Seek(page_start);
  if (error_ck == kErrNone) error_ck = file->ReadBytes(memory, page_size, &read);
  file->Unlock();
  if (error_ck == kErrEndOfStream && read > 0) error_ck = kErrNone;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    detail_->Remove(page_key);
    manager->MemoryPageDeallocator(memory);
    return error_ck;
  }
  slot->references = 1;
  slot->length = read;
  *key = page_key;
  *page = memory;
  *length = read;
  return kErrNone;
}

ErrorType DataCache::ReleasePage(uint64_t key) {
  if (detail_ == nullptr) return kErrGeneral;
  CacheMutex::Guard hold(*cache_mutex_);
  Detail::Slot* slot = detail_->Find(key);
  if (slot == nullptr || slot->references == 0) return kErrGeneral;
  --slot->references;
  return kErrNone;
}

ErrorType DataCache::FlushPages() {
  detail_->DropUnreferenced(0, detail_->count);
  return kErrNone;
}

ErrorType DataCache::OnLowMemory() {
  if (detail_ == nullptr) return kErrNotConstructed;
  CacheMutex::Guard hold(*cache_mutex_);
  return FlushPages();
}

ErrorType DataCache::AcquireFileId(uint16_t* file_id) {
  if (detail_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  CacheMutex::Guard hold(*cache_mutex_);
  libqeld::base::BitArray& in_use = detail_->file_ids_in_use;
  uint32_t id = detail_->next_file_id;
  if (id < kFileIdLimit) {
    ++detail_->next_file_id;
  } else {
    for (id = 0; id < kFileIdLimit && in_use.IsSet(id); ++id) {
    }
    if (id == kFileIdLimit) {
      QELD_ERROR_LINE(kErrOutOfResources);
      return kErrOutOfResources;
    }
  }
  in_use.Set(id, true);
  *file_id = static_cast<uint16_t>(id);
  return kErrNone;
}

void DataCache::ReleaseFileId(uint16_t file_id) {
  if (detail_ == nullptr || file_id >= kFileIdLimit) return;
  CacheMutex::Guard hold(*cache_mutex_);
  // The id may go to another file: its cached pages must not outlive it.
  const uint32_t first = detail_->LowerBound(MakePageKey(file_id, 0));
  const uint32_t last = detail_->LowerBound(MakePageKey(static_cast<uint16_t>(file_id + 1), 0));
  detail_->DropUnreferenced(first, last);
  detail_->file_ids_in_use.Set(file_id, false);
}

uint32_t DataCache::GetPageCount() {
  if (detail_ == nullptr) return 0;
  CacheMutex::Guard hold(*cache_mutex_);
  return detail_->count;
}

int64_t DataCache::GetReferenceCount(uint64_t key) {
  if (detail_ == nullptr) return -1;
  CacheMutex::Guard hold(*cache_mutex_);
  Detail::Slot* slot = detail_->Find(key);
  return slot == nullptr ? -1 : static_cast<int64_t>(slot->references);
}

}  // namespace io
}  // namespace libqeld
