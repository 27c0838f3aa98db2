// Fuzz target: the road graph. The input's first byte picks a section of
// leaf 11 of the test kit's two-leaf road map (geometry, weights, maneuvers,
// navigation, ".erh" or ".hsc"; see road_graph_parts.h) and the rest
// replaces that leaf's bytes. The map is opened and handed to the leaf graph
// manager; then both leaves' graphs are loaded with flags 15, the graph and
// smart edge iterators walk every node, and every shortcut is unpacked.
// Seeds: the leaf's valid sections, written by the test kit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/road_graph_parts.h"
#include "fuzz/road_map_common.h"
#include "libqeld/map/graph/edge_iterator.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/graph/shortcut_hop_iterator.h"
#include "libqeld/map/graph/smart_edge_iterator.h"
#include "platform/android/log_capture.h"

namespace {

using libqeld::kErrNone;
namespace graph = libqeld::map::graph;

// The product registry the manager signs up with: nothing to replay.
class NoProducts : public libqeld::products::ListenerRegistryInterface {
 public:
  libqeld::ErrorType RegisterListener(libqeld::products::ListenerInterface*) override { return kErrNone; }
  libqeld::ErrorType UnregisterListener(libqeld::products::ListenerInterface*) override { return kErrNone; }
};

constexpr uint16_t kMapId = 6;
constexpr uint32_t kNodeBudget = 64;
constexpr uint32_t kEdgeBudget = 256;

void WalkNode(const libqeld::map::NodeId& node) {
  graph::EdgeIterator plain;
  if (plain.Prepare(node, graph::Profile::kFastest, 15) == kErrNone && plain.Begin(0) == kErrNone) {
    for (uint32_t i = 0; i < kEdgeBudget && plain.HasNext(); ++i) {
      const graph::Edge* edge = nullptr;
      plain.Next(&edge);
      uint16_t index = 0;
      bool tainted = false;
      if (i < 4) plain.GetInfoFromEdgeTarget(edge, &index, &tainted);
    }
  }
  graph::SmartEdgeIterator smart;
  if (smart.Construct() != kErrNone || smart.Prepare(node, graph::Profile::kFastest, 15, true) != kErrNone ||
      smart.Begin(0) != kErrNone) {
    return;
  }
  for (uint32_t i = 0; i < kEdgeBudget && smart.HasMoreHandles(); ++i) {
    const graph::Edge* edge = nullptr;
    smart.Next(&edge);
    uint16_t count = 0;
    smart.LevelIndexOfEdge(edge, &count);
  }
  // Every shortcut leaving the node, unpacked.
  for (uint8_t level = 1; level < 16; ++level) {
    graph::EdgeIterator shortcuts;
    if (shortcuts.Prepare(node, graph::Profile::kFastest, 15) != kErrNone || shortcuts.Begin(level) != kErrNone) {
      return;
    }
    for (uint16_t position = 0; position < kEdgeBudget && shortcuts.HasNext(); ++position) {
      const graph::Edge* edge = nullptr;
      shortcuts.Next(&edge);
      if (edge->GetLevel() != level || edge->GetShortcutLevel() == 0) continue;
      graph::ShortcutHopIterator hops;
      if (hops.Prepare(node, position, level, static_cast<uint8_t>(edge->GetShortcutLevel()),
                       graph::Profile::kFastest) != kErrNone ||
          hops.Begin() != kErrNone) {
        continue;
      }
      for (uint32_t h = 0; h < kEdgeBudget && hops.HasNext(); ++h) {
        const graph::Edge* hop = nullptr;
        uint16_t value = 0;
        if (hops.Next(&hop, &value) != kErrNone) break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::RoadMapInput input;
  static const bool started = input.Start("road_graph_fuzz");
  static NoProducts registry;
  static libqeld::map::LeafGraphManager* manager = [] {
    libqeld::map::LeafGraphManager::InstallProductRegistry(&registry);
    libqeld::map::LeafGraphManager* created = libqeld::map::LeafGraphManager::GetInstance();
    return created != nullptr && created->Construct(8) == kErrNone ? created : nullptr;
  }();
  static const fuzz::GraphProduct product;
  if (!started || manager == nullptr || size == 0 || size > 0x10000) return 0;
  const fuzz::GraphSection section = static_cast<fuzz::GraphSection>(data[0] % fuzz::kGraphSectionCount);
  const std::vector<uint8_t> bytes = product.Build(section, data + 1, size - 1);
  if (!input.Write(bytes.data(), bytes.size())) return 0;
  platform::android::LogCapture quiet(false);
  libqeld::map::MapFile* map = new libqeld::map::MapFile(kMapId);
  if (map == nullptr) return 0;
  if (map->Open(input.Path(), libqeld::io::kFileModeReadBinary, 0) == kErrNone && manager->Load(map) == kErrNone) {
    for (uint32_t leaf : {fuzz::kGraphFirstLeaf, fuzz::kGraphFuzzedLeaf}) {
      graph::LeafGraph* leaf_graph = nullptr;
      if (manager->GetGraph(leaf, kMapId, graph::Profile::kFastest, 15, &leaf_graph) != kErrNone) continue;
      const uint32_t nodes = leaf_graph->GetNodeCount();
      leaf_graph->Release();
      for (uint32_t index = 0; index < nodes && index < kNodeBudget; ++index) {
        libqeld::map::NodeId node;
        node.Set(index, leaf, kMapId);
        WalkNode(node);
      }
    }
    manager->Unload(map);
  }
  map->Release();
  return 0;
}
