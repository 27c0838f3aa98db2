// The engine's products and countries: its map table with one address
// searcher per map file, the POI and address-point files, the lookups by
// country, the map selection of each request and the country and state
// searches.
#include <new>

#include "libqeld/debug/error_line.h"
#include "libqeld/map/area_hierarchy_reader.h"
#include "libqeld/map/language_code.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/searcher.h"
#include "libqeld/map/world_map_file.h"
#include "libqeld/products/file.h"
#include "libqeld/resources/address_format_reader.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/mutex_hold.h"

namespace libqeld {
namespace search {

namespace {

using Hold = MutexHold;

}  // namespace

// Sorts a product into the table or pointer for its type. The engine keeps the file's pointer but
// never deletes the file. LoadMapFile and LoadPoiResources take their own locks, so none is held
// when they are called; a product type that is not handled here is accepted with kErrNone.
ErrorType Engine::Load(products::File* file) {
  ErrorType error_ck = kErrNone;
  switch (file->GetProductType()) {
    case products::kProductTypeMap:
      error_ck = LoadMapFile(file);
      break;
    case products::kProductTypePoi: {
      Hold engine(engineMutex_);
      error_ck = LoadFile(&poiFiles_, file);
      break;
    }
    case products::kProductTypeAddressPoint: {
      Hold engine(engineMutex_);
      error_ck = LoadFile(&aptFiles_, file);
      break;
    }
    case products::kProductTypePoiResources:
      error_ck = LoadPoiResources(file);
      break;
    case products::kProductTypeWorldMap: {
      auto* world_map = dynamic_cast<map::WorldMapFile*>(file);
      if (world_map == nullptr) {
        error_ck = kErrArgument;
        break;
      }
      Hold engine(engineMutex_);
      // One world map at a time: a second one leaves the first in place.
      if (worldMap_ != nullptr) {
        error_ck = kErrAlreadyExists;
      } else {
        worldMap_ = world_map;
      }
      break;
    }
    default:
      break;
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Undoes Load for one file and returns kErrNone in every case. Entries are dropped only if they
// hold this very file, so unloading a product that was refused at load leaves the one in place
// untouched.
ErrorType Engine::Unload(products::File* file) {
  switch (file->GetProductType()) {
    case products::kProductTypeMap:
      UnloadMapFile(file);
      break;
    case products::kProductTypePoi:
    case products::kProductTypeAddressPoint: {
      // The searches may be reading the file: wait for the thread to go
      // idle, as a map unload does.
      Hold unload(unloadMutex_);
      Hold item(itemMutex_);
      Hold search(searchMutex_);
      Hold engine(engineMutex_);
      UnloadFile(file->GetProductType() == products::kProductTypePoi ? &poiFiles_ : &aptFiles_, file);
      break;
    }
    case products::kProductTypePoiResources: {
      Hold engine(engineMutex_);
      Hold formats(formatsMutex_);
      // Only the file pointer is dropped. The address formats read from it stay in countryFormats_
      // until another resources file is loaded.
      if (poiResourcesFile_ == file) poiResourcesFile_ = nullptr;
      break;
    }
    case products::kProductTypeWorldMap: {
      // The world map is read only under engineMutex_.
      Hold engine(engineMutex_);
      if (worldMap_ == file) worldMap_ = nullptr;
      break;
    }
    default:
      break;
  }
  return kErrNone;
}

// The formats are built aside and swapped in under formatsMutex_, so that a
// formatter never sees a set half rebuilt; a reader failure still installs
// what was read.
ErrorType Engine::LoadPoiResources(products::File* file) {
  resources::CountryFormatsMap fresh;
  ErrorType error_ck = kErrNone;
  {
    // The reader lives in its own block, so it is gone before the locks are taken; the file is
    // read without holding up the searches.
    resources::AddressFormatReader reader;
    auto* base_file = dynamic_cast<map::BaseMapFile*>(file);
    error_ck = reader.Construct(base_file);
    if (error_ck == kErrNone) error_ck = reader.GetAllFormats(&fresh);
  }
  Hold engine(engineMutex_);
  Hold formats(formatsMutex_);
  poiResourcesFile_ = file;
  // The formats are exchanged inside the same object because the searchers made in LoadMapFile
  // hold the address of countryFormats_. The file is installed even if the reader failed, and the
  // reader's error is still returned.
  countryFormats_.Clear();
  countryFormats_.SwapFormats(&fresh);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The caller holds engineMutex_. The table is keyed by product id, which is also the top 16 bits
// of a POI id; GetPoiDetails relies on this to find the file.
ErrorType Engine::LoadFile(FileTable* table, products::File* file) {
  ErrorType error_ck = table->Insert(file->GetProductId(), file);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The id alone is not enough: another file may be stored under it, and that one has to stay.
void Engine::UnloadFile(FileTable* table, products::File* file) {
  auto* node = table->Find(file->GetProductId());
  if (node != nullptr && node->value == file) table->Remove(file->GetProductId());
}

// Makes the map's address searcher and stores both in mapFiles_. The searcher belongs to that
// entry until UnloadMapFile deletes it, while the map file remains the caller's.
ErrorType Engine::LoadMapFile(products::File* file) {
  auto* map_file = dynamic_cast<map::MapFile*>(file);
  if (map_file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  Hold engine(engineMutex_);
  auto* searcher = new map::search::Searcher(&countryFormats_);
  if (searcher == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = searcher->Construct(map_file);
  if (error_ck != kErrNone) {
    // A map whose search data cannot be read stays out of the searches, but
    // its load succeeds: the registry stops telling its later listeners of a
    // product once one refuses it, and the map view and routing still need
    // this map.
    delete searcher;
    QELD_ERROR_LINE(error_ck);
    return kErrNone;
  }
  searcher->defaultNames = useSystemLanguageForAreaNames;
  searcher->mapLanguage = useSystemLanguageForStreetNames;
  CountryMapStruct entry;
  entry.mapFile = map_file;
  entry.searcher = searcher;
  // Read from the hierarchy, so it has to follow a successful Construct.
  entry.countryCode = static_cast<int32_t>(searcher->hierarchy()->GetMapCountryCode());
  error_ck = mapFiles_.Insert(file->GetProductId(), entry);
  if (error_ck != kErrNone) {
    // Without a table entry nothing else would delete the searcher.
    delete searcher;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The map's languages for the current locale; a map without a language
  // list still loads.
  map::LanguageCode* languages = map::LanguageCode::Instance();
  uint16_t primary = 0;
  uint16_t secondary = 0;
  if (languages != nullptr &&
      languages->GetDefaultLanguageCodes(map_file, &primary, &secondary, nullptr) == kErrNone) {
    map_file->SetDefaultLanguageCodes(primary, secondary);
  }
  return kErrNone;
}

// Stores the new language id and then sets the default languages of each loaded map again, as
// LoadMapFile did for the earlier locale. An error ends the walk and is returned; maps not yet
// reached keep their previous languages.
ErrorType Engine::UpdateLocale() {
  map::LanguageCode* languages = map::LanguageCode::Instance();
  if (languages == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  Hold engine(engineMutex_);
  languageId_ = languages->GetLanguageId();
  MapTable::DepthFirstIterator walk;
  ErrorType error_ck = mapFiles_.CreateDepthFirstIterator(&walk);
  while (error_ck == kErrNone) {
    auto* node = walk.Next();
    if (node == nullptr) break;
    uint16_t primary = 0;
    uint16_t secondary = 0;
    error_ck = languages->GetDefaultLanguageCodes(node->value.mapFile, &primary, &secondary, nullptr);
    if (error_ck == kErrNone) node->value.mapFile->SetDefaultLanguageCodes(primary, secondary);
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Works in two phases. First, under engineMutex_, the queued requests are cleared and the running
// one is told to stop. Then searchMutex_ is awaited, and once the search has let go of it the
// searcher is deleted. unloadMutex_ and itemMutex_ are held across both phases.
ErrorType Engine::UnloadMapFile(products::File* file) {
  Hold unload(unloadMutex_);
  Hold item(itemMutex_);
  OsalMutexLock(engineMutex_);
  ErrorType error_ck = ClearQueue(kCancelMapRemoved);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  if (state_ == kEngineBusy) {
    cancelReason_ = kCancelMapRemoved;
    // The cancel flag ends the walk over the selected maps before its next map, and the StopSearch
    // calls below reach the searcher that is at work inside one. Both are needed for a quick stop.
    if (runningRequest_ != nullptr) runningRequest_->SetCancelled(1);
    StopAllSearches();
    SearchMapTable::DepthFirstIterator walk;
    if (searchMaps_.CreateDepthFirstIterator(&walk) == kErrNone) {
      while (auto* node = walk.Next()) {
        if (node->value.searcher != nullptr) node->value.searcher->StopSearch();
      }
    }
  }
  // Released before waiting for searchMutex_: a thread holding searchMutex_ may itself need
  // engineMutex_, as TestSetlementLeafsAndNames does through CopyMapFiles. Keeping it here would
  // deadlock the two.
  OsalMutexUnlock(engineMutex_);
  Hold search(searchMutex_);
  Hold engine(engineMutex_);
  const uint16_t map_id = file->GetProductId();
  auto* node = mapFiles_.Find(map_id);
  if (node != nullptr && node->value.mapFile == file) {
    map::search::Searcher* searcher = node->value.searcher;
    // The selection of the last request may still name the map: drop it so
    // that a stop or an update never reaches the deleted searcher.
    container::List<uint64_t> stale;
    // The keys are gathered first and removed afterwards, so that the selection does not change
    // under the iterator.
    if (stale.Construct() == kErrNone) {
      SearchMapTable::DepthFirstIterator walk;
      if (searchMaps_.CreateDepthFirstIterator(&walk) == kErrNone) {
        while (auto* entry = walk.Next()) {
          if (entry->value.searcher == searcher) stale.PushBack(entry->key);
        }
      }
      for (uint64_t key : stale) searchMaps_.Remove(key);
    }
    // The deletion and the removal of the entry happen under one hold of engineMutex_, so no one
    // who takes that lock finds an entry with a deleted searcher.
    delete searcher;
    mapFiles_.Remove(map_id);
  }
  return kErrNone;
}

// Returns the first map in table order that contains the country; out is empty on any other
// outcome. No match is an ordinary kErrNotFound and is not logged. The lock ends on return, so the
// pointers in out are good only until the map is unloaded.
ErrorType Engine::GetCountryMapStructForCountryCode(int32_t code, CountryMapStruct* out) {
  *out = CountryMapStruct();
  Hold engine(engineMutex_);
  MapTable::DepthFirstIterator walk;
  ErrorType error_ck = mapFiles_.CreateDepthFirstIterator(&walk);
  while (error_ck == kErrNone) {
    auto* node = walk.Next();
    if (node == nullptr) return kErrNotFound;
    bool available = false;
    error_ck = node->value.searcher->hierarchy()->IsCountryAvaiable(static_cast<uint32_t>(code), &available);
    if (error_ck == kErrNone && available) {
      out->mapFile = node->value.mapFile;
      out->searcher = node->value.searcher;
      out->countryCode = code;
      return kErrNone;
    }
  }
  QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Locks and delegates to CollectCountryMaps. kErrNotFound is passed on without a log entry, since
// a country without maps is an expected answer.
ErrorType Engine::GetCountryMapStructListForCountryCode(int32_t code, container::List<CountryMapStruct>* list) {
  Hold engine(engineMutex_);
  ErrorType error_ck = CollectCountryMaps(code, list);
  if (error_ck != kErrNone && error_ck != kErrNotFound) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The caller must hold engineMutex_ and have constructed the list. Matches are appended, and an
// error part way leaves those found so far in it.
ErrorType Engine::CollectCountryMaps(int32_t code, container::List<CountryMapStruct>* list) {
  MapTable::DepthFirstIterator walk;
  ErrorType error_ck = mapFiles_.CreateDepthFirstIterator(&walk);
  bool any = false;
  while (error_ck == kErrNone) {
    auto* node = walk.Next();
    if (node == nullptr) break;
    bool available = false;
    error_ck = node->value.searcher->hierarchy()->IsCountryAvaiable(static_cast<uint32_t>(code), &available);
    if (error_ck == kErrNone && available) {
      CountryMapStruct entry = node->value;
      // A map can contain more countries than its own code names. If a map with code 5 also
      // contains 7 and 7 is asked for, the list entry says 7 while the table keeps 5.
      entry.countryCode = code;
      error_ck = list->PushBack(entry);
      any = true;
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return any ? kErrNone : kErrNotFound;
}

ErrorType Engine::Test() {
  ErrorType error_ck = TestSetlementLeafsAndNames();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Runs a country listing on each loaded map with testReceiver_ as the receiver. It walks a copy,
// so engineMutex_ is not held during the searches. The copied searcher pointers stay valid because
// UnloadMapFile needs searchMutex_, held here to the end, before it deletes one.
ErrorType Engine::TestSetlementLeafsAndNames() {
  Hold search(searchMutex_);
  MapTable maps;
  ErrorType error_ck = maps.Construct();
  if (error_ck == kErrNone) error_ck = CopyMapFiles(&maps);
  MapTable::DepthFirstIterator walk;
  if (error_ck == kErrNone) error_ck = maps.CreateDepthFirstIterator(&walk);
  while (error_ck == kErrNone) {
    auto* node = walk.Next();
    if (node == nullptr) break;
    map::search::Searcher* searcher = node->value.searcher;
    testReceiver_.SetSearcher(searcher);
    error_ck = searcher->SetSearchReceiverInterface(&testReceiver_);
    if (error_ck == kErrNone) error_ck = searcher->GetAllCountries();
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Orders the selection around 2^63: maps that contain the position come before it, the others
// after it by growing distance. With distance 3 and index 1, scaled is 1536 and the key is 2^63 -
// 1535 inside or 2^63 + 1537 outside. The index separates maps at equal distance; one step of
// distance is 512, so indexes below 512 do not reach the next step.
uint64_t Engine::SelectionKey(uint32_t distance, bool inside, uint32_t index) {
  // 512 x d is a 32-bit product: distances past 2^23 map units wrap, as the
  // stored key order always did.
  const uint32_t scaled = 512u * distance;
  const uint64_t middle = 1ull << 63;
  return (inside ? middle - scaled : middle + scaled) + index;
}

// Rebuilds searchMaps_ for one request; the country and state searches then walk it. The entries
// borrow the searchers of mapFiles_, which is why UnloadMapFile also removes them from here.
ErrorType Engine::SearchInMaps(SearchParameters* request) {
  Hold engine(engineMutex_);
  searchMaps_.MakeEmpty();
  uint32_t index = 0;
  MapTable::DepthFirstIterator walk;
  ErrorType error_ck = mapFiles_.CreateDepthFirstIterator(&walk);
  while (error_ck == kErrNone) {
    auto* node = walk.Next();
    if (node == nullptr) break;
    const CountryMapStruct& map = node->value;
    map::AreaHierarchyReader* hierarchy = map.searcher->hierarchy();
    int32_t country = -1;
    // A request without countries takes every map, and its entries then carry the country code -1.
    bool take = request->countries.IsEmpty();
    for (const api::CountryItemIdentifier& wanted : request->countries) {
      // A request may be bound to one map by its product id. Any other map skips all wanted
      // countries, so take stays false for it.
      if (request->countryMapId.GetMapId() != api::MapItemIdentifier::kNoMap &&
          request->countryMapId.GetMapId() != node->key) {
        continue;
      }
      bool available = false;
      error_ck = hierarchy->IsCountryAvaiable(wanted.GetCountryId(), &available);
      if (error_ck != kErrNone) break;
      if (available) {
        take = true;
        // The first wanted country found in the map is the one recorded: if 7 and 5 are wanted and
        // the map has both, the entry gets 7.
        country = static_cast<int32_t>(wanted.GetCountryId());
        break;
      }
    }
    // After an error this continue returns to the loop condition, which ends the walk.
    if (error_ck != kErrNone || !take) continue;
    uint32_t distance = 0;
    bool inside = false;
    error_ck = map.searcher->GetMapFileDistance(searchPosition_, &distance, &inside);
    if (error_ck != kErrNone) break;
    CountryMapStruct entry = map;
    entry.countryCode = country;
    error_ck = searchMaps_.Insert(SelectionKey(distance, inside, index), entry);
    // Counts the maps taken, not those visited, so the indexes in the keys have no gaps.
    ++index;
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The country and state searches walk the selection in key order; each map
// is checked for a cancellation first.
#define QELD_FOR_EACH_SELECTED_MAP(entry)                                    \
  SearchMapTable::DepthFirstIterator walk;                                   \
  ErrorType error_ck = searchMaps_.CreateDepthFirstIterator(&walk);          \
  if (error_ck != kErrNone) {                                                \
    QELD_ERROR_LINE(error_ck);                                               \
    return error_ck;                                                         \
  }                                                                          \
  while (auto* entry = walk.Next())

// Searches each selected map for countries by the request's text, with the engine itself as the
// receiver. A cancellation is not an error: the walk ends with kErrNone, and results already
// delivered stand. An error in one map ends the search for the rest.
ErrorType Engine::CountrySearch(SearchParameters* request) {
  QELD_FOR_EACH_SELECTED_MAP(node) {
    if (request->IsCancelled()) return kErrNone;
    map::search::Searcher* searcher = node->value.searcher;
    // The searcher lives as long as its map and serves one request after another, so its state,
    // text and receiver are set anew each time. TestSetlementLeafsAndNames, for one, leaves
    // testReceiver_ in it.
    searcher->ResetSearch();
    searcher->SetSearchText(request->text.GetText());
    error_ck = searcher->SetSearchReceiverInterface(this);
    if (error_ck == kErrNone) error_ck = searcher->StartCountrySearch();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Like CountrySearch, but bound to the country that SearchInMaps recorded for the map.
ErrorType Engine::StateSearch(SearchParameters* request) {
  QELD_FOR_EACH_SELECTED_MAP(node) {
    if (request->IsCancelled()) return kErrNone;
    map::search::Searcher* searcher = node->value.searcher;
    searcher->ResetSearch();
    // The -1 of a request without countries arrives here as 0xFFFFFFFF.
    searcher->SetCountryCode(static_cast<uint32_t>(node->value.countryCode));
    searcher->SetSearchText(request->text.GetText());
    searcher->SetSearchReceiverInterface(this);
    error_ck = searcher->StartStateSearch();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Lists countries without a search text, so none is set; cancellation and errors work as in
// CountrySearch.
ErrorType Engine::AllCountrySearch(SearchParameters* request) {
  QELD_FOR_EACH_SELECTED_MAP(node) {
    if (request->IsCancelled()) return kErrNone;
    map::search::Searcher* searcher = node->value.searcher;
    searcher->ResetSearch();
    error_ck = searcher->SetSearchReceiverInterface(this);
    if (error_ck == kErrNone) error_ck = searcher->GetAllCountries();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// The counterpart of AllCountrySearch for states: it sets neither a text nor a country code before
// asking each map for its states.
ErrorType Engine::AllStateSearch(SearchParameters* request) {
  QELD_FOR_EACH_SELECTED_MAP(node) {
    if (request->IsCancelled()) return kErrNone;
    map::search::Searcher* searcher = node->value.searcher;
    searcher->ResetSearch();
    error_ck = searcher->SetSearchReceiverInterface(this);
    if (error_ck == kErrNone) error_ck = searcher->GetAllStates();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

#undef QELD_FOR_EACH_SELECTED_MAP

}  // namespace search
}  // namespace libqeld
