// Point-of-interest product file: its 26 required entries, the header, the
// search timestamp, the search codebooks and leaf queries by group mask,
// against products the test kit writes from the layouts.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "libqeld/map/pois/file.h"
#include "tests/libqeld/map/content/content_fixture.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/poi_product_builder.h"

namespace libqeld {
namespace map {
namespace {

// Opens POI products written by the test kit and checks what the open accepts and what leaf
// queries return. Most tests start from FiveLeaves, whose five leaves carry distinct group masks,
// then change one property or entry, or query the file through LeafIds. A successful open hands
// the test a file that it must release itself, while a failing one is expected to leave a null
// result. The last test shares a single open file between two threads.
class PoiFileTest : public testing::ContentFixture {};

// Large enough to take in all leaves of FiveLeaves, so that in queries with this box the mask
// alone decides.
const math::Aabb2D<int> kEverywhere(-1000000, -1000000, 1000001, 1000001);

// Four leaves in one cell (quarters 0 to 3) with masks of groups 0, 1, 2
// and 0 + 15, and one leaf in a second cell with group 3.
formats::PoiProductBuilder FiveLeaves() {
  // Ids run from 40 to 44 in the order of the calls, and 40 is also passed to Header as the first
  // leaf id. The mask has one bit per group, so 0x8001 puts leaf 43 in both group 0 and group 15.
  formats::PoiProductBuilder pois(1024, 1024, 0, 0, 2, 1);
  pois.Header(40, 0x12345)
      .Leaf(0, 0, "0", 40, 0x0001, {1})
      .Leaf(0, 0, "1", 41, 0x0002, {2})
      .Leaf(0, 0, "2", 42, 0x0004, {3})
      .Leaf(0, 0, "3", 43, 0x8001, {4})
      .Leaf(1, 0, "", 44, 0x0008, {5});
  return pois;
}

// Returns the ids in the order of the leaf set, which the expectations compare as well. The checks
// are EXPECT because a function that returns a value cannot use ASSERT.
std::vector<uint32_t> LeafIds(pois::File* file, const math::Aabb2D<int>& box, uint16_t mask) {
  pois::File::LeafList leaves;
  EXPECT_EQ(kErrNone, leaves.Construct());
  EXPECT_EQ(kErrNone, file->GetLeafSet(box, &leaves, mask));
  std::vector<uint32_t> ids;
  for (auto it = leaves.begin(); it != leaves.end(); ++it) {
    EXPECT_EQ(file, (*it).reader->GetOwner());
    ids.push_back((*it).id);
  }
  leaves.Clear();
  return ids;
}

TEST_F(PoiFileTest, OpenReadsHeaderCodebooksAndTimestamp) {
  const formats::PoiProductBuilder builder = FiveLeaves();
  formats::ProductBuilder product = builder.Product("pois");
  product.SetDependency("roads").SetProperty("search_timestamp", "1700000123");
  pois::File* file = Open<pois::File>(product);
  ASSERT_NE(nullptr, file);
  const pois::FileHeader* header = file->GetHeader();
  ASSERT_NE(nullptr, header);
  EXPECT_EQ(40u, header->firstLeafId);
  EXPECT_EQ(0x12345u, header->secondValue);
  formats::BitOStream out;
  // The cast is there because Serialize is not const. Writing the header back and comparing all
  // its bytes covers the fields that have no expectation of their own.
  ASSERT_EQ(kErrNone, const_cast<pois::FileHeader*>(header)->Serialize(&out));
  EXPECT_EQ(builder.HeaderBytes(), out.Bytes());
  EXPECT_EQ(1700000123u, file->GetSearchTimestamp());
  ASSERT_NE(nullptr, file->GetSearchFile());
  for (int32_t id : pois::File::kSections) EXPECT_NE(BaseMapFile::kNoSection, file->GetSectionOffset(id)) << id;
  file->Release();
}

TEST_F(PoiFileTest, SearchTimestampRules) {
  const struct {
    const char* value;  // null: no property
    ErrorType open;
    uint32_t timestamp;
  } cases[] = {
      {nullptr, kErrNone, 0},
      {"", kErrNone, 0},
      {"4294967295", kErrNone, 4294967295u},
      {"12a", kErrProductInvalid, 0},
      {"4294967296", kErrProductInvalid, 0},
      {" 12", kErrProductInvalid, 0},
  };
  int n = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.value == nullptr ? "(none)" : row.value);
    formats::ProductBuilder product = FiveLeaves().Product("pois");
    if (row.value != nullptr) product.SetProperty("search_timestamp", row.value);
    // The running number gives each case a file name of its own, such as stamp0.epa.
    const std::string path = Write(product, "stamp" + std::to_string(n++) + ".epa");
    if (row.open != kErrNone) {
      EXPECT_EQ(row.open, CreateFails(path, Out::kNull));
      // A failed open gives no file, so there is nothing to query or release.
      continue;
    }
    products::File* created = CreateOk(path);
    pois::File* file = dynamic_cast<pois::File*>(created);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(row.timestamp, file->GetSearchTimestamp());
    file->Release();
  }
}

TEST_F(PoiFileTest, EveryEntryIsRequired) {
  int n = 0;
  // Leaves out one entry at a time from an otherwise complete product, so a kErrNotFound can come
  // from no other gap.
  for (const std::string& name : formats::PoiProductBuilder::EntryNames()) {
    SCOPED_TRACE(name);
    formats::PoiProductBuilder builder = FiveLeaves();
    builder.Omit(name);
    EXPECT_EQ(kErrNotFound, CreateFails(Write(builder.Product("pois"), "gap" + std::to_string(n++) + ".epa"),
                                        Out::kNull));
  }
}

TEST_F(PoiFileTest, ABrokenCodebookFailsTheOpen) {
  // A symbol count above the most a codebook may hold (1024).
  for (const char* name : {"search/codebook/poi_dicionary.chcb", "search/codebook/poi_compressed.pfcb"}) {
    SCOPED_TRACE(name);
    formats::PoiProductBuilder broken_book = FiveLeaves();
    broken_book.Entry(name, {0x01, 0x04, 0x00, 0x00});
    // Any error will do here; what matters is that the open fails as a whole instead of handing
    // out a file with an unusable codebook.
    EXPECT_NE(kErrNone, CreateFails(Write(broken_book.Product("b"), "b.epa"), Out::kNull));
  }
}

TEST_F(PoiFileTest, LeafSetFollowsTheGroupMask) {
  const formats::PoiProductBuilder builder = FiveLeaves();
  pois::File* file = Open<pois::File>(builder.Product("pois"));
  ASSERT_NE(nullptr, file);
  // Inside the lower-left quarter of cell 0, off the edges it shares.
  const formats::QuadtreeBox quarter = builder.Box(0, 0, "0");
  // Shrunk by one unit on every side, since a box that reached the shared edges could also touch
  // the neighbouring quarters and bring in leaves 41 to 43.
  const math::Aabb2D<int> lower_left(quarter.min_x + 1, quarter.min_y + 1, quarter.max_x - 1, quarter.max_y - 1);
  // A leaf is taken when its mask shares at least one bit with the query's: 0x000A is groups 1 and
  // 3, hence leaves 41 and 44. Box and mask must both agree, so the lower-left box with 0x0002
  // gives nothing: leaf 40 lies there but is in group 0, and leaf 41 is in group 1 but lies
  // elsewhere.
  const struct {
    const char* what;
    math::Aabb2D<int> box;
    uint16_t mask;
    std::vector<uint32_t> ids;
  } cases[] = {
      {"mask 0 takes nothing", kEverywhere, 0x0000, {}},
      {"every group", kEverywhere, 0xFFFF, {40, 41, 42, 43, 44}},
      {"group 0", kEverywhere, 0x0001, {40, 43}},
      {"group 15 alone", kEverywhere, 0x8000, {43}},
      {"groups 1 and 3", kEverywhere, 0x000A, {41, 44}},
      {"a group no leaf has", kEverywhere, 0x0100, {}},
      {"box and mask together", lower_left, 0x0003, {40}},
      {"box of a leaf with another group", lower_left, 0x0002, {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.ids, LeafIds(file, row.box, row.mask));
  }
  file->Release();
}

TEST_F(PoiFileTest, LeafQueriesFromTwoThreads) {
  pois::File* file = Open<pois::File>(FiveLeaves().Product("pois"));
  ASSERT_NE(nullptr, file);
  // Each call of LeafIds builds its own list, so the file is all the threads share. Their masks
  // have no leaf in common, so a mix-up between the two queries would show as wrong ids.
  auto query = [file](uint16_t mask, std::vector<uint32_t> expected) {
    for (int i = 0; i < 200; ++i) EXPECT_EQ(expected, LeafIds(file, kEverywhere, mask));
  };
  std::thread first(query, 0x0001, std::vector<uint32_t>{40, 43});
  std::thread second(query, 0x0008, std::vector<uint32_t>{44});
  // Both threads use the raw file pointer, so they must have ended before the release below.
  first.join();
  second.join();
  file->Release();
}

}  // namespace
}  // namespace map
}  // namespace libqeld
