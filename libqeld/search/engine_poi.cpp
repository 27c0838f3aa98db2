// The engine's point-of-interest queries: the category records of a filter,
// the details of one POI, a country's flag image, the map a POI file
// belongs to, and for the engine's own searches the category tree over the
// loaded POI files, the POI searchers of a map file and the order of
// category matches.
#include <cstdio>

#include "libqeld/debug/error_line.h"
#include "libqeld/epa/epa_reader.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/map/auto_release_pointer_list.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/poi_info_reader.h"
#include "libqeld/map/poi_search_arrays.h"
#include "libqeld/map/poi_searcher.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/searcher.h"
#include "libqeld/products/file.h"
#include "libqeld/resources/poi_file.h"
#include "libqeld/resources/poi_resource_searcher.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/mutex_hold.h"
#include "libqeld/search/poi_details.h"
#include "libqeld/search/simple_process_results_interface.h"

namespace libqeld {
namespace search {

// A POI file belongs to a map when its dependency name equals the map's name and both carry the
// same search timestamp: equal names with timestamps 100 and 101 do not match. A null pointer on
// either side counts as no match, so callers can pass in the result of a failed dynamic_cast.
bool Engine::PoiFileMatchesMap(map::pois::File* poi_file, map::MapFile* map_file) {
  return poi_file != nullptr && map_file != nullptr &&
         poi_file->GetDependencyName().Compare(map_file->GetName()) == 0 &&
         poi_file->GetSearchTimestamp() == map_file->GetSearchTimestamp();
}

// Appends to a list that the caller has constructed. It takes no lock: GetPoiCategoryResources and
// GetPoiDetails already hold engineMutex_ when they get here, and poiFiles_ must not change during
// the walk.
ErrorType Engine::GetAllPoiFiles(resources::PoiResourcesManager::FileList* list) {
  FileTable::DepthFirstIterator walk;
  ErrorType error_ck = poiFiles_.CreateDepthFirstIterator(&walk);
  while (error_ck == kErrNone) {
    auto* node = walk.Next(&error_ck);
    if (node == nullptr) break;
    auto* file = dynamic_cast<map::pois::File*>(node->value);
    // An entry that is not a map::pois::File is skipped without an error.
    if (file != nullptr) error_ck = list->PushBack(file);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Builds the category tree from the resources file and the POI files loaded at this moment. The
// first failing step skips the rest and its error is returned. The caller must hold engineMutex_,
// which guards both poiFiles_ and poiResourcesFile_.
ErrorType Engine::ConstructPoiResourcesManager(resources::PoiResourcesManager* manager) {
  resources::PoiResourcesManager::FileList files;
  ErrorType error_ck = files.Construct();
  if (error_ck == kErrNone) error_ck = GetAllPoiFiles(&files);
  if (error_ck == kErrNone) error_ck = manager->Construct(dynamic_cast<resources::PoiFile*>(poiResourcesFile_));
  if (error_ck == kErrNone) error_ck = manager->LoadCategoriesInfo(files);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// The category tree is built from the whole set of loaded POI files, and the filter narrows the
// ids afterwards. An error in any step before the reply is returned to the caller and nothing is
// sent.
ErrorType Engine::GetPoiCategoryResources(SearchReplyInterface* reply, uint32_t invoke_id, int32_t filter,
                                          int32_t visibility, int32_t country_code, uint32_t category_id,
                                          uint32_t icon_size) {
  ErrorType error_ck = kErrNone;
  if (reply == nullptr) {
    error_ck = kErrArgument;
    QELD_RETURN_ERROR(error_ck);
  }
  // The map lookups need engineMutex_: it is taken first, as everywhere.
  MutexHold engine(engineMutex_);
  // Load and Unload change poiResourcesFile_ under both mutexes and take them in this same order;
  // the reverse order here could deadlock against them.
  MutexHold formats(formatsMutex_);
  auto* resources_file = dynamic_cast<resources::PoiFile*>(poiResourcesFile_);
  if (resources_file == nullptr) {
    error_ck = kErrNotFound;
    QELD_RETURN_ERROR(error_ck);
  }
  resources::PoiResourcesManager::FileList all;
  resources::PoiResourcesManager::FileList specific;
  error_ck = all.Construct();
  if (error_ck == kErrNone) error_ck = specific.Construct();
  if (error_ck == kErrNone) error_ck = GetAllPoiFiles(&all);
  // For this filter the country's maps are collected first, then the POI files that match one of
  // them. If a country has two maps and one of them has a POI file, specific gets one entry; for a
  // country without maps it stays empty.
  if (error_ck == kErrNone && filter == resources::kPoiSpecificMap) {
    container::List<CountryMapStruct> maps;
    error_ck = maps.Construct();
    if (error_ck == kErrNone) error_ck = CollectCountryMaps(country_code, &maps);
    // A country without maps has no POI files either.
    if (error_ck == kErrNotFound) error_ck = kErrNone;
    for (const CountryMapStruct& entry : maps) {
      for (map::pois::File* file : all) {
        if (error_ck == kErrNone && PoiFileMatchesMap(file, entry.mapFile)) error_ck = specific.PushBack(file);
      }
    }
  }
  resources::PoiResourcesManager manager;
  if (error_ck == kErrNone) error_ck = manager.Construct(resources_file);
  if (error_ck == kErrNone) error_ck = manager.LoadCategoriesInfo(all);
  resources::PoiResourcesManager::IdList ids;
  resources::PoiResourcesManager::ResultList records;
  if (error_ck == kErrNone) error_ck = ids.Construct();
  if (error_ck == kErrNone) error_ck = records.Construct();
  if (error_ck == kErrNone) {
    // The file list is passed for the specific-map filter and is null for the others. An empty
    // list is therefore not the same as null: it says that the country has no POI files.
    error_ck = manager.GetCategories(filter, visibility, category_id,
                                     filter == resources::kPoiSpecificMap ? &specific : nullptr, &ids, true);
  }
  if (error_ck == kErrNone) error_ck = manager.GetCategoriesInfo(ids, icon_size, &records);
  if (error_ck == kErrNone) error_ck = reply->SendPoiCategoryResourcesResults(invoke_id, records);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Locates the flag image without reading it: the caller gets the path of the country's first map
// file and the offset and length of the entry inside that file. The offset and length are written
// on success only, while the path may already be set when a later step fails.
ErrorType Engine::GetCountryFlag(int32_t country_code, uint32_t a, uint32_t b, String* path, uint32_t* offset,
                                 uint32_t* length) {
  ErrorType error_ck = kErrNone;
  {
    // The path is copied while the map cannot be unloaded.
    MutexHold engine(engineMutex_);
    container::List<CountryMapStruct> maps;
    error_ck = maps.Construct();
    if (error_ck == kErrNone) error_ck = CollectCountryMaps(country_code, &maps);
    if (error_ck == kErrNone) {
      *path = maps.First()->element.mapFile->GetFilePath();
      // The assignment gives no status, so a copy whose length differs from the source is taken as
      // out of memory.
      if (path->GetByteLength() != maps.First()->element.mapFile->GetFilePath().GetByteLength()) {
        error_ck = kErrNoMemory;
      }
    }
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  char name[64];
  // Country 7 with a = 1 and b = 2 gives "flags/7/flag_1_2.png". Three numbers of ten digits make
  // 47 characters, so the buffer has room for any input.
  std::snprintf(name, sizeof(name), "flags/%u/flag_%u_%u.png", static_cast<uint32_t>(country_code), a, b);
  io::FileIStream stream;
  error_ck = stream.Open(path->GetText(), io::kFileModeReadBinary, 0);
  epa::EpaReader reader(&stream);
  if (error_ck == kErrNone) error_ck = reader.Construct();
  epa::EpaFileEntry entry;
  if (error_ck == kErrNone) error_ck = reader.GetFileEntry(name, &entry);
  // Closed before the error check, so that a missing entry does not leave the map file open.
  stream.Close();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  *offset = entry.offset;
  *length = entry.size;
  return kErrNone;
}

// The locking form of FindMapFileForPoiFile, for callers that do not hold engineMutex_. The lock
// ends on return, while the map file stays in the table only until it is unloaded.
ErrorType Engine::GetMapFileForPoiFile(map::pois::File* poi_file, map::MapFile** map_file) {
  MutexHold engine(engineMutex_);
  ErrorType error_ck = FindMapFileForPoiFile(poi_file, map_file);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// The caller must hold engineMutex_. The first matching map wins, and map_file is null whenever
// the result is an error; no match gives kErrNotFound, which is not logged here.
ErrorType Engine::FindMapFileForPoiFile(map::pois::File* poi_file, map::MapFile** map_file) {
  *map_file = nullptr;
  MapTable::DepthFirstIterator walk;
  ErrorType error_ck = mapFiles_.CreateDepthFirstIterator(&walk);
  while (error_ck == kErrNone) {
    auto* node = walk.Next(&error_ck);
    if (node == nullptr) break;
    if (PoiFileMatchesMap(poi_file, node->value.mapFile)) {
      *map_file = node->value.mapFile;
      return kErrNone;
    }
  }
  return error_ck != kErrNone ? error_ck : kErrNotFound;
}

namespace {

// A POI id packs three numbers: the product id in the top 16 bits, the leaf id in the next 28 and
// the index within the leaf in the low 20. For example 0x0005000001200003 is product 5, leaf 0x12,
// index 3.
constexpr uint32_t PoiLeafId(uint64_t poi_id) { return static_cast<uint32_t>((poi_id >> 20) & 0xFFFFFFFu); }
constexpr uint32_t PoiIndex(uint64_t poi_id) { return static_cast<uint32_t>(poi_id & 0xFFFFFu); }
constexpr uint16_t PoiProductId(uint64_t poi_id) { return static_cast<uint16_t>(poi_id >> 48); }

}  // namespace

// Fills the details with the POI's own categories and their ancestors. The reader is first placed
// on the POI, by leaf and then by index, because GetCategories has to answer for that POI. The
// caller holds engineMutex_, which ConstructPoiResourcesManager needs.
ErrorType Engine::GetPoiCategories(uint64_t poi_id, map::pois::File* file, map::PoiSearchArrayLoiFiles* arrays,
                                   uint32_t icon_size, PoiDetails* details) {
  resources::PoiResourcesManager manager;
  ErrorType error_ck = ConstructPoiResourcesManager(&manager);
  map::PoiInfoReader info;
  if (error_ck == kErrNone) error_ck = info.Construct(file, arrays);
  if (error_ck == kErrNone) error_ck = info.Prepare(PoiLeafId(poi_id));
  if (error_ck == kErrNone) error_ck = info.Begin();
  if (error_ck == kErrNone) error_ck = info.GoToPoiIndex(PoiIndex(poi_id));
  resources::PoiResourcesManager::IdList ids;
  container::Set<uint32_t> listed;
  if (error_ck == kErrNone) error_ck = ids.Construct();
  if (error_ck == kErrNone) error_ck = listed.Construct();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // Each category once, before its parents; the walk up ends at a main
  // category (its own parent) or at one listed already, whose parents are
  // listed too. The table has no more entries than steps are needed.
  for (uint32_t category : info.GetCategories()) {
    uint32_t id = category;
    // Say 30 has parent 20, 20 has parent 10, and 10 is its own parent. Starting at 30 lists 30,
    // 20, 10 and stops when 10 comes up again. A second category 21 under 20 then adds just 21.
    // The id must be inserted before moving to its parent, or a main category would loop forever.
    while (error_ck == kErrNone && !listed.Contains(id)) {
      uint32_t parent = 0;
      error_ck = manager.GetCategoryParentId(id, &parent);
      if (error_ck != kErrNone) break;
      error_ck = listed.Insert(id);
      if (error_ck == kErrNone) error_ck = ids.PushBack(id);
      id = parent;
    }
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  details->categories.Clear();
  error_ck = manager.GetCategoriesInfo(ids, icon_size, &details->categories);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Gathers the POI's record, its categories and its formatted address into one PoiDetails and sends
// it at the end. engineMutex_ is held throughout, the reply included, so neither the POI file nor
// its map can be unloaded while the readers use them.
ErrorType Engine::GetPoiDetails(SearchReplyInterface* reply, uint32_t invoke_id, uint64_t poi_id,
                                uint32_t icon_size, uint16_t language) {
  ErrorType error_ck = kErrNone;
  if (reply == nullptr) {
    error_ck = kErrArgument;
    QELD_RETURN_ERROR(error_ck);
  }
  MutexHold engine(engineMutex_);
  FileTable::Node* node = poiFiles_.Find(PoiProductId(poi_id));
  auto* poi_file = node != nullptr ? dynamic_cast<map::pois::File*>(node->value) : nullptr;
  map::MapFile* map_file = nullptr;
  // Three cases end here alike: the product is not loaded, it is not a POI file, or no loaded map
  // matches it. The map is required because it supplies the languages and the address.
  if (poi_file == nullptr || FindMapFileForPoiFile(poi_file, &map_file) != kErrNone) {
    error_ck = kErrNotFound;
    QELD_RETURN_ERROR(error_ck);
  }
  PoiDetails details;
  map::PoiSearchArrayLoiFiles arrays;
  map::PoiDetailsReader reader;
  error_ck = details.Construct();
  if (error_ck == kErrNone) error_ck = arrays.Construct(poi_file);
  if (error_ck == kErrNone) error_ck = reader.Construct(poi_file, &arrays);
  if (error_ck == kErrNone) error_ck = reader.PoiDetailsConstruct(&details.record);
  if (error_ck == kErrNone) error_ck = reader.Prepare(PoiLeafId(poi_id));
  if (error_ck == kErrNone) error_ck = reader.GoToPoiIndex(PoiIndex(poi_id), &details.record);
  if (error_ck == kErrNone) {
    map::LanguagePreferences languages;
    // 0xFFFF stands for no requested language: the map's primary language is then preferred and
    // its secondary one is the fallback. With a requested language, the map's primary one becomes
    // the fallback.
    languages.preferred = language != 0xFFFF ? language : map_file->GetPrimaryLanguageId();
    languages.fallback = language != 0xFFFF ? map_file->GetPrimaryLanguageId() : map_file->GetSecondaryLanguageId();
    map::PoiDetailsReader::SelectLanguageEntry(languages, &details.record);
    error_ck = GetPoiCategories(poi_id, poi_file, &arrays, icon_size, &details);
  }
  // The address, composed with the engine's formats by a searcher of the
  // POI's map.
  map::search::Searcher searcher(&countryFormats_);
  searcher.defaultNames = useSystemLanguageForAreaNames;
  searcher.mapLanguage = useSystemLanguageForStreetNames;
  map::search::PoiSearcher poi_searcher(useSystemLanguageForPoiNames != 0);
  // Stands in as the receiver for both searchers, so the processed hit lands in collector.results
  // and not in the engine's own result handling.
  SimpleProcessResultsInterface collector(reply, invoke_id);
  collector.referencePoint = searchPosition_;
  if (error_ck == kErrNone) error_ck = collector.Construct();
  if (error_ck == kErrNone) error_ck = searcher.Construct(map_file);
  if (error_ck == kErrNone) error_ck = poi_searcher.Construct(poi_file, &searcher);
  if (error_ck == kErrNone) error_ck = searcher.SetSearchReceiverInterface(&collector);
  if (error_ck == kErrNone) error_ck = poi_searcher.SetSearchReceiverInterface(&collector);
  map::search::PoiBaseSearchResult hit;
  hit.type = map::search::kSearchResultPoi;
  hit.poiId = poi_id;
  hit.languageCode = language;
  uint32_t area = 0;
  // The hit needs its area before ProcessResult runs, since the address is derived from the
  // processed result.
  if (error_ck == kErrNone) error_ck = poi_searcher.GetAreaIdForPoi(poi_id, &area);
  hit.areaId = static_cast<int32_t>(area);
  if (error_ck == kErrNone) error_ck = poi_searcher.ProcessResult(&hit);
  // A hit that yields no result is not an error: the details are still sent, without a formatted
  // address.
  if (error_ck == kErrNone && !collector.results.IsEmpty()) {
    error_ck = searcher.GetFormattedAddress(collector.results.First()->element, &details.address);
  }
  if (error_ck == kErrNone) error_ck = reply->SendPoiDetails(invoke_id, details);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Adds one searcher for each loaded POI file that matches the searcher's map. The new searchers
// keep using the given searcher, so it must outlive the list. On an error the list keeps those
// added before.
ErrorType Engine::CreatePoiSearchersForMapFile(map::search::Searcher* searcher,
                                               map::AutoReleasePointerList<map::search::PoiSearcher>* out) {
  MutexHold engine(engineMutex_);
  // A list that already has its end node is constructed, and new searchers are appended to what it
  // holds.
  ErrorType error_ck = out->Zero() != nullptr ? kErrNone : out->Construct();
  FileTable::DepthFirstIterator walk;
  if (error_ck == kErrNone) error_ck = poiFiles_.CreateDepthFirstIterator(&walk);
  while (error_ck == kErrNone) {
    FileTable::Node* node = walk.Next(&error_ck);
    if (node == nullptr) break;
    auto* file = dynamic_cast<map::pois::File*>(node->value);
    if (!PoiFileMatchesMap(file, searcher->map_file())) continue;
    auto* poi_searcher = new map::search::PoiSearcher(useSystemLanguageForPoiNames != 0);
    if (poi_searcher == nullptr) {
      error_ck = kErrNoMemory;
      break;
    }
    error_ck = poi_searcher->Construct(file, searcher);
    if (error_ck == kErrNone) {
      // Both stop flags: the searcher's and its base searcher's.
      poi_searcher->ResetSearch();
      error_ck = out->PushBack(poi_searcher);
    }
    // Up to a successful PushBack the searcher belongs to this method and is deleted here.
    // Afterwards it belongs to the list, so a failure of RegisterStopSearch below must not delete
    // it.
    if (error_ck != kErrNone) {
      delete poi_searcher;
      break;
    }
    error_ck = poi_searcher->RegisterStopSearch(this);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Gives each result a unique key made of its word count and its position among the results with
// the same count. An out that is already constructed is added to, not cleared.
ErrorType Engine::RankPoiCategorySearchResults(const container::List<resources::PoiResourceResult*>& list,
                                               PoiCategoryRanking* out) {
  // How many results of each word count came before.
  container::Map<uint32_t, uint32_t> seen;
  ErrorType error_ck = seen.Construct();
  if (error_ck == kErrNone && !out->IsConstructed()) error_ck = out->Construct();
  for (resources::PoiResourceResult* result : list) {
    if (error_ck != kErrNone) break;
    const uint32_t words = result->words.Count();
    auto* node = seen.Find(words);
    uint32_t earlier = 0;
    if (node != nullptr) {
      // The first result of a word count takes position 0 and stores 1, the second takes 1 and
      // stores 2, and so on.
      earlier = node->value++;
    } else {
      error_ck = seen.Insert(words, 1);
    }
    // Inverting the bits reverses the order, so more words give a smaller key. Two results of two
    // words get 0xFFFDFFFF and 0xFFFDFFFE, and one of a single word gets 0xFFFEFFFF. The position
    // has 16 bits; a larger one would run into the word count.
    if (error_ck == kErrNone) error_ck = out->Insert(~((words << 16) | earlier), result);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

}  // namespace search
}  // namespace libqeld
