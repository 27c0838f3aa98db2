// The formatter: its map file, the choice of a format by country, language
// and mode, and the texts that formats give for each kind of result.
#include "libqeld/resources/address_formater.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libqeld/map/map_file.h"
#include "libqeld/map/search_result.h"
#include "libqeld/resources/address_format_reader.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace resources {
namespace {

using String = libutils::VornString<>;
using namespace map::search;  // NOLINT: the result classes and kinds

class AddressFormaterTest : public memory::testing::MemoryManagerFixture {};

TEST_F(AddressFormaterTest, ConstructNeedsAMapFile) {
  CountryFormatsMap formats;
  AddressFormater formater(&formats);
  platform::android::LogCapture capture;
  // A null map file is reported as kErrNoMemory, not as an argument error, and the failed call
  // does not use up the object: the same formatter is constructed successfully below.
  EXPECT_EQ(kErrNoMemory, formater.Construct(nullptr));
  EXPECT_NE(std::string::npos,
            capture.Texts().find("Error [error_ck] at \"libqeld/resources/address_formater\":"));
  EXPECT_EQ(nullptr, formater.map_file());

  map::MapFile* map_file = new map::MapFile(1);
  EXPECT_EQ(kErrNone, formater.Construct(map_file));
  EXPECT_EQ(map_file, formater.map_file());
  EXPECT_EQ(&formats, formater.formats());
  map_file->Release();
}

// A result as the searchers fill it: its kind, names and area list
// (smallest first, country last).
struct ResultSpec {
  // The tables below fill these members by position and stop early, so their order matters and
  // each needs a default. For example {kSearchResultHouseNumber, "", "12"} sets an empty street
  // and the number 12 and leaves the rest at the defaults.
  SearchResultType type = kSearchResultNone;
  std::string street{};
  std::string number{};
  std::string postal{};
  std::string primary{};
  std::vector<std::string> areas{};
  std::string city{};
  uint32_t city_id = 0;
  // Differs from the map's default languages 10 and 11, so a test can tell whether the result's
  // language or the map's chose the format.
  uint16_t language = 20;
};

// Builds the class that belongs to the kind, constructs it and then fills its lists. Spec fields
// that the kind's case does not read are silently dropped: a street result ignores `number`,
// `primary` and `city`, so setting them in a table row has no effect.
std::unique_ptr<SearchResult> MakeResult(const ResultSpec& spec) {
  std::unique_ptr<SearchResult> result;
  switch (spec.type) {
    case kSearchResultStreet: {
      auto* street = new StreetSearchResult();
      street->streetName.text.Assign(spec.street.c_str());
      street->streetName.language = spec.language;
      street->postalcode.Assign(spec.postal.c_str());
      result.reset(street);
      break;
    }
    case kSearchResultHouseNumber: {
      auto* number = new HouseNumberSearchResult();
      number->streetName.Assign(spec.street.c_str());
      number->houseNumber.text.Assign(spec.number.c_str());
      number->houseNumber.language = spec.language;
      number->postalcode.Assign(spec.postal.c_str());
      result.reset(number);
      break;
    }
    case kSearchResultPoi: {
      auto* poi = new PoiSearchResult();
      poi->street.text.Assign(spec.street.c_str());
      poi->street.language = spec.language;
      poi->houseNumber.text.Assign(spec.number.c_str());
      poi->postalcode.text.Assign(spec.postal.c_str());
      poi->city.text.Assign(spec.city.c_str());
      poi->city.id = spec.city_id;
      result.reset(poi);
      break;
    }
    case kSearchResultPostalcode: {
      auto* postal = new PostalcodeSearchResult();
      postal->postalcode.text.Assign(spec.postal.c_str());
      result.reset(postal);
      break;
    }
    // Settlements, areas and all other kinds share one class, which is told its kind here. Its
    // name comes from `primary` and is added after Construct.
    default: {
      auto* area = new AreaSettlementSearchResult(spec.type);
      result.reset(area);
      break;
    }
  }
  EXPECT_EQ(kErrNone, result->Construct());
  if (auto* area = dynamic_cast<AreaSettlementSearchResult*>(result.get())) {
    map::AreaSettlementName name;
    name.text.Assign(spec.primary.c_str());
    name.language = spec.language;
    EXPECT_EQ(kErrNone, area->names.PushBack(name));
    // Runs after the push so that the new name is already in the list when the pointers are
    // updated.
    area->UpdateNamePointers();
  }
  if (auto* poi = dynamic_cast<PoiSearchResult*>(result.get())) {
    map::PoiName name;
    name.text.Assign("Cafe");
    name.language = spec.language;
    EXPECT_EQ(kErrNone, poi->names.PushBack(name));
    // Points at the element inside the list, not at the local `name`, which is gone at the end of
    // this block. "Cafe" appears in none of the expected texts, so a formatter that wrote the name
    // of the place would fail the tests.
    poi->primaryName = &poi->names.First()->element;
  }
  for (const std::string& text : spec.areas) {
    map::AreaSettlementName name;
    name.text.Assign(text.c_str());
    EXPECT_EQ(kErrNone, result->areaNames.PushBack(name));
  }
  return result;
}

// One format for Use to install: `format` is the token text that SplitFormat takes apart, and
// `separator` is the text written between city-type names in place of the format's literal.
struct FormatSpec {
  uint16_t language;
  const char* format;
  const char* separator;
};

// Country 620's formats; the map's default languages are 10 and 11.
class FormattedAddressTest : public AddressFormaterTest {
 protected:
  void SetUp() override {
    AddressFormaterTest::SetUp();
    map_file_ = new map::MapFile(1);
    map_file_->SetDefaultLanguageCodes(10, 11);
    formats_.reset(new CountryFormatsMap());
  }
  void TearDown() override {
    map_file_->Release();
    // Reset by hand because a member's own destructor would run only after TearDown, when the base
    // fixture has already been torn down.
    formats_.reset();
    AddressFormaterTest::TearDown();
  }
  // Installs the given formats as the whole set for country 620. Tests that call it more than once
  // clear formats_ in between, so that each round starts without the formats of the last.
  void Use(const std::vector<FormatSpec>& specs) {
    auto* languages = new LanguageFormats();
    ASSERT_EQ(kErrNone, languages->Construct());
    for (const FormatSpec& spec : specs) {
      auto* format = new AddressFormat();
      ASSERT_EQ(kErrNone, format->entries.Construct());
      // Put receives no separate key, so the language has to be in the format before it is handed
      // over.
      format->languageId = spec.language;
      format->separator.Assign(spec.separator);
      ASSERT_EQ(kErrNone, AddressFormatReader::SplitFormat(String(spec.format), format));
      ASSERT_EQ(kErrNone, languages->Put(format));
    }
    ASSERT_EQ(kErrNone, formats_->Put(620, languages));
  }
  // Formats one result for country 620 with a new formatter and expects success. With `area` set
  // the area call is used, which has no states option, so `with_states` is ignored.
  std::string Format(const ResultSpec& spec, bool with_states, bool area = false) {
    AddressFormater formater(formats_.get());
    EXPECT_EQ(kErrNone, formater.Construct(map_file_));
    std::unique_ptr<SearchResult> result = MakeResult(spec);
    // The old content must be gone afterwards: a formatter that appended, or left the text alone
    // when there is nothing to write, would show "stale" in the comparison.
    String text("stale");
    ErrorType error = area ? formater.GetFormattedAreaAddress(result.get(), 620, &text)
                           : formater.GetFormattedAddress(result.get(), 620, with_states, &text);
    EXPECT_EQ(kErrNone, error);
    return std::string(text.GetText(), text.GetByteLength());
  }

  // Made and freed within the memory manager's life.
  std::unique_ptr<CountryFormatsMap> formats_;
  map::MapFile* map_file_ = nullptr;
};

// A literal is held back until a later field has text to follow it. In "{ST}$[, ]${XX}${C}$",
// "Rua" is written, ", " waits, the unknown XX gives nothing, and "Portugal" then releases the
// literal: "Rua, Portugal". With nothing written before it the literal is dropped, as in "{ST}$[,
// ]${HN}$" with no street, which gives just "12".
TEST_F(FormattedAddressTest, FieldsLiteralsAndMarkup) {
  const std::vector<std::string> lisboa = {"Lisboa", "Portugal"};
  // The last name is the country and the one before it the state. For "{S}$[ ]${CTY}$" with
  // separator "-", without states {S} writes nothing and {CTY} gives "Springfield-Illinois". With
  // states {S} takes "Illinois" and {CTY} keeps only "Springfield", giving "Illinois-Springfield";
  // the separator replaces the space because the state counts as a city-type name too.
  const std::vector<std::string> springfield = {"Springfield", "Illinois", "USA"};
  const struct Case {
    const char* format;
    const char* separator;
    ResultSpec result;
    bool with_states;
    const char* text;
  } cases[] = {
      // The empty house number drops the literal before the street.
      {"{HN}$[, ]${ST}$", ", ", {kSearchResultStreet, "Rua Augusta"}, false, "Rua Augusta"},
      {"{ST}$[, ]${HN}$", ", ", {kSearchResultHouseNumber, "", "12"}, false, "12"},
      {"{ST}$[ ]${HN}$[, ]${Z}$[ ]${CTY}$", ", ",
       {kSearchResultHouseNumber, "Rua Augusta", "12", "1100-053", "", lisboa},
       false, "Rua Augusta 12, 1100-053 Lisboa"},
      // Line breaks: never first, never twice in a row.
      {"<br>$<br>${ST}$<br>$<br>${CTY}$", ", ", {kSearchResultStreet, "Rua", "", "", "", lisboa}, false, "Rua\nLisboa"},
      {"{ST}$<p>${Z}$", ", ", {kSearchResultStreet, "Rua", "", "1000"}, false, "Ruap1000"},
      // The settlement named as its municipality is written once; the city
      // separator, not the literal, stands between city-type names.
      {"{CTY}$[, ]${C}$", " | ", {kSearchResultSettlement, "", "", "", "Vella", {"Vella", "Andorra"}}, false,
       "Vella | Andorra"},
      // Without states the state is a city name; with them it is the state.
      {"{S}$[ ]${CTY}$", "-", {kSearchResultStreet, "", "", "", "", springfield}, false, "Springfield-Illinois"},
      {"{S}$[ ]${CTY}$", "-", {kSearchResultStreet, "", "", "", "", springfield}, true, "Illinois-Springfield"},
      {"{ABREVS}$[ ]${ABREVC}$", "-", {kSearchResultStreet, "", "", "", "", springfield}, false, "USA"},
      {"{ABREVS}$[ ]${ABREVC}$", "-", {kSearchResultStreet, "", "", "", "", springfield}, true, "Illinois-USA"},
      // Largest first, country left out.
      {"{INVCTY}$", ", ", {kSearchResultStreet, "", "", "", "", springfield}, false, "Illinois, Springfield"},
      {"{INVCTY}$", ", ", {kSearchResultSettlement, "", "", "", "Vella", {"Parish", "Andorra"}}, false,
       "Parish, Vella"},
      // A point of interest's city known only by name stands alone.
      {"{CTY}$", ", ", {kSearchResultPoi, "", "", "", "", {"Bairro", "Concelho", "Portugal"}, "Vila", 0}, false,
       "Vila"},
      {"{CTY}$", ", ", {kSearchResultPoi, "", "", "", "", {"Bairro", "Concelho", "Portugal"}, "Vila", 7}, false,
       "Vila, Bairro, Concelho"},
      {"{INVCTY}$", ", ", {kSearchResultPoi, "", "", "", "", {"Bairro", "Concelho", "Portugal"}, "Vila", 7}, false,
       "Concelho, Bairro, Vila"},
      // Prefix and suffix of a field, and a suffix of the city part.
      {"{[CP ]#Z#[.]}$", ", ", {kSearchResultStreet, "Rua", "", "1000"}, false, "CP 1000."},
      {"{[CP ]#Z#[.]}$", ", ", {kSearchResultStreet, "Rua"}, false, ""},
      {"{CTY#[!]}$", ", ", {kSearchResultStreet, "", "", "", "", lisboa}, false, "Lisboa!"},
      // Unknown keys write nothing and keep the literal waiting.
      {"{ST}$[, ]${XX}${C}$", ", ", {kSearchResultStreet, "Rua", "", "", "", lisboa}, false, "Rua, Portugal"},
      {"{Z}$[ ]${C}$", ", ", {kSearchResultPostalcode, "", "", "1000", "", lisboa}, false, "1000 Portugal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    formats_->Clear();
    // Installed for the map's language 10 although the results carry 20, so each case also depends
    // on falling back to the map's default language.
    Use({{10, c.format, c.separator}});
    EXPECT_EQ(c.text, Format(c.result, c.with_states));
  }
}

TEST_F(FormattedAddressTest, TheFormatIsChosenByLanguageAndMode) {
  // Language 20 is the street's; 10 and 11 are the map's.
  const ResultSpec street = {kSearchResultStreet, "Rua", "", "1000"};
  // In mode 0 the result's language 20 wins over the map's 10, and the map's 11 serves when 20 has
  // no format. In mode 1 the map's 10 or 11 wins over 20, and 20 serves when it is the only one.
  // The formats order their fields or choose their literals differently, so the text shows which
  // one was used.
  const struct Case {
    std::vector<FormatSpec> formats;
    int32_t mode;
    const char* text;
  } cases[] = {
      {{{20, "{ST}$[ ]${Z}$", ", "}, {10, "{Z}$[ ]${ST}$", ", "}}, 0, "Rua 1000"},
      {{{20, "{ST}$[ ]${Z}$", ", "}, {10, "{Z}$[ ]${ST}$", ", "}}, 1, "1000 Rua"},
      {{{20, "{ST}$[ ]${Z}$", ", "}, {11, "{Z}$[ ]${ST}$", ", "}}, 1, "1000 Rua"},
      {{{20, "{ST}$[-]${Z}$", ", "}}, 1, "Rua-1000"},
      {{{11, "{Z}$[/]${ST}$", ", "}}, 0, "1000/Rua"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    formats_->Clear();
    Use(c.formats);
    // The mode is kept in the formats map, not in the formatter. It is set in each round, so no
    // case relies on the one before.
    formats_->SetAddressFormatLanguageCodeQuery(c.mode);
    EXPECT_EQ(c.text, Format(street, false));
  }
  // No language matches: the map's name languages are read next, and an
  // error there (this map file was never opened) is passed on.
  formats_->Clear();
  // Language 30 is neither the result's 20 nor the map's 10 or 11, so each direct choice fails.
  Use({{30, "{Z}$", ", "}});
  AddressFormater formater(formats_.get());
  ASSERT_EQ(kErrNone, formater.Construct(map_file_));
  std::unique_ptr<SearchResult> result = MakeResult(street);
  String text("kept");
  // The error comes from the map file, so the test asks only that there is one. The text must keep
  // its old value, since a failed call may not leave a partial address.
  EXPECT_NE(kErrNone, formater.GetFormattedAddress(result.get(), 620, false, &text));
  EXPECT_STREQ("kept", text.GetText());
}

TEST_F(FormattedAddressTest, ACountryWithoutFormatsGetsTheDefault) {
  // No format is installed for 620, so the default order of house number, street, city and country
  // applies. The city id 3 is not zero, so {CTY} gives "Vila, Bairro" rather than "Vila" alone,
  // and "Portugal" comes from {C}.
  const ResultSpec poi = {kSearchResultPoi, "Rua", "7", "", "", {"Bairro", "Portugal"}, "Vila", 3};
  EXPECT_EQ("7, Rua, Vila, Bairro, Portugal", Format(poi, false));
}

TEST_F(FormattedAddressTest, AreaAddressesFollowTheFormatsOrder) {
  // The area's own name and the first two list entries are all "Lisboa" and are written once. The
  // country appears although neither format below has {C}, and {ST} and the literal add nothing:
  // the format decides only the direction, smallest first for {CTY} and largest first for
  // {INVCTY}, and the separator.
  const ResultSpec area = {kSearchResultArea, "", "", "", "Lisboa", {"Lisboa", "Lisboa", "Distrito", "Portugal"}};
  Use({{10, "{ST}$[, ]${CTY}$", " > "}});
  EXPECT_EQ("Lisboa > Distrito > Portugal", Format(area, false, true));
  formats_->Clear();
  Use({{10, "{ST}$[, ]${INVCTY}$", " > "}});
  EXPECT_EQ("Portugal > Distrito > Lisboa", Format(area, false, true));
}

TEST_F(FormattedAddressTest, AnEntryOfUnknownKindFailsAndLeavesTheText) {
  auto* languages = new LanguageFormats();
  ASSERT_EQ(kErrNone, languages->Construct());
  auto* format = new AddressFormat();
  ASSERT_EQ(kErrNone, format->entries.Construct());
  // Matches the default language of the result made below, so this format is the one chosen and
  // the failure comes from its entry, not from the search for a format.
  format->languageId = 20;
  AddressFormatKeyEntry entry;
  // The entry is built by hand instead of through Use, because a kind number can be set directly
  // only this way; format text goes through SplitFormat.
  entry.kind = 7;
  ASSERT_EQ(kErrNone, format->entries.PushBack(entry));
  ASSERT_EQ(kErrNone, languages->Put(format));
  ASSERT_EQ(kErrNone, formats_->Put(620, languages));
  AddressFormater formater(formats_.get());
  ASSERT_EQ(kErrNone, formater.Construct(map_file_));
  std::unique_ptr<SearchResult> result = MakeResult({kSearchResultStreet, "Rua"});
  String text("kept");
  // Started after the setup, so the line that names FormatAddress can come only from the
  // formatting call.
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrArgument, formater.GetFormattedAddress(result.get(), 620, false, &text));
  EXPECT_STREQ("kept", text.GetText());
  EXPECT_NE(std::string::npos, capture.Texts().find(" in FormatAddress"));
}

TEST(CountryFormatsMapTest, LanguageCodeModeOneAsksTheHitsLanguage) {
  CountryFormatsMap formats;
  // Mode 0 is the starting value, which the tests that never set a mode rely on.
  EXPECT_EQ(0, formats.GetAddressFormatLanguageCodeQuery());
  EXPECT_FALSE(formats.UseLanguageCodeOfHit());
  const struct {
    // Only exactly 1 turns the flag on. Other values, even 2 and -1, are stored and read back
    // unchanged rather than clamped or refused.
    int32_t mode;
    bool hit_language;
  } cases[] = {{1, true}, {0, false}, {2, false}, {-1, false}};
  for (const auto& c : cases) {
    formats.SetAddressFormatLanguageCodeQuery(c.mode);
    EXPECT_EQ(c.mode, formats.GetAddressFormatLanguageCodeQuery());
    EXPECT_EQ(c.hit_language, formats.UseLanguageCodeOfHit()) << c.mode;
  }
}

}  // namespace
}  // namespace resources
}  // namespace libqeld
