// The road map file: required and optional entries, properties, the sub-
// files it opens and the leaves of its layers decoded through the road
// geometry iterators, against products the test kit writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libqeld/io/memory_istream.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/map/leaf_set.h"
#include "libqeld/map/maneuvers/file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/navigation/file.h"
#include "libqeld/map/search_file.h"
#include "libqeld/map/weights/file.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/formats/bit_ostream.h"
#include "tools/testkit/map/polygons_writer.h"

namespace libqeld {
namespace map {
namespace {

using formats::RoadMapBuilder;

// Opens products written by RoadMapBuilder with a few entries or properties added, changed or
// removed, and checks either the resulting MapFile or the error code of the failed open. The
// builder's defaults already form a map that opens, so a test row changes just what it is about.
// One test goes the whole way, from a box query through the leaf set to the points of an edge read
// by the geometry iterator. Leaves point to layers of their map, so they are used before the map
// is released.
class RoadMapFileTest : public testing::RoadMapFixture {};

const math::Aabb2D<int> kEverywhere(-(1 << 24), -(1 << 24), 1 << 24, 1 << 24);

std::vector<uint32_t> LeafIds(const LeafSet& set) {
  std::vector<uint32_t> ids;
  for (const QuadTreeLeaf& leaf : set.GetLeaves()) ids.push_back(leaf.leafId);
  return ids;
}

TEST_F(RoadMapFileTest, BuilderProductOpensAndItsLeavesDecode) {
  RoadMapBuilder builder("roads");
  formats::GeometryHeaderWriter header;
  // The two layers disagree on the longest edge, 99 against 64, and the map is expected to report
  // 99, the larger one.
  header.FirstLeafId(5).MaxEdgePointCount(99);  // the simplex layer keeps the default 64
  builder.LayerHeader(RoadMapBuilder::kComplex, header);
  builder.Leaf(RoadMapBuilder::kComplex, 0, 0, "0", TwoNodeLeaf(5, 0, 0));
  builder.Leaf(RoadMapBuilder::kComplex, 0, 0, "3", TwoNodeLeaf(6, 1 << 19, 1 << 19));
  MapFile* map = OpenMap(builder);
  ASSERT_NE(nullptr, map);
  // A failing ASSERT returns early and would skip a Release at the end. Being declared before set
  // and edges, the guard is destroyed after them, so the map outlives both.
  const ReleaseAtExit release_map(map);
  EXPECT_FALSE(map->IsLeftHandTraffic());
  EXPECT_EQ(99u, map->GetMaxEdgePointCount());
  EXPECT_NE(nullptr, map->GetWeightsFile());
  EXPECT_NE(nullptr, map->GetSearchFile());
  EXPECT_EQ(nullptr, map->GetManeuversFile());
  EXPECT_EQ(nullptr, map->GetNavigationFile());
  EXPECT_EQ(nullptr, map->GetHnrFile(0));
  EXPECT_NE(nullptr, map->GetHnrFile(1));
  EXPECT_NE(nullptr, map->GetShortcutFile(1));
  EXPECT_EQ(nullptr, map->GetHnrFile(2));
  EXPECT_EQ(27u, map->GetPrimaryLanguageId());
  EXPECT_TRUE(map->Contains(1 << 20, 0));
  // The map's box includes its upper edge: x 1048576 is inside, 1048577 is not.
  EXPECT_FALSE(map->Contains((1 << 20) + 1, 0));

  LeafSet set;
  ASSERT_EQ(kErrNone, set.Construct());
  const int32_t complex = 0;
  const uint16_t all_levels = 0x1FF;
  ASSERT_EQ(kErrNone, map->GetLeafSet(&complex, kEverywhere, &all_levels, &set));
  ASSERT_EQ((std::vector<uint32_t>{5, 6}), LeafIds(set));
  // Refers to an element inside the set, so the set must not be cleared before the last use of
  // second.
  const QuadTreeLeaf& second = set.GetLeaves().Last()->element;
  EXPECT_EQ(math::Aabb2D<int>(1 << 19, 1 << 19, 1 << 20, 1 << 20).minX, second.box.minX);
  EXPECT_EQ(map->GetComplexLayer(), second.layer);

  geometry::edges::Iterator<true, false, false, false> edges;
  // The calls build on each other: the iterator gets the layer, then the leaf, then the level
  // mask, and after that Next yields edges until kErrIteratorEnd.
  ASSERT_EQ(kErrNone, edges.Construct(map->GetComplexLayer()));
  ASSERT_EQ(kErrNone, edges.Prepare(second));
  ASSERT_EQ(kErrNone, edges.Begin(0x1FF, 0));
  geometry::edges::Edge* global = nullptr;
  // The caller owns the edge the layer hands out and deletes it below.
  ASSERT_EQ(kErrNone, map->GetComplexLayer()->AllocateGlobalEdge(&global));
  ASSERT_NE(nullptr, global);
  geometry::edges::Edge& edge = *global;
  ASSERT_EQ(kErrNone, edges.Next(&edge));
  ASSERT_EQ(2u, edge.GetPointCount());
  // TwoNodeLeaf puts its nodes 10 and 300 units right of the leaf's corner, so the points lie at x
  // 524298 and 524588, in map coordinates rather than relative to the leaf.
  EXPECT_EQ((1 << 19) + 10, edge.GetPoint(0).x);
  EXPECT_EQ((1 << 19) + 300, edge.GetPoint(1).x);
  EXPECT_EQ(kErrIteratorEnd, edges.Next(&edge));
  delete global;
  set.GetLeaves().Clear();
}

struct MissingCase {
  const char* name;
  std::vector<std::string> removed;
  std::vector<std::pair<std::string, std::string>> properties;  // value "-" removes
  ErrorType expected;
};

TEST_F(RoadMapFileTest, RequiredEntriesAndProperties) {
  // A product with neither dataset property opens, but identifiers require neighbours as soon as
  // they are present. The timestamp has to be a number as a whole: the digits before the letter
  // are not taken as 123.
  const MissingCase cases[] = {
      {"no fastest erh", {"hnr/fastest.erh"}, {}, kErrNotFound},
      {"no fastest hsc", {"hnr/fastest.hsc"}, {}, kErrNotFound},
      {"no weights header", {"weights/header"}, {}, kErrNotFound},
      {"no weights data", {"weights/data"}, {}, kErrNotFound},
      {"no complex loi", {"complex/loi"}, {}, kErrNotFound},
      {"no simplex idx", {"simplex/idx"}, {}, kErrNotFound},
      {"no driving side", {}, {{"driving_side", "-"}}, kErrNotFound},
      {"identifiers without neighbours", {}, {{"dataset_identifiers", "PRT"}}, kErrNotFound},
      {"timestamp with a letter", {}, {{"search_timestamp", "123a"}}, kErrProductInvalid},
  };
  // Runs on through the second loop, giving the names m0 to m8 for the nine rows and s9 to s50 for
  // the 42 search entries.
  int index = 0;
  for (const MissingCase& row : cases) {
    SCOPED_TRACE(row.name);
    RoadMapBuilder builder("m" + std::to_string(index++));
    for (const std::string& entry : row.removed) builder.RemoveEntry(entry);
    for (const auto& property : row.properties) {
      if (property.second == "-") {
        builder.RemoveProperty(property.first);
      } else {
        builder.SetProperty(property.first, property.second);
      }
    }
    // Created anew for each row, before the open, so its text belongs to that row.
    platform::android::LogCapture log;
    EXPECT_EQ(row.expected, OpenFails(builder));
    // The error lines name the map file's operations, not a helper.
    EXPECT_NE(std::string::npos, log.Texts().find("libqeld/map/map_file")) << log.Texts();
    EXPECT_EQ(std::string::npos, log.Texts().find("Fail")) << log.Texts();
  }
  for (const std::string& name : RoadMapBuilder::SearchEntryNames()) {
    SCOPED_TRACE(name);
    RoadMapBuilder builder("s" + std::to_string(index++));
    builder.RemoveEntry(name);
    EXPECT_EQ(kErrNotFound, OpenFails(builder));
  }
  // Guards the loop above, which would still pass, while testing less, if the list lost names or
  // came back empty.
  EXPECT_EQ(42u, RoadMapBuilder::SearchEntryNames().size());
}

// An optional group may be absent as a whole, but once its first entry is there the others are
// required, and the open fails instead of ignoring the group.
TEST_F(RoadMapFileTest, OptionalGroupsNeedTheirOtherEntries) {
  struct GroupCase {
    const char* name;
    std::vector<std::string> added;
    ErrorType expected;
  };
  const GroupCase cases[] = {
      {"shortest erh alone", {"hnr/shortest.erh"}, kErrNotFound},
      {"pedestrian erh alone", {"hnr/pedestrian.erh"}, kErrNotFound},
      {"maneuvers header alone", {"maneuvers/header"}, kErrNotFound},
      {"maneuvers without data", {"maneuvers/header", "maneuvers/loi"}, kErrNotFound},
      {"navigation header alone", {"navigation/header"}, kErrNotFound},
      {"settlements header alone", {"settlements/header"}, kErrNotFound},
      {"settlements without data", {"settlements/header", "settlements/idx"}, kErrNotFound},
      {"complex polygons header alone", {"complex/polygons/header"}, kErrNotFound},
      {"simplex polygons without index", {"simplex/polygons/header", "simplex/polygons/data"}, kErrNotFound},
  };
  int index = 0;
  for (const GroupCase& row : cases) {
    SCOPED_TRACE(row.name);
    RoadMapBuilder builder("g" + std::to_string(index++));
    for (const std::string& entry : row.added) builder.SetEntry(entry, {1, 2, 3});
    // A readable header replaces the three filler bytes here and in the next two checks, so the
    // failure comes from the absent partner entry and not from a header that does not parse.
    if (row.added[0] == "maneuvers/header") builder.SetEntry(row.added[0], formats::ManeuversHeaderWriter().Bytes());
    if (row.added[0] == "navigation/header") builder.SetEntry(row.added[0], formats::NavigationHeaderWriter().Bytes());
    if (row.added[0].find("polygons/header") != std::string::npos) {
      builder.SetEntry(row.added[0], testkit::PolygonsWriter(1 << 20, 1 << 20, 0, 0, 1, 1).HeaderBytes());
    }
    EXPECT_EQ(row.expected, OpenFails(builder));
  }
}

TEST_F(RoadMapFileTest, RoutingVariantsFillTheirSlots) {
  RoadMapBuilder builder("variants");
  // Profile 0 goes with slot 0 and is read back below. The hsc is needed as well, because the erh
  // alone would fail the open.
  formats::ErhWriter shortest;
  shortest.base.profile = 0;
  formats::HscWriter shortest_hsc;
  shortest_hsc.base.profile = 0;
  builder.SetEntry("hnr/shortest.erh", shortest.Bytes()).SetEntry("hnr/shortest.hsc", shortest_hsc.Bytes());
  builder.SetEntry("maneuvers/header", formats::ManeuversHeaderWriter().Bytes())
      .SetEntry("maneuvers/loi", {0, 0, 0, 0})
      .SetEntry("maneuvers/data", {0});
  builder.SetEntry("navigation/header", formats::NavigationHeaderWriter().Bytes())
      .SetEntry("navigation/loi", {0xFF, 0xFF, 0xFF, 0xFF})
      .SetEntry("navigation/data", {0});
  MapFile* map = OpenMap(builder);
  ASSERT_NE(nullptr, map);
  ASSERT_NE(nullptr, map->GetHnrFile(0));
  EXPECT_EQ(0u, map->GetHnrFile(0)->header.profile);
  EXPECT_NE(nullptr, map->GetShortcutFile(0));
  EXPECT_EQ(1u, map->GetHnrFile(1)->header.profile);
  EXPECT_EQ(nullptr, map->GetHnrFile(2));
  EXPECT_EQ(nullptr, map->GetShortcutFile(2));
  EXPECT_NE(nullptr, map->GetManeuversFile());
  EXPECT_NE(nullptr, map->GetNavigationFile());
  map->Release();
}

struct PropertyCase {
  const char* name;
  const char* driving_side;
  const char* identifiers;  // null: absent
  const char* neighbours;
  const char* timestamp;
  bool left_hand;
  std::vector<std::string> identifier_list;
  std::vector<std::string> neighbour_list;
  uint32_t expected_timestamp;
};

std::vector<std::string> Codes(const MapFile::CodeList& list) {
  std::vector<std::string> codes;
  for (const libutils::VornString<>& code : list) codes.push_back(code.GetText());
  return codes;
}

TEST_F(RoadMapFileTest, PropertiesOfTheRoadMap) {
  // Upper-case L means left-hand traffic; l and an empty text open as right-hand, although a
  // product without driving_side fails. Splitting at commas drops empty pieces, so "PRT,,FRA"
  // gives two codes and ",," none, but blanks stay part of a code. Neighbours may come without
  // identifiers. An absent or empty timestamp reads as 0, and 4294967295 is 2^32 - 1, the largest
  // value the field holds.
  const PropertyCase cases[] = {
      {"left", "L", nullptr, nullptr, nullptr, true, {}, {}, 0},
      {"lower-case l", "l", nullptr, nullptr, "", false, {}, {}, 0},
      {"empty side", "", nullptr, "ESP", "123", false, {}, {}, 123},
      {"two codes", "R", "ESP,GIB", "PRT,,FRA", "4294967295", false, {"ESP", "GIB"}, {"PRT", "FRA"}, 4294967295u},
      {"only commas", "R", ",,", "", "0", false, {}, {}, 0},
      {"blanks kept", "R", " PRT", "ESP ", nullptr, false, {" PRT"}, {"ESP "}, 0},
  };
  int index = 0;
  for (const PropertyCase& row : cases) {
    SCOPED_TRACE(row.name);
    RoadMapBuilder builder("p" + std::to_string(index++));
    builder.SetProperty("driving_side", row.driving_side);
    if (row.identifiers != nullptr) builder.SetProperty("dataset_identifiers", row.identifiers);
    if (row.neighbours != nullptr) builder.SetProperty("dataset_neighbours", row.neighbours);
    if (row.timestamp != nullptr) builder.SetProperty("search_timestamp", row.timestamp);
    MapFile* map = OpenMap(builder);
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(row.left_hand, map->IsLeftHandTraffic());
    EXPECT_EQ(row.identifier_list, Codes(map->GetDatasetIdentifiers()));
    EXPECT_EQ(row.neighbour_list, Codes(map->GetDatasetNeighbours()));
    EXPECT_EQ(row.expected_timestamp, map->GetSearchTimestamp());
    map->Release();
  }
}

TEST_F(RoadMapFileTest, OtherLayerKindsAreNotSupportedWithoutAnErrorLine) {
  MapFile* map = OpenMap(RoadMapBuilder("kinds"));
  ASSERT_NE(nullptr, map);
  LeafSet set;
  ASSERT_EQ(kErrNone, set.Construct());
  const uint16_t mask = 0x1FF;
  // Starts after the open, so lines logged by opening cannot count against the query.
  platform::android::LogCapture capture;
  // Kind 0 is the complex layer and 1 the simplex one. The simplex query below succeeds with an
  // empty set because the builder was given no leaves.
  const int32_t kind = 2;
  EXPECT_EQ(kErrNotSupported, map->GetLeafSet(&kind, kEverywhere, &mask, &set));
  EXPECT_TRUE(capture.Records().empty());
  const int32_t simplex = 1;
  EXPECT_EQ(kErrNone, map->GetLeafSet(&simplex, kEverywhere, &mask, &set));
  EXPECT_TRUE(set.GetLeaves().IsEmpty());
  map->Release();
}

// A codebook of `count` one-byte symbols.
std::vector<uint8_t> WideCodebook(uint32_t count, uint32_t symbol_size) {
  // Each symbol is its number, low byte first, cut or padded to symbol_size bytes: 1024 in four
  // bytes becomes 00 04 00 00. From two bytes up, 1025 symbols all differ; with one byte they
  // would repeat after 256.
  formats::HuffmanCodebookWriter book;
  for (uint32_t i = 0; i < count; ++i) {
    std::vector<uint8_t> symbol(symbol_size, 0);
    for (uint32_t b = 0; b < symbol_size && b < 4; ++b) symbol[b] = static_cast<uint8_t>(i >> (8 * b));
    book.Add(symbol, 1);
  }
  formats::BitOStream out;
  book.WriteCodebook(&out);
  return out.Bytes();
}

// Returns a reference into the header, so the caller replaces a codebook by assigning to the
// result. Book 3 is covered by the default case.
formats::HuffmanCodebookWriter& HuffmanCodebookWriterSlot(formats::NavigationHeaderWriter* header, int book) {
  switch (book) {
    case 0:
      return header->flags;
    case 1:
      return header->content;
    case 2:
      return header->base_lanes;
    default:
      return header->lane_connections;
  }
}

TEST_F(RoadMapFileTest, OversizedCodebooksFailTheOpen) {
  {
    RoadMapBuilder builder("wide search");
    // The limit is 1024 symbols: 1025 is one too many, and the next block shows that 1024 still
    // opens.
    builder.SetEntry("search/codebook/areasettlementnames.tccb", WideCodebook(1025, 4));
    EXPECT_EQ(kErrOverflow, OpenFails(builder));
  }
  {
    RoadMapBuilder limit("limit search");
    limit.SetEntry("search/codebook/areasettlementnames.tccb", WideCodebook(1024, 4));
    MapFile* map = OpenMap(limit);
    ASSERT_NE(nullptr, map);
    map->Release();
  }
  // The navigation header's four codebooks, one at a time.
  for (int book = 0; book < 4; ++book) {
    SCOPED_TRACE(book);
    formats::NavigationHeaderWriter header;
    formats::HuffmanCodebookWriter wide;
    // Symbol sizes in bytes, in the slot order of HuffmanCodebookWriterSlot: flags, content, base
    // lanes, lane connections. The two orders have to stay in step.
    const uint32_t sizes[] = {1, 5, 5, 4};
    for (uint32_t i = 0; i < 1025; ++i) {
      std::vector<uint8_t> symbol(sizes[book], 0);
      // With one-byte symbols the values repeat after 256, yet the count of 1025 still has to be
      // refused.
      symbol[0] = static_cast<uint8_t>(i);
      if (sizes[book] > 1) symbol[1] = static_cast<uint8_t>(i >> 8);
      wide.Add(symbol, 1);
    }
    // The header is new in each round, so the other three codebooks keep their defaults and the
    // error can be put down to this one.
    HuffmanCodebookWriterSlot(&header, book) = wide;
    RoadMapBuilder builder("wide navigation " + std::to_string(book));
    // The partner entries are present, though empty, so the open cannot fail with kErrNotFound for
    // want of them.
    builder.SetEntry("navigation/header", header.Bytes())
        .SetEntry("navigation/loi", {})
        .SetEntry("navigation/data", {});
    EXPECT_EQ(kErrOverflow, OpenFails(builder));
  }
}

}  // namespace
}  // namespace map
}  // namespace libqeld
