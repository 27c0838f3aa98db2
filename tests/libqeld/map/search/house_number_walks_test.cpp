// House-number look-ups of a searcher that keeps what its walks learnt of
// the map's leaves (their edges, strands, points and where each edge's
// ranges and address points start, and which leaves hold a street) against
// a searcher that walks every leaf plainly, on a map the generator
// assembles from a synthetic network at test time with its house-number
// ranges and address points (some taking a group another edge of the leaf
// wrote), in small leaves and in large ones, clean and damaged (bytes of
// the ranges' stream and of the address points' stream overwritten in one
// place). Every street of the map, with ranges or without, is asked for
// numbers inside and outside its ranges, a number with a letter and a
// text; raw records and full results (their places on the ranges' edges
// and at the address points), the places of the ranges' hits on each side
// with their areas and postal codes (which one leaf has for half its edges
// only), the codes and the error lines must be the plain walk's, asked
// first and asked again after every other street (so that the keeping
// searcher answers from what it kept).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "libqeld/map/apt/file.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/searcher.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/products/product_fixture.h"
#include "tools/formats/postal_strands_writer.h"
#include "tools/harness/recording_receiver.h"
#include "tools/formats/road_map_builder.h"
#include "tools/roadmapgen/address_points.h"
#include "tools/roadmapgen/house_number_ranges.h"
#include "tools/roadmapgen/pipeline.h"
#include "tools/roadmapgen/synthetic.h"

namespace libqeld {
namespace map {
namespace search {
namespace {

constexpr uint32_t kSeed = 3;
constexpr uint16_t kMapId = 7;
constexpr uint16_t kAptId = 8;

// Writes every raw house-number record into the transcript.
class RawTranscript : public AbstractSearchInterface {
 public:
  ErrorType ProcessResult(const BaseSearchResult* result) override {
    const auto* hit = static_cast<const HouseNumberBaseSearchResult*>(result);
    out << " [" << hit->id << ' ' << hit->type << ' ' << hit->areaId << ' '
        << (hit->text.GetText() != nullptr ? hit->text.GetText() : "") << ' ' << hit->edgeId << ' ' << hit->rangeIndex
        << ' ' << hit->fraction << ' ' << int{hit->rangeFlags} << ' ' << hit->matchType << ' ' << int{hit->matchScore}
        << ' ' << hit->houseNumberKind << ']';
    hits.push_back(*hit);
    return kErrNone;
  }
  std::ostringstream out;
  std::vector<HouseNumberBaseSearchResult> hits;
};

class HouseNumberWalksTest : public products::testing::ProductFixture,
                             public ::testing::WithParamInterface<std::tuple<uint32_t, bool>> {
 protected:
  void SetUp() override {
    ProductFixture::SetUp();
    if (HasFatalFailure()) return;
    const roadmapgen::Network network = roadmapgen::Synthetic(900, kSeed);
    const std::vector<std::vector<roadmapgen::HouseNumberRange>> ranges = roadmapgen::SyntheticRanges(network, kSeed);
    roadmapgen::AssemblyOptions options;
    options.name = "roads7";
    options.max_leaf_nodes = std::get<0>(GetParam());
    options.ranges = &ranges;
    formats::RoadMapBuilder builder("");
    roadmapgen::Placement placement;
    ASSERT_EQ(kErrNone, roadmapgen::Assemble(network, options, &builder, &placement));
    ASSERT_GE(placement.leaves.size(), options.max_leaf_nodes < 512 ? 8u : 2u);
    // Postal codes of the edges, by side; in one leaf only the first half
    // of the edges has them (the postal reader ends there).
    formats::PostalStrandsWriter postal;
    for (size_t i = 0; i < placement.leaves.size(); ++i) {
      const uint32_t leaf_id = placement.leaves[i].id;
      formats::PostalLeafModel leaf;
      leaf.strands = {{{100 + leaf_id, 1}}, {{200 + leaf_id, 2}, {300 + leaf_id, 1}}, {{400, 3}}};
      size_t edges = placement.leaves[i].edges.size();
      if (i == 1) edges /= 2;
      for (size_t e = 0; e < edges; ++e) {
        leaf.edges.push_back({e % 4 == 3 ? 0xFFFFFFFFu : static_cast<uint32_t>(e % 4), {}});
      }
      postal.leaves[leaf_id] = leaf;
    }
    postal.Apply(&builder);
    formats::ProductBuilder roads = builder.Product();
    const std::vector<roadmapgen::Address> addresses = roadmapgen::SyntheticAddresses(network, ranges, kSeed);
    formats::AptProductBuilder model;
    std::vector<roadmapgen::PlacedAddress> placed;
    roadmapgen::AptReport report;
    ASSERT_EQ(kErrNone, roadmapgen::AssembleAddresses(addresses, network, placement, &model, &placed, &report));
    ASSERT_NO_FATAL_FAILURE(ShareGroups(&model));
    ErrorType status = kErrNone;
    formats::ProductBuilder points = model.Product("roads7", "roads7", &status);
    ASSERT_EQ(kErrNone, status);
    if (std::get<1>(GetParam())) {
      ASSERT_NO_FATAL_FAILURE(DamageEntry(&roads, "geocoding"));
      ASSERT_NO_FATAL_FAILURE(DamageEntry(&points, "aptstandard"));
    }
    map_ = dynamic_cast<MapFile*>(CreateOk(Write(roads, "roads7.map"), kMapId));
    ASSERT_NE(nullptr, map_);
    points_ = dynamic_cast<apt::File*>(CreateOk(Write(points, "roads7.apt"), kAptId));
    ASSERT_NE(nullptr, points_);
    // Every street of the map; those with house numbers are counted.
    Searcher names(&formats_);
    ASSERT_EQ(kErrNone, names.Construct(map_));
    for (uint32_t id = 1; id <= network.names.size() + network.local_names.size(); ++id) {
      bool has = false;
      if (names.HaveStreetHouseNumbers(id, &has) == kErrNone && has) ++numbered_;
      streets_.push_back(id);
    }
    ASSERT_GE(numbered_, 2u);
  }
  void TearDown() override {
    if (points_ != nullptr) points_->Release();
    if (map_ != nullptr) map_->Release();
    points_ = nullptr;
    map_ = nullptr;
    ProductFixture::TearDown();
  }

  // Every other edge of a leaf that has points for its first street id
  // takes instead the group the edge before with such points wrote: a
  // shared group that names an entry of another edge.
  static void ShareGroups(formats::AptProductBuilder* model) {
    uint32_t shared = 0;
    for (auto& leaf : model->leaves) {
      bool written = false;
      bool share = false;
      for (formats::AptEdgeModel& edge : leaf.second.edges) {
        if (edge.entries.empty() || edge.entries[0].shared || edge.entries[0].points.empty()) continue;
        if (written && share) {
          edge.entries[0].points.clear();
          edge.entries[0].shared = true;
          edge.entries[0].shared_index = 0;
          ++shared;
        }
        written = true;
        share = !share;
      }
    }
    ASSERT_GT(shared, 4u);
  }

  // Overwrites two bytes at five eighths of the entry whose name ends with
  // `suffix`: a few leaves' data, so that the leaves before are clean.
  static void DamageEntry(formats::ProductBuilder* product, const std::string& suffix) {
    std::string name;
    for (const std::string& entry : product->EntryNames()) {
      if (entry.size() >= suffix.size() && entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) == 0) {
        name = entry;
      }
    }
    ASSERT_FALSE(name.empty()) << suffix;
    std::vector<uint8_t> bytes = product->EntryBytes(name);
    ASSERT_GE(bytes.size(), 64u) << name;
    for (size_t at = bytes.size() * 5 / 8; at < bytes.size() * 5 / 8 + 2; ++at) {
      bytes[at] = static_cast<uint8_t>(bytes[at] ^ 0xA5);
    }
    product->SetEntry(name, bytes);
  }

  std::unique_ptr<Searcher> NewSearcher(bool keep) {
    std::unique_ptr<Searcher> searcher(new Searcher(&formats_));
    EXPECT_EQ(kErrNone, searcher->Construct(map_));
    EXPECT_EQ(kErrNone, searcher->SetAPTFile(points_));
    searcher->SetKeepNumberWalks(keep);
    // Asked twice whether streets have numbers, a searcher keeps the
    // address-point iterator, which the keeping one then reads with.
    bool has = false;
    EXPECT_EQ(kErrNone, searcher->HaveStreetHouseNumbers(streets_[0], &has));
    EXPECT_EQ(kErrNone, searcher->HaveStreetHouseNumbers(streets_[1], &has));
    return searcher;
  }

  // The code, raw records and error lines of a raw look-up, then of a full
  // search with its result objects.
  static std::string Ask(Searcher* searcher, uint32_t street, const std::string& text) {
    std::ostringstream out;
    {
      platform::android::LogCapture capture;
      RawTranscript raw;
      const ErrorType code = searcher->GetHouseNumberEdgeAndPositionPercentage(street, text.c_str(), &raw);
      out << "raw " << code << raw.out.str() << " lines {" << capture.Texts() << "}\n";
      // The place of each hit on a range, on each side.
      for (const HouseNumberBaseSearchResult& hit : raw.hits) {
        if (hit.houseNumberKind != kHouseNumberOnRange) continue;
        for (uint32_t side = 1; side <= 3; ++side) {
          capture.Clear();
          units::Point2D point = {-1, -1};
          int32_t area = -2;
          int32_t postal = -2;
          const ErrorType place =
              searcher->GetStreetHouseNumberLocation(hit.edgeId, hit.fraction, side, &point, &area, &postal);
          out << "place " << place << ' ' << point.x << ' ' << point.y << ' ' << area << ' ' << postal << " lines {"
              << capture.Texts() << "}\n";
        }
      }
    }
    platform::android::LogCapture capture;
    harness::RecordingReceiver results;
    searcher->ResetSearch();
    searcher->SetSearchReceiverInterface(&results);
    searcher->SetSearchText(text.c_str());
    searcher->SetStreetId(street);
    const ErrorType code = searcher->StartHouseNumberSearch();
    out << "full " << code;
    for (SearchResult* result : results.results) {
      auto* number = dynamic_cast<HouseNumberSearchResult*>(result);
      if (number == nullptr) {
        out << " [other]";
        continue;
      }
      out << " [" << (number->houseNumber.text.GetText() != nullptr ? number->houseNumber.text.GetText() : "") << ' '
          << number->location.x << ' ' << number->location.y << ' ' << number->entryPoint.x << ' '
          << number->entryPoint.y << ' ' << number->areaId << ' ' << number->matchType << ' '
          << (number->streetName.GetText() != nullptr ? number->streetName.GetText() : "") << ' '
          << (number->postalcode.GetText() != nullptr ? number->postalcode.GetText() : "") << ']';
    }
    out << " lines {" << capture.Texts() << "}\n";
    return out.str();
  }

  resources::CountryFormatsMap formats_;
  MapFile* map_ = nullptr;
  apt::File* points_ = nullptr;
  std::vector<uint32_t> streets_;
  uint32_t numbered_ = 0;
};

TEST_P(HouseNumberWalksTest, KeptWalksAnswerAsThePlainWalk) {
  const std::vector<uint32_t>& streets = streets_;
  const std::vector<std::string> texts = {"1", "7", "8", "250", "999999", "7b", "s/n", "7-9"};
  std::unique_ptr<Searcher> plain = NewSearcher(false);
  std::unique_ptr<Searcher> keeping = NewSearcher(true);
  uint32_t errors = 0;
  uint32_t found = 0;
  // Twice over every street: the second round finds every leaf kept that
  // a clean walk passed.
  for (int round = 0; round < 2; ++round) {
    for (size_t s = 0; s < streets.size(); ++s) {
      const uint32_t street = streets[round == 0 ? s : streets.size() - 1 - s];
      // Two texts per street and round, so that every text meets kept
      // leaves and fresh ones.
      for (size_t t = 0; t < 2; ++t) {
        const std::string& text = texts[(s * 2 + t + round) % texts.size()];
        SCOPED_TRACE("street " + std::to_string(street) + " text " + text + " round " + std::to_string(round));
        const std::string want = Ask(plain.get(), street, text);
        EXPECT_EQ(want, Ask(keeping.get(), street, text));
        if (want.find("lines {}") == std::string::npos) ++errors;
        if (want.find(" [") != std::string::npos) ++found;
      }
    }
  }
  // The fixture shows what it claims: hits, and on the damaged map errors.
  EXPECT_GT(found, numbered_ * 4);
  if (std::get<1>(GetParam())) {
    EXPECT_GT(errors, 0u);
  } else {
    EXPECT_EQ(0u, errors);
  }
}

INSTANTIATE_TEST_SUITE_P(Leaves, HouseNumberWalksTest,
                         ::testing::Combine(::testing::Values(64u, 512u), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
                           return "leaves" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "_damaged" : "_clean");
                         });

}  // namespace
}  // namespace search
}  // namespace map
}  // namespace libqeld
