// The full (free-text) search: passes over every map file, most probable
// first, that find which blocks of the query name places and search the
// other blocks inside those places, then every block over the whole map
// file.
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/auto_release_pointer_map.h"
#include "libqeld/map/leaf_set.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/poi_searcher.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/searcher.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/resources/poi_file.h"
#include "libqeld/resources/poi_resource_searcher.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/mutex_hold.h"
#include "libqeld/search/nearest_items.h"
#include "libqeld/search/query_analysis.h"
#include "libqeld/search/reverse_geocoding.h"
#include "libqeld/search/searches.h"

namespace libqeld {
namespace search {

namespace {

using map::search::PoiSearcher;
using map::search::Searcher;
using String = libutils::VornString<>;
using ResourceSearchers = map::AutoReleasePointerMap<PoiSearcher*, resources::PoiResourceSearcher>;

// Stored in a result counter to close a kind. The counters are compared as unsigned, where -1
// reads as 4294967295, so a closed kind is below no limit and stays closed for the rest of the
// run.
constexpr int32_t kClosed = -1;
// The largest value of the key's four-bit class field, so a place whose class is unknown sorts
// behind classes 0 to 14 when the higher key bits are equal.
constexpr uint8_t kNoDisplayClass = 15;
// The country bit, tested both in the request's type mask and in a block's own resultTypeMask. A
// block that carries it is not searched as text in either sweep.
constexpr uint32_t kCountryKindBit = 8;
// Becomes bit 62 of a map file's sort key, above the scaled probability. A map file around the
// search position therefore goes before one with a better word match.
constexpr uint64_t kWithinFlag = 0x40000000u;
// Becomes bit 63 of the sort key, so a map file whose country is named in the query outranks even
// the ones around the search position.
constexpr uint64_t kCountryNameFlag = 0x80000000u;
// Starting value of the search for the smallest probability sum. Being positive, it also keeps the
// later division valid when no sum replaces it.
constexpr double kSmallestSumStart = 100000.0;
// Turns the ratio to the smallest sum into an integer with four decimal digits: the smallest sum
// itself gives 10000, one twice as large 20000.
constexpr double kSumScale = 10000.0;
// Candidate keys: bits 32-47 the blocks that found it (inverted), 48-51 the
// display class, 54 not found as an area, 55 no block names it whole.
constexpr int kBlocksShift = 32;
// Example: area 1234 (0x4D2), found by two blocks, class 3, found as an area and with an equal
// name, gets key 0x0003FFFD000004D2. The two blocks show as 0xFFFF - 2 = 0xFFFD, so more blocks
// make a smaller key.
constexpr int kDisplayClassShift = 48;
// Lies above the class and the block count, so a place found as an area gets a smaller key than a
// mere settlement whatever those two say.
constexpr uint64_t kNotAnAreaBit = 1ull << 54;
// The heaviest bit of the key: an equal name counts more than kind, class and number of blocks
// together.
constexpr uint64_t kNoNameMatchBit = 1ull << 55;
// Without a place, a category alone is searched this far around the
// search position.
constexpr int32_t kCategoryReach = 25000;
// Held in 64 bits so that -1 stays apart from the 32-bit unsigned area ids that share the
// parameter.
constexpr int64_t kNoArea = -1;
// A position on no map's roads counts as within the map of the nearest
// road this far away.
constexpr uint32_t kWithinReach = 10000;

// Picks how the other blocks are searched inside the candidate areas: phase 1 takes whole blocks
// through SearchAreaList, phase 2 the single words of the blocks through SearchWords.
enum Mode : int32_t {
  kModeWords = 0,
  kModeAreaList = 1,
};

// The candidate areas of one map file by key; owns them.
using CandidateAreas = map::AutoReleasePointerMap<uint64_t, AreaIdFullSearch>;

// The id fills the low 32 bits, so the cast drops the ranking bits. It also keeps keys of
// different areas distinct when they rank equal.
uint32_t AreaIdOfKey(uint64_t key) { return static_cast<uint32_t>(key); }
// Shifts the class down and masks it to four bits, which cuts off the two flag bits above it.
uint8_t DisplayClassOfKey(uint64_t key) { return static_cast<uint8_t>((key >> kDisplayClassShift) & 0xF); }
// The key stores the absence of a match so that matches sort first; this turns it back into the 1
// or 0 the engine's areaNameFullMatch takes.
uint8_t NameMatchOfKey(uint64_t key) { return (key & kNoNameMatchBit) == 0 ? 1 : 0; }

// A kind without an entry counts as probability 0, so callers that test for more than 0 skip its
// search without a separate look-up.
float BlockProbability(SearchBlock* block, uint32_t key) {
  SearchBlock::ProbabilityMap::Node* node = block->probabilities.Find(key);
  return node == nullptr ? 0.0f : node->value;
}

// One full search from start to end. The map table and the POI searchers last for the whole run,
// the query analysis and the sorted map files are renewed by every pass, and the candidate areas
// by every map file of phases 1 and 2. Results and their counters live in the engine, which the
// searchers report to.
class FullSearchRun {
 public:
  // The three pointers are borrowed and must outlive the run. The containers are not usable yet;
  // Run constructs them before anything else.
  FullSearchRun(Searches* searches, Engine* engine, SearchParameters* request)
      : searches_(searches), engine_(engine), request_(request) {}

  ErrorType Run();

 private:
  // Polled inside the loops. A cancelled method returns kErrNone with its work half done, so a
  // caller that builds on that work has to ask again.
  bool Cancelled() const { return request_->IsCancelled(); }
  // Tests the type mask alone; whether the kind still has room is up to Below or LiveBelow.
  bool Wants(uint32_t type) const { return (request_->resultTypeMask & KindBit(type)) != 0; }
  // Compares a copy of the counters with the limits. As both sides are unsigned, a closed counter
  // fails the test, and so does every counter when the limit is 0.
  bool Below(const int32_t* counters, uint32_t type) const {
    return static_cast<uint32_t>(counters[type]) < static_cast<uint32_t>(request_->resultLimits[type]);
  }
  // Uses the counters copied at the start of a sweep, so a kind that fills up during the sweep is
  // still searched in the remaining areas and blocks.
  bool Open(const int32_t* counters, uint32_t type) const { return Wants(type) && Below(counters, type); }
  // Uses the engine's present counters, so results reported a moment ago can already stop the next
  // search of the kind.
  bool OpenNow(uint32_t type) const { return Wants(type) && LiveBelow(type); }
  // The same unsigned test as Below, on the live counter: with a limit of 10, counts 0 to 9 pass,
  // while 10 and the closed value -1 do not.
  bool LiveBelow(uint32_t type) const {
    return static_cast<uint32_t>(*engine_->result_counter(type)) <
           static_cast<uint32_t>(request_->resultLimits[type]);
  }
  // The caller's array needs room for kLimitCount entries, since every kind is copied whether or
  // not it is wanted.
  void CopyCounters(int32_t* counters) const {
    for (uint32_t type = 0; type < SearchParameters::kLimitCount; ++type) counters[type] = *engine_->result_counter(type);
  }

  bool LimitCheck();
  ErrorType CoordinateFallback();
  bool AnyResultCheck();
  ErrorType Phase(int32_t phase, bool word_mode, bool* wants);
  ErrorType Pass(int32_t phase, bool word_mode, bool whole_word, bool* wants);
  ErrorType SortMapFiles();
  ErrorType CollectWithin(container::Set<uint16_t>* within);
  ErrorType IsCountryNameInSearchBlock(uint16_t map_id, FullSearchBlockList* blocks, bool whole_word, bool* found);
  ErrorType AllCountrySearch();
  ErrorType GetFullSearchAreaForMapFile(uint16_t map_id, bool whole_word);
  ErrorType StartFullSearchInAreaList(uint16_t map_id, bool whole_word, int32_t mode);
  ErrorType SearchAreaList(Searcher* searcher, PoiSearcherList* pois, FullSearchBlockList* blocks, bool whole_word,
                           bool retry, const int32_t* counters, uint32_t* searches);
  ErrorType SearchWords(Searcher* searcher, PoiSearcherList* pois, FullSearchBlockList* blocks, bool whole_word,
                        bool retry, const int32_t* counters, uint32_t* searches);
  ErrorType NestedPlaces(Searcher* searcher, FullSearchBlockList* blocks, bool whole_word, uint32_t* searches);
  ErrorType SearchBlockByBlock(uint16_t map_id, bool whole_word);
  // The map file's POI searchers when the request wants POIs (null
  // otherwise).
  ErrorType PoisOf(uint16_t map_id, PoiSearcherList** out);
  // `text` as POI names on every POI searcher, inside the area (kNoArea:
  // anywhere).
  ErrorType PoiTextSearch(PoiSearcherList* pois, int64_t area_id, const String& text, bool whole_word);
  // The POI categories `text` names: their POIs named by the rest of the
  // text, or, when nothing is left and the query is one block, every POI
  // of the category in the area's box (without an area: around the
  // search position).
  ErrorType CategoryStep(Searcher* searcher, PoiSearcherList* pois, const String& text, int64_t area_id,
                         bool single_block, bool whole_word);
  // The searcher set up to search `text` inside `area_id`; `usable` false
  // (and nothing set) for an id the searcher cannot filter by.
  ErrorType InArea(Searcher* searcher, uint32_t area_id, const String& text, bool whole_word, bool* usable);
  // Null for an unknown id as well as for a map file without a searcher; callers take both as
  // nothing to do, not as an error.
  Searcher* SearcherOf(uint16_t map_id) {
    Engine::MapTable::Node* node = maps_.Find(map_id);
    return node == nullptr ? nullptr : node->value.searcher;
  }
  // Looks the list up in the current analysis. Every pass hands analysis_ to AnalyseQueryString
  // again, so a list must not be carried from one pass to the next.
  FullSearchBlockList* BlocksOf(uint16_t map_id) {
    MapFullSearchBlockList::Node* node = analysis_.blocks.Find(map_id);
    return node == nullptr ? nullptr : node->value;
  }
  // Serves the trace lines; an unknown map file shows as country -1.
  int32_t CountryOf(uint16_t map_id) {
    Engine::MapTable::Node* node = maps_.Find(map_id);
    return node == nullptr ? -1 : node->value.countryCode;
  }

  Searches* searches_;
  Engine* engine_;
  SearchParameters* request_;
  // The run's own table of map files, filled by CopyMapFiles at the start and used for every
  // look-up by map id afterwards.
  Engine::MapTable maps_;
  QueryAnalysis analysis_;
  // Map file ids by inverted rank, so the best map file has the smallest key. SortMapFiles refills
  // it and Pass walks it.
  container::Map<uint64_t, uint16_t> sorted_;
  // The areas named by the query in the map file at hand. Emptied before the next map file,
  // because the ids are meaningful to that file's searcher.
  CandidateAreas candidates_;
  PoiSearcherLists poiSearchers_;
  // Keyed by the address of a POI searcher. Declared after poiSearchers_, so it is destroyed
  // before the searchers its keys point to.
  ResourceSearchers resourceSearchers_;
};

// Without a separator the near-by search comes first, then phases 1, 3 and 4; with one, phases 1
// to 4. Phases run while some kind still wants results, and the coordinate reading comes last.
// Every phase depends on the counters left by the one before it, so their order decides which
// results are found.
ErrorType FullSearchRun::Run() {
  ErrorType error_ck = maps_.Construct();
  if (error_ck == kErrNone) error_ck = sorted_.Construct();
  if (error_ck == kErrNone) error_ck = candidates_.Construct();
  if (error_ck == kErrNone) error_ck = poiSearchers_.Construct();
  if (error_ck == kErrNone) error_ck = resourceSearchers_.Construct();
  if (error_ck == kErrNone) error_ck = analysis_.blocks.Construct();
  if (error_ck == kErrNone) error_ck = engine_->CopyMapFiles(&maps_);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // Decides the whole course: the near-by search, phase 2 and the word mode of phases 1 and 3 all
  // depend on it.
  const bool separator = FindQuerySeparator(request_->text) >= 0;
  // The searches overwrite these engine fields to tell which text and which place the next results
  // belong to. They start neutral so that nothing of an earlier search clings to the first
  // results.
  engine_->searchedText.Clear();
  engine_->areaNameFullMatch = 0;
  engine_->areaDisplayClass = kNoDisplayClass;
  engine_->passCounter = 0;
  if (!separator) {
    QELD_TRACE("GlobalSearch", "No ',' found trying Nearby search");
    error_ck = searches_->NearBySearch(engine_, request_);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  // Set after the near-by search has finished and before the first phase, so what the phases
  // report counts as full-search results.
  engine_->set_search_kind(kSearchKindFull);
  // Kinds the near-by search gave results are not searched again.
  bool wants = AnyResultCheck();
  // Nothing is left to do when every kind with a limit already has a near-by result.
  if (wants && !Cancelled()) {
    // Without a separator the blocks are single words.
    error_ck = Phase(1, !separator, &wants);
    // With a separator a block can hold several words. Phase 2 tries those words one by one inside
    // the places, which phase 1 already did when the blocks were single words.
    if (error_ck == kErrNone && wants && separator) error_ck = Phase(2, false, &wants);
    // From here on the blocks are searched over whole map files, without a place around them.
    if (error_ck == kErrNone && wants) error_ck = Phase(3, !separator, &wants);
    // The last phase splits the query into words even when it has a separator, so words that never
    // matched together can still match alone.
    if (error_ck == kErrNone && wants) error_ck = Phase(4, true, &wants);
    // The flag comes from LimitCheck here, so this also runs when the phases gave some results but
    // a kind is still below its limit.
    if (error_ck == kErrNone && wants && !Cancelled()) error_ck = CoordinateFallback();
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  return kErrNone;
}

// A text that no phase matched and that reads as a coordinate pair: the
// address there is reported, and the pair itself as a full-match result.
ErrorType FullSearchRun::CoordinateFallback() {
  // The same place twice: `at` in map units for the searches and the result's location, `point` in
  // degrees for the text shown.
  map::units::Point2D at = {0, 0};
  map::WgsPoint2D point = {0.0f, 0.0f};
  // An ordinary text ends here without an error, as most queries are no coordinates.
  if (!IsCoordinateQuery(request_->text, &at, &point)) return kErrNone;
  // Owned by this method until ProcessResult is called, so every failure before that call has to
  // delete it.
  map::search::CoordinateSearchResult* result = new map::search::CoordinateSearchResult();
  if (result == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
  ErrorType error_ck = result->Construct();
  if (error_ck != kErrNone) {
    delete result;
    QELD_RETURN_ERROR(error_ck);
  }
  // The coordinate text is the result's name from the start, so the result has one even when no
  // place is found around the point.
  FormatCoordinate(point, &result->name.text);
  result->location = at;
  // Reports the address at the point by itself. That none can be given there is no failure: the
  // coordinate result is still built.
  error_ck = ReverseGeocoding(engine_, nullptr, 0, at, request_->resultTypeMask, false, false, false);
  if (error_ck == kErrNone || error_ck == kErrReverseGeocodingNotPossible) {
    // The place around the point names the result; the searcher bound for
    // it goes with this step (the result does not keep it).
    Searcher named(engine_->country_formats());
    // Overwrites the outcome of the reverse geocoding, so kErrReverseGeocodingNotPossible does not
    // survive this step.
    error_ck = engine_->SearchCoordinate(at, result, &named);
    // A point with no place around it, say at sea, still gives a coordinate result.
    if (error_ck == kErrNotFound) error_ck = kErrNone;
  }
  if (error_ck != kErrNone) {
    delete result;
    QELD_RETURN_ERROR(error_ck);
  }
  // Set before the result is handed over, since the flag describes the results the engine is
  // receiving.
  engine_->areaNameFullMatch = 1;
  // The engine takes the result whatever it answers.
  error_ck = engine_->ProcessResult(result);
  // No delete here: the result belongs to the engine by now, and freeing it would free it twice.
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Closes the kinds that have reached their limit and tells whether another is still below its own.
// With a limit of 10, a count of 10 becomes -1, while 4 keeps the search going. The limits alone
// decide here; the type mask is not consulted.
bool FullSearchRun::LimitCheck() {
  bool wants = false;
  for (uint32_t type = 0; type < SearchParameters::kLimitCount; ++type) {
    // A limit of 0 means the kind is not asked for. Its counter is left alone and it cannot keep
    // the search going.
    if (request_->resultLimits[type] == 0) continue;
    if (LiveBelow(type)) {
      wants = true;
    } else {
      *engine_->result_counter(type) = kClosed;
    }
  }
  return wants;
}

// Closes every kind that has any result; whether a kind has none yet.
bool FullSearchRun::AnyResultCheck() {
  // Stricter than LimitCheck: with a limit of 10, three results are enough to close the kind.
  bool wants = false;
  for (uint32_t type = 0; type < SearchParameters::kLimitCount; ++type) {
    if (request_->resultLimits[type] == 0) continue;
    // A closed counter is -1 and thus not 0 either, so it is closed again and never counts as
    // wanting results.
    if (*engine_->result_counter(type) != 0) {
      *engine_->result_counter(type) = kClosed;
    } else {
      wants = true;
    }
  }
  return wants;
}

// One or two passes: whole words first, then word prefixes while a kind
// still wants results.
ErrorType FullSearchRun::Phase(int32_t phase, bool word_mode, bool* wants) {
  // Whole words go first so that exact matches fill the limits before words that merely begin with
  // the query's do.
  ErrorType error_ck = Pass(phase, word_mode, true, wants);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // The first pass has just updated the flag. When no kind wants more, the prefix pass and its
  // second analysis of the query are spared.
  if (Cancelled() || !*wants) return kErrNone;
  error_ck = Pass(phase, word_mode, false, wants);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Analyses the query, ranks the map files by it and runs the phase's search in each of them, best
// first. The flag is written at the end, so after an error it still holds the value from before.
// Phase 3 closes every kind with any result, the other phases just the full ones.
ErrorType FullSearchRun::Pass(int32_t phase, bool word_mode, bool whole_word, bool* wants) {
  QELD_TRACE("FullSearch", "::%d -> a_word_full_match=%s", phase, whole_word ? "True" : "False");
  // Must come before the sorting, which reads the probabilities it leaves in analysis_.
  ErrorType error_ck = AnalyseQueryString(request_, maps_, word_mode, whole_word, &analysis_, engine_);
  if (error_ck == kErrNone) error_ck = SortMapFiles();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  container::Map<uint64_t, uint16_t>::DepthFirstIterator walk;
  error_ck = sorted_.CreateDepthFirstIterator(&walk);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  while (!Cancelled()) {
    container::Map<uint64_t, uint16_t>::Node* node = walk.Next();
    if (node == nullptr) break;
    const uint16_t map_id = node->value;
    QELD_TRACE("GlobalSearch", "Processing map_file_id=%d (%d) key=0x%llx  -> ", map_id, CountryOf(map_id),
               static_cast<unsigned long long>(node->key));
    // Phases 1 and 2 search inside places named by the query, so the places have to be gathered
    // for each map file first.
    if (phase == 1 || phase == 2) {
      // Frees the areas of the previous map file; left in place, their ids would be looked up in
      // the wrong searcher.
      candidates_.DeleteAll();
      error_ck = GetFullSearchAreaForMapFile(map_id, whole_word);
      // A cancelled gathering returns without an error and with incomplete candidates, so the flag
      // is tested again before they are used.
      if (error_ck == kErrNone && !Cancelled()) {
        error_ck = StartFullSearchInAreaList(map_id, whole_word, phase == 1 ? kModeAreaList : kModeWords);
      }
    } else {
      // Phases 3 and 4 take this path and use no candidate areas.
      error_ck = SearchBlockByBlock(map_id, whole_word);
    }
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  *wants = phase == 3 ? AnyResultCheck() : LimitCheck();
  // Counts finished passes. Results of the first pass are reported while it is 0, and it moves on
  // after the limits have been checked.
  ++engine_->passCounter;
  return kErrNone;
}

// The map files whose road data holds the search position; when none does
// (a position across a border or off a coast), the map file of the nearest
// road within reach.
ErrorType FullSearchRun::CollectWithin(container::Set<uint16_t>* within) {
  const map::units::Point2D& at = engine_->search_position();
  // One unit wide and high: the smallest box of whole map units that still has an extent.
  const Searcher::Box box(at.x, at.y, at.x + 1, at.y + 1);
  Engine::MapTable::DepthFirstIterator walk;
  ErrorType error_ck = maps_.CreateDepthFirstIterator(&walk);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  while (Engine::MapTable::Node* node = walk.Next()) {
    // The table can hold an entry without a map file; such an entry has no road data to ask.
    if (node->value.mapFile == nullptr) continue;
    map::LeafSet leaves;
    error_ck = leaves.Construct();
    if (error_ck == kErrNone) {
      const int32_t kind = 0;
      const uint16_t mask = kAllRoadClasses;
      // Held for the read of the leaves alone and released at the end of this block, so other
      // users of the engine can get in between map files.
      MutexHold hold(engine_->engine_mutex());
      error_ck = node->value.mapFile->GetLeafSet(&kind, box, &mask, &leaves);
    }
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    for (const map::QuadTreeLeaf& leaf : leaves.GetLeaves()) {
      // A leaf flagged as overlap does not make the position lie within this map file.
      if (leaf.isOverlap) continue;
      // One proper leaf is enough, hence the break after it. Several map files can be entered when
      // their data meet at the position.
      if ((error_ck = within->Insert(node->key)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      break;
    }
  }
  // The search for the nearest road, which covers all map files at once, is needed just when no
  // file holds the position.
  if (within->Count() != 0) return kErrNone;
  map::SnapCandidate road;
  uint32_t count = 0;
  {
    // The extra scope ends the lock before the set is changed, which needs no protection.
    MutexHold hold(engine_->engine_mutex());
    error_ck = FindNearestRoad(maps_, at, kWithinReach, &road, &count);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // The candidate names its map file (the road's edge id carries no map
  // id of its own).
  if (count != 0 && (error_ck = within->Insert(road.mapId)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Goes over the analysed map files twice: first for the smallest positive probability sum, then to
// build each key from flags, scaled sum and a running number. Map files without any match are left
// out, so no later step of the pass visits them. A query that is just a country name is answered
// here as well.
ErrorType FullSearchRun::SortMapFiles() {
  QELD_TRACE("GlobalSearch", "FullSearchSortMapFiles Begin");
  container::Set<uint16_t> within;
  ErrorType error_ck = within.Construct();
  if (error_ck == kErrNone) error_ck = CollectWithin(&within);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // Adds up the probabilities of all kinds over all blocks of one map file. A block whose entries
  // cannot be walked adds nothing instead of failing the sort.
  auto sum_of = [](FullSearchBlockList* blocks) {
    double sum = 0.0;
    for (SearchBlock* block : *blocks) {
      SearchBlock::ProbabilityMap::DepthFirstIterator keys;
      if (block->probabilities.CreateDepthFirstIterator(&keys) != kErrNone) continue;
      while (auto* key = keys.Next()) sum += key->value;
    }
    return sum;
  };
  double smallest = kSmallestSumStart;
  MapFullSearchBlockList::DepthFirstIterator walk;
  if ((error_ck = analysis_.blocks.CreateDepthFirstIterator(&walk)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  while (MapFullSearchBlockList::Node* node = walk.Next()) {
    const double sum = sum_of(node->value);
    // Sums of 0 are passed over; taking one as the smallest would make the division below
    // meaningless.
    if (sum > 0.0 && sum < smallest) smallest = sum;
  }
  // Every pass analyses the query anew, so the ranking of the pass before no longer holds.
  sorted_.MakeEmpty();
  bool country_named = false;
  // Fills the low 16 bits of the key. Two map files with equal flags and sums would otherwise get
  // the same key.
  uint16_t sequence = 0;
  MapFullSearchBlockList::DepthFirstIterator second;
  if ((error_ck = analysis_.blocks.CreateDepthFirstIterator(&second)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  while (!Cancelled()) {
    MapFullSearchBlockList::Node* node = second.Next();
    if (node == nullptr) break;
    const uint16_t map_id = node->key;
    uint64_t flags = 0;
    if (within.Contains(map_id)) {
      flags = kWithinFlag;
      QELD_TRACE("GlobalSearch", "'Within' map_file =%d (%d)", map_id, CountryOf(map_id));
    }
    // Sums the area probability alone, as a cheap test of whether the country-name search is worth
    // running on this map file.
    double areas = 0.0;
    for (SearchBlock* block : *node->value) areas += BlockProbability(block, kKindBitArea);
    if (areas > 0.0) {
      bool found = false;
      // Asks for whole words even in a prefix pass, so the beginning of a country's name does not
      // lift its map file to the top.
      error_ck = IsCountryNameInSearchBlock(map_id, node->value, true, &found);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      if (found) {
        flags |= kCountryNameFlag;
        country_named = true;
        QELD_TRACE("GlobalSearch", "Found country name map_file: =%d (%d)", map_id, CountryOf(map_id));
      }
    }
    const double sum = sum_of(node->value);
    // Leaves the map file out of the ranking altogether, even when the search position lies within
    // it.
    if (sum <= 0.0) {
      QELD_TRACE("GlobalSearch", "country Dont have a word match: map_file=%d (%d)", map_id, CountryOf(map_id));
      continue;
    }
    // Example: with a smallest sum of 0.5, a sum of 1.25 gives 1.25 / 0.5 * 10000 = 25000.
    const uint64_t v = static_cast<uint64_t>(sum / smallest * kSumScale);
    // Inverted so that the best map file has the smallest key. Example: within flag, v = 25000
    // (0x61A8) and sequence 3 add up to 0x4000000061A80003, which gives 0xBFFFFFFF9E57FFFC. With
    // the country-name flag instead, the key would begin with 0x7 and come earlier.
    const uint64_t key = ~((flags << 32) + (v << 16) + sequence);
    if ((error_ck = sorted_.Insert(key, map_id)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    ++sequence;
    QELD_TRACE("GlobalSearch", "Found country name map_file: =%d (%d) : sorter_key=%llu", map_id, CountryOf(map_id),
               static_cast<unsigned long long>(key));
  }
  // Needs the finished ranking, since it walks sorted_. With more than one block the country name
  // is just a part of the query and is no result by itself.
  if (analysis_.blockCount == 1 && country_named && (request_->resultTypeMask & kCountryKindBit) != 0) {
    error_ck = AllCountrySearch();
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  QELD_TRACE("GlobalSearch", "FullSearchSortMapFiles End");
  return kErrNone;
}

// Tries the blocks from last to first and stops at the first that names the map file's country.
// The block itself receives the hits, so nothing reaches the engine and no result is counted. A
// missing searcher gives `found` false and no error.
ErrorType FullSearchRun::IsCountryNameInSearchBlock(uint16_t map_id, FullSearchBlockList* blocks, bool whole_word,
                                                    bool* found) {
  *found = false;
  Searcher* searcher = SearcherOf(map_id);
  if (searcher == nullptr) return kErrNone;
  // Zero() is the list's end mark, which a walk backwards reaches after the first block.
  for (auto* node = blocks->Last(); node != blocks->Zero() && !Cancelled(); node = node->prev) {
    SearchBlock* block = node->element;
    // Emptied first because the count is the answer: hits of an earlier search would pass for a
    // country name.
    block->hitTypes.MakeEmpty();
    // The searcher is shared by all steps of the run, and an area filter left by an earlier one
    // would narrow this search.
    ErrorType error_ck = searcher->ClearAreaFilters();
    if (error_ck == kErrNone) error_ck = searcher->SetWholeWordMatch(whole_word ? 1 : 0);
    if (error_ck == kErrNone) error_ck = searcher->StartCountrySearch(block->text, block);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (block->hitTypes.Count() != 0) {
      QELD_TRACE("GlobalSearch", "Found country name:'%s'   map_file=%d (%d)", block->text.GetText(), map_id,
                 CountryOf(map_id));
      *found = true;
      return kErrNone;
    }
  }
  return kErrNone;
}

// Searches the whole query text as a country name in every ranked map file. Unlike
// IsCountryNameInSearchBlock it names the engine as receiver, so the hits become results.
ErrorType FullSearchRun::AllCountrySearch() {
  container::Map<uint64_t, uint16_t>::DepthFirstIterator walk;
  ErrorType error_ck = sorted_.CreateDepthFirstIterator(&walk);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  while (!Cancelled()) {
    container::Map<uint64_t, uint16_t>::Node* node = walk.Next();
    if (node == nullptr) break;
    Searcher* searcher = SearcherOf(node->value);
    if (searcher == nullptr) continue;
    // Drops the state of earlier searches before the new text and receiver are set; the order
    // matters.
    searcher->ResetSearch();
    error_ck = searcher->SetSearchText(request_->text.GetText());
    if (error_ck == kErrNone) error_ck = searcher->SetSearchReceiverInterface(engine_);
    if (error_ck == kErrNone) error_ck = searcher->StartCountrySearch();
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  return kErrNone;
}

// Finds the places a map file's blocks name, in two steps. First each unclassified block is
// searched as an area or settlement name and the hits are merged by id, with the blocks that found
// them. Then every merged place gets its ranking key and moves to candidates_, except the map
// file's own country.
ErrorType FullSearchRun::GetFullSearchAreaForMapFile(uint16_t map_id, bool whole_word) {
  Searcher* searcher = SearcherOf(map_id);
  FullSearchBlockList* blocks = BlocksOf(map_id);
  if (searcher == nullptr || blocks == nullptr) return kErrNone;
  QELD_TRACE("GlobalSearch2", "GetFullSearchAreaForMapFile BEGIN for map_file_id=%d (%d)", map_id, CountryOf(map_id));
  // Found ids by id; owned here until they become candidates.
  CandidateAreas found;
  ErrorType error_ck = found.Construct();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  for (SearchBlock* block : *blocks) {
    if (Cancelled()) return kErrNone;
    // A block that already has kind bits is not looked up again, so it adds no candidates here.
    if (block->resultTypeMask != 0) continue;
    // The block receives the hits of the search below, and they are read back right after it.
    // NestedPlaces reads them once more later, so they must be this block's alone.
    block->hitTypes.MakeEmpty();
    error_ck = searcher->ClearAreaFilters();
    if (error_ck == kErrNone) error_ck = searcher->SetWholeWordMatch(whole_word ? 1 : 0);
    if (error_ck == kErrNone) error_ck = searcher->SetTextSearchFlag(0);
    if (error_ck == kErrNone) error_ck = searcher->StartAreaAndSettlementSearch(block->text, block);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    QELD_TRACE("GlobalSearch2", "StartAreaAndSettlementSearch text='%s'", block->text.GetText());
    SearchBlock::HitMap::DepthFirstIterator hits;
    if ((error_ck = block->hitTypes.CreateDepthFirstIterator(&hits)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    while (SearchBlock::HitMap::Node* hit = hits.Next()) {
      // Two blocks can name the same place. The second then joins the existing record, which
      // raises its block count and so its rank.
      CandidateAreas::Node* known = found.Find(hit->key);
      AreaIdFullSearch* record = known != nullptr ? known->value : nullptr;
      if (record == nullptr) {
        record = new AreaIdFullSearch();
        if (record == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
        error_ck = record->Construct();
        // Once inserted, the record belongs to `found`. Before that it has to be deleted by hand,
        // which the failure branch does.
        if (error_ck == kErrNone) error_ck = found.Insert(hit->key, record);
        if (error_ck != kErrNone) {
          delete record;
          QELD_RETURN_ERROR(error_ck);
        }
        record->areaId = hit->key;
      }
      // Gathers the kinds from all blocks: an id found as a settlement by one and as an area by
      // another counts as an area.
      record->kindBits |= hit->value;
      // A set, so a block counts once for the place however often it hit.
      if ((error_ck = record->blocks.Insert(block)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      QELD_TRACE("GlobalSearch2", "found area_id=%u (text='%s') key=%u", hit->key, block->text.GetText(), hit->value);
    }
  }
  CandidateAreas::DepthFirstIterator walk;
  if ((error_ck = found.CreateDepthFirstIterator(&walk)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  while (CandidateAreas::Node* node = walk.Next()) {
    AreaIdFullSearch* record = node->value;
    container::Set<SearchBlock*>::DepthFirstIterator named;
    if ((error_ck = record->blocks.CreateDepthFirstIterator(&named)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    // The `continue` in this branch leaves the record in `found`, which frees it on return, so the
    // country never becomes a candidate.
    if (searcher->IsMapCountryAreaId(record->areaId)) {
      // The map's own country is no place to search in: its blocks are
      // searched as text.
      while (auto* block = named.Next()) block->key->resultTypeMask &= ~kKindBitArea;
      continue;
    }
    uint8_t display_class = kNoDisplayClass;
    map::units::Point2D location = {0, 0};
    // The call may have written to the class before failing, hence the reset. The location is
    // filled in because the call asks for it; the key does not use it.
    if (searcher->GetAreaDisplayClassAndLocation(record->areaId, &display_class, &location) != kErrNone) {
      display_class = kNoDisplayClass;
    }
    // An id found only as a settlement may lie beyond the area names: its
    // name cannot equal a block's as an area's, which is no reason to fail
    // the search.
    bool name_match = false;
    // One block with an equal name is enough, so the loop ends at the first match.
    while (!name_match) {
      auto* block = named.Next();
      if (block == nullptr) break;
      if (searcher->HaveAreaThisName(block->key->text, record->areaId, &name_match) != kErrNone) {
        name_match = false;
      }
    }
    // Lets a place named by two blocks go before one named by a single block when name match, kind
    // and class are equal.
    const uint64_t block_count = record->blocks.Count();
    uint64_t key = record->areaId;
    key |= ((0xFFFFull - block_count) & 0xFFFF) << kBlocksShift;
    key |= static_cast<uint64_t>(display_class & 0xF) << kDisplayClassShift;
    if ((record->kindBits & kKindBitArea) == 0) key |= kNotAnAreaBit;
    if (!name_match) key |= kNoNameMatchBit;
    // The id in the low bits makes the key unique, as `found` holds each id once. If the insertion
    // fails, the record still belongs to `found` and is freed there.
    if ((error_ck = candidates_.Insert(key, record)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    // Moved: the candidates own it now.
    node->value = nullptr;
    QELD_TRACE("GlobalSearch2", "Found area_id=%d with key=0x%llx, reference=0x%X", record->areaId,
               static_cast<unsigned long long>(key), record->kindBits);
  }
  QELD_TRACE("GlobalSearch", "GetFullSearchAreaForMapFile END for map_file_id=%d (%d)", map_id, CountryOf(map_id));
  return kErrNone;
}

// Prepares the map searcher for one search; the caller starts the kind it wants afterwards. Two
// answers come back: an error ends the whole search, while `usable` false just skips this area, so
// callers test both before starting.
ErrorType FullSearchRun::InArea(Searcher* searcher, uint32_t area_id, const String& text, bool whole_word,
                                bool* usable) {
  *usable = true;
  // Clears before setting, so the filter of the previous candidate area cannot stay in force.
  ErrorType error_ck = searcher->ClearAreaFilters();
  if (error_ck == kErrNone) error_ck = searcher->SetAreaFilters(area_id);
  if (error_ck == kErrNotFound) {
    // A place found only as a settlement is no area the searcher can
    // filter by: nothing is searched inside it.
    *usable = false;
    return kErrNone;
  }
  // The engine is the receiver here, so what is found inside the area is reported as results at
  // once.
  if (error_ck == kErrNone) error_ck = searcher->SetSearchText(text.GetText());
  if (error_ck == kErrNone) error_ck = searcher->SetSearchReceiverInterface(engine_);
  if (error_ck == kErrNone) error_ck = searcher->SetWholeWordMatch(whole_word ? 1 : 0);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// A null list with kErrNone means no POIs are to be searched, and the POI steps accept it. The
// lists are kept in poiSearchers_ for the whole run, which lets the category step key its own
// cache by searcher.
ErrorType FullSearchRun::PoisOf(uint16_t map_id, PoiSearcherList** out) {
  *out = nullptr;
  Searcher* searcher = SearcherOf(map_id);
  if (!Wants(map::search::kSearchResultPoi) || searcher == nullptr) return kErrNone;
  ErrorType error_ck = poiSearchers_.At(engine_, map_id, searcher, out);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Runs the text through each POI searcher in turn. The area and category filters are cleared every
// time because the same searchers also serve CategoryStep and other areas.
ErrorType FullSearchRun::PoiTextSearch(PoiSearcherList* pois, int64_t area_id, const String& text, bool whole_word) {
  if (pois == nullptr) return kErrNone;
  for (PoiSearcher* poi : *pois) {
    if (Cancelled()) return kErrNone;
    poi->ResetSearch();
    poi->ClearAreaFilters();
    // A category step before leaves its categories behind.
    poi->ClearCategoriesFilter();
    // Without an area no filter is set, and the search covers the whole POI file.
    ErrorType error_ck = area_id == kNoArea ? kErrNone : poi->SetAreaFilters(static_cast<int32_t>(area_id));
    // An id the POI searcher cannot filter by has nothing inside it.
    if (error_ck == kErrNotFound) continue;
    if (error_ck == kErrNone) error_ck = poi->SetSearchText(text);
    if (error_ck == kErrNone) error_ck = poi->SetSearchReceiverInterface(engine_);
    poi->SetWholeWordMatch(whole_word);
    // Last on purpose: filters, text, receiver and match mode must be in place when the search
    // starts.
    if (error_ck == kErrNone) error_ck = poi->StartPoiSearh();
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  return kErrNone;
}

// Works on one POI file at a time: looks up the categories the text names, takes the words that
// named a category out of the text, and searches the category with what is left. With nothing left
// it lists the whole category inside a box, provided the query is a single block; otherwise that
// category is skipped.
ErrorType FullSearchRun::CategoryStep(Searcher* searcher, PoiSearcherList* pois, const String& text,
                                      int64_t area_id, bool single_block, bool whole_word) {
  if (pois == nullptr) return kErrNone;
  ErrorType error_ck = kErrNone;
  for (PoiSearcher* poi : *pois) {
    if (Cancelled()) return kErrNone;
    // The resources searcher of this POI searcher's file, made once.
    ResourceSearchers::Node* node = resourceSearchers_.Find(poi);
    resources::PoiResourceSearcher* names = node != nullptr ? node->value : nullptr;
    // Building the resources searcher reads files, so it is done at the first use of a POI
    // searcher and reused for later areas, words and passes.
    if (names == nullptr) {
      names = new resources::PoiResourceSearcher();
      if (names == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
      // The map owns the searcher from here on. Therefore the failures further down return without
      // deleting it.
      if ((error_ck = resourceSearchers_.Insert(poi, names)) != kErrNone) {
        delete names;
        QELD_RETURN_ERROR(error_ck);
      }
      resources::PoiResourcesManager::FileList files;
      error_ck = files.Construct();
      if (error_ck == kErrNone) error_ck = files.PushBack(poi->file());
      if (error_ck == kErrNone) {
        // The resource files are read through the engine, so its mutex is held while the searcher
        // is set up and released before the look-up.
        MutexHold hold(engine_->engine_mutex());
        error_ck = names->Construct(dynamic_cast<resources::PoiFile*>(engine_->poi_resources_file()), files);
      }
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
    // With each match's child categories, as in the near-by search.
    resources::PoiResourceSearcher::ResultList found;
    if ((error_ck = found.Construct()) == kErrNone) error_ck = names->Search(text, whole_word, true, &found);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    // The text names no category in this file; another POI file may still know it.
    if (found.IsEmpty()) continue;
    poi->ClearAreaFilters();
    error_ck = area_id == kNoArea ? kErrNone : poi->SetAreaFilters(static_cast<int32_t>(area_id));
    // A place this searcher cannot filter by holds none of its POIs, so the next file is tried.
    if (error_ck == kErrNotFound) continue;
    if (error_ck == kErrNone) error_ck = poi->SetSearchReceiverInterface(engine_);
    poi->SetWholeWordMatch(whole_word);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    for (resources::PoiResourceResult* category : found) {
      if (Cancelled()) return kErrNone;
      String rest;
      // Example: for the text `hotel adler` and a category named by `hotel`, the rest is `adler`,
      // which is then searched as a name among the hotels.
      error_ck = RemoveWordsFromQuery(category->words, whole_word, text, &rest);
      if (error_ck == kErrNone) error_ck = poi->SetCategories(category->categories);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      if (!rest.IsEmpty()) {
        // The results match the remaining words, not the full block, so the engine is told the
        // shorter text before the search starts.
        engine_->searchedText = rest;
        error_ck = poi->SetSearchText(rest);
        if (error_ck == kErrNone) error_ck = poi->StartPoiSearh();
      } else if (single_block) {
        // The category alone: its POIs in the place's box.
        const map::units::Point2D& at = engine_->search_position();
        // The box for a search without a place: 25000 units to each side of the search position,
        // so 50000 wide and high.
        Searcher::Box box(at.x - kCategoryReach, at.y - kCategoryReach, at.x + kCategoryReach,
                          at.y + kCategoryReach);
        // A place replaces the default box with its own. If that fails, the error is kept and the
        // steps below are skipped.
        if (area_id != kNoArea) error_ck = searcher->GetAreaBoundingBox(static_cast<uint32_t>(area_id), &box);
        map::pois::File::LeafList leaves;
        PoiSearcher::IdList ids;
        if (error_ck == kErrNone) error_ck = leaves.Construct();
        if (error_ck == kErrNone) error_ck = ids.Construct();
        // The lock covers the reading of the leaves; the search below starts after it has been
        // released.
        if (error_ck == kErrNone) {
          MutexHold hold(engine_->engine_mutex());
          error_ck = poi->file()->GetLeafSet(box, &leaves, 0xFFFF);
        }
        // Copies the leaf ids for the category search. After an error the loop still runs but adds
        // nothing, and the first error is the one returned.
        for (const map::pois::QuadtreeNode& leaf : leaves) {
          if (error_ck == kErrNone) error_ck = ids.PushBack(leaf.id);
        }
        if (error_ck == kErrNone) error_ck = poi->StartPoiSearhByCategory(ids);
      }
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
  }
  return kErrNone;
}

// Searches one map file inside its candidate areas in up to two sweeps. The first takes blocks
// that named nothing. If that leads to no search at all, the blocks are all places, and
// NestedPlaces looks for the place they describe together. The second sweep also takes blocks that
// named a place other than a country, as a town's name may be a street's too.
ErrorType FullSearchRun::StartFullSearchInAreaList(uint16_t map_id, bool whole_word, int32_t mode) {
  Searcher* searcher = SearcherOf(map_id);
  FullSearchBlockList* blocks = BlocksOf(map_id);
  if (searcher == nullptr || blocks == nullptr) return kErrNone;
  PoiSearcherList* pois = nullptr;
  ErrorType error_ck = PoisOf(map_id, &pois);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  for (int sweep = 0; sweep < 2; ++sweep) {
    const bool retry = sweep == 1;
    int32_t counters[SearchParameters::kLimitCount];
    // Copied anew for each sweep: the second one sees what the first has found and leaves out the
    // kinds that are full by then.
    CopyCounters(counters);
    uint32_t searches = 0;
    error_ck = mode == kModeAreaList
                   ? SearchAreaList(searcher, pois, blocks, whole_word, retry, counters, &searches)
                   : SearchWords(searcher, pois, blocks, whole_word, retry, counters, &searches);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    // The retry sweep is the last, so it ends here whatever it found.
    if (Cancelled() || retry) return kErrNone;
    // The count is of searches started, not of results: a sweep that searched and found nothing
    // does not lead to NestedPlaces.
    if (searches == 0) {
      error_ck = NestedPlaces(searcher, blocks, whole_word, &searches);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      if (Cancelled()) return kErrNone;
      // With three or more blocks the second sweep follows even when no kind has room left; its
      // fresh counters then decide what is opened.
      if (!AnyKindBelowLimit(engine_, request_) && analysis_.blockCount <= 2) return kErrNone;
    } else if (!AnyKindBelowLimit(engine_, request_)) {
      return kErrNone;
    }
  }
  return kErrNone;
}

// A block is searched as text in a sweep when it named nothing, or in the
// retry sweep when it named no country.
bool Eligible(const SearchBlock* block, bool retry) {
  // Example: a block marked with just the area bit is refused in the first sweep and taken in the
  // retry, while one with the country bit is refused in both.
  return block->resultTypeMask == 0 || (retry && (block->resultTypeMask & kCountryKindBit) == 0);
}

// Goes through the areas in key order, so the best match is searched first, and tries every
// eligible block inside each. A block is searched as a street, postal code or POI when the
// analysis gave that kind a probability above 0. Address points have no such test.
ErrorType FullSearchRun::SearchAreaList(Searcher* searcher, PoiSearcherList* pois, FullSearchBlockList* blocks,
                                        bool whole_word, bool retry, const int32_t* counters, uint32_t* searches) {
  CandidateAreas::DepthFirstIterator walk;
  ErrorType error_ck = candidates_.CreateDepthFirstIterator(&walk);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  while (CandidateAreas::Node* node = walk.Next()) {
    if (Cancelled()) return kErrNone;
    AreaIdFullSearch* area = node->value;
    QELD_TRACE("GlobalSearch2", "Searching in area_id=%d key=%llx flags=%s:%s, dispclass=%d, (cnt=%d)",
               area->areaId, static_cast<unsigned long long>(node->key),
               NameMatchOfKey(node->key) != 0 ? "NameFullMatch" : "NO",
               (node->key & kNotAnAreaBit) == 0 ? "FromArea" : "NoArea", DisplayClassOfKey(node->key),
               area->blocks.Count());
    engine_->searchedText.Clear();
    // Set before the searches of this area, because results are reported while they run and are
    // judged by the place they were found in.
    engine_->areaDisplayClass = DisplayClassOfKey(node->key);
    engine_->areaNameFullMatch = NameMatchOfKey(node->key);
    for (SearchBlock* block : *blocks) {
      if (Cancelled()) return kErrNone;
      // The block that named the area is not searched inside it, unless it
      // is the only one.
      if (area->blocks.Contains(block) && blocks->Count() > 1) continue;
      QELD_TRACE("GlobalSearch2", "Searching '%s' : %x area_id=%u", block->text.GetText(), block->resultTypeMask,
                 area->areaId);
      // Tested after the naming blocks are sorted out; the retry flag widens the choice to blocks
      // that name other places.
      if (!Eligible(block, retry)) continue;
      engine_->searchedText = block->text;
      if (Open(counters, map::search::kSearchResultStreet) && BlockProbability(block, kKindBitStreet) > 0.0f) {
        bool usable = false;
        error_ck = InArea(searcher, area->areaId, block->text, whole_word, &usable);
        if (error_ck == kErrNone && usable) error_ck = searcher->StartStreetSearch();
        if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
        // Counted even when the area could not be used, so the caller takes the block as text and
        // does not turn to NestedPlaces.
        ++*searches;
      }
      if (Open(counters, map::search::kSearchResultPostalcode) &&
          BlockProbability(block, kKindBitPostalcode) > 0.0f) {
        bool usable = false;
        error_ck = InArea(searcher, area->areaId, block->text, whole_word, &usable);
        // This variant relies on the area filter InArea has just set, so it must not start when
        // `usable` is false.
        if (error_ck == kErrNone && usable) error_ck = searcher->StartPostalcodeSearchUsingAreaId();
        if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
        ++*searches;
      }
      // Address points test the live counter: they are not counted.
      if (OpenNow(map::search::kSearchResultAptGeneric)) {
        bool usable = false;
        // The address-point file has to be attached to the searcher before the search is set up
        // and started.
        error_ck = engine_->AttachAptFile(searcher);
        if (error_ck == kErrNone) error_ck = InArea(searcher, area->areaId, block->text, whole_word, &usable);
        if (error_ck == kErrNone && usable) error_ck = searcher->StartAptGenericSearch();
        if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      }
      if (Open(counters, map::search::kSearchResultPoi)) {
        if (BlockProbability(block, kKindBitPoi) > 0.0f) {
          ++*searches;
          error_ck = PoiTextSearch(pois, area->areaId, block->text, whole_word);
          if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
        }
        if (BlockProbability(block, kKindBitPoiCategory) > 0.0f) {
          ++*searches;
          // The single-block flag keeps a bare category from listing all its POIs when the query
          // has other blocks that narrow it down.
          error_ck = CategoryStep(searcher, pois, block->text, area->areaId, blocks->Count() == 1, whole_word);
          if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
        }
      }
    }
  }
  return kErrNone;
}

// Splits each eligible block into words and searches each word in all candidate areas before the
// next one is taken. Street, postal code and POI names come first, then the categories. Each kind
// is tried when the analysis gave the block a probability for it.
ErrorType FullSearchRun::SearchWords(Searcher* searcher, PoiSearcherList* pois, FullSearchBlockList* blocks,
                                     bool whole_word, bool retry, const int32_t* counters, uint32_t* searches) {
  // Pairs the result type, which indexes limits and counters, with the key of the same kind in the
  // probability maps; the two are different numberings.
  struct KindStep {
    uint32_t type;
    uint32_t key;
  };
  const KindStep steps[] = {{map::search::kSearchResultStreet, kKindBitStreet},
                            {map::search::kSearchResultPostalcode, kKindBitPostalcode},
                            {map::search::kSearchResultPoi, kKindBitPoi}};
  // Filled again for each kind, as a word can be rare among streets and common among POIs. The
  // list holds pointers to the words, not copies.
  container::List<WordFullSearchInfo*> words;
  ErrorType error_ck = words.Construct();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  for (SearchBlock* block : *blocks) {
    if (!Eligible(block, retry)) continue;
    for (const KindStep& step : steps) {
      if (Cancelled()) return kErrNone;
      if (!Open(counters, step.type) || BlockProbability(block, step.key) <= 0.0f) continue;
      // The rarest word first: it narrows the search most.
      if ((error_ck = GetWordProbabilitySortedAsc(block, step.key, &words)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      for (WordFullSearchInfo* word : words) {
        // A word that matches nothing of this kind in the analysis would cost one search per area
        // for nothing.
        if (GetWordMatchCount(word, step.key) == 0) continue;
        engine_->searchedText = word->text;
        CandidateAreas::DepthFirstIterator walk;
        if ((error_ck = candidates_.CreateDepthFirstIterator(&walk)) != kErrNone) QELD_RETURN_ERROR(error_ck);
        while (CandidateAreas::Node* node = walk.Next()) {
          if (Cancelled()) return kErrNone;
          engine_->areaDisplayClass = DisplayClassOfKey(node->key);
          engine_->areaNameFullMatch = NameMatchOfKey(node->key);
          // POIs have their own searchers with their own filters, so the map searcher is not set
          // up for them.
          if (step.type == map::search::kSearchResultPoi) {
            error_ck = PoiTextSearch(pois, node->value->areaId, word->text, whole_word);
            if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
            continue;
          }
          bool usable = false;
          error_ck = InArea(searcher, node->value->areaId, word->text, whole_word, &usable);
          if (error_ck == kErrNone && usable) {
            error_ck = step.type == map::search::kSearchResultStreet ? searcher->StartStreetSearch()
                                                                     : searcher->StartPostalcodeSearchUsingAreaId();
          }
          if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
        }
      }
      // Counts one per block and kind, not per word or area, and also when there was no candidate
      // area to search in.
      ++*searches;
    }
    // The categories the POI words name, in every candidate area.
    if (Open(counters, map::search::kSearchResultPoi) && BlockProbability(block, kKindBitPoiCategory) > 0.0f) {
      // The words are ranked by their POI names here, since the list may still hold those of
      // another kind.
      if ((error_ck = GetWordProbabilitySortedAsc(block, kKindBitPoi, &words)) != kErrNone) {
        QELD_RETURN_ERROR(error_ck);
      }
      for (WordFullSearchInfo* word : words) {
        if (GetWordMatchCount(word, kKindBitPoi) == 0) continue;
        CandidateAreas::DepthFirstIterator walk;
        if ((error_ck = candidates_.CreateDepthFirstIterator(&walk)) != kErrNone) QELD_RETURN_ERROR(error_ck);
        while (CandidateAreas::Node* node = walk.Next()) {
          if (Cancelled()) return kErrNone;
          engine_->areaDisplayClass = DisplayClassOfKey(node->key);
          engine_->areaNameFullMatch = NameMatchOfKey(node->key);
          // A word stands alone here, so a word that is nothing but a category lists all its POIs
          // in the area, even in a query of several blocks.
          error_ck = CategoryStep(searcher, pois, word->text, node->value->areaId, true, whole_word);
          if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
        }
      }
      ++*searches;
    }
  }
  return kErrNone;
}

// The smallest id of the area's subtree (area ids are numbered so that a
// subtree holds min..id). An id found only as a settlement has no subtree
// in the area hierarchy: it stands for itself.
uint32_t SubtreeStart(Searcher* searcher, uint32_t id) {
  // The id itself is the default and is put back on failure, since the call may have changed the
  // value.
  uint32_t min = id;
  if (searcher->GetAreaMinAreaId(id, &min) != kErrNone) min = id;
  return min;
}

// Blocks that name places inside one another (a settlement and its region)
// stand for the inner place, which is searched as a place.
ErrorType FullSearchRun::NestedPlaces(Searcher* searcher, FullSearchBlockList* blocks, bool whole_word,
                                      uint32_t* searches) {
  // Leads from an area id back to its candidate key, which holds the rank, class and match the
  // search below needs.
  container::Map<uint32_t, uint64_t> keys;
  // The places to search, by candidate key, so they are searched in the same order as the
  // candidates.
  container::Map<uint64_t, SearchBlock*> inner;
  ErrorType error_ck = keys.Construct();
  if (error_ck == kErrNone) error_ck = inner.Construct();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  CandidateAreas::DepthFirstIterator candidates;
  if ((error_ck = candidates_.CreateDepthFirstIterator(&candidates)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  while (CandidateAreas::Node* node = candidates.Next()) {
    if ((error_ck = keys.Insert(AreaIdOfKey(node->key), node->key)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  for (auto* first = blocks->First(); first != blocks->Zero(); first = first->next) {
    SearchBlock* b1 = first->element;
    // A country contains every other place of its map file and would not help to choose among
    // them.
    if ((b1->resultTypeMask & kCountryKindBit) != 0) continue;
    QELD_TRACE("GlobalSearch3", "1- %s  : %x", b1->text.GetText(), b1->resultTypeMask);
    QELD_TRACE("GlobalSearch4", "1: %s  : %x", b1->text.GetText(), b1->resultTypeMask);
    SearchBlock::HitMap::DepthFirstIterator ids;
    if ((error_ck = b1->hitTypes.CreateDepthFirstIterator(&ids)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    // Each meaning of the first block is tried on its own: a town name that exists several times
    // is settled by the region named in another block.
    while (SearchBlock::HitMap::Node* hit = ids.Next()) {
      uint32_t id1 = hit->key;
      uint32_t bits1 = hit->value;
      const uint32_t min1 = SubtreeStart(searcher, id1);
      QELD_TRACE("GlobalSearch3", "2 area_id1=%u min_area_id=%u", id1, min1);
      QELD_TRACE("GlobalSearch4", "1: area_id1=%u min_area_id=%u", id1, min1);
      // Follows the innermost place found so far, together with the block that named it, since
      // that block's text is searched in the end.
      SearchBlock* best = b1;
      bool all = true;
      // Counts the blocks after the first one, including countries, so a town followed by its
      // country still counts as confirmed.
      uint32_t later = 0;
      // Only later blocks are compared; pairs with an earlier block were handled when that block
      // was first.
      for (auto* second = first->next; second != blocks->Zero(); second = second->next) {
        SearchBlock* b2 = second->element;
        ++later;
        QELD_TRACE("GlobalSearch3", "3- %s : %x", b2->text.GetText(), b2->resultTypeMask);
        QELD_TRACE("GlobalSearch4", "2: %s : %x", b2->text.GetText(), b2->resultTypeMask);
        if ((b2->resultTypeMask & kCountryKindBit) != 0) continue;
        bool qualifies = false;
        SearchBlock::HitMap::DepthFirstIterator others;
        if ((error_ck = b2->hitTypes.CreateDepthFirstIterator(&others)) != kErrNone) QELD_RETURN_ERROR(error_ck);
        while (SearchBlock::HitMap::Node* other = others.Next()) {
          const uint32_t id2 = other->key;
          const uint32_t min2 = SubtreeStart(searcher, id2);
          QELD_TRACE("GlobalSearch3", "area_id2=%u min_area_id=%u", id2, min2);
          QELD_TRACE("GlobalSearch4", "2: area_id2=%u min_area_id=%u", id2, min2);
          // Two places are nested when the one with the larger id starts its subtree at or before
          // the other. Example: 120 with subtree 101..120 lies in 150 with subtree 90..150, as 90
          // <= 101. Against 80 with subtree 70..80 it fails, as 101 > 70.
          const bool nested = (id1 < id2 && min2 <= min1) || id1 == id2 || (id1 > id2 && min1 <= min2);
          if (!nested) continue;
          // One of the two has to be known as an area, since a settlement does not contain another
          // settlement.
          if ((bits1 & kKindBitArea) == 0 && (other->value & kKindBitArea) == 0) {
            QELD_TRACE("GlobalSearch4", "Intersection but both are settlements");
            continue;
          }
          qualifies = true;
          // A subtree ends at its own id, so the smaller of two nested ids is the inner place.
          // Further blocks are compared with that one.
          if (id2 < id1) {
            id1 = id2;
            bits1 = other->value;
            best = b2;
          }
        }
        // One block that fits nowhere rules out this meaning of the first block, and the next hit
        // is tried.
        if (!qualifies) {
          all = false;
          break;
        }
      }
      // The last block of several has none after it and is not taken by itself. A query of one
      // block has nothing to be compared with, so all its places are taken.
      const bool taken = (all && later > 0) || blocks->Count() == 1;
      if (!taken) continue;
      // Ids that did not become candidates, such as the map file's own country, have no key and
      // are dropped.
      container::Map<uint32_t, uint64_t>::Node* candidate = keys.Find(id1);
      if (candidate == nullptr) continue;
      QELD_TRACE("GlobalSearch4", "add Area_id=%u, '%s' (key=%llx)", id1, best->text.GetText(),
                 static_cast<unsigned long long>(candidate->value));
      if ((error_ck = inner.Insert(candidate->value, best)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
  }
  engine_->areaDisplayClass = kNoDisplayClass;
  engine_->areaNameFullMatch = 0;
  container::Map<uint64_t, SearchBlock*>::DepthFirstIterator walk;
  if ((error_ck = inner.CreateDepthFirstIterator(&walk)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  while (auto* node = walk.Next()) {
    if (Cancelled()) return kErrNone;
    engine_->areaDisplayClass = DisplayClassOfKey(node->key);
    engine_->areaNameFullMatch = NameMatchOfKey(node->key);
    SearchBlock* block = node->value;
    QELD_TRACE("GlobalSearch2", "Searching (A/SM) '%s' : %x, area_id=%u", block->text.GetText(),
               block->resultTypeMask, AreaIdOfKey(node->key));
    // The request's wishes for the two kinds are passed on separately below, while the room under
    // the limits is tested for both together.
    const bool areas = Wants(map::search::kSearchResultArea);
    const bool settlements = Wants(map::search::kSearchResultSettlement);
    if (!(areas || settlements) ||
        !(LiveBelow(map::search::kSearchResultArea) || LiveBelow(map::search::kSearchResultSettlement))) {
      QELD_TRACE("GlobalSearch2", "Skiped, no Area or settlemnt");
      continue;
    }
    engine_->searchedText = block->text;
    bool usable = false;
    // The filter holds the search to the chosen place, so other places with the same name
    // elsewhere in the map file are not reported.
    error_ck = InArea(searcher, AreaIdOfKey(node->key), block->text, whole_word, &usable);
    if (error_ck == kErrNone && usable) error_ck = searcher->StartAreaOrSettlementSearch(areas, settlements);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    // Tells the caller that the blocks were searched as places.
    ++*searches;
  }
  return kErrNone;
}

// Searches each block as every kind that still has room, over the whole map file. It tests the
// live counters before each kind, so results of one block can stop the search for the next. No
// candidate areas or probabilities are used.
ErrorType FullSearchRun::SearchBlockByBlock(uint16_t map_id, bool whole_word) {
  Searcher* searcher = SearcherOf(map_id);
  FullSearchBlockList* blocks = BlocksOf(map_id);
  if (searcher == nullptr || blocks == nullptr) return kErrNone;
  // No place limits these searches, so values left by an area of an earlier phase must not be
  // credited to their results.
  engine_->areaNameFullMatch = 0;
  engine_->areaDisplayClass = kNoDisplayClass;
  PoiSearcherList* pois = nullptr;
  ErrorType poi_error = PoisOf(map_id, &pois);
  if (poi_error != kErrNone) QELD_RETURN_ERROR(poi_error);
  for (SearchBlock* block : *blocks) {
    if (Cancelled()) return kErrNone;
    // The set-up below serves all kinds of this block: text, receiver and match mode are set once,
    // then the kinds are started one after another.
    searcher->ResetSearch();
    ErrorType error_ck = searcher->ClearAreaFilters();
    if (error_ck == kErrNone) error_ck = searcher->SetWholeWordMatch(whole_word ? 1 : 0);
    if (error_ck == kErrNone) error_ck = searcher->SetSearchText(block->text.GetText());
    if (error_ck == kErrNone) error_ck = searcher->SetSearchReceiverInterface(engine_);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    // Read before the combined search starts, so one kind filling up during it does not change
    // what was asked for.
    const bool areas = OpenNow(map::search::kSearchResultArea);
    const bool settlements = OpenNow(map::search::kSearchResultSettlement);
    if (areas || settlements) {
      if ((error_ck = searcher->StartAreaOrSettlementSearch(areas, settlements)) != kErrNone) {
        QELD_RETURN_ERROR(error_ck);
      }
    }
    if (OpenNow(map::search::kSearchResultStreet) && (error_ck = searcher->StartStreetSearch()) != kErrNone) {
      QELD_RETURN_ERROR(error_ck);
    }
    // The variant without an area id, since the filters have just been cleared.
    if (OpenNow(map::search::kSearchResultPostalcode) && (error_ck = searcher->StartPostalcodeSearch()) != kErrNone) {
      QELD_RETURN_ERROR(error_ck);
    }
    if (OpenNow(map::search::kSearchResultAptGeneric)) {
      error_ck = engine_->AttachAptFile(searcher);
      if (error_ck == kErrNone) error_ck = searcher->StartAptGenericSearch();
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
    if (OpenNow(map::search::kSearchResultPoi) && pois != nullptr && !pois->IsEmpty()) {
      // Names before categories: the text search clears the category filter, which the category
      // step then sets for itself.
      error_ck = PoiTextSearch(pois, kNoArea, block->text, whole_word);
      if (error_ck == kErrNone) {
        error_ck = CategoryStep(searcher, pois, block->text, kNoArea, blocks->Count() == 1, whole_word);
      }
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
  }
  return kErrNone;
}

}  // namespace

// The run lives on the stack, so its searchers, candidate areas and copied tables are released on
// every way out. A cancelled search ends with kErrNone like a finished one.
ErrorType Searches::FullSearch(Engine* engine, SearchParameters* request) {
  FullSearchRun run(this, engine, request);
  ErrorType error_ck = run.Run();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

}  // namespace search
}  // namespace libqeld
