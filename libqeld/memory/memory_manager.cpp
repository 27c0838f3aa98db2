#include "libqeld/memory/memory_manager.h"

#include <new>
#include <thread>

#include "libqeld/debug/assertion.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/threading/task_thread.h"
#include "osal/osal_mem.h"

namespace libqeld {
namespace memory {

namespace {

constexpr char kTraceChannel[] = "MemoryManager";

// The process-wide manager lives in static storage, so making it needs no
// heap and cannot fail. State: 0 none, 1 being made, 2 ready.
alignas(MemoryManager) unsigned char g_instance_storage[sizeof(MemoryManager)];
std::atomic<MemoryManager*> g_instance{nullptr};
std::atomic<int> g_instance_state{0};

// Admits `charge` more bytes to a share when the new use stays below the
// limit. The use is updated only by a swap that keeps it below the limit, so
// it never passes the limit, not even for a moment, and never wraps.
bool Admit(std::atomic<uint32_t>* use, uint32_t limit, uint32_t charge) {
  uint32_t current = use->load(std::memory_order_relaxed);
  for (;;) {
    const uint64_t next = static_cast<uint64_t>(current) + charge;
    if (next >= limit) return false;
    if (use->compare_exchange_weak(current, static_cast<uint32_t>(next))) return true;
  }
}

unsigned char* HeaderOf(void* block) {
  return static_cast<unsigned char*>(block) - MemoryManager::kBlockHeaderAlignment;
}

}  // namespace

struct MemoryManager::Entries {
  void* (MemoryManager::*allocate)(size_t);
  void (MemoryManager::*deallocate)(void*);
  void* (MemoryManager::*reallocate)(void*, size_t);
  void* (MemoryManager::*allocate_page)();
  void (MemoryManager::*deallocate_page)(void*);
};

const MemoryManager::Entries MemoryManager::kBudgetedEntries = {
    &MemoryManager::MemoryAllocator, &MemoryManager::MemoryDeallocator,
    &MemoryManager::MemoryReallocator, &MemoryManager::MemoryPageAllocator,
    &MemoryManager::MemoryPageDeallocator};

const MemoryManager::Entries MemoryManager::kPlainHeapEntries = {
    &MemoryManager::PlainAllocator, &MemoryManager::PlainDeallocator,
    &MemoryManager::PlainReallocator, &MemoryManager::PlainPageAllocator,
    &MemoryManager::PlainPageDeallocator};

MemoryManager* MemoryManager::GetInstance() {
  MemoryManager* manager = g_instance.load(std::memory_order_acquire);
  if (manager != nullptr) return manager;
  int expected = 0;
  if (g_instance_state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
    manager = new (g_instance_storage) MemoryManager();
    g_instance.store(manager, std::memory_order_release);
    g_instance_state.store(2, std::memory_order_release);
    return manager;
  }
  // Another thread is making it.
  while ((manager = g_instance.load(std::memory_order_acquire)) == nullptr) {
    std::this_thread::yield();
  }
  return manager;
}

void MemoryManager::DestroyInstance() {
  MemoryManager* manager = g_instance.load(std::memory_order_acquire);
  if (manager == nullptr) return;
  // The task thread and its queue free their memory through the instance, so
  // they go while it is still installed.
  manager->StopTaskThread();
  manager = g_instance.exchange(nullptr, std::memory_order_acq_rel);
  if (manager == nullptr) return;
  manager->~MemoryManager();
  g_instance_state.store(0, std::memory_order_release);
}

MemoryManager::MemoryManager()
    : pool_mutex_(nullptr),
      listener_mutex_(nullptr),
      listener_head_(nullptr),
      listener_tail_(nullptr),
      listener_count_(0),
      task_thread_(nullptr) {
  ResetFields();
}

MemoryManager::~MemoryManager() {
  // Before the mutexes go: the task thread's notices use them. (Normally
  // DestroyInstance has done this already.)
  StopTaskThread();
  ReleaseFreePages(false);
  OsalMutexDestroy(pool_mutex_);
  OsalMutexDestroy(listener_mutex_);
  pool_mutex_ = nullptr;
  listener_mutex_ = nullptr;
  FreeListenerNodes();
  ResetFields();
}

void MemoryManager::StopTaskThread() {
  threading::TaskThread* thread = task_thread_;
  if (thread == nullptr) return;
  task_thread_ = nullptr;
  // The destructor joins the thread; a notice it is running finishes first.
  delete thread;
}

void MemoryManager::FreeListenerNodes() {
  ListenerNode* node = listener_head_;
  while (node != nullptr) {
    ListenerNode* next = node->next;
    Free(node);
    node = next;
  }
  listener_head_ = nullptr;
  listener_tail_ = nullptr;
  listener_count_ = 0;
}

void MemoryManager::ResetFields() {
  budget_ = 0;
  page_pool_share_ = 0;
  heap_limit_ = 0;
  heap_use_ = 0;
  graphics_limit_ = 0;
  graphics_use_ = 0;
  page_size_ = kInitialPageSize;
  pages_allocated_ = 0;
  page_target_ = 0;
  block_header_size_ = 0;
  constructed_ = false;
  free_head_ = nullptr;
  free_tail_ = nullptr;
  free_count_ = 0;
  reserved_count_ = 0;
  entries_.store(&kBudgetedEntries, std::memory_order_release);
  notification_pending_.store(false);
}

ErrorType MemoryManager::Construct(uint32_t megabytes, uint32_t page_size) {
  if (constructed_) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  if (pool_mutex_ == nullptr) pool_mutex_ = OsalMutexCreate();
  if (listener_mutex_ == nullptr) listener_mutex_ = OsalMutexCreate();
  if (pool_mutex_ == nullptr || listener_mutex_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // Byte counts are 32-bit: a budget of 4096 MB or more does not fit.
  if (megabytes == 0 || page_size == 0 || megabytes >= kBudgetLimitMegabytes) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  const uint64_t bytes = static_cast<uint64_t>(megabytes) << 20;
  budget_ = static_cast<uint32_t>(bytes);
  block_header_size_ = kBlockHeaderSize;
  page_pool_share_ = static_cast<uint32_t>(bytes * kPageSharePercent / 100);
  heap_limit_ = static_cast<uint32_t>(bytes * kHeapSharePercent / 100);
  graphics_limit_ = static_cast<uint32_t>(bytes * kGraphicsSharePercent / 100);
  page_size_ = page_size;
  page_target_ = page_pool_share_ / page_size_;
  constructed_ = true;

  OsalMutexLock(pool_mutex_);
  QELD_TRACE(kTraceChannel, "Threshold : %u, Page Size : %u, Number of Pages: %d", budget_,
             page_size_, static_cast<int>(pages_allocated_));
  // Every page of the pool counts as made and free from here on, but its
  // memory is taken from the platform heap only when the page is first
  // handed out: a process that uses a few pages does not pay for all.
  pages_allocated_ = page_target_;
  free_count_ = page_target_;
  reserved_count_ = page_target_;
  OsalMutexUnlock(pool_mutex_);
  // Last, because the thread object and its queue are allocated from this
  // manager's general heap, whose limit is set above.
  threading::TaskThread* thread = new threading::TaskThread();
  if (thread == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = thread->Construct();
  if (error_ck != kErrNone) {
    delete thread;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  task_thread_ = thread;
  return kErrNone;
}

size_t MemoryManager::PhysicalPageSize() const {
  // A free page keeps the free-list link in its first bytes.
  return page_size_ < sizeof(PageLink) ? sizeof(PageLink) : page_size_;
}

ErrorType MemoryManager::AllocatePage() {
  // The index among the pages that hold memory (reserved ones hold none).
  QELD_TRACE(kTraceChannel, "Allocating page index %u", pages_allocated_ - reserved_count_);
  PageLink* page = static_cast<PageLink*>(OsalMemAlloc(PhysicalPageSize()));
  if (page == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  page->next = nullptr;
  if (free_tail_ != nullptr) {
    free_tail_->next = page;
  } else {
    free_head_ = page;
  }
  free_tail_ = page;
  ++free_count_;
  ++pages_allocated_;
  QELD_TRACE(kTraceChannel, "Allocated page %p", static_cast<void*>(page));
  return kErrNone;
}

void MemoryManager::ReleaseFreePages(bool trace) {
  // Reserved pages hold no memory yet: they just stop counting.
  pages_allocated_ -= reserved_count_;
  reserved_count_ = 0;
  while (free_head_ != nullptr) {
    PageLink* page = free_head_;
    free_head_ = page->next;
    if (trace) QELD_TRACE(kTraceChannel, "Deallocating page at %p", static_cast<void*>(page));
    OsalMemFree(page);
    --pages_allocated_;
  }
  free_tail_ = nullptr;
  free_count_ = 0;
}

// ---------------------------------------------------------------------------
// Current entries

void* MemoryManager::Alloc(size_t size) {
  return (this->*(entries_.load(std::memory_order_acquire)->allocate))(size);
}

void MemoryManager::Free(void* block) {
  (this->*(entries_.load(std::memory_order_acquire)->deallocate))(block);
}

void* MemoryManager::Realloc(void* block, size_t size) {
  return (this->*(entries_.load(std::memory_order_acquire)->reallocate))(block, size);
}

void* MemoryManager::AllocPage() {
  return (this->*(entries_.load(std::memory_order_acquire)->allocate_page))();
}

void MemoryManager::FreePage(void* page) {
  (this->*(entries_.load(std::memory_order_acquire)->deallocate_page))(page);
}

void MemoryManager::SelectAllocationMode(AllocationMode mode) {
  entries_.store(mode == kAllocationModePlainHeap ? &kPlainHeapEntries : &kBudgetedEntries,
                 std::memory_order_release);
}

MemoryManager::AllocationMode MemoryManager::GetAllocationMode() const {
  return entries_.load(std::memory_order_acquire) == &kPlainHeapEntries
             ? kAllocationModePlainHeap
             : kAllocationModeBudgeted;
}

// ---------------------------------------------------------------------------
// Budgeted blocks

void* MemoryManager::TakeBlock(std::atomic<uint32_t>* use, uint32_t limit, size_t size) {
  // size + 4 must fit the 32-bit header and counters.
  if (size > UINT32_MAX - kBlockHeaderSize) return nullptr;
  const uint32_t charge = static_cast<uint32_t>(size) + kBlockHeaderSize;
  if (!Admit(use, limit, charge)) return nullptr;
  // Admitted sizes are below 2^31, so this cannot wrap even with 32-bit size_t.
  unsigned char* header = static_cast<unsigned char*>(OsalMemAlloc(kBlockHeaderAlignment + size));
  if (header == nullptr) {
    use->fetch_sub(charge);
    return nullptr;
  }
  const uint32_t recorded = static_cast<uint32_t>(size);
  OsalMemCopy(header, &recorded, sizeof(recorded));
  return header + kBlockHeaderAlignment;
}

void MemoryManager::ReturnBlock(std::atomic<uint32_t>* use, void* block) {
  const uint32_t charge = BlockSize(block) + kBlockHeaderSize;
  const uint32_t before = use->fetch_sub(charge);
  // The assertion object is built only on failure: frees are hot.
  if (before < charge) QELD_ASSERT_FATAL(false, "Invalid deallocation!");
  OsalMemFree(HeaderOf(block));
}

void* MemoryManager::MoveBlock(std::atomic<uint32_t>* use, uint32_t limit, void* block,
                                size_t size) {
  void* moved = TakeBlock(use, limit, size);
  if (moved == nullptr) return nullptr;
  const uint32_t old_size = BlockSize(block);
  OsalMemCopy(moved, block, old_size < size ? old_size : size);
  ReturnBlock(use, block);
  return moved;
}

uint32_t MemoryManager::BlockSize(const void* block) {
  uint32_t recorded;
  OsalMemCopy(&recorded, static_cast<const unsigned char*>(block) - kBlockHeaderAlignment,
              sizeof(recorded));
  return recorded;
}

uint32_t MemoryManager::GetHeapUse() const { return heap_use_.load(); }

uint32_t MemoryManager::GetGraphicsUse() const { return graphics_use_.load(); }

void* MemoryManager::MemoryAllocator(size_t size) {
  QELD_TRACE(kTraceChannel, "Request size : %u, Available size : %u",
             static_cast<unsigned>(size), heap_limit_ - GetHeapUse());
  void* block = TakeBlock(&heap_use_, heap_limit_, size);
  if (block == nullptr) QELD_ERROR_LINE(kErrNoMemory);
  return block;
}

void MemoryManager::MemoryDeallocator(void* block) {
  if (block == nullptr) QELD_ASSERT_FATAL(false, "NULL pointer freed not allowed!");
  QELD_TRACE(kTraceChannel, "Free size : %u, Available size : %u", BlockSize(block),
             heap_limit_ - GetHeapUse());
  ReturnBlock(&heap_use_, block);
}

void* MemoryManager::MemoryReallocator(void* block, size_t size) {
  QELD_TRACE(kTraceChannel, "Realloc %p, Request size : %u, Available size : %u", block,
             static_cast<unsigned>(size), heap_limit_ - GetHeapUse());
  if (block == nullptr) return MemoryAllocator(size);
  void* moved = MoveBlock(&heap_use_, heap_limit_, block, size);
  if (moved == nullptr) QELD_ERROR_LINE(kErrNoMemory);
  return moved;
}

void* MemoryManager::GraphicsMemoryAllocator(size_t size) {
  QELD_TRACE(kTraceChannel, "Graphics request size : %u, Available size : %u",
             static_cast<unsigned>(size), graphics_limit_ - GetGraphicsUse());
  void* block = TakeBlock(&graphics_use_, graphics_limit_, size);
  if (block == nullptr) QELD_ERROR_LINE(kErrNoMemory);
  return block;
}

void MemoryManager::GraphicsMemoryDeallocator(void* block) {
  if (block == nullptr) QELD_ASSERT_FATAL(false, "NULL pointer freed not allowed!");
  QELD_TRACE(kTraceChannel, "Graphics free size : %u, Available size : %u", BlockSize(block),
             graphics_limit_ - GetGraphicsUse());
  ReturnBlock(&graphics_use_, block);
}

void* MemoryManager::GraphicsMemoryReallocator(void* block, size_t size) {
  QELD_TRACE(kTraceChannel, "Graphics realloc %p, Request size : %u, Available size : %u", block,
             static_cast<unsigned>(size), graphics_limit_ - GetGraphicsUse());
  if (block == nullptr) return GraphicsMemoryAllocator(size);
  void* moved = MoveBlock(&graphics_use_, graphics_limit_, block, size);
  if (moved == nullptr) QELD_ERROR_LINE(kErrNoMemory);
  return moved;
}

void* MemoryManager::GraphicsAllocate(size_t size) {
  return GetInstance()->GraphicsMemoryAllocator(size);
}

void MemoryManager::GraphicsFree(void* block) { GetInstance()->GraphicsMemoryDeallocator(block); }

void* MemoryManager::GraphicsReallocate(void* block, size_t size) {
  return GetInstance()->GraphicsMemoryReallocator(block, size);
}

// ---------------------------------------------------------------------------
// Pages

MemoryManager::PageLink* MemoryManager::TakeFreePage() {
  CheckLowMemory();
  if (free_head_ == nullptr && reserved_count_ > 0) {
    // The first reserved page becomes a real one; the counts stay as they
    // were, since it already counted as made and free.
    --reserved_count_;
    --free_count_;
    --pages_allocated_;
    if (AllocatePage() != kErrNone) {
      ++reserved_count_;
      ++free_count_;
      ++pages_allocated_;
    }
  } else if (free_head_ == nullptr && pages_allocated_ < page_target_) {
    AllocatePage();
  }
  PageLink* page = free_head_;
  if (page != nullptr) {
    free_head_ = page->next;
    if (free_head_ == nullptr) free_tail_ = nullptr;
    --free_count_;
    // Free pages lie all over the heap and are cold, and a builder filling
    // page after page takes the next one soon: its link is read then, and
    // its lines written from the first on. Fetching its start now keeps
    // those from stalling (the processor's own fetching goes on from there).
    if (free_head_ != nullptr) {
      constexpr uint32_t kFetchBytes = 1024;
      const uint32_t bytes = page_size_ < kFetchBytes ? page_size_ : kFetchBytes;
      const unsigned char* next = reinterpret_cast<const unsigned char*>(free_head_);
      for (uint32_t line = 0; line < bytes; line += 64) __builtin_prefetch(next + line, 1);
    }
  }
  return page;
}

void* MemoryManager::MemoryPageAllocator() {
  OsalMutexLock(pool_mutex_);
  PageLink* page = TakeFreePage();
  OsalMutexUnlock(pool_mutex_);
  return page;
}

uint32_t MemoryManager::MemoryPageAllocator(void** pages, uint32_t count) {
  uint32_t given = 0;
  OsalMutexLock(pool_mutex_);
  while (given < count) {
    PageLink* page = TakeFreePage();
    if (page == nullptr) break;
    pages[given++] = page;
  }
  OsalMutexUnlock(pool_mutex_);
  return given;
}

void MemoryManager::MemoryPageDeallocator(void* page) {
  if (page == nullptr) return;
  OsalMutexLock(pool_mutex_);
  QELD_TRACE(kTraceChannel, "Page Dealloc %p", page);
  PageLink* freed = static_cast<PageLink*>(page);
  freed->next = free_head_;
  free_head_ = freed;
  if (free_tail_ == nullptr) free_tail_ = freed;
  ++free_count_;
  OsalMutexUnlock(pool_mutex_);
}

// ---------------------------------------------------------------------------
// Low-memory notices

void MemoryManager::CheckLowMemory() {
  if (task_thread_ == nullptr) return;
  if (free_count_ >= pages_allocated_ * 10 / 100) return;
  bool expected = false;
  if (!notification_pending_.compare_exchange_strong(expected, true)) return;
  // The task queue takes its own mutex inside; its node comes from the
  // general heap, which takes no lock.
  ErrorType error_ck = task_thread_->PostTask([this] {
    NotifyListeners();
    return true;
  });
  if (error_ck != kErrNone) notification_pending_.store(false);
}

ErrorType MemoryManager::NotifyListeners() {
  OsalMutexLock(listener_mutex_);
  ErrorType result = kErrNone;
  if (notification_pending_.load()) {
    for (ListenerNode* node = listener_head_; node != nullptr; node = node->next) {
      ErrorType error_ck = node->listener->OnLowMemory();
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        result = error_ck;
        break;
      }
    }
    if (result == kErrNone) notification_pending_.store(false);
  }
  OsalMutexUnlock(listener_mutex_);
  return result;
}

ErrorType MemoryManager::OnLowMemory() {
  ErrorType error_ck = NotifyListeners();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  OsalMutexLock(pool_mutex_);
  ReleaseFreePages(true);
  OsalMutexUnlock(pool_mutex_);
  return kErrNone;
}

ErrorType MemoryManager::RegisterListener(MemoryManagerListener* listener) {
  OsalMutexLock(listener_mutex_);
  ErrorType result = kErrNone;
  for (ListenerNode* node = listener_head_; node != nullptr; node = node->next) {
    if (node->listener == listener) result = kErrAlreadyExists;
  }
  if (result == kErrNone) {
    ListenerNode* node = static_cast<ListenerNode*>(Alloc(sizeof(ListenerNode)));
    if (node == nullptr) {
      result = kErrNoMemory;
    } else {
      node->listener = listener;
      node->next = nullptr;
      if (listener_tail_ != nullptr) {
        listener_tail_->next = node;
      } else {
        listener_head_ = node;
      }
      listener_tail_ = node;
      ++listener_count_;
    }
  }
  OsalMutexUnlock(listener_mutex_);
  if (result != kErrNone) QELD_ERROR_LINE(result);
  return result;
}

ErrorType MemoryManager::UnregisterListener(MemoryManagerListener* listener) {
  OsalMutexLock(listener_mutex_);
  ErrorType result = kErrNotFound;
  ListenerNode* previous = nullptr;
  for (ListenerNode* node = listener_head_; node != nullptr; previous = node, node = node->next) {
    if (node->listener != listener) continue;
    if (previous != nullptr) {
      previous->next = node->next;
    } else {
      listener_head_ = node->next;
    }
    if (listener_tail_ == node) listener_tail_ = previous;
    --listener_count_;
    Free(node);
    result = kErrNone;
    break;
  }
  OsalMutexUnlock(listener_mutex_);
  if (result != kErrNone) QELD_ERROR_LINE(result);
  return result;
}

bool MemoryManager::IsNotificationPending() const { return notification_pending_.load(); }

uint32_t MemoryManager::GetPagesAllocated() const {
  OsalMutexLock(pool_mutex_);
  const uint32_t count = pages_allocated_;
  OsalMutexUnlock(pool_mutex_);
  return count;
}

uint32_t MemoryManager::GetFreePageCount() const {
  OsalMutexLock(pool_mutex_);
  const uint32_t count = free_count_;
  OsalMutexUnlock(pool_mutex_);
  return count;
}

// ---------------------------------------------------------------------------
// Plain-heap entries

void* MemoryManager::PlainAllocator(size_t size) { return OsalMemAlloc(size); }

void MemoryManager::PlainDeallocator(void* block) {
  if (block == nullptr) QELD_ASSERT_FATAL(false, "NULL pointer freed not allowed!");
  OsalMemFree(block);
}

void* MemoryManager::PlainReallocator(void* block, size_t size) {
  return OsalMemRealloc(block, size);
}

void* MemoryManager::PlainPageAllocator() { return OsalMemAlloc(page_size_); }

void MemoryManager::PlainPageDeallocator(void* page) { OsalMemFree(page); }

}  // namespace memory
}  // namespace libqeld
