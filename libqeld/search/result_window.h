// The result windows of a running search and the rank keys of its results.
//
// ResultWindow: a max-heap of result pointers on their 64-bit rank (smaller
// is better): its root is the worst result of the window. Between two
// children of equal rank the right one is taken, and a node and a child are
// exchanged only when the child's rank is strictly greater - so the order in
// which equal ranks leave is fixed. The window never owns its results.
//
// ResultSet: every distinct result kept for a window's types, ordered (and
// made distinct) by item identifier; the set owns them.
//
// ResultsData: the window, the set and the count of distinct results
// accepted for one entry of a request's window sizes.
//
// The rank keys: RankMapFileResult (map-file search, country and state
// lists), RankNearByResult, RankFullSearchResult; each is the OR of the
// fields of its table, wider fields spilling into the higher slots as they
// are written.
//
// Search thread only (or one lookup's thread): no lock.
#ifndef LIBQELD_SEARCH_RESULT_WINDOW_H_
#define LIBQELD_SEARCH_RESULT_WINDOW_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/map.h"
#include "libqeld/map/search_result.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace search {

using map::search::SearchResult;

class ResultWindow {
 public:
  ResultWindow() = default;
  ~ResultWindow();
  ResultWindow(const ResultWindow&) = delete;
  ResultWindow& operator=(const ResultWindow&) = delete;

  // kErrNoMemory (window unchanged) when the array cannot grow.
  ErrorType Push(SearchResult* result);
  // The worst result, null when empty.
  SearchResult* Root() const { return count_ == 0 ? nullptr : items_[0]; }
  // Takes the root off; null when empty.
  SearchResult* Pop();
  uint32_t Count() const { return count_; }
  SearchResult* At(uint32_t index) const { return items_[index]; }
  void Clear() { count_ = 0; }

 private:
  SearchResult** items_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

// Orders results by their item identifiers, and street results of one
// identifier by their areas: a street name is one street in each area that
// has a street of that name, and the streets of one name in two towns are
// two results. Two plain generic identifiers (streets, areas, settlements,
// postal codes, POIs) are compared here by kind, map id and element id,
// exactly as their own Compare does, without its dynamic casts; any other
// pair goes through the identifier's Compare.
struct ResultIdComparator {
  static int32_t Compare(SearchResult* a, SearchResult* b) {
    const api::GenericMapItemIdentifier* ga = a->GetGenericIdentifier();
    const api::GenericMapItemIdentifier* gb = ga != nullptr ? b->GetGenericIdentifier() : nullptr;
    if (gb != nullptr) {
      const int32_t kinds = static_cast<int32_t>(ga->GetType() - gb->GetType());
      if (kinds != 0) return kinds;
      const int32_t maps = static_cast<int32_t>(ga->GetMapId()) - static_cast<int32_t>(gb->GetMapId());
      if (maps != 0) return maps;
      if (ga->GetElementId() != gb->GetElementId()) return ga->GetElementId() > gb->GetElementId() ? 1 : -1;
      return StreetAreas(a, b);
    }
    return PlainCompare(a, b);
  }
  // The identifiers' own comparison, then the areas of street results.
  static int32_t PlainCompare(SearchResult* a, SearchResult* b) {
    const int32_t order = a->GetItemIdentifier()->Compare(*a->GetItemIdentifier(), *b->GetItemIdentifier());
    return order != 0 ? order : StreetAreas(a, b);
  }
  // Two results of one identifier: by area when both are streets.
  static int32_t StreetAreas(SearchResult* a, SearchResult* b) {
    constexpr uint32_t kStreet = static_cast<uint32_t>(map::search::kSearchResultStreet);
    if (*a->GetIdentifierType() != kStreet || *b->GetIdentifierType() != kStreet) return 0;
    return a->areaId > b->areaId ? 1 : a->areaId < b->areaId ? -1 : 0;
  }
  static bool IsLess(SearchResult* a, SearchResult* b) { return Compare(a, b) < 0; }
};

using ResultSet = container::Set<SearchResult*, ResultIdComparator>;

struct ResultsData : public libcommon::base::Base<> {
  // Deletes every result of the set.
  ~ResultsData();
  // Deletes the set's results whose window flag is clear.
  void DeleteOutsideWindow();
  ErrorType Construct() { return results.Construct(); }

  ResultWindow window;
  ResultSet results;
  int32_t newResultCount = 0;
};

// What the rank keys read besides the result.
struct RankContext {
  using String = libutils::VornString<>;
  // The running request's folded text; null without a running request.
  const String* foldedText = nullptr;
  uint16_t languageId = 0;
  uint32_t processedResults = 0;
  // The full search's inputs: its folded searched text, the display class of
  // the area step (15 outside one), whether the area name matched whole, the
  // pass.
  const String* searchedText = nullptr;
  uint8_t areaDisplayClass = 15;
  uint8_t areaNameFullMatch = 0;
  uint32_t passCounter = 0;
};

// True when folding `text` (VornString::ToCaseFolded) gives a string equal
// to `folded` (VornString::Compare); the rank keys ask it for every hit, so
// it folds as it compares instead of making the folded copy.
bool FoldsTo(const libutils::VornString<>& text, const libutils::VornString<>& folded);

uint64_t RankMapFileResult(SearchResult* result, const RankContext& context);
uint64_t RankNearByResult(SearchResult* result, const RankContext& context);
// `again`: the result was found before (its rank holds the first find's key).
uint64_t RankFullSearchResult(SearchResult* result, bool again, const RankContext& context);

// 255 - the bits of the query words matched in order as word prefixes of the
// name (255, 254, 252, ... 0); kErrNoMemory.
ErrorType WordMatchScore(const libutils::VornString<>& name, const libutils::VornString<>& query, uint8_t* score);
// Stores the word-match score of the primary name (255 without a name) and
// the result's map-file rank.
ErrorType ReCalculateRankMapFileSearch(SearchResult* result, const libutils::VornString<>& text,
                                       const RankContext& context);
// 1 when the texts split into different numbers of words.
ErrorType IsReRankNeeded(const libutils::VornString<>& before, const libutils::VornString<>& after, uint8_t* out);

}  // namespace search
}  // namespace libqeld

#endif  // LIBQELD_SEARCH_RESULT_WINDOW_H_
