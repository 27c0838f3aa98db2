// FilterResultMask: intersects the hits of the words of a search text. A
// text searcher offers every reference it decodes as word k (from 1); an
// item completes when every word has referenced it. Only items the first
// word referenced are tracked, so an item completes at most once per search
// for texts of two words or more; for a one-word text every offer
// completes. Hits of different kinds that share an id need separate
// filters. Keyed by id alone.
//
// Lives on the stack of one search call; no lock.
#ifndef LIBQELD_MAP_FILTER_RESULT_MASK_H_
#define LIBQELD_MAP_FILTER_RESULT_MASK_H_

#include <cstdint>

#include "libqeld/container/map.h"
#include "libqeld/map/base_search_result.h"

namespace libqeld {
namespace map {
namespace search {

struct FilterEntry {
  BaseSearchResult record;
  uint32_t mask = 0;
};

class FilterResultMask : public container::Map<uint32_t, FilterEntry> {
 public:
  FilterResultMask() = default;
  ~FilterResultMask() override = default;

  // (1 << n) - 1, all 32 bits for n >= 32.
  static uint32_t FullMask(uint32_t word_count) {
    return word_count >= 32 ? 0xFFFFFFFFu : (1u << word_count) - 1u;
  }
  void SetFullMask(uint32_t mask) { fullMask_ = mask; }
  // The full mask from `word_count`, then Construct.
  ErrorType SetWordCount(uint32_t word_count);
  uint32_t GetFullMask() const { return fullMask_; }

  // Offers `record` as referenced by word `k`; `complete` tells whether it
  // is now referenced by every word.
  ErrorType AddWordMatch(const BaseSearchResult& record, uint32_t k, bool* complete);

 private:
  uint32_t fullMask_ = 0;
};

}  // namespace search
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_FILTER_RESULT_MASK_H_
