// The road layer header: entries written by the test kit's header writer,
// read with Deserialize and written back with Serialize; codebook and group
// limits; short entries.
#include "libqeld/map/geometry/header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "libqeld/io/memory_istream.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/road_geometry_writer.h"

namespace libqeld {
namespace map {
namespace geometry {
namespace {

// Checks that a road layer header survives the trip from bytes to fields and back. A
// GeometryHeaderWriter encodes chosen values, Read passes them through a memory stream to
// Header::Deserialize, and the tests compare the fields, the bytes Serialize writes, or the error
// code. Too many codebook symbols or groups give kErrOverflow, while cut-off input gives
// kErrEndOfStream or kErrBadStream depending on where it ends.
typedef std::vector<uint8_t> Bytes;

class HeaderTest : public memory::testing::MemoryManagerFixture {
 protected:
  // Hands back Deserialize's result untouched so that tests can expect failures as well. The
  // stream check is an EXPECT because gtest's ASSERT macros return void and do not compile in a
  // function that returns a value.
  ErrorType Read(const Bytes& bytes, Header* header) {
    io::MemoryIStream stream;
    EXPECT_EQ(kErrNone, stream.Construct(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return header->Deserialize(&stream);
  }
  platform::android::LogCapture log_;
};

TEST_F(HeaderTest, ReadsEveryFieldAndWritesTheSameBytes) {
  formats::GeometryHeaderWriter writer;
  writer.FirstLeafId(1234)
      .MaxNodeEdgeCount(9)
      .MaxEdgePointCount(300)
      .MaxLinePointCount(7)
      .ReservedLimit(5)
      .LeafBufferUnit(4096)
      .RegistryLimitB(70000)
      .IndexTable({30, 50, 0x12345678, 130});
  const Bytes bytes = writer.Bytes();
  Header header;
  ASSERT_EQ(kErrNone, Read(bytes, &header));
  EXPECT_EQ(1234u, header.firstLeafId);
  EXPECT_EQ(9u, header.maxNodeEdgeCount);
  EXPECT_EQ(300u, header.maxEdgePointCount);
  EXPECT_EQ(7u, header.maxLinePointCount);
  EXPECT_EQ(5u, header.reservedLimit);
  EXPECT_EQ(4096u, header.leafBufferUnit);
  EXPECT_EQ(70000u, header.registryLimitB);
  EXPECT_EQ(writer.value_book().Count(), header.valueCoder.GetSymbolCount());
  EXPECT_EQ(writer.type_book().Count(), header.typeCoder.GetSymbolCount());
  EXPECT_EQ(writer.extra_book().Count(), header.extraTypeCoder.GetSymbolCount());
  EXPECT_EQ(writer.byte_book().Count(), header.byteCoder.GetSymbolCount());
  EXPECT_EQ(writer.short_book().Count(), header.shortCoder.GetSymbolCount());
  EXPECT_EQ(3u, header.shapePointGroup.GetGroupCount());
  EXPECT_EQ(12, header.shapePointGroup.GetWidth(2));
  EXPECT_EQ(2u, header.nodeDeltaGroup.GetGroupCount());
  EXPECT_EQ(15, header.leafNodeGroup.GetWidth(2));
  EXPECT_EQ(16, header.linePointGroup.GetWidth(2));
  ASSERT_EQ(4u, header.indexTableCount);
  // The value needs 29 bits, one more than four groups of seven hold, so it takes five bytes in
  // the table.
  EXPECT_EQ(0x12345678u, header.indexTable[2]);

  formats::BitOStream out;
  ASSERT_EQ(kErrNone, header.Serialize(&out));
  EXPECT_EQ(bytes, out.Bytes());

  // Read again into the same header: the same bytes come back.
  ASSERT_EQ(kErrNone, Read(bytes, &header));
  formats::BitOStream again;
  ASSERT_EQ(kErrNone, header.Serialize(&again));
  EXPECT_EQ(bytes, again.Bytes());
}

TEST_F(HeaderTest, EdgePointCountIsStoredBeforeLinePointCount) {
  formats::GeometryHeaderWriter writer;
  writer.FirstLeafId(0).MaxNodeEdgeCount(0).MaxEdgePointCount(300).MaxLinePointCount(7);
  const Bytes bytes = writer.Bytes();
  ASSERT_GE(bytes.size(), 5u);
  // The two zeros are the leaf id and the node edge count. 300 is 2 * 128 + 44, stored high group
  // first with the top bit saying that more follows: 0x82, 0x2C. The 7 fits one byte, so swapped
  // fields would show here as 07 82 2C.
  EXPECT_EQ((Bytes{0x00, 0x00, 0x82, 0x2C, 0x07}), Bytes(bytes.begin(), bytes.begin() + 5));
  Header header;
  ASSERT_EQ(kErrNone, Read(bytes, &header));
  EXPECT_EQ(300u, header.maxEdgePointCount);
  EXPECT_EQ(7u, header.maxLinePointCount);
}

TEST_F(HeaderTest, CodebookAndGroupLimits) {
  struct Case {
    uint32_t symbols;
    uint32_t groups;
    ErrorType result;
  };
  // Each limit is tried at its edge with the other kept well inside: 1024 symbols pass and 1025
  // fail, 32 groups pass and 33 fail. Zero groups is a valid layout.
  const Case cases[] = {
      {1024, 3, kErrNone},
      {1025, 3, kErrOverflow},
      {64, 32, kErrNone},
      {64, 33, kErrOverflow},
      {64, 0, kErrNone},
  };
  for (const Case& c : cases) {
    formats::HuffmanCodebookWriter book;
    for (uint32_t i = 0; i < c.symbols; ++i) book.AddU32(i, 1 + i % 7);
    formats::GeometryHeaderWriter writer;
    writer.ValueBook(book).LinePointGroup(formats::MultiBitLayout(c.groups, 1));
    Header header;
    EXPECT_EQ(c.result, Read(writer.Bytes(), &header)) << c.symbols << " " << c.groups;
    if (c.result == kErrNone) {
      EXPECT_EQ(c.groups, header.linePointGroup.GetGroupCount());
    }
  }
}

TEST_F(HeaderTest, ShortEntries) {
  formats::GeometryHeaderWriter writer;
  writer.IndexTable({300, 20000, 5});  // 2, 3 and 1 bytes
  const Bytes bytes = writer.Bytes();
  struct Case {
    size_t cut;  // bytes removed from the end
    ErrorType result;
    uint32_t first_entry;
  };
  // The entries take the last 6 bytes. Cutting 3 leaves 3 bytes, enough for three one-byte
  // entries, so reading starts and runs out inside 20000. Cutting 6 leaves none, and the count
  // itself is refused.
  const Case cases[] = {
      {1, kErrEndOfStream, 300},  // ends inside field 18: the entries read so far stay
      {3, kErrEndOfStream, 300},
      {6, kErrBadStream, 0},      // three entries cannot fit the bytes left
  };
  for (const Case& c : cases) {
    Header header;
    EXPECT_EQ(c.result, Read(Bytes(bytes.begin(), bytes.end() - c.cut), &header)) << c.cut;
    // After a short read the count still says 3 although fewer entries were read, so a caller must
    // go by the error code and not by the count.
    if (c.result == kErrEndOfStream) {
      ASSERT_EQ(3u, header.indexTableCount);
      EXPECT_EQ(c.first_entry, header.indexTable[0]);
    } else {
      EXPECT_EQ(0u, header.indexTableCount);
    }
  }
  // A cut inside the fixed fields.
  Header header;
  EXPECT_EQ(kErrEndOfStream, Read(Bytes(bytes.begin(), bytes.begin() + 3), &header));
  EXPECT_NE(std::string::npos, log_.Texts().find("Deserialize"));
}

}  // namespace
}  // namespace geometry
}  // namespace map
}  // namespace libqeld
