#include "tools/kj8host/inspect.h"

#include <cstdint>
#include <cstdio>
#include <map>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/map/geometry/header.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/map_manager.h"
#include "libqeld/map/names_reader.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/memory/memory_manager.h"
#include "libqeld/products/file.h"
#include "libqeld/threading/locking.h"
#include "osal/osal_init.h"

namespace kj8host {

namespace {

using libqeld::ErrorType;
using libqeld::ErrorTypeName;
using libqeld::kErrNone;

constexpr uint32_t kMemoryMegabytes = 64;
constexpr uint32_t kPageSize = 4096;
constexpr uint16_t kProductId = 1;
constexpr uint16_t kAllLevels = 511;
constexpr uint32_t kNameSample = 8;

int Failed(const char* step, ErrorType error) {
  std::printf("%s: %s\n", step, ErrorTypeName(error));
  return 1;
}

int InspectMap(libqeld::map::MapFile* map) {
  libqeld::map::RoadMapLayer* layer = map->GetComplexLayer();
  const uint32_t first = layer->GetGeometryHeader()->firstLeafId;
  uint64_t nodes = 0;
  uint64_t edges = 0;
  std::map<uint32_t, uint64_t> per_level;
  uint32_t leaves = 0;
  // Leaves are numbered from the first leaf id without gaps.
  for (uint32_t leaf = first;; ++leaf) {
    libqeld::map::geometry::edges::Iterator<false, false, true, false> decoder;
    ErrorType error = decoder.Construct(layer);
    if (error != kErrNone) return Failed("edge decoder", error);
    if (decoder.Prepare(leaf) != kErrNone) break;
    error = decoder.Begin(kAllLevels, 0);
    if (error != kErrNone) return Failed("leaf", error);
    nodes += decoder.GetLeafHeader().nodeCount;
    libqeld::map::geometry::edges::Edge edge;
    for (;;) {
      error = decoder.Next(&edge);
      if (error == libqeld::kErrIteratorEnd) break;
      if (error != kErrNone) return Failed("edge", error);
      ++edges;
      ++per_level[edge.type.level];
    }
    ++leaves;
  }
  std::printf("leaves: %u (first id %u)\nnodes: %llu\nedges: %llu\n", leaves, first,
              static_cast<unsigned long long>(nodes), static_cast<unsigned long long>(edges));
  for (const auto& entry : per_level) {
    std::printf("  level %u: %llu\n", entry.first, static_cast<unsigned long long>(entry.second));
  }
  libqeld::map::SearchArrayFiles arrays;
  libqeld::map::NamesReader names;
  ErrorType error = arrays.Construct(map);
  if (error == kErrNone) error = names.Construct(map, &arrays);
  if (error != kErrNone) return Failed("names", error);
  std::printf("street names (sample):\n");
  for (uint32_t id = 1; id <= kNameSample; ++id) {
    libqeld::map::StreetName name;
    if (names.streetNames.GetStreetName(id, &name) != kErrNone) break;
    std::printf("  %u: %s\n", id, name.text.GetText());
  }
  return leaves == 0 ? Failed("leaves", libqeld::kErrNotFound) : 0;
}

}  // namespace

int InspectProduct(const std::string& path) {
  if (OsalInitialize() != 1) return Failed("OS layer", libqeld::kErrGeneral);
  int result = 1;
  libqeld::debug::DebugTrace* trace = libqeld::debug::DebugTrace::GetInstance();
  ErrorType error = trace != nullptr ? trace->Construct() : libqeld::kErrNoMemory;
  if (error == kErrNone) error = libqeld::memory::MemoryManager::GetInstance()->Construct(kMemoryMegabytes, kPageSize);
  libqeld::io::DataCache* cache = nullptr;
  if (error == kErrNone) {
    cache = new libqeld::io::DataCache();
    error = cache->Construct();
  }
  if (error != kErrNone) {
    result = Failed("engine start", error);
  } else {
    libqeld::products::File* file = nullptr;
    const libutils::VornString<> text(path.c_str());
    error = libqeld::products::File::Create(text, kProductId, &file);
    libqeld::map::MapFile* map = error == kErrNone ? dynamic_cast<libqeld::map::MapFile*>(file) : nullptr;
    if (error != kErrNone) {
      result = Failed(path.c_str(), error);
    } else if (map == nullptr) {
      result = Failed(path.c_str(), libqeld::kErrProductInvalid);
    } else {
      libqeld::map::MapManager<libqeld::threading::NoLock> manager;
      error = manager.Construct();
      if (error == kErrNone) error = manager.Load(map);
      if (error != kErrNone) {
        result = Failed("map registry", error);
      } else {
        std::printf("map: %s, product id %u, registered\n", path.c_str(), kProductId);
        result = InspectMap(map);
        manager.Unload(map);
      }
    }
    if (file != nullptr) file->Release();
  }
  delete libqeld::io::DataCache::GetInstance();
  libqeld::memory::MemoryManager::DestroyInstance();
  OsalRelease();
  return result;
}

}  // namespace kj8host
