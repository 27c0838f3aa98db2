// Length-prefixed strings: the stored layout, decoding of test-kit bytes,
// and the refusals of counts that the stream cannot hold.
#include "libqeld/io/vornstring_coder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/android/log_capture.h"
#include "tests/libqeld/io/coder_test_support.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"

namespace libqeld {
namespace io {
namespace {

using testing::CoderTest;
typedef std::vector<uint8_t> Bytes;
typedef libutils::VornString<> String;

class VornStringCoderTest : public CoderTest {};

TEST_F(VornStringCoderTest, StoresCountTextAndNul) {
  struct Case {
    std::string text;
    Bytes bytes;
  };
  // The count is in bytes and includes the closing NUL: "ab" is stored with 3, and the accented
  // word, five bytes of UTF-8, with 6. Even the empty string takes a count of 1 and its NUL.
  const Case cases[] = {
      {"", {0x01, 0x00, 0x00, 0x00, 0x00}},
      {"ab", {0x03, 0x00, 0x00, 0x00, 'a', 'b', 0x00}},
      {"\xC3\xA9t\xC3\xA9", {0x06, 0x00, 0x00, 0x00, 0xC3, 0xA9, 't', 0xC3, 0xA9, 0x00}},
  };
  for (const Case& c : cases) {
    String string(c.text.c_str());
    formats::BitOStream engine_out;
    VornStringCoder encoder(&engine_out);
    ASSERT_EQ(kErrNone, encoder.Encode(string));
    EXPECT_EQ(c.bytes, engine_out.Bytes());

    // Checking the kit's bytes here lets them serve as decoder input below, so the decoder is not
    // tested against its own encoder.
    formats::BitOStream kit_out;
    formats::CodeWriter(&kit_out).String(c.text);
    EXPECT_EQ(c.bytes, kit_out.Bytes());

    MemoryIStream* input = Input(kit_out.Bytes());
    VornStringCoder decoder(input);
    // Old content must be replaced, which matters most for the empty string, where leftover text
    // would remain visible.
    String decoded("stale");
    ASSERT_EQ(kErrNone, decoder.Decode(&decoded));
    EXPECT_EQ(c.text, decoded.GetText());
    // The length leaves out the NUL that the stored count includes.
    EXPECT_EQ(c.text.size(), decoded.GetByteLength());
    uint32_t position = 0;
    ASSERT_EQ(kErrNone, input->Tell(&position));
    EXPECT_EQ(c.bytes.size(), position);
  }
}

TEST_F(VornStringCoderTest, DecodesOddCountsSoundly) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string text;
    uint32_t end;
  };
  // The letters behind the counted bytes belong to whatever follows and must stay unread: a count
  // of 3 ends at 4 + 3 = 7.
  const Case cases[] = {
      // A count of 0: the empty string, nothing more read.
      {"count 0", {0x00, 0x00, 0x00, 0x00, 'x'}, "", 4},
      // The NUL alone.
      {"count 1", {0x01, 0x00, 0x00, 0x00, 0x00, 'x'}, "", 5},
      // No NUL within the count: the text ends with the stored bytes.
      {"no NUL", {0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd'}, "abc", 7},
      // A NUL inside: the text ends there, the count is still consumed.
      {"inner NUL", {0x04, 0x00, 0x00, 0x00, 'a', 0x00, 'c', 0x00, 'z'}, "a", 8},
  };
  for (const Case& c : cases) {
    MemoryIStream* input = Input(c.bytes);
    VornStringCoder decoder(input);
    String decoded("stale");
    ASSERT_EQ(kErrNone, decoder.Decode(&decoded)) << c.name;
    EXPECT_EQ(c.text, decoded.GetText()) << c.name;
    // The length follows the text and not the count: the inner NUL gives length 1 although 4 bytes
    // were consumed.
    EXPECT_EQ(c.text.size(), decoded.GetByteLength()) << c.name;
    uint32_t position = 0;
    ASSERT_EQ(kErrNone, input->Tell(&position));
    EXPECT_EQ(c.end, position) << c.name;
  }
}

TEST_F(VornStringCoderTest, CountsBeyondTheStreamAreRefusedBeforeAllocating) {
  struct Case {
    Bytes bytes;
    ErrorType expected;
  };
  // Three ways to run short: the largest possible count, a count of 6 with 3 bytes left, and a
  // stream that ends inside the count itself.
  const Case cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF, 'a'}, kErrEndOfStream},
      {{0x06, 0x00, 0x00, 0x00, 'a', 'b', 0x00}, kErrEndOfStream},
      {{0x06, 0x00}, kErrEndOfStream},
  };
  for (const Case& c : cases) {
    VornStringCoder decoder(Input(c.bytes));
    String decoded("kept");
    // Taken after the target string and the decoder exist, so that only memory from Decode could
    // change it.
    const uint32_t heap_before = manager()->GetHeapUse();
    platform::android::LogCapture capture;
    EXPECT_EQ(c.expected, decoder.Decode(&decoded));
    EXPECT_EQ(heap_before, manager()->GetHeapUse());
    // A refused string leaves the target as it was, unlike a successful decode, which replaces it.
    EXPECT_STREQ("kept", decoded.GetText());
    EXPECT_NE(std::string::npos, capture.Texts().find("at \"libqeld/io/vornstring_coder\""));
  }
}

TEST_F(VornStringCoderTest, AFailedWriteIsReturned) {
  formats::BitOStream out;
  // Room for the 4-byte count and two bytes of text, so the failure comes from writing the text,
  // after the count went through. The whole value would need 4 + 12 bytes.
  out.SetWriteLimit(6);
  VornStringCoder encoder(&out);
  String string("long enough");
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrBadStream, encoder.Encode(string));
  EXPECT_NE(std::string::npos, capture.Texts().find(" in Encode"));
}

}  // namespace
}  // namespace io
}  // namespace libqeld
