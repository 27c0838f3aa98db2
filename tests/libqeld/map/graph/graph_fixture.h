// Fixture of the road graph tests: three road maps written as scenarios by
// the test kit's network builder, opened, handed to a product-registry
// double, and the leaf graph manager singleton constructed on them.
//
// Map A (id 1), leaves 10 and 11, geometry level 0 everywhere:
//
//   leaf 10:  p(0) -e0- q(1) -e1- r(2) -e2 (one-way)-> s(3)
//             p -e3-> dead end;  q -e4 (toll F)-> w(5);  r -e5 (motorway)-> v(6)
//             u(4) -e6 (attribute mask 2)-> w;  w -e7 (ferry)-> v
//             s: border node, overlaps leaf 11
//   leaf 11:  t(0) -f0-> s (leaf 10, external);  t -f1-> x(1)
//
// Base weights: e0 base 250 factor 120, the rest base 100 factor 100.
// Maneuvers: e0 forward path {1, 2}, backward path {0}; f0 backward path
// {3}; q and s tainted.
//
// Hierarchy (all three variants alike):
//   p: level 1 two-way shortcut p-r (hops p->q, q->r) and level 2 one-way
//      shortcut p-t over p-r and r-t;
//   r: level 1 one-way cross-leaf shortcut r-t (hops r->s, s->t); t keeps
//      its record with direction 2;
//   w: level 1 one-way shortcut w-v (hop w->v);
//   x: two level-1 edges x->t equal in every key;
//   s: border (as in the geometry), a level 1 shortcut s->t of direction 2
//      (no hop list: not the carrying copy).
// Hop lists in reading order: leaf 10: p-r {0, 0}, p-t {0, 1}, r-t {0, 1},
// w-v {0}; leaf 11: the two equal x->t edges, no hops.
//
// Map B (id 2): leaf 10 with a border node at s's position; its dataset codes
// make it A's neighbour. Map C (id 3): no shared codes.
#ifndef TESTS_LIBQELD_MAP_GRAPH_GRAPH_FIXTURE_H_
#define TESTS_LIBQELD_MAP_GRAPH_GRAPH_FIXTURE_H_

#include <gtest/gtest.h>

#include <vector>

#include "libqeld/map/graph/leaf_graph.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/map_file.h"
#include "libqeld/products/listener_registry_interface.h"
#include "tests/libqeld/products/product_fixture.h"
#include "tools/testkit/road_network_builder.h"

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
  static constexpr uint32_t p = 0, q = 1, r = 2, s = 3, u = 4, w = 5, v = 6;
};
struct A11 {
  static constexpr uint32_t t = 0, x = 1;
};

class GraphFixture : public products::testing::ProductFixture {
 protected:
  static constexpr uint16_t kMapA = 1;
  static constexpr uint16_t kMapB = 2;
  static constexpr uint16_t kMapC = 3;

  // The scenario's map A; tests change it before SetUpMaps.
  static testkit::RoadNetworkBuilder MapA() {
    using testkit::EdgeModel;
    using testkit::HnrEdge;
    using testkit::NodeModel;
    testkit::RoadNetworkBuilder net("mapA");
    net.DatasetCodes("AAA", "BBB");
    testkit::RoadLeafBuilder& l10 = net.Leaf(10).Box(0, 0, 12, 12).Neighbour(11);
    l10.Node(100, 100);                                                // p
    l10.Node(400, 100);                                                // q
    l10.Node(700, 100);                                                // r
    l10.Node(NodeModel::At(1000, 100).Border().Overlaps({0}));         // s
    l10.Node(100, 400);                                                // u
    l10.Node(400, 400);                                                // w
    l10.Node(700, 400);                                                // v
    l10.Edge(EdgeModel::InLeaf(A10::p, A10::q)).Weights(250, 120).ForwardPath({1, 2}).BackwardPath({0});
    l10.Edge(EdgeModel::InLeaf(A10::q, A10::r));
    l10.Edge(EdgeModel::InLeaf(A10::r, A10::s).Direction('F'));
    l10.Edge(EdgeModel::Terminal(A10::p, 50, 50));
    EdgeModel toll = EdgeModel::InLeaf(A10::q, A10::w);
    toll.extra.direction2 = 'F';
    l10.Edge(toll);
    l10.Edge(EdgeModel::InLeaf(A10::r, A10::v).Code1(1));
    l10.Edge(EdgeModel::InLeaf(A10::u, A10::w).AttributeMask(2));
    l10.Edge(EdgeModel::InLeaf(A10::w, A10::v).Ferry());
    l10.Taint(A10::q).Taint(A10::s);

    testkit::RoadLeafBuilder& l11 = net.Leaf(11).Box(4096, 0, 12, 12).Neighbour(10);
    l11.Node(5000, 100);  // t
    l11.Node(5000, 400);  // x
    l11.Edge(EdgeModel::External(A11::t, -1, A10::s)).BackwardPath({3});
    l11.Edge(EdgeModel::InLeaf(A11::t, A11::x));

    for (testkit::HnrVariant variant : {testkit::kShortest, testkit::kFastest, testkit::kPedestrian}) {
      l10.Hnr(variant, A10::p).edges = {HnrEdge::InLeaf(A10::r, 1).Shortcut(1).Weight(350),
                                        HnrEdge::ToLeaf(1, A11::t, 2).Shortcut(2).Direction(1).Weight(900)};
      l10.Hnr(variant, A10::r).edges = {HnrEdge::ToLeaf(1, A11::t, 1).Shortcut(1).Direction(1).Weight(550)};
      l10.Hnr(variant, A10::w).edges = {HnrEdge::InLeaf(A10::v, 1).Shortcut(1).Direction(1).Weight(120)};
      l10.Hnr(variant, A10::s).border = true;
      l10.Hnr(variant, A10::s).edges = {HnrEdge::ToLeaf(1, A11::t, 1).Shortcut(1).Direction(2).Weight(80)};
      l10.Hops(variant, {{0, 0}, {0, 1}, {0, 1}, {0}});
      l11.Hnr(variant, A11::t).edges = {HnrEdge::ToLeaf(-1, A10::r, 1).Shortcut(1).Direction(2).Weight(550)};
      const HnrEdge twin = HnrEdge::InLeaf(A11::t, 1).Direction(1).Weight(300);
      l11.Hnr(variant, A11::x).edges = {twin, twin};
      l11.Hops(variant, {{}, {}});
    }
    return net;
  }

  static testkit::RoadNetworkBuilder MapB() {
    testkit::RoadNetworkBuilder net("mapB");
    net.DatasetCodes("BBB", "AAA");
    testkit::RoadLeafBuilder& leaf = net.Leaf(10).Box(0, 0, 12, 12);
    leaf.Node(testkit::NodeModel::At(1000, 100).Border());
    leaf.Node(1000, 600);
    leaf.Edge(testkit::EdgeModel::InLeaf(0, 1));
    return net;
  }

  static testkit::RoadNetworkBuilder MapC() {
    testkit::RoadNetworkBuilder net("mapC");
    net.DatasetCodes("CCC", "DDD");
    testkit::RoadLeafBuilder& leaf = net.Leaf(10).Box(0, 0, 12, 12);
    leaf.Node(100, 100);
    leaf.Node(300, 100);
    leaf.Edge(testkit::EdgeModel::InLeaf(0, 1));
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

  MapFile* Open(const testkit::RoadNetworkBuilder& net, uint16_t id) {
    testkit::RoadMapBuilder builder("");
    EXPECT_EQ(kErrNone, net.Build(&builder));
    products::File* file = CreateOk(Write(builder.Product()), id);
    MapFile* map = dynamic_cast<MapFile*>(file);
    EXPECT_NE(nullptr, map);
    if (map != nullptr) maps_.push_back(map);
    return map;
  }

  // Opens the maps, registers them and constructs the manager.
  void StartManager(const testkit::RoadNetworkBuilder& a, uint32_t capacity = LeafGraphManager::kDefaultCapacity) {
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
    for (LeafGraph::EdgeNode* at = first; at != end; at = at->next) edges.push_back(&at->element);
    return edges;
  }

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
