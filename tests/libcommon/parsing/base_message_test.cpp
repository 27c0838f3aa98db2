// The request grammar and the argument readers, as tables of request lines
// and what they must give.
#include "libcommon/parsing/base_message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libcommon {
namespace parsing {
namespace {

using String = BaseMessage::String;

// Feeds request lines to one reused message and checks three things after a read: the status, the
// value and the arguments still unread. Parse fills buffer_ and has message_ work on that memory,
// so a new Parse replaces what the message held before. The typed readers then move forward
// through the arguments, and Rest shows where they stopped. A read that fails must leave its token
// in place, which the tables verify through their rest column. The fixture supplies the memory
// manager that identifier and string copies are drawn from, and the last test exhausts it on
// purpose.
class BaseMessageTest : public libqeld::memory::testing::MemoryManagerFixture {
 protected:
  // Parses `line` from a buffer that ends in a NUL, as a transport's line.
  BaseMessage& Parse(const std::string& line) {
    // Both buffer steps come before ParseRequest because push_back may move the storage, and the
    // message must get the final address.
    buffer_.assign(line.begin(), line.end());
    buffer_.push_back('\0');
    // The length leaves out the added NUL: for "7" the buffer holds two bytes and the parser is
    // told one.
    message_.ParseRequest(buffer_.data(), static_cast<uint32_t>(line.size()));
    return message_;
  }
  // A message whose arguments are `arguments` (header "1,Op ").
  BaseMessage& Arguments(const std::string& arguments) { return Parse("1,Op " + arguments); }
  // Built from pointer and length, so it shows exactly what the message counts as unread. After
  // ReadChar('[') on "   [" it is empty.
  std::string Rest() const { return std::string(message_.GetArguments(), message_.GetArgumentsLength()); }

  // Must stay unchanged while message_ is being read, since the parser works on this memory and
  // writes NULs into it.
  std::vector<char> buffer_;
  BaseMessage message_;
};

// Expected split of one line. The last dot before the first blank divides path from operation, so
// "5,A.B.C.Op" gives the path "A.B.C" and the operation "Op".
struct HeaderCase {
  const char* line;
  uint32_t number;
  const char* path;
  const char* operation;
  const char* arguments;
};

// Traces the header split. In "17,Search.Start arg" the digits give 17, the comma is overwritten,
// the dot separates "Search" from "Start", and the blank ends the header, leaving "arg". Missing
// parts come out as empty strings, not as null pointers.
TEST_F(BaseMessageTest, RequestHeaderSplits) {
  const HeaderCase kCases[] = {
      {"17,Search.Start arg", 17, "Search", "Start", "arg"},
      {"5,A.B.C.Op", 5, "A.B.C", "Op", ""},
      {"3,CreateMap x", 3, "", "CreateMap", "x"},
      {"1,CreateMap", 1, "", "CreateMap", ""},
      {"1,Search.Start", 1, "Search", "Start", ""},
      {"1,Search.Start ", 1, "Search", "Start", ""},
      {"1,.Op", 1, "", "Op", ""},
      {"  \t42,Map.Get [a, b]", 42, "Map", "Get", "[a, b]"},
      // The separator is not checked: any byte after the digits becomes NUL.
      {"9;Routing.Calculate {}", 9, "Routing", "Calculate", "{}"},
      // Without digits the first character is lost to that NUL.
      {"Search.Start x", 0, "earch", "Start", "x"},
      // All 32 bits of the number are kept; more digits wrap modulo 2^32.
      {"4294967295,Op", 4294967295u, "", "Op", ""},
      {"4294967296,Op", 0, "", "Op", ""},
      {"268435457,SetAsDebugConnection", 268435457u, "", "SetAsDebugConnection", ""},
      // Only the first blank ends the header; the arguments keep theirs.
      {"2,A.B c d  e", 2, "A", "B", "c d  e"},
      {"7", 7, "", "", ""},
      {"", 0, "", "", ""},
      {"8,", 8, "", "", ""},
  };
  for (const HeaderCase& c : kCases) {
    // All rows share the same checks, so the trace is what names the failing line.
    SCOPED_TRACE(c.line);
    BaseMessage& message = Parse(c.line);
    EXPECT_EQ(c.number, message.GetRequestNumber());
    EXPECT_STREQ(c.path, message.GetInstancePath());
    EXPECT_STREQ(c.operation, message.GetOperation());
    // Rest returns a std::string, so this compares text, while the two pointer results above need
    // EXPECT_STREQ.
    EXPECT_EQ(c.arguments, Rest());
  }
}

// Skipped blanks stay skipped even when the wanted character is not there: "  x" is left at "x". A
// newline is no blank, so it hides the bracket behind it, and arguments of blanks alone give
// kParseNothing.
TEST_F(BaseMessageTest, ReadCharSkipsOnlyBlanksAndTabs) {
  EXPECT_EQ(kParseDone, Arguments("   [").ReadChar('['));
  EXPECT_EQ("", Rest());
  EXPECT_EQ(kParseNothing, Arguments("  x").ReadChar('['));
  EXPECT_EQ("x", Rest());  // left on the 'x'
  EXPECT_EQ(kParseDone, Arguments("\t\t]").ReadChar(']'));
  EXPECT_EQ(kParseNothing, Arguments("\n[").ReadChar('['));
  EXPECT_EQ(kParseNothing, Arguments("   ").ReadChar('['));
}

// One row serves both name readers; dotted selects ReadInstancePath, which differs in taking dots
// as part of the name.
struct NameCase {
  const char* arguments;
  bool dotted;
  int status;
  const char* value;
  const char* rest;
};

// A name ends at the first byte that cannot belong to it, and that byte stays unread: "  a_b-9:1"
// gives "a_b-9" and leaves ":1". If the first byte already does not fit, as with a bracket or a
// UTF-8 lead byte, the status is kParseNothing.
TEST_F(BaseMessageTest, IdentifiersAndInstancePaths) {
  const NameCase kCases[] = {
      {"abc.def", false, kParseDone, "abc", ".def"},
      {"abc.def", true, kParseDone, "abc.def", ""},
      {"  a_b-9:1", false, kParseDone, "a_b-9", ":1"},
      {"Search.Result.1 x", true, kParseDone, "Search.Result.1", " x"},
      {"[a]", false, kParseNothing, "", "[a]"},
      {"", false, kParseNothing, "", ""},
      {"\xc3\xa9t\xc3\xa9", false, kParseNothing, "", "\xc3\xa9t\xc3\xa9"},
  };
  for (const NameCase& c : kCases) {
    SCOPED_TRACE(c.arguments);
    // A fresh string per row, so the rows that read nothing also prove that the value stays empty.
    String value;
    BaseMessage& message = Arguments(c.arguments);
    int status = c.dotted ? message.ReadInstancePath(&value) : message.ReadIdentifier(&value);
    EXPECT_EQ(c.status, status);
    EXPECT_STREQ(c.value, value.GetText());
    EXPECT_EQ(c.rest, Rest());
  }
}

// The value column counts only for kParseDone; the other rows are judged by status and rest.
struct StringCase {
  std::string arguments;
  int status;
  std::string value;
  std::string rest;
};

// Covers escapes, UTF-8 and unfinished strings. Two- and three-byte sequences are copied as they
// are. On kParseMalformed the position returns to the opening quote, so the whole token is still
// unread.
TEST_F(BaseMessageTest, QuotedStrings) {
  const StringCase kCases[] = {
      {"\"hello\" x", kParseDone, "hello", " x"},
      {"  \"\"", kParseDone, "", ""},
      {"\"a\\tb\"", kParseDone, "a\\b", ""},         // backslash + other: one backslash, the t dropped
      {"\"a\\\\b\"", kParseDone, "a\\b", ""},        // two backslashes give one
      {"\"say \\\"hi\\\"\"", kParseDone, "say \"hi\"", ""},
      {"\"line\\nnext\"", kParseDone, "line\nnext", ""},
      {"\"caf\xc3\xa9 \xe4\xb8\xad\"", kParseDone, "caf\xc3\xa9 \xe4\xb8\xad", ""},
      {"\"a\\\xc3\xa9z\"", kParseDone, "a\\z", ""},  // an escaped two-byte character is dropped whole
      {"\"abc", kParseMalformed, "", "\"abc"},
      {"\"abc\\\"", kParseMalformed, "", "\"abc\\\""},  // the escaped quote does not close it
      {"\"abc\\", kParseMalformed, "", "\"abc\\"},
      {"\"\xf0\x9f\x98\x80\"", kParseMalformed, "", "\"\xf0\x9f\x98\x80\""},  // four-byte sequence
      {"\"\x80\"", kParseMalformed, "", "\"\x80\""},                          // stray continuation
      {"\"\xc3\"", kParseMalformed, "", "\"\xc3\""},                          // lead without continuation
      {"\"\xe4\xb8", kParseMalformed, "", "\"\xe4\xb8"},                      // cut at the end
      {"abc", kParseNothing, "", "abc"},
  };
  for (const StringCase& c : kCases) {
    SCOPED_TRACE(c.arguments);
    // Starts non-empty to show that a successful read replaces the old content: the row with two
    // quotes alone must end with an empty value.
    String value("previous");
    int status = Arguments(c.arguments).ReadString(&value);
    EXPECT_EQ(c.status, status);
    if (status == kParseDone) {
      EXPECT_EQ(c.value, std::string(value.GetText(), value.GetByteLength()));
    }
    EXPECT_EQ(c.rest, Rest());
  }
}

TEST_F(BaseMessageTest, StringStopsAtEmbeddedNulInsteadOfReadingPastTheLine) {
  // The line is "1,Op \"ab" with a NUL in the middle of the string: the
  // reader must not run past the line's length looking for the quote.
  std::string line("1,Op \"a\0b\"", 11);
  buffer_.assign(line.begin(), line.end());
  buffer_.push_back('\0');
  // The count of 11 is the ten characters written in the literal plus its terminating NUL. A
  // closing quote does follow the embedded NUL within that length, so kParseMalformed shows that
  // the NUL itself ends the search.
  message_.ParseRequest(buffer_.data(), 11);
  String value;
  EXPECT_EQ(kParseMalformed, message_.ReadString(&value));
}

struct BooleanCase {
  const char* arguments;
  int status;
  bool value;
  const char* rest;
};

// Only the leading letters are matched, with no check for a word end: "nothing" reads as "no" and
// leaves "thing". A caller that needs a whole word has to look at what follows.
TEST_F(BaseMessageTest, Booleans) {
  const BooleanCase kCases[] = {
      {"yes", kParseDone, true, ""},   {" no,", kParseDone, false, ","},
      {"nothing", kParseDone, false, "thing"}, {"yesterday", kParseDone, true, "terday"},
      {"true", kParseNothing, false, "true"},  {"ye", kParseNothing, false, "ye"},
      {"", kParseNothing, false, ""},
  };
  for (const BooleanCase& c : kCases) {
    SCOPED_TRACE(c.arguments);
    // Set to the opposite of the expected result, so a reader that reports success without storing
    // anything fails the row.
    bool value = !c.value;
    EXPECT_EQ(c.status, Arguments(c.arguments).ReadBoolean(&value));
    if (c.status == kParseDone) {
      EXPECT_EQ(c.value, value);
    }
    EXPECT_EQ(c.rest, Rest());
  }
}

// Overlong digits wrap instead of failing: 4294967297 is 2^32 + 1 and reads as 1. Only the signed
// reader takes a sign; the unsigned one leaves "-12" untouched.
TEST_F(BaseMessageTest, Integers) {
  struct Case {
    const char* arguments;
    char kind;  // 'u' ReadUint32, 'i' ReadInt32
    int status;
    // Wide enough for both 32-bit ranges, so 4294967295 and INT32_MIN fit the same column.
    int64_t value;
    const char* rest;
  };
  const Case kCases[] = {
      {"123,", 'u', kParseDone, 123, ","},
      {"  4294967295", 'u', kParseDone, 4294967295LL, ""},
      {"4294967297", 'u', kParseDone, 1, ""},  // modulo 2^32
      {"-12", 'u', kParseNothing, 0, "-12"},
      {"+12", 'u', kParseNothing, 0, "+12"},
      {"x", 'u', kParseNothing, 0, "x"},
      {"+12]", 'i', kParseDone, 12, "]"},
      {"-12", 'i', kParseDone, -12, ""},
      {"-", 'i', kParseDone, 0, ""},  // the sign alone is a number
      {"-2147483648", 'i', kParseDone, INT32_MIN, ""},
      {"2147483648", 'i', kParseDone, INT32_MIN, ""},  // wraps
      {"", 'i', kParseNothing, 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arguments);
    BaseMessage& message = Arguments(c.arguments);
    int64_t value = 0;
    int status;
    if (c.kind == 'u') {
      uint32_t out = 0;
      status = message.ReadUint32(&out);
      value = out;
    } else {
      int32_t out = 0;
      status = message.ReadInt32(&out);
      value = out;
    }
    EXPECT_EQ(c.status, status);
    if (status == kParseDone) {
      EXPECT_EQ(c.value, value);
    }
    EXPECT_EQ(c.rest, Rest());
  }
  // The 64-bit limits are checked outside the table because UINT64_MAX does not fit its int64_t
  // column.
  uint64_t wide = 0;
  EXPECT_EQ(kParseDone, Arguments("18446744073709551615").ReadUint64(&wide));
  EXPECT_EQ(UINT64_MAX, wide);
  int64_t signed_wide = 0;
  // The digits alone, 9223372036854775808, are one more than INT64_MAX; only with the sign does
  // the value fit.
  EXPECT_EQ(kParseDone, Arguments("-9223372036854775808").ReadInt64(&signed_wide));
  EXPECT_EQ(INT64_MIN, signed_wide);
}

TEST_F(BaseMessageTest, Floats) {
  struct Case {
    const char* arguments;
    int status;
    float value;
    const char* rest;
  };
  const Case kCases[] = {
      {"1.5.2", kParseDone, 1.5f, ".2"},
      {"-0.25]", kParseDone, -0.25f, "]"},
      {"12", kParseDone, 12.0f, ""},
      {".5", kParseDone, 0.5f, ""},
      {"-", kParseDone, 0.0f, ""},
      {".", kParseDone, 0.0f, ""},
      {"+1.5", kParseNothing, 0.0f, "+1.5"},
      {"abc", kParseNothing, 0.0f, "abc"},
      // Far beyond any float: the digits wrap in 64 bits, the value stays a
      // finite number and nothing is undefined.
      {"99999999999999999999999999", kParseDone, 0.0f, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arguments);
    // No row expects -7, so a value that was never stored shows up in the comparison.
    float value = -7.0f;
    EXPECT_EQ(c.status, Arguments(c.arguments).ReadFloat(&value));
    // Rows listing 0.0f get only the finite check below, because the wrapped result of the
    // overlong digits is not spelled out in the table.
    if (c.status == kParseDone && c.value != 0.0f) {
      EXPECT_FLOAT_EQ(c.value, value);
    }
    if (c.status == kParseDone) {
      // NaN is the one value that differs from itself, so the first half rules it out.
      EXPECT_TRUE(value == value && std::isfinite(value));
    }
    EXPECT_EQ(c.rest, Rest());
  }
}

TEST_F(BaseMessageTest, CompositeArgumentsReadTokenByToken) {
  // A dictionary as the Set operation reads it: { key : value , ... }.
  BaseMessage& message = Arguments(" { zoom : 12 ,\tname:\"x y\", on:yes } trailing");
  String key;
  String name;
  int32_t zoom = 0;
  bool on = false;
  // ASSERT is used because each read starts where the one before stopped; after one failure the
  // later results would mean nothing.
  ASSERT_EQ(kParseDone, message.ReadChar('{'));
  ASSERT_EQ(kParseDone, message.ReadIdentifier(&key));
  EXPECT_STREQ("zoom", key.GetText());
  ASSERT_EQ(kParseDone, message.ReadChar(':'));
  ASSERT_EQ(kParseDone, message.ReadInt32(&zoom));
  ASSERT_EQ(kParseDone, message.ReadChar(','));
  ASSERT_EQ(kParseDone, message.ReadIdentifier(&key));
  ASSERT_EQ(kParseDone, message.ReadChar(':'));
  ASSERT_EQ(kParseDone, message.ReadString(&name));
  ASSERT_EQ(kParseDone, message.ReadChar(','));
  ASSERT_EQ(kParseDone, message.ReadIdentifier(&key));
  ASSERT_EQ(kParseDone, message.ReadChar(':'));
  ASSERT_EQ(kParseDone, message.ReadBoolean(&on));
  // The missing comma is how a dictionary loop learns that the entries are over. The failed read
  // stays on the brace, so the next ReadChar can take it.
  ASSERT_EQ(kParseNothing, message.ReadChar(','));
  ASSERT_EQ(kParseDone, message.ReadChar('}'));
  EXPECT_EQ(12, zoom);
  EXPECT_STREQ("x y", name.GetText());
  EXPECT_TRUE(on);
  EXPECT_EQ(" trailing", Rest());  // ignored by the readers
}

TEST_F(BaseMessageTest, StatusesMapToErrorTypes) {
  EXPECT_EQ(libqeld::kErrNone, ParseStatusToError(kParseDone));
  EXPECT_EQ(libqeld::kErrNoMemory, ParseStatusToError(kParseNoMemory));
  EXPECT_EQ(libqeld::kErrEmpty, ParseStatusToError(kParseNothing));
  EXPECT_EQ(libqeld::kErrSyntax, ParseStatusToError(kParseMalformed));
  // Values outside the four statuses, on either side, fall back to the general error.
  EXPECT_EQ(libqeld::kErrGeneral, ParseStatusToError(4));
  EXPECT_EQ(libqeld::kErrGeneral, ParseStatusToError(-1));
}


TEST_F(BaseMessageTest, CopiesThatCannotBeHadLeaveNoResult) {
  // Use up the heap share so the identifier copy is refused.
  std::vector<void*> blocks;
  for (;;) {
    void* block = manager()->Alloc(4096);
    if (block == nullptr) break;
    blocks.push_back(block);
  }
  // Small blocks fill the gaps the 4096-byte requests could not use; otherwise the short copies
  // below might still find room.
  for (;;) {
    void* block = manager()->Alloc(16);
    if (block == nullptr) break;
    blocks.push_back(block);
  }
  String value;
  EXPECT_EQ(kParseNoMemory, Arguments("identifier_long_enough").ReadIdentifier(&value));
  EXPECT_TRUE(value.IsEmpty());
  EXPECT_EQ("identifier_long_enough", Rest());  // nothing consumed
  EXPECT_EQ(kParseNoMemory, Arguments("\"a quoted string\"").ReadString(&value));
  EXPECT_EQ("\"a quoted string\"", Rest());
  // The checks above are EXPECTs, which do not leave the test, so the blocks are given back even
  // after a failure.
  for (void* block : blocks) manager()->Free(block);
}

}  // namespace
}  // namespace parsing
}  // namespace libcommon
