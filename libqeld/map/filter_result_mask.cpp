#include "libqeld/map/filter_result_mask.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace map {
namespace search {

ErrorType FilterResultMask::SetWordCount(uint32_t word_count) {
  fullMask_ = FullMask(word_count);
  ErrorType error_ck = Construct();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType FilterResultMask::AddWordMatch(const BaseSearchResult& record, uint32_t k, bool* complete) {
  *complete = false;
  if (fullMask_ == 1) {
    *complete = true;
    return kErrNone;
  }
  if (k == 1) {
    FilterEntry entry;
    entry.record = record;
    entry.mask = 1;
    // An item that cannot be tracked is simply never completed.
    (void)InsertLocked(record.id, entry, nullptr);
    return kErrNone;
  }
  Node* node = FindLocked(record.id);
  if (node == nullptr || node->value.mask == fullMask_) return kErrNone;
  if (k <= 32) node->value.mask |= 1u << (k - 1);
  *complete = node->value.mask == fullMask_;
  return kErrNone;
}

}  // namespace search
}  // namespace map
}  // namespace libqeld
