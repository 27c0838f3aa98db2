// Leaf graphs and the search's lookups on maps the map generator assembles
// from synthetic networks:
//   - the lookup of an edge's twin at its target (GetInfoFromEdgeTarget)
//     answers from the graph at hand for an edge inside one leaf; its answer
//     must be the full lookup's, which prepares an iterator at the target
//     (loading the target's graphs) and finds the twin's record there. For
//     every base edge, small leaves (many edges cross leaves, many nodes have
//     overlaps) and the engine's, every profile, with and without extended
//     data, and a cache of a few graphs so that graphs are evicted and
//     rebuilt between the two lookups;
//   - graphs handed out by an evicting cache equal fresh ones, edge for edge,
//     and keep the order of their node groups;
//   - graphs whose sets were loaded in any order (hierarchy edges before or
//     after the base graph, at once or one by one, through an evicting cache
//     or fresh), their node groups built from each load's edges at once or
//     edge by edge (the plain way), are the graph the plain way builds from
//     all sets at once, and their base edges are the plain decoding of the
//     leaf: the geometry and weights iterators read record by record, the
//     geometry one field by field (the graphs' decoders read whole records
//     from the bit window).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/map/graph/smart_edge_iterator.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/weights/iterator.h"
#include "tests/libqeld/map/graph/graph_fixture.h"
#include "tests/libqeld/products/product_fixture.h"
#include "tools/roadmapgen/assembly.h"
#include "tools/roadmapgen/hierarchy.h"
#include "tools/roadmapgen/synthetic.h"
#include "tools/testkit/road_map_builder.h"

namespace libqeld {
namespace map {
namespace graph {
namespace testing {
namespace {

// One road map (id 1) assembled by the map generator from a synthetic
// network, opened, and the leaf graph manager started on it.
class GeneratedGraphTest : public products::testing::ProductFixture {
 protected:
  void SetUp() override {
    ProductFixture::SetUp();
    if (HasFatalFailure()) return;
    LeafGraphManager::DestroyInstance();
  }
  void TearDown() override {
    LeafGraphManager::DestroyInstance();
    LeafGraphManager::InstallProductRegistry(nullptr);
    if (map_ != nullptr) map_->Release();
    map_ = nullptr;
    ProductFixture::TearDown();
  }

  // Leaves of at most `leaf_nodes` nodes; the highway hierarchy when
  // `hierarchy` is given. Then the manager with a cache of `capacity`.
  void Open(const roadmapgen::Network& network, uint32_t leaf_nodes, const roadmapgen::HierarchyOptions* hierarchy,
            uint32_t capacity) {
    roadmapgen::AssemblyOptions options;
    options.name = "roads1";
    options.max_leaf_nodes = leaf_nodes;
    options.hierarchy = hierarchy;
    testkit::RoadMapBuilder builder("");
    ASSERT_EQ(kErrNone, roadmapgen::Assemble(network, options, &builder, &placement_));
    products::File* file = CreateOk(Write(builder.Product(), "map1.epa"), 1);
    map_ = dynamic_cast<MapFile*>(file);
    ASSERT_NE(nullptr, map_);
    registry_.Add(map_);
    LeafGraphManager::InstallProductRegistry(&registry_);
    ASSERT_NE(nullptr, LeafGraphManager::GetInstance());
    ASSERT_EQ(kErrNone, LeafGraphManager::GetInstance()->Construct(capacity));
  }

  // Synthetic(nodes, seed) with the highway hierarchy, in leaves of at most
  // `leaf_nodes`, and a cache of 3 graphs: graphs are evicted all the time.
  void OpenWithHierarchy(uint32_t nodes, uint32_t seed, uint32_t leaf_nodes) {
    const roadmapgen::HierarchyOptions options;
    Open(roadmapgen::Synthetic(nodes, seed), leaf_nodes, &options, 3);
  }

  NodeId EngineNode(uint32_t node) const {
    NodeId id;
    id.Set(placement_.node_index[node], placement_.node_leaf[node], 1);
    return id;
  }

  // The full lookup, written out: the twin's record (or the edge turned
  // round when it has none) found at the target by an iterator of its own.
  static ErrorType FullLookup(const Edge& edge, const NodeId& node, Profile profile, uint8_t flags, uint16_t* index,
                              bool* has_paths) {
    SmartEdgeIterator other;
    ErrorType error_ck = other.Construct();
    if (error_ck == kErrNone) error_ck = other.Prepare(edge.target, profile, flags, false);
    if (error_ck != kErrNone) return error_ck;
    Edge record;
    if (edge.twin != nullptr) {
      record = *edge.twin;
    } else {
      record = edge;
      record.target = node;
      if (edge.GetShortcutLevel() == 0) record.SetReversed(!edge.IsReversed());
      record.SetDirection(Edge::SwapDirection(edge.GetDirection()));
      record.SetTollDirection(Edge::SwapDirection(edge.GetTollDirection()));
    }
    const Edge* found = nullptr;
    uint16_t level_index = 0;
    error_ck = other.Find(record, &found, index, &level_index);
    if (error_ck != kErrNone) return error_ck;
    uintptr_t paths = found->data;
    const LeafGraph* graph = other.GetLastHandle()->GetCurrentGraph();
    if (graph->HasData(LeafGraph::kExtendedData) && found->GetLevel() == 0 && paths != 0) {
      const ExtendedEdge* extended = reinterpret_cast<const ExtendedEdge*>(paths);
      paths = reinterpret_cast<uintptr_t>(found->IsReversed() ? extended->backwardPaths : extended->forwardPaths);
    }
    *has_paths = paths != 0;
    return kErrNone;
  }

  // Every base edge of every node of map 1 (`nodes` model nodes); the number
  // of edges compared.
  uint32_t CompareAll(uint32_t nodes, Profile profile, uint8_t flags) {
    uint32_t compared = 0;
    SmartEdgeIterator it;
    EXPECT_EQ(kErrNone, it.Construct());
    for (uint32_t n = 0; n < nodes; ++n) {
      const NodeId node = EngineNode(n);
      if (it.Prepare(node, profile, flags, false) != kErrNone || it.Begin(0) != kErrNone) {
        ADD_FAILURE() << "node " << n;
        return compared;
      }
      for (uint32_t position = 0; it.HasNext(); ++position) {
        const Edge* edge = nullptr;
        it.Next(&edge);
        if (edge->target.GetNodeIndex() == NodeId::kInvalidNodeIndex) continue;
        uint16_t fast = 0xFFFF;
        bool fast_paths = false;
        const ErrorType fast_error = it.GetInfoFromEdgeTarget(edge, &fast, &fast_paths);
        uint16_t full = 0xFFFF;
        bool full_paths = false;
        const ErrorType full_error = FullLookup(*edge, node, profile, flags, &full, &full_paths);
        const std::string at = "node " + std::to_string(n) + " edge " + std::to_string(position);
        EXPECT_EQ(full_error, fast_error) << at;
        EXPECT_EQ(full, fast) << at;
        EXPECT_EQ(full_paths, fast_paths) << at;
        ++compared;
        // The iteration goes on where it was: the lookups use iterators of
        // their own (the full one) or only read the graph (the fast one).
      }
    }
    return compared;
  }

  // Map 1 of `nodes` model nodes in leaves of at most `leaf_nodes`, a cache
  // of `cache` graphs; every profile, with and without extended data.
  void CompareOnMap(uint32_t nodes, uint32_t seed, uint32_t leaf_nodes, uint32_t cache) {
    const roadmapgen::Network network = roadmapgen::Synthetic(nodes, seed);
    Open(network, leaf_nodes, nullptr, cache);
    if (HasFatalFailure()) return;
    const uint32_t count = static_cast<uint32_t>(network.nodes.size());
    for (Profile profile : {Profile::kFastest, Profile::kShortest, Profile::kPedestrian}) {
      for (uint8_t flags : {uint8_t{LeafGraph::kBaseGraph | LeafGraph::kHnrEdges},
                            uint8_t{LeafGraph::kBaseGraph | LeafGraph::kExtendedData}}) {
        SCOPED_TRACE("profile " + std::to_string(static_cast<int>(profile)) + ", sets " + std::to_string(flags));
        EXPECT_LT(count, CompareAll(count, profile, flags));
      }
    }
  }

  ProductRegistryDouble registry_;
  MapFile* map_ = nullptr;
  roadmapgen::Placement placement_;
};

// Small leaves (most nodes near a leaf edge) and a cache of 3 graphs, so the
// graphs are evicted and rebuilt between the lookups.
TEST_F(GeneratedGraphTest, SmallLeavesAndEvictingCacheEqualTheFullLookup) { CompareOnMap(600, 7, 16, 3); }

TEST_F(GeneratedGraphTest, EngineLeavesAndCacheEqualTheFullLookup) {
  CompareOnMap(600, 11, 64, LeafGraphManager::kDefaultCapacity);
}

// Leaf graphs handed out by a cache of 3 graphs (built, evicted, rebuilt,
// extended with more sets) equal graphs built fresh for the same leaf, edge
// for edge, on a generated map with the highway hierarchy; and every node
// group keeps its order: levels ascending, and the HNR edges of one level in
// ascending order of target leaf, target node, direction, weight, toll
// direction, ferry and motorway presence and the five optional weights.
TEST_F(GeneratedGraphTest, CachedLeafGraphsEqualFreshOnesAndKeepTheirOrder) {
  OpenWithHierarchy(1500, 5, 32);
  ASSERT_FALSE(HasFatalFailure());
  LeafGraphManager* manager = LeafGraphManager::GetInstance();
  const auto keys = [](const Edge& e) {
    return std::vector<uint32_t>{e.target.GetLeafId(),  e.target.GetNodeIndex(), e.GetDirection(),
                                 e.weight,               e.GetTollDirection(),    e.HasFerryWeight() ? 1u : 0u,
                                 e.HasMotorwayWeight() ? 1u : 0u, e.tollWeight,   e.motorwayWeight,
                                 e.ferryWeight,          e.extraWeight1,          e.extraWeight2};
  };
  uint32_t hnr_edges = 0;
  for (Profile profile : {Profile::kFastest, Profile::kPedestrian}) {
    for (const roadmapgen::Placement::Leaf& leaf : placement_.leaves) {
      // The sets in the order a search asks for them: hierarchy edges, then
      // the base graph (while the first graph is still held: the cache gets
      // a new graph with the union), then the shortcut hops (extended in
      // place). Other leaves' graphs evict this one in between.
      LeafGraph* held = nullptr;
      for (uint8_t flags : {uint8_t{2}, uint8_t{3}, uint8_t{7}}) {
        const std::string at = "leaf " + std::to_string(leaf.id) + " profile " +
                               std::to_string(static_cast<int>(profile)) + " sets " + std::to_string(flags);
        LeafGraph* cached = nullptr;
        LeafGraph* fresh = nullptr;
        ASSERT_EQ(kErrNone, manager->GetGraph(leaf.id, 1, profile, flags, &cached)) << at;
        ASSERT_EQ(kErrNone, manager->CreateGraph(leaf.id, 1, profile, flags, &fresh)) << at;
        ASSERT_EQ(fresh->GetNodeCount(), cached->GetNodeCount()) << at;
        EXPECT_EQ(fresh->GetBaseEdgeCount(), cached->GetBaseEdgeCount()) << at;
        EXPECT_EQ(fresh->GetHopCount(), cached->GetHopCount()) << at;
        for (uint32_t n = 0; n < fresh->GetNodeCount(); ++n) {
          NodeId node;
          node.Set(n, leaf.id, 1);
          LeafGraph::Node a{};
          LeafGraph::Node b{};
          ASSERT_EQ(kErrNone, fresh->GetNodeRecord(node, &a));
          ASSERT_EQ(kErrNone, cached->GetNodeRecord(node, &b));
          ASSERT_EQ(a.edgeCount, b.edgeCount) << at << " node " << n;
          EXPECT_EQ(a.maxLevel, b.maxLevel) << at << " node " << n;
          EXPECT_EQ(a.flags, b.flags) << at << " node " << n;
          const LeafGraph::EdgeNode* x = a.firstEdge;
          const LeafGraph::EdgeNode* y = b.firstEdge;
          const Edge* previous = nullptr;
          for (uint32_t i = 0; i < a.edgeCount; ++i, x = x->next, y = y->next) {
            EXPECT_TRUE(x->element.SameValues(y->element)) << at << " node " << n << " edge " << i;
            EXPECT_EQ(x->element.twin == nullptr, y->element.twin == nullptr) << at << " node " << n;
            const Edge& e = x->element;
            if (previous != nullptr) {
              EXPECT_LE(previous->GetLevel(), e.GetLevel()) << at << " node " << n;
              if (e.GetLevel() != 0 && previous->GetLevel() == e.GetLevel()) {
                EXPECT_LE(keys(*previous), keys(e)) << at << " node " << n << " edge " << i;
              }
            }
            if (e.GetLevel() != 0) ++hnr_edges;
            previous = &e;
          }
        }
        if (held != nullptr) held->Release();
        held = flags == 2 ? cached : nullptr;
        if (held == nullptr) cached->Release();
        fresh->Release();
      }
      if (held != nullptr) held->Release();
    }
  }
  EXPECT_LT(0u, hnr_edges);
}

// Whether two graphs of one leaf are the same graph: node records, and every
// node group edge for edge (values, order, twins and where they point).
void ExpectSameGraph(const LeafGraph& expected, const LeafGraph& actual, const std::string& at) {
  ASSERT_EQ(expected.GetNodeCount(), actual.GetNodeCount()) << at;
  EXPECT_EQ(expected.GetBaseEdgeCount(), actual.GetBaseEdgeCount()) << at;
  EXPECT_EQ(expected.GetPointCount(), actual.GetPointCount()) << at;
  EXPECT_EQ(expected.GetHopCount(), actual.GetHopCount()) << at;
  EXPECT_EQ(expected.GetExternalListCount(), actual.GetExternalListCount()) << at;
  for (uint32_t i = 0; i < expected.GetHopCount() && i < actual.GetHopCount(); ++i) {
    EXPECT_EQ(expected.GetHop(i), actual.GetHop(i)) << at << " hop " << i;
  }
  for (uint32_t n = 0; n < expected.GetNodeCount(); ++n) {
    NodeId node;
    node.Set(n, expected.GetLeafId(), expected.GetMapId());
    LeafGraph::Node a{};
    LeafGraph::Node b{};
    ASSERT_EQ(kErrNone, expected.GetNodeRecord(node, &a));
    ASSERT_EQ(kErrNone, actual.GetNodeRecord(node, &b));
    ASSERT_EQ(a.edgeCount, b.edgeCount) << at << " node " << n;
    EXPECT_EQ(a.maxLevel, b.maxLevel) << at << " node " << n;
    EXPECT_EQ(a.flags, b.flags) << at << " node " << n;
    // Seeking a level lands where walking the group from its start does.
    if (b.edgeCount != 0) {
      LeafGraph::EdgeNode* end = b.lastEdge->next;
      for (uint8_t level = 0; level <= b.maxLevel + 1; ++level) {
        LeafGraph::EdgeNode* walked = b.firstEdge;
        while (walked != end && walked->element.GetLevel() < level) walked = walked->next;
        EXPECT_EQ(walked, LeafGraph::SeekLevel(b, b.firstEdge, end, level))
            << at << " node " << n << " level " << static_cast<int>(level);
      }
    }
    const LeafGraph::EdgeNode* x = a.firstEdge;
    const LeafGraph::EdgeNode* y = b.firstEdge;
    for (uint32_t i = 0; i < a.edgeCount; ++i, x = x->next, y = y->next) {
      const std::string where = at + " node " + std::to_string(n) + " edge " + std::to_string(i);
      // The level marks sit on the same edges (a mark too early would still
      // seek right, only slower).
      EXPECT_EQ(x == a.firstHnrEdge, y == b.firstHnrEdge) << where;
      EXPECT_EQ(x == a.topEdge, y == b.topEdge) << where;
      EXPECT_TRUE(x->element.SameValues(y->element)) << where;
      // `data` means the same where the same sets are loaded: neighbour
      // paths (base edges, no extended data) or hop references.
      if (expected.GetLoadedSets() == actual.GetLoadedSets()) {
        if (x->element.GetLevel() == 0) {
          EXPECT_EQ(x->element.data == 0, y->element.data == 0) << where;
        } else {
          EXPECT_EQ(x->element.data, y->element.data) << where;
        }
      }
      ASSERT_EQ(x->element.twin == nullptr, y->element.twin == nullptr) << where;
      if (x->element.twin != nullptr) {
        EXPECT_TRUE(x->element.twin->SameValues(*y->element.twin)) << where;
      }
    }
  }
}

// Node groups built the plain way (each edge inserted at its place as it is
// decoded) while it lives.
class PlainBuild {
 public:
  explicit PlainBuild(bool plain) { LeafGraph::SetPlainBuild(plain); }
  ~PlainBuild() { LeafGraph::SetPlainBuild(false); }
};

// Every set loaded in every order, graphs held or not, through the cache of
// 3 graphs (evicting at every leaf) and fresh, node groups built either way,
// on new edge pages or on those kept from graphs that died:
// one graph per leaf and profile, the one the plain way builds, whose base
// edges are the plain decoding of the leaf.
TEST_F(GeneratedGraphTest, LeafGraphsEqualThePlainDecodingWhateverTheLoadOrder) {
  OpenWithHierarchy(1200, 9, 24);
  ASSERT_FALSE(HasFatalFailure());
  LeafGraphManager* manager = LeafGraphManager::GetInstance();
  // Load sequences: each step is one LoadData (or GetGraph) with these sets.
  const std::vector<std::vector<uint8_t>> orders = {
      {7}, {1, 2, 4}, {2, 1, 4}, {2, 3, 7}, {3, 4}, {15}, {8, 2, 4}, {2, 4, 1, 8}};
  uint32_t base_edges = 0;
  uint32_t reversed_in_leaf = 0;
  // Graphs built on pages kept from graphs that died (fresh, and by the
  // cache after an eviction).
  const SparePages* spares = manager->GetSparePages();
  uint32_t reused_fresh = 0;
  uint32_t reused_cached = 0;
  for (Profile profile : {Profile::kFastest, Profile::kShortest, Profile::kPedestrian}) {
    for (const roadmapgen::Placement::Leaf& leaf : placement_.leaves) {
      const std::string at = "leaf " + std::to_string(leaf.id) + " profile " + std::to_string(static_cast<int>(profile));
      LeafGraph* reference = nullptr;
      {
        PlainBuild plain(true);
        ASSERT_EQ(kErrNone, manager->CreateGraph(leaf.id, 1, profile, 7, &reference)) << at;
      }
      for (const std::vector<uint8_t>& order : orders) {
        for (bool plain_way : {false, true}) {
          PlainBuild plain(plain_way);
          uint8_t all = 0;
          for (uint8_t sets : order) all |= sets;
          std::string steps = plain_way ? " plain:" : " batched:";
          for (uint8_t sets : order) steps += " " + std::to_string(sets);
          // Fresh: one graph loaded step by step, on the edge pages a graph
          // that died left (whatever it held there) when there are some.
          LeafGraph* fresh = nullptr;
          const uint64_t takes_before = spares->GetTakeCount();
          ASSERT_EQ(kErrNone, manager->CreateGraph(leaf.id, 1, profile, order[0], &fresh)) << at << steps;
          if (spares->GetTakeCount() != takes_before) ++reused_fresh;
          for (size_t k = 1; k < order.size(); ++k) ASSERT_EQ(kErrNone, fresh->LoadData(order[k])) << at << steps;
          ExpectSameGraph(*reference, *fresh, at + " fresh" + steps);
          // Cached: each step a GetGraph; the first graph is held meanwhile,
          // so the cache builds a new graph with the union, and another
          // leaf's graph evicts this one between the steps.
          LeafGraph* held = nullptr;
          LeafGraph* cached = nullptr;
          uint8_t union_sets = 0;
          for (size_t k = 0; k < order.size(); ++k) {
            union_sets |= order[k];
            if (cached != nullptr && cached != held) cached->Release();
            cached = nullptr;
            const uint64_t takes_before_step = spares->GetTakeCount();
            ASSERT_EQ(kErrNone, manager->GetGraph(leaf.id, 1, profile, union_sets, &cached)) << at << steps;
            if (cached != held && spares->GetTakeCount() != takes_before_step) ++reused_cached;
            if (held == nullptr) {
              held = cached;
            }
            // Three other leaves' graphs: this leaf's is the least recently
            // used of the 3 cached, and goes.
            for (size_t o = 1; o <= 3; ++o) {
              const uint32_t other_leaf = placement_.leaves[(k + o + leaf.id) % placement_.leaves.size()].id;
              if (other_leaf == leaf.id) continue;
              LeafGraph* other = nullptr;
              ASSERT_EQ(kErrNone, manager->GetGraph(other_leaf, 1, profile, 3, &other)) << at << steps;
              other->Release();
            }
          }
          ASSERT_TRUE(cached->HasData(all)) << at << steps;
          ExpectSameGraph(*reference, *cached, at + " cached" + steps);
          if (cached != held) cached->Release();
          held->Release();
          fresh->Release();
        }
      }

      // The base edges against the plain decoding (field by field, while
      // the graphs' decoders take whole records): the forward copies of a
      // node are its records in the leaf, in stored order, with their
      // weights; the reversed copies are their twins.
      MapFile* map = reference->GetMapFile();
      geometry::edges::Iterator<false, false, false, false> decoder;
      decoder.SetPlainDecoding(true);
      weights::Iterator weights;
      geometry::edges::Edge decoded;
      ASSERT_EQ(kErrNone, decoded.Construct(16));
      ASSERT_EQ(kErrNone, decoder.Construct(map->GetComplexLayer()));
      ASSERT_EQ(kErrNone, decoder.Prepare(leaf.id));
      ASSERT_EQ(kErrNone, decoder.Begin(511, 0));
      ASSERT_EQ(kErrNone, weights.Construct(map->GetWeightsFile()));
      ASSERT_EQ(kErrNone, weights.Prepare(leaf.id));
      ASSERT_EQ(kErrNone, weights.Begin());
      uint32_t source = NodeId::kInvalidNodeIndex;
      const LeafGraph::EdgeNode* next = nullptr;
      const LeafGraph::EdgeNode* end = nullptr;
      uint32_t decoded_count = 0;
      ErrorType step = kErrNone;
      while ((step = decoder.Next(&decoded)) == kErrNone) {
        const std::string where = at + " record " + std::to_string(decoded_count);
        uint32_t scaled = 0;
        uint32_t base = 0;
        uint32_t factor = 0;
        ASSERT_EQ(kErrNone, weights.Next(&scaled, &base, &factor)) << where;
        if (decoded.source.GetNodeIndex() != source) {
          source = decoded.source.GetNodeIndex();
          LeafGraph::Node record{};
          ASSERT_EQ(kErrNone, reference->GetNodeRecord(decoded.source, &record)) << where;
          ASSERT_NE(0u, record.edgeCount) << where;
          next = record.firstEdge;
          end = record.lastEdge->next;
        }
        ASSERT_NE(end, next) << where;
        const Edge& edge = next->element;
        next = next->next;
        EXPECT_EQ(0u, edge.GetLevel()) << where;
        EXPECT_FALSE(edge.IsReversed()) << where;
        EXPECT_EQ(decoded.target, edge.target) << where;
        EXPECT_EQ(profile == Profile::kFastest ? base : scaled, edge.weight) << where;
        EXPECT_EQ(factor, edge.auxWeight) << where;
        ++decoded_count;
        ++base_edges;
        if (!edge.target.IsValid()) {
          EXPECT_EQ(nullptr, edge.twin) << where;
          continue;
        }
        ASSERT_NE(nullptr, edge.twin) << where;
        const Edge& twin = *edge.twin;
        EXPECT_TRUE(twin.IsReversed()) << where;
        EXPECT_EQ(decoded.source, twin.target) << where;
        EXPECT_EQ(Edge::SwapDirection(edge.GetDirection()), twin.GetDirection()) << where;
        EXPECT_EQ(Edge::SwapDirection(edge.GetTollDirection()), twin.GetTollDirection()) << where;
        EXPECT_EQ(edge.weight, twin.weight) << where;
        if (edge.target.GetLeafId() == leaf.id) {
          EXPECT_EQ(&edge, twin.twin) << where;
          ++reversed_in_leaf;
        }
      }
      EXPECT_EQ(kErrIteratorEnd, step) << at;
      EXPECT_EQ(reference->GetBaseEdgeCount(), decoded_count) << at;
      // The reversed copies of each node: after its forward copies, own
      // leaf first, then by leaf id and node index.
      for (uint32_t n = 0; n < reference->GetNodeCount(); ++n) {
        NodeId node;
        node.Set(n, leaf.id, 1);
        LeafGraph::Node record{};
        ASSERT_EQ(kErrNone, reference->GetNodeRecord(node, &record));
        const Edge* previous = nullptr;
        const LeafGraph::EdgeNode* x = record.firstEdge;
        for (uint32_t i = 0; i < record.edgeCount && x->element.GetLevel() == 0; ++i, x = x->next) {
          const Edge& e = x->element;
          if (previous != nullptr && previous->IsReversed()) {
            EXPECT_TRUE(e.IsReversed()) << at << " node " << n;
            const auto rank = [&](const Edge& r) {
              return std::vector<uint32_t>{r.target.GetLeafId() == leaf.id ? 0u : 1u, r.target.GetLeafId(),
                                           r.target.GetNodeIndex()};
            };
            EXPECT_LE(rank(*previous), rank(e)) << at << " node " << n << " edge " << i;
          }
          previous = &e;
        }
      }
      reference->Release();
    }
  }
  EXPECT_LT(0u, base_edges);
  EXPECT_LT(0u, reversed_in_leaf);
  EXPECT_LT(0u, reused_fresh);
  EXPECT_LT(0u, reused_cached);
}

}  // namespace
}  // namespace testing
}  // namespace graph
}  // namespace map
}  // namespace libqeld
