// The edge searches of a road layer that keeps the leaves it decoded (and
// where their edge groups start) against the same searches decoding every
// leaf each time: over seeded points and radii on generated maps in small
// and large leaves, whole and with damaged leaves, each search reports the
// same error code, candidates, edges (every field, the points and street
// ids) and log records, whether its leaves are met for the first time or
// searched from what was kept. Reverse geocoding on the snapped edges, with
// what the searcher keeps of the street leaves and their walk points, with
// the leaves only, and with neither (walking each leaf from its first edge),
// answers the same (error code, results in order, log records).
// And the walk over the edges at a node, taken from kept leaves, against the
// walk decoding them, on clean maps and on maps with flipped bits in their
// road data.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "libqeld/map/geometry/edges/node_adjacent_edge_iterator.h"
#include "libqeld/map/kept_edges.h"
#include "libqeld/map/units.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/searcher.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/resources/country_formats_map.h"
#include "osal/osal_log.h"
#include "platform/android/log_capture.h"
#include "tests/tools/roadmapgen/product_check.h"
#include "tools/harness/recording_receiver.h"
#include "tools/roadmapgen/house_number_ranges.h"
#include "tools/roadmapgen/pipeline.h"
#include "tools/roadmapgen/synthetic.h"

namespace roadmapgen {
namespace testing {
namespace {

using libqeld::ErrorType;
using libqeld::map::SnapCandidate;
using libqeld::map::units::Point2D;
using libqeld::map::geometry::edges::Traffic;
using BaseSearchRecord = libqeld::map::search::BaseSearchResult;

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
  bool damaged;   // runs of bytes of the road data overwritten
};

class KeptEdgesTest : public ProductCheck, public ::testing::WithParamInterface<MapCase> {
 protected:
  // A case's network, placement and product (before it is written and
  // opened), made once per process for each map case: every test of a case
  // searches the same map, each opening it from a file of its own.
  struct Made {
    Network network;
    Placement placement;
    formats::ProductBuilder product;
    ErrorType assembled = kErrNone;
    size_t data_size = 0;  // of the damaged edge data
  };
  // Runs of `run` set bits at a few places of an entry's `data`.
  static void SetRuns(std::vector<uint8_t>* data, size_t run) {
    for (size_t at : {data->size() / 5, data->size() / 2, data->size() * 4 / 5}) {
      for (size_t i = at; i < at + run && i < data->size(); ++i) (*data)[i] = 0xFF;
    }
  }
  static const Made& MadeFor(const MapCase& c) {
    static std::map<std::tuple<uint32_t, int32_t, bool>, std::unique_ptr<Made>> made;
    std::unique_ptr<Made>& slot = made[std::make_tuple(c.leaf_nodes, c.north, c.damaged)];
    if (slot != nullptr) return *slot;
    Network network = Synthetic(6000, 7);
    for (Node& node : network.nodes) node.at.y += c.north;
    for (Edge& edge : network.edges) {
      for (Point& point : edge.shape) point.y += c.north;
    }
    AssemblyOptions options;
    options.max_leaf_nodes = c.leaf_nodes;
    // House-number ranges on the named edges, for the reverse geocoding.
    const std::vector<std::vector<HouseNumberRange>> ranges = SyntheticRanges(network, 7);
    options.ranges = &ranges;
    formats::RoadMapBuilder builder("");
    Placement placement;
    const ErrorType assembled = Assemble(network, options, &builder, &placement);
    slot.reset(new Made{std::move(network), std::move(placement), builder.Product(), assembled, 0});
    if (c.damaged) {
      // Runs of set bits at a few places of the edge data: some leaves
      // fail to decode, or decode into other edges, part way.
      std::vector<uint8_t> data = slot->product.EntryBytes("complex/data");
      slot->data_size = data.size();
      SetRuns(&data, 24);
      slot->product.SetEntry("complex/data", data);
    }
    return *slot;
  }

  // The generated map of the case (null after a failed expectation), its
  // network, and seeded points over the index square and a little past it,
  // half of them next to nodes, where the nearest edges tie (`count` of
  // them, fewer on damaged maps unless `all_on_damaged`). With
  // `damaged_walk` the data the reverse geocoding walk reads beside the
  // edges (strands, house-number ranges) is damaged too.
  MapFile* OpenCase(Network* network, std::vector<Point2D>* points, bool all_on_damaged = false,
                    bool damaged_walk = false) {
    const Made& made = MadeFor(GetParam());
    EXPECT_EQ(kErrNone, made.assembled);
    if (GetParam().damaged) {
      EXPECT_GT(made.data_size, 1000u);
    }
    *network = made.network;
    const Placement& placement = made.placement;
    formats::ProductBuilder walk_damaged = damaged_walk ? made.product : formats::ProductBuilder("", "");
    if (damaged_walk) {
      for (const char* entry : {"search/strandsedge", "search/geocoding"}) {
        std::vector<uint8_t> data = walk_damaged.EntryBytes(entry);
        EXPECT_GT(data.size(), 1000u) << entry;
        SetRuns(&data, 6);
        walk_damaged.SetEntry(entry, data);
      }
    }
    const formats::ProductBuilder& product = damaged_walk ? walk_damaged : made.product;
    libqeld::products::File* file = CreateOk(Write(product), kMapId);
    MapFile* map = dynamic_cast<MapFile*>(file);
    EXPECT_NE(nullptr, map);
    if (map == nullptr) {
      if (file != nullptr) file->Release();
      return nullptr;
    }
    const uint32_t side = uint32_t{1} << placement.cell_log2;
    std::mt19937 random(GetParam().leaf_nodes);
    // Fewer on damaged maps: what they add is the leaves that fail.
    const int count = GetParam().damaged && !all_on_damaged ? 16 : 40;
    for (int i = 0; i < count; ++i) {
      if (i % 2 == 0) {
        const Point& at = network->nodes[random() % network->nodes.size()].at;
        points->push_back(
            {at.x + static_cast<int32_t>(random() % 9) - 4, at.y + static_cast<int32_t>(random() % 9) - 4});
      } else {
        points->push_back({static_cast<int32_t>(placement.origin_x - 300 + random() % (side + 600)),
                           static_cast<int32_t>(placement.origin_y - 300 + random() % (side + 600))});
      }
    }
    return map;
  }
};

// The searches of `searches` at `points` within each of `radii`, of
// `capacity(point)` candidates: plain outcomes first, then twice with leaves
// kept: the first round keeps them (or their groups), the second searches
// them from memory. The candidates found in all.
template <typename Capacity>
size_t ExpectSameSearches(MapFile* map, const std::vector<Point2D>& points, const std::vector<uint32_t>& radii,
                          const std::vector<Search>& searches, const Capacity& capacity,
                          const libutils::VornString<>& name) {
  std::vector<Outcome> plain;
  map->GetComplexLayer()->SetKeepingEdges(false);
  for (const Point2D& point : points) {
    for (uint32_t radius : radii) {
      for (Search search : searches) plain.push_back(SearchOnce(map, search, point, radius, capacity(point), name));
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
          const Outcome kept = SearchOnce(map, search, point, radius, capacity(point), name);
          EXPECT_EQ(plain[k].error, kept.error);
          EXPECT_EQ(plain[k].records, kept.records);
          EXPECT_EQ(plain[k].found, kept.found);
          if (::testing::Test::HasFailure()) return hits;
          hits += kept.found.size();
          ++k;
        }
      }
    }
  }
  return hits;
}

TEST_P(KeptEdgesTest, SearchesFindWhatDecodingEveryLeafFinds) {
  Network network;
  std::vector<Point2D> points;
  MapFile* map = OpenCase(&network, &points);
  ASSERT_NE(nullptr, map);
  ASSERT_FALSE(network.names.empty());
  const libutils::VornString<> name(network.names[0].c_str());
  const size_t hits =
      ExpectSameSearches(map, points, {40, 400, 3000},
                         {Search::kNames, Search::kWithoutNames, Search::kWalkers, Search::kNamed},
                         [](const Point2D& point) { return 1 + (point.x & 3) * 2; }, name);
  EXPECT_GT(hits, 0u);
  map->Release();
}

// The nearest edge alone, which a search over kept groups finds nearest
// group first: at nodes every edge that starts or ends there is as near
// (the plain walk keeps the first decoded, whose group may come after
// another's); halfway along edges and off the map, where most groups lie
// far beyond the nearest edge.
TEST_P(KeptEdgesTest, NearestEdgeIsTheFirstDecodedOfTheLeastDistance) {
  Network network;
  std::vector<Point2D> unused;
  MapFile* map = OpenCase(&network, &unused);
  ASSERT_NE(nullptr, map);
  std::vector<Point2D> points;
  std::mt19937 random(GetParam().leaf_nodes + 1);
  for (int i = 0; i < 24; ++i) {
    const Edge& edge = network.edges[random() % network.edges.size()];
    const Point& at = network.nodes[edge.from].at;
    const Point& to = network.nodes[edge.to].at;
    points.push_back({at.x, at.y});
    points.push_back({at.x + (to.x - at.x) / 2, at.y + (to.y - at.y) / 2});
  }
  points.push_back({points[0].x - 2000, points[0].y});
  const size_t hits = ExpectSameSearches(map, points, {40, 3000}, {Search::kNames, Search::kWithoutNames},
                                         [](const Point2D&) { return 1u; }, libutils::VornString<>());
  EXPECT_GT(hits, 0u);
  map->Release();
}

// What a kept leaf offers a search at a point, against the rule it stands
// for: ascending, every edge that is always measured (no reach box) and
// every edge whose reach box the scaled-distance bound puts within the
// radius, and no other; at points on and beside the leaf, radii from none
// to past the leaf.
TEST_P(KeptEdgesTest, KeptLeafOffersTheEdgesWhoseBoxesLieWithinTheRadius) {
  Network network;
  std::vector<Point2D> points;
  MapFile* map = OpenCase(&network, &points);
  ASSERT_NE(nullptr, map);
  auto* layer = map->GetComplexLayer();
  layer->SetKeepingEdges(true);
  const uint16_t levels = 0x1FF;
  std::vector<uint32_t> leaf_ids;
  // A leaf met again near where it was met last is kept.
  for (const Point2D& point : points) {
    for (int round = 0; round < 2; ++round) {
      SnapCandidate found[3];
      uint32_t count = 0;
      uint32_t radius = 400;
      uint32_t capacity = 3;
      if (layer->FindSnapCandidates(point, &radius, &levels, found, &capacity, &count) != kErrNone) continue;
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = found[i].edge->source.GetLeafId();
        if (std::find(leaf_ids.begin(), leaf_ids.end(), id) == leaf_ids.end()) leaf_ids.push_back(id);
      }
    }
  }
  libqeld::map::geometry::edges::Edge* edge = nullptr;
  ASSERT_EQ(kErrNone, layer->AllocateGlobalEdge(&edge));
  libqeld::io::IStreamInterface* loi = nullptr;
  size_t leaves = 0;
  size_t offered = 0;
  std::vector<uint32_t> scratch;
  std::vector<uint32_t> near;
  for (uint32_t id : leaf_ids) {
    libqeld::map::QuadTreeLeaf leaf;
    if (layer->FindLeaf(&loi, id, &leaf) != kErrNone) continue;
    const auto kept = layer->FindKeptLeaf(leaf, true);
    if (kept == nullptr) continue;
    ++leaves;
    std::vector<libqeld::map::EdgeBox> boxes;
    for (uint32_t i = 0; i < kept->Count(); ++i) {
      ASSERT_EQ(kErrNone, kept->Fill(i, false, edge));
      boxes.emplace_back();
      ASSERT_TRUE(libqeld::map::ReachBox(*edge, &boxes.back()));
    }
    std::vector<Point2D> at = points;
    // Beside the leaf's first edge, at the corners of its box.
    if (!boxes.empty() && !boxes[0].everywhere) {
      for (int32_t d : {-1, 0, 1}) {
        at.push_back({boxes[0].minX + d, boxes[0].minY - d});
        at.push_back({boxes[0].maxX + d, boxes[0].maxY - d});
      }
    }
    for (const Point2D& point : at) {
      for (uint32_t radius : {0u, 1u, 40u, 400u, 3000u, 60000u}) {
        SCOPED_TRACE(::testing::Message() << "leaf " << id << " at " << point.x << "," << point.y << " radius "
                                          << radius);
        std::vector<uint32_t> expected;
        const uint64_t r2 = uint64_t{radius} * radius;
        for (uint32_t i = 0; i < boxes.size(); ++i) {
          const libqeld::map::EdgeBox& b = boxes[i];
          if (b.everywhere ||
              libqeld::map::units::ScaledSquaredDistanceBound(point, b.minX, b.minY, b.maxX, b.maxY) <= r2) {
            expected.push_back(i);
          }
        }
        kept->Near(point, radius, &scratch, &near);
        ASSERT_EQ(expected, near);
        offered += near.size();
      }
    }
  }
  delete loi;
  delete edge;
  // Leaves that decode with errors are not kept: the damaged map in large
  // leaves may keep none.
  if (!GetParam().damaged || GetParam().leaf_nodes < 1024) {
    EXPECT_GT(leaves, 0u);
    EXPECT_GT(offered, 0u);
  }
  map->Release();
}

// One reverse geocoding's outcome: its code, log records (their texts
// among the results) and results.
Outcome Geocode(libqeld::map::search::Searcher* searcher, const SnapCandidate& candidate, const Point2D& point,
                platform::android::LogCapture* log) {
  harness::RecordingReceiver receiver;
  Outcome outcome;
  log->Clear();
  const unsigned long long before = OsalLogRecordCount();
  searcher->ResetSearch();
  searcher->SetSearchReceiverInterface(&receiver);
  // Streets, areas, countries, states, house numbers and postal codes.
  outcome.error = searcher->ReverseGeocodingEdge(candidate.edge->id, 0x01 | 0x04 | 0x08 | 0x10 | 0x20 | 0x40,
                                                 static_cast<uint32_t>(candidate.segmentIndex),
                                                 candidate.snapPoint, point, 1);
  outcome.records = OsalLogRecordCount() - before;
  outcome.found.push_back("log " + log->Texts());
  for (const BaseSearchRecord& record : receiver.records) {
    outcome.found.push_back("record " + std::to_string(record.type) + " " + std::to_string(record.id) + " " +
                            std::to_string(record.areaId));
  }
  for (libqeld::map::search::SearchResult* result : receiver.results) {
    libqeld::map::AbstractName* name = result->GetPrimaryName();
    outcome.found.push_back(
        "result " + std::to_string(*result->GetIdentifierType()) + " area " + std::to_string(result->areaId) +
        " at " + std::to_string(result->location.x) + "," + std::to_string(result->location.y) + " names " +
        std::to_string(result->areaNames.Count()) + " " +
        (name != nullptr && name->text.GetText() != nullptr ? name->text.GetText() : "-"));
  }
  return outcome;
}

// Reverse geocoding of the edges near the case's points, by searchers that
// walk each leaf from its first edge, that keep street leaves, that also
// keep walk points, and that also start their walks at the groups the
// map's edge searches keep (with walk points kept between look-ups, and
// dropped before each, as a searcher made for one look-up has none).
// `damaged_walk`: the data read beside the edges is damaged.
void ExpectSameReverseGeocoding(MapFile* map, const std::vector<Point2D>& points) {
  auto* layer = map->GetComplexLayer();
  // The edges to geocode: the nearest three of every point, snapped the
  // plain way.
  layer->SetKeepingEdges(false);
  std::deque<std::pair<SnapCandidate, Point2D>> edges;
  const uint32_t radius = 3000;
  const uint16_t levels = 0x1FF;
  for (const Point2D& point : points) {
    SnapCandidate found[3];
    uint32_t count = 0;
    const uint32_t capacity = 3;
    layer->FindSnapCandidates(point, &radius, &levels, found, &capacity, &count);
    for (uint32_t i = 0; i < count; ++i) {
      edges.emplace_back();
      ASSERT_EQ(kErrNone, edges.back().first.DeepCopy(found[i]));
      edges.back().second = point;
    }
  }
  ASSERT_FALSE(edges.empty());
  // The groups of the leaves met whole: searches with street ids and
  // without (kept apart), one point in two each.
  layer->SetKeepingEdges(true);
  for (size_t k = 0; k < points.size(); ++k) {
    SnapCandidate found[1];
    uint32_t count = 0;
    const uint32_t capacity = 1;
    if (k % 2 == 0) {
      layer->FindSnapCandidates(points[k], &radius, &levels, found, &capacity, &count);
    } else {
      layer->FindSnapCandidatesWithoutNames(points[k], &radius, &levels, found, &capacity, &count);
    }
  }
  // How many of the edges lie past their leaf's first group (where the
  // grouped walks start later than the plain one).
  size_t past_first_group = 0;
  libqeld::io::IStreamInterface* loi = nullptr;
  for (const auto& edge : edges) {
    libqeld::map::QuadTreeLeaf leaf;
    if (layer->FindLeaf(&loi, edge.first.edge->source.GetLeafId(), &leaf) != kErrNone) continue;
    auto groups = layer->FindKeptGroups(leaf, false);
    if (groups == nullptr) groups = layer->FindKeptGroups(leaf, true);
    if (groups != nullptr && groups->Count() > 1 && edge.first.edge->source.GetNodeIndex() >= groups->Start(1).node) {
      ++past_first_group;
    }
  }
  delete loi;
  EXPECT_GT(past_first_group, 0u);
  // The searchers read the map as the engine serves it, loaded in a map
  // manager.
  libqeld::map::MapManager<libqeld::threading::NoLock> manager;
  ASSERT_EQ(kErrNone, manager.Construct());
  ASSERT_EQ(kErrNone, manager.Load(map));
  platform::android::LogCapture log;
  size_t results = 0;
  {
    libqeld::resources::CountryFormatsMap formats;
    libqeld::map::search::Searcher plain(&formats);
    libqeld::map::search::Searcher leaves(&formats);
    libqeld::map::search::Searcher kept(&formats);
    libqeld::map::search::Searcher grouped(&formats);
    libqeld::map::search::Searcher grouped_alone(&formats);
    for (auto* searcher : {&plain, &leaves, &kept, &grouped, &grouped_alone}) {
      ASSERT_EQ(kErrNone, searcher->Construct(map));
    }
    plain.SetKeepStreetLeaves(false);
    leaves.SetKeepWalkPoints(false);
    const struct {
      const char* name;
      libqeld::map::search::Searcher* searcher;
      bool groups;      // the edge searches' groups are offered
      bool drop_points; // walk points dropped before each look-up
    } keepers[] = {{"street leaves", &leaves, true, false},
                   {"street leaves and walk points", &kept, false, false},
                   {"groups and walk points", &grouped, true, false},
                   {"groups alone", &grouped_alone, true, true}};
    // Twice each: the first round keeps leaves and walk points as it goes
    // (and takes up walks at them), the second answers most from them.
    for (int round = 0; round < 2; ++round) {
      std::vector<Outcome> expected;
      layer->SetKeepingEdges(false);
      for (const auto& edge : edges) expected.push_back(Geocode(&plain, edge.first, edge.second, &log));
      for (const auto& keeper : keepers) {
        layer->SetKeepingEdges(keeper.groups);
        for (size_t k = 0; k < edges.size(); ++k) {
          SCOPED_TRACE(::testing::Message() << keeper.name << " round " << round << " edge "
                                            << edges[k].first.edge->id);
          if (keeper.drop_points) {
            keeper.searcher->SetKeepWalkPoints(false);
            keeper.searcher->SetKeepWalkPoints(true);
          }
          const Outcome outcome = Geocode(keeper.searcher, edges[k].first, edges[k].second, &log);
          ASSERT_EQ(expected[k].error, outcome.error);
          ASSERT_EQ(expected[k].records, outcome.records);
          ASSERT_EQ(expected[k].found, outcome.found);
          results += outcome.found.size() - 1;
        }
      }
    }
  }
  EXPECT_GT(results, 0u);
  EXPECT_EQ(kErrNone, manager.Unload(map));
}

TEST_P(KeptEdgesTest, ReverseGeocodingFindsWhatAWalkFromTheLeafStartFinds) {
  // Whole edge data, and (on maps whose edge data is whole, where the
  // groups cover every leaf; at one latitude) damaged data beside the
  // edges.
  for (bool damaged_walk : {false, true}) {
    if (damaged_walk && (GetParam().damaged || GetParam().north != 0)) continue;
    SCOPED_TRACE(damaged_walk ? "walk data damaged" : "walk data whole");
    Network network;
    std::vector<Point2D> points;
    // All points on damaged maps too: later look-ups of a leaf whose walk
    // met damage are what tell a kept answer from a walk.
    MapFile* map = OpenCase(&network, &points, true, damaged_walk);
    ASSERT_NE(nullptr, map);
    ExpectSameReverseGeocoding(map, points);
    map->Release();
    if (HasFatalFailure()) return;
  }
}

// Leaves of 128 nodes, and leaves of 4,096 that the generator chooses for
// cache-sized maps; at about 42 degrees north, and near 70 degrees, where
// the latitude factor changes along more segments; and leaves of both sizes
// with damaged edge data.
INSTANTIATE_TEST_SUITE_P(LeafSizes, KeptEdgesTest,
                         ::testing::Values(MapCase{128, 0, false}, MapCase{4096, 0, false},
                                           MapCase{4096, 5000000, false}, MapCase{128, 0, true},
                                           MapCase{4096, 0, true}));

// The walk at nodes as the snap engine walks: one walker for all nodes (its
// decoder's table cache lasting from node to node), at each node every edge,
// or the first edge and then the own leaf from the node on
// (NextInLeafFromNode), or the first edge only. Every result code, edge and
// log record, and after each node which leaves' tables the decoder holds
// and the one it used last.
using NodeWalker = libqeld::map::geometry::edges::NodeAdjacentEdgeIterator<true, false, true>;

// With `leaf_count` 0 the tables are left out.
std::string WalkNodes(NodeWalker* walker_in, MapFile* map, const std::vector<NodeId>& nodes, uint32_t leaf_count,
                      platform::android::LogCapture* log) {
  NodeWalker& walker = *walker_in;
  auto* layer = map->GetComplexLayer();
  libqeld::map::geometry::edges::Edge* edge = nullptr;
  if (layer->AllocateGlobalEdge(&edge) != kErrNone) return "no edge";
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
    out += log->Texts();
    if (leaf_count == 0) continue;
    out += " tables";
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

std::string WalkNodes(MapFile* map, const std::vector<NodeId>& nodes, uint32_t leaf_count,
                      platform::android::LogCapture* log) {
  NodeWalker walker;
  if (walker.Construct(map->GetComplexLayer()) != kErrNone) return "no walker";
  return WalkNodes(&walker, map, nodes, leaf_count, log);
}

// The walks of several set-ups in turn, as the snap engine's map source
// makes them (a new engine, a map left and met again): the layer's walker
// put aside and taken up again, or a new walker each time (the layer not
// keeping edges). Each set-up first asks for an edge before any node.
std::string WalkSetUps(MapFile* map, const std::vector<std::vector<NodeId>>& set_ups,
                       platform::android::LogCapture* log) {
  auto* layer = map->GetComplexLayer();
  libqeld::map::geometry::edges::Edge* edge = nullptr;
  if (layer->AllocateGlobalEdge(&edge) != kErrNone) return "no edge";
  std::string out;
  for (const std::vector<NodeId>& nodes : set_ups) {
    NodeWalker* walker = layer->TakeNodeWalk();
    if (walker == nullptr) {
      walker = new NodeWalker();
      if (walker->Construct(layer) != kErrNone) {
        delete walker;
        delete edge;
        return out + "no walker";
      }
    }
    out += "set up, first " + std::to_string(walker->Next(edge)) + "\n";
    out += WalkNodes(walker, map, nodes, 0, log);
    layer->ReturnNodeWalk(walker);
  }
  delete edge;
  return out;
}

// Bits flipped in the complex layer's road data (none: the clean map), by
// a seed.
struct Damage {
  uint32_t flips;
  uint32_t seed;
  // Each flip lands in the first bytes of a leaf's data (its header and
  // node table) instead of anywhere.
  bool tables = false;
};

class KeptEdgesWalkTest : public ProductCheck, public ::testing::WithParamInterface<uint32_t> {
 protected:
  // The walks on the map `bytes` with `damage`, decoding and from kept
  // leaves.
  void CompareWalks(const Network& network, const Placement& placement, std::vector<uint8_t> bytes,
                    const Damage& damage) {
    SCOPED_TRACE(::testing::Message() << damage.flips << " bits flipped" << (damage.tables ? " at leaf starts" : "")
                                      << ", seed " << damage.seed);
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
      ASSERT_GT(start, 0);
      ASSERT_GT(size, 0u);
      std::vector<uint32_t> leaf_starts;
      libqeld::io::IStreamInterface* loi = nullptr;
      const uint32_t first_leaf = clean->GetComplexLayer()->GetGeometryHeader()->firstLeafId;
      for (uint32_t leaf = 0; damage.tables && leaf < placement.leaves.size(); ++leaf) {
        libqeld::map::QuadTreeLeaf entry;
        if (clean->GetComplexLayer()->FindLeaf(&loi, first_leaf + leaf, &entry) == kErrNone) {
          leaf_starts.push_back(entry.offset);
        }
      }
      delete loi;
      clean->Release();
      std::mt19937 random(damage.seed);
      for (uint32_t f = 0; f < damage.flips; ++f) {
        const uint32_t at = leaf_starts.empty()
                                ? random() % size
                                : std::min<uint32_t>(size - 1, leaf_starts[random() % leaf_starts.size()] + random() % 256);
        bytes[static_cast<size_t>(start) + at] ^= static_cast<uint8_t>(1u << (random() % 8));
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
    if (damage.flips == 0) {
      EXPECT_GT(served, nodes.size() / 2);
    }
    EXPECT_EQ(plain, WalkNodes(map, nodes, leaf_count, &log));

    // Set-ups over overlapping halves of the nodes, then all of them: a
    // walker taken up again meets tables it loaded before.
    const size_t n = nodes.size();
    const std::vector<std::vector<NodeId>> set_ups = {
        {nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(n / 2)},
        {nodes.begin() + static_cast<std::ptrdiff_t>(n / 4), nodes.begin() + static_cast<std::ptrdiff_t>(3 * n / 4)},
        {nodes.begin() + static_cast<std::ptrdiff_t>(n / 2), nodes.end()},
        nodes};
    layer->SetKeepingEdges(false);
    const std::string new_walkers = WalkSetUps(map, set_ups, &log);
    layer->SetKeepingEdges(true);
    EXPECT_EQ(new_walkers, WalkSetUps(map, set_ups, &log));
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
  for (const Damage& damage : {Damage{0, 1}, Damage{3, 1}, Damage{3, 2}, Damage{6, 3}, Damage{12, 4, true},
                               Damage{24, 5, true}, Damage{48, 6, true}}) {
    CompareWalks(network, placement, bytes, damage);
  }
}

// Leaves of 128 nodes (more leaves than the decoder's table cache holds)
// and of 1,024 (a few large leaves, their nodes shared along the borders).
INSTANTIATE_TEST_SUITE_P(LeafSizes, KeptEdgesWalkTest, ::testing::Values(128u, 1024u));

}  // namespace
}  // namespace testing
}  // namespace roadmapgen
