// HeapHoard: takes every byte the memory manager's general-heap share will
// still give (in halving block sizes) and gives it all back when destroyed or
// on Return, so a test can see how code behaves when the budget refuses it.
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
#include <vector>

#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace memory {
namespace testing {

class HeapHoard {
 public:
  explicit HeapHoard(MemoryManager* manager) : manager_(manager) {
    for (size_t size = 65536; size > 0; size /= 2) {
      while (void* block = manager_->Alloc(size)) blocks_.push_back(block);
    }
  }
  ~HeapHoard() { Return(); }
  HeapHoard(const HeapHoard&) = delete;
  HeapHoard& operator=(const HeapHoard&) = delete;

  void Return() {
    for (void* block : blocks_) manager_->Free(block);
    blocks_.clear();
  }

 private:
  MemoryManager* manager_;
  std::vector<void*> blocks_;
};

}  // namespace testing
}  // namespace memory
}  // namespace libqeld

#endif  // TESTS_LIBQELD_MEMORY_HEAP_HOARD_H_
