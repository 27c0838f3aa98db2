// The postal codes of strand edges over sections the test kit writes:
// strand tables, per-edge entries with their offsets, leaves without data
// and damaged leaves.
#include "libqeld/map/postalcode_strand_edge_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "libqeld/map/search_arrays.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/formats/postal_strands_writer.h"

namespace libqeld {
namespace map {
namespace {

using formats::PostalLeafModel;
using formats::PostalStrandsWriter;

// Bases 0 and 200; strand 0 {205 side 1, 207}, strand 1 {marker, 9} (per
// edge), strand 2 {300 side 2}; edges 0, 1 (own 42 and 50), none, 2.
PostalLeafModel MainLeaf() {
  PostalLeafModel leaf;
  leaf.bases = {0, 200};
  // A strand entry is an id, a side and an index into the bases, so 205 and 300 both use base 200.
  // The first entry of strand 1 is the marker that sends the reader to the per-edge entries.
  leaf.strands = {{{205, 1, 1}, {207}}, {{0, 3, 0}, {9}}, {{300, 2, 1}}};
  leaf.edge_low = 40;
  leaf.edge_high = 60;
  // Each edge names its strand and then its own entries, whose last two numbers are the offsets:
  // 50 has dx 3 and dy -2. 0xFFFFFFFF stands for no strand. The own ids 42 and 50 lie within the
  // range 40 to 60 set above.
  leaf.edges = {{0, {}}, {1, {{42, 2, -5, 7}, {50, 3, 3, -2}}}, {0xFFFFFFFF, {}}, {2, {}}};
  return leaf;
}

class PostalcodeStrandEdgeReaderTest : public testing::RoadMapFixture {
 protected:
  bool Open(const PostalStrandsWriter& postal) {
    Reset();
    formats::RoadMapBuilder builder("postal");
    postal.Apply(&builder);
    map_ = OpenMap(builder);
    if (map_ == nullptr) return false;
    loi_ = std::make_unique<SearchLoiFiles>();
    reader_ = std::make_unique<PostalcodeStrandEdgeReader>();
    EXPECT_EQ(kErrNone, loi_->Construct(map_));
    return reader_->Construct(map_, loi_.get()) == kErrNone;
  }
  // Runs before each Open as well as at the end, since one test opens several maps in turn. The
  // reader goes before the files it points to, and clearing map_ keeps a second call from
  // releasing the same map twice.
  void Reset() {
    reader_.reset();
    loi_.reset();
    if (map_ != nullptr) map_->Release();
    map_ = nullptr;
  }
  void TearDown() override {
    Reset();
    testing::RoadMapFixture::TearDown();
  }
  static std::vector<uint32_t> Vector(const container::List<uint32_t>& list) {
    std::vector<uint32_t> out;
    for (uint32_t id : list) out.push_back(id);
    return out;
  }

  MapFile* map_ = nullptr;
  std::unique_ptr<SearchLoiFiles> loi_;
  std::unique_ptr<PostalcodeStrandEdgeReader> reader_;
};

TEST_F(PostalcodeStrandEdgeReaderTest, EdgeByEdgeIdsFromStrandsAndOwnEntries) {
  PostalStrandsWriter postal;
  postal.leaves[2] = MainLeaf();
  ASSERT_TRUE(Open(postal));
  ASSERT_EQ(kErrNone, reader_->Prepare(2));
  ASSERT_EQ(kErrNone, reader_->Begin());
  EXPECT_EQ(3u, reader_->GetStrandCount());
  const PostalcodeStrandEdgeReader::IdSideList* list = nullptr;
  ASSERT_EQ(kErrNone, reader_->GetStrandPostalcodeIds(0, &list));
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  for (const PostalcodeIdSide& entry : *list) entries.emplace_back(entry.id, entry.side);
  // 207 was written without a side and is expected with side 1, the same as the entry before it.
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{205, 1}, {207, 1}}), entries);
  // Entries after a marker first entry take both sides.
  ASSERT_EQ(kErrNone, reader_->GetStrandPostalcodeIds(1, &list));
  // The marker itself is not listed, which leaves 9 as the only entry.
  ASSERT_EQ(1u, list->Count());
  EXPECT_EQ(9u, list->First()->element.id);
  EXPECT_EQ(3u, list->First()->element.side);
  ASSERT_EQ(kErrNone, reader_->GetStrandPostalcodeIds(2, &list));
  EXPECT_EQ(2u, list->First()->element.side);
  EXPECT_EQ(kErrNotFound, reader_->GetStrandPostalcodeIds(3, &list));

  container::List<uint32_t> ids;
  ASSERT_EQ(kErrNone, ids.Construct());
  // Edge 1 gives its own ids 42 and 50 first and then 9 from strand 1. The empty third row also
  // shows that Next clears the list, which still held three ids from the edge before.
  const std::vector<std::vector<uint32_t>> expected = {{205, 207}, {42, 50, 9}, {}, {300}};
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(kErrNone, reader_->Next(&ids));
    EXPECT_EQ(expected[i], Vector(ids));
    // The edge without a strand has no strand list.
    EXPECT_EQ(i == 2 ? kErrNotFound : kErrNone, reader_->GetCurrentStrandPostalcodeIds(&list));
  }

  // The id form: found on the edge's own entries with their offsets, or in
  // the strand's table.
  const struct {
    uint32_t id;
    std::vector<std::pair<uint8_t, uint8_t>> per_edge;  // found, on edge
  } cases[] = {{50, {{0, 0}, {1, 1}, {0, 0}, {0, 0}}}, {9, {{0, 0}, {1, 0}, {0, 0}, {0, 0}}},
               {207, {{1, 0}, {0, 0}, {0, 0}, {0, 0}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Begin alone goes back to the first edge, so the leaf needs no second Prepare between the
    // ids.
    ASSERT_EQ(kErrNone, reader_->Begin());
    for (const auto& edge : c.per_edge) {
      // Both start at 9, so an expected 0 has to be written by the call.
      uint8_t found = 9, on_edge = 9;
      ASSERT_EQ(kErrNone, reader_->Next(c.id, &found, &on_edge));
      EXPECT_EQ(edge.first, found);
      EXPECT_EQ(edge.second, on_edge);
      // Offsets belong to an edge's own entry. 50 is the only id here that is found on an edge, so
      // its offsets 3 and -2 can be fixed; a row for 42 would need -5 and 7.
      if (on_edge != 0) {
        EXPECT_EQ(3, reader_->GetDx());
        EXPECT_EQ(-2, reader_->GetDy());
      }
    }
  }
  uint8_t has = 0;
  EXPECT_EQ(kErrNone, reader_->HasPostalcodeId(205, &has));
  EXPECT_EQ(1, has);
  // 206 is in no strand table and lies outside 40 to 60, so it can be ruled out for the whole
  // leaf.
  EXPECT_EQ(kErrNone, reader_->HasPostalcodeId(206, &has));
  EXPECT_EQ(0, has);
  // Inside the per-edge range, though no edge carries it.
  EXPECT_EQ(kErrNone, reader_->HasPostalcodeId(55, &has));
  // A 1 therefore means only that the id may occur. To be sure, a caller has to go through the
  // edges.
  EXPECT_EQ(1, has);
}

TEST_F(PostalcodeStrandEdgeReaderTest, LeavesWithoutDataAndEdgesWithoutStrands) {
  PostalStrandsWriter postal;
  postal.leaves[2] = MainLeaf();
  ASSERT_TRUE(Open(postal));
  // A leaf without data is prepared like any other. It has no strands, and both forms of Next
  // succeed with nothing found instead of reporting an end.
  ASSERT_EQ(kErrNone, reader_->Prepare(7));
  ASSERT_EQ(kErrNone, reader_->Begin());
  EXPECT_EQ(0u, reader_->GetStrandCount());
  uint8_t found = 9, on_edge = 9;
  EXPECT_EQ(kErrNone, reader_->Next(205, &found, &on_edge));
  EXPECT_EQ(0, found);
  EXPECT_EQ(0, on_edge);
  EXPECT_EQ(kErrNone, reader_->Next());
  // A leaf id far above the table is an error, unlike leaf 7 above, which is merely empty.
  EXPECT_EQ(kErrInvalidLeafId, reader_->Prepare(0x3FFFFF));
}

TEST_F(PostalcodeStrandEdgeReaderTest, DamagedLeaves) {
  // Each row spoils one value of a good leaf. The leaf has two bases, so index 2 is the first
  // beyond those read and gives a bad stream, while index 4, the header's largest, gives not
  // found. Strand index 3 is the first beyond the three strands.
  const struct {
    const char* what;
    void (*damage)(PostalLeafModel*);
    bool at_begin;
    ErrorType error;
  } cases[] = {
      {"base count above the header's largest", [](PostalLeafModel* leaf) { leaf->stored_base_count = 5; }, true,
       kErrBadStream},
      {"base index at the values read", [](PostalLeafModel* leaf) { leaf->strands[0][0].base_index = 2; }, true,
       kErrBadStream},
      {"base index at the header's largest", [](PostalLeafModel* leaf) { leaf->strands[0][0].base_index = 4; },
       true, kErrNotFound},
      {"strand index at the strand count", [](PostalLeafModel* leaf) { leaf->edges[0].strand = 3; }, false,
       kErrBadStream},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PostalStrandsWriter postal;
    PostalLeafModel leaf = MainLeaf();
    c.damage(&leaf);
    postal.leaves[2] = leaf;
    ASSERT_TRUE(Open(postal));
    ASSERT_EQ(kErrNone, reader_->Prepare(2));
    // Bases and strand tables are read by Begin, so damage there shows at once. The strand index
    // belongs to an edge and is met only when Next reaches that edge.
    if (c.at_begin) {
      EXPECT_EQ(c.error, reader_->Begin());
    } else {
      ASSERT_EQ(kErrNone, reader_->Begin());
      EXPECT_EQ(c.error, reader_->Next());
    }
  }
}

}  // namespace
}  // namespace map
}  // namespace libqeld
