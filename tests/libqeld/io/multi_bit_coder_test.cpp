// Bit-grouped integers and their group descriptors: the worked layouts,
// round trips through the test kit's writers on tables of values, and the
// refusals of malformed descriptors and values that do not fit.
#include "libqeld/io/multi_bit_coder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/io/multi_bit_group_coder.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/io/coder_test_support.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"

namespace libqeld {
namespace io {
namespace {

using testing::BitString;
using testing::CoderTest;
typedef std::vector<uint8_t> Bytes;

// MakeGroup asserts inside a void helper, so a failed Construct ends only the helper, and the
// calling test goes on with the group as it is.
class MultiBitCoderTest : public CoderTest {
 protected:
  // Builds `group` with the widths of `layout`.
  void MakeGroup(const formats::MultiBitLayout& layout, MultiBitGroup* group) {
    ASSERT_EQ(kErrNone, group->Construct(static_cast<uint32_t>(layout.size())));
    for (size_t i = 0; i < layout.size(); ++i) group->SetWidth(static_cast<uint32_t>(i), layout[i]);
  }
};

// Each group but the last is followed by one flag bit that says whether another group comes, and
// the mask has bit i set for each such group i. Eight groups give bits 0 to 6, 0x7F; 32 groups
// give 31 bits, so the mask still fits a uint32_t.
TEST_F(MultiBitCoderTest, ContinuationMaskMarksEveryGroupButTheLast) {
  struct Case {
    uint32_t count;
    uint32_t mask;
  };
  // A group of count 0 has no continuation bits at all.
  const Case cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 3}, {8, 0x7F}, {32, 0x7FFFFFFF}};
  for (const Case& c : cases) {
    MultiBitGroup group;
    ASSERT_EQ(kErrNone, group.Construct(c.count));
    EXPECT_EQ(c.count, group.GetGroupCount());
    EXPECT_EQ(c.mask, group.GetContinuationMask()) << c.count;
  }
}

TEST_F(MultiBitCoderTest, MoreThanThirtyTwoGroupsOverflow) {
  MultiBitGroup group;
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrOverflow, group.Construct(33));
  EXPECT_EQ(0u, group.GetGroupCount());
  EXPECT_NE(std::string::npos, capture.Texts().find("at \"libqeld/io/multi_bit_group\""));
}

TEST_F(MultiBitCoderTest, ConstructReplacesEarlierWidthsAndClearEmpties) {
  MultiBitGroup group;
  MakeGroup({4, 4, 4}, &group);
  MakeGroup({7, 9}, &group);
  EXPECT_EQ(2u, group.GetGroupCount());
  EXPECT_EQ(9, group.GetWidth(1));
  // Index 2 had width 4 in the first layout. It now lies beyond the count of 2 and reads 0, so
  // nothing of the longer layout shows through.
  EXPECT_EQ(0, group.GetWidth(2));
  group.Clear();
  EXPECT_EQ(0u, group.GetGroupCount());
  EXPECT_EQ(0u, group.GetContinuationMask());
}

// The group with the value's lowest bits comes first. 37 is 100101: the low three bits 101, a flag
// of 1 for more to come, then 37 >> 3 = 4 as 00100, together 101100100. The last group has no flag
// after it, so a value here takes four or nine bits.
TEST_F(MultiBitCoderTest, WorkedLayoutsOfWidthsThreeAndFive) {
  struct Case {
    uint32_t value;
    std::string bits;
  };
  const Case cases[] = {{5, "1010"}, {37, "10110010 0"}, {0, "0000"}, {7, "1110"}, {8, "00010000 1"}, {255, "11111111 1"}};
  MultiBitGroup group;
  MakeGroup({3, 5}, &group);
  for (const Case& c : cases) {
    formats::BitOStream engine_out;
    MultiBitCoder encoder(&engine_out, &group);
    ASSERT_EQ(kErrNone, encoder.Encode(c.value));
    EXPECT_EQ(c.bits, BitString(engine_out.Bytes(), engine_out.TellBits())) << c.value;

    formats::BitOStream kit_out;
    formats::CodeWriter(&kit_out).MultiBit({3, 5}, c.value);
    EXPECT_EQ(c.bits, BitString(kit_out.Bytes(), kit_out.TellBits())) << c.value;

    BitIStreamAdapter bits(Input(kit_out.Bytes()));
    MultiBitCoder decoder(&bits, &group);
    uint32_t value = 0;
    ASSERT_EQ(kErrNone, decoder.Decode(&value));
    EXPECT_EQ(c.value, value);
    uint64_t position = 0;
    ASSERT_EQ(kErrNone, bits.TellBits(&position));
    // The decoder stops right behind the value, at bit 4 or 9, without rounding up to a byte.
    EXPECT_EQ(kit_out.TellBits(), position) << c.value;
  }
}

TEST_F(MultiBitCoderTest, GroupDescriptorsAreCountThenWidths) {
  MultiBitGroup group;
  MakeGroup({3, 5}, &group);
  formats::BitOStream engine_out;
  MultiBitGroupCoder encoder(&engine_out);
  ASSERT_EQ(kErrNone, encoder.Encode(group));
  EXPECT_EQ(Bytes({0x02, 0x03, 0x05}), engine_out.Bytes());

  formats::BitOStream kit_out;
  formats::CodeWriter(&kit_out).GroupDescriptor({3, 5});
  EXPECT_EQ(Bytes({0x02, 0x03, 0x05}), kit_out.Bytes());

  MultiBitGroup decoded;
  MultiBitGroupCoder decoder(Input({0x02, 0x03, 0x05}));
  ASSERT_EQ(kErrNone, decoder.Decode(&decoded));
  ASSERT_EQ(2u, decoded.GetGroupCount());
  EXPECT_EQ(3, decoded.GetWidth(0));
  EXPECT_EQ(5, decoded.GetWidth(1));
  EXPECT_EQ(1u, decoded.GetContinuationMask());
}

// Descriptor and values lie back to back in one bit stream. The kit writes it, the engine decodes
// it with the group it has just read, and encoding the same values again with that group must give
// the same bytes.
TEST_F(MultiBitCoderTest, RoundTripsTablesOfValuesThroughDecodedDescriptors) {
  const std::vector<formats::MultiBitLayout> layouts = {
      {3, 5}, {1, 1, 1, 1, 28}, {4, 4, 4, 4, 4, 4, 4, 4}, {32}, {8, 24}, {0, 16, 16}, {2, 6, 8, 16}, {31, 1},
  };
  const std::vector<uint32_t> all_values = {0, 1, 2, 7, 8, 37, 255, 256, 4095, 65535, 65536, 0x00FFFFFF, 0x7FFFFFFF, 0xFFFFFFFFu};
  for (const formats::MultiBitLayout& layout : layouts) {
    // The values that fit the layout's bits.
    uint32_t total = 0;
    for (uint8_t width : layout) total += width;
    std::vector<uint32_t> values;
    for (uint32_t v : all_values) {
      // Shifting a 32-bit 1 by 32 is undefined, so layouts of 32 bits take every value before the
      // shift is reached. Of these layouts only {3, 5} gets there: 1u << 8 is 256, so 255 stays
      // and 256 is left out.
      if (total >= 32 || v < (1u << total)) values.push_back(v);
    }
    formats::BitOStream out;
    formats::CodeWriter writer(&out);
    writer.GroupDescriptor(layout);
    // Clearing bit 31 first keeps the cast and the negation inside int32_t: 0xFFFFFFFF becomes
    // -2147483647.
    for (uint32_t v : values) writer.MultiBit(layout, v).MultiBitSigned(layout, -static_cast<int32_t>(v & 0x7FFFFFFF));
    ASSERT_EQ(kErrNone, writer.Status());
    out.AlignToByte();

    BitIStreamAdapter bits(Input(out.Bytes()));
    MultiBitGroup group;
    // Both decoders take the same adapter, so the values are read from the bit where the
    // descriptor ended.
    MultiBitGroupCoder group_decoder(&bits);
    ASSERT_EQ(kErrNone, group_decoder.Decode(&group));
    ASSERT_EQ(layout.size(), group.GetGroupCount());
    MultiBitCoder decoder(&bits, &group);
    for (uint32_t v : values) {
      uint32_t u = 0;
      int32_t s = 0;
      ASSERT_EQ(kErrNone, decoder.Decode(&u));
      ASSERT_EQ(kErrNone, decoder.Decode(&s));
      EXPECT_EQ(v, u) << "layout of " << layout.size();
      EXPECT_EQ(-static_cast<int32_t>(v & 0x7FFFFFFF), s);
    }

    // The engine's encoder writes the same bits.
    formats::BitOStream engine_out;
    MultiBitGroupCoder group_encoder(&engine_out);
    ASSERT_EQ(kErrNone, group_encoder.Encode(group));
    MultiBitCoder encoder(&engine_out, &group);
    for (uint32_t v : values) {
      ASSERT_EQ(kErrNone, encoder.Encode(v));
      ASSERT_EQ(kErrNone, encoder.Encode(-static_cast<int32_t>(v & 0x7FFFFFFF)));
    }
    engine_out.AlignToByte();
    EXPECT_EQ(out.Bytes(), engine_out.Bytes());
  }
}

// Decoding into a type too narrow for the value succeeds and drops the high bits: 0x123456 gives
// 0x3456 in sixteen bits, and 0x1FF gives 0xFF in eight. The whole code is still consumed, or the
// second decode would start inside the first value.
TEST_F(MultiBitCoderTest, NarrowFormsKeepTheLowBits) {
  formats::BitOStream out;
  formats::CodeWriter(&out).MultiBit({8, 24}, 0x123456).MultiBit({8, 24}, 0x1FF);
  BitIStreamAdapter bits(Input(out.Bytes()));
  MultiBitGroup group;
  MakeGroup({8, 24}, &group);
  MultiBitCoder decoder(&bits, &group);
  uint16_t wide = 0;
  uint8_t narrow = 0;
  ASSERT_EQ(kErrNone, decoder.Decode(&wide));
  ASSERT_EQ(kErrNone, decoder.Decode(&narrow));
  EXPECT_EQ(0x3456, wide);
  EXPECT_EQ(0xFF, narrow);
}

// With no groups, zero is the one value that can be written. The variables value and position
// start at 9 and 1 so that a call which left them untouched would be noticed.
TEST_F(MultiBitCoderTest, NoGroupsReadNothingAndDecodeZero) {
  BitIStreamAdapter bits(Input({0xFF}));
  MultiBitGroup group;
  MakeGroup({}, &group);
  MultiBitCoder decoder(&bits, &group);
  uint32_t value = 9;
  ASSERT_EQ(kErrNone, decoder.Decode(&value));
  EXPECT_EQ(0u, value);
  uint64_t position = 1;
  ASSERT_EQ(kErrNone, bits.TellBits(&position));
  EXPECT_EQ(0u, position);

  formats::BitOStream out;
  MultiBitCoder encoder(&out, &group);
  // The braces pick the unsigned form; a plain 0 is an int and would go to the signed one.
  EXPECT_EQ(kErrNone, encoder.Encode(uint32_t{0}));
  EXPECT_EQ(kErrOverflow, encoder.Encode(uint32_t{1}));
}

TEST_F(MultiBitCoderTest, FullWidthGroupKeepsItsTopBitBeforeAContinuation) {
  // A 32-bit first group with a continuation bit: 33 bits for one group.
  MultiBitGroup group;
  MakeGroup({32, 8}, &group);
  formats::BitOStream out;
  // Nothing is left above bit 31, so each value ends after the first group with a flag of 0. The
  // 8-bit group is not written, and two values take 2 * 33 = 66 bits.
  formats::CodeWriter(&out).MultiBit({32, 8}, 0x80000001u).MultiBit({32, 8}, 0xFFFFFFFFu);
  BitIStreamAdapter bits(Input(out.Bytes()));
  MultiBitCoder decoder(&bits, &group);
  uint32_t a = 0;
  uint32_t b = 0;
  ASSERT_EQ(kErrNone, decoder.Decode(&a));
  ASSERT_EQ(kErrNone, decoder.Decode(&b));
  EXPECT_EQ(0x80000001u, a);
  EXPECT_EQ(0xFFFFFFFFu, b);
  uint64_t position = 0;
  ASSERT_EQ(kErrNone, bits.TellBits(&position));
  EXPECT_EQ(66u, position);
}

// The decode from a bit window (what the fast record readers use) against the
// stream's decode of the same bits, on layouts whose widths reach the ends of
// a 64-bit window: three groups of 31, 31 and 0 bits with their continuation
// bits fill it exactly.
TEST_F(MultiBitCoderTest, WindowDecodeAgreesWithTheStreamAtEveryWidth) {
  // With their flags the first three layouts take up to 64 bits, for example 33 + 31 + 0 for {32,
  // 30, 0}. {20, 20, 21} holds 61 value bits, more than a uint32_t, so the two decoders must also
  // agree on which bits they keep.
  const formats::MultiBitLayout layouts[] = {{31, 31, 0}, {32, 30, 0}, {30, 32, 0}, {0, 0, 0}, {4, 8, 12},
                                             {1, 1, 1},   {20, 20, 21}, {3, 5},      {32, 8},   {12}};
  // A xorshift generator with a fixed start, so every run sees the same windows. The state must
  // not be zero, since shifts and xors would keep it zero.
  uint64_t state = 0x9E3779B97F4A7C15u;
  const auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (const formats::MultiBitLayout& layout : layouts) {
    MultiBitGroup group;
    MakeGroup(layout, &group);
    for (int round = 0; round < 400; ++round) {
      // Continuation bits set more often than not, so that values of every
      // length come up.
      const uint64_t window = next() | (next() & next());
      // The lead cycles through 0 to 3 and the count through 64, 57 and 50, so twelve rounds cover
      // all twelve pairs.
      const uint32_t lead = static_cast<uint32_t>(round % 4);
      const uint32_t count = 64 - static_cast<uint32_t>(round % 3) * 7;
      uint32_t value = 0;
      uint32_t used = 0;
      // Both count and used are measured from the window's top bit and include the lead, which is
      // why they can be compared with the stream's position below.
      const bool decoded = DecodeGroupBits(group, window, count, lead, &value, &used);
      Bytes bytes(8);
      // Bit 63 of the window is the first bit of the stream, so the top byte goes first: i = 0
      // shifts by 56 and i = 7 by 0.
      for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(window >> (56 - 8 * i));
      // Zero bytes behind the window let the stream finish a value that runs past it. A lead of 3
      // and a full {31, 31, 0} end at bit 67, beyond the eight bytes.
      bytes.resize(16, 0);
      BitIStreamAdapter bits(Input(bytes));
      ASSERT_EQ(kErrNone, bits.SkipBits(lead));
      MultiBitCoder decoder(&bits, &group);
      uint32_t expected = 0;
      ASSERT_EQ(kErrNone, decoder.Decode(&expected));
      uint64_t position = 0;
      ASSERT_EQ(kErrNone, bits.TellBits(&position));
      if (!decoded) {
        // Refused only when the value runs past the bits given.
        EXPECT_GT(position, count) << "layout " << layout.size() << " round " << round;
        continue;
      }
      EXPECT_EQ(expected, value) << "layout " << layout.size() << " round " << round;
      EXPECT_EQ(position, used) << "layout " << layout.size() << " round " << round;
    }
  }
}

TEST_F(MultiBitCoderTest, ValuesBeyondTheGroupsOverflowWithAnErrorLine) {
  MultiBitGroup group;
  MakeGroup({3, 5}, &group);
  formats::BitOStream out;
  MultiBitCoder encoder(&out, &group);
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrOverflow, encoder.Encode(uint32_t{256}));
  EXPECT_NE(std::string::npos, capture.Texts().find("at \"libqeld/io/multi_bit_coder\""));
  formats::BitOStream kit_out;
  EXPECT_EQ(kErrOverflow, formats::CodeWriter(&kit_out).MultiBit({3, 5}, 256).Status());
}

TEST_F(MultiBitCoderTest, MalformedDescriptorsAreRefused) {
  struct Case {
    Bytes bytes;
    ErrorType expected;
  };
  const Case cases[] = {
      {{0x21}, kErrOverflow},                    // 33 groups
      {{0x02, 0x03, 0x21}, kErrBadStream},       // a 33-bit group
      {{0x02, 0x03}, kErrEndOfStream},           // widths cut short
      {{0x80, 0x80, 0x80, 0x80, 0x80}, kErrBadStream},  // count never ends
  };
  for (const Case& c : cases) {
    MultiBitGroup group;
    MultiBitGroupCoder decoder(Input(c.bytes));
    platform::android::LogCapture capture;
    EXPECT_EQ(c.expected, decoder.Decode(&group));
    // The group is empty even where the count 2 and the width 3 were read before the failure, so
    // no half-built layout is left behind.
    EXPECT_EQ(0u, group.GetGroupCount());
    EXPECT_NE(std::string::npos, capture.Texts().find("at \"libqeld/io/multi_bit_group_coder\""));
  }
}

TEST_F(MultiBitCoderTest, ACutValueReturnsTheStreamsCode) {
  MultiBitGroup group;
  MakeGroup({4, 12}, &group);
  BitIStreamAdapter bits(Input({0x1F}));  // 0001 1 then only 3 more bits
  MultiBitCoder decoder(&bits, &group);
  uint32_t value = 0;
  platform::android::LogCapture capture;
  // The second group needs 12 bits and 3 are left. The coder passes on the stream's own code and
  // adds its error line.
  EXPECT_EQ(kErrEndOfStream, decoder.Decode(&value));
  EXPECT_NE(std::string::npos, capture.Texts().find("at \"libqeld/io/multi_bit_coder\""));
}

}  // namespace
}  // namespace io
}  // namespace libqeld
