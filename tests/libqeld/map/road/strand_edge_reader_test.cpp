// The strand edge reader against strand sections the test kit writes: area
// ids running on across lists, side bits, street id sums, the edge walk and
// its end, the leaf questions, hostile strand data, and the reader behind
// the road layer's street id interface.
#include "libqeld/map/strand_edge_reader.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "libqeld/map/map_layer.h"
#include "libqeld/map/search_arrays.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/formats/street_data_writer.h"

namespace libqeld {
namespace map {
namespace {

using formats::RoadMapBuilder;
using formats::StrandLeafModel;
using formats::StrandsWriter;

// Checks that the strand edge reader turns packed differences back into street and area ids, and
// that its walk over the edges of a leaf starts, ends and fails cleanly. Tests describe leaves as
// models, write them into a map and bind a reader to that map through its leaf offsets. Each leaf
// then needs Prepare, which finds its data, and Begin, which loads its tables, before edges or
// strands can be asked for. An edge only names a strand, and the strand gives the street ids and
// the area list. The last test does the same through the road layer's interface.
std::vector<uint32_t> Ids(const container::List<uint32_t>& list) {
  std::vector<uint32_t> ids;
  for (uint32_t id : list) ids.push_back(id);
  return ids;
}

// Copies the list into pairs of area id and side, which compare directly with the expected values.
// Side 3 means both sides, the same as 1 and 2 together.
std::vector<std::pair<uint32_t, uint32_t>> Areas(const StrandEdgeReader::AreaList& list) {
  std::vector<std::pair<uint32_t, uint32_t>> areas;
  for (const AreaIdSide& entry : list) areas.push_back({entry.areaId, entry.side});
  return areas;
}

// Leaf 2: area lists (5 both, +2 side 1, +3 side 2) and (+1); strands
// {street deltas 0, 4, 3 -> 4, 7; list 1}, {no streets; list 0},
// {12; list 0}; edges 2, 0, 1, 0 and an end symbol.
StrandLeafModel MainLeaf() {
  StrandLeafModel leaf;
  // Area ids are summed across the lists, so the first list gives 5, 7 and 10 and the second
  // starts from there with 10 + 1 = 11.
  leaf.area_lists = {{{5, 3}, {2, 1}, {3, 2}}, {{1, 3}}};
  // Street ids are summed within one strand only: the last strand gives 12, not 7 + 12 = 19.
  leaf.strands = {{{0, 4, 3}, 1}, {{}, 0}, {{12}, 0}};
  // The end symbol is 3 here, one past the last of the strands 0 to 2.
  leaf.edges = {2, 0, 1, 0, 3};
  return leaf;
}

// Releases the map after the readers declared below it are gone.
struct HeldMap {
  explicit HeldMap(MapFile* opened) : map(opened) {}
  ~HeldMap() {
    // The map is null if opening failed; Bind then returns false and the test leaves through here.
    if (map != nullptr) map->Release();
  }
  MapFile* map;
};

class StrandEdgeReaderTest : public testing::RoadMapFixture {
 protected:
  MapFile* Open(const StrandsWriter& strands) {
    RoadMapBuilder builder("strands");
    strands.Apply(&builder);
    return OpenMap(builder);
  }

  // A reader bound to `map` with the offsets `loi`.
  static bool Bind(MapFile* map, StrandEdgeReader* reader, SearchLoiFiles* loi) {
    // The null check comes first because the offsets are read from the map, and the offsets must
    // be ready before the reader is given them. Tests declare the offsets before the reader, so
    // they outlive it.
    if (map == nullptr || loi->Construct(map) != kErrNone) return false;
    return reader->Construct(map, loi) == kErrNone;
  }
};

TEST_F(StrandEdgeReaderTest, AreaListsRunOnAndCarrySides) {
  struct Case {
    const char* name;
    uint32_t side_bits;
    std::vector<std::vector<formats::StrandAreaModel>> lists;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> expected;
  };
  // In the first case 5 + 2 = 7 ends the first list and the second goes on to 8. A side takes one
  // bit for both sides and two bits for a single side. Without side bits in the header, each area
  // counts for both sides whatever the model says, and a negative difference still works: 7 - 3 =
  // 4.
  const Case cases[] = {
      {"ids run on across lists", 1, {{{5, 1}, {2, 2}}, {{1, 1}}}, {{{5, 1}, {7, 2}}, {{8, 3}}}},
      {"side bits 0, 10, 11", 1, {{{5, 3}, {2, 1}, {3, 2}}}, {{{5, 3}, {7, 1}, {10, 2}}}},
      {"no side bits without the header value", 0, {{{5, 1}, {2, 2}}, {{-3, 1}}}, {{{5, 3}, {7, 3}}, {{4, 3}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StrandsWriter strands;
    strands.side_bits = c.side_bits;
    StrandLeafModel leaf;
    leaf.area_lists = c.lists;
    // The only strand points at the last area list and has a street id of its own, so lists read
    // with a wrong length would spoil the street id checked at the end.
    leaf.strands = {{{9}, static_cast<uint32_t>(c.lists.size() - 1)}};
    leaf.edges = {0};
    strands.leaves[1] = leaf;
    HeldMap held(Open(strands));
    MapFile* map = held.map;
    SearchLoiFiles loi;
    StrandEdgeReader reader;
    // Bind also covers a null map, so no separate check is needed.
    ASSERT_TRUE(Bind(map, &reader, &loi));
    ASSERT_EQ(kErrNone, reader.Prepare(1));
    ASSERT_EQ(kErrNone, reader.Begin());
    ASSERT_EQ(c.expected.size(), reader.GetAreaListCount());
    for (uint32_t i = 0; i < c.expected.size(); ++i) {
      const StrandEdgeReader::AreaList* list = nullptr;
      ASSERT_EQ(kErrNone, reader.GetStrandAreaIds(i, &list));
      EXPECT_EQ(c.expected[i], Areas(*list));
    }
    // The strand data after the lists is read from the right bit.
    const container::List<uint32_t>* streets = nullptr;
    ASSERT_EQ(kErrNone, reader.GetEdgeStreetIds(0, &streets));
    EXPECT_EQ(std::vector<uint32_t>{9}, Ids(*streets));
  }
}

TEST_F(StrandEdgeReaderTest, EdgeWalkGivesStrandsStreetsAndAreas) {
  StrandsWriter strands;
  strands.leaves[2] = MainLeaf();
  HeldMap held(Open(strands));
  MapFile* map = held.map;
  SearchLoiFiles loi;
  StrandEdgeReader reader;
  ASSERT_TRUE(Bind(map, &reader, &loi));
  ASSERT_EQ(kErrNone, reader.Prepare(2));
  ASSERT_EQ(kErrNone, reader.Begin());
  EXPECT_EQ(3u, reader.GetStrandCount());

  const container::List<uint32_t>* streets = nullptr;
  const StrandEdgeReader::AreaList* areas = nullptr;
  // These questions take a strand index and leave the walk alone: the first Next below still
  // returns the first edge. The lists come back as pointers to const that the caller does not
  // free.
  ASSERT_EQ(kErrNone, reader.GetEdgeStreetAndAreaIds(0, &streets, &areas));
  EXPECT_EQ((std::vector<uint32_t>{4, 7}), Ids(*streets));  // a zero sum adds nothing
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{11, 3}}), Areas(*areas));
  ASSERT_EQ(kErrNone, reader.GetEdgeStreetIds(1, &streets));
  EXPECT_TRUE(Ids(*streets).empty());
  // Strands run from 0 to 2 and area lists from 0 to 1, so each of these indexes is the first one
  // out of range.
  EXPECT_EQ(kErrNotFound, reader.GetEdgeStreetIds(3, &streets));
  EXPECT_EQ(kErrNotFound, reader.GetStrandAreaIds(2, &areas));

  container::List<uint32_t> street_ids;
  container::List<uint32_t> area_ids;
  ASSERT_EQ(kErrNone, street_ids.Construct());
  ASSERT_EQ(kErrNone, area_ids.Construct());
  // The first edge names strand 2, with street 12 and area list 0. Here the ids go into lists that
  // the caller owns and has constructed.
  ASSERT_EQ(kErrNone, reader.Next(&street_ids, &area_ids));
  EXPECT_EQ(std::vector<uint32_t>{12}, Ids(street_ids));
  EXPECT_EQ((std::vector<uint32_t>{5, 7, 10}), Ids(area_ids));
  bool found = false;
  uint32_t side = 99;
  // Street and area must both match on the same strand. Street 7 is there but area 11 lies outside
  // 6 to 10, so the flag is false and the side keeps its old value.
  ASSERT_EQ(kErrNone, reader.Next(7, 6, 10, &found, &side));  // edge 2: strand 0, area 11 only
  EXPECT_FALSE(found);
  EXPECT_EQ(99u, side);
  uint32_t index = 9;
  ASSERT_EQ(kErrNone, reader.Next(&index));
  EXPECT_EQ(1u, index);
  // The fourth edge names strand 0 again, and street 4 is the first id that strand has.
  ASSERT_EQ(kErrNone, reader.Next(4, &found));
  EXPECT_TRUE(found);
  EXPECT_EQ(4u, reader.GetEdgeCounter());
  // The end symbol: strand 0, counter unchanged, and no stale ids.
  EXPECT_EQ(kErrNotFound, reader.Next(&street_ids));
  EXPECT_EQ(0u, reader.GetCurrentStrand());
  EXPECT_EQ(4u, reader.GetEdgeCounter());
  EXPECT_TRUE(Ids(street_ids).empty());

  // Begin restarts the leaf; NextAligned lands on the numbered edge.
  ASSERT_EQ(kErrNone, reader.Begin());
  // The walk stands before the first edge after Begin, so asking for edge 0 succeeds without
  // moving.
  ASSERT_EQ(kErrNone, reader.NextAligned(0));
  EXPECT_EQ(0u, reader.GetEdgeCounter());
  // Edges are numbered from 1: the third of 2, 0, 1, 0 names strand 1.
  ASSERT_EQ(kErrNone, reader.NextAligned(3));
  EXPECT_EQ(1u, reader.GetCurrentStrand());
  ASSERT_EQ(kErrNone, reader.Begin());
  // Strand 2 has street 12, and its list 0 holds area 7 on side 1 only, which replaces the 99 left
  // from before.
  ASSERT_EQ(kErrNone, reader.Next(12, 7, 7, &found, &side));
  EXPECT_TRUE(found);
  EXPECT_EQ(1u, side);
}

TEST_F(StrandEdgeReaderTest, LeafQuestions) {
  StrandsWriter strands;
  StrandLeafModel leaf = MainLeaf();
  leaf.area_lists.push_back({{-1, 3}});  // 10 again: a repeated id
  strands.leaves[2] = leaf;
  HeldMap held(Open(strands));
  MapFile* map = held.map;
  SearchLoiFiles loi;
  StrandEdgeReader reader;
  ASSERT_TRUE(Bind(map, &reader, &loi));
  ASSERT_EQ(kErrNone, reader.Prepare(2));
  ASSERT_EQ(kErrNone, reader.Begin());
  // Moves the walk off its start, so that the counter check in the loop shows what a leaf question
  // does to it: the counter is back at 0, and a caller cannot go on from its old edge.
  ASSERT_EQ(kErrNone, reader.NextAligned(2));

  container::List<uint32_t> any;
  ASSERT_EQ(kErrNone, any.Construct());
  ASSERT_EQ(kErrNone, any.PushBack(3));
  ASSERT_EQ(kErrNone, any.PushBack(11));
  container::List<AreaIdRange> ranges;
  ASSERT_EQ(kErrNone, ranges.Construct());
  ASSERT_EQ(kErrNone, ranges.PushBack(AreaIdRange{9, 8}));
  struct Case {
    const char* name;
    ErrorType (*ask)(StrandEdgeReader*, bool*);
    bool expected;
  };
  // A lambda without captures converts to a plain function pointer, but it cannot reach ordinary
  // locals. Static pointers can be used inside it; they point at lists that live only as long as
  // this test.
  static container::List<uint32_t>* any_ids;
  static container::List<AreaIdRange>* range_list;
  any_ids = &any;
  range_list = &ranges;
  const Case cases[] = {
      {"street 7", [](StrandEdgeReader* r, bool* f) { return r->LeafHasStreetId(7, f); }, true},
      {"street 5", [](StrandEdgeReader* r, bool* f) { return r->LeafHasStreetId(5, f); }, false},
      {"area 11", [](StrandEdgeReader* r, bool* f) { return r->LeafHasAreaId(11, f); }, true},
      {"area 6", [](StrandEdgeReader* r, bool* f) { return r->LeafHasAreaId(6, f); }, false},
      {"areas 8-9", [](StrandEdgeReader* r, bool* f) { return r->LeafHasAreaIdInRange(8, 9, f); }, false},
      {"areas 6-7", [](StrandEdgeReader* r, bool* f) { return r->LeafHasAreaIdInRange(6, 7, f); }, true},
      {"any of 3, 11", [](StrandEdgeReader* r, bool* f) { return r->LeafHasAnyAreaId(*any_ids, f); }, true},
      {"ranges 8-9", [](StrandEdgeReader* r, bool* f) { return r->LeafHasAreaIdInRanges(*range_list, f); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as the opposite of the expected answer, so each question has to write its result.
    bool found = !c.expected;
    ASSERT_EQ(kErrNone, c.ask(&reader, &found));
    EXPECT_EQ(c.expected, found);
    EXPECT_EQ(0u, reader.GetEdgeCounter());
  }
  // Goes into the same list as ranges. One matching range is enough, even though the earlier range
  // matches nothing.
  ASSERT_EQ(kErrNone, range_list->PushBack(AreaIdRange{11, 11}));
  bool found = false;
  ASSERT_EQ(kErrNone, reader.LeafHasAreaIdInRanges(ranges, &found));
  EXPECT_TRUE(found);

  StrandEdgeReader::IdSet all;
  ASSERT_EQ(kErrNone, all.Construct());
  // Put in beforehand to show that the call adds to the set and does not clear it. The repeated 10
  // counts once.
  ASSERT_EQ(kErrNone, all.Insert(100));
  ASSERT_EQ(kErrNone, reader.GetAllAreaIds(&all));
  EXPECT_EQ(5u, all.Count());  // 5, 7, 10, 11, and 100 kept
  EXPECT_TRUE(all.Contains(100));
  EXPECT_TRUE(all.Contains(10));
}

TEST_F(StrandEdgeReaderTest, LeavesWithoutDataAndHostileData) {
  StrandsWriter strands;
  strands.leaves[2] = MainLeaf();
  StrandLeafModel bad = MainLeaf();
  // Prepare accepts this leaf, because the list index is only checked when Begin loads the
  // strands.
  bad.strands[1].area_list = 2;  // only lists 0 and 1 exist
  strands.leaves[4] = bad;
  HeldMap held(Open(strands));
  MapFile* map = held.map;
  SearchLoiFiles loi;
  StrandEdgeReader reader;
  ASSERT_TRUE(Bind(map, &reader, &loi));

  // Leaf 3 has no entry (all ones).
  ASSERT_EQ(kErrNone, reader.Prepare(3));
  // A leaf without an entry is simply empty: both calls succeed, the counts are 0, and the first
  // Next reports the end.
  ASSERT_EQ(kErrNone, reader.Begin());
  EXPECT_EQ(0u, reader.GetStrandCount());
  EXPECT_EQ(0u, reader.GetAreaListCount());
  EXPECT_EQ(kErrNotFound, reader.Next());
  EXPECT_EQ(kErrInvalidLeafId, reader.Prepare(0x3FFFFF));

  ASSERT_EQ(kErrNone, reader.Prepare(4));
  EXPECT_EQ(kErrBadStream, reader.Begin());
  // A failed Begin leaves no half-loaded tables behind, so strand questions find nothing. The same
  // reader can then be prepared for another leaf.
  EXPECT_EQ(0u, reader.GetStrandCount());
  const container::List<uint32_t>* streets = nullptr;
  EXPECT_EQ(kErrNotFound, reader.GetEdgeStreetIds(0, &streets));
  // The tables are made again for the next good leaf.
  ASSERT_EQ(kErrNone, reader.Prepare(2));
  ASSERT_EQ(kErrNone, reader.Begin());
  ASSERT_EQ(kErrNone, reader.GetEdgeStreetIds(0, &streets));
  EXPECT_EQ((std::vector<uint32_t>{4, 7}), Ids(*streets));

  EXPECT_EQ(kErrArgument, StrandEdgeReader().Construct(nullptr, &loi));
}

TEST_F(StrandEdgeReaderTest, RoadLayerHandsOutAStreetIdReader) {
  StrandsWriter strands;
  strands.leaves[2] = MainLeaf();
  HeldMap held(Open(strands));
  MapFile* map = held.map;
  ASSERT_NE(nullptr, map);
  geometry::StreetIdReaderInterface* streets = nullptr;
  // The layer hands over a reader that is already bound, so Prepare can follow directly. The
  // caller owns it.
  ASSERT_EQ(kErrNone, map->GetComplexLayer()->CreateStreetIdReader(&streets));
  ASSERT_NE(nullptr, streets);
  container::List<uint32_t> ids;
  ASSERT_EQ(kErrNone, ids.Construct());
  ASSERT_EQ(kErrNone, streets->Prepare(2));
  ASSERT_EQ(kErrNone, streets->Begin());
  ASSERT_EQ(kErrNone, streets->Next(&ids));
  EXPECT_EQ(std::vector<uint32_t>{12}, Ids(ids));
  // The list is replaced on each step: it holds 4 and 7, without the 12 of the edge before.
  ASSERT_EQ(kErrNone, streets->Next(&ids));
  EXPECT_EQ((std::vector<uint32_t>{4, 7}), Ids(ids));
  // Must happen before the end of the test, where the holder releases the map the reader works on.
  delete streets;
}

}  // namespace
}  // namespace map
}  // namespace libqeld
