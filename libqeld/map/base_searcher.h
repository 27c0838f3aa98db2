// BaseSearcher: the text part of the address searches of one road map. The
// word dictionary turns each word of a text into a range of word ids; the
// word reference lists ("search" + "/worddicionary_ref") say for every word
// which streets, settlements and areas use it. An item is a hit when every
// word of the text references it (FilterResultMask), it lies in the area
// filter, and, for settlements and areas, one of its own names holds every
// word. Hits go to the receivers as BaseSearchResult records.
//
// Reference section: three multi-byte values (the third dropped), a byte
// (dropped), seven group descriptors in the order g2, g0, g1, g3, g6, g4,
// g5. The list of word w runs from the word reference offset of w to that
// of w + 1: a flags symbol (bit 0 streets, 1 settlements, 2 areas, 3 and 4
// a multi-byte value each, 31 one street per entry), then the present
// parts, each a run of entries ended by a zero delta or the list's end:
//   streets      area delta (g0, then g4), count (1 with bit 31, else the
//                count symbol, g3 after a 0 symbol), street id deltas (g2,
//                then g6) summed from 0;
//   settlements  id delta (g0, then g4), one bit: set, a count as above and
//                settlement id deltas (g1, then g5) of the area; clear, the
//                id is a settlement that is also an area;
//   areas        area id deltas (g0, then g4).
// A count larger than the bits left in the list, or a list that ends
// before it starts, is kErrBadStream.
//
// Used on the search engine's thread; Stop may be called from another
// thread (a relaxed atomic byte read between entries).
#ifndef LIBQELD_MAP_BASE_SEARCHER_H_
#define LIBQELD_MAP_BASE_SEARCHER_H_

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/container/map.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/map/abstract_search_interface.h"
#include "libqeld/map/area_id_filter.h"
#include "libqeld/map/search_file.h"
#include "libqeld/map/strand_edge_reader.h"
#include "libqeld/map/word_dictionary_reader.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {

class AreaSettlementNameReader;
class MapFile;
class SearchArrayFiles;

class BaseSearcher : public libcommon::base::Base<> {
 public:
  using String = libutils::VornString<>;
  using IdList = container::List<uint32_t>;
  using IdSet = container::Set<uint32_t>;
  using Receiver = search::AbstractSearchInterface;

  static constexpr int32_t kReferenceSection = 27;

  BaseSearcher();
  virtual ~BaseSearcher();
  BaseSearcher(const BaseSearcher&) = delete;
  BaseSearcher& operator=(const BaseSearcher&) = delete;

  // kErrArgument without a map file; kErrNoMemory without its search file.
  ErrorType Construct(MapFile* map_file, AreaSettlementNameReader* names, SearchArrayFiles* arrays);

  void Reset();
  void SetWholeWord(uint8_t whole_word) { wholeWord_ = whole_word; }
  void SetPreferSettlements(uint8_t prefer) { preferSettlements_ = prefer; }
  void Stop() { stopFlag_.store(1, std::memory_order_relaxed); }
  void ClearStop() { stopFlag_.store(0, std::memory_order_relaxed); }
  bool IsStopped() const { return stopFlag_.load(std::memory_order_relaxed) != 0; }
  void ClearAreaFilter();
  ErrorType SetAreaFilter(uint32_t first, uint32_t last);
  ErrorType SetAreaFilter(const container::List<AreaIdRange>& ranges);
  bool PassesAreaFilter(uint32_t area_id) const { return areaFilter_.Passes(area_id); }
  // The filter as a list of ranges (empty for a single range).
  const container::List<AreaIdRange>& GetAreaRanges() const { return areaFilter_.ranges(); }

  // Text searches; `ranges` gets the text's word ranges. kErrArgument for a
  // null receiver (nothing changed). A receiver's non-zero answer ends the
  // search with that code.
  ErrorType GetStreetsForText(const String& text, search::WordRangeList* ranges, Receiver* streets);
  ErrorType GetSettlementsForText(const String& text, search::WordRangeList* ranges, Receiver* settlements);
  ErrorType GetAreasForText(const String& text, search::WordRangeList* ranges, Receiver* areas);
  ErrorType GetAreasOrSettlementsForText(const String& text, search::WordRangeList* ranges, Receiver* settlements,
                                         Receiver* areas);
  ErrorType GetCountriesForText(const String& text, const IdList& candidates, search::WordRangeList* ranges,
                                Receiver* countries);
  ErrorType GetStatesForText(const String& text, const IdList& candidates, search::WordRangeList* ranges,
                             Receiver* states);

  // Look-ups.
  ErrorType GetAreasForStreetNameId(uint32_t street_name_id, const String& text, IdList* areas);
  ErrorType GetAreaIdForSettlementId(uint32_t settlement_id, const String& text, IdList* areas);
  ErrorType GetAreaIdsReferencesForWordIntersection(const String& text, IdSet* areas, IdSet* settlement_areas,
                                                    IdSet* street_areas);
  ErrorType GetWordDictionaryStatistic(const String& text, uint8_t whole_word, uint32_t* area_settlement_count,
                                       uint32_t* street_count);
  ErrorType ParcialWordRangeList2FullMatchWordRangeList(const search::WordRangeList& words, bool* found,
                                                        search::WordRangeList* ranges);
  ErrorType ValidateAreaOrSettlementName(uint32_t id, const search::WordRangeList& ranges, bool* valid);

  WordDictionaryReader* GetWordDictionary() { return &dictionary_; }
  // How many street searches were answered by intersecting kept references.
  uint32_t GetIntersectedSearchCount() const { return intersectedSearches_; }

 private:
  enum Part : uint32_t { kStreets = 1, kSettlements = 2, kAreas = 4 };
  enum Kind : uint32_t {
    kKindStreets = 1,
    kKindSettlements = 2,
    kKindAreas = 4,
    kKindCountries = 8,
    kKindStates = 16
  };
  struct Visitor;

  ErrorType SearchForText(const String& text, search::WordRangeList* ranges);
  ErrorType SearchTextMatchAreaName(const String& text, const IdList& candidates, search::WordRangeList* ranges);
  // Looks the text up and sorts its ranges (smallest reference data first);
  // `found` false when a word has no range.
  ErrorType PrepareRanges(const String& text, uint8_t whole_word, search::WordRangeList* ranges,
                          search::WordRangeList* sorted, bool* found);
  // Decodes the list of word `w` up to the last present part in `parts`,
  // handing what it holds to `visitor`; a visitor's non-zero answer ends it.
  // A walk of the street part alone replays the word's kept references
  // when it has them, and keeps them after a complete walk otherwise.
  ErrorType WalkWord(uint32_t w, uint32_t parts, Visitor* visitor);
  ErrorType DecodeWord(uint32_t w, uint32_t parts, Visitor* visitor);
  // The street references of word `w` as a complete walk decoded them, or
  // null. Block layout: the count of pairs, then (area, street) pairs; a
  // pair whose street is kAreaEntry is the entry of its area.
  const uint32_t* KeptStreets(uint32_t w) const;
  // Keeps a copy of the recorded pairs for word `w` when the cache limit
  // and the budget's headroom allow it; nothing otherwise.
  void KeepStreets(uint32_t w, const uint32_t* pairs, uint32_t count);
  void DropKeptStreets();
  // The street references of word `w` as ascending keys (area << 32 |
  // street), each with its dense id, or null when the word is not kept or
  // its walk order is not ascending. Block layout: the count n, the n keys,
  // then the n ids as 32-bit values.
  const uint64_t* KeptKeys(uint32_t w) const;
  static const uint32_t* KeptIds(const uint64_t* keys) { return reinterpret_cast<const uint32_t*>(keys + 1 + keys[0]); }
  // The dense id of `key`, given one on first sight; false when the id
  // table cannot grow.
  bool DenseId(uint64_t key, uint32_t* id);
  // Gives the dense ids again in key order, in the table and in every kept
  // word, so that a word's ids ascend with its keys and a search's level
  // look-ups sweep forward through memory; nothing changes when the memory
  // for it cannot be had.
  void RenumberDenseIds();
  struct KeyAndId {
    uint64_t key;
    uint32_t id;
  };
  // Answers a street search from kept keys when every word of every range
  // has them (`answered` true), with the hits, their order, the stop checks
  // and the receiver's codes of the walk; `answered` false leaves the
  // search to the walk, with nothing reported.
  ErrorType AnswerFromKeptKeys(const search::WordRangeList& sorted, bool* answered);
  // Levels for every dense id, and a fresh base for a search of `ranges`
  // ranges; false when they cannot be had.
  bool PrepareLevels(uint32_t ranges);
  // Grows the scratch buffer of AnswerFromKeptKeys to `bytes`.
  bool ReserveScratch(uint64_t bytes);
  // The street hit of `key` to the streets receiver.
  ErrorType ReportStreet(uint64_t key);
  struct StreetRecorder;
  // Grows the recording buffer to `capacity` pairs within the cache limit.
  bool ReserveRecording(uint32_t capacity);
  static size_t KeptLimit();
  static bool HeapHasRoom(uint64_t bytes);
  ErrorType ReadCount(uint32_t flags, bool street_part, uint64_t end, uint32_t* count);
  // Checks and sets the receivers, raises `kinds` for run() and lowers them.
  template <class Run>
  ErrorType RunTextSearch(uint32_t kinds, std::initializer_list<std::pair<Receiver**, Receiver*>> receivers, Run run);
  // WalkWord over the words of the text's most selective range.
  // With a `street` (of the street part alone) only the references of that
  // street are looked for: in the words' kept keys, area by area, when
  // every word of the range has them.
  static constexpr uint32_t kAnyStreet = 0xFFFFFFFFu;
  ErrorType WalkFirstRange(const String& text, uint32_t parts, Visitor* visitor, uint32_t street = kAnyStreet);

  WordDictionaryReader dictionary_;
  AreaSettlementNameReader* names_;
  io::IStreamInterface* stream_;
  io::BitIStreamAdapter* bits_;
  SearchArrayFiles* arrays_;
  uint32_t valueA_;
  uint32_t valueB_;
  const SearchFile::WordCoder* flagsCoder_;
  const SearchFile::WordCoder* countCoder_;
  io::MultiBitGroup groups_[7];
  uint32_t kinds_;
  Receiver* areasReceiver_;
  Receiver* settlementsReceiver_;
  Receiver* streetsReceiver_;
  Receiver* countriesReceiver_;
  Receiver* statesReceiver_;
  AreaIdFilter areaFilter_;
  std::atomic<uint8_t> stopFlag_;
  uint8_t wholeWord_;
  uint8_t preferSettlements_;
  // Decoded street references per word id (null: not kept), in the
  // engine's general heap: a query decodes thousands of references of its
  // broad words, the same ones query after query, so a replay of kept
  // ones does the same work without the bit decoding. The total is capped
  // (keptLimit_ bytes) and nothing is kept when the heap is short.
  uint32_t** keptStreets_ = nullptr;
  uint32_t keptWords_ = 0;
  size_t keptBytes_ = 0;
  // Where a walk of the street part records its pairs before they are kept.
  uint32_t* recording_ = nullptr;
  uint32_t recordingCapacity_ = 0;  // pairs
  // Per word id, its kept references as ascending keys (see KeptKeys); in
  // the same heap and under the same cap as keptStreets_. A search of two
  // words or more intersects these sorted lists, smallest range first, so
  // it touches the candidates of its rarest word rather than offering
  // every reference of every word to a hash table.
  uint64_t** keptKeys_ = nullptr;
  // Dense ids of the kept keys: an open-addressing table (keys, and their
  // ids alongside; a free slot holds kFreeKey), at most half full.
  uint64_t* denseKeys_ = nullptr;
  uint32_t* denseIds_ = nullptr;
  uint32_t denseCapacity_ = 0;
  uint32_t denseCount_ = 0;
  uint32_t numberedCount_ = 0;  // dense ids at the last numbering in key order
  // Per dense id, how far a search has got with it: base + k once the
  // first k ranges reference it; values below the base are from earlier
  // searches. The base grows past the last search's levels each search,
  // and the bytes are cleared when it would run out: a byte per id keeps
  // the levels of a query's words in the processor's cache.
  uint8_t* levels_ = nullptr;
  uint32_t levelsCapacity_ = 0;
  uint32_t levelBase_ = 0;
  uint32_t levelSpan_ = 0;  // the last search's ranges + 1
  // Working memory of AnswerFromKeptKeys, kept between searches.
  uint64_t* scratch_ = nullptr;
  size_t scratchBytes_ = 0;
  uint32_t intersectedSearches_ = 0;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_BASE_SEARCHER_H_
