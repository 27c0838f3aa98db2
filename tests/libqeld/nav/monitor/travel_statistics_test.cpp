// Travel statistics: which values count as known, and what Reset keeps.
#include "libqeld/nav/monitor/travel_statistics.h"

#include <gtest/gtest.h>

#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace nav {
namespace monitor {
namespace {

// Checks which bits TravelStatistics reports for its values and what a Reset leaves in place. The
// tests change a record, read its mask through Fields and compare it with 0x1020, the mask of a
// record with nothing filled in. The numbers checked for a bit count as unknown at -1, and the
// instruction and lane texts count as unknown while empty.
class TravelStatisticsTest : public memory::testing::MemoryManagerFixture {};

// GetAvailableFields adds bits to the mask it is given, so the mask has to start at zero for the
// result to describe this record alone.
uint32_t Fields(const TravelStatistics& statistics) {
  uint32_t mask = 0;
  statistics.GetAvailableFields(&mask);
  return mask;
}

TEST_F(TravelStatisticsTest, AFreshRecordKnowsOnlyTheStreetNames) {
  TravelStatistics statistics;
  ASSERT_EQ(kErrNone, statistics.Construct());
  EXPECT_EQ(0x1020u, Fields(statistics));
  uint32_t mask = 0x80000000u;  // bits already set stay
  statistics.GetAvailableFields(&mask);
  EXPECT_EQ(0x80001020u, mask);
}

TEST_F(TravelStatisticsTest, EachValueSetsItsBit) {
  struct Case {
    const char* name;
    float TravelStatistics::*field;
    uint32_t bit;
  };
  const Case cases[] = {
      {"distanceToDestination", &TravelStatistics::distanceToDestination, 0x8},
      {"timeToDestination", &TravelStatistics::timeToDestination, 0x4},
      {"distanceToInstruction", &TravelStatistics::distanceToInstruction, 0x200},
      {"timeToInstruction", &TravelStatistics::timeToInstruction, 0x400},
      {"travelledDistance", &TravelStatistics::travelledDistance, 0x8000},
      {"travelledTime", &TravelStatistics::travelledTime, 0x10000},
      {"speed", &TravelStatistics::speed, 0x2},
      {"legalSpeedLimit", &TravelStatistics::legalSpeedLimit, 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TravelStatistics statistics;
    // Only -1 stands for unknown: 0 and even -2 set the bit, so the sign does not matter. For
    // speed the mask becomes 0x1020 | 0x2 = 0x1022.
    for (float value : {0.0f, 12.5f, -2.0f}) {
      statistics.*c.field = value;
      EXPECT_EQ(0x1020u | c.bit, Fields(statistics)) << value;
    }
    // The record has just held known values, so this shows that the bit follows the current value
    // and does not stick once set.
    statistics.*c.field = -1.0f;
    EXPECT_EQ(0x1020u, Fields(statistics));
  }

  TravelStatistics statistics;
  statistics.routeInstructionPosition = 300.0f;  // no bit of its own
  EXPECT_EQ(0x1020u, Fields(statistics));
  // Turn number 0 is a known turn and gives 0x5020. From here each value goes back to its unknown
  // state before the next is set, so that a single extra bit shows at a time.
  statistics.turnNumber = 0;
  EXPECT_EQ(0x1020u | 0x4000u, Fields(statistics));
  statistics.turnNumber = -1;
  statistics.routeInstruction.Assign("GoLeft");
  EXPECT_EQ(0x1020u | 0x100u, Fields(statistics));
  statistics.routeInstruction.Clear();
  statistics.laneInfo.Assign("L R");
  EXPECT_EQ(0x1020u | 0x2000u, Fields(statistics));
  statistics.laneInfo.Clear();
  statistics.gpsSignalLost = true;
  statistics.tunnel = true;
  statistics.currentStreetName.Assign("Avinguda Meritxell");
  EXPECT_EQ(0x1020u, Fields(statistics));  // change bits 0x400000 and 0x200000 never
}

TEST_F(TravelStatisticsTest, ResetKeepsTheListAndTheVisibilityCount) {
  TravelStatistics statistics;
  ASSERT_EQ(kErrNone, statistics.Construct());
  statistics.instructionVisibilityCount = 3;
  TravelStatistics::NextInstruction next;
  next.distance = 120.0f;
  next.name.Assign("KeepRight");
  ASSERT_EQ(kErrNone, statistics.nextInstructions.PushBack(next));
  statistics.speed = 8.0f;
  statistics.turnNumber = 2;
  statistics.tunnel = true;
  statistics.destinationStreetName.Assign("Carrer Major");
  statistics.Reset();
  EXPECT_EQ(0x1020u, Fields(statistics));
  EXPECT_EQ(-1.0f, statistics.speed);
  EXPECT_EQ(-1.0f, statistics.routeInstructionPosition);
  EXPECT_FALSE(statistics.tunnel);
  EXPECT_TRUE(statistics.destinationStreetName.IsEmpty());
  EXPECT_EQ(3u, statistics.instructionVisibilityCount);
  // This has to stop the test on failure, because the next line dereferences the first list
  // element.
  ASSERT_EQ(1u, statistics.nextInstructions.Count());
  EXPECT_STREQ("KeepRight", statistics.nextInstructions.First()->element.name.GetText());
}

}  // namespace
}  // namespace monitor
}  // namespace nav
}  // namespace libqeld
