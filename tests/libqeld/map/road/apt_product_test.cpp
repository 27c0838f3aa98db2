// The address-point product over products written by the test kit: which
// parts a file has, the standard iterator in step with a road map's strand
// edges (counts, shared groups, masks, running numbers, point flags,
// texts, damaged records) and the generic point reader (features, formats,
// points and their locations).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/map/apt/file.h"
#include "libqeld/map/apt/iterator.h"
#include "libqeld/map/apt_generic_names_reader.h"
#include "libqeld/map/apt_generic_point_reader.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/strand_edge_reader.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/formats/apt_product_builder.h"
#include "tools/formats/street_data_writer.h"

namespace libqeld {
namespace map {
namespace {

using formats::AptEdgeModel;
using formats::AptEntryModel;
using formats::AptFeatureModel;
using formats::AptLeafModel;
using formats::AptPointModel;
using formats::AptProductBuilder;

// Fills in the number and text fields only; At adds the place and flags. The second number comes
// last because few types use it: Number(13, 4, "", 6) sets integer1 to 4 and integer2 to 6.
AptPointModel Number(uint32_t type, uint32_t first, const std::string& text = "", uint32_t second = 0) {
  AptPointModel point;
  point.type = type;
  point.integer1 = first;
  point.integer2 = second;
  point.text = text;
  return point;
}

// Works on its own copy of the point and returns it, so calls nest as At(Number(...), x, y). The
// default flags 0x10 yield an empty point list in the standard part but a list with the position
// in the generic part.
AptPointModel At(AptPointModel point, int32_t x, int32_t y, uint16_t flags = 0x10,
                 std::vector<std::pair<int32_t, int32_t>> extra = {}) {
  point.x = x;
  point.y = y;
  point.flags = flags;
  point.extra = std::move(extra);
  return point;
}

// type, integer1, integer2, text, x, y, side, index, points
struct Read {
  // A plain value copy of one record, so that expectations can be written as brace lists and
  // compared after the holder is gone. The order of the fields is the order of those lists.
  uint32_t type, integer1, integer2;
  std::string text;
  int32_t x, y;
  uint32_t side, index;
  std::vector<std::pair<int32_t, int32_t>> points;
  // Ties all nine fields on both sides. A field added to the struct must be added to both ties
  // too, or differences in it would go unnoticed.
  bool operator==(const Read& o) const {
    return std::tie(type, integer1, integer2, text, x, y, side, index, points) ==
           std::tie(o.type, o.integer1, o.integer2, o.text, o.x, o.y, o.side, o.index, o.points);
  }
};

// Lets a failed comparison of record vectors print readable values; gtest would otherwise show the
// raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Read& r) {
  out << "{" << r.type << " " << r.integer1 << " " << r.integer2 << " '" << r.text << "' (" << r.x << "," << r.y
      << ") side " << r.side << " #" << r.index << " points";
  for (const auto& p : r.points) out << " (" << p.first << "," << p.second << ")";
  return out << "}";
}

// Copies a holder's records into plain values. Both lists run from First() until Zero(), the end
// node, which carries no record. Outer elements are pointers to records, while the points inside
// are held by value.
std::vector<Read> Records(const apt::APTHolder& holder) {
  std::vector<Read> out;
  for (auto* node = holder.First(); node != holder.Zero(); node = node->next) {
    const apt::APTStruct& r = *node->element;
    // A null text becomes "" here, since a std::string must not be built from a null pointer.
    Read read{r.type, r.integer1, r.integer2, r.string.GetText() != nullptr ? r.string.GetText() : "",
              r.position.x, r.position.y, r.side, r.index, {}};
    for (auto* p = r.points.First(); p != r.points.Zero(); p = p->next) {
      read.points.emplace_back(p->element.x, p->element.y);
    }
    out.push_back(read);
  }
  return out;
}

// Shared steps for all product tests. Iterator tests call OpenMap, OpenApt, ConstructIterator and
// then Walk, in that order, because the iterator is built on both the product and the strand
// reader. Generic point tests need only OpenApt. Whatever these steps open stays in the members
// until TearDown, or until a test releases it itself.
class AptProductTest : public testing::RoadMapFixture {
 protected:
  // The road map: leaf 2 with `strands` (street ids per strand) and the
  // edges' strand indices.
  bool OpenMap(const std::vector<std::vector<uint32_t>>& strands, const std::vector<uint32_t>& edges) {
    formats::StrandsWriter writer;
    formats::StrandLeafModel leaf;
    leaf.area_lists = {{{5, 3}}};
    for (const auto& ids : strands) {
      formats::StrandModel strand;
      uint32_t previous = 0;
      for (uint32_t id : ids) {
        // Ids are stored as differences to the id before, starting from 0: {7, 9} becomes 7, 2 and
        // {0, 7} becomes 0, 7. They must be given in ascending order, since the unsigned
        // subtraction would wrap otherwise.
        strand.street_deltas.push_back(id - previous);
        previous = id;
      }
      leaf.strands.push_back(strand);
    }
    leaf.edges = edges;
    // The closing index is one past the last strand: with four strands, edges {0, 1, 2, 3} are
    // stored as 0, 1, 2, 3, 4.
    leaf.edges.push_back(static_cast<uint32_t>(strands.size()));  // the end of the leaf
    writer.book_size = 64;
    writer.leaves[2] = leaf;
    formats::RoadMapBuilder builder("roads");
    writer.Apply(&builder);
    // The class name is needed because this method hides the base fixture's method of the same
    // name.
    map_ = RoadMapFixture::OpenMap(builder);
    if (map_ == nullptr) return false;
    loi_ = std::make_unique<SearchLoiFiles>();
    strands_ = std::make_unique<StrandEdgeReader>();
    // The strand reader is given loi_, so loi_ has to be constructed first; the && keeps that
    // order and stops at the first failure.
    return loi_->Construct(map_) == kErrNone && strands_->Construct(map_, loi_.get()) == kErrNone;
  }
  // Builds the product, writes it and keeps the opened file in apt_. Returns null if the build
  // fails or the file is of another type. An earlier apt_ is simply overwritten, so a test that
  // opens several products releases the old one and sets the pointer to null in between.
  apt::File* OpenApt(const AptProductBuilder& builder) {
    ErrorType built = kErrGeneral;
    const formats::ProductBuilder product = builder.Product("points", "roads", &built);
    EXPECT_EQ(kErrNone, built);
    if (built != kErrNone) return nullptr;
    products::File* file = CreateOk(Write(product), 2);
    apt_ = dynamic_cast<apt::File*>(file);
    EXPECT_NE(nullptr, apt_);
    return apt_;
  }
  // Needs apt_ and strands_ to be set. The iterator receives both as plain pointers, so it has to
  // be dropped before either of them goes.
  ErrorType ConstructIterator() {
    iterator_ = std::make_unique<apt::Iterator>();
    return iterator_->Construct(apt_, strands_.get());
  }
  // Every edge of leaf 2 for `street`: the records per edge.
  std::vector<std::vector<Read>> Walk(uint32_t street, ErrorType* end, units::Point2D origin = {0, 0}) {
    // Prepare and Begin put the iterator back at the first edge, so one iterator can be walked
    // repeatedly, for a different street each time. Each step fills a fresh holder. The loop ends
    // at the first result other than kErrNone and hands it out through end: kErrNotFound after the
    // last edge, another code for a damaged record.
    std::vector<std::vector<Read>> edges;
    EXPECT_EQ(kErrNone, iterator_->Prepare(2));
    EXPECT_EQ(kErrNone, iterator_->Begin());
    for (;;) {
      apt::StreetAPTEdgeId holder;
      EXPECT_EQ(kErrNone, holder.Construct());
      *end = iterator_->Next(street, origin, &holder);
      // Leaves before the push, so an edge that failed adds no entry and the size of the result is
      // the number of edges read.
      if (*end != kErrNone) break;
      edges.push_back(Records(holder));
    }
    return edges;
  }
  // Takes things down against the order of building: the iterator uses the strand reader, which
  // uses loi_, and all of them rest on the files released last. Both file pointers are checked
  // because some tests open only one file or none.
  void TearDown() override {
    iterator_.reset();
    strands_.reset();
    loi_.reset();
    if (apt_ != nullptr) apt_->Release();
    if (map_ != nullptr) map_->Release();
    testing::RoadMapFixture::TearDown();
  }

  // Plain pointers whose reference is given back with Release(), unlike the readers below, which
  // are owned and deleted by their unique_ptr.
  MapFile* map_ = nullptr;
  apt::File* apt_ = nullptr;
  std::unique_ptr<SearchLoiFiles> loi_;
  std::unique_ptr<StrandEdgeReader> strands_;
  std::unique_ptr<apt::Iterator> iterator_;
};

TEST_F(AptProductTest, PartsAreFoundIndependently) {
  AptProductBuilder both;
  both.standard = both.generic = true;
  AptProductBuilder standard;
  standard.standard = true;
  AptProductBuilder generic;
  generic.generic = true;
  AptProductBuilder neither;
  // The rows refer to the builders by reference, so the builders have to be declared before the
  // table and outlive it.
  const struct {
    const char* name;
    const AptProductBuilder& builder;
    bool standard, generic;
  } cases[] = {{"both", both, true, true},
               {"standard", standard, true, false},
               {"generic", generic, false, true},
               {"neither", neither, false, false}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    ErrorType built = kErrGeneral;
    const formats::ProductBuilder product = row.builder.Product(row.name, "", &built);
    ASSERT_EQ(kErrNone, built);
    apt::File* file = dynamic_cast<apt::File*>(CreateOk(Write(product)));
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(row.standard, file->HasStandardPart());
    EXPECT_EQ(row.generic, file->HasGenericPart());
    // Runs through the section ids of both parts in one go. The choice inside relies on the
    // standard ids lying below the generic ones, so an id up to the last standard one is expected
    // to follow row.standard.
    for (int32_t id = apt::File::kStandardSections.first; id <= apt::File::kGenericSections.last; ++id) {
      const bool present = id <= apt::File::kStandardSections.last ? row.standard : row.generic;
      io::IStreamInterface* stream = nullptr;
      EXPECT_EQ(present ? kErrNone : kErrNotFound, file->StreamFactory(&stream, id)) << id;
      // The caller owns the stream. When the section is missing the pointer is still null, and
      // deleting null does nothing.
      delete stream;
    }
    file->Release();
  }
}

// Both parts are switched on and one entry is left out per round. The whole file is refused even
// though the other part is complete, whereas a part with no entries at all, as in the test before,
// merely counts as absent.
TEST_F(AptProductTest, APartWithAMissingEntryDoesNotOpen) {
  for (const char* missing : {"codebook/apt.sicb", "aptstandard.loi", "codebook/aptgeneric.lccb",
                              "aptgenericfeatures"}) {
    SCOPED_TRACE(missing);
    AptProductBuilder builder;
    builder.standard = builder.generic = true;
    builder.omitted.insert(missing);
    ErrorType built = kErrGeneral;
    const formats::ProductBuilder product = builder.Product("broken", "", &built);
    ASSERT_EQ(kErrNone, built);
    EXPECT_EQ(kErrNotFound, CreateFails(Write(product), Out::kNull));
  }
}

TEST_F(AptProductTest, SearchTimestamp) {
  // The text is read as a decimal number, so leading zeros do not matter: "0012" is 12, where an
  // octal reading would give 10. A trailing letter refuses the whole product, and a product
  // without the property opens with timestamp 0.
  const struct {
    const char* value;
    ErrorType code;
    uint32_t timestamp;
  } cases[] = {{"0012", kErrNone, 12}, {"12a", kErrProductInvalid, 0}, {nullptr, kErrNone, 0}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.value != nullptr ? row.value : "absent");
    AptProductBuilder builder;
    builder.generic = true;
    ErrorType built = kErrGeneral;
    formats::ProductBuilder product = builder.Product("stamped", "", &built);
    ASSERT_EQ(kErrNone, built);
    if (row.value != nullptr) product.SetProperty("search_timestamp", row.value);
    if (row.code != kErrNone) {
      EXPECT_EQ(row.code, CreateFails(Write(product), Out::kNull));
      continue;
    }
    apt::File* file = dynamic_cast<apt::File*>(CreateOk(Write(product)));
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(row.timestamp, file->GetSearchTimestamp());
    file->Release();
  }
}

// Leaf 2 (edges in strand order 0, 1, 2, 3): strand 0 carries streets 7 and 9, strand 1 street 7, strand 2
// none, strand 3 streets 0 and 7.
class AptIteratorTest : public AptProductTest {
 protected:
  // Reads edges_ at the time of the call. A test that wants other edges must change the member and
  // then run TearDown and SetUp again.
  void SetUp() override {
    AptProductTest::SetUp();
    ASSERT_TRUE(OpenMap({{7, 9}, {7}, {}, {0, 7}}, edges_));
  }
  // A standard product with records on leaf 2, one model per edge in the order of edges_. Entries
  // of an edge pair up with the street ids of its strand, so on edge 0 the first entry belongs to
  // street 7 and the second to street 9.
  AptProductBuilder Standard(const std::vector<AptEdgeModel>& edges) {
    AptProductBuilder builder;
    builder.standard = true;
    builder.leaves[2].edges = edges;
    // Only street 7 is flagged, yet the walk for street 9 in the next test still delivers its
    // points: this list feeds StreetIdHaveApts, not Next.
    builder.streets_with_points = {7};
    return builder;
  }
  // Strand index per edge; the default uses each of the four strands once.
  std::vector<uint32_t> edges_ = {0, 1, 2, 3};
};

TEST_F(AptIteratorTest, GroupsCountsAndRunningNumbers) {
  // A mix of types with and without a number or text of their own, so that the values a record
  // takes over from the one before become visible.
  AptEntryModel seven;
  seven.points = {At(Number(1, 12), 5, 6), At(Number(1, 14), 7, 8), At(Number(2, 0, "12b"), 9, 10),
                  At(Number(1, 20), 11, 12)};
  AptEntryModel nine;
  nine.points = {At(Number(13, 4, "", 6), 1, 1), At(Number(13, 8, "", 10), 2, 2), At(Number(3, 5, "b"), 3, 3)};
  AptEntryModel none;
  AptEntryModel again;
  again.points = {At(Number(5, 1, "bis"), -4, -5)};
  AptEdgeModel empty_ids;
  empty_ids.has_street_ids = false;
  AptEdgeModel last;
  // With the first id left without an entry, the single entry here has to be matched to the second
  // id, street 7.
  last.entries = {again};  // street 0 has no entry
  ASSERT_NE(nullptr, OpenApt(Standard({{true, {seven, nine}}, {true, {none}}, empty_ids, last})));
  ASSERT_EQ(kErrNone, ConstructIterator());

  ErrorType end = kErrNone;
  // The origin is added to each stored position: (5, 6) becomes (105, 206), and the negative
  // offset (-4, -5) on the last edge becomes (96, 195).
  const auto edges = Walk(7, &end, {100, 200});
  EXPECT_EQ(kErrNotFound, end);
  ASSERT_EQ(4u, edges.size());
  // A record keeps what its type does not store. The third has no number and still shows 14 from
  // the second; the fourth has no text and still shows "12b". The index counts the records of the
  // edge from 0.
  const std::vector<Read> first = {{1, 12, 0, "", 105, 206, 0, 0, {}},
                                   {1, 14, 0, "", 107, 208, 0, 1, {}},
                                   {2, 14, 0, "12b", 109, 210, 0, 2, {}},
                                   {1, 20, 0, "12b", 111, 212, 0, 3, {}}};
  EXPECT_EQ(first, edges[0]);
  EXPECT_TRUE(edges[1].empty());
  EXPECT_TRUE(edges[2].empty());
  // Nothing is carried over from edge 0: the second number is 0 and the index starts at 0 again.
  EXPECT_EQ((std::vector<Read>{{5, 1, 0, "bis", 96, 195, 0, 0, {}}}), edges[3]);

  // To reach street 9 on edge 0 the iterator has to read past the four points of street 7. The
  // first text is empty although street 7 ended with "12b", so kept values start afresh with each
  // group. Within the group, the third record keeps integer2 10 from the second.
  const auto nines = Walk(9, &end);
  ASSERT_EQ(4u, nines.size());
  EXPECT_EQ((std::vector<Read>{{13, 4, 6, "", 1, 1, 0, 0, {}},
                               {13, 8, 10, "", 2, 2, 0, 1, {}},
                               {3, 5, 10, "b", 3, 3, 0, 2, {}}}),
            nines[0]);
}

// Every point read, delivered or passed over, is traced with the fields of
// its type; a type without a number shows the one its record keeps.
TEST_F(AptIteratorTest, PointsAreTracedWithTheFieldsOfTheirType) {
  AptEntryModel seven;
  seven.points = {At(Number(1, 12), 5, 6), At(Number(2, 0, "12b"), 9, 10)};
  AptEntryModel nine;
  nine.points = {At(Number(13, 4, "", 6), 1, 1), At(Number(3, 5, "b"), 3, 3), At(Number(10, 7, "", 9), 3, 3)};
  AptEntryModel again;
  again.points = {At(Number(5, 1, "bis"), -4, -5)};
  AptEntryModel none;
  AptEdgeModel empty_ids;
  empty_ids.has_street_ids = false;
  AptEdgeModel last;
  last.entries = {again};
  ASSERT_NE(nullptr, OpenApt(Standard({{true, {seven, nine}}, {true, {none}}, empty_ids, last})));
  ASSERT_EQ(kErrNone, ConstructIterator());
  // Tracing has to be switched on before the walk, and it is switched off straight after so that
  // later tests do not trace these tokens.
  debug::DebugTrace::GetInstance()->RegisterTokens("APTStandard");
  platform::android::LogCapture capture;
  ErrorType end = kErrNone;
  Walk(7, &end);
  debug::DebugTrace::GetInstance()->UnregisterTokens("APTStandard");
  EXPECT_EQ(kErrNotFound, end);
  // The walk asks for street 7, yet street 9 shows up with its three points because they are read
  // on the way. The second edge gives a count of 0, the edge without ids gives no line, and the
  // last edge has no line for street 0, which has no entry.
  const std::vector<std::string> expected = {"street_name_id=7   apt_cnt=2",
                                             "type=1 integer1=12",
                                             "type=2 integer1=12 string=12b",
                                             "street_name_id=9   apt_cnt=3",
                                             "type=13 integer1=4 integer2=6",
                                             "type=3 integer1=5 string=b",
                                             "type=10 integer1=7 integer2=9",
                                             "street_name_id=7   apt_cnt=0",
                                             "street_name_id=7   apt_cnt=1",
                                             "type=5 integer1=1 string=bis"};
  EXPECT_EQ(expected, capture.TraceMessages("APTStandard"));
}

TEST_F(AptIteratorTest, LongCountsAndSharedGroups) {
  const struct {
    uint32_t points;
  } counts[] = {{259}, {127}, {254}};
  for (const auto& row : counts) {
    SCOPED_TRACE(row.points);
    AptEntryModel many;
    // Numbers run 1, 3, 5 and so on, so the last one tells whether the full count was read: 259
    // points end on number 517 with index 258.
    for (uint32_t i = 0; i < row.points; ++i) many.points.push_back(At(Number(1, 2 * i + 1), 0, 0));
    AptEntryModel nine;
    nine.points = {At(Number(1, 3), 0, 0)};
    // The second edge's street 7 repeats edge 0's first group.
    AptEntryModel shared;
    // The entry holds no points of its own, only the index of a group that was stored earlier.
    shared.shared = true;
    shared.shared_index = 0;
    AptEdgeModel no_ids;
    no_ids.has_street_ids = false;
    ASSERT_NE(nullptr, OpenApt(Standard({{true, {many, nine}}, {true, {shared}}, no_ids, {true, {}}})));
    ASSERT_EQ(kErrNone, ConstructIterator());
    ErrorType end = kErrNone;
    const auto edges = Walk(7, &end, {10, 10});
    ASSERT_EQ(4u, edges.size());
    ASSERT_EQ(row.points, edges[0].size());
    EXPECT_EQ(2 * row.points - 1, edges[0].back().integer1);
    EXPECT_EQ(row.points - 1, edges[0].back().index);
    // Compares whole records, so the repeated group must match in place and running index too:
    // numbering starts at 0 for the second edge as well.
    EXPECT_EQ(edges[0], edges[1]);
    // The iterator goes first because it was built on the file. Setting apt_ to null afterwards
    // keeps TearDown from releasing the file a second time.
    iterator_.reset();
    apt_->Release();
    apt_ = nullptr;
  }
}

TEST_F(AptIteratorTest, NinthEdgeWithStreetsReadsASecondMaskByte) {
  // Ten edges on strand 1, with one on strand 2 slipped in at index 3, make eleven. Street ids are
  // found on edges 0 to 2 and 4 to 8, which is eight edges, so edge 9 is the ninth and edge 10 the
  // tenth.
  edges_.assign(10, 1);
  edges_.insert(edges_.begin() + 3, 2);  // no ids: uses no mask bit
  // SetUp has already built the map with the default edges. The pair takes it down and builds it
  // again from the changed member; no product is open yet at this point.
  TearDown();
  SetUp();
  std::vector<AptEdgeModel> edges(11);
  edges[3].has_street_ids = false;
  AptEntryModel point;
  point.points = {At(Number(1, 9), 0, 0)};
  edges[9].entries = {point};  // the ninth edge with street ids
  edges[10].entries = {point};
  ASSERT_NE(nullptr, OpenApt(Standard(edges)));
  ASSERT_EQ(kErrNone, ConstructIterator());
  ErrorType end = kErrNone;
  const auto read = Walk(7, &end);
  ASSERT_EQ(11u, read.size());
  // Edges 0 to 8 have no entries and must come back empty. If the edge without ids used up a mask
  // bit, the points would turn up on the wrong edge.
  for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(i >= 9 ? 1u : 0u, read[i].size()) << i;
}

TEST_F(AptIteratorTest, PointFlagsOfTheStandardPart) {
  const std::vector<std::pair<int32_t, int32_t>> extra = {{3, 4}, {5, 6}};
  const struct {
    uint16_t flags;
    std::vector<std::pair<int32_t, int32_t>> points;
    uint32_t side;
  } cases[] = {
      {0x01, {{1, 2}}, 0},                  // the position only
      {0x00, {{3, 4}}, 0},                  // exactly one extra point
      {0x09, {{1, 2}, {3, 4}, {5, 6}}, 0},  // position, then continued extras
      {0x10, {}, 0},                        // no points
      {0x11, {}, 0},
      {0x06, {{3, 4}}, 3},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.flags);
    AptEntryModel entry;
    // The second point is there to check the stream position: its number 3 reads correctly only if
    // the first point used up exactly the bits its flags call for. The empty entry after it stands
    // for street 9, the second id on the strand.
    entry.points = {At(Number(1, 1), 1, 2, row.flags, extra), At(Number(1, 3), 7, 7, 0x11)};
    ASSERT_NE(nullptr, OpenApt(Standard({{true, {entry, {}}}, {}, {}, {}})));
    ASSERT_EQ(kErrNone, ConstructIterator());
    ErrorType end = kErrNone;
    const auto read = Walk(7, &end);
    ASSERT_FALSE(read.empty());
    ASSERT_EQ(2u, read[0].size());
    EXPECT_EQ(row.points, read[0][0].points);
    EXPECT_EQ(row.side, read[0][0].side);
    // The next point is read from where the flags left the stream.
    EXPECT_EQ(3u, read[0][1].integer1);
    iterator_.reset();
    apt_->Release();
    apt_ = nullptr;
  }
}

TEST_F(AptIteratorTest, TextsUpTo511Bytes) {
  // 511 bytes is the longest text a record may carry; one byte more makes Next fail with
  // kErrOverflow.
  const struct {
    size_t length;
    ErrorType code;
  } cases[] = {{511, kErrNone}, {512, kErrOverflow}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.length);
    AptEntryModel entry;
    entry.points = {At(Number(2, 0, std::string(row.length, 'a')), 0, 0)};
    ASSERT_NE(nullptr, OpenApt(Standard({{true, {entry, {}}}})));
    ASSERT_EQ(kErrNone, ConstructIterator());
    // Steps the iterator by hand instead of through Walk, because only the first edge is of
    // interest and its return code is checked directly.
    ASSERT_EQ(kErrNone, iterator_->Prepare(2));
    ASSERT_EQ(kErrNone, iterator_->Begin());
    apt::StreetAPTEdgeId holder;
    ASSERT_EQ(kErrNone, holder.Construct());
    EXPECT_EQ(row.code, iterator_->Next(7, {0, 0}, &holder));
    // The holder is looked into on success only; after an error there may be no record at index 0.
    if (row.code == kErrNone) {
      EXPECT_EQ(row.length, Records(holder)[0].text.size());
    }
    iterator_.reset();
    apt_->Release();
    apt_ = nullptr;
  }
}

TEST_F(AptIteratorTest, DamagedRecords) {
  AptEntryModel bad_type;
  bad_type.points = {At(Number(14, 1), 0, 0)};
  AptEntryModel one;
  one.points = {At(Number(1, 1), 0, 0)};
  AptEntryModel past_table;
  past_table.shared = true;
  // Group indices count from 0, so with one group in the table the highest valid index is 0 and
  // index 1 is already outside.
  past_table.shared_index = 1;
  const struct {
    const char* name;
    std::vector<AptEdgeModel> edges;
    std::optional<uint32_t> table;
    ErrorType code;
  } cases[] = {
      {"type 14", {{true, {bad_type}}}, std::nullopt, kErrGeocodingNotFound},
      {"shared index at the table size", {{true, {one, {}}}, {true, {past_table}}}, std::nullopt, kErrBadStream},
      {"ordinal at the table size", {{true, {one, one}}}, 1u, kErrBadStream},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    AptProductBuilder builder = Standard(row.edges);
    builder.shared_table_size = row.table;
    ASSERT_NE(nullptr, OpenApt(builder));
    ASSERT_EQ(kErrNone, ConstructIterator());
    ErrorType end = kErrNone;
    // The edges read are ignored; only the code that ended the walk counts.
    Walk(7, &end);
    EXPECT_EQ(row.code, end);
    iterator_.reset();
    apt_->Release();
    apt_ = nullptr;
  }
}

TEST_F(AptIteratorTest, LeavesWithoutRecordsAndStreetFlags) {
  AptEntryModel one;
  one.points = {At(Number(1, 1), 0, 0)};
  AptProductBuilder builder = Standard({{true, {one}}});
  // Moves the records to leaf 3 while the map's edges stay on leaf 2. A leaf without a record is
  // no error: Prepare succeeds, and the walk still steps through the four edges of the map, each
  // of them empty, until kErrNotFound.
  builder.leaves.clear();
  builder.leaves[3].edges = {{true, {one}}};
  builder.streets_with_points = {3, 7};
  ASSERT_NE(nullptr, OpenApt(builder));
  ASSERT_EQ(kErrNone, ConstructIterator());
  EXPECT_EQ(kErrInvalidLeafId, iterator_->Prepare(apt::Iterator::kNoLeaf));
  ErrorType end = kErrNone;
  const auto edges = Walk(7, &end);
  EXPECT_FALSE(iterator_->LeafHasRecord());
  EXPECT_EQ(kErrNotFound, end);
  ASSERT_EQ(4u, edges.size());
  for (const auto& edge : edges) EXPECT_TRUE(edge.empty());
  // The answer comes from the street flags and does not depend on the prepared leaf. Streets 0 and
  // 5 are unflagged neighbours, and the query succeeds for them with have set to false.
  for (uint32_t street : {0u, 3u, 5u, 7u}) {
    bool have = false;
    ASSERT_EQ(kErrNone, iterator_->StreetIdHaveApts(street, &have));
    EXPECT_EQ(street == 3 || street == 7, have) << street;
  }
}

TEST_F(AptIteratorTest, WideHeaderFieldsAreRefused) {
  AptProductBuilder builder = Standard({});
  // One bit more than a 32-bit value can hold. The file itself still opens; the width is refused
  // when the iterator is constructed.
  builder.leaf_offset_width = 33;
  builder.leaf_count = 1;
  builder.leaves.clear();
  ASSERT_NE(nullptr, OpenApt(builder));
  EXPECT_EQ(kErrBadStream, ConstructIterator());
}

TEST_F(AptIteratorTest, HoldersCloneIndependentCopies) {
  AptEntryModel entry;
  // Covers the nested data a copy has to duplicate: flags 0x09 give the first record a point list
  // with (1, 1) and (2, 2), and the last record carries a text.
  entry.points = {At(Number(1, 1), 1, 1, 0x09, {{2, 2}}), At(Number(1, 2), 3, 3), At(Number(2, 0, "x"), 4, 4)};
  ASSERT_NE(nullptr, OpenApt(Standard({{true, {entry, {}}}})));
  ASSERT_EQ(kErrNone, ConstructIterator());
  ASSERT_EQ(kErrNone, iterator_->Prepare(2));
  ASSERT_EQ(kErrNone, iterator_->Begin());
  auto source = std::make_unique<apt::StreetAPTEdgeId>();
  ASSERT_EQ(kErrNone, source->Construct());
  ASSERT_EQ(kErrNone, iterator_->Next(7, {0, 0}, source.get()));
  // An id above 32 bits, so a copy cut to 32 bits would show up as 3.
  source->id = 0x200000003ull;
  const std::vector<Read> expected = Records(*source);
  apt::StreetAPTEdgeId copy;
  ASSERT_EQ(kErrNone, copy.Construct());
  ASSERT_EQ(kErrNone, source->Clone(&copy));
  apt::APTForStreetNameId street;
  ASSERT_EQ(kErrNone, street.Construct());
  ASSERT_EQ(kErrNone, street.PushBack(*source));
  // The source is destroyed before anything is compared. Records that the clone or the pushed
  // element merely shared with it would be gone by now.
  source.reset();
  EXPECT_EQ(0x200000003ull, copy.id);
  EXPECT_EQ(expected, Records(copy));
  ASSERT_EQ(1u, street.Count());
  EXPECT_EQ(expected, Records(*street.First()->element));
}

// Tests of the generic part. No road map is opened here: the point reader is constructed from the
// product file alone.
class AptGenericReaderTest : public AptProductTest {
 protected:
  // Returns kErrGeneral when the product does not open, so other codes come from the reader
  // itself. The reader is kept in the member because it works on apt_.
  ErrorType Construct(const AptProductBuilder& builder) {
    if (OpenApt(builder) == nullptr) return kErrGeneral;
    reader_ = std::make_unique<AptGenericPointReader>();
    return reader_->Construct(apt_);
  }
  // Returns copies of the records, so the holder can end with the call. The code goes out
  // separately because an empty result may also be a success, as for a feature without points.
  std::vector<Read> Points(uint32_t id, ErrorType* code) {
    apt::GenericAPTId holder;
    EXPECT_EQ(kErrNone, holder.Construct());
    *code = reader_->GetAPTs(id, &holder);
    return Records(holder);
  }
  void TearDown() override {
    // Dropped before the base class releases the file that the reader was constructed from.
    reader_.reset();
    AptProductTest::TearDown();
  }
  // The sound product from which the damaged ones below are derived by changing one thing at a
  // time. Feature ids count from 1, so country is 1 and street, whose parent_id is 1, is 2. Format
  // ids count from 0, and format 1 is deliberately empty.
  static AptProductBuilder Generic() {
    AptProductBuilder builder;
    builder.generic = true;
    builder.origin_x = 1000;
    builder.origin_y = -1000;
    builder.formats = {{{1, "Country"}, {3, "Street"}, {4, ""}}, {}};
    AptFeatureModel country;
    country.level = 1;
    country.name_source = 1;
    country.name_id = 77;
    country.x = 900;
    country.y = -950;
    AptFeatureModel street;
    street.lowest_id = 1;
    street.parent_id = 1;
    street.level = 3;
    street.format_id = 1;
    street.name_source = 2;
    street.name_id = 12;
    street.x = 100;
    street.y = 200;
    // One point for each form of flags. Two of them mean something else than in the standard part:
    // here 0x10 delivers the position and 0x01 nothing, there it is the other way round.
    street.points = {At(Number(1, 93), 103, 204, 0x10), At(Number(1, 95), 104, 202, 0x09, {{110, 210}, {111, 211}}),
                     At(Number(3, 4, "bis"), 104, 203, 0x01), At(Number(13, 4, "", 6), 90, 190, 0x04, {{91, 191}})};
    builder.features = {country, street};
    return builder;
  }
  std::unique_ptr<AptGenericPointReader> reader_;
};

TEST_F(AptGenericReaderTest, FeaturesAndTheirPoints) {
  ASSERT_EQ(kErrNone, Construct(Generic()));
  // Two features were added, but the builder also stores a closing one, which counts. Ids 1 to 3
  // are therefore valid, and 0 and 4 lie just outside.
  EXPECT_EQ(3u, reader_->GetFeatureCount());
  FeatureAddressEntry entry;
  ASSERT_EQ(kErrNone, reader_->GetFeatureAddressEntry(2, &entry));
  EXPECT_EQ(std::make_tuple(1u, 1u, 3u, 1u, 2u, 12u, true, 100, 200),
            std::make_tuple(entry.lowest_id, entry.parent_id, entry.level, entry.format_id, entry.name_source,
                            entry.name_id, entry.has_points, entry.x, entry.y));
  ASSERT_EQ(kErrNone, reader_->GetFeatureAddressEntry(1, &entry));
  EXPECT_FALSE(entry.has_points);
  EXPECT_EQ(std::make_pair(900, -950), std::make_pair(entry.x, entry.y));
  for (uint32_t id : {0u, 4u}) EXPECT_EQ(kErrNotFound, reader_->GetFeatureAddressEntry(id, &entry)) << id;

  ErrorType code = kErrGeneral;
  // Coordinates come back as they were given to the builder, with no origin to add. The last
  // record has no text of its own and keeps "bis" from the third; its flags 0x04 give side 2.
  const std::vector<Read> expected = {
      {1, 93, 0, "", 103, 204, 0, 0, {{103, 204}}},             // 0x10: the position only
      {1, 95, 0, "", 104, 202, 0, 1, {{104, 202}, {110, 210}, {111, 211}}},
      {3, 4, 0, "bis", 104, 203, 0, 2, {}},                      // 0x01: no points
      {13, 4, 6, "bis", 90, 190, 2, 3, {{91, 191}}},
  };
  EXPECT_EQ(expected, Points(2, &code));
  EXPECT_EQ(kErrNone, code);
  EXPECT_TRUE(Points(1, &code).empty());
  EXPECT_EQ(kErrNone, code);
}

TEST_F(AptGenericReaderTest, Locations) {
  ASSERT_EQ(kErrNone, Construct(Generic()));
  // The access place is the first point of a record's list, so point 3 gives (91, 191) beside its
  // position (90, 190). Point 2 has no list and its position serves for both. Feature 1 has no
  // points at all: its own position is returned and the access place is left alone.
  const struct {
    uint32_t id, index;
    units::Point2D position, access;
  } cases[] = {
      {2, 0, {103, 204}, {103, 204}}, {2, 1, {104, 202}, {104, 202}}, {2, 2, {104, 203}, {104, 203}},
      {2, 3, {90, 190}, {91, 191}},   {1, 0, {900, -950}, {-1, -1}},  {2, 4, {-1, -1}, {-1, -1}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(::testing::Message() << row.id << "/" << row.index);
    // Values that no row delivers, to show what was not written. Index 4 is past the last point of
    // feature 2: the call still returns kErrNone, but both outputs keep -1.
    units::Point2D position{-1, -1};
    units::Point2D access{-1, -1};
    ASSERT_EQ(kErrNone, reader_->GetAPTLocation(row.id, row.index, &position, &access));
    EXPECT_EQ(std::make_pair(row.position.x, row.position.y), std::make_pair(position.x, position.y));
    EXPECT_EQ(std::make_pair(row.access.x, row.access.y), std::make_pair(access.x, access.y));
  }
}

TEST_F(AptGenericReaderTest, AddressFormats) {
  ASSERT_EQ(kErrNone, Construct(Generic()));
  EXPECT_EQ(2u, reader_->GetFormatCount());
  AptAddressFormatEntryList list;
  ASSERT_EQ(kErrNone, reader_->GetAddressFormat(0, &list));
  std::vector<std::tuple<uint32_t, std::string, bool>> read;
  for (auto* node = list.First(); node != list.Zero(); node = node->next) {
    read.emplace_back(node->element->tag, node->element->text.GetText(), node->element->follows);
  }
  // The flag is false for the first line of the format and true for those after it, including the
  // one with an empty text.
  EXPECT_EQ((std::vector<std::tuple<uint32_t, std::string, bool>>{
                {1, "Country", false}, {3, "Street", true}, {4, "", true}}),
            read);
  // The list still holds three lines from format 0. A count of 0 shows that each call replaces the
  // content, and the id past the last format likewise leaves the list empty.
  ASSERT_EQ(kErrNone, reader_->GetAddressFormat(1, &list));
  EXPECT_EQ(0u, list.Count());
  EXPECT_EQ(kErrNotFound, reader_->GetAddressFormat(2, &list));
  EXPECT_EQ(0u, list.Count());
}

TEST_F(AptGenericReaderTest, HighestFeatureEndsAtTheSectionEnd) {
  AptProductBuilder builder = Generic();
  // Without the closing feature, no later entry marks where the points of feature 2 stop, so the
  // reader has to stop at the end of the section. The count drops to 2.
  builder.closing_feature = false;
  ASSERT_EQ(kErrNone, Construct(builder));
  EXPECT_EQ(2u, reader_->GetFeatureCount());
  ErrorType code = kErrGeneral;
  // The last byte's padding bits may start a further point: only the four
  // written ones are compared.
  const auto points = Points(2, &code);
  ASSERT_GE(points.size(), 4u);
  EXPECT_EQ(95u, points[1].integer1);
}

TEST_F(AptGenericReaderTest, DamagedHeaders) {
  AptProductBuilder long_text = Generic();
  // A format text may have 255 bytes at most; 256 is refused, and the row with 255 shows that the
  // limit itself is accepted.
  long_text.formats = {{{1, std::string(256, 't')}}};
  AptProductBuilder text_255 = Generic();
  text_255.formats = {{{1, std::string(255, 't')}}};
  AptProductBuilder too_many = Generic();
  // Far above the two formats that are really stored, so lookups by this number would leave the
  // table.
  too_many.stored_largest_format = 1000;
  // A header width the builder cannot write fields in: the width byte of
  // a sound product is changed afterwards (after the two version numbers,
  // the table offset).
  AptProductBuilder wide = Generic();
  std::map<std::string, std::vector<uint8_t>> entries;
  ASSERT_EQ(kErrNone, wide.Entries(&entries));
  std::vector<uint8_t> features = entries.at("aptgenericfeatures");
  // The offset is stored low byte first behind two version bytes. The top byte is widened to 32
  // bits before the shift, since shifting a promoted int by 24 could run into its sign bit.
  const uint32_t table = features[2] | features[3] << 8 | features[4] << 16 | static_cast<uint32_t>(features[5]) << 24;
  ASSERT_LT(table + 5, features.size());
  features[table + 5] = 33;
  // The changed bytes take the place of the section the builder would write; the other entries of
  // the product stay as they were.
  wide.replaced["aptgenericfeatures"] = features;
  // A feature count far past the entries the section holds (the count
  // follows the widths): walks along parent chains, bounded by the count,
  // would run for billions of steps.
  AptProductBuilder counted = Generic();
  // Starts again from the sound bytes, so this product has only the wrong count and not the width
  // of 33 from above.
  features = entries.at("aptgenericfeatures");
  const size_t count_at = table + AptGenericPointReader::kWidthCount;
  ASSERT_LT(count_at + 4, features.size());
  // All four bytes at 0xFF make the count 4294967295.
  for (size_t i = 0; i < 4; ++i) features[count_at + i] = 0xFF;
  counted.replaced["aptgenericfeatures"] = features;
  AptProductBuilder no_formats = Generic();
  no_formats.formats.clear();
  const struct {
    const char* name;
    const AptProductBuilder& builder;
    ErrorType code;
  } cases[] = {{"format text of 256 bytes", long_text, kErrBadStream},
               {"format text of 255 bytes", text_255, kErrNone},
               {"formats past the table", too_many, kErrBadStream},
               {"width 33", wide, kErrBadStream},
               {"feature count past the section", counted, kErrBadStream},
               {"no formats", no_formats, kErrNone}};
  // Each of these files opens; the damage is reported when the reader is constructed. The reader
  // is reset before the file is released, as it was built on it.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.code, Construct(row.builder));
    reader_.reset();
    apt_->Release();
    apt_ = nullptr;
  }
}

// A value wider than its field makes no product at all: before, the
// builder wrote the features section cut short at the failing field.
TEST_F(AptGenericReaderTest, BuilderRefusesValuesWiderThanTheirField) {
  AptProductBuilder level = Generic();
  // 22 needs five bits, while a 4-bit field ends at 15.
  level.features[1].level = 22;  // 4-bit level field
  AptProductBuilder name = Generic();
  // The smallest number that needs 25 bits.
  name.features[0].name_id = 1u << 24;
  AptProductBuilder table_width = Generic();
  table_width.widths[5] = 33;
  AptProductBuilder number = Generic();
  number.generic_groups[4] = {4};
  AptProductBuilder posting = Generic();
  posting.words = {"nova"};
  // Postings are stored as steps: from 2 to 40 is 38, which is more than the narrowed group can
  // take.
  posting.postings[0] = {2, 40};
  posting.posting_groups[1] = {2};
  AptProductBuilder offset = Generic();
  offset.generic = false;
  offset.standard = true;
  AptLeafModel leaf;
  leaf.groups[0] = {4};
  AptEntryModel entry;
  entry.points = {At(Number(1, 3), 100, 0)};
  leaf.edges = {{true, {entry}}};
  offset.leaves[2] = leaf;
  // The same product with x changed from 100 to 7. Since this one builds, the refusal of the other
  // is down to the size of the offset and not to the rest of the leaf.
  AptProductBuilder fitting = offset;
  fitting.leaves[2].edges[0].entries[0].points[0].x = 7;
  const struct {
    const char* name;
    const AptProductBuilder& builder;
    ErrorType code;
  } cases[] = {{"level 22 in 4 bits", level, kErrOverflow},
               {"name id of 25 bits", name, kErrOverflow},
               {"feature field width 33", table_width, kErrOverflow},
               {"number past its groups", number, kErrOverflow},
               {"posting delta past its groups", posting, kErrOverflow},
               {"point offset past its groups", offset, kErrOverflow},
               {"point offset that fits", fitting, kErrNone},
               {"the generic example", Generic(), kErrNone}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    std::map<std::string, std::vector<uint8_t>> entries;
    EXPECT_EQ(row.code, row.builder.Entries(&entries));
    // Checks both directions: a refused build leaves no entries, and a successful one leaves some.
    // The product built from the same model is held to the same rule below.
    EXPECT_EQ(row.code != kErrNone, entries.empty());
    ErrorType built = kErrGeneral;
    const formats::ProductBuilder product = row.builder.Product("points", "roads", &built);
    EXPECT_EQ(row.code, built);
    EXPECT_EQ(row.code != kErrNone, product.EntryNames().empty());
  }
}

// The file opens, because the standard part is complete. The code is therefore the reader's own: a
// file that failed to open would have given kErrGeneral.
TEST_F(AptGenericReaderTest, WithoutTheGenericPart) {
  AptProductBuilder builder;
  builder.standard = true;
  EXPECT_EQ(kErrNotFound, Construct(builder));
}

// Names of generic features: the map's primary language is 1, its
// secondary 2, its own languages those of the map's language list.
class AptGenericNamesTest : public AptProductTest {
 protected:
  // The names reader takes the map as well as the product, since the map's languages decide which
  // name is preferred. One strand and one edge are enough here.
  void SetUp() override {
    AptProductTest::SetUp();
    ASSERT_TRUE(OpenMap({{7}}, {0}));
    map_->SetDefaultLanguageCodes(1, 2);
  }
  ErrorType Construct(const std::vector<std::vector<formats::AptNameEntryModel>>& names) {
    AptProductBuilder builder;
    builder.generic = true;
    // Word ids are positions in this list, so {0, 1} reads as "avinguda carlemany" and {2, 3} as
    // "carrer major".
    builder.words = {"avinguda", "carlemany", "carrer", "major"};
    builder.names = names;
    if (OpenApt(builder) == nullptr) return kErrGeneral;
    // Names are looked up by stored position, not by list number, so the positions are collected
    // from the builder. They are appended, which means Construct is meant to be called once per
    // test.
    for (uint32_t i = 0; i < names.size(); ++i) positions_.push_back(builder.NamePosition(i));
    reader_ = std::make_unique<AptGenericNamesReader>();
    return reader_->Construct(map_, apt_);
  }
  void TearDown() override {
    reader_.reset();
    AptProductTest::TearDown();
  }
  std::vector<uint32_t> positions_;
  std::unique_ptr<AptGenericNamesReader> reader_;
};

TEST_F(AptGenericNamesTest, PrimaryNamePasses) {
  // Language 9 is none of the map's; 0 (UND) neither.
  ASSERT_EQ(kErrNone, Construct({
                          {{9, {0, 1}}},                    // one entry: taken in pass 1
                          {{1, {0, 1}}, {1, {2, 3}}},       // two in the primary: the last
                          {{9, {2}}, {2, {3}}},             // the secondary
                          {{9, {0}}, {0, {2, 3}}},          // none of the map's: the last of all
                      }));
  const struct {
    uint32_t list;
    const char* text;
    uint16_t language;
  } cases[] = {{0, "avinguda carlemany", 9}, {1, "carrer major", 1}, {2, "major", 2}, {3, "carrer major", 0}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.list);
    APTGenericName name;
    // The id is chosen by the caller and passed on into the name; 40 plus the list number keeps
    // the rows apart.
    ASSERT_EQ(kErrNone, reader_->GetPrimaryName(positions_[row.list], 40 + row.list, &name));
    EXPECT_STREQ(row.text, name.text.GetText());
    EXPECT_EQ(row.language, name.language);
    EXPECT_EQ(40 + row.list, name.id);
    EXPECT_EQ(AbstractName::kNoRank, name.rank);
  }
  APTGenericName untouched;
  // kNoName counts as success and leaves the record as it was, so the language still says that
  // there is no name.
  EXPECT_EQ(kErrNone, reader_->GetPrimaryName(AptGenericNamesReader::kNoName, 1, &untouched));
  EXPECT_EQ(AbstractName::kNoLanguage, untouched.language);
}

TEST_F(AptGenericNamesTest, AllNamesAndSearchWords) {
  ASSERT_EQ(kErrNone, Construct({{{9, {0, 1}}, {2, {2, 3}}}}));
  AptGenericNamesReader::NameList names;
  ASSERT_EQ(kErrNone, reader_->GetName(positions_[0], 5, &names));
  std::vector<std::pair<std::string, uint16_t>> read;
  for (const APTGenericName& name : names) read.emplace_back(name.text.GetText(), name.language);
  EXPECT_EQ((std::vector<std::pair<std::string, uint16_t>>{{"avinguda carlemany", 9}, {"carrer major", 2}}), read);

  search::WordRangeList words;
  ASSERT_EQ(kErrNone, words.Construct());
  // An empty word list filters nothing: both names come back with rank 0xFF. The count stays at 2
  // although the list already held two names, so each call replaces the content.
  ASSERT_EQ(kErrNone, reader_->GetName(positions_[0], 5, &names, words));
  ASSERT_EQ(2u, names.Count());
  for (const APTGenericName& name : names) EXPECT_EQ(0xFF, name.rank);
  search::WordRange major;
  // Both ends of the range are included, so 3 to 3 means just the word "major". Only the second
  // name contains it, and its rank drops by one to 0xFE for the matched word.
  major.firstWordId = 3;
  major.lastWordId = 3;
  ASSERT_EQ(kErrNone, words.PushBack(major));
  ASSERT_EQ(kErrNone, reader_->GetName(positions_[0], 5, &names, words));
  ASSERT_EQ(1u, names.Count());
  EXPECT_STREQ("carrer major", names.First()->element.text.GetText());
  EXPECT_EQ(0xFE, names.First()->element.rank);
  // Succeeds as well, but empties the list, so the name found before does not linger.
  ASSERT_EQ(kErrNone, reader_->GetName(AptGenericNamesReader::kNoName, 5, &names));
  EXPECT_EQ(0u, names.Count());
}

TEST_F(AptGenericNamesTest, DictionaryOffsets) {
  // No names are needed: the dictionary is filled from the builder's four words, whose ids run
  // from 0 to 3.
  ASSERT_EQ(kErrNone, Construct({}));
  AbstractWordDictionaryReader::String word;
  ASSERT_EQ(kErrNone, reader_->dictionary()->GetWord(1, &word));
  EXPECT_STREQ("carlemany", word.GetText());
  // Starts at 0, so the -1 below shows that a failed lookup of word 5 still writes the offset.
  int32_t offset = 0;
  EXPECT_EQ(kErrNotFound, reader_->dictionary()->SeekOffset(5, &offset));
  EXPECT_EQ(-1, offset);
}

}  // namespace
}  // namespace map
}  // namespace libqeld
