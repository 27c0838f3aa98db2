/*
 * Tracks which words of a search text each record has matched, and reports a record once its mask
 * is full. SetWordCount comes first, setting the full mask and making the table. AddWordMatch then
 * enters records on word 1 and adds bits for later words, so word 1 has to be run before the
 * others. Slots are found by id and area with linear probing; a mask of 0 marks a free one.
 */
#include "libqeld/map/filter_result_mask.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/memory/default_allocator.h"

namespace libqeld {
namespace map {
namespace search {

namespace {

// A table of `capacity` free slots, or null when refused.
template <class Slot>
Slot* NewTable(uint32_t capacity) {
  auto* slots = static_cast<Slot*>(memory::DefaultAllocator::Allocate(sizeof(Slot) * capacity));
  if (slots == nullptr) return nullptr;
  for (uint32_t i = 0; i < capacity; ++i) slots[i] = Slot{0, 0, 0};
  return slots;
}

}  // namespace

FilterResultMask::~FilterResultMask() { memory::DefaultAllocator::Free(slots_); }

ErrorType FilterResultMask::Construct() {
  if (slots_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  slots_ = NewTable<Slot>(kFirstCapacity);
  if (slots_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  capacity_ = kFirstCapacity;
  shift_ = 32 - 6;
  return kErrNone;
}

ErrorType FilterResultMask::SetWordCount(uint32_t word_count) {
  fullMask_ = FullMask(word_count);
  ErrorType error_ck = Construct();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

FilterResultMask::Slot* FilterResultMask::Probe(uint32_t id, uint32_t area) const {
  // Wrapping with `& last` needs a power of two, which doubling in Grow preserves.
  const uint32_t last = capacity_ - 1;
  for (uint32_t i = Home(id, area);; i = (i + 1) & last) {
    Slot* slot = &slots_[i];
    if (slot->mask == 0 || (slot->id == id && slot->area == area)) return slot;
  }
}

bool FilterResultMask::Grow() {
  const uint32_t capacity = capacity_ * 2;
  if (capacity == 0) return false;
  Slot* slots = NewTable<Slot>(capacity);
  if (slots == nullptr) return false;
  Slot* old = slots_;
  const uint32_t old_capacity = capacity_;
  // Switched before the loop, because Probe searches the members and must find places in the new
  // table.
  slots_ = slots;
  capacity_ = capacity;
  --shift_;
  for (uint32_t i = 0; i < old_capacity; ++i) {
    if (old[i].mask != 0) *Probe(old[i].id, old[i].area) = old[i];
  }
  memory::DefaultAllocator::Free(old);
  return true;
}

ErrorType FilterResultMask::AddWordMatch(const BaseSearchResult& record, uint32_t k, bool* complete) {
  *complete = false;
  // One-word texts need the table only to suppress repeats; otherwise each match is complete at
  // once.
  const bool once = fullMask_ == 1 && completeOnce_;
  if (fullMask_ == 1 && !once) {
    *complete = true;
    return kErrNone;
  }
  if (slots_ == nullptr) return kErrNone;  // nothing can be tracked
  const uint32_t area = AreaKey(record);
  if (k == 1) {
    Slot* slot = Probe(record.id, area);
    if (slot->mask != 0) {
      if (!once) slot->mask = 1;  // named again by the first word: as new
      return kErrNone;
    }
    // At most half full; a refused larger table leaves one slot free, so
    // probes always end.
    if (2 * (count_ + 1) > capacity_ && Grow()) slot = Probe(record.id, area);
    if (count_ + 1 >= capacity_) {
      // Untracked: a one-word text still reports it, perhaps again.
      *complete = once;
      return kErrNone;
    }
    *slot = Slot{record.id, area, 1};
    ++count_;
    *complete = once;
    return kErrNone;
  }
  Slot* slot = Probe(record.id, area);
  // Skips records that word 1 did not enter, and finished ones, so they are not reported twice.
  if (slot->mask == 0 || slot->mask == fullMask_) return kErrNone;
  // With a full mask of 7, word 2 turns 1 into 3 and word 3 completes it.
  if (k <= 32) slot->mask |= 1u << (k - 1);
  *complete = slot->mask == fullMask_;
  return kErrNone;
}

}  // namespace search
}  // namespace map
}  // namespace libqeld
