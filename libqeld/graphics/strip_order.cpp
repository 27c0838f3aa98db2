#include "libqeld/graphics/strip_order.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace graphics {

namespace {

// Bits per axis of the Z-order key.
constexpr uint32_t kKeyBits = 10;

// The bits of `v` spread to the even positions.
uint32_t Spread(uint32_t v) {
  v &= 0x3FF;
  v = (v | (v << 16)) & 0x030000FF;
  v = (v | (v << 8)) & 0x0300F00F;
  v = (v | (v << 4)) & 0x030C30C3;
  v = (v | (v << 2)) & 0x09249249;
  return v;
}

struct Piece {
  uint32_t key;
  uint32_t body;  // first vertex of the path's own vertices
  uint32_t end;
};

}  // namespace

ErrorType OrderStripPieces(scene::GeometryInstance<float>* geometry, const uint32_t* starts, uint32_t count) {
  if (geometry == nullptr || starts == nullptr ||
      (geometry->GetGeometryType() & 0xFF) != scene::kGeometryTypeTriangleStrip) {
    return kErrNone;
  }
  scene::AbstractVertexBuffer* vertices = geometry->GetVertexBuffer();
  if (vertices == nullptr || vertices->GetCount() == 0) return kErrNone;
  const uint32_t total = vertices->GetCount();
  const size_t stride = static_cast<size_t>(vertices->GetStride());
  const size_t offset = static_cast<size_t>(vertices->GetPositionOffset());
  const int32_t size = vertices->GetPositionSize();
  if (size < 2 || size > 3 || stride < offset + sizeof(float) * static_cast<size_t>(size)) return kErrNone;
  uint8_t* data = static_cast<uint8_t*>(vertices->GetMutableData());
  const auto position = [&](uint32_t vertex, float* xyz) {
    std::memcpy(xyz, data + vertex * stride + offset, sizeof(float) * static_cast<size_t>(size));
  };

  std::unique_ptr<Piece[]> pieces(new (std::nothrow) Piece[count]);
  if (!pieces) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // The pieces as the tessellator joined them: the first has no bridge, each
  // later one starts with its two bridge vertices.
  uint32_t used = 0;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t begin = starts[k];
    const uint32_t end = k + 1 < count ? starts[k + 1] : total;
    if (end < begin || end > total || (k == 0 && begin != 0)) return kErrNone;
    if (end == begin) continue;
    const uint32_t body = begin == 0 ? begin : begin + 2;
    if (body >= end) return kErrNone;
    pieces[used++] = Piece{0, body, end};
  }
  if (used < 2) return kErrNone;

  // Keys: each piece's first point on a grid of 2^kKeyBits a side over the
  // box of those points.
  float low[2] = {0, 0};
  float high[2] = {0, 0};
  for (uint32_t k = 0; k < used; ++k) {
    float xyz[3] = {0, 0, 0};
    position(pieces[k].body, xyz);
    for (int axis = 0; axis < 2; ++axis) {
      low[axis] = k == 0 ? xyz[axis] : std::min(low[axis], xyz[axis]);
      high[axis] = k == 0 ? xyz[axis] : std::max(high[axis], xyz[axis]);
    }
  }
  const float cells = static_cast<float>((1u << kKeyBits) - 1);
  for (uint32_t k = 0; k < used; ++k) {
    float xyz[3] = {0, 0, 0};
    position(pieces[k].body, xyz);
    uint32_t cell[2] = {0, 0};
    for (int axis = 0; axis < 2; ++axis) {
      const float extent = high[axis] - low[axis];
      // Not finite or a flat box: one cell.
      const float t = extent > 0 ? (xyz[axis] - low[axis]) / extent : 0;
      cell[axis] = t >= 0 && t <= 1 ? static_cast<uint32_t>(t * cells) : 0;
    }
    pieces[k].key = Spread(cell[0]) | (Spread(cell[1]) << 1);
  }
  // Equal keys keep their order.
  std::stable_sort(pieces.get(), pieces.get() + used,
                   [](const Piece& a, const Piece& b) { return a.key < b.key; });
  bool moved = false;
  for (uint32_t k = 1; k < used && !moved; ++k) moved = pieces[k].body < pieces[k - 1].body;
  if (!moved) return kErrNone;

  const size_t bytes = static_cast<size_t>(total) * stride;
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[bytes]);
  if (!copy) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  std::memcpy(copy.get(), data, bytes);
  uint32_t out = 0;
  for (uint32_t k = 0; k < used; ++k) {
    const uint8_t* body = copy.get() + pieces[k].body * stride;
    if (out > 0) {
      // The bridge: the piece's first vertex at the last point so far.
      std::memcpy(data + out * stride, body, stride);
      std::memcpy(data + out * stride + offset, data + (out - 1) * stride + offset,
                  sizeof(float) * static_cast<size_t>(size));
      std::memcpy(data + (out + 1) * stride, body, stride);
      out += 2;
    }
    const uint32_t length = pieces[k].end - pieces[k].body;
    std::memcpy(data + out * stride, body, length * stride);
    out += length;
  }
  return kErrNone;
}

}  // namespace graphics
}  // namespace libqeld
