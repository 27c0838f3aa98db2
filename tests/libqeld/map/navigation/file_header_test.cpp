/*
 * Builds navigation file headers with the format kit's bit writers and reads them back through
 * FileHeader::Deserialize. One layout with a single symbol per codebook is the common starting
 * point: the first test reads it whole and decodes each symbol, the second swaps in an oversized
 * codebook or cuts off the last byte and expects an error code. The writing order in Bytes has to
 * match the reading order of Deserialize, because a stored field is found by its position alone.
 */
#include "libqeld/map/navigation/file_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/memory_istream.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"
#include "tools/formats/huffman_codebook_writer.h"

namespace libqeld {
namespace map {
namespace navigation {
namespace {

class NavigationHeaderTest : public memory::testing::MemoryManagerFixture {
 protected:
  // A header in the stored order: first leaf id, the flag, content, base
  // lane and lane connection codebooks, then the two group descriptors.
  struct Layout {
    uint32_t first_leaf_id = 77;
    formats::HuffmanCodebookWriter flags, content, lanes, connections;
    // Two entries here and one in lane_numbers are what the first test sees again as group counts
    // 2 and 1.
    formats::MultiBitLayout connection_counts = {2, 3};
    formats::MultiBitLayout lane_numbers = {4};
  };

  static std::vector<uint8_t> Bytes(const Layout& layout) {
    formats::BitOStream out;
    formats::CodeWriter(&out).U32(layout.first_leaf_id);
    layout.flags.WriteCodebook(&out);
    layout.content.WriteCodebook(&out);
    layout.lanes.WriteCodebook(&out);
    layout.connections.WriteCodebook(&out);
    formats::CodeWriter(&out).GroupDescriptor(layout.connection_counts).GroupDescriptor(layout.lane_numbers);
    return out.Bytes();
  }

  // Each codebook gets a single symbol of weight 1. The lane value is given low byte first, so
  // 0x34, 0x12 reads back as 0x1234.
  static Layout OneSymbolEach() {
    Layout layout;
    layout.flags.AddU8(0x05, 1);
    // attribute1, laneCount, hasBaseLanes (7 reads as set), attribute2, attribute3
    layout.content.Add({2, 3, 7, 1, 3}, 1);
    // laneValue 0x1234, laneCode 9, laneFlags 2, direction 'T'
    layout.lanes.Add({0x34, 0x12, 9, 2, 'T'}, 1);
    layout.connections.AddU32(0xABCDEF01, 1);
    return layout;
  }

  // The stream lives only for this call, while the tests decode with the header afterwards, so the
  // codebooks must hold all they need once Deserialize returns.
  ErrorType Read(const std::vector<uint8_t>& bytes, FileHeader* header) {
    io::MemoryIStream stream;
    EXPECT_EQ(kErrNone, stream.Construct(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return header->Deserialize(&stream);
  }
};

TEST_F(NavigationHeaderTest, MembersAndOneSymbolCodebooks) {
  FileHeader header;
  ASSERT_EQ(kErrNone, Read(Bytes(OneSymbolEach()), &header));
  EXPECT_EQ(77u, header.firstLeafId);
  EXPECT_EQ(2u, header.connectionCountGroup.GetGroupCount());
  EXPECT_EQ(1u, header.laneNumberGroup.GetGroupCount());
  // Every codebook holds one symbol: decoding takes no bit at all.
  const uint8_t no_bits = 0;
  io::MemoryIStream empty;
  ASSERT_EQ(kErrNone, empty.Construct(&no_bits, 1));
  io::BitIStreamAdapter bits(&empty);
  uint8_t flag = 0;
  NavigationBaseContent content;
  BaseLane lane;
  uint32_t connection = 0;
  ASSERT_EQ(kErrNone, header.flagCodebook.Decode(&flag, &bits));
  ASSERT_EQ(kErrNone, header.contentCodebook.Decode(&content, &bits));
  ASSERT_EQ(kErrNone, header.baseLaneCodebook.Decode(&lane, &bits));
  ASSERT_EQ(kErrNone, header.laneConnectionCodebook.Decode(&connection, &bits));
  // Starts at 1 so that the expected 0 proves TellBits wrote the position and that the four
  // decodes moved nothing.
  uint64_t position = 1;
  ASSERT_EQ(kErrNone, bits.TellBits(&position));
  EXPECT_EQ(0u, position);
  EXPECT_EQ(0x05, flag);
  EXPECT_EQ(2, content.attribute1);
  EXPECT_EQ(3, content.laneCount);
  EXPECT_EQ(1, content.hasBaseLanes);
  EXPECT_EQ(1, content.attribute2);
  EXPECT_EQ(3, content.attribute3);
  EXPECT_EQ(0x1234, lane.laneValue);
  EXPECT_EQ(9, lane.laneCode);
  EXPECT_EQ(2, lane.laneFlags);
  EXPECT_EQ(BaseLane::kDirectionT, lane.direction);
  EXPECT_EQ(0xABCDEF01u, connection);
}

TEST_F(NavigationHeaderTest, OversizedCodebooksAndCutStreamsFail) {
  // A 1025-symbol codebook in each position in turn.
  for (int which = 0; which < 4; ++which) {
    SCOPED_TRACE(which);
    Layout layout = OneSymbolEach();
    formats::HuffmanCodebookWriter* books[] = {&layout.flags, &layout.content, &layout.lanes, &layout.connections};
    formats::HuffmanCodebookWriter big;
    // Bytes per symbol of each codebook, in the same order as books; both arrays are indexed by
    // which.
    const size_t symbol_size[] = {1, 5, 5, 4};
    for (uint32_t i = 0; i < 1025; ++i) {
      std::vector<uint8_t> symbol(symbol_size[which], 0);
      // For symbols of several bytes the index is spread over the first and last byte, so symbol
      // 1024 of a four-byte book is 0, 0, 0, 4.
      symbol[0] = static_cast<uint8_t>(i);
      symbol[symbol.size() - 1] = static_cast<uint8_t>(i >> 8);
      big.Add(symbol, 1);
    }
    *books[which] = big;
    FileHeader header;
    EXPECT_EQ(kErrOverflow, Read(Bytes(layout), &header));
  }
  // A stream that ends inside the second group descriptor.
  Layout layout = OneSymbolEach();
  // Three groups in place of one lengthen the last descriptor, so dropping the final byte cuts
  // into it and leaves the codebooks before it whole.
  layout.lane_numbers = {4, 5, 6};
  std::vector<uint8_t> bytes = Bytes(layout);
  bytes.resize(bytes.size() - 1);
  FileHeader header;
  EXPECT_EQ(kErrEndOfStream, Read(bytes, &header));
}

}  // namespace
}  // namespace navigation
}  // namespace map
}  // namespace libqeld
