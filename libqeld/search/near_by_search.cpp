/*
 * Searches outward from the engine's search position until no kind is below its limit or the
 * request is cancelled. NearBySearch copies the map table and runs up to two sweeps over it; a
 * sweep steps through growing boxes, then the countries of the map files met on the way, then
 * those of the rest. A step first collects area ids per map file into AreaSets, then SearchStep
 * hands each set to that file's searchers, which deliver their hits to the engine. Visited leaves
 * and searched areas are remembered across steps, so a larger box adds only areas not searched
 * before.
 */
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/auto_release_pointer_list.h"
#include "libqeld/map/auto_release_pointer_map.h"
#include "libqeld/map/leaf_set.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/poi_searcher.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/searcher.h"
#include "libqeld/resources/poi_file.h"
#include "libqeld/resources/poi_resource_searcher.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/mutex_hold.h"
#include "libqeld/search/nearest_items.h"
#include "libqeld/search/query_analysis.h"
#include "libqeld/search/searches.h"

namespace libqeld {
namespace search {

namespace {

using map::search::PoiSearcher;
using map::search::Searcher;
using Box = Searcher::Box;
using IdSet = Searcher::IdSet;
using IdList = Searcher::IdList;
using CategoryResults = resources::PoiResourceSearcher::ResultList;

// Half-size of the box grows by this many map units per ring.
constexpr int32_t kRingStep = 2500;
// Rings 0 to 11 make twelve boxes; the last one reaches 11 * 2500 = 27500 units to each side.
constexpr uint32_t kLastRing = 11;
// Leaf keys of the visited set: road and settlement leaves apart.
constexpr uint32_t kRoadLeafBit = 0x40000000u;
constexpr uint32_t kSettlementLeafBit = 0x80000000u;
// An AreaSets key carries the map file id in its low 16 bits in every stage, so this mask recovers
// it from ring keys and country keys alike.
constexpr uint32_t kMapIdMask = 0xFFFF;
constexpr uint32_t kDistanceBandMask = 0xFFFF0000u;

// The box of ring `ring` around `at`. The leaf indexes take a box whose
// corners mirror each other through the origin for their empty marker and
// refuse it: around the origin the box reaches one unit further.
Box RingBox(const map::units::Point2D& at, uint32_t ring) {
  // Ring 0 is just the position itself, one unit wide and without height. Ring 2 around x = 100
  // spans -4900 to 5100.
  if (ring == 0) return Box(at.x, at.y, at.x + 1, at.y);
  const int32_t half = kRingStep * static_cast<int32_t>(ring);
  Box box(at.x - half, at.y - half, at.x + half, at.y + half);
  if (box.IsEmptyMarker()) {
    ++box.maxX;
    ++box.maxY;
  }
  return box;
}

// Run moves through these in order and never back. Area, settlement, street and postal code
// searches by box start only in the ring stage, so with an empty text the country stages start
// none of them.
enum NearByStage : int32_t {
  kStageRings = 0,
  kStageTouchedCountries = 1,
  kStageOtherCountries = 2,
};

// The area ids to search in one step, per key (the map file id; in the
// country stages the distance band above it). Owns its sets.
class AreaSets : public map::AutoReleasePointerMap<uint32_t, IdSet> {
 public:
  // The set under `key`, made when missing; null when it cannot be had.
  IdSet* At(uint32_t key) {
    Node* node = Find(key);
    if (node != nullptr) return node->value;
    IdSet* set = new IdSet();
    // The map owns the set only once Insert has succeeded; until then a failure has to delete it
    // here.
    if (set == nullptr || set->Construct() != kErrNone || Insert(key, set) != kErrNone) {
      delete set;
      return nullptr;
    }
    return set;
  }
};

// The state of one sweep. NearBySearch fills in the borrowed pointers, the position and wholeWord
// before calling Run; the containers held by value are constructed in Run and start out empty for
// each sweep.
struct NearBySweep {
  Engine* engine;
  SearchParameters* request;
  const Engine::MapTable* maps;
  // Pairs of map file id (upper 32 bits) and area id already handed to a search. The set belongs
  // to the Searches object and outlives the sweep.
  container::Set<uint64_t>* searched;
  // Leaves already read, keyed by map file id above the leaf id with its kind bit.
  container::Set<uint64_t> visited;
  // Map files with at least one road leaf read in the rings; it decides which of the two country
  // stages a file belongs to.
  container::Set<uint16_t> touched;
  AreaSets areas;
  map::units::Point2D position;
  Box box;
  // The box of the ring before, which POI box searches receive along with the current one.
  Box previousBox;
  uint32_t ring = 0;
  int32_t stage = kStageRings;
  // Category names match whole words in the first sweep, as prefixes in
  // the second.
  bool wholeWord = true;
  // Kept for the whole sweep, so a POI searcher still carries the filters and text of its last use
  // when the next step takes it up.
  PoiSearcherLists poiSearchers;
  // The category resources the text names, best first (not owned: the
  // found list owns them), and the request's category filter.
  CategoryResults found;
  container::List<resources::PoiResourceResult*> categories;
  IdList filter;

  bool Wants(uint32_t type) const { return (request->resultTypeMask & KindBit(type)) != 0; }

  // Adds the ids the sweep has not searched yet to the map file's set.
  ErrorType AddNew(uint32_t key, uint16_t map_id, IdSet* ids) {
    IdSet::DepthFirstIterator walk;
    ErrorType error_ck = ids->CreateDepthFirstIterator(&walk);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    while (IdSet::Node* node = walk.Next()) {
      // Area ids are unique only together with their map file: file 3 and area 5 give
      // 0x0000000300000005.
      const uint64_t pair = (static_cast<uint64_t>(map_id) << 32) | node->key;
      if (searched->Contains(pair)) continue;
      // The set is made only when there is a new id. A map file whose areas were all searched
      // earlier gets no entry, and SearchStep does not run it again for this ring.
      IdSet* set = areas.At(key);
      if (set == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
      if ((error_ck = set->Insert(node->key)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      // The area counts as searched from collection on, before its search has run. An area found
      // through several leaves therefore enters a set once, and the step that collected it must
      // also search it.
      if ((error_ck = searched->Insert(pair)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
    return kErrNone;
  }

  // Whether the leaf was visited already; marks it.
  ErrorType Visit(uint16_t map_id, uint32_t leaf_key, bool* first) {
    const uint64_t key = (static_cast<uint64_t>(map_id) << 32) | leaf_key;
    *first = !visited.Contains(key);
    // first is false here, which tells the caller to skip the leaf. A new leaf is marked before
    // its areas are read.
    if (!*first) return kErrNone;
    ErrorType error_ck = visited.Insert(key);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    return kErrNone;
  }

  // The areas of the road and settlement leaves of the box, per map file.
  ErrorType CollectRingAreas() {
    // Areas can come from road leaves as well as settlement leaves, so wanting them turns on both
    // passes; streets and postal codes need the road leaves only, settlements the settlement
    // leaves only.
    const bool roads = Wants(map::search::kSearchResultStreet) || Wants(map::search::kSearchResultArea) ||
                       Wants(map::search::kSearchResultPostalcode);
    const bool settlements = Wants(map::search::kSearchResultArea) || Wants(map::search::kSearchResultSettlement);
    Engine::MapTable::DepthFirstIterator walk;
    ErrorType error_ck = const_cast<Engine::MapTable*>(maps)->CreateDepthFirstIterator(&walk);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    while (Engine::MapTable::Node* node = walk.Next()) {
      const uint16_t map_id = node->key;
      Searcher* searcher = node->value.searcher;
      map::MapFile* map_file = node->value.mapFile;
      if (searcher == nullptr || map_file == nullptr) continue;
      if (roads) {
        map::LeafSet leaves;
        error_ck = leaves.Construct();
        if (error_ck == kErrNone) {
          const int32_t kind = 0;
          const uint16_t mask = kAllRoadClasses;
          // The engine mutex covers just the leaf lookup. It is let go at the end of this block,
          // before the searcher reads the area ids of the leaves.
          MutexHold hold(engine->engine_mutex());
          error_ck = map_file->GetLeafSet(&kind, box, &mask, &leaves);
        }
        if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
        for (const map::QuadTreeLeaf& leaf : leaves.GetLeaves()) {
          if (leaf.isOverlap) continue;
          bool first = false;
          // Every ring's box contains the one before, so the lookup returns the earlier leaves
          // again; Visit keeps their area ids from being read a second time.
          if ((error_ck = Visit(map_id, leaf.leafId | kRoadLeafBit, &first)) != kErrNone) return error_ck;
          if (!first) continue;
          IdSet ids;
          if ((error_ck = ids.Construct()) == kErrNone) error_ck = searcher->GetAllAreaIds(leaf.leafId, &ids);
          if (error_ck == kErrNone) error_ck = AddNew(map_id, map_id, &ids);
          // Only road leaves mark a map file as touched, and they do so even when AddNew found no
          // new area.
          if (error_ck == kErrNone) error_ck = touched.Insert(map_id);
          if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
        }
      }
      if (settlements) {
        map::MapFile::SettlementLeafList leaves;
        error_ck = leaves.Construct();
        if (error_ck == kErrNone) {
          MutexHold hold(engine->engine_mutex());
          error_ck = map_file->GetSettlementSet(box, &leaves, nullptr);
        }
        // A map without settlements has none to add.
        if (error_ck == kErrNotFound) continue;
        if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
        for (const auto& leaf : leaves) {
          bool first = false;
          // The kind bit keeps this key apart from a road leaf with the same id in the same map
          // file.
          if ((error_ck = Visit(map_id, leaf.id | kSettlementLeafBit, &first)) != kErrNone) return error_ck;
          if (!first) continue;
          IdSet ids;
          if ((error_ck = ids.Construct()) == kErrNone) error_ck = searcher->GetAllSettlementAreaIds(leaf, &ids);
          if (error_ck == kErrNone) error_ck = AddNew(map_id, map_id, &ids);
          if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
        }
      }
    }
    return kErrNone;
  }

  // The areas of the POIs of the box's POI leaves, per map file.
  ErrorType CollectPoiAreas() {
    resources::PoiResourcesManager::FileList files;
    ErrorType error_ck = files.Construct();
    if (error_ck == kErrNone) {
      // The file list is filled under the mutex, which is then released and taken anew for each
      // file's leaf lookup.
      MutexHold hold(engine->engine_mutex());
      error_ck = engine->GetAllPoiFiles(&files);
    }
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    for (map::pois::File* file : files) {
      map::pois::File::LeafList leaves;
      map::MapFile* map_file = nullptr;
      error_ck = leaves.Construct();
      if (error_ck == kErrNone) {
        MutexHold hold(engine->engine_mutex());
        error_ck = file->GetLeafSet(box, &leaves, 0xFFFF);
        // A POI file without its map is passed over.
        if (error_ck == kErrNone && engine->GetMapFileForPoiFileLocked(file, &map_file) != kErrNone) continue;
      }
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      // The map file must be in the sweep's own copy of the table and have a searcher there;
      // otherwise its POI file adds nothing.
      auto* entry = const_cast<Engine::MapTable*>(maps)->Find(map_file->GetProductId());
      if (entry == nullptr || entry->value.searcher == nullptr) continue;
      const uint16_t map_id = entry->key;
      PoiSearcherList* list = nullptr;
      if ((error_ck = poiSearchers.At(engine, map_id, entry->value.searcher, &list)) != kErrNone) return error_ck;
      // A map file can have several POI searchers. The leaf ids belong to this POI file, so they
      // have to be resolved by the searcher opened on the same file.
      PoiSearcher* owner = nullptr;
      for (PoiSearcher* poi : *list) {
        if (poi->file() == file) owner = poi;
      }
      if (owner == nullptr) continue;
      for (const map::pois::QuadtreeNode& leaf : leaves) {
        bool first = false;
        if ((error_ck = Visit(map_id, leaf.id | kSettlementLeafBit, &first)) != kErrNone) {
          return error_ck;
        }
        if (!first) continue;
        IdSet ids;
        if ((error_ck = ids.Construct()) == kErrNone) error_ck = owner->GetAllAreaIds(leaf.id, &ids);
        if (error_ck == kErrNone) error_ck = AddNew(map_id, map_id, &ids);
        if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      }
    }
    return kErrNone;
  }

  // The category resources named by the text, in rank order, and the
  // request's category filter.
  ErrorType PrepareCategories() {
    // Run calls this only when POIs are wanted, and SearchPois, which reads these lists, is
    // reached under the same condition.
    ErrorType error_ck = found.Construct();
    if (error_ck == kErrNone) error_ck = categories.Construct();
    if (error_ck == kErrNone) error_ck = BuildPoiCategoryFilter(engine, request, &filter);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    resources::PoiResourceSearcher resource_searcher;
    {
      resources::PoiResourcesManager::FileList files;
      // Covers the listing of the POI files and the set-up of the resource searcher; the text
      // search below runs after the hold has ended.
      MutexHold hold(engine->engine_mutex());
      error_ck = files.Construct();
      if (error_ck == kErrNone) error_ck = engine->GetAllPoiFiles(&files);
      if (error_ck == kErrNone) {
        error_ck = resource_searcher.Construct(dynamic_cast<resources::PoiFile*>(engine->poi_resources_file()), files);
      }
    }
    // With each match's child categories: the POIs of a sub-category are
    // found by the name of its parent.
    if (error_ck == kErrNone) error_ck = resource_searcher.Search(request->text, wholeWord, true, &found);
    // The ranking takes a plain list of pointers, so the matches are copied over as pointers while
    // found goes on owning them. found must therefore live as long as categories does.
    container::List<resources::PoiResourceResult*> list;
    Engine::PoiCategoryRanking ranked;
    if (error_ck == kErrNone) error_ck = list.Construct();
    for (resources::PoiResourceResult* result : found) {
      if (error_ck == kErrNone) error_ck = list.PushBack(result);
    }
    if (error_ck == kErrNone) error_ck = Engine::RankPoiCategorySearchResults(list, &ranked);
    Engine::PoiCategoryRanking::DepthFirstIterator walk;
    if (error_ck == kErrNone) error_ck = ranked.CreateDepthFirstIterator(&walk);
    while (error_ck == kErrNone) {
      // A null node ends the walk both at the end and on a failure; error_ck, set by Next, tells
      // the two apart after the loop.
      Engine::PoiCategoryRanking::Node* node = walk.Next(&error_ck);
      if (node == nullptr) break;
      error_ck = categories.PushBack(node->value);
    }
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    return kErrNone;
  }

  // The countries of the touched (or the other) map files, by distance
  // band of their own country, then map file id.
  ErrorType CollectCountries(bool touched_maps) {
    Engine::MapTable::DepthFirstIterator walk;
    ErrorType error_ck = const_cast<Engine::MapTable*>(maps)->CreateDepthFirstIterator(&walk);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    while (Engine::MapTable::Node* node = walk.Next()) {
      const uint16_t map_id = node->key;
      Searcher* searcher = node->value.searcher;
      // With touched_maps true this keeps the touched files, with false the others, so the two
      // country stages together cover each file that has a searcher once.
      if (searcher == nullptr || touched.Contains(map_id) != touched_maps) continue;
      Searcher::IdList countries;
      if ((error_ck = countries.Construct()) == kErrNone) error_ck = searcher->GetCountriesIds(&countries);
      // Starts at the largest distance, which puts a map file in the last band unless the call
      // below stores a nearer one.
      uint32_t distance = 0xFFFFFFFFu;
      if (error_ck == kErrNone) {
        error_ck = searcher->GetCountryDistanceInHierarchy(static_cast<uint32_t>(node->value.countryCode), position,
                                                           &distance);
      }
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      // Only the upper 16 bits of the distance count. Distances 66000 and 70000 both fall into
      // band 0x10000, where map file 5 gets key 0x10005 and comes before file 6 even if it is the
      // farther one.
      const uint32_t key = (distance & kDistanceBandMask) | map_id;
      IdSet* set = areas.At(key);
      if (set == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
      // Unlike in AddNew, a country enters the set even when a ring has searched it already; the
      // pair is still recorded as searched.
      for (uint32_t id : countries) {
        if ((error_ck = set->Insert(id)) != kErrNone) QELD_RETURN_ERROR(error_ck);
        if ((error_ck = searched->Insert((static_cast<uint64_t>(map_id) << 32) | id)) != kErrNone) {
          QELD_RETURN_ERROR(error_ck);
        }
      }
    }
    return kErrNone;
  }

  // Both sides are compared as unsigned. A limit holding -1 reads as 4294967295 and leaves the
  // kind open at any usual count, while a kind with limit 0 is never below it.
  bool Below(const int32_t* counters, uint32_t type) const {
    return static_cast<uint32_t>(counters[type]) < static_cast<uint32_t>(request->resultLimits[type]);
  }

  // The POI searches of one map file: the text, then each category the
  // text names with the rest of the text.
  ErrorType SearchPois(PoiSearcherList* list) {
    const bool with_text = !request->text.IsEmpty();
    const bool rings = stage == kStageRings;
    const bool filtered = !request->poiCategories.IsEmpty();
    ErrorType error_ck = kErrNone;
    for (PoiSearcher* poi : *list) {
      error_ck = poi->SetSearchText(request->text);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      // The category loop below leaves its last filter in the searcher, and the searcher is used
      // again for the next step. Without this the plain text search would stay confined to that
      // category.
      poi->ClearCategoriesFilter();
      if (filtered && (error_ck = poi->SetCategories(filter)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      // With an empty text and no ring, neither branch starts a search and the loop only sets up
      // the searchers.
      if (with_text) {
        error_ck = poi->StartPoiSearh();
      } else if (rings) {
        error_ck = poi->StartPoiSearhInBox(box, previousBox);
      }
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      // Cancelling is not an error: the methods return kErrNone and the callers ask IsCancelled
      // again to stop the outer loops.
      if (request->IsCancelled()) return kErrNone;
    }
    for (PoiSearcher* poi : *list) {
      for (resources::PoiResourceResult* category : categories) {
        IdList ids;
        if ((error_ck = ids.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
        for (uint32_t id : category->categories) {
          // Keeps the ids that both the category and the request's filter name: 3 and 8 against a
          // filter of 8 and 9 leave 8.
          if (filtered && filter.Find(id) == nullptr) continue;
          if ((error_ck = ids.PushBack(id)) != kErrNone) QELD_RETURN_ERROR(error_ck);
        }
        // Only the request's filter can leave a category with nothing to
        // search for.
        if (filtered && ids.IsEmpty()) continue;
        Engine::String rest;
        // The words that named the category are taken out, so that the remaining words are
        // searched among its POIs rather than the category name itself.
        error_ck = RemoveWordsFromQuery(category->words, wholeWord, request->text, &rest);
        if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
        QELD_TRACE("PoiCats", "Search for '%s'", rest.GetText());
        poi->ClearCategoriesFilter();
        if ((error_ck = poi->SetCategories(ids)) != kErrNone) QELD_RETURN_ERROR(error_ck);
        if (!rest.IsEmpty()) {
          error_ck = poi->SetSearchText(rest);
          if (error_ck == kErrNone) error_ck = poi->StartPoiSearh();
        } else {
          // The text was nothing but the category name, so all that limits the search is the
          // category and the place. In the country stages box and previousBox still hold the last
          // two rings.
          error_ck = poi->StartPoiSearhInBox(box, previousBox);
        }
        if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
        if (request->IsCancelled()) return kErrNone;
      }
    }
    return kErrNone;
  }

  // The searches of one map file within its area set.
  ErrorType SearchMapFile(uint16_t map_id, Searcher* searcher, IdSet* set) {
    const bool with_text = !request->text.IsEmpty();
    const bool rings = stage == kStageRings;
    // Text matching is not bound to whole words in either sweep; the wholeWord member affects
    // category names only.
    searcher->SetWholeWordMatch(0);
    searcher->ResetSearch();
    QELD_TRACE("GlobalSearch", "Searching area_id.count()=%u (%s)", set->Count(), request->text.GetText());
    // One searcher serves its map file in every step, so the area filter, text and receiver are
    // set anew after each reset.
    ErrorType error_ck = searcher->SetAreaFilters(*set);
    if (error_ck == kErrNone) error_ck = searcher->SetSearchText(request->text.GetText());
    if (error_ck == kErrNone) error_ck = searcher->SetSearchReceiverInterface(engine);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    // These stay true when the word check below is not made, so that it rules out no kind.
    bool area_words = true;
    bool settlement_words = true;
    bool street_words = true;
    if (rings && with_text) {
      // Checks whether the words of the text refer to anything inside this ring's areas. A kind
      // without such a reference is skipped for this map file, which spares a search that cannot
      // hit.
      error_ck = searcher->GetAreaIdsReferencesForWordIntersection(request->text);
      if (error_ck == kErrNone) error_ck = searcher->HaveFirstSetReferencesInAreaFilter(&area_words);
      if (error_ck == kErrNone) error_ck = searcher->HaveSecondSetReferencesInAreaFilter(&settlement_words);
      if (error_ck == kErrNone) error_ck = searcher->HaveThirdSetReferencesInAreaFilter(&street_words);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
    PoiSearcherList* pois = nullptr;
    if (Wants(map::search::kSearchResultPoi)) {
      error_ck = poiSearchers.At(engine, map_id, searcher, &pois);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      for (PoiSearcher* poi : *pois) {
        if (error_ck != kErrNone) break;
        poi->ClearAreaFilters();
        error_ck = poi->SetSearchReceiverInterface(engine);
        poi->SetWholeWordMatch(false);
        // The set remains valid during the searches, since Run empties areas only at the beginning
        // of the next step.
        if (error_ck == kErrNone) error_ck = poi->SetAreaFilters(set);
      }
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
    // The counters at the start: a kind that fills up during this map file
    // still runs its later steps here.
    int32_t counters[SearchParameters::kLimitCount];
    for (uint32_t type = 0; type < SearchParameters::kLimitCount; ++type) counters[type] = *engine->result_counter(type);
    const bool areas_wanted =
        Wants(map::search::kSearchResultArea) && area_words && Below(counters, map::search::kSearchResultArea);
    const bool settlements_wanted = Wants(map::search::kSearchResultSettlement) && settlement_words &&
                                    Below(counters, map::search::kSearchResultSettlement);
    // One call serves both kinds, with a flag for each, so a kind that is full or unwanted is left
    // out while the other still runs.
    if (areas_wanted || settlements_wanted) {
      if (with_text) {
        error_ck = searcher->StartAreaOrSettlementSearch(areas_wanted, settlements_wanted);
      } else if (rings) {
        error_ck = searcher->StartAreaOrSettlementSearchInBox(box, areas_wanted, settlements_wanted);
      }
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      if (request->IsCancelled()) return kErrNone;
    }
    if (Wants(map::search::kSearchResultStreet) && street_words && Below(counters, map::search::kSearchResultStreet)) {
      if (with_text) {
        error_ck = searcher->StartStreetSearch();
      } else if (rings) {
        error_ck = searcher->StartStreetSearchInBox(box);
      }
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      if (request->IsCancelled()) return kErrNone;
    }
    // Postal codes only in the first box: a code is a near place or none.
    if (ring == 0 && Wants(map::search::kSearchResultPostalcode) &&
        Below(counters, map::search::kSearchResultPostalcode)) {
      // ring stays at 11 once the country stages begin, so ring 0 always means the first box, and
      // an empty text always takes the box search.
      if (with_text) {
        error_ck = searcher->StartPostalcodeSearch();
      } else if (rings) {
        error_ck = searcher->StartPostalcodeSearchInBox(box);
      }
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      if (request->IsCancelled()) return kErrNone;
    }
    // pois is null when POIs are not wanted, and the list is empty when the map file has no POI
    // searchers.
    if (pois != nullptr && !pois->IsEmpty() && Below(counters, map::search::kSearchResultPoi)) {
      error_ck = SearchPois(pois);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
    return kErrNone;
  }

  // Walks the sets in key order: by map file id in the rings, by distance band and then map file
  // id in the country stages. Near countries are thus searched before far ones.
  ErrorType SearchStep() {
    AreaSets::DepthFirstIterator walk;
    ErrorType error_ck = areas.CreateDepthFirstIterator(&walk);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    while (AreaSets::Node* node = walk.Next()) {
      if (request->IsCancelled()) return kErrNone;
      auto* entry = const_cast<Engine::MapTable*>(maps)->Find(static_cast<uint16_t>(node->key & kMapIdMask));
      if (entry == nullptr || entry->value.searcher == nullptr) continue;
      error_ck = SearchMapFile(entry->key, entry->value.searcher, node->value);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
    return kErrNone;
  }

  ErrorType Run() {
    ErrorType error_ck = visited.Construct();
    if (error_ck == kErrNone) error_ck = touched.Construct();
    if (error_ck == kErrNone) error_ck = areas.Construct();
    if (error_ck == kErrNone) error_ck = poiSearchers.Construct();
    if (error_ck == kErrNone && Wants(map::search::kSearchResultPoi)) error_ck = PrepareCategories();
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    // Whoever started it (the dispatch or the full search before its own
    // passes), the hits of this search rank by their distance.
    engine->set_search_kind(kSearchKindNearBy);
    // Emptied for each sweep; otherwise the second one would find all areas marked by the first
    // and search nothing in the rings.
    searched->MakeEmpty();
    box = RingBox(position, 0);
    // No box was searched before the first ring.
    previousBox = Box(0x7FFE, 0x7FFE, 0x7FFF, 0x7FFF);
    ring = 0;
    stage = kStageRings;
    for (;;) {
      // Drops the sets of the step before. Left in place, they would be searched again together
      // with the new ones.
      areas.DeleteAll();
      if (stage == kStageRings) {
        error_ck = CollectRingAreas();
        if (error_ck == kErrNone && Wants(map::search::kSearchResultPoi)) error_ck = CollectPoiAreas();
      } else {
        error_ck = CollectCountries(stage == kStageTouchedCountries);
      }
      if (error_ck == kErrNone) error_ck = SearchStep();
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      // The limits are tested between steps, not between map files, so all map files of a step get
      // their turn before the sweep can end.
      if (request->IsCancelled() || !AnyKindBelowLimit(engine, request)) return kErrNone;
      // A sweep that never fills up takes 14 steps: rings 0 to 11, then the two country stages.
      if (stage == kStageRings && ring < kLastRing) {
        ++ring;
        previousBox = box;
        box = RingBox(position, ring);
      } else if (stage == kStageRings) {
        stage = kStageTouchedCountries;
      } else if (stage == kStageTouchedCountries) {
        stage = kStageOtherCountries;
      } else {
        return kErrNone;
      }
    }
  }
};

}  // namespace

// Works on its own copy of the map table, which both sweeps share. A sweep that stops because of
// cancellation or full limits still counts as success and goes on to the cleanup at the end.
ErrorType Searches::NearBySearch(Engine* engine, SearchParameters* request) {
  ErrorType error_ck = kErrNone;
  // Constructed on the first search and kept for later ones; Run empties it.
  if (!searchedAreas_.IsConstructed()) error_ck = searchedAreas_.Construct();
  Engine::MapTable maps;
  if (error_ck == kErrNone) error_ck = maps.Construct();
  if (error_ck == kErrNone) error_ck = engine->CopyMapFiles(&maps);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // The second sweep differs from the first only in how POI category names
  // match; it runs while some kind still lacks results.
  for (int sweep = 0; sweep < 2; ++sweep) {
    if (sweep == 1 && (request->IsCancelled() || !AnyKindBelowLimit(engine, request))) break;
    // A new state per sweep, so visited, touched and the POI searchers begin empty and the second
    // sweep reads the leaves again.
    NearBySweep state;
    state.engine = engine;
    state.request = request;
    state.maps = &maps;
    state.searched = &searchedAreas_;
    state.position = engine->search_position();
    state.wholeWord = sweep == 0;
    error_ck = state.Run();
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  Engine::MapTable::DepthFirstIterator walk;
  // A failure to create this walk is not reported, because the search itself is already complete.
  if (maps.CreateDepthFirstIterator(&walk) == kErrNone) {
    while (Engine::MapTable::Node* node = walk.Next()) {
      if (node->value.searcher != nullptr) node->value.searcher->ClearWordIntersectionCache();
    }
  }
  return kErrNone;
}

}  // namespace search
}  // namespace libqeld
