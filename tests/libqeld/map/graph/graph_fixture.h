// Fixture of the road graph tests: three road maps written as scenarios by
// the test kit's network builder, opened, handed to a product-registry
// double, and the leaf graph manager singleton constructed on them.
//
// Map A (id 1): the test kit's TwoLeafNetwork (see road_network_builder.h).
//
// Map B (id 2): leaf 10 with a border node at s's position; its dataset codes
// make it A's neighbour. Map C (id 3): no shared codes.
#ifndef TESTS_LIBQELD_MAP_GRAPH_GRAPH_FIXTURE_H_
#define TESTS_LIBQELD_MAP_GRAPH_GRAPH_FIXTURE_H_

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "libqeld/map/graph/leaf_graph.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/map_file.h"
#include "libqeld/products/listener_registry_interface.h"
#include "tests/libqeld/products/product_fixture.h"
#include "tools/formats/road_network_builder.h"

namespace libqeld {
namespace map {
namespace graph {
namespace testing {

// Replays Load to a listener that registers, as the product registry does.
class ProductRegistryDouble : public products::ListenerRegistryInterface {
 public:
  ErrorType RegisterListener(products::ListenerInterface* listener) override {
    listeners_.push_back(listener);
    for (products::File* file : files_) {
      const ErrorType error = listener->Load(file);
      if (error != kErrNone) return error;
    }
    return kErrNone;
  }
  ErrorType UnregisterListener(products::ListenerInterface* listener) override {
    for (size_t i = 0; i < listeners_.size(); ++i) {
      if (listeners_[i] == listener) {
        listeners_.erase(listeners_.begin() + static_cast<long>(i));
        return kErrNone;
      }
    }
    return kErrNotFound;
  }
  void Add(products::File* file) {
    files_.push_back(file);
    for (products::ListenerInterface* listener : listeners_) listener->Load(file);
  }
  ErrorType Remove(products::File* file) {
    ErrorType result = kErrNone;
    for (products::ListenerInterface* listener : listeners_) {
      const ErrorType error = listener->Unload(file);
      if (error != kErrNone) result = error;
    }
    for (size_t i = 0; i < files_.size(); ++i) {
      if (files_[i] == file) files_.erase(files_.begin() + static_cast<long>(i));
    }
    return result;
  }

 private:
  std::vector<products::ListenerInterface*> listeners_;
  std::vector<products::File*> files_;
};

// Node indices of the scenario.
struct A10 {
  static constexpr uint32_t p = formats::TwoLeafNodes::kP, q = formats::TwoLeafNodes::kQ,
                            r = formats::TwoLeafNodes::kR, s = formats::TwoLeafNodes::kS,
                            u = formats::TwoLeafNodes::kU, w = formats::TwoLeafNodes::kW,
                            v = formats::TwoLeafNodes::kV;
};
struct A11 {
  static constexpr uint32_t t = formats::TwoLeafNodes::kT, x = formats::TwoLeafNodes::kX;
};

class GraphFixture : public products::testing::ProductFixture {
 protected:
  // The data cache's pages are the memory manager's: their size decides
  // where the readers' streams cross from one cached page to the next.
  explicit GraphFixture(uint32_t page_size = kDefaultPageSize) : ProductFixture(kDefaultMegabytes, page_size) {}

  static constexpr uint16_t kMapA = 1;
  static constexpr uint16_t kMapB = 2;
  static constexpr uint16_t kMapC = 3;

  // The scenario's map A (the test kit's two-leaf network); tests change
  // it before StartManager.
  static formats::RoadNetworkBuilder MapA() { return formats::TwoLeafNetwork("mapA"); }

  static formats::RoadNetworkBuilder MapB() {
    formats::RoadNetworkBuilder net("mapB");
    net.DatasetCodes("BBB", "AAA");
    formats::RoadLeafBuilder& leaf = net.Leaf(10).Box(0, 0, 12, 12);
    leaf.Node(formats::NodeModel::At(1000, 100).Border());
    leaf.Node(1000, 600);
    leaf.Edge(formats::EdgeModel::InLeaf(0, 1));
    return net;
  }

  static formats::RoadNetworkBuilder MapC() {
    formats::RoadNetworkBuilder net("mapC");
    net.DatasetCodes("CCC", "DDD");
    formats::RoadLeafBuilder& leaf = net.Leaf(10).Box(0, 0, 12, 12);
    leaf.Node(100, 100);
    leaf.Node(300, 100);
    leaf.Edge(formats::EdgeModel::InLeaf(0, 1));
    return net;
  }

  void SetUp() override {
    ProductFixture::SetUp();
    if (HasFatalFailure()) return;
    LeafGraphManager::DestroyInstance();
  }

  void TearDown() override {
    StopManager();
    ProductFixture::TearDown();
  }

  // Destroys the manager and closes the maps (a test may start again).
  void StopManager() {
    LeafGraphManager::DestroyInstance();
    LeafGraphManager::InstallProductRegistry(nullptr);
    for (MapFile* map : maps_) map->Release();
    maps_.clear();
    registry_ = ProductRegistryDouble();
    manager_ = nullptr;
  }

  MapFile* Open(const formats::RoadNetworkBuilder& net, uint16_t id) {
    formats::RoadMapBuilder builder("");
    EXPECT_EQ(kErrNone, net.Build(&builder));
    if (id == kMapA && tweakA_) tweakA_(&builder);
    products::File* file = CreateOk(Write(builder.Product()), id);
    MapFile* map = dynamic_cast<MapFile*>(file);
    EXPECT_NE(nullptr, map);
    if (map != nullptr) maps_.push_back(map);
    return map;
  }

  // Opens the maps, registers them and constructs the manager.
  void StartManager(const formats::RoadNetworkBuilder& a, uint32_t capacity = LeafGraphManager::kDefaultCapacity) {
    mapA_ = Open(a, kMapA);
    mapB_ = Open(MapB(), kMapB);
    mapC_ = Open(MapC(), kMapC);
    ASSERT_NE(nullptr, mapA_);
    ASSERT_NE(nullptr, mapB_);
    ASSERT_NE(nullptr, mapC_);
    for (MapFile* map : maps_) registry_.Add(map);
    LeafGraphManager::InstallProductRegistry(&registry_);
    manager_ = LeafGraphManager::GetInstance();
    ASSERT_NE(nullptr, manager_);
    ASSERT_EQ(kErrNone, manager_->Construct(capacity));
  }
  void StartManager() { StartManager(MapA()); }

  static NodeId Node(uint16_t map, uint32_t leaf, uint32_t index) {
    NodeId id;
    id.Set(index, leaf, map);
    return id;
  }

  // The graph from the manager (a reference the test releases).
  LeafGraph* Graph(uint16_t map, uint32_t leaf, Profile profile, uint8_t flags) {
    LeafGraph* graph = nullptr;
    EXPECT_EQ(kErrNone, manager_->GetGraph(leaf, map, profile, flags, &graph));
    return graph;
  }

  // The group of a node as a list of edge pointers.
  static std::vector<const Edge*> Group(const LeafGraph& graph, const NodeId& node) {
    std::vector<const Edge*> edges;
    LeafGraph::EdgeNode* first = nullptr;
    LeafGraph::EdgeNode* end = nullptr;
    EXPECT_EQ(kErrNone, graph.GetNodeEdgeGroup(node, &first));
    EXPECT_EQ(kErrNone, graph.GetNodeEdgeGroupEnd(node, &end));
    // The iterators' bounds from the node's record: the same group.
    LeafGraph::Node record;
    EXPECT_EQ(kErrNone, graph.GetNodeRecord(node, &record));
    EXPECT_EQ(first, graph.GroupBegin(record));
    EXPECT_EQ(end, graph.GroupEnd(record));
    for (LeafGraph::EdgeNode* at = first; at != end; at = at->next) edges.push_back(&at->element);
    return edges;
  }

  // Changes map A's entries after the network is written (hostile cases).
  std::function<void(formats::RoadMapBuilder*)> tweakA_;
  ProductRegistryDouble registry_;
  std::vector<MapFile*> maps_;
  MapFile* mapA_ = nullptr;
  MapFile* mapB_ = nullptr;
  MapFile* mapC_ = nullptr;
  LeafGraphManager* manager_ = nullptr;
};

}  // namespace testing
}  // namespace graph
}  // namespace map
}  // namespace libqeld

#endif  // TESTS_LIBQELD_MAP_GRAPH_GRAPH_FIXTURE_H_
