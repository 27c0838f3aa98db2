// PriorityQueue: the engine's min-heap. The Huffman codebook builder takes
// the two lightest weights from it, the priority task queue runs the task
// with the smallest priority value first, and the search engine sorts its
// results with it.
//
// The heap is a complete binary tree of positions: the entry at position n
// (1 for the root, 2n and 2n + 1 for the children of n) exists exactly for n
// from 1 to the count. Order is restored by moving entries along one
// root-to-leaf path into a hole. Entries are stored in one of two layouts,
// each holding at every count no more memory than a node per entry (key,
// value and three links) would, so growing never needs a copy of what is
// there:
// - Levels, for small entries that copy as bytes on the general heap (twice
//   the entry fits in such a node): level k is an array of the 2^k
//   positions 2^k to 2^(k+1) - 1, taken when position 2^k is and given back
//   when it is left. A sift reads the two children side by side and asks for
//   the grandchildren before it compares.
// - Sibling blocks, for any other entry or allocator (a pool hands out one
//   size only): the root lives in the queue itself; block m holds the two
//   children of position m (positions 2m and 2m + 1) and links to its parent
//   block (block m / 2, null for block 1) and to blocks 2m and 2m + 1. Block
//   m is reached from block 1 by the bits of m after its highest set bit (0
//   the first child, 1 the second). A block is made when position 2m is
//   taken and given back when it is left, and is smaller than two
//   single-entry nodes; blocks never move in memory.
//
// Ties follow one exact rule, on which the codebooks' code trees depend:
// between two children the left is taken only when its key is strictly
// smaller than the right's (equal keys take the right child), and a key moves
// only past a strictly greater one. Among equal keys no order is promised.
//
// Threads: with MutexLock each public operation holds the queue's mutex; with
// NoLock the owner serialises use. Top and Pop are separate calls: callers
// that share the queue use Pop(key, value), which reads and removes the root
// under one lock.
#ifndef LIBQELD_CONTAINER_PQUEUE_H_
#define LIBQELD_CONTAINER_PQUEUE_H_

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "libqeld/base/error_type.h"
#include "libqeld/container/compare.h"
#include "libqeld/container/node_container.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/memory/default_allocator.h"
#include "libqeld/threading/lockable.h"
#include "libqeld/threading/locking.h"

namespace libqeld {
namespace container {

template <class Key, class Value, class Compare = compare::Less,
          class Allocator = memory::DefaultAllocator, class Lock = threading::NoLock>
class PriorityQueue : public NodeContainer<Allocator, Lock> {
 public:
  struct Entry {
    Key key;
    Value value;
  };
  // What one entry cost when each had a node of its own (key, value and
  // three links): the measure neither layout may exceed.
  struct SingleEntryNode {
    Key key;
    Value value;
    void* links[3];
  };
  // The array layout: the general heap (arrays of any size) and small
  // entries that copy as bytes.
  static constexpr bool kLevels = std::is_same<Allocator, memory::DefaultAllocator>::value &&
                                  std::is_trivially_copyable<Entry>::value &&
                                  std::is_trivially_destructible<Entry>::value &&
                                  2 * sizeof(Entry) <= sizeof(SingleEntryNode);
  // The entries at positions 2m and 2m + 1 for block m; only entry[0] is in
  // use while the count is 2m.
  struct Block {
    Entry entry[2];
    Block* child[2] = {nullptr, nullptr};
    Block* parent = nullptr;
  };

  PriorityQueue() = default;
  PriorityQueue(const PriorityQueue&) = delete;
  PriorityQueue& operator=(const PriorityQueue&) = delete;
  ~PriorityQueue() override {
    if constexpr (kLevels) {
      for (Entry* level : levels_) Allocator::Free(level);
    } else {
      FreeBlocks(first_);
    }
  }

  ErrorType Construct() override {
    ErrorType error_ck = this->ConstructNodes(sizeof(Block));
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // kErrNoMemory (error line, queue unchanged) when the new block or level
  // array cannot be had.
  ErrorType Push(const Key& key, const Value& value) {
    typename threading::Lockable<Lock>::Guard hold(*this);
    if constexpr (kLevels) return PushToLevels(key, value);
    const uint32_t position = static_cast<uint32_t>(count_) + 1;
    if (position == 1) {
      root_.key = key;
      root_.value = value;
      count_ = 1;
      return kErrNone;
    }
    const uint32_t index = position >> 1;
    Block* block;
    if ((position & 1) == 0) {
      void* memory = this->nodes_.Allocate();
      if (memory == nullptr) {
        QELD_ERROR_LINE(kErrNoMemory);
        return kErrNoMemory;
      }
      block = new (memory) Block();
      if (index == 1) {
        first_ = block;
      } else {
        // An odd block is the second child of the last block's parent.
        Block* parent = (index & 1) != 0 ? last_->parent : BlockAt(index >> 1);
        parent->child[index & 1] = block;
        block->parent = parent;
      }
      last_ = block;
    } else {
      block = last_;
    }
    ++count_;
    // The hole climbs while the new key is strictly smaller than its parent.
    Entry* hole = &block->entry[position & 1];
    uint32_t at = position;
    while (at > 1) {
      const uint32_t up = at >> 1;
      Entry* parent = up == 1 ? &root_ : &block->parent->entry[up & 1];
      if (!Compare::IsLess(key, parent->key)) break;
      *hole = std::move(*parent);
      hole = parent;
      if (up != 1) block = block->parent;
      at = up;
    }
    hole->key = key;
    hole->value = value;
    return kErrNone;
  }

  // The root's key and value; false (outputs untouched) when empty. Either
  // output may be null.
  bool Top(Key* key, Value* value) {
    typename threading::Lockable<Lock>::Guard hold(*this);
    return ReadRoot(key, value);
  }

  // Removes the root; nothing when empty.
  void Pop() {
    typename threading::Lockable<Lock>::Guard hold(*this);
    RemoveRoot();
  }

  // Reads and removes the root under one lock; false when empty.
  bool Pop(Key* key, Value* value) {
    typename threading::Lockable<Lock>::Guard hold(*this);
    if (!ReadRoot(key, value)) return false;
    RemoveRoot();
    return true;
  }

  int32_t Count() {
    typename threading::Lockable<Lock>::Guard hold(*this);
    return count_;
  }

 private:
  bool ReadRoot(Key* key, Value* value) const {
    if (count_ == 0) return false;
    const Entry& root = kLevels ? levels_[0][0] : root_;
    if (key != nullptr) *key = root.key;
    if (value != nullptr) *value = root.value;
    return true;
  }

  static uint32_t LevelOf(uint32_t position) { return 31u - static_cast<uint32_t>(__builtin_clz(position)); }
  Entry* EntryAt(uint32_t position) const {
    const uint32_t level = LevelOf(position);
    return levels_[level] + (position - (1u << level));
  }

  ErrorType PushToLevels(const Key& key, const Value& value) {
    const uint32_t position = static_cast<uint32_t>(count_) + 1;
    const uint32_t level = LevelOf(position);
    if (position == (1u << level)) {
      // The first entry of a level brings the level's array; a size beyond
      // 32 bits is refused like any other.
      const uint64_t bytes = static_cast<uint64_t>(sizeof(Entry)) << level;
      void* memory = bytes <= kMaxLevelBytes ? Allocator::Allocate(static_cast<size_t>(bytes)) : nullptr;
      if (memory == nullptr) {
        QELD_ERROR_LINE(kErrNoMemory);
        return kErrNoMemory;
      }
      levels_[level] = static_cast<Entry*>(memory);
    }
    ++count_;
    // The hole climbs while the new key is strictly smaller than its parent.
    uint32_t at = position;
    while (at > 1) {
      const Entry* parent = EntryAt(at >> 1);
      if (!Compare::IsLess(key, parent->key)) break;
      new (EntryAt(at)) Entry(*parent);
      at >>= 1;
    }
    new (EntryAt(at)) Entry{key, value};
    return kErrNone;
  }

  // RemoveRoot for the array layout.
  void RemoveFromLevels() {
    const uint32_t last = static_cast<uint32_t>(count_);
    const uint32_t last_level = LevelOf(last);
    const Entry moving = *EntryAt(last);
    if (last == (1u << last_level)) {
      Allocator::Free(levels_[last_level]);
      levels_[last_level] = nullptr;
    }
    const uint32_t count = last - 1;
    count_ = static_cast<int32_t>(count);
    if (count == 0) return;
    Entry* hole = levels_[0];
    uint32_t level = 0;
    uint32_t offset = 0;  // of the hole within its level
    for (uint32_t at = 1; 2 * at <= count; ++level) {
      Entry* children = levels_[level + 1] + 2 * offset;
      // The grandchildren are one line further down: asked for before the
      // comparison, so the path's loads overlap.
      if (level + 2 < kMaxLevels && levels_[level + 2] != nullptr) __builtin_prefetch(levels_[level + 2] + 4 * offset);
      uint32_t pick = 0;
      if (2 * at + 1 <= count && !Compare::IsLess(children[0].key, children[1].key)) pick = 1;
      if (!Compare::IsLess(children[pick].key, moving.key)) break;
      *hole = children[pick];
      hole = &children[pick];
      at = 2 * at + pick;
      offset = 2 * offset + pick;
    }
    *hole = moving;
  }

  // Block `index` (1 to count / 2).
  Block* BlockAt(uint32_t index) const {
    Block* block = first_;
    for (uint32_t bit = (1u << LevelOf(index)) >> 1; bit != 0; bit >>= 1) {
      block = block->child[(index & bit) != 0 ? 1 : 0];
    }
    return block;
  }

  // The last entry moves into the root's hole and sinks: the child to compare
  // with is the first only when strictly smaller than the second (a single
  // child is the one taken), and the entry moves past it only when the child
  // is strictly smaller.
  void RemoveRoot() {
    if (count_ == 0) return;
    if constexpr (kLevels) {
      RemoveFromLevels();
      return;
    }
    const uint32_t last = static_cast<uint32_t>(count_);
    if (last == 1) {
      root_ = Entry();  // a vacated entry keeps nothing alive
      count_ = 0;
      return;
    }
    Block* last_block = last_;
    Entry moving = std::move(last_block->entry[last & 1]);
    if ((last & 1) != 0) {
      last_block->entry[1] = Entry();
    } else {
      // The new last position is in the block before: the first sibling of
      // an odd block, else found from block 1.
      const uint32_t index = last >> 1;
      if (index == 1) {
        last_ = nullptr;
      } else {
        last_ = (index & 1) != 0 ? last_block->parent->child[0] : BlockAt(index - 1);
      }
      if (last_block->parent != nullptr) {
        last_block->parent->child[(last >> 1) & 1] = nullptr;
      } else {
        first_ = nullptr;
      }
      FreeBlock(last_block);
    }
    const uint32_t count = last - 1;
    count_ = static_cast<int32_t>(count);
    Entry* hole = &root_;
    Block* children = first_;
    // No block is asked for ahead: the queues kept in blocks (a codebook's
    // weights, queued tasks) are small enough to stay in cache, where asking
    // costs more than it saves.
    for (uint32_t at = 1; 2 * at <= count;) {
      uint32_t pick = 0;
      if (2 * at + 1 <= count && !Compare::IsLess(children->entry[0].key, children->entry[1].key)) pick = 1;
      Entry* child = &children->entry[pick];
      if (!Compare::IsLess(child->key, moving.key)) break;
      *hole = std::move(*child);
      hole = child;
      at = 2 * at + pick;
      children = children->child[pick];
    }
    *hole = std::move(moving);
  }

  void FreeBlock(Block* block) {
    block->~Block();
    this->nodes_.Free(block);
  }

  // Depth is logarithmic in the count.
  void FreeBlocks(Block* block) {
    if (block == nullptr) return;
    FreeBlocks(block->child[0]);
    FreeBlocks(block->child[1]);
    FreeBlock(block);
  }

  static constexpr uint32_t kMaxLevels = 32;
  static constexpr uint64_t kMaxLevelBytes = 0x7fffffffu;

  // Block layout: the root, block 1, and the block that holds the last
  // position (block count / 2; null below a count of 2).
  Entry root_ = Entry();
  Block* first_ = nullptr;
  Block* last_ = nullptr;
  // Array layout: level k holds positions 2^k to 2^(k+1) - 1, present while
  // the count reaches 2^k.
  Entry* levels_[kLevels ? kMaxLevels : 1] = {};
  int32_t count_ = 0;
};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_PQUEUE_H_
