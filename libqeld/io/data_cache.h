// DataCache: the process-wide cache of file pages through which every
// product file is read. Readers never see pages: they read through
// DataCacheIStream, which holds one page at a time and asks the cache for the
// next as its position moves. A page is one page of the memory manager's
// pool (its page size, read at every use); the cache therefore competes with
// the pool allocators for the pool and gives back every page that no stream
// holds whenever the pool runs short (a flush).
//
// Pages are keyed on the pair (file id, page start): the file id tells the
// shared files apart (SharedFileIStream takes one from the cache when it
// opens), the page start is the file position of the page's first byte, a
// multiple of the page size. A key is held in one 64-bit value, file id in
// the upper half, so ids never collide with positions however many files the
// engine opens over time.
//
// Read-ahead: a stream that reads on past the end of its page asks for the
// next page with read-ahead, and a miss then also loads the pages that
// follow it in the same disk read (up to kReadAheadBytes in all). The batch
// holds whole pages only (the file's partial last page is read on its own,
// as without read-ahead), stops before the first page already cached,
// and while the pool has fewer than an eighth of its pages to spare; it
// takes only free pool pages (it never flushes), and its extra pages are
// cached unreferenced, like any page no stream holds.
//
// A cached page carries a reference count: the number of data-cache streams
// that hold it. Pages stay cached (also at count 0) until a flush, which
// drops every unreferenced page at once; there is no eviction by age. A page
// whose read fails is not cached, so the next use tries the disk again.
//
// Ownership and life: one instance per process, created and constructed by
// the engine's initialise entry point after the memory manager and destroyed
// before it. The constructor makes the new cache the process instance
// (GetInstance), the destructor clears it and gives every page back.
//
// Threads: any thread. The cache mutex guards the page map and its slots.
// Lock order: the memory manager's listener mutex (held while OnLowMemory
// runs), then the cache mutex, then the page-pool mutex or a shared file's
// handle mutex. The cache mutex is held during a page's disk read, so page
// loads are serialised; hits never wait for the disk. File ids have their own
// mutex.
#ifndef LIBQELD_IO_DATA_CACHE_H_
#define LIBQELD_IO_DATA_CACHE_H_

#include <atomic>
#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/container/map.h"
#include "libqeld/container/slot_mgr.h"
#include "libqeld/memory/memory_manager_listener.h"
#include "libqeld/memory/standard_pool_allocator.h"
#include "libqeld/threading/lockable.h"
#include "libqeld/threading/locking.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace io {

class SharedFileIStream;

class DataCache : public libcommon::base::Base<>, public memory::MemoryManagerListener {
 public:
  // The key of no page.
  static constexpr uint64_t kNoPageKey = UINT64_MAX;
  // File ids are issued from 0 up to, not including, this value (which also
  // means "no id").
  static constexpr uint16_t kFileIdLimit = 0xFFFF;
  // The most bytes one read-ahead load reads, the wanted page included.
  static constexpr uint32_t kReadAheadBytes = 32 * 1024;
  // The most pages one read-ahead load adds.
  static constexpr uint32_t kMaxReadAheadPages = 31;

  // The process-wide cache, or null when none exists.
  static DataCache* GetInstance();

  // The key of the page of `file_id` that starts at `page_start`.
  static uint64_t MakePageKey(uint16_t file_id, uint32_t page_start) {
    return (static_cast<uint64_t>(file_id) << 32) | page_start;
  }

  DataCache();
  ~DataCache() override;
  DataCache(const DataCache&) = delete;
  DataCache& operator=(const DataCache&) = delete;

  // Creates the cache mutex and the members and registers the cache for the
  // memory manager's low-memory notices. kErrAlreadyConstructed on a second
  // call, kErrNoMemory when the mutex cannot be had.
  ErrorType Construct();

  // The page of `file` that holds file position `position`, with one more
  // reference on it: `key` and `page` receive its key and memory, `length`
  // the number of file bytes in it (the page size except for the last page
  // of the file). Loads the
  // page from the file when it is not cached (one flush and one retry when
  // the pool has no page for it or for its slot: kErrNoMemory when still
  // none). A page that starts
  // at or beyond the end of the file answers kErrEndOfStream; a failed read
  // answers the file's code and caches nothing. On failure `key` is
  // kNoPageKey, `page` null and `length` 0. With `read_ahead` a miss also
  // caches the pages that follow (see Read-ahead above).
  //
  // With a `release_key`, a successful load then drops one reference on that
  // page under the same hold of the cache mutex, as ReleasePage would (a
  // stream moving on from its held page); when that fails, the new reference
  // is dropped again. `release_result` receives ReleasePage's answer
  // (kErrNone without a `release_key` or after a failed load).
  ErrorType LoadPage(SharedFileIStream* file, uint32_t position, uint64_t* key, uint8_t** page,
                     uint32_t* length, bool read_ahead = false, uint64_t release_key = kNoPageKey,
                     ErrorType* release_result = nullptr);
  // Drops one reference on the page `key`. kErrGeneral (no error line) when
  // the page is not cached or holds no reference.
  ErrorType ReleasePage(uint64_t key);
  // The low-memory notice: gives every unreferenced page back to the pool.
  ErrorType OnLowMemory() override;

  // File ids for SharedFileIStream. AcquireFileId issues new ids upward from
  // 0, then ids given back, oldest first; kErrOutOfResources when none is
  // left. ReleaseFileId first drops the id's unreferenced pages (the id may
  // go to another file) and ignores kFileIdLimit.
  ErrorType AcquireFileId(uint16_t* file_id);
  void ReleaseFileId(uint16_t file_id);

  // Read-ahead is on from construction; off, every miss loads one page (the
  // plain way, kept for comparisons and diagnostics), streams release their
  // previous page by a ReleasePage call of their own (ReleaseWithLoad answers
  // false) and a flush always removes its pages one by one.
  void SetReadAhead(bool enabled);
  // Whether streams should hand their previous page to LoadPage (one hold
  // of the cache mutex per page move) rather than call ReleasePage.
  bool ReleaseWithLoad() const { return read_ahead_enabled_.load(std::memory_order_relaxed); }

  // Read-outs for diagnostics and tests (under the cache mutex): the number
  // of cached pages, and the reference count of page `key` (-1 when the page
  // is not cached).
  uint32_t GetPageCount();
  int64_t GetReferenceCount(uint64_t key);

 private:
  // One cached page: its memory (a page of the pool), the number of streams
  // that hold it, and the number of file bytes in it.
  struct CacheSlot {
    uint8_t* page;
    uint32_t references;
    uint32_t length;
  };
  typedef container::Map<uint64_t, CacheSlot*> PageMap;
  typedef threading::Lockable<threading::MutexLock> CacheMutex;

  // Gives every unreferenced page back to the pool; the caller holds the
  // cache mutex.
  ErrorType FlushPages();
  // As FlushPages for the pages of one file id only.
  ErrorType FlushFilePages(uint16_t file_id);
  // Flushes the unreferenced pages for which `wanted` answers true.
  template <class Predicate>
  ErrorType FlushWhere(Predicate wanted);
  // FlushWhere's sweep for the case where every cached page goes and the
  // general heap has room for the removal list: the pages and slots go back
  // in the same (descending key) order and the map is emptied at once, with
  // no list, lookups or rebalancing. False (nothing done) in any other case.
  template <class Predicate>
  bool FlushEveryPage(Predicate wanted);
  // Gives a slot's page back to the pool and frees the slot.
  void FreeSlot(CacheSlot* slot);
  // ReleasePage's work; the caller holds the cache mutex.
  ErrorType ReleaseLocked(uint64_t key);
  // LoadPage's release of `release_key` after it took `taken_key`.
  void ReleaseAfterLoad(uint64_t release_key, uint64_t taken_key, ErrorType* release_result);
  // Takes pool pages for the uncached pages after `page_start` that the file
  // holds, up to `limit`, into `pages`; answers how many. Cache mutex held.
  uint32_t TakeReadAheadPages(SharedFileIStream* file, uint32_t page_start, uint32_t page_size, uint32_t limit,
                              void** pages);
  // Reads the page at `page_start` into `memory` and, when `ahead_count` is
  // not 0, the pages after it into `ahead` through the staging buffer, in one
  // read; caches the pages after it that received bytes and gives the others
  // back. `read` receives the bytes of the first page. Cache mutex held.
  ErrorType ReadPages(SharedFileIStream* file, uint32_t page_start, uint32_t page_size, uint8_t* memory,
                      void* const* ahead, uint32_t ahead_count, uint32_t* read);

  // Page key -> slot, in key order (so a file's pages lie together).
  PageMap page_map_;
  // Issues the file ids (own mutex).
  container::SlotMgr<uint16_t, threading::MutexLock> id_manager_;
  // The slots, carved from the pool's pages.
  memory::StandardPoolAllocator<threading::NoLock> slot_allocator_;
  // Keys collected while flushing.
  container::List<uint64_t> removal_list_;
  // The read-ahead loads' buffer (kReadAheadBytes, from the memory manager);
  // null until the first read-ahead.
  uint8_t* staging_;
  // SetReadAhead's setting (written under the cache mutex).
  std::atomic<bool> read_ahead_enabled_;
  // From the memory manager; null until Construct.
  CacheMutex* cache_mutex_;
  bool constructed_;
  // Registered for the memory manager's low-memory notices.
  bool registered_;
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_DATA_CACHE_H_
