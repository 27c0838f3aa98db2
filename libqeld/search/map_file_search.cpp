/*
 * Runs one search request over the map files chosen for it, one file after another. MapFileSearch
 * builds the POI category filter once and calls SearchMapFile for each file that has a searcher;
 * that sets the filters, then sweeps the requested types and widens the search area until the
 * limits are met or nothing is left to widen. Results go from the searchers to the engine, whose
 * counters per type decide what is still searched. Cancellation is tested between steps and ends
 * the search with kErrNone, so success does not mean that the search was completed.
 */
#include "libqeld/debug/error_line.h"
#include "libqeld/map/auto_release_pointer_list.h"
#include "libqeld/map/poi_searcher.h"
#include "libqeld/map/searcher.h"
#include "libqeld/resources/poi_resources_manager.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/mutex_hold.h"
#include "libqeld/search/searches.h"

namespace libqeld {
namespace search {

namespace {

using map::search::PoiSearcher;
using map::search::Searcher;
using Box = Searcher::Box;
using IdList = container::List<uint32_t>;

constexpr uint32_t kCrossingType = 12;

// Whether type t is asked for and still lacks results.
bool Wants(Engine* engine, SearchParameters* request, uint32_t type) {
  // With a limit of 10, the type is wanted while its counter stands at 0 to 9 and dropped at 10. A
  // type outside the mask is refused whatever its limit.
  if ((request->resultTypeMask & KindBit(type)) == 0) return false;
  return *engine->result_counter(type) < request->resultLimits[type];
}

// The filters and settings of one map file's searcher for the request.
ErrorType Prepare(Engine* engine, SearchParameters* request, const CountryMapStruct& entry) {
  Searcher* searcher = entry.searcher;
  // The searcher belongs to the map entry and not to this request, so it is reset before the new
  // filters are set.
  searcher->ResetSearch();
  ErrorType error_ck = kErrNone;
  // Only the narrowest place given is used: the area before the state, the state before the
  // entry's country. A country code of -1 means none, and then no area filter is set here.
  if (SearchParameters::IsSet(request->areaId, SearchParameters::kUnsetArea)) {
    error_ck = searcher->SetAreaFilters(static_cast<uint32_t>(request->areaId.GetElementId()));
  } else if (SearchParameters::IsSet(request->stateId, SearchParameters::kUnsetArea)) {
    error_ck = searcher->SetAreaFilters(static_cast<uint32_t>(request->stateId.GetElementId()));
  } else if (entry.countryCode != -1) {
    error_ck = searcher->SetCountryCode(static_cast<uint32_t>(entry.countryCode));
  }
  if (error_ck == kErrNone) error_ck = searcher->SetSearchText(request->text.GetText());
  // The postal code, street and address point ids are passed on whether or not the request sets
  // them, so the searcher gets a value for each with every request.
  if (error_ck == kErrNone) {
    error_ck = searcher->SetPostalCodeFilter(static_cast<uint32_t>(request->postalCodeId.GetElementId()));
  }
  if (error_ck == kErrNone) error_ck = searcher->SetStreetId(static_cast<uint32_t>(request->streetId.GetElementId()));
  if (error_ck == kErrNone) {
    error_ck = searcher->SetAptGenericStreetId(static_cast<uint32_t>(request->addressPointId.GetElementId()));
  }
  // The engine receives the results directly, and the counters that Wants reads are the engine's.
  if (error_ck == kErrNone) error_ck = searcher->SetSearchReceiverInterface(engine);
  if (error_ck == kErrNone) error_ck = searcher->SetWholeWordMatch(0);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// The POI searchers of the map file with the address searcher's filters,
// the text, the engine as receiver, word-prefix matching and the category
// filter.
ErrorType PreparePoiSearchers(Engine* engine, SearchParameters* request, const CountryMapStruct& entry,
                              const IdList& categories, PoiSearcherList* pois) {
  ErrorType error_ck = engine->CreatePoiSearchersForMapFile(entry.searcher, pois);
  for (PoiSearcher* poi : *pois) {
    // Tested at the top so that a failure to create the searchers also skips the loop body.
    if (error_ck != kErrNone) break;
    // The same order of area, state and country as in Prepare, so that POIs and addresses are
    // searched in the same place.
    if (SearchParameters::IsSet(request->areaId, SearchParameters::kUnsetArea)) {
      error_ck = poi->SetAreaFilters(static_cast<int32_t>(request->areaId.GetElementId()));
    } else if (SearchParameters::IsSet(request->stateId, SearchParameters::kUnsetArea)) {
      error_ck = poi->SetAreaFilters(static_cast<int32_t>(request->stateId.GetElementId()));
    } else if (entry.countryCode != -1) {
      error_ck = poi->SetCountryCode(entry.countryCode);
    }
    if (error_ck == kErrNone) error_ck = poi->SetSearchText(request->text);
    if (error_ck == kErrNone) error_ck = poi->SetSearchReceiverInterface(engine);
    if (error_ck == kErrNone) {
      poi->SetWholeWordMatch(false);
      error_ck = poi->SetCategories(categories);
    }
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// One sweep of the requested types that still lack results.
ErrorType SweepTypes(Engine* engine, SearchParameters* request, Searcher* searcher, PoiSearcherList* pois,
                     bool box_mode, const Box& box, const Box& previous_box) {
  ErrorType error_ck = kErrNone;
  const bool areas = Wants(engine, request, map::search::kSearchResultArea);
  const bool settlements = Wants(engine, request, map::search::kSearchResultSettlement);
  // Areas and settlements share one search, started when either is wanted; the two flags tell it
  // which of them to report.
  if (areas || settlements) {
    error_ck = box_mode ? searcher->StartAreaOrSettlementSearchInBox(box, areas, settlements)
                        : searcher->StartAreaOrSettlementSearch(areas, settlements);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    // A cancelled request returns kErrNone here and after the later types; SearchMapFile tests the
    // flag again right after the sweep.
    if (request->IsCancelled()) return kErrNone;
  }
  if (Wants(engine, request, map::search::kSearchResultStreet)) {
    error_ck = box_mode ? searcher->StartStreetSearchInBox(box) : searcher->StartStreetSearch();
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (request->IsCancelled()) return kErrNone;
  }
  if (Wants(engine, request, map::search::kSearchResultHouseNumber)) {
    // The address point file must be attached before the search starts. House numbers and address
    // points have no box form, so the same call serves both modes.
    error_ck = engine->AttachAptFile(searcher);
    if (error_ck == kErrNone) error_ck = searcher->StartHouseNumberSearch();
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (request->IsCancelled()) return kErrNone;
  }
  if (Wants(engine, request, map::search::kSearchResultAptGeneric)) {
    error_ck = engine->AttachAptFile(searcher);
    if (error_ck == kErrNone) error_ck = searcher->StartAptGenericSearch();
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (request->IsCancelled()) return kErrNone;
  }
  if (Wants(engine, request, map::search::kSearchResultPostalcode)) {
    error_ck = box_mode ? searcher->StartPostalcodeSearchInBox(box) : searcher->StartPostalcodeSearch();
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (request->IsCancelled()) return kErrNone;
  }
  if (Wants(engine, request, map::search::kSearchResultPoi)) {
    // The list is empty unless POIs were requested. The POI search is the one that is also given
    // the box of the sweep before.
    for (PoiSearcher* poi : *pois) {
      error_ck = box_mode ? poi->StartPoiSearhInBox(box, previous_box) : poi->StartPoiSearh();
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      if (request->IsCancelled()) return kErrNone;
    }
  }
  return kErrNone;
}

// Searches one map file: it prepares the searchers, looks for crossings once, then alternates
// sweeps and widening. A failure of any searcher ends it with that code.
ErrorType SearchMapFile(Engine* engine, SearchParameters* request, const CountryMapStruct& entry,
                        const IdList& categories) {
  Searcher* searcher = entry.searcher;
  ErrorType error_ck = Prepare(engine, request, entry);
  PoiSearcherList pois;
  if (error_ck == kErrNone) error_ck = pois.Construct();
  // This tests the mask alone and not the limit, so the POI searchers are made even if the limit
  // is already reached.
  if (error_ck == kErrNone && (request->resultTypeMask & KindBit(map::search::kSearchResultPoi)) != 0) {
    error_ck = PreparePoiSearchers(engine, request, entry, categories, &pois);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  const map::units::Point2D& position = engine->search_position();
  Box box = {position.x, position.y, position.x, position.y};
  // No box was searched before the first sweep.
  Box previous_box = {32766, 32766, 32767, 32767};
  bool box_mode = false;
  // Box mode is for browsing without text inside an area, or else a postal code, when the request
  // names one. With text, or with neither of them, the plain searches run.
  if (request->text.IsEmpty()) {
    if (SearchParameters::IsSet(request->areaId, SearchParameters::kUnsetArea)) {
      error_ck = searcher->GetAreaBoundingBox(static_cast<uint32_t>(request->areaId.GetElementId()), &box);
      box_mode = true;
    } else if (SearchParameters::IsSet(request->postalCodeId, SearchParameters::kUnsetArea)) {
      error_ck = searcher->GetPostalcodeBoundingBox(static_cast<uint32_t>(request->postalCodeId.GetElementId()), &box);
      box_mode = true;
    }
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  // Crossings are searched once, before the loop, and are not repeated when the area widens.
  if (Wants(engine, request, kCrossingType)) {
    error_ck = searcher->StartCrossingSearch();
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (request->IsCancelled()) return kErrNone;
  }
  for (;;) {
    error_ck = SweepTypes(engine, request, searcher, &pois, box_mode, box, previous_box);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (request->IsCancelled()) return kErrNone;
    bool widened = false;
    // Widening is tried only while some type is short of results. Otherwise widened stays false
    // and the loop ends after this sweep.
    if (AnyKindBelowLimit(engine, request)) {
      // An unload takes the engine mutex before it deletes a searcher.
      MutexHold hold(engine->engine_mutex());
      // The flag is read again now that the mutex is held, because the request may have been
      // cancelled, and its searcher deleted, while this thread waited.
      if (request->IsCancelled()) return kErrNone;
      error_ck = searcher->ExpandSearchArea(&widened);
      // The POI searchers widen their own filters; the last one decides.
      for (PoiSearcher* poi : pois) {
        if (error_ck == kErrNone) error_ck = poi->ExpandSearchArea(&widened);
      }
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    } else {
      // There are enough results, so the searchers are reset before the file is left.
      searcher->ResetSearch();
      for (PoiSearcher* poi : pois) poi->ResetSearch();
    }
    if (!widened) return kErrNone;
    if (box_mode) {
      // The old box is kept before it is replaced, so that the next POI search knows what was
      // covered. The new box is that of the searcher's widened area filter, also when the first
      // box came from a postal code.
      previous_box = box;
      error_ck = searcher->GetAreaBoundingBox(searcher->area_filter_id(), &box);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
  }
}

}  // namespace

// Returns the POI searchers of a map, making them on the first call and answering later calls from
// the table. On failure out stays null.
ErrorType PoiSearcherLists::At(Engine* engine, uint16_t map_id, Searcher* searcher, PoiSearcherList** out) {
  *out = nullptr;
  Node* node = Find(map_id);
  if (node != nullptr) {
    *out = node->value;
    return kErrNone;
  }
  auto* list = new PoiSearcherList();
  if (list == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
  // The list is kept only once all its searchers are made: a list left
  // half made would answer the next call as if it were whole.
  ErrorType error_ck = list->Construct();
  if (error_ck == kErrNone) error_ck = engine->CreatePoiSearchersForMapFile(searcher, list);
  if (error_ck == kErrNone) error_ck = Insert(map_id, list);
  if (error_ck != kErrNone) {
    // Insert had not taken the list over, so it is still owned here.
    delete list;
    QELD_RETURN_ERROR(error_ck);
  }
  *out = list;
  return kErrNone;
}

// Turns the request's categories into a flat list of ids. A request without categories gives an
// empty list.
ErrorType BuildPoiCategoryFilter(Engine* engine, const SearchParameters* request, IdList* ids) {
  // Accepts a list that is already constructed as well as a new one; an old list is cleared so
  // that ids of an earlier request do not remain.
  ErrorType error_ck = ids->Zero() != nullptr ? kErrNone : ids->Construct();
  if (error_ck == kErrNone) ids->Clear();
  if (error_ck != kErrNone || request->poiCategories.IsEmpty()) return error_ck;
  resources::PoiResourcesManager manager;
  MutexHold hold(engine->engine_mutex());
  error_ck = engine->ConstructPoiResourcesManager(&manager);
  for (const api::PoiCategoryIdentifier& category : request->poiCategories) {
    if (error_ck != kErrNone) break;
    const uint32_t id = category.GetCategoryId();
    // Id 0 is skipped, so a request with that category alone ends with the same empty list as one
    // without categories.
    if (id == 0) continue;
    error_ck = manager.GetCategories(resources::kPoiChildren, resources::kPoiVisibilityAll, id, nullptr, ids, false);
    // The category itself is added besides those found below it: if GetCategories adds 71 and 72
    // for category 7, the list holds 71, 72 and 7.
    if (error_ck == kErrNone) error_ck = ids->PushBack(id);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Tells whether widening is worthwhile. It goes by the limits and counters and does not look at
// the type mask. A limit of 0 counts as met from the start: limits 0 and 5 with counters 0 and 5
// give false, and with counters 0 and 4 true.
bool AnyKindBelowLimit(Engine* engine, const SearchParameters* request) {
  for (uint32_t type = 0; type < SearchParameters::kLimitCount; ++type) {
    if (static_cast<uint32_t>(*engine->result_counter(type)) < static_cast<uint32_t>(request->resultLimits[type])) {
      return true;
    }
  }
  return false;
}

ErrorType Searches::MapFileSearch(Engine* engine, SearchParameters* request) {
  IdList categories;
  ErrorType error_ck = kErrNone;
  if ((request->resultTypeMask & KindBit(map::search::kSearchResultPoi)) != 0) {
    error_ck = BuildPoiCategoryFilter(engine, request, &categories);
  } else {
    // The list is constructed even when no POIs are requested, since SearchMapFile takes it in
    // either case.
    error_ck = categories.Construct();
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  Engine::SearchMapTable::DepthFirstIterator walk;
  error_ck = engine->search_maps().CreateDepthFirstIterator(&walk);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  while (!request->IsCancelled()) {
    ErrorType walk_error = kErrNone;
    // A null node means either the end of the table or a failure, so the walk's own error is
    // tested first.
    Engine::SearchMapTable::Node* node = walk.Next(&walk_error);
    if (walk_error != kErrNone) QELD_RETURN_ERROR(walk_error);
    if (node == nullptr) break;
    // An entry without a searcher is skipped, because SearchMapFile uses the searcher without
    // testing it.
    if (node->value.searcher == nullptr) continue;
    error_ck = SearchMapFile(engine, request, node->value, categories);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  return kErrNone;
}

}  // namespace search
}  // namespace libqeld
