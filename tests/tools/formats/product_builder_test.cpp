/*
 * Builds archives in memory and on disk and reads them back with EpaReader, so the builder is held
 * to what the reader accepts. One group of tests patches an entry's record inside finished bytes,
 * where the record is found by its size alone. The other compares WriteFile output with Build
 * output, both for a builder that stays in use and for one that is moved from.
 */
#include "tools/formats/product_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "libqeld/epa/epa_reader.h"
#include "libqeld/io/memory_istream.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/harness/scratch_dir.h"

namespace formats {
namespace {

using libqeld::kErrNone;

class ProductBuilderTest : public libqeld::memory::testing::MemoryManagerFixture {};

ProductBuilder TwoEntries() {
  ProductBuilder product("records", "poi");
  // The sizes differ on purpose: 77 or 300 is enough to name one record to RewriteEntryRecord.
  product.AddEntry("header", std::vector<uint8_t>(300, 1)).AddEntry("idx", std::vector<uint8_t>(77, 2));
  return product;
}

TEST_F(ProductBuilderTest, RewrittenRecordIsWhatTheReaderFindsAndTheSealStillHolds) {
  std::vector<uint8_t> bytes = TwoEntries().Build();
  // Gives the 77-byte entry the offset 0x1000 and size 0x2000. The two entries hold 377 bytes of
  // content between them, so a rewritten record may describe data that is not there.
  ASSERT_TRUE(ProductBuilder::RewriteEntryRecord(&bytes, 77, 0x1000, 0x2000));

  libqeld::io::MemoryIStream stream;
  ASSERT_EQ(kErrNone, stream.Construct(bytes.data(), static_cast<uint32_t>(bytes.size())));
  libqeld::epa::EpaReader reader(&stream);
  ASSERT_EQ(kErrNone, reader.Construct());
  EXPECT_EQ(kErrNone, reader.ValidateSize());
  EXPECT_EQ(kErrNone, reader.ValidateSeal());
  libqeld::epa::EpaFileEntry entry;
  ASSERT_EQ(kErrNone, reader.GetFileEntry("idx", &entry));
  // The record's offset is relative to the data area, while the reader reports it from the start
  // of the archive.
  EXPECT_EQ(reader.GetDataBase() + 0x1000, entry.offset);
  EXPECT_EQ(0x2000u, entry.size);
  ASSERT_EQ(kErrNone, reader.GetFileEntry("header", &entry));
  // The other record must be untouched.
  EXPECT_EQ(300u, entry.size);
}

TEST_F(ProductBuilderTest, RewriteRefusesAnAbsentOrSharedSize) {
  const std::vector<uint8_t> original = TwoEntries().Build();
  std::vector<uint8_t> bytes = original;
  // No entry has 78 bytes, so there is nothing to rewrite.
  EXPECT_FALSE(ProductBuilder::RewriteEntryRecord(&bytes, 78, 0, 1));
  ProductBuilder shared("shared", "poi");
  shared.AddEntry("a", std::vector<uint8_t>(5, 1)).AddEntry("b", std::vector<uint8_t>(5, 2));
  std::vector<uint8_t> shared_bytes = shared.Build();
  const std::vector<uint8_t> shared_original = shared_bytes;
  // Two entries of 5 bytes make the size ambiguous, and neither is chosen.
  EXPECT_FALSE(ProductBuilder::RewriteEntryRecord(&shared_bytes, 5, 0, 1));
  std::vector<uint8_t> tiny = {1, 2, 3};
  // Three bytes are too few to hold an archive's records; the call must answer false without
  // reading past them.
  EXPECT_FALSE(ProductBuilder::RewriteEntryRecord(&tiny, 5, 0, 1));
  // A refusal must leave the archive as it was, which is why copies were kept.
  EXPECT_EQ(original, bytes);
  EXPECT_EQ(shared_original, shared_bytes);
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  // Binary mode keeps line-end translation from altering bytes. A file that cannot be opened
  // yields an empty vector, which then fails the caller's comparison.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A written file is the built archive byte for byte (its size, seal and
// checksum cover the entries written after the head), whether the writer
// copied the entries or took them over from a builder about to go, and the
// reader accepts it: entries in name order, an empty one, a name added
// twice (the last bytes count), entries of different sizes.
TEST_F(ProductBuilderTest, WrittenFileIsTheBuiltArchiveWhetherCopiedOrTaken) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
  };
  const std::vector<Case> cases = {
      {"no entries", {}},
      {"one entry", {{"data", std::vector<uint8_t>(1000, 7)}}},
      {"out of name order", {{"zeta", {1, 2, 3}}, {"alpha", std::vector<uint8_t>(70000, 9)}, {"mid", {4}}}},
      {"an empty entry", {{"a", {}}, {"b", {5, 6}}}},
      {"a name twice", {{"twice", {1, 1, 1, 1}}, {"other", {2}}, {"twice", {3, 3}}}},
  };
  harness::ScratchDir dir("product_builder_");
  for (const Case& c : cases) {
    ProductBuilder product("written", "map");
    product.SetProperty("copyright", "(c) test");
    // Entries go in as listed, so the unsorted and repeated names reach the builder as they stand.
    for (const auto& entry : c.entries) product.AddEntry(entry.first, entry.second);
    const std::vector<uint8_t> built = product.Build();

    const std::string copied = dir.File("copied.epa");
    ASSERT_TRUE(product.WriteFile(copied)) << c.what;
    EXPECT_EQ(built, FileBytes(copied)) << c.what;
    const std::string taken = dir.File("taken.epa");
    // Moving consumes this copy; `product` itself stays whole.
    ProductBuilder going = product;
    ASSERT_TRUE(std::move(going).Writer().WriteFile(taken)) << c.what;
    EXPECT_EQ(built, FileBytes(taken)) << c.what;

    // Both files were compared with the same built bytes, so reading this one back speaks for the
    // copied one too.
    std::vector<uint8_t> bytes = FileBytes(taken);
    libqeld::io::MemoryIStream stream;
    ASSERT_EQ(kErrNone, stream.Construct(bytes.data(), static_cast<uint32_t>(bytes.size()))) << c.what;
    libqeld::epa::EpaReader reader(&stream);
    ASSERT_EQ(kErrNone, reader.Construct()) << c.what;
    EXPECT_EQ(kErrNone, reader.ValidateSize()) << c.what;
    EXPECT_EQ(kErrNone, reader.ValidateChecksum()) << c.what;
    EXPECT_EQ(kErrNone, reader.ValidateSeal()) << c.what;
    for (size_t i = 0; i < c.entries.size(); ++i) {
      const std::string& name = c.entries[i].first;
      size_t size = c.entries[i].second.size();
      // The last entry of a name decides the size. For "twice", added with 4 and later 2 bytes,
      // both lookups expect 2.
      for (size_t later = i + 1; later < c.entries.size(); ++later) {
        if (c.entries[later].first == name) size = c.entries[later].second.size();
      }
      libqeld::epa::EpaFileEntry found;
      ASSERT_EQ(kErrNone, reader.GetFileEntry(name.c_str(), &found)) << c.what << " " << name;
      EXPECT_EQ(size, found.size) << c.what << " " << name;
    }
  }
}

}  // namespace
}  // namespace formats
