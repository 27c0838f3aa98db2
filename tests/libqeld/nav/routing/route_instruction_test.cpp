// Route instructions: names from the four codes and the icon table (every
// code combination, building it twice, refused at any allocation of its
// build). Destination street names are tested with the road maps in
// route_maps_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "libqeld/nav/routing/route_path.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace {

using String = libutils::VornString<>;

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

}  // namespace
}  // namespace routing
}  // namespace nav
}  // namespace libqeld
