// Fixed-width little-endian values: the decoder against test-kit bytes for
// every value type, the 4-byte encoder, and the geometric forms.
#include "libqeld/io/standard_coder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "libqeld/io/math_coder.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/io/coder_test_support.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"

namespace libqeld {
namespace io {
namespace {

using testing::CoderTest;
typedef std::vector<uint8_t> Bytes;

// The inherited Input() turns a list of bytes into the MemoryIStream that a decoder reads from.
class StandardCoderTest : public CoderTest {};

// The fixed underlying type makes a stored value four bytes wide. kBig sets the top bit and has
// four different bytes, so a truncated or reordered decode cannot yield it.
enum class StoredKind : uint32_t { kFirst = 1, kBig = 0xA0B0C0D0u };

TEST_F(StandardCoderTest, EncodesFourBytesLeastSignificantFirst) {
  struct Case {
    uint32_t value;
    Bytes bytes;
  };
  // 258 is 0x0102, so its low byte 02 comes first, then 01. The third value has four different
  // bytes, which exposes any two that change places.
  const Case cases[] = {{258, {0x02, 0x01, 0x00, 0x00}}, {0, {0, 0, 0, 0}}, {0xA1B2C3D4u, {0xD4, 0xC3, 0xB2, 0xA1}}};
  for (const Case& c : cases) {
    formats::BitOStream engine_out;
    StandardCoder encoder(&engine_out);
    ASSERT_EQ(kErrNone, encoder.Encode(c.value));
    EXPECT_EQ(c.bytes, engine_out.Bytes());
    // The kit writer is held to the same literal bytes, because the decoding tests below take
    // their input from it and not from the encoder.
    formats::BitOStream kit_out;
    formats::CodeWriter(&kit_out).U32(c.value);
    EXPECT_EQ(c.bytes, kit_out.Bytes());
  }
}

TEST_F(StandardCoderTest, DecodesEveryValueType) {
  formats::BitOStream out;
  // The stream holds no type tags, so these writes must keep the order of the Decode calls below.
  // The values take 3 + 4 + 12 + 16 + 20 = 55 bytes.
  formats::CodeWriter(&out)
      .U8(0xF1)
      .U8(0x80)
      .U8('q')
      .U16(0xBEEF)
      .U16(0x8001)
      .U32(0xCAFEF00Du)
      .I32(-123456789)
      .F32(-2.5f)
      .U64(0x0123456789ABCDEFull)
      .U64(0xFFFFFFFFFFFFFFFEull)
      .U32(7)
      .U32(9)
      .I32(-7)
      .I32(9)
      .U32(0xA0B0C0D0u);
  MemoryIStream* input = Input(out.Bytes());
  StandardCoder decoder(input);
  uint8_t u8 = 0;
  int8_t i8 = 0;
  char c = 0;
  uint16_t u16 = 0;
  int16_t i16 = 0;
  uint32_t u32 = 0;
  int32_t i32 = 0;
  float f = 0;
  uint64_t u64 = 0;
  int64_t i64 = 0;
  container::Pair<uint32_t, uint32_t> unsigned_pair = {0, 0};
  container::Pair<int32_t, int32_t> signed_pair = {0, 0};
  // Starts at the other enumerator, so finding kBig at the end means that Decode stored it.
  StoredKind kind = StoredKind::kFirst;
  ASSERT_EQ(kErrNone, decoder.Decode(&u8));
  ASSERT_EQ(kErrNone, decoder.Decode(&i8));
  ASSERT_EQ(kErrNone, decoder.Decode(&c));
  ASSERT_EQ(kErrNone, decoder.Decode(&u16));
  ASSERT_EQ(kErrNone, decoder.Decode(&i16));
  ASSERT_EQ(kErrNone, decoder.Decode(&u32));
  ASSERT_EQ(kErrNone, decoder.Decode(&i32));
  ASSERT_EQ(kErrNone, decoder.Decode(&f));
  ASSERT_EQ(kErrNone, decoder.Decode(&u64));
  ASSERT_EQ(kErrNone, decoder.Decode(&i64));
  ASSERT_EQ(kErrNone, decoder.Decode(&unsigned_pair));
  ASSERT_EQ(kErrNone, decoder.Decode(&signed_pair));
  ASSERT_EQ(kErrNone, decoder.Decode(&kind));
  EXPECT_EQ(0xF1, u8);
  // The signed results show the top bit read as a sign: 0x80 gives -128, 0x8001 gives 32769 -
  // 65536 = -32767, and the 64-bit value ending in FE gives -2.
  EXPECT_EQ(-128, i8);
  EXPECT_EQ('q', c);
  EXPECT_EQ(0xBEEF, u16);
  EXPECT_EQ(-32767, i16);
  EXPECT_EQ(0xCAFEF00Du, u32);
  EXPECT_EQ(-123456789, i32);
  EXPECT_EQ(-2.5f, f);
  EXPECT_EQ(0x0123456789ABCDEFull, u64);
  EXPECT_EQ(-2, i64);
  EXPECT_EQ((container::Pair<uint32_t, uint32_t>{7, 9}), unsigned_pair);
  EXPECT_EQ((container::Pair<int32_t, int32_t>{-7, 9}), signed_pair);
  EXPECT_EQ(StoredKind::kBig, kind);
  // Ending exactly at the stream's length shows that the widths add up, even for the last value,
  // which has no successor to be misread.
  uint32_t position = 0;
  ASSERT_EQ(kErrNone, input->Tell(&position));
  EXPECT_EQ(out.Bytes().size(), position);
}

TEST_F(StandardCoderTest, ShortReadsComeBackWithAnErrorLine) {
  // One byte fewer than a uint32_t needs.
  StandardCoder decoder(Input({0x01, 0x02, 0x03}));
  uint32_t value = 0;
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrEndOfStream, decoder.Decode(&value));
  EXPECT_NE(std::string::npos, capture.Texts().find("Error [error_ck] at \"libqeld/io/standard_coder\""));
  EXPECT_NE(std::string::npos, capture.Texts().find(" in Decode"));
}

TEST_F(StandardCoderTest, AFailedWriteIsNotReportedAsSuccess) {
  formats::BitOStream out;
  out.SetWriteLimit(2);
  StandardCoder encoder(&out);
  platform::android::LogCapture capture;
  // The braces make the argument a uint32_t; a bare 258 would be an int. Its four bytes do not fit
  // the write limit of 2.
  EXPECT_EQ(kErrBadStream, encoder.Encode(uint32_t{258}));
  EXPECT_NE(std::string::npos, capture.Texts().find(" in Encode"));
}

// Declared only in this test, so MathCoder has to take it as a template argument. The stored order
// is x, then y.
struct Point {
  int32_t x;
  int32_t y;
};

struct Matrix3 {
  float elements[9];
  float& operator[](int i) { return elements[i]; }
  const float& operator[](int i) const { return elements[i]; }
};

TEST_F(StandardCoderTest, MathCoderStoresPointsAndMatricesInOrder) {
  formats::BitOStream out;
  formats::CodeWriter writer(&out);
  writer.I32(-5).I32(70000);
  // Gives -1.0 to 3.0 in steps of 0.5. A float holds these values exactly, so the comparison below
  // needs no tolerance.
  for (int i = 0; i < 9; ++i) writer.F32(static_cast<float>(i) * 0.5f - 1.0f);
  // A value behind the matrix: it decodes to 42 only if exactly nine floats were consumed before
  // it.
  writer.U32(42);

  MathCoder decoder(Input(out.Bytes()));
  Point point = {0, 0};
  Matrix3 matrix = {};
  uint32_t after = 0;
  ASSERT_EQ(kErrNone, decoder.Decode(&point));
  ASSERT_EQ(kErrNone, decoder.Decode(&matrix));
  ASSERT_EQ(kErrNone, decoder.Decode(&after));
  EXPECT_EQ(-5, point.x);
  EXPECT_EQ(70000, point.y);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(static_cast<float>(i) * 0.5f - 1.0f, matrix[i]);
  EXPECT_EQ(42u, after);

  // Encoding the decoded values again must reproduce the kit's bytes, which ties both directions
  // to one layout.
  formats::BitOStream engine_out;
  MathCoder encoder(&engine_out);
  ASSERT_EQ(kErrNone, encoder.Encode(point));
  ASSERT_EQ(kErrNone, encoder.Encode(matrix));
  ASSERT_EQ(kErrNone, encoder.Encode(uint32_t{42}));
  EXPECT_EQ(out.Bytes(), engine_out.Bytes());
}

TEST_F(StandardCoderTest, MathCoderFailuresLogTheirOwnLineFirst) {
  // Six bytes hold a complete x and only half of y, so the failure comes from the second member.
  MathCoder decoder(Input({1, 0, 0, 0, 2, 0}));
  Point point = {0, 0};
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrEndOfStream, decoder.Decode(&point));
  const std::string texts = capture.Texts();
  const size_t standard = texts.find("libqeld/io/standard_coder");
  const size_t math = texts.find("libqeld/io/math_coder");
  // npos is the largest size_t, so without these checks a missing math_coder line would still
  // satisfy the comparison below.
  ASSERT_NE(std::string::npos, standard);
  ASSERT_NE(std::string::npos, math);
  // The inner coder logs where the read fails, and MathCoder adds its line as the error passes up
  // through it.
  EXPECT_LT(standard, math);
}

}  // namespace
}  // namespace io
}  // namespace libqeld
