// The house-number ranges reader over geocoding and strand sections written
// by the test kit: range values and flags, area choice, shared blocks,
// the three Next forms, leaves without data and damaged leaves.
#include "libqeld/map/geocoding_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "libqeld/map/search_arrays.h"
#include "libqeld/map/strand_edge_reader.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/formats/geocoding_writer.h"
#include "tools/formats/street_data_writer.h"

namespace libqeld {
namespace map {
namespace {

using formats::GeocodingBlockModel;
using formats::GeocodingLeafModel;
using formats::GeocodingRangeModel;
using formats::GeocodingWriter;
using formats::StrandLeafModel;
using formats::StrandsWriter;

// first, last, flags, area id
using Range = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;

// Flattens a list to tuples that EXPECT_EQ can compare whole, and checks on the way that the
// ranges are numbered from 0 in list order.
std::vector<Range> Ranges(const GeocodingEdgeId& list) {
  std::vector<Range> out;
  uint32_t index = 0;
  for (auto* node = list.First(); node != list.Zero(); node = node->next, ++index) {
    EXPECT_EQ(index, node->element->index);
    out.emplace_back(node->element->first, node->element->last, node->element->flags, node->element->areaId);
  }
  return out;
}

// Leaf 2: area lists {5 both} and {15 side 1, 17 side 2}; strands {7, 9;
// list 1} and {7; list 0}; edges 0, 1, 0. Leaf 3: one edge of street 7 in
// area 5. Leaf 4: strands only.
StrandsWriter Strands() {
  StrandsWriter strands;
  StrandLeafModel two;
  // Area ids are written as steps: 5, then 5 + 10 = 15, then 15 + 2 = 17, running on from one list
  // to the next. The second member is the side, 3 for both.
  two.area_lists = {{{5, 3}}, {{10, 1}, {2, 2}}};
  // Street names are steps too, but start afresh in each strand: 7 and 7 + 2 = 9, then 7 again.
  // The number after them picks the area list.
  two.strands = {{{7, 2}, 1}, {{7}, 0}};
  // One strand index per edge; the closing 2 equals the number of strands and is no edge, so the
  // leaf has three.
  two.edges = {0, 1, 0, 2};
  strands.leaves[2] = two;
  StrandLeafModel three;
  three.area_lists = {{{5, 3}}};
  three.strands = {{{7}, 0}};
  three.edges = {0, 1};
  strands.leaves[3] = three;
  strands.leaves[4] = three;
  return strands;
}

GeocodingLeafModel MainLeaf() {
  GeocodingLeafModel leaf;
  leaf.base = {100, 10};
  GeocodingBlockModel seven;
  seven.base_index = 1;
  // base_index 1 picks 10. The third member is a step from the previous first number and the
  // fourth the span: 10 to 20, 10 + 1 = 11 to 20, 11 + 5 = 16 to 19, 16 + 300 = 316 to 1316. The
  // second member picks the area, 0 for 15 and 1 for 17.
  seven.ranges = {{0, 0, 0, 10}, {0, 1, 1, 9}, {8, 0, 5, 3}, {0x32, 0, 300, 1000}};
  GeocodingBlockModel nine;
  nine.shared = true;
  GeocodingBlockModel empty;
  GeocodingBlockModel later;
  // No base index is set, and base 100 applies: 103 to 105.
  later.ranges = {{0, 1, 3, 2}};
  GeocodingBlockModel past;
  past.shared = true;
  past.shared_index = 5;
  // One block per street name of the edge's strand, in the same order: two for strand 0, one for
  // strand 1.
  leaf.edges = {{seven, nine}, {empty}, {later, past}};
  return leaf;
}

// In these rows 0x20 goes with an even first number, 0x40 with an odd one and 0x10 with area
// choice 1; the row written with 8 keeps just 0x08, and 0x32 leaves 2 besides the 0x20.
const std::vector<Range> kSevenOnFirstEdge = {
    {10, 20, 0x20, 15}, {11, 20, 0x50, 17}, {16, 19, 0x08, 15}, {316, 1316, 0x22, 15}};

class GeocodingReaderTest : public testing::RoadMapFixture {
 protected:
  // Each object is built on the ones before it: the strand reader takes loi_, the range reader
  // takes both. The result of the last Construct is returned; the other two are expected to
  // succeed.
  bool Open(const GeocodingWriter& geocoding, const StrandsWriter& strands = Strands()) {
    Reset();
    formats::RoadMapBuilder builder("ranges");
    strands.Apply(&builder);
    geocoding.Apply(&builder);
    map_ = OpenMap(builder);
    if (map_ == nullptr) return false;
    loi_ = std::make_unique<SearchLoiFiles>();
    strands_ = std::make_unique<StrandEdgeReader>();
    reader_ = std::make_unique<GeocodingReader>();
    EXPECT_EQ(kErrNone, loi_->Construct(map_));
    EXPECT_EQ(kErrNone, strands_->Construct(map_, loi_.get()));
    return reader_->Construct(map_, strands_.get(), loi_.get()) == kErrNone;
  }
  // The readers go before their map.
  void Reset() {
    reader_.reset();
    strands_.reset();
    loi_.reset();
    if (map_ != nullptr) map_->Release();
    map_ = nullptr;
  }
  void TearDown() override {
    Reset();
    testing::RoadMapFixture::TearDown();
  }

  MapFile* map_ = nullptr;
  std::unique_ptr<SearchLoiFiles> loi_;
  std::unique_ptr<StrandEdgeReader> strands_;
  std::unique_ptr<GeocodingReader> reader_;
};

TEST_F(GeocodingReaderTest, RangesOfOneStreetEdgeByEdge) {
  GeocodingWriter geocoding;
  geocoding.leaves[2] = MainLeaf();
  ASSERT_TRUE(Open(geocoding));
  EXPECT_TRUE(reader_->HasHouseNumbers());
  GeocodingEdgeId ranges;
  ASSERT_EQ(kErrNone, ranges.Construct());
  const struct {
    uint32_t street;
    std::vector<std::vector<Range>> edges;
  } cases[] = {
      {7, {kSevenOnFirstEdge, {}, {{103, 105, 0x50, 17}}}},
      // The shared block gives the first name's ranges; an index past the
      // blocks of the edge gives none.
      {9, {kSevenOnFirstEdge, {}, {}}},
      {8, {{}, {}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.street);
    // Prepare picks the leaf, Begin goes to its first edge, and each Next moves one edge on
    // whether or not the street is there. Street 8 is on none of the three edges, so it gets three
    // empty lists before kErrNotFound.
    ASSERT_EQ(kErrNone, reader_->Prepare(2));
    ASSERT_EQ(kErrNone, reader_->Begin());
    EXPECT_EQ(2u, reader_->GetBaseCount());
    for (const auto& edge : c.edges) {
      ASSERT_EQ(kErrNone, reader_->Next(c.street, &ranges));
      EXPECT_EQ(edge, Ranges(ranges));
    }
    EXPECT_EQ(kErrNotFound, reader_->Next(c.street, &ranges));
  }
}

// A shared block names a block of its own edge: an index that only an
// earlier edge's blocks reach gives none.
TEST_F(GeocodingReaderTest, SharedBlocksOfEarlierEdgesAreOutOfReach) {
  GeocodingWriter geocoding;
  GeocodingLeafModel leaf;
  leaf.base = {100, 10};
  GeocodingBlockModel seven;
  seven.base_index = 1;
  seven.ranges = {{0, 0, 0, 10}};
  GeocodingBlockModel nine;
  nine.ranges = {{0, 1, 3, 2}};
  GeocodingBlockModel second;
  second.shared = true;
  // On the first edge index 1 is street 9's own block with a range; on the third it is the shared
  // block itself, so nothing may come back.
  second.shared_index = 1;
  // Strands 0, 1, 0: streets 7 and 9, 7 alone, 7 and 9.
  leaf.edges = {{seven, nine}, {seven}, {seven, second}};
  geocoding.leaves[2] = leaf;
  ASSERT_TRUE(Open(geocoding));
  GeocodingEdgeId ranges;
  ASSERT_EQ(kErrNone, ranges.Construct());
  // The second pass would show blocks left over from the first.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(kErrNone, reader_->Prepare(2));
    ASSERT_EQ(kErrNone, reader_->Begin());
    ASSERT_EQ(kErrNone, reader_->Next(9, &ranges));
    EXPECT_EQ(1u, Ranges(ranges).size());
    ASSERT_EQ(kErrNone, reader_->Next(9, &ranges));
    EXPECT_TRUE(Ranges(ranges).empty());
    ASSERT_EQ(kErrNone, reader_->Next(9, &ranges));
    EXPECT_TRUE(Ranges(ranges).empty());
  }
}

TEST_F(GeocodingReaderTest, EveryStreetOfAnEdgeAndSkippedEdges) {
  GeocodingWriter geocoding;
  geocoding.leaves[2] = MainLeaf();
  ASSERT_TRUE(Open(geocoding));
  GeocodingForEdgeId streets;
  ASSERT_EQ(kErrNone, streets.Construct());
  ASSERT_EQ(kErrNone, reader_->Prepare(2));
  ASSERT_EQ(kErrNone, reader_->Begin());
  ASSERT_EQ(kErrNone, reader_->Next(&streets));
  ASSERT_EQ(2u, streets.Count());
  std::vector<uint32_t> ids;
  for (auto* node = streets.First(); node != streets.Zero(); node = node->next) {
    ids.push_back(node->element->streetNameId);
    ASSERT_EQ(1u, node->element->Count());
    EXPECT_EQ(kSevenOnFirstEdge, Ranges(*node->element->First()->element));
  }
  EXPECT_EQ((std::vector<uint32_t>{7, 9}), ids);
  // The strand names street 7 here, but its block is empty, so the street is left out of the list
  // altogether.
  ASSERT_EQ(kErrNone, reader_->Next(&streets));
  EXPECT_EQ(0u, streets.Count());
  // Street 9 is left out as well, since its block points past those of the edge.
  ASSERT_EQ(kErrNone, reader_->Next(&streets));
  ASSERT_EQ(1u, streets.Count());
  EXPECT_EQ(7u, streets.First()->element->streetNameId);
  EXPECT_EQ(kErrNotFound, reader_->Next(&streets));

  // Edges passed without collecting keep the blocks in step.
  GeocodingEdgeId ranges;
  ASSERT_EQ(kErrNone, ranges.Construct());
  // Begin alone restarts the prepared leaf.
  ASSERT_EQ(kErrNone, reader_->Begin());
  ASSERT_EQ(kErrNone, reader_->Next());
  ASSERT_EQ(kErrNone, reader_->Next());
  ASSERT_EQ(kErrNone, reader_->Next(7, &ranges));
  EXPECT_EQ((std::vector<Range>{{103, 105, 0x50, 17}}), Ranges(ranges));
  EXPECT_EQ(kErrNotFound, reader_->Next());
}

TEST_F(GeocodingReaderTest, SingleBaseValueAndLeavesWithoutData) {
  GeocodingWriter geocoding;
  geocoding.leaves[2] = MainLeaf();
  GeocodingLeafModel three;
  three.base = {50};
  GeocodingBlockModel block;
  block.base_index = 9;  // not written: N = 1 reads no base index
  // From base 50 this gives 50 + 1 = 51 to 52, then 51 + 2 = 53 to 57.
  block.ranges = {{0, 1, 1, 1}, {2, 0, 2, 4}};
  three.edges = {{block}};
  geocoding.leaves[3] = three;
  ASSERT_TRUE(Open(geocoding));
  GeocodingEdgeId ranges;
  ASSERT_EQ(kErrNone, ranges.Construct());
  ASSERT_EQ(kErrNone, reader_->Prepare(3));
  ASSERT_EQ(kErrNone, reader_->Begin());
  EXPECT_EQ(1u, reader_->GetBaseCount());
  ASSERT_EQ(kErrNone, reader_->Next(7, &ranges));
  // One area pair: every range takes it, whatever its side.
  EXPECT_EQ((std::vector<Range>{{51, 52, 0x50, 5}, {53, 57, 0x42, 5}}), Ranges(ranges));
  EXPECT_EQ(kErrNotFound, reader_->Next(7, &ranges));

  // Leaf 4 has strands but no ranges.
  ASSERT_EQ(kErrNone, reader_->Prepare(4));
  // The edges come from the strands, so the leaf still has one to step over, with an empty list,
  // before kErrNotFound.
  ASSERT_EQ(kErrNone, reader_->Begin());
  EXPECT_EQ(0u, reader_->GetBaseCount());
  ASSERT_EQ(kErrNone, reader_->Next(7, &ranges));
  EXPECT_TRUE(ranges.IsEmpty());
  EXPECT_EQ(kErrNotFound, reader_->Next(7, &ranges));
  EXPECT_EQ(kErrInvalidLeafId, reader_->Prepare(0x3FFFFF));
}

TEST_F(GeocodingReaderTest, DamagedLeaves) {
  // Two base values allow index 0 and 1, so 2 is the first one out of range.
  const struct {
    const char* what;
    void (*damage)(GeocodingLeafModel*);
    bool at_begin;
    ErrorType error;
  } cases[] = {
      {"base index at N", [](GeocodingLeafModel* leaf) { leaf->edges[0][0].base_index = 2; }, false, kErrGeneral},
      {"N beyond the base codebook", [](GeocodingLeafModel* leaf) { leaf->stored_base_count = 1001; }, true,
       kErrBadStream},
      {"range count beyond the section",
       [](GeocodingLeafModel* leaf) { leaf->edges[0][0].stored_count = 1000000; }, false, kErrBadStream},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GeocodingWriter geocoding;
    geocoding.extra_symbols = {1000, 1000000};
    GeocodingLeafModel leaf = MainLeaf();
    c.damage(&leaf);
    geocoding.leaves[2] = leaf;
    ASSERT_TRUE(Open(geocoding));
    GeocodingEdgeId ranges;
    ASSERT_EQ(kErrNone, ranges.Construct());
    ASSERT_EQ(kErrNone, reader_->Prepare(2));
    // A bad base count already stops Begin; the other two damaged values sit in a block and come
    // out when Next reads it. Prepare accepts all three leaves.
    if (c.at_begin) {
      EXPECT_EQ(c.error, reader_->Begin());
    } else {
      ASSERT_EQ(kErrNone, reader_->Begin());
      EXPECT_EQ(c.error, reader_->Next(7, &ranges));
    }
  }
}

}  // namespace
}  // namespace map
}  // namespace libqeld
