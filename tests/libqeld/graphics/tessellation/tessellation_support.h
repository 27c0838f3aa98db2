// Shared pieces of the tessellation tests: paths from point lists, instances
// of one vertex format, and the vertices read back from an instance.
#ifndef TESTS_LIBQELD_GRAPHICS_TESSELLATION_TESSELLATION_SUPPORT_H_
#define TESTS_LIBQELD_GRAPHICS_TESSELLATION_TESSELLATION_SUPPORT_H_

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "libqeld/geometry/path.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/vertex.h"

namespace libqeld {
namespace graphics {
namespace testing {

// Makes the input paths and output instances of the tessellation tests and reads the results back.
// The readers assume the vertex format and index width that MakeInstance sets up, so they belong
// with its instances. They return copies, which stay unchanged when more geometry is added later.
template <class T>
class TestPath : public geometry::Path<T> {
 public:
  TestPath(std::initializer_list<geometry::Point3D<T>> points) {
    // The extra place keeps the capacity above zero for an empty list. A constructor cannot use
    // ASSERT, so a failure is recorded and the test goes on.
    EXPECT_EQ(kErrNone, this->Construct(static_cast<uint32_t>(points.size()) + 1));
    for (const auto& p : points) this->AddPoint(p);
  }
  explicit TestPath(const std::vector<geometry::Point3D<T>>& points) {
    EXPECT_EQ(kErrNone, this->Construct(static_cast<uint32_t>(points.size()) + 1));
    for (const auto& p : points) this->AddPoint(p);
  }
};

// A fresh constructed instance of positions, colours and texture coordinates.
inline scene::GeometryInstance<float>* MakeInstance(uint32_t geometry_type, uint32_t capacity = 16) {
  auto* instance = new scene::GeometryInstance<float>();
  // A strip of n vertices becomes n - 2 triangles, so three indices per vertex are always enough:
  // 16 vertices need 42 of the 48.
  const uint32_t index_capacity = geometry_type == scene::kGeometryTypeIndexedTriangles ? capacity * 3 : 0;
  EXPECT_EQ(kErrNone, index_capacity > 0 ? instance->Construct(geometry_type, kVertexTypeP3FC4BT2F, capacity,
                                                                  index_capacity)
                                         : instance->Construct(geometry_type, kVertexTypeP3FC4BT2F, capacity));
  // The caller owns the instance and must release it.
  return instance;
}

inline std::vector<VertexP3FC4BT2F> VerticesOf(const scene::GeometryInstance<float>* instance) {
  const scene::AbstractVertexBuffer* buffer = instance->GetVertexBuffer();
  // The cast is right only for this one vertex format; another layout would be misread.
  const auto* data = static_cast<const VertexP3FC4BT2F*>(buffer->GetData());
  return std::vector<VertexP3FC4BT2F>(data, data + buffer->GetCount());
}

inline std::vector<uint16_t> IndicesOf(const scene::GeometryInstance<float>* instance) {
  // Needs an instance that has an index buffer, since the pointer is used unchecked.
  const scene::AbstractIndexBuffer* buffer = instance->GetIndexBuffer();
  const auto* data = static_cast<const uint16_t*>(buffer->GetData());
  return std::vector<uint16_t>(data, data + buffer->GetCount());
}

}  // namespace testing
}  // namespace graphics
}  // namespace libqeld

#endif  // TESTS_LIBQELD_GRAPHICS_TESSELLATION_TESSELLATION_SUPPORT_H_
