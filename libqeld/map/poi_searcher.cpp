/*
 * Finds POIs by text, by leaf list, by map box or by id, and builds a full result for each hit.
 * base_ runs the text and leaf searches and reports hits back to this object, where ProcessResult
 * passes them to ProcessPoiResult. That method reads the name, address, category, location and
 * area names and hands the result to receiver_. A text search fills ranges_, which later decides
 * which of a POI's names is shown. Construct comes first; receiver, text and filters must be set
 * before a search starts.
 */
#include "libqeld/map/poi_searcher.h"

#include <new>

#include "libqeld/debug/error_line.h"
#include "libqeld/map/area_hierarchy_reader.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/names_reader.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/search_result.h"
#include "libqeld/map/searcher.h"

namespace libqeld {
namespace map {
namespace search {

namespace {

constexpr uint16_t kNoLanguage = AbstractName::kNoLanguage;
// Bit of the POI result type (8) in a result-type mask.
constexpr uint32_t kPoiTypeBit = 1u << (kSearchResultPoi - 1);

}  // namespace

// arrays_ has to be built before base_ and names_, which are both given its address. The address
// searcher's map file and readers are fetched here, so it must be ready by now. Both arguments are
// kept as pointers and must outlive this object.
ErrorType PoiSearcher::Construct(pois::File* file, Searcher* address_searcher) {
  if (file == nullptr || address_searcher == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  file_ = file;
  addressSearcher_ = address_searcher;
  ErrorType error_ck = arrays_.Construct(file);
  if (error_ck == kErrNone) error_ck = base_.Construct(file, &arrays_);
  if (error_ck == kErrNone) {
    error_ck = names_.Construct(file, &arrays_, address_searcher->map_file(), address_searcher->names(),
                                address_searcher->hierarchy(), address_searcher->postalcodes());
  }
  if (error_ck == kErrNone) error_ck = ranges_.Construct();
  if (error_ck == kErrNone) error_ck = iterator_.Construct(file);
  if (error_ck == kErrNone) error_ck = record_.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiSearcher::SetSearchReceiverInterface(AbstractSearchReceiverInterface* receiver) {
  if (receiver == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  receiver_ = receiver;
  return kErrNone;
}

// Drops the receiver as well, so it has to be set again before the next search; without one,
// results are built and then deleted. The search text is kept. With areaFilterId_ back at kNone,
// ExpandSearchArea has nothing to widen.
void PoiSearcher::ResetSearch() {
  receiver_ = nullptr;
  ClearStop();
  wholeWord_ = 0;
  base_.ClearSearchState();
  expansionLevel_ = 0;
  areaFilterId_ = kNone;
  countryCode_ = kNone;
}

// Does more than drop the area filter: it ends in ResetSearch, so the receiver, the country code
// and the stop state go too. Set the receiver after this call, not before.
void PoiSearcher::ClearAreaFilters() {
  base_.ClearAreaFilter();
  wholeWord_ = 0;
  base_.ClearSearchState();
  base_.SetWholeWordMatch(false);
  ResetSearch();
}

void PoiSearcher::SetWholeWordMatch(bool whole) {
  wholeWord_ = whole ? 1 : 0;
  base_.SetWholeWordMatch(whole);
}

// Only stores the text. It is matched against the dictionary when StartPoiSearh runs, so text and
// filters can be set in either order.
ErrorType PoiSearcher::SetSearchText(const String& text) {
  text_ = text;
  return kErrNone;
}

void PoiSearcher::ClearCategoriesFilter() {
  base_.ClearCategoriesFilter();
  base_.ClearSearchedLeaves();
}

// Fills the pair with the area's own id first and the lowest id of its range second. SetAreaFilter
// takes the low id first, so callers pass the two swapped: area 900 with minAreaId 850 gives {900,
// 850} and the call SetAreaFilter(850, 900).
ErrorType PoiSearcher::AreaRange(uint32_t area_id, PoiBaseSearcher::AreaRange* range) {
  AreaHierarchyData data;
  ErrorType error_ck = addressSearcher_->hierarchy()->GetAreaHierarchyData(area_id, &data);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *range = {area_id, data.minAreaId};
  return kErrNone;
}

// The id and level are changed only after base_ has accepted the new range, so a failed lookup
// leaves both as they were. Level 0 means that the filter is the area asked for, not yet widened.
ErrorType PoiSearcher::SetAreaFilters(int32_t area_id) {
  if (area_id == kNone) {
    // No area left to widen from.
    base_.ClearAreaFilter();
    areaFilterId_ = kNone;
    expansionLevel_ = 0;
    return kErrNone;
  }
  PoiBaseSearcher::AreaRange range;
  ErrorType error_ck = AreaRange(static_cast<uint32_t>(area_id), &range);
  if (error_ck == kErrNone) error_ck = base_.SetAreaFilter(range.second, range.first);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  areaFilterId_ = area_id;
  expansionLevel_ = 0;
  return kErrNone;
}

// Several areas have no single parent to widen to, so areaFilterId_ is set to kNone and
// ExpandSearchArea then does nothing. This happens first and stays so even if a later step fails.
ErrorType PoiSearcher::SetAreaFilters(IdSet* area_ids) {
  areaFilterId_ = kNone;
  PoiBaseSearcher::AreaRangeList ranges;
  ErrorType error_ck = ranges.Construct();
  IdSet::DepthFirstIterator walk;
  // Ascending order: the set's in-order walk.
  if (error_ck == kErrNone) error_ck = area_ids->CreateDepthFirstIterator(&walk);
  for (auto* node = error_ck == kErrNone ? walk.Next() : nullptr; node != nullptr && error_ck == kErrNone;
       node = walk.Next()) {
    // All ones stands for no area and has no hierarchy entry to look up, so it is skipped instead
    // of ending the whole call with an error.
    if (node->key == 0xFFFFFFFFu) continue;
    PoiBaseSearcher::AreaRange range;
    error_ck = AreaRange(node->key, &range);
    if (error_ck == kErrNone) error_ck = ranges.PushBack(range);
  }
  if (error_ck == kErrNone) error_ck = base_.SetAreaFilter(ranges);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  expansionLevel_ = kSeveralAreasLevel;
  return kErrNone;
}

// Turns the country into its area and filters by that, so it replaces an area filter set before.
// Passing kNone only forgets the stored code and leaves the area filter alone.
ErrorType PoiSearcher::SetCountryCode(int32_t country_code) {
  countryCode_ = kNone;
  if (country_code == kNone) return kErrNone;
  uint32_t area = 0xFFFFFFFFu;
  ErrorType error_ck =
      addressSearcher_->hierarchy()->GetAreaIdForCountryCode(static_cast<uint32_t>(country_code), &area);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  countryCode_ = country_code;
  // A code the map does not list leaves the search without a filter.
  error_ck = SetAreaFilters(static_cast<int32_t>(area));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Swaps the area filter for the parent area's range. With area 900 under parent 950, the first
// call filters by 950 and raises the level from 0 to 1. A caller can widen step by step until
// `expanded` comes back false, which is not an error: it means stopped, no single area set, or no
// usable parent.
ErrorType PoiSearcher::ExpandSearchArea(bool* expanded) {
  *expanded = false;
  if (IsStopped() || areaFilterId_ == kNone || areaFilterId_ == 0) return kErrNone;
  AreaHierarchyData data;
  ErrorType error_ck = addressSearcher_->hierarchy()->GetAreaHierarchyData(static_cast<uint32_t>(areaFilterId_), &data);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Area 0 is never used as a filter, so widening ends at the areas directly below it.
  if (data.parentId == 0 || data.parentId == 0xFFFFFFFFu) return kErrNone;
  PoiBaseSearcher::AreaRange range;
  error_ck = AreaRange(data.parentId, &range);
  if (error_ck == kErrNone) error_ck = base_.SetAreaFilter(range.second, range.first);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Updated only once the wider filter is in place, so after an error the next call starts again
  // from the same area.
  areaFilterId_ = static_cast<int32_t>(data.parentId);
  ++expansionLevel_;
  *expanded = true;
  return kErrNone;
}

ErrorType PoiSearcher::StartPoiSearh() {
  // base_ fills ranges_ with the word ranges of the text. ProcessPoiResult reads them for each
  // hit, so ranges left from an earlier text must go first.
  ranges_.Clear();
  ErrorType error_ck = base_.GetPoisForTextInName(text_, &ranges_, this);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiSearcher::StartPoiSearhByCategory(const IdList& leaves) {
  // No text is involved here. Leftover ranges would make ProcessPoiResult choose names by old
  // words and drop POIs whose names don't match them.
  ranges_.Clear();
  ErrorType error_ck = base_.GetPoisForCategoties(leaves, this);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Searches only the leaves that the new box adds. If the new box covers leaves 4, 5 and 6 and the
// old one 5, 6 and 7, only leaf 4 is searched.
ErrorType PoiSearcher::StartPoiSearhInBox(const math::Aabb2D<int>& new_box, const math::Aabb2D<int>& old_box) {
  pois::File::LeafList fresh;
  pois::File::LeafList seen;
  IdList leaves;
  ErrorType error_ck = fresh.Construct();
  if (error_ck == kErrNone) error_ck = seen.Construct();
  if (error_ck == kErrNone) error_ck = leaves.Construct();
  if (error_ck == kErrNone) error_ck = file_->GetLeafSet(new_box, &fresh, 0xFFFF);
  // A point or the empty marker means there is no earlier box, so `seen` stays empty and all
  // leaves of the new box are searched.
  if (error_ck == kErrNone && !old_box.IsPoint() && !old_box.IsEmptyMarker()) {
    error_ck = file_->GetLeafSet(old_box, &seen, 0xFFFF);
  }
  // Each new leaf is compared with each old one, so the cost is the product of the two counts.
  for (auto leaf = fresh.begin(); error_ck == kErrNone && leaf != fresh.end(); ++leaf) {
    bool old = false;
    for (const pois::QuadtreeNode& other : seen) old = old || other.id == (*leaf).id;
    if (!old) error_ck = leaves.PushBack((*leaf).id);
  }
  // If the new box adds no leaf, no search is started and the call succeeds without results.
  if (error_ck == kErrNone && !leaves.IsEmpty()) error_ck = StartPoiSearhByCategory(leaves);
  fresh.Clear();
  seen.Clear();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PoiSearcher::ReverseGeocodingPoi(uint64_t poi_id, uint32_t type_mask) {
  // Type 8 has bit 7, so the mask must contain 128. Otherwise the call succeeds without a result.
  if ((type_mask & kPoiTypeBit) == 0) return kErrNone;
  PoiBaseSearchResult hit;
  hit.id = 0;
  hit.type = kSearchResultPoi;
  // A POI id holds the leaf id in the 28 bits from bit 20 up and the index within the leaf in the
  // low 20 bits. Id 0x500003 is record 3 of leaf 5.
  hit.leafId = static_cast<uint32_t>((poi_id >> 20) & 0xFFFFFFFu);
  hit.languageCode = kNoLanguage;
  hit.poiId = poi_id;
  uint32_t area = 0;
  // The area and display class are read from the record that names_ stands on, so it must be moved
  // to this POI before either is asked for.
  ErrorType error_ck = names_.GotoPoi(poi_id);
  if (error_ck == kErrNone) error_ck = names_.GetPoiAreaId(&area);
  // The record's own display class, as the text search's hits carry.
  hit.areaId = static_cast<int32_t>(area);
  hit.displayClass = names_.info()->GetDisplayClass();
  if (error_ck == kErrNone) error_ck = ProcessPoiResult(hit);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Moves the shared names_ reader to this POI, so whatever it stood on before has to be looked up
// again.
ErrorType PoiSearcher::GetAreaIdForPoi(uint64_t poi_id, uint32_t* area_id) {
  ErrorType error_ck = names_.GotoPoi(poi_id);
  if (error_ck == kErrNone) error_ck = names_.GetPoiAreaId(area_id);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Records can't be reached directly by index here, so the leaf is walked from its start, and the
// cost grows with the index. It uses iterator_ and record_ and leaves names_ where it is.
ErrorType PoiSearcher::GetPoiCategoryAndLocation(uint64_t poi_id, int32_t* category, units::Point2D* location) {
  const uint32_t index = static_cast<uint32_t>(poi_id & 0xFFFFFu);
  ErrorType error_ck = iterator_.Prepare(static_cast<uint32_t>((poi_id >> 20) & 0xFFFFFFFu));
  if (error_ck == kErrNone) error_ck = iterator_.Begin();
  // The bound is inclusive because the record with index 0 already takes one Next call; index 3
  // takes four.
  for (uint32_t i = 0; error_ck == kErrNone && i <= index; ++i) {
    error_ck = iterator_.Next(&record_);
    // A leaf that ends before the index leaves the outputs as they are.
    if (error_ck == kErrIteratorEnd) return kErrNone;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *category = static_cast<int32_t>(record_.category);
  *location = units::Point2D{record_.x, record_.y};
  return kErrNone;
}

// The type test makes the downcast valid, since only POI hits are treated as PoiBaseSearchResult.
// Null and other types are ignored without an error, so they don't end the search.
ErrorType PoiSearcher::ProcessResult(const BaseSearchResult* result) {
  if (result == nullptr || result->type != kSearchResultPoi) return kErrNone;
  return ProcessPoiResult(*static_cast<const PoiBaseSearchResult*>(result));
}

// Both halves have to be told: base_ produces the hits, while this object's own stop state makes
// ProcessPoiResult and ExpandSearchArea return early.
void PoiSearcher::StopSearch() {
  base_.Stop();
  AbstractSearchInterface::StopSearch();
}

// Builds one result from one hit. Until delivery the result belongs to this method, which deletes
// it on an error or when there is no receiver. Once passed to the receiver it is not touched or
// deleted here, even if the receiver returns an error.
ErrorType PoiSearcher::ProcessPoiResult(const PoiBaseSearchResult& hit) {
  if (IsStopped()) return kErrNone;
  PoiName name;
  ErrorType error_ck = names_.GotoPoi(hit.poiId);
  if (error_ck == kErrNone) {
    // With a system language set, the name is chosen by the map's own languages, without regard to
    // the search words. Otherwise the hit's language and the matched word ranges decide.
    error_ck = systemLanguage_ != 0 ? names_.SelectPoiName(&name)
                                    : names_.SelectPoiNameForLanguage(&name, hit.languageCode, ranges_);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // In a text search an empty name means that no name fits the words, so the hit is dropped
  // without an error. With no ranges, as in a leaf search, a POI without a name is still reported.
  if (name.text.IsEmpty() && !ranges_.IsEmpty()) return kErrNone;
  PoiSearchResult* result = new PoiSearchResult();
  if (result == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  error_ck = result->Construct();
  if (error_ck == kErrNone) {
    result->SetMapId(file_->GetProductId());
    result->SetElementId(hit.poiId);
    error_ck = result->names.PushBack(name);
    // Points into the result's own list, so that first element must stay in place as long as
    // primaryName is used.
    result->primaryName = result->names.IsEmpty() ? nullptr : &result->names.First()->element;
    result->areaId = hit.areaId;
  }
  // The address; a key language carried from part to part, the hit's own
  // when the engine's address formats ask for it (as the road results').
  uint16_t key = kNoLanguage;
  // The first address part with text sets the key and later parts don't change it. If the street
  // is empty and the city has a name, the city's language sets the key, and state, country and
  // area names are then asked for with it.
  auto carry = [&](const AbstractName& part) {
    if (key == kNoLanguage && !part.text.IsEmpty()) key = addressSearcher_->AreaNamesLanguage(&hit, part.language);
  };
  AreaSettlementName area_name;
  if (error_ck == kErrNone) error_ck = names_.GetPoiAddressStreetName(kNoLanguage, &result->street);
  if (error_ck == kErrNone) {
    carry(result->street);
    error_ck = names_.GetPoiAddressCityName(key, &area_name);
    // Only the AbstractName part is assigned; any further fields of result->city keep the values
    // they had.
    static_cast<AbstractName&>(result->city) = area_name;
    carry(result->city);
  }
  if (error_ck == kErrNone) {
    // area_name is reused for each part, so it is reset to keep the city's text from showing up as
    // the state when no state is found.
    area_name.Reset();
    error_ck = names_.GetPoiAddressStateName(key, &area_name);
    static_cast<AbstractName&>(result->state) = area_name;
    carry(result->state);
  }
  if (error_ck == kErrNone) {
    area_name.Reset();
    error_ck = names_.GetPoiAddressCountryName(key, &area_name);
    static_cast<AbstractName&>(result->country) = area_name;
    carry(result->country);
  }
  if (error_ck == kErrNone) error_ck = names_.GetPoiAddressHouseNumber(&result->houseNumber.text);
  if (error_ck == kErrNone) error_ck = names_.GetPoiAddressPostalcode(&result->postalcode.text);
  if (error_ck == kErrNone) error_ck = GetPoiCategoryAndLocation(hit.poiId, &result->categoryId, &result->location);
  // The POI's area and its parents, as the road results name theirs; a POI
  // without an area has none.
  const uint32_t area = static_cast<uint32_t>(hit.areaId);
  if (error_ck == kErrNone && area != 0 && area != 0xFFFFFFFFu) {
    error_ck = addressSearcher_->GetAreaHierarchyNames(area, key, &result->areaNames, true);
  }
  if (error_ck != kErrNone) {
    delete result;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // These fields need no lookup and are set only once all the reads have succeeded. The expansion
  // level tells the receiver how far the area had been widened when this hit was found.
  result->displayClass = hit.displayClass;
  result->searcher = addressSearcher_;
  result->expansionLevel = expansionLevel_;
  if (receiver_ == nullptr) {
    delete result;
    return kErrNone;
  }
  error_ck = receiver_->ProcessResult(result);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace search
}  // namespace map
}  // namespace libqeld
