// The highway hierarchy of the map generator against the engine and against
// Boost Graph: on synthetic networks of one and two maps, every leaf graph
// holds exactly the builder's hierarchy edges, the engine's hop iterator
// unpacks every shortcut into the builder's base path with equal sums, and
// the upward bidirectional query over the hierarchy gives Boost's Dijkstra
// distance on the base graph for seeded pairs under every avoidance
// setting; the same query check runs on the Andorra and Monaco extracts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "libqeld/map/graph/edge_iterator.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/graph/shortcut_hop_iterator.h"
#include "tests/libqeld/map/graph/graph_fixture.h"
#include "tests/tools/roadmapgen/boost_distances.h"
#include "tests/tools/roadmapgen/product_check.h"
#include "tools/roadmapgen/hierarchy.h"
#include "tools/roadmapgen/oracles/hierarchy_query.h"
#include "tools/roadmapgen/osm_import.h"
#include "tools/roadmapgen/pipeline.h"
#include "tools/roadmapgen/synthetic.h"

namespace roadmapgen {
namespace testing {
namespace {

using libqeld::map::LeafGraphManager;
using libqeld::map::graph::EdgeIterator;
using libqeld::map::graph::ShortcutHopIterator;
using libqeld::map::graph::testing::ProductRegistryDouble;
using formats::HnrVariant;

constexpr HnrVariant kVariants[] = {formats::kShortest, formats::kFastest, formats::kPedestrian};
// The region size a stalled phase may widen its regions to, where a test
// lets it.
constexpr uint32_t kWidenedRegion = 768;

Profile ProfileOf(HnrVariant variant) {
  switch (variant) {
    case formats::kShortest: return Profile::kShortest;
    case formats::kPedestrian: return Profile::kPedestrian;
    default: return Profile::kFastest;
  }
}

// One map of a case: its network, placement, products and hierarchies.
struct BuiltMap {
  Network network;
  Placement placement;
  formats::RoadMapBuilder product{""};
  std::vector<Hierarchy> hierarchies;  // by variant
  std::vector<std::vector<EdgeSlot>> order;
};

struct Case {
  std::string name;
  std::vector<std::unique_ptr<BuiltMap>> maps;
};

std::unique_ptr<BuiltMap> Build(Network network, const AssemblyOptions& options) {
  auto built = std::make_unique<BuiltMap>();
  built->network = std::move(network);
  EXPECT_EQ(kErrNone,
            Assemble(built->network, options, &built->product, &built->placement, &built->hierarchies));
  built->order = EdgeOrder(built->network, built->placement);
  return built;
}

// The cases, each built once per test program when first used: ~50 nodes
// with small leaves and a small top (cross-leaf and one-way shortcuts, a
// level 2 -> 1 -> base chain), ~2,000 and ~50,000 nodes with the
// generator's defaults; each as one map and as two bordering maps; and a
// hub with 150 spokes (see SyntheticHub). The ~50,000-node hierarchies take
// minutes to build under the sanitizers, so those cases run only with
// ROADMAPGEN_LARGE_CASES set (to anything).
constexpr int kCaseCount = 7;
constexpr int kFirstLargeCase = 4;
constexpr int kHubCase = 6;
constexpr uint32_t kHubSpokes = 150;

bool LargeCasesWanted() { return std::getenv("ROADMAPGEN_LARGE_CASES") != nullptr; }
bool Skipped(int index) { return index >= kFirstLargeCase && index < kHubCase && !LargeCasesWanted(); }

const Case& CaseAt(int index) {
  static std::unique_ptr<Case> cases[kCaseCount];
  if (cases[index] == nullptr) {
    static HierarchyOptions small;
    small.min_top_nodes = 4;
    static const HierarchyOptions defaults;
    const uint32_t nodes = index < 2 ? 50 : index < kFirstLargeCase ? 2000 : 50000;
    AssemblyOptions options;
    options.hierarchy = nodes == 50 ? &small : &defaults;
    options.max_leaf_nodes = nodes == 50 ? 8 : 512;
    auto made = std::make_unique<Case>();
    if (index == kHubCase) {
      made->name = "hub";
      options.hierarchy = &defaults;
      options.max_leaf_nodes = 64;
      made->maps.push_back(Build(SyntheticHub(kHubSpokes), options));
    } else if (index % 2 == 0) {
      made->name = std::to_string(nodes) + " one map";
      made->maps.push_back(Build(Synthetic(nodes, 7), options));
    } else {
      made->name = std::to_string(nodes) + " two maps";
      Network west, east;
      SyntheticPair(nodes, 11, &west, &east);
      made->maps.push_back(Build(std::move(west), options));
      options.name = "east";
      made->maps.push_back(Build(std::move(east), options));
    }
    cases[index] = std::move(made);
  }
  return *cases[index];
}

// The base arcs an overlay arc stands for, in travel order.
void Expand(const Hierarchy& hierarchy, uint8_t level, uint32_t arc, std::vector<uint32_t>* out) {
  if (level == 0) {
    out->push_back(arc);
    return;
  }
  const OverlayArc& overlay = hierarchy.arcs[arc];
  for (uint32_t hop : hierarchy.Hops(overlay)) Expand(hierarchy, static_cast<uint8_t>(level - 1), hop, out);
}

class HierarchyTest : public GraphManagerCheck {
 protected:

  // Opens every map of the case with the leaf graph manager; ids from 1.
  void Open(const Case& c) {
    for (size_t m = 0; m < c.maps.size(); ++m) {
      MapFile* map = OpenMap(c.maps[m]->product, static_cast<uint16_t>(m + 1));
      ASSERT_NE(nullptr, map);
      registry_.Add(map);
      files_.push_back(map);
    }
    LeafGraphManager::InstallProductRegistry(&registry_);
    ASSERT_NE(nullptr, LeafGraphManager::GetInstance());
    ASSERT_EQ(kErrNone, LeafGraphManager::GetInstance()->Construct(LeafGraphManager::kDefaultCapacity));
  }
  void Close() {
    LeafGraphManager::DestroyInstance();
    for (MapFile* map : files_) {
      registry_.Remove(map);
      map->Release();
    }
    files_.clear();
  }

  static NodeId IdOf(const BuiltMap& map, size_t m, uint32_t node) {
    return IdOf(map.placement, m, node);
  }
  static NodeId IdOf(const Placement& placement, size_t m, uint32_t node) {
    NodeId id;
    id.Set(placement.node_index[node], placement.node_leaf[node], static_cast<uint16_t>(m + 1));
    return id;
  }

  // The hierarchy edges of every leaf graph of map `m` against the copies.
  void CompareLeafGraphs(const Network& network, const Placement& placement, const std::vector<Hierarchy>& hierarchies,
                         MapFile* file, size_t m) {
    for (HnrVariant variant : kVariants) {
      const Hierarchy& hierarchy = hierarchies[variant];
      for (const Placement::Leaf& leaf : placement.leaves) {
        SCOPED_TRACE(::testing::Message() << "map " << m << " variant " << variant << " leaf " << leaf.id);
        LeafGraph* graph = new LeafGraph();
        ASSERT_EQ(kErrNone, graph->ConstructOnMap(leaf.id, file, ProfileOf(variant)));
        ASSERT_EQ(kErrNone, graph->LoadData(LeafGraph::kHnrEdges | LeafGraph::kHnrShortcuts));
        for (uint32_t index = 0; index < leaf.nodes.size(); ++index) {
          const uint32_t node = leaf.nodes[index];
          const FlatRange<HierarchyCopy> expected = hierarchy.CopiesAt(node);
          const NodeId id = IdOf(placement, m, node);
          LeafGraph::Node record;
          ASSERT_EQ(kErrNone, graph->GetNodeRecord(id, &record));
          EXPECT_EQ(hierarchy.node_max_level[node], record.maxLevel);
          EXPECT_EQ(network.nodes[node].border, (record.flags & LeafGraph::kBorder) != 0);
          LeafGraph::EdgeNode* at = nullptr;
          LeafGraph::EdgeNode* end = nullptr;
          ASSERT_EQ(kErrNone, graph->GetNodeEdgeGroup(id, &at));
          ASSERT_EQ(kErrNone, graph->GetNodeEdgeGroupEnd(id, &end));
          size_t i = 0;
          for (; at != end; at = at->next, ++i) {
            const GraphEdge& edge = at->element;
            ASSERT_LT(i, expected.size()) << "node " << index;
            const HierarchyCopy& copy = expected[i];
            EXPECT_EQ(IdOf(placement, m, copy.target).GetValue(), edge.target.GetValue());
            EXPECT_EQ(copy.level, edge.GetLevel());
            EXPECT_EQ(copy.level, edge.GetShortcutLevel());
            EXPECT_EQ(copy.direction, edge.GetDirection());
            EXPECT_EQ(copy.reversed, edge.IsReversed());
            EXPECT_EQ(copy.toll_direction, edge.GetTollDirection());
            const Cost& cost = hierarchy.CostOf(copy);
            EXPECT_EQ(cost.weight, edge.weight);
            EXPECT_EQ(cost.toll, edge.tollWeight);
            EXPECT_EQ(cost.motorway, edge.motorwayWeight);
            EXPECT_EQ(cost.ferry, edge.ferryWeight);
            if (copy.carries_hops) {
              EXPECT_EQ(hierarchy.arcs[copy.out_arc].hop_count, edge.GetHopCount());
            }
          }
          EXPECT_EQ(expected.size(), i) << "node " << index;
        }
        graph->Release();
      }
    }
  }

  ProductRegistryDouble registry_;
  std::vector<MapFile*> files_;
};

// The checks that run on every case, one test per case.
class HierarchyCaseTest : public HierarchyTest, public ::testing::WithParamInterface<int> {};

TEST_F(HierarchyTest, CasesHaveTheShapesTheChecksNeed) {
  const Case& small = CaseAt(0);
  const Hierarchy& fastest = small.maps[0]->hierarchies[formats::kFastest];
  EXPECT_GE(fastest.levels, 2u);
  bool cross_leaf = false, one_way = false;
  for (const OverlayArc& arc : fastest.arcs) {
    const Placement& place = small.maps[0]->placement;
    cross_leaf |= place.node_leaf[arc.from] != place.node_leaf[arc.to] && arc.hop_count > 1;
  }
  for (const HierarchyCopy& copy : fastest.copies) one_way |= copy.direction == 1 && copy.level >= 1;
  EXPECT_TRUE(cross_leaf);
  EXPECT_TRUE(one_way);
  // The hub holds more hierarchy edges than a byte counts, in every profile.
  const BuiltMap& hub = *CaseAt(kHubCase).maps[0];
  for (const Hierarchy& hierarchy : hub.hierarchies) {
    EXPECT_GT(hierarchy.CopiesAt(0).size(), 255u) << hierarchy.variant;
  }
  // Border nodes reach the top level of both maps.
  for (const auto& map : CaseAt(1).maps) {
    for (const Hierarchy& hierarchy : map->hierarchies) {
      for (uint32_t n = 0; n < map->network.nodes.size(); ++n) {
        if (map->network.nodes[n].border) {
          EXPECT_EQ(hierarchy.levels, hierarchy.node_level[n]) << n;
        }
      }
    }
  }
}

// The hierarchy's arcs and hops grow in place (GrowingArray): values stay
// through growth by single values and by reserved steps, copies are
// independent of their source, a copy over a longer or shorter array and
// onto itself keeps the right values, and a move leaves the source empty.
// Each state is checked against a vector that went through the same steps.
TEST(GrowingArrayTest, HoldsWhatAVectorHoldsThroughGrowthCopiesAndMoves) {
  auto same = [](const GrowingArray<uint32_t>& got, const std::vector<uint32_t>& want) {
    return std::vector<uint32_t>(got.begin(), got.end()) == want && got.size() == want.size() &&
           got.empty() == want.empty();
  };
  GrowingArray<uint32_t> array;
  std::vector<uint32_t> plain;
  EXPECT_TRUE(same(array, plain));
  // Past several doublings one by one, then in steps reserved first, as the
  // builder grows its arrays level by level.
  for (uint32_t i = 0; i < 1000; ++i) {
    array.push_back(i * 7919u);
    plain.push_back(i * 7919u);
  }
  for (uint32_t step : {1u, 5000u, 3u, 70000u}) {
    array.reserve(array.size() + step);
    for (uint32_t i = 0; i < step; ++i) {
      array.push_back(step ^ i);
      plain.push_back(step ^ i);
    }
    ASSERT_TRUE(same(array, plain)) << step;
  }
  array.reserve(10);  // below its size: nothing changes
  EXPECT_TRUE(same(array, plain));

  GrowingArray<uint32_t> copy(array);
  copy[0] = 1;
  EXPECT_TRUE(same(array, plain));
  GrowingArray<uint32_t> shorter;
  for (uint32_t i = 0; i < 3; ++i) shorter.push_back(i);
  GrowingArray<uint32_t> longer(array);
  longer.push_back(5);
  shorter = array;
  EXPECT_TRUE(same(shorter, plain));
  longer = array;
  EXPECT_TRUE(same(longer, plain));
  const GrowingArray<uint32_t>& alias = longer;
  longer = alias;
  EXPECT_TRUE(same(longer, plain));

  GrowingArray<uint32_t> moved(std::move(longer));
  EXPECT_TRUE(same(moved, plain));
  EXPECT_TRUE(longer.empty());
  shorter = std::move(moved);
  EXPECT_TRUE(same(shorter, plain));
  EXPECT_TRUE(moved.empty());
  moved.push_back(9);  // a moved-from array takes values again
  EXPECT_TRUE(same(moved, {9}));

  // Arcs as the hierarchy holds them, field by field.
  GrowingArray<OverlayArc> arcs;
  for (uint32_t a = 0; a < 300; ++a) {
    // First hops in both halves of their 48 bits.
    const uint64_t hop_begin = (uint64_t{a} << 39) + a * 7919u;
    arcs.push_back(OverlayArc::Make(a, a + 1, Cost{a, 1, 2, 3}, hop_begin, static_cast<uint8_t>(a % 256),
                                    static_cast<uint8_t>(a % 15)));
  }
  const GrowingArray<OverlayArc> kept = arcs;
  for (uint32_t a = 0; a < kept.size(); ++a) {
    EXPECT_TRUE(kept[a].from == a && kept[a].to == a + 1 && kept[a].cost == (Cost{a, 1, 2, 3}) &&
                kept[a].HopBegin() == (uint64_t{a} << 39) + a * 7919u && kept[a].hop_count == a % 256 &&
                kept[a].level == a % 15)
        << a;
  }
}

// Arcs' hop lists, one after another in one byte array, read back as
// written: single hops, ids at both ends of the 32-bit range, steps up and
// down across it (differences that wrap), steps of every group count, and
// a list of the most hops a shortcut has.
TEST(HopBytesTest, HopListsReadBackAsWritten) {
  std::vector<uint32_t> longest;
  for (uint32_t i = 0; i < 255; ++i) longest.push_back(i % 2 == 0 ? 1000000 + i * 3 : 999000 - i);
  const std::vector<std::vector<uint32_t>> lists = {
      {0},
      {0xFFFFFFFFu},
      {5, 5, 5},
      {0, 0xFFFFFFFFu, 0, 0x80000000u, 0x7FFFFFFFu, 1},
      {100, 163, 164, 36, 8292, 8293, 100, 2097252, 100, 268435556, 100},
      {0x12345678u, 0x12345677u, 0x12345679u, 0x02345679u},
      longest,
  };
  Hierarchy hierarchy;
  for (size_t i = 0; i < lists.size(); ++i) {
    hierarchy.arcs.push_back(OverlayArc::Make(0, 1, Cost{}, hierarchy.hop_bytes.size(),
                                              static_cast<uint8_t>(lists[i].size()), 1));
    AppendHopIds(lists[i], &hierarchy.hop_bytes);
  }
  for (size_t i = 0; i < lists.size(); ++i) EXPECT_EQ(lists[i], hierarchy.Hops(hierarchy.arcs[i])) << i;
}

// The profiles' hierarchies are built on threads of their own, each
// contracting and then encoded leaf by leaf on one or more threads, and
// the layers' leaves are encoded on as many; the product is the same byte
// for byte on every build, whatever the thread count (one thread against
// several, and more threads than a round has chunks of work), and whether
// the caller keeps the hierarchies or lets each go once it is written
// (then only their report comes back). Networks: the generator's defaults
// on ~2,000 nodes, the eastern map of a pair (border nodes never
// contracted), and ~50 nodes with a small top (rounds of a few nodes).
TEST_F(HierarchyTest, ProductIsTheSameOnEveryBuild) {
  struct Input {
    const char* name;
    uint32_t nodes;
    uint32_t seed;
    bool east;  // the eastern map of a pair
    uint32_t min_top_nodes;
    uint32_t max_leaf_nodes;
  };
  const Input kInputs[] = {
      {"2000 nodes", 2000, 7, false, 16, 512},
      {"2000 nodes, eastern map", 2000, 11, true, 16, 512},
      {"50 nodes", 50, 7, false, 4, 8},
  };
  struct Build {
    uint32_t threads;
    bool kept;
  };
  const Build kBuilds[] = {{1, true}, {4, true}, {3, true}, {8, true}, {2, false}};
  for (const Input& input : kInputs) {
    SCOPED_TRACE(input.name);
    Network network;
    if (input.east) {
      Network west;
      SyntheticPair(input.nodes, input.seed, &west, &network);
    } else {
      network = Synthetic(input.nodes, input.seed);
    }
    HierarchyOptions hierarchy;
    hierarchy.min_top_nodes = input.min_top_nodes;
    AssemblyOptions options;
    options.hierarchy = &hierarchy;
    options.max_leaf_nodes = input.max_leaf_nodes;
    std::vector<uint8_t> first;
    std::string first_report;
    for (size_t build = 0; build < std::size(kBuilds); ++build) {
      SCOPED_TRACE(kBuilds[build].threads);
      hierarchy.threads = kBuilds[build].threads;
      options.threads = kBuilds[build].threads;
      formats::RoadMapBuilder product("");
      Placement placement;
      std::vector<Hierarchy> hierarchies;
      std::string report;
      ASSERT_EQ(kErrNone, Assemble(network, options, &product, &placement,
                                   kBuilds[build].kept ? &hierarchies : nullptr, &report));
      if (kBuilds[build].kept) {
        ASSERT_EQ(3u, hierarchies.size());
        std::string expected_report;
        for (size_t v = 0; v < hierarchies.size(); ++v) {
          EXPECT_EQ(kVariants[v], hierarchies[v].variant);
          EXPECT_GE(hierarchies[v].levels, 2u);
          expected_report += HierarchyReport(hierarchies[v]);
        }
        EXPECT_EQ(expected_report, report);
      } else {
        EXPECT_TRUE(hierarchies.empty());
      }
      const std::vector<uint8_t> bytes = product.Product().Build();
      if (build == 0) {
        first = bytes;
        first_report = report;
      } else {
        EXPECT_TRUE(bytes == first);
        EXPECT_EQ(first_report, report);
      }
    }
  }
}

// A phase that would keep more than `max_kept_share` of the nodes below
// ends the hierarchy, and changes nothing beneath: against a build that
// never stops for that (share 1), every profile's levels are the first
// levels of the unstopped one, arc by arc and hop by hop; each level kept
// holds at most the share of the level below; a hierarchy that ends early
// ends where the unstopped one's next level passes the share. Some profile
// of the inputs must end early, or the rule went untried. A share of zero
// (or none) is refused. Most inputs hold the regions at `max_region`, so
// that phases stall as on a network too large for widened regions to help;
// one widens them, and the rule ends that hierarchy the same way.
TEST_F(HierarchyTest, LevelThatKeepsTooManyNodesEndsTheHierarchy) {
  struct Input {
    uint32_t nodes;
    uint32_t seed;
    double share;
    bool widen;
  };
  const Input kInputs[] = {
      {2000, 7, 0.78, false}, {3000, 5, 0.78, false}, {2000, 7, 0.6, false}, {3000, 5, 0.45, true}};
  uint32_t ended_early = 0;
  // The unstopped build of a network and region setting, made once for the
  // inputs that differ in their share alone (builds are the same every time).
  std::map<std::tuple<uint32_t, uint32_t, bool>, std::vector<Hierarchy>> unstopped_builds;
  for (const Input& input : kInputs) {
    SCOPED_TRACE(::testing::Message() << input.nodes << " nodes, share " << input.share
                                      << (input.widen ? ", widening" : ""));
    const Network network = Synthetic(input.nodes, input.seed);
    HierarchyOptions stopping, unstopped;
    stopping.max_region_widened = input.widen ? kWidenedRegion : stopping.max_region;
    unstopped = stopping;
    stopping.max_kept_share = input.share;
    unstopped.max_kept_share = 1.0;
    std::vector<Hierarchy> built[2];
    const auto key = std::make_tuple(input.nodes, input.seed, input.widen);
    const auto made = unstopped_builds.find(key);
    if (made != unstopped_builds.end()) built[1] = made->second;
    for (int b = 0; b < 2; ++b) {
      if (b == 1 && made != unstopped_builds.end()) continue;
      AssemblyOptions options;
      options.hierarchy = b == 0 ? &stopping : &unstopped;
      options.max_leaf_nodes = 512;
      formats::RoadMapBuilder product("");
      Placement placement;
      ASSERT_EQ(kErrNone, Assemble(network, options, &product, &placement, &built[b]));
      ASSERT_EQ(3u, built[b].size());
    }
    if (made == unstopped_builds.end()) unstopped_builds.emplace(key, built[1]);
    for (size_t v = 0; v < 3; ++v) {
      SCOPED_TRACE(kVariants[v]);
      const Hierarchy& got = built[0][v];
      const Hierarchy& full = built[1][v];
      ASSERT_LE(got.levels, full.levels);
      EXPECT_GE(got.levels, 1u);
      for (uint32_t level = 1; level <= got.levels; ++level) {
        EXPECT_EQ(full.level_nodes[level], got.level_nodes[level]) << level;
        EXPECT_EQ(full.level_edges[level], got.level_edges[level]) << level;
        EXPECT_LE(got.level_nodes[level], input.share * got.level_nodes[level - 1]) << level;
      }
      size_t arcs = 0;
      while (arcs < full.arcs.size() && full.arcs[arcs].level <= got.levels) ++arcs;
      ASSERT_EQ(arcs, got.arcs.size());
      for (size_t a = 0; a < arcs; ++a) {
        const OverlayArc& x = got.arcs[a];
        const OverlayArc& y = full.arcs[a];
        ASSERT_TRUE(x.from == y.from && x.to == y.to && x.level == y.level && x.cost == y.cost) << a;
        ASSERT_EQ(full.Hops(y), got.Hops(x)) << a;
      }
      for (uint32_t n = 0; n < network.nodes.size(); ++n) {
        ASSERT_EQ(std::min<uint32_t>(full.node_level[n], got.levels), got.node_level[n]) << n;
      }
      if (got.levels < full.levels) {
        ++ended_early;
        EXPECT_GT(full.level_nodes[got.levels + 1], input.share * full.level_nodes[got.levels]);
      }
    }
  }
  EXPECT_GT(ended_early, 0u);
  const Network network = Synthetic(50, 7);
  for (double share : {0.0, -0.5, std::nan("")}) {
    HierarchyOptions refused;
    refused.max_kept_share = share;
    AssemblyOptions options;
    options.hierarchy = &refused;
    formats::RoadMapBuilder product("");
    Placement placement;
    EXPECT_EQ(libqeld::kErrArgument, Assemble(network, options, &product, &placement)) << share;
  }
}

// Every leaf graph's hierarchy edges, in group order, are the builder's
// copies; every carrying copy has its hop count; border bits survive.
TEST_P(HierarchyCaseTest, LeafGraphsHoldTheBuildersEdges) {
  if (Skipped(GetParam())) {
    GTEST_SKIP() << "the ~50,000-node cases run with ROADMAPGEN_LARGE_CASES set";
  }
  {
    const Case& c = CaseAt(GetParam());
    SCOPED_TRACE(c.name);
    Open(c);
    for (size_t m = 0; m < c.maps.size(); ++m) {
      CompareLeafGraphs(c.maps[m]->network, c.maps[m]->placement, c.maps[m]->hierarchies, files_[m], m);
    }
    Close();
  }
}

// The engine's hop iterator, applied until only base edges are left, walks
// each copy's shortcut along the builder's base path, and the hops' weights
// and penalties add up to the copy's.
TEST_P(HierarchyCaseTest, HopIteratorUnpacksEveryShortcutIntoTheBasePath) {
  if (Skipped(GetParam())) {
    GTEST_SKIP() << "the ~50,000-node cases run with ROADMAPGEN_LARGE_CASES set";
  }
  {
    const Case& c = CaseAt(GetParam());
    SCOPED_TRACE(c.name);
    Open(c);
    for (size_t m = 0; m < c.maps.size(); ++m) {
      const BuiltMap& map = *c.maps[m];
      for (HnrVariant variant : kVariants) {
        const Hierarchy& hierarchy = map.hierarchies[variant];
        const Profile profile = ProfileOf(variant);
        // Base edges of a hop walk: (source node id, target node id, weight).
        std::function<void(const NodeId&, uint16_t, uint8_t, std::vector<std::tuple<uint64_t, uint64_t, uint32_t>>*,
                           Cost*)>
            unpack = [&](const NodeId& start, uint16_t index, uint8_t level,
                         std::vector<std::tuple<uint64_t, uint64_t, uint32_t>>* path, Cost* sum) {
              ShortcutHopIterator hops;
              ASSERT_EQ(kErrNone, hops.Prepare(start, index, level, level, profile));
              ASSERT_EQ(kErrNone, hops.Begin());
              NodeId at = hops.GetAnchor();
              while (hops.HasNext()) {
                const GraphEdge* hop = nullptr;
                uint16_t value = 0;
                ASSERT_EQ(kErrNone, hops.Next(&hop, &value));
                if (level == 1) {
                  path->emplace_back(at.GetValue(), hop->target.GetValue(), hop->weight);
                  sum->weight += hop->weight;
                  if (hop->GetTollDirection() & 1) sum->toll += hop->tollWeight;
                  if (hop->HasMotorwayWeight()) sum->motorway += hop->motorwayWeight;
                  if (hop->HasFerryWeight()) sum->ferry += hop->ferryWeight;
                } else {
                  // A hop that is the leaf graph's twin of a two-way edge
                  // unpacks from its other end: turned round here.
                  Cost below;
                  std::vector<std::tuple<uint64_t, uint64_t, uint32_t>> inner;
                  unpack(at, value, static_cast<uint8_t>(level - 1), &inner, &below);
                  if (!inner.empty() && std::get<0>(inner.front()) != at.GetValue()) {
                    std::reverse(inner.begin(), inner.end());
                    for (auto& step : inner) std::swap(std::get<0>(step), std::get<1>(step));
                  }
                  path->insert(path->end(), inner.begin(), inner.end());
                  EXPECT_EQ(hop->weight, below.weight);
                  EXPECT_EQ(hop->tollWeight, below.toll);
                  EXPECT_EQ(hop->motorwayWeight, below.motorway);
                  EXPECT_EQ(hop->ferryWeight, below.ferry);
                  *sum = *sum + below;
                }
                at = hop->target;
              }
            };
        size_t unpacked = 0;
        for (uint32_t n = 0; n < map.network.nodes.size(); ++n) {
          uint16_t position = 0;
          uint8_t level = 0;
          for (const HierarchyCopy& copy : hierarchy.CopiesAt(n)) {
            if (copy.level != level) position = 0;
            level = copy.level;
            const uint32_t arc = copy.carries_hops ? copy.out_arc : copy.in_arc;
            std::vector<uint32_t> base;
            Expand(hierarchy, copy.level, arc, &base);
            std::vector<std::tuple<uint64_t, uint64_t, uint32_t>> expected, got;
            for (uint32_t b : base) {
              const BaseArc& step = hierarchy.base[b];
              expected.emplace_back(IdOf(map, m, step.from).GetValue(), IdOf(map, m, step.to).GetValue(),
                                    step.cost.weight);
            }
            Cost sum;
            unpack(IdOf(map, m, n), position++, copy.level, &got, &sum);
            ASSERT_EQ(expected, got) << "map " << m << " variant " << variant << " node " << n;
            EXPECT_EQ(hierarchy.CostOf(copy), sum);
            ++unpacked;
          }
        }
        if (variant == formats::kFastest) {
          EXPECT_GT(unpacked, 0u);
        }
      }
    }
    Close();
  }
}

// 1000 seeded pairs (20 sources, 50 targets each) per setting.
// What the pairs held: unreachable ones, and ones from the first map's nodes
// to a later map's.
struct PairKinds {
  size_t unreachable = 0;
  size_t crossing = 0;
};

PairKinds CheckPairs(HierarchyQuery* query, const std::vector<uint8_t>& settings, uint32_t seed,
                     uint32_t first_map_nodes) {
  std::mt19937 random(seed);
  PairKinds kinds;
  for (uint8_t avoid : settings) {
    SCOPED_TRACE(::testing::Message() << "avoid " << int{avoid});
    const BoostDistances reference(*query, avoid);
    size_t wrong = 0;
    for (int s = 0; s < 20; ++s) {
      const uint32_t source = random() % query->NodeCount();
      const std::vector<uint64_t> expected = reference.From(source);
      // 50 seeded targets, then up to 5 that Boost finds unreachable.
      std::vector<uint32_t> targets;
      for (int t = 0; t < 50; ++t) targets.push_back(random() % query->NodeCount());
      for (uint32_t n = 0; n < query->NodeCount() && targets.size() < 55; ++n) {
        if (expected[n] == HierarchyQuery::kUnreachable) targets.push_back(n);
      }
      for (uint32_t target : targets) {
        const uint64_t got = query->Distance(source, target, avoid);
        if (expected[target] == HierarchyQuery::kUnreachable) ++kinds.unreachable;
        if ((source < first_map_nodes) != (target < first_map_nodes)) ++kinds.crossing;
        if (got != expected[target] && ++wrong <= 5) {
          ADD_FAILURE() << source << " -> " << target << ": " << got << " != " << expected[target];
        }
      }
    }
    EXPECT_EQ(0u, wrong);
  }
  return kinds;
}

TEST_P(HierarchyCaseTest, UpwardQueryEqualsBoostDijkstraOnSeededPairs) {
  if (Skipped(GetParam())) {
    GTEST_SKIP() << "the ~50,000-node cases run with ROADMAPGEN_LARGE_CASES set";
  }
  size_t unreachable = 0;
  {
    const Case& c = CaseAt(GetParam());
    SCOPED_TRACE(c.name);
    for (HnrVariant variant : kVariants) {
      SCOPED_TRACE(::testing::Message() << "variant " << variant);
      std::vector<HierarchyQuery::Map> maps;
      uint8_t present = 0;
      for (const auto& map : c.maps) {
        maps.push_back({&map->network, &map->hierarchies[variant]});
        present |= PenaltiesPresent(map->hierarchies[variant].base);
      }
      HierarchyQuery query(maps);
      // Every avoidance combination on one map; on two maps none and all.
      std::vector<uint8_t> settings;
      for (uint8_t m = 0; m < 8; ++m) {
        if (m == 0 || (m & ~present) == 0) settings.push_back(m);
      }
      if (c.maps.size() > 1 && settings.size() > 2) settings = {0, present};
      const PairKinds kinds =
          CheckPairs(&query, settings, 17 + variant, static_cast<uint32_t>(c.maps[0]->network.nodes.size()));
      unreachable += kinds.unreachable;
      if (c.maps.size() > 1) {
        EXPECT_GT(kinds.crossing, 0u);
      }
    }
  }
  EXPECT_GT(unreachable, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, HierarchyCaseTest, ::testing::Range(0, kCaseCount));

// Regions that grow where contraction stalls: a phase stuck on `max_region`
// while it still keeps more than `widen_above_share` lets its regions grow.
// Each input is built with that off (the widened limit no larger than
// `max_region`) and on. Levels whose phases, unwidened, kept at most the
// share are the same either way, arc by arc; a level graph too dense to
// widen in (`widen_max_arcs_per_node`) leaves the whole hierarchy as it
// was; where contraction stalls, the widened hierarchy climbs past the
// level the share rule ended the other at, to fewer top nodes. Each level
// still keeps at most `max_kept_share`, and the upward query over the
// widened hierarchy gives Boost's distances under every setting.
TEST_F(HierarchyTest, StalledPhasesGrowTheirRegions) {
  struct Input {
    const char* name;
    HnrVariant variant;
    double kept_share;
    uint32_t widen_max_arcs_per_node;
    bool climbs;  // false: the widened build must equal the other
  };
  const Input kInputs[] = {
      {"dense short distances", formats::kShortest, 0.6, 24, true},
      {"walking, no share rule", formats::kPedestrian, 1.0, 24, true},
      {"too dense to widen in", formats::kShortest, 0.6, 4, false},
      {"contracts well unwidened", formats::kFastest, 0.78, 24, false},
  };
  // Every input is the same network, placed once. The unwidened builds
  // differ in profile and share alone (a phase that may not widen never
  // reads `widen_max_arcs_per_node`): each is made once.
  const Network network = Synthetic(3000, 5);
  Placement placement;
  Place(network, AssemblyOptions(), &placement);
  const std::vector<std::vector<EdgeSlot>> order = EdgeOrder(network, placement);
  std::map<std::pair<HnrVariant, double>, Hierarchy> fixed_builds;
  for (const Input& input : kInputs) {
    SCOPED_TRACE(input.name);
    HierarchyOptions widening;
    widening.max_region_widened = kWidenedRegion;
    widening.max_kept_share = input.kept_share;
    widening.widen_max_arcs_per_node = input.widen_max_arcs_per_node;
    widening.threads = 2;
    HierarchyOptions fixed = widening;
    fixed.max_region_widened = fixed.max_region;
    Hierarchy got;
    ASSERT_EQ(kErrNone, BuildHierarchy(network, placement, order, input.variant, widening, &got));
    const auto fixed_key = std::make_pair(input.variant, input.kept_share);
    if (fixed_builds.count(fixed_key) == 0) {
      ASSERT_EQ(kErrNone, BuildHierarchy(network, placement, order, input.variant, fixed, &fixed_builds[fixed_key]));
    }
    const Hierarchy& old = fixed_builds[fixed_key];
    // The levels before the first phase that kept more than the share.
    uint32_t same = 0;
    while (same < old.levels && old.level_nodes[same + 1] <= widening.widen_above_share * old.level_nodes[same]) {
      ++same;
    }
    if (!input.climbs) same = old.levels;
    ASSERT_GE(got.levels, same);
    if (!input.climbs) {
      EXPECT_EQ(old.levels, got.levels);
    }
    size_t arcs = 0;
    while (arcs < old.arcs.size() && old.arcs[arcs].level <= same) ++arcs;
    ASSERT_LE(arcs, got.arcs.size());
    for (size_t a = 0; a < arcs; ++a) {
      const OverlayArc& x = got.arcs[a];
      const OverlayArc& y = old.arcs[a];
      ASSERT_TRUE(x.from == y.from && x.to == y.to && x.level == y.level && x.cost == y.cost) << a;
      ASSERT_EQ(old.Hops(y), got.Hops(x)) << a;
    }
    if (same == old.levels) {
      EXPECT_EQ(old.arcs.size(), got.arcs.size());
    } else {
      EXPECT_NE(old.level_nodes[same + 1], got.level_nodes[same + 1]);
    }
    for (uint32_t level = 1; level <= got.levels; ++level) {
      EXPECT_LE(got.level_nodes[level], input.kept_share * got.level_nodes[level - 1]) << level;
    }
    if (input.climbs) {
      EXPECT_GT(got.levels, same);
      EXPECT_LT(got.level_nodes.back(), old.level_nodes.back());
      if (input.kept_share < 1.0) {
        EXPECT_GT(got.levels, old.levels);
      }
    }
    HierarchyQuery query({{&network, &got}});
    std::vector<uint8_t> settings;
    for (uint8_t m = 0; m < 8; ++m) {
      if ((m & ~PenaltiesPresent(got.base)) == 0) settings.push_back(m);
    }
    CheckPairs(&query, settings, 31, query.NodeCount());
  }
}

// The map generator widens stalled regions only on networks whose leaf
// graphs the route search cannot keep cached all at once; every other
// option stays the default.
TEST(ChosenHierarchyOptionsTest, WidenOnlyPastTheCacheFittingSize) {
  const HierarchyOptions plain;
  ASSERT_EQ(plain.max_region, plain.max_region_widened);
  const struct {
    size_t nodes;
    uint32_t widened;
    uint32_t arcs_per_node;
  } cases[] = {
      {2000, plain.max_region, plain.widen_max_arcs_per_node},
      {kCacheFittingNodes, plain.max_region, plain.widen_max_arcs_per_node},
      {size_t{kCacheFittingNodes} + 1, kWidenedRegionNodes, kWidenedArcsPerNode},
      {10000000, kWidenedRegionNodes, kWidenedArcsPerNode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nodes);
    const HierarchyOptions chosen = ChosenHierarchyOptions(c.nodes);
    EXPECT_EQ(c.widened, chosen.max_region_widened);
    EXPECT_EQ(c.arcs_per_node, chosen.widen_max_arcs_per_node);
    EXPECT_EQ(plain.max_region, chosen.max_region);
    EXPECT_EQ(plain.level_fractions, chosen.level_fractions);
    EXPECT_EQ(plain.max_levels, chosen.max_levels);
    EXPECT_EQ(plain.min_top_nodes, chosen.min_top_nodes);
    EXPECT_EQ(plain.max_kept_share, chosen.max_kept_share);
    EXPECT_EQ(plain.witness_settle_limit, chosen.witness_settle_limit);
    EXPECT_EQ(plain.widen_above_share, chosen.widen_above_share);
    EXPECT_EQ(plain.widen_max_nodes, chosen.widen_max_nodes);
    EXPECT_EQ(plain.threads, chosen.threads);
  }
}

// A route from the west map's first node to the east map's far side.
TEST_F(HierarchyTest, TwoMapPairsCrossTheBorder) {
  const Case& c = CaseAt(1);
  std::vector<HierarchyQuery::Map> maps;
  for (const auto& map : c.maps) maps.push_back({&map->network, &map->hierarchies[formats::kFastest]});
  HierarchyQuery query(maps);
  const uint32_t west = query.Global(0, 0);
  const uint32_t east = query.Global(1, static_cast<uint32_t>(c.maps[1]->network.nodes.size()) - 3);
  const uint64_t got = query.Distance(west, east, 0);
  EXPECT_NE(HierarchyQuery::kUnreachable, got);
  EXPECT_EQ(BoostDistances(query, 0).From(west)[east], got);
}

// The extracts: the product the tool wrote with --hierarchy holds the
// hierarchy built here, its report prints it per level, and the upward
// query equals Boost's Dijkstra; no code or parameter of their own.
class ExtractHierarchyTest : public HierarchyTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ExtractHierarchyTest, ProductHoldsTheHierarchyAndQueriesEqualBoostDijkstra) {
  Network network;
  ImportReport report;
  std::string message;
  const std::string file = GetParam();
  ASSERT_TRUE(ImportOsm(std::string(ROADMAPGEN_OSM_DIR) + "/" + file, "AND", &network, &report, &message))
      << message;
  AssemblyOptions options;
  const HierarchyOptions defaults;
  options.hierarchy = &defaults;
  formats::RoadMapBuilder product("");
  Placement placement;
  std::vector<Hierarchy> hierarchies;
  ASSERT_EQ(kErrNone, Assemble(network, options, &product, &placement, &hierarchies));
  const std::string fixture = std::string(ROADMAPGEN_FIXTURE_DIR) + "/" + file.substr(0, file.find('.')) + ".map";
  std::ifstream printed(fixture + ".report");
  const std::string tool_report((std::istreambuf_iterator<char>(printed)), std::istreambuf_iterator<char>());
  libqeld::products::File* opened = CreateOk(fixture, 1);
  MapFile* map = dynamic_cast<MapFile*>(opened);
  ASSERT_NE(nullptr, map);
  CompareLeafGraphs(network, placement, hierarchies, map, 0);
  map->Release();
  for (HnrVariant variant : kVariants) {
    EXPECT_NE(std::string::npos, tool_report.find(HierarchyReport(hierarchies[variant])));
    SCOPED_TRACE(::testing::Message() << "variant " << variant);
    EXPECT_GE(hierarchies[variant].levels, 2u);
    HierarchyQuery query({{&network, &hierarchies[variant]}});
    CheckPairs(&query, {0}, 29 + variant, query.NodeCount());
  }
}

INSTANTIATE_TEST_SUITE_P(Extracts, ExtractHierarchyTest, ::testing::Values("andorra.osm.pbf", "monaco.osm.gz"));

}  // namespace
}  // namespace testing
}  // namespace roadmapgen
