// The road edges of a street (GetMasterSlaveRoadList) on the test kit's
// town: every edge whose strand names the street, in the walk of the road
// leaves of the street's areas, appended to what the list holds; and the
// box of those areas on the "AreaBox" trace channel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/node_id.h"
#include "libqeld/map/searcher.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/testkit/map/town_scenario.h"

namespace libqeld {
namespace map {
namespace search {
namespace {

using testkit::TownScenario;

class StreetRoadsTest : public testing::RoadMapFixture {
 protected:
  void SetUp() override {
    RoadMapFixture::SetUp();
    if (HasFatalFailure()) return;
    map_ = OpenMap(town_.Build(), 3);
    ASSERT_NE(nullptr, map_);
    searcher_ = new Searcher(&formats_);
    ASSERT_NE(nullptr, searcher_);
    ASSERT_EQ(kErrNone, searcher_->Construct(map_));
  }
  void TearDown() override {
    delete searcher_;
    if (map_ != nullptr) map_->Release();
    RoadMapFixture::TearDown();
  }

  // The edges GetMasterSlaveRoadList appends for the street to `before`.
  std::vector<uint64_t> Roads(uint32_t street, const std::vector<uint64_t>& before, ErrorType* result) {
    container::List<uint64_t> list;
    EXPECT_EQ(kErrNone, list.Construct());
    for (uint64_t id : before) EXPECT_EQ(kErrNone, list.PushBack(id));
    *result = searcher_->GetMasterSlaveRoadList(street, &list);
    std::vector<uint64_t> out;
    for (uint64_t id : list) out.push_back(id);
    return out;
  }

  static uint64_t Edge(uint32_t node, uint32_t rank) { return MakeEdgeId(TownScenario::kLeaf, node, rank); }

  TownScenario town_;
  resources::CountryFormatsMap formats_;
  MapFile* map_ = nullptr;
  Searcher* searcher_ = nullptr;
};

TEST_F(StreetRoadsTest, EveryEdgeThatCarriesTheStreet) {
  // Stored order: a-b a-h a-m a-n | b-c b-e | c-d c-f | d-g | k-d.
  using N = TownScenario::Node;
  const struct {
    const char* label;
    uint32_t street;
    std::vector<uint64_t> edges;
  } cases[] = {
      {"Rua Augusta, also on the two-named a-h", town_.augusta, {Edge(N::a, 0), Edge(N::a, 1), Edge(N::b, 0), Edge(N::c, 0)}},
      {"the second name of a-h", town_.avenida, {Edge(N::a, 1)}},
      {"Rua Aurea", town_.aurea, {Edge(N::b, 1), Edge(N::c, 1), Edge(N::d, 0)}},
      {"stored at its far node", town_.travessa, {Edge(N::k, 0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ErrorType result = kErrGeneral;
    EXPECT_EQ(c.edges, Roads(c.street, {}, &result));
    EXPECT_EQ(kErrNone, result);
  }
}

TEST_F(StreetRoadsTest, AppendsToWhatTheListHolds) {
  ErrorType result = kErrGeneral;
  const uint64_t kept = 77;
  EXPECT_EQ((std::vector<uint64_t>{kept, Edge(TownScenario::k, 0)}), Roads(town_.travessa, {kept}, &result));
  EXPECT_EQ(kErrNone, result);
}

TEST_F(StreetRoadsTest, TracesTheBoxOfTheStreetsAreasInDegrees) {
  debug::DebugTrace::GetInstance()->RegisterTokens("AreaBox");
  platform::android::LogCapture capture;
  ErrorType result = kErrGeneral;
  Roads(town_.sul, {}, &result);
  debug::DebugTrace::GetInstance()->UnregisterTokens("AreaBox");
  EXPECT_EQ(kErrNone, result);
  // Rua Sul lies in Baixa alone: its box's corners, converted.
  Searcher::Box box;
  ASSERT_EQ(kErrNone, searcher_->GetAreaBoundingBox(town_.content.AreaId(town_.baixa), &box));
  WgsPoint2D lower_left = {0, 0}, upper_right = {0, 0};
  ASSERT_EQ(kErrNone, units::Convert(units::Point2D{box.minX, box.minY}, &lower_left));
  ASSERT_EQ(kErrNone, units::Convert(units::Point2D{box.maxX, box.maxY}, &upper_right));
  std::vector<std::string> lines;
  for (const auto& record : capture.Records()) {
    if (record.text.find("[AreaBox: ") != std::string::npos) lines.push_back(record.text);
  }
  ASSERT_EQ(4u, lines.size());
  const char* names[] = {"ll.x=", "ll.y=", "ur.x=", "ur.y="};
  const float values[] = {lower_left.lon, lower_left.lat, upper_right.lon, upper_right.lat};
  for (int i = 0; i < 4; ++i) {
    const size_t at = lines[i].find(names[i]);
    ASSERT_NE(std::string::npos, at) << lines[i];
    EXPECT_NEAR(values[i], std::stod(lines[i].substr(at + 5)), 1e-5) << lines[i];
  }
}

}  // namespace
}  // namespace search
}  // namespace map
}  // namespace libqeld
