// The edge searches of a road layer that keeps the leaves it decoded
// against the same searches decoding every leaf each time: over seeded
// points and radii on generated maps in small and large leaves, each
// search reports the same error code, candidates, edges (every field, the
// points and street ids) and log records, whether its leaves are met for
// the first time or searched from what was kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "libqeld/map/map_layer.h"
#include "libqeld/map/snap_candidate.h"
#include "osal/osal_log.h"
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

std::string Describe(const SnapCandidate& c) {
  const auto& e = *c.edge;
  std::string text = std::to_string(c.mapId) + " at " + std::to_string(c.snapPoint.x) + "," +
                     std::to_string(c.snapPoint.y) + " segment " + std::to_string(c.segmentIndex) + " d2 " +
                     std::to_string(c.squaredDistance) + " edge " + std::to_string(e.id) + " " +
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

}  // namespace
}  // namespace testing
}  // namespace roadmapgen
