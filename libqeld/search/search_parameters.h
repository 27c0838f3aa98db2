// SearchParameters: one search request as it travels to the search thread
// and while it runs. Three kinds of instance exist: the search proxy's
// staging record (reset and filled per API call), the engine's template (the
// last parameters handed in) and the queued requests the engine copies from
// the template, owns and frees.
//
// What it holds: the five search identifiers (state, area, postal code,
// street, address point) with their map ids, the POI-category and country
// filters, the kind-bit mask of the result types asked for, the query text
// and its folded form, the invoke id and receiver of the replies, the result
// limits per result type (indexed by SearchResultType, entry 0 always 0), the
// result windows (kind-bit mask -> size), and the engine's bookkeeping: the
// request type, the update mode, the search mode and the cancelled flag.
//
// Element ids count as set when their low 32 bits differ from the unset
// value: 0xFFFFFFFF for the state, area and postal code, 0 for the street
// and the address point.
//
// Threads: one at a time. `cancelled` is the exception: the request thread
// sets it (under the engine's mutex) while the search thread polls it.
#ifndef LIBQELD_SEARCH_SEARCH_PARAMETERS_H_
#define LIBQELD_SEARCH_SEARCH_PARAMETERS_H_

#include <atomic>
#include <cstdint>

#include "libqeld/api/country_item_identifier.h"
#include "libqeld/api/generic_map_item_identifier.h"
#include "libqeld/api/map_item_identifier.h"
#include "libqeld/api/poi_category_identifier.h"
#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/container/map.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace search {

class SearchReplyInterface;

// What a request asks for.
enum SearchRequestType : int32_t {
  kRequestNone = 0,
  kRequestSearch = 1,
  kRequestStop = 2,
  kRequestUpdate = 3,
  kRequestMoreResults = 4,
  kRequestListCountries = 5,
  kRequestListStates = 6,
  kRequestFullSearch = 7,
  kRequestFullSearchUpdate = 8,
};

// How an update's text relates to the previous request's text.
enum SearchUpdateMode : int32_t {
  kUpdateShortened = 0,
  kUpdateRestart = 1,
  kUpdateExtended = 2,
  kUpdateSameText = 3,
};

// Which search a type-1 request runs.
enum SearchMode : int32_t {
  kSearchModeNone = 0,
  kSearchModeMapFile = 1,
  kSearchModeNearBy = 2,
};

// The kind bit of result type `type` (1..17).
constexpr uint32_t KindBit(uint32_t type) { return 1u << (type - 1); }

class SearchParameters : public libcommon::base::Base<> {
 public:
  using String = libutils::VornString<>;
  static constexpr int kLimitCount = 18;
  static constexpr uint32_t kKindBits = 17;
  static constexpr uint32_t kUnsetArea = 0xFFFFFFFFu;

  SearchParameters();
  ~SearchParameters();
  SearchParameters(const SearchParameters&) = delete;
  SearchParameters& operator=(const SearchParameters&) = delete;

  // The lists and the window map, then Reset; kErrNoMemory.
  ErrorType Construct();
  // Unset element ids, empty filters, windows and text, every number and
  // flag 0, no receiver. `foldedText` and `countryMapId` stay.
  void Reset();
  // Makes `target` a copy; on a failure the target is partly copied.
  ErrorType CopyTo(SearchParameters* target) const;
  // Adds (or replaces) the window and sets the limits of its kind bits.
  ErrorType AddWindowSize(uint32_t mask, uint32_t size);
  // The window keyed exactly `mask` becomes value + amount (add) or amount,
  // copied into the limits of its kind bits; kErrNotFound without it.
  ErrorType UpdateResultLimit(uint32_t mask, int32_t amount, bool add);

  // Whether one of the five search identifiers is set.
  bool HasIdentifier() const;
  static bool IsSet(const api::GenericMapItemIdentifier& id, uint32_t unset) {
    return static_cast<uint32_t>(id.GetElementId()) != unset;
  }
  bool IsCancelled() const { return cancelled.load(std::memory_order_relaxed) != 0; }
  void SetCancelled(uint8_t value) { cancelled.store(value, std::memory_order_relaxed); }

  api::GenericMapItemIdentifier stateId{api::ItemIdentifier::kState};
  api::GenericMapItemIdentifier areaId{api::ItemIdentifier::kArea};
  api::GenericMapItemIdentifier postalCodeId{api::ItemIdentifier::kPostalcode};
  api::GenericMapItemIdentifier streetId{api::ItemIdentifier::kStreet};
  api::AptGenericItemIdentifier addressPointId;
  container::List<api::PoiCategoryIdentifier> poiCategories;
  container::List<api::CountryItemIdentifier> countries;
  api::MapItemIdentifier countryMapId{api::ItemIdentifier::kMap};
  uint32_t resultTypeMask = 0;
  String text;
  String foldedText;
  uint32_t invokeId = 0;
  SearchReplyInterface* receiver = nullptr;
  int32_t resultLimits[kLimitCount] = {};
  int32_t updateMode = 0;
  int32_t type = 0;
  int32_t searchMode = 0;
  std::atomic<uint8_t> cancelled{0};
  uint8_t reRankNeeded = 0;
  container::Map<uint32_t, uint32_t> windowSizes;

 private:
  void SetLimits(uint32_t mask, int32_t value);
};

}  // namespace search
}  // namespace libqeld

#endif  // LIBQELD_SEARCH_SEARCH_PARAMETERS_H_
