// The general tokenizer (European numbers, letter runs, unsegmented CJK runs,
// punctuation) and the token-sequence parsers over what it makes: address
// items and lists with their length limits, web and e-mail addresses, clock
// times and dates written the European way, and compound words.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/saytone/normalize.h"

namespace saytone {
namespace {

// Runs tables of short texts through the general tokenizer, and then through one parser at a time,
// comparing token texts with their attribute numbers, or the count of tokens consumed with the
// text built. The parser rows take their tokens from the same tokenizer, so a change there can
// fail parser rows too. Tokens offers room for 300 tokens and then cuts the vector to the count
// returned. Texts pass between char16_t and BsrWchar by pointer casts, which need both types to
// have the same width.
std::vector<ParseToken> Tokens(const std::u16string& text) {
  std::vector<ParseToken> tokens(300);
  const int32_t n = TokenizeGeneral(reinterpret_cast<const BsrWchar*>(text.c_str()), tokens.data(), 300);
  tokens.resize(static_cast<size_t>(n));
  return tokens;
}

// The length alone bounds the copy, so the token or result text needs no terminating zero.
std::u16string Text(const BsrWchar* text, int32_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(length));
}

TEST(TokenParsers, GeneralTokenizer) {
  struct Case {
    const char* name;
    std::u16string text;
    // Each pair is a token's text and its attribute number. The text is the normalized one: in
    // "1.234,5" the group dot is dropped and the decimal comma becomes a dot, giving the single
    // token "1234.5".
    std::vector<std::pair<std::u16string, uint32_t>> tokens;
  } cases[] = {
      {"group and decimal comma", u"1.234,5", {{u"1234.5", 24}}},
      {"decimal comma", u"12,5", {{u"12.5", 24}}},
      {"group", u"1.234", {{u"1234", 24}}},
      {"a dot before two digits is no group", u"3.14", {{u"3", 30}, {u".", 1}, {u"14", 30}}},
      {"a dot before four digits is no group", u"1.2345", {{u"1", 30}, {u".", 1}, {u"2345", 30}}},
      {"no comma after a leading zero", u"0,5", {{u"0", 30}, {u",", 1}, {u"5", 30}}},
      {"leading zero", u"007", {{u"007", 10}}},
      {"negative", u"-7", {{u"-7", 20}}},
      {"a hyphen after a letter is a mark", u"a-7", {{u"a", 256}, {u"-", 1}, {u"7", 30}}},
      {"letters and CJK", u"北京大學 in", {{u"北京大學", 640}, {u"in", 256}}},
      {"CJK runs of 15", u"一二三四五六七八九十一二三四五六", {{u"一二三四五六七八九十一二三四五", 640}, {u"六", 640}}},
      {"clock", u"14h30", {{u"14", 30}, {u"h", 256}, {u"30", 30}}},
      {"blanks and other characters skipped", u" x\u00e9 ", {{u"x", 256}}},
  };
  for (const Case& c : cases) {
    std::vector<ParseToken> tokens = Tokens(c.text);
    // Copying the tokens into pairs lets one comparison cover their number, order, texts and
    // attributes.
    std::vector<std::pair<std::u16string, uint32_t>> got;
    for (const ParseToken& t : tokens) got.push_back({Text(t.text, t.length), t.attr});
    EXPECT_EQ(got, c.tokens) << c.name;
  }
  ParseToken token;
  // Of these 35 digits one call takes 31 and leaves the last four unread.
  const std::u16string digits = u"12345678901234567890123456789012345";
  EXPECT_EQ(TokenizeEuropeanNumber(reinterpret_cast<const BsrWchar*>(digits.c_str()), 35, 0, &token), 31)
      << "at most 31 digits";
  // A null text with a non-zero length is answered with 0, as is a text without Chinese characters
  // given to the Chinese tokenizer below.
  EXPECT_EQ(TokenizeEuropeanNumber(nullptr, 3, 0, &token), 0);
  EXPECT_EQ(TokenizeManualChinese(reinterpret_cast<const BsrWchar*>(u"ab"), 2, 0, &token), 0);
}

using Parser = int32_t (*)(const ParseToken*, int32_t, int32_t, ParseResult*);
// Fixes the separators to comma and semicolon, because ParseAddressList takes one argument more
// than the Parser pointer type of the table allows.
int32_t CommaList(const ParseToken* t, int32_t n, int32_t at, ParseResult* r) {
  return ParseAddressList(t, n, at, u",;", r);
}

// The joint goes before each item but the first, so six items of 9 characters make 6 * 9 + 5 = 59.
// That is the most that fits in 60, as a seventh would make 69. In the same way 25 items make 249,
// just below 250.
std::u16string Repeat(const std::u16string& item, char16_t joint, int n) {
  std::u16string out;
  for (int i = 0; i < n; ++i) out += (i ? std::u16string(1, joint) : u"") + item;
  return out;
}

TEST(TokenParsers, ParsersOverTokens) {
  const std::u16string nine = u"abcdefghi";
  struct Case {
    const char* name;
    Parser parser;
    std::u16string text;
    int32_t used;
    // The text the parser builds, which can differ from the input: the list drops the blank after
    // a comma, and the date "3/4/2010" comes out as year, month and day. It is empty on a refusal.
    std::u16string result;
  } cases[] = {
      {"item: one token", ParseAddressItem, u"Rue", 1, u"Rue"},
      {"item: name and number", ParseAddressItem, u"Rue 12", 2, u"Rue 12"},
      {"item: number and name", ParseAddressItem, u"12 B", 2, u"12 B"},
      {"item: two numbers are two items", ParseAddressItem, u"12 14", 1, u"12"},
      {"item: a mark is one token too", ParseAddressItem, u", x", 1, u","},
      {"item: a mark is not half of a pair", ParseAddressItem, u"- 12", 1, u"-"},
      {"items: a mark after a hyphen", ParseAddressItems, u"a-,", 3, u"a-,"},
      {"items: joined by hyphens", ParseAddressItems, u"12-14-16", 5, u"12-14-16"},
      {"items: a trailing hyphen stays", ParseAddressItems, u"a-", 1, u"a"},
      {"items: within 60 characters", ParseAddressItems, Repeat(nine, u'-', 8), 11, Repeat(nine, u'-', 6)},
      {"list: by the separators", CommaList, u"Rue 12, Paris; FR", 6, u"Rue 12,Paris;FR"},
      {"list: other marks end it", CommaList, u"a, b. c", 3, u"a,b"},
      {"list: below 250 characters", CommaList, Repeat(nine, u',', 30), 49, Repeat(nine, u',', 25)},
      {"web address", ParseWebAddress, u"http://www.example.com/path", 11, u"http://www.example.com/path"},
      {"web address: ftp", ParseWebAddress, u"ftp://files.example", 7, u"ftp://files.example"},
      {"web address: https", ParseWebAddress, u"https://a.b-c", 9, u"https://a.b-c"},
      {"web address: other schemes", ParseWebAddress, u"mailto://x", 0, u""},
      {"web address: one slash", ParseWebAddress, u"http:/x", 0, u""},
      {"web address: nothing after the slashes", ParseWebAddress, u"http://", 0, u""},
      {"home page", ParseHomePage, u"http://a.b", 7, u"http://a.b"},
      {"home page: http only", ParseHomePage, u"https://a.b", 0, u""},
      {"e-mail", ParseEmailAddress, u"@mail.example.org", 6, u"@mail.example.org"},
      {"e-mail: nothing after @", ParseEmailAddress, u"@", 0, u""},
      {"e-mail: no @", ParseEmailAddress, u"mail.example", 0, u""},
      {"clock", ParseClockTime, u"14h30", 3, u"十四點三十分"},
      {"clock: one digit each", ParseClockTime, u"9h5", 3, u"九點五分"},
      {"clock: 24h60", ParseClockTime, u"24h60", 3, u"二十四點六十分"},
      {"clock: hour 25", ParseClockTime, u"25h00", 0, u""},
      {"clock: minutes 61", ParseClockTime, u"14 h 61", 0, u""},
      {"clock: three digits", ParseClockTime, u"014h30", 0, u""},
      {"clock: no minutes", ParseClockTime, u"14h", 0, u""},
      {"date: day first", ParseDate, u"3/4/2010", 5, u"二零一零年四月三日"},
      {"date: two-digit year", ParseDate, u"31/12/99", 5, u"九九年十二月三十一日"},
      {"date: day 32", ParseDate, u"32/1/2000", 0, u""},
      {"date: month 13", ParseDate, u"1/13/2000", 0, u""},
      {"date: five-digit year", ParseDate, u"1/2/20101", 0, u""},
      {"date: one-digit year", ParseDate, u"1/2/3", 0, u""},
      {"compound: hyphen", ParseCompoundWord, u"well-known", 3, u"well-known"},
      {"compound: underscore", ParseCompoundWord, u"snake_case", 3, u"snake_case"},
      {"compound: Chinese words", ParseCompoundWord, u"北京-上海", 3, u"北京-上海"},
      {"compound: a number is no word", ParseCompoundWord, u"a-1", 0, u""},
      {"compound: other marks", ParseCompoundWord, u"a/b", 0, u""},
  };
  for (const Case& c : cases) {
    std::vector<ParseToken> tokens = Tokens(c.text);
    ParseResult result;
    EXPECT_EQ(c.parser(tokens.data(), static_cast<int32_t>(tokens.size()), 0, &result), c.used) << c.name;
    // The count is both returned and stored in the result, and the two have to agree, on a refusal
    // as well.
    EXPECT_EQ(result.used, c.used) << c.name;
    EXPECT_EQ(Text(result.text, result.length), c.result) << c.name;
  }
  // A parser starts where it is asked to, and never reads past the tokens.
  std::vector<ParseToken> tokens = Tokens(u"at 14h30");
  ParseResult result;
  // The text gives four tokens: "at", "14", "h" and "30". Starting at index 1, the clock time
  // takes the last three.
  EXPECT_EQ(ParseClockTime(tokens.data(), 4, 1, &result), 3);
  // The token "30" is still in the vector here, so the 0 shows that the parser goes by the count
  // it is given.
  EXPECT_EQ(ParseClockTime(tokens.data(), 3, 1, &result), 0) << "minutes beyond the count";
  // A start equal to the count leaves no token to read. This start, a negative one, null tokens
  // and a null result are each answered with 0.
  EXPECT_EQ(ParseClockTime(tokens.data(), 4, 4, &result), 0);
  EXPECT_EQ(ParseAddressItem(tokens.data(), 4, -1, &result), 0);
  EXPECT_EQ(ParseEmailAddress(nullptr, 4, 0, &result), 0);
  EXPECT_EQ(ParseAddressItem(tokens.data(), 4, 0, nullptr), 0);
}

}  // namespace
}  // namespace saytone
