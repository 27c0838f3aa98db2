// The lexicon manager: its exports over the built-in lexicons, the
// recogniser's function table, the convert table and file, and the phrase
// combination over scripted lexicons.
#include "speech/lexbank/lex_mgr.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "speech/lexbank/chi_phones.h"
#include "speech/lexbank/lex_handle.h"
#include "tests/speech/lexbank/lex_test_util.h"
#include "tools/testkit/speech/convert_file_writer.h"
#include "tools/harness/scratch_dir.h"

namespace {

using namespace speech::lexbank;
using lextest::W;

// Every TEST_F gets its own manager over the built-in lexicons, so active languages or a convert
// table set in one test cannot reach the next. If creation fails, the assertion in SetUp skips the
// test body, but TearDown still runs and reports a second failure, because destroying null answers
// -7.
class Manager : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ = LexMgr_Create();
    ASSERT_NE(m_, nullptr);
  }
  void TearDown() override { EXPECT_EQ(LexMgr_Destroy(m_, 0), 0); }

  // Two calls with the same arguments: the null buffer asks for the length, then a buffer of just
  // that size is filled and must report the same length. An error comes back as an empty vector,
  // as does a length of 0, so callers can't tell the two apart.
  std::vector<uint16_t> Phrase(const std::string& text, int index = 0, int option = 0) {
    auto w = W(text);
    int32_t n = LexMgr_VsrGetPron(m_, w.data(), index, nullptr, option);
    if (n < 0) return {};
    std::vector<uint16_t> out(n);
    EXPECT_EQ(LexMgr_VsrGetPron(m_, w.data(), index, out.data(), option), n);
    return out;
  }

  LexMgrHandle* m_ = nullptr;
};

// A lexicon with scripted answers: accepts the characters of `legal`; each
// text of `prons` has the listed alternatives (bytes).
struct FakeLexicon {
  // Must stay the first member: Self casts the address of the head straight back to the whole
  // FakeLexicon.
  LexObject head;
  std::u16string legal;
  std::map<std::u16string, std::vector<std::vector<uint8_t>>> prons;
  int16_t language = 2;

  static FakeLexicon* Self(LexObject* l) { return reinterpret_cast<FakeLexicon*>(l); }
  // Copies up to the terminating 0, giving a key that can be looked up in `prons`.
  static std::u16string Text(const BsrWchar* t) {
    std::u16string s;
    for (; *t != 0; ++t) s += static_cast<char16_t>(*t);
    return s;
  }
  // Fills the head's table and returns the head, which is what the manager works with. The lambdas
  // capture nothing, since they must convert to plain function pointers; their state is reached
  // through the LexObject they are passed.
  static LexObject* Make(FakeLexicon* f) {
    // Deletes the whole fake, not just its head, so a fake must be allocated with new and not
    // touched after its manager is destroyed.
    f->head.functions.destroy = [](LexObject* l) {
      delete Self(l);
      return 0;
    };
    // Refusal is -1, not 0.
    f->head.functions.is_legal_char = [](LexObject* l, BsrWchar c) {
      return Self(l)->legal.find(static_cast<char16_t>(c)) != std::u16string::npos ? 1 : -1;
    };
    // The whole text must match a key: with only "x" scripted, "xx" has 0 alternatives.
    f->head.functions.num_pron = [](LexObject* l, const BsrWchar* t, int32_t) {
      auto it = Self(l)->prons.find(Text(t));
      return it == Self(l)->prons.end() ? 0 : static_cast<int32_t>(it->second.size());
    };
    // Returns the number of phone bytes, or -1 for an unknown text or a `k` past the last
    // alternative. Each output may be null on its own, which allows calls that only want the
    // length.
    f->head.functions.get_pron = [](LexObject* l, const BsrWchar* t, int32_t k, uint8_t* p, uint8_t* tn,
                                    uint8_t* s, int32_t) {
      auto it = Self(l)->prons.find(Text(t));
      if (it == Self(l)->prons.end() || k >= static_cast<int32_t>(it->second.size())) return -1;
      const auto& b = it->second[k];
      for (size_t i = 0; i < b.size(); ++i) {
        if (p != nullptr) p[i] = b[i];
        if (tn != nullptr) tn[i] = 0;
      }
      // Segmentation has one entry per character of the text, while phones and tones have one per
      // byte of the pronunciation, hence the different size.
      if (s != nullptr) std::memset(s, 0, Text(t).size());
      return static_cast<int32_t>(b.size());
    };
    // Leaves the text as it is. The copy takes n + 1 units of two bytes so that the terminator
    // goes along; a null `out` only asks for the length.
    f->head.functions.normalise = [](LexObject*, const BsrWchar* t, BsrWchar* out, int32_t) {
      int32_t n = bsr_wcslen(t);
      if (out != nullptr) std::memcpy(out, t, 2 * (n + 1));
      return n;
    };
    f->head.functions.language = nullptr;
    return &f->head;
  }
};

// The second run may only multiply the 3 combinations by 8 / 3 = 2.
TEST(ManagerCombination, RunsOfThreeAndFourStayWithinEight) {
  auto* a = new FakeLexicon();
  a->legal = u"x";
  a->prons[u"x"] = {{1}, {2}, {3}};
  auto* b = new FakeLexicon();
  b->legal = u"y";
  b->prons[u"y"] = {{5}, {6}, {7}, {8}};
  // Argument order sets the lexicon index: `a` is 0 and its bytes stay as they are, `b` is 1 and
  // its bytes come out with 10000 added. Each letter of "xy" is legal in one lexicon only, so the
  // text splits into two runs.
  LexMgrHandle* m = LexMgrCreateWith(FakeLexicon::Make(a), FakeLexicon::Make(b));
  ASSERT_NE(m, nullptr);
  auto text = W("xy");
  // All 3 * 4 = 12 combinations would pass the limit of eight, so two of the second run's four are
  // used: 3 * 2 = 6.
  ASSERT_EQ(LexMgr_VsrGetNumPron(m, text.data(), 0), 6);
  // Each of the 3 alternatives of the first run with the first 2 of the second.
  const std::vector<std::vector<uint16_t>> expected = {{1, 10005}, {1, 10006}, {2, 10005}, {2, 10006},
                                                       {3, 10005}, {3, 10006}};
  // The second run varies fastest. For k = 3, 3 / 2 = 1 picks {2} from the first run and 3 % 2 = 1
  // picks {6} from the second, giving {2, 10006}.
  for (size_t k = 0; k < expected.size(); ++k) {
    uint16_t out[8];
    ASSERT_EQ(LexMgr_VsrGetPron(m, text.data(), static_cast<int32_t>(k), out, 0), 2);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 2), expected[k]) << k;
  }
  // Valid indexes are 0 to 5, so 6 is the first one refused.
  EXPECT_EQ(LexMgr_VsrGetPron(m, text.data(), 6, nullptr, 0), -1);
  EXPECT_EQ(LexMgr_Destroy(m, 0), 0);
}

TEST(ManagerCombination, MissingLexiconRefusesTheManager) {
  auto* a = new FakeLexicon();
  EXPECT_EQ(LexMgrCreateWith(FakeLexicon::Make(a), nullptr), nullptr);
}

TEST_F(Manager, VersionAndLanguages) {
  // A null buffer asks for the size needed. The 91 counts the terminator: the text has 90
  // characters, so the array below fits it exactly.
  EXPECT_EQ(LexMgr_GetVersion(nullptr), 91);
  char version[91];
  EXPECT_EQ(LexMgr_GetVersion(version), 91);
  EXPECT_STREQ(version,
               "SXHD(LexM,LexM-CHT_Bilingual-2011070101-CHT: V2.0, + Multi-Pron / Tone, USA: V1.0,3.5.0.4)");
  int32_t codes[4] = {9, 9, 9, 9};
  // With a capacity of 0 the answer is still the number of languages, not the number of codes
  // written.
  EXPECT_EQ(LexMgr_GetAvailableLanguage(m_, codes, 0), 2);
  EXPECT_EQ(LexMgr_GetAvailableLanguage(m_, codes, 4), 2);
  // The entries started as 9, so the zeros show that the room left after the two codes is cleared.
  EXPECT_EQ(std::vector<int32_t>(codes, codes + 4), (std::vector<int32_t>{1, 4, 0, 0}));
  int16_t language = 0, accent = 0;
  // Takes a lexicon index, not a language code. Index 1 reports language 2 here, although the list
  // above gives its code as 4.
  EXPECT_EQ(LexMgr_GetLanguage(m_, 0, &language, &accent), 0);
  EXPECT_EQ(language, 1);
  EXPECT_EQ(accent, 101);
  EXPECT_EQ(LexMgr_GetLanguage(m_, 1, &language, &accent), 0);
  EXPECT_EQ(language, 2);
  EXPECT_EQ(accent, 201);
  EXPECT_EQ(LexMgr_GetLanguage(m_, 2, &language, &accent), -6);
  // A 0 for either language or accent leaves that half open in these lookups. Language 1 and
  // accent 201 both exist, but in different lexicons, so the pair is not found.
  EXPECT_EQ(LexMgr_GetLexID(m_, 2, 0), 1);
  EXPECT_EQ(LexMgr_GetLexID(m_, 0, 101), 0);
  EXPECT_EQ(LexMgr_GetLexID(m_, 1, 201), -9);
}

TEST_F(Manager, ActiveLanguageCodes) {
  // The first code decides the result: 7 and 0 are refused with -9. An unusable second code is no
  // error and just leaves the second slot at -1, as {32, 99} shows.
  struct Case {
    int32_t first, second, result, first_index, second_index;
  } cases[] = {
      {4, 1, 0, 1, 0},   {31, 0, 0, 1, -1}, {13, 1, 0, 1, 0}, {32, 99, 0, 1, -1},
      {1, 4, 0, 0, 1},   {7, 1, -9, 0, 1},  {0, 4, -9, 0, 1},
  };
  for (const Case& c : cases) {
    // Starting each case from indexes 0 and 1 makes the refused cases meaningful: they must still
    // show 0 and 1, so a failed call changes neither slot.
    ASSERT_EQ(LexMgr_SetActiveLanguage(m_, 1, 4), 0);
    EXPECT_EQ(LexMgr_SetActiveLanguage(m_, c.first, c.second), c.result) << c.first;
    EXPECT_EQ(m_->first_active, c.first_index) << c.first;
    EXPECT_EQ(m_->second_active, c.second_index) << c.first;
  }
}

TEST_F(Manager, CharacterLanguageAndLegality) {
  int16_t language = 0, accent = 0;
  EXPECT_EQ(LexMgr_GetCharLanguage(m_, u'中', &language, &accent), 0);
  EXPECT_EQ(language, 1);
  EXPECT_EQ(LexMgr_GetCharLanguage(m_, u'a', &language, &accent), 0);
  EXPECT_EQ(language, 2);
  // Legal in neither lexicon, so there is no language to report.
  EXPECT_EQ(LexMgr_GetCharLanguage(m_, u'#', &language, &accent), -40);
  // Here 0 means legal, unlike the 1 of a lexicon's own is_legal_char. A character the lexicon
  // refuses gives -40, and an index without a lexicon gives -6.
  EXPECT_EQ(LexMgr_CheckLegalChar(m_, 0, u'中'), 0);
  EXPECT_EQ(LexMgr_CheckLegalChar(m_, 0, u'a'), -40);
  EXPECT_EQ(LexMgr_CheckLegalChar(m_, 1, u'a'), 0);
  EXPECT_EQ(LexMgr_CheckLegalChar(m_, 5, u'a'), -6);
}

TEST(ManagerNull, EveryExportAnswersMinusSeven) {
  auto w = W("abc");
  int16_t s = 0;
  int32_t codes[2];
  uint8_t buf[64];
  EXPECT_EQ(LexMgr_Destroy(nullptr, 0), -7);
  EXPECT_EQ(LexMgr_GetAvailableLanguage(nullptr, codes, 2), -7);
  EXPECT_EQ(LexMgr_VsrGetAvailableLanguage(nullptr, codes, 2), -7);
  EXPECT_EQ(LexMgr_SetActiveLanguage(nullptr, 1, 4), -7);
  EXPECT_EQ(LexMgr_VsrSetActiveLanguage(nullptr, 1, 4), -7);
  EXPECT_EQ(LexMgr_GetCharLanguage(nullptr, u'a', &s, &s), -7);
  EXPECT_EQ(LexMgr_GetLexID(nullptr, 1, 0), -7);
  EXPECT_EQ(LexMgr_GetLanguage(nullptr, 0, &s, &s), -7);
  EXPECT_EQ(LexMgr_CheckLegalChar(nullptr, 0, u'a'), -7);
  EXPECT_EQ(LexMgr_ConvertCommand(nullptr, w.data(), nullptr), -7);
  EXPECT_EQ(LexMgr_LoadConvertFile(nullptr, "x"), -7);
  EXPECT_EQ(LexMgr_ResetConvertTable(nullptr), -7);
  EXPECT_EQ(LexMgr_GetPron(nullptr, 1, w.data(), buf, buf + 20, buf + 40, 0, 0), -7);
  EXPECT_EQ(LexMgr_GetPronString(nullptr, 1, w.data(), nullptr, 0, 0, 0), -7);
  EXPECT_EQ(LexMgr_GetNumMultiPron(nullptr, 1, w.data(), 0), -7);
  EXPECT_EQ(LexMgr_GetMultiPron(nullptr, 1, w.data(), 0, buf, buf, buf, 0), -7);
  EXPECT_EQ(LexMgr_VsrGetNumPron(nullptr, w.data(), 0), -7);
  EXPECT_EQ(LexMgr_VsrGetPron(nullptr, w.data(), 0, nullptr, 0), -7);
  // Returns a pointer, so its answer to a null manager is null rather than -7.
  EXPECT_EQ(LexMgr_VsrGetLexicon(nullptr, 0), nullptr);
}

// Files in one scratch directory need different names, or the later one replaces the earlier. The
// stream is a temporary, closed at the end of its statement, so the file is complete before the
// path is returned.
std::string WriteConvertFile(harness::ScratchDir* dir, const std::vector<std::u16string>& lines, bool mark,
                             const char* name = "LexMgr.ini") {
  std::string path = dir->File(name);
  std::vector<uint8_t> bytes = testkit::WriteConvertFile(lines, mark);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

// The length leaves out the terminator, hence the n + 1 units.
std::string Converted(LexMgrHandle* m, const std::string& text) {
  auto w = W(text);
  int32_t n = LexMgr_ConvertCommand(m, w.data(), nullptr);
  std::vector<BsrWchar> out(n + 1);
  EXPECT_EQ(LexMgr_ConvertCommand(m, w.data(), out.data()), n);
  return lextest::Narrow(out.data());
}

TEST_F(Manager, ConvertFileAndConversion) {
  harness::ScratchDir dir("lexbank_");
  std::string path =
      WriteConvertFile(&dir, {u"  FOO [food]", u"bar\tpub] ", u"foo second", u"lonely", u"\tgo   [went]]"}, true);
  // Three of the five lines count. "foo second" repeats the key FOO, as case is ignored and the
  // first entry wins, and "lonely" has no replacement. Blanks and square brackets around a
  // replacement are dropped.
  EXPECT_EQ(LexMgr_LoadConvertFile(m_, path.c_str()), 3);
  // Separators between words shrink to one space and vanish at the ends: "say foo, go!" loses its
  // comma and exclamation mark. Apostrophe, underscore and backslash belong to words and are kept.
  struct Case {
    const char* text;
    const char* converted;
  } cases[] = {
      {"foo.bar", "food pub"},     {"FOO", "food"},           {"say foo, go!", "say food went"},
      {"lonely", "lonely"},        {"it's o_k", "it's o_k"},   {"a\\b", "a\\b"},
      {"..foo..", "food"},
  };
  for (const Case& c : cases) EXPECT_EQ(Converted(m_, c.text), c.converted) << c.text;
  EXPECT_EQ(LexMgr_ConvertCommand(m_, W("").data(), nullptr), 0);

  // After the reset even the dot of "Foo.Bar" survives, so separators are only tidied while a
  // table is loaded.
  EXPECT_EQ(LexMgr_ResetConvertTable(m_), 0);
  EXPECT_EQ(Converted(m_, "Foo.Bar"), "Foo.Bar");  // no table: unchanged
}

TEST_F(Manager, ConvertFileFailuresClearTheTable) {
  harness::ScratchDir dir("lexbank_");
  std::string good = WriteConvertFile(&dir, {u"foo food"}, true);
  struct Case {
    const char* name;
    std::string path;
  };
  std::string no_mark = WriteConvertFile(&dir, {u"foo x"}, false, "nomark.ini");
  std::string empty = WriteConvertFile(&dir, {}, false, "empty.ini");
  Case cases[] = {{"no mark", no_mark}, {"empty", empty}, {"missing", dir.File("none.ini")}};
  for (const Case& c : cases) {
    // Loading the good file before each bad one gives the failure something to clear. If the old
    // table stayed, "foo" would still become "food".
    ASSERT_EQ(LexMgr_LoadConvertFile(m_, good.c_str()), 1);
    EXPECT_EQ(LexMgr_LoadConvertFile(m_, c.path.c_str()), -16) << c.name;
    EXPECT_EQ(Converted(m_, "foo"), "foo") << c.name;
  }
  EXPECT_EQ(LexMgr_LoadConvertFile(m_, nullptr), -16);
}

TEST_F(Manager, MixedPhraseCarriesTheLexiconIndex) {
  std::vector<uint16_t> p = Phrase("打开 music");
  ASSERT_FALSE(p.empty());
  // Chinese bytes first (index 0), then the English bytes plus 10000.
  size_t i = 0;
  while (i < p.size() && p[i] < kLexIndexScale) ++i;
  EXPECT_EQ(i, 4u);  // two syllables: initial and final each
  // Stops the test before p[i] is read past the end when no English part follows.
  ASSERT_LT(i, p.size());
  EXPECT_EQ(p[i], 10000);  // the English word's leading 0
  // Taking off the 10000 must leave a phone byte from 0 to 40.
  for (; i < p.size(); ++i) {
    EXPECT_GE(p[i], kLexIndexScale);
    EXPECT_LT(p[i], kLexIndexScale + 41);
  }
  // 打 is da3: initial d, final a.
  EXPECT_EQ(p[0], ChiPhoneIndex("d"));
  EXPECT_EQ(p[1], ChiPhoneIndex("a"));
}

TEST_F(Manager, TableAnswersAsTheExports) {
  // The same operations are reachable through the handle's table and through the exports, and both
  // routes must give equal answers.
  const LexMgrFunctions& t = m_->functions;
  auto w = W("call 北京");
  EXPECT_EQ(t.num_pron(m_, w.data(), 0), LexMgr_VsrGetNumPron(m_, w.data(), 0));
  uint16_t a[256], b[256];
  int32_t n = t.get_pron(m_, w.data(), 0, a, 0);
  ASSERT_GT(n, 0);
  ASSERT_EQ(LexMgr_VsrGetPron(m_, w.data(), 0, b, 0), n);
  // The values are 16 bits wide, so n of them take 2 * n bytes.
  EXPECT_EQ(0, std::memcmp(a, b, 2 * n));
  int32_t codes[2];
  EXPECT_EQ(t.get_lexicon_codes(m_, codes, 2), 2);
  EXPECT_EQ(codes[0], 1);
  EXPECT_EQ(codes[1], 4);
  EXPECT_EQ(t.get_lexicon(m_, 1), LexMgr_VsrGetLexicon(m_, 1));
  EXPECT_EQ(t.get_lexicon(m_, 2), nullptr);
  uint8_t phones[64];
  auto hello = W("hello");
  // This entry takes the lexicon itself, not the manager. The 5 is the leading 0 plus the four
  // phones of "hello".
  EXPECT_EQ(t.lexicon_get_pron(t.get_lexicon(m_, 1), hello.data(), 0, phones, nullptr, nullptr, 0), 5);
  EXPECT_EQ(t.set_active_languages(m_, 31, 1), 0);
  EXPECT_EQ(m_->first_active, 1);
  EXPECT_EQ(t.set_word_break(m_, 1), 0);
}

TEST_F(Manager, GetPronWithLexiconIndex) {
  uint8_t phones[128], tones[128], seg[64];
  auto w = W("hello world");
  // Two runs of English with boundary marks before, between and after.
  int32_t n = LexMgr_GetPron(m_, 1, w.data(), phones, tones, seg, 0, 1);
  // Four phones for each word plus three marks. The marks sit at 0, 5 and 10, with phone 0 and
  // tone 255.
  ASSERT_EQ(n, 4 + 4 + 3);
  EXPECT_EQ(phones[0], 0);
  EXPECT_EQ(tones[0], 255);
  EXPECT_EQ(phones[5], 0);
  EXPECT_EQ(phones[10], 0);
  // A word's whole count stands at its first character: 'h' has the opening mark and four phones,
  // the space has the middle mark, 'w' has four phones and the closing mark. 5 + 1 + 5 = 11, the
  // returned length.
  EXPECT_EQ(seg[0], 5);
  EXPECT_EQ(seg[5], 1);
  EXPECT_EQ(seg[6], 5);
  // Without the flag only the phones.
  EXPECT_EQ(LexMgr_GetPron(m_, 1, w.data(), phones, tones, seg, 0, 0), 8);
  // Automatic choice: length of phrase pronunciation 0.
  EXPECT_EQ(LexMgr_GetPron(m_, 65535, w.data(), nullptr, nullptr, nullptr, 0, 0), 10);
  EXPECT_EQ(LexMgr_GetPron(m_, 1, W("").data(), phones, tones, seg, 0, 0), -11);
  EXPECT_EQ(LexMgr_GetPron(m_, 3, w.data(), phones, tones, seg, 0, 0), -6);
  EXPECT_EQ(LexMgr_GetPron(m_, 1, W("###").data(), phones, tones, seg, 0, 0), -11);
  // Normalising lengthens B2B to B TWO B; the segmentation stays within the
  // three characters given.
  std::vector<uint8_t> three(3);
  auto b2b = W("B2B");
  EXPECT_GT(LexMgr_GetPron(m_, 1, b2b.data(), phones, tones, three.data(), 0, 1), 0);
  EXPECT_EQ(three, (std::vector<uint8_t>{1, 1, 3}));  // "B", the space, "TWO" begins
  // One pointer thrice: word test for the Chinese lexicon.
  uint8_t same[64];
  // In this form the answer is a verdict and not a length: 0 for a word of the lexicon, -1
  // otherwise.
  EXPECT_EQ(LexMgr_GetPron(m_, 0, W("银行").data(), same, same, same, 0, 0), 0);
  EXPECT_EQ(LexMgr_GetPron(m_, 0, W("银行银").data(), same, same, same, 0, 0), -1);
}

TEST_F(Manager, PronunciationStrings) {
  // Lexicon 1 joins phones with hyphens, lexicon 0 with spaces. `flag` adds the stress or tone
  // digits, as in OW1 and Ei3, and `silence` puts SIL at both ends.
  struct Case {
    int lexicon;
    const char* text;
    int flag, silence;
    const char* expected;
  } cases[] = {
      {1, "hello", 1, 0, "HH-AX0-L-OW1"},
      {1, "call hello", 0, 0, "K-AO-L-HH-AX-L-OW"},
      {1, "hello", 0, 1, "SIL-HH-AX-L-OW-SIL"},
      {0, "北京", 1, 0, "b Ei3 j iN1"},
      {0, "北京 中国", 0, 0, "b Ei j iN Z oN g uo"},
  };
  for (const Case& c : cases) {
    auto w = W(c.text);
    int32_t n = LexMgr_GetPronString(m_, c.lexicon, w.data(), nullptr, 0, c.flag, c.silence);
    // One byte more than the length, for the terminator; it is cut off again before comparing.
    std::string out(n + 1, '\0');
    ASSERT_EQ(LexMgr_GetPronString(m_, c.lexicon, w.data(), out.data(), 0, c.flag, c.silence), n) << c.text;
    out.resize(n);
    EXPECT_EQ(out, c.expected) << c.text;
  }
  EXPECT_EQ(LexMgr_GetPronString(m_, 1, W("").data(), nullptr, 0, 0, 0), -11);
  // Text with nothing the lexicon can pronounce gives an empty string of length 0, while empty
  // text is an error.
  EXPECT_EQ(LexMgr_GetPronString(m_, 1, W("中").data(), nullptr, 0, 0, 0), 0);
}

TEST(LexbankLibrary, OpensAndResolvesEveryExport) {
  // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here and
  // not in a later call. RTLD_LOCAL keeps its symbols out of the global scope, leaving dlsym on
  // this handle as the way to them.
  void* library = dlopen(LEXBANK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const char* names[] = {"LexMgr_Create", "LexMgr_Destroy", "LexMgr_GetVersion", "LexMgr_GetAvailableLanguage",
                         "LexMgr_VsrGetAvailableLanguage", "LexMgr_SetActiveLanguage",
                         "LexMgr_VsrSetActiveLanguage", "LexMgr_GetCharLanguage", "LexMgr_GetLexID",
                         "LexMgr_GetLanguage", "LexMgr_CheckLegalChar", "LexMgr_ConvertCommand",
                         "LexMgr_LoadConvertFile", "LexMgr_ResetConvertTable", "LexMgr_GetPron",
                         "LexMgr_GetPronString", "LexMgr_GetNumMultiPron", "LexMgr_GetMultiPron",
                         "LexMgr_VsrGetNumPron", "LexMgr_VsrGetPron", "LexMgr_VsrGetLexicon"};
  for (const char* name : names) EXPECT_NE(dlsym(library, name), nullptr) << name;
  // dlsym returns an untyped pointer, so the compiler can't check these signatures; they must be
  // kept in step with the header by hand.
  auto create = reinterpret_cast<LexMgrHandle* (*)()>(dlsym(library, "LexMgr_Create"));
  auto destroy = reinterpret_cast<int32_t (*)(LexMgrHandle*, int32_t)>(dlsym(library, "LexMgr_Destroy"));
  ASSERT_NE(create, nullptr);
  LexMgrHandle* m = create();
  ASSERT_NE(m, nullptr);
  // The head of the handle is the recogniser's table.
  auto w = W("call");
  EXPECT_EQ(m->functions.num_pron(m, w.data(), 0), 1);
  // Destroy has to come before dlclose, since its code lives in the library and is gone once that
  // is unloaded.
  EXPECT_EQ(destroy(m, 0), 0);
  dlclose(library);
}

}  // namespace
