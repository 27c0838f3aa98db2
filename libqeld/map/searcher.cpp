#include "libqeld/map/searcher.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/map_file.h"

namespace libqeld {
namespace map {
namespace search {

Searcher::Searcher(resources::CountryFormatsMap* formats) : formater_(formats) {}

Searcher::~Searcher() = default;

ErrorType Searcher::Construct(MapFile* map_file) {
  mapFile_ = map_file;
  ErrorType error_ck = kErrNone;
  if (map_file == nullptr) {
    error_ck = kErrArgument;
    QELD_RETURN_ERROR(error_ck);
  }
  if ((error_ck = arrayFiles_.Construct(map_file)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = names_.Construct(map_file, &arrayFiles_)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = textSearcher_.Construct(map_file, &names_.areaSettlementNames, &arrayFiles_)) != kErrNone) {
    QELD_RETURN_ERROR(error_ck);
  }
  if ((error_ck = hierarchy_.Construct(map_file)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = wordRanges_.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = loiFiles_.Construct(map_file)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = strands_.Construct(map_file, &loiFiles_)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = geocoding_.Construct(map_file, &strands_, &loiFiles_)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = postalcodes_.Construct(map_file, &arrayFiles_)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = postalStrands_.Construct(map_file, &loiFiles_)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = lookupSearcher_.Construct(map_file, &names_.areaSettlementNames, &arrayFiles_)) != kErrNone) {
    QELD_RETURN_ERROR(error_ck);
  }
  if ((error_ck = postalCodeAreas_.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = firstPostalAreas_.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = secondPostalAreas_.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = intersectionAreas_.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = intersectionSettlementAreas_.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = intersectionStreetAreas_.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = formater_.Construct(map_file)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType Searcher::ProcessResult(const BaseSearchResult* /*hit*/) {
  // The result processing of each hit kind is not connected yet: report
  // that plainly rather than end a search with nothing as a success.
  if (IsStopped()) return kErrNone;
  ErrorType error_ck = kErrNotSupported;
  QELD_RETURN_ERROR(error_ck);
}

void Searcher::StopSearch() {
  textSearcher_.Stop();
  AbstractSearchInterface::StopSearch();
}

Searcher& Searcher::ResetSearch() {
  searchMode_ = kModeNone;
  hierarchyDepth_ = 255;
  receiver_ = nullptr;
  ClearStop();
  // The engine resets a full search with this call alone: a text searcher
  // left stopped by the previous request would answer nothing as success.
  textSearcher_.ClearStop();
  countryCodeFilter_ = kNone;
  areaFilterId_ = kNone;
  countryAreaId_ = kNone;
  postalCodeFilter_ = kNone;
  streetId_ = 0;
  aptStreetId_ = 0;
  wholeWordMatch_ = 0;
  return *this;
}

ErrorType Searcher::ClearAreaFilters() {
  textSearcher_.ClearAreaFilter();
  textSearcher_.Reset();
  textSearcher_.SetWholeWord(0);
  wholeWordMatch_ = 0;
  ResetSearch();
  return kErrNone;
}

ErrorType Searcher::SetSearchReceiverInterface(AbstractSearchReceiverInterface* receiver) {
  if (receiver == nullptr) {
    ErrorType error_ck = kErrArgument;
    QELD_RETURN_ERROR(error_ck);
  }
  receiver_ = receiver;
  return kErrNone;
}

ErrorType Searcher::SetSearchText(const char* text) {
  searchText_ = String(text != nullptr ? text : "");
  return kErrNone;
}

ErrorType Searcher::SetStreetId(uint32_t street_id) {
  streetId_ = street_id;
  return kErrNone;
}

ErrorType Searcher::SetAptGenericStreetId(uint32_t street_id) {
  aptStreetId_ = street_id;
  return kErrNone;
}

ErrorType Searcher::SetWholeWordMatch(uint8_t flag) {
  wholeWordMatch_ = flag;
  textSearcher_.SetWholeWord(flag);
  return kErrNone;
}

ErrorType Searcher::SetTextSearchFlag(uint8_t flag) {
  textSearcher_.SetPreferSettlements(flag);
  return kErrNone;
}

ErrorType Searcher::SetAreaFilters(uint32_t area_id) {
  if (area_id == kNone) {
    textSearcher_.ClearAreaFilter();
    areaFilterId_ = kNone;
    expansionLevel_ = 0;
    return kErrNone;
  }
  AreaHierarchyData area;
  ErrorType error_ck = hierarchy_.GetAreaHierarchyData(area_id, &area);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  error_ck = textSearcher_.SetAreaFilter(area.minAreaId, area_id);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  areaFilterId_ = area_id;
  expansionLevel_ = 0;
  return kErrNone;
}

ErrorType Searcher::GetAreaRangeList(const IdList& area_ids, container::List<AreaIdRange>* ranges) {
  for (auto* node = area_ids.First(); node != area_ids.Zero(); node = node->next) {
    if (node->element == kNone) continue;
    AreaHierarchyData area;
    ErrorType error_ck = hierarchy_.GetAreaHierarchyData(node->element, &area);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    AreaIdRange range;
    range.highest = node->element;
    range.lowest = area.minAreaId;
    error_ck = ranges->PushBack(range);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  return kErrNone;
}

ErrorType Searcher::SetRangeFilters(const IdList& area_ids, uint32_t count) {
  areaFilterId_ = kNone;
  container::List<AreaIdRange> ranges;
  ErrorType error_ck = ranges.Construct();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  error_ck = GetAreaRangeList(area_ids, &ranges);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  error_ck = textSearcher_.SetAreaFilter(ranges);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  expansionLevel_ = count < 2 ? 0 : kSeveralAreasLevel;
  return kErrNone;
}

ErrorType Searcher::SetAreaFilters(const IdList& area_ids) { return SetRangeFilters(area_ids, area_ids.Count()); }

ErrorType Searcher::SetAreaFilters(const IdSet& area_ids) {
  IdList ids;
  ErrorType error_ck = ids.Construct();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  IdSet::DepthFirstIterator walk;
  error_ck = const_cast<IdSet&>(area_ids).CreateDepthFirstIterator(&walk);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  for (auto* node = walk.Next(&error_ck); node != nullptr; node = walk.Next(&error_ck)) {
    if (error_ck != kErrNone) break;
    error_ck = ids.PushBack(node->key);
    if (error_ck != kErrNone) break;
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return SetRangeFilters(ids, ids.Count());
}

ErrorType Searcher::SetCountryCode(uint32_t code) {
  countryCodeFilter_ = kNone;
  if (code == kNone) return kErrNone;
  uint32_t area_id = kNone;
  ErrorType error_ck = hierarchy_.GetAreaIdForCountryCode(code, &area_id);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  countryCodeFilter_ = code;
  countryAreaId_ = area_id;
  error_ck = SetAreaFilters(area_id);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType Searcher::SetPostalCodeFilter(uint32_t postalcode_id) {
  postalCodeAreas_.Clear();
  firstPostalAreas_.Clear();
  secondPostalAreas_.Clear();
  ErrorType error_ck = kErrNone;
  if (postalcode_id != kNone) {
    error_ck = postalcodes_.GetPostalAreasForPostalcode(postalcode_id, &firstPostalAreas_, &secondPostalAreas_);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if ((error_ck = postalCodeAreas_.PushBack(firstPostalAreas_)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    if ((error_ck = postalCodeAreas_.PushBack(secondPostalAreas_)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  postalCodeFilter_ = postalcode_id;
  postalCodeBox_ = Box();
  error_ck = hierarchy_.GetAreasBoundingBox(postalCodeAreas_, &postalCodeBox_);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType Searcher::ExpandSearchArea(bool* expanded) {
  *expanded = false;
  if (IsStopped()) return kErrNone;
  if (areaFilterId_ == 0 || areaFilterId_ == kNone) return kErrNone;
  AreaHierarchyData area;
  ErrorType error_ck = hierarchy_.GetAreaHierarchyData(areaFilterId_, &area);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  if (area.parentId == 0 || area.parentId == kNone) return kErrNone;
  AreaHierarchyData parent;
  error_ck = hierarchy_.GetAreaHierarchyData(area.parentId, &parent);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  error_ck = textSearcher_.SetAreaFilter(parent.minAreaId, area.parentId);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  areaFilterId_ = area.parentId;
  ++expansionLevel_;
  *expanded = true;
  return kErrNone;
}

ErrorType Searcher::StartAreaOrSettlementSearch(bool areas, bool settlements) {
  ErrorType error_ck = kErrNone;
  if (!areas && !settlements) return kErrNone;
  if (!areas) {
    searchMode_ = kModeSettlement;
    error_ck = textSearcher_.GetSettlementsForText(searchText_, &wordRanges_, this);
  } else if (settlements) {
    searchMode_ = kModeAreaOrSettlement;
    error_ck = textSearcher_.GetAreasOrSettlementsForText(searchText_, &wordRanges_, this, this);
  } else {
    searchMode_ = kModeArea;
    error_ck = textSearcher_.GetAreasForText(searchText_, &wordRanges_, this);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType Searcher::StartAreaAndSettlementSearch(const String& text, AbstractSearchInterface* receiver) {
  searchMode_ = kModeAreaOrSettlement;
  ErrorType error_ck = textSearcher_.GetAreasOrSettlementsForText(text, &wordRanges_, receiver, receiver);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType Searcher::StartStreetSearch() { return StartStreetSearch(searchText_, this); }

ErrorType Searcher::StartStreetSearch(const String& text, AbstractSearchInterface* receiver) {
  searchMode_ = kModeStreet;
  ErrorType error_ck = kErrNone;
  if (postalCodeFilter_ == kNone) {
    error_ck = textSearcher_.GetStreetsForText(text, &wordRanges_, receiver);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    return kErrNone;
  }
  // A postal code narrows the search to its areas, each inside the area
  // filter when one is set.
  uint32_t lowest = 0;
  AreaHierarchyData area;
  if (areaFilterId_ != kNone) {
    error_ck = hierarchy_.GetAreaHierarchyData(areaFilterId_, &area);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    lowest = area.minAreaId;
  }
  for (auto* node = postalCodeAreas_.First(); node != postalCodeAreas_.Zero(); node = node->next) {
    if (IsStopped()) continue;
    const uint32_t area_id = node->element;
    if (areaFilterId_ != kNone && area_id < lowest) continue;
    error_ck = hierarchy_.GetAreaHierarchyData(area_id, &area);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    error_ck = textSearcher_.SetAreaFilter(area.minAreaId, area_id);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    error_ck = textSearcher_.GetStreetsForText(text, &wordRanges_, receiver);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  return kErrNone;
}

ErrorType Searcher::GetAreaIdForCountryCode(uint32_t code, uint32_t* area_id) {
  return hierarchy_.GetAreaIdForCountryCode(code, area_id);
}

ErrorType Searcher::GetCountryDistanceInHierarchy(uint32_t code, const units::Point2D& position,
                                                  uint32_t* distance) {
  return hierarchy_.GetCountryDistance(code, position, distance);
}

ErrorType Searcher::GetAreaBoundingBox(uint32_t area_id, Box* box) {
  return hierarchy_.GetAreaBoundingBox(area_id, box);
}

ErrorType Searcher::GetCountryCodeForAreaId(uint32_t area_id, uint32_t* code) {
  return hierarchy_.GetCountryCodeForAreaId(area_id, code);
}

bool Searcher::IsMapCountryAreaId(uint32_t area_id) const { return area_id == hierarchy_.GetMapCountryAreaId(); }

ErrorType Searcher::GetWordDictionaryStatistic(const String& text, uint8_t whole_word,
                                               uint32_t* area_settlement_count, uint32_t* street_count) {
  return textSearcher_.GetWordDictionaryStatistic(text, whole_word, area_settlement_count, street_count);
}

ErrorType Searcher::GetPostalcodeStatistic(const String& text, bool whole_word, uint32_t* count) {
  return postalcodes_.GetPostalcodeStatistic(text, whole_word, count);
}

ErrorType Searcher::GetAptStatistic(const String& /*text*/, bool /*whole_word*/, uint32_t* count) {
  *count = 0;
  return kErrNone;
}

}  // namespace search
}  // namespace map
}  // namespace libqeld
