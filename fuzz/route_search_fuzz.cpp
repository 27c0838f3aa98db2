// Fuzz target: the route search. The input's first byte picks a section of
// leaf 11 of the test kit's two-leaf road map (geometry, weights, maneuvers,
// navigation, ".erh" or ".hsc"; road_graph_parts.h) and the rest replaces
// that leaf's bytes; a second map borders it at its border node. Routes
// between node pairs (test mode) and between points run in every profile,
// with 32-bit weights and with 64-bit ones (every road kind avoided); each
// must end in a route or an error code, never a crash or a hang. Each
// search runs twice from an empty cache, with the search's plain steps and
// with its shortened ones (HNR::SetPlainSteps): both must give the same
// code, the same routes, settled and visited nodes and graph loads.
// Seeds: the leaf's valid sections, written by the test kit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/road_graph_parts.h"
#include "fuzz/road_map_common.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/nav/routing/hnr.h"
#include "libqeld/nav/routing/route_path.h"
#include "libqeld/nav/routing/solution.h"
#include "platform/android/log_capture.h"
#include "tools/testkit/nav/supplier_fakes.h"

namespace {

using libqeld::kErrNone;

class NoProducts : public libqeld::products::ListenerRegistryInterface {
 public:
  libqeld::ErrorType RegisterListener(libqeld::products::ListenerInterface*) override { return kErrNone; }
  libqeld::ErrorType UnregisterListener(libqeld::products::ListenerInterface*) override { return kErrNone; }
};

constexpr uint16_t kMapId = 6;
constexpr uint16_t kNeighbourId = 7;

// The neighbouring map: a node at the border node's position and a road.
std::vector<uint8_t> NeighbourBytes() {
  formats::RoadNetworkBuilder net("neighbour");
  net.DatasetCodes("BBB", "AAA");
  formats::RoadLeafBuilder& leaf = net.Leaf(10).Box(0, 0, 12, 12);
  leaf.Node(formats::NodeModel::At(1000, 100).Border());
  leaf.Node(1000, 600);
  leaf.Edge(formats::EdgeModel::InLeaf(0, 1));
  return net.Build().Product().Build();
}

libqeld::map::NodeId Node(uint16_t map, uint32_t leaf, uint32_t index) {
  libqeld::map::NodeId id;
  id.Set(index, leaf, map);
  return id;
}

// One search from an empty cache: its code, routes and counts as text.
std::string Search(const libqeld::map::NodeId& a, const libqeld::map::NodeId& b, bool nodes, int32_t profile,
                   uint8_t avoid, bool plain) {
  static const char* const kProfiles[] = {"Fastest", "Shortest", "Pedestrian"};
  libqeld::map::LeafGraphManager* manager = libqeld::map::LeafGraphManager::GetInstance();
  manager->ClearCache();
  libqeld::nav::routing::HNR::SetPlainSteps(plain);
  testkit::FakeItinerarySupplier itinerary;
  itinerary.Origin(100, 100).Destination(5000, 400).ProfileText(kProfiles[profile - 1]).AvoidFlags(avoid);
  itinerary.TestMode(nodes).Synchronous(true);
  libqeld::nav::routing::HNR job;
  const uint64_t loads = manager->GetGraphLoadCount();
  const uint32_t alternatives = 1;
  libqeld::ErrorType error = job.Construct();
  if (error == kErrNone) {
    error = nodes ? job.PrepareTest(&itinerary, &a, &b) : job.Prepare(&itinerary, nullptr, &alternatives);
  }
  if (error == kErrNone) error = job.Run();
  libqeld::nav::routing::HNR::SetPlainSteps(false);
  std::string text = std::to_string(static_cast<int>(error)) + " loads " +
                     std::to_string(manager->GetGraphLoadCount() - loads) + "\n";
  const libqeld::nav::routing::Solution* solution = job.GetSolution();
  for (uint32_t i = 0; error == kErrNone && solution != nullptr && i < solution->GetCount(); ++i) {
    const libqeld::nav::routing::RoutePath* path = solution->GetRoutePath(i);
    text += std::to_string(path->weight) + " " + std::to_string(path->avoidedWeight) + " " +
            std::to_string(path->settledNodes) + " " + std::to_string(path->visitedNodes) + ":";
    for (const libqeld::nav::routing::RouteSegment& segment : *path) {
      text += " " + std::to_string(segment.endNode.GetValue()) + "/" + std::to_string(segment.flags) + "/" +
              std::to_string(segment.time) + "/" + std::to_string(segment.distance);
    }
    text += "\n";
  }
  return text;
}

void Route(const libqeld::map::NodeId& a, const libqeld::map::NodeId& b, bool nodes) {
  for (int32_t profile = 1; profile <= 3; ++profile) {
    for (uint8_t avoid : {0, 7}) {
      const std::string plain = Search(a, b, nodes, profile, avoid, true);
      const std::string fast = Search(a, b, nodes, profile, avoid, false);
      if (plain != fast) {
        std::fprintf(stderr, "plain steps:\n%sshortened steps:\n%s", plain.c_str(), fast.c_str());
        std::abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::RoadMapInput input;
  static const bool started = input.Start("route_search_fuzz");
  static fuzz::RoadMapInput neighbour_input;
  static const bool neighbour_started = [] {
    if (!neighbour_input.StartFile("route_search_fuzz_neighbour")) return false;
    const std::vector<uint8_t> bytes = NeighbourBytes();
    return neighbour_input.Write(bytes.data(), bytes.size());
  }();
  static NoProducts registry;
  static libqeld::map::LeafGraphManager* manager = [] {
    libqeld::map::LeafGraphManager::InstallProductRegistry(&registry);
    libqeld::map::LeafGraphManager* created = libqeld::map::LeafGraphManager::GetInstance();
    return created != nullptr && created->Construct(8) == kErrNone ? created : nullptr;
  }();
  static const fuzz::GraphProduct product;
  if (!started || !neighbour_started || manager == nullptr || size == 0 || size > 0x10000) return 0;
  const fuzz::GraphSection section = static_cast<fuzz::GraphSection>(data[0] % fuzz::kGraphSectionCount);
  const std::vector<uint8_t> bytes = product.Build(section, data + 1, size - 1);
  if (!input.Write(bytes.data(), bytes.size())) return 0;
  platform::android::LogCapture quiet(false);
  libqeld::map::MapFile* map = new libqeld::map::MapFile(kMapId);
  libqeld::map::MapFile* neighbour = new libqeld::map::MapFile(kNeighbourId);
  if (map == nullptr || neighbour == nullptr) {
    if (map != nullptr) map->Release();
    if (neighbour != nullptr) neighbour->Release();
    return 0;
  }
  const bool neighbour_loaded = neighbour->Open(neighbour_input.Path(), libqeld::io::kFileModeReadBinary, 0) == kErrNone &&
                                manager->Load(neighbour) == kErrNone;
  if (map->Open(input.Path(), libqeld::io::kFileModeReadBinary, 0) == kErrNone && manager->Load(map) == kErrNone) {
    using formats::TwoLeafNodes;
    Route(Node(kMapId, 10, TwoLeafNodes::kP), Node(kMapId, 11, TwoLeafNodes::kT), true);
    Route(Node(kMapId, 11, TwoLeafNodes::kX), Node(kMapId, 10, TwoLeafNodes::kW), true);
    Route(Node(kMapId, 10, TwoLeafNodes::kQ), Node(kNeighbourId, 10, 1), true);
    Route(Node(kMapId, 10, TwoLeafNodes::kV), Node(kMapId, 10, TwoLeafNodes::kP), true);
    Route(Node(kMapId, 10, TwoLeafNodes::kP), Node(kMapId, 11, TwoLeafNodes::kT), false);
    manager->Unload(map);
  }
  if (neighbour_loaded) manager->Unload(neighbour);
  manager->ClearCache();
  map->Release();
  neighbour->Release();
  return 0;
}
