/*
 * Copies each search result it is handed and owns the copies until it is destroyed. ProcessResult
 * chooses the record class by the type field, and Free chooses the matching delete by the same
 * field. The source is only read, so it need not outlive the call.
 */
#include "libqeld/search/base_search_result_holder.h"

#include <new>

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace search {

namespace {

using map::search::BaseSearchResult;
using map::search::HouseNumberBaseSearchResult;

// The records carry no virtual destructor: a copy is freed as what it is.
void Free(const BaseSearchResult* result) {
  if (result->type == map::search::kSearchResultHouseNumber) {
    delete static_cast<const HouseNumberBaseSearchResult*>(result);
  } else {
    delete result;
  }
}

}  // namespace

BaseSearchResultHolder::~BaseSearchResultHolder() {
  // The list holds bare pointers, so the records must be freed one by one before it is cleared.
  for (const BaseSearchResult* result : results) Free(result);
  results.Clear();
}

ErrorType BaseSearchResultHolder::ProcessResult(const BaseSearchResult* result) {
  BaseSearchResult* copy = nullptr;
  if (result->type == map::search::kSearchResultHouseNumber) {
    const auto* source = static_cast<const HouseNumberBaseSearchResult*>(result);
    auto* number = new (std::nothrow) HouseNumberBaseSearchResult();
    if (number != nullptr) {
      number->text = source->text;
      number->edgeId = source->edgeId;
      number->fraction = source->fraction;
      number->rangeFlags = source->rangeFlags;
      number->matchType = source->matchType;
      number->houseNumberKind = source->houseNumberKind;
      // Neither the range's byte nor the caller's byte travel.
      number->rangeIndex = 0;
      number->matchScore = 0;
    }
    copy = number;
  } else {
    copy = new (std::nothrow) BaseSearchResult();
  }
  // Catches a failed allocation from either branch, as a null `number` passes through to `copy`.
  if (copy == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  copy->id = result->id;
  // Must be set before PushBack: if that fails, Free reads this field to delete the copy as the
  // right class.
  copy->type = result->type;
  copy->areaId = result->areaId;
  copy->leafId = BaseSearchResult::kNoLeaf;
  copy->languageCode = BaseSearchResult::kNoLanguage;
  // On success the list's destructor loop becomes responsible for the copy.
  ErrorType error_ck = results.PushBack(copy);
  if (error_ck != kErrNone) {
    Free(copy);
    QELD_ERROR_LINE(error_ck);
  }
  return error_ck;
}

}  // namespace search
}  // namespace libqeld
