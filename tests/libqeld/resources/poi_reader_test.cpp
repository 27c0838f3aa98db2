// The point-of-interest resources product written by the test kit's
// PoiResourcesBuilder: required sections, the category table and its bounds,
// the name table chosen by locale, and the icons' places.
#include "libqeld/resources/poi_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "libqeld/resources/poi_file.h"
#include "tests/libqeld/products/product_fixture.h"
#include "tools/formats/poi_resources_builder.h"

namespace libqeld {
namespace resources {
namespace {

using String = libutils::VornString<>;
using formats::PoiResourcesBuilder;

// Food (main) with Cafe and Bakery under it, and a hidden Fuel.
PoiResourcesBuilder Sample() {
  // Ids follow the order of the Category calls from 1 up: Food 1, Cafe 2, Bakery 3, Fuel 4. The
  // tests below use these numbers directly.
  PoiResourcesBuilder resources;
  const uint32_t food = resources.Category(0, 1, 2, "food.png", "food_map.png");
  resources.Category(food, 1, 3, "cafe.png", "cafe_map.png");
  // Bakery names no map icon, and neither Cafe nor Bakery gets an icon entry below, so looking up
  // their icons can be tested as a miss.
  resources.Category(food, 1, 3, "bakery.png");
  resources.Category(0, 0, 7, "fuel.png");
  resources.Name("en", 1, "Food").Name("en", 2, "Cafe").Name("pt", 1, "Comida");
  resources.Icon("ui", 32, "food.png", std::vector<uint8_t>(11, 1));
  // The disabled icon is found by the ui icon's name with "_disabled" appended. The three icons
  // differ in length and fill (11, 7 and 5 bytes), so a lookup that lands on the wrong entry fails
  // the byte comparison.
  resources.Icon("ui", 32, "food.png_disabled", std::vector<uint8_t>(7, 2));
  resources.Icon("map", 16, "food_map.png", std::vector<uint8_t>(5, 3));
  return resources;
}

class PoiReaderTest : public products::testing::ProductFixture {
 protected:
  // The reader goes before the file it is bound to, and the file before the base fixture. Setting
  // file_ to null lets this run twice in one test without a second Release, which
  // DamagedTablesAreRefused relies on.
  void TearDown() override {
    reader_.reset();
    if (file_ != nullptr) file_->Release();
    file_ = nullptr;
    ProductFixture::TearDown();
  }
  // Replaces file_ without releasing it, so a test that opens a second product must release the
  // first one beforehand. The reader is new but not yet constructed. The check here is EXPECT
  // because a fatal assertion needs a void function; callers assert on the returned pointer.
  PoiFile* Open(const PoiResourcesBuilder& resources) {
    path_ = Write(resources.Product("resources"));
    file_ = dynamic_cast<PoiFile*>(CreateOk(path_, 4));
    EXPECT_NE(nullptr, file_);
    reader_.reset(new PoiReader());
    return file_;
  }
  // The bytes of the product file at [offset, offset + length).
  std::vector<uint8_t> Bytes(uint32_t offset, uint32_t length) {
    std::ifstream in(path_, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // When the range ends beyond the file the result is empty, so the caller's comparison fails
    // instead of the iterators running out of the buffer.
    if (offset + length > all.size()) return {};
    return std::vector<uint8_t>(all.begin() + offset, all.begin() + offset + length);
  }

  std::string path_;
  PoiFile* file_ = nullptr;
  std::unique_ptr<PoiReader> reader_;
};

TEST_F(PoiReaderTest, TheCategoryTableAndItsBounds) {
  ASSERT_NE(nullptr, Open(Sample()));
  ASSERT_EQ(kErrNone, reader_->Construct(file_));
  uint32_t n = 0;
  ASSERT_EQ(kErrNone, reader_->GetCategoryMaxidInfo(&n));
  EXPECT_EQ(4u, n);
  struct Case {
    uint32_t id;
    ErrorType error;
    uint32_t parent;
    uint8_t visible;
    uint8_t level;
  };
  // A main category is given parent 0 in the builder but reads back as its own parent: 1 for Food,
  // 4 for Fuel. Ids 0 and 5 lie just outside the table of four.
  const Case cases[] = {
      {1, kErrNone, 1, 1, 2}, {2, kErrNone, 1, 1, 3}, {4, kErrNone, 4, 0, 7}, {0, kErrOverflow, 0, 0, 0},
      {5, kErrOverflow, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // 99 matches no expected value, so an output that the call leaves unwritten is noticed.
    uint32_t parent = 99;
    uint8_t visible = 99;
    uint8_t level = 99;
    EXPECT_EQ(c.error, reader_->GetCategoryInfo(c.id, &parent, &visible, &level)) << c.id;
    if (c.error != kErrNone) continue;
    EXPECT_EQ(c.parent, parent);
    EXPECT_EQ(c.visible, visible);
    EXPECT_EQ(c.level, level);
  }
  String name;
  // Construct without a locale binds no name table, so names are refused even though the product
  // holds them.
  EXPECT_EQ(kErrNotInitialized, reader_->GetCategoryName(1, &name));
}

TEST_F(PoiReaderTest, DamagedTablesAreRefused) {
  {
    PoiResourcesBuilder resources = Sample();
    // The stated maximum of 1000 exceeds the four records. Construct still succeeds; the mismatch
    // is reported when the maximum is asked for.
    ASSERT_NE(nullptr, Open(resources.MaxId(1000)));
    ASSERT_EQ(kErrNone, reader_->Construct(file_));
    uint32_t n = 0;
    EXPECT_EQ(kErrInvalidSize, reader_->GetCategoryMaxidInfo(&n));
    // Releases the first product and its reader, since the next Open would overwrite both members.
    TearDown();
    SetUp();
  }
  PoiResourcesBuilder resources = Sample();
  PoiResourcesBuilder::CategoryRecord orphan;
  // The raw record becomes id 5, which is within the table, so the overflow expected below comes
  // from its parent 77, not from the id.
  orphan.parent = 77;
  resources.Raw(orphan);
  ASSERT_NE(nullptr, Open(resources));
  ASSERT_EQ(kErrNone, reader_->Construct(file_));
  uint32_t parent = 0;
  uint8_t visible = 0;
  uint8_t level = 0;
  EXPECT_EQ(kErrOverflow, reader_->GetCategoryInfo(5, &parent, &visible, &level));
  PoiReader unbound;
  EXPECT_EQ(kErrArgument, unbound.Construct(nullptr));
}

TEST_F(PoiReaderTest, RequiredSections) {
  // Each pass leaves out one of the two sections and writes the other. The product is then refused
  // at creation, before a reader is involved.
  for (const char* missing : {"category.info", "ui/category.icon"}) {
    formats::ProductBuilder product("broken", "poi_resources");
    if (std::string(missing) != "category.info") product.AddEntry("category.info", Sample().CategoryInfo());
    if (std::string(missing) != "ui/category.icon") product.AddEntry("ui/category.icon", {0, 1});
    EXPECT_EQ(kErrNotFound, CreateFails(Write(product), Out::kNull)) << missing;
  }
}

TEST_F(PoiReaderTest, TheNameTableFollowsTheLocale) {
  struct Case {
    const char* locale;
    const char* table;
    const char* name_of_1;
  };
  const Case cases[] = {
      {"pt", "category.pt", "Comida"},
      {"pt_BR", "category.pt", "Comida"},  // a compatible locale
      {"de_DE", "category.en", "Food"},    // English last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    // The product is opened on the first pass and shared by the later ones; just the reader is
    // replaced, as each locale needs a fresh Construct.
    if (file_ == nullptr) {
      ASSERT_NE(nullptr, Open(Sample()));
    }
    reader_.reset(new PoiReader());
    ASSERT_EQ(kErrNone, reader_->Construct(file_, String(c.locale)));
    EXPECT_STREQ(c.table, reader_->name_table().GetText());
    String name;
    ASSERT_EQ(kErrNone, reader_->GetCategoryName(1, &name));
    EXPECT_STREQ(c.name_of_1, name.GetText());
  }
  String name;
  // The bound table does not matter here: id 9 is beyond the four categories.
  EXPECT_EQ(kErrOverflow, reader_->GetCategoryName(9, &name));
  // No table at all.
  PoiResourcesBuilder bare;
  bare.Category(0, 1, 0, "x.png");
  file_->Release();
  file_ = nullptr;
  ASSERT_NE(nullptr, Open(bare));
  // With no name table written, the fallback to English has nothing to find either, and Construct
  // itself fails.
  EXPECT_EQ(kErrNotFound, reader_->Construct(file_, String("pt")));
}

TEST_F(PoiReaderTest, IconsAreFoundByDirectorySizeAndName) {
  ASSERT_NE(nullptr, Open(Sample()));
  ASSERT_EQ(kErrNone, reader_->Construct(file_));
  uint32_t offset = 0;
  uint32_t length = 0;
  ASSERT_EQ(kErrNone, reader_->GetCategoryIconOffset(1, 32, &offset, &length));
  // Reading the file at the returned offset shows that it counts from the start of the product
  // file, not from the start of a section.
  EXPECT_EQ(std::vector<uint8_t>(11, 1), Bytes(offset, length));
  ASSERT_EQ(kErrNone, reader_->GetCategoryDisabledIconOffset(1, 32, &offset, &length));
  EXPECT_EQ(std::vector<uint8_t>(7, 2), Bytes(offset, length));
  ASSERT_EQ(kErrNone, reader_->GetMapIconOffset(1, 16, &offset, &length));
  EXPECT_EQ(std::vector<uint8_t>(5, 3), Bytes(offset, length));
  // No icon was written at size 48, and Cafe's cafe.png was never added at size 32, so one lookup
  // misses by size and the other by name.
  EXPECT_EQ(kErrNotFound, reader_->GetCategoryIconOffset(1, 48, &offset, &length));
  EXPECT_EQ(kErrNotFound, reader_->GetCategoryIconOffset(2, 32, &offset, &length));
  EXPECT_EQ(kErrNotSupported, reader_->GetIconOffset(1, 32, &offset, &length, 96, false));

  PoiResourcesBuilder without = Sample();
  // The reader is dropped before its file is released, and file_ is cleared before Open stores the
  // new one.
  reader_.reset();
  file_->Release();
  file_ = nullptr;
  ASSERT_NE(nullptr, Open(without.WithoutMapIcons()));
  ASSERT_EQ(kErrNone, reader_->Construct(file_));
  // Without the map icons the product still opens and the ui icons are still found; just the map
  // lookup fails.
  EXPECT_EQ(kErrNotFound, reader_->GetMapIconOffset(1, 16, &offset, &length));
  EXPECT_EQ(kErrNone, reader_->GetCategoryIconOffset(1, 32, &offset, &length));
}

}  // namespace
}  // namespace resources
}  // namespace libqeld
