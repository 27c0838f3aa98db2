/*
 * Splits application links into a command and a record of query fields, and checks the JSON made
 * from that record. ParseUrl sets the command and overwrites only the fields that a link names, so
 * one parser carries values from link to link; ParseUrlRedirect does the same for the fields but
 * leaves the command alone. Two tests compare results with Python through a pipe and need python3
 * on the path.
 */
#include "src/util/deep_link.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kj8 {
namespace util {
namespace {

TEST(DeepLinkTest, MapLinkOnAFreshRecord) {
  DeepLinkParser parser;
  // The comma in the latitude is read as a decimal point. 38.72 has no exact float, hence
  // 38.720001 in the output. Fields that the link does not name still appear, as empty strings.
  ASSERT_TRUE(parser.ParseUrl("kj8://map/?lat=38,72&lon=-9.14&scale=5000"));
  EXPECT_EQ(
      "{\"city\":\"\",\"name\":\"\",\"uniqueId\":\"\",\"title\":\"\",\"command\":\"EShowMap\",\"lat\":\"38.720001\","
      "\"lon\":\"-9.140000\",\"scale\":\"5000.000000\"}",
      parser.GetArguments());
}

// The expected values describe the record after the link under test, on top of one that already
// holds lat 7 and title "old". Those two values in a case mean that the field was left untouched.
struct LinkCase {
  const char* link;
  bool result;
  int32_t command;
  float lat;
  std::string title;
};

class DeepLinkCaseTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(DeepLinkCaseTest, ParsesCommandAndQuery) {
  const LinkCase& c = GetParam();
  DeepLinkParser parser;
  // A record that earlier links filled.
  ASSERT_TRUE(parser.ParseUrl("kj8://history?lat=7&title=old"));
  EXPECT_EQ(c.result, parser.ParseUrl(c.link));
  // The record is checked for rejected links too: their command is 1 and the earlier fields
  // remain.
  const DeepLinkParser::Arguments a = parser.arguments();
  EXPECT_EQ(c.command, a.command);
  EXPECT_FLOAT_EQ(c.lat, a.lat);
  EXPECT_EQ(c.title, a.title);
}

// Commands match in full, so "maps" is not "map", though a trailing slash is accepted. A number
// with a stray letter, 12x, leaves the old latitude while later fields are still read; a
// semicolon, as in "-5;", just ends the number. An empty title replaces the old one. A cut-off
// escape, "a%2", ends the text after "a", and the bad digits in "%zz" still yield one byte, 0xEF.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeepLinkCaseTest,
    ::testing::Values(LinkCase{"kj8://map?title=Caf%C3%A9+Lisboa", true, 10, 7, "Caf\xC3\xA9 Lisboa"},
                      LinkCase{"kj8://route/goto/?foo=1&lat=2", true, 8, 2, "old"},
                      LinkCase{"kj8://maps", false, 1, 7, "old"},
                      LinkCase{"lat=", false, 1, 7, "old"},
                      LinkCase{"kj8://map?lat=3", true, 10, 3, "old"},
                      LinkCase{"kj8://sharing/bp", true, 12, 7, "old"},
                      LinkCase{"kj8://map?lat=12x&title=t", true, 10, 7, "t"},
                      LinkCase{"kj8://map?title=&lat=1.5", true, 10, 1.5f, ""},
                      LinkCase{"kj8://map?title=a%2", true, 10, 7, "a"},
                      LinkCase{"kj8://map?title=%zz%41", true, 10, 7, "\xEF" "A"},
                      LinkCase{"kj8://map?lat=0.1234567890123456789012345", true, 10, 0.12345679f, "old"},
                      LinkCase{"kj8://map?lat=123456789012345678901234", true, 10, 1.2345679e23f, "old"},
                      LinkCase{"kj8://map?kj8://map=1&lat=4", true, 10, 4, "old"},
                      LinkCase{"kj8://map?lat=-5;", true, 10, -5, "old"},
                      LinkCase{"kj8://favorites/add/", true, 9, 7, "old"}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return "case" + std::to_string(info.index); });

TEST(DeepLinkTest, FieldsPersistAndRedirectKeepsTheCommand) {
  DeepLinkParser parser;
  ASSERT_TRUE(parser.ParseUrl("kj8://favorites/add?name=A&city=Porto&id=42&lng=1.25"));
  ASSERT_TRUE(parser.ParseUrl("kj8://map?lat=1"));
  DeepLinkParser::Arguments a = parser.arguments();
  EXPECT_EQ("A", a.name);
  EXPECT_EQ("Porto", a.city);
  EXPECT_EQ("42", a.unique_id);
  EXPECT_FLOAT_EQ(1.25f, a.lon);
  // Scheme, host and path play no part here; only the query is read. The command therefore stays
  // 10, from the map link before it.
  parser.ParseUrlRedirect("https://example.org/anything?name=B&scale=2");
  a = parser.arguments();
  EXPECT_EQ(10, a.command);
  EXPECT_EQ("B", a.name);
  EXPECT_FLOAT_EQ(2, a.scale);
}

// Decoding of valid escapes agrees with Python's urllib.parse.unquote_plus.
TEST(DeepLinkTest, DecodingMatchesUnquotePlus) {
  // Malformed escapes are left out because Python keeps them as they stand, while DecodeValue does
  // not.
  const std::vector<std::string> values = {"Caf%C3%A9+Lisboa", "a%2Bb+c", "%41%62%7e%7E", "100%25+sure",
                                           "x%2F%3F%3D", "%E2%82%AC+%F0%9F%98%80", "plain", "%20%20+"};
  std::string script = "import sys, urllib.parse\nfor v in sys.argv[1:]: sys.stdout.buffer.write("
                       "urllib.parse.unquote_plus(v, errors='surrogateescape').encode('utf-8', "
                       "'surrogateescape') + b'\\n')\n";
  std::string command = "python3 -c \"" + script + "\"";
  // Single quotes keep the shell from touching the values, so a value added to the list must not
  // contain one.
  for (const std::string& v : values) command += " '" + v + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::string output;
  char buffer[256];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
  // The output is read to its end before the pipe is closed. A status of 0 also shows that Python
  // itself ran without an error.
  ASSERT_EQ(0, pclose(pipe));
  std::string expected;
  for (const std::string& v : values) {
    size_t consumed = 0;
    expected += DeepLinkParser::DecodeValue(v.c_str(), &consumed) + "\n";
    // The count is in encoded bytes: "%20%20+" consumes 7 although it decodes to 3 spaces.
    EXPECT_EQ(v.size(), consumed);
  }
  EXPECT_EQ(output, expected);
}

// Hostile titles still give JSON that python loads, with exactly eight keys.
TEST(DeepLinkTest, HostileTitlesStayValidJson) {
  const std::vector<std::string> titles = {"%22", "%5C", "%00", "%C3", "a%22%2C%22command%22%3A%22x", "%0A%1F"};
  for (const std::string& title : titles) {
    DeepLinkParser parser;
    ASSERT_TRUE(parser.ParseUrl(("kj8://map?title=" + title).c_str()));
    const std::string json = parser.GetArguments();
    // Bytes that are no UTF-8 are replaced on the way to Java; here python
    // reads them with the same replacement.
    FILE* pipe = popen(
        "python3 -c \"import sys, json; d = json.loads(sys.stdin.buffer.read().decode('utf-8', 'replace')); "
        "sys.exit(0 if len(d) == 8 and d['command'] == 'EShowMap' else 3)\"",
        "w");
    ASSERT_NE(nullptr, pipe);
    fwrite(json.data(), 1, json.size(), pipe);
    // Closing the pipe ends Python's input, which lets its read return, and waits for the exit
    // status. Text that does not load as JSON ends with an error status as well, so both kinds of
    // failure are caught here.
    EXPECT_EQ(0, pclose(pipe)) << title << ": " << json;
  }
}

}  // namespace
}  // namespace util
}  // namespace kj8
