/*
 * Measures, for each loaded map file with a searcher, how often the words of a search text occur
 * among its streets, areas, postal codes, address points and POIs, and offers helpers for query
 * and coordinate texts. AnalyseQueryString splits the text once, then walks the map files;
 * AnalyseMapFile turns the parts into blocks, AnalyseWord fills them with words, and
 * BuilBlockProbabilities completes each block. Counts from a searcher are paired with the Totals
 * of the same map file. Cancelling is not an error: the analysis stops with kErrNone and keeps
 * what it has. The helpers at the end share no state with the analysis.
 */
#include "libqeld/search/query_analysis.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/abstract_word_dictionary_reader.h"
#include "libqeld/map/apt_generic_base_searcher.h"
#include "libqeld/map/poi_searcher.h"
#include "libqeld/map/searcher.h"
#include "libqeld/resources/poi_file.h"
#include "libqeld/resources/poi_resource_searcher.h"
#include "libqeld/search/coordinate_reader.h"
#include "libqeld/search/mutex_hold.h"
#include "libqeld/search/searches.h"

namespace libqeld {
namespace search {

// The two sets differ only in the space: with it "Main St" is split into separate parts, without
// it the two words stay together in one part. FindQuerySeparator uses the set without the space.
const char kBlockSeparators[] = ",\xEF\xBC\x8C";
const char kWordSeparators[] = ", \xEF\xBC\x8C";

namespace {

using String = libutils::VornString<>;

constexpr uint32_t kAddressPointBit = 0x100;
constexpr uint32_t kBlockArrayStep = 10;
constexpr size_t kCoordinateTextSize = 511;

// The totals of one map file's searcher by kind, and the POI counters of
// the map (none without POIs asked for).
struct Totals {
  // Each total is the second number of an AddWordProbability call, against which a word's count in
  // the same map file is set.
  uint32_t areaSettlement = 0;
  uint32_t street = 0;
  uint32_t postalcode = 0;
  uint32_t addressPoint = 0;
  uint32_t poi = 0;
  // Both pointers are borrowed. The list belongs to one round of the walk in AnalyseQueryString,
  // the category searcher to the whole call; a null pointer leaves out that kind's probability.
  PoiSearcherList* pois = nullptr;
  resources::PoiResourceSearcher* categories = nullptr;
};

// Areas and settlements share one count in the word statistics, so they share one total too, the
// larger of the two: 300 areas and 1200 settlements give 1200. The address point and POI fields
// keep their defaults and are filled by AnalyseMapFile.
Totals ReadTotals(map::search::Searcher* searcher) {
  Totals totals;
  const map::AreaSettlementNameReader& names = searcher->names()->areaSettlementNames;
  const uint32_t areas = names.GetAreaCount();
  const uint32_t settlements = names.GetSettlementCount();
  totals.areaSettlement = areas > settlements ? areas : settlements;
  totals.street = searcher->names()->streetNames.GetNameCount();
  totals.postalcode = searcher->postalcodes()->GetWordCount();
  return totals;
}

// One word of a part: its statistics in the map file.
ErrorType AnalyseWord(uint16_t map_id, int32_t country_code, map::search::Searcher* searcher, const Totals& totals,
                      const String& text, bool whole_word, SearchBlock* block) {
  WordFullSearchInfo* word = new WordFullSearchInfo();
  if (word == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
  ErrorType error_ck = word->Construct();
  // The searcher is shared with other work on this map file, so its area filters are cleared
  // before the statistics are read.
  if (error_ck == kErrNone) error_ck = searcher->ClearAreaFilters();
  uint32_t area_settlement_count = 0;
  uint32_t street_count = 0;
  uint32_t postalcode_count = 0;
  uint32_t address_point_count = 0;
  const uint8_t whole = whole_word ? 1 : 0;
  if (error_ck == kErrNone) {
    error_ck = searcher->GetWordDictionaryStatistic(text, whole, &area_settlement_count, &street_count);
  }
  if (error_ck == kErrNone) error_ck = searcher->GetPostalcodeStatistic(text, whole_word, &postalcode_count);
  if (error_ck == kErrNone) error_ck = searcher->GetAptStatistic(text, whole_word, &address_point_count);
  if (error_ck == kErrNone) {
    word->text = text;
    word->wholeWord = whole;
    error_ck = AddWordProbability(word, kKindBitStreet, street_count, totals.street);
  }
  if (error_ck == kErrNone) {
    error_ck = AddWordProbability(word, kKindBitArea, area_settlement_count, totals.areaSettlement);
  }
  if (error_ck == kErrNone) {
    error_ck = AddWordProbability(word, kKindBitPostalcode, postalcode_count, totals.postalcode);
  }
  if (error_ck == kErrNone) {
    error_ck = AddWordProbability(word, kKindBitAddressPoint, address_point_count, totals.addressPoint);
  }
  if (error_ck == kErrNone && totals.pois != nullptr) {
    uint32_t poi_count = 0;
    // The counts of the map's POI files are summed just as AnalyseMapFile sums their dictionary
    // sizes: 3 of 500 words and 2 of 300 become 5 of 800. After an error the loop runs on without
    // further calls.
    for (map::search::PoiSearcher* poi : *totals.pois) {
      uint32_t count = 0;
      if (error_ck == kErrNone) error_ck = poi->GetWordStatistic(text, whole_word, &count);
      poi_count += count;
    }
    if (error_ck == kErrNone) error_ck = AddWordProbability(word, kKindBitPoi, poi_count, totals.poi);
  }
  if (error_ck == kErrNone && totals.categories != nullptr) {
    resources::PoiResourceSearcher::ResultList found;
    error_ck = found.Construct();
    if (error_ck == kErrNone) error_ck = totals.categories->Search(text, whole_word, true, &found);
    // Unlike the kinds above, which are recorded even with a count of 0, a category probability is
    // added only when a category matched.
    if (error_ck == kErrNone && !found.IsEmpty()) {
      error_ck = AddWordProbability(word, kKindBitPoiCategory, found.Count(), totals.categories->manager()->max_id());
    }
  }
  if (error_ck == kErrNone) {
    QELD_TRACE("GlobalSearch",
               "map_file_id=%d (%d), word=%s, area_settlement_total=%u, street_total=%u, "
               "area_settlement_count=%u, street_count=%u\n",
               map_id, country_code, text.GetText(), totals.areaSettlement, totals.street, area_settlement_count,
               street_count);
    // Handing the word to the block is the last step that can fail, so the delete below only meets
    // a word that the block has not taken.
    error_ck = block->words.PushBack(word);
  }
  if (error_ck != kErrNone) {
    delete word;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// The blocks of one map file, appended to `list`.
ErrorType AnalyseMapFile(SearchParameters* request, uint16_t map_id, const CountryMapStruct& entry,
                         const libcollection::DynArray<String>& parts, bool whole_word, FullSearchBlockList* list,
                         Totals totals) {
  map::search::Searcher* searcher = entry.searcher;
  // The caller's totals arrive by value with only the two pointers set; the counts are filled in
  // here, once for all words of the map file.
  const Totals read = ReadTotals(searcher);
  totals.areaSettlement = read.areaSettlement;
  totals.street = read.street;
  totals.postalcode = read.postalcode;
  totals.poi = 0;
  if (totals.pois != nullptr) {
    for (map::search::PoiSearcher* poi : *totals.pois) totals.poi += poi->GetDictionaryWordCount();
  }
  // The address-point statistics come from the product attached for this
  // request: its words are the total; without one they are 0 over 0.
  totals.addressPoint = 0;
  if ((request->resultTypeMask & kAddressPointBit) != 0 && searcher->apt_searcher() != nullptr) {
    totals.addressPoint = searcher->apt_searcher()->dictionary()->GetWordCount();
  }
  for (uint32_t i = 0; i < parts.Count() && !request->IsCancelled(); ++i) {
    // An empty part gets no block, so a block's place in the list can differ from the index of its
    // part.
    if (parts[i].IsEmpty()) continue;
    SearchBlock* block = new SearchBlock();
    if (block == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
    ErrorType error_ck = block->Construct();
    if (error_ck != kErrNone) {
      delete block;
      QELD_RETURN_ERROR(error_ck);
    }
    block->text = parts[i];
    map::search::WordRangeList words;
    error_ck = words.Construct();
    if (error_ck == kErrNone) error_ck = map::AbstractWordDictionaryReader::SplitWords(parts[i], &words);
    if (error_ck == kErrNone) {
      for (const map::search::WordRange& word : words) {
        // Leaving here keeps error_ck at kErrNone, so the block is still appended with the words
        // analysed so far.
        if (request->IsCancelled()) break;
        error_ck = AnalyseWord(map_id, entry.countryCode, searcher, totals, word.text, whole_word, block);
        if (error_ck != kErrNone) break;
      }
    }
    if (error_ck == kErrNone) {
      error_ck = list->PushBack(block);
      if (error_ck != kErrNone) {
        delete block;
      } else {
        // The block's words are complete by now, and the list already holds the block; a failure
        // here must therefore not delete it, unlike a failed PushBack.
        error_ck = BuilBlockProbabilities(block);
      }
    } else {
      delete block;
    }
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  return kErrNone;
}

// The component pairs and which of them is the longitude.
bool Assign(uint8_t first_axis, uint8_t second_axis, float first, float second, map::WgsPoint2D* point) {
  bool first_is_longitude;
  // Two components naming the same axis contradict each other and are refused; two plain numbers
  // are not, as the order then decides.
  if (first_axis != kAxisNone && first_axis == second_axis) return false;
  if (first_axis == kAxisLongitude) {
    first_is_longitude = true;
  } else if (first_axis == kAxisLatitude) {
    first_is_longitude = false;
  } else {
    // A plain first number is the latitude unless the second says so.
    first_is_longitude = second_axis == kAxisLatitude;
  }
  // With no axis on the first number and latitude on the second, 13.4 and 52.5 give longitude 13.4
  // and latitude 52.5. The range is tested after the assignment because the limit depends on the
  // axis: plain 120 and 30 fail as latitude 120 and are not swapped. The point is written even
  // then, so ParseCoordinates passes a local one.
  point->lon = first_is_longitude ? first : second;
  point->lat = first_is_longitude ? second : first;
  return std::fabs(point->lon) <= 180.0f && std::fabs(point->lat) <= 90.0f;
}

}  // namespace

// Leaves in analysis->blocks one list for each map file walked that has a searcher, under the
// map's key. A null engine leaves out POIs, categories and the attaching of address point
// products, whatever resultTypeMask asks. On an error the lists inserted before it stay in the
// analysis.
ErrorType AnalyseQueryString(SearchParameters* request, const Engine::MapTable& maps, bool space_separates,
                             bool whole_word, QueryAnalysis* analysis, Engine* engine) {
  const bool with_pois = engine != nullptr && (request->resultTypeMask & KindBit(map::search::kSearchResultPoi)) != 0;
  resources::PoiResourceSearcher categories;
  if (with_pois) {
    resources::PoiResourcesManager::FileList files;
    // The mutex is held only while the category searcher is prepared and is released before the
    // walk over the map files.
    MutexHold hold(engine->engine_mutex());
    ErrorType error_ck = files.Construct();
    if (error_ck == kErrNone) error_ck = engine->GetAllPoiFiles(&files);
    if (error_ck == kErrNone) {
      error_ck = categories.Construct(dynamic_cast<resources::PoiFile*>(engine->poi_resources_file()), files);
    }
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  QELD_TRACE("GlobalSearch", "AnalyseQueryString Begin");
  libcollection::DynArray<String> parts(kBlockArrayStep, kBlockArrayStep);
  const String separators(space_separates ? kWordSeparators : kBlockSeparators);
  analysis->blockCount = SplitQueryIntoBlocks(request->text, separators, &parts);
  // An analysis object can be used again: its table is constructed once, and lists from an earlier
  // query are deleted before new ones go in under the same keys.
  if (!analysis->blocks.IsConstructed()) {
    ErrorType error_ck = analysis->blocks.Construct();
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  analysis->blocks.DeleteAll();
  Engine::MapTable::DepthFirstIterator walk;
  ErrorType error_ck = const_cast<Engine::MapTable&>(maps).CreateDepthFirstIterator(&walk);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  while (!request->IsCancelled()) {
    ErrorType walk_error = kErrNone;
    // A null node means either the end of the walk or a failure; walk_error tells them apart.
    Engine::MapTable::Node* node = walk.Next(&walk_error);
    if (walk_error != kErrNone) QELD_RETURN_ERROR(walk_error);
    if (node == nullptr) break;
    if (node->value.searcher == nullptr) continue;
    FullSearchBlockList* list = new FullSearchBlockList();
    if (list == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
    error_ck = list->Construct();
    // The POI searchers of this map file only, for its statistics.
    PoiSearcherList pois;
    Totals totals;
    if (error_ck == kErrNone) error_ck = pois.Construct();
    if (error_ck == kErrNone && with_pois) {
      error_ck = engine->CreatePoiSearchersForMapFile(node->value.searcher, &pois);
      totals.pois = &pois;
      totals.categories = &categories;
    }
    // The address-point statistics read the map's own product.
    if (error_ck == kErrNone && engine != nullptr && (request->resultTypeMask & kAddressPointBit) != 0) {
      error_ck = engine->AttachAptFile(node->value.searcher);
    }
    // A query without blocks skips the analysis but still inserts an empty list for the map file.
    if (error_ck == kErrNone && analysis->blockCount != 0) {
      error_ck = AnalyseMapFile(request, node->key, node->value, parts, whole_word, list, totals);
    }
    // A successful insert hands the list to the analysis; until then this function has to delete
    // it on failure.
    if (error_ck == kErrNone) error_ck = analysis->blocks.Insert(node->key, list);
    if (error_ck != kErrNone) {
      delete list;
      QELD_RETURN_ERROR(error_ck);
    }
  }
  QELD_TRACE("GlobalSearch", "AnalyseQueryString End");
  return kErrNone;
}

// The result is the case-folded text with its remaining words joined by single spaces. The given
// words are not folded here, so they must already be. Each removes at most one query word, the
// first that matches: "new" turns "new new york" into "new york". Without `exact` a leading part
// is enough, so "ber" removes "berlin". `out` is written only on success.
ErrorType RemoveWordsFromQuery(const container::List<String>& words, bool exact, const String& text, String* out) {
  String folded;
  folded.ToCaseFolded(text);
  map::search::WordRangeList query;
  ErrorType error_ck = query.Construct();
  if (error_ck == kErrNone) error_ck = map::AbstractWordDictionaryReader::SplitWords(folded, &query);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  for (const String& word : words) {
    for (auto it = query.begin(); it != query.end(); ++it) {
      const String& candidate = (*it).text;
      bool match;
      if (exact) {
        match = candidate.Compare(word) == 0;
      } else {
        // The length test comes first so that memcmp does not read past a shorter candidate.
        match = candidate.GetByteLength() >= word.GetByteLength() &&
                std::memcmp(candidate.GetText(), word.GetText(), word.GetByteLength()) == 0;
      }
      if (match) {
        // The loop has to end here, since the iterator stands on the node just unlinked.
        query.Unlink(it.node());
        break;
      }
    }
  }
  String joined;
  String next;
  const String space(" ");
  for (const map::search::WordRange& word : query) {
    if (joined.IsEmpty()) {
      joined = word.text;
    } else {
      next.Concatenate(joined, space);
      joined.Concatenate(next, word.text);
    }
  }
  out->Swap(joined);
  return kErrNone;
}

// Reads one component, then a second from the text behind it; `end` is a byte offset and is
// checked before it is used to move the pointer. The caller's point changes only when both
// components are read and pass Assign.
bool ParseCoordinates(const String& text, map::WgsPoint2D* point) {
  int32_t end = 0;
  float first = 0.0f;
  uint8_t first_axis = kAxisNone;
  if (!ReadCoordinateComponent(text, &end, &first, &first_axis)) return false;
  if (end < 0 || static_cast<uint32_t>(end) > text.GetByteLength()) return false;
  const String rest(text.GetText() + end);
  int32_t second_end = 0;
  float second = 0.0f;
  uint8_t second_axis = kAxisNone;
  if (!ReadCoordinateComponent(rest, &second_end, &second, &second_axis)) return false;
  map::WgsPoint2D parsed = {0.0f, 0.0f};
  if (!Assign(first_axis, second_axis, first, second, &parsed)) return false;
  *point = parsed;
  return true;
}

// Both outputs are written together, after parsing and conversion have succeeded, so a false
// answer leaves them as they were.
bool IsCoordinateQuery(const String& text, map::units::Point2D* map_point, map::WgsPoint2D* point) {
  map::WgsPoint2D parsed = {0.0f, 0.0f};
  if (!ParseCoordinates(text, &parsed)) return false;
  map::units::Point2D converted = {0, 0};
  if (map::units::Convert(parsed, &converted) != kErrNone) return false;
  *point = parsed;
  *map_point = converted;
  return true;
}

// Latitude comes first, which is how Assign takes two plain numbers. Latitude 52.5 and longitude
// 13.25 give "52.500000 13.250000".
void FormatCoordinate(const map::WgsPoint2D& point, String* text) {
  char buffer[kCoordinateTextSize + 1];
  std::snprintf(buffer, sizeof(buffer), "%f %f", static_cast<double>(point.lat), static_cast<double>(point.lon));
  text->Assign(buffer);
}

// Returns a byte offset, or -1 without a separator: "Main St, Berlin" gives 7. The separators are
// tried in their own order, so a comma wins over the other one even when it stands later in the
// text.
int32_t FindQuerySeparator(const String& text) {
  const String separators(kBlockSeparators);
  for (auto at = separators.Begin(); at.GetCharacter() != 0; at.Next()) {
    auto found = text.Begin().FindCharacter(at.GetCharacter());
    if (!found.IsNull()) return static_cast<int32_t>(found.GetBytePosition());
  }
  return -1;
}

}  // namespace search
}  // namespace libqeld
