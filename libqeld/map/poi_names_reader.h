// PoiNamesReader: the text of a POI's info record (PoiInfoReader): its name
// in the wanted language, all its names, and its address parts. Name words
// are spelled through the POI dictionary, address words through the POI
// address dictionary; ids are resolved through the road map the POI
// product belongs to (street names, area names, area hierarchy, postal
// codes).
//
// Name choice prefers, in passes: the only name; a name in the map's
// first default language, then its second, then one of the map's own
// languages, then any, each without the abbreviation flag (4); then
// abbreviations in those languages (rank 0). With word ranges only names
// holding every range are candidates, ranked by how many ranges their
// words meet in text order (rank = ~(2^k - 1) in 8 bits).
//
// One thread at a time; the road map objects must outlive the reader.
#ifndef LIBQELD_MAP_POI_NAMES_READER_H_
#define LIBQELD_MAP_POI_NAMES_READER_H_

#include <cstdint>

#include "libqeld/container/list.h"
#include "libqeld/map/abstract_name.h"
#include "libqeld/map/abstract_word_dictionary_reader.h"
#include "libqeld/map/poi_dictionary_reader.h"
#include "libqeld/map/poi_info_reader.h"
#include "libqeld/map/street_name_reader.h"

namespace libqeld {
namespace map {

class MapFile;
class NamesReader;
class AreaHierarchyReader;
class PostalcodeDictionaryReader;

class PoiNamesReader : public libcommon::base::Base<> {
 public:
  using String = libutils::VornString<>;
  using NameList = container::List<PoiName>;
  static constexpr uint8_t kUnranked = 0xFF;

  PoiNamesReader() = default;
  virtual ~PoiNamesReader() = default;
  PoiNamesReader(const PoiNamesReader&) = delete;
  PoiNamesReader& operator=(const PoiNamesReader&) = delete;

  ErrorType Construct(pois::File* file, PoiSearchArrayLoiFiles* arrays, MapFile* map_file, NamesReader* names,
                      AreaHierarchyReader* hierarchy, PostalcodeDictionaryReader* postalcodes);
  ErrorType GotoPoi(uint64_t poi_id);
  ErrorType GotoPoi(uint32_t leaf_id, uint32_t index);

  ErrorType SelectPoiName(PoiName* out);
  ErrorType SelectPoiNameForText(PoiName* out, const search::WordRangeList& ranges);
  ErrorType SelectPoiNameForLanguage(PoiName* out, uint16_t language, const search::WordRangeList& ranges);
  ErrorType GetPoiNames(NameList* names);
  ErrorType GetPoiAddressStreetName(uint16_t language, StreetName* out);
  ErrorType GetPoiAddressCityName(uint16_t language, AreaSettlementName* out);
  ErrorType GetPoiAddressStateName(uint16_t language, AreaSettlementName* out);
  ErrorType GetPoiAddressCountryName(uint16_t language, AreaSettlementName* out);
  ErrorType GetPoiAddressPostalcode(String* text);
  ErrorType GetPoiAddressHouseNumber(String* text);
  ErrorType GetPoiAreaId(uint32_t* area_id);

  PoiInfoReader* info() { return &info_; }
  PoiDictionaryReader* dictionary() { return &dictionary_; }

  // True when every range holds one of the name's words.
  static bool MatchesAllRanges(const search::TokenList& name, const search::WordRangeList& ranges);
  // The same for a name's `count` word ids at `words`.
  static bool MatchesAllRanges(const uint32_t* words, uint32_t count, const search::WordRangeList& ranges);
  // Word ids in an array, as a range.
  struct WordArray {
    const uint32_t* begin() const { return first; }
    const uint32_t* end() const { return first + count; }
    const uint32_t* first;
    uint32_t count;
  };
  // MatchesAllRanges for any words and ranges (each range with its
  // `firstWordId` and `lastWordId`, both inclusive).
  template <class Words, class Ranges>
  static bool HoldsAllRanges(const Words& words, const Ranges& ranges) {
    for (const auto& range : ranges) {
      bool held = false;
      for (uint32_t word : words) {
        const int64_t id = word;
        if (range.firstWordId <= id && id <= range.lastWordId) {
          held = true;
          break;
        }
      }
      if (!held) return false;
    }
    return true;
  }
  // The word-order rank of a name against the ranges.
  static uint8_t WordOrderRank(const search::TokenList& name, const search::WordRangeList& ranges);

 private:
  ErrorType TakeName(const search::TokenList& name, uint8_t rank, PoiName* out);
  // The passes of the name choice; `ranges` null: no word filter.
  ErrorType SelectName(PoiName* out, const search::WordRangeList* ranges);
  // The address-name choice over candidates; -1: none.
  template <class Name>
  int32_t SelectAddressName(const container::List<Name>& candidates, uint16_t key_language);
  bool IsOwnLanguage(uint16_t language);

  PoiDictionaryReader dictionary_;
  PoiInfoReader info_;
  PoiAddressDictionaryReader addressDictionary_;
  PoiSearchArrayLoiFiles* arrays_ = nullptr;
  MapFile* mapFile_ = nullptr;
  NamesReader* names_ = nullptr;
  AreaHierarchyReader* hierarchy_ = nullptr;
  PostalcodeDictionaryReader* postalcodes_ = nullptr;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_POI_NAMES_READER_H_
