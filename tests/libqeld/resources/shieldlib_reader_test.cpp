// The road-shield library on products the test kit writes from the layout:
// the index bounds, record placement with larger records, colour byte order,
// graphics with their text box, and damaged indexes.
#include "libqeld/resources/shieldlib_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "libqeld/geometry/svg.h"
#include "libqeld/resources/shield_lib_file.h"
#include "tests/libqeld/products/product_fixture.h"
#include "tools/testkit/gl/shield_lib_builder.h"

namespace libqeld {
namespace resources {
namespace {

using testkit::ShieldLibBuilder;

class ShieldLibReaderTest : public products::testing::ProductFixture {
 protected:
  // The reader is dropped before the file it reads, and both before the base fixture is torn down.
  void TearDown() override {
    reader_.reset();
    if (file_ != nullptr) file_->Release();
    file_ = nullptr;
    ProductFixture::TearDown();
  }
  // Opens the builder's product; its reader's Construct code.
  ErrorType Open(const ShieldLibBuilder& shields) {
    // Releases the product of an earlier call, so a test may open several in turn. The reader is
    // replaced as well, which ends the use of what reader() returned before.
    if (file_ != nullptr) file_->Release();
    products::File* file = CreateOk(Write(shields.Product("shields")), 2);
    file_ = dynamic_cast<ShieldLibFile*>(file);
    EXPECT_NE(nullptr, file_);
    // A fatal assertion cannot be used in a function that returns a value, so a wrong file type is
    // recorded above and turned into an error code here.
    if (file_ == nullptr) return kErrGeneral;
    reader_.reset(new ShieldLibReader());
    return reader_->Construct(file_);
  }
  ShieldLibReader& reader() { return *reader_; }

  ShieldLibFile* file_ = nullptr;
  std::unique_ptr<ShieldLibReader> reader_;
};

ShieldLibBuilder TenShields() {
  ShieldLibBuilder shields;
  // The index goes into the top byte of the fill colour, which is red: shield 9 is 0x09000000. The
  // codes are i and 100 + i, so each record can be told from its neighbours.
  for (uint32_t i = 0; i < 10; ++i) shields.Shield(0x01000000u * i, 0xFFFFFFFF, 0x000000FF, i, 100 + i);
  return shields;
}

TEST_F(ShieldLibReaderTest, IndicesUpToMaxIndexAreRead) {
  ShieldLibBuilder shields = TenShields();
  ASSERT_EQ(kErrNone, Open(shields.Header(0xCAFE)));
  // The maximum is the last valid index and not the count, so ten shields give 9.
  EXPECT_EQ(9u, reader().max_index());
  EXPECT_EQ(0xCAFEu, reader().header());
  ShieldInfo info;
  ASSERT_EQ(kErrNone, reader().GetShieldInfo(9, &info));
  EXPECT_EQ(9u, info.index);
  EXPECT_EQ(9, info.firstCode);
  EXPECT_EQ(109, info.secondCode);
  EXPECT_EQ(9, info.fillColor.red);
  // -1 stands for a shield without a graphic, because 0 is a valid offset. A default ShieldInfo,
  // as used below, has no graphic to load either.
  EXPECT_EQ(-1, info.svgOffset);
  EXPECT_EQ(kErrNotFound, reader().GetShieldInfo(10, &info));
  ShieldInfo none;
  geometry::Svg svg;
  EXPECT_EQ(kErrNotFound, reader().LoadSvg(none, &svg));
}

TEST_F(ShieldLibReaderTest, LargerRecordsArePlacedByRecordSize) {
  ShieldLibBuilder shields;
  shields.RecordSize(24);
  // Two filler records come first, so that a reader stepping by a size other than 24 misses the
  // third.
  shields.Shield(0x11111111, 0, 0);
  shields.Shield(0x22222222, 0, 0);
  shields.Shield(0x11223344, 0x55667788, 0x99AABBCC, 7, 8);
  ASSERT_EQ(kErrNone, Open(shields));
  // Record 2 lies at byte 12 + 2 x 24 of the index entry.
  const std::vector<uint8_t> index = shields.Index();
  // The record starts at byte 60 with the first code. The fill colour 0x11223344 begins two bytes
  // later with 0x44, so colours are stored low byte first and read back as red 0x11 to alpha 0x44.
  EXPECT_EQ(7, index[12 + 48]);
  EXPECT_EQ(0x44, index[12 + 48 + 2]);
  ShieldInfo info;
  ASSERT_EQ(kErrNone, reader().GetShieldInfo(2, &info));
  EXPECT_EQ(7, info.firstCode);
  EXPECT_EQ(8, info.secondCode);
  EXPECT_EQ((graphics::Color{0x11, 0x22, 0x33, 0x44}), info.fillColor);
  EXPECT_EQ((graphics::Color{0x55, 0x66, 0x77, 0x88}), info.textColor);
  EXPECT_EQ((graphics::Color{0x99, 0xAA, 0xBB, 0xCC}), info.borderColor);
}

TEST_F(ShieldLibReaderTest, AGraphicAtOffsetZeroCarriesItsTextBox) {
  ShieldLibBuilder shields;
  shields.ShieldWithGraphic(0xFF0000FF, 0xFFFFFFFF, 0, testkit::VectorGraphicWithEveryKind());
  shields.Shield(0, 0, 0);
  ASSERT_EQ(kErrNone, Open(shields));
  ShieldInfo info;
  ASSERT_EQ(kErrNone, reader().GetShieldInfo(0, &info));
  // The first graphic lies at offset 0, which must not be taken for a missing one.
  EXPECT_EQ(0, info.svgOffset);
  geometry::Svg svg;
  ASSERT_EQ(kErrNone, reader().LoadSvg(info, &svg));
  EXPECT_FLOAT_EQ(40, svg.GetHeader().width);
  EXPECT_FLOAT_EQ(20, svg.GetHeader().height);
  EXPECT_NE(nullptr, svg.FindTextBox("TEXTBOX"));
}

TEST_F(ShieldLibReaderTest, DamagedIndexesFailInOrder) {
  {
    ShieldLibBuilder shields = TenShields();
    // The record size is checked by Construct, so a bad one fails before a shield is asked for.
    EXPECT_EQ(kErrBadStream, Open(shields.RecordSize(17)));
  }
  {
    // maxIndex beyond the records held: the missing ones are refused.
    ShieldLibBuilder shields = TenShields();
    ASSERT_EQ(kErrNone, Open(shields.MaxIndex(0xFFFFFFFF)));
    ShieldInfo info;
    EXPECT_EQ(kErrNone, reader().GetShieldInfo(9, &info));
    // Index 10 is within the stated maximum, so the error is about size and not kErrNotFound. For
    // 0xFFFFFFFF the index times the record size no longer fits 32 bits, and it must be refused
    // all the same.
    EXPECT_EQ(kErrInvalidSize, reader().GetShieldInfo(10, &info));
    EXPECT_EQ(kErrInvalidSize, reader().GetShieldInfo(0xFFFFFFFF, &info));
  }
  {
    ShieldLibBuilder shields;
    ShieldLibBuilder::Record bad;
    // Below -1 an offset has no meaning and the record itself is refused. An offset that is too
    // large passes GetShieldInfo and fails once LoadSvg goes to the graphic.
    bad.svg_offset = -2;
    shields.Raw(bad);
    ShieldLibBuilder::Record far;
    far.svg_offset = 0x7FFFFFFF;
    shields.Raw(far);
    ASSERT_EQ(kErrNone, Open(shields));
    ShieldInfo info;
    EXPECT_EQ(kErrBadStream, reader().GetShieldInfo(0, &info));
    ASSERT_EQ(kErrNone, reader().GetShieldInfo(1, &info));
    geometry::Svg svg;
    EXPECT_EQ(kErrInvalidSize, reader().LoadSvg(info, &svg));
  }
  ShieldLibReader unbound;
  EXPECT_EQ(kErrArgument, unbound.Construct(nullptr));
}

}  // namespace
}  // namespace resources
}  // namespace libqeld
