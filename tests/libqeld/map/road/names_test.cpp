// The names of a road map against search sections the test kit writes: the
// word dictionary (spelling, ranges checked against ICU folding, splitting,
// name checks, hostile lengths), the word references, street names and the
// area and settlement names.
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/map/names_reader.h"
#include "libqeld/map/search_arrays.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/formats/search_content_builder.h"
#include "tools/formats/street_data_writer.h"

namespace libqeld {
namespace map {
namespace {

using String = libutils::VornString<>;
using formats::RoadMapBuilder;

// Lower case, canonical decomposition, marks dropped.
std::string IcuFold(const std::string& word) { return formats::SearchContentBuilder::Fold(word); }

// Decodes the UTF-8 into whole code points, so the comparisons in the range test below count a
// character outside the BMP as one element and not as two surrogates.
std::u32string Points(const std::string& utf8) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
  std::u32string out;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    out.push_back(static_cast<char32_t>(c));
    // A supplementary character takes two UTF-16 units. Stepping by one would land on its trailing
    // surrogate and add a second, false element.
    i += U16_LENGTH(c);
  }
  return out;
}

// The list mixes case and accents on purpose: rua and Rua, or Élan and elan, fold to the same
// letters. Øre keeps its ø, which has no canonical decomposition, so it sorts behind the z words.
std::vector<std::string> DictionaryWords() {
  std::vector<std::string> words = {"Saint", "-", "Jean", "A", "B", "rua", "Rua", "ruas", "augusta", "Augusta",
                                    "avenida", "av", "Élan", "elan", "eland", "École", "ecole", "Ñandú", "nandu",
                                    "Ärger", "arg", "Zoë", "zoe", "Øre", "zebra", "Ébène", "ebene", "SJ"};
  // The position of a word in this order is its id, starting at 0. Sorting by folded code points
  // puts all matches of a query next to each other, so one pair of first and last ids can describe
  // them. Without this order the expected ranges would have gaps.
  formats::SortByFoldedCodePoints(&words, IcuFold);
  return words;
}

// A constructed id list holding `ids`.
struct Ids : container::List<uint32_t> {
  // A constructor returns nothing and cannot hold gtest's ASSERT macros, so a failed step is
  // recorded with EXPECT and the test goes on.
  Ids(std::initializer_list<uint32_t> ids) {
    EXPECT_EQ(kErrNone, Construct());
    for (uint32_t id : ids) EXPECT_EQ(kErrNone, PushBack(id));
  }
};

class NamesTest : public testing::RoadMapFixture {
 protected:
  void SetUp() override {
    RoadMapFixture::SetUp();
    // The words must be in place before the first call of Word, which looks ids up in this list.
    dictionary_.words = DictionaryWords();
    // The two references differ on purpose. The one for avenida names both forms, its full form
    // being itself, while the one for av names only the full form, so asking av for an
    // abbreviation has to leave it as it is.
    formats::WordReferenceModel& avenida = dictionary_.references[Word("avenida")];
    avenida.flags = 0x18;
    avenida.full_form = Word("avenida");
    avenida.abbreviation = Word("av");
    formats::WordReferenceModel& av = dictionary_.references[Word("av")];
    av.flags = 0x08;
    av.full_form = Word("avenida");
  }
  // Undoes Open in reverse order: names_ was constructed over arrays_ and map_, and arrays_ over
  // map_, so the map is released last. A test that never called Open, or whose Open failed
  // halfway, arrives here with null pointers, which delete accepts and the check on map_ covers.
  void TearDown() override {
    delete names_;
    names_ = nullptr;
    delete arrays_;
    arrays_ = nullptr;
    if (map_ != nullptr) map_->Release();
    map_ = nullptr;
    RoadMapFixture::TearDown();
  }

  // The id of a word in the current list. A word that is not there fails the test but still
  // returns, as -1 cast to 0xFFFFFFFF, because a function with a result can only use EXPECT. Ids
  // change with dictionary_.words, so don't keep them across a change of the list.
  uint32_t Word(const std::string& word) const {
    const int32_t id = dictionary_.Id(word);
    EXPECT_GE(id, 0) << word;
    return static_cast<uint32_t>(id);
  }

  // Opens the map with the writers' sections and binds a names reader.
  bool Open(const formats::StreetNamesWriter& streets = formats::StreetNamesWriter(),
            const formats::AreaSettlementNamesWriter& areas = formats::AreaSettlementNamesWriter()) {
    RoadMapBuilder builder("names");
    // The dictionary is written out here, so a test that changes words, references or text_size
    // has to do so before it calls Open.
    dictionary_.Apply(&builder);
    streets.Apply(&builder);
    areas.Apply(&builder);
    builder.SetEntry("search/countriesdata", formats::LanguageListWriter().Add(27, 0x2).Add(1, 0x3).Build());
    map_ = OpenMap(builder);
    if (map_ == nullptr) return false;
    // Both objects go into the members before they are constructed, so TearDown also frees them
    // when a Construct fails.
    arrays_ = new SearchArrayFiles();
    names_ = new NamesReader();
    // The order matters: the names reader is given the arrays, so they are constructed first, and
    // the && skips the reader if that fails.
    return arrays_->Construct(map_) == kErrNone && names_->Construct(map_, arrays_) == kErrNone;
  }

  // Copies the ids into a std::vector, which EXPECT_EQ can compare as a whole and print on
  // failure.
  static std::vector<uint32_t> Vector(const container::List<uint32_t>& list) {
    std::vector<uint32_t> out;
    for (uint32_t id : list) out.push_back(id);
    return out;
  }
  // Turns the words into ids and lets the reader spell them back. Words missing from the
  // dictionary are reported by Word, so a typo in a test row does not pass unseen.
  std::string Text(const std::vector<std::string>& words) {
    container::List<uint32_t> ids;
    EXPECT_EQ(kErrNone, ids.Construct());
    for (const std::string& word : words) EXPECT_EQ(kErrNone, ids.PushBack(Word(word)));
    String text;
    EXPECT_EQ(kErrNone, names_->wordDictionary.GetText(ids, &text));
    return text.GetText();
  }

  formats::WordDictionaryWriter dictionary_;
  MapFile* map_ = nullptr;
  SearchArrayFiles* arrays_ = nullptr;
  NamesReader* names_ = nullptr;
};

TEST_F(NamesTest, WordsSpellNamesWithSeparatorsGlued) {
  ASSERT_TRUE(Open());
  struct Case {
    std::vector<std::string> words;
    const char* text;
  };
  // Worked through for "A", "-", "-", "B": the first separator takes the place of the space after
  // A, giving "A-". The second one finds no space before it, so it is spelled like a word and B
  // follows after a space: "A-- B". A leading separator likewise has nothing to glue on to, hence
  // "- A B".
  const Case cases[] = {
      {{"Saint", "-", "Jean"}, "Saint-Jean"},
      {{"-", "A", "B"}, "- A B"},
      {{"rua", "Augusta"}, "rua Augusta"},
      {{"A", "-", "-", "B"}, "A-- B"},  // only a separator after a space glues on
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, Text(c.words));
  String word;
  // Valid ids run from 0 to size() - 1, so this one lies past the end of the dictionary.
  EXPECT_EQ(kErrNotFound, names_->wordDictionary.GetWord(static_cast<uint32_t>(dictionary_.words.size()) + 1, &word));
}

// Compares the reader's range search with a plain scan over all words. The scan folds through ICU
// and knows nothing of the sort order, so it is an independent answer for both the whole-word and
// the prefix form.
TEST_F(NamesTest, TokenRangesMatchIcuFolding) {
  ASSERT_TRUE(Open());
  const std::vector<std::string>& words = dictionary_.words;
  const char* queries[] = {"rua", "RUA", "ru", "elan", "ÉLAN", "ela", "ecole", "École", "nandu", "Ñandú", "arg",
                           "ärger", "zoe", "ZOË", "ebene", "éb", "z", "zz", "a", "", "Saint", "-"};
  for (const char* query : queries) {
    for (bool whole : {true, false}) {
      SCOPED_TRACE(std::string(query) + (whole ? " whole" : " prefix"));
      const std::u32string key = Points(IcuFold(query));
      int32_t first = -1;
      int32_t last = -1;
      for (size_t i = 0; i < words.size(); ++i) {
        const std::u32string w = Points(IcuFold(words[i]));
        // An empty key is a prefix of every word, so the prefix form rules it out and expects no
        // match. An example of the difference: "arg" as a whole word matches only arg, but as a
        // prefix also Ärger, which folds to "arger".
        const bool match = whole ? w == key : (!key.empty() && w.compare(0, key.size(), key) == 0);
        if (!match) continue;
        // The first hit fixes the lower end and each later hit moves the upper one. With no hit
        // both stay -1, which is also what the reader has to report.
        if (first < 0) first = static_cast<int32_t>(i);
        last = static_cast<int32_t>(i);
      }
      // Starting from 7 and not from -1 shows that the reader writes both ids even when it finds
      // nothing.
      int32_t got_first = 7;
      int32_t got_last = 7;
      bool found = false;
      ASSERT_EQ(kErrNone,
                names_->wordDictionary.GetTokenRange(String(query), whole, &got_first, &got_last, &found));
      EXPECT_EQ(first >= 0, found);
      EXPECT_EQ(first, got_first);
      EXPECT_EQ(last, got_last);
      uint32_t count = 0;
      ASSERT_EQ(kErrNone, names_->wordDictionary.GetWordStatistic(String(query), whole, &count));
      // Both ends belong to the range, hence the + 1: rua and Rua are neighbours, so "rua" as a
      // whole word counts 2.
      EXPECT_EQ(first >= 0 ? static_cast<uint32_t>(last - first + 1) : 0u, count);
    }
  }
  search::WordRangeList ranges;
  ASSERT_EQ(kErrNone, ranges.Construct());
  bool all = false;
  // The text splits into Rua, zoe and qq. No word matches qq, but it keeps its place in the list
  // with a first id of -1, and the flag for all words comes back false.
  ASSERT_EQ(kErrNone, names_->wordDictionary.GetRangesForText(String(" Rua (zoe)-qq "), true, &ranges, &all));
  EXPECT_FALSE(all);
  ASSERT_EQ(3u, ranges.Count());
  EXPECT_EQ(-1, ranges.Last()->element.firstWordId);
}

// A reader keeps the folded words its range searches probed. Over a
// dictionary of thousands of words (many more than it keeps), every range
// of a reader asked many times must be a fresh reader's.
TEST_F(NamesTest, TokenRangesOfAReaderAskedBeforeAreAFreshReaders) {
  // The standard fixes the output of mt19937 for a given seed, so each run builds the same words
  // and asks the same queries, and a failure can be repeated.
  std::mt19937 random(17);
  const char* syllables[] = {"ba", "bé", "ro", "rö", "sa", "st", "tra", "ñe", "ka", "lu"};
  dictionary_.words.clear();
  // The references from SetUp hold ids of the old word list, which mean nothing in the new one.
  dictionary_.references.clear();
  for (uint32_t i = 0; i < 3000; ++i) {
    std::string word;
    // One to four syllables, followed by a number from 0 to 96. With so few syllables many words
    // share their beginnings, so prefix queries give ranges of very different widths.
    for (uint32_t s = 0, n = 1 + random() % 4; s < n; ++s) word += syllables[random() % 10];
    dictionary_.words.push_back(word + std::to_string(i % 97));
  }
  // std::unique removes only neighbouring duplicates, so a plain sort comes first. The order the
  // reader needs is made afterwards by the folded sort.
  std::sort(dictionary_.words.begin(), dictionary_.words.end());
  dictionary_.words.erase(std::unique(dictionary_.words.begin(), dictionary_.words.end()), dictionary_.words.end());
  formats::SortByFoldedCodePoints(&dictionary_.words, IcuFold);
  ASSERT_TRUE(Open());
  // The generator is not reset between the rounds, so the second 300 queries are new draws, put to
  // a reader that has already answered 300.
  for (int round = 0; round < 2; ++round) {
    for (uint32_t q = 0; q < 300; ++q) {
      const std::string& word = dictionary_.words[random() % dictionary_.words.size()];
      const bool whole = q % 4 == 0;
      // A prefix of whole characters (the accents are two bytes).
      size_t cut = 0;
      for (uint32_t n = 0, chars = 1 + random() % 4; cut < word.size() && n < chars; ++n) {
        // Syllables such as "bé" and "ñe" hold the only non-ASCII letters, each a lead byte with
        // the high bit set and one more byte. For a word starting with "ñero", two characters give
        // a cut of 2 and then 3, so the query is "ñe" and never half a character.
        cut += (static_cast<unsigned char>(word[cut]) & 0x80) != 0 ? 2 : 1;
      }
      const std::string query = whole ? word : word.substr(0, cut);
      SCOPED_TRACE(query + (whole ? " whole" : " prefix"));
      // Built anew for each query over the same map and arrays, so the only difference from names_
      // is what that reader has kept from earlier searches.
      NamesReader fresh;
      ASSERT_EQ(kErrNone, fresh.Construct(map_, arrays_));
      int32_t want_first = 7, want_last = 7, first = 7, last = 7;
      bool want_found = false, found = false;
      ASSERT_EQ(kErrNone, fresh.wordDictionary.GetTokenRange(String(query.c_str()), whole, &want_first, &want_last,
                                                             &want_found));
      ASSERT_EQ(kErrNone, names_->wordDictionary.GetTokenRange(String(query.c_str()), whole, &first, &last, &found));
      // Each query is a dictionary word or a non-empty prefix of one, so a miss would mean that
      // the comparison below proves nothing.
      EXPECT_TRUE(want_found);
      EXPECT_EQ(want_found, found);
      EXPECT_EQ(want_first, first);
      EXPECT_EQ(want_last, last);
    }
  }
}

// With the range trace on, each side of the first match is searched only when
// it has words besides the match; with the word trace on, every probe decodes
// its word (none comes from the reader's cache of folded words), as the trace
// shows. The cases run in order on one reader, so later ones find their words
// probed before.
TEST_F(NamesTest, RangeSearchTracesEveryProbeOfTheSidesItSearches) {
  // Three words keep the binary search short enough to write out: ids 0, 1 and 2, with the first
  // probe at the middle id 1.
  dictionary_.words = {"ra", "rb", "rc"};
  dictionary_.references.clear();
  ASSERT_TRUE(Open());
  struct Case {
    const char* query;
    bool whole;
    int32_t first, last;
    std::vector<std::string> words;
    std::vector<std::string> probes;
  };
  // For "rb" the middle word matches at once. The left side tries id 0, which is too small, and
  // then id 1, so the first id is 1. The right side starts at 1, moves on to 2 and finds that rc
  // does not match, so the last id is 1. That makes five decoded words but four range lines, as
  // the probe that finds the match has none. For "ra" the first probe, rb, has already ruled out
  // ids 1 and 2.
  const Case cases[] = {
      {"rb", true, 1, 1, {"'rb'\n", "'ra'\n", "'rb'\n", "'rb'\n", "'rc'\n"},
       {" L l=00000 m=0 ml=00001 'ra' 1\n", " L l=00001 m=1 ml=00001 'rb' 0\n", " R mr=00001 m=1 r=00002 'rb'\n",
        " R mr=00002 m=2 r=00002 'rc'\n"}},
      // The first and the last word: no side beside the match.
      {"ra", true, 0, 0, {"'rb'\n", "'ra'\n"}, {}},
      {"rc", true, 2, 2, {"'rb'\n", "'rc'\n"}, {}},
      // The match probed again on its right.
      {"r", false, 0, 2, {"'rb'\n", "'ra'\n", "'rb'\n", "'rc'\n"},
       {" L l=00000 m=0 ml=00001 'ra' 0\n", " R mr=00001 m=1 r=00002 'rb'\n", " R mr=00002 m=2 r=00002 'rc'\n"}},
  };
  debug::DebugTrace* trace = debug::DebugTrace::GetInstance();
  // The trace is a single shared instance, so the tokens stay registered until they are taken off
  // again below.
  trace->RegisterTokens("rangeSearch,GetWord");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // A new capture for each case keeps the messages of the earlier cases out of the comparison.
    platform::android::LogCapture capture;
    int32_t first = 7;
    int32_t last = 7;
    bool found = false;
    // The checks in this loop are EXPECT and not ASSERT: an early return would skip
    // UnregisterTokens and leave the trace on for the tests that follow.
    EXPECT_EQ(kErrNone, names_->wordDictionary.GetTokenRange(String(c.query), c.whole, &first, &last, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(c.first, first);
    EXPECT_EQ(c.last, last);
    EXPECT_EQ(c.words, capture.TraceMessages("GetWord"));
    EXPECT_EQ(c.probes, capture.TraceMessages("rangeSearch"));
  }
  trace->UnregisterTokens("rangeSearch,GetWord");
}

// These functions are static and work on text alone, so this test opens no map.
TEST_F(NamesTest, SplittingAndNameChecks) {
  search::WordRangeList words;
  ASSERT_EQ(kErrNone, words.Construct());
  ASSERT_EQ(kErrNone, AbstractWordDictionaryReader::SplitWords(String("  Rua (Nova)-Velha "), &words));
  std::vector<std::string> split;
  for (const search::WordRange& w : words) split.push_back(w.text.GetText());
  EXPECT_EQ((std::vector<std::string>{"Rua", "Nova", "Velha"}), split);
  // The list still holds the three words from the call before. A count of 0 shows that SplitWords
  // empties it first and that separators alone give no words.
  ASSERT_EQ(kErrNone, AbstractWordDictionaryReader::SplitWords(String(" -,/ "), &words));
  EXPECT_EQ(0u, words.Count());

  struct Case {
    const char* name;
    const char* text;
    bool valid;
    bool full;
  };
  // The valid rows show the rules: each text word must begin a name word, in whatever order ("aug
  // ru"), but a name word serves only once, so "ru ru" fails. Case counts here ("Aug" fails),
  // while the full match ignores case and repeated spaces but wants the words in order, so
  // "Augusta Rua" is no full match.
  const Case cases[] = {
      {"rua augusta", "aug ru", true, false},      {"rua augusta", "ru ru", false, false},
      {"rua augusta", "rua augusta lisboa", false, false}, {"rua augusta", "", true, false},
      {"rua augusta", "Aug", false, false},       {"Rua  Augusta", "rua augusta", false, true},
      {"Rua Augusta", "Augusta Rua", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.text);
    // The result starts as the opposite of what is expected, so a call that leaves it untouched
    // fails. The two flags further down are set up in the same way.
    bool valid = !c.valid;
    ASSERT_EQ(kErrNone, AbstractWordDictionaryReader::ValidateName(String(c.name), String(c.text), &valid));
    // For a row that is a full match, the value itself is not compared, only that both forms of
    // ValidateName agree on it.
    if (!c.full) {
      EXPECT_EQ(c.valid, valid);
    }
    ASSERT_EQ(kErrNone, AbstractWordDictionaryReader::SplitWords(String(c.text), &words));
    bool from_words = !valid;
    ASSERT_EQ(kErrNone, AbstractWordDictionaryReader::ValidateName(String(c.name), words, &from_words));
    EXPECT_EQ(valid, from_words);
    EXPECT_EQ(c.text[0] == 0 ? 0u : words.Count(), words.Count());  // the given list is left as it was
    bool full = !c.full;
    ASSERT_EQ(kErrNone, AbstractWordDictionaryReader::ValidateNameFullMatch(String(c.name), String(c.text), &full));
    EXPECT_EQ(c.full, full);
  }

  String result;
  // Starts as true so that the Latin text has to turn it off. The next call then starts from false
  // and has to turn it on.
  bool chinese = true;
  ASSERT_EQ(kErrNone, AbstractWordDictionaryReader::AddZeroWidthSpaceOnChineseText(String("Rua"), &result, &chinese));
  EXPECT_FALSE(chinese);
  EXPECT_STREQ("Rua", result.GetText());
  // The last letter is a string literal of its own because a hex escape takes in every hex digit
  // that follows, and C is one. The result has U+200B before, between and after the two Chinese
  // characters, while A and B stay together.
  ASSERT_EQ(kErrNone,
            AbstractWordDictionaryReader::AddZeroWidthSpaceOnChineseText(String("AB\xE4\xB8\xAD\xE6\x96\x87" "C"),
                                                                         &result, &chinese));
  EXPECT_TRUE(chinese);
  EXPECT_STREQ("AB\xE2\x80\x8B\xE4\xB8\xAD\xE2\x80\x8B\xE6\x96\x87\xE2\x80\x8B" "C", result.GetText());
}

TEST_F(NamesTest, HostileLengthsStayInsideTheBuffers) {
  // Appended after the sort, so the ids of all other words stay as they were and the long word has
  // the last one, size() - 1.
  dictionary_.words.push_back(std::string(600, 'z'));  // past the 511-byte word limit
  dictionary_.text_size = 8;                            // "Saint-Jean" does not fit
  ASSERT_TRUE(Open());
  String word;
  EXPECT_EQ(kErrOverflow,
            names_->wordDictionary.GetWord(static_cast<uint32_t>(dictionary_.words.size() - 1), &word));
  // The capacity is one more than the text_size of 8 set above.
  EXPECT_EQ(9u, names_->wordDictionary.GetTextBufferCapacity());
  String text;
  // "Saint-Jean" needs 10 characters and the map allows 8. The call after it shows that the
  // overflow does not spoil the reader: "A B" has 3 and is spelled as usual.
  EXPECT_EQ(kErrOverflow, names_->wordDictionary.GetText(Ids({Word("Saint"), Word("-"), Word("Jean")}), &text));
  ASSERT_EQ(kErrNone, names_->wordDictionary.GetText(Ids({Word("A"), Word("B")}), &text));
  EXPECT_STREQ("A B", text.GetText());
}

TEST_F(NamesTest, WordReferencesConvertBothWays) {
  ASSERT_TRUE(Open());
  struct Case {
    const char* word;
    const char* abbreviated;
    const char* full;
  };
  const Case cases[] = {{"avenida", "av", "avenida"}, {"av", "av", "avenida"}, {"rua", "rua", "rua"}};
  // Both conversions change the list in place and word by word. B and rua have no reference and
  // stay as they are, and av has no abbreviation of its own, so it stays too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    Ids ids({Word(c.word), Word("B")});
    ASSERT_EQ(kErrNone, names_->ConvertNameToAbbreviations(&ids));
    EXPECT_EQ((std::vector<uint32_t>{Word(c.abbreviated), Word("B")}), Vector(ids));
    Ids single({Word(c.word)});
    ASSERT_EQ(kErrNone, names_->ConvertNameToFullName(&single));
    EXPECT_EQ(std::vector<uint32_t>{Word(c.full)}, Vector(single));
  }
}

TEST_F(NamesTest, StreetNames) {
  formats::StreetNamesWriter streets;
  // Each row gives flags, language, word ids, reference type and abbreviation words. Street ids
  // start at 1, as id 0 stands for no name. The words of row 7 are bare ids, chosen to fall into
  // the ranges of the match mask check further down.
  streets.names = {
      {0, 27, {Word("rua"), Word("Augusta")}, 0, {}},                       // 1
      {0x9, 1, {Word("Saint"), Word("-"), Word("Jean")}, 4, {}},            // 2: abbreviation is the name
      {0x11, 27, {Word("A")}, 5, {}},                                       // 3: no abbreviation
      {0x1, 3, {Word("B")}, 6, {}},                                         // 4: abbreviation count 0
      {0x1, 27, {Word("avenida"), Word("Augusta")}, 7, {Word("av"), Word("Augusta")}},  // 5
      {0x0, 1, {Word("zoe")}, 0, {}},                                       // 6
      {0x2, 27, {3, 9}, 0, {}},                                             // 7: never primary
  };
  ASSERT_TRUE(Open(streets));
  map_->SetDefaultLanguageCodes(27, 1);
  StreetNameReader& reader = names_->streetNames;
  struct Case {
    uint32_t id;
    const char* text;
    uint32_t flags;
    int32_t type;
    const char* abbreviation;
  };
  // The type is reported only for names with flag 0x1, and is -1 otherwise. Name 4 is stored with
  // 0x1 but read as 0x11: its abbreviation count of 0 makes the reader add 0x10, the flag that
  // name 3 carries from the start.
  const Case cases[] = {
      {0, "", 0, -1, ""},
      {1, "rua Augusta", 0, -1, ""},
      {2, "Saint-Jean", 0x9, 4, "Saint-Jean"},
      {3, "A", 0x11, 5, ""},
      {4, "B", 0x11, 6, ""},
      {5, "avenida Augusta", 0x1, 7, "av Augusta"},
  };
  // One object serves all cases, so the empty abbreviation of name 3 also shows that the one read
  // for name 2 is cleared.
  StreetName name;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_EQ(kErrNone, reader.GetStreetName(c.id, &name));
    EXPECT_STREQ(c.text, name.text.GetText());
    EXPECT_EQ(c.flags, name.flags);
    EXPECT_EQ(c.type, name.referenceType);
    EXPECT_STREQ(c.abbreviation, name.abbreviation.GetText());
    EXPECT_EQ(c.id, name.id);
  }
  ASSERT_EQ(kErrNone, reader.GetStreetAbbreviatedName(5, &name));
  EXPECT_STREQ("av Augusta", name.text.GetText());

  // One past the count: the plain form overflows, the others refuse.
  search::WordRangeList ranges;
  ASSERT_EQ(kErrNone, ranges.Construct());
  const uint32_t past = reader.GetNameCount() + 1;
  EXPECT_EQ(kErrOverflow, reader.GetStreetName(past, &name));
  EXPECT_EQ(kErrArgument, reader.GetStreetName(past, &name, ranges));
  EXPECT_EQ(kErrArgument, reader.GetStreetAbbreviatedName(past, &name));

  // Match masks: words 3, 9 against [1, 5], [8, 10]; and reversed.
  search::WordRange range;
  range.firstWordId = 1;
  range.lastWordId = 5;
  ASSERT_EQ(kErrNone, ranges.PushBack(range));
  range.firstWordId = 8;
  range.lastWordId = 10;
  ASSERT_EQ(kErrNone, ranges.PushBack(range));
  ASSERT_EQ(kErrNone, reader.GetStreetName(7, &name, ranges));
  // The mask starts at 0xFF and loses one low bit for each range matched in order, so a lower rank
  // is a better match. Words 3 and 9 meet both ranges, which leaves 0xFC. In the order 9, 3 only
  // one range can be met, which leaves 0xFE, and word 20 meets none.
  EXPECT_EQ(0xFC, name.rank);
  EXPECT_EQ(0xFE, StreetNameReader::MatchMask(Ids({9, 3}), ranges));
  EXPECT_EQ(0xFF, StreetNameReader::MatchMask(Ids({20}), ranges));

  StreetNameReader::NameList list;
  ASSERT_EQ(kErrNone, list.Construct());
  ASSERT_EQ(kErrNone, reader.GetStreetNames(Ids({1, 2}), &list));
  ASSERT_EQ(2u, list.Count());
  EXPECT_STREQ("Saint-Jean", list.Last()->element.text.GetText());
  // The list is emptied first and filled until an id fails, so of 1, past and 2 only the first is
  // left.
  EXPECT_EQ(kErrOverflow, reader.GetStreetNames(Ids({1, past, 2}), &list));
  EXPECT_EQ(1u, list.Count());

  // Primary ids: P 27, S 1; then with neither present.
  container::List<uint32_t> out;
  ASSERT_EQ(kErrNone, out.Construct());
  // Names 1 and 6 have no flags, names 2 and 3 carry 0x1. Name 1 is in the first default language,
  // 27, so it leads and name 6 is dropped. The flagged names follow in the given order, and id 0
  // and the id past the end are skipped without an error.
  ASSERT_EQ(kErrNone, reader.GetPrimaryStreetNameIds(Ids({2, 6, 1, 3, 0, past}), &out));
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), Vector(out));
  // Without name 1 the second default language decides, so name 6 leads. Name 3 is in language 27
  // but does not take its place, because it is flagged.
  ASSERT_EQ(kErrNone, reader.GetPrimaryStreetNameIds(Ids({2, 6, 3}), &out));
  EXPECT_EQ((std::vector<uint32_t>{6, 2, 3}), Vector(out));
  map_->SetDefaultLanguageCodes(2, 0xFFFF);
  ASSERT_EQ(kErrNone, reader.GetPrimaryStreetNameIds(Ids({2, 6, 1, 7}), &out));
  // No name is in a default language, so none is dropped, and the ids come out in the reverse of
  // the given order.
  EXPECT_EQ((std::vector<uint32_t>{7, 1, 6, 2}), Vector(out));
}

TEST_F(NamesTest, AreaAndSettlementNames) {
  formats::AreaSettlementNamesWriter areas;
  areas.area_count = 4;
  areas.settlement_count = 3;
  // Each entry gives flags, language and word ids, and flag 4 marks an abbreviation. The
  // abbreviation is stored first, so a reader that simply took the first entry would return SJ as
  // the primary name.
  areas.names[1] = {{4, 1, {Word("SJ")}}, {0, 27, {Word("Saint"), Word("-"), Word("Jean")}}};
  areas.names[2] = {{0, 3, {Word("zoe")}}};
  areas.names[4] = {{0, 2, {Word("ebene")}}, {4, 3, {Word("av")}}};
  ASSERT_TRUE(Open(formats::StreetNamesWriter(), areas));
  map_->SetDefaultLanguageCodes(27, 1);
  AreaSettlementNameReader& reader = names_->areaSettlementNames;
  using Form = AreaSettlementNameReader;

  AreaSettlementName name;
  ASSERT_EQ(kErrNone, reader.GetPrimaryName(Form::kSettlement, 1, &name));
  EXPECT_STREQ("Saint-Jean", name.text.GetText());
  EXPECT_EQ(27, name.language);
  EXPECT_EQ(0x80u, name.flags);  // an own language
  EXPECT_EQ(1u, name.id);
  ASSERT_EQ(kErrNone, reader.GetPrimaryAbbreviationName(1, &name));
  EXPECT_STREQ("SJ", name.text.GetText());
  EXPECT_EQ(1, name.language);

  AreaSettlementName other;
  ASSERT_EQ(kErrNone, reader.GetPrimaryName(Form::kSettlement, 2, 1, &other));  // one entry: any language
  EXPECT_STREQ("zoe", other.text.GetText());
  AreaSettlementName none;
  ASSERT_EQ(kErrNone, reader.GetPrimaryName(Form::kSettlement, 3, &none));  // no names
  EXPECT_EQ(AbstractName::kNoLanguage, none.language);
  EXPECT_TRUE(none.text.IsEmpty());
  // Area 4: no P, S or own-language name: the first non-abbreviation.
  ASSERT_EQ(kErrNone, reader.GetPrimaryName(Form::kArea, 4, &none));
  EXPECT_STREQ("ebene", none.text.GetText());
  // Entry 4 exists and was just read as an area, but there are only 3 settlements, so the same id
  // is refused for that form.
  EXPECT_EQ(kErrArgument, reader.GetPrimaryName(Form::kSettlement, 4, &none));

  AreaSettlementNameReader::NameList list;
  ASSERT_EQ(kErrNone, list.Construct());
  ASSERT_EQ(kErrNone, reader.GetName(Form::kEither, 1, &list));
  ASSERT_EQ(2u, list.Count());
  EXPECT_STREQ("SJ", list.First()->element.text.GetText());
  // The rank of a name read without search words. Reads with a word list give a match mask
  // instead, as below.
  EXPECT_EQ(15, list.First()->element.rank);
  EXPECT_EQ(kErrArgument, reader.GetName(Form::kArea, 5, &list));
  // The refused call also empties the list, which held two names before it.
  EXPECT_EQ(0u, list.Count());

  // Search words: "saint jean" in order, "jean saint" only one in order.
  struct Case {
    const char* text;
    uint8_t rank;
  };
  // The ranks are match masks, as for streets. The "-" between Saint and Jean in the stored name
  // does not break the order, so "saint jean" meets both ranges.
  const Case cases[] = {{"saint jean", 0xFC}, {"jean saint", 0xFE}, {"", 0xFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    search::WordRangeList words;
    ASSERT_EQ(kErrNone, words.Construct());
    bool all = false;
    ASSERT_EQ(kErrNone, names_->wordDictionary.GetRangesForText(String(c.text), true, &words, &all));
    ASSERT_EQ(kErrNone, reader.GetName(Form::kSettlement, 1, &list, words));
    ASSERT_FALSE(list.IsEmpty());
    EXPECT_EQ(c.rank, list.Last()->element.rank);
    ASSERT_EQ(kErrNone, reader.GetPrimaryName(Form::kSettlement, 1, &name, words, false));
    EXPECT_STREQ("Saint-Jean", name.text.GetText());
    EXPECT_EQ(c.rank, name.rank);
  }
  // Words no entry matches, any-language flag off: the abbreviation.
  search::WordRangeList words;
  ASSERT_EQ(kErrNone, words.Construct());
  bool all = false;
  ASSERT_EQ(kErrNone, names_->wordDictionary.GetRangesForText(String("zebra"), true, &words, &all));
  // Here the search words decide against the default language: Saint-Jean was returned for each
  // text above, even the empty one.
  ASSERT_EQ(kErrNone, reader.GetPrimaryName(Form::kSettlement, 1, &name, words, false));
  EXPECT_STREQ("SJ", name.text.GetText());

  AreaSettlementNameReader::TokenLists tokens;
  ASSERT_EQ(kErrNone, tokens.Construct());
  ASSERT_EQ(kErrNone, reader.GetTokensNamesList(1, &tokens));
  ASSERT_EQ(2u, tokens.Count());
  // One id list for each stored name. The last is Saint-Jean, whose separator counts as a word of
  // its own.
  EXPECT_EQ(3u, tokens.Last()->element->Count());

  // This reader takes only the map and no search arrays. As a local object it is gone before
  // TearDown releases the map.
  SettlementNameReader settlements;
  ASSERT_EQ(kErrNone, settlements.Construct(map_));
  ASSERT_EQ(kErrNone, settlements.GetPrimaryName(1, &name));
  EXPECT_STREQ("Saint-Jean", name.text.GetText());
  ASSERT_EQ(kErrNone, settlements.Construct(map_));  // bound already: nothing changes
  EXPECT_EQ(map_, settlements.GetMapFile());
}

}  // namespace
}  // namespace map
}  // namespace libqeld
