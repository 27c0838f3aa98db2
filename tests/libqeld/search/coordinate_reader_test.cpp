// Coordinate components as queries write them.
#include "libqeld/search/coordinate_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace search {
namespace {

using String = libutils::VornString<>;

class CoordinateReaderTest : public memory::testing::MemoryManagerFixture {};

TEST_F(CoordinateReaderTest, ReadsOneComponentAndSaysWhereItStopped) {
  struct Case {
    const char* text;
    bool ok;
    double value;
    int32_t end;
    uint8_t axis;
  };
  const Case cases[] = {
      {"38.7167 -9.1333", true, 38.7167, 8, kAxisNone},
      {"-9.1333", true, -9.1333, 7, kAxisNone},
      {"38\xC2\xB0" "43'30\xE2\x80\xB3N 9\xC2\xB0" "8'W", true, 38 + 43 / 60.0 + 30 / 3600.0, 13, kAxisLatitude},
      {" 9\xC2\xB0" "8'W", true, -(9 + 8 / 60.0), 7, kAxisLongitude},
      {"N38.5", true, 38.5, 5, kAxisLatitude},
      {"38.5NN", true, 38.5, 5, kAxisLatitude},
      {"N N38", false, 0, 0, kAxisLatitude},
      {"W -9.5", true, -9.5, 6, kAxisLongitude},
      {"+38.5", true, 38.5, 5, kAxisNone},
      {"abc", false, 0, 0, kAxisNone},
      {"", false, 0, 0, kAxisNone},
      {"38 9", true, 38, 3, kAxisNone},
      {"S 12", true, -12, 4, kAxisLatitude},
      {"E 12 N", true, 12, 5, kAxisLongitude},  // the N belongs to the next component
      {"12 30.5'", true, 12, 3, kAxisNone},  // minutes need the degree mark first
      {"12\xC2\xBA 30.5'", true, 12 + 30.5 / 60, 10, kAxisNone},
      {"x\"12", true, 12, 4, kAxisNone},  // leading bytes outside the scan set are skipped
      {"38.7166666667", true, 38.7166666667, 13, kAxisNone},  // fraction digits past int32
      {"4294967297.5", true, 4294967297.5, 12, kAxisNone},
      {"12 \xE0\x80\xB2", true, 12, 3, kAxisNone},  // an overlong digit stops reading
      {"\xE0\x80\xB2", false, 0, 0, kAxisNone},
      {"38\xC2\xB0\xC0\xB0\xC2\xB0" "8'W", true, 38, 4, kAxisNone},  // a two-byte overlong digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    float value = 1234;
    int32_t end = -7;
    uint8_t axis = 9;
    EXPECT_EQ(c.ok, ReadCoordinateComponent(String(c.text), &end, &value, &axis));
    EXPECT_EQ(c.axis, axis);
    if (c.ok) {
      EXPECT_FLOAT_EQ(static_cast<float>(c.value), value);
      EXPECT_EQ(c.end, end);
    } else {
      EXPECT_EQ(1234, value);
      EXPECT_EQ(-7, end);
    }
  }
}

// Fraction digits past a double's precision change nothing; hundreds of
// them once took the fraction and its scale to infinity and the value to NaN.
TEST_F(CoordinateReaderTest, ALongFractionKeepsItsValue) {
  for (size_t nines : {20u, 400u, 4000u}) {
    const std::string text = "8.71666" + std::string(nines, '9');
    SCOPED_TRACE(nines);
    float value = 0;
    int32_t end = -1;
    uint8_t axis = 9;
    ASSERT_TRUE(ReadCoordinateComponent(String(text.c_str()), &end, &value, &axis));
    EXPECT_FLOAT_EQ(8.71667f, value);
    EXPECT_EQ(static_cast<int32_t>(text.size()), end);
  }
}

TEST_F(CoordinateReaderTest, TheRestGivesTheSecondComponent) {
  const String text("38.7167 -9.1333");
  float value = 0;
  int32_t end = 0;
  uint8_t axis = 0;
  ASSERT_TRUE(ReadCoordinateComponent(text, &end, &value, &axis));
  const String rest(text.GetText() + end);
  ASSERT_TRUE(ReadCoordinateComponent(rest, &end, &value, &axis));
  EXPECT_FLOAT_EQ(-9.1333f, value);
  EXPECT_EQ(7, end);
}

}  // namespace
}  // namespace search
}  // namespace libqeld
