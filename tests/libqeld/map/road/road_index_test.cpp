// Road layer indexes and leaf sets: the top grid, the level-filtered and
// unfiltered tree walks, overlap loading across candidates, layers and map
// files, hostile indexes, and concurrent queries on one layer.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "libqeld/io/memory_istream.h"
#include "libqeld/map/grid_index_reader.h"
#include "libqeld/map/leaf_set.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/quadtree_index_reader.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"
#include "tools/formats/quadtree_writer.h"

namespace libqeld {
namespace map {
namespace {

using formats::LeafModel;
using formats::RoadMapBuilder;

// Builds small road layers, queries them by box and level mask, and compares the leaves that come
// back, in order, with written-out lists. The top grid picks the cells a box meets, then each
// cell's tree is walked; leaves whose tags allow overlaps become candidates, and their neighbours
// are loaded afterwards. A LeafSet gathers the results and keeps growing until it is cleared, so a
// test that reuses one has to start from an empty set. Maps come from OpenMap and are released
// after their last query.
class RoadIndexTest : public testing::RoadMapFixture {};

constexpr int32_t kCell = 1 << 20;
// The first cell without its right and top edges, which the second cell shares.
const math::Aabb2D<int> kFirstCell(0, 0, kCell - 1, kCell - 1);

// The fields of a leaf that the tests compare. Vectors of these are equal only if the order agrees
// too, so a leaf that comes twice or out of place fails.
struct LeafView {
  uint32_t id;
  bool overlap;
  uint16_t overlap_mask;
  bool operator==(const LeafView& other) const {
    return id == other.id && overlap == other.overlap && overlap_mask == other.overlap_mask;
  }
};

std::ostream& operator<<(std::ostream& out, const LeafView& leaf) {
  return out << "{" << leaf.id << (leaf.overlap ? " overlap " : " ") << leaf.overlap_mask << "}";
}

std::vector<LeafView> Views(const LeafSet& set) {
  std::vector<LeafView> views;
  for (const QuadTreeLeaf& leaf : set.GetLeaves()) views.push_back({leaf.leafId, leaf.isOverlap, leaf.overlapTagMask});
  return views;
}

// A tag holds levels in its low 12 bits and, in its top four, the level from which overlaps count.
// Tag 0x3001 with mask 0x0010: the level bits 0x001 miss the mask, but bit 4 lies above overlap
// level 3, so the leaf is a candidate without being inserted.
TEST_F(RoadIndexTest, TagTests) {
  struct Case {
    uint16_t tag;
    uint16_t mask;
    bool candidate;
    bool level;
  };
  const Case cases[] = {
      {0x9006, 0x0004, false, true},   // levels 1 and 2, no overlaps: inserted only
      {0x3001, 0x0010, true, false},   // level 0, overlaps from level 3, mask level 4: candidate only
      {0x9001, 0x0004, false, false},  // an inner node of level 0: not descended
      {0x3001, 0x0004, false, false},  // level 2 lies below the overlap level
      {0x3001, 0x0008, true, false},
      {0x0001, 0x0100, true, false},   // level 8 is the last one looked at
      {0x8000, 0x0100, true, false},
      {0x8000, 0x0200, false, false},
      {0xA000, 0x0800, true, false},   // above 9 the test runs to bit 15
      {0xA000, 0x0200, false, false},
      {0x9FFF, 0xF000, false, false},  // the level test keeps to bits 0-11
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.tag << " " << row.mask);
    EXPECT_EQ(row.candidate, QuadtreeIndexReader::IsCandidate(row.tag, row.mask));
    EXPECT_EQ(row.level, QuadtreeIndexReader::HasLevel(row.tag, row.mask));
  }
}

// The grid of the layer index as a memory stream.
struct GridIndex {
  // bytes is declared before stream and so destroyed after it, which keeps the buffer passed to
  // Construct alive. The checks are EXPECT ones because gtest's ASSERT macros cannot be used in a
  // constructor.
  explicit GridIndex(const formats::QuadtreeWriter& tree) {
    formats::BitOStream out;
    EXPECT_EQ(kErrNone, tree.Write(&out));
    bytes = out.Bytes();
    EXPECT_EQ(kErrNone, stream.Construct(bytes.data(), static_cast<uint32_t>(bytes.size())));
  }
  std::vector<uint8_t> bytes;
  io::MemoryIStream stream;
};

TEST_F(RoadIndexTest, GridCellsOfABox) {
  // Cells are 100 by 100 from (1000, 1000), three columns by two rows. Four of the six get a leaf;
  // the others, (0, 1) and (2, 0), must not appear even when the box covers the whole grid.
  formats::QuadtreeWriter tree(100, 100, 1000, 1000, 3, 2);
  tree.Leaf(0, 0, "", 1, 0).Leaf(1, 0, "", 2, 0).Leaf(1, 1, "", 3, 0).Leaf(2, 1, "", 4, 0);
  GridIndex index(tree);
  GridIndexReader reader(&index.stream);
  ASSERT_EQ(kErrNone, reader.Construct());
  struct Case {
    const char* name;
    math::Aabb2D<int> box;
    std::vector<uint32_t> cells;  // the root node ids reached through the entries
  };
  // Box edges outside the grid are pulled in to it: x from 950 to 1150 gives columns 0 and 1, not
  // -1. The upper edge counts as part of the last row, so y 1200 falls in row 1, although (1200 -
  // 1000) / 100 is 2.
  const Case cases[] = {
      {"left of the grid", math::Aabb2D<int>(0, 1000, 999, 1200), {}},
      {"everything, by column", math::Aabb2D<int>(0, 0, 5000, 5000), {1, 2, 3, 4}},
      {"below the origin", math::Aabb2D<int>(-5000, -5000, 1050, 1050), {1}},
      {"half a cell below the origin", math::Aabb2D<int>(950, 950, 1150, 1050), {1, 2}},
      {"a point", math::Aabb2D<int>(1150, 1150, 1150, 1150), {3}},
      {"the top edge", math::Aabb2D<int>(1250, 1200, 1250, 1200), {4}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    RoadMapLayer::GridLeafList cells;
    ASSERT_EQ(kErrNone, cells.Construct());
    ASSERT_EQ(kErrNone, reader.GetLeafSet<GridLeaf>(nullptr, row.box, &cells));
    std::vector<uint32_t> ids;
    for (const GridLeaf& cell : cells) {
      // cellEntry is the stream position of the cell's root node, whose first word holds the id in
      // its low 22 bits. Reading it moves the stream the reader shares, so this comes after the
      // query has returned.
      io::StandardCoder coder(&index.stream);
      uint32_t word = 0;
      ASSERT_EQ(kErrNone, index.stream.Seek(cell.cellEntry));
      ASSERT_EQ(kErrNone, coder.Decode(&word));
      ids.push_back(word & 0x3FFFFF);
      EXPECT_EQ(100, cell.box.maxX - cell.box.minX);
      EXPECT_EQ(&reader, cell.reader);
    }
    EXPECT_EQ(row.cells, ids);
  }
}

TEST_F(RoadIndexTest, HostileGridHeadersAreRefused) {
  struct Case {
    const char* name;
    std::vector<int32_t> header;
    uint32_t table_entries;
    ErrorType expected;
  };
  // The table needs one word per cell, so 4 by 4 cells with 15 words is one short. In the box case
  // the table is complete, but the right edge would be 0x40000000 + 2 * 0x40000000 = 3221225472,
  // past the int limit of 2147483647.
  const Case cases[] = {
      {"zero cell width", {0, 10, 0, 0, 1, 1}, 1, kErrInvalidSize},
      {"negative cell height", {10, -1, 0, 0, 1, 1}, 1, kErrInvalidSize},
      {"negative columns", {10, 10, 0, 0, -1, 1}, 0, kErrInvalidSize},
      {"table past the section", {10, 10, 0, 0, 4, 4}, 15, kErrInvalidSize},
      {"box past the int range", {0x40000000, 10, 0x40000000, 0, 2, 1}, 2, kErrOverflow},
      {"short header", {10, 10, 0, 0, 1}, 0, kErrEndOfStream},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    formats::BitOStream out;
    formats::CodeWriter writer(&out);
    for (int32_t value : row.header) writer.I32(value);
    for (uint32_t i = 0; i < row.table_entries; ++i) writer.U32(0xFFFFFFFF);
    io::MemoryIStream stream;
    ASSERT_EQ(kErrNone, stream.Construct(out.Bytes().data(), static_cast<uint32_t>(out.Bytes().size())));
    GridIndexReader reader(&stream);
    EXPECT_EQ(row.expected, reader.Construct());
  }
}

// A map whose complex layer holds, in one cell, leaves 10 (quarter 0),
// 11 (quarter 1) and 14 (quarter 2), candidates from level 0 on; 12 and 13
// lie in a second cell that the queries do not meet.
RoadMapBuilder OverlapMap(const std::string& name) {
  RoadMapBuilder builder(name);
  formats::GeometryHeaderWriter header;
  header.FirstLeafId(5);
  builder.LayerHeader(RoadMapBuilder::kComplex, header).Grid(RoadMapBuilder::kComplex, kCell, kCell, 0, 0, 2, 1);
  LeafModel ten = testing::RoadMapFixture::TwoNodeLeaf(10, 0, 0);
  // The second argument gives the levels of the overlap. Leaf 12 is named here with 0x008 and by
  // leaf 14 with 0x020, so its mask must come out as 0x028. Leaf 11 is named too, but the walk
  // already takes it, so it must not return as an overlap.
  ten.Neighbour(12, 0x008).Neighbour(13, 0x020).Neighbour(11, 0x001);
  LeafModel fourteen = testing::RoadMapFixture::TwoNodeLeaf(14, 0, kCell / 2);
  fourteen.Neighbour(12, 0x020);
  builder.Leaf(RoadMapBuilder::kComplex, 0, 0, "0", ten, 0x0001)
      .Leaf(RoadMapBuilder::kComplex, 0, 0, "1", testing::RoadMapFixture::TwoNodeLeaf(11, kCell / 2, 0), 0x0001)
      .Leaf(RoadMapBuilder::kComplex, 0, 0, "2", fourteen, 0x0001)
      .Leaf(RoadMapBuilder::kComplex, 1, 0, "0", testing::RoadMapFixture::TwoNodeLeaf(12, kCell, 0, 3))
      .Leaf(RoadMapBuilder::kComplex, 1, 0, "1", testing::RoadMapFixture::TwoNodeLeaf(13, kCell + kCell / 2, 0, 5))
      .InnerTag(RoadMapBuilder::kComplex, 0, 0, "", 0x0001);
  return builder;
}

TEST_F(RoadIndexTest, OverlapsAreAddedOnceWithTheirLevels) {
  MapFile* map = OpenMap(OverlapMap("overlaps"));
  ASSERT_NE(nullptr, map);
  RoadMapLayer* layer = map->GetComplexLayer();
  struct Case {
    const char* name;
    uint16_t mask;
    bool overlaps;
    std::vector<LeafView> expected;
  };
  // With mask 0x009, leaf 13 stays out because 0x020 & 0x009 is 0, while 12 gets in through 0x008
  // and still reports the whole 0x028. Mask 0x002 makes the three leaves candidates but not
  // members, and none of their neighbour masks has level 1, so the set stays empty.
  const Case cases[] = {
      {"all levels", 0x1FF, true, {{10, false, 0}, {11, false, 0}, {14, false, 0}, {12, true, 0x028}, {13, true, 0x020}}},
      {"levels 0 and 3", 0x009, true, {{10, false, 0}, {11, false, 0}, {14, false, 0}, {12, true, 0x028}}},
      {"without overlaps", 0x1FF, false, {{10, false, 0}, {11, false, 0}, {14, false, 0}}},
      {"no level of the leaves", 0x002, true, {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    LeafSet set;
    ASSERT_EQ(kErrNone, set.Construct());
    ASSERT_EQ(kErrNone, layer->GetLeafSet(kFirstCell, &row.mask, &set, &row.overlaps));
    EXPECT_EQ(row.expected, Views(set));
    for (const QuadTreeLeaf& leaf : set.GetLeaves()) {
      if (leaf.leafId != 12) continue;
      // An overlap leaf's box is its leaf header's; its offset and tag come
      // from the leaf offset index.
      EXPECT_EQ(kCell, leaf.box.minX);
      EXPECT_EQ(kCell + 1024, leaf.box.maxX);
      // Level 3, on which the leaf was built. This differs from overlapTagMask, which is gathered
      // from the neighbours that name the leaf.
      EXPECT_EQ(0x008, leaf.tagMask);
      EXPECT_NE(0xFFFFFFFFu, leaf.offset);
    }
  }
  map->Release();
}

TEST_F(RoadIndexTest, WalkFollowsTheLevelTests) {
  RoadMapBuilder builder("walks");
  // The top digit 9 switches overlaps off for these masks, so the level bits alone decide. A path
  // of two digits is a child of a child: "10" covers a square of 262144 units inside quarter 1.
  builder.Leaf(RoadMapBuilder::kComplex, 0, 0, "0", TwoNodeLeaf(0, 0, 0, 2), 0x9006)
      .Leaf(RoadMapBuilder::kComplex, 0, 0, "10", TwoNodeLeaf(1, kCell / 2, 0, 2), 0x9004)
      .Leaf(RoadMapBuilder::kComplex, 0, 0, "11", TwoNodeLeaf(2, kCell / 2 + kCell / 4, 0, 1), 0x9002)
      .InnerTag(RoadMapBuilder::kComplex, 0, 0, "1", 0x9001);
  MapFile* map = OpenMap(builder);
  ASSERT_NE(nullptr, map);
  RoadMapLayer* layer = map->GetComplexLayer();
  LeafSet set;
  ASSERT_EQ(kErrNone, set.Construct());
  const uint16_t level_two = 0x004;
  const bool no_overlaps = false;
  // Leaf 0 is taken; the inner node above 1 and 2 says level 0 only, so
  // leaf 1 (level 2) is never reached.
  ASSERT_EQ(kErrNone, layer->GetLeafSet(kFirstCell, &level_two, &set, &no_overlaps));
  EXPECT_EQ((std::vector<LeafView>{{0, false, 0}}), Views(set));
  set.GetLeaves().Clear();
  // The unfiltered walk takes every leaf the box meets (fillers included).
  ASSERT_EQ(kErrNone, layer->GetLeafSet(math::Aabb2D<int>(0, 0, kCell - 1, kCell / 4 - 1), &set));
  std::vector<uint32_t> ids;
  for (const QuadTreeLeaf& leaf : set.GetLeaves()) ids.push_back(leaf.leafId);
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), ids);
  map->Release();
}

TEST_F(RoadIndexTest, CandidatesOfAnotherLayerOrUnknownLeaves) {
  MapFile* map = OpenMap(OverlapMap("contexts"));
  ASSERT_NE(nullptr, map);
  LeafSet set;
  ASSERT_EQ(kErrNone, set.Construct());
  QuadTreeLeaf foreign;
  foreign.leafId = 10;
  foreign.layer = map->GetSimplexLayer();
  ASSERT_EQ(kErrNone, set.AddCandidate(foreign));
  const uint16_t mask = 0x1FF;
  EXPECT_EQ(kErrInvalidContext, set.LoadOverlaps(map->GetComplexLayer(), &mask));
  // The working members are emptied: the next load has nothing to do.
  EXPECT_EQ(kErrNone, set.LoadOverlaps(map->GetComplexLayer(), &mask));
  EXPECT_TRUE(set.GetLeaves().IsEmpty());
  map->Release();

  // A neighbour below the layer's first leaf id never wraps onto a leaf.
  RoadMapBuilder builder("below");
  formats::GeometryHeaderWriter header;
  header.FirstLeafId(5);
  LeafModel ten = TwoNodeLeaf(10, 0, 0);
  // In unsigned 32-bit arithmetic 3 - 5 is 4294967294, so an id below the first one has to be
  // refused rather than used as an index.
  ten.Neighbour(3, 0x001);
  builder.LayerHeader(RoadMapBuilder::kComplex, header).Leaf(RoadMapBuilder::kComplex, 0, 0, "", ten, 0x0001);
  map = OpenMap(builder);
  ASSERT_NE(nullptr, map);
  const int32_t complex = 0;
  EXPECT_EQ(kErrInvalidLeafId, map->GetLeafSet(&complex, kFirstCell, &mask, &set));
  // The overlap step fails after the walk has put in leaf 10, and the set is not rolled back: a
  // failed query can leave partial results.
  EXPECT_EQ((std::vector<LeafView>{{10, false, 0}}), Views(set));
  map->Release();
}

TEST_F(RoadIndexTest, HostileTreesEndTheWalk) {
  struct Case {
    const char* name;
    uint32_t child;  // position of every child of the root
    ErrorType expected;
  };
  const Case cases[] = {
      {"a root that is its own child", 28, kErrOverflow},
      {"a child beyond the section", 5000, kErrEndOfStream},
  };
  int index = 0;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    formats::BitOStream out;
    formats::CodeWriter writer(&out);
    // Six header words and one table word take 7 * 4 = 28 bytes, so the table entry 28 points to
    // the root right behind it. The root takes 4 + 2 + 4 * 4 = 22 bytes, so the section ends at 50
    // and position 5000 lies outside.
    writer.I32(kCell).I32(kCell).I32(0).I32(0).I32(1).I32(1).U32(28);
    writer.U32(0x300000).U16(0x9001);
    for (int i = 0; i < 4; ++i) writer.U32(row.child);
    RoadMapBuilder builder("hostile" + std::to_string(index++));
    builder.SetEntry("complex/idx", out.Bytes());
    MapFile* map = OpenMap(builder);
    ASSERT_NE(nullptr, map);
    LeafSet set;
    ASSERT_EQ(kErrNone, set.Construct());
    const int32_t complex = 0;
    // Level 0 matches the root's tag 0x9001. With level 2, for example, the walk would stop at the
    // root and never follow the bad child.
    const uint16_t mask = 0x001;
    EXPECT_EQ(row.expected, map->GetLeafSet(&complex, kFirstCell, &mask, &set));
    map->Release();
  }
}

TEST_F(RoadIndexTest, TwoMapFilesFillOneSetInOrder) {
  // Both maps hold the same leaf ids, so a set that dropped repeats by id alone would lose the
  // second map's leaves.
  MapFile* first = OpenMap(OverlapMap("first"), 1);
  MapFile* second = OpenMap(OverlapMap("second"), 2);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  LeafSet set;
  ASSERT_EQ(kErrNone, set.Construct());
  const int32_t complex = 0;
  const uint16_t mask = 0x1FF;
  ASSERT_EQ(kErrNone, first->GetLeafSet(&complex, kFirstCell, &mask, &set));
  ASSERT_EQ(kErrNone, second->GetLeafSet(&complex, kFirstCell, &mask, &set));
  const std::vector<LeafView> one = {{10, false, 0}, {11, false, 0}, {14, false, 0}, {12, true, 0x028},
                                     {13, true, 0x020}};
  std::vector<LeafView> both = one;
  both.insert(both.end(), one.begin(), one.end());
  EXPECT_EQ(both, Views(set));
  uint32_t index = 0;
  for (const QuadTreeLeaf& leaf : set.GetLeaves()) {
    // Indexes 0 to 4 belong to the first map and 5 to 9 to the second; the layer pointer is what
    // tells equal ids apart.
    EXPECT_EQ(index++ < one.size() ? first->GetComplexLayer() : second->GetComplexLayer(), leaf.layer);
  }
  first->Release();
  second->Release();
}

TEST_F(RoadIndexTest, FourThreadsOnOneLayerGetTheOneThreadResult) {
  MapFile* map = OpenMap(OverlapMap("threads"));
  ASSERT_NE(nullptr, map);
  RoadMapLayer* layer = map->GetComplexLayer();
  const uint16_t mask = 0x1FF;
  const bool overlaps = true;
  std::vector<LeafView> expected;
  {
    LeafSet set;
    ASSERT_EQ(kErrNone, set.Construct());
    ASSERT_EQ(kErrNone, layer->GetLeafSet(kFirstCell, &mask, &set, &overlaps));
    expected = Views(set);
  }
  // Each thread writes its own counter and fills its own LeafSet, so no lock is needed here.
  // expected is complete before the threads start, and the counters are read after the joins.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t]() {
      for (int round = 0; round < 25; ++round) {
        LeafSet set;
        if (set.Construct() != kErrNone || layer->GetLeafSet(kFirstCell, &mask, &set, &overlaps) != kErrNone ||
            Views(set) != expected) {
          ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), mismatches);
  map->Release();
}

}  // namespace
}  // namespace map
}  // namespace libqeld
