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

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/map/graph/smart_edge_iterator.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/weights/iterator.h"
#include "libqeld/memory/memory_manager.h"
#include "tests/libqeld/map/graph/graph_fixture.h"
#include "tests/libqeld/products/product_fixture.h"
#include "tools/roadmapgen/hierarchy.h"
#include "tools/roadmapgen/pipeline.h"
#include "tools/roadmapgen/synthetic.h"
#include "tools/formats/road_map_builder.h"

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
    formats::RoadMapBuilder builder("");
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

// The neighbour-path values a base edge carries for its own direction, as
// the graph holding it stores them (its record's, or with extended data its
// side of the extended edge's).
std::vector<uint16_t> PathValues(const LeafGraph& graph, const Edge& edge) {
  std::vector<uint16_t> values;
  const NeighborPathList* paths = reinterpret_cast<const NeighborPathList*>(edge.data);
  if (graph.HasData(LeafGraph::kExtendedData) && edge.data != 0) {
    const ExtendedEdge* extended = reinterpret_cast<const ExtendedEdge*>(edge.data);
    paths = edge.IsReversed() ? extended->backwardPaths : extended->forwardPaths;
  }
  if (paths != nullptr) {
    for (const NeighborPath& path : *paths) values.push_back(path.value);
  }
  return values;
}

// Where an edge of `graph` sits: its node and its place in the node's group
// (the node index past the graph's nodes when it is in no group).
std::pair<uint32_t, uint32_t> PlaceOf(const LeafGraph& graph, const Edge* edge, const NodeId& node) {
  LeafGraph::Node record{};
  if (graph.GetNodeRecord(node, &record) == kErrNone) {
    const LeafGraph::EdgeNode* x = record.firstEdge;
    for (uint32_t i = 0; i < record.edgeCount; ++i, x = x->next) {
      if (&x->element == edge) return {node.GetNodeIndex(), i};
    }
  }
  return {graph.GetNodeCount(), 0};
}

// The extended records of two base edges (forward copies) hold the same.
void ExpectSameExtended(const LeafGraph& expected, const Edge& x, const LeafGraph& actual, const Edge& y,
                        const std::string& where) {
  const ExtendedEdge* a = expected.GetExtendedEdge(&x);
  const ExtendedEdge* b = actual.GetExtendedEdge(&y);
  ASSERT_NE(nullptr, a) << where;
  ASSERT_NE(nullptr, b) << where;
  EXPECT_EQ(a->frc, b->frc) << where;
  EXPECT_EQ(a->formOfWay, b->formOfWay) << where;
  EXPECT_EQ(a->pluralJunction, b->pluralJunction) << where;
  EXPECT_EQ(a->forkKind, b->forkKind) << where;
  EXPECT_EQ(a->forkKindReversed, b->forkKindReversed) << where;
  EXPECT_EQ(a->pointCount, b->pointCount) << where;
  EXPECT_EQ(a->firstPoint, b->firstPoint) << where;
  EXPECT_EQ(a->strandEdgeIndex, b->strandEdgeIndex) << where;
  EXPECT_EQ(a->forwardValue, b->forwardValue) << where;
  EXPECT_EQ(a->backwardValue, b->backwardValue) << where;
  EXPECT_EQ(a->ferry, b->ferry) << where;
  ASSERT_EQ(a->laneCount, b->laneCount) << where;
  for (uint32_t i = 0; i < a->laneCount; ++i) {
    EXPECT_EQ(a->lanes[i].laneValue, b->lanes[i].laneValue) << where << " lane " << i;
    EXPECT_EQ(a->lanes[i].direction, b->lanes[i].direction) << where << " lane " << i;
    EXPECT_EQ(a->lanes[i].laneCode, b->lanes[i].laneCode) << where << " lane " << i;
    EXPECT_EQ(a->lanes[i].laneFlags, b->lanes[i].laneFlags) << where << " lane " << i;
    EXPECT_EQ(a->lanes[i].active, b->lanes[i].active) << where << " lane " << i;
  }
  const uint8_t counts_a[2] = {a->navPathCount0, a->navPathCount1};
  const uint8_t counts_b[2] = {b->navPathCount0, b->navPathCount1};
  const NavigationPath* paths_a[2] = {a->navPaths0, a->navPaths1};
  const NavigationPath* paths_b[2] = {b->navPaths0, b->navPaths1};
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(counts_a[k], counts_b[k]) << where << " side " << k;
    for (uint32_t i = 0; i < counts_a[k]; ++i) {
      EXPECT_EQ(paths_a[k][i].directionCodes, paths_b[k][i].directionCodes) << where << " side " << k;
      EXPECT_EQ(paths_a[k][i].laneA, paths_b[k][i].laneA) << where << " side " << k;
      EXPECT_EQ(paths_a[k][i].laneB, paths_b[k][i].laneB) << where << " side " << k;
    }
  }
  for (bool backward : {false, true}) {
    libqeld::geometry::Path<int32_t> path_a;
    libqeld::geometry::Path<int32_t> path_b;
    ASSERT_EQ(kErrNone, path_a.Construct(4));
    ASSERT_EQ(kErrNone, path_b.Construct(4));
    ASSERT_EQ(kErrNone, expected.GetEdgeGeometry(&x, &path_a, backward)) << where;
    ASSERT_EQ(kErrNone, actual.GetEdgeGeometry(&y, &path_b, backward)) << where;
    ASSERT_EQ(path_a.GetPointCount(), path_b.GetPointCount()) << where;
    for (uint32_t i = 0; i < path_a.GetPointCount(); ++i) {
      EXPECT_EQ(path_a.GetPoint(i).x, path_b.GetPoint(i).x) << where << " point " << i;
      EXPECT_EQ(path_a.GetPoint(i).y, path_b.GetPoint(i).y) << where << " point " << i;
      EXPECT_EQ(path_a.GetPoint(i).z, path_b.GetPoint(i).z) << where << " point " << i;
    }
  }
}

// Whether two graphs of one leaf are the same graph: node records, and every
// node group edge for edge (values, order, neighbour paths, twins and where
// they point), the external copies of every target in another leaf and,
// where both hold it, the extended data.
void ExpectSameGraph(const LeafGraph& expected, const LeafGraph& actual, const std::string& at) {
  ASSERT_EQ(expected.GetNodeCount(), actual.GetNodeCount()) << at;
  EXPECT_EQ(expected.GetBaseEdgeCount(), actual.GetBaseEdgeCount()) << at;
  EXPECT_EQ(expected.GetPointCount(), actual.GetPointCount()) << at;
  EXPECT_EQ(expected.GetHopCount(), actual.GetHopCount()) << at;
  EXPECT_EQ(expected.GetExternalListCount(), actual.GetExternalListCount()) << at;
  for (uint32_t i = 0; i < expected.GetHopCount() && i < actual.GetHopCount(); ++i) {
    EXPECT_EQ(expected.GetHop(i), actual.GetHop(i)) << at << " hop " << i;
  }
  const bool same_sets = expected.GetLoadedSets() == actual.GetLoadedSets();
  const bool both_extended =
      expected.HasData(LeafGraph::kExtendedData) && actual.HasData(LeafGraph::kExtendedData);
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
      const Edge& e = x->element;
      const Edge& f = y->element;
      // Base edges carry the same neighbour paths whatever the sets; hop
      // references are the same where the same sets are loaded.
      if (e.GetLevel() == 0) {
        EXPECT_EQ(PathValues(expected, e), PathValues(actual, f)) << where;
        if (both_extended && !e.IsReversed()) ExpectSameExtended(expected, e, actual, f, where);
      } else if (same_sets) {
        EXPECT_EQ(e.data, f.data) << where;
      }
      ASSERT_EQ(e.twin == nullptr, f.twin == nullptr) << where;
      if (e.twin == nullptr) continue;
      EXPECT_TRUE(e.twin->SameValues(*f.twin)) << where;
      EXPECT_EQ(e.twin->twin == &e, f.twin->twin == &f) << where;
      if (e.target.GetLeafId() == expected.GetLeafId()) {
        // The twin sits at the same place of the target's group.
        EXPECT_EQ(PlaceOf(expected, e.twin, e.target), PlaceOf(actual, f.twin, f.target)) << where;
      } else if (e.GetLevel() == 0) {
        // The reversed copy is in the target's external list, at the same
        // place, with the same paths; the other copies there as well.
        const LeafGraph::ExternalList* list_a = expected.FindExternalEdges(e.target);
        const LeafGraph::ExternalList* list_b = actual.FindExternalEdges(f.target);
        ASSERT_NE(nullptr, list_a) << where;
        ASSERT_NE(nullptr, list_b) << where;
        ASSERT_EQ(list_a->Count(), list_b->Count()) << where;
        const LeafGraph::ExternalList::Node* p = list_a->First();
        const LeafGraph::ExternalList::Node* q = list_b->First();
        for (; p != list_a->Zero(); p = p->next, q = q->next) {
          EXPECT_TRUE(p->element.SameValues(q->element)) << where;
          EXPECT_EQ(nullptr, q->element.twin) << where;
          EXPECT_EQ(&p->element == e.twin, &q->element == f.twin) << where;
          EXPECT_EQ(PathValues(expected, p->element), PathValues(actual, q->element)) << where;
        }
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
// one graph per leaf, profile and union of sets, the one the plain way
// builds with those sets at once (node groups, neighbour paths, twins,
// external copies, extended data), whose base edges are the plain decoding
// of the leaf.
TEST_F(GeneratedGraphTest, LeafGraphsEqualThePlainDecodingWhateverTheLoadOrder) {
  OpenWithHierarchy(1200, 9, 24);
  ASSERT_FALSE(HasFatalFailure());
  LeafGraphManager* manager = LeafGraphManager::GetInstance();
  // Load sequences: each step is one LoadData (or GetGraph) with these sets.
  const std::vector<std::vector<uint8_t>> orders = {
      {1}, {3}, {7}, {1, 2, 4}, {2, 1, 4}, {2, 3, 7}, {3, 4}, {15}, {8, 2, 4}, {2, 4, 1, 8}, {1, 2, 4, 8}};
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
      // The plain way's graph of each union of sets, made when first needed.
      std::map<uint8_t, LeafGraph*> references;
      const auto reference_of = [&](uint8_t sets) {
        LeafGraph*& made = references[sets];
        if (made == nullptr) {
          PlainBuild plain(true);
          EXPECT_EQ(kErrNone, manager->CreateGraph(leaf.id, 1, profile, sets, &made)) << at << " sets " << int{sets};
        }
        return made;
      };
      LeafGraph* const reference = reference_of(LeafGraph::kAllSets);
      ASSERT_NE(nullptr, reference) << at;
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
          const LeafGraph* const expected = reference_of(all);
          ASSERT_NE(nullptr, expected) << at << steps;
          ExpectSameGraph(*expected, *fresh, at + " fresh" + steps);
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
          ExpectSameGraph(*expected, *cached, at + " cached" + steps);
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
      for (const auto& made : references) {
        if (made.second != nullptr) made.second->Release();
      }
    }
  }
  EXPECT_LT(0u, base_edges);
  EXPECT_LT(0u, reversed_in_leaf);
  EXPECT_LT(0u, reused_fresh);
  EXPECT_LT(0u, reused_cached);
}

// Under every heap budget around what a leaf's graph needs, a batched load
// (whose batch takes memory of its own, and gives it back to go on the plain
// way when the load runs short) ends as the plain load does: the same result,
// the same sets, and when it succeeds the same graph. The sweep runs from
// budgets where both fail to ones where the batch fits, through those where
// only the plain way's memory fits.
TEST_F(GeneratedGraphTest, BatchedLoadsEndAsPlainOnesUnderEveryHeapBudget) {
  OpenWithHierarchy(1200, 9, 24);
  ASSERT_FALSE(HasFatalFailure());
  memory::MemoryManager* memory = memory::MemoryManager::GetInstance();
  // The leaf with the most nodes.
  uint32_t leaf = placement_.leaves[0].id;
  uint32_t most = 0;
  for (const roadmapgen::Placement::Leaf& candidate : placement_.leaves) {
    LeafGraph* probe = new LeafGraph();
    EXPECT_EQ(kErrNone, probe->ConstructOnMap(candidate.id, map_, Profile::kFastest));
    if (probe->GetNodeCount() > most) {
      most = probe->GetNodeCount();
      leaf = candidate.id;
    }
    probe->Release();
  }
  // A graph of the leaf, loaded with `sets` while the heap has `room` bytes
  // left (null room: all there is).
  const auto load = [&](bool plain, uint8_t sets, const uint32_t* room, LeafGraph** out) {
    PlainBuild mode(plain);
    LeafGraph* graph = new LeafGraph();
    ErrorType error_ck = graph->ConstructOnMap(leaf, map_, Profile::kFastest);
    void* filler = nullptr;
    if (room != nullptr) {
      const uint64_t free_bytes = uint64_t{memory->GetHeapLimit()} - memory->GetHeapUse();
      const uint64_t taken = *room + uint64_t{memory->GetBlockHeaderSize()};
      if (free_bytes > taken) filler = memory->Alloc(static_cast<size_t>(free_bytes - taken));
    }
    if (error_ck == kErrNone) error_ck = graph->LoadData(sets);
    if (filler != nullptr) memory->Free(filler);
    *out = graph;
    return error_ck;
  };
  for (uint8_t sets : {LeafGraph::kBaseGraph, uint8_t{LeafGraph::kBaseGraph | LeafGraph::kHnrEdges}}) {
    // Once with all the heap, so that what is read on first use is cached.
    for (bool plain : {true, false}) {
      LeafGraph* warm = nullptr;
      EXPECT_EQ(kErrNone, load(plain, sets, nullptr, &warm));
      warm->Release();
    }
    uint32_t failed = 0;
    uint32_t loaded = 0;
    for (uint32_t room = 0; room <= 48 * 1024; room += 96) {
      const std::string at = "sets " + std::to_string(sets) + " room " + std::to_string(room);
      LeafGraph* expected = nullptr;
      LeafGraph* actual = nullptr;
      const ErrorType plain_result = load(true, sets, &room, &expected);
      const ErrorType batched_result = load(false, sets, &room, &actual);
      EXPECT_EQ(plain_result, batched_result) << at;
      EXPECT_EQ(expected->GetLoadedSets(), actual->GetLoadedSets()) << at;
      if (plain_result == kErrNone && batched_result == kErrNone) {
        ExpectSameGraph(*expected, *actual, at);
        ++loaded;
      } else {
        ++failed;
      }
      expected->Release();
      actual->Release();
    }
    EXPECT_LT(0u, failed) << "sets " << int{sets};
    EXPECT_LT(0u, loaded) << "sets " << int{sets};
  }
}

}  // namespace
}  // namespace testing
}  // namespace graph
}  // namespace map
}  // namespace libqeld
