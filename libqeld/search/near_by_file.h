// The query blocks of the full search. The query is cut into blocks (the
// parts between commas, or single words); per map file every block becomes a
// SearchBlock holding one WordFullSearchInfo per word. A word carries, per
// kind of map content, how many dictionary entries of that map file match it
// and how many the dictionary holds (ProbabilityData); a block's probability
// of a kind is the smallest of its words' probabilities. The probabilities
// choose the map-file order, which block is searched as which kind and the
// order single words are tried in.
//
// All maps keyed by a result kind use the kind bit 1 << (type - 1), not the
// type number. A block is also a receiver of raw place hits: it records
// which kinds were delivered and which areas, settlements, countries and
// states its text named.
//
// Owner: the engine owns one MapFullSearchBlockList, refilled by the query
// analysis on every pass of a full search. Search thread only; nothing here
// takes a lock.
#ifndef LIBQELD_SEARCH_NEAR_BY_FILE_H_
#define LIBQELD_SEARCH_NEAR_BY_FILE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/container/map.h"
#include "libqeld/map/abstract_search_interface.h"
#include "libqeld/map/auto_release_pointer_list.h"
#include "libqeld/map/auto_release_pointer_map.h"
#include "support/libcollection/dyn_array.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace search {

// The kind bits in use as probability keys.
enum KindBit : uint32_t {
  kKindBitStreet = 1,
  kKindBitArea = 4,
  kKindBitPostalcode = 64,
  kKindBitPoi = 128,
  kKindBitAddressPoint = 256,
  kKindBitPoiCategory = 512,
};

// The kind bit of a result type (0 for type 0 or one past 32).
uint32_t KindBitOfType(uint32_t type);

struct ProbabilityData {
  uint32_t count = 0;
  uint32_t total = 0;
  // count / total in single precision; 0 when total is 0.
  float Probability() const {
    return total == 0 ? 0.0f : static_cast<float>(count) / static_cast<float>(total);
  }
};

struct WordFullSearchInfo : libcommon::base::Base<> {
  using ProbabilityMap = container::Map<uint32_t, ProbabilityData>;

  ErrorType Construct();

  libutils::VornString<> text;
  uint8_t wholeWord = 0;
  ProbabilityMap probabilities;
};

class SearchBlock : public map::search::AbstractSearchInterface {
 public:
  using WordList = map::AutoReleasePointerList<WordFullSearchInfo>;
  using ProbabilityMap = container::Map<uint32_t, float>;
  using HitMap = container::Map<uint32_t, uint32_t>;

  SearchBlock() = default;
  ~SearchBlock() override = default;

  ErrorType Construct();
  // Records the kind of a delivered hit; the ids of places by kind.
  ErrorType ProcessResult(const map::search::BaseSearchResult* result) override;

  // Owned by the block.
  WordList words;
  ProbabilityMap probabilities;
  uint32_t resultTypeMask = 0;
  HitMap hitTypes;
  libutils::VornString<> text;
};

// The blocks of one map file in query order; owns them.
class FullSearchBlockList : public map::AutoReleasePointerList<SearchBlock> {};

// Map file id -> its block list; owns the lists (DeleteAll deletes every
// list and its blocks, then empties the tree).
class MapFullSearchBlockList : public map::AutoReleasePointerMap<uint16_t, FullSearchBlockList> {};

// A candidate area of the full search.
struct AreaIdFullSearch : libcommon::base::Base<> {
  ErrorType Construct() { return blocks.Construct(); }

  uint32_t areaId = 0xFFFFFFFFu;
  uint32_t kindBits = 0;
  container::Set<SearchBlock*> blocks;
};

// Inserts {count, total} under the key, replacing an entry; kErrNoMemory.
ErrorType AddWordProbability(WordFullSearchInfo* word, uint32_t key, uint32_t count, uint32_t total);
// The word's count under the key, 0 when it has none.
uint32_t GetWordMatchCount(WordFullSearchInfo* word, uint32_t key);
// Per key, the smallest probability of the block's words, present only when
// every word has the key (a block without words: 100 for all 32 keys).
ErrorType BuilBlockProbabilities(SearchBlock* block);
// The block's words that have the key, rarest first (probability cut to
// multiples of 1e-7), equal ones in query order.
ErrorType GetWordProbabilitySortedAsc(SearchBlock* block, uint32_t key, container::List<WordFullSearchInfo*>* out);
// Cuts `text` at every code point of `separators` into `out`; the number of
// parts. Parts are not trimmed; two adjacent separators give an empty part,
// a leading separator and a trailing one give none. An empty text or set:
// one part, the whole text.
uint32_t SplitQueryIntoBlocks(const libutils::VornString<>& text, const libutils::VornString<>& separators,
                              libcollection::DynArray<libutils::VornString<>>* out);

}  // namespace search
}  // namespace libqeld

#endif  // LIBQELD_SEARCH_NEAR_BY_FILE_H_
