// Buildings and landmarks of a leaf, decoded from products the test kit
// writes: rings and heights, boxes, fixed-point models, index sums and
// blobs, and the capacities and counts that stop a record.
#include <gtest/gtest.h>

#include <vector>

#include "libqeld/map/buildings/iterator.h"
#include "libqeld/map/landmarks/iterator.h"
#include "tests/libqeld/map/content/content_fixture.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"
#include "tools/formats/content_products.h"

namespace libqeld {
namespace map {
namespace {

// Leaves queries a file and hands the list to the test, which gives it back through Drop before
// releasing the file. The landmark tests use the free function LandmarkLeaves instead.
class BuildingsLandmarksTest : public testing::ContentFixture {
 protected:
  template <class File>
  typename File::LeafList* Leaves(File* file) {
    // The list is on the heap and belongs to the caller. EXPECT is used because googletest's
    // ASSERT macros need a function returning void.
    leaves_ = new typename File::LeafList();
    EXPECT_EQ(kErrNone, leaves_->Construct());
    EXPECT_EQ(kErrNone, file->GetLeafSet(math::Aabb2D<int>(1, 1, 5000, 5000), leaves_));
    return leaves_;
  }
  template <class List>
  void Drop(List* list) {
    // The elements are let go before the list itself, and the tests do both while the file is
    // still open.
    list->Clear();
    delete list;
  }
  buildings::File::LeafList* leaves_ = nullptr;
};

TEST_F(BuildingsLandmarksTest, BuildingRingsAndIndices) {
  formats::BuildingsProductBuilder builder(1024, 1024, 0, 0, 1, 1);
  formats::BuildingRecord square;
  square.height = 30;
  // The first delta counts from the leaf's corner and the later ones from the point before: (10,
  // 20), then (15, 20), (15, 25) and (10, 25). The ring is not closed by repeating its first
  // point.
  square.outline_deltas = {{10, 20}, {5, 0}, {0, 5}, {-5, 0}};
  square.indices = {0, 1, 2, 0, 2, 3};
  formats::BuildingRecord second = square;
  second.height = 7;
  second.outline_deltas = {{1, 1}, {2, 0}, {0, 2}};
  second.indices = {0, 1, 5};
  builder.Leaf(0, 0, "", 1, {square, second});
  buildings::File* file = Open<buildings::File>(builder.Product("houses"));
  ASSERT_NE(nullptr, file);
  buildings::Iterator iterator;
  ASSERT_EQ(kErrNone, iterator.Construct(file));
  auto* leaves = Leaves(file);
  ASSERT_EQ(1u, leaves->Count());
  buildings::Building building;
  // Exactly what the square needs: four outline points give eight points, and six indices make two
  // triangles. The smaller second building reuses the same object.
  ASSERT_EQ(kErrNone, building.Construct(8, 2));
  // The iterator is given its file first, then a leaf by Prepare; Begin starts that leaf's
  // records, and Next is called until it returns kErrIteratorEnd.
  ASSERT_EQ(kErrNone, iterator.Prepare(leaves->First()->element));
  ASSERT_EQ(kErrNone, iterator.Begin());
  ASSERT_EQ(kErrNone, iterator.Next(&building));
  // Each outline is stored twice, first at the building's height and then at zero, so roof point i
  // has its ground point at i + 4 here.
  ASSERT_EQ(8u, building.pointCount);
  const int32_t ring[4][2] = {{10, 20}, {15, 20}, {15, 25}, {10, 25}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ring[i][0], building.points[i].x);
    EXPECT_EQ(ring[i][1], building.points[i].y);
    EXPECT_EQ(30, building.points[i].z);
    EXPECT_EQ(ring[i][0], building.points[i + 4].x);
    EXPECT_EQ(0, building.points[i + 4].z);
  }
  EXPECT_EQ(6u, building.indexCount);
  EXPECT_EQ(3, building.indices[5]);
  // The next building starts again from the leaf's corner.
  ASSERT_EQ(kErrNone, iterator.Next(&building));
  // Had the position carried over from the square's last point (10, 25), this would be 11. The
  // counts are replaced too: three outline points give six.
  EXPECT_EQ(1, building.points[0].x);
  EXPECT_EQ(6u, building.pointCount);
  EXPECT_EQ(kErrIteratorEnd, iterator.Next(&building));
  Drop(leaves);
  file->Release();
}

TEST_F(BuildingsLandmarksTest, BuildingsBeyondTheRecordAreRefused) {
  // The record has three outline points, which become six, and three indices, which make one
  // triangle. Each failing row is one step beyond a limit: five points, no triangles, or index 6
  // where 0 to 5 exist.
  const struct {
    const char* name;
    uint32_t points, triangles;  // capacities
    std::vector<uint32_t> indices;
    ErrorType expected;
  } cases[] = {
      {"fits exactly", 6, 1, {0, 1, 5}, kErrNone},
      {"2n above the points", 5, 1, {0, 1, 5}, kErrBadStream},
      {"3t above the indices", 6, 0, {0, 1, 5}, kErrBadStream},
      {"an index past the points", 6, 1, {0, 1, 6}, kErrBadStream},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    formats::BuildingsProductBuilder builder(1024, 1024, 0, 0, 1, 1);
    formats::BuildingRecord record;
    record.outline_deltas = {{1, 1}, {2, 0}, {0, 2}};
    record.indices = row.indices;
    builder.Leaf(0, 0, "", 1, {record});
    buildings::File* file = Open<buildings::File>(builder.Product("houses"));
    ASSERT_NE(nullptr, file);
    buildings::Iterator iterator;
    ASSERT_EQ(kErrNone, iterator.Construct(file));
    auto* leaves = Leaves(file);
    buildings::Building building;
    ASSERT_EQ(kErrNone, building.Construct(row.points, row.triangles));
    ASSERT_EQ(kErrNone, iterator.Prepare(leaves->First()->element));
    ASSERT_EQ(kErrNone, iterator.Begin());
    // Prepare and Begin succeed in the refused rows as well; the limits are applied when Next
    // decodes the record.
    EXPECT_EQ(row.expected, iterator.Next(&building));
    Drop(leaves);
    file->Release();
  }
}

// The caller clears and deletes the list, and does so before releasing the file.
landmarks::File::LeafList* LandmarkLeaves(landmarks::File* file) {
  auto* leaves = new landmarks::File::LeafList();
  EXPECT_EQ(kErrNone, leaves->Construct());
  EXPECT_EQ(kErrNone, file->GetLeafSet(math::Aabb2D<int>(1, 1, 5000, 5000), leaves));
  return leaves;
}

// The model has five vertices, so 4 is the highest index it can use. The box has a fixed size, and
// dx tells one record from another.
formats::LandmarkRecord Sight(int32_t dx, std::vector<int32_t> deltas, std::vector<uint8_t> texture) {
  formats::LandmarkRecord record;
  record.box_dx = dx;
  record.box_dy = 3;
  record.width = 10;
  record.height = 20;
  record.anchor_dx = 2;
  record.anchor_dy = 4;
  // Values are fixed point with 65536 as one: 98304 is 1.5, -65536 is -1 and 32768 is 0.5. Only
  // the first vertex carries values; the other four just raise the vertex count.
  record.model.vertices = {{{98304, -65536, 0}, {0, 0, 65536}, {32768, 0}},
                           {{0, 0, 0}, {0, 0, 0}, {0, 0}},
                           {{0, 0, 0}, {0, 0, 0}, {0, 0}},
                           {{0, 0, 0}, {0, 0, 0}, {0, 0}},
                           {{0, 0, 0}, {0, 0, 0}, {0, 0}}};
  record.model.index_deltas = deltas;
  record.model.texture = texture;
  return record;
}

TEST_F(BuildingsLandmarksTest, LandmarksBoxesModelsAndNumbers) {
  formats::LandmarksProductBuilder builder(1024, 1024, 0, 0, 1, 1);
  builder.Leaf(0, 0, "", 1, {Sight(5, {2, -1, 3}, {7, 8, 9}), Sight(50, {1}, {}), Sight(70, {4}, {1})});
  landmarks::File* file = Open<landmarks::File>(builder.Product("sights"));
  ASSERT_NE(nullptr, file);
  landmarks::Iterator iterator;
  ASSERT_EQ(kErrNone, iterator.Construct(file));
  auto* leaves = LandmarkLeaves(file);
  ASSERT_EQ(1u, leaves->Count());
  landmarks::Landmark landmark;
  // Room for exactly the five vertices, and for 16 texture bytes where the longest texture has
  // three.
  ASSERT_EQ(kErrNone, landmark.Construct(5, 3, 16));
  ASSERT_EQ(kErrNone, iterator.Prepare(leaves->First()->element));
  ASSERT_EQ(kErrNone, iterator.Begin());
  ASSERT_EQ(kErrNone, iterator.Next(&landmark));
  // Numbers run down from the leaf's count: the three landmarks are 3, 2 and 1.
  EXPECT_EQ(3u, landmark.leafIndex);
  EXPECT_EQ(5, landmark.box.minX);
  // The far edges are the near ones plus the size, 5 + 10 and 3 + 20. The anchor is also relative
  // to the box: 5 + 2 and 3 + 4 both give 7.
  EXPECT_EQ(15, landmark.box.maxX);
  EXPECT_EQ(23, landmark.box.maxY);
  EXPECT_EQ(7, landmark.anchorX);
  EXPECT_EQ(7, landmark.anchorY);
  EXPECT_FLOAT_EQ(1.5f, landmark.vertices[0].position[0]);  // 98304 / 65536
  EXPECT_FLOAT_EQ(-1.0f, landmark.vertices[0].position[1]);
  EXPECT_FLOAT_EQ(0.5f, landmark.vertices[0].texCoord[0]);
  ASSERT_EQ(3u, landmark.indexCount);
  // Indices are running sums of the deltas 2, -1 and 3: 2, then 1, then 4.
  EXPECT_EQ((std::vector<uint16_t>{2, 1, 4}), std::vector<uint16_t>(landmark.indices, landmark.indices + 3));
  EXPECT_EQ((std::vector<uint8_t>{7, 8, 9}), std::vector<uint8_t>(landmark.texture, landmark.texture + 3));
  // The second box without its model; the third read whole.
  ASSERT_EQ(kErrNone, iterator.NextBBox(&landmark));
  EXPECT_EQ(2u, landmark.leafIndex);
  EXPECT_EQ(50, landmark.box.minX);
  ASSERT_EQ(kErrNone, iterator.Next(&landmark));
  EXPECT_EQ(1u, landmark.leafIndex);
  EXPECT_EQ(70, landmark.box.minX);
  EXPECT_EQ(4, landmark.indices[0]);
  EXPECT_EQ(1, landmark.texture[0]);
  EXPECT_EQ(kErrIteratorEnd, iterator.NextBBox(&landmark));
  // Beyond the record: a blob, an index past the vertices.
  ASSERT_EQ(kErrNone, landmark.Construct(5, 3, 2));
  ASSERT_EQ(kErrNone, iterator.Begin());
  EXPECT_EQ(kErrBadStream, iterator.Next(&landmark));
  leaves->Clear();
  delete leaves;
  file->Release();

  formats::LandmarksProductBuilder bad(1024, 1024, 0, 0, 1, 1);
  // Index 5 is the first past vertices 0 to 4. The texture is empty, so the two-byte limit left
  // from above cannot be what stops this record.
  bad.Leaf(0, 0, "", 1, {Sight(5, {5}, {})});
  file = Open<landmarks::File>(bad.Product("sights"));
  ASSERT_NE(nullptr, file);
  landmarks::Iterator second;
  ASSERT_EQ(kErrNone, second.Construct(file));
  leaves = LandmarkLeaves(file);
  ASSERT_EQ(kErrNone, second.Prepare(leaves->First()->element));
  ASSERT_EQ(kErrNone, second.Begin());
  EXPECT_EQ(kErrBadStream, second.Next(&landmark));
  leaves->Clear();
  delete leaves;
  file->Release();
}

TEST_F(BuildingsLandmarksTest, LandmarkCountLimit) {
  for (uint32_t count : {0xFFFEu, 0xFFFFu}) {
    formats::LandmarksProductBuilder builder(1024, 1024, 0, 0, 1, 1);
    builder.Leaf(0, 0, "", 1, {});
    formats::ProductBuilder product = builder.Product("sights");
    formats::BitOStream data;
    // The data entry is replaced by a bare count with no records behind it, so the test stops at
    // Begin, which has to judge the count by itself. 0xFFFE is the highest it accepts; 0xFFFF
    // gives kErrOverflow.
    formats::CodeWriter(&data).MbUnsigned(count);
    product.SetEntry("data", data.Bytes());
    landmarks::File* file = Open<landmarks::File>(product);
    ASSERT_NE(nullptr, file);
    landmarks::Iterator iterator;
    ASSERT_EQ(kErrNone, iterator.Construct(file));
    auto* leaves = LandmarkLeaves(file);
    ASSERT_EQ(kErrNone, iterator.Prepare(leaves->First()->element));
    EXPECT_EQ(count == 0xFFFEu ? kErrNone : kErrOverflow, iterator.Begin());
    leaves->Clear();
    delete leaves;
    file->Release();
  }
}

}  // namespace
}  // namespace map
}  // namespace libqeld
