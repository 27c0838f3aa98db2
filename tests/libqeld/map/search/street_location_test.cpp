// A street's location anywhere in the map (GetStreetAnywhereLocation) with
// the leaves the searcher keeps against the plain walk of the leaves, on a
// map the map generator assembles from a synthetic network at test time: a
// country split into two areas with a town inside one; its grid streets
// share leaves, one street runs through a tenth of the edges (most leaves),
// one lies only in a leaf without strand data, and another leaf's strand
// data points past its section (it fails to decode). Every street, also one
// past the last, in the map and in every area and the street's own, is
// asked of a searcher that walks plainly, of a fresh searcher with nothing
// kept, and twice of one searcher that keeps what all the queries before
// learnt, then in the other order of areas (narrow ranges before wide): the code, the position (the middle of the first edge in walk
// order that carries the street, so another leaf or strand shows), the
// postal code (each edge has some, by side, but for the second half of one
// leaf's edges and past a damaged entry in another) and the error lines
// must be the plain walk's. The map is made
// in small leaves and in large ones (what a searcher keeps of a leaf's
// edges answers most look-ups inside a leaf, so large leaves hold many
// answers each).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "libqeld/map/map_file.h"
#include "libqeld/map/searcher.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/products/product_fixture.h"
#include "tools/roadmapgen/pipeline.h"
#include "tools/roadmapgen/synthetic.h"
#include "tools/formats/postal_strands_writer.h"
#include "tools/formats/road_map_builder.h"

namespace libqeld {
namespace map {
namespace search {
namespace {

// The 32-bit entry `index` of a leaf-offset array, most significant byte
// first.
void SetLoiEntry(std::vector<uint8_t>* loi, uint32_t index, uint32_t value) {
  ASSERT_LE(size_t{index} * 4 + 4, loi->size());
  for (uint32_t k = 0; k < 4; ++k) (*loi)[index * 4 + k] = static_cast<uint8_t>(value >> (24 - 8 * k));
}

struct Answer {
  ErrorType code = kErrGeneral;
  units::Point2D point = {-1, -1};
  int32_t postal = -2;
  std::string lines;
};

// The most nodes of a leaf.
class StreetLocationTest : public products::testing::ProductFixture, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    ProductFixture::SetUp();
    if (HasFatalFailure()) return;
    network_ = roadmapgen::Synthetic(1200, 11);
    roadmapgen::AssemblyOptions options;
    options.name = "roads1";
    options.max_leaf_nodes = GetParam();
    roadmapgen::Placement placement;
    ASSERT_EQ(kErrNone, roadmapgen::Place(network_, options, &placement));
    ASSERT_GE(placement.leaves.size(), 8u);
    missing_leaf_ = placement.leaves[2].id;
    damaged_leaf_ = placement.leaves.back().id;
    // The country, its west and east halves, and a town in the west.
    int32_t low_x = network_.nodes[0].at.x, high_x = low_x, low_y = network_.nodes[0].at.y, high_y = low_y;
    for (const roadmapgen::Node& node : network_.nodes) {
      low_x = std::min(low_x, node.at.x);
      high_x = std::max(high_x, node.at.x);
      low_y = std::min(low_y, node.at.y);
      high_y = std::max(high_y, node.at.y);
    }
    const int32_t middle = low_x + (high_x - low_x) / 2;
    const int32_t town_x = low_x + (high_x - low_x) / 4;
    const int32_t town_y = low_y + (high_y - low_y) / 4;
    roadmapgen::Area country;
    country.name = "Synthia";
    country.code = "SYN";
    country.whole_map = true;
    country.low = {low_x, low_y};
    country.high = {high_x, high_y};
    roadmapgen::Area west = country;
    west.name = "Westmark";
    west.code.clear();
    west.whole_map = false;
    west.admin_level = 4;
    west.parent = 0;
    west.high.x = middle;
    roadmapgen::Area east = west;
    east.name = "Eastmark";
    east.low.x = middle + 1;
    east.high.x = high_x;
    roadmapgen::Area town = west;
    town.name = "Oldtown";
    town.admin_level = 8;
    town.parent = 1;
    town.low = {low_x, low_y};
    town.high = {town_x, town_y};
    network_.areas = {country, west, east, town};
    for (roadmapgen::Edge& edge : network_.edges) {
      const roadmapgen::Point& a = network_.nodes[edge.from].at;
      const int32_t x = a.x, y = a.y;
      edge.area = x <= town_x && y <= town_y ? 3 : x <= middle ? 1 : 2;
    }
    // A street through a tenth of the edges, and one only in the leaf that
    // will lose its strand data.
    const int32_t shared = static_cast<int32_t>(network_.names.size());
    network_.names.push_back("Long Shared Way");
    const int32_t lost = shared + 1;
    network_.names.push_back("Lost Lane");
    for (size_t e = 0; e < network_.edges.size(); e += 10) network_.edges[e].name = shared;
    for (uint32_t e : placement.leaves[2].edges) {
      if (e % 3 == 0) network_.edges[e].name = lost;
    }
    street_count_ = static_cast<uint32_t>(network_.names.size() + network_.local_names.size());
    const roadmapgen::AreaNumbers numbers = roadmapgen::NumberAreas(network_);
    for (uint32_t id : numbers.ids) area_ids_.push_back(id);

    formats::RoadMapBuilder builder("");
    roadmapgen::Placement placed;
    ASSERT_EQ(kErrNone, roadmapgen::Assemble(network_, options, &builder, &placed));
    // Postal codes of the edges, by side: in one leaf only its first half
    // of edges has them, in another an edge's entry is damaged (the reader
    // fails there).
    formats::PostalStrandsWriter postal;
    for (size_t i = 0; i < placed.leaves.size(); ++i) {
      const uint32_t leaf_id = placed.leaves[i].id;
      formats::PostalLeafModel leaf;
      leaf.strands = {{{100 + leaf_id, 1}}, {{200 + leaf_id, 2}, {300 + leaf_id, 1}}, {{400, 3}}};
      size_t edges = placed.leaves[i].edges.size();
      if (i == 1) edges /= 2;
      for (size_t e = 0; e < edges; ++e) {
        leaf.edges.push_back({e % 4 == 3 ? 0xFFFFFFFFu : static_cast<uint32_t>(e % 4), {}});
      }
      if (i == 3 && leaf.edges.size() > 6) leaf.edges[6].strand = 3;
      postal.leaves[leaf_id] = leaf;
    }
    postal.Apply(&builder);
    formats::ProductBuilder product = builder.Product();
    std::string data_name, edge_name;
    for (const std::string& name : product.EntryNames()) {
      if (name.size() >= 15 && name.compare(name.size() - 15, 15, "strandsdata.loi") == 0) data_name = name;
      if (name.size() >= 15 && name.compare(name.size() - 15, 15, "strandsedge.loi") == 0) edge_name = name;
    }
    ASSERT_FALSE(data_name.empty());
    ASSERT_FALSE(edge_name.empty());
    std::vector<uint8_t> data_loi = product.EntryBytes(data_name);
    std::vector<uint8_t> edge_loi = product.EntryBytes(edge_name);
    ASSERT_NO_FATAL_FAILURE(SetLoiEntry(&data_loi, missing_leaf_, 0xFFFFFFFFu));
    ASSERT_NO_FATAL_FAILURE(SetLoiEntry(&edge_loi, missing_leaf_, 0xFFFFFFFFu));
    ASSERT_NO_FATAL_FAILURE(SetLoiEntry(&data_loi, damaged_leaf_, 0x7FFFFF00u));
    product.SetEntry(data_name, data_loi).SetEntry(edge_name, edge_loi);
    products::File* file = CreateOk(Write(product, "map1.epa"), 1);
    map_ = dynamic_cast<MapFile*>(file);
    ASSERT_NE(nullptr, map_);
  }
  void TearDown() override {
    if (map_ != nullptr) map_->Release();
    map_ = nullptr;
    ProductFixture::TearDown();
  }

  std::unique_ptr<Searcher> NewSearcher(bool keep) {
    std::unique_ptr<Searcher> searcher(new Searcher(&formats_));
    EXPECT_EQ(kErrNone, searcher->Construct(map_));
    searcher->SetKeepStreetLeaves(keep);
    return searcher;
  }

  static Answer Ask(Searcher* searcher, uint32_t street, uint32_t area) {
    platform::android::LogCapture capture;
    Answer answer;
    answer.code = searcher->GetStreetAnywhereLocation(street, area, &answer.point, &answer.postal);
    answer.lines = capture.Texts();
    return answer;
  }

  static void ExpectSame(const Answer& want, const Answer& got, const char* which) {
    SCOPED_TRACE(which);
    EXPECT_EQ(want.code, got.code);
    EXPECT_EQ(want.point.x, got.point.x);
    EXPECT_EQ(want.point.y, got.point.y);
    EXPECT_EQ(want.postal, got.postal);
    EXPECT_EQ(want.lines, got.lines);
  }

  resources::CountryFormatsMap formats_;
  roadmapgen::Network network_;
  MapFile* map_ = nullptr;
  uint32_t missing_leaf_ = 0;
  uint32_t damaged_leaf_ = 0;
  uint32_t street_count_ = 0;
  std::vector<uint32_t> area_ids_;
};

TEST_P(StreetLocationTest, KeptLeavesGiveThePlainWalksLocations) {
  std::unique_ptr<Searcher> plain = NewSearcher(false);
  std::unique_ptr<Searcher> kept = NewSearcher(true);
  uint32_t found = 0, not_found = 0, failed = 0, with_postal = 0;
  for (uint32_t street = 1; street <= street_count_ + 1; ++street) {
    std::vector<uint32_t> areas = area_ids_;
    areas.push_back(Searcher::kNone);
    int32_t own = -1;
    if (plain->GetAreaIdForStreet(street, &own) == kErrNone && own >= 0) areas.push_back(static_cast<uint32_t>(own));
    std::unique_ptr<Searcher> fresh = NewSearcher(true);
    for (uint32_t area : areas) {
      SCOPED_TRACE("street " + std::to_string(street) + " area " + std::to_string(area));
      const Answer want = Ask(plain.get(), street, area);
      ExpectSame(want, Ask(fresh.get(), street, area), "nothing kept for the street");
      ExpectSame(want, Ask(kept.get(), street, area), "kept by the queries before");
      ExpectSame(want, Ask(kept.get(), street, area), "asked again");
      if (want.postal >= 0) ++with_postal;
      if (want.code == kErrNone) {
        ++found;
      } else if (want.code == kErrNotFound) {
        ++not_found;
      } else {
        ++failed;
      }
    }
    // The areas again the other way round, on a searcher that kept the
    // answers of the narrow areas before those of the wide ones.
    std::unique_ptr<Searcher> narrow_first = NewSearcher(true);
    for (auto area = areas.rbegin(); area != areas.rend(); ++area) {
      SCOPED_TRACE("street " + std::to_string(street) + " area " + std::to_string(*area) + ", backwards");
      const Answer want = Ask(plain.get(), street, *area);
      ExpectSame(want, Ask(narrow_first.get(), street, *area), "backwards");
      ExpectSame(want, Ask(kept.get(), street, *area), "kept, backwards");
    }
  }
  // Every question once more in a shuffled order, on a searcher that keeps
  // the answers of all kinds of ranges mixed.
  std::vector<std::pair<uint32_t, uint32_t>> questions;
  for (uint32_t street = 1; street <= street_count_ + 1; ++street) {
    for (uint32_t area : area_ids_) questions.emplace_back(street, area);
    questions.emplace_back(street, Searcher::kNone);
  }
  std::shuffle(questions.begin(), questions.end(), std::mt19937(5));
  std::unique_ptr<Searcher> mixed = NewSearcher(true);
  for (const auto& question : questions) {
    SCOPED_TRACE("street " + std::to_string(question.first) + " area " + std::to_string(question.second) +
                 ", shuffled");
    ExpectSame(Ask(plain.get(), question.first, question.second),
               Ask(mixed.get(), question.first, question.second), "shuffled");
  }
  // The map gives each kind of answer, and postal codes.
  EXPECT_GT(with_postal, 0u);
  EXPECT_GT(found, 0u) << not_found << " " << failed;
  EXPECT_GT(not_found, 0u) << found << " " << failed;
  EXPECT_GT(failed, 0u) << found << " " << not_found;
}

INSTANTIATE_TEST_SUITE_P(LeafSizes, StreetLocationTest, ::testing::Values(40u, 150u));

}  // namespace
}  // namespace search
}  // namespace map
}  // namespace libqeld
