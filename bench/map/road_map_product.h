// A test-kit road map written to a scratch directory and opened through
// the product factory, with the data cache the product reads through: the
// input of the map benchmarks that query one road map.
//
//   bench::RoadMapProduct product;
//   if (!product.Open(builder, "qeld_my_bench_")) return false;
//   product.map->...;
//   product.Close();  // in the benchmark's free step
#ifndef BENCH_MAP_ROAD_MAP_PRODUCT_H_
#define BENCH_MAP_ROAD_MAP_PRODUCT_H_

#include <memory>
#include <string>

#include "libqeld/io/data_cache.h"
#include "libqeld/map/map_file.h"
#include "libqeld/products/file.h"
#include "tools/formats/road_map_builder.h"
#include "tools/harness/scratch_dir.h"

namespace bench {

struct RoadMapProduct {
  // The cache, the written product and the opened map; false when any
  // step fails (Close still cleans up).
  bool Open(const formats::RoadMapBuilder& builder, const char* dir_prefix) {
    cache = new libqeld::io::DataCache();
    if (cache->Construct() != libqeld::kErrNone) return false;
    dir = std::make_unique<harness::ScratchDir>(dir_prefix);
    const std::string path = dir->File("map.epa");
    if (!builder.Product().WriteFile(path)) return false;
    libqeld::products::File* file = nullptr;
    const libutils::VornString<> text(path.c_str());
    if (libqeld::products::File::Create(text, 1, &file) != libqeld::kErrNone) return false;
    map = dynamic_cast<libqeld::map::MapFile*>(file);
    if (map == nullptr) file->Release();
    return map != nullptr;
  }
  void Close() {
    if (map != nullptr) map->Release();
    map = nullptr;
    dir.reset();
    delete cache;
    cache = nullptr;
  }

  libqeld::io::DataCache* cache = nullptr;
  std::unique_ptr<harness::ScratchDir> dir;
  libqeld::map::MapFile* map = nullptr;
};

}  // namespace bench

#endif  // BENCH_MAP_ROAD_MAP_PRODUCT_H_
