// Fixed-width bit fields: unsigned and sign-and-magnitude layouts, the
// encoder's overflow refusals, and decoding of test-kit bit streams.
#include "libqeld/io/bit_coder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libqeld/io/bit_istream_adapter.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/io/coder_test_support.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"

namespace libqeld {
namespace io {
namespace {

using testing::BitString;
using testing::CoderTest;

// Checks the coder against an independent layout of the same bits. The encoder writes into a kit
// stream whose bits are compared with a literal string or with what CodeWriter produces, and the
// decoder then reads CodeWriter's bytes through BitIStreamAdapter. The coder is told the width
// before a value passes through it, and the width stays set afterwards. The last tests cover
// refusals and failed reads, where the error code, the log and the bits written matter.
class BitCoderTest : public CoderTest {};

struct SignedCase {
  int32_t value;
  uint8_t width;
  std::string bits;
};

TEST_F(BitCoderTest, SignedValuesAreSignAndMagnitude) {
  // The first bit is the sign and the rest is the magnitude, high bit first. For -300 in 12 bits
  // that is 1 followed by 300 in eleven bits, 00100101100, which BitString shows in groups of
  // eight as 10010010 1100.
  const SignedCase cases[] = {
      {-3, 4, "1011"},
      {3, 4, "0011"},
      {0, 2, "00"},
      {-1, 2, "11"},
      {7, 4, "0111"},
      {-7, 4, "1111"},
      {-300, 12, "10010010 1100"},
      {INT32_MAX, 32, "01111111 11111111 11111111 11111111"},
      {-INT32_MAX, 32, "11111111 11111111 11111111 11111111"},
  };
  for (const SignedCase& c : cases) {
    formats::BitOStream engine_out;
    BitCoder encoder(&engine_out);
    encoder.SetWidth(c.width);
    ASSERT_EQ(kErrNone, encoder.Encode(c.value)) << c.value;
    EXPECT_EQ(c.bits, BitString(engine_out.Bytes(), engine_out.TellBits())) << c.value;
    EXPECT_EQ(c.width, encoder.GetWidth());

    formats::BitOStream kit_out;
    formats::CodeWriter(&kit_out).SignMagnitude(c.value, c.width);
    EXPECT_EQ(c.bits, BitString(kit_out.Bytes(), kit_out.TellBits())) << c.value;

    // Decoding takes the kit's bytes, not the encoder's, so an error shared by encoder and decoder
    // cannot cancel itself out.
    BitIStreamAdapter bits(Input(kit_out.Bytes()));
    BitCoder decoder(&bits);
    decoder.SetWidth(c.width);
    int32_t value = 0;
    ASSERT_EQ(kErrNone, decoder.Decode(&value));
    EXPECT_EQ(c.value, value);
    EXPECT_EQ(c.width, decoder.GetWidth());
  }
}

TEST_F(BitCoderTest, UnsignedFieldsRoundTripAtTheirWidths) {
  struct Field {
    uint32_t value;
    uint8_t width;
  };
  // The widths add up to 115 bits with no padding between fields. The two 32-bit fields start at
  // bits 51 and 83, three bits into a byte, so each of them touches five bytes.
  const Field fields[] = {{0, 1}, {1, 1}, {5, 3}, {0x155, 9}, {0xFFFF, 16}, {0x1FFFFF, 21}, {0xFFFFFFFFu, 32}, {0, 32}};
  formats::BitOStream out;
  BitCoder encoder(&out);
  for (const Field& f : fields) {
    encoder.SetWidth(f.width);
    ASSERT_EQ(kErrNone, encoder.Encode(f.value));
  }
  formats::BitOStream kit_out;
  formats::CodeWriter writer(&kit_out);
  for (const Field& f : fields) writer.Bits(f.value, f.width);
  EXPECT_EQ(kit_out.Bytes(), out.Bytes());

  BitIStreamAdapter bits(Input(kit_out.Bytes()));
  BitCoder decoder(&bits);
  for (const Field& f : fields) {
    decoder.SetWidth(f.width);
    uint32_t value = 0;
    ASSERT_EQ(kErrNone, decoder.Decode(&value));
    EXPECT_EQ(f.value, value);
  }
}

TEST_F(BitCoderTest, NarrowFormsKeepTheLowBits) {
  formats::BitOStream out;
  // Each field is read into a type narrower than its width. 0x1ABCD loses its bit 16 and reads as
  // 0xABCD, 0x3FF becomes 0xFF, and -0x1234 fits int16_t unchanged. Dropped bits raise no error,
  // and the whole field is still consumed, or the next one would start at the wrong bit.
  formats::CodeWriter(&out).Bits(0x1ABCD, 17).Bits(0x3FF, 10).SignMagnitude(-0x1234, 20);
  BitIStreamAdapter bits(Input(out.Bytes()));
  BitCoder decoder(&bits);
  uint16_t wide = 0;
  uint8_t narrow = 0;
  int16_t small = 0;
  decoder.SetWidth(17);
  ASSERT_EQ(kErrNone, decoder.Decode(&wide));
  decoder.SetWidth(10);
  ASSERT_EQ(kErrNone, decoder.Decode(&narrow));
  decoder.SetWidth(20);
  ASSERT_EQ(kErrNone, decoder.Decode(&small));
  EXPECT_EQ(0xABCD, wide);
  EXPECT_EQ(0xFF, narrow);
  EXPECT_EQ(-0x1234, small);
}

TEST_F(BitCoderTest, SignBitWithoutMagnitudeReadsAsZero) {
  // Width 1: the sign bit alone. Width 3 with sign 1 and magnitude 0: 0.
  BitIStreamAdapter bits(Input({0xC0}));
  BitCoder decoder(&bits);
  // Starts nonzero so that the first decode has to store the 0 itself. 0xC0 is 11000000: width 1
  // takes the first 1, and width 3 then takes 100.
  int32_t value = 7;
  decoder.SetWidth(1);
  ASSERT_EQ(kErrNone, decoder.Decode(&value));
  EXPECT_EQ(0, value);
  uint64_t position = 0;
  ASSERT_EQ(kErrNone, bits.TellBits(&position));
  EXPECT_EQ(1u, position);
  decoder.SetWidth(3);
  ASSERT_EQ(kErrNone, decoder.Decode(&value));
  EXPECT_EQ(0, value);
  EXPECT_EQ(3, decoder.GetWidth());
}

TEST_F(BitCoderTest, EncodingRefusesValuesWiderThanTheField) {
  struct Case {
    bool is_signed;
    int64_t value;
    uint8_t width;
    ErrorType expected;
  };
  // Signed width 4 leaves three magnitude bits, so -7 fits and -8 does not, unlike in two's
  // complement. Signed width 1 refuses even 0, while unsigned width 1 accepts it. INT32_MIN has
  // magnitude 2^31, one more than the 31 bits beside the sign can hold.
  const Case cases[] = {
      {false, 8, 3, kErrOverflow},  {false, 7, 3, kErrNone},      {false, 1, 0, kErrOverflow},
      {false, 0, 1, kErrNone},      {true, 1, 1, kErrOverflow},   {true, 0, 1, kErrOverflow},
      {true, 8, 4, kErrOverflow},   {true, -8, 4, kErrOverflow},  {true, -7, 4, kErrNone},
      {true, INT32_MIN, 32, kErrOverflow},
  };
  for (const Case& c : cases) {
    formats::BitOStream out;
    BitCoder encoder(&out);
    encoder.SetWidth(c.width);
    platform::android::LogCapture capture;
    // The cast picks the signed or the unsigned overload; int64_t in the table can hold the values
    // of both.
    const ErrorType error = c.is_signed ? encoder.Encode(static_cast<int32_t>(c.value))
                                        : encoder.Encode(static_cast<uint32_t>(c.value));
    EXPECT_EQ(c.expected, error) << c.value << " in " << int{c.width};
    // A refusal comes before any bit is written and logs nothing, so the caller's stream is left
    // as it was.
    if (error == kErrOverflow) {
      EXPECT_EQ(0u, out.TellBits());
      EXPECT_EQ("", capture.Texts());
    }
  }
}

TEST_F(BitCoderTest, ReadFailuresComeBackWithAnErrorLine) {
  BitIStreamAdapter bits(Input({0xAA}));
  BitCoder decoder(&bits);
  decoder.SetWidth(12);
  uint32_t value = 0;
  // Twelve bits are asked of an eight-bit stream. Unlike the encoder's refusals, this failure must
  // leave a log line, so the capture is in place before the decode.
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrEndOfStream, decoder.Decode(&value));
  EXPECT_NE(std::string::npos, capture.Texts().find("at \"libqeld/io/bit_coder\""));
}

}  // namespace
}  // namespace io
}  // namespace libqeld
