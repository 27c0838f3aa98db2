// PoiSearcher: the searcher of one POI product, bound to the address
// searcher of the road map the product depends on. It starts POI searches
// by name text, by category and by box, reverse geocodes a known POI, and
// turns every hit of its base searcher into a PoiSearchResult (name,
// address parts, category, position, area names) for the receiver.
//
// Everything runs on the search engine's thread except StopSearch, which
// sets this searcher's and the base searcher's stop flags (relaxed
// atomics) from the stop registry's thread; a stopped search reports no
// further result.
#ifndef LIBQELD_MAP_POI_SEARCHER_H_
#define LIBQELD_MAP_POI_SEARCHER_H_

#include <cstdint>

#include "libqeld/map/abstract_search_interface.h"
#include "libqeld/map/poi_base_searcher.h"
#include "libqeld/map/poi_names_reader.h"
#include "libqeld/map/poi_search_arrays.h"
#include "libqeld/map/pois/iterator.h"
#include "libqeld/math/aabb2d.h"

namespace libqeld {
namespace map {
namespace search {

class Searcher;

class PoiSearcher : public AbstractSearchInterface {
 public:
  using String = libutils::VornString<>;
  using IdList = PoiBaseSearcher::IdList;
  using IdSet = PoiBaseSearcher::IdSet;
  static constexpr uint8_t kSeveralAreasLevel = 239;
  static constexpr int32_t kNone = -1;

  explicit PoiSearcher(bool system_language) : systemLanguage_(system_language ? 1 : 0) {}
  ~PoiSearcher() override = default;

  ErrorType Construct(pois::File* file, Searcher* address_searcher);
  ErrorType SetSearchReceiverInterface(AbstractSearchReceiverInterface* receiver);
  void ResetSearch();
  void ClearAreaFilters();
  void SetWholeWordMatch(bool whole);
  ErrorType SetSearchText(const String& text);
  ErrorType SetAreaFilters(int32_t area_id);
  ErrorType SetAreaFilters(IdSet* area_ids);
  ErrorType SetCountryCode(int32_t country_code);
  ErrorType ExpandSearchArea(bool* expanded);
  ErrorType SetCategories(const IdList& categories) { return base_.SetCategories(categories); }
  void ClearCategoriesFilter();
  ErrorType GetAllAreaIds(uint32_t leaf_id, IdSet* ids) { return base_.GetAllAreaIds(leaf_id, ids); }
  ErrorType GetWordStatistic(const String& word, bool whole_word, uint32_t* count) {
    return base_.GetWordStatistic(word, whole_word, count);
  }
  uint32_t GetDictionaryWordCount() const { return base_.GetDictionaryWordCount(); }

  ErrorType StartPoiSearh();
  ErrorType StartPoiSearhByCategory(const IdList& leaves);
  ErrorType StartPoiSearhInBox(const math::Aabb2D<int>& new_box, const math::Aabb2D<int>& old_box);
  ErrorType ReverseGeocodingPoi(uint64_t poi_id, uint32_t type_mask);
  ErrorType GetAreaIdForPoi(uint64_t poi_id, uint32_t* area_id);
  ErrorType GetPoiCategoryAndLocation(uint64_t poi_id, int32_t* category, units::Point2D* location);

  ErrorType ProcessResult(const BaseSearchResult* result) override;
  void StopSearch() override;

  uint8_t GetExpansionLevel() const { return expansionLevel_; }
  int32_t GetAreaFilterId() const { return areaFilterId_; }
  int32_t GetCountryCode() const { return countryCode_; }
  PoiBaseSearcher* base() { return &base_; }
  pois::File* file() const { return file_; }

 private:
  ErrorType ProcessPoiResult(const PoiBaseSearchResult& hit);
  ErrorType AreaRange(uint32_t area_id, PoiBaseSearcher::AreaRange* range);

  pois::File* file_ = nullptr;
  Searcher* addressSearcher_ = nullptr;
  PoiBaseSearcher base_;
  PoiSearchArrayLoiFiles arrays_;
  PoiNamesReader names_;
  AbstractSearchReceiverInterface* receiver_ = nullptr;
  String text_;
  uint8_t wholeWord_ = 0;
  const uint8_t systemLanguage_;
  uint8_t expansionLevel_ = 0;
  int32_t areaFilterId_ = kNone;
  int32_t countryCode_ = kNone;
  WordRangeList ranges_;
  pois::Iterator iterator_;
  pois::PoiRecord record_;
};

}  // namespace search
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_POI_SEARCHER_H_
