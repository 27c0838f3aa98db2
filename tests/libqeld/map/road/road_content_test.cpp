// Per-leaf content of the road map: weights, maneuvers, navigation records
// and shortcut hops read through their iterators, and every stored header
// read and written back, against entries the test kit writes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "libqeld/io/memory_istream.h"
#include "libqeld/map/hnr/file.h"
#include "libqeld/map/hnr/shortcut_hop_iterator.h"
#include "libqeld/map/maneuvers/file.h"
#include "libqeld/map/maneuvers/iterator.h"
#include "libqeld/map/navigation/file.h"
#include "libqeld/map/navigation/iterator.h"
#include "libqeld/map/weights/file.h"
#include "libqeld/map/weights/iterator.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/formats/bit_ostream.h"

namespace libqeld {
namespace map {
namespace {

using formats::RoadMapBuilder;

class RoadContentTest : public testing::RoadMapFixture {};

// A codebook symbol of two 32-bit little-endian numbers: Pair(1, 2) gives 1, 0, 0, 0, 2, 0, 0, 0.
// Only the low byte of each argument is kept, so both must stay below 256.
std::vector<uint8_t> Pair(uint32_t first, uint32_t second) {
  return {static_cast<uint8_t>(first), 0, 0, 0, static_cast<uint8_t>(second), 0, 0, 0};
}

// The builder with the leaf table entries "<prefix>/loi" and "<prefix>/data".
void SetLeaves(RoadMapBuilder* builder, const std::string& prefix, uint32_t first,
               const std::map<uint32_t, std::vector<uint8_t>>& leaves) {
  std::vector<uint8_t> loi;
  std::vector<uint8_t> data;
  // `first` is the leaf id the table starts at and has to agree with first_leaf_id in the header.
  // Ids missing from `leaves` within the table get no data: with leaves 4 and 7 given, 5 and 6
  // read as empty.
  formats::WriteLeafTable(first, leaves, &loi, &data);
  builder->SetEntry(prefix + "/loi", loi).SetEntry(prefix + "/data", data);
}

TEST_F(RoadContentTest, WeightsOfALeaf) {
  formats::WeightsHeaderWriter header;
  header.first_leaf_id = 4;
  // A weight is a base value times a factor in percent. The leaves name both by their position in
  // these tables, and the base book also holds symbol 3, which has no base value behind it.
  header.base_values = {250, 99, 7};
  header.factors = {120, 1, 100};
  header.base_values_book = formats::HuffmanCodebookWriter();
  header.base_values_book.AddU8(0, 1).AddU8(1, 1).AddU8(2, 2).AddU8(3, 1);
  header.factors_book = formats::HuffmanCodebookWriter();
  header.factors_book.AddU8(0, 1).AddU8(1, 1).AddU8(2, 2);
  RoadMapBuilder builder("weights");
  builder.SetEntry("weights/header", header.Bytes());
  SetLeaves(&builder, "weights", 4,
            {{4, formats::WeightsLeaf(header, {{0, 0}, {1, 1}, {2, 2}})},
             {7, formats::WeightsLeaf(header, {{3, 0}})}});
  MapFile* map = OpenMap(builder);
  ASSERT_NE(nullptr, map);
  weights::Iterator iterator;
  ASSERT_EQ(kErrNone, iterator.Construct(map->GetWeightsFile()));
  uint32_t scaled = 0, base = 0, factor = 0;
  // The second pass leaves out Prepare and must read the same values, so Begin alone returns to
  // the start of the leaf.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    if (pass == 0) {
      ASSERT_EQ(kErrNone, iterator.Prepare(4));
    }
    ASSERT_EQ(kErrNone, iterator.Begin());
    ASSERT_EQ(kErrNone, iterator.Next(&scaled, &base, &factor));
    // 250 x 120 / 100. The division drops the remainder, which is why the next weight, 0.99, comes
    // out as 0.
    EXPECT_EQ(300u, scaled);
    EXPECT_EQ(250u, base);
    EXPECT_EQ(120u, factor);
    ASSERT_EQ(kErrNone, iterator.Next(&scaled, &base, &factor));
    EXPECT_EQ(0u, scaled);  // 99 x 1 / 100
    ASSERT_EQ(kErrNone, iterator.Next(&scaled, &base, &factor));
    EXPECT_EQ(7u, scaled);
  }
  // The window reads give the same values, and refuse what Next refuses
  // without reading it, so that Next still reports it.
  ASSERT_EQ(kErrNone, iterator.Begin());
  for (const uint32_t expected : {300u, 0u, 7u}) {
    ASSERT_TRUE(iterator.NextFast(&scaled, &base, &factor));
    EXPECT_EQ(expected, scaled);
  }
  // Symbol 3 lies beyond the three base values.
  ASSERT_EQ(kErrNone, iterator.Prepare(7));
  ASSERT_EQ(kErrNone, iterator.Begin());
  EXPECT_FALSE(iterator.NextFast(&scaled, &base, &factor));
  EXPECT_EQ(kErrBadStream, iterator.Next(&scaled, &base, &factor));
  // Below the table and without an entry: empty leaves.
  for (uint32_t leaf : {3u, 5u, 6u}) {
    SCOPED_TRACE(leaf);
    ASSERT_EQ(kErrNone, iterator.Prepare(leaf));
    // Prepare and Begin accept an empty leaf, but Next treats reading from it as an error and logs
    // it. Callers are expected to ask IsEmptyLeaf first.
    EXPECT_TRUE(iterator.IsEmptyLeaf());
    EXPECT_EQ(kErrNone, iterator.Begin());
    // Has to exist before the call to Next whose message it collects.
    platform::android::LogCapture capture;
    EXPECT_EQ(kErrIteratorEnd, iterator.Next(&scaled, &base, &factor));
    EXPECT_NE(std::string::npos, capture.Texts().find("Iterating an empty leaf."));
  }
  // Ids above the table are refused, whereas leaf 3 below it counted as empty.
  EXPECT_EQ(kErrInvalidLeafId, iterator.Prepare(0x3FFFFF));
  map->Release();

  weights::Iterator unbound;
  EXPECT_EQ(kErrArgument, unbound.Construct(nullptr));
}

TEST_F(RoadContentTest, WeightTablesBeyondTheEntryAreRefusedBeforeAllocation) {
  // The raw counts replace the stored counts while the tables themselves stay short. At four bytes
  // each, 0x40000000 values would take 2^32 bytes, which is 0 in 32-bit arithmetic, so a size
  // check that wraps would let them pass. The last row claims just slightly more than is there.
  const struct {
    const char* name;
    uint32_t base_count;
    uint32_t factor_count;
  } cases[] = {{"base values", 0x40000000, 1}, {"factors", 1, 0xFFFFFFFF}, {"one too many", 2, 1}};
  int index = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    formats::WeightsHeaderWriter header;
    header.raw_base_count = row.base_count;
    header.raw_factor_count = row.factor_count;
    RoadMapBuilder builder("tables" + std::to_string(index++));
    builder.SetEntry("weights/header", header.Bytes());
    // The counts are checked as the map opens, so the refusal comes before any iterator exists.
    EXPECT_EQ(kErrInvalidSize, OpenFails(builder));
  }
}

TEST_F(RoadContentTest, ManeuversOfALeaf) {
  using Item = formats::ManeuverItem;
  formats::ManeuversHeaderWriter header;
  header.first_leaf_id = 4;
  // The books start out fresh because the leaf items name symbols by their position: taint 0 is
  // 0xA5, count 0 is the pair 1 and 2, and path lengths 0, 1 and 2 are 3, 0 and 5.
  header.taints = formats::HuffmanCodebookWriter();
  header.taints.AddU8(0xA5, 1).AddU8(0x80, 1);
  header.counts = formats::HuffmanCodebookWriter();
  header.counts.Add(Pair(1, 2), 1).Add(Pair(0, 0), 1);
  header.path_lengths = formats::HuffmanCodebookWriter();
  header.path_lengths.AddU32(3, 1).AddU32(0, 1).AddU32(5, 1);
  RoadMapBuilder builder("maneuvers");
  builder.SetEntry("maneuvers/header", header.Bytes());
  SetLeaves(&builder, "maneuvers", 4,
            {{4, formats::ManeuversLeaf(header, {{Item::kTaint, 0, {}}, {Item::kTaint, 1, {}},
                                                 {Item::kCounts, 0, {}}, {Item::kPath, 0, {1, 2, 3}},
                                                 {Item::kPath, 1, {}}, {Item::kPath, 2, {1, 2, 15, 3, 4}}})},
             {5, formats::ManeuversLeaf(header, {{Item::kTaint, 1, {}}})}});
  MapFile* map = OpenMap(builder);
  ASSERT_NE(nullptr, map);
  maneuvers::Iterator iterator;
  ASSERT_EQ(kErrNone, iterator.Construct(map->GetManeuversFile()));
  ASSERT_EQ(kErrNone, iterator.Prepare(4));
  ASSERT_EQ(kErrNone, iterator.Begin());
  std::vector<bool> flags;
  // The flags come eight to a byte, highest bit first. 0xA5 is 10100101 and gives the first eight;
  // the ninth needs the next byte, 0x80, and is its top bit.
  for (int i = 0; i < 9; ++i) {
    bool tainted = false;
    ASSERT_EQ(kErrNone, iterator.NextTainted(&tainted));
    flags.push_back(tainted);
  }
  EXPECT_EQ((std::vector<bool>{true, false, true, false, false, true, false, true, true}), flags);
  uint32_t first = 0, second = 0;
  ASSERT_EQ(kErrNone, iterator.NextManeuverCount(&first, &second));
  EXPECT_EQ(1u, first);
  EXPECT_EQ(2u, second);
  // A path holds four entries of four bits and starts with all of them at 15. Each entry read
  // shifts in from the right, so 1, 2, 3 turn 0xFFFF into 0xFFF1, 0xFF12 and 0xF123.
  uint16_t path = 0xFFFF;
  ASSERT_EQ(kErrNone, iterator.NextManeuver(&path));
  EXPECT_EQ(0xF123, path);
  ASSERT_EQ(kErrNone, iterator.NextManeuver(&path));
  EXPECT_EQ(0xF123, path);  // length 0
  // The path of length 0 left the value as it was, so the iterator does not reset it; the caller
  // sets 0xFFFF before a new path. With 1, 2, 15, 3, 4 the value then goes through 0xFFF1, 0xFF12
  // and 0xF123 to 0x1234.
  path = 0xFFFF;
  ASSERT_EQ(kErrNone, iterator.NextManeuver(&path));
  EXPECT_EQ(0x1234, path);  // 15 skipped, the oldest entry pushed out

  // The count pair from a window read, and the path after it where the
  // plain read leaves it.
  ASSERT_EQ(kErrNone, iterator.Prepare(4));
  // Flags, counts and paths lie one after another in the leaf, so all nine flags must be taken
  // before the count pair can be read.
  for (int i = 0; i < 9; ++i) {
    bool tainted = false;
    ASSERT_EQ(kErrNone, iterator.NextTainted(&tainted));
  }
  first = second = 0;
  ASSERT_TRUE(iterator.NextManeuverCountFast(&first, &second));
  EXPECT_EQ(1u, first);
  EXPECT_EQ(2u, second);
  path = 0xFFFF;
  ASSERT_EQ(kErrNone, iterator.NextManeuver(&path));
  EXPECT_EQ(0xF123, path);

  // Another leaf drops the flags left in the current byte.
  ASSERT_EQ(kErrNone, iterator.Prepare(4));
  bool tainted = false;
  ASSERT_EQ(kErrNone, iterator.NextTainted(&tainted));
  ASSERT_EQ(kErrNone, iterator.Prepare(5));
  // The second flag of leaf 4 is 0 and the first of leaf 5 is 1. A bit left over from 0xA5 would
  // therefore show up as false here.
  ASSERT_EQ(kErrNone, iterator.NextTainted(&tainted));
  EXPECT_TRUE(tainted);
  // Here a leaf below the table is an error, while the weights and navigation iterators take it as
  // empty.
  EXPECT_EQ(kErrInvalidLeafId, iterator.Prepare(3));
  EXPECT_EQ(kErrInvalidLeafId, iterator.Prepare(0x3FFFFF));
  map->Release();
}

TEST_F(RoadContentTest, NavigationRecordsOfALeaf) {
  formats::NavigationHeaderWriter header;
  header.first_leaf_id = 4;
  // One bit per record tells whether the record is stored. Nine records with the first and last
  // present need 0x80 twice, and two present records need 0xC0.
  header.flags = formats::HuffmanCodebookWriter();
  header.flags.AddU8(0x80, 1).AddU8(0x00, 1).AddU8(0xC0, 1);
  header.content = formats::HuffmanCodebookWriter();
  header.content.Add(formats::NavigationContentSymbol(2, 1, 2, 3, 7), 1)
      .Add(formats::NavigationContentSymbol(0, 0, 0, 0, 0), 1);
  header.base_lanes = formats::HuffmanCodebookWriter();
  header.base_lanes.Add(formats::BaseLaneSymbol(0x1234, 5, 2, 'T'), 1).Add(formats::BaseLaneSymbol(9, 1, 1, 'F'), 1);
  header.lane_connections = formats::HuffmanCodebookWriter();
  header.lane_connections.AddU32(4, 1).AddU32(1, 1).AddU32(5, 1).AddU32(0, 1);
  header.connection_count_group = {4};
  header.lane_number_group = {3, 5};
  using Record = formats::NavigationRecordModel;
  std::vector<Record> first_leaf(9);
  // After the presence flag come the index of the content symbol, the two connection counts, the
  // indexes of the base lanes, and the connections. Each connection has a count symbol, its
  // direction codes and its lane numbers.
  first_leaf[0] = Record{true, 0, 1, 1, {0, 1}, {{4, {3, 7}, {2, 5}}, {1, {}, {9}}}};
  first_leaf[8] = Record{true, 1, 0, 0, {}, {}};
  std::vector<Record> second_leaf(2);
  second_leaf[0] = Record{true, 1, 2, 0, {}, {{5, {1, 2}, {7, 8, 9}}, {0, {}, {3, 4}}}};
  // The code 15 in this record and the lane number 255 in the next leaf are the two values the
  // reader must turn down.
  second_leaf[1] = Record{true, 1, 1, 0, {}, {{4, {1, 15}, {1, 1}}}};
  std::vector<Record> third_leaf(1);
  third_leaf[0] = Record{true, 1, 1, 0, {}, {{1, {}, {255}}}};
  RoadMapBuilder builder("navigation");
  builder.SetEntry("navigation/header", header.Bytes());
  SetLeaves(&builder, "navigation", 4,
            {{4, formats::NavigationLeaf(header, first_leaf)},
             {5, formats::NavigationLeaf(header, second_leaf)},
             {7, formats::NavigationLeaf(header, third_leaf)}});
  MapFile* map = OpenMap(builder);
  ASSERT_NE(nullptr, map);
  navigation::Iterator iterator;
  ASSERT_EQ(kErrNone, iterator.Construct(map->GetNavigationFile()));

  ASSERT_EQ(kErrNone, iterator.Prepare(4));
  ASSERT_EQ(kErrNone, iterator.Begin());
  navigation::NavigationContent content;
  ASSERT_EQ(kErrNone, iterator.Next(&content));
  EXPECT_EQ(2, content.base.laneCount);
  EXPECT_EQ(1, content.base.attribute1);
  EXPECT_EQ(2, content.base.attribute2);
  EXPECT_EQ(3, content.base.attribute3);
  EXPECT_EQ(1, content.base.hasBaseLanes);  // stored as 7
  EXPECT_EQ(1, content.connectionCountA);
  EXPECT_EQ(1, content.connectionCountB);
  navigation::BaseLane lane;
  // The stored lane symbol has four fields and none for active, so the value set here is expected
  // back unchanged.
  lane.active = 1;
  ASSERT_EQ(kErrNone, iterator.NextLane(&lane));
  EXPECT_EQ(0x1234, lane.laneValue);
  EXPECT_EQ(5, lane.laneCode);
  EXPECT_EQ(2, lane.laneFlags);
  EXPECT_EQ('T', lane.direction);
  EXPECT_EQ(1, lane.active);
  ASSERT_EQ(kErrNone, iterator.NextLane(&lane));
  EXPECT_EQ(9, lane.laneValue);
  navigation::LaneConnection a;
  ASSERT_EQ(kErrNone, iterator.Next(&a));
  // The codes 3 and 7 shift into 0xFFFF four bits at a time, which gives 0xFFF3 and then 0xFF37.
  EXPECT_EQ(0xFF00 + 16 * 3 + 7, a.directionCodes);
  // Lane numbers shift as well: the last one read ends up in laneA and the one before it in laneB,
  // so 2, 5 gives laneA 5 and laneB 2.
  EXPECT_EQ(5, a.laneA);
  EXPECT_EQ(2, a.laneB);
  navigation::LaneConnection b;
  ASSERT_EQ(kErrNone, iterator.Next(&b));
  EXPECT_EQ(0xFFFF, b.directionCodes);
  EXPECT_EQ(9, b.laneA);
  // A single lane number goes to laneA, and laneB keeps 255, the mark for no lane.
  EXPECT_EQ(255, b.laneB);
  // Records 1 to 7 have a clear flag bit and nothing stored. Next still succeeds and must empty
  // the content, which held two lanes from the record before.
  for (int i = 1; i < 8; ++i) {
    ASSERT_EQ(kErrNone, iterator.Next(&content));
    EXPECT_EQ(0, content.base.laneCount);
    EXPECT_EQ(0, content.connectionCountA);
  }
  ASSERT_EQ(kErrNone, iterator.Next(&content));  // the ninth starts a new byte
  EXPECT_EQ(0, content.base.hasBaseLanes);

  // Eight flag bits of leaf 4 are not used up in its second byte; leaf 5 has to start with a flag
  // byte of its own.
  ASSERT_EQ(kErrNone, iterator.Prepare(5));
  ASSERT_EQ(kErrNone, iterator.Next(&content));
  EXPECT_EQ(2, content.connectionCountA);
  navigation::LaneConnection five;
  ASSERT_EQ(kErrNone, iterator.Next(&five));
  EXPECT_EQ(0xFF12, five.directionCodes);
  // 7, 8, 9 pass through in turn: 9 ends in laneA, 8 in laneB, and 7 falls out.
  EXPECT_EQ(9, five.laneA);  // the first of three numbers is dropped
  EXPECT_EQ(8, five.laneB);
  navigation::LaneConnection zero;
  ASSERT_EQ(kErrNone, iterator.Next(&zero));
  EXPECT_EQ(0xFFFF, zero.directionCodes);
  EXPECT_EQ(4, zero.laneA);
  EXPECT_EQ(3, zero.laneB);
  ASSERT_EQ(kErrNone, iterator.Next(&content));
  navigation::LaneConnection bad_code;
  // A direction code of 15 is an error in a lane connection, although a maneuver path simply skips
  // it. The 1 read before it has already been shifted in, hence 0xFFF1.
  EXPECT_EQ(kErrNeighborPathInvalidNeighbor, iterator.Next(&bad_code));
  EXPECT_EQ(0xFFF1, bad_code.directionCodes);  // what was read before stays

  ASSERT_EQ(kErrNone, iterator.Prepare(7));
  ASSERT_EQ(kErrNone, iterator.Next(&content));
  navigation::LaneConnection bad_lane;
  // 255 cannot be a real lane number, since laneB uses it for no lane.
  EXPECT_EQ(kErrNeighborPathInvalidNeighbor, iterator.Next(&bad_lane));

  // Below the table and without an entry: empty records.
  for (uint32_t leaf : {3u, 6u}) {
    SCOPED_TRACE(leaf);
    ASSERT_EQ(kErrNone, iterator.Prepare(leaf));
    EXPECT_TRUE(iterator.IsEmptyLeaf());
    // On an empty leaf Next gives an empty record and no error, unlike the weights iterator, which
    // reports the end.
    ASSERT_EQ(kErrNone, iterator.Next(&content));
    EXPECT_EQ(0, content.base.laneCount);
  }
  EXPECT_EQ(kErrInvalidLeafId, iterator.Prepare(0x3FFFFF));
  map->Release();

  navigation::Iterator unbound;
  EXPECT_EQ(kErrArgument, unbound.Construct(nullptr));
}

TEST_F(RoadContentTest, EmptyNavigationLeavesNeverReadTheData) {
  formats::NavigationHeaderWriter header;
  RoadMapBuilder builder("no data");
  builder.SetEntry("navigation/header", header.Bytes())
      .SetEntry("navigation/loi", {0xFF, 0xFF, 0xFF, 0xFF})
      .SetEntry("navigation/data", {});
  MapFile* map = OpenMap(builder);
  ASSERT_NE(nullptr, map);
  navigation::Iterator iterator;
  ASSERT_EQ(kErrNone, iterator.Construct(map->GetNavigationFile()));
  ASSERT_EQ(kErrNone, iterator.Prepare(0));
  ASSERT_EQ(kErrNone, iterator.Begin());
  // One flag byte covers eight records, so ten calls would need a second byte if flags were read
  // at all. With empty data such a read would have nothing to take.
  for (int i = 0; i < 10; ++i) {
    navigation::NavigationContent content;
    ASSERT_EQ(kErrNone, iterator.Next(&content));
  }
  map->Release();
}

TEST_F(RoadContentTest, ShortcutHops) {
  formats::HscWriter hsc;
  hsc.base.first_leaf_id = 2;
  hsc.hop_book_first = true;
  hsc.hops = formats::HuffmanCodebookWriter();
  hsc.hops.AddU16(7, 1).AddU16(9, 1);
  hsc.hop_counts = formats::HuffmanCodebookWriter();
  hsc.hop_counts.AddU32(0, 1).AddU32(2, 1).AddU32(1, 1);
  // The hops are given by their position in the book, 7 and then 9. Leaf 2 has the shortcuts {7,
  // 9}, {} and {9}, three hops in all, and leaf 3 has one shortcut without hops.
  hsc.leaves = {{{0, 1}, {}, {1}}, {{}}};
  RoadMapBuilder builder("hops");
  builder.SetEntry("hnr/fastest.hsc", hsc.Bytes());
  MapFile* map = OpenMap(builder);
  ASSERT_NE(nullptr, map);
  hnr::ShortcutHopIterator iterator;
  ASSERT_EQ(kErrNone, iterator.Construct(map->GetShortcutFile(hnr::kVariantFastest)));
  ASSERT_EQ(kErrNone, iterator.Prepare(2));
  EXPECT_EQ(3u, iterator.GetHopTotal());
  std::vector<uint32_t> read;
  for (int shortcut = 0; shortcut < 3; ++shortcut) {
    uint32_t count = 0;
    ASSERT_EQ(kErrNone, iterator.NextHopCount(&count));
    read.push_back(count);
    // Each count is followed by exactly that many hops, so all of them must be read before the
    // next count.
    for (uint32_t i = 0; i < count; ++i) {
      uint16_t hop = 0;
      ASSERT_EQ(kErrNone, iterator.NextHop(&hop));
      read.push_back(hop);
    }
  }
  EXPECT_EQ((std::vector<uint32_t>{2, 7, 9, 0, 1, 9}), read);
  // The same from window reads; a count past the room given reads nothing,
  // and the plain reads then take the shortcut.
  ASSERT_EQ(kErrNone, iterator.Prepare(2));
  read.clear();
  uint16_t hops[2] = {};
  uint32_t fast_count = 0;
  // The first shortcut has two hops and there is room for one. The refusal must leave the position
  // alone, because the loop below starts again at this same shortcut with room for two.
  EXPECT_FALSE(iterator.NextShortcutFast(&fast_count, hops, 1));
  for (int shortcut = 0; shortcut < 3; ++shortcut) {
    ASSERT_TRUE(iterator.NextShortcutFast(&fast_count, hops, 2));
    read.push_back(fast_count);
    // Only the first fast_count places belong to this shortcut; the rest may still hold hops of an
    // earlier one.
    read.insert(read.end(), hops, hops + fast_count);
  }
  EXPECT_EQ((std::vector<uint32_t>{2, 7, 9, 0, 1, 9}), read);
  ASSERT_EQ(kErrNone, iterator.Prepare(3));
  EXPECT_EQ(0u, iterator.GetHopTotal());
  uint32_t count = 5;
  ASSERT_EQ(kErrNone, iterator.NextHopCount(&count));
  EXPECT_EQ(0u, count);
  // Leaf 1 lies below the first leaf, 2, and is refused instead of being taken as empty.
  EXPECT_EQ(kErrInvalidLeafId, iterator.Prepare(1));
  EXPECT_EQ(kErrInvalidLeafId, iterator.Prepare(0x3FFFFF));
  map->Release();

  // A shortcut entry of profile 3 opens; its hops cannot be read.
  formats::HscWriter odd;
  odd.base.profile = 3;
  RoadMapBuilder odd_builder("odd profile");
  odd_builder.SetEntry("hnr/fastest.hsc", odd.Bytes());
  map = OpenMap(odd_builder);
  ASSERT_NE(nullptr, map);
  EXPECT_EQ(3u, map->GetShortcutFile(hnr::kVariantFastest)->header.profile);
  hnr::ShortcutHopIterator refused;
  // The profile is checked when the iterator is bound, not when the map opens, so code that only
  // needs the header can still use such an entry.
  EXPECT_EQ(kErrInvalidProfile, refused.Construct(map->GetShortcutFile(hnr::kVariantFastest)));
  map->Release();
}

// Reads `bytes` with T::Deserialize and writes them back.
template <class T>
void ExpectRoundTrip(const std::vector<uint8_t>& bytes, T* header) {
  // A failed assertion below leaves only this helper; the calling test goes on with the header as
  // far as it was filled.
  io::MemoryIStream in;
  ASSERT_EQ(kErrNone, in.Construct(bytes.data(), static_cast<uint32_t>(bytes.size())));
  ASSERT_EQ(kErrNone, header->Deserialize(&in));
  formats::BitOStream out;
  ASSERT_EQ(kErrNone, header->Serialize(&out));
  // The comparison covers every byte passed in, so callers must pass the header alone. For entries
  // with data behind the header they cut the bytes first.
  EXPECT_EQ(bytes, out.Bytes());
}

TEST_F(RoadContentTest, HeadersReadAndWriteTheirBytes) {
  {
    formats::NavigationHeaderWriter writer;
    writer.first_leaf_id = 77;
    writer.flags.AddU8(0x80, 3);
    writer.lane_number_group = {3, 5};
    navigation::FileHeader header;
    ExpectRoundTrip(writer.Bytes(), &header);
    EXPECT_EQ(77u, header.firstLeafId);
    EXPECT_EQ(2u, header.laneNumberGroup.GetGroupCount());
    // Cut inside the last group.
    std::vector<uint8_t> cut = writer.Bytes();
    // One byte short is enough to fail: the groups come last in the header, and a partly read
    // group must end in an error instead of a shortened list.
    cut.pop_back();
    io::MemoryIStream in;
    ASSERT_EQ(kErrNone, in.Construct(cut.data(), static_cast<uint32_t>(cut.size())));
    navigation::FileHeader partial;
    EXPECT_EQ(kErrEndOfStream, partial.Deserialize(&in));
  }
  {
    formats::WeightsHeaderWriter writer;
    writer.first_leaf_id = 12;
    writer.base_values = {1, 2, 3};
    writer.factors = {100, 50};
    weights::Header header;
    ExpectRoundTrip(writer.Bytes(), &header);
    EXPECT_EQ(12u, header.firstLeafId);
    // The counts are asserted before the tables are indexed, so a wrong count stops the test
    // instead of reading past the end.
    ASSERT_EQ(3u, header.baseValueCount);
    EXPECT_EQ(3u, header.baseValues[2]);
    ASSERT_EQ(2u, header.factorCount);
    EXPECT_EQ(50u, header.factors[1]);
  }
  {
    formats::ManeuversHeaderWriter writer;
    writer.first_leaf_id = 3;
    writer.counts.Add(Pair(4, 5), 9);
    maneuvers::Header header;
    ExpectRoundTrip(writer.Bytes(), &header);
    EXPECT_EQ(3u, header.firstLeafId);
  }
  {
    formats::ErhWriter writer;
    writer.base.byte_a = 0xAB;
    writer.base.byte_b = 0xCD;
    writer.base.profile = 2;
    writer.base.first_leaf_id = 40;
    writer.base.base_reserved = 77;
    // The seven reserved values all differ, 100 to 106, so that two fields swapped in reading
    // would show. The round trip alone would miss a swap made the same way in both directions.
    for (int i = 0; i < 7; ++i) writer.reserved[i] = 100 + i;
    writer.tables_offset = 64;
    writer.groups[4] = {2, 3, 4};
    hnr::FileHeader header;
    const std::vector<uint8_t> bytes = writer.Bytes();
    // The header takes the first 50 bytes of the entry; the tables behind it are not written back
    // by Serialize.
    const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 50);
    ExpectRoundTrip(head, &header);
    EXPECT_EQ(0xAB, header.headerByteA);
    EXPECT_EQ(0xCD, header.headerByteB);
    EXPECT_EQ(2u, header.profile);
    EXPECT_EQ(40u, header.firstLeafId);
    EXPECT_EQ(77u, header.baseReserved);
    EXPECT_EQ(100u, header.reserved0);
    EXPECT_EQ(64u, header.tablesOffset);
    EXPECT_EQ(101u, header.reserved1);
    EXPECT_EQ(106u, header.reserved6);
    // The whole entry: the groups in their stored order.
    io::MemoryIStream in;
    ASSERT_EQ(kErrNone, in.Construct(bytes.data(), static_cast<uint32_t>(bytes.size())));
    hnr::File file;
    ASSERT_EQ(kErrNone, file.Construct(nullptr, &in));
    // Only group 4 was given three parts, so a different reading order would put the 3 at another
    // index.
    EXPECT_EQ(3u, file.recordGroups[4].GetGroupCount());
    EXPECT_EQ(1u, file.recordGroups[3].GetGroupCount());
    EXPECT_EQ(header.leafIndexOffset, file.header.leafIndexOffset);
  }
  {
    formats::HscWriter writer;
    writer.base.first_leaf_id = 9;
    hnr::ShortcutFileHeader header;
    const std::vector<uint8_t> bytes = writer.Bytes();
    const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 26);
    ExpectRoundTrip(head, &header);
    EXPECT_EQ(9u, header.firstLeafId);
    // With the writer's defaults the hop count codebook starts right behind the 26-byte header,
    // and the hop codebook follows it.
    EXPECT_EQ(26u, header.hopCountCodebookOffset);
    EXPECT_LT(header.hopCountCodebookOffset, header.hopCodebookOffset);
  }
}

}  // namespace
}  // namespace map
}  // namespace libqeld
