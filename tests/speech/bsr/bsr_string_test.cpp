// The bsr_ string members: compare codes, copies, search, tokenising, trim,
// replace and numbers, each family as a table of cases.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/bsr/bsr_string.h"

namespace {

// Each byte goes through unsigned char, so "\xE9" becomes the unit 0x00E9; a direct cast would
// sign-extend it to 0xFFE9 where char is signed. The closing 0 makes data() a terminated string,
// even for "". In W("x").data() the temporary lives to the end of the full expression, long enough
// for one call. A null text is not accepted.
std::vector<BsrWchar> W(const char* text) {
  std::vector<BsrWchar> out;
  for (const char* p = text; *p != 0; ++p) out.push_back(static_cast<unsigned char>(*p));
  out.push_back(0);
  return out;
}

// Null reads as an empty string. Only the low byte of each unit is kept, so units above 0xFF
// cannot be checked through this helper.
std::string N(const BsrWchar* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

// A null a or b is passed on as a null pointer, not as an empty string.
struct CompareCase {
  const char* name;
  const char* a;
  const char* b;
  int32_t n;  // -1: the unbounded member
  // The code is the 1-based position of the first difference, negative when the first string is
  // the smaller. "abc" against "abd" differ at the third character, hence -3. The terminator takes
  // part: "ab" against "abc" also gives -3.
  int32_t plain;
  // In rows with a bound this is checked through the wide member only; the 8-bit one signs its
  // result differently and has its own test below.
  int32_t folded;
};

TEST(BsrCompare, PositionCodesOfEveryForm) {
  const CompareCase cases[] = {
      {"abc_abd", "abc", "abd", -1, -3, -3},
      {"b_a", "b", "a", -1, 1, 1},
      {"equal", "abc", "abc", -1, 0, 0},
      {"prefix_shorter", "ab", "abc", -1, -3, -3},
      {"prefix_longer", "abc", "ab", -1, 3, 3},
      {"case_only", "ABC", "abc", -1, -1, 0},
      {"bounded_equal", "abcx", "abcy", 3, 0, 0},
      {"bounded_differs", "abcx", "abcy", 4, -4, -4},
      {"bounded_zero", "a", "b", 0, 0, 0},
      {"high_bytes_unsigned", "\xE9", "a", -1, 1, 1},
      {"null_first", nullptr, "a", -1, -1, -1},
      {"null_second", "a", nullptr, -1, 1, 1},
      {"both_null", nullptr, nullptr, -1, 0, 0},
  };
  // One row drives the 8-bit and the wide members, so the two widths are held to the same codes.
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BsrWchar> wa = c.a ? W(c.a) : std::vector<BsrWchar>();
    std::vector<BsrWchar> wb = c.b ? W(c.b) : std::vector<BsrWchar>();
    // The null of the row is passed on explicitly, because data() of an empty vector need not be
    // null.
    const BsrWchar* pa = c.a ? wa.data() : nullptr;
    const BsrWchar* pb = c.b ? wb.data() : nullptr;
    // A negative n picks the unbounded members. A bound of 0 is a real case: nothing is compared
    // and "a" equals "b".
    if (c.n < 0) {
      EXPECT_EQ(bsr_strcmp(c.a, c.b), c.plain);
      EXPECT_EQ(bsr_wcscmp(pa, pb), c.plain);
      EXPECT_EQ(bsr_stricmp(c.a, c.b), c.folded);
      EXPECT_EQ(bsr_wcsicmp(pa, pb), c.folded);
    } else {
      EXPECT_EQ(bsr_strncmp(c.a, c.b, c.n), c.plain);
      EXPECT_EQ(bsr_wcsncmp(pa, pb, c.n), c.plain);
      EXPECT_EQ(bsr_wcsnicmp(pa, pb, c.n), c.folded);
    }
  }
  // The same pointer on both sides must come out equal.
  const char same[] = "x";
  EXPECT_EQ(bsr_strcmp(same, same), 0);
  // The memory compare reports positions as the string members do, and a length of 0 compares
  // equal.
  EXPECT_EQ(bsr_memcmp("abc", "abd", 3), -3);
  EXPECT_EQ(bsr_memcmp("abc", "abd", 0), 0);
}

// This member returns minus the position whichever side is greater: "B" against "a" gives -1,
// while the wide form gives 1 for the same pair. Callers can use it for equality and position, not
// for ordering.
TEST(BsrCompare, EightBitBoundedFoldedReportsEveryMismatchAsSmaller) {
  EXPECT_EQ(bsr_strnicmp("B", "a", 1), -1);
  EXPECT_EQ(bsr_wcsnicmp(W("B").data(), W("a").data(), 1), 1);
  // 'a' and 'b' match once folded, then 'c' against 'd' differs at position 3.
  EXPECT_EQ(bsr_strnicmp("abC", "ABd", 3), -3);
  EXPECT_EQ(bsr_strnicmp("abC", "ABc", 3), 0);
}

TEST(BsrCopy, CopiesClearAndBound) {
  // The old text is there so that a copy which writes nothing shows up.
  char buffer[16] = "zzzzzzz";
  EXPECT_STREQ(bsr_strcpy(buffer, "abc"), "abc");
  // A null source empties the destination instead of leaving the old text.
  bsr_strcpy(buffer, nullptr);
  EXPECT_STREQ(buffer, "");
  // With z in each byte, the fourth one tells whether the bounded copy wrote a terminator.
  std::memset(buffer, 'z', sizeof(buffer));
  bsr_strncpy(buffer, "abcdef", 3);
  EXPECT_EQ(std::string(buffer, 4), "abcz");  // n copied, no terminator added
  // A bound beyond the source stops at its terminator, which is copied; the "abcz" left from
  // before would show otherwise.
  bsr_strncpy(buffer, "ab", 5);
  EXPECT_STREQ(buffer, "ab");
  // A bound of 0 is not a plain no-op: the destination becomes empty.
  bsr_strncpy(buffer, "ab", 0);
  EXPECT_STREQ(buffer, "");
  bsr_strcpy(buffer, "ab");
  bsr_strcat(buffer, "cd");
  EXPECT_STREQ(buffer, "abcd");
  bsr_strcpy(buffer, buffer);  // onto itself: nothing
  EXPECT_STREQ(buffer, "abcd");

  // Index 2 still holding 'z' after a copy of two units shows that the wide form adds no
  // terminator either.
  std::vector<BsrWchar> wide(8, 'z');
  bsr_wcsncpy(wide.data(), W("xyz").data(), 2);
  EXPECT_EQ(wide[0], 'x');
  EXPECT_EQ(wide[2], 'z');
  bsr_wcscpy(wide.data(), W("hi").data());
  bsr_wcscat(wide.data(), W("!").data());
  EXPECT_EQ(N(wide.data()), "hi!");

  // Unlike the bounded copy, the bounded duplicate does terminate its result. The caller owns it
  // and releases it with std::free.
  char* dup = bsr_strndup("abcdef", 3);
  EXPECT_STREQ(dup, "abc");
  std::free(dup);
  // A bound longer than the text gives just the text.
  dup = bsr_strndup("ab", 5);
  EXPECT_STREQ(dup, "ab");
  std::free(dup);
  // A null source gives null, not an empty allocation.
  EXPECT_EQ(bsr_strdup(nullptr), nullptr);
  BsrWchar* wdup = bsr_wcsndup(W("abcdef").data(), 2);
  EXPECT_EQ(N(wdup), "ab");
  std::free(wdup);
}

TEST(BsrMemory, MoveHandlesOverlapOnBothSides) {
  char forward[] = "abcdef";
  // The destination starts inside the source. Copying from the front would overwrite 'c' and 'd'
  // before they were read; the right result puts "abcd" at index 2 and gives "ababcd".
  bsr_memmove(forward + 2, forward, 4);
  EXPECT_STREQ(forward, "ababcd");
  char backward[] = "abcdef";
  // Here the destination lies below the source, so copying from the back would do the damage.
  // "cdef" moves to the front and the old tail "ef" stays.
  bsr_memmove(backward, backward + 2, 4);
  EXPECT_STREQ(backward, "cdefef");
  char fill[4] = "abc";
  bsr_memset(fill, 'x', 2);
  EXPECT_STREQ(fill, "xxc");
  // A length of 0 must leave the bytes alone.
  bsr_memset(fill, 'y', 0);
  EXPECT_STREQ(fill, "xxc");
}

// Matches are written as offsets so that one number serves both the 8-bit and the wide pointers.
struct SearchCase {
  const char* name;
  const char* hay;
  const char* needle;
  int plain;   // offset or -1
  int folded;
};

TEST(BsrSearch, SubstringsAndCharacters) {
  // An empty needle matches at offset 0. In "tail_partial" the hay ends while the needle is still
  // partly matched at the last 'a', which must count as no match.
  const SearchCase cases[] = {
      {"found", "hello world", "wor", 6, 6},
      {"case", "Hello World", "world", -1, 6},
      {"empty_needle", "abc", "", 0, 0},
      {"empty_hay", "", "a", -1, -1},
      {"tail_partial", "abca", "ab_", -1, -1},
      {"at_end", "xxab", "ab", 2, 2},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const char* hit = bsr_strstr(c.hay, c.needle);
    EXPECT_EQ(hit ? hit - c.hay : -1, c.plain);
    hit = bsr_stristr(c.hay, c.needle);
    EXPECT_EQ(hit ? hit - c.hay : -1, c.folded);
    std::vector<BsrWchar> wh = W(c.hay), wn = W(c.needle);
    const BsrWchar* whit = bsr_wcsstr(wh.data(), wn.data());
    EXPECT_EQ(whit ? whit - wh.data() : -1, c.plain);
    whit = bsr_wcsistr(wh.data(), wn.data());
    EXPECT_EQ(whit ? whit - wh.data() : -1, c.folded);
  }
  // A null hay gives null.
  EXPECT_EQ(bsr_strstr(nullptr, "a"), nullptr);
  const char text[] = "abcabc";
  EXPECT_EQ(bsr_strchr(text, 'c'), text + 2);
  EXPECT_EQ(bsr_strrchr(text, 'c'), text + 5);
  // Searching for 0 finds nothing, whereas the standard strchr would return the terminator.
  EXPECT_EQ(bsr_strchr(text, 0), nullptr);
  EXPECT_EQ(bsr_strchr("", 'a'), nullptr);
  EXPECT_EQ(bsr_strrchr(nullptr, 'a'), nullptr);
  // The character arrives as 233 while the stored byte is negative where char is signed, so the
  // match works only if bytes are compared unsigned.
  const char high[] = "a\xE9";
  EXPECT_EQ(bsr_strchr(high, 0xE9), high + 1);
}

TEST(BsrCase, FoldsOnlyAsciiLetters) {
  // '[' follows 'Z' and '@' precedes 'A' in ASCII, so both catch a range check that is off by one;
  // 0xE9 stands for letters outside ASCII.
  char text[] = "aZ\xE9[@";
  bsr_strupr(text);
  EXPECT_STREQ(text, "AZ\xE9[@");
  bsr_strlwr(text);
  EXPECT_STREQ(text, "az\xE9[@");
  EXPECT_EQ(bsr_towupper(0xE9), 0xE9);
  EXPECT_EQ(bsr_towlower('Q'), 'q');
  // 0xFF41 is the fullwidth 'a', which must keep its value.
  std::vector<BsrWchar> wide = {'a', 0xFF41, 'B', 0};
  bsr_wcsupr(wide.data());
  EXPECT_EQ(wide[0], 'A');
  EXPECT_EQ(wide[1], 0xFF41);
}

TEST(BsrTokens, TokenizerKeepsTheCallersPosition) {
  char text[] = "  a,b";
  int32_t position = 0;
  // Two blanks are skipped, the token starts at index 2, the comma at index 3 becomes its
  // terminator, and the position moves to 4.
  char* token = bsr_strtok(text, &position, " ,");
  ASSERT_NE(token, nullptr);
  EXPECT_STREQ(token, "a");
  EXPECT_EQ(position, 4);
  token = bsr_strtok(text, &position, " ,");
  ASSERT_NE(token, nullptr);
  EXPECT_STREQ(token, "b");
  // At the end of the text the position rests on the terminator, index 5, so the next call finds
  // nothing more.
  EXPECT_EQ(position, 5);
  EXPECT_EQ(bsr_strtok(text, &position, " ,"), nullptr);

  // Leading, doubled and trailing delimiters give no empty tokens, and each character of the set
  // delimits on its own.
  char split[] = ",x,,yy, z,";
  char* tokens[8];
  ASSERT_EQ(bsr_strsplit(split, ", ", tokens), 3);
  EXPECT_STREQ(tokens[0], "x");
  EXPECT_STREQ(tokens[1], "yy");
  EXPECT_STREQ(tokens[2], "z");
  // Without an array for the tokens the count is 0.
  EXPECT_EQ(bsr_strsplit(split, ",", nullptr), 0);

  std::vector<BsrWchar> wide = W("p q");
  std::vector<BsrWchar> blank = W(" ");
  BsrWchar* wtokens[4];
  ASSERT_EQ(bsr_wcssplit(wide.data(), blank.data(), wtokens), 2);
  EXPECT_EQ(N(wtokens[1]), "q");
}

TEST(BsrTokens, StatefulWideTokenizer) {
  std::vector<BsrWchar> text = {' ', 'a', 'b', 0x4E2C /* low byte ',' */, ',', 'c', ' ', 0};
  // The record starts zeroed; it carries the place in the text between calls.
  UnstrtokState state{};
  BsrWchar* token = unstrtok(&state, text.data(), " ,");
  ASSERT_NE(token, nullptr);
  // A unit with a high byte is never a delimiter.
  EXPECT_EQ(token - text.data(), 1);
  // Token index 2 is text index 3. The real comma at text index 4 was overwritten with the
  // terminator, seen as token[3].
  EXPECT_EQ(token[2], 0x4E2C);
  EXPECT_EQ(token[3], 0);
  // A null text continues where the last call stopped.
  token = unstrtok(&state, nullptr, " ,");
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(N(token), "c");
  EXPECT_EQ(unstrtok(&state, nullptr, " ,"), nullptr);
  // Asking again after the end still gives null.
  EXPECT_EQ(unstrtok(&state, nullptr, " ,"), nullptr);

  // A new text restarts a record that had reached its end, and an empty delimiter set returns the
  // whole text as one token.
  std::vector<BsrWchar> whole = W("a b");
  token = unstrtok(&state, whole.data(), "");
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(N(token), "a b");
}

TEST(BsrTrimReplace, TrimAndReplaceCases) {
  struct TrimCase {
    const char* in;
    const char* set;
    const char* out;
  } trims[] = {{"  ab c  ", " ", "ab c"}, {"  ", " ", ""}, {"", " ", ""}, {"xaxx", "x", "a"}};
  for (const TrimCase& c : trims) {
    SCOPED_TRACE(c.in);
    // Trimming works in place, so each case needs a writable copy; the return value is the new
    // length.
    std::string buffer = c.in;
    EXPECT_EQ(bsr_strtrim(buffer.data(), c.set), static_cast<int32_t>(std::strlen(c.out)));
    EXPECT_STREQ(buffer.c_str(), c.out);
    std::vector<BsrWchar> wide = W(c.in);
    EXPECT_EQ(bsr_wcstrim(wide.data(), W(c.set).data()), static_cast<int32_t>(std::strlen(c.out)));
    EXPECT_EQ(N(wide.data()), c.out);
  }
  // Matches are taken from left to right without overlap, so "aaaa" with "aa" to "b" gives "bb".
  // Inserted text is not searched again: "aaa" with "a" to "bb" ends at six characters.
  struct RepCase {
    const char* in;
    const char* pattern;
    const char* replacement;
    const char* out;  // null: nothing applies, 0 returned
  } reps[] = {{"aaa", "a", "bb", "bbbbbb"},
              {"abcabc", "bc", "", "aa"},
              {"aaaa", "aa", "b", "bb"},
              {"xyz", "q", "r", nullptr},
              {"", "a", "b", nullptr},
              {"abc", "", "b", nullptr},
              {"abc", "a", nullptr, nullptr}};
  for (const RepCase& c : reps) {
    SCOPED_TRACE(c.in);
    const int32_t expected = c.out ? static_cast<int32_t>(std::strlen(c.out)) : 0;
    // A null output only measures, and the length must agree with the writing call below.
    EXPECT_EQ(bsr_strrep(c.in, c.pattern, c.replacement, nullptr), expected);
    char out[32] = "";
    EXPECT_EQ(bsr_strrep(c.in, c.pattern, c.replacement, out), expected);
    // The wide form runs only for rows with a result; W would dereference the null replacement of
    // the last row.
    if (c.out) {
      EXPECT_STREQ(out, c.out);
      std::vector<BsrWchar> wout(32, 0);
      EXPECT_EQ(bsr_wcsrep(W(c.in).data(), W(c.pattern).data(), W(c.replacement).data(), wout.data()),
                expected);
      EXPECT_EQ(N(wout.data()), c.out);
    }
  }
}

TEST(BsrNumbers, FormatAndParse) {
  // Radixes 2 to 36 are accepted; 0, 1 and 37 give an empty text. INT_MIN is listed because its
  // magnitude, 2147483648, does not fit a positive int32_t.
  struct ItoaCase {
    int32_t value;
    int radix;
    const char* text;
  } cases[] = {{-255, 16, "-ff"}, {0, 10, "0"},          {255, 0, ""},
               {7, 1, ""},        {7, 37, ""},           {35, 36, "z"},
               {INT_MIN, 10, "-2147483648"}, {INT_MIN, 2, "-10000000000000000000000000000000"},
               {INT_MAX, 16, "7fffffff"}};
  for (const ItoaCase& c : cases) {
    SCOPED_TRACE(c.text);
    // INT_MIN in base 2 needs 34 bytes: the sign, 32 digits and the terminator. "junk" shows
    // whether a refused radix really clears the buffer.
    char out[40] = "junk";
    EXPECT_STREQ(bsr_itoa(c.value, out, c.radix), c.text);
    BsrWchar wout[40] = {'j', 0};
    EXPECT_EQ(N(bsr_itow(c.value, wout, c.radix)), c.text);
  }
  // Two parsers with different rules: the atoi pair takes digits with an optional minus at the
  // very start, so "+5" and " 5" give 0. The wtol form also skips leading whitespace and accepts a
  // plus. Both stop at the first character that is no digit.
  struct AtoiCase {
    const char* text;
    int32_t atoi_value;
    int32_t wtol_value;
  } parses[] = {{"+5", 0, 5},  {" 5", 0, 5},     {" +5", 0, 5}, {"-42x", -42, -42},
                {"x1", 0, 0},  {"\t\n-7", 0, -7}, {"", 0, 0},   {"-", 0, 0}};
  for (const AtoiCase& c : parses) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bsr_atoi(c.text), c.atoi_value);
    EXPECT_EQ(bsr_wtoi(W(c.text).data()), c.atoi_value);
    EXPECT_EQ(bsr_wtol(W(c.text).data()), c.wtol_value);
  }
  EXPECT_EQ(bsr_atoi(nullptr), 0);
  // A unit whose low byte is a blank counts as whitespace.
  const BsrWchar odd_space[] = {0x0120, '9', 0};
  EXPECT_EQ(bsr_wtol(odd_space), 9);
}

TEST(BsrNumbers, BinarySearch) {
  // The values must ascend for the search to work.
  const int32_t values[] = {-5, 0, 3, 9, 200};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(AsrUtil_BSearchINT(values, 5, values[i]), i);
  // 4 would sit between 3 and 9; a miss gives -1, not an insertion point.
  EXPECT_EQ(AsrUtil_BSearchINT(values, 5, 4), -1);
  EXPECT_EQ(AsrUtil_BSearchINT(values, 0, -5), -1);
  // A null array is a miss even with a count above 0.
  EXPECT_EQ(AsrUtil_BSearchINT(nullptr, 3, 0), -1);
}

}  // namespace
