#include "libqeld/io/data_cache.h"

#include <atomic>
#include <cstring>
#include <new>

#include "libqeld/debug/error_line.h"
#include "libqeld/io/shared_file_istream.h"
#include "libqeld/memory/default_allocator.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace io {

namespace {

std::atomic<DataCache*> g_instance{nullptr};

}  // namespace

DataCache* DataCache::GetInstance() { return g_instance.load(); }

DataCache::DataCache()
    : staging_(nullptr), read_ahead_enabled_(true), cache_mutex_(nullptr), constructed_(false), registered_(false) {
  g_instance.store(this);
}

DataCache::~DataCache() {
  // Unregister before taking the cache mutex: a low-memory notice runs with
  // the manager's listener mutex held and then takes the cache mutex.
  if (registered_) {
    memory::MemoryManager::GetInstance()->UnregisterListener(this);
    registered_ = false;
  }
  if (cache_mutex_ != nullptr) {
    CacheMutex::Guard hold(*cache_mutex_);
    if (constructed_) {
      PageMap::DepthFirstIterator walk;
      if (page_map_.CreateDepthFirstIterator(&walk) == kErrNone) {
        while (PageMap::Node* node = walk.Next()) FreeSlot(node->value);
      }
      page_map_.MakeEmpty();
    }
    if (staging_ != nullptr) memory::DefaultAllocator::Free(staging_);
    staging_ = nullptr;
  }
  DataCache* self = this;
  g_instance.compare_exchange_strong(self, nullptr);
  if (cache_mutex_ != nullptr) {
    cache_mutex_->~CacheMutex();
    memory::DefaultAllocator::Free(cache_mutex_);
    cache_mutex_ = nullptr;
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
  error_ck = page_map_.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = id_manager_.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = slot_allocator_.Construct(sizeof(CacheSlot));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = removal_list_.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  constructed_ = true;
  error_ck = memory::MemoryManager::GetInstance()->RegisterListener(this);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  registered_ = true;
  return kErrNone;
}

void DataCache::FreeSlot(CacheSlot* slot) {
  memory::MemoryManager::GetInstance()->MemoryPageDeallocator(slot->page);
  slot_allocator_.Free(slot);
}

ErrorType DataCache::LoadPage(SharedFileIStream* file, uint32_t position, uint64_t* key,
                              uint8_t** page, uint32_t* length, bool read_ahead, uint64_t release_key,
                              ErrorType* release_result) {
  if (release_result != nullptr) *release_result = kErrNone;
  *key = kNoPageKey;
  *page = nullptr;
  *length = 0;
  if (!constructed_) {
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

  PageMap::Node* node = page_map_.Find(page_key);
  if (node != nullptr) {
    ++node->value->references;
    *key = page_key;
    *page = node->value->page;
    *length = node->value->length;
    ReleaseAfterLoad(release_key, page_key, release_result);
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
  CacheSlot* slot = static_cast<CacheSlot*>(slot_allocator_.Alloc());
  if (slot == nullptr) {
    // The slots come from the same pool: a slot page the pool cannot give
    // is one more reason for the flush and the retry.
    ErrorType error_ck = FlushPages();
    if (error_ck != kErrNone) {
      manager->MemoryPageDeallocator(memory);
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    slot = static_cast<CacheSlot*>(slot_allocator_.Alloc());
    if (slot == nullptr) {
      manager->MemoryPageDeallocator(memory);
      return kErrNoMemory;
    }
  }
  *slot = CacheSlot{memory, 0, 0};
  if (page_map_.Insert(page_key, slot) != kErrNone) {
    FreeSlot(slot);
    return kErrNoMemory;
  }

  void* ahead[kMaxReadAheadPages];
  uint32_t ahead_count = 0;
  if (read_ahead && read_ahead_enabled_ && page_size <= kReadAheadBytes / 2) {
    const uint32_t fit = kReadAheadBytes / page_size - 1;
    ahead_count = TakeReadAheadPages(file, page_start, page_size, fit < kMaxReadAheadPages ? fit : kMaxReadAheadPages,
                                     ahead);
  }
  uint32_t read = 0;
  ErrorType error_ck = ReadPages(file, page_start, page_size, memory, ahead, ahead_count, &read);
  if (error_ck == kErrEndOfStream && read > 0) error_ck = kErrNone;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    page_map_.Remove(page_key);
    FreeSlot(slot);
    return error_ck;
  }
  slot->references = 1;
  slot->length = read;
  *key = page_key;
  *page = memory;
  *length = read;
  ReleaseAfterLoad(release_key, page_key, release_result);
  return kErrNone;
}

void DataCache::ReleaseAfterLoad(uint64_t release_key, uint64_t taken_key, ErrorType* release_result) {
  if (release_key == kNoPageKey) return;
  const ErrorType released = ReleaseLocked(release_key);
  if (released != kErrNone) ReleaseLocked(taken_key);
  if (release_result != nullptr) *release_result = released;
}

uint32_t DataCache::TakeReadAheadPages(SharedFileIStream* file, uint32_t page_start, uint32_t page_size,
                                       uint32_t limit, void** pages) {
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  if (staging_ == nullptr) {
    staging_ = static_cast<uint8_t*>(memory::DefaultAllocator::Allocate(kReadAheadBytes));
    if (staging_ == nullptr) return 0;
  }
  uint32_t file_size = 0;
  file->Lock();
  ErrorType error_ck = file->Size(&file_size);
  file->Unlock();
  if (error_ck != kErrNone) return 0;
  // Pages to spare: free ones and the ones the pool may still make, less a
  // reserve for everybody else.
  const uint32_t target = manager->GetPageTarget();
  const uint32_t made = manager->GetPagesAllocated();
  const uint32_t spare = manager->GetFreePageCount() + (target > made ? target - made : 0);
  const uint32_t reserve = target / 8;
  if (spare <= reserve) return 0;
  if (limit > spare - reserve) limit = spare - reserve;
  uint32_t wanted = 0;
  uint64_t next = page_start;
  while (wanted < limit) {
    // Only whole pages: the file's last page, when partial, is read on its
    // own, so the read-ahead never meets the end of the file.
    next += page_size;
    if (next + page_size > file_size) break;
    if (page_map_.Find(MakePageKey(file->GetFileId(), static_cast<uint32_t>(next))) != nullptr) break;
    ++wanted;
  }
  // Under one hold of the pool mutex, the pages as many single requests
  // would give them.
  return wanted == 0 ? 0 : manager->MemoryPageAllocator(pages, wanted);
}

ErrorType DataCache::ReadPages(SharedFileIStream* file, uint32_t page_start, uint32_t page_size, uint8_t* memory,
                               void* const* ahead, uint32_t ahead_count, uint32_t* read) {
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  uint8_t* target = ahead_count != 0 ? staging_ : memory;
  const uint32_t want = (ahead_count + 1) * page_size;
  // Lock order: the cache mutex, then the file's handle mutex.
  // A file read sequentially already stands at the page: no seek then, so
  // the platform's read-ahead buffer is kept. After the end of the file was
  // met the seek also clears the end indicator, so a file that has grown
  // since is read again.
  uint32_t got = 0;
  uint32_t at = 0;
  file->Lock();
  ErrorType error_ck = kErrNone;
  if (file->IsEndOfStream() != 0 || file->Tell(&at) != kErrNone || at != page_start) {
    error_ck = file->Seek(page_start);
  }
  if (error_ck == kErrNone) error_ck = file->ReadBytes(target, want, &got);
  file->Unlock();
  *read = got < page_size ? got : page_size;
  if (target == staging_) std::memcpy(memory, staging_, *read);
  // The pages after the first, cached when they received bytes and the
  // first page did too. Their bytes are copied once every slot is in the
  // map, so the copies into the (cold) pages run back to back.
  CacheSlot* kept[kMaxReadAheadPages];
  uint32_t kept_starts[kMaxReadAheadPages];
  uint32_t kept_count = 0;
  for (uint32_t i = 0; i < ahead_count; ++i) {
    const uint32_t start = (i + 1) * page_size;
    const bool keep = (error_ck == kErrNone || error_ck == kErrEndOfStream) && got > start;
    CacheSlot* slot = keep ? static_cast<CacheSlot*>(slot_allocator_.Alloc()) : nullptr;
    const uint64_t key = MakePageKey(file->GetFileId(), page_start + start);
    if (slot == nullptr || page_map_.Insert(key, slot) != kErrNone) {
      if (slot != nullptr) slot_allocator_.Free(slot);
      manager->MemoryPageDeallocator(ahead[i]);
      continue;
    }
    const uint32_t length = got - start < page_size ? got - start : page_size;
    *slot = CacheSlot{static_cast<uint8_t*>(ahead[i]), 0, length};
    kept[kept_count] = slot;
    kept_starts[kept_count++] = start;
  }
  for (uint32_t i = 0; i < kept_count; ++i) std::memcpy(kept[i]->page, staging_ + kept_starts[i], kept[i]->length);
  return error_ck;
}

ErrorType DataCache::ReleasePage(uint64_t key) {
  if (!constructed_) return kErrGeneral;
  CacheMutex::Guard hold(*cache_mutex_);
  return ReleaseLocked(key);
}

ErrorType DataCache::ReleaseLocked(uint64_t key) {
  PageMap::Node* node = page_map_.Find(key);
  if (node == nullptr || node->value->references == 0) return kErrGeneral;
  --node->value->references;
  return kErrNone;
}

template <class Predicate>
bool DataCache::FlushEveryPage(Predicate wanted) {
  // An AVL tree of 2^32 nodes is less than 47 levels high.
  constexpr uint32_t kMaxHeight = 64;
  PageMap::Node* stack[kMaxHeight];
  const uint32_t count = page_map_.Count();
  if (count == 0 || page_map_.Height() > kMaxHeight) return false;
  // Room on the general heap for the removal list the walk below replaces:
  // with it the plain way could not fail.
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  const uint64_t charge = static_cast<uint64_t>(removal_list_.NodeSize()) + manager->GetBlockHeaderSize();
  const uint32_t limit = manager->GetHeapLimit();
  const uint32_t use = manager->GetHeapUse();
  if (use >= limit || static_cast<uint64_t>(count) * charge >= limit - use) return false;
  // Descending key order, the removal list's order.
  auto walk_down = [this, &stack](auto visit) {
    uint32_t top = 0;
    PageMap::Node* node = page_map_.Root();
    while (node != nullptr || top != 0) {
      for (; node != nullptr; node = node->right) stack[top++] = node;
      node = stack[--top];
      if (!visit(node)) return false;
      node = node->left;
    }
    return true;
  };
  if (!walk_down([&wanted](PageMap::Node* node) { return node->value->references == 0 && wanted(node->key); })) {
    return false;
  }
  walk_down([this](PageMap::Node* node) {
    FreeSlot(node->value);
    return true;
  });
  page_map_.MakeEmpty();
  return true;
}

template <class Predicate>
ErrorType DataCache::FlushWhere(Predicate wanted) {
  if (read_ahead_enabled_ && FlushEveryPage(wanted)) return kErrNone;
  PageMap::DepthFirstIterator walk;
  ErrorType error_ck = page_map_.CreateDepthFirstIterator(&walk);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  ErrorType walk_error = kErrNone;
  while (PageMap::Node* node = walk.Next(&walk_error)) {
    if (node->value->references == 0 && wanted(node->key)) {
      // Collected in descending key order: pages read in file order then
      // give their slots back newest first, which the slot pool finds at
      // the front of its page list.
      error_ck = removal_list_.PushFront(node->key);
      if (error_ck != kErrNone) break;
    }
    if (walk_error != kErrNone) break;
  }
  if (error_ck == kErrNone) error_ck = walk_error;
  // Whatever was collected goes, also after a failure.
  for (uint64_t key : removal_list_) {
    FreeSlot(page_map_.Find(key)->value);
    page_map_.Remove(key);
  }
  removal_list_.Clear();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType DataCache::FlushPages() {
  return FlushWhere([](uint64_t) { return true; });
}

ErrorType DataCache::FlushFilePages(uint16_t file_id) {
  return FlushWhere([file_id](uint64_t key) { return (key >> 32) == file_id; });
}

ErrorType DataCache::OnLowMemory() {
  if (!constructed_) return kErrNotConstructed;
  CacheMutex::Guard hold(*cache_mutex_);
  return FlushPages();
}

ErrorType DataCache::AcquireFileId(uint16_t* file_id) {
  if (!constructed_) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  ErrorType error_ck = id_manager_.Get(file_id);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

void DataCache::ReleaseFileId(uint16_t file_id) {
  if (!constructed_ || file_id >= kFileIdLimit) return;
  {
    // The id may go to another file: its cached pages must not outlive it.
    CacheMutex::Guard hold(*cache_mutex_);
    FlushFilePages(file_id);
  }
  id_manager_.Release(file_id);
}

void DataCache::SetReadAhead(bool enabled) {
  if (!constructed_) return;
  CacheMutex::Guard hold(*cache_mutex_);
  read_ahead_enabled_ = enabled;
}

uint32_t DataCache::GetPageCount() {
  if (!constructed_) return 0;
  CacheMutex::Guard hold(*cache_mutex_);
  return page_map_.Count();
}

int64_t DataCache::GetReferenceCount(uint64_t key) {
  if (!constructed_) return -1;
  CacheMutex::Guard hold(*cache_mutex_);
  PageMap::Node* node = page_map_.Find(key);
  return node == nullptr ? -1 : static_cast<int64_t>(node->value->references);
}

}  // namespace io
}  // namespace libqeld
