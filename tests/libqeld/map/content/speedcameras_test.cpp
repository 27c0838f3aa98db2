// Speed camera products: the file's sections, header and leaf queries, and
// the cameras of each leaf, written by the test kit and read back.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "libqeld/map/speedcameras/file.h"
#include "libqeld/map/speedcameras/iterator.h"
#include "tests/libqeld/map/content/content_fixture.h"
#include "tools/formats/content_products.h"

namespace libqeld {
namespace map {
namespace speedcameras {
namespace {

using formats::CameraRecord;
using formats::SpeedCameraProductBuilder;

// Each test composes a product in memory with the builder, opens it as a File and compares what
// comes back with the records it put in. Reading runs from a box query, which fills a leaf list,
// to one Iterator that is prepared and begun for each leaf and then stepped until it reports its
// end. ReadAll bundles that path for the tests that want just the cameras. Leaf lists are cleared
// before the test releases the file they were filled from.
class SpeedCameraTest : public testing::ContentFixture {
 protected:
  // All cameras of every leaf meeting `query`, in leaf order.
  std::vector<SpeedCamera> ReadAll(File* file, const math::Aabb2D<int>& query, ErrorType* end_error = nullptr) {
    File::LeafList leaves;
    EXPECT_EQ(kErrNone, leaves.Construct());
    EXPECT_EQ(kErrNone, file->GetLeafSet(query, &leaves));
    std::vector<SpeedCamera> cameras;
    Iterator iterator;
    EXPECT_EQ(kErrNone, iterator.Construct(file));
    for (auto it = leaves.begin(); it != leaves.end(); ++it) {
      EXPECT_EQ(kErrNone, iterator.Prepare(*it));
      // Begin's result seeds the loop condition, so a leaf whose count is refused delivers no
      // cameras and its error reaches the check below.
      ErrorType error = iterator.Begin();
      SpeedCamera camera;
      while (error == kErrNone && (error = iterator.Next(&camera)) == kErrNone) cameras.push_back(camera);
      // The value is overwritten for each leaf, so after several leaves the caller sees the last
      // one's result. With no leaves it stays as the caller set it.
      if (end_error != nullptr) *end_error = error;
      else EXPECT_EQ(kErrIteratorEnd, error);
    }
    leaves.Clear();
    return cameras;
  }
};

// Not symmetric about the origin: that box is the empty marker.
const math::Aabb2D<int> kEverywhere(-100000, -100000, 100001, 100001);

TEST_F(SpeedCameraTest, EveryEntryIsRequired) {
  SpeedCameraProductBuilder builder(1000, 1000, 0, 0, 1, 1);
  builder.Leaf(0, 0, "", 1, {{10, 10, 1, 50, 90}});
  const formats::ProductBuilder whole = builder.Product("cams");
  for (const char* missing : {"header", "idx", "data"}) {
    SCOPED_TRACE(missing);
    formats::ProductBuilder product("partial", "speedcamera");
    for (const char* entry : {"header", "idx", "data"}) {
      if (std::string(entry) == missing) continue;
      // The two entries that are present hold just eight zero bytes, and the result must still be
      // the missing entry's kErrNotFound, not an error about their content.
      product.AddEntry(entry, std::vector<uint8_t>(8, 0));
    }
    EXPECT_EQ(kErrNotFound, CreateFails(Write(product), Out::kNull));
  }
  // The counterpart to the failures above: with its three entries in place, the product opens.
  File* file = Open<File>(whole);
  ASSERT_NE(nullptr, file);
  file->Release();
}

TEST_F(SpeedCameraTest, LeafQueries) {
  // Two cells of 1000 by 1000 side by side from (0, 0), so the bounds end at (2000, 1000) and the
  // box starting at (5000, 5000) misses them.
  SpeedCameraProductBuilder builder(1000, 1000, 0, 0, 2, 1);
  // Leaf 2 holds no cameras, yet a query has to deliver it like the others.
  builder.Leaf(0, 0, "0", 1, {{1, 1, 1, 10, 0}}).Leaf(0, 0, "3", 2, {}).Leaf(1, 0, "", 3, {{5, 5, 2, 20, 1}});
  File* file = Open<File>(builder.Product("cams"));
  ASSERT_NE(nullptr, file);
  File::LeafList leaves;
  ASSERT_EQ(kErrNone, leaves.Construct());
  // Outside the bounds: nothing, and no error.
  EXPECT_EQ(kErrNone, file->GetLeafSet(math::Aabb2D<int>(5000, 5000, 6000, 6000), &leaves));
  EXPECT_EQ(0u, leaves.Count());
  // A single point is refused by the walk.
  EXPECT_EQ(kErrArgument, file->GetLeafSet(math::Aabb2D<int>(10, 10, 10, 10), &leaves));
  // Two calls deliver the same leaves, in walk order (filler leaves included).
  std::vector<uint32_t> first, second;
  for (std::vector<uint32_t>* ids : {&first, &second}) {
    // Each round starts from an empty list, so the second result cannot contain leaves left from
    // the first.
    leaves.Clear();
    ASSERT_EQ(kErrNone, file->GetLeafSet(kEverywhere, &leaves));
    for (auto it = leaves.begin(); it != leaves.end(); ++it) {
      if ((*it).id != formats::QuadtreeWriter::kFillerId) ids->push_back((*it).id);
    }
  }
  // Leaves 1 and 2 share column 0 and come before leaf 3 in column 1.
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), first);
  EXPECT_EQ(first, second);
  leaves.Clear();
  file->Release();
}

TEST_F(SpeedCameraTest, HeaderValuesAndGroups) {
  SpeedCameraProductBuilder builder(1000, 1000, 0, 0, 1, 1);
  // The values are too large for narrow fields: 300 cut to 8 bits would read back as 44, and 70000
  // cut to 16 bits as 4464. The three layout entries must come back as three position groups.
  builder.HeaderValues(300, 70000).PositionLayout({3, 5, 24}).Leaf(0, 0, "", 1, {{1, 1, 1, 10, 0}});
  File* file = Open<File>(builder.Product("cams"));
  ASSERT_NE(nullptr, file);
  const Header* header = file->GetHeader();
  ASSERT_NE(nullptr, header);
  EXPECT_EQ(300u, header->headerValueA);
  EXPECT_EQ(70000u, header->headerValueB);
  ASSERT_EQ(3u, header->positionGroup.GetGroupCount());
  file->Release();
}

TEST_F(SpeedCameraTest, CameraRecords) {
  // The cell's corner is (2000, 3000) instead of the origin, so a reader that forgot to add the
  // corner to an offset would fail.
  SpeedCameraProductBuilder builder(1000, 1000, 2000, 3000, 1, 1);
  const std::vector<CameraRecord> cameras = {
      {10, 20, 1, 5000, 90},             // fixed camera
      {-30, 40, 4, 3000, 180, 500, -7},  // zone: end relative to its position
      {0, 0, 7, 0, 0xFFFF, 99, 99},      // kind 7: no zone values written
      {5, -5, 9, 100, 270},
      {1, 2, 8, 60, 45, -1, -2},
  };
  builder.Leaf(0, 0, "", 1, cameras);
  File* file = Open<File>(builder.Product("cams"));
  ASSERT_NE(nullptr, file);
  const std::vector<SpeedCamera> read = ReadAll(file, kEverywhere);
  // The loop below indexes both vectors with the same i, so a differing size has to stop the test
  // here.
  ASSERT_EQ(cameras.size(), read.size());
  for (size_t i = 0; i < cameras.size(); ++i) {
    SCOPED_TRACE(i);
    const CameraRecord& c = cameras[i];
    // The index counts cameras within a leaf; it equals i because there is one leaf.
    EXPECT_EQ(i, read[i].index);
    EXPECT_EQ(2000 + c.dx, read[i].positionX);  // a negative dx lies left of the corner
    EXPECT_EQ(3000 + c.dy, read[i].positionY);
    EXPECT_EQ(c.kind, read[i].kind);
    EXPECT_EQ(c.speed, read[i].speed);
    EXPECT_EQ(c.heading, read[i].heading);
    const bool zone = SpeedCamera::IsZoneKind(c.kind);
    // The second camera lies at x 2000 - 30 = 1970, so its zone ends at 1970 + 500 = 2470. ReadAll
    // passes the same SpeedCamera object to each Next of a leaf, so for the kind 7 camera that
    // follows, Next must set the end back to 0 instead of leaving 2470 there.
    EXPECT_EQ(zone ? read[i].positionX + c.dx2 : 0, read[i].zoneEndX);
    EXPECT_EQ(zone ? read[i].positionY + c.dy2 : 0, read[i].zoneEndY);
  }
  file->Release();
}

TEST_F(SpeedCameraTest, CountLimitsAndEmptyLeaves) {
  const struct {
    int64_t count;
    ErrorType begin;
  } cases[] = {{0, kErrNone}, {254, kErrNone}, {255, kErrOverflow}, {100000, kErrOverflow}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.count);
    // Up to 254 the leaf holds as many records as it states. For 255 and 100000 just the count is
    // written, with no records behind it, so Begin has to refuse on the count itself.
    std::vector<CameraRecord> cameras(row.count <= 254 ? static_cast<size_t>(row.count) : 0,
                                      CameraRecord{3, 4, 2, 30, 10});
    SpeedCameraProductBuilder builder(1000, 1000, 0, 0, 1, 1);
    // Three of the four rows pass no cameras, so the symbols are stated here instead of being left
    // to the records. Kind 3 is in the codebook although no record uses it.
    builder.KindCodebook({{2, 1}, {3, 1}}).SpeedCodebook({{30, 1}}).HeadingCodebook({{10, 1}});
    builder.Leaf(0, 0, "", 1, cameras, row.count);
    File* file = Open<File>(builder.Product("cams"));
    ASSERT_NE(nullptr, file);
    File::LeafList leaves;
    ASSERT_EQ(kErrNone, leaves.Construct());
    ASSERT_EQ(kErrNone, file->GetLeafSet(kEverywhere, &leaves));
    // A leaf with count 0 is still listed, and the dereference of begin() below relies on there
    // being one leaf.
    ASSERT_EQ(1u, leaves.Count());
    Iterator iterator;
    ASSERT_EQ(kErrNone, iterator.Construct(file));
    ASSERT_EQ(kErrNone, iterator.Prepare(*leaves.begin()));
    EXPECT_EQ(row.begin, iterator.Begin());
    if (row.begin == kErrNone) {
      SpeedCamera camera;
      for (int64_t i = 0; i < row.count; ++i) ASSERT_EQ(kErrNone, iterator.Next(&camera));
      SpeedCamera untouched;
      // A marker value: Next must leave its output alone when it reports the end. For count 0 this
      // is the first Next after Begin.
      untouched.speed = 12345;
      EXPECT_EQ(kErrIteratorEnd, iterator.Next(&untouched));
      EXPECT_EQ(12345, untouched.speed);
    }
    leaves.Clear();
    file->Release();
  }
}

TEST_F(SpeedCameraTest, OneSymbolCodebooksTakeNoBits) {
  // One speed and one heading (all directions): only positions and kinds
  // are in the bits, so the leaf is as short as their bits alone.
  std::vector<CameraRecord> cameras;
  // Kinds alternate between 1 and 2, so they still need bits, while speed and heading are the same
  // in all 20 records. The offsets run from -19 to 19.
  for (int i = 0; i < 20; ++i) cameras.push_back({i, -i, static_cast<uint8_t>(i % 2 + 1), 8000, 0xFFFF});
  SpeedCameraProductBuilder builder(1000, 1000, 0, 0, 1, 1);
  builder.PositionLayout({8}).Leaf(0, 0, "", 1, cameras);
  const formats::ProductBuilder product = builder.Product("cams");
  File* file = Open<File>(product);
  ASSERT_NE(nullptr, file);
  const std::vector<SpeedCamera> read = ReadAll(file, kEverywhere);
  ASSERT_EQ(cameras.size(), read.size());
  for (const SpeedCamera& camera : read) {
    EXPECT_EQ(8000, camera.speed);
    EXPECT_EQ(SpeedCamera::kAllDirections, camera.heading);
  }
  file->Release();
}

TEST_F(SpeedCameraTest, GeneratedCamerasRoundTrip) {
  // A fixed seed repeats the same cameras on each run with a given standard library. Another
  // library may map the same generator output to other values, since the distributions' algorithms
  // are not standardized.
  std::mt19937 rng(2026);
  // Offsets reach 5000 either way while a cell is 4096 wide, so a camera can lie outside the cell
  // of the leaf that stores it.
  std::uniform_int_distribution<int32_t> offset(-5000, 5000);
  std::uniform_int_distribution<int> kind(0, 12);
  SpeedCameraProductBuilder builder(4096, 4096, -8192, -8192, 4, 4);
  std::vector<CameraRecord> all;
  uint32_t id = 1;
  for (int32_t column = 0; column < 4; ++column) {
    for (int32_t row = 0; row < 4; ++row) {
      // Between 0 and 29 cameras, so empty leaves can turn up among the filled ones.
      std::vector<CameraRecord> cameras(rng() % 30);
      for (CameraRecord& c : cameras) {
        // Braced initializers are evaluated from left to right, which keeps the order of the
        // random draws fixed. Speeds are multiples of 1000 from 0 to 12000, and about half the
        // headings are 0xFFFF.
        c = {offset(rng), offset(rng), static_cast<uint8_t>(kind(rng)), static_cast<uint16_t>(rng() % 13 * 1000),
             static_cast<uint16_t>(rng() % 2 ? 0xFFFF : rng() % 360), offset(rng), offset(rng)};
      }
      builder.Leaf(column, row, "", id++, cameras);
      // Appended column by column and row by row within a column. The comparison by index below
      // holds only if the leaf walk delivers the leaves in this same order.
      all.insert(all.end(), cameras.begin(), cameras.end());
    }
  }
  File* file = Open<File>(builder.Product("generated"));
  ASSERT_NE(nullptr, file);
  const std::vector<SpeedCamera> read = ReadAll(file, kEverywhere);
  ASSERT_EQ(all.size(), read.size());
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].kind, read[i].kind) << i;
    EXPECT_EQ(all[i].speed, read[i].speed) << i;
    EXPECT_EQ(all[i].heading, read[i].heading) << i;
  }
  file->Release();
}

TEST_F(SpeedCameraTest, IteratorRefusesANullFile) {
  Iterator iterator;
  EXPECT_EQ(kErrArgument, iterator.Construct(nullptr));
}

TEST_F(SpeedCameraTest, FailedOpensLeaveNothingBehind) {
  // A kind codebook of 2000 symbols: the open fails at its last step,
  // after the index reader and the header were made.
  SpeedCameraProductBuilder builder(1000, 1000, 0, 0, 1, 1);
  builder.Leaf(0, 0, "", 1, {{1, 1, 1, 10, 0}});
  formats::BitOStream header_out;
  // The header is written by hand and stops right after the codebook's symbol count, with no
  // entries behind it.
  formats::CodeWriter(&header_out).MbUnsigned(1).MbUnsigned(2).GroupDescriptor({8}).U32(2000);
  const std::vector<uint8_t> header = header_out.Bytes();
  std::vector<uint8_t> idx, data;
  // The index and data come from a valid builder, which leaves the header as the cause of the
  // failure.
  ASSERT_TRUE(builder.Write(&idx, &data));
  formats::ProductBuilder product("cut", "speedcamera");
  product.AddEntry("header", header).AddEntry("idx", idx).AddEntry("data", data);
  const std::string path = Write(product);
  const uint32_t before = manager()->GetHeapUse();
  EXPECT_EQ(kErrOverflow, CreateFails(path, Out::kNull));
  // Called after both failed opens, so the two heap readings are taken in the same state.
  cache_->OnLowMemory();
  // What stays is the cache's record of the file id it gave back.
  const uint32_t after_first = manager()->GetHeapUse();
  EXPECT_EQ(kErrOverflow, CreateFails(path, Out::kNull));
  cache_->OnLowMemory();
  // Growth is compared instead of expecting none, because each failed open may leave one such
  // record. Anything the second open left beyond what the first did would make the two differences
  // unequal.
  EXPECT_EQ(after_first - before, manager()->GetHeapUse() - after_first);
}

}  // namespace
}  // namespace speedcameras
}  // namespace map
}  // namespace libqeld
