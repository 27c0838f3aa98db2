// Codebook symbols of map records: stored forms written by hand from the
// layout tables, decoded and re-encoded.
#include "libqeld/io/map_coder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/android/log_capture.h"
#include "tests/libqeld/io/coder_test_support.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"

namespace libqeld {
namespace io {
namespace {

using map::geometry::edges::Edge;
using map::navigation::BaseLane;
using map::navigation::NavigationBaseContent;
using testing::CoderTest;
// Holds MapCoder to byte sequences written by hand. A decoder reads such bytes through the
// fixture's Input() and the decoded fields are compared one by one or as a whole. An encoder
// writes into a BitOStream whose bytes are compared with the expected ones. Some inputs carry bits
// that the symbol does not keep, so the bytes encoded again can differ from those decoded. The
// last test cuts each kind of symbol short and counts the logged lines.
typedef std::vector<uint8_t> Bytes;

class MapCoderTest : public CoderTest {};

// Gives the fields a known start, since the table test compares whole objects with memcmp and a
// field left unset could make equal values differ.
Edge::ExtraType ZeroExtraType() {
  Edge::ExtraType extra;
  extra.e0 = extra.e1 = extra.e2 = extra.e3 = extra.e4 = extra.e5 = extra.e6 = extra.e7 = 0;
  extra.e8 = 0;
  extra.other_bits = 0;
  extra.e9 = 0;
  return extra;
}

TEST_F(MapCoderTest, EdgeTypeIsItsFourBytesInOrder) {
  const Edge::Type type = {3, 1, 0x22, 'F'};
  formats::BitOStream out;
  MapCoder encoder(&out);
  ASSERT_EQ(kErrNone, encoder.Encode(type));
  EXPECT_EQ(Bytes({3, 1, 0x22, 'F'}), out.Bytes());

  MapCoder decoder(Input({8, 0x7F, 0x80, 'B'}));
  Edge::Type decoded = {0, 0, 0, 0};
  ASSERT_EQ(kErrNone, decoder.Decode(&decoded));
  EXPECT_EQ(8, decoded.level);
  EXPECT_EQ(0x7F, decoded.code1);
  EXPECT_EQ(0x80, decoded.code2);
  EXPECT_EQ('B', decoded.direction);
}

// Each row sets one field and gives the 32-bit word it must become. Flags sit at the bit of their
// own number, except that e2 goes to bit 3 (8) and e3 to bit 2 (4). e9 fills the eight bits from
// bit 9 up, so 1 gives 512.
TEST_F(MapCoderTest, ExtraTypeWordsExchangeTheThirdAndFourthFlag) {
  struct Case {
    const char* name;
    void (*set)(Edge::ExtraType*);
    uint32_t word;
  };
  const Case cases[] = {
      {"e0", [](Edge::ExtraType* x) { x->e0 = 1; }, 1u << 0},
      {"e1", [](Edge::ExtraType* x) { x->e1 = 1; }, 1u << 1},
      {"e2", [](Edge::ExtraType* x) { x->e2 = 1; }, 8},
      {"e3", [](Edge::ExtraType* x) { x->e3 = 1; }, 4},
      {"e4", [](Edge::ExtraType* x) { x->e4 = 1; }, 1u << 4},
      {"e7", [](Edge::ExtraType* x) { x->e7 = 1; }, 1u << 7},
      {"e8", [](Edge::ExtraType* x) { x->e8 = 1; }, 1u << 8},
      {"e9 = 1", [](Edge::ExtraType* x) { x->e9 = 1; }, 512},
      {"e9 = 255", [](Edge::ExtraType* x) { x->e9 = 255; }, 0xFFu << 9},
  };
  for (const Case& c : cases) {
    Edge::ExtraType extra = ZeroExtraType();
    c.set(&extra);
    formats::BitOStream out;
    MapCoder encoder(&out);
    ASSERT_EQ(kErrNone, encoder.Encode(extra));
    // The expected bytes come from CodeWriter, not from MapCoder, so a wrong bit position shared
    // by Encode and Decode still shows up.
    formats::BitOStream expected;
    formats::CodeWriter(&expected).U32(c.word);
    EXPECT_EQ(expected.Bytes(), out.Bytes()) << c.name;

    MapCoder decoder(Input(expected.Bytes()));
    Edge::ExtraType decoded = ZeroExtraType();
    ASSERT_EQ(kErrNone, decoder.Decode(&decoded));
    EXPECT_EQ(0, std::memcmp(&extra, &decoded, sizeof(extra))) << c.name;
  }
}

TEST_F(MapCoderTest, ExtraTypeDecodingKeepsTheRecordsOtherBits) {
  Edge::ExtraType extra = ZeroExtraType();
  extra.other_bits = 0x55;
  extra.e3 = 1;
  // Read low byte first, this is the word 0x0001FFFF: bits 0 to 8 set the nine flags and bits 9 to
  // 16 give 255.
  MapCoder decoder(Input({0xFF, 0xFF, 0x01, 0x00}));  // every flag, e9 = 255
  ASSERT_EQ(kErrNone, decoder.Decode(&extra));
  EXPECT_EQ(0x55, extra.other_bits);
  EXPECT_EQ(1, extra.e0);
  EXPECT_EQ(1, extra.e2);
  EXPECT_EQ(1, extra.e8);
  EXPECT_EQ(255, extra.e9);
  // Bits above bit 16 of the word are not part of the symbol.
  formats::BitOStream out;
  MapCoder encoder(&out);
  // other_bits still holds 0x55 here, and the unchanged output bytes show that Encode leaves it
  // out of the word.
  ASSERT_EQ(kErrNone, encoder.Encode(extra));
  EXPECT_EQ(Bytes({0xFF, 0xFF, 0x01, 0x00}), out.Bytes());
}

TEST_F(MapCoderTest, PairsAreTwoWordsFirstThenSecond) {
  // The second value has four different bytes, so its output 4, 3, 2, 1 fixes the low-byte-first
  // order.
  const container::Pair<unsigned int, unsigned int> pair = {3, 0x01020304};
  formats::BitOStream out;
  MapCoder encoder(&out);
  ASSERT_EQ(kErrNone, encoder.Encode(pair));
  EXPECT_EQ(Bytes({3, 0, 0, 0, 4, 3, 2, 1}), out.Bytes());
  MapCoder decoder(Input(out.Bytes()));
  container::Pair<unsigned int, unsigned int> decoded = {0, 0};
  ASSERT_EQ(kErrNone, decoder.Decode(&decoded));
  EXPECT_EQ(pair, decoded);
}

TEST_F(MapCoderTest, NavigationBaseContentBytes) {
  // attribute1, laneCount, hasBaseLanes (7 reads as set), attribute2, attribute3;
  // each attribute keeps the two low bits of its byte.
  MapCoder decoder(Input({0xFE, 4, 7, 0x01, 0x07}));
  NavigationBaseContent content;
  ASSERT_EQ(kErrNone, decoder.Decode(&content));
  EXPECT_EQ(2, content.attribute1);
  EXPECT_EQ(4, content.laneCount);
  EXPECT_EQ(1, content.hasBaseLanes);
  EXPECT_EQ(1, content.attribute2);
  EXPECT_EQ(3, content.attribute3);
  formats::BitOStream out;
  MapCoder encoder(&out);
  ASSERT_EQ(kErrNone, encoder.Encode(content));
  // The reduced values are what gets written: 0xFE was read as 2 and 7 as 1, so these bytes differ
  // from the input.
  EXPECT_EQ(Bytes({2, 4, 1, 1, 3}), out.Bytes());
}

TEST_F(MapCoderTest, BaseLaneBytesLeaveActiveAlone) {
  // The lane value is stored low byte first. The 9 is the low four bits of 0xF9 and the 2 is the
  // low two bits of 0x06.
  MapCoder decoder(Input({0x34, 0x12, 0xF9, 0x06, 'T'}));
  BaseLane lane;
  // Set before decoding because active has no byte among the five; a decoder that cleared the
  // whole lane would fail the check below.
  lane.active = 1;
  ASSERT_EQ(kErrNone, decoder.Decode(&lane));
  EXPECT_EQ(0x1234, lane.laneValue);
  EXPECT_EQ(9, lane.laneCode);
  EXPECT_EQ(2, lane.laneFlags);
  EXPECT_EQ('T', lane.direction);
  EXPECT_EQ(1, lane.active);
  formats::BitOStream out;
  MapCoder encoder(&out);
  ASSERT_EQ(kErrNone, encoder.Encode(lane));
  EXPECT_EQ(Bytes({0x34, 0x12, 9, 2, 'T'}), out.Bytes());
  BaseLane fresh;
  EXPECT_EQ(BaseLane::kDirectionF, fresh.direction);
  EXPECT_EQ(0, fresh.laneValue);
}

TEST_F(MapCoderTest, CutSymbolsReturnTheStreamsCodeWithAnErrorLine) {
  platform::android::LogCapture capture;
  Edge::Type type = {0, 0, 0, 0};
  EXPECT_EQ(kErrEndOfStream, MapCoder(Input({1, 2, 3})).Decode(&type));
  Edge::ExtraType extra = ZeroExtraType();
  EXPECT_EQ(kErrEndOfStream, MapCoder(Input({1, 2})).Decode(&extra));
  container::Pair<unsigned int, unsigned int> pair = {0, 0};
  // Five bytes hold the whole first word and one byte of the second, so the failure comes midway
  // through the pair.
  EXPECT_EQ(kErrEndOfStream, MapCoder(Input({1, 2, 3, 4, 5})).Decode(&pair));
  NavigationBaseContent content;
  EXPECT_EQ(kErrEndOfStream, MapCoder(Input({1, 2, 3, 4})).Decode(&content));
  BaseLane lane;
  EXPECT_EQ(kErrEndOfStream, MapCoder(Input({1})).Decode(&lane));
  const std::string texts = capture.Texts();
  size_t lines = 0;
  // Counts the log lines by their source tag, resuming one character past each match so that none
  // is found twice. Five failed decodes must give five lines, one each, even for the pair.
  for (size_t at = texts.find("at \"libqeld/io/map_coder\""); at != std::string::npos;
       at = texts.find("at \"libqeld/io/map_coder\"", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(5u, lines);
}

}  // namespace
}  // namespace io
}  // namespace libqeld
