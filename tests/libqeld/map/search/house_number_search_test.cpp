// The address searcher's house-number search on the test town: standard
// address points of Rua Augusta matched word by word, numbers placed on
// its house-number ranges or the closest one chosen, the result objects
// with their locations, and the answers without an address-point product.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libqeld/map/apt/file.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/searcher.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/formats/apt_product_builder.h"
#include "tools/formats/geocoding_writer.h"
#include "tools/harness/recording_receiver.h"
#include "tools/testkit/map/town_scenario.h"

namespace libqeld {
namespace map {
namespace search {
namespace {

using testkit::TownScenario;

// Keeps the house-number records whole.
class HouseNumberReceiver : public AbstractSearchInterface {
 public:
  ErrorType ProcessResult(const BaseSearchResult* hit) override {
    hits.push_back(*static_cast<const HouseNumberBaseSearchResult*>(hit));
    return kErrNone;
  }
  std::vector<HouseNumberBaseSearchResult> hits;
};

formats::AptPointModel Number(uint32_t type, uint32_t first, const std::string& text, int32_t x, int32_t y) {
  formats::AptPointModel point;
  point.type = type;
  point.integer1 = first;
  point.text = text;
  point.x = x;
  point.y = y;
  point.flags = 0x02;  // side 1, one extra point: the access point
  point.extra = {{x, y - 5}};
  return point;
}

class HouseNumberSearchTest : public testing::RoadMapFixture {
 protected:
  static constexpr uint16_t kMapId = 3;
  // Edges of the town's leaf, stored order: a-b, a-h, a-m, a-n, b-c, b-e,
  // c-d, c-f, d-g, k-d; a-h carries two streets.
  // `points_edge`: the stored edge that carries Rua Augusta's points.
  // With `dense_`, Rua Augusta has many ranges and points instead (see
  // DenseRanges and DensePoints).
  void Open(bool ranges, bool points, size_t points_edge = 0) {
    formats::RoadMapBuilder builder = town_.Build();
    if (ranges) {
      formats::GeocodingWriter geocoding;
      formats::GeocodingLeafModel leaf;
      formats::GeocodingBlockModel even;  // 2 to 20 on a-b
      even.ranges = {{0, 0, 2, 18}};
      formats::GeocodingBlockModel odd;  // 1 to 21 on b-c, second side
      odd.ranges = {{0, 1, 1, 20}};
      const formats::GeocodingBlockModel none;
      leaf.edges = {{even}, {none, none}, {none}, {none}, {odd}, {none}, {none}, {none}, {none}, {none}};
      if (town_.unnamed_sul) leaf.edges[2].clear();  // no strand, no street ids
      if (dense_) DenseRanges(&leaf);
      geocoding.leaves[TownScenario::kLeaf] = leaf;
      geocoding.Apply(&builder);
    } else if (rangeFlagClear_) {
      formats::GeocodingWriter geocoding;
      geocoding.flag = 0;  // no leaf has ranges
      geocoding.Apply(&builder);
    }
    map_ = OpenMap(builder, kMapId);
    ASSERT_NE(nullptr, map_);
    searcher_ = std::make_unique<Searcher>(&formats_);
    ASSERT_EQ(kErrNone, searcher_->Construct(map_));
    if (!points) return;
    formats::AptProductBuilder apt;
    apt.standard = true;
    formats::AptEntryModel augusta;
    augusta.points = {Number(1, 12, "", 30, 4), Number(3, 12, "A", 40, 4), Number(1, 14, "", 60, 4),
                      Number(1, 23, "", 90, 4)};
    if (dense_) augusta.points = DensePoints();
    const formats::AptEntryModel none;
    std::vector<formats::AptEdgeModel> edges = {{true, {none}}, {true, {none, none}}, {}, {}, {}, {}, {}, {}, {}, {}};
    if (town_.unnamed_sul) edges[2].has_street_ids = false;
    edges[points_edge].entries = {augusta};
    apt.leaves[TownScenario::kLeaf].edges = edges;
    apt.streets_with_points = {town_.augusta};
    apt.leaf_count = TownScenario::kLeaf + 1;
    ErrorType built = kErrGeneral;
    const formats::ProductBuilder product = apt.Product("points", "town", &built);
    ASSERT_EQ(kErrNone, built);
    products::File* file = CreateOk(Write(product), 4);
    apt_ = dynamic_cast<apt::File*>(file);
    ASSERT_NE(nullptr, apt_);
    ASSERT_EQ(kErrNone, searcher_->SetAPTFile(apt_));
  }
  // Ranges that overlap, share first numbers, flag mixed parity, cover both
  // sides, start beyond their end (the length wraps) or reach the largest
  // number a query can be, on four edges of Rua Augusta (a-b, a-h, b-c, c-d) in street
  // order; Rua Aurea (b-e) has only 0 to 0. Range: {flags, side, delta from
  // the one before, length}; 0x30 writes both in the escape groups, 0x08
  // is mixed parity, 0x02 both sides.
  static void DenseRanges(formats::GeocodingLeafModel* leaf) {
    formats::GeocodingBlockModel ab;
    ab.ranges = {{0x30, 0, 2, 18},  {0x30, 0, 0, 8},  {0x30, 1, 8, 30},  {0x38, 1, 0, 5},
                 {0x30, 0, 90, 10}, {0x30, 0, 60, 0xFFFFFFF6u},  // 160, ends at 150
                 {0x30, 1, 100, 0}, {0x32, 0, 1, 20}};
    formats::GeocodingBlockModel ah;
    ah.ranges = {{0x30, 0, 30, 10}, {0x30, 1, 0, 10}, {0x38, 0, 6, 0}, {0x30, 0, 150, 40}};
    formats::GeocodingBlockModel bc;
    bc.ranges = {{0x30, 1, 1, 20},  {0x30, 1, 4, 40}, {0x38, 0, 50, 4}, {0x38, 0, 5, 2},
                 {0x30, 0, 140, 20}, {0x30, 1, 2147483400u, 47}};  // 2147483600 to 2147483647
    formats::GeocodingBlockModel cd;
    cd.ranges = {{0x30, 0, 2, 18},  {0x30, 1, 1, 20}, {0x30, 0, 300, 0}, {0x30, 1, 0, 0},
                 {0x38, 0, 40, 10}, {0x30, 1, 0, 10}};  // 343 to 353, mixed, then not
    formats::GeocodingBlockModel aurea;
    aurea.ranges = {{0x30, 0, 0, 0}};
    const formats::GeocodingBlockModel none;
    leaf->edges[0] = {ab};
    leaf->edges[1] = {ah, none};
    leaf->edges[4] = {bc};
    leaf->edges[5] = {aurea};
    leaf->edges[6] = {cd};
  }
  // Equal numbers, word-matched texts among them (a type-2 "12" between
  // two plain 12s), a number past the printable ones, 0, and 76 as far from
  // 77 as from 75 stored after it.
  static std::vector<formats::AptPointModel> DensePoints() {
    return {Number(1, 12, "", 30, 4),  Number(3, 12, "A", 40, 4),   Number(1, 14, "", 60, 4),
            Number(2, 0, "12", 62, 4), Number(1, 12, "", 64, 4),    Number(1, 23, "", 90, 4),
            Number(1, 0x80000000u, "", 92, 4), Number(5, 7, "b", 94, 4), Number(1, 0, "", 96, 4),
            Number(1, 23, "", 98, 4),  Number(1, 77, "", 99, 4),    Number(1, 75, "", 100, 4)};
  }
  // A searcher asked again keeps the street's data and, from the second
  // query on, its indexes. Every answer it gives must equal the answer of
  // a searcher asked once, which scans what it decodes: the hits field by
  // field, in order, and the error code.
  void ExpectAnswersOfAFreshSearcher(uint32_t street, apt::File* points, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(std::string("street ") + std::to_string(street) + " \"" + text + "\"");
      Searcher plain(&formats_);
      EXPECT_EQ(kErrNone, plain.Construct(map_));
      EXPECT_EQ(kErrNone, plain.SetAPTFile(points));
      HouseNumberReceiver want;
      const ErrorType expected = plain.GetHouseNumberEdgeAndPositionPercentage(street, text.c_str(), &want);
      plain.SetAPTFile(nullptr);
      HouseNumberReceiver got;
      EXPECT_EQ(expected, searcher_->GetHouseNumberEdgeAndPositionPercentage(street, text.c_str(), &got));
      ASSERT_EQ(want.hits.size(), got.hits.size());
      for (size_t i = 0; i < want.hits.size(); ++i) {
        const HouseNumberBaseSearchResult& a = want.hits[i];
        const HouseNumberBaseSearchResult& b = got.hits[i];
        EXPECT_STREQ(a.text.GetText(), b.text.GetText());
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.areaId, b.areaId);
        EXPECT_EQ(a.edgeId, b.edgeId);
        EXPECT_EQ(a.rangeIndex, b.rangeIndex);
        EXPECT_EQ(a.fraction, b.fraction);
        EXPECT_EQ(a.rangeFlags, b.rangeFlags);
        EXPECT_EQ(a.matchType, b.matchType);
        EXPECT_EQ(a.matchScore, b.matchScore);
        EXPECT_EQ(a.houseNumberKind, b.houseNumberKind);
      }
    }
  }
  std::vector<HouseNumberBaseSearchResult> Search(const char* text, ErrorType expected = kErrNone) {
    HouseNumberReceiver receiver;
    EXPECT_EQ(expected, searcher_->GetHouseNumberEdgeAndPositionPercentage(town_.augusta, text, &receiver));
    return receiver.hits;
  }
  void TearDown() override {
    searcher_.reset();
    if (apt_ != nullptr) apt_->Release();
    if (map_ != nullptr) map_->Release();
    testing::RoadMapFixture::TearDown();
  }
  static uint64_t EdgeAB() { return (static_cast<uint64_t>(TownScenario::kLeaf) << 32) | 0; }

  TownScenario town_;
  bool dense_ = false;
  // Without ranges, the geocoding header's house-number flag is clear (the
  // town's own header sets it with no ranges behind it).
  bool rangeFlagClear_ = false;
  resources::CountryFormatsMap formats_;
  MapFile* map_ = nullptr;
  apt::File* apt_ = nullptr;
  std::unique_ptr<Searcher> searcher_;
};

TEST_F(HouseNumberSearchTest, AddressPointsMatchWordByWord) {
  ASSERT_NO_FATAL_FAILURE(Open(true, true));
  const auto twelve = Search("12");
  ASSERT_EQ(1u, twelve.size());
  EXPECT_STREQ("12", twelve[0].text.GetText());
  EXPECT_EQ(kHouseNumberStandardPoint, twelve[0].houseNumberKind);
  EXPECT_EQ(0u, twelve[0].matchType);
  EXPECT_EQ(0x7F, twelve[0].matchScore);
  EXPECT_EQ(0u, twelve[0].rangeIndex);
  EXPECT_EQ(town_.augusta, twelve[0].id);

  // "12A" is one word, so "12 a" matches no point, and a text that is not
  // a plain number is never placed on a range.
  EXPECT_TRUE(Search("12 a", kErrSearchHouseNumbersNotAvaiable).empty());
  const auto prefix = Search("12a");
  ASSERT_EQ(1u, prefix.size());
  EXPECT_STREQ("12A", prefix[0].text.GetText());
  EXPECT_EQ(0u, prefix[0].matchType);
}

TEST_F(HouseNumberSearchTest, NumbersOnRangesAndTheClosestOne) {
  ASSERT_NO_FATAL_FAILURE(Open(true, false));
  const struct {
    const char* text;
    ErrorType code;
    const char* number;
    uint32_t match_type;
    float fraction;
  } cases[] = {
      {"12", kErrNone, "12", 0, 10.0f / 18.0f},
      {"13", kErrNone, "13", 0, 12.0f / 20.0f},  // inside the odd range
      {"25", kErrNone, "21", 2, 1.0f},           // odd bound 21 (4) before even bound 20 (5)
      {"22", kErrNone, "21", 2, 1.0f},           // the other parity's 21 (1) before 20 (2)
      {"012", kErrSearchHouseNumbersNotAvaiable, nullptr, 0, 0},
      {"12b", kErrSearchHouseNumbersNotAvaiable, nullptr, 0, 0},
      {"0", kErrSearchHouseNumbersNotAvaiable, nullptr, 0, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    const auto hits = Search(row.text, row.code);
    if (row.number == nullptr) {
      EXPECT_TRUE(hits.empty());
      continue;
    }
    ASSERT_EQ(1u, hits.size());
    EXPECT_STREQ(row.number, hits[0].text.GetText());
    EXPECT_EQ(kHouseNumberOnRange, hits[0].houseNumberKind);
    EXPECT_EQ(row.match_type, hits[0].matchType);
    EXPECT_FLOAT_EQ(row.fraction, hits[0].fraction);
  }
  HouseNumberReceiver receiver;
  EXPECT_EQ(kErrArgument, searcher_->GetHouseNumberEdgeAndPositionPercentage(town_.augusta, " ", &receiver));
}

TEST_F(HouseNumberSearchTest, ClosestAddressPointBeatsAFartherRange) {
  ASSERT_NO_FATAL_FAILURE(Open(true, true));
  // 24: point 23 (1) before bound 21 (3) and 20 (4).
  const auto hits = Search("24");
  ASSERT_EQ(1u, hits.size());
  EXPECT_STREQ("23", hits[0].text.GetText());
  EXPECT_EQ(kHouseNumberStandardPoint, hits[0].houseNumberKind);
  EXPECT_EQ(2u, hits[0].matchType);
}

TEST_F(HouseNumberSearchTest, ResultsCarryTheirLocations) {
  ASSERT_NO_FATAL_FAILURE(Open(true, true));
  harness::RecordingReceiver receiver;
  ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
  ASSERT_EQ(kErrNone, searcher_->SetSearchText("14"));
  ASSERT_EQ(kErrNone, searcher_->SetStreetId(town_.augusta));
  ASSERT_EQ(kErrNone, searcher_->StartHouseNumberSearch());
  ASSERT_EQ(1u, receiver.results.size());
  auto* number = dynamic_cast<HouseNumberSearchResult*>(receiver.results[0]);
  ASSERT_NE(nullptr, number);
  EXPECT_EQ(kHouseNumberStandardPoint, number->GetHouseNumberKind());
  // Edge a-b starts at node a (100, 100).
  EXPECT_EQ(160, number->location.x);
  EXPECT_EQ(104, number->location.y);
  EXPECT_EQ(160, number->entryPoint.x);
  EXPECT_EQ(99, number->entryPoint.y);
  EXPECT_STREQ("rua augusta", number->streetName.GetText());
  EXPECT_FALSE(number->areaNames.IsEmpty());

  // 16: the closest point 14 (2) against the range's own 16 (0).
  ASSERT_EQ(kErrNone, searcher_->SetSearchText("16"));
  ASSERT_EQ(kErrNone, searcher_->StartHouseNumberSearch());
  ASSERT_EQ(2u, receiver.results.size());
  auto* placed = dynamic_cast<HouseNumberSearchResult*>(receiver.results[1]);
  ASSERT_NE(nullptr, placed);
  EXPECT_EQ(kHouseNumberOnRange, placed->GetHouseNumberKind());
  EXPECT_STREQ("16", placed->houseNumber.text.GetText());
  // a-b runs from (100, 100) to (400, 100): 16 lies at 14/18 of it.
  EXPECT_NEAR(100 + 300 * 14 / 18, placed->location.x, 2);
}

TEST_F(HouseNumberSearchTest, WithoutAddressPoints) {
  ASSERT_NO_FATAL_FAILURE(Open(false, false));
  EXPECT_TRUE(Search("12", kErrSearchHouseNumbersNotAvaiable).empty());
  HouseNumberReceiver receiver;
  EXPECT_EQ(kErrSearchHouseNumbersNotAvaiable, searcher_->GetHouseNumberAPTGeneric(1, "12", &receiver));
  ASSERT_EQ(kErrNone, searcher_->SetSearchText("12"));
  ASSERT_EQ(kErrNone, searcher_->SetStreetId(town_.augusta));
  // One search that finds nothing is an empty answer.
  EXPECT_EQ(kErrNone, searcher_->StartHouseNumberSearch());
  bool has = true;
  ASSERT_EQ(kErrNone, searcher_->HaveStreetHouseNumbers(town_.augusta, &has));
  EXPECT_FALSE(has);
}

TEST_F(HouseNumberSearchTest, ReverseGeocodingOfAPointBesideAnEdge) {
  ASSERT_NO_FATAL_FAILURE(Open(true, false));
  harness::RecordingReceiver receiver;
  ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
  // a-b runs from (100, 100) to (400, 100); the point lies at a fifth of it,
  // on either side.
  for (int32_t offset : {20, -20}) {
    SCOPED_TRACE(offset);
    for (SearchResult* result : receiver.results) delete result;
    receiver.results.clear();
    ASSERT_EQ(kErrNone, searcher_->ReverseGeocodingEdge(EdgeAB(), 0x20 | 0x01 | 0x04 | 0x08, 0, {160, 100},
                                                        {160, 100 + offset}, 1));
    EXPECT_EQ(Searcher::kModeReverseGeocoding, searcher_->search_mode());
    std::vector<std::string> numbers;
    uint32_t streets = 0, countries = 0;
    for (SearchResult* result : receiver.results) {
      if (auto* number = dynamic_cast<HouseNumberSearchResult*>(result)) {
        numbers.push_back(number->houseNumber.text.GetText());
      } else if (dynamic_cast<StreetSearchResult*>(result) != nullptr) {
        ++streets;
      } else if (dynamic_cast<CountrySearchResult*>(result) != nullptr) {
        ++countries;
      }
    }
    // The even range 2 to 20 at 0.2: 5.6, so 6, on its side or, from the
    // other side, by the second pass.
    EXPECT_EQ(std::vector<std::string>{"6"}, numbers);
    EXPECT_EQ(1u, streets);
    EXPECT_EQ(1u, countries);
  }
}

TEST_F(HouseNumberSearchTest, ReverseGeocodingOfAPostalCodeKeepsTheStrandListsWhileLocating) {
  ASSERT_NO_FATAL_FAILURE(Open(false, false));
  harness::RecordingReceiver receiver;
  ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
  // On a-m itself (both sides): its postal code, located through the postal
  // strands of the leaf while the edge's lists are still being walked, then
  // both areas of the edge and their country.
  const uint64_t edge_am = EdgeAB() | 2;
  ASSERT_EQ(kErrNone, searcher_->ReverseGeocodingEdge(edge_am, 0x40 | 0x04 | 0x08, 0, {100, 300}, {100, 300}, 1));
  std::vector<std::string> postal;
  uint32_t areas = 0, countries = 0;
  for (SearchResult* result : receiver.results) {
    if (auto* code = dynamic_cast<PostalcodeSearchResult*>(result)) {
      postal.push_back(code->postalcode.text.GetText());
    } else if (dynamic_cast<AreaSettlementSearchResult*>(result) != nullptr) {
      ++areas;
    } else if (dynamic_cast<CountrySearchResult*>(result) != nullptr) {
      ++countries;
    }
  }
  EXPECT_EQ(std::vector<std::string>{"1100"}, postal);
  EXPECT_EQ(2u, areas);
  EXPECT_EQ(1u, countries);
}

// Chiado is a state, Baixa under none: on a-m (Baixa on one side, Chiado
// on the other) the state of Chiado is reported, and Baixa's lack of one
// leaves its street, areas and country as they are.
TEST_F(HouseNumberSearchTest, ReverseGeocodingOfAnAreaUnderNoState) {
  town_.content.MarkState(town_.chiado);
  ASSERT_NO_FATAL_FAILURE(Open(false, false));
  ASSERT_TRUE(searcher_->HaveStates());
  harness::RecordingReceiver receiver;
  ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
  const uint64_t edge_am = EdgeAB() | 2;
  ASSERT_EQ(kErrNone,
            searcher_->ReverseGeocodingEdge(edge_am, 0x01 | 0x04 | 0x08 | 0x10, 0, {100, 300}, {100, 300}, 1));
  std::vector<std::string> streets, states, countries;
  for (SearchResult* result : receiver.results) {
    const std::string name = result->GetPrimaryName() != nullptr ? result->GetPrimaryName()->text.GetText() : "";
    const uint32_t type = *result->GetIdentifierType();
    if (type == kSearchResultStreet) streets.push_back(name);
    if (type == kSearchResultState) states.push_back(name);
    if (type == kSearchResultCountry) countries.push_back(name);
  }
  EXPECT_EQ(std::vector<std::string>{"rua sul"}, streets);
  EXPECT_EQ(std::vector<std::string>{"chiado"}, states);
  EXPECT_EQ(std::vector<std::string>{"portugal"}, countries);
}

TEST_F(HouseNumberSearchTest, ReverseGeocodingOfASettlementWhenSettlementsAreAsked) {
  ASSERT_NO_FATAL_FAILURE(Open(false, false));
  const uint32_t bairro = town_.content.SettlementId(town_.bairro);
  const int32_t chiado = static_cast<int32_t>(town_.content.AreaId(town_.chiado));
  const struct {
    uint32_t kinds;
    std::vector<std::string> names;
  } cases[] = {
      {0x02, {"bairro alto"}},
      {0x02 | 0x01 | 0x04, {"bairro alto"}},
      {0x01 | 0x04 | 0x08, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kinds);
    harness::RecordingReceiver receiver;
    ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
    ASSERT_EQ(kErrNone, searcher_->ReverseGeocodingSettlement(bairro, chiado, c.kinds));
    std::vector<std::string> names;
    for (SearchResult* result : receiver.results) {
      ASSERT_NE(nullptr, dynamic_cast<AreaSettlementSearchResult*>(result));
      EXPECT_EQ(chiado, result->areaId);
      names.push_back(result->GetPrimaryName()->text.GetText());
    }
    EXPECT_EQ(c.names, names);
  }
  // A refusal of the result is the call's answer.
  harness::RecordingReceiver refusing;
  refusing.answer = kErrOutOfResources;
  ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&refusing));
  EXPECT_EQ(kErrOutOfResources, searcher_->ReverseGeocodingSettlement(bairro, chiado, 0x02));
}

TEST_F(HouseNumberSearchTest, AreaAndNumberOfARangeHit) {
  ASSERT_NO_FATAL_FAILURE(Open(true, false));
  // A range hit names the searcher's current street.
  ASSERT_EQ(kErrNone, searcher_->SetStreetId(town_.augusta));
  const auto hits = Search("16");
  ASSERT_EQ(1u, hits.size());
  Searcher::String text;
  int32_t area = -7;
  ASSERT_EQ(kErrNone, searcher_->GetAreaIdForHouseNumberId(hits[0], &text, &area));
  EXPECT_STREQ("16", text.GetText());
  EXPECT_NE(-7, area);
  HouseNumberBaseSearchResult missing = hits[0];
  missing.rangeIndex = 3;
  EXPECT_EQ(kErrNotFound, searcher_->GetAreaIdForHouseNumberId(missing, &text, &area));
  missing = hits[0];
  missing.edgeId = EdgeAB() | 0x7F;  // no such edge in the leaf
  EXPECT_EQ(kErrNotFound, searcher_->GetAreaIdForHouseNumberId(missing, &text, &area));
  missing = hits[0];
  missing.id = town_.aurea;  // no ranges of that street on a-b
  EXPECT_EQ(kErrNotFound, searcher_->GetAreaIdForHouseNumberId(missing, &text, &area));
}

// Edges without a strand (unnamed roads) sit between named ones in a leaf;
// every walk over a leaf's edges steps over them: the street's ranges and
// points on b-c, stored after the unnamed a-m, are found and placed.
TEST_F(HouseNumberSearchTest, AnUnnamedEdgeDoesNotEndTheLeafWalks) {
  town_.unnamed_sul = true;
  ASSERT_NO_FATAL_FAILURE(Open(true, true, 4));
  harness::RecordingReceiver receiver;
  ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
  ASSERT_EQ(kErrNone, searcher_->SetStreetId(town_.augusta));
  const struct {
    const char* text;
    uint32_t kind;
    int32_t x;  // b-c runs from (400, 100) to (700, 100)
    int32_t y;
  } cases[] = {
      {"13", kHouseNumberOnRange, 400 + 300 * 12 / 20, 100},  // the odd range 1 to 21
      {"14", kHouseNumberStandardPoint, 460, 104},           // the point 60 units along
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    const auto hits = Search(row.text);
    ASSERT_EQ(1u, hits.size());
    EXPECT_STREQ(row.text, hits[0].text.GetText());
    EXPECT_EQ(row.kind, hits[0].houseNumberKind);
    if (row.kind == kHouseNumberOnRange) {
      Searcher::String text;
      int32_t area = -7;
      ASSERT_EQ(kErrNone, searcher_->GetAreaIdForHouseNumberId(hits[0], &text, &area));
      EXPECT_STREQ(row.text, text.GetText());
      EXPECT_NE(-7, area);
    }
    for (SearchResult* result : receiver.results) delete result;
    receiver.results.clear();
    ASSERT_EQ(kErrNone, searcher_->SetSearchText(row.text));
    ASSERT_EQ(kErrNone, searcher_->StartHouseNumberSearch());
    ASSERT_EQ(1u, receiver.results.size());
    auto* number = dynamic_cast<HouseNumberSearchResult*>(receiver.results[0]);
    ASSERT_NE(nullptr, number);
    EXPECT_NEAR(row.x, number->location.x, 2);
    EXPECT_NEAR(row.y, number->location.y, 2);
  }
}

// The searcher keeps a street's decoded points and ranges across queries,
// and indexes them from the second query on: its answers equal a fresh
// decode's and scan's, also across a change of street and of the
// address-point product, which must not leave another street's or
// product's data behind.
TEST_F(HouseNumberSearchTest, KeptStreetDataAnswersAsAFreshDecode) {
  ASSERT_NO_FATAL_FAILURE(Open(true, true));
  const std::vector<std::string> texts = {"12", "12a", "13", "25", "22", "24", "14", "16", "1", "2", "20",
                                          "21", "23", "99", "0",  "012", "12 a", "12b", " "};
  // Twice on the street (decoded, then kept), another street in between.
  ExpectAnswersOfAFreshSearcher(town_.augusta, apt_, texts);
  ExpectAnswersOfAFreshSearcher(town_.augusta, apt_, texts);
  ExpectAnswersOfAFreshSearcher(town_.aurea, apt_, texts);
  ExpectAnswersOfAFreshSearcher(town_.augusta, apt_, texts);
  // Without the product: the kept points must not answer any more.
  ASSERT_EQ(kErrNone, searcher_->SetAPTFile(nullptr));
  ExpectAnswersOfAFreshSearcher(town_.augusta, nullptr, texts);
  ASSERT_EQ(kErrNone, searcher_->SetAPTFile(apt_));
  ExpectAnswersOfAFreshSearcher(town_.augusta, apt_, texts);
}

// The same on streets whose ranges and points hold every case the indexes
// tell apart (DenseRanges, DensePoints): every number from 0 past the
// ranges, and around the largest number a query can be.
TEST_F(HouseNumberSearchTest, KeptIndexesAnswerAsAScanOnDenseStreets) {
  dense_ = true;
  ASSERT_NO_FATAL_FAILURE(Open(true, true));
  std::vector<std::string> texts;
  for (uint32_t n = 0; n <= 360; ++n) texts.push_back(std::to_string(n));
  for (uint32_t n : {2147483599u, 2147483600u, 2147483646u, 2147483647u, 2147483648u, 4294967295u}) {
    texts.push_back(std::to_string(n));
  }
  for (const char* text : {"12a", "12 a", "7 b", "b", "0012", "-2147483648"}) texts.push_back(text);
  ExpectAnswersOfAFreshSearcher(town_.augusta, apt_, texts);
  ExpectAnswersOfAFreshSearcher(town_.aurea, apt_, texts);
  ExpectAnswersOfAFreshSearcher(town_.aurea, apt_, texts);
  ExpectAnswersOfAFreshSearcher(town_.augusta, apt_, texts);
  // Ranges alone: the closest point no longer competes.
  ASSERT_EQ(kErrNone, searcher_->SetAPTFile(nullptr));
  ExpectAnswersOfAFreshSearcher(town_.augusta, nullptr, texts);
}

// A country says it has house numbers when the map's geocoding header says
// it carries ranges or its connected address-point product carries standard
// address points.
struct CountryNumbersCase {
  bool ranges;
  bool points;
  uint8_t expected;
};

class CountryHouseNumbersTest : public HouseNumberSearchTest,
                                public ::testing::WithParamInterface<CountryNumbersCase> {};

TEST_P(CountryHouseNumbersTest, CountryResultSaysWhetherTheMapHasHouseNumbers) {
  rangeFlagClear_ = true;
  ASSERT_NO_FATAL_FAILURE(Open(GetParam().ranges, GetParam().points));
  harness::RecordingReceiver receiver;
  ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&receiver));
  ASSERT_EQ(kErrNone, searcher_->GetAllCountries());
  ASSERT_EQ(1u, receiver.results.size());
  auto* country = dynamic_cast<CountrySearchResult*>(receiver.results[0]);
  ASSERT_NE(nullptr, country);
  EXPECT_EQ(GetParam().expected, country->haveHouseNumbers);
}

INSTANTIATE_TEST_SUITE_P(RangesAndPoints, CountryHouseNumbersTest,
                         ::testing::Values(CountryNumbersCase{false, false, 0}, CountryNumbersCase{true, false, 1},
                                           CountryNumbersCase{false, true, 1}));

}  // namespace
}  // namespace search
}  // namespace map
}  // namespace libqeld
