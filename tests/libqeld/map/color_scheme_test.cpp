// Colour and visibility schemes: the reference colours and the colours the
// map view's layers assume, each at its group + index x 8; changing pairs by
// feature name; named colours; the visibility block against its table typed
// here.
#include "libqeld/map/color_scheme.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace map {
namespace {

using graphics::Color;
using String = ColorScheme::String;

// A pair takes eight bytes: the primary colour at byte_offset and the secondary four bytes after
// it. ExpectPair reads both from there, and the text in what only labels a failure.
struct Expected {
  const char* what;
  uint32_t byte_offset;  // of the pair in the style block
  Color primary;
  Color secondary;
};

// Copies four bytes out, so the offset needs no alignment. Nothing is bounds checked: the caller
// keeps offset + 4 within the block.
Color ReadColor(const uint8_t* block, uint32_t offset) {
  Color color;
  std::memcpy(&color, block + offset, 4);
  return color;
}

// Colours are compared as text so that a failed expectation prints the four channels as decimal
// numbers instead of raw bytes.
std::string Text(const Color& c) {
  return "(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " + std::to_string(c.blue) + ", " +
         std::to_string(c.alpha) + ")";
}

// Rows are checked in loops, where a failure would point at the same two lines whatever the row;
// the trace adds the row's label and offset. The halves are compared separately, so a wrong
// secondary shows even when the primary is wrong too.
void ExpectPair(const uint8_t* block, const Expected& e) {
  SCOPED_TRACE(::testing::Message() << e.what << " at " << e.byte_offset);
  EXPECT_EQ(Text(e.primary), Text(ReadColor(block, e.byte_offset)));
  EXPECT_EQ(Text(e.secondary), Text(ReadColor(block, e.byte_offset + 4)));
}

class ColorSchemeTest : public memory::testing::MemoryManagerFixture {};

TEST_F(ColorSchemeTest, ConstructWritesTheReferenceRows) {
  ColorScheme scheme;
  ASSERT_EQ(kErrNone, scheme.Construct());
  // Offsets are a group's start plus eight bytes per index: road class 5 is 0 + 5 x 8 = 40, and
  // the building polygon is 144 + 19 x 8 = 296.
  const Expected rows[] = {
      {"RoadGeometry class 0", 0, {130, 160, 170, 255}, {99, 122, 130, 255}},
      {"RoadGeometry class 1", 8, {120, 189, 153, 255}, {89, 140, 114, 255}},
      {"RoadGeometry class 5", 40, {255, 255, 255, 255}, {182, 182, 172, 255}},
      {"RoadName class 0", 72, {0, 0, 0, 255}, {255, 255, 255, 255}},
      {"PolygonGeometry ocean", 144, {183, 207, 219, 255}, {0, 0, 0, 0}},
      {"PolygonGeometry building", 144 + 19 * 8, {235, 233, 229, 127}, {0, 0, 0, 0}},
      {"Navigation active route", 472, {0, 195, 255, 255}, {31, 48, 58, 255}},
      {"Sky gradient", 656, {108, 182, 240, 255}, {197, 224, 240, 255}},
      {"Compass accuracy end", 672, {255, 255, 0, 0}, {255, 0, 0, 0}},
  };
  for (const Expected& e : rows) ExpectPair(scheme.GetStyleBlock(), e);
}

TEST_F(ColorSchemeTest, ConstructWritesTheColoursTheLayersAssume) {
  ColorScheme scheme;
  ASSERT_EQ(kErrNone, scheme.Construct());
  const Color grey = {128, 128, 128, 255};
  const Color white = {255, 255, 255, 255};
  const Color outline = {31, 48, 58, 255};
  // A vector, because the settlement and polygon rows are appended by loops below.
  std::vector<Expected> rows = {
      {"Navigation inactive route", 480, {179, 198, 212, 255}, outline},
      {"Navigation active instruction", 488, {0, 222, 0, 255}, outline},
      {"Navigation inactive instruction", 496, {88, 194, 89, 255}, outline},
      {"Overview active route", 504, {0, 195, 255, 255}, outline},
      {"Overview inactive route", 512, {179, 198, 212, 255}, outline},
      {"Compass accuracy start", 664, {255, 255, 0, 255}, {255, 0, 0, 255}},
      {"WorldPoint country", 360, grey, white},
      {"WorldPoint capital", 368, grey, white},
      {"WorldPoint state", 376, grey, white},
      {"WorldPoint continent", 384, grey, white},
      {"WorldPoint water", 392, {0, 0, 255, 255}, white},
  };
  // Classes 1 to 12 land at 544 to 632. The loop starts at 1 because pair 0 at 536 is expected to
  // stay zero, which is checked separately further down.
  for (uint32_t c = 1; c <= 12; ++c) rows.push_back({"SettlementName class", 536 + 8 * c, grey, white});
  // Area polygon fills by class index.
  const Color polygons[20] = {
      {183, 207, 219, 255}, {252, 251, 250, 255}, {183, 207, 219, 255}, {88, 194, 89, 255},
      {0, 222, 0, 255},     {255, 255, 255, 255}, {245, 243, 239, 255}, {183, 207, 219, 255},
      {250, 248, 240, 255}, {228, 230, 228, 255}, {207, 209, 209, 255}, {222, 222, 224, 255},
      {245, 243, 239, 255}, {237, 222, 213, 255}, {237, 222, 213, 255}, {0, 195, 255, 255},
      {235, 226, 207, 255}, {230, 229, 219, 255}, {208, 215, 177, 255}, {235, 233, 229, 127},
  };
  // Class 0 is at 144 and class 19 at 296. Fills use the primary only, so the secondary must read
  // as four zero bytes, alpha included.
  for (uint32_t c = 0; c < 20; ++c) rows.push_back({"PolygonGeometry class", 144 + 8 * c, polygons[c], {0, 0, 0, 0}});
  for (const Expected& e : rows) ExpectPair(scheme.GetStyleBlock(), e);
  // World lines: one colour each.
  const uint8_t* block = scheme.GetStyleBlock();
  EXPECT_EQ(Text({167, 168, 170, 255}), Text(ReadColor(block, 328)));
  // Kinds 1 to 3 are at 336, 344 and 352; the next eight bytes, at 360, already belong to the
  // country point. Only primaries are compared here.
  for (uint32_t kind = 1; kind < 4; ++kind) EXPECT_EQ(Text({0, 0, 0, 255}), Text(ReadColor(block, 328 + 8 * kind)));
  // The settlement group's pair 0 has no row and stays zero.
  ExpectPair(block, {"SettlementName pair 0", 536, {0, 0, 0, 0}, {0, 0, 0, 0}});
  // The getters take a group and an index instead of a byte offset and must agree with the raw
  // block: navigation 0 is the pair at 472, and the sky's secondary is the four bytes at 660.
  EXPECT_EQ(Text({0, 195, 255, 255}), Text(scheme.GetPrimary(ColorScheme::kNavigation, 0)));
  EXPECT_EQ(Text({197, 224, 240, 255}), Text(scheme.GetSecondary(ColorScheme::kSky, 0)));
}

// Each case compares the whole block before and after one call, so a write to the wrong pair is
// caught as well as a missing one. Names must match exactly: a prefix, an extra letter, another
// case or an empty name gives kErrNotFound and changes nothing.
TEST_F(ColorSchemeTest, SetFeatureTypeColorsByName) {
  // The eight channel values differ from one another, so swapped halves or shifted bytes cannot
  // pass as a correct write.
  const Color a = {1, 2, 3, 4};
  const Color b = {5, 6, 7, 8};
  struct Case {
    const char* name;
    ErrorType result;
    int32_t byte_offset;  // of the pair it writes, -1 none
  };
  const Case cases[] = {
      {"Sky_kSkyGradient", kErrNone, 656},
      {"kFeatureTypeSky_kSkyGradient", kErrNotFound, -1},   // the full key is no name
      {"PolygonGeometry_kCountry", kErrNone, 152},          // third row, index 1
      {"PolygonGeometry_kBuilding", kErrNone, 144 + 19 * 8},
      {"RoadDirection_kDisplayClass3", kErrNone, 400 + 3 * 8},
      {"RoadName_kDisplayClass8", kErrNone, 72 + 8 * 8},
      {"SettlementName_kSettlementDisplayClass12", kErrNone, 536 + 12 * 8},
      {"Compass_kAccuracyShapeEnd", kErrNone, 672},
      {"Sky_kSkyGradien", kErrNotFound, -1},               // a prefix of a name
      {"Sky_kSkyGradientX", kErrNotFound, -1},
      {"sky_kSkyGradient", kErrNotFound, -1},              // case counts
      {"", kErrNotFound, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh scheme per case keeps one case's colours out of the next one's snapshot.
    ColorScheme scheme;
    ASSERT_EQ(kErrNone, scheme.Construct());
    std::vector<uint8_t> before(scheme.GetStyleBlock(), scheme.GetStyleBlock() + ColorScheme::kStyleBlockSize);
    // Capturing starts after Construct, so the text examined below comes from the one call under
    // test.
    platform::android::LogCapture capture;
    EXPECT_EQ(c.result, scheme.SetFeatureTypeColors(String(c.name), a, b));
    EXPECT_EQ("", capture.Texts());  // no error line, found or not
    std::vector<uint8_t> after(scheme.GetStyleBlock(), scheme.GetStyleBlock() + ColorScheme::kStyleBlockSize);
    // On success the expected eight bytes are patched into the old snapshot, which must then equal
    // the new block byte for byte. With -1 the snapshot stays as it was, so a failed call must
    // leave the block alone.
    if (c.byte_offset >= 0) {
      ExpectPair(after.data(), {c.name, static_cast<uint32_t>(c.byte_offset), a, b});
      std::memcpy(&before[c.byte_offset], &a, 4);
      std::memcpy(&before[c.byte_offset + 4], &b, 4);
    }
    EXPECT_EQ(before, after);  // nothing else moved
  }
}

TEST_F(ColorSchemeTest, StaticFormWritesTheCallersBlock) {
  // The filler makes stray writes visible. The ferry pair covers bytes 648 to 655, so 647 and 656
  // are its direct neighbours and must still hold 0xEE. No ColorScheme object is needed for this
  // form.
  std::vector<uint8_t> block(ColorScheme::kStyleBlockSize, 0xEE);
  const Color a = {10, 20, 30, 40};
  const Color b = {50, 60, 70, 80};
  EXPECT_EQ(kErrNone, ColorScheme::SetFeatureTypeColors(block.data(), String("Ferry_kBoatFerry"), a, b));
  ExpectPair(block.data(), {"ferry", 648, a, b});
  EXPECT_EQ(0xEE, block[647]);
  EXPECT_EQ(0xEE, block[656]);
}

TEST_F(ColorSchemeTest, NamedColours) {
  ColorScheme scheme;
  ASSERT_EQ(kErrNone, scheme.Construct());
  const Color first = {10, 20, 30, 255};
  const Color second = {40, 50, 60, 128};
  EXPECT_EQ(kErrNone, scheme.LoadDynamic(String("state_CA"), first));
  EXPECT_EQ(kErrNone, scheme.LoadDynamic(String("state_NV"), first));
  // Loading a key again succeeds and replaces its colour: three loads leave two entries, and
  // state_CA reads back as second while state_NV keeps first.
  EXPECT_EQ(kErrNone, scheme.LoadDynamic(String("state_CA"), second));
  EXPECT_EQ(2u, scheme.GetNamedColors().Count());  // one entry per key
  Color out = {0, 0, 0, 0};
  EXPECT_EQ(kErrNone, scheme.GetColorByKey(String("state_CA"), &out));
  EXPECT_EQ(Text(second), Text(out));
  EXPECT_EQ(kErrNone, scheme.GetColorByKey(String("state_NV"), &out));
  EXPECT_EQ(Text(first), Text(out));

  // Capturing begins after the successful lookups, so the log can only hold what the failing one
  // writes.
  platform::android::LogCapture capture;
  const Color untouched = {7, 7, 7, 7};
  // A recognisable value shows that a failed lookup leaves the output as it was. The key is a
  // prefix of state_CA, so a partial match would overwrite it.
  out = untouched;
  EXPECT_EQ(kErrNotFound, scheme.GetColorByKey(String("state_C"), &out));
  EXPECT_EQ(Text(untouched), Text(out));
  // Unlike SetFeatureTypeColors, which reports an unknown name by its result alone, this lookup
  // also logs. Only fragments are matched, leaving the rest of the line free to change.
  const std::string log = capture.Texts();
  EXPECT_NE(std::string::npos, log.find("libqeld/map/color_scheme\":")) << log;
  EXPECT_NE(std::string::npos, log.find("Error [kErrNotFound]")) << log;
  EXPECT_NE(std::string::npos, log.find("GetColorByKey\n")) << log;
  // Named colours never touch the style block.
  ExpectPair(scheme.GetStyleBlock(), {"Sky", 656, {108, 182, 240, 255}, {197, 224, 240, 255}});
}

TEST_F(ColorSchemeTest, VisibilityTable) {
  VisibilityScheme scheme;
  ASSERT_EQ(kErrNone, scheme.Construct());
  const float any = 3495248.0f;
  // limits[i] is expected at index first_index + i of the group: in the group at 328, which starts
  // at 1, the third limit, 8000, belongs to index 3.
  struct Group {
    int32_t offset;
    int32_t first_index;
    std::vector<float> limits;
  };
  const std::vector<float> named = {any, any, 8000, 5600, 4800, 4000, 3200, 2400, 1600, 800, 400, 120};
  // The groups lie back to back in eight-byte pairs: 9 pairs reach 72, 20 more reach 232, 3 reach
  // 256 and 9 reach 328. The group at 328 has 13 pairs, counting its unused pair 0, and so ends at
  // 432.
  const Group groups[] = {
      {0, 0, {1500, 800, 700, 600, 500, 400, 300, 200, 100}},
      // polygon classes by class index
      {72, 0, {any, any, 600, 64, 64, any, 400, 60, 60, 240, 64, 60, 800, 60, 60, any, 60, 60, 60, 10}},
      {232, 0, {400, 400, 40000}},
      {256, 0, {600, 600, 600, 240, 80, 50, 40, 30, 0}},
      {328, 1, named},
      {432, 1, named},
  };
  size_t rows = 0;
  for (const Group& g : groups) {
    for (size_t i = 0; i < g.limits.size(); ++i) {
      const int32_t index = g.first_index + static_cast<int32_t>(i);
      SCOPED_TRACE(::testing::Message() << "offset " << g.offset << " index " << index);
      // Exact float comparison works because these limits are whole numbers small enough for a
      // float to hold without rounding.
      EXPECT_EQ(g.limits[i], scheme.GetFirst(g.offset, index));
      EXPECT_EQ(0.0f, scheme.GetSecond(g.offset, index));
      ++rows;
    }
    if (g.first_index == 1) {  // pair 0 has no row
      EXPECT_EQ(0.0f, scheme.GetFirst(g.offset, 0));
    }
  }
  // 9 + 20 + 3 + 9 + 12 + 12 rows; the sum fails if a limit is dropped from the table above.
  EXPECT_EQ(65u, rows);
}

}  // namespace
}  // namespace map
}  // namespace libqeld
