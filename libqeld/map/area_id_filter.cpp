/*
 * Holds inclusive id ranges beside one overall span that covers them. Both Set calls start from
 * Clear and rebuild span and list together, since the pass test rejects by span first and searches
 * the list only for two or more ranges.
 */
#include "libqeld/map/area_id_filter.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace map {

void AreaIdFilter::Clear() {
  lowest_ = 0;
  highest_ = 0xFFFFFFFFu;
  ranges_.Clear();
}

ErrorType AreaIdFilter::Set(uint32_t first, uint32_t last) {
  Clear();
  lowest_ = first;
  highest_ = last;
  ErrorType error_ck = ranges_.PushBack(AreaIdRange{last, first});
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType AreaIdFilter::Set(const RangeList& ranges) {
  Clear();
  if (ranges.IsEmpty()) return kErrNone;
  // Inverted bounds let the first range replace both: ranges 5-9 and 20-30 end as 5 and 30.
  lowest_ = 0xFFFFFFFFu;
  highest_ = 0;
  for (auto* node = ranges.First(); node != ranges.Zero(); node = node->next) {
    ErrorType error_ck = ranges_.PushBack(node->element);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (node->element.lowest < lowest_) lowest_ = node->element.lowest;
    if (node->element.highest > highest_) highest_ = node->element.highest;
  }
  return kErrNone;
}

bool AreaIdFilter::PassesRanges(uint32_t area_id) const {
  for (auto* node = ranges_.First(); node != ranges_.Zero(); node = node->next) {
    if (node->element.lowest <= area_id && area_id <= node->element.highest) return true;
  }
  return false;
}

}  // namespace map
}  // namespace libqeld
