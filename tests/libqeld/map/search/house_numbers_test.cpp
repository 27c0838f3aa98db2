// House numbers: the query's number and numeric test, the word match of
// address points, their texts by type, and placing numbers on ranges and
// reading them back at a fraction.
#include "libqeld/map/house_numbers.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace map {
namespace search {
namespace {

// Runs tables of cases against the house number code. Typed text goes through Prepare into a
// HouseNumberQuery, whose words or number are then matched against address points filled by Point.
// The word match has its scores pinned by literal values and then serves as the reference for the
// plain number comparison. Placement and reading back use hand-filled ranges and need neither
// query nor point.
class HouseNumbersTest : public memory::testing::MemoryManagerFixture {};

// Sets all four fields and returns the same pointer, so a caller can fill its local point and pass
// it on in one expression.
apt::APTStruct* Point(apt::APTStruct* point, uint32_t type, uint32_t first, const char* text = "",
                      uint32_t second = 0) {
  point->type = type;
  point->integer1 = first;
  point->integer2 = second;
  point->string.Assign(text);
  return point;
}

TEST_F(HouseNumbersTest, QueryNumberAndNumericTest) {
  const struct {
    const char* typed;
    ErrorType code;
    const char* text;
    // The number is 12 for "012", "12b" and "12 B" too, but numeric holds only for the plain
    // decimal form: a leading zero or a letter clears it.
    uint32_t number;
    bool numeric;
    uint32_t words;
  } cases[] = {
      {"12", kErrNone, "12", 12, true, 1},     {" 12\t\r\n", kErrNone, "12", 12, true, 1},
      {"012", kErrNone, "012", 12, false, 1},  {"12b", kErrNone, "12b", 12, false, 1},
      {"0", kErrNone, "0", 0, true, 1},        {"12 B", kErrNone, "12 b", 12, false, 2},
      {" \t", kErrArgument, "", 0, false, 0},  {"", kErrArgument, "", 0, false, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.typed);
    HouseNumberQuery query;
    ASSERT_EQ(row.code, query.Prepare(row.typed));
    if (row.code != kErrNone) continue;
    EXPECT_STREQ(row.text, query.text.GetText());
    EXPECT_EQ(row.number, query.number);
    EXPECT_EQ(row.numeric, query.numeric);
    EXPECT_EQ(row.words, query.words.Count());
  }
}

// Every row formats the same parts, 93, "b" and 95, so the type alone decides which are used,
// their order and the separator. Type 14 still succeeds, with an empty text.
TEST_F(HouseNumbersTest, TextsByType) {
  const struct {
    uint32_t type;
    const char* text;
  } cases[] = {{1, "93"},     {2, "b"},      {3, "93b"},   {4, "b93"},  {5, "93 b"},
               {6, "b 93"},   {7, "93 95"},  {8, "93/b"},  {9, "b/93"}, {10, "93/95"},
               {11, "93-b"},  {12, "b-93"},  {13, "93-95"}, {14, ""}};
  for (const auto& row : cases) {
    apt::APTStruct point;
    libutils::VornString<> text;
    ASSERT_EQ(kErrNone, FormatAPTHouseNumber(*Point(&point, row.type, 93, "b", 95), &text));
    // EXPECT_STREQ tells a null pointer from "", so a null text is turned into an empty one first.
    EXPECT_STREQ(row.text, text.GetText() != nullptr ? text.GetText() : "") << row.type;
  }
}

TEST_F(HouseNumbersTest, WordMatchScores) {
  const struct {
    const char* typed;
    uint32_t type;
    uint32_t first;
    const char* text;
    bool found;
    // In these rows the low digit of a partial score equals the number of query words: 0x11 for
    // "bi", 0x12 for "4 bi".
    uint8_t score;
  } cases[] = {
      {"12", 1, 12, "", true, 0x80},         // exact
      {"12", 3, 12, "a", false, 0x00},       // "12a" is one word: a number must equal a word
      {"12", 1, 14, "", false, 0x00},
      {"12a", 3, 12, "A", true, 0x80},       // case folded
      {"4", 13, 4, "", true, 0x40 | 0x21},   // "4-6": first words agree, every query word is one
      {"6", 13, 4, "", true, 0x21},
      {"bi", 5, 4, "bis", true, 0x11},       // a prefix of one of its words
      {"4 bi", 5, 4, "bis", true, 0x40 | 0x12},
      {"1 bis", 5, 4, "bis", false, 0x00},   // numbers are never prefixes
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.typed);
    HouseNumberQuery query;
    ASSERT_EQ(kErrNone, query.Prepare(row.typed));
    apt::APTStruct point;
    // Both outputs start at values the row does not expect, so a match that leaves either
    // unwritten fails.
    bool found = !row.found;
    uint8_t score = 0xFF;
    ASSERT_EQ(kErrNone, MatchAPTHouseNumberWords(query.words, *Point(&point, row.type, row.first, row.text, 6),
                                                 &found, &score));
    EXPECT_EQ(row.found, found);
    if (row.found) {
      EXPECT_EQ(row.score, score);
    }
  }
}

// The number comparison that spares a plain-number point its text must
// decide exactly as the word match does, and leave every other pair to it.
TEST_F(HouseNumbersTest, PlainNumberPointsMatchAsTheirWords) {
  const char* typed[] = {"12", "012", "12a", "12 a", "0", "7", "2147483647", "2147483648", "4294967295", " 12 "};
  const struct {
    uint32_t type;
    uint32_t first;
  } points[] = {{1, 12}, {1, 0}, {1, 7}, {1, 120}, {1, 2147483647u}, {1, 2147483648u}, {1, 4294967295u},
                {3, 12}, {13, 12}};
  uint32_t decided = 0;
  for (const char* text : typed) {
    HouseNumberQuery query;
    ASSERT_EQ(kErrNone, query.Prepare(text));
    for (const auto& row : points) {
      SCOPED_TRACE(std::string(text) + " against type " + std::to_string(row.type) + " " + std::to_string(row.first));
      apt::APTStruct point;
      // With "a" and 14 set on every point, type 3 reads "12a" and type 13 "12-14", while type 1
      // uses the number alone.
      Point(&point, row.type, row.first, "a", 14);
      bool want_found = false;
      uint8_t want_score = 0;
      ASSERT_EQ(kErrNone, MatchAPTHouseNumberWords(query.words, point, &want_found, &want_score));
      bool found = !want_found;
      uint8_t score = 0xFF;
      if (!MatchPlainNumberPoint(query, point.type, point.integer1, &found, &score)) {
        // Declining is accepted except for a numeric query against a type 1 point up to
        // 0x7FFFFFFF: "12" against 12 must be decided here, "012" may be left to the word match.
        EXPECT_FALSE(query.numeric && row.type == 1 && row.first <= 0x7FFFFFFFu);
        continue;
      }
      ++decided;
      EXPECT_EQ(want_found, found);
      if (want_found) {
        EXPECT_EQ(want_score, score);
      }
    }
  }
  // Fails if no pair was decided, which the check on declined pairs would miss if no query came
  // out numeric.
  EXPECT_GT(decided, 0u);
}

TEST_F(HouseNumbersTest, PlacementAndReadingBack) {
  const struct {
    uint32_t first, last;
    uint8_t flags;
    uint32_t number;
    // 12 on 2-20 lies (12 - 2) / (20 - 2) = 10/18 along, and flag 1 mirrors that to 1 - 10/18.
    // Equal ends leave no span to divide by, so the middle is expected.
    float fraction;
  } placed[] = {{2, 20, 0, 12, 10.0f / 18.0f}, {7, 7, 0, 7, 0.5f}, {2, 20, 1, 12, 1.0f - 10.0f / 18.0f}};
  for (const auto& row : placed) {
    GeocodingRange range;
    range.first = row.first;
    range.last = row.last;
    range.flags = row.flags;
    EXPECT_FLOAT_EQ(row.fraction, HouseNumberFraction(range, row.number)) << row.first << "-" << row.last;
  }
  const struct {
    uint32_t first, last;
    uint8_t flags;
    float fraction;
    // At 0.65 on 1-9 the plain position is 1 + 0.65 * 8 = 6.2: keeping the parity of the ends
    // gives 7, kMixedParity gives 6. With flag 1 the count runs down, so 0.25 gives 9 - 0.25 * 8 =
    // 7.
    uint32_t number;
  } read[] = {
      {1, 9, 0, 0.5f, 5},  {1, 9, 0, 0.55f, 5}, {1, 9, 0, 0.65f, 7}, {2, 10, 0, 0.45f, 6},
      {1, 9, GeocodingRange::kMixedParity, 0.65f, 6},
      // Numbers running against the edge: from 9 down to 1, no wrap.
      {1, 9, 0x01, 0.25f, 7},  {2, 10, 0x01, 0.0f, 10}, {2, 10, 0x01, 1.0f, 2},
  };
  for (const auto& row : read) {
    GeocodingRange range;
    range.first = row.first;
    range.last = row.last;
    range.flags = row.flags;
    EXPECT_EQ(row.number, HouseNumberAtFraction(range, row.fraction))
        << row.first << "-" << row.last << " flags " << int(row.flags) << " at " << row.fraction;
  }
}

}  // namespace
}  // namespace search
}  // namespace map
}  // namespace libqeld
