/*
 * Prepares the lists inside the search result types and offers small helpers that read or change a
 * finished result. Each Construct builds the lists of the SearchResult part first and then its
 * own, stopping at the first failure, so a result is ready for use only after kErrNone.
 */
#include "libqeld/map/search_result.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace map {
namespace search {

ErrorType SearchResult::Construct() {
  ErrorType error_ck = areaNames.Construct();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Both pointers refer to elements inside the list, so they have to be refreshed after the list
// changes. One name gives a primary name and a null abbreviation; from two names on, the second is
// the abbreviation.
void NamedListResult::UpdateNamePointers() {
  primaryName = names.IsEmpty() ? nullptr : &names.First()->element;
  abbreviation = names.Count() >= 2 ? &names.First()->next->element : nullptr;
}

namespace {

// The result part's lists, then the result's own name list.
ErrorType ConstructNamed(SearchResult* result, NamedListResult* named) {
  // The qualified call picks the base version directly. Virtual dispatch would lead back to the
  // derived Construct that called this helper and never end.
  ErrorType error_ck = result->SearchResult::Construct();
  if (error_ck == kErrNone) error_ck = named->names.Construct();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

}  // namespace

// The same object is passed twice, once as its SearchResult base and once as its NamedListResult
// base.
ErrorType CountrySearchResult::Construct() { return ConstructNamed(this, this); }

// Refreshes the pointers on each call, so names added since the last call are taken into account.
// Null while the list is empty.
AbstractName* CountrySearchResult::GetPrimaryName() {
  UpdateNamePointers();
  return primaryName;
}

ErrorType AreaSettlementSearchResult::Construct() { return ConstructNamed(this, this); }

AbstractName* AreaSettlementSearchResult::GetPrimaryName() {
  UpdateNamePointers();
  return primaryName;
}

ErrorType PoiSearchResult::Construct() {
  ErrorType error_ck = SearchResult::Construct();
  if (error_ck == kErrNone) error_ck = names.Construct();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType CrossingSearchResult::Construct() {
  ErrorType error_ck = SearchResult::Construct();
  if (error_ck == kErrNone) error_ck = firstStreetNames.Construct();
  if (error_ck == kErrNone) error_ck = secondStreetNames.Construct();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType EdgeSearchResult::Construct() {
  ErrorType error_ck = SearchResult::Construct();
  if (error_ck == kErrNone) error_ck = streets.Construct();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The element id is the result's areaId, while the map id is copied from the result's own
// identifier, so the area refers to the same map.
api::GenericMapItemIdentifier GetAreaIdentifier(SearchResult* result) {
  api::GenericMapItemIdentifier area(api::ItemIdentifier::kArea);
  area.SetElementId(static_cast<uint32_t>(result->areaId));
  area.SetMapId(*result->GetIdentifierMapId());
  return area;
}

// The score is stored in the name itself; for a result without a name it is dropped.
void SetPrimaryNameMatchScore(SearchResult* result, uint8_t score) {
  AbstractName* name = result->GetName();
  if (name != nullptr) name->rank = score;
}

// The rank is written only once the text is in place, so after kErrNoMemory the previous rank is
// kept.
ErrorType SetHouseNumberText(AbstarctHouseNumberSearchResult* result, const libutils::VornString<>& text,
                             uint8_t score) {
  // Nothing to copy when both already hold the same characters.
  if (result->houseNumber.text.GetText() != text.GetText() &&
      !result->houseNumber.text.Assign(text.GetText(), text.GetByteLength())) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  result->houseNumber.rank = score;
  return kErrNone;
}

}  // namespace search
}  // namespace map
}  // namespace libqeld
