// Route records that read road maps, through the leaf graph manager: the
// destination street names of instructions (ramps, roundabouts, the primary
// language of two, no map read without names) and the road properties of a
// segment's edge (name, auxWeight x 0.01, the speed limit of the driven
// direction) from a road network the test kit writes.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "libqeld/map/graph/smart_edge_iterator.h"
#include "libqeld/nav/routing/route_path.h"
#include "tests/libqeld/map/graph/graph_fixture.h"
#include "tools/formats/language_list_writer.h"
#include "tools/harness/nav/route_path_builder.h"
#include "tools/formats/street_data_writer.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace {

using String = libutils::VornString<>;
using harness::InstructionAt;
using harness::RouteNode;
using harness::RoutePathBuilder;

std::string AsciiFold(const std::string& word) {
  std::string out = word;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Map 5, leaf 10: p(0) -e0-> q(1) -e1-> r(2); e0 base 250 factor 120,
// strand 0 (street 1), speed values 5000 forward and 3000 backward; e1
// strand 1 (street 2). Streets: 1 "rua Augusta" and 2 "Ring" in language
// 27, 3 "zoe" in language 1, 4 "Motorway", 5 "Exit"; 27 primary.
class RouteMapsTest : public map::graph::testing::GraphFixture {
 protected:
  static constexpr uint16_t kMapId = 5;
  static constexpr uint32_t kLeaf = 10;

  void SetUp() override {
    GraphFixture::SetUp();
    if (HasFatalFailure()) return;
    dictionary_.words = {"rua", "Augusta", "zoe", "Motorway", "Ring", "Exit"};
    formats::SortByFoldedCodePoints(&dictionary_.words, AsciiFold);
  }
  void TearDown() override {
    DestroyValidInstructionsMap();
    GraphFixture::TearDown();
  }

  uint32_t Word(const std::string& word) const {
    const int32_t id = dictionary_.Id(word);
    EXPECT_GE(id, 0) << word;
    return static_cast<uint32_t>(id);
  }

  // Writes the map, opens it and starts the manager on it.
  void StartNamedMap() {
    using formats::EdgeModel;
    formats::RoadNetworkBuilder net("named");
    formats::RoadLeafBuilder& leaf = net.Leaf(kLeaf).Box(0, 0, 12, 12);
    leaf.Node(100, 100);
    leaf.Node(400, 100);
    leaf.Node(700, 100);
    leaf.Edge(EdgeModel::InLeaf(0, 1).DirectionValues(true, 1, 2)).Weights(250, 120).Strand(0);
    leaf.Edge(EdgeModel::InLeaf(1, 2)).Strand(1);
    formats::RoadMapBuilder builder("");
    ASSERT_EQ(kErrNone, net.Build(&builder));
    formats::GeometryHeaderWriter header = net.GeometryHeader();
    header.IndexTable({0, 5000, 3000});
    builder.LayerHeader(formats::RoadMapBuilder::kComplex, header);
    dictionary_.Apply(&builder);
    formats::StreetNamesWriter streets;
    streets.names = {
        {0, 27, {Word("rua"), Word("Augusta")}, 0, {}},  // 1
        {0, 27, {Word("Ring")}, 0, {}},                  // 2
        {0, 1, {Word("zoe")}, 0, {}},                    // 3
        {0, 27, {Word("Motorway")}, 0, {}},              // 4
        {0, 27, {Word("Exit")}, 0, {}},                  // 5
    };
    streets.Apply(&builder);
    formats::AreaSettlementNamesWriter().Apply(&builder);
    builder.SetEntry("search/countriesdata",
                     formats::LanguageListWriter().Add(27, 0x2).Add(1, 0x3).Build());
    products::File* file = CreateOk(Write(builder.Product()), kMapId);
    map_ = dynamic_cast<map::MapFile*>(file);
    ASSERT_NE(nullptr, map_);
    maps_.push_back(map_);
    map_->SetDefaultLanguageCodes(27, 1);
    registry_.Add(map_);
    map::LeafGraphManager::InstallProductRegistry(&registry_);
    manager_ = map::LeafGraphManager::GetInstance();
    ASSERT_NE(nullptr, manager_);
    ASSERT_EQ(kErrNone, manager_->Construct(map::LeafGraphManager::kDefaultCapacity));
  }

  static map::NodeId N(uint32_t index) { return RouteNode(index, kLeaf, kMapId); }

  // The number of the edge at `node` whose auxWeight is `aux`, as the smart
  // edge iterator numbers them.
  uint8_t EdgeNumber(const map::NodeId& node, uint32_t aux) {
    map::graph::SmartEdgeIterator edges;
    EXPECT_EQ(kErrNone, edges.Construct());
    EXPECT_EQ(kErrNone, edges.Prepare(node, map::graph::Profile::kFastest, 9, false));
    EXPECT_EQ(kErrNone, edges.Begin(0));
    uint8_t number = 0;
    while (edges.HasNext()) {
      const map::graph::Edge* edge = nullptr;
      edges.Next(&edge);
      if (edge->auxWeight == aux) return number;
      ++number;
    }
    ADD_FAILURE() << "no edge of aux weight " << aux;
    return 0;
  }

  // 0 plain, 1 and 2 a ramp, 3 the motorway, 4 in the roundabout, 5 after.
  void BuildNamedRoute(RoutePath* route) {
    RoutePathBuilder ramp;
    ramp.Start(N(0));
    ramp.Segment(N(1), 100, 10)
        .Segment(N(2), 100, 10).FormOfWay(10)
        .Segment(N(1), 100, 10).FormOfWay(10)
        .Segment(N(2), 100, 10)
        .Segment(N(1), 100, 10)
        .Segment(N(0), 100, 10)
        // Onto the ramp (its own name would be "zoe").
        .Instruction(RouteInstruction::kActionGo, RouteInstruction::kDirectionRight, 0, 0, 0, 1, {3})
        // At the ramp's end onto the motorway.
        .Instruction(RouteInstruction::kActionEnter, RouteInstruction::kDirectionLeft, 0,
                     RouteInstruction::kObjectMotorway, 2, 3, {4})
        // Into the roundabout, out of it.
        .Instruction(RouteInstruction::kActionEnter, 0, 0, RouteInstruction::kObjectRightRoundabout,
                     3, 4, {2})
        .Instruction(RouteInstruction::kActionExit, 0, 0, RouteInstruction::kObjectRightRoundabout,
                     4, 5, {5})
        .Destination({3, 1});
    ASSERT_EQ(kErrNone, ramp.Build(route));
  }

  std::string Name(const RoutePath& route, uint32_t instruction, ErrorType expected = kErrNone) {
    String name("unchanged");
    EXPECT_EQ(expected, route.GetRouteInstructionDestinationStreetName(
                            InstructionAt(route, instruction), &name));
    return name.GetText();
  }

  formats::WordDictionaryWriter dictionary_;
  map::MapFile* map_ = nullptr;
};

TEST_F(RouteMapsTest, RampsAndRoundaboutsLeadToTheNameBeyond) {
  StartNamedMap();
  RoutePath route;
  BuildNamedRoute(&route);
  EXPECT_EQ("Motorway", Name(route, 0));  // through the ramp to the motorway entry
  EXPECT_EQ("Motorway", Name(route, 1));
  EXPECT_EQ("Exit", Name(route, 2));  // the roundabout's exit
  EXPECT_EQ("Exit", Name(route, 3));
  EXPECT_EQ("rua Augusta", Name(route, 4));  // language 27 of the two
  map_->SetDefaultLanguageCodes(1, 27);
  EXPECT_EQ("zoe", Name(route, 4));
}

TEST_F(RouteMapsTest, ADestinationWithoutNamesReadsNoMap) {
  RoutePath route;
  RoutePathBuilder builder;
  builder.Start(N(0)).Segment(N(1), 10, 1).Destination();
  ASSERT_EQ(kErrNone, builder.Build(&route));
  ASSERT_FALSE(map::LeafGraphManager::HasInstance());
  EXPECT_EQ("", Name(route, 0));  // no manager, no map loaded
  EXPECT_FALSE(map::LeafGraphManager::HasInstance());
}

TEST_F(RouteMapsTest, MapLookupFailuresLeaveTheNameUnchanged) {
  RoutePath route;
  BuildNamedRoute(&route);
  EXPECT_EQ("unchanged", Name(route, 4, kErrMapNotFound));  // no manager yet
  StartNamedMap();
  RoutePath elsewhere;
  ASSERT_EQ(kErrNone, RoutePathBuilder()
                          .Start(RouteNode(0, kLeaf, 7))
                          .Segment(RouteNode(1, kLeaf, 7), 10, 1)
                          .Destination({1})
                          .Build(&elsewhere));
  EXPECT_EQ("unchanged", Name(elsewhere, 0, kErrMapNotFound));
  RoutePath no_map;
  ASSERT_EQ(kErrNone, RoutePathBuilder()
                          .Start(RouteNode(0, kLeaf, 0))
                          .Segment(RouteNode(1, kLeaf, 0), 10, 1)
                          .Destination({1})
                          .Build(&no_map));
  EXPECT_EQ("unchanged", Name(no_map, 0, kErrInvalidMapId));
  // Ids beyond the route's name array are refused.
  route.instructions.Last()->element.nameCount = 50;
  EXPECT_EQ("unchanged", Name(route, 4, kErrArrayIndexOutOfBounds));
}

TEST_F(RouteMapsTest, RoadPropertiesOfTheSegmentsEdge) {
  StartNamedMap();
  const uint8_t e0_at_q = EdgeNumber(N(1), 120);
  const uint8_t e1_at_q = EdgeNumber(N(1), 100);
  struct Case {
    const char* what;
    int32_t profile;
    bool against;
    bool ends_at_node;  // else the segment ends mid-edge and q is its start
    const char* name;
    float weight;
    float speed;
  };
  const Case cases[] = {
      {"p to q along e0", RoutePath::kProfileFastest, false, true, "rua Augusta", 1.2f, 50.0f},
      {"q to p against e0", RoutePath::kProfileFastest, true, true, "rua Augusta", 1.2f, 30.0f},
      {"pedestrian", RoutePath::kProfilePedestrian, false, true, "rua Augusta", 1.2f, 50.0f},
      {"from q onto e1", RoutePath::kProfileFastest, false, false, "Ring", 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RoutePathBuilder builder;
    builder.Profile(c.profile).Start(N(c.ends_at_node ? 0 : 1));
    if (c.ends_at_node) {
      builder.Segment(N(1), 30, 3).Edges(0, e0_at_q);
    } else {
      builder.Segment(harness::RouteEndPoint(kLeaf, kMapId), 30, 3).Edges(e1_at_q, 0);
    }
    if (c.against) builder.Flags(RouteSegment::kAgainstEdge);
    RoutePath route;
    ASSERT_EQ(kErrNone, builder.Build(&route));
    String name("old");
    float weight = -1.0f;
    float speed = -1.0f;
    ASSERT_EQ(kErrNone, route.GetRouteSegmentRoadProperties(route.First(), &name, &weight, &speed));
    EXPECT_STREQ(c.name, name.GetText());
    EXPECT_FLOAT_EQ(c.weight, weight);
    EXPECT_FLOAT_EQ(c.speed, speed);
    // Both numbers are optional.
    ASSERT_EQ(kErrNone, route.GetRouteSegmentRoadProperties(route.First(), &name, nullptr, nullptr));
  }
}

TEST_F(RouteMapsTest, RoadPropertiesRefusals) {
  StartNamedMap();
  RoutePath route;
  ASSERT_EQ(kErrNone, RoutePathBuilder().Start(N(0)).Segment(N(1), 30, 3).Edges(0, 9).Build(&route));
  String name("old");
  float weight = -1.0f;
  float speed = -1.0f;
  EXPECT_EQ(kErrNotFound, route.GetRouteSegmentRoadProperties(route.First(), &name, &weight, &speed));
  EXPECT_EQ(-1.0f, weight);
  EXPECT_EQ(-1.0f, speed);
  EXPECT_EQ(kErrArgument, route.GetRouteSegmentRoadProperties(route.Zero(), &name, &weight, &speed));
}

}  // namespace
}  // namespace routing
}  // namespace nav
}  // namespace libqeld
