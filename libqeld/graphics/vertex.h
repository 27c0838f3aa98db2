// Vertex formats: the twelve fixed, tightly packed vertex layouts that every
// drawn geometry uses, the VertexType code that names them, their attribute
// masks and format descriptions, and the generic Vertex through which every
// producer hands a vertex in. The rendering engine passes the layouts to the
// GPU unchanged, so field order, offsets and strides are part of each format.
//
// Arrays of the formats draw their storage from the memory manager's graphics
// share (array new and delete below), so vertex data counts against that part
// of the budget. Plain values: copy them freely, any thread.
#ifndef LIBQELD_GRAPHICS_VERTEX_H_
#define LIBQELD_GRAPHICS_VERTEX_H_

#include <cstddef>
#include <cstdint>

#include "libqeld/graphics/color.h"
#include "libqeld/math/vector3d.h"

namespace libqeld {
namespace graphics {

// The generic vertex: every AddVertex takes one and keeps only the members of
// its own format.
struct Vertex {
  float x = 0;
  float y = 0;
  float z = 0;
  float nx = 0;
  float ny = 0;
  float nz = 0;
  Color color = {0, 0, 0, 0};
  float u = 0;
  float v = 0;
};

// Even codes are 2-D formats, odd codes their 3-D twins.
enum VertexType : uint32_t {
  kVertexTypeP2F = 0,
  kVertexTypeP3F = 1,
  kVertexTypeP2FC4B = 2,
  kVertexTypeP3FC4B = 3,
  kVertexTypeP2FT2F = 4,
  kVertexTypeP3FT2F = 5,
  kVertexTypeP2FN3F = 6,
  kVertexTypeP3FN3F = 7,
  kVertexTypeP2FT2FN3F = 8,
  kVertexTypeP3FT2FN3F = 9,
  kVertexTypeP2FC4BT2F = 10,
  kVertexTypeP3FC4BT2F = 11,
};
constexpr uint32_t kVertexTypeCount = 12;

// Bits of the attribute mask a geometry instance keeps.
enum VertexAttribute : uint8_t {
  kVertexAttributePosition = 1,
  kVertexAttributeNormal = 2,
  kVertexAttributeColor = 4,
  kVertexAttributeTextureCoordinates = 8,
};

// The attribute mask of a format code; 0 for a code that names no format.
constexpr uint8_t VertexAttributesOf(uint32_t type) {
  constexpr uint8_t kMasks[kVertexTypeCount] = {1, 1, 5, 5, 9, 9, 3, 3, 11, 11, 13, 13};
  return type < kVertexTypeCount ? kMasks[type] : 0;
}

// What the GPU needs of a format: stride, byte offsets (-1 when absent) and
// component counts (0 when absent).
struct VertexFormatDescription {
  int32_t stride;
  int32_t position_offset;
  int32_t color_offset;
  int32_t texture_coordinates_offset;
  int32_t normal_offset;
  int32_t position_size;
  int32_t color_size;
  int32_t texture_coordinates_size;
  int32_t normal_size;
};

// Array storage of the formats comes from the graphics share.
struct GraphicsShareAllocated {
  static void* operator new[](size_t size) noexcept;
  static void operator delete[](void* block) noexcept;
};

struct VertexP2F : GraphicsShareAllocated {
  float x, y;
  static constexpr VertexType kType = kVertexTypeP2F;
  static constexpr VertexFormatDescription kFormat = {8, 0, -1, -1, -1, 2, 0, 0, 0};
  void Set(const Vertex& v) { x = v.x; y = v.y; }
  math::Vector3D<float> Position() const { return math::Vector3D<float>(x, y, 0); }
};

struct VertexP3F : GraphicsShareAllocated {
  float x, y, z;
  static constexpr VertexType kType = kVertexTypeP3F;
  static constexpr VertexFormatDescription kFormat = {12, 0, -1, -1, -1, 3, 0, 0, 0};
  void Set(const Vertex& v) { x = v.x; y = v.y; z = v.z; }
  math::Vector3D<float> Position() const { return math::Vector3D<float>(x, y, z); }
};

struct VertexP2FC4B : GraphicsShareAllocated {
  float x, y;
  Color color;
  static constexpr VertexType kType = kVertexTypeP2FC4B;
  static constexpr VertexFormatDescription kFormat = {12, 0, 8, -1, -1, 2, 4, 0, 0};
  void Set(const Vertex& v) { x = v.x; y = v.y; color = v.color; }
  math::Vector3D<float> Position() const { return math::Vector3D<float>(x, y, 0); }
};

struct VertexP3FC4B : GraphicsShareAllocated {
  float x, y, z;
  Color color;
  static constexpr VertexType kType = kVertexTypeP3FC4B;
  static constexpr VertexFormatDescription kFormat = {16, 0, 12, -1, -1, 3, 4, 0, 0};
  void Set(const Vertex& v) { x = v.x; y = v.y; z = v.z; color = v.color; }
  math::Vector3D<float> Position() const { return math::Vector3D<float>(x, y, z); }
};

struct VertexP2FT2F : GraphicsShareAllocated {
  float x, y, u, v;
  static constexpr VertexType kType = kVertexTypeP2FT2F;
  static constexpr VertexFormatDescription kFormat = {16, 0, -1, 8, -1, 2, 0, 2, 0};
  void Set(const Vertex& in) { x = in.x; y = in.y; u = in.u; v = in.v; }
  math::Vector3D<float> Position() const { return math::Vector3D<float>(x, y, 0); }
};

struct VertexP3FT2F : GraphicsShareAllocated {
  float x, y, z, u, v;
  static constexpr VertexType kType = kVertexTypeP3FT2F;
  static constexpr VertexFormatDescription kFormat = {20, 0, -1, 12, -1, 3, 0, 2, 0};
  void Set(const Vertex& in) { x = in.x; y = in.y; z = in.z; u = in.u; v = in.v; }
  math::Vector3D<float> Position() const { return math::Vector3D<float>(x, y, z); }
};

struct VertexP2FN3F : GraphicsShareAllocated {
  float x, y, nx, ny, nz;
  static constexpr VertexType kType = kVertexTypeP2FN3F;
  static constexpr VertexFormatDescription kFormat = {20, 0, -1, -1, 8, 2, 0, 0, 3};
  void Set(const Vertex& v) { x = v.x; y = v.y; nx = v.nx; ny = v.ny; nz = v.nz; }
  math::Vector3D<float> Position() const { return math::Vector3D<float>(x, y, 0); }
};

struct VertexP3FN3F : GraphicsShareAllocated {
  float x, y, z, nx, ny, nz;
  static constexpr VertexType kType = kVertexTypeP3FN3F;
  static constexpr VertexFormatDescription kFormat = {24, 0, -1, -1, 12, 3, 0, 0, 3};
  void Set(const Vertex& v) { x = v.x; y = v.y; z = v.z; nx = v.nx; ny = v.ny; nz = v.nz; }
  math::Vector3D<float> Position() const { return math::Vector3D<float>(x, y, z); }
};

// A reserved float sits where z would be, so the layout matches the 3-D twin;
// it is written as 0 and read back as the z of the position queries.
struct VertexP2FT2FN3F : GraphicsShareAllocated {
  float x, y, reserved, u, v, nx, ny, nz;
  static constexpr VertexType kType = kVertexTypeP2FT2FN3F;
  static constexpr VertexFormatDescription kFormat = {32, 0, -1, 12, 20, 2, 0, 2, 3};
  void Set(const Vertex& in) {
    x = in.x; y = in.y; reserved = 0; u = in.u; v = in.v; nx = in.nx; ny = in.ny; nz = in.nz;
  }
  math::Vector3D<float> Position() const { return math::Vector3D<float>(x, y, reserved); }
};

struct VertexP3FT2FN3F : GraphicsShareAllocated {
  float x, y, z, u, v, nx, ny, nz;
  static constexpr VertexType kType = kVertexTypeP3FT2FN3F;
  static constexpr VertexFormatDescription kFormat = {32, 0, -1, 12, 20, 3, 0, 2, 3};
  void Set(const Vertex& in) {
    x = in.x; y = in.y; z = in.z; u = in.u; v = in.v; nx = in.nx; ny = in.ny; nz = in.nz;
  }
  math::Vector3D<float> Position() const { return math::Vector3D<float>(x, y, z); }
};

// Texture coordinates come before the colour in both colour-and-texture formats.
struct VertexP2FC4BT2F : GraphicsShareAllocated {
  float x, y, reserved, u, v;
  Color color;
  static constexpr VertexType kType = kVertexTypeP2FC4BT2F;
  static constexpr VertexFormatDescription kFormat = {24, 0, 20, 12, -1, 2, 4, 2, 0};
  void Set(const Vertex& in) { x = in.x; y = in.y; reserved = 0; u = in.u; v = in.v; color = in.color; }
  math::Vector3D<float> Position() const { return math::Vector3D<float>(x, y, reserved); }
};

struct VertexP3FC4BT2F : GraphicsShareAllocated {
  float x, y, z, u, v;
  Color color;
  static constexpr VertexType kType = kVertexTypeP3FC4BT2F;
  static constexpr VertexFormatDescription kFormat = {24, 0, 20, 12, -1, 3, 4, 2, 0};
  void Set(const Vertex& in) { x = in.x; y = in.y; z = in.z; u = in.u; v = in.v; color = in.color; }
  math::Vector3D<float> Position() const { return math::Vector3D<float>(x, y, z); }
};

// The description of a format code, or null for a code that names none.
const VertexFormatDescription* VertexFormatOf(uint32_t type);

}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_VERTEX_H_
