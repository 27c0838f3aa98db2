// AreaIdFilter: the area filter of the text searchers - the ids of the
// subtrees of one or more areas of the hierarchy. An id passes when it lies
// between the lowest and the highest id of the filter (0 to 0xFFFFFFFF when
// cleared) and, with two or more ranges, inside one of them.
//
// Belongs to its searcher; one thread at a time.
#ifndef LIBQELD_MAP_AREA_ID_FILTER_H_
#define LIBQELD_MAP_AREA_ID_FILTER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/map/strand_edge_reader.h"

namespace libqeld {
namespace map {

class AreaIdFilter {
 public:
  using RangeList = container::List<AreaIdRange>;

  ErrorType Construct() { return ranges_.Construct(); }
  // 0 to 0xFFFFFFFF, no ranges.
  void Clear();
  // One range, [first, last].
  ErrorType Set(uint32_t first, uint32_t last);
  // The ranges of the list, the overall range widened over them; an empty
  // list leaves the filter cleared. A failing append returns its code.
  ErrorType Set(const RangeList& ranges);
  // Inline: the text searches ask it for every reference they meet.
  bool Passes(uint32_t area_id) const {
    if (area_id < lowest_ || area_id > highest_) return false;
    return ranges_.Count() <= 1 || PassesRanges(area_id);
  }
  // The filter as a list of ranges (empty when cleared).
  const RangeList& ranges() const { return ranges_; }

 private:
  // Whether one of the ranges holds `area_id`.
  bool PassesRanges(uint32_t area_id) const;

  uint32_t lowest_ = 0;
  uint32_t highest_ = 0xFFFFFFFFu;
  RangeList ranges_;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_AREA_ID_FILTER_H_
