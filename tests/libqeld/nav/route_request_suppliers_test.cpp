// The route request supplier fakes answer as the API objects do: profile
// texts without case, kErrNotFound for what is missing (a missing direction
// with both components 0x7FFFFFFF), a copy of the snapped road.
#include "libqeld/nav/route_request_suppliers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/testkit/nav/supplier_fakes.h"

namespace libqeld {
namespace nav {
namespace {

// Sets values on the itinerary and location fakes and reads them back through the supplier
// interfaces. Each test first asks for data that has not been set and expects kErrNotFound, or
// goes through profile texts including an unknown one, and then fills the fake and reads again.
class SupplierFakesTest : public memory::testing::MemoryManagerFixture {};

TEST_F(SupplierFakesTest, ItineraryProfilesAndMissingWaypoints) {
  testkit::FakeItinerarySupplier itinerary;
  ItinerarySupplierInterface& supplier = itinerary;
  struct Case {
    const char* text;
    ErrorType expected;
    int32_t profile;
  };
  const Case cases[] = {{"Fastest", kErrNone, 1}, {"shortest", kErrNone, 2},
                        {"PEDESTRIAN", kErrNone, 3}, {"bicycle", kErrNotFound, -1}};
  for (const Case& c : cases) {
    itinerary.ProfileText(c.text);
    // Set anew for each case; after the unknown text it must still read -1.
    int32_t profile = -1;
    EXPECT_EQ(c.expected, supplier.GetProfile(&profile)) << c.text;
    EXPECT_EQ(c.profile, profile) << c.text;
  }
  SupplierPosition position;
  EXPECT_EQ(kErrNotFound, supplier.GetOrigin(&position));
  itinerary.Origin(10, 20).Destination(30, 40).AvoidFlags(5);
  ASSERT_EQ(kErrNone, supplier.GetDestination(&position));
  EXPECT_EQ(30, position.x);
  // Destination was given only x and y, and z comes back as 0.
  EXPECT_EQ(0, position.z);
  uint8_t avoid = 0;
  ASSERT_EQ(kErrNone, supplier.GetAvoidFlags(&avoid));
  EXPECT_EQ(5, avoid);
  EXPECT_FALSE(supplier.IsTestMode());
  // One call each; the GetOrigin call that found nothing counts too.
  EXPECT_EQ(2, itinerary.Calls("GetOrigin") + itinerary.Calls("GetDestination"));
}

TEST_F(SupplierFakesTest, LocationWithoutDirectionPositionOrRoad) {
  testkit::FakeLocationSupplier location;
  LocationDataSupplierInterface& supplier = location;
  // Filled with ones so that the values checked below must have been written by the failing call.
  float direction[3] = {1, 1, 1};
  EXPECT_EQ(kErrNotFound, supplier.GetDirectionVector(direction));
  uint32_t bits;
  // As a float, 0x7FFFFFFF is a NaN, which compares unequal even to itself, so the bits are
  // compared instead.
  std::memcpy(&bits, &direction[0], sizeof(bits));
  EXPECT_EQ(0x7FFFFFFFu, bits);
  EXPECT_EQ(0.0f, direction[2]);
  int32_t position[3];
  EXPECT_EQ(kErrNotFound, supplier.GetPosition(position));
  map::SnapCandidate road;
  bool forward = false;
  EXPECT_EQ(kErrNotFound, supplier.GetActiveSnappedRoad(&road, &forward));

  location.Direction(0.6f, 0.8f).Position(7, 8, 9).SnappedToRoad(true);
  ASSERT_EQ(kErrNone, supplier.GetDirectionVector(direction));
  EXPECT_EQ(0.8f, direction[1]);
  ASSERT_EQ(kErrNone, supplier.GetPosition(position));
  EXPECT_EQ(9, position[2]);
  EXPECT_TRUE(supplier.IsSnappedToRoad());
  // Being snapped to a road does not imply being snapped to the route.
  EXPECT_FALSE(supplier.IsSnappedToRoute());
  map::SnapCandidate snapped;
  snapped.Reset();  // no edge: only the values travel
  snapped.mapId = 4;
  ASSERT_EQ(kErrNone, location.SnappedRoad(snapped, false));
  // Starts as the opposite of the stored false, so the result must come from the supplier.
  forward = true;
  ASSERT_EQ(kErrNone, supplier.GetActiveSnappedRoad(&road, &forward));
  EXPECT_FALSE(forward);
  EXPECT_EQ(4, road.mapId);
}

}  // namespace
}  // namespace nav
}  // namespace libqeld
