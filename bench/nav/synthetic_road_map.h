// A synthetic road network of the map generator written as a product to a
// scratch directory, opened and loaded into the leaf graph manager for the
// routing benchmarks (the data cache made first). Open once in the
// benchmark's make-data step, Close in its free-data step.
#ifndef BENCH_NAV_SYNTHETIC_ROAD_MAP_H_
#define BENCH_NAV_SYNTHETIC_ROAD_MAP_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/bench_main.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/map_file.h"
#include "libqeld/products/file.h"
#include "tools/roadmapgen/hierarchy.h"
#include "tools/roadmapgen/pipeline.h"
#include "tools/roadmapgen/synthetic.h"
#include "tools/harness/scratch_dir.h"

namespace bench {

class SyntheticRoadMap {
 public:
  static constexpr uint16_t kMapId = 1;

  // Synthetic(nodes, seed) as product "roads.epa" in a scratch directory
  // named with `prefix` (with the highway hierarchy built with `hierarchy`
  // when given), in leaves of at most `leaf_nodes` nodes (0: the size the
  // map generator chooses, CacheFittingLeafNodes); false (with a line on
  // stderr) on any failure.
  bool Open(uint32_t nodes, uint32_t seed, const char* prefix,
            const roadmapgen::HierarchyOptions* hierarchy = nullptr, uint32_t leaf_nodes = 0) {
    return OpenNetwork(roadmapgen::Synthetic(nodes, seed), prefix, hierarchy, leaf_nodes);
  }

  // The same with a network of the caller's.
  bool OpenNetwork(const roadmapgen::Network& roads, const char* prefix,
                   const roadmapgen::HierarchyOptions* hierarchy = nullptr, uint32_t leaf_nodes = 0) {
    return MakeOrOpen(roads, prefix, hierarchy, leaf_nodes, std::string(), std::string());
  }

  // As OpenNetwork, with the product kept at `kept` for later runs (large
  // hierarchies take many minutes to build): when `kept` exists and the
  // file `kept`.key beside it holds `key` (which must name everything the
  // product is made from), the product is opened from there and only the
  // placement is made again (it depends on the network and leaf size
  // alone); otherwise it is made, written to `kept` and `kept`.key (key
  // line, then the hierarchy report). The key does not cover the
  // generator's code: remove a kept product after changing the generator.
  bool OpenKept(const roadmapgen::Network& roads, const char* prefix, const roadmapgen::HierarchyOptions* hierarchy,
                uint32_t leaf_nodes, const std::string& kept, const std::string& key) {
    return MakeOrOpen(roads, prefix, hierarchy, leaf_nodes, kept, key);
  }

  // The leaf graph manager started again with a cache of `capacity`
  // graphs over the same map (the cached graphs go).
  bool RestartManager(uint32_t capacity) {
    libqeld::map::LeafGraphManager::DestroyInstance();
    manager = libqeld::map::LeafGraphManager::GetInstance();
    if (manager == nullptr || manager->Construct(capacity) != libqeld::kErrNone ||
        manager->Load(map) != libqeld::kErrNone) {
      std::fprintf(stderr, "cannot start the leaf graph manager\n");
      return false;
    }
    return true;
  }

  void Close() {
    libqeld::map::LeafGraphManager::DestroyInstance();
    if (map != nullptr) map->Release();
    map = nullptr;
    delete cache;
    cache = nullptr;
    dir.reset();
  }

  // The engine node of model node `node`.
  libqeld::map::NodeId EngineNode(uint32_t node) const {
    libqeld::map::NodeId id;
    id.Set(placement.node_index[node], placement.node_leaf[node], kMapId);
    return id;
  }

  libqeld::io::DataCache* cache = nullptr;
  std::unique_ptr<harness::ScratchDir> dir;
  libqeld::map::MapFile* map = nullptr;
  libqeld::map::LeafGraphManager* manager = nullptr;
  roadmapgen::Network network;
  roadmapgen::Placement placement;
  // The hierarchy's "level L: N nodes, M edges" lines of every profile
  // (shortest, fastest, pedestrian); empty without a hierarchy.
  std::string hierarchy_report;

 private:
  // Empty `kept`: made in a scratch directory, not kept.
  bool MakeOrOpen(const roadmapgen::Network& roads, const char* prefix, const roadmapgen::HierarchyOptions* hierarchy,
                  uint32_t leaf_nodes, const std::string& kept, const std::string& key) {
    network = roads;
    cache = new libqeld::io::DataCache();
    if (cache->Construct() != libqeld::kErrNone) return false;
    dir = std::make_unique<harness::ScratchDir>(prefix);
    const std::string path = kept.empty() ? dir->File("roads.epa") : kept;
    roadmapgen::AssemblyOptions options;
    options.hierarchy = hierarchy;
    options.max_leaf_nodes = leaf_nodes != 0 ? leaf_nodes : roadmapgen::CacheFittingLeafNodes(network, options);
    std::string kept_key;
    if (!kept.empty() && ReadKey(kept + ".key", &kept_key, &hierarchy_report) && kept_key == key) {
      std::printf("product kept at %s\n", kept.c_str());
      if (roadmapgen::Place(network, options, &placement) != libqeld::kErrNone) {
        std::fprintf(stderr, "cannot place the network\n");
        return false;
      }
    } else {
      formats::RoadMapBuilder builder("");
      if (roadmapgen::Assemble(network, options, &builder, &placement, nullptr, &hierarchy_report) !=
              libqeld::kErrNone ||
          !bench::WriteFile(path, builder.Product().Build())) {
        std::fprintf(stderr, "cannot write the network\n");
        return false;
      }
      if (!kept.empty()) {
        const std::string text = key + "\n" + hierarchy_report;
        if (!bench::WriteFile(kept + ".key", std::vector<uint8_t>(text.begin(), text.end()))) {
          std::fprintf(stderr, "cannot write %s.key\n", kept.c_str());
          return false;
        }
      }
    }
    libqeld::products::File* file = nullptr;
    if (libqeld::products::File::Create(libutils::VornString<>(path.c_str()), kMapId, &file) != libqeld::kErrNone) {
      return false;
    }
    map = static_cast<libqeld::map::MapFile*>(file);
    libqeld::map::LeafGraphManager::InstallProductRegistry(&registry);
    manager = libqeld::map::LeafGraphManager::GetInstance();
    if (manager == nullptr ||
        manager->Construct(libqeld::map::LeafGraphManager::kDefaultCapacity) != libqeld::kErrNone ||
        manager->Load(map) != libqeld::kErrNone) {
      std::fprintf(stderr, "cannot start the leaf graph manager\n");
      return false;
    }
    return true;
  }

  // The key line and the rest of the file at `path`; false when unreadable.
  static bool ReadKey(const std::string& path, std::string* key, std::string* rest) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::string text;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, got);
    std::fclose(file);
    const size_t line_end = text.find('\n');
    if (line_end == std::string::npos) return false;
    *key = text.substr(0, line_end);
    *rest = text.substr(line_end + 1);
    return true;
  }

  class NoProducts : public libqeld::products::ListenerRegistryInterface {
   public:
    libqeld::ErrorType RegisterListener(libqeld::products::ListenerInterface*) override { return libqeld::kErrNone; }
    libqeld::ErrorType UnregisterListener(libqeld::products::ListenerInterface*) override { return libqeld::kErrNone; }
  };
  NoProducts registry;
};

}  // namespace bench

#endif  // BENCH_NAV_SYNTHETIC_ROAD_MAP_H_
