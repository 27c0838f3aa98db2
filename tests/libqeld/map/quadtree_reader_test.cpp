// Quadtree index: indexes written by the test kit's quadtree writer (leaves
// placed at the halving positions), walked by the engine's reader template
// through the probe kinds (no fields; a 16-bit class mask).
#include "libqeld/map/quadtree_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "libqeld/math/aabb2d.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/io/coder_test_support.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"
#include "tools/harness/quadtree_probe.h"
#include "tools/formats/quadtree_writer.h"

namespace libqeld {
namespace map {
namespace {

using io::testing::CoderTest;
using math::Aabb2D;
using harness::MaskProbeNode;
using harness::MaskProbeReader;
using harness::PlainProbeNode;
using harness::PlainProbeReader;
using formats::QuadtreeBox;
using formats::QuadtreeWriter;
typedef std::vector<uint8_t> Bytes;

Bytes Mask(uint16_t mask) { return {static_cast<uint8_t>(mask), static_cast<uint8_t>(mask >> 8)}; }

Bytes BytesOf(const QuadtreeWriter& tree) {
  formats::BitOStream out;
  EXPECT_EQ(kErrNone, tree.Write(&out));
  return out.Bytes();
}

Aabb2D<int> BoxOf(const QuadtreeBox& box) { return Aabb2D<int>(box.min_x, box.min_y, box.max_x, box.max_y); }

class QuadtreeReaderTest : public CoderTest {
 protected:
  template <class Reader>
  ErrorType Open(Reader* reader, const Bytes& index) {
    return reader->Construct(Input(index));
  }

  // The ids of the leaves `reader` delivers for `query`, and the result.
  template <class Reader>
  std::vector<uint32_t> Query(Reader* reader, const Aabb2D<int>& query, ErrorType* result = nullptr,
                              uint16_t mask = 0xFFFF) {
    typename Reader::LeafList leaves;
    EXPECT_EQ(kErrNone, leaves.Construct());
    const ErrorType error = reader->GetLeafSet(query, &mask, &leaves);
    if (result != nullptr) {
      *result = error;
    } else {
      EXPECT_EQ(kErrNone, error);
    }
    std::vector<uint32_t> ids;
    for (const auto& leaf : leaves) ids.push_back(leaf.id);
    return ids;
  }
};

// Two columns of two rows; the walk goes by column, then row, then depth
// first with the quarters in stored order.
TEST_F(QuadtreeReaderTest, LeavesComeByColumnRowThenDepthFirst) {
  QuadtreeWriter tree(64, 64, -128, 1000, 2, 2);
  tree.Leaf(1, 1, "", 40, 400)                     // column 1, row 1
      .Leaf(0, 1, "", 20, 200)                     // column 0, row 1
      .Leaf(1, 0, "0", 30, 300)                    // column 1, row 0
      .Leaf(1, 0, "1", 31, 310)
      .Leaf(1, 0, "2", 32, 320)
      .Leaf(1, 0, "30", 33, 330)
      .Leaf(1, 0, "31", 34, 340)
      .Leaf(1, 0, "32", 35, 350)
      .Leaf(1, 0, "33", 36, 360)
      .Leaf(0, 0, "3", 13, 130)                    // column 0, row 0
      .Leaf(0, 0, "2", 12, 120)
      .Leaf(0, 0, "1", 11, 110)
      .Leaf(0, 0, "0", 10, 100);
  PlainProbeReader reader;
  ASSERT_EQ(kErrNone, Open(&reader, BytesOf(tree)));
  EXPECT_EQ(Aabb2D<int>(-128, 1000, 0, 1128), reader.GetBounds());

  PlainProbeReader::LeafList leaves;
  ASSERT_EQ(kErrNone, leaves.Construct());
  uint16_t mask = 0;
  ASSERT_EQ(kErrNone, reader.GetLeafSet(Aabb2D<int>(-1000, -1000, 5000, 5000), &mask, &leaves));
  struct Expected {
    uint32_t id;
    int32_t column;
    int32_t row;
    const char* path;
  };
  const Expected expected[] = {{10, 0, 0, "0"}, {11, 0, 0, "1"}, {12, 0, 0, "2"},  {13, 0, 0, "3"},
                               {20, 0, 1, ""},  {30, 1, 0, "0"}, {31, 1, 0, "1"},  {32, 1, 0, "2"},
                               {33, 1, 0, "30"}, {34, 1, 0, "31"}, {35, 1, 0, "32"}, {36, 1, 0, "33"},
                               {40, 1, 1, ""}};
  size_t i = 0;
  for (const PlainProbeNode& leaf : leaves) {
    ASSERT_LT(i, sizeof(expected) / sizeof(expected[0]));
    const Expected& e = expected[i++];
    EXPECT_EQ(e.id, leaf.id);
    EXPECT_EQ(e.id * 10, leaf.dataOffset) << "leaf " << e.id;
    EXPECT_EQ(BoxOf(tree.Box(e.column, e.row, e.path)), leaf.box) << "leaf " << e.id;
    EXPECT_EQ(&reader, leaf.reader);
  }
  EXPECT_EQ(sizeof(expected) / sizeof(expected[0]), i);

  // A second query appends after what the list holds.
  ASSERT_EQ(kErrNone, reader.GetLeafSet(Aabb2D<int>(-60, 1100, -50, 1110), &mask, &leaves));
  EXPECT_EQ(40u, leaves.Zero()->prev->element.id);
  EXPECT_EQ(10u, leaves.First()->element.id);
}

// Midpoints truncate toward zero, also for negative boxes, and quarters share
// their edges.
TEST_F(QuadtreeReaderTest, QuartersSplitAtMidpointsTruncatedTowardZero) {
  const Aabb2D<int> cell(-7, -7, 0, 0);
  EXPECT_EQ(Aabb2D<int>(-7, -7, -3, -3), PlainProbeReader::Quarter(cell, 0));
  EXPECT_EQ(Aabb2D<int>(-3, -7, 0, -3), PlainProbeReader::Quarter(cell, 1));
  EXPECT_EQ(Aabb2D<int>(-7, -3, -3, 0), PlainProbeReader::Quarter(cell, 2));
  EXPECT_EQ(Aabb2D<int>(-3, -3, 0, 0), PlainProbeReader::Quarter(cell, 3));
  // Far apart coordinates do not overflow the midpoint.
  EXPECT_EQ(Aabb2D<int>(2050000000, 0, 2100000000, 1),
            PlainProbeReader::Quarter(Aabb2D<int>(2000000000, 0, 2100000000, 2), 1));

  // The writer places a leaf given by box at the same halving position.
  QuadtreeWriter tree(7, 7, -7, -7, 1, 1);
  tree.LeafAt({-3, -3, 0, 0}, 5, 0).LeafAt({-7, -7, -5, -5}, 6, 0);
  ASSERT_EQ(kErrNone, tree.Status());
  EXPECT_EQ((QuadtreeBox{-7, -7, -5, -5}), tree.Box(0, 0, "00"));
  PlainProbeReader reader;
  ASSERT_EQ(kErrNone, Open(&reader, BytesOf(tree)));
  typename PlainProbeReader::LeafList leaves;
  ASSERT_EQ(kErrNone, leaves.Construct());
  uint16_t mask = 0;
  ASSERT_EQ(kErrNone, reader.GetLeafSet(Aabb2D<int>(-3, -3, 0, 0), &mask, &leaves));
  std::vector<Aabb2D<int>> boxes;
  for (const PlainProbeNode& leaf : leaves) {
    if (leaf.id == 5) boxes.push_back(leaf.box);
  }
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(Aabb2D<int>(-3, -3, 0, 0), boxes[0]);
  // A box the halving never makes cannot be placed.
  QuadtreeWriter off(8, 8, 0, 0, 1, 1);
  off.LeafAt({1, 1, 5, 5}, 1, 0);
  EXPECT_EQ(kErrArgument, off.Status());
}

// A grid of 3 x 3 cells of 100 units from (0, 0), one leaf per cell (id
// 10 x column + row), cell (1, 1) empty.
TEST_F(QuadtreeReaderTest, QueryBoxesClampRejectAndTouch) {
  QuadtreeWriter tree(100, 100, 0, 0, 3, 3);
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) {
      if (column != 1 || row != 1) tree.Leaf(column, row, "", static_cast<uint32_t>(10 * column + row), 0);
    }
  }
  PlainProbeReader reader;
  ASSERT_EQ(kErrNone, Open(&reader, BytesOf(tree)));
  struct Case {
    const char* name;
    Aabb2D<int> query;
    ErrorType result;
    std::vector<uint32_t> ids;
  };
  const Case cases[] = {
      {"everything", Aabb2D<int>(0, 0, 300, 300), kErrNone, {0, 1, 2, 10, 12, 20, 21, 22}},
      {"beyond every edge, clamped", Aabb2D<int>(-5000, -4000, 5000, 6000), kErrNone, {0, 1, 2, 10, 12, 20, 21, 22}},
      {"max x on the covered edge visits the last column", Aabb2D<int>(250, 10, 300, 20), kErrNone, {20}},
      {"entirely outside", Aabb2D<int>(301, 0, 400, 100), kErrNone, {}},
      {"below the grid", Aabb2D<int>(0, -50, 100, -1), kErrNone, {}},
      {"the empty cell only", Aabb2D<int>(120, 120, 180, 180), kErrNone, {}},
      {"min y on a row edge starts at that row", Aabb2D<int>(40, 200, 60, 250), kErrNone, {2}},
      {"corner shared by four cells", Aabb2D<int>(190, 190, 210, 210), kErrNone, {12, 21, 22}},
      {"a point", Aabb2D<int>(50, 50, 50, 50), kErrArgument, {}},
      {"the empty marker", Aabb2D<int>(-10, -10, 10, 10), kErrArgument, {}},
      {"the all-zero box", Aabb2D<int>(0, 0, 0, 0), kErrArgument, {}},
      {"a point outside", Aabb2D<int>(900, 900, 900, 900), kErrNone, {}},
      {"a line", Aabb2D<int>(50, 0, 50, 300), kErrNone, {0, 1, 2}},
      {"from the most negative corner", Aabb2D<int>(INT32_MIN, INT32_MIN, 5, 5), kErrNone, {0}},
  };
  for (const Case& c : cases) {
    platform::android::LogCapture capture;
    ErrorType result = kErrGeneral;
    EXPECT_EQ(c.ids, Query(&reader, c.query, &result)) << c.name;
    EXPECT_EQ(c.result, result) << c.name;
    if (c.result == kErrArgument) {
      EXPECT_NE(std::string::npos, capture.Texts().find("kErrArgument")) << c.name;
    }
  }
}

// Inner nodes whose mask shares no bit with the request are not descended
// into: their children are never read, so children that point nowhere do no
// harm. Leaves are delivered only when their own mask matches.
TEST_F(QuadtreeReaderTest, MaskPrunesSubtreesUnread) {
  QuadtreeWriter tree(100, 100, 0, 0, 2, 1);
  tree.Leaf(0, 0, "0", 1, 0, Mask(0x0001))
      .Leaf(0, 0, "1", 2, 0, Mask(0x0001))
      .Leaf(0, 0, "2", 3, 0, Mask(0x0001))
      .Leaf(0, 0, "3", 4, 0, Mask(0x0001))
      .Leaf(1, 0, "0", 5, 0, Mask(0x0002))
      .Leaf(1, 0, "1", 6, 0, Mask(0x0006))
      .Leaf(1, 0, "2", 7, 0, Mask(0x0004))
      .Leaf(1, 0, "3", 8, 0, Mask(0x0000));
  Bytes index = BytesOf(tree);
  // Column 0's root: node word, mask, then four child positions.
  const uint32_t root = static_cast<uint32_t>(index[24]) | index[25] << 8 | index[26] << 16 | index[27] << 24;
  ASSERT_EQ(0x0001, index[root + 4]);  // the union of its leaves
  for (uint32_t i = 0; i < 16; ++i) index[root + 6 + i] = 0xEE;
  MaskProbeReader reader;
  ASSERT_EQ(kErrNone, Open(&reader, index));
  const Aabb2D<int> all(0, 0, 200, 100);
  EXPECT_EQ((std::vector<uint32_t>{5, 6}), Query(&reader, all, nullptr, 0x0002));
  EXPECT_EQ((std::vector<uint32_t>{6, 7}), Query(&reader, all, nullptr, 0x0004));
  EXPECT_EQ((std::vector<uint32_t>{}), Query(&reader, all, nullptr, 0x0100));
  // Asking for class 0 descends into the broken subtree.
  ErrorType result = kErrNone;
  Query(&reader, all, &result, 0x0001);
  EXPECT_EQ(kErrEndOfStream, result);
  // An inner node given a mask of its own is pruned by it.
  QuadtreeWriter narrowed(100, 100, 0, 0, 1, 1);
  narrowed.Leaf(0, 0, "0", 1, 0, Mask(0x0003)).InnerFields(0, 0, "", Mask(0x0002));
  MaskProbeReader second;
  ASSERT_EQ(kErrNone, Open(&second, BytesOf(narrowed)));
  EXPECT_EQ((std::vector<uint32_t>{}), Query(&second, Aabb2D<int>(0, 0, 100, 100), nullptr, 0x0001));
  EXPECT_EQ((std::vector<uint32_t>{1}), Query(&second, Aabb2D<int>(0, 0, 100, 100), nullptr, 0x0002));
}

// Only the nodes under the query are read: a subtree outside it may be
// broken without failing the query.
TEST_F(QuadtreeReaderTest, SubtreesOutsideTheQueryAreUnread) {
  QuadtreeWriter tree(100, 100, 0, 0, 1, 1);
  tree.Leaf(0, 0, "0", 1, 0).Leaf(0, 0, "1", 2, 0).Leaf(0, 0, "2", 3, 0).Leaf(0, 0, "30", 4, 0);
  Bytes index = BytesOf(tree);
  // Root at 28: word, then children; child 3 (inner) is its fourth position.
  const uint32_t child3 = static_cast<uint32_t>(index[28 + 16]) | index[28 + 17] << 8;
  for (uint32_t i = 4; i < 20; ++i) index[child3 + i] = 0xEE;
  PlainProbeReader reader;
  ASSERT_EQ(kErrNone, Open(&reader, index));
  EXPECT_EQ((std::vector<uint32_t>{1}), Query(&reader, Aabb2D<int>(0, 0, 10, 10)));
  // A leaf whose box only touches the query's edge is delivered.
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), Query(&reader, Aabb2D<int>(0, 0, 50, 10)));
  ErrorType result = kErrNone;
  Query(&reader, Aabb2D<int>(60, 60, 90, 90), &result);
  EXPECT_EQ(kErrEndOfStream, result);
}

// Boxes halve at every level: a walk deeper than 32 levels, or one that
// visits more nodes than the section can hold, is malformed.
TEST_F(QuadtreeReaderTest, MalformedTreesAreRefused) {
  {  // 32 levels below the root: the deepest walk allowed.
    QuadtreeWriter tree(1 << 20, 1 << 20, 0, 0, 1, 1);
    tree.Leaf(0, 0, std::string(32, '3'), 7, 0);
    PlainProbeReader reader;
    ASSERT_EQ(kErrNone, Open(&reader, BytesOf(tree)));
    const std::vector<uint32_t> ids = Query(&reader, Aabb2D<int>((1 << 20) - 2, (1 << 20) - 2, 1 << 20, 1 << 20));
    EXPECT_NE(ids.end(), std::find(ids.begin(), ids.end(), 7u));
  }
  {  // 33 levels.
    QuadtreeWriter tree(1 << 20, 1 << 20, 0, 0, 1, 1);
    tree.Leaf(0, 0, std::string(33, '3'), 7, 0);
    PlainProbeReader reader;
    ASSERT_EQ(kErrNone, Open(&reader, BytesOf(tree)));
    platform::android::LogCapture capture;
    ErrorType result = kErrNone;
    Query(&reader, Aabb2D<int>((1 << 20) - 2, (1 << 20) - 2, 1 << 20, 1 << 20), &result);
    EXPECT_EQ(kErrOverflow, result);
    EXPECT_NE(std::string::npos, capture.Texts().find("kErrOverflow"));
  }
  // Hand-laid trees: header of one 1024-unit cell, cell table, then nodes.
  auto header = [](formats::CodeWriter& w, uint32_t root) { w.I32(1024).I32(1024).I32(0).I32(0).I32(1).I32(1).U32(root); };
  {  // An inner node whose children are itself.
    formats::BitOStream out;
    formats::CodeWriter w(&out);
    header(w, 28);
    w.U32(1).U32(28).U32(28).U32(28).U32(28);
    PlainProbeReader reader;
    ASSERT_EQ(kErrNone, Open(&reader, out.Bytes()));
    ErrorType result = kErrNone;
    Query(&reader, Aabb2D<int>(0, 0, 1024, 1024), &result);
    EXPECT_EQ(kErrOverflow, result);
  }
  {  // 20 levels of inner nodes, each with all four children on the next:
     // 4^20 walks if nothing stopped them.
    formats::BitOStream out;
    formats::CodeWriter w(&out);
    header(w, 28);
    for (uint32_t level = 0; level < 20; ++level) {
      const uint32_t next = 28 + (level + 1) * 20;
      w.U32(level).U32(next).U32(next).U32(next).U32(next);
    }
    w.U32(0x00400000u | 99).U32(0);
    PlainProbeReader reader;
    ASSERT_EQ(kErrNone, Open(&reader, out.Bytes()));
    ErrorType result = kErrNone;
    Query(&reader, Aabb2D<int>(0, 0, 1024, 1024), &result);
    EXPECT_EQ(kErrOverflow, result);
  }
  {  // A root beyond the section.
    formats::BitOStream out;
    formats::CodeWriter w(&out);
    header(w, 5000);
    PlainProbeReader reader;
    ASSERT_EQ(kErrNone, Open(&reader, out.Bytes()));
    ErrorType result = kErrNone;
    Query(&reader, Aabb2D<int>(0, 0, 1024, 1024), &result);
    EXPECT_EQ(kErrEndOfStream, result);
  }
}

TEST_F(QuadtreeReaderTest, HeadersAreCheckedBeforeUse) {
  struct Case {
    const char* name;
    int32_t header[6];  // cell width, cell height, origin x, origin y, columns, rows
    uint32_t table_entries;
    ErrorType result;
  };
  const Case cases[] = {
      {"sound", {10, 10, 0, 0, 2, 3}, 6, kErrNone},
      {"no cells", {10, 10, 0, 0, 0, 0}, 0, kErrNone},
      {"zero cell width", {0, 10, 0, 0, 1, 1}, 1, kErrInvalidSize},
      {"negative cell height", {10, -10, 0, 0, 1, 1}, 1, kErrInvalidSize},
      {"negative columns", {10, 10, 0, 0, -1, 1}, 0, kErrInvalidSize},
      {"table beyond the section", {10, 10, 0, 0, 2, 3}, 5, kErrInvalidSize},
      {"huge table", {10, 10, 0, 0, 0x10000, 0x10000}, 1, kErrInvalidSize},
      {"covered box beyond int", {0x40000000, 10, 0x40000000, 0, 2, 1}, 2, kErrOverflow},
  };
  for (const Case& c : cases) {
    formats::BitOStream out;
    formats::CodeWriter w(&out);
    for (int32_t value : c.header) w.I32(value);
    for (uint32_t i = 0; i < c.table_entries; ++i) w.U32(0xFFFFFFFFu);
    PlainProbeReader reader;
    EXPECT_EQ(c.result, Open(&reader, out.Bytes())) << c.name;
    if (c.result == kErrNone) {
      EXPECT_EQ((std::vector<uint32_t>{}), Query(&reader, Aabb2D<int>(-100, -100, 50, 50))) << c.name;
    }
  }
  {
    PlainProbeReader reader;
    EXPECT_EQ(kErrArgument, reader.Construct(nullptr));
    uint16_t mask = 0;
    PlainProbeReader::LeafList leaves;
    ASSERT_EQ(kErrNone, leaves.Construct());
    EXPECT_EQ(kErrNotConstructed, reader.GetLeafSet(Aabb2D<int>(0, 0, 1, 1), &mask, &leaves));
  }
  {
    const Bytes truncated = {10, 0, 0, 0, 10, 0, 0, 0, 0, 0};
    PlainProbeReader reader;
    EXPECT_EQ(kErrEndOfStream, Open(&reader, truncated));
  }
}

// A leaf list cleared between queries reuses its pool pages.
TEST_F(QuadtreeReaderTest, ClearedLeafListDoesNotGrow) {
  QuadtreeWriter tree(1024, 1024, 0, 0, 4, 4);
  uint32_t id = 0;
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      for (const char* path : {"00", "01", "02", "03", "1", "2", "3"}) tree.Leaf(column, row, path, id++, 0);
    }
  }
  PlainProbeReader reader;
  ASSERT_EQ(kErrNone, Open(&reader, BytesOf(tree)));
  PlainProbeReader::LeafList leaves;
  ASSERT_EQ(kErrNone, leaves.Construct());
  const uint16_t mask = 0;
  uint32_t pages = 0;
  for (int query = 0; query < 200; ++query) {
    leaves.Clear();
    ASSERT_EQ(kErrNone, reader.GetLeafSet(Aabb2D<int>(0, 0, 4096, 4095), &mask, &leaves));
    ASSERT_EQ(id, leaves.Count());
    if (query == 0) pages = memory::MemoryManager::GetInstance()->GetFreePageCount();
  }
  EXPECT_EQ(pages, memory::MemoryManager::GetInstance()->GetFreePageCount());
}

// Nodes order by reader address, then by id.
TEST_F(QuadtreeReaderTest, NodesOrderByReaderThenId) {
  PlainProbeReader readers[2];
  PlainProbeNode a;
  PlainProbeNode b;
  a.reader = &readers[0];
  b.reader = &readers[0];
  a.id = 9;
  b.id = 10;
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  b.reader = &readers[1];
  b.id = 1;
  EXPECT_TRUE(a < b);
  b.reader = &readers[0];
  b.id = 9;
  b.dataOffset = 77;
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a < b || b < a);
}

}  // namespace
}  // namespace map
}  // namespace libqeld
