// Fuzz target: the road graph. The input's first byte picks a section of
// leaf 11 of the test kit's two-leaf road map (geometry, weights, maneuvers,
// navigation, ".erh" or ".hsc"; see road_graph_parts.h; its low seven bits)
// and the rest replaces that leaf's bytes. The map is opened and handed to
// the leaf graph manager; then both leaves' graphs are loaded with flags 15,
// the graph and smart edge iterators walk every node, and every shortcut is
// unpacked. With the first byte's high bit set (the instructions mode) the
// route instructions factory runs instead over a route that walks the
// fuzzed leaf from its first node (the first edge at each node that leads
// to a node not yet on the route), so its lanes, navigation paths, fork and
// plural junction kinds come from the fuzzed bytes. A fuzzed ".erh" leaf is
// also built both ways, the plain way (SetPlainBuild) and the fast one, which
// must give the same error code, error lines and graph.
// Seeds: the leaf's valid sections in both modes, written by the test kit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/road_graph_parts.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/memory/memory_manager.h"
#include "osal/osal_thread.h"
#include "fuzz/road_map_common.h"
#include "libqeld/map/graph/edge_iterator.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/graph/shortcut_hop_iterator.h"
#include "libqeld/map/graph/smart_edge_iterator.h"
#include "libqeld/nav/routing/route_instructions_factory.h"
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

// Whether two graphs of one leaf hold the same node records and groups:
// every edge's values, level index and twin.
bool SameGraph(const graph::LeafGraph& a, const graph::LeafGraph& b) {
  if (a.GetNodeCount() != b.GetNodeCount() || a.GetLoadedSets() != b.GetLoadedSets() ||
      a.GetBaseEdgeCount() != b.GetBaseEdgeCount() || a.GetHopCount() != b.GetHopCount()) {
    return false;
  }
  for (uint32_t h = 0; h < a.GetHopCount(); ++h) {
    if (a.GetHop(h) != b.GetHop(h)) return false;
  }
  for (uint32_t n = 0; n < a.GetNodeCount(); ++n) {
    libqeld::map::NodeId node;
    node.Set(n, a.GetLeafId(), a.GetMapId());
    const graph::LeafGraph::Node* x = a.FindNodeRecord(node);
    const graph::LeafGraph::Node* y = b.FindNodeRecord(node);
    if (x->edgeCount != y->edgeCount || x->maxLevel != y->maxLevel || x->flags != y->flags) return false;
    if (x->edgeCount == 0) continue;
    const graph::LeafGraph::EdgeNode* i = x->firstEdge;
    const graph::LeafGraph::EdgeNode* j = y->firstEdge;
    for (uint32_t k = 0; k < x->edgeCount; ++k, i = i->next, j = j->next) {
      if (!i->element.SameValues(j->element) || (i == x->firstHnrEdge) != (j == y->firstHnrEdge) ||
          (i == x->topEdge) != (j == y->topEdge) || (i->element.twin == nullptr) != (j->element.twin == nullptr)) {
        return false;
      }
      if (i->element.GetLevel() != 0 && i->element.data != j->element.data) return false;
      if (i->element.twin != nullptr && !i->element.twin->SameValues(*j->element.twin)) return false;
    }
  }
  return true;
}

// The fuzzed leaf's graph with the hierarchy edges and hops built the plain
// way and the fast way: the same error code, the same error lines and the
// same graph, or the fuzzer stops.
void CompareBuilds(libqeld::map::LeafGraphManager* manager) {
  libqeld::ErrorType codes[2] = {};
  std::string lines[2];
  graph::LeafGraph* graphs[2] = {};
  for (int plain = 0; plain < 2; ++plain) {
    graph::LeafGraph::SetPlainBuild(plain != 0);
    platform::android::LogCapture capture(false);
    codes[plain] =
        manager->CreateGraph(fuzz::kGraphFuzzedLeaf, kMapId, graph::Profile::kFastest, 7, &graphs[plain]);
    // Placing a duplicated edge asserts once per comparison, and the two
    // ways compare differently often: those lines are left out.
    for (const platform::android::LogRecord& record : capture.Records()) {
      if (record.text.find("Assert failed") == std::string::npos) lines[plain] += record.text;
    }
  }
  graph::LeafGraph::SetPlainBuild(false);
  const bool same = codes[0] == codes[1] && lines[0] == lines[1] &&
                    (codes[0] != kErrNone || SameGraph(*graphs[0], *graphs[1]));
  for (graph::LeafGraph* built : graphs) {
    if (built != nullptr) built->Release();
  }
  if (!same) __builtin_trap();
}

constexpr uint32_t kRouteSegments = 12;

// The index of the edge at `node` whose target is `to` (255: none).
uint8_t EdgeNumberTo(const libqeld::map::NodeId& node, const libqeld::map::NodeId& to) {
  graph::EdgeIterator edges;
  if (edges.Prepare(node, graph::Profile::kFastest, 15) != kErrNone || edges.Begin(0) != kErrNone) return 255;
  for (uint32_t i = 0; i < kEdgeBudget && i < 255 && edges.HasNext(); ++i) {
    const graph::Edge* edge = nullptr;
    edges.Next(&edge);
    if (edge != nullptr && edge->target.GetValue() == to.GetValue()) return static_cast<uint8_t>(i);
  }
  return 255;
}

// The walk through the fuzzed leaf, then the factory over it.
void RunInstructions(libqeld::nav::routing::RouteInstructionsFactory* factory) {
  namespace routing = libqeld::nav::routing;
  routing::RoutePath route;
  if (route.Construct() != kErrNone) return;
  route.profile = routing::RoutePath::kProfileFastest;
  libqeld::map::NodeId at;
  at.Set(0, fuzz::kGraphFuzzedLeaf, kMapId);
  route.startNode = at;
  std::vector<uint64_t> visited = {at.GetValue()};
  for (uint32_t k = 0; k < kRouteSegments; ++k) {
    graph::EdgeIterator edges;
    if (edges.Prepare(at, graph::Profile::kFastest, 15) != kErrNone || edges.Begin(0) != kErrNone) break;
    const graph::Edge* chosen = nullptr;
    uint8_t start = 0;
    for (uint32_t i = 0; i < kEdgeBudget && i < 255 && edges.HasNext() && chosen == nullptr; ++i) {
      const graph::Edge* edge = nullptr;
      edges.Next(&edge);
      if (edge == nullptr || !edge->target.IsValid()) continue;
      bool seen = false;
      for (uint64_t v : visited) seen = seen || v == edge->target.GetValue();
      if (seen) continue;
      chosen = edge;
      start = static_cast<uint8_t>(i);
    }
    if (chosen == nullptr) break;
    const libqeld::map::NodeId next = chosen->target;
    routing::RouteSegment segment;
    segment.endNode = next;
    segment.SetStartEdgeNumber(start);
    segment.SetEndEdgeNumber(EdgeNumberTo(next, at));
    segment.SetFlag(routing::RouteSegment::kAgainstEdge, chosen->IsReversed());
    if (route.PushBack(segment) != kErrNone) break;
    visited.push_back(next.GetValue());
    at = next;
  }
  if (route.Count() == 0) return;
  if (factory->Prepare(&route) == kErrNone) factory->Run();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::RoadMapInput input;
  // The instructions factory's junctions read street names: the names
  // dictionaries need more engine memory than the graph alone.
  static const bool started = [] {
    OsalThreadRegistryCreate();
    if (libqeld::memory::MemoryManager::GetInstance()->Construct(256, 1024) != kErrNone) return false;
    libqeld::io::DataCache* cache = new libqeld::io::DataCache();
    return cache != nullptr && cache->Construct() == kErrNone && input.StartFile("road_graph_fuzz");
  }();
  static NoProducts registry;
  static libqeld::map::LeafGraphManager* manager = [] {
    libqeld::map::LeafGraphManager::InstallProductRegistry(&registry);
    libqeld::map::LeafGraphManager* created = libqeld::map::LeafGraphManager::GetInstance();
    return created != nullptr && created->Construct(8) == kErrNone ? created : nullptr;
  }();
  static const fuzz::GraphProduct product;
  if (!started || manager == nullptr || size == 0 || size > 0x10000) return 0;
  static libqeld::nav::routing::RouteInstructionsFactory* factory = [] {
    auto* created = new libqeld::nav::routing::RouteInstructionsFactory();
    return created->Construct() == kErrNone ? created : nullptr;
  }();
  const bool instructions = (data[0] & fuzz::kGraphInstructionsMode) != 0;
  const fuzz::GraphSection section =
      static_cast<fuzz::GraphSection>((data[0] & ~fuzz::kGraphInstructionsMode) % fuzz::kGraphSectionCount);
  const std::vector<uint8_t> bytes = product.Build(section, data + 1, size - 1, instructions);
  if (!input.Write(bytes.data(), bytes.size())) return 0;
  platform::android::LogCapture quiet(true);
  libqeld::map::MapFile* map = new libqeld::map::MapFile(kMapId);
  if (map == nullptr) return 0;
  if (map->Open(input.Path(), libqeld::io::kFileModeReadBinary, 0) == kErrNone && manager->Load(map) == kErrNone) {
    if (instructions && factory != nullptr) RunInstructions(factory);
    if (!instructions && section == fuzz::kGraphErh) CompareBuilds(manager);
    for (uint32_t leaf : {fuzz::kGraphFirstLeaf, fuzz::kGraphFuzzedLeaf}) {
      if (instructions) break;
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
