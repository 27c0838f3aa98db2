// HeapHoard: takes every byte the memory manager's general-heap share will
// still give (in halving block sizes), or all but a given budget of heap
// bytes and pages, and gives it all back when destroyed or on Return, so a
// test can see how code behaves when the budget refuses it.
//
//   {
//     HeapHoard hoard(manager());
//     EXPECT_EQ(kErrNoMemory, map.Insert(1, 1));
//   }
//
// The manager's refusals write their error lines while the hoard fills.
#ifndef TESTS_LIBQELD_MEMORY_HEAP_HOARD_H_
#define TESTS_LIBQELD_MEMORY_HEAP_HOARD_H_

#include <cstddef>
#include <utility>
#include <vector>

#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace memory {
namespace testing {

class HeapHoard {
 public:
  explicit HeapHoard(MemoryManager* manager) : manager_(manager) {
    for (size_t size = 65536; size > 0; size /= 2) {
      while (void* block = manager_->Alloc(size)) blocks_.emplace_back(block, size);
    }
  }
  // `pages` that leaves the page pool alone.
  static constexpr size_t kEveryPage = ~size_t{0};

  // Leaves about `heap_bytes` of the general heap (the smallest hoarded
  // blocks given back first, never more than that) and `pages` pages of the
  // page pool (when it has them) to whatever runs next.
  HeapHoard(MemoryManager* manager, size_t heap_bytes, size_t pages) : HeapHoard(manager) {
    size_t freed = 0;
    while (!blocks_.empty() && freed + blocks_.back().second <= heap_bytes) {
      freed += blocks_.back().second;
      manager_->Free(blocks_.back().first);
      blocks_.pop_back();
    }
    if (pages == kEveryPage) return;
    for (void* page = manager_->AllocPage(); page != nullptr; page = manager_->AllocPage()) pages_.push_back(page);
    for (; pages > 0 && !pages_.empty(); --pages) {
      manager_->FreePage(pages_.back());
      pages_.pop_back();
    }
  }
  ~HeapHoard() { Return(); }
  HeapHoard(const HeapHoard&) = delete;
  HeapHoard& operator=(const HeapHoard&) = delete;

  void Return() {
    for (const auto& block : blocks_) manager_->Free(block.first);
    blocks_.clear();
    for (void* page : pages_) manager_->FreePage(page);
    pages_.clear();
  }

 private:
  MemoryManager* manager_;
  std::vector<std::pair<void*, size_t>> blocks_;  // block, size
  std::vector<void*> pages_;
};

}  // namespace testing
}  // namespace memory
}  // namespace libqeld

#endif  // TESTS_LIBQELD_MEMORY_HEAP_HOARD_H_
