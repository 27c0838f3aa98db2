#include "libqeld/debug/error_line.h"
#include "libqeld/map/searcher.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/mutex_hold.h"
#include "libqeld/search/searches.h"

namespace libqeld {
namespace search {

namespace {

using map::search::Searcher;
using Box = Searcher::Box;

constexpr uint32_t kTypeCount = SearchParameters::kLimitCount;
constexpr uint32_t kCrossingType = 12;

// Whether type t is asked for and still lacks results.
bool Wants(Engine* engine, SearchParameters* request, uint32_t type) {
  if ((request->resultTypeMask & KindBit(type)) == 0) return false;
  return *engine->result_counter(type) < request->resultLimits[type];
}

// The filters and settings of one map file's searcher for the request.
ErrorType Prepare(Engine* engine, SearchParameters* request, const CountryMapStruct& entry) {
  Searcher* searcher = entry.searcher;
  searcher->ResetSearch();
  ErrorType error_ck = kErrNone;
  if (SearchParameters::IsSet(request->areaId, SearchParameters::kUnsetArea)) {
    error_ck = searcher->SetAreaFilters(static_cast<uint32_t>(request->areaId.GetElementId()));
  } else if (SearchParameters::IsSet(request->stateId, SearchParameters::kUnsetArea)) {
    error_ck = searcher->SetAreaFilters(static_cast<uint32_t>(request->stateId.GetElementId()));
  } else if (entry.countryCode != -1) {
    error_ck = searcher->SetCountryCode(static_cast<uint32_t>(entry.countryCode));
  }
  if (error_ck == kErrNone) error_ck = searcher->SetSearchText(request->text.GetText());
  if (error_ck == kErrNone) {
    error_ck = searcher->SetPostalCodeFilter(static_cast<uint32_t>(request->postalCodeId.GetElementId()));
  }
  if (error_ck == kErrNone) error_ck = searcher->SetStreetId(static_cast<uint32_t>(request->streetId.GetElementId()));
  if (error_ck == kErrNone) {
    error_ck = searcher->SetAptGenericStreetId(static_cast<uint32_t>(request->addressPointId.GetElementId()));
  }
  if (error_ck == kErrNone) error_ck = searcher->SetSearchReceiverInterface(engine);
  if (error_ck == kErrNone) error_ck = searcher->SetWholeWordMatch(0);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// One sweep of the requested types that still lack results.
ErrorType Sweep(Engine* engine, SearchParameters* request, Searcher* searcher, bool box_mode, const Box& box) {
  ErrorType error_ck = kErrNone;
  const bool areas = Wants(engine, request, map::search::kSearchResultArea);
  const bool settlements = Wants(engine, request, map::search::kSearchResultSettlement);
  if (areas || settlements) {
    error_ck = box_mode ? searcher->StartAreaOrSettlementSearchInBox(box, areas, settlements)
                        : searcher->StartAreaOrSettlementSearch(areas, settlements);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (request->IsCancelled()) return kErrNone;
  }
  if (Wants(engine, request, map::search::kSearchResultStreet)) {
    error_ck = box_mode ? searcher->StartStreetSearchInBox(box) : searcher->StartStreetSearch();
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (request->IsCancelled()) return kErrNone;
  }
  if (Wants(engine, request, map::search::kSearchResultHouseNumber)) {
    error_ck = searcher->StartHouseNumberSearch();
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (request->IsCancelled()) return kErrNone;
  }
  if (Wants(engine, request, map::search::kSearchResultPostalcode)) {
    error_ck = box_mode ? searcher->StartPostalcodeSearchInBox(box) : searcher->StartPostalcodeSearch();
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  return kErrNone;
}

ErrorType SearchMapFile(Engine* engine, SearchParameters* request, const CountryMapStruct& entry) {
  Searcher* searcher = entry.searcher;
  ErrorType error_ck = Prepare(engine, request, entry);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  const map::units::Point2D& position = engine->search_position();
  Box box = {position.x, position.y, position.x, position.y};
  bool box_mode = false;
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
  if (Wants(engine, request, kCrossingType)) {
    error_ck = searcher->StartCrossingSearch();
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (request->IsCancelled()) return kErrNone;
  }
  for (;;) {
    error_ck = Sweep(engine, request, searcher, box_mode, box);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (request->IsCancelled()) return kErrNone;
    bool widened = false;
    if (AnyKindBelowLimit(engine, request)) {
      // An unload takes the engine mutex before it deletes a searcher.
      MutexHold hold(engine->engine_mutex());
      if (request->IsCancelled()) return kErrNone;
      error_ck = searcher->ExpandSearchArea(&widened);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    } else {
      searcher->ResetSearch();
    }
    if (!widened) return kErrNone;
    if (box_mode) {
      error_ck = searcher->GetAreaBoundingBox(searcher->area_filter_id(), &box);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
  }
}

}  // namespace

bool AnyKindBelowLimit(Engine* engine, const SearchParameters* request) {
  for (uint32_t type = 0; type < kTypeCount; ++type) {
    if (static_cast<uint32_t>(*engine->result_counter(type)) < static_cast<uint32_t>(request->resultLimits[type])) {
      return true;
    }
  }
  return false;
}

ErrorType Searches::MapFileSearch(Engine* engine, SearchParameters* request) {
  Engine::SearchMapTable::DepthFirstIterator walk;
  ErrorType error_ck = engine->search_maps().CreateDepthFirstIterator(&walk);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  while (!request->IsCancelled()) {
    ErrorType walk_error = kErrNone;
    Engine::SearchMapTable::Node* node = walk.Next(&walk_error);
    if (walk_error != kErrNone) QELD_RETURN_ERROR(walk_error);
    if (node == nullptr) break;
    if (node->value.searcher == nullptr) continue;
    error_ck = SearchMapFile(engine, request, node->value);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  return kErrNone;
}

}  // namespace search
}  // namespace libqeld
