// The plain record of one search hit, as the readers and text searchers
// hand it to an AbstractSearchInterface for the duration of one
// ProcessResult call (the producer keeps it; a receiver that keeps it
// copies it), and the result types, whose values are the kind codes of the
// item identifiers.
//
// Every record starts from id 0, type 0, area -1, leaf 0x3FFFFF and
// language 0xFFFF. House numbers, POIs, crossings and edges carry more
// fields after the common head; a receiver reads them after checking the
// type.
#ifndef LIBQELD_MAP_BASE_SEARCH_RESULT_H_
#define LIBQELD_MAP_BASE_SEARCH_RESULT_H_

#include <cstdint>

#include "libqeld/map/auto_release_pointer_list.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace map {
namespace search {

enum SearchResultType : uint32_t {
  kSearchResultNone = 0,
  kSearchResultStreet = 1,
  kSearchResultSettlement = 2,
  kSearchResultArea = 3,
  kSearchResultCountry = 4,
  kSearchResultState = 5,
  kSearchResultHouseNumber = 6,
  kSearchResultPostalcode = 7,
  kSearchResultPoi = 8,
  kSearchResultAptGeneric = 9,
  kSearchResultCrossing = 12,
  kSearchResultEdge = 13,
  kSearchResultCoordinate = 16,
};

struct BaseSearchResult {
  static constexpr uint32_t kNoLeaf = 0x3FFFFF;
  static constexpr uint16_t kNoLanguage = 0xFFFF;

  uint32_t id = 0;
  SearchResultType type = kSearchResultNone;
  int32_t areaId = -1;
  uint32_t leafId = kNoLeaf;
  uint16_t languageCode = kNoLanguage;
};

// House-number kinds of a type-6 hit.
enum HouseNumberKind : uint32_t {
  kHouseNumberOnRange = 1,
  kHouseNumberStandardPoint = 2,
  kHouseNumberGenericPoint = 3,
};

struct HouseNumberBaseSearchResult : BaseSearchResult {
  libutils::VornString<> text;
  uint64_t edgeId = 0;
  uint32_t rangeIndex = 0;
  float fraction = -1.0f;
  uint8_t rangeFlags = 0;
  uint32_t matchType = 0;
  uint8_t matchScore = 0;
  uint32_t houseNumberKind = kHouseNumberOnRange;
};

struct PoiBaseSearchResult : BaseSearchResult {
  uint64_t poiId = 0;
  uint8_t displayClass = 15;
};

struct CrossingBaseSearchResult : BaseSearchResult {
  static constexpr uint64_t kNoNode = 0xFFFFFFFF7FFFFFFFull;

  uint64_t edgeId = kNoNode;
  BaseSearchResult otherStreet;
  int32_t postalcodeId = -1;
};

// A street name id the edge result owns.
struct StreetNameIdEntry : public libcommon::base::Base<> {
  explicit StreetNameIdEntry(uint32_t value) : id(value) {}
  virtual ~StreetNameIdEntry() = default;
  uint32_t id;
};

struct EdgeBaseSearchResult : BaseSearchResult {
  uint64_t edgeId = 0;
  float fraction = 0;
  uint32_t sideMask = 3;
  AutoReleasePointerList<StreetNameIdEntry> streetNameIds;
};

}  // namespace search
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_BASE_SEARCH_RESULT_H_
