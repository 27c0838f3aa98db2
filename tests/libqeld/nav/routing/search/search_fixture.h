// Fixture of the route search tests: road maps assembled by the map
// generator from synthetic network models (or written by the test kit's
// network builder), opened through the product factory, registered with
// the leaf graph manager, and an HNR job with an itinerary double.
#ifndef TESTS_LIBQELD_NAV_ROUTING_SEARCH_SEARCH_FIXTURE_H_
#define TESTS_LIBQELD_NAV_ROUTING_SEARCH_SEARCH_FIXTURE_H_

#include <gtest/gtest.h>

#include <vector>

#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/map_file.h"
#include "libqeld/nav/routing/hnr.h"
#include "tests/libqeld/map/graph/graph_fixture.h"
#include "tests/libqeld/products/product_fixture.h"
#include "tools/roadmapgen/assembly.h"
#include "tools/roadmapgen/reference_route.h"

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
  void SetUp() override {
    ProductFixture::SetUp();
    if (HasFatalFailure()) return;
    map::LeafGraphManager::DestroyInstance();
  }
  void TearDown() override {
    Stop();
    ProductFixture::TearDown();
  }
  void Stop() {
    map::LeafGraphManager::DestroyInstance();
    map::LeafGraphManager::InstallProductRegistry(nullptr);
    for (map::MapFile* m : maps_) m->Release();
    maps_.clear();
    registry_ = map::graph::testing::ProductRegistryDouble();
  }

  // Assembles the model (leaves of at most `leaf_nodes` nodes) and opens it
  // under `id`.
  void AddModel(const roadmapgen::Network& network, uint16_t id, uint32_t leaf_nodes = 64) {
    roadmapgen::AssemblyOptions options;
    options.name = "roads" + std::to_string(id);
    options.max_leaf_nodes = leaf_nodes;
    testkit::RoadMapBuilder builder("");
    roadmapgen::Placement placement;
    ASSERT_EQ(kErrNone, roadmapgen::Assemble(network, options, &builder, &placement));
    placements_.push_back(placement);
    Open(builder, id);
  }
  void Open(const testkit::RoadMapBuilder& builder, uint16_t id) {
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

  // The engine node of model node `node` of map `index` (ids from 1).
  map::NodeId EngineNode(uint32_t index, uint32_t node) const {
    map::NodeId id;
    id.Set(placements_[index].node_index[node], placements_[index].node_leaf[node],
           static_cast<uint16_t>(index + 1));
    return id;
  }

  map::graph::testing::ProductRegistryDouble registry_;
  std::vector<map::MapFile*> maps_;
  std::vector<roadmapgen::Placement> placements_;
};

}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // TESTS_LIBQELD_NAV_ROUTING_SEARCH_SEARCH_FIXTURE_H_
