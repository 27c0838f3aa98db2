// Searcher: the address searcher of one road map file. It holds the map's
// search readers, the per-search settings (receiver, text, street ids,
// whole-word matching) and the area, country and postal-code filters the
// search engine sets before each request, and the stop mechanism another
// thread uses to end a running search early.
//
// One thread at a time; the only cross-thread call is StopSearch, made under
// the stop registry's mutex, which writes the two stop flags (this one's and
// the text searcher's) that the searching thread reads between items.
#ifndef LIBQELD_MAP_SEARCHER_H_
#define LIBQELD_MAP_SEARCHER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/container/map.h"
#include "libqeld/map/abstract_search_interface.h"
#include "libqeld/map/area_hierarchy_reader.h"
#include "libqeld/map/base_searcher.h"
#include "libqeld/map/geocoding_reader.h"
#include "libqeld/map/names_reader.h"
#include "libqeld/map/postalcode_dictionary_reader.h"
#include "libqeld/map/postalcode_strand_edge_reader.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/strand_edge_reader.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/resources/address_formater.h"
#include "libqeld/resources/country_formats_map.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace map {

class MapFile;

namespace search {

class Searcher : public AbstractSearchInterface {
 public:
  using String = libutils::VornString<>;
  using IdList = container::List<uint32_t>;
  using IdSet = container::Set<uint32_t>;
  using Box = math::Aabb2D<int>;

  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  // Expansion level of a filter of two or more areas.
  static constexpr uint8_t kSeveralAreasLevel = 239;

  enum SearchMode : int32_t {
    kModeNone = 0,
    kModeArea = 1,
    kModeSettlement = 2,
    kModeAreaOrSettlement = 3,
    kModeStreet = 4,
    kModeHouseNumber = 6,
    kModePostalcode = 7,
    kModeAptGeneric = 8,
    kModeReverseGeocoding = 10,
  };

  explicit Searcher(resources::CountryFormatsMap* formats);
  ~Searcher() override;

  // Binds the searcher to a road map file and builds its readers; the first
  // failing step's code (a null file: kErrArgument).
  ErrorType Construct(MapFile* map_file);

  ErrorType ProcessResult(const BaseSearchResult* hit) override;
  // Stops the text searcher, then this searcher.
  void StopSearch() override;

  // Per-search state back to its defaults, both stop flags cleared; keeps
  // the text, the filters, the expansion level and the word ranges.
  Searcher& ResetSearch();
  // The text searcher's filters and options cleared, then ResetSearch.
  ErrorType ClearAreaFilters();

  ErrorType SetSearchReceiverInterface(AbstractSearchReceiverInterface* receiver);
  ErrorType SetSearchText(const char* text);
  ErrorType SetStreetId(uint32_t street_id);
  ErrorType SetAptGenericStreetId(uint32_t street_id);
  ErrorType SetWholeWordMatch(uint8_t flag);
  ErrorType SetTextSearchFlag(uint8_t flag);

  ErrorType SetAreaFilters(uint32_t area_id);
  ErrorType SetAreaFilters(const IdList& area_ids);
  ErrorType SetAreaFilters(const IdSet& area_ids);
  ErrorType GetAreaRangeList(const IdList& area_ids, container::List<AreaIdRange>* ranges);
  ErrorType SetCountryCode(uint32_t code);
  ErrorType SetPostalCodeFilter(uint32_t postalcode_id);
  ErrorType ExpandSearchArea(bool* expanded);

  // Text searches. The forms without a text search the search text and
  // hand the hits to this searcher; the others to `receiver` as raw hits.
  ErrorType StartAreaOrSettlementSearch(bool areas, bool settlements);
  ErrorType StartAreaAndSettlementSearch(const String& text, AbstractSearchInterface* receiver);
  ErrorType StartStreetSearch();
  ErrorType StartStreetSearch(const String& text, AbstractSearchInterface* receiver);

  ErrorType GetAreaIdForCountryCode(uint32_t code, uint32_t* area_id);
  ErrorType GetCountryDistanceInHierarchy(uint32_t code, const units::Point2D& position, uint32_t* distance);
  ErrorType GetAreaBoundingBox(uint32_t area_id, Box* box);
  ErrorType GetCountryCodeForAreaId(uint32_t area_id, uint32_t* code);
  bool IsMapCountryAreaId(uint32_t area_id) const;
  ErrorType GetWordDictionaryStatistic(const String& text, uint8_t whole_word, uint32_t* area_settlement_count,
                                       uint32_t* street_count);
  ErrorType GetPostalcodeStatistic(const String& text, bool whole_word, uint32_t* count);
  // No address-point product is connected: the count is 0.
  ErrorType GetAptStatistic(const String& text, bool whole_word, uint32_t* count);

  int32_t search_mode() const { return searchMode_; }
  uint8_t expansion_level() const { return expansionLevel_; }
  uint32_t area_filter_id() const { return areaFilterId_; }
  uint32_t country_code_filter() const { return countryCodeFilter_; }
  uint32_t country_area_id() const { return countryAreaId_; }
  uint32_t postal_code_filter() const { return postalCodeFilter_; }
  const IdList& postal_code_areas() const { return postalCodeAreas_; }
  const Box& postal_code_box() const { return postalCodeBox_; }
  uint32_t street_id() const { return streetId_; }
  uint32_t apt_street_id() const { return aptStreetId_; }
  uint8_t whole_word_match() const { return wholeWordMatch_; }
  uint8_t hierarchy_depth() const { return hierarchyDepth_; }
  const String& search_text() const { return searchText_; }
  AbstractSearchReceiverInterface* receiver() const { return receiver_; }
  BaseSearcher* text_searcher() { return &textSearcher_; }
  AreaHierarchyReader* hierarchy() { return &hierarchy_; }
  NamesReader* names() { return &names_; }
  MapFile* map_file() const { return mapFile_; }
  PostalcodeDictionaryReader* postalcodes() { return &postalcodes_; }
  resources::AddressFormater* address_formater() { return &formater_; }

  // The engine's two name options (area and settlement names by their
  // primary names; street names in the map's language).
  uint8_t defaultNames = 0;
  uint8_t mapLanguage = 0;

 private:
  ErrorType SetRangeFilters(const IdList& area_ids, uint32_t count);

  MapFile* mapFile_ = nullptr;
  SearchLoiFiles loiFiles_;
  SearchArrayFiles arrayFiles_;
  NamesReader names_;
  AreaHierarchyReader hierarchy_;
  BaseSearcher textSearcher_;
  BaseSearcher lookupSearcher_;
  PostalcodeDictionaryReader postalcodes_;
  GeocodingReader geocoding_;
  StrandEdgeReader strands_;
  PostalcodeStrandEdgeReader postalStrands_;
  AbstractSearchReceiverInterface* receiver_ = nullptr;
  String searchText_;
  uint8_t hierarchyDepth_ = 255;
  int32_t searchMode_ = kModeNone;
  uint32_t countryCodeFilter_ = kNone;
  uint32_t areaFilterId_ = kNone;
  uint32_t countryAreaId_ = kNone;
  uint32_t streetId_ = 0;
  uint32_t aptStreetId_ = 0;
  uint8_t expansionLevel_ = 0;
  WordRangeList wordRanges_;
  IdList postalCodeAreas_;
  uint32_t postalCodeFilter_ = kNone;
  Box postalCodeBox_;
  uint8_t wholeWordMatch_ = 0;
  IdList firstPostalAreas_;
  IdList secondPostalAreas_;
  String intersectionText_;
  IdSet intersectionAreas_;
  IdSet intersectionSettlementAreas_;
  IdSet intersectionStreetAreas_;
  resources::AddressFormater formater_;
};

}  // namespace search
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_SEARCHER_H_
