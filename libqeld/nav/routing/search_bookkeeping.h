// The bookkeeping of one bidirectional route search (HNR): per front a queue
// of tentatively reached nodes ordered by weight and a map of every node
// reached with the way it was reached; the stall-on-demand work list; the
// elements of a path while its shortcuts are unpacked. Templates on the
// search's weight type W: uint32_t (no avoidance) or uint64_t (avoided
// roads' weight in the upper 32 bits).
//
// SearchQueue is a 1-based binary min-heap of entry pointers. Equal keys do
// not move up; sifting down moves an entry below an equal child and prefers
// the right child between equal children. Entries come from a fast pool
// (pages of the memory manager) and stay until the queue goes, so an entry
// a popped node still points at stays readable. Every allocation is
// checked: a refused one is kErrNoMemory and leaves the queue as it was
// (a grown slot array, which it keeps, aside).
//
// Owned by the search's stack frame; one thread.
#ifndef LIBQELD_NAV_ROUTING_SEARCH_BOOKKEEPING_H_
#define LIBQELD_NAV_ROUTING_SEARCH_BOOKKEEPING_H_

#include <cstdint>
#include <new>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/container/map.h"
#include "libqeld/map/node_id.h"
#include "libqeld/memory/fast_pool_allocator.h"
#include "libqeld/memory/memory_manager.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace nav {
namespace routing {

// K: the state an entry stands for (a node for the route search, a node
// with its last road elements for the route patch).
template <class W, class K = map::NodeId>
struct SearchQueueEntry : public libcommon::base::Base<> {
  W key = 0;
  K node;
  int32_t index = 0;
};

// Visited-node flag word.
struct VisitedFlags {
  static constexpr uint32_t kLevelMask = 0x000F;
  static constexpr uint32_t kShortcutLevelMask = 0x00F0;
  static constexpr uint32_t kShortcutLevelShift = 4;
  static constexpr uint32_t kMaxLevelMask = 0x0F00;
  static constexpr uint32_t kMaxLevelShift = 8;
  static constexpr uint32_t kStalled = 0x1000;
  static constexpr uint32_t kReversed = 0x2000;
  static constexpr uint32_t kClosed = 0x4000;
  static constexpr uint32_t kRestricted = 0x8000;
  static constexpr uint32_t kInitial = 0x0FFF;
  static constexpr uint32_t kNoIndices = 0xFFFFFFFFu;
};

// Hash function of the lookup index below over node ids.
struct NodeIdHash {
  static uint64_t Of(const map::NodeId& node) { return node.GetValue(); }
};

// An open-addressing index from keys to values stored in an ordered map,
// kept beside the map so that the search's lookups need not walk the tree
// (the map stays what holds the values, their order and their count). It
// never fails a search: when it cannot grow it switches itself off and Find
// says so, and the caller asks the map. Keys are added once each.
template <class K, class V, class Hash>
class PointerIndex {
 public:
  PointerIndex() = default;
  ~PointerIndex() {
    if (slots_ != nullptr) memory::MemoryManager::GetInstance()->Free(slots_);
  }
  PointerIndex(const PointerIndex&) = delete;
  PointerIndex& operator=(const PointerIndex&) = delete;

  // The value of `key` (null: not added); `*usable` false when the index is
  // off and the map must answer.
  V* Find(const K& key, bool* usable) const {
    *usable = !off_;
    if (off_ || slots_ == nullptr) return nullptr;
    for (uint32_t i = SlotOf(key);; i = (i + 1) & mask_) {
      if (slots_[i].value == nullptr) return nullptr;
      if (slots_[i].key == key) return slots_[i].value;
    }
  }
  // From now on Find says the map must answer (and Add keeps nothing).
  void SwitchOff() { off_ = true; }
  void Add(const K& key, V* value) {
    if (!TryAdd(key, value)) off_ = true;
  }
  // Add that leaves the index on when it cannot grow: false, and the index
  // holds what it held (a switched-off index keeps nothing and says true).
  bool TryAdd(const K& key, V* value) {
    if (off_) return true;
    if ((count_ + 1) * 2 > Capacity() && !Grow()) return false;
    uint32_t i = SlotOf(key);
    while (slots_[i].value != nullptr) i = (i + 1) & mask_;
    slots_[i].key = key;
    slots_[i].value = value;
    ++count_;
    return true;
  }
  // Calls f(key, value) for every key added, in no particular order, while
  // it returns true; false when one call did.
  template <class F>
  bool ForEach(F f) const {
    for (uint32_t i = 0; i < Capacity(); ++i) {
      if (slots_[i].value != nullptr && !f(slots_[i].key, slots_[i].value)) return false;
    }
    return true;
  }

 private:
  // A search that settles a few hundred nodes reaches a few thousand: a
  // small first table, doubled as it fills, stays in the cache.
  static constexpr uint32_t kInitialBits = 9;
  struct Slot {
    K key;
    V* value;
  };

  uint32_t Capacity() const { return slots_ == nullptr ? 0 : mask_ + 1; }
  uint32_t SlotOf(const K& key) const {
    return static_cast<uint32_t>((Hash::Of(key) * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
  }
  bool Grow() {
    const uint32_t bits = slots_ == nullptr ? kInitialBits : bits_ + 1;
    if (bits > 30) return false;
    const uint32_t capacity = 1u << bits;
    void* block = memory::MemoryManager::GetInstance()->Alloc(sizeof(Slot) * capacity);
    if (block == nullptr) return false;
    Slot* old = slots_;
    const uint32_t old_capacity = Capacity();
    slots_ = static_cast<Slot*>(block);
    for (uint32_t i = 0; i < capacity; ++i) slots_[i].value = nullptr;
    bits_ = bits;
    mask_ = capacity - 1;
    count_ = 0;
    for (uint32_t i = 0; i < old_capacity; ++i) {
      if (old[i].value == nullptr) continue;
      uint32_t j = SlotOf(old[i].key);
      while (slots_[j].value != nullptr) j = (j + 1) & mask_;
      slots_[j] = old[i];
      ++count_;
    }
    if (old != nullptr) memory::MemoryManager::GetInstance()->Free(old);
    return true;
  }

  Slot* slots_ = nullptr;
  uint32_t bits_ = 0;
  uint32_t mask_ = 0;
  uint32_t count_ = 0;
  bool off_ = false;
};

template <class W>
struct VisitedNode {
  map::NodeId node;
  VisitedNode* parent = nullptr;
  uint32_t edgeIndices = VisitedFlags::kNoIndices;  // low: arrival edge here; high: at the parent
  uint32_t flags = VisitedFlags::kInitial;
  SearchQueueEntry<W>* queueEntry = nullptr;
  W weight = 0;
  W stallWeight = static_cast<W>(~W{0});

  bool IsZeroNode() const { return parent == this; }
  bool IsSettled() const { return queueEntry == nullptr; }
  bool IsStalled() const { return (flags & VisitedFlags::kStalled) != 0; }
  uint16_t LowIndex() const { return static_cast<uint16_t>(edgeIndices & 0xFFFF); }
  uint16_t HighIndex() const { return static_cast<uint16_t>(edgeIndices >> 16); }
  uint32_t Level() const { return flags & VisitedFlags::kLevelMask; }
  uint32_t MaxLevel() const { return (flags & VisitedFlags::kMaxLevelMask) >> VisitedFlags::kMaxLevelShift; }
  void SetMaxLevel(uint32_t level) {
    flags = (flags & ~VisitedFlags::kMaxLevelMask) | ((level & 0xF) << VisitedFlags::kMaxLevelShift);
  }
  void Unstall() {
    stallWeight = static_cast<W>(~W{0});
    flags &= ~VisitedFlags::kStalled;
  }
  // A new label of weight w. The stall weight is the weight of a real path
  // to the node, so a label that reaches it is the node's true distance as
  // far as the search can know: such a node must be expanded again, or a
  // shortest path through it (another one of equal weight runs over an edge
  // the search does not relax there) is lost.
  void ReachedWith(W w) {
    if (IsStalled() && w <= stallWeight) Unstall();
  }
};

// Every node one front has reached, by NodeId. The records come from a
// fast pool (pages of the memory manager, kept until the search ends, so a
// record's address is stable: parents point at them) and are found through
// a PointerIndex. When the index cannot grow, an ordered map of record
// pointers on a fast pool takes over every lookup from then on (the index's
// records are moved into it first).
template <class W>
class VisitedNodeMap {
 public:
  VisitedNodeMap() = default;
  VisitedNodeMap(const VisitedNodeMap&) = delete;
  VisitedNodeMap& operator=(const VisitedNodeMap&) = delete;

  ErrorType Construct() {
    const ErrorType error_ck = records_.Construct(sizeof(VisitedNode<W>));
    return error_ck != kErrNone ? error_ck : fallback_.Construct();
  }
  uint32_t Count() const { return count_; }
  VisitedNode<W>* FindNode(const map::NodeId& node) {
    bool usable = false;
    VisitedNode<W>* indexed = index_.Find(node, &usable);
    if (usable) return indexed;
    auto* found = fallback_.Find(node);
    return found == nullptr ? nullptr : found->value;
  }
  // Stores `value` under its node, which is not stored yet; the stored
  // value, or null (kErrNoMemory, and the map as it was).
  ErrorType InsertNode(const VisitedNode<W>& value, VisitedNode<W>** out) {
    *out = nullptr;
    void* block = records_.Allocate();
    if (block == nullptr) return kErrNoMemory;
    VisitedNode<W>* stored = new (block) VisitedNode<W>(value);
    bool usable = false;
    index_.Find(value.node, &usable);
    if (usable && !index_.TryAdd(value.node, stored)) {
      const ErrorType error_ck = MoveToFallback();
      if (error_ck != kErrNone) return error_ck;
      usable = false;
    }
    if (!usable) {
      const ErrorType error_ck = fallback_.Insert(value.node, stored);
      if (error_ck != kErrNone) return error_ck;
    }
    ++count_;
    *out = stored;
    return kErrNone;
  }

 private:
  using Fallback =
      container::Map<map::NodeId, VisitedNode<W>*, container::compare::Less, memory::FastPoolAllocator>;

  // Every indexed record into the ordered map, which answers from then on;
  // kErrNoMemory with the map emptied and the index still answering.
  ErrorType MoveToFallback() {
    ErrorType error_ck = kErrNone;
    index_.ForEach([this, &error_ck](const map::NodeId& key, VisitedNode<W>* record) {
      error_ck = fallback_.Insert(key, record);
      return error_ck == kErrNone;
    });
    if (error_ck != kErrNone) {
      fallback_.MakeEmpty();
      return error_ck;
    }
    index_.SwitchOff();
    return kErrNone;
  }

  memory::FastPoolAllocator records_;
  PointerIndex<map::NodeId, VisitedNode<W>, NodeIdHash> index_;
  Fallback fallback_;
  uint32_t count_ = 0;
};

template <class W, class K = map::NodeId>
class SearchQueue {
 public:
  using Entry = SearchQueueEntry<W, K>;
  static constexpr int32_t kInitialCapacity = 1025;

  SearchQueue() = default;
  ~SearchQueue() {
    if (entries_ != nullptr) memory::MemoryManager::GetInstance()->Free(entries_);
  }
  SearchQueue(const SearchQueue&) = delete;
  SearchQueue& operator=(const SearchQueue&) = delete;

  ErrorType Construct() {
    ErrorType error_ck = pool_.Construct(sizeof(Entry));
    if (error_ck != kErrNone) return error_ck;
    entries_ = Allocate(kInitialCapacity);
    if (entries_ == nullptr) return kErrNoMemory;
    capacity_ = kInitialCapacity;
    return kErrNone;
  }

  ErrorType Push(W key, const K& node, Entry** out) {
    *out = nullptr;
    const int32_t slot = count_ + 1;
    if (slot == capacity_) {
      const int32_t grown = slot + slot / 2 + 1;
      Entry** bigger = Allocate(grown);
      if (bigger == nullptr) return kErrNoMemory;
      for (int32_t i = 0; i < capacity_; ++i) bigger[i] = entries_[i];
      memory::MemoryManager::GetInstance()->Free(entries_);
      entries_ = bigger;
      capacity_ = grown;
    }
    void* block = pool_.Allocate();
    if (block == nullptr) return kErrNoMemory;
    Entry* entry = new (block) Entry();
    entry->key = key;
    entry->node = node;
    count_ = slot;
    entries_[slot] = entry;
    entry->index = slot;
    SiftUp(slot);
    *out = entry;
    return kErrNone;
  }

  Entry* Top() const { return count_ == 0 ? nullptr : entries_[1]; }

  void Pop() {
    if (count_ == 0) return;
    Entry* top = entries_[1];
    Entry* last = entries_[count_];
    entries_[1] = last;
    last->index = 1;
    entries_[count_] = top;
    top->index = count_;
    --count_;
    if (count_ > 0) SiftDown(1);
  }

  void DecreaseKey(Entry* entry, W key) {
    entry->key = key;
    SiftUp(entry->index);
  }

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  bool IsEmpty() const { return count_ == 0; }

 private:
  static Entry** Allocate(int32_t capacity) {
    void* block = memory::MemoryManager::GetInstance()->Alloc(sizeof(Entry*) * static_cast<size_t>(capacity));
    if (block == nullptr) return nullptr;
    Entry** entries = static_cast<Entry**>(block);
    for (int32_t i = 0; i < capacity; ++i) entries[i] = nullptr;
    return entries;
  }
  void Swap(int32_t a, int32_t b) {
    Entry* t = entries_[a];
    entries_[a] = entries_[b];
    entries_[b] = t;
    entries_[a]->index = a;
    entries_[b]->index = b;
  }
  void SiftUp(int32_t i) {
    while (i > 1 && entries_[i / 2]->key > entries_[i]->key) {
      Swap(i, i / 2);
      i /= 2;
    }
  }
  void SiftDown(int32_t i) {
    for (;;) {
      int32_t choice = i;
      const int32_t left = 2 * i;
      const int32_t right = left + 1;
      if (left <= count_ && entries_[choice]->key >= entries_[left]->key) choice = left;
      if (right <= count_ && entries_[choice]->key >= entries_[right]->key) choice = right;
      if (choice == i) return;
      Swap(i, choice);
      i = choice;
    }
  }

  memory::FastPoolAllocator pool_;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  Entry** entries_ = nullptr;
};

template <class W>
struct StallOnDemandStackElem {
  map::NodeId node;
  W weight = 0;
};

// First in, first out, despite its name: the stall-on-demand work list in
// one block of the memory manager, used again from its start whenever the
// list runs empty, and moved to a block half as large again when it is full
// (a refused block is kErrNoMemory and leaves the list as it was).
template <class W>
class StallOnDemandStack {
 public:
  using Elem = StallOnDemandStackElem<W>;

  StallOnDemandStack() = default;
  ~StallOnDemandStack() {
    if (elems_ != nullptr) memory::MemoryManager::GetInstance()->Free(elems_);
  }
  StallOnDemandStack(const StallOnDemandStack&) = delete;
  StallOnDemandStack& operator=(const StallOnDemandStack&) = delete;

  ErrorType Construct() { return kErrNone; }
  ErrorType PushBack(const Elem& elem) {
    if (end_ == capacity_) {
      const uint32_t count = end_ - head_;
      const uint32_t capacity = head_ > capacity_ / 2 ? capacity_ : capacity_ + capacity_ / 2 + kFirstCapacity;
      Elem* block = elems_;
      if (capacity != capacity_) {
        block = static_cast<Elem*>(memory::MemoryManager::GetInstance()->Alloc(sizeof(Elem) * capacity));
        if (block == nullptr) return kErrNoMemory;
      }
      for (uint32_t i = 0; i < count; ++i) block[i] = elems_[head_ + i];
      if (block != elems_ && elems_ != nullptr) memory::MemoryManager::GetInstance()->Free(elems_);
      elems_ = block;
      capacity_ = capacity;
      head_ = 0;
      end_ = count;
    }
    elems_[end_++] = elem;
    return kErrNone;
  }
  bool IsEmpty() const { return head_ == end_; }
  uint32_t Count() const { return end_ - head_; }
  // The oldest element; the list must not be empty.
  const Elem& Front() const { return elems_[head_]; }
  void PopFront() {
    if (++head_ == end_) Clear();
  }
  void Clear() { head_ = end_ = 0; }

 private:
  static constexpr uint32_t kFirstCapacity = 64;

  Elem* elems_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t head_ = 0;
  uint32_t end_ = 0;
};

struct DecompressElement {
  map::NodeId node;
  uint16_t edgeIndex = 0xFFFF;
  uint8_t level = 0;
  uint8_t shortcutLevel = 0;
  uint8_t forward = 0;
};
using DecompressElementList =
    container::List<DecompressElement, container::compare::Less, memory::FastPoolAllocator, false>;

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_ROUTING_SEARCH_BOOKKEEPING_H_
