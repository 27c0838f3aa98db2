// Language codes: table lookups, locale normalisation and compatible locales,
// the process locale, the languages of a map from its language list (written
// by the test kit), and the ISO 639 columns against the installed iso-codes
// tables.
#include "libqeld/map/language_code.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/io/memory_istream.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/formats/language_list_writer.h"

namespace libqeld {
namespace map {
namespace {

using platform::android::LogCapture;
using String = LanguageCode::String;
using StringList = LanguageCode::StringList;

// Serves both as the expected result of a lookup that finds no row and, in RowTexts, as an id that
// belongs to no row.
constexpr uint16_t kNone = LanguageCode::kNoLanguage;

// Drops the LanguageCode instance after each test, so a locale set in one test never reaches the
// next. TheProcessLocale depends on this, as it expects a fresh instance to start with "en".
class LanguageCodeTest : public memory::testing::MemoryManagerFixture {
 protected:
  void TearDown() override {
    // The instance holds memory of this test's manager.
    LanguageCode::DestroyInstance();
    MemoryManagerFixture::TearDown();
  }

  // Copies the texts into a vector, so that one EXPECT_EQ compares contents, count and order
  // together. The order matters to the tests that use it.
  static std::vector<std::string> Texts(const StringList& list) {
    std::vector<std::string> texts;
    for (const String& text : list) texts.push_back(text.GetText());
    return texts;
  }
};

TEST_F(LanguageCodeTest, IdLookups) {
  // The two id columns differ on purpose. The ISO 639-1 lookup compares whole codes, while the ISO
  // 639-2 lookup searches inside each row's list and takes the first row that holds the text. So
  // "er" misses in the first and finds row 37 in the second.
  struct Case {
    const char* text;
    uint16_t iso639_1_id;  // GetLanguageIdFromISO639_1
    uint16_t iso639_2_id;  // GetLanguageIdFromISO639_2
    const char* iso639_1;  // that row's ISO 639-1 code
  };
  const Case cases[] = {
      {"de", 37, 37, "de"},            // also a substring of "deu,ger"
      {"DE", kNone, kNone, ""},        // case-sensitive
      {"ca", 19, 19, "ca"},            // row 134 repeats the code later
      {"ger", kNone, 37, "de"},
      {"deu", kNone, 37, "de"},
      {"chi", kNone, 21, "zh"},
      {"aqi", kNone, 2, "sq"},
      {"aus", kNone, 6, ""},           // a row without an ISO 639-1 code
      {"er", kNone, 37, "de"},         // a substring of "deu,ger"
      {"xx", kNone, kNone, ""},
      {"", 0, 1, "af"},                // row 0 has no code; every list holds ""
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.iso639_1_id, LanguageCode::GetLanguageIdFromISO639_1(String(c.text)));
    // The preset text shows whether the out parameter was written. A miss such as "xx" must leave
    // "unchanged" in place, while "aus" finds row 6 and overwrites it with that row's empty code.
    String iso639_1("unchanged");
    EXPECT_EQ(c.iso639_2_id, LanguageCode::GetLanguageIdFromISO639_2(String(c.text), &iso639_1));
    EXPECT_STREQ(c.iso639_2_id == kNone ? "unchanged" : c.iso639_1, iso639_1.GetText());
    // The form that returns the code cannot tell a miss from a row without a code: "xx" and "aus"
    // both give an empty text here. A caller that needs the difference has to look at the id.
    EXPECT_STREQ(c.iso639_1, LanguageCode::GetISO639_1FromISO639_2(String(c.text)).GetText());
  }
  // A map code is found at any place in its row's list: "CHI" stands second in "CHT,CHI" of row
  // 21, and "SCY" third in "SRB,SRP,SCY" of row 117. Case counts, so "eng" misses although row 27
  // holds "ENG".
  EXPECT_EQ(21, LanguageCode::GetLanguageIdFromMapLanguageCode(String("CHI")));
  EXPECT_EQ(117, LanguageCode::GetLanguageIdFromMapLanguageCode(String("SCY")));
  EXPECT_EQ(22, LanguageCode::GetLanguageIdFromMapLanguageCode(String("CHL")));  // before row 96
  EXPECT_EQ(kNone, LanguageCode::GetLanguageIdFromMapLanguageCode(String("eng")));
}

TEST_F(LanguageCodeTest, RowTexts) {
  // The map code comes back as the row's whole list, but the ISO 639-2 text is a single code: row
  // 21 gives "CHT,CHI" and just "zho", although "chi" belongs to it too. Ids 143 and kNone give
  // three empty texts instead of an error.
  struct Case {
    uint16_t id;
    const char* iso639_1;
    const char* map_code;
    const char* iso639_2;
  };
  const Case cases[] = {
      {0, "", "UND", ""},         {2, "sq", "ALB", "aqi"},         {21, "zh", "CHT,CHI", "zho"},
      {27, "en", "ENG", "eng"},   {117, "sr", "SRB,SRP,SCY", "srp"}, {142, "", "CTN", "ctn"},
      {143, "", "", ""},          {kNone, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_STREQ(c.iso639_1, LanguageCode::GetISO639_1(c.id).GetText());
    EXPECT_STREQ(c.map_code, LanguageCode::GetMapLanguageCode(c.id).GetText());
    EXPECT_STREQ(c.iso639_2, LanguageCode::GetISO639_2(c.id).GetText());
  }
}

TEST_F(LanguageCodeTest, AllISO639_2CodesOfAnISO639_1Code) {
  StringList codes;
  ASSERT_EQ(kErrNone, codes.Construct());
  // The list starts out filled, so the exact comparison below fails if the call appends to it
  // instead of replacing its contents.
  ASSERT_EQ(kErrNone, codes.PushBack(String("stale")));
  // The upper-case "ZH" finds its row here, unlike in GetLanguageIdFromISO639_1, where "DE" is a
  // miss.
  ASSERT_EQ(kErrNone, LanguageCode::GetAllISO639_2FromISO639_1(String("ZH"), &codes));
  EXPECT_EQ((std::vector<std::string>{"zho", "chi"}), Texts(codes));
  // An unknown code is no error. The caller gets kErrNone and has to look at the list, which is
  // emptied of the two Chinese codes from the call before.
  ASSERT_EQ(kErrNone, LanguageCode::GetAllISO639_2FromISO639_1(String("xx"), &codes));
  EXPECT_TRUE(codes.IsEmpty());
}

// The umlauts and the Greek letters lie outside ASCII, so a mapping of plain a to z would return
// them unchanged and fail here.
TEST_F(LanguageCodeTest, CaseMapping) {
  EXPECT_STREQ("STRASSE ÄÖÜ", LanguageCode::ToUpper(String("strasse äöü")).GetText());
  EXPECT_STREQ("ελλάδα", LanguageCode::ToLower(String("ΕΛΛΆΔΑ")).GetText());
  EXPECT_STREQ("", LanguageCode::ToLower(String()).GetText());
}

TEST_F(LanguageCodeTest, NormalizeLocale) {
  // Both '-' and '_' separate pieces, and empty pieces vanish. The first piece becomes lower case,
  // the second upper case, and later ones keep their case: "--de--at-x-Ab" gives "de_AT_x_Ab".
  // Chinese is special, as the script decides the region: "zh-Hant-HK" becomes "zh_TW", not
  // "zh_HK".
  const std::pair<const char*, const char*> cases[] = {
      {"zh-Hant-TW", "zh_TW"}, {"zh-Hant-HK", "zh_TW"}, {"zh-Hant", "zh_TW"}, {"zh-Hans", "zh_CN"},
      {"en-gb", "en_GB"},      {"EN_us", "en_US"},      {"--de--at-x-Ab", "de_AT_x_Ab"},
      {"pt", "pt"},            {"", ""},                {"_-_", ""},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.second, LanguageCode::NormalizeLocale(String(c.first)).GetText()) << c.first;
  }
  StringList pieces;
  ASSERT_EQ(kErrNone, pieces.Construct());
  // Splitting goes by position, not by meaning. The script "latn" stands second and is put in
  // upper case like a region, while the real region "rs" stands third and stays as it was.
  ASSERT_EQ(kErrNone, LanguageCode::SplitLocale(String("sr-latn-rs"), &pieces));
  EXPECT_EQ((std::vector<std::string>{"sr", "LATN", "rs"}), Texts(pieces));
}

TEST_F(LanguageCodeTest, MainLanguageOfALocale) {
  struct Case {
    const char* locale;
    uint16_t id;
    const char* iso639_1;
  };
  // "DE-at" finds row 37 although a direct ISO 639-1 lookup of "DE" fails, so case is evened out
  // before the lookup. A three-letter language such as "ger" is accepted as well and reports "de".
  // The empty locale has no language here, whereas the direct lookups of an empty text return rows
  // 0 and 1.
  const Case cases[] = {
      {"de_AT", 37, "de"}, {"DE-at", 37, "de"}, {"ger_DE", 37, "de"}, {"pt-BR", 93, "pt"},
      {"abcd_EF", kNone, ""}, {"x", kNone, ""}, {"", kNone, ""}, {"xx_YY", kNone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    String iso639_1;
    EXPECT_EQ(c.id, LanguageCode::GetMainLanguageIdFromGenericLocale(String(c.locale), &iso639_1));
    EXPECT_STREQ(c.iso639_1, iso639_1.GetText());
  }
}

TEST_F(LanguageCodeTest, CompatibleLocales) {
  // Candidates run from close to loose. For "de-CH-x" the locale itself is left out and its
  // shorter forms come first: "de_CH", "de". Then the language's other codes take its place at
  // each length, longest first: "ger_CH_x", "deu_CH_x", "ger_CH", "deu_CH", "ger", "deu". The
  // locale is normalised beforehand, which is why "Hant" appears in no result. An unknown language
  // keeps just its own shorter forms.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"pt-BR", {"pt", "por_BR", "por"}},
      {"zh-Hant-TW", {"zh", "chi_TW", "zho_TW", "chi", "zho"}},
      {"por_BR", {"por", "pt_BR", "pt"}},
      {"en", {"eng"}},
      {"de-CH-x", {"de_CH", "de", "ger_CH_x", "deu_CH_x", "ger_CH", "deu_CH", "ger", "deu"}},
      {"xx_YY", {"xx"}},
      {"", {}},
  };
  // One list serves all the cases, so each call must replace the former result. The empty locale
  // comes last and has to leave the list empty.
  StringList locales;
  ASSERT_EQ(kErrNone, locales.Construct());
  for (const auto& c : cases) {
    ASSERT_EQ(kErrNone, LanguageCode::ConvertLocaleIntoCompatibleLocales(String(c.first), &locales));
    EXPECT_EQ(c.second, Texts(locales)) << c.first;
  }
}

TEST_F(LanguageCodeTest, ALocaleOfManyPieces) {
  std::string locale = "en";
  // With 300 pieces there are 299 shorter forms that start with "en" and 300 forms that start with
  // "eng", which makes the 599 entries expected below.
  const int kPieces = 300;
  for (int i = 1; i < kPieces; ++i) locale += "_a";
  StringList locales;
  ASSERT_EQ(kErrNone, locales.Construct());
  ASSERT_EQ(kErrNone, LanguageCode::ConvertLocaleIntoCompatibleLocales(String(locale.c_str()), &locales));
  // Every shorter locale, then "eng" with every level's remaining pieces.
  ASSERT_EQ(2u * kPieces - 1, locales.Count());
  // The locale is 2 + 299 * 2 = 600 bytes long, and the first candidate lacks one "_a", so it has
  // 598. Normalising puts the second piece in upper case but leaves the length alone.
  EXPECT_EQ(locale.size() - 2, locales.First()->element.GetByteLength());
  EXPECT_EQ(0, std::strncmp("en_A_a_a", locales.First()->element.GetText(), 8));
  EXPECT_STREQ("eng", locales.Last()->element.GetText());
}

TEST_F(LanguageCodeTest, TheProcessLocale) {
  LanguageCode* languages = LanguageCode::Instance();
  ASSERT_NE(nullptr, languages);
  // A new instance starts in English, before any setter has run.
  EXPECT_STREQ("en", languages->GetLocale().GetText());
  EXPECT_EQ(27, languages->GetLanguageId());
  EXPECT_EQ(27, languages->GetEnglishId());

  using Setter = void (LanguageCode::*)(const String&);
  struct Case {
    Setter set;
    const char* text;
    const char* locale;
    uint16_t id;
  };
  // The cases run in order on one instance, and each must replace both the locale and the id.
  // "tlh" follows "fr-ca" for that reason: an unknown language has to reset the id to kNone, not
  // leave French's 33 behind.
  const Case cases[] = {
      {&LanguageCode::SetLocale, "zh-Hans", "zh_CN", 21},
      {&LanguageCode::SetLocale, "fr-ca", "fr_CA", 33},
      {&LanguageCode::SetLocale, "tlh", "tlh", kNone},
      // The id comes from the text as given: "DE" is no ISO 639-1 code.
      {&LanguageCode::SetLocaleFromISO639_1, "DE", "de", kNone},
      {&LanguageCode::SetLocaleFromISO639_1, "de", "de", 37},
      // A found row's ISO 639-1 code replaces the locale.
      {&LanguageCode::SetLocaleFromISO639_2, "ger", "de", 37},
      {&LanguageCode::SetLocaleFromISO639_2, "qqq", "qqq", kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    (languages->*c.set)(String(c.text));
    EXPECT_STREQ(c.locale, languages->GetLocale().GetText());
    EXPECT_EQ(c.id, languages->GetLanguageId());
  }
}

TEST_F(LanguageCodeTest, TheLocaleIsReadWhileAnotherThreadSetsIt) {
  LanguageCode* languages = LanguageCode::Instance();
  ASSERT_NE(nullptr, languages);
  std::atomic<bool> done{false};
  // Alternates between two locales that differ in language and region, so a read that mixed the
  // two would show up as a text the reader does not accept.
  std::thread setter([languages, &done] {
    for (int i = 0; i < 2000; ++i) languages->SetLocale(String(i % 2 == 0 ? "pt-BR" : "de-AT"));
    done = true;
  });
  uint32_t reads = 0;
  // The second condition forces at least one read even if the setter has finished before this loop
  // begins.
  while (!done || reads == 0) {
    String locale = languages->GetLocale();
    const std::string text = locale.GetText();
    // "en" is accepted because a read may come before the first SetLocale. After that only the two
    // normalised texts can appear, whole.
    ASSERT_TRUE(text == "en" || text == "pt_BR" || text == "de_AT") << text;
    ++reads;
  }
  setter.join();
}

// A map file that serves one section from memory, as the base map file's
// data-cache stream factory does.
class SectionFile {
 public:
  explicit SectionFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  // The section id is noted before anything can fail, so Asked() also answers after a refused
  // request. An empty byte vector stands for a map without the section: the call returns
  // kErrNotFound and leaves *out alone.
  ErrorType StreamFactory(io::IStreamInterface** out, int32_t section_id) {
    asked_ = section_id;
    if (section_id != LanguageCode::kLanguageListSection || bytes_.empty()) return kErrNotFound;
    io::MemoryIStream* stream = new io::MemoryIStream();
    if (stream == nullptr) return kErrNoMemory;
    *out = stream;
    return stream->Construct(bytes_.data(), static_cast<uint32_t>(bytes_.size()));
  }
  int32_t Asked() const { return asked_; }

 private:
  std::vector<uint8_t> bytes_;
  // No request has been made yet.
  int32_t asked_ = -1;
};

struct DefaultLanguages {
  ErrorType error;
  uint16_t primary;
  uint16_t secondary;
  std::set<uint16_t> name_languages;
};

class MapLanguagesTest : public LanguageCodeTest {
 protected:
  // Runs one choice from start to end: it sets the process locale to the wanted language, serves
  // the built list as the map's section and collects what GetDefaultLanguageCodes returns. The
  // choice depends on the instance's current language, so the locale has to be set first.
  DefaultLanguages Choose(uint16_t user_language, const formats::LanguageListWriter& list) {
    // Starts from an error and from zeros, which differ from kNone, so a result that the call
    // forgets to write does not pass for an answer.
    DefaultLanguages result = {kErrGeneral, 0, 0, {}};
    LanguageCode* languages = LanguageCode::Instance();
    // kNone has no code to set, so a locale of an unknown language brings the instance into that
    // state.
    if (user_language == kNone) {
      languages->SetLocale(String("tlh"));
    } else {
      // Works only for rows that have an ISO 639-1 code and are the first to hold it. Row 134
      // would come back as 19, and the check below would report it.
      languages->SetLocaleFromISO639_1(LanguageCode::GetISO639_1(user_language));
    }
    EXPECT_EQ(user_language, languages->GetLanguageId());
    LanguageCode::LanguageIdSet ids;
    EXPECT_EQ(kErrNone, ids.Construct());
    EXPECT_EQ(kErrNone, ids.Insert(999));  // cleared by the call
    SectionFile file(list.Build());
    result.error = languages->GetDefaultLanguageCodes(&file, &result.primary, &result.secondary, &ids);
    EXPECT_EQ(LanguageCode::kLanguageListSection, file.Asked());
    LanguageCode::LanguageIdSet::DepthFirstIterator walk;
    // The keys are gathered into a std::set, so the tests compare which languages are there and
    // not the order of the tree walk.
    EXPECT_EQ(kErrNone, ids.CreateDepthFirstIterator(&walk));
    while (auto* node = walk.Next()) result.name_languages.insert(node->key);
    return result;
  }

  // (27 names), (37 default and names), (33 names).
  static formats::LanguageListWriter SampleList() {
    formats::LanguageListWriter list;
    // Flag 0x1 marks a default language and 0x2 one with names, so 0x3 is both.
    list.SetLeadingValues(300, 7).Add(27, 0x2).Add(37, 0x3).Add(33, 0x2);
    return list;
  }
};

TEST_F(MapLanguagesTest, TheUsersLanguageWhenTheMapHasIt) {
  DefaultLanguages chosen = Choose(33, SampleList());
  EXPECT_EQ(kErrNone, chosen.error);
  EXPECT_EQ(33, chosen.primary);
  // 27 is taken ahead of 37, although 37 is the entry that carries the default flag.
  EXPECT_EQ(27, chosen.secondary);  // group 1, names, first remaining
  // Holds each language with the names flag, the chosen primary and secondary included.
  EXPECT_EQ((std::set<uint16_t>{27, 33, 37}), chosen.name_languages);
}

TEST_F(MapLanguagesTest, TheMapsDefaultWhenNothingOfTheUsersGroupIsThere) {
  DefaultLanguages chosen = Choose(102, SampleList());  // Russian, group 0
  EXPECT_EQ(kErrNone, chosen.error);
  EXPECT_EQ(37, chosen.primary);    // first with the default flag
  EXPECT_EQ(27, chosen.secondary);  // first remaining with the names flag
}

TEST_F(MapLanguagesTest, ChoiceOrder) {
  struct Case {
    const char* name;
    uint16_t user;
    std::vector<formats::LanguageListWriter::Entry> entries;
    uint16_t primary;
    uint16_t secondary;
  };
  // In "same group" the map lacks 93, so 33 and then 56, of the same group, are taken and the
  // default entry 102 is passed over. In "extra values" 37 becomes primary with flags 0x8 alone:
  // the user's own language needs neither the default nor the names flag. An empty list is no
  // error and gives kNone twice, and a single entry is not used again as the secondary.
  const Case cases[] = {
      // The user's group stands in for the user's language, for both.
      {"same group", 93, {{102, 0x2, 0}, {33, 0x2, 0}, {102, 0x1, 0}, {56, 0x2, 0}}, 33, 56},
      // No user language: the default, then the names.
      {"no user language", kNone, {{102, 0x2, 0}, {33, 0x1, 0}, {56, 0x2, 0}}, 33, 102},
      // Neither flag anywhere: the first entry, and no secondary.
      {"no flags", 27, {{102, 0x0, 0}, {42, 0x0, 0}}, 102, kNone},
      // A second default beats a names entry of another group.
      {"defaults", 102, {{33, 0x1, 0}, {56, 0x2, 0}, {27, 0x1, 0}}, 33, 27},
      // Extra values are skipped over.
      {"extra values", 37, {{33, 0x6, 500}, {37, 0x8, 70}, {56, 0x2, 0}}, 37, 33},
      {"empty", 27, {}, kNone, kNone},
      {"one entry", 27, {{42, 0x0, 0}}, 42, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    formats::LanguageListWriter list;
    for (const auto& entry : c.entries) list.Add(entry.language_id, entry.flags, entry.extra_value);
    DefaultLanguages chosen = Choose(c.user, list);
    EXPECT_EQ(kErrNone, chosen.error);
    EXPECT_EQ(c.primary, chosen.primary);
    EXPECT_EQ(c.secondary, chosen.secondary);
    // Gives each case a fresh instance, so nothing from the language set before can affect the
    // next choice.
    LanguageCode::DestroyInstance();
  }
}

TEST_F(MapLanguagesTest, DecodedEntriesInFileOrderAfterAGap) {
  formats::LanguageListWriter list;
  // The gap puts unused bytes ahead of the list, so the decoder must go to the stored position and
  // cannot simply read on after the leading values.
  list.SetLeadingValues(0x0FFFFFFF, 1).SetGap(37).Add(300, 0x4, 0xFFFF).Add(27, 0x3).Add(16383, 0xC, 128);
  std::vector<uint8_t> bytes = list.Build();
  io::MemoryIStream stream;
  ASSERT_EQ(kErrNone, stream.Construct(bytes.data(), static_cast<uint32_t>(bytes.size())));
  LanguageCode::EntryList entries;
  ASSERT_EQ(kErrNone, entries.Construct());
  ASSERT_EQ(kErrNone, LanguageCode::DecodeLanguageList(&stream, &entries));
  std::vector<formats::LanguageListWriter::Entry> expected = list.Entries();
  // Must stop the test on a difference, as the loop below uses the same index into the expected
  // entries.
  ASSERT_EQ(expected.size(), entries.Count());
  size_t i = 0;
  for (const LanguageCodeDecodeStruct& entry : entries) {
    EXPECT_EQ(expected[i].language_id, entry.language_id);
    EXPECT_EQ(expected[i].flags, entry.flags);
    // An extra value is present only with flag 0x4 or 0x8, and the field must be 0 otherwise, as
    // for language 27 with flags 0x3. With both flags, 0xC, there is still one value: 128.
    EXPECT_EQ((expected[i].flags & 0xC) != 0 ? expected[i].extra_value : 0, entry.extra_value);
    ++i;
  }
}

TEST_F(MapLanguagesTest, EntriesAreTracedOnTheLanguageCodeChannel) {
  // The channel is switched on before the choice and off right after it, so the other tests run
  // without these trace lines.
  debug::DebugTrace::GetInstance()->RegisterTokens("LanguageCode");
  LogCapture capture;
  DefaultLanguages chosen = Choose(33, SampleList());
  debug::DebugTrace::GetInstance()->UnregisterTokens("LanguageCode");
  EXPECT_EQ(kErrNone, chosen.error);
  // The lines are matched letter by letter, "falgs" included, so the trace format and these texts
  // have to change together.
  const std::string texts = capture.Texts();
  EXPECT_NE(std::string::npos, texts.find("[LanguageCode: lc=27 (ENG) falgs=2]")) << texts;
  EXPECT_NE(std::string::npos, texts.find("lc=37 (GER) falgs=3"));
  EXPECT_NE(std::string::npos, texts.find("lc=33 (FRE) falgs=2"));
}

TEST_F(MapLanguagesTest, MalformedListsAreRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    ErrorType error;
  };
  std::vector<uint8_t> sample = SampleList().Build();
  // Losing the last byte shows in two ways. The sample's three entries no longer fit in what is
  // left, which gives kErrBadStream, while the single entry of language 300 further down breaks
  // off in its middle and gives kErrEndOfStream.
  std::vector<uint8_t> truncated(sample.begin(), sample.end() - 1);
  formats::LanguageListWriter huge = SampleList();
  // Raises only the stored count. The list still holds three entries, so the count has to be
  // checked against the size of the section.
  huge.SetStoredCount(0xFFFFFFF);
  std::vector<uint8_t> far = SampleList().Build();
  far[2] = 0xFF;  // the list position, beyond the section
  far[5] = 0x7F;
  // Five bytes in a row have the top bit set. The value must be refused even though a byte without
  // that bit follows.
  std::vector<uint8_t> long_value = {0x80, 0x80, 0x80, 0x80, 0x80, 0x00};
  formats::LanguageListWriter wide;
  wide.Add(300, 0x2);
  std::vector<uint8_t> cut_entry = wide.Build();
  cut_entry.pop_back();
  const Case cases[] = {
      {"truncated entry", cut_entry, kErrEndOfStream},
      {"fewer bytes than entries", truncated, kErrBadStream},
      {"count beyond the section", huge.Build(), kErrBadStream},
      {"position beyond the section", far, kErrEndOfStream},
      {"endless multi-byte value", long_value, kErrBadStream},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LanguageCode* languages = LanguageCode::Instance();
    SectionFile file(c.bytes);
    // Zero is a valid row id, so the checks below prove that a failed call still sets both results
    // to kNone. The null set shows that a caller may do without the name languages.
    uint16_t primary = 0;
    uint16_t secondary = 0;
    LogCapture capture;
    EXPECT_EQ(c.error, languages->GetDefaultLanguageCodes(&file, &primary, &secondary, nullptr));
    EXPECT_EQ(kNone, primary);
    EXPECT_EQ(kNone, secondary);
    EXPECT_NE(std::string::npos, capture.Texts().find("GetDefaultLanguageCodes"));
  }
  // A map without the section.
  SectionFile missing({});
  uint16_t primary = 0;
  uint16_t secondary = 0;
  // The code from the stream factory reaches the caller unchanged, so a map without a language
  // list can be told from one with a damaged list.
  EXPECT_EQ(kErrNotFound, LanguageCode::Instance()->GetDefaultLanguageCodes(&missing, &primary, &secondary, nullptr));
}

// ---------------------------------------------------------------------------
// The ISO 639 columns against the iso-codes package's tables.

// The flat objects of an iso-codes JSON file, as key -> text maps. The files
// hold one array of objects whose values are all texts.
std::vector<std::map<std::string, std::string>> ReadIsoTable(const std::string& path) {
  std::ifstream file(path);
  // An ASSERT cannot be used in a function that returns a value. A missing file therefore gives no
  // rows, and the size checks in the test stop it.
  EXPECT_TRUE(file.good()) << path << " is missing: install iso-codes";
  std::stringstream text;
  text << file.rdbuf();
  const std::string content = text.str();
  std::vector<std::map<std::string, std::string>> rows;
  // Reads the quoted text that starts at `at`; npos when there is none.
  auto quoted = [&content](size_t at, std::string* out) -> size_t {
    // A position of npos is past the end and gives npos again, so callers can pass on the result
    // of a failed find and check once. The text ends at the next quote, which relies on values
    // without escaped quotes.
    if (at >= content.size() || content[at] != '"') return std::string::npos;
    size_t end = content.find('"', at + 1);
    if (end == std::string::npos) return end;
    *out = content.substr(at + 1, end - at - 1);
    return end + 1;
  };
  // Starting after the first '[' skips the brace of the outer object, which would otherwise be
  // taken for the first row.
  size_t open = content.find('{', content.find('['));
  while (open != std::string::npos) {
    // The rows hold no nested objects, so the next closing brace ends the row.
    size_t close = content.find('}', open);
    if (close == std::string::npos) break;
    std::map<std::string, std::string> row;
    // Reads a key and a value on each pass. The comparison with close ends the row when the next
    // quote already belongs to the following object.
    for (size_t at = content.find('"', open); at != std::string::npos && at < close;) {
      std::string key;
      std::string value;
      at = quoted(at, &key);
      if (at == std::string::npos) break;
      at = content.find('"', at);
      at = quoted(at, &value);
      if (at == std::string::npos) break;
      row[key] = value;
      at = content.find('"', at);
    }
    if (!row.empty()) rows.push_back(row);
    open = content.find('{', close);
  }
  return rows;
}

TEST_F(LanguageCodeTest, ISO639ColumnsAgreeWithTheInstalledTables) {
  const auto part2 = ReadIsoTable("/usr/share/iso-codes/json/iso_639-2.json");
  const auto part3 = ReadIsoTable("/usr/share/iso-codes/json/iso_639-3.json");
  // Stops before the comparison if a table is missing or was read only in part. Otherwise nearly
  // each row would be reported.
  ASSERT_GT(part2.size(), 400u);
  ASSERT_GT(part3.size(), 7000u);
  // ISO 639-1 -> its terminology and bibliographic codes; any known code ->
  // its ISO 639-1 code (possibly none).
  std::map<std::string, std::set<std::string>> part2_of;
  std::map<std::string, std::string> part1_of;
  for (const auto& row : part2) {
    auto alpha_2 = row.find("alpha_2");
    std::string part1 = alpha_2 == row.end() ? "" : alpha_2->second;
    // For German this gives {"deu", "ger"}, which is compared with both codes in the list of row
    // 37.
    std::set<std::string> codes = {row.at("alpha_3")};
    if (row.count("bibliographic") != 0) codes.insert(row.at("bibliographic"));
    if (!part1.empty()) part2_of[part1] = codes;
    for (const std::string& code : codes) part1_of[code] = part1;
  }
  for (const auto& row : part3) {
    // Part 3 only fills in codes that part 2 lacks, so a part 2 entry is never replaced.
    if (part1_of.count(row.at("alpha_3")) == 0) {
      part1_of[row.at("alpha_3")] = row.count("alpha_2") != 0 ? row.at("alpha_2") : "";
    }
  }

  // Rows the engine's table writes otherwise, kept as the map data has them:
  // 2 lists "aqi" (not "sqi"), 16 lacks "mya", 82 is the withdrawn Moldavian,
  // 86, 87 and 137 carry no ISO 639-1 code, 104 and 117 keep the withdrawn
  // "scr" and "scc".
  const std::set<uint16_t> kOwnRows = {2, 16, 82, 86, 87, 104, 117, 137};
  for (uint16_t id = 0; id < LanguageCode::kLanguageCount; ++id) {
    const std::string part1 = LanguageCode::GetISO639_1(id).GetText();
    std::vector<std::string> codes;
    StringList all;
    ASSERT_EQ(kErrNone, all.Construct());
    // A row with an ISO 639-1 code is checked with its whole list, and one without by its single
    // ISO 639-2 text. A row with neither, such as row 0, leaves the codes empty and counts as
    // agreeing.
    if (!part1.empty()) {
      ASSERT_EQ(kErrNone, LanguageCode::GetAllISO639_2FromISO639_1(String(part1.c_str()), &all));
      // The first row with this ISO 639-1 code holds the list (row 134
      // repeats row 19's).
      if (LanguageCode::GetLanguageIdFromISO639_1(String(part1.c_str())) != id) continue;
      codes = Texts(all);
    } else if (!std::string(LanguageCode::GetISO639_2(id).GetText()).empty()) {
      codes = {LanguageCode::GetISO639_2(id).GetText()};
    }

    bool agrees = true;
    if (!part1.empty()) {
      auto expected = part2_of.find(part1);
      // The sets must be equal, so a missing code counts as much as a wrong one.
      agrees = expected != part2_of.end() && std::set<std::string>(codes.begin(), codes.end()) == expected->second;
    }
    // Also checks the way back from each code. For a row without an ISO 639-1 code this is the
    // only check, and it fails if the tables do know such a code.
    for (const std::string& code : codes) {
      auto known = part1_of.find(code);
      agrees = agrees && known != part1_of.end() && known->second == part1;
    }
    // The listed rows must keep disagreeing. When a row or the installed tables change so that
    // they match, its id has to leave kOwnRows.
    if (kOwnRows.count(id) != 0) {
      EXPECT_FALSE(agrees) << "row " << id << " now agrees with the ISO tables";
    } else {
      EXPECT_TRUE(agrees) << "row " << id << " (" << LanguageCode::GetMapLanguageCode(id).GetText() << ")";
    }
  }
}

}  // namespace
}  // namespace map
}  // namespace libqeld
