// The full result objects of the searches. A searcher turns each hit
// record (base_search_result.h) into one of these: names, area, location,
// display class and an item identifier the client can send back. Objects
// are made with new through the memory manager, then Construct (a failing
// Construct leaves an object its creator deletes at once); once filled, an
// object belongs to the receiver it is handed to. The result's type is its
// identifier's kind.
//
// Every name member starts empty, with no language and match byte 15.
// Country and area results point their primary and abbreviation names into
// their own name list: the first element, and the second when there are
// two or more.
//
// One thread at a time per object.
#ifndef LIBQELD_MAP_SEARCH_RESULT_H_
#define LIBQELD_MAP_SEARCH_RESULT_H_

#include <cstdint>
#include <type_traits>

#include "libqeld/api/coordinate_item_identifier.h"
#include "libqeld/api/country_item_identifier.h"
#include "libqeld/api/crossing_item_identifier.h"
#include "libqeld/api/edge_item_identifier.h"
#include "libqeld/api/generic_map_item_identifier.h"
#include "libqeld/api/house_number_item_identifier.h"
#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/map/abstract_name.h"
#include "libqeld/map/apt_generic_names_reader.h"
#include "libqeld/map/auto_release_pointer_list.h"
#include "libqeld/map/base_search_result.h"
#include "libqeld/map/street_name_reader.h"
#include "libqeld/map/units.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace search {

class AbstractSearchInterface;

class SearchResult : public libcommon::base::Base<> {
 public:
  using AreaNameList = container::List<AreaSettlementName>;
  static constexpr uint8_t kNoDisplayClass = 15;

  SearchResult() = default;
  virtual ~SearchResult() = default;
  SearchResult(const SearchResult&) = delete;
  SearchResult& operator=(const SearchResult&) = delete;

  // Creates the lists; kErrNoMemory.
  virtual ErrorType Construct();
  virtual AbstractName* GetPrimaryName() = 0;
  uint32_t* GetIdentifierType() { return GetItemIdentifier()->GetTypeField(); }
  uint16_t* GetIdentifierMapId() { return GetItemIdentifier()->GetMapIdField(); }
  virtual api::MapItemIdentifier* GetItemIdentifier() = 0;
  virtual AbstractName* GetName() { return GetPrimaryName(); }
  // The identifier when the result's class is identified by a plain
  // generic map item (so it compares by kind, map and element id alone);
  // null for every other identifier. Spares the result sets a dynamic cast
  // per comparison.
  virtual const api::GenericMapItemIdentifier* GetGenericIdentifier() { return nullptr; }

  uint64_t rank = 0;
  AreaNameList areaNames;
  int32_t areaId = 0;
  float distance = 0;
  units::Point2D location = {0, 0};
  AbstractSearchInterface* searcher = nullptr;
  uint8_t inResultWindow = 0;
  uint8_t expansionLevel = 0;
  uint8_t displayClass = kNoDisplayClass;
  uint8_t counted = 0;
};

// The identifier base of a result class, with the allocation through the
// memory manager taken from the result part.
template <class Identifier>
class IdentifiedResult : public SearchResult, public Identifier {
 public:
  using SearchResult::operator new;
  using SearchResult::operator delete;

  template <class... Args>
  explicit IdentifiedResult(Args... args) : Identifier(args...) {}
  api::MapItemIdentifier* GetItemIdentifier() override { return this; }
  const api::GenericMapItemIdentifier* GetGenericIdentifier() override {
    if constexpr (std::is_same<Identifier, api::GenericMapItemIdentifier>::value) {
      return this;
    } else {
      return nullptr;
    }
  }
};

// Primary and abbreviation pointers into a name list.
class NamedListResult {
 public:
  using NameList = container::List<AreaSettlementName>;
  // Points the two names into the list as it stands.
  void UpdateNamePointers();

  AreaSettlementName* primaryName = nullptr;
  AreaSettlementName* abbreviation = nullptr;
  NameList names;
};

class CountrySearchResult : public IdentifiedResult<api::CountryItemIdentifier>, public NamedListResult {
 public:
  CountrySearchResult() = default;
  ErrorType Construct() override;
  AbstractName* GetPrimaryName() override;

  uint8_t haveStates = 0;
  uint8_t havePostalcodes = 0;
  uint8_t haveHouseNumbers = 0;
};

class AreaSettlementSearchResult : public IdentifiedResult<api::GenericMapItemIdentifier>, public NamedListResult {
 public:
  // `type`: 2 settlement, 3 area, 5 state.
  explicit AreaSettlementSearchResult(SearchResultType type) : IdentifiedResult(static_cast<uint32_t>(type)) {}
  ErrorType Construct() override;
  AbstractName* GetPrimaryName() override;
};

class StreetSearchResult : public IdentifiedResult<api::GenericMapItemIdentifier> {
 public:
  StreetSearchResult() : IdentifiedResult(static_cast<uint32_t>(kSearchResultStreet)) {}
  AbstractName* GetPrimaryName() override { return &streetName; }

  StreetName streetName;
  libutils::VornString<> postalcode;
  uint8_t haveHouseNumbers = 0;
};

class PostalcodeSearchResult : public IdentifiedResult<api::GenericMapItemIdentifier> {
 public:
  PostalcodeSearchResult() : IdentifiedResult(static_cast<uint32_t>(kSearchResultPostalcode)) {}
  AbstractName* GetPrimaryName() override { return &postalcode; }

  AbstractName postalcode;
  int32_t postalAreaId = -1;
  AreaSettlementName postalName;
};

// A point of interest: its identifier holds the POI id; its names, the
// parts of its address and its category.
class PoiSearchResult : public IdentifiedResult<api::GenericMapItemIdentifier> {
 public:
  using PoiNameList = container::List<PoiName>;
  PoiSearchResult() : IdentifiedResult(static_cast<uint32_t>(kSearchResultPoi)) {}
  ErrorType Construct() override;
  AbstractName* GetPrimaryName() override { return primaryName; }

  AbstractName houseNumber;
  StreetName street;
  AbstractName city;
  AbstractName state;
  AbstractName country;
  AbstractName postalcode;
  PoiName* primaryName = nullptr;
  PoiNameList names;
  int32_t categoryId = 0;
};

// A feature of an address-point product's generic part: its name, its
// position and the address format its address is composed in.
class APTGenericSearchResult : public IdentifiedResult<api::AptGenericItemIdentifier> {
 public:
  APTGenericSearchResult() = default;
  AbstractName* GetPrimaryName() override { return &name; }

  APTGenericName name;
  units::Point2D featurePosition = {0, 0};
  uint32_t formatId = 0;
};

class CrossingSearchResult : public IdentifiedResult<api::CrossingItemIdentifier> {
 public:
  using StreetNameList = container::List<StreetName>;

  CrossingSearchResult() = default;
  ErrorType Construct() override;
  AbstractName* GetPrimaryName() override { return &firstStreet; }

  StreetName firstStreet;
  StreetNameList firstStreetNames;
  libutils::VornString<> postalcode;
  StreetName secondStreet;
  StreetNameList secondStreetNames;
};

class EdgeSearchResult : public IdentifiedResult<api::EdgeItemIdentifier> {
 public:
  EdgeSearchResult() = default;
  ErrorType Construct() override;
  AbstractName* GetPrimaryName() override { return nullptr; }

  AutoReleasePointerList<StreetSearchResult> streets;
};

class CoordinateSearchResult : public IdentifiedResult<api::CoordinateItemIdentifier> {
 public:
  CoordinateSearchResult() = default;
  AbstractName* GetPrimaryName() override { return &name; }

  AbstractName name;
};

// The house-number results: the number as a name, how it matched, and
// where the house is reached from the road.
class AbstarctHouseNumberSearchResult {
 public:
  virtual ~AbstarctHouseNumberSearchResult() = default;
  virtual AbstarctHouseNumberSearchResult* GetHouseNumberResult() { return this; }
  virtual uint32_t GetHouseNumberKind() const = 0;

  AbstractName houseNumber;
  uint32_t matchType = 0;
  units::Point2D entryPoint = {0, 0};
};

// Kinds 1 (a number on a range) and 2 (a standard address point); the
// kind comes from the producer (1 unless set).
class HouseNumberSearchResult : public IdentifiedResult<api::HouseNumberItemIdentifier>,
                                public AbstarctHouseNumberSearchResult {
 public:
  HouseNumberSearchResult() { SetHouseNumberKind(kHouseNumberOnRange); }
  AbstractName* GetPrimaryName() override { return &houseNumber; }
  uint32_t GetHouseNumberKind() const override { return api::HouseNumberItemIdentifier::GetHouseNumberKind(); }

  libutils::VornString<> postalcode;
  libutils::VornString<> streetName;
};

// Kind 3: a generic address point.
class APTGenericHouseNumberSearchResult : public IdentifiedResult<api::BaseHouseNumberItemIdentifier>,
                                          public AbstarctHouseNumberSearchResult {
 public:
  APTGenericHouseNumberSearchResult() { SetHouseNumberKind(kHouseNumberGenericPoint); }
  AbstractName* GetPrimaryName() override { return &houseNumber; }
  uint32_t GetHouseNumberKind() const override {
    return api::BaseHouseNumberItemIdentifier::GetHouseNumberKind();
  }

  // The address format of the top feature of the point's chain.
  uint32_t formatId = 0;
};

// A kind-3 identifier of the result's area (element id = areaId as 32
// bits, zero-extended), with the result's map id.
api::GenericMapItemIdentifier GetAreaIdentifier(SearchResult* result);
// Stores `score` in the match byte of the result's name, when it has one.
void SetPrimaryNameMatchScore(SearchResult* result, uint8_t score);
// Replaces the house number's text and match byte; kErrNoMemory when the
// copy cannot be had.
ErrorType SetHouseNumberText(AbstarctHouseNumberSearchResult* result, const libutils::VornString<>& text,
                             uint8_t score);

}  // namespace search
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_SEARCH_RESULT_H_
