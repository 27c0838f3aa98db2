// Multi-byte integers: the engine coder's bytes and the test kit's bytes
// against the stored layout, and the decoder against the test kit's bytes.
#include "libqeld/io/mb_coder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "libqeld/io/bit_istream_adapter.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/io/coder_test_support.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"

namespace libqeld {
namespace io {
namespace {

using testing::CoderTest;
// Checks MbCoder's variable-length integers against two tables that pair values with their stored
// bytes. ExpectStoredForm runs a table row through the engine's encoder, the CodeWriter and the
// decoder, and the window test reuses the same rows for DecodeBits. The other tests cover the
// narrower types, reading at a bit offset, and failures: an integer that runs too long is refused
// silently, while cut input and a failed write are logged.
typedef std::vector<uint8_t> Bytes;

class MbCoderTest : public CoderTest {
 protected:
  template <class T>
  void ExpectStoredForm(T value, const Bytes& bytes);
};

struct UnsignedCase {
  uint32_t value;
  Bytes bytes;
};

// A byte carries seven bits of the value, highest group first, and its top bit is set when another
// byte follows. So 300 = 2 * 128 + 44 is stored as 0x82, 0x2C. The rows sit on both sides of each
// step in length, and the largest value leaves just four bits for its first byte, 0x8F.
const std::vector<UnsignedCase>& UnsignedCases() {
  static const std::vector<UnsignedCase> cases = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x00}},
      {300, {0x82, 0x2C}},
      {16383, {0xFF, 0x7F}},
      {16384, {0x81, 0x80, 0x00}},
      {(1u << 21) - 1, {0xFF, 0xFF, 0x7F}},
      {1u << 21, {0x81, 0x80, 0x80, 0x00}},
      {(1u << 28) - 1, {0xFF, 0xFF, 0xFF, 0x7F}},
      {1u << 28, {0x81, 0x80, 0x80, 0x80, 0x00}},
      {0xFFFFFFFFu, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  return cases;
}

struct SignedCase {
  int32_t value;
  Bytes bytes;
};

// Groups are laid out as in the unsigned form, but bit 6 of the first byte is the sign, so one
// byte covers -64 to 63. 100 needs a leading 0x80 because 0x64 alone would read as negative. -100
// is -1 * 128 + 28, stored as 0xFF, 0x1C.
const std::vector<SignedCase>& SignedCases() {
  static const std::vector<SignedCase> cases = {
      {0, {0x00}},
      {-1, {0x7F}},
      {63, {0x3F}},
      {-64, {0x40}},
      {64, {0x80, 0x40}},
      {-65, {0xFF, 0x3F}},
      {100, {0x80, 0x64}},
      {-100, {0xFF, 0x1C}},
      {8191, {0xBF, 0x7F}},
      {-8192, {0xC0, 0x00}},
      {8192, {0x80, 0xC0, 0x00}},
      {(1 << 20) - 1, {0xBF, 0xFF, 0x7F}},
      {-(1 << 20), {0xC0, 0x80, 0x00}},
      {(1 << 27) - 1, {0xBF, 0xFF, 0xFF, 0x7F}},
      {-(1 << 27), {0xC0, 0x80, 0x80, 0x00}},
      {1 << 27, {0x80, 0xC0, 0x80, 0x80, 0x00}},
      {INT32_MAX, {0x87, 0xFF, 0xFF, 0xFF, 0x7F}},
      {INT32_MIN, {0xF8, 0x80, 0x80, 0x80, 0x00}},
  };
  return cases;
}

// The engine's encoder and the test kit's writer both give `bytes` for
// `value`, and the decoder reads the value back from the writer's bytes.
template <class T>
void MbCoderTest::ExpectStoredForm(T value, const Bytes& bytes) {
  formats::BitOStream engine_out;
  MbCoder encoder(&engine_out);
  // A failed ASSERT leaves only this helper, so the calling loop still goes on to the next row.
  ASSERT_EQ(kErrNone, encoder.Encode(value));
  EXPECT_EQ(bytes, engine_out.Bytes()) << value;

  formats::BitOStream kit_out;
  formats::CodeWriter writer(&kit_out);
  // An ordinary if, so both branches are compiled for each T; the casts give each writer call the
  // type it is meant for.
  if (std::is_signed<T>::value) {
    writer.MbSigned(static_cast<int32_t>(value));
  } else {
    writer.MbUnsigned(static_cast<uint32_t>(value));
  }
  EXPECT_EQ(bytes, kit_out.Bytes()) << value;

  MbCoder decoder(Input(kit_out.Bytes()));
  T decoded = 0;
  ASSERT_EQ(kErrNone, decoder.Decode(&decoded)) << value;
  EXPECT_EQ(value, decoded);
}

TEST_F(MbCoderTest, UnsignedValuesHaveTheirStoredBytes) {
  for (const UnsignedCase& c : UnsignedCases()) ExpectStoredForm(c.value, c.bytes);
}

TEST_F(MbCoderTest, SignedValuesHaveTheirStoredBytes) {
  for (const SignedCase& c : SignedCases()) ExpectStoredForm(c.value, c.bytes);
}

TEST_F(MbCoderTest, SixteenBitForms) {
  const uint16_t unsigned_values[] = {0, 127, 128, 16383, 16384, 65535};
  for (uint16_t v : unsigned_values) {
    formats::BitOStream out;
    MbCoder encoder(&out);
    ASSERT_EQ(kErrNone, encoder.Encode(v));
    // Sixteen bits split into groups of 2, 7 and 7, so 65535 is the longest form at three bytes.
    EXPECT_LE(out.Bytes().size(), 3u);
    MbCoder decoder(Input(out.Bytes()));
    uint16_t back = 0;
    ASSERT_EQ(kErrNone, decoder.Decode(&back));
    EXPECT_EQ(v, back);
  }
  const int16_t signed_values[] = {0, -1, 63, -64, 8191, -8192, 8192, INT16_MAX, INT16_MIN};
  for (int16_t v : signed_values) {
    formats::BitOStream out;
    // The CodeWriter produces the bytes here, so this loop exercises only the 16-bit signed
    // decode.
    formats::CodeWriter(&out).MbSigned(v);
    MbCoder decoder(Input(out.Bytes()));
    int16_t back = 0;
    ASSERT_EQ(kErrNone, decoder.Decode(&back));
    EXPECT_EQ(v, back);
  }
}

TEST_F(MbCoderTest, OneByteFormIsThePlainByte) {
  formats::BitOStream out;
  MbCoder encoder(&out);
  // The top bit of 0xC3 would mean a following byte in the wider forms; for uint8_t it is plain
  // data.
  ASSERT_EQ(kErrNone, encoder.Encode(uint8_t{0xC3}));
  EXPECT_EQ(Bytes({0xC3}), out.Bytes());
  MbCoder decoder(Input({0xC3}));
  uint8_t value = 0;
  ASSERT_EQ(kErrNone, decoder.Decode(&value));
  EXPECT_EQ(0xC3, value);
}

// All seven value bits are set. The signed decode takes bit 6 as the sign and the unsigned one
// counts it as 64, so the caller's type decides the result.
TEST_F(MbCoderTest, SevenFReadsAsMinusOneOrOneTwentySeven) {
  int32_t as_signed = 0;
  uint32_t as_unsigned = 0;
  MbCoder signed_decoder(Input({0x7F}));
  MbCoder unsigned_decoder(Input({0x7F}));
  ASSERT_EQ(kErrNone, signed_decoder.Decode(&as_signed));
  ASSERT_EQ(kErrNone, unsigned_decoder.Decode(&as_unsigned));
  EXPECT_EQ(-1, as_signed);
  EXPECT_EQ(127u, as_unsigned);
}

// The stored bytes as a left-aligned window: the window decode answers the
// stream decode's value and length, and refuses (for the stream decode to
// answer) what the window does not hold or is too long.
TEST_F(MbCoderTest, WindowDecodesAgreeWithTheStreamDecodes) {
  // Puts the first byte in bits 63 to 56 and each later one eight bits lower, so {0x82, 0x2C}
  // becomes 0x822C000000000000. The input must have at most eight bytes, or the shift count wraps.
  auto window_of = [](const Bytes& bytes) {
    uint64_t window = 0;
    for (size_t i = 0; i < bytes.size(); ++i) window |= uint64_t{bytes[i]} << (56 - 8 * i);
    return window;
  };
  for (const UnsignedCase& c : UnsignedCases()) {
    const uint32_t bits = static_cast<uint32_t>(8 * c.bytes.size());
    uint32_t value = 0;
    uint32_t used = 0;
    ASSERT_TRUE(MbCoder::DecodeBits(false, 5, window_of(c.bytes), bits, &value, &used)) << c.value;
    EXPECT_EQ(c.value, value);
    EXPECT_EQ(bits, used);
    // One bit short of the integer must be refused: 300 decodes with 16 bits available but not
    // with 15.
    EXPECT_FALSE(MbCoder::DecodeBits(false, 5, window_of(c.bytes), bits - 1, &value, &used)) << c.value;
  }
  for (const SignedCase& c : SignedCases()) {
    const uint32_t bits = static_cast<uint32_t>(8 * c.bytes.size());
    uint32_t value = 0;
    uint32_t used = 0;
    // All 64 bits are offered here, so the length reported must come from the bytes themselves and
    // not from the size of the window.
    ASSERT_TRUE(MbCoder::DecodeBits(true, 5, window_of(c.bytes), 64, &value, &used)) << c.value;
    EXPECT_EQ(c.value, static_cast<int32_t>(value));
    EXPECT_EQ(bits, used);
  }
  // Five continued bytes: the stream decode's kErrBadStream.
  uint32_t value = 0;
  uint32_t used = 0;
  // The second argument caps the length in bytes. Here the fifth byte, and in the next call the
  // fourth, still asks for another, so both are refused although a final byte follows in the
  // window.
  EXPECT_FALSE(MbCoder::DecodeBits(false, 5, window_of({0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), 64, &value, &used));
  EXPECT_FALSE(MbCoder::DecodeBits(false, 4, window_of({0x80, 0x80, 0x80, 0x80, 0x00}), 64, &value, &used));
}

TEST_F(MbCoderTest, TooLongIntegersAreBadStreamsWithoutAnErrorLine) {
  struct Case {
    Bytes bytes;
    int form;  // 32: uint32, -32: int32, 16: uint16, -16: int16
    // Reading stops at the cap, five bytes for the 32-bit types and four for the 16-bit ones,
    // which leaves the closing 0x00 unread.
    uint32_t bytes_read;
  };
  const Case cases[] = {
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 32, 5},
      {{0xFF, 0x80, 0x80, 0x80, 0x80, 0x00}, -32, 5},
      {{0x80, 0x80, 0x80, 0x80, 0x00}, 16, 4},
      {{0xC0, 0x80, 0x80, 0x80, 0x00}, -16, 4},
  };
  for (const Case& c : cases) {
    // The stream pointer is kept so that its position can be asked for after the decode has
    // failed.
    MemoryIStream* input = Input(c.bytes);
    MbCoder decoder(input);
    platform::android::LogCapture capture;
    ErrorType error = kErrNone;
    if (c.form == 32) {
      // Starts at 1 so that the zero checked below can only have been stored by the failing
      // decode.
      uint32_t v = 1;
      error = decoder.Decode(&v);
      EXPECT_EQ(0u, v);
    } else if (c.form == -32) {
      int32_t v = 0;
      error = decoder.Decode(&v);
    } else if (c.form == 16) {
      uint16_t v = 0;
      error = decoder.Decode(&v);
    } else {
      int16_t v = 0;
      error = decoder.Decode(&v);
    }
    EXPECT_EQ(kErrBadStream, error) << c.form;
    EXPECT_EQ("", capture.Texts());
    uint32_t position = 0;
    ASSERT_EQ(kErrNone, input->Tell(&position));
    EXPECT_EQ(c.bytes_read, position) << c.form;
  }
}

TEST_F(MbCoderTest, ACutIntegerReturnsTheStreamsCodeWithAnErrorLine) {
  // The top bit of 0x82 promises a second byte that the stream does not have.
  MbCoder decoder(Input({0x82}));
  uint32_t value = 0;
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrEndOfStream, decoder.Decode(&value));
  EXPECT_NE(std::string::npos, capture.Texts().find("Error [error_ck] at \"libqeld/io/mb_coder\""));
  EXPECT_NE(std::string::npos, capture.Texts().find(" in Decode"));
}

TEST_F(MbCoderTest, ReadsBytesAtABitOffset) {
  formats::BitOStream out;
  // Three bits, two integers of 16 bits each and five bits of padding make 40 bits, or five whole
  // bytes. The three leading bits make each integer byte straddle two stored bytes.
  formats::CodeWriter(&out).Bits(0x3, 3).MbUnsigned(300).MbSigned(-100).Bits(0, 5);
  BitIStreamAdapter bits(Input(out.Bytes()));
  ASSERT_EQ(kErrNone, bits.SkipBits(3));
  MbCoder decoder(&bits);
  uint32_t u = 0;
  int32_t s = 0;
  ASSERT_EQ(kErrNone, decoder.Decode(&u));
  // Continues where the first decode stopped, at bit 19, so it also checks that no extra bits were
  // consumed.
  ASSERT_EQ(kErrNone, decoder.Decode(&s));
  EXPECT_EQ(300u, u);
  EXPECT_EQ(-100, s);
}

TEST_F(MbCoderTest, AFailedWriteIsReturned) {
  formats::BitOStream out;
  out.SetWriteLimit(1);
  MbCoder encoder(&out);
  platform::android::LogCapture capture;
  // 300 takes two bytes, so the write runs into the limit of 1 set above.
  EXPECT_EQ(kErrBadStream, encoder.Encode(uint32_t{300}));
  EXPECT_NE(std::string::npos, capture.Texts().find("Error [error_ck]"));
}

}  // namespace
}  // namespace io
}  // namespace libqeld
