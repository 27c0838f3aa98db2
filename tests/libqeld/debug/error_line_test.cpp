/*
 * Checks how failures are reported: error lines that add up as a code is returned through several
 * calls, the names behind the codes, and assertions that log or abort. LogCapture returns the
 * output as separate records. Some expectations contain source line numbers, so the position of
 * the code is part of the test: the numbers expected for Deepest and Middle have to equal the
 * lines on which their macros stand.
 */
#include "libqeld/debug/error_line.h"

#include <gtest/gtest.h>

#include <string>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/assertion.h"
#include "platform/android/log.h"
#include "platform/android/log_capture.h"

namespace libqeld {
namespace {

using platform::android::LogCapture;
using platform::android::LogRecord;

// A failure two levels below an entry point: each level adds its own line.
ErrorType Deepest() {
  QELD_ERROR_LINE(kErrArgument);
  return kErrArgument;
}

ErrorType Middle() {
  ErrorType error_ck = Deepest();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Passes 129 explicitly, so the number in this report does not depend on where the macro stands.
ErrorType Entry() {
  ErrorType error_ck = Middle();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 129);
    return error_ck;
  }
  return kErrNone;
}

// Each report is three records, the text up to "in ", the function name and a line end, so three
// levels make nine. The innermost comes first because a caller logs after its callee has returned.
// The item is the macro's argument as text, hence kErrArgument once and error_ck twice.
TEST(ErrorLineTest, ThreeLevelsLeaveThreeLinesDeepestFirst) {
  LogCapture capture;
  EXPECT_EQ(kErrArgument, Entry());
  std::vector<LogRecord> records = capture.Records();
  ASSERT_EQ(9u, records.size());
  for (const LogRecord& record : records) {
    EXPECT_EQ("qeld", record.tag);
    EXPECT_EQ(ANDROID_LOG_DEBUG, record.priority);
  }
  const std::string path = "tests/libqeld/debug/error_line_test";
  EXPECT_EQ("Error [kErrArgument] at \"" + path + "\":" + std::to_string(20) + " in ",
            records[0].text);
  EXPECT_EQ("Deepest", records[1].text);
  EXPECT_EQ("\n", records[2].text);
  EXPECT_EQ("Error [error_ck] at \"" + path + "\":27 in ", records[3].text);
  EXPECT_EQ("Middle", records[4].text);
  EXPECT_EQ("\n", records[5].text);
  EXPECT_EQ("Error [error_ck] at \"" + path + "\":129 in ", records[6].text);
  EXPECT_EQ("Entry", records[7].text);
  EXPECT_EQ("\n", records[8].text);
}

TEST(ErrorLineTest, ItemIsTheExpressionAsWritten) {
  LogCapture capture;
  QELD_ERROR_LINE(libqeld::kErrNoMemory);
  // A string literal is reported with its quotes, and its line end as a backslash and an n. Its
  // records start at index 3, after the three of the first report.
  QELD_ERROR_LINE("Duplicated call to QeldInitGraphics\n");
  std::vector<LogRecord> records = capture.Records();
  ASSERT_EQ(6u, records.size());
  EXPECT_EQ(0u, records[0].text.find("Error [libqeld::kErrNoMemory] at \""));
  EXPECT_EQ(0u, records[3].text.find("Error [\"Duplicated call to QeldInitGraphics\\n\"] at \""));
}

// The cut is at the last dot of the file name: "a.b/c.d.h" keeps "a.b/c.d", 7 characters, while
// "a.b/c" has a dot only in its directory and keeps all 5.
TEST(ErrorLineTest, StemKeepsDotsOfDirectories) {
  using debug::detail::PathStemLength;
  struct Case {
    const char* path;
    size_t stem;
  } cases[] = {
      {"libqeld/qeld.cpp", 12},
      {"a.b/c", 5},
      {"a.b/c.d.h", 7},
      {"noext", 5},
      {"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.stem, PathStemLength(c.path, std::char_traits<char>::length(c.path))) << c.path;
  }
}

TEST(ErrorTypeTest, NamesAreTheEnumerators) {
  struct Case {
    int32_t code;
    const char* name;
  } cases[] = {
      {0, "kErrNone"},           {3, "kErrNoMemory"},
      {23, "kErrReserved23"},    {24, "kErrReserved24"},
      {25, "kErrProductInvalid"}, {44, "kErrUnknownOID"},
      {116, "kErrSearchHouseNumbersNotAvaiable"},
      {167, "kErrKmlTagStackEmpty"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.name, ErrorTypeName(c.code)) << c.code;
  EXPECT_EQ(nullptr, ErrorTypeName(-1));
  EXPECT_EQ(nullptr, ErrorTypeName(168));
  // Finds gaps between the codes sampled above. The null check has to be an ASSERT, since building
  // a std::string from a null pointer is undefined.
  for (int32_t code = 0; code < kErrorTypeCount; ++code) {
    ASSERT_NE(nullptr, ErrorTypeName(code));
    EXPECT_EQ(0, std::string(ErrorTypeName(code)).rfind("kErr", 0)) << code;
  }
}

TEST(AssertionTest, HoldingConditionLogsNothing) {
  LogCapture capture;
  QELD_ASSERT(1 + 1 == 2, "never %d", 1);
  EXPECT_TRUE(capture.Records().empty());
}

// The prefix comes first and survives; the message is shortened until the whole text has 1023
// characters.
TEST(AssertionTest, MessageIsCutToTheBuffer) {
  LogCapture capture;
  std::string long_message(2000, 'x');
  debug::Assertion(false, "src/file", 42, false, "%s", long_message.c_str());
  std::vector<LogRecord> records = capture.Records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(1023u, records[0].text.size());
  EXPECT_EQ(0u, records[0].text.find("\nAssert failed at src/file(42):\nxxx"));
}

// The 1500 characters of the path exceed the limit by themselves, so nothing of the message is
// left.
TEST(AssertionTest, OverlongPrefixIsLoggedAlone) {
  LogCapture capture;
  std::string path(1500, 'p');
  debug::Assertion(false, path.c_str(), 7, false, "message");
  std::vector<LogRecord> records = capture.Records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(1023u, records[0].text.size());
  EXPECT_EQ(std::string::npos, records[0].text.find("message"));
}

TEST(AssertionTest, NamesTheSourceWithoutExtension) {
  LogCapture capture;
  // The first comparison below finds this line as __LINE__ - 5, so a line added or removed between
  // the two needs a new distance there.
  QELD_ASSERT(false, "soft %d", 1);
  QELD_ASSERT_AT(64, false, "fixed");
  std::vector<LogRecord> records = capture.Records();
  ASSERT_EQ(2u, records.size());
  const std::string path = "tests/libqeld/debug/error_line_test";
  EXPECT_EQ("\nAssert failed at " + path + "(" + std::to_string(__LINE__ - 5) + "):\nsoft 1",
            records[0].text);
  EXPECT_EQ("\nAssert failed at " + path + "(64):\nfixed", records[1].text);
}

// The statement runs in a child process whose standard error is matched against a regular
// expression, so the parentheses are escaped and any line number is accepted.
TEST(AssertionDeathTest, FatalAssertionAborts) {
  EXPECT_DEATH(QELD_ASSERT_FATAL(false, "broken invariant %d", 5),
               "Assert failed at tests/libqeld/debug/error_line_test\\([0-9]+\\):\nbroken invariant 5");
}

}  // namespace
}  // namespace libqeld
