// The engine's point-of-interest queries: the category records of a filter,
// a country's flag image, the map a POI file belongs to, and the category
// tree over the loaded POI files for the engine's own searches.
#include <cstdio>

#include "libqeld/debug/error_line.h"
#include "libqeld/epa/epa_reader.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/products/file.h"
#include "libqeld/resources/poi_file.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/mutex_hold.h"

namespace libqeld {
namespace search {

bool Engine::PoiFileMatchesMap(map::pois::File* poi_file, map::MapFile* map_file) {
  return poi_file != nullptr && map_file != nullptr &&
         poi_file->GetDependencyName().Compare(map_file->GetName()) == 0 &&
         poi_file->GetSearchTimestamp() == map_file->GetSearchTimestamp();
}

ErrorType Engine::GetAllPoiFiles(resources::PoiResourcesManager::FileList* list) {
  FileTable::DepthFirstIterator walk;
  ErrorType error_ck = poiFiles_.CreateDepthFirstIterator(&walk);
  while (error_ck == kErrNone) {
    auto* node = walk.Next(&error_ck);
    if (node == nullptr) break;
    auto* file = dynamic_cast<map::pois::File*>(node->value);
    if (file != nullptr) error_ck = list->PushBack(file);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType Engine::ConstructPoiResourcesManager(resources::PoiResourcesManager* manager) {
  resources::PoiResourcesManager::FileList files;
  ErrorType error_ck = files.Construct();
  if (error_ck == kErrNone) error_ck = GetAllPoiFiles(&files);
  if (error_ck == kErrNone) error_ck = manager->Construct(dynamic_cast<resources::PoiFile*>(poiResourcesFile_));
  if (error_ck == kErrNone) error_ck = manager->LoadCategoriesInfo(files);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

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
    error_ck = manager.GetCategories(filter, visibility, category_id,
                                     filter == resources::kPoiSpecificMap ? &specific : nullptr, &ids, true);
  }
  if (error_ck == kErrNone) error_ck = manager.GetCategoriesInfo(ids, icon_size, &records);
  if (error_ck == kErrNone) error_ck = reply->SendPoiCategoryResourcesResults(invoke_id, records);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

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
      if (path->GetByteLength() != maps.First()->element.mapFile->GetFilePath().GetByteLength()) {
        error_ck = kErrNoMemory;
      }
    }
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  char name[64];
  std::snprintf(name, sizeof(name), "flags/%u/flag_%u_%u.png", static_cast<uint32_t>(country_code), a, b);
  io::FileIStream stream;
  error_ck = stream.Open(path->GetText(), io::kFileModeReadBinary, 0);
  epa::EpaReader reader(&stream);
  if (error_ck == kErrNone) error_ck = reader.Construct();
  epa::EpaFileEntry entry;
  if (error_ck == kErrNone) error_ck = reader.GetFileEntry(name, &entry);
  stream.Close();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  *offset = entry.offset;
  *length = entry.size;
  return kErrNone;
}

ErrorType Engine::GetMapFileForPoiFile(map::pois::File* poi_file, map::MapFile** map_file) {
  MutexHold engine(engineMutex_);
  ErrorType error_ck = FindMapFileForPoiFile(poi_file, map_file);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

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

}  // namespace search
}  // namespace libqeld
