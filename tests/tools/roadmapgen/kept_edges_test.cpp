// The edge searches of a road layer that keeps the leaves it decoded
// against the same searches decoding every leaf each time: over seeded
// points and radii on generated maps in small and large leaves, each
// search reports the same error code, candidates, edges (every field, the
// points and street ids) and log records, whether its leaves are met for
// the first time or searched from what was kept. And the walk over the
// edges at a node, taken from kept leaves, against the walk decoding them,
// on clean maps and on maps with flipped bits in their road data.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "libqeld/map/geometry/edges/node_adjacent_edge_iterator.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/snap_candidate.h"
#include "osal/osal_log.h"
#include "platform/android/log_capture.h"
#include "tests/tools/roadmapgen/product_check.h"
#include "tools/roadmapgen/pipeline.h"
#include "tools/roadmapgen/synthetic.h"

namespace roadmapgen {
namespace testing {
namespace {

using libqeld::ErrorType;
using libqeld::map::SnapCandidate;
using libqeld::map::units::Point2D;
using libqeld::map::geometry::edges::Traffic;

constexpr uint32_t kMaxFound = 7;  // capacities 1, 3, 5 and 7

// One search's outcome, every field a caller can read.
struct Outcome {
  ErrorType error = kErrNone;
  unsigned long long records = 0;  // log records written
  std::vector<std::string> found;
  bool operator==(const Outcome& other) const {
    return error == other.error && records == other.records && found == other.found;
  }
};

// Every field of an edge, its points and street ids.
std::string Describe(const libqeld::map::geometry::edges::Edge& e) {
  std::string text = "edge " + std::to_string(e.id) + " " +
                     std::to_string(e.source.GetValue()) + ">" + std::to_string(e.target.GetValue()) + " type " +
                     std::to_string(e.type.Key()) + " extra " + std::to_string(e.extraType.Key()) + "/" +
                     std::to_string(e.extraType.other_bits) + " full " + std::to_string(e.fullPointCount) +
                     " values " + std::to_string(e.forwardValue) + "," + std::to_string(e.backwardValue) + "," +
                     std::to_string(e.attributeMask) + " flags " + std::to_string(e.sourceNodeFlag) +
                     std::to_string(e.targetNodeFlag) + " points";
  for (uint32_t i = 0; i < e.GetPointCount(); ++i) {
    const auto& p = e.GetPoint(i);
    text += " " + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z);
  }
  text += " streets";
  if (e.streetIds.Zero() != nullptr) {
    for (uint32_t id : e.streetIds) text += " " + std::to_string(id);
  }
  return text;
}

std::string Describe(const SnapCandidate& c) {
  return std::to_string(c.mapId) + " at " + std::to_string(c.snapPoint.x) + "," + std::to_string(c.snapPoint.y) +
         " segment " + std::to_string(c.segmentIndex) + " d2 " + std::to_string(c.squaredDistance) + " " +
         Describe(*c.edge);
}

enum class Search { kNames, kWithoutNames, kWalkers, kNamed };

Outcome SearchOnce(MapFile* map, Search search, const Point2D& point, uint32_t radius, uint32_t capacity,
            const libutils::VornString<>& name) {
  SnapCandidate found[kMaxFound];
  uint32_t count = 0;
  const uint16_t levels = 0x1FF;
  Outcome outcome;
  const unsigned long long before = OsalLogRecordCount();
  auto* layer = map->GetComplexLayer();
  switch (search) {
    case Search::kNames:
      outcome.error = layer->FindSnapCandidates(point, &radius, &levels, found, &capacity, &count);
      break;
    case Search::kWithoutNames:
      outcome.error = layer->FindSnapCandidatesWithoutNames(point, &radius, &levels, found, &capacity, &count);
      break;
    case Search::kWalkers:
      outcome.error = layer->FindSnapCandidatesWithoutNames(point, &radius, &levels, found, &capacity, &count,
                                                            Traffic::kWalkers);
      break;
    case Search::kNamed:
      outcome.error = layer->FindNameSnapCandidates(point, &radius, &levels, found, &capacity, &count, name);
      break;
  }
  outcome.records = OsalLogRecordCount() - before;
  for (uint32_t i = 0; i < count; ++i) outcome.found.push_back(Describe(found[i]));
  return outcome;
}

struct MapCase {
  uint32_t leaf_nodes;
  int32_t north;  // units the network is moved north
};

class KeptEdgesTest : public ProductCheck, public ::testing::WithParamInterface<MapCase> {};

TEST_P(KeptEdgesTest, SearchesFindWhatDecodingEveryLeafFinds) {
  Network network = Synthetic(6000, 7);
  for (Node& node : network.nodes) node.at.y += GetParam().north;
  for (Edge& edge : network.edges) {
    for (Point& point : edge.shape) point.y += GetParam().north;
  }
  AssemblyOptions options;
  options.max_leaf_nodes = GetParam().leaf_nodes;
  formats::RoadMapBuilder builder("");
  Placement placement;
  ASSERT_EQ(kErrNone, Assemble(network, options, &builder, &placement));
  MapFile* map = OpenMap(builder, kMapId);
  ASSERT_NE(nullptr, map);
  // Seeded points over the index square and a little past it, half of them
  // next to nodes, where the nearest edges tie.
  const uint32_t side = uint32_t{1} << placement.cell_log2;
  std::mt19937 random(GetParam().leaf_nodes);
  std::vector<Point2D> points;
  for (int i = 0; i < 40; ++i) {
    if (i % 2 == 0) {
      const Point& at = network.nodes[random() % network.nodes.size()].at;
      points.push_back({at.x + static_cast<int32_t>(random() % 9) - 4, at.y + static_cast<int32_t>(random() % 9) - 4});
    } else {
      points.push_back({static_cast<int32_t>(placement.origin_x - 300 + random() % (side + 600)),
                        static_cast<int32_t>(placement.origin_y - 300 + random() % (side + 600))});
    }
  }
  ASSERT_FALSE(network.names.empty());
  const libutils::VornString<> name(network.names[0].c_str());
  const uint32_t radii[] = {40, 400, 3000};
  const Search searches[] = {Search::kNames, Search::kWithoutNames, Search::kWalkers, Search::kNamed};
  // Plain outcomes first, then twice with leaves kept: the first round keeps
  // them, the second searches them from memory.
  std::vector<Outcome> plain;
  map->GetComplexLayer()->SetKeepingEdges(false);
  for (const Point2D& point : points) {
    for (uint32_t radius : radii) {
      for (Search search : searches) {
        plain.push_back(SearchOnce(map, search, point, radius, 1 + (point.x & 3) * 2, name));
      }
    }
  }
  map->GetComplexLayer()->SetKeepingEdges(true);
  size_t hits = 0;
  for (int round = 0; round < 2; ++round) {
    size_t k = 0;
    for (const Point2D& point : points) {
      for (uint32_t radius : radii) {
        for (Search search : searches) {
          SCOPED_TRACE(::testing::Message() << "round " << round << " at " << point.x << "," << point.y
                                            << " radius " << radius << " search " << static_cast<int>(search));
          const Outcome kept = SearchOnce(map, search, point, radius, 1 + (point.x & 3) * 2, name);
          ASSERT_EQ(plain[k].error, kept.error);
          ASSERT_EQ(plain[k].records, kept.records);
          ASSERT_EQ(plain[k].found, kept.found);
          hits += kept.found.size();
          ++k;
        }
      }
    }
  }
  EXPECT_GT(hits, 0u);
  map->Release();
}

// Leaves of 128 nodes, and leaves of 4,096 that the generator chooses for
// cache-sized maps; at about 42 degrees north, and near 70 degrees, where
// the latitude factor changes along more segments.
INSTANTIATE_TEST_SUITE_P(LeafSizes, KeptEdgesTest,
                         ::testing::Values(MapCase{128, 0}, MapCase{4096, 0}, MapCase{4096, 5000000}));

// The walk at nodes as the snap engine walks: one walker for all nodes (its
// decoder's table cache lasting from node to node), at each node every edge,
// or the first edge and then the own leaf from the node on
// (NextInLeafFromNode), or the first edge only. Every result code, edge and
// log record, and after each node which leaves' tables the decoder holds
// and the one it used last.
using NodeWalker = libqeld::map::geometry::edges::NodeAdjacentEdgeIterator<true, false, true>;

std::string WalkNodes(MapFile* map, const std::vector<NodeId>& nodes, uint32_t leaf_count,
                      platform::android::LogCapture* log) {
  auto* layer = map->GetComplexLayer();
  NodeWalker walker;
  libqeld::map::geometry::edges::Edge* edge = nullptr;
  if (walker.Construct(layer) != kErrNone || layer->AllocateGlobalEdge(&edge) != kErrNone) return "no walker";
  const uint32_t first_leaf = layer->GetGeometryHeader()->firstLeafId;
  std::string out;
  for (size_t k = 0; k < nodes.size(); ++k) {
    log->Clear();
    const NodeId& node = nodes[k];
    out += "node " + std::to_string(node.GetValue());
    ErrorType result = walker.Prepare(node.GetLeafId());
    if (result == kErrNone) result = walker.Begin(node.GetNodeIndex(), false);
    out += " begin " + std::to_string(result) + "\n";
    for (int taken = 0; result == kErrNone; ++taken) {
      if (k % 3 == 2 && taken == 1) break;
      result = k % 3 == 1 && taken >= 1 ? walker.NextInLeafFromNode(edge) : walker.Next(edge);
      out += " " + std::to_string(result) + (result == kErrNone ? " " + Describe(*edge) : "") + "\n";
    }
    out += log->Texts() + " tables";
    auto& decoder = walker.GetDecoder();
    for (uint32_t leaf = first_leaf; leaf < first_leaf + leaf_count; ++leaf) {
      if (decoder.HoldsLeafInformation(leaf)) out += " " + std::to_string(leaf);
      if (decoder.GetCache().IsMostRecent(leaf)) out += "*";
    }
    out += "\n";
  }
  delete edge;
  return out;
}

// Bits flipped in the complex layer's road data (none: the clean map), by
// a seed.
struct Damage {
  uint32_t flips;
  uint32_t seed;
};

class KeptEdgesWalkTest : public ProductCheck, public ::testing::WithParamInterface<uint32_t> {
 protected:
  // The walks on the map `bytes` with `damage`, decoding and from kept
  // leaves.
  void CompareWalks(const Network& network, const Placement& placement, std::vector<uint8_t> bytes,
                    const Damage& damage) {
    SCOPED_TRACE(::testing::Message() << damage.flips << " bits flipped, seed " << damage.seed);
    if (damage.flips != 0) {
      // The road data's place in the file, from the clean product.
      MapFile* clean = dynamic_cast<MapFile*>(CreateOk(WriteBytes(bytes, "clean.epa"), kMapId));
      ASSERT_NE(nullptr, clean);
      constexpr int32_t kData = libqeld::map::geometry::RoadMapLayerInterface::kSectionData;
      const int32_t start = clean->GetComplexLayer()->GetSectionOffset(kData);
      libqeld::io::IStreamInterface* data = nullptr;
      uint32_t size = 0;
      ASSERT_EQ(kErrNone, clean->GetComplexLayer()->StreamFactory(&data, kData));
      ASSERT_EQ(kErrNone, data->Size(&size));
      delete data;
      clean->Release();
      ASSERT_GT(start, 0);
      ASSERT_GT(size, 0u);
      std::mt19937 random(damage.seed);
      for (uint32_t f = 0; f < damage.flips; ++f) {
        bytes[static_cast<size_t>(start) + random() % size] ^= static_cast<uint8_t>(1u << (random() % 8));
      }
    }
    MapFile* map = dynamic_cast<MapFile*>(CreateOk(WriteBytes(bytes, "walked.epa"), kMapId));
    ASSERT_NE(nullptr, map);
    auto* layer = map->GetComplexLayer();
    // Nodes at the ends of the edges near seeded points, and the searches
    // there that keep the leaves (a leaf met twice in a row is kept).
    std::mt19937 random(damage.seed + GetParam());
    std::vector<Point2D> points;
    for (int i = 0; i < 16; ++i) {
      const Point& at = network.nodes[random() % network.nodes.size()].at;
      points.push_back(
          {at.x + static_cast<int32_t>(random() % 41) - 20, at.y + static_cast<int32_t>(random() % 41) - 20});
    }
    const uint16_t levels = 0x1FF;
    std::vector<NodeId> nodes;
    auto search = [&](const Point2D& point, std::vector<NodeId>* ends) {
      SnapCandidate found[3];
      uint32_t count = 0;
      uint32_t radius = 200;
      uint32_t capacity = 3;
      if (layer->FindSnapCandidates(point, &radius, &levels, found, &capacity, &count) != kErrNone) return;
      for (uint32_t i = 0; ends != nullptr && i < count; ++i) {
        for (const NodeId& end : {found[i].edge->source, found[i].edge->target}) {
          if (end.IsValid() && std::find(ends->begin(), ends->end(), end) == ends->end()) ends->push_back(end);
        }
      }
    };
    layer->SetKeepingEdges(false);
    for (const Point2D& point : points) search(point, &nodes);
    ASSERT_FALSE(damage.flips == 0 && nodes.empty());
    const uint32_t leaf_count = static_cast<uint32_t>(placement.leaves.size());
    platform::android::LogCapture log;
    const std::string plain = WalkNodes(map, nodes, leaf_count, &log);

    layer->SetKeepingEdges(true);
    for (const Point2D& point : points) {
      search(point, nullptr);
      search(point, nullptr);
    }
    // The walks are served from kept leaves.
    libqeld::io::IStreamInterface* loi = nullptr;
    size_t served = 0;
    for (const NodeId& node : nodes) {
      libqeld::map::QuadTreeLeaf leaf;
      if (layer->FindLeaf(&loi, node.GetLeafId(), &leaf) != kErrNone) continue;
      const auto kept = layer->FindKeptLeaf(leaf, true);
      served += kept != nullptr && kept->ServesWalks() ? 1 : 0;
    }
    delete loi;
    if (damage.flips == 0) EXPECT_GT(served, nodes.size() / 2);
    EXPECT_EQ(plain, WalkNodes(map, nodes, leaf_count, &log));
    map->Release();
  }
};

TEST_P(KeptEdgesWalkTest, WalksAtNodesGiveWhatDecodingGives) {
  const Network network = Synthetic(3000, 11);
  AssemblyOptions options;
  options.max_leaf_nodes = GetParam();
  formats::RoadMapBuilder builder("");
  Placement placement;
  ASSERT_EQ(kErrNone, Assemble(network, options, &builder, &placement));
  const std::vector<uint8_t> bytes = builder.Product().Build();
  for (const Damage& damage : {Damage{0, 1}, Damage{3, 1}, Damage{3, 2}, Damage{6, 3}}) {
    CompareWalks(network, placement, bytes, damage);
  }
}

// Leaves of 128 nodes (more leaves than the decoder's table cache holds)
// and of 1,024 (a few large leaves, their nodes shared along the borders).
INSTANTIATE_TEST_SUITE_P(LeafSizes, KeptEdgesWalkTest, ::testing::Values(128u, 1024u));

}  // namespace
}  // namespace testing
}  // namespace roadmapgen
