/*
 * Checks that an entry's offset and size can be rewritten in an already built product. The entry
 * to change is picked by its current size, so the tests build products with distinct or equal
 * sizes, then either read the result back through EpaReader or compare the bytes with a copy.
 */
#include "tools/testkit/product_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "libqeld/epa/epa_reader.h"
#include "libqeld/io/memory_istream.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace testkit {
namespace {

using libqeld::kErrNone;

class ProductBuilderTest : public libqeld::memory::testing::MemoryManagerFixture {};

// The sizes must differ: 77 has to single out "idx".
ProductBuilder TwoEntries() {
  ProductBuilder product("records", "poi");
  product.AddEntry("header", std::vector<uint8_t>(300, 1)).AddEntry("idx", std::vector<uint8_t>(77, 2));
  return product;
}

TEST_F(ProductBuilderTest, RewrittenRecordIsWhatTheReaderFindsAndTheSealStillHolds) {
  std::vector<uint8_t> bytes = TwoEntries().Build();
  ASSERT_TRUE(ProductBuilder::RewriteEntryRecord(&bytes, 77, 0x1000, 0x2000));

  libqeld::io::MemoryIStream stream;
  ASSERT_EQ(kErrNone, stream.Construct(bytes.data(), static_cast<uint32_t>(bytes.size())));
  libqeld::epa::EpaReader reader(&stream);
  ASSERT_EQ(kErrNone, reader.Construct());
  EXPECT_EQ(kErrNone, reader.ValidateSize());
  EXPECT_EQ(kErrNone, reader.ValidateSeal());
  libqeld::epa::EpaFileEntry entry;
  ASSERT_EQ(kErrNone, reader.GetFileEntry("idx", &entry));
  // The offset passed in counts from the reader's data base, not from the start of the file.
  EXPECT_EQ(reader.GetDataBase() + 0x1000, entry.offset);
  EXPECT_EQ(0x2000u, entry.size);
  ASSERT_EQ(kErrNone, reader.GetFileEntry("header", &entry));
  EXPECT_EQ(300u, entry.size);
}

TEST_F(ProductBuilderTest, RewriteRefusesAnAbsentOrSharedSize) {
  const std::vector<uint8_t> original = TwoEntries().Build();
  std::vector<uint8_t> bytes = original;
  EXPECT_FALSE(ProductBuilder::RewriteEntryRecord(&bytes, 78, 0, 1));
  ProductBuilder shared("shared", "poi");
  shared.AddEntry("a", std::vector<uint8_t>(5, 1)).AddEntry("b", std::vector<uint8_t>(5, 2));
  std::vector<uint8_t> shared_bytes = shared.Build();
  const std::vector<uint8_t> shared_original = shared_bytes;
  // Both entries are 5 bytes long, so the size names no single record.
  EXPECT_FALSE(ProductBuilder::RewriteEntryRecord(&shared_bytes, 5, 0, 1));
  std::vector<uint8_t> tiny = {1, 2, 3};
  EXPECT_FALSE(ProductBuilder::RewriteEntryRecord(&tiny, 5, 0, 1));
  // A refused rewrite must leave the buffer exactly as it was.
  EXPECT_EQ(original, bytes);
  EXPECT_EQ(shared_original, shared_bytes);
}

}  // namespace
}  // namespace testkit
