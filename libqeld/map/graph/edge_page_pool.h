// EdgePagePool: the node allocator of a leaf graph's edge list. Like the fast
// pool it hands out equal-sized nodes from the memory manager's pages strictly
// in order and takes them back only all at once, but the pages of a graph
// that dies are not given back to the memory manager one by one: they go, as
// one chain, to a stash of spare pages (SparePages), and the next graph
// built takes a whole chain from there. A warm route search that keeps
// evicting and rebuilding leaf graphs then moves its edge storage from graph
// to graph without a page request (and its mutex) per page.
//
// Spare pages stay counted by the memory manager as handed out. The stash is
// bounded (kSlots chains of at most kMaxChainBytes each, 8 MB in all) and is emptied back
// into the memory manager whenever the leaf graph cache is cleared: on low
// memory, when a build runs out of memory before its retry, when a map goes,
// and when the leaf graph manager ends. A pool with no leaf graph manager
// around (tests that build graphs alone) gives its pages straight back.
//
// Page layout: a PageHead at the page's start (the link to the next page of
// the same chain, and in a chain's first page the chain's length and the page
// size it was made with), the nodes after it, kHeadBytes on.
//
// Threads: a pool is used by one thread at a time (its list's owner). The
// stash takes and gives chains with atomic exchanges on its slots, so graphs
// may die on any thread.
#ifndef LIBQELD_MAP_GRAPH_EDGE_PAGE_POOL_H_
#define LIBQELD_MAP_GRAPH_EDGE_PAGE_POOL_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/node_allocator.h"

namespace libqeld {
namespace map {
namespace graph {

// The first bytes of every pool page.
struct EdgePageHead {
  EdgePageHead* next;
  uint32_t chainPages;  // pages in the chain starting here (first page only)
  uint32_t pageSize;    // the memory manager's page size (first page only)
};

class SparePages {
 public:
  static constexpr uint32_t kSlots = 4;
  // A chain longer than this many bytes of pages is cut to it when stored:
  // the edge pages of a graph of the largest leaves the generator chooses
  // (4,096 nodes, every set loaded: about 1.6 MB) fit whole, so that the
  // next graph built needs no page request (and no page given back) at all.
  static constexpr uint32_t kMaxChainBytes = 2 * 1024 * 1024;

  SparePages() = default;
  SparePages(const SparePages&) = delete;
  SparePages& operator=(const SparePages&) = delete;
  ~SparePages() { Release(); }

  // A stored chain (its head) or null when none is stored.
  EdgePageHead* Take();
  // Stores the chain, cut to kMaxChainBytes; when every slot is taken the
  // chain goes back to the memory manager.
  void Put(EdgePageHead* chain);
  // Gives every stored page back to the memory manager.
  void Release();
  // Pages stored now.
  uint32_t PageCount() const;
  // Chains handed out by Take since the start.
  uint64_t GetTakeCount() const { return takes_.load(std::memory_order_relaxed); }

  // Gives a whole chain back to the memory manager.
  static void FreeChain(EdgePageHead* chain);

 private:
  std::atomic<EdgePageHead*> slots_[kSlots] = {};
  std::atomic<uint64_t> takes_{0};
};

class EdgePagePool {
 public:
  static constexpr uint32_t kHeadBytes = 16;
  static_assert(sizeof(EdgePageHead) <= kHeadBytes, "a page head fits its reserved bytes");

  EdgePagePool() = default;
  EdgePagePool(const EdgePagePool&) = delete;
  EdgePagePool& operator=(const EdgePagePool&) = delete;
  // Every page to the stash (or to the memory manager).
  ~EdgePagePool();

  // Takes a spare chain when one is stored, else a first page from the memory
  // manager. kErrArgument for a zero node size; kErrNoMemory when a node does
  // not fit a page or no page can be had.
  ErrorType Construct(uint32_t node_size);
  // The next node, or null when no further page can be had.
  void* Allocate() {
    if (fill_ < perPage_) return reinterpret_cast<unsigned char*>(current_) + kHeadBytes + size_t{fill_++} * nodeSize_;
    return AllocateOnNewPage();
  }
  // The next node Allocate would give when it lies on a page the pool holds
  // already (the current one or a spare one), else null: the memory manager
  // is never asked, so nothing is refused and no line is written.
  void* AllocateHeld() { return fill_ < perPage_ || spare_ != nullptr ? Allocate() : nullptr; }
  // Every node is gone: the pages stay and are handed out again from the
  // first.
  void Reset();

 private:
  void* AllocateOnNewPage();
  // The stash of the running leaf graph manager, or null.
  static SparePages* Stash();

  EdgePageHead* used_ = nullptr;  // pages handed out from, newest (current) first
  EdgePageHead* oldestUsed_ = nullptr;  // the last page of used_
  EdgePageHead* current_ = nullptr;
  EdgePageHead* spare_ = nullptr;  // pages kept for later nodes
  uint32_t usedPages_ = 0;
  uint32_t sparePages_ = 0;
  uint32_t nodeSize_ = 0;
  uint32_t perPage_ = 0;
  uint32_t fill_ = 0;
  uint32_t pageSize_ = 0;
};

}  // namespace graph
}  // namespace map

namespace container {

// Edge nodes of a leaf graph: freed only in bulk.
template <>
class NodeAllocator<map::graph::EdgePagePool> : public BulkNodeAllocator<map::graph::EdgePagePool> {};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_MAP_GRAPH_EDGE_PAGE_POOL_H_
