// Engine: the search engine. Its thread "SearchEngine" takes requests
// (SearchParameters) one at a time from a queue and runs the country, state,
// map-file, near-by or full search over the loaded map files; every request
// ends with exactly one done or cancelled reply to its receiver, stop
// requests with a plain status reply. Beside the thread it keeps, per loaded
// map file, an address searcher, and learns of products as a products
// listener.
//
// Owner: the search proxy, which constructs it, calls the request operations
// from the API's request thread and calls OnThreadStop before destroying it.
// Products arrive on the registry's thread (Load, Unload).
//
// Locks, in this order: unloadMutex_, itemMutex_, searchMutex_,
// engineMutex_; inside engineMutex_ only the queue's own mutex,
// formatsMutex_ or the stop registry's mutex. The search thread holds
// searchMutex_ from waking until its queue is empty and never holds
// engineMutex_ while a search runs. engineMutex_ guards state_, the file
// maps, the template, the two request slots, position_ and cancelReason_;
// searchMaps_ is written by the search thread under engineMutex_ (and by a
// map unload while the thread is idle), so the thread reads it unlocked and
// everyone else under engineMutex_. The map searchers' address formatters
// take formatsMutex_ themselves while they read a format, so nothing may
// format while it holds formatsMutex_.
#ifndef LIBQELD_SEARCH_ENGINE_H_
#define LIBQELD_SEARCH_ENGINE_H_

#include <atomic>
#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/map.h"
#include "libqeld/container/queue.h"
#include "libqeld/map/abstract_search_interface.h"
#include "libqeld/map/units.h"
#include "libqeld/products/listener_interface.h"
#include "libqeld/resources/country_formats_map.h"
#include "libqeld/resources/poi_resources_manager.h"
#include "libqeld/search/abstract_search_engine.h"
#include "libqeld/search/country_map_struct.h"
#include "libqeld/search/interface_teste1.h"
#include "libqeld/search/result_window.h"
#include "libqeld/search/search_backend.h"
#include "libqeld/search/search_parameters.h"
#include "libqeld/search/search_reply_interface.h"
#include "libqeld/search/searches.h"
#include "libqeld/threading/locking.h"
#include "osal/osal_thread.h"

namespace libqeld {
namespace api {
class ItemIdentifier;
}  // namespace api
namespace map {
class MapFile;
class PoiSearchArrayLoiFiles;
class WorldMapFile;
template <class T>
class AutoReleasePointerList;
namespace pois {
class File;
}  // namespace pois
namespace apt {
class File;
}  // namespace apt
namespace search {
class CoordinateSearchResult;
class PoiSearcher;
class Searcher;
}  // namespace search
}  // namespace map
namespace resources {
class PoiResourceResult;
}  // namespace resources
namespace products {
class File;
class ListenerRegistryInterface;
}  // namespace products

namespace search {

struct PoiDetails;
class SimpleProcessResultsInterface;

enum SearchEngineState : int32_t {
  kEngineStopped = 0,
  kEngineIdle = 1,
  kEngineBusy = 2,
};

// What kind of search is feeding ProcessResult.
enum SearchKind : int32_t {
  kSearchKindNone = 0,
  kSearchKindMapFile = 1,
  kSearchKindNearBy = 2,
  kSearchKindFull = 3,
};

class Engine : public AbstractSearchEngine,
               public map::search::AbstractSearchReceiverInterface,
               public products::ListenerInterface {
 public:
  using String = libutils::VornString<>;
  using MapTable = container::Map<uint16_t, CountryMapStruct>;
  using SearchMapTable = container::Map<uint64_t, CountryMapStruct>;
  using FileTable = container::Map<uint16_t, products::File*>;
  using RequestQueue =
      container::Queue<SearchParameters*, container::compare::Less, memory::DefaultAllocator, threading::MutexLock>;

  Engine();
  // The thread must have been stopped (OnThreadStop) before.
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Builds the members, registers with `registry` (null: none; the registry
  // replays its products through Load at once), creates and starts the
  // thread. kErrNoMemory, kErrGeneral when the thread cannot start.
  ErrorType Construct(products::ListenerRegistryInterface* registry);

  // Request operations (request thread).
  ErrorType SetSearchParameters(const SearchParameters& request);
  ErrorType StartSearch();
  ErrorType StartNearBySearch();
  ErrorType StartFullSearch();
  ErrorType ListCountries(const SearchParameters& request);
  ErrorType ListStates(const SearchParameters& request);
  ErrorType UpdateSearch(uint32_t invoke_id, const String& text);
  ErrorType MoreResults(uint32_t invoke_id, int32_t amount, uint32_t mask);
  ErrorType StopSearch(uint32_t invoke_id);
  bool IsIdle();
  // The locale's language id, and each map's default languages for it; the
  // first failure (the remaining maps unchanged).
  ErrorType UpdateLocale();
  void SetAddressFormatLanguageCodeQuery(int32_t mode);
  void UpdatePosition(const map::units::Point2D& position);
  // Stops the thread and waits for it; requests made afterwards get
  // kErrNotInitialized. A null engine does nothing.
  static void OnThreadStop(void* engine);

  // Receiver of the map searchers (search thread).
  void searchStarted() override;
  void searchEnded() override;
  ErrorType ProcessResult(map::search::SearchResult* result) override;

  // Products listener (registry thread).
  ErrorType Load(products::File* file) override;
  ErrorType Unload(products::File* file) override;

  // The lookups by country: the first map (ascending map id) whose area
  // hierarchy lists the country, or every such map; kErrNotFound.
  ErrorType GetCountryMapStructForCountryCode(int32_t code, CountryMapStruct* out);
  ErrorType GetCountryMapStructListForCountryCode(int32_t code, container::List<CountryMapStruct>* list);
  // A diagnostic nothing in the system calls: runs TestSetlementLeafsAndNames
  // and reports its failure.
  ErrorType Test();
  // Every map's searcher, in map-id order, reports all its countries to the
  // engine's test receiver (InterfaceTeste1), which prints the settlements
  // of the settlement leaves each country's box meets; the first failure.
  // Holds searchMutex_, so no search runs meanwhile and no searcher goes.
  ErrorType TestSetlementLeafsAndNames();
  // The world map's look-ups (the world map product the engine was given;
  // its countries are named by name ids). The position of the country's
  // named point: the first point, in leaf order around the client's
  // position, whose name id is `code`; kErrNotFound without such a point or
  // without a world map. Takes engineMutex_.
  ErrorType GetCountryPositionFromWorldMap(int32_t code, map::units::Point2D* out);
  // The name `name_id` in the current language (else English, else any);
  // kErrNotFound for -1, without a world map, or when the name cannot be
  // read. Takes engineMutex_.
  ErrorType GetWorldMapName(int32_t name_id, String* out);

  // Point-of-interest queries (request thread, or the engine's searches).
  // The category records of `filter` (resources::PoiCategoryFilter) and
  // `visibility`, sent to `reply`; "specific map" takes the maps of
  // `country_code`, "children" and "category" `category_id`. kErrNotFound
  // without a resources product; nothing is sent on failure. Holds
  // engineMutex_, then formatsMutex_.
  ErrorType GetPoiCategoryResources(SearchReplyInterface* reply, uint32_t invoke_id, int32_t filter,
                                    int32_t visibility, int32_t country_code, uint32_t category_id,
                                    uint32_t icon_size);
  // The file of the country's map (`path`) and the place of its flag image
  // "flags/<code>/flag_<a>_<b>.png" in it; kErrNotFound without a map or
  // the entry.
  ErrorType GetCountryFlag(int32_t country_code, uint32_t a, uint32_t b, String* path, uint32_t* offset,
                           uint32_t* length);
  // The first loaded map (ascending map id) the POI file belongs to: its
  // name is the POI file's dependency and their search timestamps agree;
  // kErrNotFound. Takes engineMutex_; the map stays loaded only while the
  // caller keeps products from unloading.
  ErrorType GetMapFileForPoiFile(map::pois::File* poi_file, map::MapFile** map_file);
  // The same for callers that hold engineMutex_.
  ErrorType GetMapFileForPoiFileLocked(map::pois::File* poi_file, map::MapFile** map_file) {
    return FindMapFileForPoiFile(poi_file, map_file);
  }
  // For callers that hold engineMutex_: every loaded POI file (map id
  // order), and a category tree loaded over all of them.
  ErrorType GetAllPoiFiles(resources::PoiResourcesManager::FileList* list);
  ErrorType ConstructPoiResourcesManager(resources::PoiResourcesManager* manager);
  // True when `poi_file` belongs to `map_file` (dependency name and search
  // timestamp).
  static bool PoiFileMatchesMap(map::pois::File* poi_file, map::MapFile* map_file);
  // The details of the POI `poi_id` (POI product id << 48 | leaf id << 20 |
  // index), its formatted address and its categories (icons of
  // `icon_size`), sent with SendPoiDetails; `language` 0xFFFF for none.
  // kErrNotFound when no loaded POI file has that product id or no loaded
  // map owns the file; nothing is sent on failure. Holds engineMutex_.
  ErrorType GetPoiDetails(SearchReplyInterface* reply, uint32_t invoke_id, uint64_t poi_id, uint32_t icon_size,
                          uint16_t language);
  // The categories of the POI into `details`: each of the POI's own in
  // their order, each followed by its parents not yet listed, up to a main
  // category; kErrNotFound for an id outside the category table. The
  // caller holds engineMutex_.
  ErrorType GetPoiCategories(uint64_t poi_id, map::pois::File* file, map::PoiSearchArrayLoiFiles* arrays,
                             uint32_t icon_size, PoiDetails* details);
  // The items nearest to `point` (map units) of the record-type mask's
  // kinds: 0x01 the nearest road (named `street_name` when given), 0x02 the
  // nearest settlement, 0x80 the nearest POI, each described by a searcher
  // bound to its map and sent together (field set 1) at the end. Radius in
  // metres: above 0 one try per kind, else growing tries from it (below 0:
  // from 10 units) up to 60,000 units. kErrNotFound when nothing was found
  // (nothing sent); kErrReverseGeocodingNotPossible for a candidate whose
  // map is not loaded. Holds unloadMutex_, then engineMutex_.
  ErrorType PickIdAround(SearchReplyInterface* receiver, uint32_t invoke_id, const map::units::Point2D& point,
                         uint32_t record_mask, bool as_array, bool send_done, int32_t radius_metres,
                         const String* street_name);
  // Item lookup: each identifier of `ids` (kinds 1-9, 12, 13, 16) resolved
  // by a searcher of its map into the result a search would have sent,
  // then all sent one by one (field set 2) and the done status.
  // `language` 0xFFFF for the names' own. kErrNotFound when an
  // identifier's map, POI or address-point file is not loaded (a country
  // that no map serves is taken from the world map, else not found as
  // well); kErrNotSupported for another kind; nothing
  // is sent on failure. Holds itemMutex_ per identifier.
  ErrorType Get(SearchReplyInterface* receiver, uint32_t invoke_id, const container::List<api::ItemIdentifier*>& ids,
                uint16_t language);
  // Names the place of a coordinate result at `point`: bound to the map of
  // the nearest road within 32,000 units, the area of that road and its
  // parents, and the map id; a failure there leaves the result unchanged.
  // No road near: the world map's country under the point, by its name
  // (language 0xFFFF); kErrNotFound when no country is there either. Takes
  // engineMutex_.
  ErrorType SearchCoordinate(const map::units::Point2D& point, map::search::CoordinateSearchResult* result,
                             map::search::Searcher* searcher);
  // Connects the loaded address-point file of the searcher's map to it
  // (null when none is loaded). Takes engineMutex_.
  ErrorType AttachAptFile(map::search::Searcher* searcher);
  // One POI searcher per loaded POI file of the searcher's map, stops
  // cleared, registered with this engine's stop registry; appended to `out`
  // (which owns them; those made before a failure stay). Takes
  // engineMutex_.
  ErrorType CreatePoiSearchersForMapFile(map::search::Searcher* searcher,
                                         map::AutoReleasePointerList<map::search::PoiSearcher>* out);
  // Orders category matches for the searches: more query words first, and
  // among equal word counts the later match first. kErrNoMemory.
  using PoiCategoryRanking = container::Map<uint32_t, resources::PoiResourceResult*>;
  static ErrorType RankPoiCategorySearchResults(const container::List<resources::PoiResourceResult*>& list,
                                                PoiCategoryRanking* out);

  // The map selection that precedes every search: fills searchMaps_ under
  // engineMutex_ (search thread).
  ErrorType SearchInMaps(SearchParameters* request);
  // The selection key of the map at selection index `index`.
  static uint64_t SelectionKey(uint32_t distance, bool inside, uint32_t index);

  // The searches behind the map selection: the engine's own (searches.h),
  // or others put in their place before Construct (or while idle); not
  // owned.
  void SetSearches(SearchBackendInterface* searches) { searches_ = searches; }

  // For the searches and tests.
  int32_t GetState();
  const map::units::Point2D& search_position() const { return searchPosition_; }
  SearchMapTable& search_maps() { return searchMaps_; }
  int32_t search_kind() const { return searchKind_; }
  // Set by the searches whose kind changes within one request (the full
  // search starting with the near-by search). Search thread only.
  void set_search_kind(int32_t kind) { searchKind_ = kind; }
  SearchParameters* template_request() { return &templateRequest_; }
  resources::CountryFormatsMap* country_formats() { return &countryFormats_; }
  products::File* poi_resources_file() { return poiResourcesFile_; }
  uint32_t GetMapCount();
  // A copy of the map table taken under engineMutex_, for the searches that
  // walk the maps with it released (the searchers stay alive while the
  // caller holds searchMutex_). `out` must be constructed; kErrNoMemory.
  ErrorType CopyMapFiles(MapTable* out);
  // The engine mutex, for the searches' short steps that must not meet a
  // map unload (the widening of a searcher's area).
  OsalMutex* engine_mutex() { return engineMutex_; }
  // The unload mutex, which the synchronous look-ups on the request thread
  // hold so that no map file goes while they use it.
  OsalMutex* unload_mutex() { return unloadMutex_; }
  // The search mutex, which a synchronous geocoding holds for its whole
  // length so that no search runs meanwhile; the state shows it busy.
  OsalMutex* search_mutex() { return searchMutex_; }
  void SetBusy(bool busy) { SetState(busy ? kEngineBusy : kEngineIdle); }
  // The client's position (under engineMutex_; the caller holds it).
  const map::units::Point2D& position_locked() const { return position_; }
  uint32_t GetQueuedCount() { return requestQueue_.Count(); }

  // The result windows (search thread). The counter of a type: distinct
  // results accepted for it (the searches compare it with the limit).
  int32_t* result_counter(uint32_t type) { return resultCounters_[type]; }
  uint32_t outside_window_limit() const { return outsideWindowLimit_; }
  // The context of the rank keys for the running request.
  RankContext GetRankContext();
  // Puts the result in its window and sends it (field set 0).
  ErrorType AddResultToResultWindow(SearchResult* result);
  // Takes the window's root out and sends its withdrawal.
  ErrorType RemoveResultFromResultWindow(SearchResult* result);
  // Keeps the result in its type's set, or releases it (no set; or outside
  // the window with the set at the outside limit).
  ErrorType StoreResult(SearchResult* result, bool in_window);
  // Deletes every window with its results.
  void ClearResults();
  // One window per entry of the request's window sizes.
  ErrorType CreateResultWindows(SearchParameters* request);
  // Adapts the kept results to an update.
  ErrorType VerifyResults(SearchParameters* update);
  // Sends the next best unsent results of a window up to the raised limit.
  ErrorType MoreResultsPrivate(uint32_t mask, ResultsData* data);
  // After running out of memory: drops the results outside the windows and
  // halves the outside limit when a set had reached it.
  void PurgeResultsOutsideWindows();

  // The full search's rank inputs.
  String searchedText;
  uint8_t areaDisplayClass = 15;
  uint8_t areaNameFullMatch = 0;
  uint32_t passCounter = 0;

  uint8_t useSystemLanguageForPoiNames = 0;
  uint8_t useSystemLanguageForAreaNames = 0;
  uint8_t useSystemLanguageForStreetNames = 0;

 private:
  static void MainSearch(void* engine);
  void RunQueue();
  void SetState(int32_t state);
  // Allocates, constructs and fills a record from the template; kErrNoMemory.
  ErrorType NewRequest(SearchParameters** out);
  // Appends under the queue's mutex and signals; kErrGeneral when the signal
  // fails (the request stays queued). Caller holds engineMutex_.
  ErrorType Enqueue(SearchParameters* request);
  ErrorType QueueFromTemplate(int32_t type, bool near_by);
  ErrorType QueueList(const SearchParameters& request, int32_t type, uint32_t mask);
  // Answers and frees every queued record but the stop requests, which are
  // queued again in their order; the first failure. Caller holds
  // engineMutex_.
  ErrorType ClearQueue(int32_t reason);
  // Cancels the running request and stops every searcher. Caller holds
  // engineMutex_.
  void CancelRunning();
  ErrorType VerifySearchParameters(SearchParameters* previous, SearchParameters* update);
  ErrorType RunRequest(SearchParameters* request, bool* cancelled);
  // Closes the running request (engineMutex_ held).
  void StopSearchPrivate(bool cancelled, ErrorType error, int32_t reason);
  void ClearSearcherStops();
  ErrorType CountrySearch(SearchParameters* request);
  ErrorType StateSearch(SearchParameters* request);
  ErrorType AllCountrySearch(SearchParameters* request);
  ErrorType AllStateSearch(SearchParameters* request);
  ErrorType LoadMapFile(products::File* file);
  ErrorType LoadPoiResources(products::File* file);
  ErrorType UnloadMapFile(products::File* file);
  ErrorType LoadFile(FileTable* table, products::File* file);
  void UnloadFile(FileTable* table, products::File* file);
  ErrorType DeriveCountry(SearchParameters* request);
  // The maps that list the country, ascending map id; kErrNotFound when
  // none. Caller holds engineMutex_.
  ErrorType CollectCountryMaps(int32_t code, container::List<CountryMapStruct>* list);
  // The world-map look-ups for callers that hold engineMutex_ (the world
  // map's streams serve one caller at a time).
  ErrorType WorldMapNameLocked(int32_t name_id, String* out);
  ErrorType WorldMapCountryAtLocked(const map::units::Point2D& point, int32_t* country);
  ErrorType FindMapFileForPoiFile(map::pois::File* poi_file, map::MapFile** map_file);
  // The loaded address-point file of the map (dependency name and search
  // timestamp); kErrNotFound. Caller holds engineMutex_.
  ErrorType FindAptFileForMapFile(map::MapFile* map_file, map::apt::File** apt_file);
  // Item lookup of one identifier into `collector` (itemMutex_ held).
  ErrorType GetItem(api::ItemIdentifier* id, uint16_t language, map::search::Searcher* searcher,
                    SimpleProcessResultsInterface* collector);
  // The world map's description of a country no loaded map serves: its
  // name and the position of its named point; kErrNotFound.
  ErrorType GetWorldMapCountry(uint32_t code, SimpleProcessResultsInterface* collector);
  ErrorType ProcessResultPrivate(SearchResult* result);
  ErrorType EnterOrStayOut(SearchResult* result, ResultWindow* window, uint32_t room, int32_t limit);
  ErrorType SendChangedRanks();
  ErrorType SendChangedRemovals();
  ErrorType VerifyExtended(ResultsData* data, SearchParameters* update);
  ErrorType VerifyShortened(ResultsData* data, SearchParameters* update);
  void RestartWindow(ResultsData* data, ErrorType* error);
  bool Stopping() const { return stopFlag_.load(std::memory_order_acquire) != 0; }

  OsalEvent* wakeEvent_ = nullptr;
  OsalThread* thread_ = nullptr;
  uint64_t threadSerial_ = 0;
  OsalMutex* engineMutex_ = nullptr;
  OsalMutex* searchMutex_ = nullptr;
  OsalMutex* unloadMutex_ = nullptr;
  OsalMutex* formatsMutex_ = nullptr;
  OsalMutex* itemMutex_ = nullptr;
  int32_t state_ = kEngineStopped;
  MapTable mapFiles_;
  FileTable poiFiles_;
  FileTable aptFiles_;
  products::File* poiResourcesFile_ = nullptr;
  // The world map product (one at a time); read under engineMutex_.
  map::WorldMapFile* worldMap_ = nullptr;
  resources::CountryFormatsMap countryFormats_;
  // The receiver of the settlement diagnostic (Test).
  InterfaceTeste1 testReceiver_;
  SearchMapTable searchMaps_;
  RequestQueue requestQueue_;
  SearchParameters templateRequest_;
  SearchParameters* runningRequest_ = nullptr;
  SearchParameters* previousRequest_ = nullptr;
  map::units::Point2D position_ = {0, 0};
  map::units::Point2D searchPosition_ = {0, 0};
  int32_t searchKind_ = kSearchKindNone;
  int32_t cancelReason_ = kCancelUnknown;
  // Per engine: a stopped engine's flag must not end another engine's thread.
  std::atomic<int32_t> stopFlag_{0};
  // The result windows of the running request (search thread only).
  static constexpr int kTypeCount = SearchParameters::kLimitCount;
  container::Map<uint32_t, ResultsData*> resultsData_;
  ResultWindow* resultWindows_[kTypeCount] = {};
  ResultSet* resultSets_[kTypeCount] = {};
  int32_t* resultCounters_[kTypeCount] = {};
  int32_t idleResultCount_ = 0;
  uint32_t outsideWindowLimit_ = 1000;
  SearchReplyInterface::ResultList changedResults_;
  uint32_t processedResults_ = 0;
  uint16_t languageId_ = 0;
  // The full search's searched text as last folded, and its fold.
  String searchedSource_;
  String searchedFolded_;
  Searches ownSearches_;
  SearchBackendInterface* searches_ = &ownSearches_;
};

}  // namespace search
}  // namespace libqeld

#endif  // LIBQELD_SEARCH_ENGINE_H_
