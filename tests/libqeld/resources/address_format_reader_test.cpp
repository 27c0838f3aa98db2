// The address-format section of the point-of-interest resources, written by
// the test kit from its layout: the token language, countries with and
// without records, languages, and damaged sections.
#include "libqeld/resources/address_format_reader.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "libqeld/map/language_code.h"
#include "libqeld/resources/poi_file.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/products/product_fixture.h"
#include "tools/formats/address_formats_writer.h"
#include "tools/formats/poi_resources_builder.h"

namespace libqeld {
namespace resources {
namespace {

using String = libutils::VornString<>;
using formats::AddressFormatsWriter;

// The entries as "F:key", "L:text", "M:text", with "<prefix" and ">suffix"
// when set.
std::string Describe(const AddressFormat& format) {
  std::string out;
  for (const AddressFormatKeyEntry& entry : format.entries) {
    if (!out.empty()) out += "|";
    out += entry.kind == AddressFormatKeyEntry::kField ? "F:" : entry.kind == AddressFormatKeyEntry::kLiteral ? "L:"
                                                                                                             : "M:";
    out += entry.text.GetText();
    if (!entry.prefix.IsEmpty()) out += std::string("<") + entry.prefix.GetText();
    if (!entry.suffix.IsEmpty()) out += std::string(">") + entry.suffix.GetText();
  }
  return out;
}

using Lines = std::vector<std::string>;

// The reader's error lines in `log` as "<item> <function>".
Lines ErrorLines(const std::string& log) {
  static const std::regex kLine(
      "Error \\[([a-zA-Z_]+)\\] at \"libqeld/resources/address_format_reader\":[0-9]+ in (\\w+)\n");
  Lines lines;
  for (std::sregex_iterator it(log.begin(), log.end(), kLine), end; it != end; ++it) {
    lines.push_back((*it)[1].str() + " " + (*it)[2].str());
  }
  return lines;
}

class AddressFormatReaderTest : public products::testing::ProductFixture {
 protected:
  void TearDown() override {
    if (file_ != nullptr) file_->Release();
    file_ = nullptr;
    ProductFixture::TearDown();
  }
  // A resources product (one category) with the section (or without it,
  // for null).
  static formats::ProductBuilder Resources() {
    formats::PoiResourcesBuilder resources;
    resources.Category(0, 1, 0, "food.png");
    return resources.Product("resources");
  }
  PoiFile* Open(const AddressFormatsWriter* formats) {
    formats::ProductBuilder product = Resources();
    if (formats != nullptr) product.AddEntry("address_formats", formats->Bytes());
    if (file_ != nullptr) file_->Release();
    file_ = dynamic_cast<PoiFile*>(CreateOk(Write(product), 3));
    EXPECT_NE(nullptr, file_);
    return file_;
  }
  uint16_t Language(const char* code) {
    return map::LanguageCode::GetLanguageIdFromISO639_2(String(code), nullptr);
  }

  PoiFile* file_ = nullptr;
};

TEST_F(AddressFormatReaderTest, TokensBecomeEntries) {
  struct Case {
    const char* text;
    const char* entries;
  };
  const Case cases[] = {
      {"{HN}$[ ]${ST}$", "F:HN|L: |F:ST"},
      {"{[CP ]#Z#[.]}$", "F:Z<CP >."},
      {"{[CP ]#Z}", "F:Z<CP "},
      {"{Z#[ ]}", "F:Z> "},
      {"[#, #]", "L:#, #"},  // a single part keeps the whole inner text
      {"<br>$<p>", "M:\n|M:p"},
      {"x$(ST)${C}$$", "F:C"},  // one byte, and a foreign first byte, are ignored
      {"{ST)", "F:ST"},  // the closing byte is dropped whatever it is
      {"", ""},
  };
  for (const Case& c : cases) {
    AddressFormat format;
    ASSERT_EQ(kErrNone, format.entries.Construct());
    ASSERT_EQ(kErrNone, AddressFormatReader::SplitFormat(String(c.text), &format));
    EXPECT_EQ(c.entries, Describe(format)) << c.text;
  }
}

TEST_F(AddressFormatReaderTest, CountriesAndLanguagesAreReadFromTheSection) {
  AddressFormatsWriter formats;
  formats.Format(620, "por", "{ST}$[ ]${HN}$", " - ");
  formats.Format(620, "eng", "{HN}$[ ]${ST}$");
  AddressFormatsWriter::Entry other;
  other.kind = 7;
  other.other = {1, 2, 3, 4, 5};
  formats.Add(620, other);
  formats.Format(620, "por", "{C}$");  // the second record of a language wins
  formats.Format(724, "zzz", "{ST}$");  // no table row: dropped
  formats.Header(0xABCD);
  ASSERT_NE(nullptr, Open(&formats));
  AddressFormatReader reader;
  ASSERT_EQ(kErrNone, reader.Construct(file_));
  EXPECT_EQ(kErrAlreadyConstructed, reader.Construct(file_));
  EXPECT_EQ(0xABCDu, reader.header_word());
  CountryFormatsMap map;
  ASSERT_EQ(kErrNone, reader.GetAllFormats(&map));
  EXPECT_EQ(2u, map.Count());
  LanguageFormats* portugal = map.Find(620);
  ASSERT_NE(nullptr, portugal);
  EXPECT_EQ(2u, portugal->formats.Count());
  AddressFormat* portuguese = portugal->Find(Language("por"));
  ASSERT_NE(nullptr, portuguese);
  EXPECT_EQ("F:C", Describe(*portuguese));
  EXPECT_STREQ(", ", portuguese->separator.GetText());
  AddressFormat* english = portugal->Find(Language("eng"));
  ASSERT_NE(nullptr, english);
  EXPECT_EQ("F:HN|L: |F:ST", Describe(*english));
  // Present, with no formats.
  ASSERT_NE(nullptr, map.Find(724));
  EXPECT_EQ(0u, map.Find(724)->formats.Count());
  EXPECT_EQ(nullptr, map.Find(276));

  LanguageFormats languages;
  ASSERT_EQ(kErrNone, languages.Construct());
  bool found = true;
  EXPECT_EQ(kErrArgument, reader.GetFormatsForCountryCode(1000, &languages, &found));
  EXPECT_FALSE(found);
}

// Without a text buffer a record whose entries are all skipped still reads.
TEST_F(AddressFormatReaderTest, BufferSizeZeroReadsRecordsOfSkippedEntries) {
  AddressFormatsWriter formats;
  AddressFormatsWriter::Entry other;
  other.kind = 7;
  other.other = {1, 2, 3};
  formats.Add(620, other).BufferSize(0);
  ASSERT_NE(nullptr, Open(&formats));
  AddressFormatReader reader;
  ASSERT_EQ(kErrNone, reader.Construct(file_));
  CountryFormatsMap map;
  ASSERT_EQ(kErrNone, reader.GetAllFormats(&map));
  ASSERT_NE(nullptr, map.Find(620));
  EXPECT_EQ(0u, map.Find(620)->formats.Count());
}

TEST_F(AddressFormatReaderTest, DamagedSectionsAreRefused) {
  {
    SCOPED_TRACE("no section");
    ASSERT_NE(nullptr, Open(nullptr));
    AddressFormatReader reader;
    EXPECT_EQ(kErrNotFound, reader.Construct(file_));
  }
  {
    SCOPED_TRACE("buffer size beyond the section");
    AddressFormatsWriter formats;
    formats.Format(620, "por", "{ST}$").BufferSize(1u << 30);
    ASSERT_NE(nullptr, Open(&formats));
    AddressFormatReader reader;
    EXPECT_EQ(kErrInvalidSize, reader.Construct(file_));
  }
  struct Case {
    const char* what;
    AddressFormatsWriter formats;
    ErrorType expected;
    Lines lines;  // the error lines written, as ErrorLines gives them
  };
  // A failed record read is reported where it failed and by each caller on
  // the way out; the pass over the countries names what it passes on
  // "my_only_rv".
  const Lines in_record = {"error_ck GetFormatV1", "error_ck GetFormatsForCountryCode", "my_only_rv GetAllFormats"};
  std::vector<Case> cases;
  cases.push_back({"a string to keep with buffer size 0", AddressFormatsWriter(), kErrOverflow, in_record});
  cases.back().formats.Format(620, "por", "{ST}$").BufferSize(0);
  cases.push_back({"a string longer than the buffer", AddressFormatsWriter(), kErrOverflow, in_record});
  cases.back().formats.Format(620, "por", "{ST}${HN}$").BufferSize(4);
  cases.push_back({"an offset outside the section", AddressFormatsWriter(), kErrInvalidSize,
                   {"error_ck GetFormatsForCountryCode", "my_only_rv GetAllFormats"}});
  cases.back().formats.Format(620, "por", "{ST}$").RawOffset(10, 0x7FFFFFF0);
  cases.push_back({"a skip past the end", AddressFormatsWriter(), kErrInvalidSize, in_record});
  AddressFormatsWriter::Entry other;
  other.kind = 9;
  other.other = std::vector<uint8_t>(3, 0);
  cases.back().formats.Add(620, other);
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "a skip past the end") {
      // The entry claims more bytes than the section holds.
      std::vector<uint8_t> bytes = c.formats.Bytes();
      bytes[bytes.size() - 5] = 0xFF;
      bytes[bytes.size() - 4] = 0xFF;
      formats::ProductBuilder product = Resources();
      product.AddEntry("address_formats", bytes);
      if (file_ != nullptr) file_->Release();
      file_ = dynamic_cast<PoiFile*>(CreateOk(Write(product), 3));
      ASSERT_NE(nullptr, file_);
    } else {
      ASSERT_NE(nullptr, Open(&c.formats));
    }
    AddressFormatReader reader;
    ASSERT_EQ(kErrNone, reader.Construct(file_));
    CountryFormatsMap map;
    platform::android::LogCapture log;
    EXPECT_EQ(c.expected, reader.GetAllFormats(&map));
    EXPECT_EQ(c.lines, ErrorLines(log.Texts())) << log.Texts();
  }
  AddressFormatReader unbound;
  EXPECT_EQ(kErrArgument, unbound.Construct(nullptr));
}

TEST_F(AddressFormatReaderTest, TheDefaultFormat) {
  AddressFormat format;
  ASSERT_EQ(kErrNone, GetDefaultFormat(&format));
  EXPECT_EQ("F:HN|L:, |F:ST|L:, |F:CTY|L:, |F:C", Describe(format));
  EXPECT_EQ(0, format.languageId);
  EXPECT_STREQ(", ", format.separator.GetText());
  ASSERT_EQ(kErrNone, GetDefaultFormat(&format));
  EXPECT_EQ(7u, format.entries.Count());
}

}  // namespace
}  // namespace resources
}  // namespace libqeld
