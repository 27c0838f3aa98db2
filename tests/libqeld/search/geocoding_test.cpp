// Geocoding on the test kit's town (Portugal > Lisboa > Baixa, Chiado):
// a country alone gives its point, no part at all nothing, a street name
// that several streets of the city share is ambiguous, and a street name
// cut short is found by word prefix and the searcher's own hits.
#include "libqeld/search/geocoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/libqeld/search/search_engine_fixture.h"
#include "tools/testkit/map/town_scenario.h"

namespace libqeld {
namespace search {
namespace {

class GeocodingTest : public testing::SearchEngineFixture {
 protected:
  void SetUp() override {
    SearchEngineFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    ASSERT_NO_FATAL_FAILURE(LoadBuilder(testkit::TownScenario().Build(), 3));
  }

  struct Case {
    const char* country;
    const char* city;
    const char* street;
    ErrorType expected;
  };

  ErrorType Run(const Case& c) {
    GeocodingAddress address;
    address.country.Assign(c.country);
    address.city.Assign(c.city);
    address.street.Assign(c.street);
    replies_.Clear();
    return Geocode(engine_, &replies_, 4, address);
  }
};

TEST_F(GeocodingTest, PartsToOnePointOrWhyNot) {
  const Case cases[] = {
      {"Portugal", "", "", kErrNone},
      {"", "", "", kErrGeocodingNotFound},
      {"Spain", "", "", kErrGeocodingNotFound},
      {"", "Lisboa", "Rua", kErrGeocodingAmbiguous},
      {"", "Lisboa", "Rua Augusta", kErrNone},
      {"Portugal", "Lisboa", "rua august", kErrNone},
      {"", "Lisboa", "Rua Nowhere", kErrGeocodingNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.country) + "/" + c.city + "/" + c.street);
    EXPECT_EQ(c.expected, Run(c));
    const std::vector<std::string> lines = replies_.Lines();
    if (c.expected == kErrNone) {
      ASSERT_EQ(1u, lines.size());
      EXPECT_EQ(0u, lines[0].rfind("point 4 ", 0)) << lines[0];
    } else {
      EXPECT_TRUE(lines.empty());
    }
    EXPECT_NE(0, engine_->IsIdle());
  }
}

TEST_F(GeocodingTest, AStreetFoundWholeIsOnItsEdges) {
  GeocodingAddress address;
  address.city.Assign("Lisboa");
  address.street.Assign("Rua Augusta");
  ASSERT_EQ(kErrNone, Geocode(engine_, &replies_, 4, address));
  // Rua Augusta runs along y = 100 from x = 100 to 1000 (a-b, b-c, c-d).
  int x = 0;
  int y = 0;
  ASSERT_EQ(2, std::sscanf(replies_.Lines()[0].c_str(), "point 4 %d %d", &x, &y));
  EXPECT_EQ(100, y);
  EXPECT_GE(x, 100);
  EXPECT_LE(x, 1000);
}

}  // namespace
}  // namespace search
}  // namespace libqeld
