// FilterResultMask: intersects the hits of the words of a search text. A
// text searcher offers every reference it decodes as word k (from 1); an
// item completes when every word has referenced it. Only items the first
// word referenced are tracked, so an item completes at most once per search
// for texts of two words or more; for a one-word text every offer
// completes unless the filter is told to report each item once. Hits of
// different kinds that share an id need separate filters. Keyed by id
// alone, or by id and area when told so (a street name is one item per
// area that has a street of that name).
//
// The tracked items sit in an open-addressing table (linear probing, at
// most half full, doubled as the first word adds items): a street search
// offers every reference of every word of the text, most of them for items
// the first word never named, so each offer must cost a probe or two, not
// a tree walk and a node allocation. Slot layout: the id, the area (0 when
// not keyed by area) and the word mask;
// a mask of 0 marks a free slot (a tracked item always holds bit 0). When a
// larger table is refused the table fills up to one free slot; an item that
// cannot be tracked is simply never completed.
//
// Lives on the stack of one search call; no lock.
#ifndef LIBQELD_MAP_FILTER_RESULT_MASK_H_
#define LIBQELD_MAP_FILTER_RESULT_MASK_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/map/base_search_result.h"

namespace libqeld {
namespace map {
namespace search {

class FilterResultMask {
 public:
  FilterResultMask() = default;
  ~FilterResultMask();
  FilterResultMask(const FilterResultMask&) = delete;
  FilterResultMask& operator=(const FilterResultMask&) = delete;

  // (1 << n) - 1, all 32 bits for n >= 32.
  static uint32_t FullMask(uint32_t word_count) {
    return word_count >= 32 ? 0xFFFFFFFFu : (1u << word_count) - 1u;
  }
  void SetFullMask(uint32_t mask) { fullMask_ = mask; }
  // An item is the id together with the record's area (set before the
  // first offer).
  void SetKeyedByArea(bool keyed) { keyedByArea_ = keyed; }
  // A one-word text completes each item once rather than at every offer:
  // the first word may reference an item more than once.
  void SetCompleteOnce(bool once) { completeOnce_ = once; }
  // Makes the first table; kErrNoMemory (with its line), kErrAlreadyConstructed.
  ErrorType Construct();
  // The full mask from `word_count`, then Construct.
  ErrorType SetWordCount(uint32_t word_count);
  uint32_t GetFullMask() const { return fullMask_; }
  // The items the first word has named so far.
  uint32_t Count() const { return count_; }

  // Offers `record` as referenced by word `k`; `complete` tells whether it
  // is now referenced by every word.
  ErrorType AddWordMatch(const BaseSearchResult& record, uint32_t k, bool* complete);

 private:
  struct Slot {
    uint32_t id;
    uint32_t area;
    uint32_t mask;
  };
  static constexpr uint32_t kFirstCapacity = 64;

  uint32_t Home(uint32_t id, uint32_t area) const { return ((id ^ (area * 0x85EBCA77u)) * 0x9E3779B1u) >> shift_; }
  uint32_t AreaKey(const BaseSearchResult& record) const {
    return keyedByArea_ ? static_cast<uint32_t>(record.areaId) : 0u;
  }
  // The slot of the item, or the free slot where it would go.
  Slot* Probe(uint32_t id, uint32_t area) const;
  // Doubles the table; false when the larger one is refused.
  bool Grow();

  Slot* slots_ = nullptr;
  uint32_t capacity_ = 0;  // a power of two
  uint32_t shift_ = 32;    // 32 - log2(capacity_)
  uint32_t count_ = 0;
  uint32_t fullMask_ = 0;
  bool keyedByArea_ = false;
  bool completeOnce_ = false;
};

}  // namespace search
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_FILTER_RESULT_MASK_H_
