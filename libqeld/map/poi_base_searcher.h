// PoiBaseSearcher: finds the POIs of one POI product whose names match a
// text, or that have given categories, inside an area filter, and hands
// each hit (a PoiBaseSearchResult, type 8) to a receiver.
//
// Text search: the words of the text become word-id ranges of the POI
// dictionary; each dictionary word lists the leaves whose POIs use it
// ("/poi_dicionary": after the word's characters, the first leaf with the
// first-leaf group, then steps with the step group, up to the next word's
// offset). The range with the least index data seeds the candidate leaves;
// a leaf is decoded once every word has listed it. Before the leaves, the
// POIs that the vicinity index lists for the filter areas are checked.
// Category search walks given leaves POI by POI.
//
// Finished (or stopped) leaves are remembered, so a continued search with
// the same filters reports new hits only; changing the area filter,
// ClearSearchState and ClearSearchedLeaves start afresh.
//
// A leaf whose records all decoded is kept by the POI file in the fields a
// search tests (area list, own area, display class, categories, names'
// languages and word ids), and the searches of any searcher of the file
// that reach it again scan those instead of decoding the leaf: a user
// refining a word searches the same leaves again and again. A leaf that
// failed, or whose search stopped early, is not kept, so a later search
// decodes it again and meets the same error or hits.
//
// One thread runs the searches; the stop flag may be set from any thread
// (relaxed atomic) and is polled between word ids, leaves and after hits.
#ifndef LIBQELD_MAP_POI_BASE_SEARCHER_H_
#define LIBQELD_MAP_POI_BASE_SEARCHER_H_

#include <atomic>
#include <cstdint>
#include <vector>

#include "libqeld/container/list.h"
#include "libqeld/container/map.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/map/abstract_search_interface.h"
#include "libqeld/map/base_search_result.h"
#include "libqeld/map/filter_result_mask.h"
#include "libqeld/map/poi_categories_reader.h"
#include "libqeld/map/poi_dictionary_reader.h"
#include "libqeld/map/poi_info_reader.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/pois/iterator.h"

namespace libqeld {
namespace map {

class PoiBaseSearcher : public libcommon::base::Base<> {
 public:
  using String = libutils::VornString<>;
  using IdSet = container::Set<uint32_t>;
  using IdList = container::List<uint32_t>;
  using AreaRange = PoiInfoReader::AreaRange;
  using AreaRangeList = PoiInfoReader::AreaRangeList;

  PoiBaseSearcher() = default;
  virtual ~PoiBaseSearcher();
  PoiBaseSearcher(const PoiBaseSearcher&) = delete;
  PoiBaseSearcher& operator=(const PoiBaseSearcher&) = delete;

  ErrorType Construct(pois::File* file, PoiSearchArrayLoiFiles* arrays);

  // The text search; `ranges` receives the text's word ranges.
  ErrorType GetPoisForTextInName(const String& text, search::WordRangeList* ranges,
                                 search::AbstractSearchInterface* receiver);
  // The category search over `leaves` (and the filter areas' vicinity).
  ErrorType GetPoisForCategoties(const IdList& leaves, search::AbstractSearchInterface* receiver);

  ErrorType SetAreaFilter(uint32_t first_id, uint32_t area_id);
  ErrorType SetAreaFilter(const AreaRangeList& ranges);
  void ClearAreaFilter();
  void ClearSearchState();
  void ClearSearchedLeaves() { searched_.MakeEmpty(); }
  ErrorType SetCategories(const IdList& categories);
  void ClearCategoriesFilter();
  void SetWholeWordMatch(bool whole) { wholeWord_ = whole ? 1 : 0; }
  ErrorType GetAllAreaIds(uint32_t leaf_id, IdSet* ids);
  ErrorType GetWordStatistic(const String& word, bool whole_word, uint32_t* count);
  uint32_t GetDictionaryWordCount() const { return header_.wordCount; }

  void Stop() { stop_.store(1, std::memory_order_relaxed); }
  bool IsStopped() const { return stop_.load(std::memory_order_relaxed) != 0; }
  bool IsLeafSearched(uint32_t leaf_id) { return searched_.Contains(leaf_id); }
  const AreaRangeList& GetAreaFilter() const { return areaFilter_; }
  PoiInfoReader* info() { return &info_; }
  PoiDictionaryReader* dictionary() { return &dictionary_; }

  // Process-wide: decode every leaf a search reaches (the plain way) instead
  // of scanning the leaves kept from earlier searches, and test the names of
  // a query of one word against its range as against any ranges. Both give
  // the same hits, codes and error lines; the plain way stays for the
  // differential test. Set it only while no search runs.
  static void SetPlainDecoding(bool plain);

 private:
  // One record's tested fields as AppendRecord lays them out in words,
  // with what the info reader carries from it to the next record: where
  // it ends, its area list and its categories. A record before the first
  // of its leaf with categories of its own has those of whatever record
  // the reader decoded before the leaf (`categoriesKnown` false).
  struct RecordView {
    uint32_t areaList;
    int32_t areaId;
    uint8_t displayClass;
    uint64_t end;
    bool categoriesKnown;
    uint32_t categoryCount;
    const uint32_t* categories;
    uint32_t nameCount;
    // Per name: language, word count, the word ids.
    const uint32_t* names;
  };
  static constexpr uint32_t kCategoriesKnown = 0x80000000u;

  // Appends the current info record's tested fields to `words`.
  ErrorType AppendRecord(bool categories_known, pois::File::SearchWords* words);
  // Writes the tested fields of a record read whole at word `*used` of
  // `recording_` (which grows as needed), moves `*used` past them and
  // answers them in `view`; a record without categories of its own has
  // those carried (`carried_` once known).
  void AppendWhole(const PoiInfoReader::WindowRecord& whole, bool categories_known, size_t* used, RecordView* view);
  // Reads the record at `at` into `view`; answers the word after it.
  static const uint32_t* ReadRecord(const uint32_t* at, RecordView* view);
  ErrorType SearchText(const String& text, search::WordRangeList* ranges);
  ErrorType VicinityPass(const search::WordRangeList& ranges);
  ErrorType SearchLeaf(const search::WordRangeList* ranges, uint32_t leaf_id);
  ErrorType CheckPoi(const search::WordRangeList& ranges, uint64_t poi_id);
  // Reads a word's leaves and offers each to the mask as word k.
  ErrorType ReadWordLeaves(uint32_t word, uint32_t k, search::FilterResultMask* mask,
                           const search::WordRangeList& ranges);
  bool PassesCategories(const RecordView& record);
  // The info reader as decoding the kept leaf up to `record` (the
  // `count`th) leaves it.
  ErrorType LeaveKeptLeaf(const RecordView& record, uint32_t count);
  // Takes the word-id bounds of `ranges` (null: names are not tested) for
  // MatchName.
  void TakeRanges(const search::WordRangeList* ranges);
  // The language of the first name that holds a word of every range taken
  // (any name when the ranges were empty); false when none does.
  bool MatchName(const RecordView& record, uint16_t* language) const;
  ErrorType Report(uint64_t poi_id, uint16_t language, const RecordView& record);
  ErrorType MarkSearched(uint32_t leaf_id);

  PoiDictionaryReader dictionary_;
  PoiSearchArrayLoiFiles* arrays_ = nullptr;
  PoiInfoReader info_;
  PoiVicinityReader vicinity_;
  // The leaf searches' iterator, made once (its streams are opened once).
  pois::Iterator iterator_;
  pois::File* file_ = nullptr;
  io::IStreamInterface* stream_ = nullptr;
  io::BitIStreamAdapter* bits_ = nullptr;
  PoiDictionaryHeader header_;
  const PoiSearchFile::CharCoder* charCoder_ = nullptr;
  io::MultiBitGroup firstLeafGroup_;
  io::MultiBitGroup leafStepGroup_;
  uint64_t sectionBits_ = 0;
  IdSet searched_;
  search::AbstractSearchInterface* receiver_ = nullptr;
  AreaRangeList areaFilter_;
  std::atomic<uint8_t> stop_{0};
  uint8_t wholeWord_ = 0;
  IdSet categories_;
  // The records of the leaf being decoded (or the one record checked).
  pois::File::SearchWords recording_;
  // The word-id bounds of the ranges taken, and whether any name matches.
  struct WordIdRange {
    int64_t firstWordId;
    int64_t lastWordId;
  };
  std::vector<WordIdRange> idRanges_;
  bool anyName_ = true;
  // A single range taken (not in the plain way): its 32-bit ids oneLow_ ..
  // oneLow_ + oneSpan_ (none when oneNone_).
  bool oneRange_ = false;
  bool oneNone_ = false;
  uint32_t oneLow_ = 0;
  uint32_t oneSpan_ = 0;
  // The kept records of the leaf being scanned.
  pois::File::SearchWords kept_;
  // The words of the last leaf kept: the room the next leaf's records are
  // likely to need (a kept leaf holds at most twice its words).
  size_t recordingReserve_ = 0;
  // The record read whole, and the categories carried in the leaf being
  // decoded once a record of it had some.
  PoiInfoReader::WindowRecord whole_;
  std::vector<uint32_t> carried_;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_POI_BASE_SEARCHER_H_
