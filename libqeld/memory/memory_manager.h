// The engine's memory manager: every engine allocation goes through it. One
// process-wide instance divides a budget given in megabytes into three shares:
// a general heap for objects, container nodes and strings (30 %), a graphics
// share for vertex and index data and the font rasteriser (40 %), and a pool
// of fixed-size pages for the pool allocators (30 %). Construct counts every
// page as made and free at once, but a page's memory is taken from the
// platform heap only when it is first handed out, so start-up costs nothing
// in proportion to the budget.
// It counts what each share has handed out and refuses a request that would
// reach the share's limit, with kErrNoMemory and an error line, so the engine
// fails cleanly instead of exhausting the device.
//
// Ownership and life: GetInstance() creates the manager on first use in static
// storage (outside its own budget, and it cannot fail); Construct() makes it
// usable; the engine shutdown (and the test fixture) ends it with
// DestroyInstance(). Blocks and pages still handed out then are not freed.
// Until Construct every limit is 0, so budgeted allocations fail with
// kErrNoMemory.
//
// Low-memory notices: components that could give memory back register as
// listeners. When a page request finds fewer than 10 % of the pages free and
// no notice is pending, the manager posts one notice to its own task thread
// ("TaskThread"), which calls every listener; the notice stays pending until
// all listeners have answered kErrNone, so it fires once per shortage.
//
// Start-up order: Construct sets the limits, reserves the pages, and only then
// creates its task thread through the engine allocator, out of its own
// general heap (the thread object and the nodes of its queue are budgeted
// like any other block). The platform layer's thread registry must exist by
// then. DestroyInstance stops and frees the task thread while the manager is
// still the process-wide instance, because the thread and its queue free
// their memory through it.
//
// Threads: any thread allocates and frees. The heap and graphics counters
// change only by sequentially consistent atomic operations (no lock), and a
// request is admitted only when its own update keeps the share below its
// limit, so concurrent requests never pass the limit together. The free-page
// list and the page counts are guarded by the pool mutex. Construct,
// SelectAllocationMode and DestroyInstance are called by the thread that
// starts or stops the engine.
//
// Block layout (general heap and graphics share): the caller's bytes are
// preceded by a header that records the requested size as an unsigned 32-bit
// value. Each block is counted as size + kBlockHeaderSize (4) bytes against its
// share, but the header physically occupies kBlockHeaderAlignment bytes so the
// caller's address is aligned for any type. Pages carry no header.
#ifndef LIBQELD_MEMORY_MEMORY_MANAGER_H_
#define LIBQELD_MEMORY_MEMORY_MANAGER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/memory/memory_manager_listener.h"
#include "osal/osal_thread.h"

namespace libqeld {
namespace threading {
class TaskThread;
}  // namespace threading

namespace memory {

class MemoryManager {
 public:
  // Bytes counted against a share per block besides the requested size.
  static constexpr uint32_t kBlockHeaderSize = 4;
  // Bytes the header physically occupies in front of each block.
  static constexpr size_t kBlockHeaderAlignment = alignof(std::max_align_t);
  // Page size before Construct.
  static constexpr uint32_t kInitialPageSize = 4096;
  // Budgets from this many megabytes on do not fit 32-bit byte counts.
  static constexpr uint32_t kBudgetLimitMegabytes = 4096;
  // Shares of the budget, in percent.
  static constexpr uint32_t kHeapSharePercent = 30;
  static constexpr uint32_t kGraphicsSharePercent = 40;
  static constexpr uint32_t kPageSharePercent = 30;

  enum AllocationMode {
    // The budgeted entries below (the initial mode).
    kAllocationModeBudgeted = 0,
    // Plain heap: no accounting, no header, pages straight from the heap.
    kAllocationModePlainHeap = 1,
  };

  // The process-wide manager, created on first use (not constructed).
  static MemoryManager* GetInstance();
  // Destroys the process-wide manager (if any); the next GetInstance makes a
  // fresh one.
  static void DestroyInstance();

  MemoryManager();
  ~MemoryManager();
  MemoryManager(const MemoryManager&) = delete;
  MemoryManager& operator=(const MemoryManager&) = delete;

  // Sets the budget (megabytes, 1 to kBudgetLimitMegabytes - 1) and the page
  // size, and reserves every page of the pool (counted as made and free).
  // kErrAlreadyConstructed on a second call, kErrArgument for a zero or too
  // large argument, kErrNoMemory when a mutex cannot be had.
  ErrorType Construct(uint32_t megabytes, uint32_t page_size);
  bool IsConstructed() const { return constructed_; }

  // The current entries, as installed by SelectAllocationMode. Everything that
  // allocates engine memory (Base, DefaultAllocator, the pool allocators) goes
  // through these.
  void* Alloc(size_t size);
  void Free(void* block);
  void* Realloc(void* block, size_t size);
  void* AllocPage();
  void FreePage(void* page);

  // Installs the budgeted entries (mode 0) or the plain-heap entries (mode 1).
  // Blocks must be freed by entries of the mode that allocated them.
  void SelectAllocationMode(AllocationMode mode);
  AllocationMode GetAllocationMode() const;

  // The budgeted entries of the general heap and the page pool. A refused
  // request answers null after one error line (item kErrNoMemory).
  void* MemoryAllocator(size_t size);
  // Fatal assertion on a null block or on a block larger than what the share
  // has handed out.
  void MemoryDeallocator(void* block);
  // Null block: allocates. Otherwise moves the block to one of the new size,
  // copying min(old, new) bytes; on failure answers null and leaves the old
  // block untouched.
  void* MemoryReallocator(void* block, size_t size);
  // A free page, a new page while fewer than the target exist, else null
  // (without an error line; a platform heap that refuses the memory of a
  // page gives one kErrNoMemory line). A freed page is the next one handed
  // out.
  void* MemoryPageAllocator();
  void MemoryPageDeallocator(void* page);
  // Up to `count` pages into `pages`, exactly as `count` calls of
  // MemoryPageAllocator would hand them out (stopping at the first refusal),
  // under one hold of the pool mutex; answers how many were given.
  uint32_t MemoryPageAllocator(void** pages, uint32_t count);

  // The graphics share, used directly by the vertex and index arrays and the
  // font rasteriser. Same rules as the general heap.
  void* GraphicsMemoryAllocator(size_t size);
  void GraphicsMemoryDeallocator(void* block);
  void* GraphicsMemoryReallocator(void* block, size_t size);
  // Obtain (creating) the process-wide manager and call the graphics entries.
  static void* GraphicsAllocate(size_t size);
  static void GraphicsFree(void* block);
  static void* GraphicsReallocate(void* block, size_t size);

  // The size recorded in a budgeted block's header.
  static uint32_t BlockSize(const void* block);

  // Read-outs of the budget and the counters.
  uint32_t GetBudget() const { return budget_; }
  uint32_t GetPagePoolShare() const { return page_pool_share_; }
  uint32_t GetHeapLimit() const { return heap_limit_; }
  uint32_t GetHeapUse() const;
  uint32_t GetGraphicsLimit() const { return graphics_limit_; }
  uint32_t GetGraphicsUse() const;
  uint32_t GetPageSize() const { return page_size_; }
  uint32_t GetBlockHeaderSize() const { return block_header_size_; }
  uint32_t GetPageTarget() const { return page_target_; }
  // Pages that exist, free or handed out (under the pool mutex).
  uint32_t GetPagesAllocated() const;
  // Pages on the free list (under the pool mutex).
  uint32_t GetFreePageCount() const;

  // Low-memory listeners, compared by address and called in registration
  // order. Register: kErrAlreadyExists when present, kErrNoMemory when no
  // node can be had. Unregister: kErrNotFound when absent.
  ErrorType RegisterListener(MemoryManagerListener* listener);
  ErrorType UnregisterListener(MemoryManagerListener* listener);
  // Runs a pending notice now (an error line and the listener's code when one
  // fails; with no notice pending no listener is called), then gives every
  // free page back to the platform heap; later page requests make pages
  // again, up to the target.
  ErrorType OnLowMemory();
  // True from the posting of a notice until every listener has answered it.
  bool IsNotificationPending() const;
  // The thread that runs the notices; null before Construct or when it could
  // not be made.
  threading::TaskThread* GetTaskThread() const { return task_thread_; }

 private:
  struct Entries;
  // A free page holds the link to the next free page in its first bytes.
  struct PageLink {
    PageLink* next;
  };

  static const Entries kBudgetedEntries;
  static const Entries kPlainHeapEntries;

  // The plain-heap entries.
  void* PlainAllocator(size_t size);
  void PlainDeallocator(void* block);
  void* PlainReallocator(void* block, size_t size);
  void* PlainPageAllocator();
  void PlainPageDeallocator(void* page);

  // A node of the listener list.
  struct ListenerNode {
    MemoryManagerListener* listener;
    ListenerNode* next;
  };

  void ResetFields();
  // Calls every listener when a notice is pending; clears the notice when
  // all answered kErrNone. Takes the listener mutex.
  ErrorType NotifyListeners();
  // Under the pool mutex: posts a notice when the free pages are short and
  // none is pending.
  void CheckLowMemory();
  // Stops and frees the task thread (through the engine allocator).
  void StopTaskThread();
  void FreeListenerNodes();
  // Makes one page of the pool from the platform heap and appends it to the
  // free list. Called with the pool mutex held (or before any other thread
  // can see the pool).
  ErrorType AllocatePage();
  // One page request: posts a notice when the pages are short, makes a page
  // when none is free and the target allows, and pops the free list's head
  // (null when empty). Called with the pool mutex held.
  PageLink* TakeFreePage();
  // Gives every free page back to the platform heap (tracing each when
  // `trace`). Called with the pool mutex held or from the destructor.
  void ReleaseFreePages(bool trace);
  size_t PhysicalPageSize() const;

  // Budgeted blocks of one share. TakeBlock answers null when the share or
  // the platform heap refuses (the public entry writes the error line);
  // ReturnBlock asserts the block and gives its bytes back to the share.
  // MoveBlock answers the block moved to `size` bytes, or null with the old
  // block untouched.
  static void* TakeBlock(std::atomic<uint32_t>* use, uint32_t limit, size_t size);
  static void ReturnBlock(std::atomic<uint32_t>* use, void* block);
  static void* MoveBlock(std::atomic<uint32_t>* use, uint32_t limit, void* block, size_t size);

  OsalMutex* pool_mutex_;
  // Guards the listener list and the notification pass; taken before the
  // pool mutex, never while holding it.
  OsalMutex* listener_mutex_;
  uint32_t budget_;
  uint32_t page_pool_share_;
  uint32_t heap_limit_;
  std::atomic<uint32_t> heap_use_;
  uint32_t graphics_limit_;
  std::atomic<uint32_t> graphics_use_;
  uint32_t page_size_;
  uint32_t pages_allocated_;
  uint32_t page_target_;
  uint32_t block_header_size_;
  bool constructed_;
  // Listeners in registration order (under the listener mutex).
  ListenerNode* listener_head_;
  ListenerNode* listener_tail_;
  uint32_t listener_count_;
  // Free pages: pop at the head, freed pages pushed at the head, new pages
  // appended at the tail.
  PageLink* free_head_;
  PageLink* free_tail_;
  // Free pages counted in free_count_ (and pages_allocated_) that are not
  // linked: their memory is taken from the platform heap when the linked
  // list runs dry, so they sit logically behind its tail.
  uint32_t free_count_;
  uint32_t reserved_count_;
  // The installed entries; read by every allocation, switched by
  // SelectAllocationMode.
  std::atomic<const Entries*> entries_;
  // Set under the pool mutex when a notice is posted, cleared under the
  // listener mutex when it has been answered; atomic because the two sides
  // hold different mutexes.
  std::atomic<bool> notification_pending_;
  // Runs the notices; made by Construct as its last step.
  threading::TaskThread* task_thread_;
};

}  // namespace memory
}  // namespace libqeld

#endif  // LIBQELD_MEMORY_MEMORY_MANAGER_H_
