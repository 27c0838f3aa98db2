/*
 * Prepares, clears and copies the record of one search request. Construct has to succeed before
 * the filters and windows are filled or the record serves as a copy target. The window map and the
 * per-type limits describe the same sizes, so the methods that change a window write both, the map
 * first.
 */
#include "libqeld/search/search_parameters.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace search {

namespace {

void CopyIdentifier(const api::GenericMapItemIdentifier& from, api::GenericMapItemIdentifier* to) {
  *to->GetTypeField() = from.GetType();
  to->SetMapId(from.GetMapId());
  to->SetElementId(from.GetElementId());
}

}  // namespace

SearchParameters::SearchParameters() = default;

SearchParameters::~SearchParameters() = default;

ErrorType SearchParameters::Construct() {
  ErrorType error_ck = countries.Construct();
  if (error_ck == kErrNone) error_ck = poiCategories.Construct();
  if (error_ck == kErrNone) error_ck = windowSizes.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  Reset();
  return kErrNone;
}

// Only the element ids of the identifiers are unset; their types and map ids stay. HasIdentifier
// looks at the element ids alone, so a leftover map id does not count as set.
void SearchParameters::Reset() {
  stateId.SetElementId(kUnsetArea);
  areaId.SetElementId(kUnsetArea);
  postalCodeId.SetElementId(kUnsetArea);
  streetId.SetElementId(0);
  addressPointId.SetElementId(0);
  if (!poiCategories.IsEmpty()) poiCategories.Clear();
  if (!countries.IsEmpty()) countries.Clear();
  // Reset may meet a map that was not constructed, and then leaves it alone.
  if (windowSizes.IsConstructed()) windowSizes.MakeEmpty();
  text.Clear();
  receiver = nullptr;
  resultTypeMask = 0;
  invokeId = 0;
  updateMode = 0;
  type = 0;
  searchMode = 0;
  SetCancelled(0);
  reRankNeeded = 0;
  for (int32_t& limit : resultLimits) limit = 0;
}

bool SearchParameters::HasIdentifier() const {
  return IsSet(areaId, kUnsetArea) || IsSet(stateId, kUnsetArea) || IsSet(postalCodeId, kUnsetArea) ||
         IsSet(streetId, 0) || IsSet(addressPointId, 0);
}

// The target must be constructed and be another object: its filters are emptied before the
// source's are read, so copying a record onto itself would lose them.
ErrorType SearchParameters::CopyTo(SearchParameters* target) const {
  target->receiver = receiver;
  target->invokeId = invokeId;
  target->resultTypeMask = resultTypeMask;
  target->text = text;
  target->foldedText = foldedText;
  CopyIdentifier(stateId, &target->stateId);
  CopyIdentifier(areaId, &target->areaId);
  CopyIdentifier(postalCodeId, &target->postalCodeId);
  CopyIdentifier(streetId, &target->streetId);
  CopyIdentifier(addressPointId, &target->addressPointId);
  *target->countryMapId.GetTypeField() = countryMapId.GetType();
  target->countryMapId.SetMapId(countryMapId.GetMapId());
  target->updateMode = updateMode;
  // The flag is copied as it stands at this moment; a request cancelled before the copy yields a
  // cancelled copy.
  target->SetCancelled(cancelled.load(std::memory_order_relaxed));
  target->reRankNeeded = reRankNeeded;
  target->type = type;
  target->searchMode = searchMode;
  // PushBack appends, so old entries left in place would mix with the new filters.
  if (!target->countries.IsEmpty()) target->countries.Clear();
  if (!target->poiCategories.IsEmpty()) target->poiCategories.Clear();
  target->windowSizes.MakeEmpty();
  for (const api::PoiCategoryIdentifier& category : poiCategories) {
    ErrorType error_ck = target->poiCategories.PushBack(category);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  for (const api::CountryItemIdentifier& country : countries) {
    ErrorType error_ck = target->countries.PushBack(country);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  // The window map is walked in ascending key order; the walk itself needs
  // the tree's visit list, hence the const_cast of a read-only use.
  auto* windows = const_cast<container::Map<uint32_t, uint32_t>*>(&windowSizes);
  container::Map<uint32_t, uint32_t>::DepthFirstIterator walk;
  ErrorType error_ck = windows->CreateDepthFirstIterator(&walk);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  ErrorType walk_error = kErrNone;
  while (auto* node = walk.Next(&walk_error)) {
    // Inserted directly instead of through AddWindowSize, which would also write the limits.
    error_ck = target->windowSizes.Insert(node->key, node->value);
    if (error_ck == kErrNone) error_ck = walk_error;
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Limits are copied, not derived from the windows. When two masks share a kind bit, the window
  // set last decides its limit, and the ascending walk does not know that order.
  for (int i = 0; i < kLimitCount; ++i) target->resultLimits[i] = resultLimits[i];
  return kErrNone;
}

void SearchParameters::SetLimits(uint32_t mask, int32_t value) {
  // Bit n belongs to entry n + 1: mask 5 (bits 0 and 2) writes entries 1 and 3. Entry 0 is never
  // written here, and bits from 17 up are ignored.
  for (uint32_t bit = 0; bit < kKindBits; ++bit) {
    if ((mask & (1u << bit)) != 0) resultLimits[bit + 1] = value;
  }
}

ErrorType SearchParameters::AddWindowSize(uint32_t mask, uint32_t size) {
  ErrorType error_ck = windowSizes.Insert(mask, size);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Reached only once the window is stored, so a failed insert leaves the old limits.
  SetLimits(mask, static_cast<int32_t>(size));
  return kErrNone;
}

ErrorType SearchParameters::UpdateResultLimit(uint32_t mask, int32_t amount, bool add) {
  // The mask must equal a window's key; mask 1 does not find a window stored under 5, and nothing
  // changes.
  auto* node = windowSizes.Find(mask);
  if (node == nullptr) return kErrNotFound;
  // A window of 20 with amount 10 becomes 30 when adding, else 10. A negative amount wraps as
  // unsigned and so subtracts: 20 and -5 give 15.
  node->value = add ? node->value + static_cast<uint32_t>(amount) : static_cast<uint32_t>(amount);
  SetLimits(mask, static_cast<int32_t>(node->value));
  return kErrNone;
}

}  // namespace search
}  // namespace libqeld
