// Fixture of the route search tests: road maps assembled by the map
// generator from synthetic network models (or written by the test kit's
// network builder), opened through the product factory, registered with
// the leaf graph manager, and an HNR job with an itinerary double.
#ifndef TESTS_LIBQELD_NAV_ROUTING_SEARCH_SEARCH_FIXTURE_H_
#define TESTS_LIBQELD_NAV_ROUTING_SEARCH_SEARCH_FIXTURE_H_

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/map_file.h"
#include "libqeld/nav/routing/hnr.h"
#include "tests/libqeld/map/graph/graph_fixture.h"
#include "tests/libqeld/products/product_fixture.h"
#include "tools/roadmapgen/hierarchy.h"
#include "tools/roadmapgen/pipeline.h"
#include "tools/roadmapgen/reference_route.h"
#include "tools/roadmapgen/synthetic.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {

class Itinerary : public ItinerarySupplierInterface {
 public:
  ErrorType GetOrigin(SupplierPosition* out) override {
    *out = origin;
    return kErrNone;
  }
  ErrorType GetDestination(SupplierPosition* out) override {
    *out = destination;
    return kErrNone;
  }
  ErrorType GetProfile(int32_t* out) override {
    *out = profile;
    return kErrNone;
  }
  ErrorType GetAvoidFlags(uint8_t* out) override {
    *out = avoid;
    return kErrNone;
  }
  bool IsTestMode() override { return test_mode; }
  bool IsSynchronous() override { return true; }

  SupplierPosition origin;
  SupplierPosition destination;
  int32_t profile = 1;
  uint8_t avoid = 0;
  bool test_mode = false;
};

// The job with its protected state reachable.
class TestHnr : public HNR {
 public:
  using Routing::alternatives_;
};

class SearchFixture : public products::testing::ProductFixture {
 protected:
  explicit SearchFixture(uint32_t megabytes = kDefaultMegabytes) : ProductFixture(megabytes) {}

  void SetUp() override {
    ProductFixture::SetUp();
    if (HasFatalFailure()) return;
    map::LeafGraphManager::DestroyInstance();
  }
  void TearDown() override {
    Stop();
    // Route paths made the instruction icon table in this test's memory.
    DestroyValidInstructionsMap();
    ProductFixture::TearDown();
  }
  void Stop() {
    map::LeafGraphManager::DestroyInstance();
    map::LeafGraphManager::InstallProductRegistry(nullptr);
    for (map::MapFile* m : maps_) m->Release();
    maps_.clear();
    registry_ = map::graph::testing::ProductRegistryDouble();
  }

  // Assembles the model (leaves of at most `leaf_nodes` nodes; with the
  // highway hierarchy built with `hierarchy` when given) and opens it under
  // `id`.
  void AddModel(const roadmapgen::Network& network, uint16_t id, uint32_t leaf_nodes = 64,
                const roadmapgen::HierarchyOptions* hierarchy = nullptr) {
    roadmapgen::AssemblyOptions options;
    options.name = "roads" + std::to_string(id);
    options.max_leaf_nodes = leaf_nodes;
    options.hierarchy = hierarchy;
    formats::RoadMapBuilder builder("");
    roadmapgen::Placement placement;
    ASSERT_EQ(kErrNone, roadmapgen::Assemble(network, options, &builder, &placement));
    placements_.push_back(placement);
    Open(builder, id);
  }
  // A synthetic network of `nodes` nodes with its hierarchy (seed 7) as map
  // 1, or (`two_maps`) a bordering pair as maps 1 and 2 (`east` unused
  // otherwise); the networks in map order.
  std::vector<const roadmapgen::Network*> AddHierarchyNetworks(uint32_t nodes, uint32_t leaf_nodes,
                                                               uint32_t min_top_nodes, bool two_maps,
                                                               roadmapgen::Network* west,
                                                               roadmapgen::Network* east,
                                                               uint32_t max_region_widened = 0) {
    roadmapgen::HierarchyOptions options;
    options.min_top_nodes = min_top_nodes;
    if (max_region_widened != 0) options.max_region_widened = max_region_widened;
    if (two_maps) {
      roadmapgen::SyntheticPair(nodes, 4, west, east);
      AddModel(*west, 1, leaf_nodes, &options);
      AddModel(*east, 2, leaf_nodes, &options);
      return {west, east};
    }
    *west = roadmapgen::Synthetic(nodes, 7);
    AddModel(*west, 1, leaf_nodes, &options);
    return {west};
  }

  // A product the map generator wrote (in leaves of the size it chooses) for
  // `network`.
  void AddProductFile(const roadmapgen::Network& network, const std::string& path, uint16_t id) {
    roadmapgen::AssemblyOptions options;
    options.max_leaf_nodes = roadmapgen::CacheFittingLeafNodes(network, options);
    roadmapgen::Placement placement;
    ASSERT_EQ(kErrNone, roadmapgen::Place(network, options, &placement));
    placements_.push_back(placement);
    products::File* file = CreateOk(path, id);
    map::MapFile* m = dynamic_cast<map::MapFile*>(file);
    ASSERT_NE(nullptr, m);
    maps_.push_back(m);
  }
  void Open(const formats::RoadMapBuilder& builder, uint16_t id) {
    products::File* file = CreateOk(Write(builder.Product(), "map" + std::to_string(id) + ".epa"), id);
    map::MapFile* m = dynamic_cast<map::MapFile*>(file);
    ASSERT_NE(nullptr, m);
    maps_.push_back(m);
  }
  void Start(uint32_t capacity = map::LeafGraphManager::kDefaultCapacity) {
    for (map::MapFile* m : maps_) registry_.Add(m);
    map::LeafGraphManager::InstallProductRegistry(&registry_);
    ASSERT_NE(nullptr, map::LeafGraphManager::GetInstance());
    ASSERT_EQ(kErrNone, map::LeafGraphManager::GetInstance()->Construct(capacity));
  }

  // A point inside a random segment of a random edge of `network`.
  static roadmapgen::Point PointOnEdge(const roadmapgen::Network& network, std::mt19937* random) {
    const roadmapgen::Edge& edge =
        network.edges[std::uniform_int_distribution<size_t>(0, network.edges.size() - 1)(*random)];
    std::vector<roadmapgen::Point> points{network.nodes[edge.from].at};
    points.insert(points.end(), edge.shape.begin(), edge.shape.end());
    points.push_back(network.nodes[edge.to].at);
    const size_t i = std::uniform_int_distribution<size_t>(0, points.size() - 2)(*random);
    const double t = std::uniform_real_distribution<double>(0.0, 1.0)(*random);
    return {static_cast<int32_t>(points[i].x + t * (points[i + 1].x - points[i].x)),
            static_cast<int32_t>(points[i].y + t * (points[i + 1].y - points[i].y))};
  }

  // The engine node of model node `node` of map `index` (ids from 1).
  map::NodeId EngineNode(uint32_t index, uint32_t node) const {
    map::NodeId id;
    id.Set(placements_[index].node_index[node], placements_[index].node_leaf[node],
           static_cast<uint16_t>(index + 1));
    return id;
  }

  // Checks an engine route against the generator's edge-order model: each
  // segment's start edge number at the previous junction leads to its end
  // node, whose end edge number leads back along the same model edge; whole
  // edges are driven in a direction open to the profile and cost their
  // model weight; pieces of the end edges cost at most theirs; a segment
  // claims restrictions only on an edge the generator wrote neighbour paths
  // for; consecutive segments in two maps meet at border twins. Empty when
  // the route passes.
  std::string CheckRoute(const std::vector<const roadmapgen::Network*>& networks,
                         const roadmapgen::ReferenceRouter& reference, const RoutePath& path) {
    if (orders_.size() != networks.size()) {
      orders_.clear();
      for (size_t m = 0; m < networks.size(); ++m) orders_.push_back(roadmapgen::EdgeOrder(*networks[m], placements_[m]));
      paths_.assign(networks.size(), {});
      for (size_t m = 0; m < networks.size(); ++m) {
        if (roadmapgen::RestrictionPaths(*networks[m], orders_[m], &paths_[m]) != kErrNone) {
          return "the model's restrictions do not encode";
        }
      }
      models_.clear();
      for (size_t m = 0; m < networks.size(); ++m) {
        for (uint32_t n = 0; n < networks[m]->nodes.size(); ++n) {
          models_[EngineNode(static_cast<uint32_t>(m), n).GetValue()] = {static_cast<uint32_t>(m), n};
        }
      }
    }
    auto model = [&](const map::NodeId& node, std::pair<uint32_t, uint32_t>* out) {
      auto found = models_.find(node.GetValue());
      if (found == models_.end()) return false;
      *out = found->second;
      return true;
    };
    std::pair<uint32_t, uint32_t> previous;
    if (!model(path.startNode, &previous)) return "start node not in the model";
    const bool fastest = path.profile == 1;
    uint32_t index = 0;
    for (auto* node = path.First(); node != path.Zero(); node = node->next, ++index) {
      const RouteSegment& segment = node->element;
      const std::string at = "segment " + std::to_string(index) + ": ";
      std::pair<uint32_t, uint32_t> end;
      if (!model(segment.endNode, &end)) return at + "end node not in the model";
      if (end.first != previous.first) {
        // A border crossing: continue from the twin in the end's map.
        const roadmapgen::Point position = networks[previous.first]->nodes[previous.second].at;
        bool twin = false;
        for (uint32_t n = 0; n < networks[end.first]->nodes.size(); ++n) {
          if (networks[end.first]->nodes[n].border && networks[end.first]->nodes[n].at == position) {
            previous = {end.first, n};
            twin = true;
          }
        }
        if (!twin) return at + "changes maps away from a border node";
      }
      const auto& slots = orders_[previous.first][previous.second];
      if (segment.GetStartEdgeNumber() >= slots.size()) return at + "start edge number beyond the junction";
      const roadmapgen::EdgeSlot slot = slots[segment.GetStartEdgeNumber()];
      const roadmapgen::Edge& edge = networks[previous.first]->edges[slot.edge];
      const uint32_t reached = slot.reversed ? edge.from : edge.to;
      if (reached != end.second) return at + "start edge leads elsewhere";
      const auto& back = orders_[end.first][end.second];
      // The engine knows an edge at its other end by target, weight and
      // direction: of two parallel edges alike in both (two ways between the
      // same nodes, of one length, open alike), the number names the first.
      auto alike = [&](const roadmapgen::EdgeSlot& other) {
        if (other.edge == slot.edge) return other.reversed != slot.reversed;
        const roadmapgen::Edge& twin = networks[end.first]->edges[other.edge];
        const bool along = !other.reversed;  // the copy at `end` runs from it
        const uint32_t twin_from = along ? twin.from : twin.to;
        const uint32_t twin_to = along ? twin.to : twin.from;
        return twin_from == end.second && twin_to == previous.second &&
               reference.EdgeWeight(end.first, other.edge) == reference.EdgeWeight(previous.first, slot.edge) &&
               reference.Open(end.first, other.edge, along) == reference.Open(previous.first, slot.edge, slot.reversed) &&
               reference.Open(end.first, other.edge, !along) == reference.Open(previous.first, slot.edge, !slot.reversed);
      };
      if (segment.GetEndEdgeNumber() >= back.size() || !alike(back[segment.GetEndEdgeNumber()])) {
        std::string slots_text;
        for (const roadmapgen::EdgeSlot& b : back) {
          slots_text += " " + std::to_string(b.edge) + (b.reversed ? "r" : "f");
        }
        return at + "end edge number " + std::to_string(segment.GetEndEdgeNumber()) +
               " does not lead back along model edge " + std::to_string(slot.edge) + " (" +
               std::to_string(edge.from) + "->" + std::to_string(edge.to) + (slot.reversed ? ", reversed" : "") +
               "); the end node's edges:" + slots_text;
      }
      const float start = fastest ? segment.time : segment.distance;
      const float next = node->next != path.Zero() ? (fastest ? node->next->element.time : node->next->element.distance)
                                                   : static_cast<float>(path.weight);
      const uint32_t weight = static_cast<uint32_t>(next - start);
      const uint32_t model_weight = reference.EdgeWeight(previous.first, slot.edge);
      const bool piece = node == path.First() || node->next == path.Zero();
      if (piece ? weight > model_weight : weight != model_weight) {
        return at + "weight " + std::to_string(weight) + " differs from the model's " + std::to_string(model_weight) +
               " (map " + std::to_string(previous.first) + " edge " + std::to_string(slot.edge) + ")";
      }
      if (!piece && !reference.Open(previous.first, slot.edge, !slot.reversed)) return at + "drives a closed way";
      const roadmapgen::EdgePaths& written = paths_[previous.first][slot.edge];
      // The two fronts of the search mark the copy they relaxed, which for
      // the backward front is the other one: a claim needs paths on either.
      const bool has_paths = !written.forward.empty() || !written.backward.empty();
      const bool claimed = (segment.flags & RouteSegment::kHasRestrictions) != 0;
      if (claimed && !has_paths) return at + "restrictions claimed on an edge without neighbour paths";
      previous = end;
    }
    return "";
  }

  map::graph::testing::ProductRegistryDouble registry_;
  std::vector<std::vector<std::vector<roadmapgen::EdgeSlot>>> orders_;
  std::vector<std::vector<roadmapgen::EdgePaths>> paths_;
  std::map<uint64_t, std::pair<uint32_t, uint32_t>> models_;
  std::vector<map::MapFile*> maps_;
  std::vector<roadmapgen::Placement> placements_;
};

}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // TESTS_LIBQELD_NAV_ROUTING_SEARCH_SEARCH_FIXTURE_H_
