// The area hierarchy reader over area trees and countries data written by
// the test kit: records, walks, boxes, countries, states and distances, and
// damaged sections.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/map/area_hierarchy_reader.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/formats/area_tree_writer.h"

namespace libqeld {
namespace map {
namespace {

using platform::android::LogCapture;
using formats::AreaModel;
using formats::AreaTreeWriter;
using formats::CountriesDataWriter;
using Box = math::Aabb2D<int>;

// Members of AreaModel not set here keep their defaults; a test that wants a flag or a raw stored
// value assigns it before Add.
AreaModel At(int32_t min_x, int32_t min_y, int32_t max_x, int32_t max_y, uint32_t area_class = 0) {
  AreaModel area;
  area.min_x = min_x;
  area.min_y = min_y;
  area.max_x = max_x;
  area.max_y = max_y;
  area.area_class = area_class;
  return area;
}

// Two countries: A (code 40) with states S1 (towns T1, T2) and S2, and B
// (code 276) with one town; post-order ids T1 1, T2 2, S1 3, S2 4, A 5,
// TB 6, B 7.
struct TwoCountries {
  AreaTreeWriter tree;
  CountriesDataWriter countries;
  // Handles returned by Add, not area ids: tree.Id(handle) gives the id that the file and the
  // reader use.
  size_t a, s1, t1, t2, s2, b, tb;

  TwoCountries() {
    a = tree.Add(AreaTreeWriter::kRoot, At(0, 0, 1000, 1000, 1));
    s1 = tree.Add(a, At(0, 0, 500, 1000, 2));
    t1 = tree.Add(s1, At(10, 10, 110, 60, 7));
    t2 = tree.Add(s1, At(200, 300, 260, 330, 7));
    s2 = tree.Add(a, At(500, 0, 1000, 1000, 2));
    b = tree.Add(AreaTreeWriter::kRoot, At(2000, 0, 3000, 800, 1));
    tb = tree.Add(b, At(2100, 100, 2200, 200, 7));
    // An entry is code, area id, point x and y, then the states with id and point. The ids are
    // read once the seven areas are in place; an area added later shifts the post-order ids after
    // it, but not the numbers copied here. With a child under T1, A moves from 5 to 6.
    countries.countries = {{40, tree.Id(a), 500, 500, {{tree.Id(s1), 250, 500}, {tree.Id(s2), 750, 500}}},
                           {276, tree.Id(b), 2500, 400, {}}};
  }
  void Apply(formats::RoadMapBuilder* builder) const {
    tree.Apply(builder);
    countries.Apply(builder);
  }
};

class AreaHierarchyTest : public testing::RoadMapFixture {
 protected:
  // The reader constructed on the builder's map; null after a failure.
  AreaHierarchyReader* Open(const formats::RoadMapBuilder& builder) {
    map_ = OpenMap(builder);
    if (map_ == nullptr) return nullptr;
    reader_ = std::make_unique<AreaHierarchyReader>();
    // A failed Construct marks the test as failed without leaving Open, so the reader comes back
    // even then; null stands for a map that did not open.
    EXPECT_EQ(kErrNone, reader_->Construct(map_));
    return reader_.get();
  }
  // Hands the error of Construct to the caller. A map that does not open yields kErrNone, so a
  // caller that expects an error still fails instead of passing by accident.
  ErrorType ConstructFails(const formats::RoadMapBuilder& builder) {
    map_ = OpenMap(builder);
    if (map_ == nullptr) return kErrNone;
    reader_ = std::make_unique<AreaHierarchyReader>();
    return reader_->Construct(map_);
  }
  // The reader was constructed on the map, so it goes first. Clearing the pointer lets Reset run
  // twice. Open does not call it, so a test that opens several maps must do so between them.
  void Reset() {
    reader_.reset();
    if (map_ != nullptr) map_->Release();
    map_ = nullptr;
  }
  void TearDown() override {
    Reset();
    testing::RoadMapFixture::TearDown();
  }
  // The list ends at its Zero() node, not at null, so the loop compares with that.
  static std::vector<uint32_t> Ids(const AreaHierarchyReader::IdList& list) {
    std::vector<uint32_t> ids;
    for (auto* node = list.First(); node != list.Zero(); node = node->next) ids.push_back(node->element);
    return ids;
  }

  MapFile* map_ = nullptr;
  std::unique_ptr<AreaHierarchyReader> reader_;
};

TEST_F(AreaHierarchyTest, RecordsFollowThePostOrderTree) {
  TwoCountries data;
  // count_a stays at 7 while the two areas added below bring the tree to 9; GetAreaCount must give
  // the 9.
  data.tree.count_a = 7;
  // A child below T1 gives a chain of four levels. The ids become child 1, T1 2, T2 3, S1 4,
  // flagged 5, S2 6, A 7, TB 8, B 9.
  data.tree.Add(data.t1, At(20, 20, 30, 30));
  AreaModel flagged = At(40, 40, 50, 50, 9);
  flagged.flag1 = 1;
  flagged.flag3 = true;
  data.tree.Add(data.s2, flagged);
  formats::RoadMapBuilder builder("areas");
  data.Apply(&builder);
  AreaHierarchyReader* reader = Open(builder);
  ASSERT_NE(nullptr, reader);
  EXPECT_EQ(data.tree.Count(), reader->GetAreaCount());
  for (size_t handle = 0; handle < data.tree.Count(); ++handle) {
    SCOPED_TRACE(handle);
    const uint32_t id = data.tree.Id(handle);
    AreaHierarchyData area;
    ASSERT_EQ(kErrNone, reader->GetAreaHierarchyData(id, &area));
    const AreaModel& model = data.tree.Area(handle);
    EXPECT_EQ(Box(model.min_x, model.min_y, model.max_x, model.max_y), area.box);
    // Post-order gives a subtree one unbroken run of ids ending with its root: S1 with id 4 covers
    // 1 to 4, and a leaf has its own id as minimum.
    EXPECT_EQ(data.tree.MinId(handle), area.minAreaId);
    EXPECT_EQ(data.tree.ParentId(handle), area.parentId);
    EXPECT_EQ(model.flag1, area.flag1);
    EXPECT_EQ(model.flag3, area.flag3);
    EXPECT_EQ(model.area_class, area.areaClass);
    uint32_t country = 0;
    ASSERT_EQ(kErrNone, reader->GetCountryIdForAreaId(id, &country));
    // The expected country is found without the reader, by climbing until the parent id is 0.
    // ParentId gives an id, not a handle, hence the search on each step. From the new child the
    // ids go 1, 2, 4, 7.
    size_t top = handle;
    while (data.tree.ParentId(top) != 0) {
      for (size_t p = 0; p < data.tree.Count(); ++p) {
        if (data.tree.Id(p) == data.tree.ParentId(top)) {
          top = p;
          break;
        }
      }
    }
    EXPECT_EQ(data.tree.Id(top), country);
  }
}

TEST_F(AreaHierarchyTest, NoAreaIdsAndIdsPastTheRecords) {
  TwoCountries data;
  formats::RoadMapBuilder builder("areas");
  data.Apply(&builder);
  AreaHierarchyReader* reader = Open(builder);
  ASSERT_NE(nullptr, reader);
  // The seven areas have ids 1 to 7, so 8 is the first one past them. 0 and 0xFFFFFFFF stand for
  // no area and fail here like ids out of range.
  for (uint32_t id : {0u, 0xFFFFFFFFu, 8u, 0x7FFFFFFFu, 0xFFFFFFFEu}) {
    SCOPED_TRACE(id);
    AreaHierarchyData area;
    EXPECT_EQ(kErrNotFound, reader->GetAreaHierarchyData(id, &area));
  }
  // The same two ids are no error for the country query: it succeeds and overwrites the preset 5
  // with 0xFFFFFFFF.
  for (uint32_t id : {0u, 0xFFFFFFFFu}) {
    uint32_t country = 5;
    EXPECT_EQ(kErrNone, reader->GetCountryIdForAreaId(id, &country));
    EXPECT_EQ(0xFFFFFFFFu, country);
  }
  // On failure the caller's box must stay as it was, which the four distinct values make visible.
  Box box(1, 2, 3, 4);
  EXPECT_EQ(kErrNotFound, reader->GetAreaBoundingBox(9, &box));
  EXPECT_EQ(Box(1, 2, 3, 4), box);
}

TEST_F(AreaHierarchyTest, PointAndEmptyMarkerBoxesGainOneUnitOfWidth) {
  AreaTreeWriter tree;
  tree.origin_x = -100;
  tree.origin_y = -100;
  const size_t country = tree.Add(AreaTreeWriter::kRoot, At(-100, -100, 100, 100));
  const size_t point = tree.Add(country, At(7, 9, 7, 9));
  const size_t marker = tree.Add(country, At(-5, -3, 5, 3));
  const size_t origin = tree.Add(country, At(0, 0, 0, 0));
  const size_t flat = tree.Add(country, At(1, 1, 1, 20));
  CountriesDataWriter countries;
  countries.countries = {{40, tree.Id(country), 0, 0, {}}};
  formats::RoadMapBuilder builder("areas");
  builder.Grid(formats::RoadMapBuilder::kComplex, 1 << 20, 1 << 20, -100, -100, 1, 1);
  tree.Apply(&builder);
  countries.Apply(&builder);
  AreaHierarchyReader* reader = Open(builder);
  ASSERT_NE(nullptr, reader);
  // Two shapes gain a unit on max_x: a single point, and a box whose minimum is the negated
  // maximum, as -5,-3,5,3. The box at 0,0 is both and still gains one unit, not two. The flat box
  // has no width either, but its height of 19 keeps it unchanged.
  const struct {
    size_t handle;
    Box box;
  } cases[] = {{point, Box(7, 9, 8, 9)},
               {marker, Box(-5, -3, 6, 3)},
               {origin, Box(0, 0, 1, 0)},
               {flat, Box(1, 1, 1, 20)}};
  for (const auto& c : cases) {
    Box box;
    ASSERT_EQ(kErrNone, reader->GetAreaBoundingBox(tree.Id(c.handle), &box));
    EXPECT_EQ(c.box, box) << c.handle;
  }
}

TEST_F(AreaHierarchyTest, FieldsOfZeroBitsReadZero) {
  // Only the flags and a 3-bit class are stored; boxes, descendant counts
  // and parent offsets read 0, so every area is its own country.
  AreaTreeWriter flat;
  flat.widths = std::array<uint8_t, 7>{0, 0, 0, 0, 0, 0, 3};
  flat.Add(AreaTreeWriter::kRoot, At(0, 0, 0, 0, 5));
  flat.Add(AreaTreeWriter::kRoot, At(0, 0, 0, 0));
  CountriesDataWriter countries;
  // Only area 2 is listed as a country, yet area 1 is expected to be its own country too: the
  // answer follows the parent offsets, not this list.
  countries.countries = {{40, 2, 0, 0, {}}};
  formats::RoadMapBuilder builder("areas");
  flat.Apply(&builder);
  countries.Apply(&builder);
  AreaHierarchyReader* reader = Open(builder);
  ASSERT_NE(nullptr, reader);
  for (uint32_t id : {1u, 2u}) {
    AreaHierarchyData area;
    ASSERT_EQ(kErrNone, reader->GetAreaHierarchyData(id, &area));
    EXPECT_EQ(id, area.minAreaId);
    EXPECT_EQ(0u, area.parentId);
    EXPECT_EQ(Box(0, 0, 1, 0), area.box);
    EXPECT_EQ(id == 1 ? 5 : 0, area.areaClass);
    uint32_t country = 0;
    EXPECT_EQ(kErrNone, reader->GetCountryIdForAreaId(id, &country));
    EXPECT_EQ(id, country);
  }
}

TEST_F(AreaHierarchyTest, AreasBoundingBoxJoinsReadableBoxes) {
  TwoCountries data;
  formats::RoadMapBuilder builder("areas");
  data.Apply(&builder);
  AreaHierarchyReader* reader = Open(builder);
  ASSERT_NE(nullptr, reader);
  AreaHierarchyReader::IdList ids;
  ASSERT_EQ(kErrNone, ids.Construct());
  Box box(5, 5, 9, 9);
  EXPECT_EQ(kErrNone, reader->GetAreasBoundingBox(ids, &box));
  EXPECT_EQ(Box(0, 0, 0, 0), box);
  ids.PushBack(data.tree.Id(data.t1));
  EXPECT_EQ(kErrNone, reader->GetAreasBoundingBox(ids, &box));
  EXPECT_EQ(Box(10, 10, 110, 60), box);
  // An unreadable id in the middle changes nothing.
  ids.PushBack(99);
  ids.PushBack(data.tree.Id(data.tb));
  EXPECT_EQ(kErrNone, reader->GetAreasBoundingBox(ids, &box));
  // T1 ends at 110,60 and TB spans 2100,100 to 2200,200, so the join keeps the minimum of T1 and
  // takes the maximum of TB.
  EXPECT_EQ(Box(10, 10, 2200, 200), box);
  Box map_box;
  // A covers 0,0 to 1000,1000 and B 2000,0 to 3000,800; joined, the height comes from A and the
  // right side from B.
  EXPECT_EQ(kErrNone, reader->GetMapFileBoundingBox(&map_box));
  EXPECT_EQ(Box(0, 0, 3000, 1000), map_box);
}

TEST_F(AreaHierarchyTest, CountriesAndStatesOfASeveralCountryMap) {
  TwoCountries data;
  formats::RoadMapBuilder builder("areas");
  data.Apply(&builder);
  AreaHierarchyReader* reader = Open(builder);
  ASSERT_NE(nullptr, reader);
  const uint32_t a = data.tree.Id(data.a), b = data.tree.Id(data.b), s1 = data.tree.Id(data.s1),
                 s2 = data.tree.Id(data.s2);
  EXPECT_EQ(40u, reader->GetMapCountryCode());
  EXPECT_EQ(a, reader->GetMapCountryAreaId());
  AreaHierarchyReader::IdList ids;
  ASSERT_EQ(kErrNone, ids.Construct());
  EXPECT_EQ(kErrNone, reader->GetCountriesIds(&ids));
  EXPECT_EQ((std::vector<uint32_t>{a, b}), Ids(ids));
  uint32_t value = 0;
  EXPECT_EQ(kErrNone, reader->GetAreaIdForCountryCode(276, &value));
  EXPECT_EQ(b, value);
  // An unknown code is not an error here: the call succeeds and the id becomes 0xFFFFFFFF.
  // GetAreaHierarchyDataForCountry below answers kErrNotFound in the same situation.
  EXPECT_EQ(kErrNone, reader->GetAreaIdForCountryCode(1, &value));
  EXPECT_EQ(0xFFFFFFFFu, value);
  EXPECT_EQ(kErrNone, reader->GetCountryCodeForAreaId(data.tree.Id(data.tb), &value));
  EXPECT_EQ(276u, value);
  EXPECT_EQ(kErrNone, reader->GetCountryCodeForAreaId(data.tree.Id(data.t2), &value));
  EXPECT_EQ(40u, value);
  bool flag = false;
  EXPECT_EQ(kErrNone, reader->IsCountryAvaiable(276, &flag));
  EXPECT_TRUE(flag);
  EXPECT_EQ(kErrNone, reader->IsCountryAvaiable(277, &flag));
  EXPECT_FALSE(flag);
  EXPECT_EQ(kErrNone, reader->CountryHaveStates(40, &flag));
  EXPECT_TRUE(flag);
  EXPECT_EQ(kErrNone, reader->CountryHaveStates(276, &flag));
  EXPECT_FALSE(flag);
  units::Point2D point = {-1, -1};
  EXPECT_EQ(kErrNone, reader->GetCountryPoint(b, &point));
  EXPECT_EQ(2500, point.x);
  // Set back to -1 so that an untouched point can be told from a written one: S1 is a state, and
  // the query succeeds but leaves the point alone.
  point = {-1, -1};
  EXPECT_EQ(kErrNone, reader->GetCountryPoint(s1, &point));
  EXPECT_EQ(-1, point.x);
  AreaHierarchyData area;
  EXPECT_EQ(kErrNotFound, reader->GetAreaHierarchyDataForCountry(999, &area));
  EXPECT_EQ(kErrNone, reader->GetAreaHierarchyDataForCountry(276, &area));
  EXPECT_EQ(Box(2000, 0, 3000, 800), area.box);

  // ids still holds the two countries from above; the result lists just the states, so a query
  // replaces the contents of the list rather than adding to them.
  EXPECT_EQ(kErrNone, reader->GetStatesIds(40, &ids));
  EXPECT_EQ((std::vector<uint32_t>{s1, s2}), Ids(ids));
  EXPECT_EQ(kErrNone, reader->GetAllStatesIds(&ids));
  EXPECT_EQ((std::vector<uint32_t>{s1, s2}), Ids(ids));
  EXPECT_EQ(kErrNone, reader->GetStatePoint(s2, &point));
  EXPECT_EQ(750, point.x);
  EXPECT_EQ(kErrNone, reader->IsState(s2, &flag));
  EXPECT_TRUE(flag);
  EXPECT_EQ(kErrNone, reader->IsState(a, &flag));
  EXPECT_FALSE(flag);
  // T2 climbs one step to S1 and a state answers with itself. A lies above the states and TB in a
  // country without any, so both give 0xFFFFFFFF with kErrNone.
  const struct {
    uint32_t area;
    uint32_t state;
  } walks[] = {{data.tree.Id(data.t2), s1}, {s2, s2}, {a, 0xFFFFFFFF}, {data.tree.Id(data.tb), 0xFFFFFFFF}};
  for (const auto& walk : walks) {
    EXPECT_EQ(kErrNone, reader->GetStateIdForAreaId(walk.area, &value));
    EXPECT_EQ(walk.state, value) << walk.area;
  }
  EXPECT_EQ(kErrNotFound, reader->GetStateIdForAreaId(0, &value));
}

TEST_F(AreaHierarchyTest, SingleCountryAndStatelessMapsAnswerWithoutDecoding) {
  AreaTreeWriter tree;
  const size_t country = tree.Add(AreaTreeWriter::kRoot, At(0, 0, 100, 100));
  tree.Add(country, At(10, 10, 20, 20));
  CountriesDataWriter countries;
  countries.countries = {{40, tree.Id(country), 50, 50, {}}};
  formats::RoadMapBuilder builder("areas");
  tree.Apply(&builder);
  countries.Apply(&builder);
  AreaHierarchyReader* reader = Open(builder);
  ASSERT_NE(nullptr, reader);
  // With the channel on, decoding the countries data would leave country_code= in the log, so a
  // log without it shows that the answers below came without decoding.
  debug::DebugTrace::GetInstance()->RegisterTokens("AreaHierarchyReader");
  LogCapture capture;
  AreaHierarchyReader::IdList ids;
  ASSERT_EQ(kErrNone, ids.Construct());
  uint32_t value = 0;
  bool flag = true;
  units::Point2D point = {5, 5};
  EXPECT_EQ(kErrNone, reader->GetCountriesIds(&ids));
  EXPECT_EQ(std::vector<uint32_t>{tree.Id(country)}, Ids(ids));
  // With one country the area id does not matter: 0 is no area and 77 lies past the two records.
  for (uint32_t area : {0u, 1u, 77u}) {
    EXPECT_EQ(kErrNone, reader->GetCountryCodeForAreaId(area, &value));
    EXPECT_EQ(40u, value);
  }
  EXPECT_EQ(kErrNone, reader->IsCountryAvaiable(41, &flag));
  EXPECT_FALSE(flag);
  EXPECT_EQ(kErrNone, reader->IsCountryAvaiable(40, &flag));
  EXPECT_TRUE(flag);
  EXPECT_EQ(kErrNone, reader->GetAreaIdForCountryCode(41, &value));
  EXPECT_EQ(0xFFFFFFFFu, value);
  EXPECT_EQ(kErrNone, reader->GetStatesIds(40, &ids));
  EXPECT_TRUE(ids.IsEmpty());
  EXPECT_EQ(kErrNone, reader->GetAllStatesIds(&ids));
  EXPECT_TRUE(ids.IsEmpty());
  // In a map without states the point is overwritten with 0,0, whereas GetCountryPoint in the test
  // above left it alone for an id that is no country.
  EXPECT_EQ(kErrNone, reader->GetStatePoint(1, &point));
  EXPECT_EQ(0, point.x);
  EXPECT_EQ(0, point.y);
  EXPECT_EQ(kErrNone, reader->CountryHaveStates(40, &flag));
  EXPECT_FALSE(flag);
  EXPECT_EQ(kErrNone, reader->IsState(1, &flag));
  EXPECT_FALSE(flag);
  EXPECT_EQ(kErrNone, reader->GetStateIdForAreaId(1, &value));
  EXPECT_EQ(0xFFFFFFFFu, value);
  EXPECT_EQ(std::string::npos, capture.Texts().find("country_code=")) << capture.Texts();
  // A query that needs the points decodes (and traces).
  EXPECT_EQ(kErrNone, reader->GetCountryPoint(tree.Id(country), &point));
  EXPECT_EQ(50, point.x);
  // The trace object is shared by the whole process, so the channel goes off again before other
  // tests run.
  debug::DebugTrace::GetInstance()->UnregisterTokens("AreaHierarchyReader");
  EXPECT_NE(std::string::npos, capture.Texts().find("country_code=40 area_id=2")) << capture.Texts();
}

// The reader keeps the countries data and the state ids it decoded once:
// its answers, asked again and again and with other questions between
// them, equal those of a new reader per question (which decodes afresh),
// for every area id and past them; with the trace channel on it traces the
// countries on every question, as a fresh reader does.
TEST_F(AreaHierarchyTest, KeptCountriesAnswerAsAFreshReader) {
  AreaTreeWriter tree;
  CountriesDataWriter countries;
  // Six countries with 0, 2 or 4 states of two towns, and a town each.
  std::vector<std::pair<size_t, std::vector<size_t>>> handles;
  // The state counts run 0, 2, 4, 0, 2, 4. With two towns per state, one town directly below the
  // country and the country itself, this makes 2, 8, 14, 2, 8 and 14 areas, 48 together.
  for (uint32_t c = 0; c < 6; ++c) {
    const int32_t left = static_cast<int32_t>(c) * 1000;
    handles.push_back({tree.Add(AreaTreeWriter::kRoot, At(left, 0, left + 900, 900, 1)), {}});
    for (uint32_t s = 0; s < (c % 3) * 2; ++s) {
      const size_t state = tree.Add(handles.back().first, At(left, 0, left + 400, 900, 2));
      tree.Add(state, At(left + 10, 10, left + 60, 60, 7));
      tree.Add(state, At(left + 100, 10, left + 160, 60, 7));
      handles.back().second.push_back(state);
    }
    tree.Add(handles.back().first, At(left + 500, 10, left + 560, 60, 7));
  }
  // A second loop, because post-order ids are final only once the tree is complete. The first
  // country has id 2; the second has id 10, after its states and their towns (3 to 8) and its own
  // town (9).
  for (uint32_t c = 0; c < handles.size(); ++c) {
    formats::CountryModel model{100 + c, tree.Id(handles[c].first), static_cast<int32_t>(c) * 1000, 0, {}};
    for (size_t state : handles[c].second) model.states.push_back({tree.Id(state), 5, 5});
    countries.countries.push_back(model);
  }
  formats::RoadMapBuilder builder("areas");
  tree.Apply(&builder);
  countries.Apply(&builder);
  AreaHierarchyReader* kept = Open(builder);
  ASSERT_NE(nullptr, kept);
  // 48 areas plus 2, so the loop asks for 0 to 50: no area, each record, and two ids past the end.
  const uint32_t last = kept->GetAreaCount() + 2;
  // The errors are compared along with the values, since some of the ids asked for are no areas.
  struct Answer {
    ErrorType code_error, state_error;
    uint32_t code, state;
    bool is_state;
    bool operator==(const Answer& o) const {
      return code_error == o.code_error && state_error == o.state_error && code == o.code && state == o.state &&
             is_state == o.is_state;
    }
  };
  // One fixed order of questions for both readers, as their logs are compared as text.
  auto ask = [](AreaHierarchyReader* reader, uint32_t area) {
    Answer answer{kErrNone, kErrNone, 0, 0, false};
    answer.code_error = reader->GetCountryCodeForAreaId(area, &answer.code);
    answer.state_error = reader->GetStateIdForAreaId(area, &answer.state);
    EXPECT_EQ(kErrNone, reader->IsState(area, &answer.is_state));
    return answer;
  };
  // The kept reader has answered a full untraced pass by the time the channel goes on, so the
  // second pass checks that data it already holds is still traced on each question.
  for (int traced = 0; traced < 2; ++traced) {
    if (traced == 1) debug::DebugTrace::GetInstance()->RegisterTokens("AreaHierarchyReader");
    for (int round = 0; round < 2; ++round) {
      for (uint32_t area = 0; area <= last; ++area) {
        SCOPED_TRACE(::testing::Message() << "area " << area << " round " << round << " traced " << traced);
        AreaHierarchyReader fresh;
        ASSERT_EQ(kErrNone, fresh.Construct(map_));
        LogCapture capture;
        const Answer expected = ask(&fresh, area);
        const std::string fresh_log = capture.Texts();
        capture.Clear();
        const Answer answer = ask(kept, area);
        EXPECT_TRUE(expected == answer) << answer.code << " " << answer.state << " (" << expected.code << " "
                                        << expected.state << ")";
        EXPECT_EQ(fresh_log, capture.Texts());
        // Two empty logs would also be equal, so the traced pass makes sure that there is
        // something to compare.
        if (traced == 1) {
          EXPECT_NE(std::string::npos, fresh_log.find("country_code=")) << fresh_log;
        }
      }
    }
  }
  debug::DebugTrace::GetInstance()->UnregisterTokens("AreaHierarchyReader");
}

TEST_F(AreaHierarchyTest, ASecondEntryOfOneCodeReplacesTheFirst) {
  TwoCountries data;
  data.countries.countries = {{40, data.tree.Id(data.a), 500, 500, {{data.tree.Id(data.s1), 250, 500}}},
                              {40, data.tree.Id(data.b), 2500, 400, {}}};
  formats::RoadMapBuilder builder("areas");
  data.Apply(&builder);
  AreaHierarchyReader* reader = Open(builder);
  ASSERT_NE(nullptr, reader);
  // The map's own values come from the first entry ...
  EXPECT_EQ(data.tree.Id(data.a), reader->GetMapCountryAreaId());
  // ... the map of countries holds the second.
  CountriesDataMap countries;
  ASSERT_EQ(kErrNone, countries.Construct());
  ASSERT_EQ(kErrNone, reader->DecodeCountriesData(&countries));
  ASSERT_EQ(1u, countries.Count());
  EXPECT_EQ(data.tree.Id(data.b), countries.Find(40)->value->areaId);
  // The state of the first entry is gone: the entry is replaced as a whole, not merged.
  EXPECT_EQ(0u, countries.Find(40)->value->states.Count());
}

TEST_F(AreaHierarchyTest, VectorLengthsJustBelowTheExactLength) {
  // The expected values are what the function returns, not rounded roots: 3,4 gives 4 where the
  // exact length is 5, and 65536,0 gives 65425, short by 111 or about 0.17 percent.
  const struct {
    int32_t dx, dy;
    uint32_t length;
  } cases[] = {{3, 4, 4},       {1, 0, 0},          {100, 0, 99},          {1000, 1000, 1413},
               {0, 0, 0},       {-3, -4, 4},        {0, -100, 99},         {65536, 0, 65425}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.length, AreaHierarchyReader::VectorLength(c.dx, c.dy)) << c.dx << "," << c.dy;
  }
  // Large vectors stay within a few units below the exact length.
  for (int32_t d : {123456, 40000000, 2000000000}) {
    // Starting with 2.0 keeps the product in double; 2000000000 squared does not fit an int. The
    // length there is about 2828427125, which fits uint32_t but not int32_t.
    const double exact = std::sqrt(2.0 * d * static_cast<double>(d));
    const uint32_t length = AreaHierarchyReader::VectorLength(d, -d);
    EXPECT_LE(length, exact);
    // The limit is relative: 0.2 percent, which for 40000000 allows about 113137 below the exact
    // 56568542.
    EXPECT_GT(length, exact * 0.998);
  }
}

TEST_F(AreaHierarchyTest, BoxDistances) {
  const units::Point2D inside = {10, 10};
  // Each axis takes the nearer side: x 10 is 10 from 0 and 90 from 100, y 10 is 10 from 0 and 20
  // from 30, so the corner is 0,0.
  EXPECT_EQ(AreaHierarchyReader::VectorLength(-10, -10), AreaHierarchyReader::CornerDistance(Box(0, 0, 100, 30), inside));
  EXPECT_NE(0u, AreaHierarchyReader::CornerDistance(Box(0, 0, 100, 100), inside));
  // A point box has no corner distance, and a box whose minimum is the negated maximum has no
  // centre distance; these are the two shapes that GetAreaBoundingBox widens.
  EXPECT_EQ(AreaHierarchyReader::kNoDistance, AreaHierarchyReader::CornerDistance(Box(4, 4, 4, 4), inside));
  EXPECT_EQ(AreaHierarchyReader::kNoDistance, AreaHierarchyReader::CentreDistance(Box(-2, -3, 2, 3), inside));
  // Ties take the max side; the centre truncates toward zero.
  EXPECT_EQ(AreaHierarchyReader::VectorLength(10, 0), AreaHierarchyReader::CornerDistance(Box(0, 10, 20, 40), {10, 40}));
  // The middle of -3 and 0 is -1.5 and becomes -1; rounding down would give -2.
  EXPECT_EQ(AreaHierarchyReader::VectorLength(-1, 0), AreaHierarchyReader::CentreDistance(Box(-3, 0, 0, 10), {0, 5}));
}

TEST_F(AreaHierarchyTest, AreaAndMapDistances) {
  TwoCountries data;
  formats::RoadMapBuilder builder("areas");
  data.Apply(&builder);
  AreaHierarchyReader* reader = Open(builder);
  ASSERT_NE(nullptr, reader);
  uint32_t distance = 0;
  bool outside = true;
  // Without sub-areas: the corner distance and whether the box holds it.
  EXPECT_EQ(kErrNone, reader->GetAreaMinDistance(data.tree.Id(data.t1), {0, 0}, &distance, &outside, false));
  EXPECT_EQ(AreaHierarchyReader::VectorLength(10, 10), distance);
  EXPECT_TRUE(outside);
  // No descendants: none.
  EXPECT_EQ(kErrNone, reader->GetAreaMinDistance(data.tree.Id(data.t1), {0, 0}, &distance, &outside, true));
  EXPECT_EQ(AreaHierarchyReader::kNoDistance, distance);
  EXPECT_FALSE(outside);
  // In state S1 outside both towns: the nearer town centre.
  EXPECT_EQ(kErrNone, reader->GetAreaMinDistance(data.tree.Id(data.s1), {60, 100}, &distance, &outside, true));
  EXPECT_EQ(AreaHierarchyReader::VectorLength(0, -65), distance);
  EXPECT_TRUE(outside);
  // The point is the exact centre of TB, yet the distance is 50,50: inside a town the nearest
  // corner counts, and outside turns false.
  EXPECT_EQ(kErrNone, reader->GetCountryMinDistance(276, {2150, 150}, &distance, &outside));
  EXPECT_EQ(AreaHierarchyReader::VectorLength(50, 50), distance);
  EXPECT_FALSE(outside);
  EXPECT_EQ(kErrNotFound, reader->GetCountryMinDistance(999, {0, 0}, &distance, &outside));
  EXPECT_EQ(kErrNone, reader->GetCountryDistance(276, {2500, 0}, &distance));
  EXPECT_EQ(AreaHierarchyReader::VectorLength(0, 400), distance);
  // An unknown code gives kNoDistance with success here, while GetCountryMinDistance above returns
  // kErrNotFound.
  EXPECT_EQ(kErrNone, reader->GetCountryDistance(5, {2500, 0}, &distance));
  EXPECT_EQ(AreaHierarchyReader::kNoDistance, distance);
  EXPECT_EQ(kErrNone, reader->GetMapFileDistance({2500, 0}, &distance));
  EXPECT_EQ(AreaHierarchyReader::VectorLength(0, 400), distance);

  AreaHierarchyReader::IdSet areas;
  ASSERT_EQ(kErrNone, areas.Construct());
  bool inside = true;
  // The flag of this call is true inside, the reverse of outside above. With an empty set the
  // distance runs to 500,500 in A, and the flag is false although 100,100 lies within A's box.
  EXPECT_EQ(kErrNone, reader->GetMapFileMinDistance({100, 100}, areas, &distance, &inside));
  EXPECT_EQ(AreaHierarchyReader::VectorLength(400, 400), distance);
  EXPECT_FALSE(inside);
  areas.Insert(data.tree.Id(data.t1));
  areas.Insert(data.tree.Id(data.t2));
  // Inside T1 the distance goes to its centre 60,35, which gives -40,-15, although the corner
  // 110,60 is nearer.
  EXPECT_EQ(kErrNone, reader->GetMapFileMinDistance({100, 50}, areas, &distance, &inside));
  EXPECT_EQ(AreaHierarchyReader::VectorLength(-40, -15), distance);
  EXPECT_TRUE(inside);
  // Outside the map the corner 0,0 of its box counts, 10,10 away; the nearest corner of T1 would
  // be 20,20 away.
  EXPECT_EQ(kErrNone, reader->GetMapFileMinDistance({-10, -10}, areas, &distance, &inside));
  EXPECT_EQ(AreaHierarchyReader::VectorLength(10, 10), distance);
  EXPECT_FALSE(inside);
}

TEST_F(AreaHierarchyTest, DamagedSections) {
  {
    // A parent offset that leaves 32 bits: the walk upward stops at once.
    TwoCountries data;
    AreaModel wrapping = At(1, 1, 2, 2);
    // The new area is the first in post-order and gets id 1; adding 0xFFFFFFFF makes 0x100000000.
    // Construct still succeeds, so such a record shows when it is read.
    wrapping.raw_parent_offset = 0xFFFFFFFF;
    data.tree.Add(data.t1, wrapping);
    formats::RoadMapBuilder builder("areas");
    data.Apply(&builder);
    AreaHierarchyReader* reader = Open(builder);
    ASSERT_NE(nullptr, reader);
    uint32_t country = 0;
    EXPECT_EQ(kErrBadStream, reader->GetCountryIdForAreaId(1, &country));
    EXPECT_EQ(0xFFFFFFFFu, country);
    Reset();
  }
  {
    // A descendant count reaching below id 1.
    TwoCountries data;
    AreaModel deep = At(1, 1, 2, 2);
    // Id 1 less 5 descendants would put the smallest id at -4.
    deep.raw_descendants = 5;
    data.tree.Add(data.t1, deep);
    formats::RoadMapBuilder builder("areas");
    data.Apply(&builder);
    AreaHierarchyReader* reader = Open(builder);
    ASSERT_NE(nullptr, reader);
    AreaHierarchyData area;
    EXPECT_EQ(kErrBadStream, reader->GetAreaHierarchyData(1, &area));
    Reset();
  }
  // Construct itself refuses these two, unlike the records above. The section holds two countries
  // but claims 1000000, and the first width is 33 bits where 32 is the limit.
  const struct {
    const char* what;
    std::function<void(TwoCountries*)> damage;
    ErrorType error;
  } cases[] = {
      {"country count beyond the section", [](TwoCountries* d) { d->countries.stored_count = 1000000; },
       kErrBadStream},
      {"width above 32 bits",
       [](TwoCountries* d) { d->tree.widths = std::array<uint8_t, 7>{33, 12, 12, 12, 4, 4, 4}; }, kErrBadStream},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TwoCountries data;
    c.damage(&data);
    formats::RoadMapBuilder builder("areas");
    data.Apply(&builder);
    EXPECT_EQ(c.error, ConstructFails(builder));
    Reset();
  }
  // A null map is kErrArgument, distinct from the kErrBadStream of damaged data.
  AreaHierarchyReader reader;
  EXPECT_EQ(kErrArgument, reader.Construct(nullptr));
}

}  // namespace
}  // namespace map
}  // namespace libqeld
