/*
 * Exercises a UTF-8 string class through tables of inputs and expected results. Lengths are
 * checked both in bytes and in characters, because they differ as soon as a character is not
 * ASCII. Comparing a text pointer with kVornStringEmptyText shows that an empty string uses the
 * shared constant and holds no heap buffer. The fixture compares heap use with its baseline after
 * a test, so a buffer leaked by an operation fails the test that ran it. A last fixture shrinks
 * the budget to show what refused allocations leave behind.
 */
#include "support/libutils/vorn_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libqeld/memory/memory_manager.h"
#include "platform/android/log_capture.h"
#include "support/libcollection/dyn_array.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libutils {
namespace {

using String = VornString<>;
using Iterator = String::Iterator;
using StringArray = libcollection::DynArray<String>;
using libqeld::memory::testing::MemoryManagerFixture;
using platform::android::LogCapture;

// Built from pointer and length, so a wrong byte length shows up in the comparison and not just
// wrong content.
std::string Text(const String& s) { return std::string(s.GetText(), s.GetByteLength()); }

// Every string a test makes must be gone, and its storage back, at the end.
class VornStringTest : public MemoryManagerFixture {
 protected:
  explicit VornStringTest(uint32_t megabytes = kDefaultMegabytes) : MemoryManagerFixture(megabytes) {}

  void TearDown() override {
    // The test body's strings are destroyed by now, so anything above the baseline is a leak. The
    // check needs the manager, hence its place before the base TearDown.
    EXPECT_EQ(BaselineHeapUse(), manager()->GetHeapUse());
    MemoryManagerFixture::TearDown();
  }
};

// Iterator at the given character index of `s`.
Iterator At(const String& s, uint32_t index) {
  Iterator it = s.Begin();
  // Steps by character because widths vary: index 2 in "h\xC3\xA9llo" is byte 3. Next stays put at
  // the end, so an index that is too large gives End().
  for (uint32_t i = 0; i < index; ++i) it.Next();
  return it;
}

TEST_F(VornStringTest, ConstructionCountsBytesAndCharacters) {
  struct Row {
    const char* text;
    uint32_t bytes;
    uint32_t characters;
  } rows[] = {
      {"abc\xC3\xA9", 5, 4},         // three ASCII letters and U+00E9
      {"\xE2\x82\xAC", 3, 1},        // U+20AC
      {"a\xD0\x81\xE4\xB8\xAD", 6, 3},
      {"", 0, 0},
      {nullptr, 0, 0},
  };
  for (const Row& row : rows) {
    String s(row.text);
    EXPECT_EQ(row.bytes, s.GetByteLength()) << (row.text ? row.text : "null");
    EXPECT_EQ(row.characters, s.GetCharacterCount()) << (row.text ? row.text : "null");
    // The terminator follows the counted bytes, for empty strings as well.
    EXPECT_EQ('\0', s.GetText()[s.GetByteLength()]);
    if (row.bytes == 0) {
      EXPECT_EQ(kVornStringEmptyText, s.GetText());
      EXPECT_TRUE(s.IsEmpty());
    } else {
      EXPECT_EQ(std::string(row.text), s.GetText());
      // The content matches but the address differs: the string keeps its own copy.
      EXPECT_NE(row.text, s.GetText());
      EXPECT_GT(manager()->GetHeapUse(), BaselineHeapUse());
    }
  }
}

TEST_F(VornStringTest, AssignReplacesTheTextAndCopiesAreIndependent) {
  String s("first");
  EXPECT_TRUE(s.Assign("second text"));
  EXPECT_EQ("second text", Text(s));
  EXPECT_TRUE(s.Assign("abcdef", 3));
  EXPECT_EQ("abc", Text(s));
  // A part of its own text.
  EXPECT_TRUE(s.Assign(s.GetText() + 1, 2));
  // Taking 2 bytes from offset 1 of "abc" reads the very buffer being replaced, so the old text
  // must survive until the copy is done.
  EXPECT_EQ("bc", Text(s));
  // A null source counts as empty whatever length comes with it, and the call still succeeds.
  EXPECT_TRUE(s.Assign(nullptr, 5));
  EXPECT_EQ(kVornStringEmptyText, s.GetText());

  String a("\xC3\xA9t\xC3\xA9");
  String b(a);
  String c;
  c = a;
  // Clearing the source before looking at b and c would expose a buffer shared between them.
  a.Clear();
  EXPECT_EQ("\xC3\xA9t\xC3\xA9", Text(b));
  EXPECT_EQ(3u, b.GetCharacterCount());
  EXPECT_EQ(0, b.Compare(c));
  String d(std::move(b));
  // The moved-from string must be left empty and usable; its text and character count went to d.
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(3u, d.GetCharacterCount());
}

TEST_F(VornStringTest, AttachTakesTheBuffer) {
  // The string will free this buffer through the manager, so it has to come from there. Six bytes
  // hold five of text and the terminator.
  char* text = static_cast<char*>(manager()->Alloc(6));
  std::memcpy(text, "\xC3\xA9t\xC3\xA9", 6);
  String s("old");
  // The buffer of "old" is released here; TearDown would notice if it were not.
  s.Attach(text);
  // The same address means nothing was copied. Both counts have to be worked out from the text, as
  // Attach is given no length.
  EXPECT_EQ(text, s.GetText());
  EXPECT_EQ(5u, s.GetByteLength());
  EXPECT_EQ(3u, s.GetCharacterCount());

  // An empty heap text is given back: the string uses the shared empty text.
  char* empty = static_cast<char*>(manager()->Alloc(1));
  empty[0] = '\0';
  s.Attach(empty);
  EXPECT_EQ(kVornStringEmptyText, s.GetText());
  s.Attach(nullptr);
  EXPECT_TRUE(s.IsEmpty());
}

TEST_F(VornStringTest, CompareOrdersByCodePointThenLength) {
  // The result is the difference of the first code points that differ, and if none do, the
  // difference in character counts. "b" against "abc" gives 1 from 'b' - 'a' although it is
  // shorter, while "" against "abc" gives -3. Comparing code points makes U+00E9 against 'z' come
  // out positive, 233 - 122 = 111.
  struct Row {
    const char* a;
    const char* b;
    int32_t expected;
  } rows[] = {
      {"abc", "abf", 'c' - 'f'},
      {"ab", "abc", -1},
      {"abc", "ab", 1},
      {"", "", 0},
      {"", "abc", -3},
      {"xy", "", 2},
      {"abc", "abc", 0},
      {"b", "abc", 1},
      {"\xC3\xA9", "z", 0xE9 - 'z'},
      {"\xEF\xBF\xBF", "a", 0xFFFF - 'a'},
      {"a\xE4\xB8\xAD", "a\xE4\xB8\xAE", -1},
  };
  for (const Row& row : rows) {
    String a(row.a);
    String b(row.b);
    EXPECT_EQ(row.expected, a.Compare(b)) << row.a << " vs " << row.b;
  }
}

TEST_F(VornStringTest, IteratorWalksCodePoints) {
  String s("a\xC3\xA9\xE2\x82\xAC");
  Iterator it = s.Begin();
  uint32_t length = 0;
  // The optional argument receives the width of the character in bytes.
  EXPECT_EQ('a', it.GetCharacter(&length));
  EXPECT_EQ(1u, length);
  it.Next();
  EXPECT_EQ(0xE9u, it.GetCharacter(&length));
  EXPECT_EQ(2u, length);
  it.Next();
  EXPECT_EQ(0x20ACu, it.GetCharacter(&length));
  EXPECT_EQ(3u, length);
  // The byte position is 1 + 2 for the two characters passed, while the character index is 2.
  EXPECT_EQ(3u, it.GetBytePosition());
  EXPECT_EQ(2u, it.GetCharacterIndex());
  it.Next();
  // Zero stands for no character, which is how a loop recognises the end.
  EXPECT_EQ(0u, it.GetCharacter());
  EXPECT_EQ(s.End(), it);
  it.Next();  // stays at the end
  EXPECT_EQ(s.End(), it);

  Iterator euro = s.Begin().FindCharacter(0x20AC);
  EXPECT_EQ(3u, euro.GetBytePosition());
  EXPECT_EQ(2u, euro.GetCharacterIndex());
  EXPECT_TRUE(s.Begin().FindCharacter('z').IsNull());
  // The search runs forward from the iterator, and 'a' lies before it.
  EXPECT_TRUE(euro.FindCharacter('a').IsNull());
  EXPECT_TRUE(Iterator().IsNull());
  // A null iterator may still be read and answers as if at the end.
  EXPECT_EQ(0u, Iterator().GetCharacter());
}

TEST_F(VornStringTest, IterationStopsAtACutSequence) {
  // The last sequence lacks its final byte: it is not a character.
  String s("ab\xE2\x82");
  // All stored bytes count towards the length, but the two bytes of the cut sequence add no
  // character.
  EXPECT_EQ(4u, s.GetByteLength());
  EXPECT_EQ(2u, s.GetCharacterCount());
  Iterator it = At(s, 2);
  // Reading gives 0 here with two bytes still ahead, so a zero character does not prove that the
  // byte length was reached.
  EXPECT_EQ(0u, it.GetCharacter());
}

TEST_F(VornStringTest, FindRows) {
  struct Row {
    const char* text;
    const char* pattern;
    uint32_t start_index;  // character index of the start
    bool found;
    uint32_t byte_position;
    uint32_t character_index;
  } rows[] = {
      {"xyabab", "ab", 0, true, 2, 2},
      {"xyabab", "ab", 3, true, 4, 4},
      {"xyabab", "ab", 5, false, 0, 0},  // fewer characters left than the pattern
      {"xyabab", "ba", 0, true, 3, 3},
      {"xyabab", "abc", 0, false, 0, 0},
      {"xyabab", "zz", 0, false, 0, 0},
      {"xyabab", "", 0, false, 0, 0},
      {"xyabab", "xyabab", 0, true, 0, 0},
      {"xyabab", "xyababx", 0, false, 0, 0},
      {"", "a", 0, false, 0, 0},
      {"\xC3\xA9\xE2\x82\xAC\xC3\xA9\xE2\x82\xAC", "\xE2\x82\xAC", 0, true, 2, 1},
      {"\xC3\xA9\xE2\x82\xAC\xC3\xA9\xE2\x82\xAC", "\xE2\x82\xAC", 2, true, 7, 3},
  };
  for (const Row& row : rows) {
    String text(row.text);
    String pattern(row.pattern);
    // Positions are counted from the beginning of the text, not from the start iterator. In the
    // last row the search starts at character 2, which is byte 5, and finds the euro sign at byte
    // 7, character 3.
    Iterator it = text.Find(pattern, At(text, row.start_index));
    ASSERT_EQ(!row.found, it.IsNull()) << row.text << " / " << row.pattern;
    // A null iterator has no position to compare; the zeros in the rows without a match are
    // placeholders.
    if (row.found) {
      EXPECT_EQ(row.byte_position, it.GetBytePosition()) << row.text << " / " << row.pattern;
      EXPECT_EQ(row.character_index, it.GetCharacterIndex()) << row.text << " / " << row.pattern;
      EXPECT_EQ(&text, it.GetString());
    }
  }
  // A start at the end, or one of another string, finds nothing.
  String text("abab");
  String other("abab");
  EXPECT_TRUE(text.Find(String("b"), text.End()).IsNull());
  // The text is equal but the object is not: a start iterator counts only for the string it came
  // from.
  EXPECT_TRUE(text.Find(String("b"), other.Begin()).IsNull());
}

TEST_F(VornStringTest, ReplaceRows) {
  // Matches are taken from the left and do not overlap, so "aaa" without "aa" leaves one 'a'.
  // Inserted text is not searched again: "abab" with "ab" turned into "abab" stops at "abababab".
  // An empty pattern changes nothing.
  struct Row {
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
    uint32_t characters;
  } rows[] = {
      {"aaaa", "aa", "b", "bb", 2},
      {"aaa", "aa", "", "a", 1},
      {"aa", "aa", "", "", 0},
      {"abc", "x", "y", "abc", 3},
      {"abc", "", "y", "abc", 3},
      {"a,b,c", ",", ";;", "a;;b;;c", 7},
      {"abab", "ab", "abab", "abababab", 8},
      {"\xC3\xA9x\xC3\xA9", "\xC3\xA9", "e", "exe", 3},
      {"stra\xC3\x9F" "e", "\xC3\x9F", "ss", "strasse", 7},
      {"", "a", "b", "", 0},
  };
  for (const Row& row : rows) {
    String s(row.text);
    s.Replace(row.from, row.to);
    EXPECT_EQ(row.expected, Text(s)) << row.text << ": " << row.from << " -> " << row.to;
    EXPECT_EQ(row.characters, s.GetCharacterCount()) << row.text;
  }
  String s("one two");
  // The result must be complete before the old text is released: the 3 characters of "one" give
  // way to all 7 of "one two", followed by " two".
  s.Replace(String("one"), s);  // the replacement may be the string itself
  EXPECT_EQ("one two two", Text(s));
}

TEST_F(VornStringTest, SubstringRows) {
  String text("h\xC3\xA9llo");  // h é l l o
  // `from` is part of the result, and `to` only when inclusive is set: 0 to 2 gives two characters
  // or three. An inclusive `to` at the end adds nothing, as there is no character there.
  struct Row {
    uint32_t from;
    uint32_t to;
    bool inclusive;
    const char* expected;
  } rows[] = {
      {1, 1, false, ""},
      {1, 1, true, "\xC3\xA9"},
      {0, 2, false, "h\xC3\xA9"},
      {0, 2, true, "h\xC3\xA9l"},
      {1, 5, false, "\xC3\xA9llo"},  // `to` at the end
      {2, 5, true, "llo"},
      {5, 5, true, ""},              // `from` at the end
      {3, 1, true, ""},              // `to` before `from`
  };
  for (const Row& row : rows) {
    String part;
    part.Substring(text, At(text, row.from), At(text, row.to), row.inclusive);
    EXPECT_EQ(row.expected, Text(part)) << row.from << ".." << row.to << " " << row.inclusive;
  }
  String part;
  // A null iterator as the end gives an empty string, not the rest of the text.
  part.Substring(text, At(text, 1), Iterator(), false);
  EXPECT_TRUE(part.IsEmpty());
  // A part of itself.
  text.Substring(text, At(text, 1), At(text, 3), false);
  // Characters 1 and 2 of the former text, 3 bytes in all, read while the same string is being
  // rewritten.
  EXPECT_EQ("\xC3\xA9l", Text(text));
  EXPECT_EQ(2u, text.GetCharacterCount());
}

TEST_F(VornStringTest, ToCaseFoldedRows) {
  // Folding lowers case, drops accents, and maps full-width forms and Arabic-Indic digits to
  // ASCII. The sharp s becomes a single 's', so "Stra\xC3\x9F" "e" turns into "strase" and not
  // "strasse". Characters without a mapping pass through.
  struct Row {
    const char* text;
    const char* expected;
  } rows[] = {
      {"A\xC3\x80\xC3\x89\xC3\xA9", "aaee"},                          // A À É é
      {"Stra\xC3\x9F" "e", "strase"},                                 // ß
      {"\xC4\xB0stanbul", "istanbul"},                                // İ
      {"\xCE\x91\xCE\x86\xCE\xB8", "\xCE\xB1\xCE\xB1\xCE\xB8"},       // Α Ά θ
      {"\xD0\x81\xD1\x91\xD0\x99", "\xD0\xB5\xD0\xB5\xD0\xB9"},       // Ё ё Й
      {"\xEF\xBC\xA1\xEF\xBD\x82\xEF\xBC\x91", "ab1"},                // Ａ ｂ １
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},       // 中文
      {"\xD9\xA2\xD9\xA0", "20"},                                     // ٢٠
      {"", ""},
  };
  for (const Row& row : rows) {
    String source(row.text);
    String folded;
    folded.ToCaseFolded(source);
    EXPECT_EQ(row.expected, Text(folded)) << row.text;
    // Counted afresh from the expected text, because folding changes byte widths: the 8 bytes of
    // the first row shrink to 4 while the characters stay 4.
    EXPECT_EQ(String(row.expected).GetCharacterCount(), folded.GetCharacterCount()) << row.text;
  }
  String s("\xC3\x89T\xC3\x89");
  // Source and destination are one object, so the source text has to last until folding ends.
  s.ToCaseFolded(s);
  EXPECT_EQ("ete", Text(s));
}

TEST_F(VornStringTest, ConcatenateAddsLengthsAndCounts) {
  String a("ab");
  String b("\xC3\xA9");
  String both;
  both.Concatenate(a, b);
  EXPECT_EQ("ab\xC3\xA9", Text(both));
  // 2 + 2 bytes but 2 + 1 characters: the two totals are separate sums.
  EXPECT_EQ(4u, both.GetByteLength());
  EXPECT_EQ(3u, both.GetCharacterCount());

  String empty;
  both.Concatenate(empty, empty);
  // The former result is dropped, and two empty operands need no buffer.
  EXPECT_EQ(kVornStringEmptyText, both.GetText());
  both.Concatenate(empty, b);
  EXPECT_EQ("\xC3\xA9", Text(both));
  // Both operands are also the destination, so neither may be cleared before it has been read
  // twice.
  both.Concatenate(both, both);
  EXPECT_EQ("\xC3\xA9\xC3\xA9", Text(both));
  EXPECT_EQ(2u, both.GetCharacterCount());
}

TEST_F(VornStringTest, FormatCutsAt4095Bytes) {
  String s;
  EXPECT_TRUE(s.Format("%s/qeld_messages.log", "/data/qeld"));
  EXPECT_EQ("/data/qeld/qeld_messages.log", Text(s));
  EXPECT_TRUE(s.Format("%d-%u", -5, 7u));
  EXPECT_EQ("-5-7", Text(s));

  std::string long_text(5000, 'x');
  EXPECT_TRUE(s.Format("%s", long_text.c_str()));
  // Of 5,000 bytes, 4,095 are kept and the call still returns true, so the return value does not
  // tell a caller that text was cut.
  EXPECT_EQ(4095u, s.GetByteLength());
  EXPECT_EQ(4095u, s.GetCharacterCount());
  EXPECT_EQ(long_text.substr(0, 4095), Text(s));

  EXPECT_TRUE(s.Format("%s", ""));
  // An empty result gives up the long buffer and goes back to the shared text.
  EXPECT_EQ(kVornStringEmptyText, s.GetText());
}

TEST_F(VornStringTest, SplitStringRows) {
  // Empty pieces are dropped: ",a,,b," yields two pieces and "," none. A separator of several
  // bytes matches as a whole, and an empty one leaves the text in one piece.
  struct Row {
    const char* text;
    const char* separator;
    std::vector<std::string> pieces;
  } rows[] = {
      {"ESP,GIB", ",", {"ESP", "GIB"}},
      {"PRT", ",", {"PRT"}},
      {"", ",", {}},
      {",a,,b,", ",", {"a", "b"}},
      {",", ",", {}},
      {"a::b::", "::", {"a", "b"}},
      {"x\xC3\xA9y\xC3\xA9", "\xC3\xA9", {"x", "y"}},
      {"png jpg", "", {"png jpg"}},
  };
  for (const Row& row : rows) {
    StringArray out(10, 10);
    String text(row.text);
    uint32_t count = SplitString(text, row.separator, &out);
    // Stops on a wrong count, before the loop indexes row.pieces beyond its size.
    ASSERT_EQ(row.pieces.size(), count) << row.text;
    for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(row.pieces[i], Text(out[i])) << row.text;
  }
  // The count is that of the whole array, pieces appended after what it held.
  StringArray out(10, 10);
  out.Add(String("first"));
  // One string already held plus two pieces gives 3, so the new pieces start at index 1.
  EXPECT_EQ(3u, SplitString(String("a b"), " ", &out));
  EXPECT_EQ("b", Text(out[2]));
}

class VornStringSmallBudgetTest : public VornStringTest {
 protected:
  // 1 MB: a general heap of 314,572 bytes.
  VornStringSmallBudgetTest() : VornStringTest(1) {}
};

TEST_F(VornStringSmallBudgetTest, RefusedStorageLeavesTheStringEmpty) {
  std::string big(200000, 'a');
  // This buffer takes 200,001 bytes of the 314,572, so a second one of that size no longer fits
  // while it lives.
  String a(big.c_str());
  ASSERT_EQ(200000u, a.GetByteLength());

  LogCapture capture;
  String b("old text");
  EXPECT_FALSE(b.Assign(std::string(400000, 'b').c_str()));
  // A failed Assign does not keep the former text.
  EXPECT_EQ(kVornStringEmptyText, b.GetText());
  EXPECT_EQ(0u, b.GetCharacterCount());
  EXPECT_NE(std::string::npos, capture.Texts().find("kErrNoMemory"));

  String copy(a);
  // A copy constructor has no return value, so an unexpectedly empty copy is the sign of the
  // refusal.
  EXPECT_TRUE(copy.IsEmpty());

  String both("old");
  both.Concatenate(a, a);
  EXPECT_TRUE(both.IsEmpty());

  String folded("old");
  folded.ToCaseFolded(a);  // needs 3 x 200,000 + 1 bytes
  EXPECT_TRUE(folded.IsEmpty());

  // Doubling needs about 400,000 bytes. The refusal costs the string its own text, so this comes
  // last, after the steps that need `a` full.
  a.Replace("a", "aa");
  EXPECT_TRUE(a.IsEmpty());
}

}  // namespace
}  // namespace libutils
