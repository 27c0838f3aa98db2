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
#include <memory>
#include <unordered_map>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/container/map.h"
#include "libqeld/map/abstract_search_interface.h"
#include "libqeld/map/apt_generic_point_reader.h"
#include "libqeld/map/area_hierarchy_reader.h"
#include "libqeld/map/base_searcher.h"
#include "libqeld/map/geocoding_reader.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/map/house_number_index.h"
#include "libqeld/map/kept_edges.h"
#include "libqeld/map/kept_number_walks.h"
#include "libqeld/map/kept_street_leaves.h"
#include "libqeld/map/leaf_set.h"
#include "libqeld/map/names_reader.h"
#include "libqeld/map/postalcode_dictionary_reader.h"
#include "libqeld/map/postalcode_strand_edge_reader.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/search_result.h"
#include "libqeld/map/settlements/file.h"
#include "libqeld/map/settlements/iterator.h"
#include "libqeld/map/strand_edge_reader.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/resources/address_formater.h"
#include "libqeld/resources/country_formats_map.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace map {

class MapFile;
class AptGenericBaseSearcher;
class AptGenericNamesReader;
namespace apt {
class File;
class Iterator;
class APTForStreetNameId;
struct APTStruct;
}  // namespace apt

namespace search {

class Searcher : public AbstractSearchInterface {
 public:
  using String = libutils::VornString<>;
  using IdList = container::List<uint32_t>;
  using IdSet = container::Set<uint32_t>;
  using Box = math::Aabb2D<int>;
  using NameList = container::List<AreaSettlementName>;
  using SettlementLeafList = settlements::QuadtreeReader::LeafList;
  using ShapeEdgeIterator = geometry::edges::Iterator<true, false, false, false>;

  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  // Every road level of an edge iterator's level mask.
  static constexpr uint16_t kAllRoadLevels = 0x1FF;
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

  // Box and leaf searches: the map's own leaves walked for hits.
  ErrorType StartAreaOrSettlementSearchInBox(const Box& box, bool areas, bool settlements);
  ErrorType StartAreaSearchInLeafs(const IdList& leaf_ids);
  ErrorType StartSettlementSearchInLeafs(const Box& box);
  ErrorType StartStreetSearchInBox(const Box& box);

  // Countries, states and postal codes.
  ErrorType GetCountriesIds(IdList* ids);
  ErrorType StartCountrySearch();
  ErrorType StartCountrySearch(const String& text, AbstractSearchInterface* receiver);
  ErrorType StartStateSearch();
  ErrorType StartStateSearch(const String& text, AbstractSearchInterface* receiver);
  ErrorType GetAllCountries();
  ErrorType GetAllStates();
  ErrorType StartPostalcodeSearch();
  ErrorType StartPostalcodeSearchUsingAreaId();
  ErrorType StartPostalcodeSearchUsingAreaId(const String& text, AbstractSearchInterface* receiver);
  ErrorType StartPostalcodeSearchInBox(const Box& box);

  // Where the given street (SetStreetId) meets streets named like the
  // search text; one hit per crossing street, at the first junction met.
  ErrorType StartCrossingSearch();

  // Result processing: each turns a hit into a result object for the
  // receiver (kErrNone when the hit is dropped, else the receiver's code).
  ErrorType ProcessCountryResult(const BaseSearchResult* hit);
  ErrorType ProcessStateResult(const BaseSearchResult* hit);
  ErrorType ProcessAreaResult(const BaseSearchResult* hit);
  ErrorType ProcessSettlementResult(const BaseSearchResult* hit);
  ErrorType ProcessStreetResult(const BaseSearchResult* hit, const units::Point2D* location);
  ErrorType ProcessPostalcodeResult(const BaseSearchResult* hit, const units::Point2D* location);
  ErrorType ProcessCrossingResult(const CrossingBaseSearchResult* hit);
  ErrorType ProcessEdgeResult(const EdgeBaseSearchResult* hit);
  // Appends the names of the area (with `include_self`) and of its parents
  // up to the country.
  ErrorType GetAreaHierarchyNames(uint32_t area_id, uint16_t language, NameList* names, bool include_self);
  // kErrNotFound (no line) when the area's settlement leaves lack it.
  ErrorType GetSettlementDisplayClassAndLocation(uint32_t settlement_id, uint32_t area_id, uint8_t* display_class,
                                                 units::Point2D* location);
  ErrorType GetAreaDisplayClassAndLocation(uint32_t area_id, uint8_t* display_class, units::Point2D* location);

  // Name checks and formatting.
  ErrorType ValidateStreetName(uint32_t street_id, const String& text, bool* valid);
  ErrorType ValidateStreetNameFullMatch(uint32_t street_id, const String& text, bool* valid);
  ErrorType ValidateAreaSettlementNameFullMatch(uint32_t area_id, const String& text, bool* valid);
  ErrorType ValidateCountryNameFullMatch(uint32_t area_id, const String& text, bool* valid);
  ErrorType HaveAreaThisName(const String& text, uint32_t area_id, bool* has);
  ErrorType GetFormattedAreaAddress(SearchResult* result, String* text);
  // A generic address point's text comes from its product's address format;
  // left untouched without a generic part connected.
  ErrorType GetFormattedAddress(SearchResult* result, String* text);

  // Locations.
  ErrorType GetCountryLocation(uint32_t area_id, units::Point2D* point);
  ErrorType GetCountryDisplayClassAndLocation(uint32_t area_id, uint8_t* display_class, units::Point2D* point);
  ErrorType GetStateDisplayClassAndLocation(uint32_t area_id, uint8_t* display_class, units::Point2D* point);
  ErrorType GetStreetHouseNumberLocation(uint64_t edge_id, float fraction, uint32_t side_mask, units::Point2D* point,
                                         int32_t* area_id, int32_t* postalcode_id);
  ErrorType GetNodeLocation(const NodeId& node, units::Point2D* point);
  // kErrNotFound when no edge of the map carries the street. The first
  // edge, in the walk of the area's (else the street's areas') road leaves,
  // that carries the street. What the walks learn of the leaves is kept for
  // the next look-ups (in the engine's memory budget, dropped when the map
  // changes); SetKeepStreetLeaves(false) walks without it (and drops it),
  // for comparing the two.
  void SetKeepStreetLeaves(bool keep);
  // The house-number look-ups keep what their walks learn of the map's
  // leaves in the same way; SetKeepNumberWalks(false) walks without it
  // (and drops it), for comparing the two.
  void SetKeepNumberWalks(bool keep);
  // Whether reverse geocoding keeps where its walks over a leaf's edges
  // can be taken up again (and the walks to an edge take them up, and
  // start at the edge groups the map's edge searches keep): on from
  // construction, under SetKeepStreetLeaves; off drops them, for comparing
  // the two.
  void SetKeepWalkPoints(bool keep);
  ErrorType GetStreetAnywhereLocation(uint32_t street_id, uint32_t area_id, units::Point2D* point,
                                      int32_t* postalcode_id);
  ErrorType GetPostalcodeBoundingBox(uint32_t postalcode_id, Box* box);
  ErrorType GetPostalcodeLocation(uint32_t postalcode_id, uint32_t area_id, units::Point2D* point);

  // Identifier look-ups.
  ErrorType HaveStreetHouseNumbers(uint32_t street_id, bool* has);
  ErrorType GetAllAreaIds(uint32_t leaf_id, IdSet* areas);
  ErrorType GetAreaMinAreaId(uint32_t area_id, uint32_t* min_area_id);
  ErrorType GetStreetNamesForEdgeId(uint64_t edge_id, IdList* street_ids);
  // kErrNotFound (no line) for an edge without areas or one its leaf lacks.
  ErrorType GetAreaIdForEdgeId(uint64_t edge_id, int32_t* area_id, uint32_t side_mask);
  ErrorType GetAreaIdForNodeId(const NodeId& node, uint32_t street_id, int32_t* area_id);
  ErrorType GetAreaIdForSettlement(uint32_t settlement_id, int32_t* area_id);
  ErrorType GetAreaIdForStreet(uint32_t street_id, int32_t* area_id);
  ErrorType GetAllSettlementAreaIds(const settlements::QuadtreeNode& node, IdSet* areas);
  ErrorType StreetHavePostalCodeId(uint32_t street_id, uint32_t leaf_id, uint32_t postalcode_id, uint8_t* has,
                                   units::Point2D* point);
  // The area that stands for a postal code; -1 when it has none.
  ErrorType GetBestPostalArea(uint32_t postalcode_id, int32_t* area_id);
  ErrorType GetAreaIdPostalId(uint32_t postalcode_id, int32_t* area_id);
  void ClearWordIntersectionCache();
  ErrorType GetAreaIdsReferencesForWordIntersection(const String& text);
  ErrorType HaveFirstSetReferencesInAreaFilter(bool* has);
  ErrorType HaveSecondSetReferencesInAreaFilter(bool* has);
  ErrorType HaveThirdSetReferencesInAreaFilter(bool* has);
  bool HaveStates() const { return hierarchy_.HasStates(); }

  ErrorType GetAreaIdForCountryCode(uint32_t code, uint32_t* area_id);
  ErrorType GetCountryDistanceInHierarchy(uint32_t code, const units::Point2D& position, uint32_t* distance);
  // How far a position is from the map, for choosing among map files. The
  // road leaves under the position give the areas of their strands; the
  // flag `inside` is set when one of those leaves has areas (road data
  // of the map lies there). GetMapFileMinDistance: the distance to the
  // areas found (AreaHierarchyReader::GetMapFileMinDistance).
  // GetCountryDistance: the distance to the country's point (the flag only
  // ever set); GetMapFileDistance: the smallest distance to a point of the
  // map's countries (the flag set or cleared).
  ErrorType GetMapFileMinDistance(const units::Point2D& position, uint32_t* distance, bool* inside);
  ErrorType GetCountryDistance(uint32_t code, const units::Point2D& position, uint32_t* distance, bool* inside);
  ErrorType GetMapFileDistance(const units::Point2D& position, uint32_t* distance, bool* inside);
  // Appends the id of every road edge that carries the street, in the walk
  // of the road leaves of the street's areas' box (which the "AreaBox"
  // trace channel shows in degrees); the list is not emptied first.
  ErrorType GetMasterSlaveRoadList(uint32_t street_id, container::List<uint64_t>* edge_ids);
  ErrorType GetAreaBoundingBox(uint32_t area_id, Box* box);
  ErrorType GetCountryCodeForAreaId(uint32_t area_id, uint32_t* code);
  bool IsMapCountryAreaId(uint32_t area_id) const;
  ErrorType GetWordDictionaryStatistic(const String& text, uint8_t whole_word, uint32_t* area_settlement_count,
                                       uint32_t* street_count);
  ErrorType GetPostalcodeStatistic(const String& text, bool whole_word, uint32_t* count);
  // The generic address-point words that match the text; 0 without an
  // address-point product with a generic part.
  ErrorType GetAptStatistic(const String& text, bool whole_word, uint32_t* count);

  // Address points and house numbers. SetAPTFile connects the map's
  // address-point product (null: none); its generic part gets a point and
  // a text searcher (with its feature reader) and a names reader of the
  // searcher's own.
  ErrorType SetAPTFile(apt::File* file);
  apt::File* apt_file() const { return aptFile_; }
  AptGenericBaseSearcher* apt_searcher() const { return aptSearcher_; }
  AptGenericPointReader* apt_generic_reader() const;
  AptGenericNamesReader* apt_names_reader() const { return aptNames_; }
  // The generic features named by the search text (or `text`) inside the
  // area filter: type-9 hits to this searcher (or `receiver`). Without a
  // generic part: kErrNone, no hits.
  ErrorType StartAptGenericSearch();
  ErrorType StartAptGenericSearch(const String& text, AbstractSearchInterface* receiver);
  ErrorType ProcessAPTGenericResult(const BaseSearchResult* hit);
  ErrorType GetAPTGenericSearchResultData(const BaseSearchResult* hit, APTGenericSearchResult* result);
  // The names of the feature and the features above it that count as areas,
  // and the address format of its level-1 ancestor. Every walk up a
  // feature chain ends at a level-1 feature or at one without a parent (id
  // 0), and with kErrBadStream after more steps than there are features.
  ErrorType GetAPTGenericHouseNumberAreaAddress(uint32_t feature_id, NameList* names, uint32_t* format_id);
  // The feature's address composed in `format` (the elements' strings are
  // filled here), the house number in the first element of tag 6.
  ErrorType GetAptGenericFormattedAddress(uint32_t feature_id, const String& house_number,
                                          AptAddressFormatEntryList* format, String* out);
  // The house numbers of the street id and of the address-point street id
  // for the search text, to this searcher; 116 only when both were asked
  // and neither has house numbers.
  ErrorType StartHouseNumberSearch();
  ErrorType StartHouseNumberSearch(const String& text, AbstractSearchInterface* receiver);
  // Address points of the street that match the text word by word, then
  // the number placed on a range (or the closest one); kind 1 and 2 hits.
  // 116 when nothing was reported, kErrArgument for an empty text.
  ErrorType GetHouseNumberEdgeAndPositionPercentage(uint32_t street_id, const char* text,
                                                    AbstractSearchInterface* receiver);
  // The same among the generic points of a generic street; kind 3 hits.
  ErrorType GetHouseNumberAPTGeneric(uint32_t apt_street_id, const char* text, AbstractSearchInterface* receiver);
  ErrorType GetAPTStandard(uint32_t street_id, apt::APTForStreetNameId* out);
  ErrorType GetGeocodingRanges(uint32_t street_id, GeocodingForStreetNameId* out);
  ErrorType PreProcessHouseNumberResult(const GeocodingEdgeId& edge, const GeocodingRange& range, uint32_t number,
                                        uint32_t closest, uint8_t score, AbstractSearchInterface* receiver);
  ErrorType PreProcessAPTStandardResult(const apt::APTStruct& point, uint64_t edge_id, uint32_t street_id,
                                        uint32_t match_type, uint8_t score, AbstractSearchInterface* receiver);
  ErrorType PreProcessAPTGenericResult(const apt::APTStruct& point, uint32_t apt_street_id, uint32_t match_type,
                                       uint8_t score, AbstractSearchInterface* receiver);
  ErrorType ProcessHouseNumberResult(const HouseNumberBaseSearchResult* hit);
  // The area of a range hit's edge (its strand's first area) and the
  // number at its fraction. kErrNotFound without range data, for an edge
  // not in its leaf, without ranges of the street there or without the
  // range index.
  ErrorType GetAreaIdForHouseNumberId(const HouseNumberBaseSearchResult& hit, String* text, int32_t* area_id);
  ErrorType ProcessAptGenericHouseNumberResult(const HouseNumberBaseSearchResult* hit);
  // The standard point `index` of the street on the edge: its position,
  // access point (its first point, else its position), the area and postal
  // code of its side (unchanged when none applies). kErrNotFound without
  // the standard part, for an edge not in its leaf or an index past the
  // street's points there.
  ErrorType GetStreetAPTStandardLocation(uint64_t edge_id, uint32_t street_id, uint32_t index,
                                         units::Point2D* position, units::Point2D* access, int32_t* area_id,
                                         int32_t* postalcode_id);

  // Reverse geocoding of a point of an edge: the house numbers, streets,
  // postal codes, areas, states and countries of the kinds in `kinds` (bit
  // type - 1) for the side of the road `query` lies on, through this
  // searcher's result processing. `segment` and `projected` are where the
  // query projects onto the edge; an unnamed edge gives a street result of
  // id 0 at `projected` when `report_unnamed` is set.
  ErrorType ReverseGeocodingEdge(uint64_t edge_id, uint32_t kinds, uint32_t segment, const units::Point2D& projected,
                                 const units::Point2D& query, uint8_t report_unnamed);

  // Reverse geocoding of a settlement the engine found near the point: the
  // settlement (in area `area_id`) as a result when `kinds` asks for
  // settlements (bit 0x02); the result processing's code.
  ErrorType ReverseGeocodingSettlement(uint32_t settlement_id, int32_t area_id, uint32_t kinds);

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
  const WordRangeList& word_ranges() const { return wordRanges_; }
  IdSet& intersection_areas() { return intersectionAreas_; }
  IdSet& intersection_settlement_areas() { return intersectionSettlementAreas_; }
  IdSet& intersection_street_areas() { return intersectionStreetAreas_; }
  // Whether the map carries settlements (their readers were built).
  bool HasSettlements() const { return settlementReader_ != nullptr; }
  resources::AddressFormater* address_formater() { return &formater_; }
  // The language the area names of a hit are asked in: the hit's own
  // under the engine's address-format language-code setting 1, else
  // `found`, the language of the name found for it.
  uint16_t AreaNamesLanguage(const BaseSearchResult* hit, uint16_t found) const;

  // The engine's two name options (area and settlement names by their
  // primary names; street names in the map's language).
  uint8_t defaultNames = 0;
  uint8_t mapLanguage = 0;

 private:
  // The filter to the subtrees of the ids; `trace` writes each area's
  // range on the "SetAreaFilters" channel.
  ErrorType SetRangeFilters(const IdList& area_ids, bool trace);
  // The name of a country, state, area or settlement hit; an empty name
  // drops the hit.
  ErrorType ChooseName(const BaseSearchResult* hit, AreaSettlementName* name);
  // The result of a state or area hit named `name`, to the receiver.
  ErrorType DeliverNamedArea(const BaseSearchResult* hit, SearchResultType type, const AreaSettlementName& name);
  // Hands a filled result to the receiver (searcher, expansion level).
  ErrorType Deliver(SearchResult* result);
  ErrorType GetAreaPrimaryName(uint32_t id, uint16_t language, AreaSettlementName* name);
  ErrorType GetAreaPrimaryName(uint32_t id, uint16_t language, AreaSettlementName* name, const WordRangeList& words);
  ErrorType GetSettlementPrimaryName(uint32_t id, uint16_t language, AreaSettlementName* name,
                                     const WordRangeList& words);
  // Whether some strand of the leaf carries the postal code (the postal
  // reader left on the leaf).
  ErrorType LeafHasPostalcode(uint32_t leaf_id, uint32_t postalcode_id, bool* has);
  // The road leaves of a box (class mask 0x0FFF) into `leaves`.
  ErrorType RoadLeaves(const Box& box, LeafSet* leaves);
  // The areas of the strands of the road leaves under the position (the
  // one-unit box left of it), leaf by leaf, into `areas`; with `first_only`
  // the walk ends after the first leaf that gives an area, and `found` tells
  // whether one did. Uses and empties leafSet_; the caller writes the error
  // line.
  ErrorType AreasAtPosition(const units::Point2D& position, bool first_only, IdSet* areas, bool* found);
  // Whether a road leaf under the position has areas (AreasAtPosition).
  ErrorType HasRoadsAtPosition(const units::Point2D& position, bool* found);
  ErrorType CheckedIntersectionFilter(const IdSet& set, bool* has);
  // Moves the strand and postal readers to the edge `edge_id` of its leaf;
  // `found` false when the leaf lacks it.
  ErrorType SeekEdge(uint64_t edge_id, bool with_postal, bool* found, bool* postal_ok);
  // The middle of the leaf's first edge that carries the street (inside
  // `range` when given) and its postal code; `found` false when none does.
  ErrorType FirstStreetEdgeOfLeaf(uint32_t leaf_id, uint32_t street_id, const AreaIdRange* range,
                                  units::Point2D* point, int32_t* postalcode_id, bool* found);
  // The road leaves of a box for a street's location: the kept walk of the
  // box (`kept`), else RoadLeaves into leafSet_, kept when it can be. The
  // caller writes the error line.
  ErrorType StreetLeaves(const Box& box, KeptStreetLeaves::Walk* walk, bool* kept);
  // GetStreetAnywhereLocation once, with what is kept.
  ErrorType StreetAnywhereLocation(uint32_t street_id, uint32_t area_id, units::Point2D* point,
                                   int32_t* postalcode_id);
  // FirstStreetEdgeOfLeaf over the leaves (leaf ids, or those of a leaf set)
  // that carry the street and an area of `range` (when given) or of
  // scratchAreas_; stops at the first leaf that has such an edge. Leaves
  // whose kept street ids lack the street are passed over undecoded; a walk
  // that finds nothing leaves the strand reader begun on its last leaf.
  template <class Leaves>
  ErrorType FirstStreetEdgeInLeafSet(const Leaves& leaves, uint32_t street_id, const AreaIdRange* range,
                                     units::Point2D* point, int32_t* postalcode_id, bool* found);
  ErrorType FillEdgeResult(const EdgeBaseSearchResult* hit, EdgeSearchResult* result);
  // The address of a generic result (type 9, or 6 of kind 3); `generic`
  // false for every other result.
  ErrorType FormatGenericAddress(SearchResult* result, String* text, bool* generic);
  // Whether a feature's name is listed among the area names of a result.
  static bool CountsAsAreaLevel(const FeatureAddressEntry& entry);
  // The name of a feature from its own source (0 and 1 only); `named`
  // false for the other sources.
  ErrorType GetFeatureAreaName(uint32_t feature_id, const FeatureAddressEntry& entry, AreaSettlementName* name,
                               bool* named);
  // The text of a feature's name from any of the four sources; empty for
  // another source.
  ErrorType GetFeatureNameText(uint32_t feature_id, const FeatureAddressEntry& entry, String* text);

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
  // Settlements (optional in a map): null readers when it has none.
  settlements::Iterator<true>* settlementIterator_ = nullptr;
  settlements::QuadtreeReader* settlementReader_ = nullptr;
  SettlementLeafList settlementLeaves_;
  settlements::Settlement scratchSettlement_;
  // The road edges of the location and postal-code look-ups.
  geometry::edges::Edge edge_;
  ShapeEdgeIterator edges_;
  bool edgesReady_ = false;
  IdList scratchAreas_;
  IdList scratchAreas2_;
  LeafSet leafSet_;
  // What the street location look-ups learnt of the map's leaves (bound to
  // the map: dropped when it changes); unused when keepStreetLeaves_ is off.
  KeptStreetLeaves keptStreets_;
  bool keepStreetLeaves_ = true;
  // What the house-number look-ups learnt of the map's leaves (dropped
  // with the map; its address-point part with that product); unused when
  // keepNumberWalks_ is off or their streams are traced.
  KeptNumberWalks keptWalks_;
  bool keepNumberWalks_ = true;
  bool NumberWalksKept() const;
  // Whether the leaf is known, from walks before, to hold nothing of the
  // street for `kind`: it began cleanly then and has no data or no strand
  // of the street.
  bool LeafWithoutStreet(KeptNumberWalks::Kind kind, uint32_t leaf_id, uint32_t street_id) const;
  // What SeekEdge(edge_id, true, ...) finds, from a leaf the house-number
  // walks kept with its edges' points: edge_ gets the edge's points and
  // `strand` its strand (the postal reader is stepped as SeekEdge steps
  // it). False (nothing done) when the leaf is not kept so.
  bool KeptNumberEdge(uint64_t edge_id, bool* found, bool* postal_ok, uint32_t* strand);
  // Whether the street search's strand tables of the leaf are kept.
  bool StrandTablesKept(uint32_t leaf_id) const;
  // Notes the stream of `kind` begun cleanly on the leaf (with the strand
  // reader, whose tables are kept too).
  void KeepBegun(KeptNumberWalks::Kind kind, uint32_t leaf_id, bool any);
  bool keepWalkPoints_ = true;
  // Where walks over a leaf's edges with the strand, geocoding and postal
  // readers in step (ReverseGeocodingEdge) can be taken up again: at the
  // first node start after every kWalkStep edges or so, the positions of
  // the edge decoder and of the three readers, as walks that passed there
  // without an error or a log record (geocoding not traced) found them. A
  // walk to an edge starts at the last point before the edge's node, so
  // its time no longer grows with the leaf's size; where the edge searches
  // keep the leaf's groups, its edge decoder starts at the last group
  // start before the node, the readers stepped over the edges before it,
  // and the group starts passed become walk points. About 2 bytes an edge
  // walked; at most kWalkBytes in all (none more kept then), dropped when
  // the map changes; unused when keepStreetLeaves_ is off.
  struct WalkPoint {
    geometry::edges::EdgePosition edges;
    geometry::StreetIdReaderInterface::Position strands;
    uint64_t geocodingBits;
    uint64_t postalBits;
    uint32_t postalStrand;
    uint32_t delivered;  // edges the decoder delivered before the point
    bool postalKnown;  // the postal reader was walked (else its position is none)
  };
  static constexpr uint32_t kWalkStep = 32;
  static constexpr uint32_t kWalkCachedLeaves = 32;
  static constexpr size_t kWalkBytes = size_t{1} << 20;
  // The walk point to start from for the edge `edge_id`, null for the
  // leaf's first edge.
  const WalkPoint* WalkStart(uint64_t edge_id) const;
  // Records the readers' positions, with the edge decoder's at `edges`
  // (null: where it stands) after `delivered` edges, as the next walk
  // point of `leaf_id` when they lie past its last one.
  void KeepWalkPoint(uint32_t leaf_id, bool postal, const geometry::edges::EdgePosition* edges, uint32_t delivered);
  // The groups the map's edge searches keep of the leaf edges_ is prepared
  // on (decoded with street ids or without); null when none are kept.
  std::shared_ptr<const KeptEdgeGroups> WalkGroups() const;
  void DropWalkPoints();
  std::unordered_map<uint32_t, std::vector<WalkPoint>> walkPoints_;
  size_t walkBytes_ = 0;
  uint32_t streetLookups_ = 0;  // GetStreetAnywhereLocation calls so far
  // The connected address-point product (not owned) and the text searcher
  // and names reader of its generic part (owned; null without one).
  apt::File* aptFile_ = nullptr;
  AptGenericBaseSearcher* aptSearcher_ = nullptr;
  AptGenericNamesReader* aptNames_ = nullptr;
  // The standard part's iterator of HaveStreetHouseNumbers (owned; built on
  // first need, dropped with the address-point product).
  apt::Iterator* streetPoints_ = nullptr;
  uint32_t streetPointLookups_ = 0;  // iterators built so far

  // The house-number data of the street asked last, kept across queries on
  // that street: decoding it walks every leaf the street's areas cover, far
  // more work than a query on the decoded lists. The lists live in the
  // engine's general heap, so they count against its budget; they are
  // dropped when another street is asked for and when the map or the
  // address-point product changes. Each part is decoded on first need.
  ErrorType CachedAPTStandard(uint32_t street_id, const apt::APTForStreetNameId** out);
  ErrorType CachedGeocodingRanges(uint32_t street_id, const GeocodingForStreetNameId** out);
  void DropHouseNumberCache();
  uint32_t cachedStreetId_ = 0;
  apt::APTForStreetNameId* cachedPoints_ = nullptr;   // null until decoded
  GeocodingForStreetNameId* cachedRanges_ = nullptr;  // null until decoded
  // The same records in their list order as flat arrays (what a query
  // compares held beside each record), so that a query walks memory in
  // order instead of chasing list nodes.
  struct KeptPoint {
    const apt::APTStruct* point;
    uint64_t edgeId;
    uint32_t type;
    uint32_t number;
  };
  struct KeptRange {
    const GeocodingEdgeId* edge;
    const GeocodingRange* range;
    uint32_t first;
    uint32_t last;
    uint8_t flags;
    bool edgeStart;  // the first range of its edge
  };
  KeptPoint* keptPoints_ = nullptr;
  uint32_t keptPointCount_ = 0;
  KeptRange* keptRanges_ = nullptr;
  uint32_t keptRangeCount_ = 0;
  // From the second query on the kept street, sorted indexes over the flat
  // arrays answer a query without scanning them (a searcher asked once, as
  // the item look-ups' many searchers are, keeps no index). Not built, or
  // not had for want of memory, the arrays are scanned.
  uint32_t houseNumberStreet_ = 0;   // the street houseNumberLookups_ counts
  uint32_t houseNumberLookups_ = 0;  // queries on it so far
  HouseNumberPointIndex pointIndex_;
  HouseNumberRangeIndex rangeIndex_;
};

}  // namespace search
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_SEARCHER_H_
