/*
 * Supplies fixed-size nodes from whole memory manager pages and recycles the pages from one pool
 * to the next. A pool moves pages from its spare chain to its used chain as they fill, and Reset
 * moves them all back. The destructor passes the spare chain to the shared SparePages slots, where
 * a later Construct can pick it up. A slot is exchanged as a whole, so a chain has one owner at a
 * time. Construct must succeed before nodes are allocated.
 */
#include "libqeld/map/graph/edge_page_pool.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace map {
namespace graph {

// --- SparePages ----------------------------------------------------------------

EdgePageHead* SparePages::Take() {
  for (std::atomic<EdgePageHead*>& slot : slots_) {
    // The relaxed load only skips empty slots cheaply. The exchange decides, and can still give
    // null when another thread emptied the slot in between.
    if (slot.load(std::memory_order_relaxed) == nullptr) continue;
    EdgePageHead* chain = slot.exchange(nullptr, std::memory_order_acq_rel);
    if (chain != nullptr) {
      takes_.fetch_add(1, std::memory_order_relaxed);
      return chain;
    }
  }
  return nullptr;
}

// Takes ownership of the chain, whose first head must carry chainPages and a pageSize other than
// 0. Trimming comes before the slot exchange, because afterwards another thread may own the pages.
void SparePages::Put(EdgePageHead* chain) {
  if (chain == nullptr) return;
  const uint32_t limit = chain->pageSize >= kMaxChainBytes ? 1 : kMaxChainBytes / chain->pageSize;
  if (chain->chainPages > limit) {
    EdgePageHead* last = chain;
    // Stops on the last page to keep: with a limit of 4 and a chain of 6, three steps reach page
    // 4, and pages 5 and 6 are freed.
    for (uint32_t i = 1; i < limit; ++i) last = last->next;
    FreeChain(last->next);
    last->next = nullptr;
    chain->chainPages = limit;
  }
  for (std::atomic<EdgePageHead*>& slot : slots_) {
    // Set anew for each slot, since a failed exchange writes the slot's occupant into it.
    EdgePageHead* empty = nullptr;
    if (slot.compare_exchange_strong(empty, chain, std::memory_order_acq_rel)) return;
  }
  FreeChain(chain);
}

void SparePages::Release() {
  for (std::atomic<EdgePageHead*>& slot : slots_) FreeChain(slot.exchange(nullptr, std::memory_order_acq_rel));
}

uint32_t SparePages::PageCount() const {
  uint32_t pages = 0;
  for (const std::atomic<EdgePageHead*>& slot : slots_) {
    const EdgePageHead* chain = slot.load(std::memory_order_acquire);
    if (chain != nullptr) pages += chain->chainPages;
  }
  return pages;
}

void SparePages::FreeChain(EdgePageHead* chain) {
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  while (chain != nullptr) {
    // The link lies inside the page, so it is read before the page is freed.
    EdgePageHead* next = chain->next;
    manager->FreePage(chain);
    chain = next;
  }
}

// --- EdgePagePool --------------------------------------------------------------

SparePages* EdgePagePool::Stash() {
  return LeafGraphManager::HasInstance() ? LeafGraphManager::GetInstance()->GetSparePages() : nullptr;
}

EdgePagePool::~EdgePagePool() {
  Reset();
  EdgePageHead* chain = spare_;
  spare_ = nullptr;
  if (chain == nullptr) return;
  // The pool counts its pages in its own members, so the first head gets the count and page size
  // only here, for Put and the next Construct to read.
  chain->chainPages = sparePages_;
  chain->pageSize = pageSize_;
  sparePages_ = 0;
  SparePages* stash = Stash();
  if (stash != nullptr) {
    stash->Put(chain);
  } else {
    SparePages::FreeChain(chain);
  }
}

ErrorType EdgePagePool::Construct(uint32_t node_size) {
  if (node_size == 0) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  const uint32_t page_size = manager->GetPageSize();
  if (page_size <= kHeadBytes || (page_size - kHeadBytes) / node_size == 0) return kErrNoMemory;
  nodeSize_ = node_size;
  pageSize_ = page_size;
  perPage_ = (page_size - kHeadBytes) / node_size;
  // A full count with no current page sends the first allocation to a new page.
  fill_ = perPage_;
  // A pool that already has pages keeps them; taking a chain here would overwrite spare_ and lose
  // them.
  if (spare_ == nullptr && used_ == nullptr) {
    SparePages* stash = Stash();
    EdgePageHead* chain = stash != nullptr ? stash->Take() : nullptr;
    // perPage_ was worked out for the current page size, so a chain of another size cannot be
    // used.
    if (chain != nullptr && chain->pageSize != page_size) {
      SparePages::FreeChain(chain);
      chain = nullptr;
    }
    if (chain != nullptr) {
      spare_ = chain;
      sparePages_ = chain->chainPages;
    }
  }
  if (spare_ == nullptr && used_ == nullptr) {
    // The first page now, so that a pool that cannot have one fails here.
    void* page = manager->AllocPage();
    if (page == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    spare_ = static_cast<EdgePageHead*>(page);
    spare_->next = nullptr;
    sparePages_ = 1;
  }
  return kErrNone;
}

void* EdgePagePool::AllocateOnNewPage() {
  if (nodeSize_ == 0) return nullptr;
  EdgePageHead* page = spare_;
  if (page != nullptr) {
    spare_ = page->next;
    --sparePages_;
    // Kept pages are cold, and each names the next: fetch the next one, the
    // whole of it, while this one fills (its nodes are all written soon, and
    // the processor's own fetching stops at page bounds).
    if (spare_ != nullptr) {
      const unsigned char* next = reinterpret_cast<const unsigned char*>(spare_);
      for (uint32_t line = 0; line < pageSize_; line += 64) __builtin_prefetch(next + line, 1);
    }
  } else {
    page = static_cast<EdgePageHead*>(memory::MemoryManager::GetInstance()->AllocPage());
    if (page == nullptr) return nullptr;
  }
  page->next = used_;
  // The first page used stays at the tail of the used chain, and remembering it lets Reset join
  // the chains without walking them.
  if (used_ == nullptr) oldestUsed_ = page;
  used_ = page;
  current_ = page;
  ++usedPages_;
  // The node returned below is the page's first, so it is already counted.
  fill_ = 1;
  return reinterpret_cast<unsigned char*>(page) + kHeadBytes;
}

// Nodes handed out earlier become invalid, as their pages will be filled again. Used C, B, A
// before spare D become spare C, B, A, D, and sparePages_ goes from 1 to 4.
void EdgePagePool::Reset() {
  // The used pages go in front of the spare ones, without touching them.
  if (used_ != nullptr) {
    oldestUsed_->next = spare_;
    spare_ = used_;
  }
  sparePages_ += usedPages_;
  used_ = nullptr;
  oldestUsed_ = nullptr;
  usedPages_ = 0;
  current_ = nullptr;
  fill_ = perPage_;
}

}  // namespace graph
}  // namespace map
}  // namespace libqeld
