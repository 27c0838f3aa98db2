// Route instructions: names from the four codes, the icon table (every code
// combination, building it twice, refused at any allocation of its build),
// and destination street names read from a road map the test kit writes,
// through ramps and roundabouts, in the map's primary language.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "libqeld/map/map_file.h"
#include "libqeld/nav/routing/route_maps.h"
#include "libqeld/nav/routing/route_path.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/testkit/language_list_writer.h"
#include "tools/testkit/nav/route_path_builder.h"
#include "tools/testkit/street_data_writer.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace {

using String = libutils::VornString<>;
using testkit::InstructionAt;
using testkit::RouteNode;
using testkit::RoutePathBuilder;

std::string NameOf(int32_t action, int32_t object, int32_t modifier, int32_t direction) {
  RouteInstruction instruction(action, direction, modifier, object);
  String name;
  EXPECT_EQ(kErrNone, instruction.GetName(&name));
  return name.GetText();
}

class RouteInstructionTest : public memory::testing::MemoryManagerFixture {
 protected:
  void TearDown() override {
    DestroyValidInstructionsMap();
    MemoryManagerFixture::TearDown();
  }
};

TEST_F(RouteInstructionTest, NamesJoinActionObjectModifierAndDirection) {
  EXPECT_EQ("GoSoftLeft", NameOf(1, 0, 1, 2));
  EXPECT_EQ("GoRRoundaboutAhead", NameOf(1, 2, 0, 3));
  EXPECT_EQ("GoBackLRoundabout", NameOf(3, 3, 0, 0));
  EXPECT_EQ("EnterMotorwayRight", NameOf(4, 4, 0, 1));
  EXPECT_EQ("KeepBifurcationLeft", NameOf(2, 0, 3, 2));
  EXPECT_EQ("Destination", NameOf(6, 0, 0, 0));
  EXPECT_EQ("ExitFerryWhenPossibleBack", NameOf(5, 5, 4, 4));
  EXPECT_EQ("Go", NameOf(1, 1, 0, 0));  // a plain road has no text
  RouteInstruction none;
  EXPECT_EQ(0, none.action);
  EXPECT_EQ(nullptr, none.fromSegment);
}

TEST_F(RouteInstructionTest, EveryCodeCombinationFindsItsIconOrNone) {
  uint32_t found = 0;
  for (int32_t action = 0; action <= 6; ++action) {
    for (int32_t object = 0; object <= 5; ++object) {
      for (int32_t modifier = 0; modifier <= 4; ++modifier) {
        for (int32_t direction = 0; direction <= 4; ++direction) {
          RouteInstruction instruction(action, direction, modifier, object);
          String icon("unchanged");
          ErrorType got = GetImageNameForInstruction(instruction, &icon);
          const std::string name = NameOf(action, object, modifier, direction);
          bool listed = false;
          for (const InstructionIcon& entry : kInstructionIcons) {
            if (name == entry.instruction) {
              listed = true;
              EXPECT_EQ(kErrNone, got) << name;
              EXPECT_STREQ(entry.icon, icon.GetText()) << name;
            }
          }
          if (listed) {
            ++found;
          } else {
            EXPECT_EQ(kErrNotFound, got) << name;
            EXPECT_STREQ("unchanged", icon.GetText()) << name;
          }
        }
      }
    }
  }
  // Plain-road objects give the same names again; count the names once.
  std::vector<std::string> distinct;
  for (const InstructionIcon& entry : kInstructionIcons) distinct.push_back(entry.instruction);
  std::sort(distinct.begin(), distinct.end());
  EXPECT_EQ(kInstructionIconCount, std::unique(distinct.begin(), distinct.end()) - distinct.begin());
  EXPECT_GE(found, kInstructionIconCount);

  String icon;
  ASSERT_EQ(kErrNone, GetImageNameForInstruction(RouteInstruction(2, 3, 0, 0), &icon));
  EXPECT_STREQ("go_forward_ls.png", icon.GetText());  // KeepAhead
  EXPECT_EQ(kErrNotFound, GetImageNameForInstruction(RouteInstruction(3, 0, 4, 0), &icon));
  ASSERT_EQ(kErrNone, GetImageNameForInstruction(RouteInstruction(6, 0, 0, 0), &icon));
  EXPECT_STREQ("arrival_destination.png", icon.GetText());
}

TEST_F(RouteInstructionTest, TheTableIsBuiltOnce) {
  EXPECT_FALSE(ValidInstructionsMapExists());
  EXPECT_EQ(kErrNone, CreateValidInstructionsMap());
  EXPECT_EQ(kErrAlreadyExists, CreateValidInstructionsMap());
  RoutePath route;
  EXPECT_EQ(kErrNone, route.Construct());
  EXPECT_TRUE(ValidInstructionsMapExists());
}

// Each budget below what the table needs refuses one allocation of the
// build (the map, its construction or any entry's node): nothing is
// published and every block taken is given back. The first budget that
// suffices builds it, and a route path constructed afterwards finds it.
TEST_F(RouteInstructionTest, ARefusedAllocationAtAnyStepPublishesNothing) {
  const uint32_t baseline = manager()->GetHeapUse();
  // `room`: what is left of the share; a request is admitted while its
  // charge (size and header) stays below it.
  uint32_t room = 1;
  for (;; ++room) {
    const uint32_t free_bytes = manager()->GetHeapLimit() - baseline;
    ASSERT_GT(free_bytes, room + memory::MemoryManager::kBlockHeaderSize);
    void* hoard = manager()->Alloc(free_bytes - room - memory::MemoryManager::kBlockHeaderSize);
    ASSERT_NE(nullptr, hoard);
    ASSERT_EQ(room, manager()->GetHeapLimit() - manager()->GetHeapUse());
    ErrorType got = CreateValidInstructionsMap();
    if (got == kErrNone) {
      manager()->Free(hoard);
      break;
    }
    EXPECT_EQ(kErrNoMemory, got) << room;
    EXPECT_FALSE(ValidInstructionsMapExists()) << room;
    manager()->Free(hoard);
    ASSERT_EQ(baseline, manager()->GetHeapUse()) << "leak at " << room;
    ASSERT_LT(room, 100000u);
  }
  // At least one refusal per entry, the map and its construction.
  EXPECT_GT(room, kInstructionIconCount);
  ASSERT_TRUE(ValidInstructionsMapExists());
  DestroyValidInstructionsMap();
  EXPECT_EQ(baseline, manager()->GetHeapUse());

  {
    void* hoard = manager()->Alloc(manager()->GetHeapLimit() - manager()->GetHeapUse() -
                                   memory::MemoryManager::kBlockHeaderSize - 1);
    ASSERT_NE(nullptr, hoard);
    RoutePath starved;
    EXPECT_EQ(kErrNoMemory, starved.Construct());
    EXPECT_FALSE(ValidInstructionsMapExists());
    manager()->Free(hoard);
  }
  RoutePath route;
  ASSERT_EQ(kErrNone, route.Construct());
  EXPECT_TRUE(ValidInstructionsMapExists());
}

// The registry of the test: one map under one id, counting its lookups.
class FixedRegistry : public RouteMapRegistry {
 public:
  FixedRegistry(map::MapFile* map, uint16_t id) : map_(map), id_(id) {}
  ErrorType FindMap(uint16_t map_id, map::MapFile** out) override {
    ++lookups;
    if (map_id != id_ || map_ == nullptr) return kErrMapNotFound;
    map_->AddRef();
    *out = map_;
    return kErrNone;
  }
  int lookups = 0;

 private:
  map::MapFile* map_;
  uint16_t id_;
};

std::string AsciiFold(const std::string& word) {
  std::string out = word;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

class DestinationNameTest : public map::testing::RoadMapFixture {
 protected:
  static constexpr uint16_t kMapId = 5;

  void SetUp() override {
    RoadMapFixture::SetUp();
    dictionary_.words = {"rua", "Augusta", "zoe", "Motorway", "Ring", "Exit"};
    testkit::SortByFoldedCodePoints(&dictionary_.words, AsciiFold);
    testkit::StreetNamesWriter streets;
    streets.names = {
        {0, 27, {Word("rua"), Word("Augusta")}, 0, {}},  // 1
        {0, 1, {Word("zoe")}, 0, {}},                    // 2
        {0, 27, {Word("Motorway")}, 0, {}},              // 3
        {0, 27, {Word("Ring")}, 0, {}},                  // 4
        {0, 27, {Word("Exit")}, 0, {}},                  // 5
    };
    testkit::RoadMapBuilder builder("names");
    dictionary_.Apply(&builder);
    streets.Apply(&builder);
    testkit::AreaSettlementNamesWriter().Apply(&builder);
    builder.SetEntry("search/countriesdata",
                     testkit::LanguageListWriter().Add(27, 0x2).Add(1, 0x3).Build());
    map_ = OpenMap(builder);
    ASSERT_NE(nullptr, map_);
    map_->SetDefaultLanguageCodes(27, 1);
    registry_ = new FixedRegistry(map_, kMapId);
  }
  void TearDown() override {
    SetRouteMapRegistry(nullptr);
    delete registry_;
    if (map_ != nullptr) map_->Release();
    DestroyValidInstructionsMap();
    RoadMapFixture::TearDown();
  }

  uint32_t Word(const std::string& word) const {
    const int32_t id = dictionary_.Id(word);
    EXPECT_GE(id, 0) << word;
    return static_cast<uint32_t>(id);
  }

  // 0 plain, 1 and 2 a ramp, 3 the motorway, 4 in the roundabout, 5 after.
  void BuildRoute(RoutePath* route) {
    RoutePathBuilder ramp;
    ramp.Start(RouteNode(0, 1, kMapId));
    ramp.Segment(RouteNode(1, 1, kMapId), 100, 10)
        .Segment(RouteNode(2, 1, kMapId), 100, 10).FormOfWay(10)
        .Segment(RouteNode(3, 1, kMapId), 100, 10).FormOfWay(10)
        .Segment(RouteNode(4, 1, kMapId), 100, 10)
        .Segment(RouteNode(5, 1, kMapId), 100, 10)
        .Segment(RouteNode(6, 1, kMapId), 100, 10)
        // Onto the ramp (its own name would be "zoe").
        .Instruction(RouteInstruction::kActionGo, RouteInstruction::kDirectionRight, 0, 0, 0, 1, {2})
        // At the ramp's end onto the motorway.
        .Instruction(RouteInstruction::kActionEnter, RouteInstruction::kDirectionLeft, 0,
                     RouteInstruction::kObjectMotorway, 2, 3, {3})
        // Into the roundabout, out of it.
        .Instruction(RouteInstruction::kActionEnter, 0, 0, RouteInstruction::kObjectRightRoundabout,
                     3, 4, {4})
        .Instruction(RouteInstruction::kActionExit, 0, 0, RouteInstruction::kObjectRightRoundabout,
                     4, 5, {5})
        .Destination({2, 1});
    ASSERT_EQ(kErrNone, ramp.Build(route));
  }

  std::string Name(const RoutePath& route, uint32_t instruction, ErrorType expected = kErrNone) {
    String name("unchanged");
    EXPECT_EQ(expected, route.GetRouteInstructionDestinationStreetName(
                            InstructionAt(route, instruction), &name));
    return name.GetText();
  }

  testkit::WordDictionaryWriter dictionary_;
  map::MapFile* map_ = nullptr;
  FixedRegistry* registry_ = nullptr;
};

TEST_F(DestinationNameTest, RampsAndRoundaboutsLeadToTheNameBeyond) {
  SetRouteMapRegistry(registry_);
  RoutePath route;
  BuildRoute(&route);
  EXPECT_EQ("Motorway", Name(route, 0));  // through the ramp to the motorway entry
  EXPECT_EQ("Motorway", Name(route, 1));
  EXPECT_EQ("Exit", Name(route, 2));  // the roundabout's exit
  EXPECT_EQ("Exit", Name(route, 3));
  EXPECT_EQ("rua Augusta", Name(route, 4));  // primary language 27 of the two
  map_->SetDefaultLanguageCodes(1, 27);
  EXPECT_EQ("zoe", Name(route, 4));
}

TEST_F(DestinationNameTest, WithoutNamesNoMapIsRead) {
  RoutePath route;
  RoutePathBuilder builder;
  builder.Start(RouteNode(0, 1, kMapId)).Segment(RouteNode(1, 1, kMapId), 10, 1).Destination();
  ASSERT_EQ(kErrNone, builder.Build(&route));
  // No registry at all: nothing is looked up.
  EXPECT_EQ("", Name(route, 0));
  SetRouteMapRegistry(registry_);
  EXPECT_EQ("", Name(route, 0));
  EXPECT_EQ(0, registry_->lookups);
}

TEST_F(DestinationNameTest, MapLookupFailuresLeaveTheNameUnchanged) {
  RoutePath route;
  BuildRoute(&route);
  EXPECT_EQ("unchanged", Name(route, 4, kErrMapNotFound));  // no registry
  SetRouteMapRegistry(registry_);
  RoutePath elsewhere;
  RoutePathBuilder builder;
  builder.Start(RouteNode(0, 1, 7)).Segment(RouteNode(1, 1, 7), 10, 1).Destination({1});
  ASSERT_EQ(kErrNone, builder.Build(&elsewhere));
  EXPECT_EQ("unchanged", Name(elsewhere, 0, kErrMapNotFound));
  RoutePath no_map;
  RoutePathBuilder invalid;
  invalid.Start(RouteNode(0, 1, 0)).Segment(RouteNode(1, 1, 0), 10, 1).Destination({1});
  ASSERT_EQ(kErrNone, invalid.Build(&no_map));
  EXPECT_EQ("unchanged", Name(no_map, 0, kErrInvalidMapId));
  // Ids beyond the route's name array are refused before any map is read.
  const int before = registry_->lookups;
  route.instructions.Last()->element.nameCount = 50;
  EXPECT_EQ("unchanged", Name(route, 4, kErrArrayIndexOutOfBounds));
  EXPECT_EQ(before, registry_->lookups);
}

}  // namespace
}  // namespace routing
}  // namespace nav
}  // namespace libqeld
