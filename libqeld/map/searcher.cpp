/*
 * Turns searches over one map file into finished result objects and hands them to a receiver.
 * Construct ties the readers to the map; the filters, text and receiver are set next, and a Start
 * call then runs a search whose raw hits come to ProcessResult, which picks a Process method by
 * hit type. That method applies the filters, fills in names, areas and location, and ends in
 * Deliver. The look-ups share member readers, scratch lists and one leaf set, so a helper can
 * overwrite what its caller left there. Data kept from earlier walks only saves work.
 */
#include "libqeld/map/searcher.h"

#include <algorithm>
#include <type_traits>

#include "libqeld/map/apt/file.h"
#include "libqeld/map/apt/iterator.h"
#include "libqeld/map/apt_generic_base_searcher.h"

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/graph/edge.h"
#include "libqeld/map/graph/edge_iterator.h"
#include "libqeld/map/graph/leaf_graph.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "osal/osal_log.h"

namespace libqeld {
namespace map {
namespace search {

Searcher::Searcher(resources::CountryFormatsMap* formats) : formater_(formats) {}

// The address-point file is let go first, while the other members still exist, and the kept walks
// follow. The settlement reader and iterator are owned through plain pointers, so they are deleted
// here; both stay null for a map without settlements.
Searcher::~Searcher() {
  SetAPTFile(nullptr);
  DropHouseNumberCache();
  keptStreets_.Drop();
  keptWalks_.Drop();
  DropWalkPoints();
  delete settlementReader_;
  settlementReader_ = nullptr;
  delete settlementIterator_;
  settlementIterator_ = nullptr;
}

// Builds the readers in the order in which they depend on each other; the first step that fails
// ends the call with its error, and the searcher is then not ready for use. What earlier walks
// kept was read from the previous map, so it goes before mapFile_ changes. A null map is refused
// with kErrArgument, but by then the old pointer and the kept data are already gone.
ErrorType Searcher::Construct(MapFile* map_file) {
  DropHouseNumberCache();
  keptStreets_.Drop();
  keptWalks_.Drop();
  DropWalkPoints();
  mapFile_ = map_file;
  ErrorType error_ck = kErrNone;
  if (map_file == nullptr) {
    error_ck = kErrArgument;
    QELD_RETURN_ERROR(error_ck);
  }
  // arrayFiles_ comes first because the name readers, both text searchers and the postal codes are
  // handed a pointer to it. names_ must precede the two text searchers in turn, as they take its
  // area and settlement name reader.
  if ((error_ck = arrayFiles_.Construct(map_file)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = names_.Construct(map_file, &arrayFiles_)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = textSearcher_.Construct(map_file, &names_.areaSettlementNames, &arrayFiles_)) != kErrNone) {
    QELD_RETURN_ERROR(error_ck);
  }
  if ((error_ck = hierarchy_.Construct(map_file)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = wordRanges_.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  // loiFiles_ is handed to strands_, geocoding_ and postalStrands_, and strands_ to geocoding_ as
  // well, so these steps cannot change places.
  if ((error_ck = loiFiles_.Construct(map_file)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = strands_.Construct(map_file, &loiFiles_)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = geocoding_.Construct(map_file, &strands_, &loiFiles_)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  // Settlements are optional in a map: without them the settlement readers
  // stay unbuilt, look-ups find no settlement and box searches none.
  settlements::File* settlement_file = map_file->GetSettlementsFile();
  if (settlement_file != nullptr && settlementIterator_ == nullptr) {
    settlementIterator_ = new settlements::Iterator<true>();
    if (settlementIterator_ == nullptr) {
      error_ck = kErrNoMemory;
      QELD_RETURN_ERROR(error_ck);
    }
    if ((error_ck = settlementIterator_->Construct(settlement_file)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  if ((error_ck = postalcodes_.Construct(map_file, &arrayFiles_)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = postalStrands_.Construct(map_file, &loiFiles_)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = lookupSearcher_.Construct(map_file, &names_.areaSettlementNames, &arrayFiles_)) != kErrNone) {
    QELD_RETURN_ERROR(error_ck);
  }
  if ((error_ck = scratchAreas_.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = settlementLeaves_.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = scratchSettlement_.areas.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if (settlement_file != nullptr && settlementReader_ == nullptr) {
    settlementReader_ = new settlements::QuadtreeReader();
    if (settlementReader_ == nullptr) {
      error_ck = kErrNoMemory;
      QELD_RETURN_ERROR(error_ck);
    }
    error_ck = settlementReader_->Construct(map_file, settlements::File::kIdxSection);
    // A reader that failed to build must not stay behind: the look-ups take a non-null
    // settlementReader_ to mean that settlements can be searched.
    if (error_ck != kErrNone) {
      delete settlementReader_;
      settlementReader_ = nullptr;
      QELD_RETURN_ERROR(error_ck);
    }
  }
  RoadMapLayer* layer = map_file->GetComplexLayer();
  if (layer != nullptr) {
    // Room for the points of the layer's longest edge, and at least one: a longest edge of 40
    // points gives 40, a count of 0 gives 1.
    const uint32_t capacity = layer->GetMaxEdgePointCount() > 0 ? layer->GetMaxEdgePointCount() : 1;
    if ((error_ck = edge_.Construct(capacity)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    // Room for the node tables of a map's leaves (the walks to an edge go
    // from leaf to leaf at scattered places).
    if ((error_ck = edges_.Construct(layer, kWalkCachedLeaves)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    // Set only once both the edge buffer and the edge iterator are built. SeekEdge, the street and
    // postal code locations and StreetHavePostalCodeId test it before they touch edges_; without
    // it they find no edge instead of failing on an unbuilt iterator.
    edgesReady_ = true;
  }
  if ((error_ck = scratchAreas2_.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = leafSet_.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = postalCodeAreas_.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = firstPostalAreas_.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = secondPostalAreas_.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = intersectionAreas_.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = intersectionSettlementAreas_.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = intersectionStreetAreas_.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = formater_.Construct(map_file)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// The common entry for raw hits, from this searcher's own loops as well as from the text searcher.
// The type field decides which record class the hit is cast to, so a hit marked as house number,
// crossing or edge must really be that derived record. A type without a case is passed over as
// success, so it does not end the search that produced it.
ErrorType Searcher::ProcessResult(const BaseSearchResult* hit) {
  switch (hit->type) {
    case kSearchResultStreet:
      return ProcessStreetResult(hit, nullptr);
    case kSearchResultSettlement:
      return ProcessSettlementResult(hit);
    case kSearchResultArea:
      return ProcessAreaResult(hit);
    case kSearchResultCountry:
      return ProcessCountryResult(hit);
    case kSearchResultState:
      return ProcessStateResult(hit);
    case kSearchResultHouseNumber: {
      const HouseNumberBaseSearchResult* number = static_cast<const HouseNumberBaseSearchResult*>(hit);
      // Generic points have a result class and a method of their own. Numbers on a range and
      // standard points share the other one, and a kind that is none of the three is refused with
      // kErrArgument before any object is made.
      if (number->houseNumberKind == kHouseNumberGenericPoint) return ProcessAptGenericHouseNumberResult(number);
      if (number->houseNumberKind != kHouseNumberOnRange && number->houseNumberKind != kHouseNumberStandardPoint) {
        ErrorType error_ck = kErrArgument;
        QELD_RETURN_ERROR(error_ck);
      }
      return ProcessHouseNumberResult(number);
    }
    case kSearchResultPostalcode:
      return ProcessPostalcodeResult(hit, nullptr);
    case kSearchResultAptGeneric:
      return ProcessAPTGenericResult(hit);
    case kSearchResultCrossing:
      return ProcessCrossingResult(static_cast<const CrossingBaseSearchResult*>(hit));
    case kSearchResultEdge:
      return ProcessEdgeResult(static_cast<const EdgeBaseSearchResult*>(hit));
    default:
      return kErrNone;
  }
}

// The text searcher has a stop state of its own besides this object's, so both are told;
// ResetSearch likewise has to clear both.
void Searcher::StopSearch() {
  textSearcher_.Stop();
  AbstractSearchInterface::StopSearch();
}

// Puts the searcher's own request state back to no filter, no street and no receiver. The receiver
// has to be set again before the next search, otherwise Deliver drops the first result and returns
// kErrNotInitialized. The search text, the expansion level and the area filter inside the text
// searcher are not touched here; ClearAreaFilters also clears that filter.
Searcher& Searcher::ResetSearch() {
  searchMode_ = kModeNone;
  // GetAreaHierarchyNames counts down from this value, so 255 lets the list of area names climb up
  // to 255 levels before it is cut off.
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

// Does more than drop the area filter: the text searcher is reset, whole-word matching is turned
// off, and through ResetSearch the receiver, the mode and the other filters go too. A caller has
// to set those again afterwards.
ErrorType Searcher::ClearAreaFilters() {
  textSearcher_.ClearAreaFilter();
  textSearcher_.Reset();
  textSearcher_.SetWholeWord(0);
  wholeWordMatch_ = 0;
  ResetSearch();
  return kErrNone;
}

// A null receiver is refused and the one set before stays in place, so a receiver is taken away
// only by ResetSearch.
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

// The flag is stored twice because two searches read it: the text searcher uses its own copy for
// words, while StartPostalcodeSearchUsingAreaId reads the member.
ErrorType Searcher::SetWholeWordMatch(uint8_t flag) {
  wholeWordMatch_ = flag;
  textSearcher_.SetWholeWord(flag);
  return kErrNone;
}

ErrorType Searcher::SetTextSearchFlag(uint8_t flag) {
  textSearcher_.SetPreferSettlements(flag);
  return kErrNone;
}

// Limits the text searches to one area and everything below it. Area ids are numbered so that the
// areas under an area run from its minAreaId up to its own id, which turns the filter into a plain
// range: area 40 with minAreaId 31 lets ids 31 to 40 through. kNone removes the filter. Setting a
// filter starts the expansion count again at 0.
ErrorType Searcher::SetAreaFilters(uint32_t area_id) {
  if (area_id == kNone) {
    textSearcher_.ClearAreaFilter();
    if (aptSearcher_ != nullptr) aptSearcher_->ClearAreaFilter();
    areaFilterId_ = kNone;
    expansionLevel_ = 0;
    return kErrNone;
  }
  AreaHierarchyData area;
  ErrorType error_ck = hierarchy_.GetAreaHierarchyData(area_id, &area);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  error_ck = textSearcher_.SetAreaFilter(area.minAreaId, area_id);
  // The address-point searcher is optional; when present it gets the same range, so both sources
  // of hits obey one filter. areaFilterId_ is changed only after both have accepted it.
  if (error_ck == kErrNone && aptSearcher_ != nullptr) error_ck = aptSearcher_->SetAreaFilter(area.minAreaId, area_id);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  areaFilterId_ = area_id;
  expansionLevel_ = 0;
  return kErrNone;
}

// Appends one range per area, from the lowest id below it up to the area itself, and skips kNone
// entries. Ranges that overlap or repeat are not merged, so an area listed together with its
// parent gives two ranges.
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

// Filters by several areas at once. There is no single filter area then, so areaFilterId_ becomes
// kNone, and ExpandSearchArea, which needs one area to climb from, has nothing to widen.
ErrorType Searcher::SetRangeFilters(const IdList& area_ids, bool trace) {
  areaFilterId_ = kNone;
  container::List<AreaIdRange> ranges;
  ErrorType error_ck = ranges.Construct();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  error_ck = GetAreaRangeList(area_ids, &ranges);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  if (trace) {
    for (const AreaIdRange& range : ranges) {
      QELD_TRACE("SetAreaFilters", "area_id=%u  (min_area_id=%u)\n", range.highest, range.lowest);
    }
  }
  error_ck = textSearcher_.SetAreaFilter(ranges);
  if (error_ck == kErrNone && aptSearcher_ != nullptr) error_ck = aptSearcher_->SetAreaFilter(ranges);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // None or one area counts as an unexpanded search; two or more mark the results with
  // kSeveralAreasLevel. The list is counted as given, including kNone entries that made no range.
  expansionLevel_ = area_ids.Count() < 2 ? 0 : kSeveralAreasLevel;
  return kErrNone;
}

ErrorType Searcher::SetAreaFilters(const IdList& area_ids) { return SetRangeFilters(area_ids, false); }

ErrorType Searcher::SetAreaFilters(const IdSet& area_ids) {
  IdList ids;
  ErrorType error_ck = ids.Construct();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  IdSet::DepthFirstIterator walk;
  // The set is only read here. The cast is needed because a walk cannot be started on a const set.
  error_ck = const_cast<IdSet&>(area_ids).CreateDepthFirstIterator(&walk);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  for (auto* node = walk.Next(&error_ck); node != nullptr; node = walk.Next(&error_ck)) {
    if (error_ck != kErrNone) break;
    error_ck = ids.PushBack(node->key);
    if (error_ck != kErrNone) break;
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return SetRangeFilters(ids, true);
}

// Turns a country code into that country's area and filters by it. The old code is forgotten
// first, so a code the map does not know returns an error and leaves no country filter behind.
// kNone only forgets the code: the area filter and countryAreaId_ stay as they were.
// StartStateSearch reads the stored code to list the states of that country alone.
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

// Reads the postal code's areas once and keeps them with the box around them. StartStreetSearch
// runs over the list, while StartStreetSearchInBox and StreetHavePostalCodeId cut their boxes to
// postalCodeBox_, so those methods depend on this call having been made for the same postal code.
// kNone empties the lists and turns the filter off.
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

// Widens a single area filter by one level, to the parent area. Nothing changes and *expanded
// stays false when the search is stopped, when no single area is set, or when the parent is 0, the
// root. With a filter on area 12 under area 40, the first call filters by 40 and raises the level
// from 0 to 1; if 40 lies directly under the root, the next call changes nothing. Deliver copies
// the level into the results.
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

// Picks the text search for the wanted kinds; with neither wanted it succeeds without searching.
// The mode must be set before the call, because the hits come back to ProcessResult while the text
// search is still running, and ProcessAreaResult drops some areas only in the combined mode. In
// that mode this searcher is passed twice, once for each kind of hit.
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

// Sends the raw hits to the given receiver instead of this searcher, but the mode and the word
// ranges are still this object's, so two such searches must not run inside one another.
ErrorType Searcher::StartAreaAndSettlementSearch(const String& text, AbstractSearchInterface* receiver) {
  searchMode_ = kModeAreaOrSettlement;
  ErrorType error_ck = textSearcher_.GetAreasOrSettlementsForText(text, &wordRanges_, receiver, receiver);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType Searcher::StartStreetSearch() { return StartStreetSearch(searchText_, this); }

// Searches street names for the text, under the area filter already set or, with a postal code
// filter, once for each of that code's areas. Needs SetPostalCodeFilter to have filled
// postalCodeAreas_ in the second case.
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
    // Once stopped, the remaining areas are only stepped over, so the call ends as success with
    // the hits delivered so far.
    if (IsStopped()) continue;
    const uint32_t area_id = node->element;
    if (areaFilterId_ != kNone && area_id < lowest) continue;
    error_ck = hierarchy_.GetAreaHierarchyData(area_id, &area);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    // This overwrites the text searcher's filter for each postal area in turn and leaves it on the
    // last one. Set the area filter again before another text search.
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

ErrorType Searcher::GetAptStatistic(const String& text, bool whole_word, uint32_t* count) {
  *count = 0;
  if (aptSearcher_ == nullptr) return kErrNone;
  return aptSearcher_->GetAptStatistic(text, whole_word ? 1 : 0, count);
}

// --- Box and leaf searches -------------------------------------------------

namespace {

constexpr uint16_t kAllLeafClasses = 0x0FFF;
constexpr uint32_t kNoLeaf = BaseSearchResult::kNoLeaf;

// The comparisons are strict, so boxes that only touch count as overlapping: x from 0 to 10 and x
// from 10 to 20 overlap, 0 to 10 and 11 to 20 do not.
bool Overlap(const math::Aabb2D<int>& a, const math::Aabb2D<int>& b) {
  return !(a.minX > b.maxX || a.minY > b.maxY || b.minX > a.maxX || b.minY > a.maxY);
}

// Meaningful for overlapping boxes. Disjoint ones give a box with its minimum above its maximum,
// such as 20 to 10 for 0 to 10 and 20 to 30. StartStreetSearchInBox and StreetHavePostalCodeId
// therefore test Overlap first.
math::Aabb2D<int> Intersection(const math::Aabb2D<int>& a, const math::Aabb2D<int>& b) {
  return math::Aabb2D<int>(a.minX > b.minX ? a.minX : b.minX, a.minY > b.minY ? a.minY : b.minY,
                           a.maxX < b.maxX ? a.maxX : b.maxX, a.maxY < b.maxY ? a.maxY : b.maxY);
}

// The area of a strand entry list for a wanted side: the first entry, or,
// with several, the first whose side shares a bit with it.
int32_t AreaForSide(const StrandEdgeReader::AreaList& areas, uint32_t side_mask) {
  if (areas.IsEmpty()) return -1;
  int32_t area = static_cast<int32_t>(areas.First()->element.areaId);
  // A single entry is taken whatever its side. With several, the first stays as the fallback when
  // no side fits: for area 7 on side 1 and area 9 on side 2, mask 2 gives 9, mask 3 gives 7, and
  // mask 4, which fits neither, gives 7 as well.
  if (areas.Count() > 1) {
    for (const AreaIdSide& entry : areas) {
      if ((entry.side & side_mask) != 0) return static_cast<int32_t>(entry.areaId);
    }
  }
  return area;
}

// Unlike AreaForSide this has no fallback: a postal code that is not on a wanted side is no
// answer, and a null list or one without a matching side gives -1. Mask 3 accepts an entry on side
// 1 or side 2.
int32_t PostalcodeForSide(const PostalcodeStrandEdgeReader::IdSideList* list, uint32_t side_mask) {
  if (list == nullptr) return -1;
  for (const PostalcodeIdSide& entry : *list) {
    if ((entry.side & side_mask) != 0) return static_cast<int32_t>(entry.id);
  }
  return -1;
}

units::Point2D ToPoint(const geometry::edges::Edge::MapPoint& point) { return units::Point2D{point.x, point.y}; }

}  // namespace

// Collects the road leaves a box touches. A map without a road layer gives success and no leaves,
// so callers find nothing instead of failing. They pass in a set they have emptied themselves.
ErrorType Searcher::RoadLeaves(const Box& box, LeafSet* leaves) {
  RoadMapLayer* layer = mapFile_->GetComplexLayer();
  if (layer == nullptr) return kErrNone;
  const uint16_t mask = kAllLeafClasses;
  const bool overlaps = false;
  ErrorType error_ck = layer->GetLeafSet(box, &mask, leaves, &overlaps);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Collects the area ids of the leaves under a box one unit wide, for example x 99 to 100 and y 50
// for the position (100, 50). With first_only it ends at the first leaf that yields an area and
// sets *found. Without it the loop runs through all leaves and *found stays false, so
// GetMapFileMinDistance goes by the set instead. An error also leaves *found false.
ErrorType Searcher::AreasAtPosition(const units::Point2D& position, bool first_only, IdSet* areas, bool* found) {
  *found = false;
  leafSet_.GetLeaves().Clear();
  const Box box(position.x - 1, position.y, position.x, position.y);
  ErrorType error_ck = RoadLeaves(box, &leafSet_);
  for (const QuadTreeLeaf& leaf : leafSet_.GetLeaves()) {
    if (error_ck == kErrNone) error_ck = GetAllAreaIds(leaf.leafId, areas);
    if (error_ck != kErrNone || (first_only && areas->Count() != 0)) {
      *found = error_ck == kErrNone;
      break;
    }
  }
  leafSet_.GetLeaves().Clear();
  return error_ck;
}

ErrorType Searcher::HasRoadsAtPosition(const units::Point2D& position, bool* found) {
  IdSet areas;
  ErrorType error_ck = areas.Construct();
  if (error_ck == kErrNone) error_ck = AreasAtPosition(position, true, &areas, found);
  return error_ck;
}

ErrorType Searcher::GetMapFileMinDistance(const units::Point2D& position, uint32_t* distance, bool* inside) {
  IdSet areas;
  bool found = false;
  ErrorType error_ck = areas.Construct();
  if (error_ck == kErrNone) error_ck = AreasAtPosition(position, false, &areas, &found);
  if (error_ck == kErrNone) error_ck = hierarchy_.GetMapFileMinDistance(position, areas, distance, inside);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType Searcher::GetCountryDistance(uint32_t code, const units::Point2D& position, uint32_t* distance,
                                       bool* inside) {
  bool found = false;
  ErrorType error_ck = HasRoadsAtPosition(position, &found);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // The flag is only raised here and not cleared, so the caller has to start it at false.
  // GetMapFileDistance below clears it itself.
  if (found) *inside = true;
  if ((error_ck = hierarchy_.GetCountryDistance(code, position, distance)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType Searcher::GetMapFileDistance(const units::Point2D& position, uint32_t* distance, bool* inside) {
  *inside = false;
  ErrorType error_ck = HasRoadsAtPosition(position, inside);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = hierarchy_.GetMapFileDistance(position, distance)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Appends the ids of the edges that carry the street. The street's name leads to its areas, their
// common box gives the leaves, and in each leaf that names the street the edges and strands are
// stepped together. Nothing is cleared in edge_ids, so ids are added behind those already there.
ErrorType Searcher::GetMasterSlaveRoadList(uint32_t street_id, container::List<uint64_t>* edge_ids) {
  scratchAreas_.Clear();
  leafSet_.GetLeaves().Clear();
  RoadMapLayer* layer = mapFile_->GetComplexLayer();
  // An iterator and edge of its own leave the shared edges_ and edge_ where they are; only
  // strands_ and the scratch lists are taken over.
  geometry::edges::Iterator<false, false, false, false> edges;
  geometry::edges::Edge edge;
  StreetName name;
  Box box;
  ErrorType error_ck = kErrNone;
  if (layer != nullptr) {
    error_ck = edge.Construct(layer->GetMaxEdgePointCount() > 0 ? layer->GetMaxEdgePointCount() : 1);
    if (error_ck == kErrNone) error_ck = edges.Construct(layer);
  }
  if (error_ck == kErrNone) error_ck = names_.streetNames.GetStreetName(street_id, &name);
  if (error_ck == kErrNone) error_ck = lookupSearcher_.GetAreasForStreetNameId(street_id, name.text, &scratchAreas_);
  if (error_ck == kErrNone) error_ck = hierarchy_.GetAreasBoundingBox(scratchAreas_, &box);
  // The box of the street's areas in degrees, for the trace.
  WgsPoint2D lower_left = {0, 0};
  WgsPoint2D upper_right = {0, 0};
  // Metres per map unit. The box corners are in map units, so multiplying by this gives the
  // Mercator metres the conversion expects.
  const float metres = units::kEquatorLength / units::kUnitsPerEquator;
  if (error_ck == kErrNone) {
    error_ck = units::ConvertMercatorMetersToWgs(static_cast<float>(box.minX) * metres,
                                                 static_cast<float>(box.minY) * metres, &lower_left);
  }
  if (error_ck == kErrNone) {
    error_ck = units::ConvertMercatorMetersToWgs(static_cast<float>(box.maxX) * metres,
                                                 static_cast<float>(box.maxY) * metres, &upper_right);
  }
  if (error_ck == kErrNone) {
    QELD_TRACE("AreaBox", "ll.x=%f\n", static_cast<double>(lower_left.lon));
    QELD_TRACE("AreaBox", "ll.y=%f\n", static_cast<double>(lower_left.lat));
    QELD_TRACE("AreaBox", "ur.x=%f\n", static_cast<double>(upper_right.lon));
    QELD_TRACE("AreaBox", "ur.y=%f\n", static_cast<double>(upper_right.lat));
    error_ck = RoadLeaves(box, &leafSet_);
  }
  for (const QuadTreeLeaf& leaf : leafSet_.GetLeaves()) {
    if (error_ck != kErrNone || layer == nullptr) break;
    bool has_street = false;
    error_ck = strands_.Prepare(leaf.leafId);
    if (error_ck == kErrNone) error_ck = strands_.Begin();
    if (error_ck == kErrNone) error_ck = strands_.LeafHasStreetId(street_id, &has_street);
    if (error_ck != kErrNone || !has_street) continue;
    error_ck = edges.Prepare(leaf);
    if (error_ck == kErrNone) error_ck = edges.Begin(kAllRoadLevels, 0);
    // The street test has already used the strand reader, so it is begun again to start level with
    // the first edge.
    if (error_ck == kErrNone) error_ck = strands_.Begin();
    // Both readers move one edge per turn, and the strand just reached belongs to the edge just
    // read. Skipping either one on some path would credit the streets of one edge to another.
    while (error_ck == kErrNone && (error_ck = edges.Next(&edge)) == kErrNone) {
      bool carries = false;
      error_ck = strands_.Next(street_id, &carries);
      if (error_ck == kErrNotFound) error_ck = kErrNone;  // an edge without a strand names no street
      else if (error_ck == kErrNone && carries) error_ck = edge_ids->PushBack(edge.id);
    }
    if (error_ck == kErrIteratorEnd) error_ck = kErrNone;
  }
  scratchAreas_.Clear();
  leafSet_.GetLeaves().Clear();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Leaves postalStrands_ prepared and begun on the leaf. GetPostalcodeLocation and
// StreetHavePostalCodeId step it with Next right after this call without beginning it again, so a
// change that moves the reader here would shift their postal codes against the edges.
ErrorType Searcher::LeafHasPostalcode(uint32_t leaf_id, uint32_t postalcode_id, bool* has) {
  uint8_t found = 0;
  ErrorType error_ck = postalStrands_.Prepare(leaf_id);
  if (error_ck == kErrNone) error_ck = postalStrands_.Begin();
  if (error_ck == kErrNone) error_ck = postalStrands_.HasPostalcodeId(postalcode_id, &found);
  *has = found != 0;
  return error_ck;
}

ErrorType Searcher::StartAreaSearchInLeafs(const IdList& leaf_ids) {
  // A search by place has no words. Ranges left by an earlier text search would make ChooseName
  // look for names that hold them, so they are cleared.
  wordRanges_.Clear();
  StrandEdgeReader reader;
  ErrorType error_ck = reader.Construct(mapFile_, &loiFiles_);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  searchMode_ = kModeArea;
  // Goes strand by strand instead of edge by edge, since only the areas matter. An area found on
  // several strands or in several leaves is passed on again each time; no set of reported areas is
  // kept here.
  for (uint32_t leaf_id : leaf_ids) {
    if ((error_ck = reader.Prepare(leaf_id)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    if ((error_ck = reader.Begin()) != kErrNone) QELD_RETURN_ERROR(error_ck);
    for (uint32_t strand = 0; strand < reader.GetStrandCount(); ++strand) {
      const StrandEdgeReader::IdList* streets = nullptr;
      const StrandEdgeReader::AreaList* areas = nullptr;
      if ((error_ck = reader.GetEdgeStreetAndAreaIds(strand, &streets, &areas)) != kErrNone) {
        QELD_RETURN_ERROR(error_ck);
      }
      for (const AreaIdSide& entry : *areas) {
        if (!textSearcher_.PassesAreaFilter(entry.areaId)) continue;
        BaseSearchResult hit;
        hit.id = entry.areaId;
        hit.areaId = static_cast<int32_t>(entry.areaId);
        hit.type = kSearchResultArea;
        if ((error_ck = ProcessResult(&hit)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      }
    }
  }
  return kErrNone;
}

ErrorType Searcher::StartSettlementSearchInLeafs(const Box& box) {
  wordRanges_.Clear();
  if (settlementReader_ == nullptr) return kErrNone;
  SettlementLeafList leaves;
  // The settlement and the iterator are local because ProcessResult runs inside the loop, and the
  // look-up of a settlement's position there moves settlementIterator_ and overwrites
  // scratchSettlement_. Using the members here would lose the place in the leaf.
  settlements::Settlement settlement;
  settlements::Iterator<true> iterator;
  ErrorType error_ck = leaves.Construct();
  if (error_ck == kErrNone) error_ck = settlement.areas.Construct();
  if (error_ck == kErrNone) error_ck = iterator.Construct(mapFile_->GetSettlementsFile());
  const uint16_t mask = kAllLeafClasses;
  if (error_ck == kErrNone) error_ck = settlementReader_->GetLeafSet(box, &mask, &leaves);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  for (const settlements::QuadtreeNode& leaf : leaves) {
    if ((error_ck = iterator.Prepare(leaf)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    if ((error_ck = iterator.Begin(settlements::kAllClasses)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    while ((error_ck = iterator.Next(&settlement)) == kErrNone) {
      for (const settlements::Settlement::Area& area : settlement.areas) {
        if (!textSearcher_.PassesAreaFilter(area.areaId)) continue;
        BaseSearchResult hit;
        hit.id = settlement.id;
        hit.type = kSearchResultSettlement;
        hit.areaId = static_cast<int32_t>(area.areaId);
        if ((error_ck = ProcessResult(&hit)) != kErrNone) QELD_RETURN_ERROR(error_ck);
        // One hit per settlement read, with the first of its areas that passes the filter.
        break;
      }
    }
    // Next reports the end of a leaf as kErrIteratorEnd, so the loop ends with an error code in
    // the normal case too, and any other code is a real failure.
    if (error_ck != kErrIteratorEnd) QELD_RETURN_ERROR(error_ck);
  }
  return kErrNone;
}

// When both kinds are asked for, only the settlements are searched. Areas are looked for when they
// alone are wanted.
ErrorType Searcher::StartAreaOrSettlementSearchInBox(const Box& box, bool areas, bool settlements) {
  if (settlements) return StartSettlementSearchInLeafs(box);
  if (!areas) return kErrNone;
  LeafSet leaves;
  IdList leaf_ids;
  ErrorType error_ck = leaves.Construct();
  if (error_ck == kErrNone) error_ck = leaf_ids.Construct();
  if (error_ck == kErrNone) error_ck = RoadLeaves(box, &leaves);
  for (const QuadTreeLeaf& leaf : leaves.GetLeaves()) {
    if (error_ck == kErrNone) error_ck = leaf_ids.PushBack(leaf.leafId);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  if (leaf_ids.IsEmpty()) return kErrNone;
  return StartAreaSearchInLeafs(leaf_ids);
}

// Finds the streets on the edges in a box, without any text. A postal code filter narrows the box
// to the code's areas and then drops the leaves that do not hold the code; a box that misses those
// areas ends the search with no hits. ProcessStreetResult checks the postal code again for the
// street itself.
ErrorType Searcher::StartStreetSearchInBox(const Box& box) {
  wordRanges_.Clear();
  searchMode_ = kModeStreet;
  Box query = box;
  const bool postal = postalCodeFilter_ != kNone && !postalCodeAreas_.IsEmpty();
  if (postal) {
    if (!Overlap(box, postalCodeBox_)) return kErrNone;
    query = Intersection(box, postalCodeBox_);
  }
  LeafSet leaves;
  IdList leaf_ids;
  // Street ids already met, across all leaves of this search. A street usually runs over many
  // edges and leaves, and this keeps it to one hit.
  IdSet seen;
  ErrorType error_ck = leaves.Construct();
  if (error_ck == kErrNone) error_ck = leaf_ids.Construct();
  if (error_ck == kErrNone) error_ck = seen.Construct();
  if (error_ck == kErrNone) error_ck = RoadLeaves(query, &leaves);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  for (const QuadTreeLeaf& leaf : leaves.GetLeaves()) {
    if (postalCodeFilter_ != kNone) {
      bool has = false;
      if ((error_ck = LeafHasPostalcode(leaf.leafId, postalCodeFilter_, &has)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      if (!has) continue;
    }
    if ((error_ck = leaf_ids.PushBack(leaf.leafId)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  if (leaf_ids.IsEmpty()) return kErrNone;
  // A reader of its own, as ProcessResult looks up street positions in the middle of this loop and
  // moves strands_ to other leaves while doing so.
  StrandEdgeReader reader;
  if ((error_ck = reader.Construct(mapFile_, &loiFiles_)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  BaseSearchResult hit;
  hit.type = kSearchResultStreet;
  for (uint32_t leaf_id : leaf_ids) {
    hit.leafId = leaf_id;
    if ((error_ck = reader.Prepare(leaf_id)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    if ((error_ck = reader.Begin()) != kErrNone) QELD_RETURN_ERROR(error_ck);
    // Edge by edge; the edge block ends at its first strand index past the
    // leaf's strands.
    while ((error_ck = reader.Next()) == kErrNone) {
      const StrandEdgeReader::IdList* streets = nullptr;
      const StrandEdgeReader::AreaList* areas = nullptr;
      error_ck = reader.GetEdgeStreetAndAreaIds(reader.GetCurrentStrand(), &streets, &areas);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      for (uint32_t street : *streets) {
        if (seen.Contains(street)) continue;
        if ((error_ck = seen.Insert(street)) != kErrNone) QELD_RETURN_ERROR(error_ck);
        // Id 0 stands for no street name, so it gives no hit; it is still put into the set, which
        // keeps it from being looked at again.
        if (street != 0) {
          for (const AreaIdSide& entry : *areas) {
            if (!textSearcher_.PassesAreaFilter(entry.areaId)) continue;
            hit.id = street;
            hit.areaId = static_cast<int32_t>(entry.areaId);
            if ((error_ck = ProcessResult(&hit)) != kErrNone) QELD_RETURN_ERROR(error_ck);
            break;
          }
        }
        if (IsStopped()) return kErrNone;
      }
      if (IsStopped()) return kErrNone;
    }
    // This reader ends a leaf with kErrNotFound, not with kErrIteratorEnd as the edge iterators
    // do.
    if (error_ck != kErrNotFound) QELD_RETURN_ERROR(error_ck);
    if (IsStopped()) return kErrNone;
  }
  return kErrNone;
}

// --- Countries, states and postal codes ------------------------------------

ErrorType Searcher::GetCountriesIds(IdList* ids) {
  ErrorType error_ck = hierarchy_.GetCountriesIds(ids);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType Searcher::StartCountrySearch() { return StartCountrySearch(searchText_, this); }

ErrorType Searcher::StartCountrySearch(const String& text, AbstractSearchInterface* receiver) {
  IdList ids;
  ErrorType error_ck = ids.Construct();
  if (error_ck == kErrNone) error_ck = hierarchy_.GetCountriesIds(&ids);
  if (error_ck == kErrNone) error_ck = textSearcher_.GetCountriesForText(text, ids, &wordRanges_, receiver);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType Searcher::StartStateSearch() { return StartStateSearch(searchText_, this); }

// Matches the text only against the ids of states: those of the filtered country when
// SetCountryCode stored a code, otherwise the states of the whole map. Hits go to the receiver
// passed in, while the word ranges stay in this searcher for ChooseName.
ErrorType Searcher::StartStateSearch(const String& text, AbstractSearchInterface* receiver) {
  IdList ids;
  ErrorType error_ck = ids.Construct();
  if (error_ck == kErrNone) {
    error_ck = countryCodeFilter_ == kNone ? hierarchy_.GetAllStatesIds(&ids)
                                           : hierarchy_.GetStatesIds(countryCodeFilter_, &ids);
  }
  if (error_ck == kErrNone) error_ck = textSearcher_.GetStatesForText(text, ids, &wordRanges_, receiver);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

namespace {

// Turns the ids that fill collects into hits and feeds them through ProcessResult. Countries and
// states are areas themselves, so the id serves as the area id too. An error from ProcessResult
// ends the run and is returned as it is, without a second error line.
template <class Fill>
ErrorType ReportAll(Searcher* searcher, SearchResultType type, Fill fill) {
  container::List<uint32_t> ids;
  ErrorType error_ck = ids.Construct();
  if (error_ck == kErrNone) error_ck = fill(&ids);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  for (uint32_t id : ids) {
    BaseSearchResult hit;
    hit.id = id;
    hit.areaId = static_cast<int32_t>(id);
    hit.type = type;
    error_ck = searcher->ProcessResult(&hit);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

}  // namespace

// Lists countries without a text. The word ranges must be empty here: that is what makes
// ChooseName take a country's or state's primary name instead of looking for one with the typed
// words.
ErrorType Searcher::GetAllCountries() {
  expansionLevel_ = 0;
  wordRanges_.Clear();
  return ReportAll(this, kSearchResultCountry, [this](IdList* ids) { return hierarchy_.GetCountriesIds(ids); });
}

ErrorType Searcher::GetAllStates() {
  expansionLevel_ = 0;
  wordRanges_.Clear();
  return ReportAll(this, kSearchResultState, [this](IdList* ids) { return hierarchy_.GetAllStatesIds(ids); });
}

// Postal codes that match the text form one run of ids, both ends included, and each id is
// processed at once. A map without postal codes, or a text that matches none, gives success with
// no hits.
ErrorType Searcher::StartPostalcodeSearch() {
  searchMode_ = kModePostalcode;
  if (postalcodes_.GetWordCount() == 0) return kErrNone;
  int32_t first = 0;
  int32_t last = -1;
  bool found = false;
  ErrorType error_ck = postalcodes_.GetTokenRange(searchText_, false, &first, &last, &found);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  if (!found) return kErrNone;
  for (uint32_t id = static_cast<uint32_t>(first); id <= static_cast<uint32_t>(last); ++id) {
    BaseSearchResult hit;
    hit.id = id;
    hit.type = kSearchResultPostalcode;
    if ((error_ck = ProcessPostalcodeResult(&hit, nullptr)) != kErrNone) return error_ck;
    // Ends the loop before the counter can wrap. If last is the highest 32-bit value, ++id would
    // go back to 0 and the loop condition would hold for ever.
    if (id == UINT32_MAX) break;
  }
  return kErrNone;
}

ErrorType Searcher::StartPostalcodeSearchUsingAreaId() { return StartPostalcodeSearchUsingAreaId(searchText_, this); }

// Finds the postal codes matching the text within the filter area. areaFilterId_ is looked up in
// the hierarchy without a test, so a single area filter has to be set before this is called. The
// hits go to the given receiver, and whole-word matching follows the flag set by
// SetWholeWordMatch.
ErrorType Searcher::StartPostalcodeSearchUsingAreaId(const String& text, AbstractSearchInterface* receiver) {
  IdList ids;
  ErrorType error_ck = ids.Construct();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  searchMode_ = kModePostalcode;
  if (postalcodes_.GetWordCount() == 0) return kErrNone;
  AreaHierarchyData area;
  if ((error_ck = hierarchy_.GetAreaHierarchyData(areaFilterId_, &area)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  bool found = false;
  error_ck = postalcodes_.GetPostalcodeRangeAreaIdFiltred(text, areaFilterId_, area.minAreaId, wholeWordMatch_ != 0,
                                                          &ids, &found);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  if (!found) return kErrNone;
  for (uint32_t id : ids) {
    BaseSearchResult hit;
    hit.id = id;
    hit.type = kSearchResultPostalcode;
    if ((error_ck = receiver->ProcessResult(&hit)) != kErrNone) return error_ck;
  }
  return kErrNone;
}

ErrorType Searcher::StartPostalcodeSearchInBox(const Box& box) {
  searchMode_ = kModePostalcode;
  wordRanges_.Clear();
  LeafSet leaves;
  IdList leaf_ids;
  ErrorType error_ck = leaves.Construct();
  if (error_ck == kErrNone) error_ck = leaf_ids.Construct();
  if (error_ck == kErrNone) error_ck = RoadLeaves(box, &leaves);
  for (const QuadTreeLeaf& leaf : leaves.GetLeaves()) {
    if (error_ck == kErrNone) error_ck = leaf_ids.PushBack(leaf.leafId);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  if (leaf_ids.IsEmpty()) return kErrNone;
  // ProcessResult looks up a position for the postal code and prepares postalStrands_ on other
  // leaves for it, so this loop reads through a reader of its own. A code on several strands or
  // sides is passed on each time; its area is settled later, in ProcessPostalcodeResult.
  PostalcodeStrandEdgeReader reader;
  if ((error_ck = reader.Construct(mapFile_, &loiFiles_)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  for (uint32_t leaf_id : leaf_ids) {
    if ((error_ck = reader.Prepare(leaf_id)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    if ((error_ck = reader.Begin()) != kErrNone) QELD_RETURN_ERROR(error_ck);
    for (uint32_t strand = 0; strand < reader.GetStrandCount(); ++strand) {
      const PostalcodeStrandEdgeReader::IdSideList* list = nullptr;
      if ((error_ck = reader.GetStrandPostalcodeIds(strand, &list)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      for (const PostalcodeIdSide& entry : *list) {
        BaseSearchResult hit;
        hit.id = entry.id;
        hit.type = kSearchResultPostalcode;
        if ((error_ck = ProcessResult(&hit)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      }
    }
  }
  return kErrNone;
}

// --- Result processing -----------------------------------------------------

ErrorType Searcher::GetAreaPrimaryName(uint32_t id, uint16_t language, AreaSettlementName* name) {
  AreaSettlementNameReader& reader = names_.areaSettlementNames;
  ErrorType error_ck = kErrNone;
  // A name in the asked language wins. When the area has none in it, the search falls through to
  // the choice by the map's own languages.
  if (language != BaseSearchResult::kNoLanguage) {
    error_ck = reader.GetPrimaryName(AreaSettlementNameReader::kArea, id, language, name);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (name->HasName()) return kErrNone;
  }
  error_ck = reader.GetPrimaryName(AreaSettlementNameReader::kArea, id, name);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

namespace {

// The name of an area or settlement that holds the query's words: in the
// given language when it has one there, else by the map's languages.
ErrorType PrimaryNameWithWords(AreaSettlementNameReader* reader, AreaSettlementNameReader::Form form, uint32_t id,
                               uint16_t language, AreaSettlementName* name, const WordRangeList& words) {
  if (language != BaseSearchResult::kNoLanguage) {
    const ErrorType error_ck = reader->GetPrimaryName(form, id, language, name, words);
    if (error_ck != kErrNone || name->HasName()) return error_ck;
  }
  return reader->GetPrimaryName(form, id, name, words, false);
}

}  // namespace

ErrorType Searcher::GetAreaPrimaryName(uint32_t id, uint16_t language, AreaSettlementName* name,
                                       const WordRangeList& words) {
  ErrorType error_ck =
      PrimaryNameWithWords(&names_.areaSettlementNames, AreaSettlementNameReader::kArea, id, language, name, words);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType Searcher::GetSettlementPrimaryName(uint32_t id, uint16_t language, AreaSettlementName* name,
                                             const WordRangeList& words) {
  ErrorType error_ck = PrimaryNameWithWords(&names_.areaSettlementNames, AreaSettlementNameReader::kSettlement, id,
                                            language, name, words);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Chooses the name a hit is shown under. A country or state without typed words gets its primary
// name. Otherwise a set defaultNames takes the primary name whatever was typed, and a clear one
// takes a name that holds the typed words. If that leaves no text, the words are widened to their
// full forms. An empty name at the end is not an error: the Process methods then drop the hit
// without a word.
ErrorType Searcher::ChooseName(const BaseSearchResult* hit, AreaSettlementName* name) {
  const bool settlement = hit->type == kSearchResultSettlement;
  const AreaSettlementNameReader::Form form =
      settlement ? AreaSettlementNameReader::kSettlement : AreaSettlementNameReader::kArea;
  AreaSettlementNameReader& reader = names_.areaSettlementNames;
  ErrorType error_ck = kErrNone;
  if ((hit->type == kSearchResultCountry || hit->type == kSearchResultState) && wordRanges_.IsEmpty()) {
    error_ck = GetAreaPrimaryName(hit->id, hit->languageCode, name);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    return kErrNone;
  }
  if (defaultNames != 0) {
    error_ck = reader.GetPrimaryName(form, hit->id, name);
  } else if (settlement) {
    error_ck = GetSettlementPrimaryName(hit->id, hit->languageCode, name, wordRanges_);
  } else {
    error_ck = GetAreaPrimaryName(hit->id, hit->languageCode, name, wordRanges_);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  if (!name->text.IsEmpty()) return kErrNone;
  // None of the names holds the typed words as they stand: try their full
  // forms in any language.
  WordRangeList full;
  bool found = false;
  error_ck = full.Construct();
  if (error_ck == kErrNone) error_ck = textSearcher_.ParcialWordRangeList2FullMatchWordRangeList(wordRanges_, &found, &full);
  if (error_ck == kErrNone && found) error_ck = reader.GetPrimaryName(form, hit->id, name, full, true);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // No full form exists either. Resetting makes sure the caller sees an empty text and drops the
  // hit.
  if (!found) name->Reset();
  return kErrNone;
}

// The language for the names of the surrounding areas: normally that of the name that was found,
// so that a result reads in one language, but the hit's own language when the country formats ask
// for it. Works without formats too.
uint16_t Searcher::AreaNamesLanguage(const BaseSearchResult* hit, uint16_t found) const {
  const resources::CountryFormatsMap* formats = formater_.formats();
  if (formats != nullptr && formats->UseLanguageCodeOfHit()) return hit->languageCode;
  return found;
}

// Takes over the object on both paths, so callers pass what Pending::Release gives them and must
// not touch the result afterwards. The receiver's return code goes back up through ProcessResult,
// and the box and leaf searches end on any code other than kErrNone.
ErrorType Searcher::Deliver(SearchResult* result) {
  result->searcher = this;
  result->expansionLevel = expansionLevel_;
  if (receiver_ == nullptr) {
    // Nobody to take it: the object goes, and the search ends plainly.
    delete result;
    ErrorType error_ck = kErrNotInitialized;
    QELD_RETURN_ERROR(error_ck);
  }
  return receiver_->ProcessResult(result);
}

// Appends the names of the areas above area_id, nearest first, and with include_self the area's
// own name before them. For area 5 under 20 under 90 under the root, include_self gives the names
// of 5, 20 and 90; without it 20 and 90, and with hierarchyDepth_ 1 just 20. A level without a
// name still gets its entry, so the places in the list follow the levels.
ErrorType Searcher::GetAreaHierarchyNames(uint32_t area_id, uint16_t language, NameList* names, bool include_self) {
  AreaSettlementName name;
  ErrorType error_ck = kErrNone;
  if (include_self) {
    error_ck = GetAreaPrimaryName(area_id, language, &name);
    if (error_ck == kErrNone) error_ck = names->PushBack(name);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  uint32_t current = area_id;
  for (uint32_t levels = hierarchyDepth_; levels != 0; --levels) {
    AreaHierarchyData data;
    if ((error_ck = hierarchy_.GetAreaHierarchyData(current, &data)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (data.parentId == 0) break;
    // Without this the name of the level below would still be there, and GetAreaPrimaryName could
    // take it for a name in the asked language and skip its fallback.
    name.Reset();
    error_ck = GetAreaPrimaryName(data.parentId, language, &name);
    if (error_ck == kErrNone) error_ck = names->PushBack(name);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    current = data.parentId;
  }
  return kErrNone;
}

namespace {

// Deletes a result that never reached the receiver.
template <class Result>
struct Pending {
  Result* result = nullptr;
  ~Pending() { delete result; }
  // Gives the object away. The destructor then deletes a null pointer, which does nothing, so the
  // new owner is left with the sole claim.
  Result* Release() {
    Result* out = result;
    result = nullptr;
    return out;
  }
};

template <class Result, class... Args>
ErrorType MakeResult(Pending<Result>* pending, Args... args) {
  // The guard holds the object before Construct runs, so an object whose Construct fails is
  // deleted when the caller returns.
  pending->result = new Result(args...);
  if (pending->result == nullptr) return kErrNoMemory;
  return pending->result->Construct();
}

}  // namespace

// A country is identified by its country code, not by an area id, so the code is looked up from
// the hit's area before the object is filled. A stopped search and a hit without a name both end
// here as success.
ErrorType Searcher::ProcessCountryResult(const BaseSearchResult* hit) {
  if (IsStopped()) return kErrNone;
  AreaSettlementName name;
  ErrorType error_ck = ChooseName(hit, &name);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  if (name.text.IsEmpty()) return kErrNone;
  Pending<CountrySearchResult> result;
  if ((error_ck = MakeResult(&result)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  CountrySearchResult* country = result.result;
  country->SetMapId(mapFile_->GetProductId());
  uint32_t code = 0;
  if ((error_ck = hierarchy_.GetCountryCodeForAreaId(static_cast<uint32_t>(hit->areaId), &code)) != kErrNone) {
    QELD_RETURN_ERROR(error_ck);
  }
  country->SetCountryId(code);
  country->areaId = hit->areaId;
  AreaSettlementName abbreviation;
  error_ck = country->names.PushBack(name);
  if (error_ck == kErrNone) error_ck = names_.areaSettlementNames.GetPrimaryAbbreviationName(hit->id, &abbreviation);
  // The abbreviation goes in second, since UpdateNamePointers takes the first element as the
  // primary name and the second as the abbreviation. The pointers refer to elements of the list,
  // so they are set after the last insertion.
  if (error_ck == kErrNone && !abbreviation.text.IsEmpty()) error_ck = country->names.PushBack(abbreviation);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  country->UpdateNamePointers();
  bool states = false;
  if ((error_ck = hierarchy_.CountryHaveStates(code, &states)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  country->haveStates = states ? 1 : 0;
  country->havePostalcodes = postalcodes_.GetWordCount() != 0 ? 1 : 0;
  // A map may carry its house numbers only as standard address points.
  const bool numbers = geocoding_.HasHouseNumbers() || (aptFile_ != nullptr && aptFile_->HasStandardPart());
  country->haveHouseNumbers = numbers ? 1 : 0;
  error_ck = GetCountryDisplayClassAndLocation(static_cast<uint32_t>(hit->areaId), &country->displayClass,
                                               &country->location);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return Deliver(result.Release());
}

ErrorType Searcher::ProcessStateResult(const BaseSearchResult* hit) {
  if (IsStopped()) return kErrNone;
  AreaSettlementName name;
  ErrorType error_ck = ChooseName(hit, &name);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  if (name.text.IsEmpty()) return kErrNone;
  return DeliverNamedArea(hit, kSearchResultState, name);
}

ErrorType Searcher::ProcessAreaResult(const BaseSearchResult* hit) {
  if (IsStopped()) return kErrNone;
  AreaHierarchyData data;
  ErrorType error_ck = hierarchy_.GetAreaHierarchyData(static_cast<uint32_t>(hit->areaId), &data);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // An area directly under the root is not reported as an area; such ids come out as countries.
  if (data.parentId == 0) return kErrNone;
  // Areas with flag2 appear in reverse geocoding alone. Among the others, those with flag3 are
  // left out while areas and settlements are searched together, but not when areas are searched on
  // their own.
  if (data.flag2 && searchMode_ != kModeReverseGeocoding) return kErrNone;
  if (!data.flag2 && searchMode_ == kModeAreaOrSettlement && data.flag3) return kErrNone;
  AreaSettlementName name;
  if ((error_ck = ChooseName(hit, &name)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if (name.text.IsEmpty()) return kErrNone;
  return DeliverNamedArea(hit, kSearchResultArea, name);
}

// Builds the result for a state or an area; the two differ only in the type, in whether the area
// lists itself among its areas, and in where class and location come from. The element id comes
// from the hit's id, while the names of the areas above and the location go by its area id.
ErrorType Searcher::DeliverNamedArea(const BaseSearchResult* hit, SearchResultType type,
                                     const AreaSettlementName& name) {
  Pending<AreaSettlementSearchResult> result;
  ErrorType error_ck = MakeResult(&result, type);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  AreaSettlementSearchResult* area = result.result;
  area->SetMapId(mapFile_->GetProductId());
  area->SetElementId(hit->id);
  area->areaId = hit->areaId;
  const uint32_t area_id = static_cast<uint32_t>(hit->areaId);
  const bool state = type == kSearchResultState;
  // A state lists itself first among its areas; an area does not.
  AreaSettlementName abbreviation;
  error_ck = GetAreaHierarchyNames(area_id, AreaNamesLanguage(hit, name.language), &area->areaNames, state);
  if (error_ck == kErrNone) error_ck = area->names.PushBack(name);
  if (error_ck == kErrNone) error_ck = names_.areaSettlementNames.GetPrimaryAbbreviationName(hit->id, &abbreviation);
  if (error_ck == kErrNone && !abbreviation.text.IsEmpty()) error_ck = area->names.PushBack(abbreviation);
  if (error_ck == kErrNone) {
    area->UpdateNamePointers();
    error_ck = state ? GetStateDisplayClassAndLocation(area_id, &area->displayClass, &area->location)
                     : GetAreaDisplayClassAndLocation(area_id, &area->displayClass, &area->location);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return Deliver(result.Release());
}

ErrorType Searcher::ProcessSettlementResult(const BaseSearchResult* hit) {
  if (IsStopped()) return kErrNone;
  AreaSettlementName name;
  ErrorType error_ck = ChooseName(hit, &name);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  if (name.text.IsEmpty()) return kErrNone;
  Pending<AreaSettlementSearchResult> result;
  if ((error_ck = MakeResult(&result, kSearchResultSettlement)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  AreaSettlementSearchResult* settlement = result.result;
  settlement->SetMapId(mapFile_->GetProductId());
  settlement->SetElementId(hit->id);
  settlement->areaId = hit->areaId;
  const uint32_t area_id = static_cast<uint32_t>(hit->areaId);
  // The area around the settlement heads the list unless it has the same id as the settlement.
  // Settlement 12 in area 40 lists 40 and then its parents; settlement 12 in area 12 lists only
  // the parents of 12.
  error_ck = GetAreaHierarchyNames(area_id, AreaNamesLanguage(hit, name.language), &settlement->areaNames,
                                   area_id != hit->id);
  if (error_ck == kErrNone) error_ck = settlement->names.PushBack(name);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  settlement->UpdateNamePointers();
  // Any failure here, not just a settlement that is missing from the leaves, falls back to the
  // class and location of its area, so the result still gets a position.
  if (GetSettlementDisplayClassAndLocation(hit->id, area_id, &settlement->displayClass, &settlement->location) !=
      kErrNone) {
    error_ck = GetAreaDisplayClassAndLocation(area_id, &settlement->displayClass, &settlement->location);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  return Deliver(result.Release());
}

// A caller that already knows the position passes it in location: the street is then not looked
// for on the edges, and the area names follow the map's languages. Otherwise the position and the
// postal code come from the first edge found, or from the postal code filter's own look-up when
// that filter is set. A hit can be dropped without an error by the postal code or the language
// test.
ErrorType Searcher::ProcessStreetResult(const BaseSearchResult* hit, const units::Point2D* location) {
  if (IsStopped()) return kErrNone;
  uint8_t has = 0;
  units::Point2D postal_point = {0, 0};
  ErrorType error_ck = kErrNone;
  // Streets that do not carry the filtered postal code are dropped before an object is made. Id 0
  // names no street and has no edges to test, so it passes.
  if (postalCodeFilter_ != kNone && hit->id != 0) {
    error_ck = StreetHavePostalCodeId(hit->id, hit->leafId, postalCodeFilter_, &has, &postal_point);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (has == 0) return kErrNone;
  }
  Pending<StreetSearchResult> result;
  if ((error_ck = MakeResult(&result)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  StreetSearchResult* street = result.result;
  street->SetMapId(mapFile_->GetProductId());
  street->SetElementId(hit->id);
  street->areaId = hit->areaId;
  if ((error_ck = names_.streetNames.GetStreetName(hit->id, &street->streetName, wordRanges_)) != kErrNone) {
    QELD_RETURN_ERROR(error_ck);
  }
  const uint16_t language = street->streetName.language;
  // With mapLanguage set, a street stays only if its name is in the map's primary language or has
  // no language at all. The guard deletes the object already made.
  if (mapLanguage != 0 && language != mapFile_->GetPrimaryLanguageId() && language != MapFile::kNoLanguage) {
    return kErrNone;
  }
  bool house_numbers = false;
  if ((error_ck = HaveStreetHouseNumbers(hit->id, &house_numbers)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  street->haveHouseNumbers = house_numbers ? 1 : 0;
  int32_t postal = -1;
  if (location != nullptr) {
    if (hit->areaId != -1) {
      error_ck = GetAreaHierarchyNames(static_cast<uint32_t>(hit->areaId), BaseSearchResult::kNoLanguage,
                                       &street->areaNames, true);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
    street->location = *location;
  } else {
    error_ck = GetAreaHierarchyNames(static_cast<uint32_t>(hit->areaId), AreaNamesLanguage(hit, language),
                                     &street->areaNames, true);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    // The postal code check has already found a point on the street inside that code, so it is
    // used and the second walk over the leaves is saved.
    if (has != 0) {
      street->location = postal_point;
    } else if (hit->id != 0) {
      // A street no edge carries keeps no position rather than failing.
      error_ck = GetStreetAnywhereLocation(hit->id, static_cast<uint32_t>(hit->areaId), &street->location, &postal);
      if (error_ck != kErrNone && error_ck != kErrNotFound) QELD_RETURN_ERROR(error_ck);
    }
  }
  // The filter's postal code takes precedence over the one found along with the location. If
  // neither gave one, postal stays -1 and the text stays empty.
  if (has != 0) postal = static_cast<int32_t>(postalCodeFilter_);
  if (postal != -1 && hit->id != 0) {
    if ((error_ck = postalcodes_.GetWord(static_cast<uint32_t>(postal), &street->postalcode)) != kErrNone) {
      QELD_RETURN_ERROR(error_ck);
    }
  }
  street->displayClass = SearchResult::kNoDisplayClass;
  return Deliver(result.Release());
}

// Postal code hits mostly arrive without an area, so one is worked out here from the code's own
// areas. The position is looked up after that because it is searched for inside the area chosen.
ErrorType Searcher::ProcessPostalcodeResult(const BaseSearchResult* hit, const units::Point2D* location) {
  if (IsStopped()) return kErrNone;
  Pending<PostalcodeSearchResult> result;
  ErrorType error_ck = MakeResult(&result);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  PostalcodeSearchResult* postal = result.result;
  postal->SetMapId(mapFile_->GetProductId());
  postal->SetElementId(hit->id);
  postal->displayClass = SearchResult::kNoDisplayClass;
  postal->areaId = hit->areaId;
  if ((error_ck = postalcodes_.GetWord(hit->id, &postal->postalcode.text)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  int32_t area = -1;
  if ((error_ck = GetBestPostalArea(hit->id, &area)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  postal->postalAreaId = area;
  if (area != -1) {
    error_ck = names_.areaSettlementNames.GetPrimaryName(AreaSettlementNameReader::kArea, static_cast<uint32_t>(area),
                                                         &postal->postalName);
    // The chosen area replaces the one from the hit; the area names and the location below go by
    // it. When no single area fits, -1 comes back, the hit's area stays and no area names are
    // listed.
    postal->areaId = area;
    if (error_ck == kErrNone) {
      error_ck = GetAreaHierarchyNames(static_cast<uint32_t>(area), hit->languageCode, &postal->areaNames, true);
    }
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  if (location != nullptr) {
    postal->location = *location;
  } else {
    error_ck = GetPostalcodeLocation(hit->id, static_cast<uint32_t>(postal->areaId), &postal->location);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  return Deliver(result.Release());
}

// Builds a junction result from the record StartCrossingSearch makes: id is the street that was
// met, otherStreet the street the search started from. A postal code filter is tested against the
// met street.
ErrorType Searcher::ProcessCrossingResult(const CrossingBaseSearchResult* hit) {
  if (IsStopped()) return kErrNone;
  uint8_t has = 0;
  units::Point2D postal_point = {0, 0};
  ErrorType error_ck = kErrNone;
  if (postalCodeFilter_ != kNone) {
    error_ck = StreetHavePostalCodeId(hit->id, hit->leafId, postalCodeFilter_, &has, &postal_point);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (has == 0) return kErrNone;
  }
  Pending<CrossingSearchResult> result;
  if ((error_ck = MakeResult(&result)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  CrossingSearchResult* crossing = result.result;
  const uint16_t map_id = mapFile_->GetProductId();
  crossing->SetMapId(map_id);
  // For a crossing the hit's edgeId is the value of the junction's node id, not an edge id. That
  // is also why it can be turned back into a NodeId for the location further down.
  crossing->SetElementId(hit->edgeId);
  crossing->firstRoad.SetMapId(map_id);
  crossing->firstRoad.SetElementId(hit->id);
  crossing->secondRoad.SetMapId(map_id);
  crossing->secondRoad.SetElementId(hit->otherStreet.id);
  crossing->areaId = hit->areaId;
  error_ck = names_.streetNames.GetStreetName(hit->id, &crossing->firstStreet, wordRanges_);
  if (error_ck == kErrNone && hit->areaId != -1) {
    error_ck = GetAreaHierarchyNames(static_cast<uint32_t>(hit->areaId),
                                     AreaNamesLanguage(hit, crossing->firstStreet.language), &crossing->areaNames,
                                     true);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  if (has != 0) {
    crossing->location = postal_point;
  } else if (hit->id != 0) {
    if ((error_ck = GetNodeLocation(NodeId(hit->edgeId), &crossing->location)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  if (hit->postalcodeId != -1) {
    error_ck = postalcodes_.GetWord(static_cast<uint32_t>(hit->postalcodeId), &crossing->postalcode);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  crossing->displayClass = SearchResult::kNoDisplayClass;
  return Deliver(result.Release());
}

// Fills an edge result together with one street result per street name on the edge. The position,
// area and postal code are looked up once for the edge and copied into the streets, which all lie
// at the same place.
ErrorType Searcher::FillEdgeResult(const EdgeBaseSearchResult* hit, EdgeSearchResult* edge) {
  const uint16_t map_id = mapFile_->GetProductId();
  edge->SetMapId(map_id);
  edge->SetElementId(hit->edgeId);
  edge->SetPosition(hit->fraction);
  edge->SetSide(hit->sideMask);
  edge->areaId = hit->areaId;
  ErrorType error_ck = kErrNone;
  if (hit->areaId != -1) {
    error_ck = GetAreaHierarchyNames(static_cast<uint32_t>(hit->areaId), hit->languageCode, &edge->areaNames, true);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  int32_t side_area = -1;
  int32_t postal = -1;
  error_ck = GetStreetHouseNumberLocation(hit->edgeId, hit->fraction, hit->sideMask, &edge->location, &side_area,
                                          &postal);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // The area on the asked side of the road takes the place of the hit's area set above, and is -1
  // when the edge is not found or has no area there. The area names and the street results still
  // follow the hit's area.
  edge->areaId = side_area;
  edge->displayClass = SearchResult::kNoDisplayClass;
  // Deliver sets these two again for the edge itself, but the street results are copied from the
  // edge before that and never pass through Deliver one by one.
  edge->searcher = this;
  edge->expansionLevel = expansionLevel_;
  String postal_text;
  if (postal != -1) {
    if ((error_ck = postalcodes_.GetWord(static_cast<uint32_t>(postal), &postal_text)) != kErrNone) {
      QELD_RETURN_ERROR(error_ck);
    }
  }
  for (StreetNameIdEntry* entry : hit->streetNameIds) {
    Pending<StreetSearchResult> street;
    if ((error_ck = MakeResult(&street)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    street.result->SetMapId(map_id);
    street.result->SetElementId(entry->id);
    street.result->areaId = hit->areaId;
    bool house_numbers = false;
    error_ck = HaveStreetHouseNumbers(entry->id, &house_numbers);
    street.result->haveHouseNumbers = house_numbers ? 1 : 0;
    if (error_ck == kErrNone) error_ck = names_.streetNames.GetStreetName(entry->id, &street.result->streetName);
    if (error_ck == kErrNone && hit->areaId != -1) {
      error_ck = GetAreaHierarchyNames(static_cast<uint32_t>(hit->areaId),
                                       AreaNamesLanguage(hit, street.result->streetName.language),
                                       &street.result->areaNames, true);
    }
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    street.result->location = edge->location;
    street.result->expansionLevel = edge->expansionLevel;
    street.result->searcher = this;
    street.result->displayClass = edge->displayClass;
    street.result->postalcode = postal_text;
    if ((error_ck = edge->streets.PushBack(street.result)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    // The guard lets go only after the list has taken the pointer. If PushBack fails, the guard
    // still owns the street and deletes it.
    street.Release();
  }
  return kErrNone;
}

ErrorType Searcher::ProcessEdgeResult(const EdgeBaseSearchResult* hit) {
  Pending<EdgeSearchResult> result;
  ErrorType error_ck = MakeResult(&result);
  if (error_ck == kErrNone) error_ck = FillEdgeResult(hit, result.result);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return Deliver(result.Release());
}

// Looks for the settlement by its id in the leaves under its area's box and takes class and
// position from the first match. A map without settlements, or a settlement that is not in those
// leaves, gives kErrNotFound, which ProcessSettlementResult answers with the area's own data. Uses
// the shared iterator and scratch settlement.
ErrorType Searcher::GetSettlementDisplayClassAndLocation(uint32_t settlement_id, uint32_t area_id,
                                                         uint8_t* display_class, units::Point2D* location) {
  if (settlementReader_ == nullptr) return kErrNotFound;
  settlementLeaves_.Clear();
  Box box;
  ErrorType error_ck = hierarchy_.GetAreaBoundingBox(area_id, &box);
  const uint16_t mask = 0x1FFF;
  if (error_ck == kErrNone) error_ck = settlementReader_->GetLeafSet(box, &mask, &settlementLeaves_);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  for (const settlements::QuadtreeNode& leaf : settlementLeaves_) {
    error_ck = settlementIterator_->Prepare(leaf);
    if (error_ck == kErrNone) error_ck = settlementIterator_->Begin(settlements::kAllClasses);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    while ((error_ck = settlementIterator_->Next(&scratchSettlement_)) == kErrNone) {
      if (scratchSettlement_.id != settlement_id) continue;
      *location = units::Point2D{scratchSettlement_.x, scratchSettlement_.y};
      *display_class = static_cast<uint8_t>(scratchSettlement_.displayClass);
      return kErrNone;
    }
    if (error_ck != kErrIteratorEnd) QELD_RETURN_ERROR(error_ck);
  }
  return kErrNotFound;
}

// Finds a settlement to stand for the area. One listed for the area itself with the flag set wins
// at once. Otherwise sub-area settlements compete by lowest class, with flagged ones winning ties,
// and the area's own unflagged ones are kept apart, also by lowest class. The start value 15 means
// that an own settlement of class 15 does not count.
ErrorType Searcher::GetAreaDisplayClassAndLocation(uint32_t area_id, uint8_t* display_class,
                                                   units::Point2D* location) {
  *display_class = SearchResult::kNoDisplayClass;
  AreaHierarchyData area;
  ErrorType error_ck = hierarchy_.GetAreaHierarchyData(area_id, &area);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  settlementLeaves_.Clear();
  const uint16_t mask = 0x0FFF;
  // Without settlements the leaf list stays empty, the loop below does not run, and the iterator,
  // which was not built either, is not touched.
  if (settlementReader_ != nullptr) {
    if ((error_ck = settlementReader_->GetLeafSet(area.box, &mask, &settlementLeaves_)) != kErrNone) {
      QELD_RETURN_ERROR(error_ck);
    }
  }
  bool own = false;
  uint32_t best = SearchResult::kNoDisplayClass;
  bool sub_flagged = false;
  units::Point2D sub_position = {0, 0};
  for (const settlements::QuadtreeNode& leaf : settlementLeaves_) {
    error_ck = settlementIterator_->Prepare(leaf);
    if (error_ck == kErrNone) error_ck = settlementIterator_->Begin(settlements::kAllClasses);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    while ((error_ck = settlementIterator_->Next(&scratchSettlement_)) == kErrNone) {
      const units::Point2D here = {scratchSettlement_.x, scratchSettlement_.y};
      const uint32_t settlement_class = scratchSettlement_.displayClass;
      for (const settlements::Settlement::Area& entry : scratchSettlement_.areas) {
        if (entry.areaId == area_id) {
          if (entry.flag) {
            *location = here;
            *display_class = static_cast<uint8_t>(settlement_class);
            return kErrNone;
          }
          if (settlement_class < *display_class) {
            *display_class = static_cast<uint8_t>(settlement_class);
            *location = here;
            own = true;
          }
        } else if (entry.areaId >= area.minAreaId && entry.areaId < area_id) {
          // The areas below this one have the ids from its minAreaId up to just under its own, so
          // the range test is enough to recognise a sub-area without climbing the hierarchy.
          if (settlement_class < best) {
            best = settlement_class;
            sub_position = here;
            if (entry.flag) sub_flagged = true;
          } else if (settlement_class == best && entry.flag && !sub_flagged) {
            sub_position = here;
            sub_flagged = true;
          }
        }
      }
    }
    if (error_ck != kErrIteratorEnd) QELD_RETURN_ERROR(error_ck);
  }
  // The sub-area candidate goes first once a flagged entry has taken the lead or a tie, even over
  // an own unflagged settlement: own class 5 and a flagged sub-area class 7 give class 7 and its
  // position. With neither, the middle of the area's box is used. It is computed in 64 bits
  // because the sum of two 32-bit coordinates may not fit, as with twice 2,000,000,000.
  if (sub_flagged) {
    *location = sub_position;
    *display_class = static_cast<uint8_t>(best);
  } else if (!own) {
    *display_class = SearchResult::kNoDisplayClass;
    *location = units::Point2D{static_cast<int32_t>((int64_t{area.box.minX} + area.box.maxX) / 2),
                               static_cast<int32_t>((int64_t{area.box.minY} + area.box.maxY) / 2)};
  }
  return kErrNone;
}

// --- Name checks and formatting --------------------------------------------

ErrorType Searcher::ValidateStreetName(uint32_t street_id, const String& text, bool* valid) {
  *valid = false;
  StreetName name;
  ErrorType error_ck = names_.streetNames.GetStreetName(street_id, &name);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  String folded_name;
  String folded_text;
  // Both sides are folded, so the check ignores case. StartCrossingSearch uses it to keep only
  // junction streets whose names fit the typed text.
  folded_name.ToCaseFolded(name.text);
  folded_text.ToCaseFolded(text);
  error_ck = AbstractWordDictionaryReader::ValidateName(folded_name, folded_text, valid);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Passes the name and the text on as they are, without folding them first as ValidateStreetName
// does.
ErrorType Searcher::ValidateStreetNameFullMatch(uint32_t street_id, const String& text, bool* valid) {
  *valid = false;
  StreetName name;
  ErrorType error_ck = names_.streetNames.GetStreetName(street_id, &name);
  if (error_ck == kErrNone) error_ck = AbstractWordDictionaryReader::ValidateNameFullMatch(name.text, text, valid);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

namespace {

// Tests all names of an area, in whatever language, and ends at the first that matches or at the
// first error. *valid is therefore true if any one of them fits.
ErrorType AnyNameFullMatch(AreaSettlementNameReader* reader, uint32_t area_id, const libutils::VornString<>& text,
                           bool* valid) {
  AreaSettlementNameReader::NameList names;
  ErrorType error_ck = names.Construct();
  if (error_ck == kErrNone) error_ck = reader->GetName(AreaSettlementNameReader::kArea, area_id, &names);
  *valid = false;
  for (const AreaSettlementName& name : names) {
    if (error_ck != kErrNone || *valid) break;
    error_ck = AbstractWordDictionaryReader::ValidateNameFullMatch(name.text, text, valid);
  }
  return error_ck;
}

}  // namespace

ErrorType Searcher::ValidateAreaSettlementNameFullMatch(uint32_t area_id, const String& text, bool* valid) {
  ErrorType error_ck = AnyNameFullMatch(&names_.areaSettlementNames, area_id, text, valid);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType Searcher::ValidateCountryNameFullMatch(uint32_t area_id, const String& text, bool* valid) {
  ErrorType error_ck = AnyNameFullMatch(&names_.areaSettlementNames, area_id, text, valid);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Compares whole names without regard to case, against any name the area has. This is stricter
// than the word matching of the Validate methods: the folded text must equal the folded name.
ErrorType Searcher::HaveAreaThisName(const String& text, uint32_t area_id, bool* has) {
  String folded_text;
  folded_text.ToCaseFolded(text);
  AreaSettlementNameReader::NameList names;
  ErrorType error_ck = names.Construct();
  if (error_ck == kErrNone) error_ck = names_.areaSettlementNames.GetName(AreaSettlementNameReader::kArea, area_id, &names);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  *has = false;
  for (const AreaSettlementName& name : names) {
    String folded;
    folded.ToCaseFolded(name.text);
    if (folded.Compare(folded_text) == 0) {
      *has = true;
      break;
    }
  }
  return kErrNone;
}

namespace {

// A result without an area is taken to lie in the map's own country, so that an address format can
// still be chosen for it.
ErrorType CountryOfResult(AreaHierarchyReader* hierarchy, const SearchResult* result, uint32_t* code) {
  if (result->areaId == -1) {
    *code = hierarchy->GetMapCountryCode();
    return kErrNone;
  }
  return hierarchy->GetCountryCodeForAreaId(static_cast<uint32_t>(result->areaId), code);
}

}  // namespace

ErrorType Searcher::GetFormattedAreaAddress(SearchResult* result, String* text) {
  uint32_t code = 0;
  ErrorType error_ck = CountryOfResult(&hierarchy_, result, &code);
  if (error_ck == kErrNone) error_ck = formater_.GetFormattedAreaAddress(result, static_cast<uint16_t>(code), text);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType Searcher::GetFormattedAddress(SearchResult* result, String* text) {
  // Address points may bring their own address format, so these two types are offered to
  // FormatGenericAddress first. House numbers that it does not mark as generic go on to the format
  // of their country like other results.
  const uint32_t type = *result->GetIdentifierType();
  if (type == kSearchResultAptGeneric || type == kSearchResultHouseNumber) {
    bool generic = false;
    ErrorType error_ck = FormatGenericAddress(result, text, &generic);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (generic) return kErrNone;
  }
  uint32_t code = 0;
  ErrorType error_ck = CountryOfResult(&hierarchy_, result, &code);
  bool has_state = false;
  // The state is asked for only when the map has states and the result has an area to climb from;
  // in other cases the address is formatted as one without a state.
  if (error_ck == kErrNone && hierarchy_.HasStates() && result->areaId != -1) {
    uint32_t state = kNone;
    error_ck = hierarchy_.GetStateIdForAreaId(static_cast<uint32_t>(result->areaId), &state);
    has_state = state != kNone;
  }
  if (error_ck == kErrNone) {
    error_ck = formater_.GetFormattedAddress(result, static_cast<uint16_t>(code), has_state, text);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// --- Locations -------------------------------------------------------------

ErrorType Searcher::GetCountryLocation(uint32_t area_id, units::Point2D* point) {
  ErrorType error_ck = hierarchy_.GetCountryPoint(area_id, point);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType Searcher::GetCountryDisplayClassAndLocation(uint32_t area_id, uint8_t* display_class,
                                                      units::Point2D* point) {
  ErrorType error_ck = hierarchy_.GetCountryPoint(area_id, point);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  *display_class = 15;
  return kErrNone;
}

// States get the fixed class 14 and countries 15, whatever settlements lie in them.
ErrorType Searcher::GetStateDisplayClassAndLocation(uint32_t area_id, uint8_t* display_class,
                                                    units::Point2D* point) {
  ErrorType error_ck = hierarchy_.GetStatePoint(area_id, point);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  *display_class = 14;
  return kErrNone;
}

// Gives the point at a fraction of an edge, and the area and postal code on the asked side. An
// edge that is not found is no error: both ids stay -1 and *point is left alone, so the caller
// should give it a value first.
ErrorType Searcher::GetStreetHouseNumberLocation(uint64_t edge_id, float fraction, uint32_t side_mask,
                                                 units::Point2D* point, int32_t* area_id, int32_t* postalcode_id) {
  *area_id = -1;
  *postalcode_id = -1;
  bool found = false;
  bool postal_ok = false;
  uint32_t strand = 0;
  // A leaf the house-number walks kept gives the edge without a walk over
  // the edges before it.
  ErrorType error_ck = kErrNone;
  if (!KeptNumberEdge(edge_id, &found, &postal_ok, &strand)) {
    error_ck = SeekEdge(edge_id, true, &found, &postal_ok);
    strand = strands_.GetCurrentStrand();
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  if (!found) return kErrNone;
  geometry::edges::Edge::MapPoint at = {0, 0};
  if ((error_ck = edge_.CalculatePositionOnEdge(fraction, &at)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  *point = ToPoint(at);
  const StrandEdgeReader::IdList* streets = nullptr;
  const StrandEdgeReader::AreaList* areas = nullptr;
  // A strand whose lists cannot be read costs the area alone; the point computed above is still
  // returned.
  if (strands_.GetEdgeStreetAndAreaIds(strand, &streets, &areas) == kErrNone) {
    *area_id = AreaForSide(*areas, side_mask);
  }
  const PostalcodeStrandEdgeReader::IdSideList* postal = nullptr;
  if (!postal_ok || postalStrands_.GetCurrentStrandPostalcodeIds(&postal) != kErrNone) postal = nullptr;
  *postalcode_id = PostalcodeForSide(postal, side_mask);
  return kErrNone;
}

// Walks the edge's leaf until the edge is reached, moving the strand and postal readers along with
// it. Afterwards edge_ holds the edge and the readers stand on its strand, which is what the
// callers read next. An edge that is not in the leaf gives success with *found false. *postal_ok
// tells whether the postal reader kept up to the end.
ErrorType Searcher::SeekEdge(uint64_t edge_id, bool with_postal, bool* found, bool* postal_ok) {
  *found = false;
  if (postal_ok != nullptr) *postal_ok = false;
  if (!edgesReady_) return kErrNone;
  // An edge id holds the leaf in its upper 32 bits, then 24 bits of node index and 8 bits of edge
  // index. 0x0000000500000102 is leaf 5, node 1, edge 2.
  const uint32_t leaf = static_cast<uint32_t>(edge_id >> 32);
  ErrorType error_ck = edges_.Prepare(leaf);
  if (error_ck == kErrNone) error_ck = edges_.Begin(kAllRoadLevels, 0);
  if (error_ck == kErrNone) error_ck = strands_.Prepare(leaf);
  if (error_ck == kErrNone) error_ck = strands_.Begin();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // A leaf without postal data gives its edges no postal code.
  bool postal = with_postal && postalStrands_.Prepare(leaf) == kErrNone && postalStrands_.Begin() == kErrNone;
  // The walk starts at the last walk point before the edge: the reverse
  // geocoding walks that kept it passed the edges before it cleanly, the
  // postal reader included.
  const WalkPoint* start = keepWalkPoints_ && keepStreetLeaves_ ? WalkStart(edge_id) : nullptr;
  // A walk point kept without the postal reader's place cannot be used when postal codes are
  // wanted; the walk then begins at the start of the leaf.
  if (start != nullptr && postal && !start->postalKnown) start = nullptr;
  if (start != nullptr) {
    // The readers have to jump to the same edge together, since from here on they are stepped one
    // by one in parallel.
    error_ck = edges_.Seek(start->edges);
    if (error_ck == kErrNone) error_ck = strands_.Seek(start->strands);
    if (error_ck == kErrNone && postal) error_ck = postalStrands_.Seek(start->postalBits, start->postalStrand);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  for (;;) {
    error_ck = edges_.Next(&edge_);
    if (error_ck == kErrIteratorEnd) return kErrNone;
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    const ErrorType strand_ck = strands_.Next();
    if (strand_ck != kErrNone && strand_ck != kErrNotFound) QELD_RETURN_ERROR(strand_ck);
    // After the first failure the postal reader is no longer stepped, because its place would not
    // match the edges any more. The edge itself can still be found.
    if (postal) postal = postalStrands_.Next() == kErrNone;
    if (edge_.id == edge_id) {
      // An edge past the strand data has no strand: no area, no postal code.
      *found = strand_ck == kErrNone;
      if (postal_ok != nullptr) *postal_ok = postal;
      return kErrNone;
    }
  }
}

// Works with an iterator of its own, so the shared edges_ keeps its place. Without a road layer
// the call succeeds and *point is not changed.
ErrorType Searcher::GetNodeLocation(const NodeId& node, units::Point2D* point) {
  RoadMapLayer* layer = mapFile_->GetComplexLayer();
  if (layer == nullptr) return kErrNone;
  ShapeEdgeIterator iterator;
  geometry::edges::LeafNode data;
  ErrorType error_ck = iterator.Construct(layer);
  if (error_ck == kErrNone) error_ck = iterator.Prepare(node.GetLeafId());
  if (error_ck == kErrNone) error_ck = iterator.Begin(kAllRoadLevels, 0);
  if (error_ck == kErrNone) error_ck = iterator.GetNodeData(node.GetNodeIndex(), &data);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  *point = units::Point2D{data.x, data.y};
  return kErrNone;
}

// Finds the middle of the leaf's first edge that carries the street, inside the given area range
// or anywhere when range is null. It tries the strand tables kept from earlier walks, then a kept
// answer to the same question, and only then walks the edges. *postalcode_id is written only when
// a code is found, so the caller starts it at -1.
ErrorType Searcher::FirstStreetEdgeOfLeaf(uint32_t leaf_id, uint32_t street_id, const AreaIdRange* range,
                                          units::Point2D* point, int32_t* postalcode_id, bool* found) {
  *found = false;
  // What earlier walks of the leaf kept answers most look-ups without a walk
  // (unless positions are traced, which only a walk does).
  KeptStrandEdges* kept_edges =
      keepStreetLeaves_ && !geometry::edges::Edge::PositionsTraced() ? &keptStreets_.StrandEdges() : nullptr;
  if (kept_edges != nullptr) {
    KeptStrandEdges::Answer answer;
    if (kept_edges->Answered(leaf_id, street_id, range, &answer)) {
      if (!answer.found) return kErrNone;
      if (answer.postalKnown) {
        int32_t id = -1;
        for (uint32_t i = 0; i < answer.postalCount && id == -1; ++i) {
          // Inside an area the postal code of the street's side; anywhere
          // the edge's first.
          if (range == nullptr || (answer.postal[i].side & answer.side) != 0) {
            id = static_cast<int32_t>(answer.postal[i].id);
          }
        }
        if (id != -1) *postalcode_id = id;
      }
      *point = answer.point;
      *found = true;
      return kErrNone;
    }
  }
  // The answer of a leaf, street and range asked before: the strand reader
  // is stepped over the same edges, so it is left as the walk below leaves
  // it. (The edge and postal readers are left elsewhere: every user of
  // them prepares them on its leaf first.)
  KeptStreetLeaves::Location* kept =
      keepStreetLeaves_ ? keptStreets_.FindLocation(leaf_id, street_id, range) : nullptr;
  ErrorType error_ck = kErrNone;
  if (kept != nullptr && KeptStreetLeaves::Holds(*kept, leaf_id, street_id, range)) {
    error_ck = strands_.Prepare(leaf_id);
    if (error_ck == kErrNone) error_ck = strands_.Begin();
    // One step for each edge the first walk passed. Edges without a strand are tolerated here as
    // they were then, otherwise the replay would stop short.
    for (uint32_t step = 0; step < kept->steps && error_ck == kErrNone; ++step) {
      error_ck = strands_.Next();
      if (error_ck == kErrNotFound) error_ck = kErrNone;
    }
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (kept->postal != -1) *postalcode_id = kept->postal;
    if (kept->found) *point = kept->point;
    *found = kept->found;
    return kErrNone;
  }
  // The answer is kept only while the walk writes no log record: neither
  // the postal reader's error lines nor what decoding damaged edges reports
  // without failing, which asking again must write again.
  const unsigned long long logged = OsalLogRecordCount();
  error_ck = edges_.Prepare(leaf_id);
  if (error_ck == kErrNone) error_ck = edges_.Begin(kAllRoadLevels, 0);
  if (error_ck == kErrNone) error_ck = strands_.Prepare(leaf_id);
  if (error_ck == kErrNone) error_ck = strands_.Begin();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // A failing postal reader does not fail the look-up; the street is just found without a postal
  // code. It does make the walk count as not quiet, so that answer is not kept.
  ErrorType postal_ck = postalStrands_.Prepare(leaf_id);
  if (postal_ck == kErrNone) postal_ck = postalStrands_.Begin();
  bool postal = postal_ck == kErrNone;
  bool quiet = postal && OsalLogRecordCount() == logged;
  // The edges passed are recorded while the walk stays quiet: the first
  // edge of every strand met, with its middle and postal codes.
  bool recording = quiet && kept_edges != nullptr && kept_edges->Holds(leaf_id);
  uint32_t steps = 0;
  int32_t postal_id = -1;
  while ((error_ck = edges_.Next(&edge_)) == kErrNone) {
    bool carries = false;
    // Both side bits are set to begin with, so a side that is not reported matches postal codes on
    // either side.
    uint32_t side = 3;
    ++steps;
    const ErrorType strand_ck = range != nullptr
                                    ? strands_.Next(street_id, range->lowest, range->highest, &carries, &side)
                                    : strands_.Next(street_id, &carries);
    if (strand_ck != kErrNone && strand_ck != kErrNotFound) QELD_RETURN_ERROR(strand_ck);
    if (postal) {
      // Stepped for each edge, whether or not it carries the street, to stay level with the edges.
      // The end of the postal data, kErrNotFound, is normal and leaves the walk quiet; any other
      // failure means the answer is not kept.
      postal_ck = postalStrands_.Next();
      postal = postal_ck == kErrNone;
      if (postal_ck != kErrNone && postal_ck != kErrNotFound) quiet = false;
    }
    quiet = quiet && OsalLogRecordCount() == logged;
    recording = recording && quiet;
    if (recording && strand_ck == kErrNone && kept_edges->Wants(leaf_id, steps, strands_.GetCurrentStrand())) {
      const PostalcodeStrandEdgeReader::IdSideList* list = nullptr;
      if (!postal || postalStrands_.GetCurrentStrandPostalcodeIds(&list) != kErrNone) list = nullptr;
      geometry::edges::Edge::MapPoint middle = {0, 0};
      // Failing to compute a middle or to record it ends only the recording. The walk goes on and
      // can still find the street.
      recording = edge_.CalculatePositionOnEdge(0.5f, &middle) == kErrNone &&
                  kept_edges->Record(leaf_id, steps, strands_.GetCurrentStrand(), ToPoint(middle), list);
    }
    // Tells the kept tables how many edges of the leaf they now account for. The call after the
    // loop passes true, once the last edge has been passed, so that a street not recorded by then
    // is known to be absent.
    if (recording) kept_edges->Cover(leaf_id, steps, false);
    if (!carries) continue;
    // Inside an area the postal code of the street's side; anywhere the
    // edge's first.
    const PostalcodeStrandEdgeReader::IdSideList* list = nullptr;
    if (postal && postalStrands_.GetCurrentStrandPostalcodeIds(&list) == kErrNone) {
      const int32_t id = range != nullptr ? PostalcodeForSide(list, side)
                                          : (list->IsEmpty() ? -1 : static_cast<int32_t>(list->First()->element.id));
      if (id != -1) *postalcode_id = postal_id = id;
    }
    geometry::edges::Edge::MapPoint at = {0, 0};
    if ((error_ck = edge_.CalculatePositionOnEdge(0.5f, &at)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    *point = ToPoint(at);
    *found = true;
    // The log is compared once more because computing the position may itself have written a
    // record since the last test.
    if (kept != nullptr && quiet && OsalLogRecordCount() == logged) {
      keptStreets_.KeepLocation(kept, leaf_id, street_id, range, steps, true, *point, postal_id);
    }
    return kErrNone;
  }
  if (error_ck != kErrIteratorEnd) QELD_RETURN_ERROR(error_ck);
  // The end may be reached through a record that wrote a line.
  quiet = quiet && OsalLogRecordCount() == logged;
  recording = recording && quiet;
  if (recording) kept_edges->Cover(leaf_id, steps, true);
  // That the street was not found is kept as well, so asking the same leaf again costs no second
  // walk over its edges.
  if (kept != nullptr && quiet) keptStreets_.KeepLocation(kept, leaf_id, street_id, range, steps, false, *point, -1);
  return kErrNone;
}

ErrorType Searcher::GetStreetAnywhereLocation(uint32_t street_id, uint32_t area_id, units::Point2D* point,
                                              int32_t* postalcode_id) {
  // A searcher made for one look-up (as item look-ups make one per item,
  // all alive together) keeps nothing: keeping starts with the second.
  const bool keep = keepStreetLeaves_;
  if (streetLookups_ == 0) keepStreetLeaves_ = false;
  // Stops at the highest value, because wrapping to 0 would make a later look-up count as the
  // first and switch keeping off for it.
  if (streetLookups_ < UINT32_MAX) ++streetLookups_;
  ErrorType error_ck = StreetAnywhereLocation(street_id, area_id, point, postalcode_id);
  if (error_ck == kErrNoMemory && keptStreets_.HoldsAny()) {
    // What is kept only saves time: when the budget runs out it is given
    // back and the look-up made again without it, so keeping never costs
    // an answer.
    keptStreets_.Drop();
    keepStreetLeaves_ = false;
    error_ck = StreetAnywhereLocation(street_id, area_id, point, postalcode_id);
  }
  // Puts back the setting found on entry, after the first look-up as well as after the retry.
  // StreetAnywhereLocation comes back here for sub-areas, so each level has to restore what it
  // changed.
  keepStreetLeaves_ = keep;
  return error_ck;
}

// Searches in two stages: first the leaves of the given area, where the edge must lie in that
// area's id range, then, if nothing turned up, the leaves of all areas that know the street's
// name. Returns kErrNotFound when no edge carries the street. scratchAreas_ and leafSet_ are
// overwritten.
ErrorType Searcher::StreetAnywhereLocation(uint32_t street_id, uint32_t area_id, units::Point2D* point,
                                           int32_t* postalcode_id) {
  *postalcode_id = -1;
  ErrorType error_ck = kErrNone;
  StreetName name;
  if (area_id != kNone && edgesReady_) {
    scratchAreas_.Clear();
    leafSet_.GetLeaves().Clear();
    Box box;
    AreaHierarchyData data;
    error_ck = hierarchy_.GetAreaBoundingBox(area_id, &box);
    if (error_ck == kErrNone) error_ck = hierarchy_.GetAreaHierarchyData(area_id, &data);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    // An area with sub-areas can be large, so its box is cut down to the areas in which the
    // street's name occurs. An area without any has minAreaId equal to its own id and is searched
    // whole.
    if (data.minAreaId != area_id) {
      Box areas_box;
      error_ck = names_.streetNames.GetStreetName(street_id, &name);
      if (error_ck == kErrNone) error_ck = lookupSearcher_.GetAreasForStreetNameId(street_id, name.text, &scratchAreas_);
      if (error_ck == kErrNone) error_ck = hierarchy_.GetAreasBoundingBox(scratchAreas_, &areas_box);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      box = Intersection(box, areas_box);
      // A single area with that name makes the range as narrow as it can be. If the search is for
      // area 40 and the street occurs only in area 35, the search goes on for area 35.
      if (scratchAreas_.Count() == 1) area_id = scratchAreas_.First()->element;
    }
    KeptStreetLeaves::Walk walk;
    bool kept = false;
    error_ck = StreetLeaves(box, &walk, &kept);
    if (error_ck == kErrNoMemory) {
      // Too many leaves for one pass: try the sub-areas, most important
      // class last.
      leafSet_.GetLeaves().Clear();
      if ((error_ck = hierarchy_.GetAreaHierarchyData(area_id, &data)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      for (int area_class = 15; area_class >= 2; --area_class) {
        for (uint32_t sub = data.minAreaId; sub < area_id; ++sub) {
          AreaHierarchyData sub_data;
          if ((error_ck = hierarchy_.GetAreaHierarchyData(sub, &sub_data)) != kErrNone) QELD_RETURN_ERROR(error_ck);
          if (sub_data.areaClass != area_class) continue;
          error_ck = GetStreetAnywhereLocation(street_id, sub, point, postalcode_id);
          // Success ends the loop here as well as a real error; only a sub-area without the street
          // lets it go on.
          if (error_ck != kErrNotFound) return error_ck;
        }
      }
      return kErrNotFound;
    }
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    // Read again because area_id may have been narrowed above, and the range needs the lowest id
    // of the new area.
    if ((error_ck = hierarchy_.GetAreaHierarchyData(area_id, &data)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    AreaIdRange range;
    range.lowest = data.minAreaId;
    range.highest = area_id;
    bool found = false;
    error_ck = kept ? FirstStreetEdgeInLeafSet(walk, street_id, &range, point, postalcode_id, &found)
                    : FirstStreetEdgeInLeafSet(leafSet_.GetLeaves(), street_id, &range, point, postalcode_id, &found);
    if (error_ck != kErrNone) {
      QELD_RETURN_ERROR(error_ck);
    }
    if (found) {
      scratchAreas_.Clear();
      leafSet_.GetLeaves().Clear();
      return kErrNone;
    }
  }
  // Anywhere in the map.
  scratchAreas_.Clear();
  leafSet_.GetLeaves().Clear();
  if (!edgesReady_) return kErrNotFound;
  Box box;
  error_ck = names_.streetNames.GetStreetName(street_id, &name);
  // These areas serve twice: their box gives the leaves, and with a null range
  // FirstStreetEdgeInLeafSet tests the leaves against scratchAreas_ itself. The list must not be
  // cleared before that call returns.
  if (error_ck == kErrNone) error_ck = lookupSearcher_.GetAreasForStreetNameId(street_id, name.text, &scratchAreas_);
  if (error_ck == kErrNone) error_ck = hierarchy_.GetAreasBoundingBox(scratchAreas_, &box);
  KeptStreetLeaves::Walk walk;
  bool kept = false;
  if (error_ck == kErrNone) error_ck = StreetLeaves(box, &walk, &kept);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  bool found = false;
  error_ck = kept ? FirstStreetEdgeInLeafSet(walk, street_id, nullptr, point, postalcode_id, &found)
                  : FirstStreetEdgeInLeafSet(leafSet_.GetLeaves(), street_id, nullptr, point, postalcode_id, &found);
  if (error_ck != kErrNone) {
    QELD_RETURN_ERROR(error_ck);
  }
  scratchAreas_.Clear();
  leafSet_.GetLeaves().Clear();
  return found ? kErrNone : kErrNotFound;
}

void Searcher::SetKeepWalkPoints(bool keep) {
  keepWalkPoints_ = keep;
  if (!keep) DropWalkPoints();
}

// SeekEdge uses walk points only while both this setting and the one for walk points are on, so
// turning either off drops them.
void Searcher::SetKeepStreetLeaves(bool keep) {
  keepStreetLeaves_ = keep;
  if (!keep) keptStreets_.Drop();
  if (!keep) DropWalkPoints();
}

void Searcher::SetKeepNumberWalks(bool keep) {
  keepNumberWalks_ = keep;
  if (!keep) keptWalks_.Drop();
}

// Gives the road leaves of a box in one of two places: in *walk when *kept is true, with leafSet_
// left empty, or in leafSet_ when it is false. Callers choose the overload of the leaf search by
// that flag and must not look in the other place. A box asked before is answered without searching
// the tree.
ErrorType Searcher::StreetLeaves(const Box& box, KeptStreetLeaves::Walk* walk, bool* kept) {
  *kept = keepStreetLeaves_ && keptStreets_.FindWalk(box, walk);
  if (*kept) return kErrNone;
  // The caller writes the error line, under its own name, as before.
  ErrorType error_ck = RoadLeaves(box, &leafSet_);
  if (error_ck == kErrNoMemory && keptStreets_.HoldsAny()) {
    // The walk comes first: what is kept is given back for it.
    keptStreets_.Drop();
    leafSet_.GetLeaves().Clear();
    error_ck = RoadLeaves(box, &leafSet_);
  }
  if (error_ck != kErrNone) return error_ck;
  *kept = keepStreetLeaves_ && keptStreets_.KeepWalk(box, leafSet_, walk);
  if (*kept) leafSet_.GetLeaves().Clear();
  return kErrNone;
}

namespace {

uint32_t LeafIdOf(uint32_t leaf_id) { return leaf_id; }
uint32_t LeafIdOf(const QuadTreeLeaf& leaf) { return leaf.leafId; }

}  // namespace

// Looks through the leaves in walk order and ends at the first edge found. Works on a kept walk,
// which may have an index by street, or on a plain leaf list; both go through visit, so they give
// the same first edge. A null range makes it test the leaves against scratchAreas_.
template <class Leaves>
ErrorType Searcher::FirstStreetEdgeInLeafSet(const Leaves& leaves, uint32_t street_id, const AreaIdRange* range,
                                             units::Point2D* point, int32_t* postalcode_id, bool* found) {
  *found = false;
  // Begins on a leaf, passes over it unless it carries the street in the
  // areas, else looks for the edge (`stop` when found or failed).
  const auto visit = [&](uint32_t leaf_id, bool* stop) -> ErrorType {
    bool in_areas = false;
    bool has_street = false;
    ErrorType error_ck = kErrNone;
    const KeptStrandEdges& kept_edges = keptStreets_.StrandEdges();
    if (keepStreetLeaves_ && kept_edges.Holds(leaf_id)) {
      // The leaf's strands decoded cleanly before and their tables are kept.
      in_areas = range != nullptr ? kept_edges.HasAreaInRange(leaf_id, range->lowest, range->highest)
                                  : kept_edges.HasAnyArea(leaf_id, scratchAreas_);
      has_street = in_areas && kept_edges.HasStreet(leaf_id, street_id);
    } else {
      // Kept only when decoding them wrote no log record either.
      const unsigned long long logged = OsalLogRecordCount();
      error_ck = strands_.Prepare(leaf_id);
      if (error_ck == kErrNone) error_ck = strands_.Begin();
      if (error_ck == kErrNone && keepStreetLeaves_ && OsalLogRecordCount() == logged) {
        keptStreets_.Keep(leaf_id, strands_);
        keptStreets_.StrandEdges().Keep(leaf_id, strands_);
      }
      if (error_ck == kErrNone) {
        error_ck = range != nullptr ? strands_.LeafHasAreaIdInRange(range->lowest, range->highest, &in_areas)
                                    : strands_.LeafHasAnyAreaId(scratchAreas_, &in_areas);
      }
      if (error_ck == kErrNone && in_areas) error_ck = strands_.LeafHasStreetId(street_id, &has_street);
    }
    *stop = error_ck != kErrNone;
    // The two leaf-wide tests come first because they are far less work than walking the edges. A
    // leaf that fails one of them is no error, and the search moves on.
    if (*stop || !in_areas || !has_street) return error_ck;
    error_ck = FirstStreetEdgeOfLeaf(leaf_id, street_id, range, point, postalcode_id, found);
    *stop = error_ck != kErrNone || *found;
    return error_ck;
  };
  // The last leaf of the walk, and whether the strand reader was left on it.
  bool any = false;
  uint32_t last = 0;
  bool on_last = false;
  bool stop = false;
  bool indexed = false;
  if constexpr (std::is_same<Leaves, KeptStreetLeaves::Walk>::value) {
    // Straight to the leaves that name the street and those not kept when
    // the index was made (passed over when kept since without the street),
    // in walk order.
    if (leaves.index != nullptr) {
      indexed = true;
      // An index entry holds the street id in its upper 32 bits and the leaf's position in the
      // walk in the lower 32. For street 7 the two bounds are 0x700000000 and 0x7FFFFFFFF, which
      // enclose its entries in order of position.
      const uint64_t* named = std::lower_bound(leaves.index, leaves.index + leaves.indexCount,
                                               uint64_t{street_id} << 32);
      const uint64_t* named_end = std::upper_bound(named, leaves.index + leaves.indexCount,
                                                   uint64_t{street_id} << 32 | 0xFFFFFFFFu);
      const uint32_t* unknown = leaves.unknown;
      const uint32_t* unknown_end = leaves.unknown + leaves.unknownCount;
      while (named != named_end || unknown != unknown_end) {
        uint32_t position = 0;
        // Merges two ascending lists of positions so that the leaves come in walk order: with the
        // street named at 2 and 9 and an unknown leaf at 4, the order is 2, 4, 9. Taking one list
        // after the other could return a later edge than the plain walk does.
        if (unknown == unknown_end || (named != named_end && static_cast<uint32_t>(*named) < *unknown)) {
          position = static_cast<uint32_t>(*named++);
        } else {
          position = *unknown++;
          if (keptStreets_.KnownWithout(leaves.ids[position], street_id)) {
            // The leaf is passed over without a visit, so the strand reader is not on it, even if
            // it is the last of the walk.
            on_last = false;
            continue;
          }
        }
        on_last = position + 1 == leaves.count;
        const ErrorType error_ck = visit(leaves.ids[position], &stop);
        // The caller writes the error line, under its own name, as before.
        if (stop) return error_ck;
      }
      any = leaves.count != 0;
      if (any) last = leaves.ids[leaves.count - 1];
    }
  }
  if (!indexed) {
    for (const auto& entry : leaves) {
      const uint32_t leaf_id = LeafIdOf(entry);
      any = true;
      last = leaf_id;
      on_last = false;
      // A leaf whose kept street ids lack the street would be begun on and
      // passed over; it is passed over at once.
      if (keepStreetLeaves_ && keptStreets_.KnownWithout(leaf_id, street_id)) continue;
      on_last = true;
      const ErrorType error_ck = visit(leaf_id, &stop);
      // The caller writes the error line, under its own name, as before.
      if (stop) return error_ck;
    }
  }
  // A walk that finds nothing leaves the strand reader begun on its last
  // leaf; the next users prepare it afresh, but it stays as the full walk
  // leaves it.
  if (!any || on_last || (keepStreetLeaves_ && keptStreets_.StrandEdges().Holds(last))) return kErrNone;
  ErrorType error_ck = strands_.Prepare(last);
  if (error_ck == kErrNone) error_ck = strands_.Begin();
  return error_ck;
}

// Uses lists of its own, so the areas of the postal code filter stay as they are. For kNone the
// box is left unchanged and the call succeeds.
ErrorType Searcher::GetPostalcodeBoundingBox(uint32_t postalcode_id, Box* box) {
  if (postalcode_id == kNone) return kErrNone;
  IdList first;
  IdList second;
  ErrorType error_ck = first.Construct();
  if (error_ck == kErrNone) error_ck = second.Construct();
  if (error_ck == kErrNone) error_ck = postalcodes_.GetPostalAreasForPostalcode(postalcode_id, &first, &second);
  if (error_ck == kErrNone) error_ck = first.PushBack(second);
  if (error_ck == kErrNone) error_ck = hierarchy_.GetAreasBoundingBox(first, box);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Finds a place for a postal code in the given area, or in all its areas when area_id is kNone.
// Leaves are sifted by postal code and then by area range before any edge is decoded. When nothing
// is found the call still succeeds and *point is unchanged.
ErrorType Searcher::GetPostalcodeLocation(uint32_t postalcode_id, uint32_t area_id, units::Point2D* point) {
  leafSet_.GetLeaves().Clear();
  scratchAreas_.Clear();
  scratchAreas2_.Clear();
  container::List<AreaIdRange> ranges;
  ErrorType error_ck = ranges.Construct();
  if (error_ck == kErrNone) {
    if (area_id == kNone) {
      error_ck = postalcodes_.GetPostalAreasForPostalcode(postalcode_id, &scratchAreas_, &scratchAreas2_);
      if (error_ck == kErrNone) error_ck = scratchAreas_.PushBack(scratchAreas2_);
    } else {
      error_ck = scratchAreas_.PushBack(area_id);
    }
  }
  Box box;
  if (error_ck == kErrNone) error_ck = hierarchy_.GetAreasBoundingBox(scratchAreas_, &box);
  if (error_ck == kErrNone) error_ck = GetAreaRangeList(scratchAreas_, &ranges);
  if (error_ck == kErrNone && edgesReady_) error_ck = RoadLeaves(box, &leafSet_);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  for (const QuadTreeLeaf& leaf : leafSet_.GetLeaves()) {
    bool has = false;
    bool in_ranges = false;
    if ((error_ck = LeafHasPostalcode(leaf.leafId, postalcode_id, &has)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (!has) continue;
    error_ck = strands_.Prepare(leaf.leafId);
    if (error_ck == kErrNone) error_ck = strands_.Begin();
    if (error_ck == kErrNone) error_ck = strands_.LeafHasAreaIdInRanges(ranges, &in_ranges);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (!in_ranges) continue;
    uint32_t count = 0;
    error_ck = edges_.Prepare(leaf);
    if (error_ck == kErrNone) error_ck = edges_.CalculateLeafNumberOfEdges(&count);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t carries = 0;
      uint8_t on_edge = 0;
      // Continues from where LeafHasPostalcode began the reader for this leaf. One step is taken
      // per edge, so i is also the index of the edge in the leaf.
      if ((error_ck = postalStrands_.Next(postalcode_id, &carries, &on_edge)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      if (carries == 0) continue;
      if ((error_ck = edges_.Begin(kAllRoadLevels, 0)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      // Only the postal reader has been stepped so far. The geometry is now read from the leaf's
      // start up to the same edge: for i = 3 that takes four calls of Next.
      for (uint32_t k = 0; k <= i && error_ck == kErrNone; ++k) error_ck = edges_.Next(&edge_);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      // The code can carry a position of its own, stored as an offset from the edge's first point:
      // with that point at (1000, 2000) and offsets 30 and -5 the result is (1030, 1995). Without
      // one, the middle of the edge is used.
      if (on_edge != 0 && edge_.GetPointCount() > 0) {
        const auto& first = edge_.GetPoint(0);
        *point = units::Point2D{first.x + postalStrands_.GetDx(), first.y + postalStrands_.GetDy()};
      } else {
        geometry::edges::Edge::MapPoint at = {0, 0};
        if ((error_ck = edge_.CalculatePositionOnEdge(0.5f, &at)) != kErrNone) QELD_RETURN_ERROR(error_ck);
        *point = ToPoint(at);
      }
      leafSet_.GetLeaves().Clear();
      scratchAreas_.Clear();
      scratchAreas2_.Clear();
      return kErrNone;
    }
  }
  leafSet_.GetLeaves().Clear();
  scratchAreas_.Clear();
  scratchAreas2_.Clear();
  return kErrNone;
}

// --- Identifier look-ups ---------------------------------------------------

ErrorType Searcher::HaveStreetHouseNumbers(uint32_t street_id, bool* has) {
  ErrorType error_ck = arrayFiles_.HaveStreetHouseNumbers(street_id, has);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // The address points are asked only when the map's own number data has none for the street, so
  // one yes from either source is enough.
  if (!*has && aptFile_ != nullptr && aptFile_->HasStandardPart()) {
    // Kept per address-point product from the second look-up on: building
    // loads its codebooks, far more work than the look-up, but a searcher
    // made for one item (item look-ups keep hundreds alive together) should
    // not hold them. One that fails to build is not kept.
    if (streetPoints_ == nullptr) {
      apt::Iterator* iterator = new apt::Iterator();
      error_ck = iterator == nullptr ? kErrNoMemory : iterator->Construct(aptFile_, &strands_);
      if (error_ck == kErrNone) error_ck = iterator->StreetIdHaveApts(street_id, has);
      // The counter is reached only after a look-up that worked, so a failed one does not count.
      // The first good look-up deletes its iterator again, and the second one keeps it in
      // streetPoints_.
      if (error_ck != kErrNone || streetPointLookups_++ == 0) {
        delete iterator;
        if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
        return kErrNone;
      }
      streetPoints_ = iterator;
      return kErrNone;
    }
    error_ck = streetPoints_->StreetIdHaveApts(street_id, has);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  return kErrNone;
}

ErrorType Searcher::GetAllAreaIds(uint32_t leaf_id, IdSet* areas) {
  ErrorType error_ck = strands_.Prepare(leaf_id);
  if (error_ck == kErrNone) error_ck = strands_.Begin();
  if (error_ck == kErrNone) error_ck = strands_.GetAllAreaIds(areas);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType Searcher::GetAreaMinAreaId(uint32_t area_id, uint32_t* min_area_id) {
  AreaHierarchyData data;
  ErrorType error_ck = hierarchy_.GetAreaHierarchyData(area_id, &data);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  *min_area_id = data.minAreaId;
  return kErrNone;
}

ErrorType Searcher::GetStreetNamesForEdgeId(uint64_t edge_id, IdList* street_ids) {
  bool found = false;
  ErrorType error_ck = SeekEdge(edge_id, false, &found, nullptr);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // An edge its leaf does not hold has no names.
  if (!found) return kErrNotFound;
  const StrandEdgeReader::IdList* streets = nullptr;
  error_ck = strands_.GetEdgeStreetIds(strands_.GetCurrentStrand(), &streets);
  if (error_ck == kErrNone) error_ck = names_.streetNames.GetPrimaryStreetNameIds(*streets, street_ids);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Returns kErrNotFound both for an edge missing from its leaf and for an edge without an area,
// with *area_id at -1 in either case.
ErrorType Searcher::GetAreaIdForEdgeId(uint64_t edge_id, int32_t* area_id, uint32_t side_mask) {
  bool found = false;
  ErrorType error_ck = SeekEdge(edge_id, false, &found, nullptr);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  *area_id = -1;
  if (!found) return kErrNotFound;
  const StrandEdgeReader::IdList* streets = nullptr;
  const StrandEdgeReader::AreaList* areas = nullptr;
  error_ck = strands_.GetEdgeStreetAndAreaIds(strands_.GetCurrentStrand(), &streets, &areas);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  *area_id = AreaForSide(*areas, side_mask);
  return *area_id == -1 ? kErrNotFound : kErrNone;
}

namespace {

// Flag bits of graph edges: any of bits 14 to 17 ends the scan of a node's edges, and bit 18 marks
// a reversed copy.
constexpr uint32_t kEdgeShortcutBits = 0x3C000;
constexpr uint32_t kEdgeReversedBit = 0x40000;
constexpr uint8_t kGraphLoadFlags = 9;

// The geometry edge id of a graph edge met as the `rank`-th edge of `node`:
// a reversed copy names the geometry edge stored at its target.
ErrorType GeometryEdgeOf(graph::EdgeIterator* iterator, const graph::Edge* edge, const NodeId& node, uint16_t rank,
                         uint64_t* edge_id, uint32_t* leaf_id) {
  NodeId at = node;
  // The rank handed in counts the edges at node. For a reversed copy the node and the rank are
  // both replaced by those at the target; changing only one would build the id of a different
  // edge.
  if ((edge->flags & kEdgeReversedBit) != 0) {
    at = edge->target;
    bool tainted = false;
    ErrorType error_ck = iterator->GetInfoFromEdgeTarget(edge, &rank, &tainted);
    if (error_ck != kErrNone) return error_ck;
  }
  *leaf_id = at.GetLeafId();
  *edge_id = MakeEdgeId(at.GetLeafId(), at.GetNodeIndex(), rank);
  return kErrNone;
}

}  // namespace

// Finds the area of a street at a junction: the first base edge at the node that carries the
// street is turned into its geometry edge, and that edge's area on either side is the answer.
// kErrNotFound means that no base edge here has the street.
ErrorType Searcher::GetAreaIdForNodeId(const NodeId& node, uint32_t street_id, int32_t* area_id) {
  graph::EdgeIterator iterator;
  ErrorType error_ck = iterator.Prepare(node, graph::Profile::kFastest, kGraphLoadFlags);
  if (error_ck == kErrNone) error_ck = iterator.Begin(0);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  IdList ids;
  if ((error_ck = ids.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  // The rank counts every edge the iterator yields, including the hierarchy edges passed over
  // below, because it is part of the edge id built from it.
  for (uint16_t rank = 0; iterator.HasNext(); ++rank) {
    const graph::Edge* edge = nullptr;
    iterator.Next(&edge);
    if ((edge->flags & kEdgeShortcutBits) != 0) return kErrNotFound;
    // A hierarchy edge a route search left in the cached graph names no
    // street (its base edges do, and come first): passed over.
    if (edge->GetLevel() != 0) continue;
    graph::LeafGraph* leaf_graph = iterator.GetCurrentGraph();
    if (leaf_graph == nullptr) {
      error_ck = kErrNoMemory;
      QELD_RETURN_ERROR(error_ck);
    }
    ids.Clear();
    if ((error_ck = leaf_graph->GetEdgeStreetNameIds(edge, &ids)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (ids.Find(street_id) == nullptr) continue;
    uint64_t edge_id = 0;
    uint32_t leaf = 0;
    if ((error_ck = GeometryEdgeOf(&iterator, edge, node, rank, &edge_id, &leaf)) != kErrNone) {
      QELD_RETURN_ERROR(error_ck);
    }
    return GetAreaIdForEdgeId(edge_id, area_id, 3);
  }
  return kErrNotFound;
}

// The look-up needs the name's text along with the id, so the name is read first. A settlement can
// lie in several areas, of which the first is returned. GetAreaIdForStreet does the same for
// streets.
ErrorType Searcher::GetAreaIdForSettlement(uint32_t settlement_id, int32_t* area_id) {
  scratchAreas_.Clear();
  AreaSettlementName name;
  ErrorType error_ck =
      names_.areaSettlementNames.GetPrimaryName(AreaSettlementNameReader::kSettlement, settlement_id, &name);
  if (error_ck == kErrNone) error_ck = textSearcher_.GetAreaIdForSettlementId(settlement_id, name.text, &scratchAreas_);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  if (scratchAreas_.IsEmpty()) {
    *area_id = -1;
    return kErrNotFound;
  }
  *area_id = static_cast<int32_t>(scratchAreas_.First()->element);
  scratchAreas_.Clear();
  return kErrNone;
}

ErrorType Searcher::GetAreaIdForStreet(uint32_t street_id, int32_t* area_id) {
  scratchAreas_.Clear();
  StreetName name;
  ErrorType error_ck = names_.streetNames.GetStreetName(street_id, &name);
  if (error_ck == kErrNone) error_ck = textSearcher_.GetAreasForStreetNameId(street_id, name.text, &scratchAreas_);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  if (scratchAreas_.IsEmpty()) {
    *area_id = -1;
    return kErrNotFound;
  }
  *area_id = static_cast<int32_t>(scratchAreas_.First()->element);
  scratchAreas_.Clear();
  return kErrNone;
}

// Adds the area ids of the settlements in one leaf to the set, without clearing it, so a caller
// can gather several leaves. Without settlements the set is unchanged. Moves the shared settlement
// iterator.
ErrorType Searcher::GetAllSettlementAreaIds(const settlements::QuadtreeNode& node, IdSet* areas) {
  if (settlementIterator_ == nullptr) return kErrNone;
  settlements::Settlement settlement;
  ErrorType error_ck = settlement.areas.Construct();
  if (error_ck == kErrNone) error_ck = settlementIterator_->Prepare(node);
  if (error_ck == kErrNone) error_ck = settlementIterator_->Begin(settlements::kAllClasses);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  while ((error_ck = settlementIterator_->Next(&settlement)) == kErrNone) {
    for (const settlements::Settlement::Area& area : settlement.areas) {
      if ((error_ck = areas->Insert(area.areaId)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
  }
  if (error_ck != kErrIteratorEnd) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Tells whether an edge carries both the street and the postal code, and where. The leaf of the
// hit is tried first, if known; when it has no such edge, the method calls itself with kNoLeaf and
// searches the overlap of the street's areas with postalCodeBox_. That box comes from
// SetPostalCodeFilter, so postalcode_id should be the code set there.
ErrorType Searcher::StreetHavePostalCodeId(uint32_t street_id, uint32_t leaf_id, uint32_t postalcode_id,
                                           uint8_t* has, units::Point2D* point) {
  *has = 0;
  leafSet_.GetLeaves().Clear();
  ErrorType error_ck = kErrNone;
  if (!edgesReady_) return kErrNone;
  if (leaf_id != kNoLeaf) {
    error_ck = edges_.Prepare(leaf_id);
    // Putting the one leaf into the shared set lets the same loop serve both ways of searching.
    if (error_ck == kErrNone) error_ck = leafSet_.InsertLeaf(edges_.GetLeaf());
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  } else {
    scratchAreas_.Clear();
    StreetName name;
    Box box;
    error_ck = names_.streetNames.GetStreetName(street_id, &name);
    if (error_ck == kErrNone) error_ck = lookupSearcher_.GetAreasForStreetNameId(street_id, name.text, &scratchAreas_);
    if (error_ck == kErrNone) error_ck = hierarchy_.GetAreasBoundingBox(scratchAreas_, &box);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (!Overlap(box, postalCodeBox_)) return kErrNone;
    if ((error_ck = RoadLeaves(Intersection(box, postalCodeBox_), &leafSet_)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  for (const QuadTreeLeaf& leaf : leafSet_.GetLeaves()) {
    bool has_postal = false;
    bool has_street = false;
    if ((error_ck = LeafHasPostalcode(leaf.leafId, postalcode_id, &has_postal)) != kErrNone) {
      QELD_RETURN_ERROR(error_ck);
    }
    if (!has_postal) continue;
    error_ck = strands_.Prepare(leaf.leafId);
    if (error_ck == kErrNone) error_ck = strands_.Begin();
    if (error_ck == kErrNone) error_ck = strands_.LeafHasStreetId(street_id, &has_street);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (!has_street) continue;
    error_ck = edges_.Prepare(leaf);
    if (error_ck == kErrNone) error_ck = edges_.Begin(kAllRoadLevels, 0);
    if (error_ck == kErrNone) error_ck = strands_.Begin();
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    while ((error_ck = edges_.Next(&edge_)) == kErrNone) {
      bool carries = false;
      const ErrorType strand_ck = strands_.Next(street_id, &carries);
      if (strand_ck != kErrNone && strand_ck != kErrNotFound) QELD_RETURN_ERROR(strand_ck);
      uint8_t found = 0;
      uint8_t on_edge = 0;
      // The postal reader moves on every edge, with or without the street, because its strand has
      // to stay the one of the edge just read. The longer form is needed only when the street is
      // there and the code matters.
      error_ck = carries ? postalStrands_.Next(postalcode_id, &found, &on_edge) : postalStrands_.Next();
      if (error_ck != kErrNone && error_ck != kErrNotFound) QELD_RETURN_ERROR(error_ck);
      if (!carries || found == 0) continue;
      if (on_edge != 0 && edge_.GetPointCount() > 0) {
        const auto& first = edge_.GetPoint(0);
        *point = units::Point2D{first.x + postalStrands_.GetDx(), first.y + postalStrands_.GetDy()};
      } else {
        geometry::edges::Edge::MapPoint at = {0, 0};
        if ((error_ck = edge_.CalculatePositionOnEdge(0.5f, &at)) != kErrNone) QELD_RETURN_ERROR(error_ck);
        *point = ToPoint(at);
      }
      scratchAreas_.Clear();
      leafSet_.GetLeaves().Clear();
      *has = 1;
      return kErrNone;
    }
    if (error_ck != kErrIteratorEnd) QELD_RETURN_ERROR(error_ck);
  }
  scratchAreas_.Clear();
  leafSet_.GetLeaves().Clear();
  // Goes no deeper than one level, as the second call gets kNoLeaf and ends below.
  if (leaf_id != kNoLeaf) return StreetHavePostalCodeId(street_id, kNoLeaf, postalcode_id, has, point);
  return kErrNone;
}

// Reduces the areas of a postal code to one: the area that takes in all of them, or -1 when they
// have none in common. If that turns out to be the map's whole country, which says little, a vote
// among the areas directly below it picks a closer one. Overwrites firstPostalAreas_ and
// secondPostalAreas_.
ErrorType Searcher::GetBestPostalArea(uint32_t postalcode_id, int32_t* area_id) {
  firstPostalAreas_.Clear();
  secondPostalAreas_.Clear();
  ErrorType error_ck = postalcodes_.GetPostalAreasForPostalcode(postalcode_id, &firstPostalAreas_, &secondPostalAreas_);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // The second list counts only when the first is empty; its ids are copied over, so the steps
  // below work on one list.
  if (firstPostalAreas_.IsEmpty()) {
    *area_id = -1;
    if ((error_ck = firstPostalAreas_.PushBack(secondPostalAreas_)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  // Ids outside the hierarchy (0 is its root, never a record) take no part.
  const uint32_t area_count = hierarchy_.GetAreaCount();
  IdSet set;
  if ((error_ck = set.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  for (uint32_t id : firstPostalAreas_) {
    if (id == 0 || id > area_count) continue;
    if ((error_ck = set.Insert(id)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  if (set.Count() == 0) {
    *area_id = -1;
    return kErrNone;
  }
  // Reduce to one area: keep the ids that are ancestors of others, or,
  // when none is, go one level up. The root (0) ends the reduction: areas
  // of different countries have no area in common.
  while (set.Count() > 1) {
    IdSet next;
    IdSet parents;
    if ((error_ck = next.Construct()) != kErrNone || (error_ck = parents.Construct()) != kErrNone) {
      QELD_RETURN_ERROR(error_ck);
    }
    IdSet::DepthFirstIterator walk;
    if ((error_ck = set.CreateDepthFirstIterator(&walk)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    // Set when a member lies directly under the root. Such a member cannot be replaced by a
    // parent, so if the reduction gets stuck then, the areas have nothing in common.
    bool root = false;
    for (auto* node = walk.Next(&error_ck); node != nullptr && error_ck == kErrNone; node = walk.Next(&error_ck)) {
      AreaHierarchyData data;
      uint32_t current = node->key;
      bool first = true;
      // Climbs from one member to the root. The first step notes the direct parent for a possible
      // move one level up; the later ones also look for ancestors that are members themselves.
      while (error_ck == kErrNone && (error_ck = hierarchy_.GetAreaHierarchyData(current, &data)) == kErrNone) {
        if (first) {
          if (data.parentId == 0) root = true;
          else error_ck = parents.Insert(data.parentId);
          first = false;
        }
        if (data.parentId == 0) break;
        if (set.Contains(data.parentId) && error_ck == kErrNone) error_ck = next.Insert(data.parentId);
        current = data.parentId;
      }
    }
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    // No member contains another, so all are replaced by their parents. Take 5 under 20 under 90
    // and 30 under 90: the set {5, 30} becomes {20, 90}, and in the next round 90 is found above
    // 20 and is left alone as the answer.
    if (next.Count() == 0) {
      if (root) {
        *area_id = -1;
        return kErrNone;
      }
      set.MakeEmpty();
      IdSet::DepthFirstIterator up;
      if ((error_ck = parents.CreateDepthFirstIterator(&up)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      for (auto* node = up.Next(&error_ck); node != nullptr && error_ck == kErrNone; node = up.Next(&error_ck)) {
        error_ck = set.Insert(node->key);
      }
    } else {
      set.MakeEmpty();
      IdSet::DepthFirstIterator keep;
      if ((error_ck = next.CreateDepthFirstIterator(&keep)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      for (auto* node = keep.Next(&error_ck); node != nullptr && error_ck == kErrNone; node = keep.Next(&error_ck)) {
        error_ck = set.Insert(node->key);
      }
    }
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  IdSet::DepthFirstIterator last;
  if ((error_ck = set.CreateDepthFirstIterator(&last)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  auto* only = last.Next(&error_ck);
  if (error_ck == kErrNone && only == nullptr) error_ck = kErrGeneral;
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  uint32_t best = only->key;
  *area_id = static_cast<int32_t>(best);
  const uint32_t country = hierarchy_.GetMapCountryAreaId();
  if (best != country) return kErrNone;
  // The map's own country: vote among its direct sub-areas, skipping areas
  // that lie under another country.
  container::Map<uint32_t, uint32_t> votes;
  if ((error_ck = votes.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  for (uint32_t id : firstPostalAreas_) {
    if (id == 0 || id > area_count) continue;
    // Climbs to the area directly below the country, which gets the vote. With country 90, areas 5
    // and 6 under 20, and area 30 directly under 90, area 20 gets two votes and 30 one, so 20 is
    // returned. Areas that reach the root without meeting the country do not vote.
    uint32_t representative = id;
    bool under_country = id == country;
    while (!under_country) {
      AreaHierarchyData data;
      if ((error_ck = hierarchy_.GetAreaHierarchyData(representative, &data)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      if (data.parentId == country) {
        under_country = true;
        break;
      }
      if (data.parentId == 0) break;
      representative = data.parentId;
    }
    if (!under_country) continue;
    auto* node = votes.Find(representative);
    if (node != nullptr) {
      ++node->value;
    } else if ((error_ck = votes.Insert(representative, 1)) != kErrNone) {
      QELD_RETURN_ERROR(error_ck);
    }
  }
  container::Map<uint32_t, uint32_t>::DepthFirstIterator order;
  if ((error_ck = votes.CreateDepthFirstIterator(&order)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  uint32_t best_count = 0;
  for (auto* node = order.Next(&error_ck); node != nullptr && error_ck == kErrNone; node = order.Next(&error_ck)) {
    if (node->value == best_count) break;
    if (node->value > best_count) {
      best_count = node->value;
      *area_id = static_cast<int32_t>(node->key);
    }
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType Searcher::GetAreaIdPostalId(uint32_t postalcode_id, int32_t* area_id) {
  ErrorType error_ck = GetBestPostalArea(postalcode_id, area_id);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

void Searcher::ClearWordIntersectionCache() {
  if (!intersectionText_.IsEmpty()) intersectionText_.Clear();
  intersectionAreas_.MakeEmpty();
  intersectionSettlementAreas_.MakeEmpty();
  intersectionStreetAreas_.MakeEmpty();
}

// Fills the three intersection sets for a text and remembers the text, so that asking again for
// the same one reads nothing. An empty text is not taken as remembered and is looked up anew. The
// checks below read these sets, so this has to run before them.
ErrorType Searcher::GetAreaIdsReferencesForWordIntersection(const String& text) {
  if (text.Compare(intersectionText_) == 0 && !text.IsEmpty()) return kErrNone;
  ClearWordIntersectionCache();
  intersectionText_ = text;
  ErrorType error_ck = textSearcher_.GetAreaIdsReferencesForWordIntersection(
      text, &intersectionAreas_, &intersectionSettlementAreas_, &intersectionStreetAreas_);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// This check and the two after it test the area, settlement and street sets in that order, against
// whatever area filter the text searcher has at the moment of the call.
ErrorType Searcher::HaveFirstSetReferencesInAreaFilter(bool* has) {
  return CheckedIntersectionFilter(intersectionAreas_, has);
}

ErrorType Searcher::HaveSecondSetReferencesInAreaFilter(bool* has) {
  return CheckedIntersectionFilter(intersectionSettlementAreas_, has);
}

ErrorType Searcher::HaveThirdSetReferencesInAreaFilter(bool* has) {
  return CheckedIntersectionFilter(intersectionStreetAreas_, has);
}

// True as soon as one id of the set lies in one of the filter's ranges, with both ends included:
// id 35 is in 31 to 40. Without ranges there is nothing to lie in, and the answer is false.
ErrorType Searcher::CheckedIntersectionFilter(const IdSet& set, bool* has) {
  *has = false;
  const container::List<AreaIdRange>& ranges = textSearcher_.GetAreaRanges();
  if (ranges.Zero() == nullptr) return kErrNone;
  for (auto* range = ranges.Last(); range != ranges.Zero() && !*has; range = range->prev) {
    IdSet::DepthFirstIterator walk;
    ErrorType error_ck = const_cast<IdSet&>(set).CreateDepthFirstIterator(&walk);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    for (auto* node = walk.Next(&error_ck); node != nullptr && error_ck == kErrNone; node = walk.Next(&error_ck)) {
      if (range->element.lowest <= node->key && node->key <= range->element.highest) {
        *has = true;
        break;
      }
    }
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  return kErrNone;
}

// --- Crossings -------------------------------------------------------------

ErrorType Searcher::StartCrossingSearch() {
  // Finds the streets that meet streetId_ and whose names fit the search text. One pass over the
  // leaves collects the street's own edges; a second visits both end nodes of each, asks the
  // routing graph for the edges there, and reports the other streets on them. Node and street sets
  // keep a junction from being examined twice and a street from being reported twice.
  scratchAreas_.Clear();
  leafSet_.GetLeaves().Clear();
  RoadMapLayer* layer = mapFile_->GetComplexLayer();
  container::Set<uint64_t> visited;
  IdSet reported;
  // Two separate sets of readers are needed: report looks up a junction edge with the lookup ones
  // while the outer walk still stands on an edge of the street.
  geometry::edges::Iterator<false, false, false, false> street_edges;
  geometry::edges::Iterator<false, false, false, false> lookup_edges;
  StrandEdgeReader lookup_strands;
  container::Set<uint64_t> street_edge_ids;
  IdList junction_names;
  IdList graph_names;
  geometry::edges::Edge street_edge;
  geometry::edges::Edge lookup_edge;
  // Unlike the box searches, which just find nothing, this fails with kErrNotFound when the map
  // has no road layer.
  ErrorType error_ck = layer == nullptr ? kErrNotFound : kErrNone;
  if (error_ck == kErrNone) error_ck = visited.Construct();
  if (error_ck == kErrNone) error_ck = reported.Construct();
  if (error_ck == kErrNone) error_ck = street_edges.Construct(layer);
  if (error_ck == kErrNone) error_ck = lookup_edges.Construct(layer);
  if (error_ck == kErrNone) error_ck = lookup_strands.Construct(mapFile_, &loiFiles_);
  if (error_ck == kErrNone) error_ck = street_edge_ids.Construct();
  if (error_ck == kErrNone) error_ck = junction_names.Construct();
  if (error_ck == kErrNone) error_ck = graph_names.Construct();
  // Only the ids and end nodes of these two edges are read, never their points, so room for one
  // point is enough.
  if (error_ck == kErrNone) error_ck = street_edge.Construct(1);
  if (error_ck == kErrNone) error_ck = lookup_edge.Construct(1);
  StreetName name;
  Box box;
  if (error_ck == kErrNone) error_ck = names_.streetNames.GetStreetName(streetId_, &name);
  if (error_ck == kErrNone) error_ck = textSearcher_.GetAreasForStreetNameId(streetId_, name.text, &scratchAreas_);
  if (error_ck == kErrNone) error_ck = hierarchy_.GetAreasBoundingBox(scratchAreas_, &box);
  CrossingBaseSearchResult record;
  record.type = kSearchResultCrossing;
  record.otherStreet.id = streetId_;
  if (error_ck == kErrNone) error_ck = RoadLeaves(box, &leafSet_);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);

  // Steps the searcher's strand reader and the street iterator over one
  // leaf's edges, calling `visit` for each edge that carries the street.
  auto walk_street = [&](const QuadTreeLeaf& leaf, auto visit) -> ErrorType {
    // visit is called with street_edge on the edge and strands_ on its strand. The second pass
    // reads the areas from that strand, so visit must not move either of them.
    bool has = false;
    ErrorType rv = strands_.Prepare(leaf.leafId);
    if (rv == kErrNone) rv = strands_.Begin();
    if (rv == kErrNone) rv = strands_.LeafHasStreetId(streetId_, &has);
    if (rv != kErrNone || !has) return rv;
    rv = street_edges.Prepare(leaf);
    if (rv == kErrNone) rv = street_edges.Begin(kAllRoadLevels, 0);
    if (rv == kErrNone) rv = strands_.Begin();
    while (rv == kErrNone) {
      rv = street_edges.Next(&street_edge);
      if (rv != kErrNone) break;
      bool carries = false;
      rv = strands_.Next(streetId_, &carries);
      if (rv == kErrNotFound) {
        rv = kErrNone;
        carries = false;
      }
      if (rv == kErrNone && carries) rv = visit();
    }
    return rv == kErrIteratorEnd ? kErrNone : rv;
  };

  for (const QuadTreeLeaf& leaf : leafSet_.GetLeaves()) {
    // All leaves are done before the first report, because a junction can join edges of the street
    // from different leaves, and each of them has to be recognised as the street's own.
    error_ck = walk_street(leaf, [&]() { return street_edge_ids.Insert(street_edge.id); });
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }

  // Reports street `s` met at junction edge `e` (in leaf `leaf_id`).
  auto report = [&](uint32_t s, uint64_t e, uint32_t leaf_id, bool start_node) -> ErrorType {
    // The record is shared by all reports, so the fields that depend on the edge are reset first;
    // an edge without areas then does not inherit those of the one before.
    record.id = s;
    record.postalcodeId = -1;
    record.areaId = -1;
    record.leafId = leaf_id;
    lookup_strands.Prepare(leaf_id);
    lookup_strands.Begin();
    ErrorType rv = lookup_edges.Prepare(leaf_id);
    if (rv == kErrNone) rv = lookup_edges.Begin(kAllRoadLevels, 0);
    // A postal code is looked for only when the junction is the source end of the street's edge. A
    // postal reader that cannot be prepared just leaves the code at -1.
    bool postal = start_node && postalStrands_.Prepare(leaf_id) == kErrNone && postalStrands_.Begin() == kErrNone;
    while (rv == kErrNone) {
      rv = lookup_edges.Next(&lookup_edge);
      if (rv != kErrNone) break;
      const ErrorType strand_ck = lookup_strands.Next();
      if (postal) postal = postalStrands_.Next() == kErrNone;
      // The test comes after all readers have been stepped, so on the wanted edge they stand on
      // its strand.
      if (lookup_edge.id != e) continue;
      const StrandEdgeReader::IdList* streets = nullptr;
      const StrandEdgeReader::AreaList* areas = nullptr;
      if (strand_ck == kErrNone &&
          lookup_strands.GetEdgeStreetAndAreaIds(lookup_strands.GetCurrentStrand(), &streets, &areas) == kErrNone &&
          !areas->IsEmpty()) {
        // The first area gives the record its area, and the side it lies on decides which postal
        // code belongs to it.
        const AreaIdSide& first = areas->First()->element;
        record.areaId = static_cast<int32_t>(first.areaId);
        const PostalcodeStrandEdgeReader::IdSideList* list = nullptr;
        if (postal && postalStrands_.GetCurrentStrandPostalcodeIds(&list) == kErrNone) {
          record.postalcodeId = PostalcodeForSide(list, first.side);
        }
      }
      break;
    }
    if (rv != kErrNone && rv != kErrIteratorEnd) return rv;
    // Marked before the hit is processed, so the street is not offered again at another junction,
    // whatever becomes of this hit.
    if ((rv = reported.Insert(s)) != kErrNone) return rv;
    return ProcessResult(&record);
  };

  for (const QuadTreeLeaf& leaf : leafSet_.GetLeaves()) {
    error_ck = walk_street(leaf, [&]() -> ErrorType {
      const uint64_t given_edge = street_edge.id;
      QELD_TRACE("Crossing", "Have name: leaf_id=%d node_index=%d, edge_index=%d \n",
                 static_cast<int>(given_edge >> 32), static_cast<int>((given_edge >> 8) & 0xFFFFFF),
                 static_cast<int>(given_edge & 0xFF));
      record.otherStreet.leafId = static_cast<uint32_t>(given_edge >> 32);
      record.otherStreet.areaId = -1;
      const StrandEdgeReader::IdList* streets = nullptr;
      const StrandEdgeReader::AreaList* areas = nullptr;
      if (strands_.GetEdgeStreetAndAreaIds(strands_.GetCurrentStrand(), &streets, &areas) == kErrNone &&
          !areas->IsEmpty()) {
        record.otherStreet.areaId = static_cast<int32_t>(areas->First()->element.areaId);
      }
      const NodeId ends[2] = {street_edge.source, street_edge.target};
      for (int end = 0; end < 2; ++end) {
        const NodeId junction = ends[end];
        // Nodes already examined are skipped, as are ids marked invalid in any of their three
        // parts, for which the graph has nothing to load.
        if (visited.Contains(junction.GetValue()) || junction.GetNodeIndex() == NodeId::kInvalidNodeIndex ||
            junction.GetLeafId() == NodeId::kInvalidLeafId || junction.GetMapId() == NodeId::kInvalidMapId) {
          continue;
        }
        record.edgeId = junction.GetValue();
        graph::EdgeIterator graph_edges;
        ErrorType rv = graph_edges.Prepare(junction, graph::Profile::kFastest, kGraphLoadFlags);
        if (rv == kErrNone) rv = graph_edges.Begin(0);
        if (rv != kErrNone) return rv;
        for (uint16_t rank = 0; graph_edges.HasNext(); ++rank) {
          const graph::Edge* edge = nullptr;
          graph_edges.Next(&edge);
          if ((edge->flags & kEdgeShortcutBits) != 0) break;
          // Hierarchy edges name no street: passed over (see GetAreaIdForNodeId).
          if (edge->GetLevel() != 0) continue;
          uint64_t junction_edge = 0;
          uint32_t leaf_id = 0;
          if ((rv = GeometryEdgeOf(&graph_edges, edge, junction, rank, &junction_edge, &leaf_id)) != kErrNone) {
            return rv;
          }
          graph::LeafGraph* leaf_graph = graph_edges.GetCurrentGraph();
          if (leaf_graph == nullptr) return kErrNoMemory;
          graph_names.Clear();
          if ((rv = leaf_graph->GetEdgeStreetNameIds(edge, &graph_names)) != kErrNone) return rv;
          junction_names.Clear();
          if ((rv = names_.streetNames.GetPrimaryStreetNameIds(graph_names, &junction_names)) != kErrNone) return rv;
          for (uint32_t s : junction_names) {
            // Passes over the street itself, edges without a name, streets already reported, and
            // edges that also belong to the searched street: another name on the same road is not
            // a crossing.
            if (s == streetId_ || s == 0 || reported.Contains(s) || street_edge_ids.Contains(junction_edge)) continue;
            QELD_TRACE("Crossing2", "leaf_id=%d node_index=%d, edge_index=%d (node_id=%llu) street_name_id=%u\n",
                       static_cast<int>(given_edge >> 32), static_cast<int>((given_edge >> 8) & 0xFFFFFF),
                       static_cast<int>(given_edge & 0xFF), static_cast<unsigned long long>(junction.GetValue()), s);
            bool valid = false;
            if ((rv = ValidateStreetName(s, searchText_, &valid)) != kErrNone) return rv;
            if (!valid) continue;
            if ((rv = report(s, junction_edge, leaf_id, end == 0)) != kErrNone) return rv;
          }
        }
        // The node is entered once all its edges are done. The next edge of the street usually
        // begins here and would otherwise go through the same graph edges again.
        if ((rv = visited.Insert(junction.GetValue())) != kErrNone) return rv;
      }
      return kErrNone;
    });
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  return kErrNone;
}

}  // namespace search
}  // namespace map
}  // namespace libqeld
