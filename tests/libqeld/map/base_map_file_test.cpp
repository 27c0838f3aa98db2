/*
 * Checks how a map file finds its sections inside a product and hands out streams that read them.
 * The tests build a product, write it to disk and open it, either through the product fixture,
 * which yields the class fitting the product's type, or as the test's own class with optional
 * sections. Opening fills a table from section number to offset, in which kNoSection marks
 * whatever the file does not offer; Close empties it, and StreamFactory depends on it. Streams are
 * deleted by the caller, while files are given back with Release.
 */
#include "libqeld/map/base_map_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libqeld/map/apt/file.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/resources/poi_file.h"
#include "tests/libqeld/io/io_test_files.h"
#include "tests/libqeld/products/product_fixture.h"
#include "tools/formats/apt_product_builder.h"
#include "tools/formats/content_products.h"
#include "tools/formats/product_builder.h"

namespace libqeld {
namespace map {
namespace {

using io::testing::PatternBytes;
using products::File;

// A map file whose sections (those of the point-of-interest product) are
// all optional, to see how the base file locates what exists.
class OptionalSectionsFile : public BaseMapFile {
 public:
  // Both ends belong to a range: section 89 is located in the tests below.
  static constexpr SectionRange kRanges[] = {{0, 3}, {68, 89}};
  OptionalSectionsFile() : BaseMapFile(1) {}
  // Overrides the virtual loader, so opening the file fills the table from these ranges. The 2 is
  // the number of entries in kRanges and has to change along with it.
  ErrorType LoadSectionOffsets() override { return LoadOptionalSections(kRanges, 2); }
};

class BaseMapFileTest : public products::testing::ProductFixture {
 protected:
  // The product as a base map file; null after a failed expectation.
  BaseMapFile* CreateMap(const formats::ProductBuilder& product) {
    File* file = CreateOk(Write(product));
    // CreateOk returns the general product type; the cast gives null if the product's class is not
    // a map file.
    BaseMapFile* map_file = dynamic_cast<BaseMapFile*>(file);
    // An ASSERT would not compile here, since it returns without a value. The callers therefore
    // check the pointer themselves.
    EXPECT_NE(nullptr, map_file);
    return map_file;
  }

  // The product opened as a file whose sections are all optional.
  BaseMapFile* OpenOptional(const formats::ProductBuilder& product) {
    // Created directly, so the test picks the class instead of the product's type. The caller ends
    // its use with Release.
    OptionalSectionsFile* file = new OptionalSectionsFile();
    EXPECT_EQ(kErrNone, file->Open(Write(product).c_str(), io::kFileModeReadBinary, 0));
    return file;
  }

  // `count` bytes read from the stream's position 0.
  static std::vector<uint8_t> ReadFromStart(io::IStreamInterface* stream, uint32_t count) {
    std::vector<uint8_t> bytes(count);
    uint32_t read = 0;
    // Rewinds first, so the helper also works on a stream that has already been read from.
    EXPECT_EQ(kErrNone, stream->Seek(0));
    EXPECT_EQ(kErrNone, stream->ReadBytes(bytes.data(), count, &read));
    EXPECT_EQ(count, read);
    return bytes;
  }
};

// A point-of-interest product with its quadtree sections and a few search
// sections; "idx" spans several cache pages.
formats::ProductBuilder PoiProduct() {
  // The entries match sections 0, 1, 2, 68 and 89, which lie in the ranges of
  // OptionalSectionsFile; "tmc" is present but lies outside them. The stream test repeats these
  // contents as its expected bytes, so the two must change together.
  formats::ProductBuilder product("pois", "poi");
  product.SetDependency("roads")
      .AddEntry("header", {'h', 'e', 'a', 'd'})
      .AddEntry("idx", PatternBytes(5000))
      .AddEntry("data", std::vector<uint8_t>(40, 'd'))
      .AddEntry("search/poi_info", {'i', 'n', 'f', 'o'})
      .AddEntry("search/codebook/poi_compressed.pfcb", {'c', 'b'})
      // Not a point-of-interest section: never looked up.
      .AddEntry("tmc", {'t'});
  return product;
}

TEST_F(BaseMapFileTest, SectionNamesFollowTheSharedNumbering) {
  // Names are compared letter by letter, unusual spellings such as the one at 58 included.
  const struct {
    int32_t id;
    const char* name;
  } cases[] = {
      {0, "header"},
      {5, "hnr/fastest.erh"},
      {13, "ccli"},
      {14, "search/areatree"},
      {19, "search/codebook/names.fgcb"},
      {31, "search/countriesdata"},
      {58, "search/codebook/postalcode_dictionayy.accb"},
      {67, "polygons/data"},
      {89, "search/codebook/poi_compressed.pfcb"},
      {93, "landmarks"},
      {100, "codebook/tmc.bitscb"},
      {104, "data"},
      {106, "aptstandard"},
      {124, "codebook/aptgeneric.lccb"},
  };
  for (const auto& row : cases) EXPECT_STREQ(row.name, BaseMapFile::GetSectionName(row.id)) << row.id;
  // 105 is a gap within the numbering, between 104 and 106; the others lie outside it at either
  // end.
  for (int32_t id : {105, -1, BaseMapFile::kSectionCount, INT32_MIN}) {
    EXPECT_EQ(nullptr, BaseMapFile::GetSectionName(id)) << id;
  }
}

TEST_F(BaseMapFileTest, OpenLocatesTheSectionsOfItsClass) {
  BaseMapFile* file = OpenOptional(PoiProduct());
  ASSERT_NE(nullptr, file);
  EXPECT_STREQ(file->GetPath(), file->GetFilePath().GetText());
  for (int32_t id : {0, 1, 2, 68, 89}) EXPECT_NE(BaseMapFile::kNoSection, file->GetSectionOffset(id)) << id;
  // Absent entries, and ids the class does not use although the entry exists.
  for (int32_t id : {3, 69, 88, 98, 105, 124}) EXPECT_EQ(BaseMapFile::kNoSection, file->GetSectionOffset(id)) << id;
  // Numbers outside the table get the same answer as absent sections, so callers need no range
  // check of their own.
  for (int32_t id : {-1, BaseMapFile::kSectionCount}) EXPECT_EQ(BaseMapFile::kNoSection, file->GetSectionOffset(id));
  file->Release();
}

TEST_F(BaseMapFileTest, BothStreamFormsStartAtTheSectionsFirstByte) {
  BaseMapFile* file = OpenOptional(PoiProduct());
  ASSERT_NE(nullptr, file);
  const std::vector<uint8_t> idx = PatternBytes(5000);
  const struct {
    int32_t id;
    std::vector<uint8_t> bytes;
  } sections[] = {
      {0, {'h', 'e', 'a', 'd'}},
      {1, idx},
      {68, {'i', 'n', 'f', 'o'}},
      {89, {'c', 'b'}},
  };
  for (const auto& section : sections) {
    SCOPED_TRACE(section.id);
    const uint32_t size = static_cast<uint32_t>(section.bytes.size());
    // The type of the output pointer selects the overload: an interface pointer gets the stream
    // that reads through the cache, a FileIStream pointer gets a file stream of its own.
    io::IStreamInterface* cached = nullptr;
    ASSERT_EQ(kErrNone, file->StreamFactory(&cached, section.id));
    ASSERT_NE(nullptr, cached);
    EXPECT_EQ(section.bytes, ReadFromStart(cached, size));
    delete cached;

    io::FileIStream* own = nullptr;
    ASSERT_EQ(kErrNone, file->StreamFactory(&own, section.id));
    ASSERT_NE(nullptr, own);
    // Read before any Seek, to show that a new stream already stands at the section's first byte.
    // ReadFromStart then shows that position 0 is the start of the section and not of the file.
    uint8_t first = 0;
    EXPECT_EQ(kErrNone, own->ReadByte(&first));
    EXPECT_EQ(section.bytes[0], first);
    EXPECT_EQ(section.bytes, ReadFromStart(own, size));
    delete own;
  }
  file->Release();
}

TEST_F(BaseMapFileTest, StreamFactoryRefusesSectionsTheFileLacks) {
  BaseMapFile* file = OpenOptional(PoiProduct());
  ASSERT_NE(nullptr, file);
  // 3 is in the class's ranges but has no entry, 98 has an entry but is outside the ranges, and
  // 105 has no name. The rest lie outside the table.
  for (int32_t id : {-1, 3, 98, 105, BaseMapFile::kSectionCount, INT32_MAX}) {
    SCOPED_TRACE(id);
    io::IStreamInterface* cached = nullptr;
    EXPECT_EQ(kErrNotFound, file->StreamFactory(&cached, id));
    // On failure the output stays null, so there is nothing to delete.
    EXPECT_EQ(nullptr, cached);
    io::FileIStream* own = nullptr;
    EXPECT_EQ(kErrNotFound, file->StreamFactory(&own, id));
    EXPECT_EQ(nullptr, own);
  }
  file->Release();
}

TEST_F(BaseMapFileTest, LoadSectionOffsetsAgainStartsFromAnEmptyTable) {
  BaseMapFile* file = OpenOptional(PoiProduct());
  ASSERT_NE(nullptr, file);
  const int32_t idx_offset = file->GetSectionOffset(1);
  ASSERT_NE(BaseMapFile::kNoSection, idx_offset);
  // The qualified name bypasses the override and runs only the base version, which clears the
  // table and looks nothing up.
  EXPECT_EQ(kErrNone, file->BaseMapFile::LoadSectionOffsets());
  for (int32_t id = 0; id < BaseMapFile::kSectionCount; ++id) {
    EXPECT_EQ(BaseMapFile::kNoSection, file->GetSectionOffset(id)) << id;
  }
  // This virtual call reaches the override, which fills the table again with the same offsets.
  EXPECT_EQ(kErrNone, file->LoadSectionOffsets());
  EXPECT_EQ(idx_offset, file->GetSectionOffset(1));
  file->Release();
}

TEST_F(BaseMapFileTest, CloseDropsTheTableButOpenStreamsKeepReading) {
  BaseMapFile* file = OpenOptional(PoiProduct());
  ASSERT_NE(nullptr, file);
  io::IStreamInterface* stream = nullptr;
  // Taken before Close, so the stream must carry what it needs for reading and cannot go back to
  // the table.
  ASSERT_EQ(kErrNone, file->StreamFactory(&stream, 2));
  file->Close();
  EXPECT_EQ(BaseMapFile::kNoSection, file->GetSectionOffset(2));
  io::IStreamInterface* after = nullptr;
  EXPECT_EQ(kErrNotFound, file->StreamFactory(&after, 2));
  EXPECT_EQ(std::vector<uint8_t>(40, 'd'), ReadFromStart(stream, 40));
  delete stream;
  file->Close();  // a second Close is harmless
  // Close does not replace Release: the object itself still has to be given back.
  file->Release();
}

TEST_F(BaseMapFileTest, AddressPointsLocateTheSectionsOfTheirLayout) {
  formats::AptProductBuilder standard_part;
  standard_part.standard = true;
  // Starts as an error, so a Product() call that never set the result would be noticed.
  ErrorType built = kErrGeneral;
  const formats::ProductBuilder standard = standard_part.Product("apt standard", "", &built);
  ASSERT_EQ(kErrNone, built);
  formats::AptProductBuilder generic_part;
  generic_part.generic = true;
  const formats::ProductBuilder generic = generic_part.Product("apt generic", "", &built);
  ASSERT_EQ(kErrNone, built);

  const struct {
    const char* name;
    // Refers to the products built above, which outlive this table, so nothing is copied.
    const formats::ProductBuilder& product;
    bool standard;
    std::vector<int32_t> present;
  } cases[] = {
      {"standard", standard, true, {106, 107, 108, 109, 110, 111, 112, 113, 114}},
      {"generic", generic, false, {115, 116, 117, 118, 119, 120, 121, 122, 123, 124}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    File* created = CreateOk(Write(row.product));
    apt::File* file = dynamic_cast<apt::File*>(created);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(row.standard, file->IsStandardLayout());
    // Runs over both layouts for each product, so it also shows that the sections of the other
    // layout stay absent.
    for (int32_t id = apt::File::kStandardSections.first; id <= apt::File::kGenericSections.last; ++id) {
      bool present = false;
      for (int32_t wanted : row.present) present = present || wanted == id;
      EXPECT_EQ(present, file->GetSectionOffset(id) != BaseMapFile::kNoSection) << id;
    }
    file->Release();
  }
}

TEST_F(BaseMapFileTest, ClassesWithoutSectionsKeepAnEmptyTable) {
  for (const char* type : {"worldmap", "locator", "texture_resources", "shieldlib"}) {
    SCOPED_TRACE(type);
    // The world map keeps its entries in its layers, not in the table.
    formats::ProductBuilder product = std::string(type) == "worldmap"
                                          ? formats::SampleProduct("empty worldmap", type)
                                          : formats::ProductBuilder(std::string("empty ") + type, type);
    // These entries bear names from the section numbering, so the empty table is due to the class
    // and not to missing entries.
    product.AddEntry("header", {1}).AddEntry("idx", {2}).AddEntry("aptstandard", {3});
    BaseMapFile* file = CreateMap(product);
    ASSERT_NE(nullptr, file);
    for (int32_t id = 0; id < BaseMapFile::kSectionCount; ++id) {
      EXPECT_EQ(BaseMapFile::kNoSection, file->GetSectionOffset(id)) << id;
    }
    file->Release();
  }
}

TEST_F(BaseMapFileTest, EntriesOutsideTheFileAreRefused) {
  // Sizes no other entry shares, so the test kit finds the record.
  constexpr uint32_t kSize = 0x0A0B;
  const struct {
    const char* name;
    uint32_t offset;  // relative to the data base
    uint32_t size;
  } cases[] = {
      {"size past the end", 0, kSize + 1},
      {"offset past the end", 0x00100000, 1},
      {"offset wraps", 0xFFFFFFF0u, 1},
      {"size wraps", 0, 0xFFFFFFFFu},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    formats::ProductBuilder product("hostile", "poi_resources");
    product.AddEntry("category.info", std::vector<uint8_t>(kSize, 'c'));
    std::vector<uint8_t> bytes = product.Build();
    // Finds the record by its size. The ASSERT keeps the case from going on with an unchanged
    // product if no record matched.
    ASSERT_TRUE(formats::ProductBuilder::RewriteEntryRecord(&bytes, kSize, row.offset, row.size));
    EXPECT_EQ(kErrInvalidSize, CreateFails(WriteBytes(bytes, "hostile.epa"), Out::kNull));
  }
  // The same product unchanged opens, with the entry in place.
  formats::ProductBuilder product("sound", "poi_resources");
  product.AddEntry("category.info", std::vector<uint8_t>(kSize, 'c'));
  // Sharing a size is fine here, because no record is searched for by size in this product.
  product.AddEntry("ui/category.icon", std::vector<uint8_t>(kSize, 'i'));
  BaseMapFile* file = CreateMap(product);
  ASSERT_NE(nullptr, file);
  EXPECT_NE(BaseMapFile::kNoSection, file->GetSectionOffset(96));
  file->Release();
}

}  // namespace
}  // namespace map
}  // namespace libqeld
