// The writers' text forms, through a message that appends to a std::string
// and can be told to refuse bytes after a given count.
#include "libcommon/parsing/base_output_message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libcommon {
namespace parsing {
namespace {

// Collects what the output writers produce in a string, so the tests can compare whole texts. The
// class supplies PutChar and GetLength, while number, string and key formatting comes from the
// base and arrives here byte by byte. A byte limit turns PutChar into a failing sink, which the
// last test uses to see how writers stop. Keys and values held as String objects need the memory
// manager fixture; the other tests do without it.
class StringMessage : public BaseOutputMessage {
 public:
  // The default npos is the largest size_t, so such a message takes every byte a test writes.
  explicit StringMessage(size_t limit = std::string::npos) : limit_(limit) {}
  int PutChar(char byte) override {
    // Checked before appending: with a limit of 3 the sizes 0, 1 and 2 pass, and the fourth byte
    // is refused with the text unchanged.
    if (text_.size() >= limit_) return kParseNoMemory;
    text_.push_back(byte);
    return kParseDone;
  }
  uint32_t GetLength() const override { return static_cast<uint32_t>(text_.size()); }
  const std::string& text() const { return text_; }

 private:
  size_t limit_;
  std::string text_;
};

// Uses a new message per value, so the result holds that number alone.
std::string Float(float value) {
  StringMessage message;
  EXPECT_EQ(kParseDone, message.PutFloat(value));
  return message.text();
}

// Fraction digits fill the text up to nine characters, counting sign and point: -1.5 has "-1." and
// gets six digits, giving "-1.500000". A longer integer part is never cut, and the point is still
// written. Negative zero loses its sign, but -1e-9f keeps it.
TEST(PutFloatTest, TruncatesToEightSignificantCharacters) {
  struct Case {
    float value;
    const char* text;
  };
  const Case kCases[] = {
      {0.5f, "0.5000000"},
      {-1.5f, "-1.500000"},
      {-0.25f, "-0.250000"},
      {12345.0f, "12345.000"},
      // 123456789 is not a single-precision value (it becomes 123456792);
      // 123456784 is, and shows nine digits and the point alone.
      {123456784.0f, "123456784."},
      {123456789.0f, "123456792."},
      {1234567.0f, "1234567.0"},       // seven integer digits: one fraction digit
      {-1234567.0f, "-1234567."},      // sign and seven digits: none
      {12345678.0f, "12345678."},
      {0.0f, "0.0000000"},
      {-0.0f, "0.0000000"},
      {0.99999994f, "0.9999999"},      // truncated, not rounded
      {2.75f, "2.7500000"},
      {-2.75f, "-2.750000"},
      {1e-9f, "0.0000000"},
      {-1e-9f, "-0.000000"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, Float(c.value));
  }
}

TEST(PutFloatTest, NanAndOutOfRangeValuesSaturate) {
  // The conversions of the ARM target: NaN gives 0, values beyond the 64-bit
  // range give its ends. Identical on every host.
  const float kInfinity = std::numeric_limits<float>::infinity();
  EXPECT_EQ("0.0000000", Float(std::nanf("")));
  EXPECT_EQ("9223372036854775807.", Float(kInfinity));
  EXPECT_EQ("-9223372036854775808.", Float(-kInfinity));
  EXPECT_EQ("9223372036854775807.", Float(1e30f));
  EXPECT_EQ("-9223372036854775808.", Float(-1e30f));
  // This float is 2^63, one above the int64_t maximum, where a plain cast would be undefined.
  EXPECT_EQ(std::numeric_limits<int64_t>::max(), SaturatingFloatToInt64(9223372036854775808.0f));
  EXPECT_EQ(std::numeric_limits<int64_t>::min(), SaturatingFloatToInt64(-9223372036854775808.0f));
  // Inside the range the conversion cuts toward zero: -3.9 gives -3, not -4.
  EXPECT_EQ(-3, SaturatingFloatToInt64(-3.9f));
}

// All writers append to one message, so the final comparison also proves that none adds a
// separator of its own.
TEST(PutTextTest, IntegersBooleansAndRawText) {
  StringMessage message;
  EXPECT_EQ(kParseDone, message.PutInt32(0));
  message.PutChar(' ');
  // Written as a subtraction because 2147483648 does not fit an int before the minus is applied.
  EXPECT_EQ(kParseDone, message.PutInt32(-2147483647 - 1));
  message.PutChar(' ');
  EXPECT_EQ(kParseDone, message.PutInt64(INT64_MIN));
  message.PutChar(' ');
  EXPECT_EQ(kParseDone, message.PutUint32(4294967295u));
  message.PutChar(' ');
  EXPECT_EQ(kParseDone, message.PutUint64(UINT64_MAX));
  message.PutChar(' ');
  EXPECT_EQ(kParseDone, message.PutBoolean(true));
  // No blank is put between the two booleans, hence "yesno" in the expected text.
  EXPECT_EQ(kParseDone, message.PutBoolean(false));
  message.PutChar(' ');
  EXPECT_EQ(kParseDone, message.PutRaw("pvrtc2"));
  EXPECT_EQ("0 -2147483648 -9223372036854775808 4294967295 18446744073709551615 yesno pvrtc2", message.text());
}

// Only quote, backslash and newline gain a backslash; a tab and UTF-8 bytes pass through
// unchanged. The surrounding quotes are written even for empty text.
TEST(PutTextTest, QuotedStringsEscapeQuoteBackslashAndNewline) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case kCases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {"one\ntwo", "\"one\\ntwo\""},
      {"tab\there", "\"tab\there\""},
      {"caf\xc3\xa9 \xe4\xb8\xad", "\"caf\xc3\xa9 \xe4\xb8\xad\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    StringMessage message;
    EXPECT_EQ(kParseDone, message.PutString(c.text.data(), static_cast<uint32_t>(c.text.size())));
    EXPECT_EQ(c.written, message.text());
  }
}

class PutKeyTest : public libqeld::memory::testing::MemoryManagerFixture {};

// A key is written without quotes and with its colon, whether given as a String or as a literal.
// Braces and commas are left to the caller.
TEST_F(PutKeyTest, DictionaryKeysAndStrings) {
  StringMessage message;
  BaseOutputMessage::String key("speed");
  BaseOutputMessage::String value("fast \"lane\"");
  EXPECT_EQ(kParseDone, message.PutChar('{'));
  EXPECT_EQ(kParseDone, message.PutDictionaryKey(key));
  EXPECT_EQ(kParseDone, message.PutString(value));
  EXPECT_EQ(kParseDone, message.PutChar(','));
  EXPECT_EQ(kParseDone, message.PutDictionaryKey("n"));
  EXPECT_EQ(kParseDone, message.PutInt32(3));
  EXPECT_EQ(kParseDone, message.PutChar('}'));
  EXPECT_EQ("{speed:\"fast \\\"lane\\\"\",n:3}", message.text());
}

TEST(PutTextTest, RefusedBytesStopTheWriterWithItsErrorLine) {
  struct Case {
    const char* writer;
    // The lambdas capture nothing, so they convert to plain function pointers and one loop can run
    // every writer.
    int (*write)(StringMessage*);
  };
  const Case kCases[] = {
      {"PutInt32", [](StringMessage* m) { return m->PutInt32(-123456); }},
      {"PutUint32", [](StringMessage* m) { return m->PutUint32(123456); }},
      {"PutFloat", [](StringMessage* m) { return m->PutFloat(-1.5f); }},
      {"PutString", [](StringMessage* m) { return m->PutString("abcdef", 6); }},
      {"PutRaw", [](StringMessage* m) { return m->PutRaw("abcdef"); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.writer);
    // Created before the write and anew for each row, so a record from an earlier writer cannot
    // satisfy the search.
    platform::android::LogCapture capture;
    StringMessage message(3);
    EXPECT_EQ(kParseNoMemory, c.write(&message));
    // The three accepted bytes remain: a writer that fails does not take back what it has already
    // put out.
    EXPECT_EQ(3u, message.text().size());
    // The line break after the name ties the match to the end of a log line, so a longer name that
    // merely starts the same does not count.
    EXPECT_NE(std::string::npos, capture.Texts().find(std::string(c.writer) + "\n"))
        << capture.Texts();
    EXPECT_NE(std::string::npos, capture.Texts().find("libcommon/parsing/base_output_message\":"));
  }
}

}  // namespace
}  // namespace parsing
}  // namespace libcommon
