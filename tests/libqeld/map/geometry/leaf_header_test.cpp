// Geometry leaf headers: leaves written by the test kit's leaf writer, read
// through the leaf iterator's own entry points.
#include "libqeld/map/geometry/iterator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/libqeld/map/geometry/geometry_test_support.h"
#include "tools/formats/code_writer.h"

namespace libqeld {
namespace map {
namespace geometry {
namespace {

using formats::LeafModel;
using formats::NodeModel;

// Checks how Iterator turns the bit-packed start of a leaf into a LeafHeader, and which inputs it
// refuses. A LeafModel describes the leaf, Layer writes it into an in-memory layer, and Construct
// followed by Prepare with a leaf id fills the header that GetLeafHeader returns. Construct comes
// first, because it ties the iterator to one layer. The last test goes round the leaf writer and
// feeds raw field sequences instead.
class LeafHeaderTest : public testing::GeometryTest {
 protected:
  // Setters change this object for good, so a later Layer call in the same test still sees an
  // earlier FirstLeafId. gtest builds a new fixture for each test.
  formats::GeometryHeaderWriter header_;
};

TEST_F(LeafHeaderTest, LevelNodeEndsFollowMaskAAndTagMask) {
  LeafModel leaf(10);
  for (int i = 0; i < 4; ++i) leaf.Node(NodeModel::At(i, 0).Level(0));
  for (int i = 0; i < 6; ++i) leaf.Node(NodeModel::At(i, 1).Level(3));
  leaf.TagBits(1u << 1);  // level 1 present without nodes
  testkit::MemoryRoadLayer* layer = Layer(header_.FirstLeafId(10), {leaf});
  Iterator iterator;
  ASSERT_EQ(kErrNone, iterator.Construct(layer));
  ASSERT_EQ(kErrNone, iterator.Prepare(10u));
  const LeafHeader& h = iterator.GetLeafHeader();
  // These are running ends over nodes in level order: level 0 ends at 4, level 1 is present but
  // empty and repeats 4, level 3 ends at 4 + 6 = 10. Absent levels hold 0, not the previous end,
  // so the entry before a level is not always its start. The last entry is the total.
  const uint32_t expected[] = {4, 4, 0, 10, 0, 0, 0, 0, 0, 10};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(expected[i], h.levelNodeEnd[i]) << i;
  EXPECT_EQ(10u, h.nodeCount);
  EXPECT_EQ(0x0Bu, h.tagMask);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(-1, h.lineOffsets[k]);
  EXPECT_EQ(0u, h.neighbourCount);
  EXPECT_EQ(nullptr, h.neighbours);
}

// The first delta counts from the leaf's own id, the next from the neighbour before it: 10 - 3 =
// 7, then 7 + 5 = 12. The order of the list therefore matters.
TEST_F(LeafHeaderTest, NeighboursAddTheirDeltas) {
  LeafModel leaf(10);
  leaf.Node(1, 1).Neighbour(7, 0x003).Neighbour(12, 0x1FF);  // deltas -3, then +5
  testkit::MemoryRoadLayer* layer = Layer(header_.FirstLeafId(5), {leaf});
  Iterator iterator;
  ASSERT_EQ(kErrNone, iterator.Construct(layer));
  ASSERT_EQ(kErrNone, iterator.Prepare(10u));
  const LeafHeader& h = iterator.GetLeafHeader();
  ASSERT_EQ(2u, h.neighbourCount);
  EXPECT_EQ(7u, h.neighbours[0].leafId);
  EXPECT_EQ(0x003, h.neighbours[0].levelMask);
  EXPECT_EQ(12u, h.neighbours[1].leafId);
  EXPECT_EQ(0x1FF, h.neighbours[1].levelMask);
}

TEST_F(LeafHeaderTest, BoxesAndLog2Sizes) {
  struct Case {
    uint32_t log2;
    int32_t side;
  };
  // 0x105 acts like 5 and 0x120 like 32, so the low byte decides the shift. A shift of 32 has to
  // give side 0, which a plain C++ shift of a 32-bit value does not promise.
  const Case cases[] = {{0, 1}, {10, 1024}, {0x105, 32}, {32, 0}, {0x120, 0}};
  for (const Case& c : cases) {
    LeafModel leaf(3);
    leaf.Origin(-1000, 2000).Box(100, 200, c.log2, c.log2);
    testkit::MemoryRoadLayer* layer = Layer(header_.FirstLeafId(0), {leaf}, -1000, 2000);
    Iterator iterator;
    ASSERT_EQ(kErrNone, iterator.Construct(layer));
    ASSERT_EQ(kErrNone, iterator.Prepare(3u)) << c.log2;
    const math::Aabb2D<int32_t>& box = iterator.GetLeafHeader().box;
    EXPECT_EQ(-900, box.minX);
    EXPECT_EQ(2200, box.minY);
    EXPECT_EQ(-900 + c.side, box.maxX) << c.log2;
    EXPECT_EQ(2200 + c.side, box.maxY) << c.log2;
  }
}

TEST_F(LeafHeaderTest, BoxBeyondInt32IsRefused) {
  LeafModel leaf(0);
  // The minimum, INT32_MAX - 50, still fits; the maximum would be INT32_MAX + 206.
  leaf.Origin(INT32_MAX - 100, 0).Box(50, 0, 8, 8);  // max x = origin + 50 + 256
  testkit::MemoryRoadLayer* layer = Layer(header_, {leaf}, INT32_MAX - 100, 0);
  Iterator iterator;
  ASSERT_EQ(kErrNone, iterator.Construct(layer));
  EXPECT_EQ(kErrOverflow, iterator.Prepare(0u));
}

TEST_F(LeafHeaderTest, LineOffsetsAreRaw32AtAnyBitPosition) {
  LeafModel leaf(0);
  formats::LineGroupModel group;
  group.lines.push_back({{{10, 10}, {20, 20}}});
  leaf.Node(5, 5).LineGroup(0, group).LineGroup(2, group).RawLineOffset(2, 0x12345678);
  const std::map<std::string, uint64_t> fields = leaf.FieldOffsets(header_);
  ASSERT_NE(0u, fields.at("lineOffsets") % 8) << "the offsets should start inside a byte";
  testkit::MemoryRoadLayer* layer = Layer(header_, {leaf});
  Iterator iterator;
  ASSERT_EQ(kErrNone, iterator.Construct(layer));
  ASSERT_EQ(kErrNone, iterator.Prepare(0u));
  const LeafHeader& h = iterator.GetLeafHeader();
  EXPECT_EQ(static_cast<int32_t>(fields.at("lines")), h.lineOffsets[0]);
  EXPECT_EQ(-1, h.lineOffsets[1]);
  // Prepare takes this offset as stored although it lies far beyond the data, so code that follows
  // an offset has to check it first.
  EXPECT_EQ(0x12345678, h.lineOffsets[2]);
  EXPECT_GT(h.lineOffsets[3], h.lineOffsets[0]);
  // Bit 0 is level 0; bits 9 and 11 stand for line sections 0 and 2. Bit 10 is in the mask to
  // check that the absent section 1 leaves it clear.
  EXPECT_EQ(0x0201 | 0x0800, h.tagMask & 0x0E01);
}

TEST_F(LeafHeaderTest, NodeCountLeavesTheHeaderAlone) {
  LeafModel small(0);
  small.Node(1, 1);
  LeafModel large(1);
  large.Node(1, 1).Node(2, 2).Node(3, 3).Neighbour(0, 1);
  testkit::MemoryRoadLayer* layer = Layer(header_, {small, large});
  Iterator iterator;
  ASSERT_EQ(kErrNone, iterator.Construct(layer));
  ASSERT_EQ(kErrNone, iterator.Prepare(0u));
  uint32_t count = 0;
  ASSERT_EQ(kErrNone, iterator.GetLeafNumberOfNodes(1, &count));
  EXPECT_EQ(3u, count);
  // The call moves GetLeaf to leaf 1 but keeps the header of leaf 0, so the two no longer describe
  // the same leaf until the next Prepare.
  EXPECT_EQ(1u, iterator.GetLeafHeader().nodeCount);
  EXPECT_EQ(0u, iterator.GetLeafHeader().neighbourCount);
  EXPECT_EQ(1u, iterator.GetLeaf().leafId);
}

TEST_F(LeafHeaderTest, Refusals) {
  LeafModel leaf(4);
  leaf.Node(1, 1);
  testkit::MemoryRoadLayer* layer = Layer(header_.FirstLeafId(4), {leaf});
  testkit::MemoryRoadLayer* other = Layer(header_, {leaf});
  Iterator iterator;
  EXPECT_EQ(kErrArgument, iterator.Construct(nullptr));
  ASSERT_EQ(kErrNone, iterator.Construct(layer));
  EXPECT_EQ(kErrInvalidLeafId, iterator.Prepare(0x3FFFFFu));
  EXPECT_EQ(kErrInvalidLeafId, iterator.Prepare(3u));  // below the first leaf id
  uint32_t count = 9;
  EXPECT_EQ(kErrInvalidLeafId, iterator.GetLeafNumberOfNodes(0x3FFFFF, &count));
  // A count the data cannot hold.
  LeafModel claims(4);
  claims.Node(1, 1).RawNodeCount(0x7FFFFFFF);
  Iterator lying;
  ASSERT_EQ(kErrNone, lying.Construct(Layer(header_.FirstLeafId(4), {claims})));
  EXPECT_EQ(kErrBadStream, lying.GetLeafNumberOfNodes(4, &count));
  // The leaf id is the same, but the leaf belongs to a layer other than the one given to
  // Construct, so it is refused.
  QuadTreeLeaf foreign;
  foreign.leafId = 4;
  foreign.offset = 0;
  foreign.layer = other;
  EXPECT_EQ(kErrArgument, iterator.Prepare(foreign));
  EXPECT_EQ(kErrEndOfStream, iterator.Prepare(9u));  // beyond the index

  testkit::MemoryRoadLayer failing;
  ASSERT_EQ(kErrNone, failing.Construct(formats::RoadLayerWriter(header_).AddLeaf(leaf)));
  failing.FailSection(2, kErrNoMemory);
  Iterator refused;
  EXPECT_EQ(kErrNoMemory, refused.Construct(&failing));
}

TEST_F(LeafHeaderTest, HostileHeaders) {
  // Hand-made leaves at offset 0 of "data", each a field sequence.
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    ErrorType result;
  };
  auto bytes = [](const std::function<void(formats::CodeWriter&)>& write) {
    formats::BitOStream out;
    formats::CodeWriter writer(&out);
    write(writer);
    return out.Bytes();
  };
  const Case cases[] = {
      {"fifth MB byte continues",
       bytes([](formats::CodeWriter& w) { w.U32(0).Raw({0x81, 0x80, 0x80, 0x80, 0x80, 0x00}); }), kErrBadStream},
      {"neighbour count beyond the bits left",
       bytes([](formats::CodeWriter& w) {
         w.U32(0).MbUnsigned(0).MbUnsigned(0).MbUnsigned(4).MbUnsigned(4).U32(0);
         // The count of 1000 is followed by at most 7 padding bits and 32 zero bits, far too few
         // for 1000 neighbours.
         w.Bits(0, 9).Bits(0, 9).Bits(0, 1).Bits(0, 1).MbUnsigned(1000).Align().U32(0);
       }),
       kErrBadStream},
      {"cut in linesEnd", bytes([](formats::CodeWriter& w) { w.U16(0); }), kErrEndOfStream},
      {"cut in nodeCount",
       bytes([](formats::CodeWriter& w) { w.U32(0).MbUnsigned(0).MbUnsigned(0).MbUnsigned(4).MbUnsigned(4).U16(1); }),
       kErrEndOfStream},
  };
  for (const Case& c : cases) {
    testkit::MemoryRoadLayer layer;
    formats::BitOStream loi;
    // No leaf writer made these bytes, so the index is written by hand too. Construct succeeds
    // even on a broken leaf; the error comes from Prepare, which parses it.
    formats::CodeWriter(&loi).U32(0).U16(1);
    ASSERT_EQ(kErrNone, layer.Construct(header_.Bytes(), c.data, loi.Bytes(), 0, 0, 1));
    Iterator iterator;
    ASSERT_EQ(kErrNone, iterator.Construct(&layer));
    EXPECT_EQ(c.result, iterator.Prepare(0u)) << c.name;
  }
}

}  // namespace
}  // namespace geometry
}  // namespace map
}  // namespace libqeld
