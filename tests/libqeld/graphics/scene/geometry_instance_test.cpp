// Vertex formats, data arrays, vertex and index buffers and geometry
// instances, in main memory.
#include "libqeld/graphics/scene/geometry_instance.h"

#include <cstddef>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace graphics {
namespace scene {
namespace {

// Buffers draw from the memory manager's budget.
class GeometryTest : public memory::testing::MemoryManagerFixture {
 protected:
  void SetUp() override {
#ifndef QELD_TESTS_UNDER_EMULATOR
    // The threadsafe style starts the test program afresh for each death test instead of
    // continuing in a forked child, which is unreliable once other threads exist. It must be set
    // before the first EXPECT_DEATH runs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
    MemoryManagerFixture::SetUp();
  }
};

// The members other than the position get fixed, distinct, non-zero values, so a member stored at
// another's offset is noticed. The fractions are exact in binary and can be compared for equality.
Vertex MakeVertex(float x, float y, float z) {
  Vertex v;
  v.x = x;
  v.y = y;
  v.z = z;
  v.nx = 0.25f;
  v.ny = 0.5f;
  v.nz = 0.75f;
  v.color = {10, 20, 30, 40};
  v.u = 0.125f;
  v.v = 0.625f;
  return v;
}

// Writes one vertex through a buffer of the format and reads every member
// back from the raw bytes at the offsets the description names.
TEST_F(GeometryTest, VertexFormatEveryFormatStoresItsMembersAtItsOffsets) {
  struct Case {
    uint32_t type;
    VertexFormatDescription expected;
    uint8_t mask;
  };
  // A row lists the stride, then the offsets of position, colour, texture coordinates and normal
  // (-1 if absent), then their component counts in the same order. The last number is the
  // attribute mask: 1 for position, 2 for normal, 4 for colour and 8 for texture coordinates.
  // P2FC4B has 8 bytes of position and 4 of colour, so stride 12 and mask 1 + 4 = 5.
  const Case cases[] = {
      {kVertexTypeP2F, {8, 0, -1, -1, -1, 2, 0, 0, 0}, 1},
      {kVertexTypeP3F, {12, 0, -1, -1, -1, 3, 0, 0, 0}, 1},
      {kVertexTypeP2FC4B, {12, 0, 8, -1, -1, 2, 4, 0, 0}, 5},
      {kVertexTypeP3FC4B, {16, 0, 12, -1, -1, 3, 4, 0, 0}, 5},
      {kVertexTypeP2FT2F, {16, 0, -1, 8, -1, 2, 0, 2, 0}, 9},
      {kVertexTypeP3FT2F, {20, 0, -1, 12, -1, 3, 0, 2, 0}, 9},
      {kVertexTypeP2FN3F, {20, 0, -1, -1, 8, 2, 0, 0, 3}, 3},
      {kVertexTypeP3FN3F, {24, 0, -1, -1, 12, 3, 0, 0, 3}, 3},
      {kVertexTypeP2FT2FN3F, {32, 0, -1, 12, 20, 2, 0, 2, 3}, 11},
      {kVertexTypeP3FT2FN3F, {32, 0, -1, 12, 20, 3, 0, 2, 3}, 11},
      {kVertexTypeP2FC4BT2F, {24, 0, 20, 12, -1, 2, 4, 2, 0}, 13},
      {kVertexTypeP3FC4BT2F, {24, 0, 20, 12, -1, 3, 4, 2, 0}, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("vertex type " + std::to_string(c.type));
    GeometryInstance<float>* geometry = new GeometryInstance<float>();
    ASSERT_EQ(kErrNone, geometry->Construct(kGeometryTypeTriangles, c.type, 4u));
    EXPECT_EQ(c.mask, geometry->GetAttributes());
    AbstractVertexBuffer* buffer = geometry->GetVertexBuffer();
    const VertexFormatDescription& e = c.expected;
    EXPECT_EQ(e.stride, buffer->GetStride());
    EXPECT_EQ(e.color_offset, buffer->GetColorOffset());
    EXPECT_EQ(e.texture_coordinates_offset, buffer->GetTextureCoordinatesOffset());
    EXPECT_EQ(e.normal_offset, buffer->GetNormalOffset());
    EXPECT_EQ(e.position_size, buffer->GetPositionSize());
    EXPECT_EQ(e.color_size, buffer->GetColorSize());
    EXPECT_EQ(e.texture_coordinates_size, buffer->GetTextureCoordinatesSize());
    EXPECT_EQ(e.normal_size, buffer->GetNormalSize());
    // Comparing the whole description also covers the position offset, which none of the getters
    // above checks.
    EXPECT_EQ(0, std::memcmp(&e, VertexFormatOf(c.type), sizeof e));
    EXPECT_EQ(e.stride, geometry->GetStride());

    ASSERT_EQ(kErrNone, buffer->AddVertex(MakeVertex(1.5f, -2.5f, 5.0f)));
    const auto* bytes = static_cast<const uint8_t*>(buffer->GetData());
    auto float_at = [bytes](int offset) {
      float f;
      // Copying the bytes avoids reading a float through a pointer to another type.
      std::memcpy(&f, bytes + offset, sizeof f);
      return f;
    };
    EXPECT_EQ(1.5f, float_at(0));
    EXPECT_EQ(-2.5f, float_at(4));
    // Bytes 8 to 11 are z only in some layouts. In P2FC4B they hold the colour, in P2FN3F the
    // first normal component, and P2F ends before them, so the packed 2-D formats are left out of
    // this check.
    if (e.position_size == 3) {
      EXPECT_EQ(5.0f, float_at(8));
    } else if (e.stride >= 24) {
      // The 2-D formats laid out like their 3-D twins keep 0 where z would be.
      EXPECT_EQ(0.0f, float_at(8));
    }
    if (e.color_offset >= 0) {
      // The string is 10, 20, 30, 40 in hexadecimal, the colour from MakeVertex().
      EXPECT_EQ(0, std::memcmp(bytes + e.color_offset, "\x0a\x14\x1e\x28", 4));
    }
    if (e.texture_coordinates_offset >= 0) {
      EXPECT_EQ(0.125f, float_at(e.texture_coordinates_offset));
      EXPECT_EQ(0.625f, float_at(e.texture_coordinates_offset + 4));
    }
    if (e.normal_offset >= 0) {
      EXPECT_EQ(0.25f, float_at(e.normal_offset));
      EXPECT_EQ(0.75f, float_at(e.normal_offset + 8));
    }
    // A 2-D format drops the 5 that was passed in, and the last position reports z as 0.
    const float z = e.position_size == 3 ? 5.0f : 0.0f;
    EXPECT_EQ(math::Vector3D<float>(1.5f, -2.5f, z), buffer->GetLastPosition());
    geometry->Release();
  }
  // An unknown type is answered with null and an empty mask, not with a stop.
  EXPECT_EQ(nullptr, VertexFormatOf(12));
  EXPECT_EQ(0, VertexAttributesOf(12));
}

TEST_F(GeometryTest, DataArrayFillLevelFollowsTheElementOperations) {
  const uint32_t graphics_before = manager()->GetGraphicsUse();
  auto* array = new CustomDataArray<VertexP2F>();
  // Vertex storage counts against the graphics share.
  EXPECT_GE(manager()->GetGraphicsUse(), graphics_before + 10 * sizeof(VertexP2F));
  EXPECT_EQ(1, array->GetReferenceCount());
  EXPECT_EQ(10u, array->Capacity());
  EXPECT_EQ(0u, array->Count());
  VertexP2F element;
  element.Set(MakeVertex(1, 2, 3));
  // Writing an element sets the fill level to its index plus one, even if the slots before it were
  // never written: index 6 gives 7.
  array->SetAt(6, element);
  EXPECT_EQ(7u, array->Count());
  // The level can also fall. Writing index 2 cuts it from 7 to 3, so elements must be set in
  // ascending order if the later ones are to count.
  array->SetAt(2, element);
  EXPECT_EQ(3u, array->Count());
  array->SetCount(9);
  EXPECT_EQ(9u, array->Count());
  ASSERT_TRUE(array->Reserve(25));
  EXPECT_EQ(25u, array->Capacity());
  EXPECT_EQ(2.0f, array->GetAt(2).y);
  // The bound is strict: with capacity 25, a count of 25 is refused just like index 25. The
  // failing call runs in a child process, so the array here stays usable.
  EXPECT_DEATH(array->SetCount(25), "Out-of-bounds array index");
  EXPECT_DEATH(array->GetAt(25), "Out-of-bounds array index");
  array->Release();
}

TEST_F(GeometryTest, VertexBufferResizableGrowsByExactlyOneVertexPastItsCapacity) {
  struct Case {
    uint32_t capacity;
    uint32_t expected_array_capacity;
  };
  // A new array already holds 10 elements, so asking for 4 changes nothing, while asking for 12
  // enlarges it to 12.
  for (const Case& c : {Case{4, 10}, Case{12, 12}}) {
    VertexBuffer<VertexP3F, true>* buffer = new VertexBuffer<VertexP3F, true>();
    ASSERT_EQ(kErrNone, buffer->Construct(c.capacity));
    EXPECT_EQ(c.expected_array_capacity, buffer->GetArray()->Capacity());
    for (uint32_t i = 0; i < c.expected_array_capacity; ++i) {
      ASSERT_EQ(kErrNone, buffer->AddVertex(MakeVertex(static_cast<float>(i), 0, 0)));
    }
    EXPECT_EQ(c.expected_array_capacity, buffer->GetArray()->Capacity());
    ASSERT_EQ(kErrNone, buffer->AddVertex(MakeVertex(99, 0, 0)));
    // Growth is by a single element, not by doubling: from 10 to 11, or from 12 to 13.
    EXPECT_EQ(c.expected_array_capacity + 1, buffer->GetArray()->Capacity());
    EXPECT_EQ(c.expected_array_capacity + 1, buffer->GetCount());
    EXPECT_EQ(99.0f, buffer->GetLastPosition().x);
    buffer->Release();
  }
}

TEST_F(GeometryTest, VertexBufferWindowsOfASharedArray) {
  auto* shared = new CustomDataArray<VertexP2F>();
  ASSERT_TRUE(shared->Reserve(15));

  // A fixed window (first 10, capacity 5) fits the array as it is.
  auto* fixed = new VertexBuffer<VertexP2F, false>();
  // The window covers elements 10 to 14 of the shared array, and the buffer takes a reference of
  // its own.
  ASSERT_EQ(kErrNone, fixed->Construct(shared, 10u, 5u));
  EXPECT_EQ(2, shared->GetReferenceCount());
  // The argument is the capacity of the whole array, not of the window: 10 + 5 = 15 is already
  // there, so a buffer that may not resize accepts it, whereas 16 stops the program below.
  EXPECT_EQ(kErrNone, fixed->Reserve(15u));
  EXPECT_EQ(15u, shared->Capacity());
  ASSERT_EQ(kErrNone, fixed->AddVertex(MakeVertex(7, 8, 0)));
  // The buffer's first vertex lands in element 10 of the array, which raises the array's fill
  // level to 11 although elements 0 to 9 were never written.
  EXPECT_EQ(11u, shared->Count());
  EXPECT_EQ(7.0f, shared->GetAt(10).x);
  EXPECT_EQ(shared->Data() + 10, fixed->GetData());
  // Four more vertices fill the window's five places, so the next one must fail.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(kErrNone, fixed->AddVertex(MakeVertex(1, 1, 0)));
  EXPECT_DEATH(fixed->AddVertex(MakeVertex(1, 1, 0)), "Vertex capacity exceeded");
  EXPECT_DEATH(fixed->Reserve(16u), "Array cannot be resized");
  fixed->Release();
  EXPECT_EQ(1, shared->GetReferenceCount());

  // The same window on a resizable buffer counts first twice.
  auto* resizable = new VertexBuffer<VertexP2F, true>();
  ASSERT_EQ(kErrNone, resizable->Construct(shared, 10u, 5u));
  // The request comes to 10 + 10 + 5 = 25, and the array grows from 15 although the window itself
  // would have fitted.
  EXPECT_EQ(25u, shared->Capacity());
  resizable->Release();
  shared->Release();
}

TEST_F(GeometryTest, VertexBufferBoundingBoxAndReleasedData) {
  auto* buffer = new VertexBuffer<VertexP2F, true>();
  ASSERT_EQ(kErrNone, buffer->Construct(4u));
  math::Aabb3D<float> empty = buffer->GetBoundingBox();
  EXPECT_EQ(math::Vector3D<float>(0, 0, 0), empty.Min());
  EXPECT_EQ(math::Vector3D<float>(0, 0, 0), empty.Max());
  ASSERT_EQ(kErrNone, buffer->AddVertex(MakeVertex(1, 2, 9)));
  ASSERT_EQ(kErrNone, buffer->AddVertex(MakeVertex(-3, 5, 9)));
  math::Aabb3D<float> box = buffer->GetBoundingBox();
  // Each axis is taken by itself, so a corner need not be a vertex: the minimum joins -3 from the
  // second with 2 from the first. The 9 passed as z is not stored in this format.
  EXPECT_EQ(math::Vector3D<float>(-3, 2, 0), box.Min());
  EXPECT_EQ(math::Vector3D<float>(1, 5, 0), box.Max());
  buffer->ReleaseData();
  EXPECT_EQ(nullptr, buffer->GetArray());
  EXPECT_EQ(0u, buffer->GetFirst());
  // The count and stride outlive the data, so the buffer can still be described once its array is
  // gone.
  EXPECT_EQ(2u, buffer->GetCount());
  EXPECT_EQ(8, buffer->GetStride());
  buffer->Release();
}

TEST_F(GeometryTest, IndexBufferBothVariantsHoldTwoByteIndices) {
  auto* resizable = new IndexBuffer<true>();
  ASSERT_EQ(kErrNone, resizable->Construct(2u));
  // Twelve indices go well beyond the requested 2, so the buffer has to grow. The largest value,
  // 11 x 1000 = 11000, fits in 16 bits.
  for (uint16_t i = 0; i < 12; ++i) ASSERT_EQ(kErrNone, resizable->AddIndex(static_cast<uint16_t>(i * 1000)));
  EXPECT_EQ(12u, resizable->GetCount());
  EXPECT_EQ(11000, static_cast<const uint16_t*>(resizable->GetData())[11]);
  EXPECT_EQ(2u, resizable->GetIndexSize());

  auto* shared = new IndexDataArray();
  auto* fixed = new IndexBuffer<false>();
  // A fixed buffer cannot enlarge the array, so its three places have to fit in what a new
  // IndexDataArray holds.
  ASSERT_EQ(kErrNone, fixed->Construct(shared, 0u, 3u));
  for (uint16_t i = 0; i < 3; ++i) ASSERT_EQ(kErrNone, fixed->AddIndex(i));
  EXPECT_DEATH(fixed->AddIndex(3), "Maximum capacity exceeded");
  EXPECT_EQ(2u, fixed->GetIndexSize());
  fixed->Release();
  shared->Release();
  resizable->Release();
}

TEST_F(GeometryTest, GeometryInstanceConstructOverloads) {
  auto* strip = new GeometryInstance<float>();
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces. Colour and box are readable before Construct(), as white and zero.
  EXPECT_EQ((Color{255, 255, 255, 255}), strip->GetColor());
  EXPECT_EQ(math::Vector3D<float>(0, 0, 0), strip->GetBoundingBox().Max());
  ASSERT_EQ(kErrNone, strip->Construct(kGeometryTypeTriangleStrip, kVertexTypeP2FT2F));
  EXPECT_EQ(nullptr, strip->GetIndexBuffer());
  using StripBuffer = VertexBuffer<VertexP2FT2F, true>;
  // The cast is unchecked and relies on the format and the resizable variant matching what
  // Construct() made. Without a given size the array has room for 100 vertices.
  EXPECT_EQ(100u, static_cast<StripBuffer*>(strip->GetVertexBuffer())->GetArray()->Capacity());
  EXPECT_EQ(9, strip->GetAttributes());
  EXPECT_EQ(16, strip->GetStride());
  EXPECT_EQ(8, strip->GetTextureCoordinatesOffset());
  EXPECT_EQ(kErrAlreadyConstructed, strip->Construct(kGeometryTypeTriangleStrip, kVertexTypeP2FT2F));
  // This format has no colour, and asking for the offset stops the program instead of returning
  // -1.
  EXPECT_DEATH(strip->GetColorOffset(), "Invalid color offset");
  strip->Release();

  auto* indexed = new GeometryInstance<float>();
  ASSERT_EQ(kErrNone, indexed->Construct(kGeometryTypeIndexedTriangles, kVertexTypeP2FC4B, 300u, 600u));
  ASSERT_NE(nullptr, indexed->GetIndexBuffer());
  EXPECT_EQ(600u, static_cast<IndexBuffer<true>*>(indexed->GetIndexBuffer())->GetArray()->Capacity());
  EXPECT_EQ(5, indexed->GetAttributes());
  indexed->Release();

  auto* unknown_format = new GeometryInstance<float>();
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrNotSupported, unknown_format->Construct(kGeometryTypeTriangles, 12u));
  // The failed construction leaves no vertex buffer behind, and the object can still be released.
  EXPECT_EQ(nullptr, unknown_format->GetVertexBuffer());
  EXPECT_NE(std::string::npos, capture.Texts().find("Error [status]")) << capture.Texts();
  unknown_format->Release();

  // Cleared so that the next search cannot be satisfied by text from the failure above.
  capture.Clear();
  auto* unknown_type = new GeometryInstance<float>();
  // Unlike an unknown vertex format, an unknown geometry type is only logged: construction
  // succeeds, without an index buffer.
  EXPECT_EQ(kErrNone, unknown_type->Construct(7u, kVertexTypeP2F));
  EXPECT_EQ(nullptr, unknown_type->GetIndexBuffer());
  EXPECT_NE(std::string::npos, capture.Texts().find("Unknown geometry type 7")) << capture.Texts();
  unknown_type->Release();
}

TEST_F(GeometryTest, GeometryInstanceSharedArrayWindowAndReleasedData) {
  auto* shared = new CustomDataArray<VertexP2FC4BT2F>();
  ASSERT_TRUE(shared->Reserve(20));
  auto* geometry = new GeometryInstance<float>();
  ASSERT_EQ(kErrNone, geometry->Construct(kGeometryTypeTriangleStrip, kVertexTypeP2FC4BT2F, shared, 0u, 20u));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(kErrNone, geometry->GetVertexBuffer()->AddVertex(MakeVertex(1, 2, 3)));
  geometry->ReleaseData();
  EXPECT_EQ(3u, geometry->GetVertexBuffer()->GetCount());
  EXPECT_EQ(0u, geometry->GetVertexBuffer()->GetFirst());
  // Releasing the data gives back the geometry's reference to the array, leaving the test's own.
  // The count of 3 stays.
  EXPECT_EQ(1, shared->GetReferenceCount());
  geometry->Release();

  auto* too_small = new GeometryInstance<float>();
  // A window of 21 from element 0 exceeds the array's 20, and a shared array is not enlarged. The
  // stop happens in the child process, so here the object was never constructed and is merely
  // released.
  EXPECT_DEATH(too_small->Construct(kGeometryTypeTriangleStrip, kVertexTypeP2FC4BT2F, shared, 0u, 21u),
               "Array cannot be resized");
  too_small->Release();
  shared->Release();
}

}  // namespace
}  // namespace scene
}  // namespace graphics
}  // namespace libqeld
