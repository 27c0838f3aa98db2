#include "libqeld/graphics/renderer/gles20/draw_blocks.h"

#include <cmath>
#include <cstring>
#include <new>

namespace libqeld {
namespace graphics {
namespace renderer {
namespace gles20 {

namespace {

// A corner counts as outside a plane only this far beyond it, relative to
// the sizes of the terms its clip coordinates sum: the GPU's float
// transform errs by a few units of 2^-24 of them.
constexpr double kMargin = 1e-4;

// Grows `box` (`has`: it holds a point already) by `point`.
void AddToBox(const math::Vector3D<float>& point, bool* has, math::Aabb3D<float>* box) {
  if (*has) {
    box->AddPoint(point);
  } else {
    *box = math::Aabb3D<float>(point);
    *has = true;
  }
}

bool Same(const math::Vector3D<float>& a, const math::Vector3D<float>& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

}  // namespace

void MakeDrawBlocks(scene::GeometryInstance<float>* geometry) {
  geometry->SetDrawBlocks(nullptr, 0, 0);
  const uint32_t type = geometry->GetGeometryType() & 0xFF;
  const bool strip = type == scene::kGeometryTypeTriangleStrip;
  if (type != scene::kGeometryTypeTriangles && type != scene::kGeometryTypeIndexedTriangles && !strip) return;
  const scene::AbstractVertexBuffer* vertices = geometry->GetVertexBuffer();
  const int32_t size = geometry->GetPositionSize();
  const int32_t stride = geometry->GetStride();
  const int32_t offset = geometry->GetPositionOffset();
  if (vertices == nullptr || !geometry->HasPosition() || size < 1 || size > 3 || stride <= 0 || offset < 0 ||
      vertices->GetFirst() != 0 || vertices->GetCount() == 0) {
    return;
  }
  const uint32_t vertex_count = vertices->GetCount();
  const uint8_t* data = static_cast<const uint8_t*>(vertices->GetData());
  const uint16_t* indices = nullptr;
  uint32_t elements = vertex_count;
  if (type == scene::kGeometryTypeIndexedTriangles) {
    const scene::AbstractIndexBuffer* index_buffer = geometry->GetIndexBuffer();
    if (index_buffer == nullptr || index_buffer->GetFirst() != 0 || index_buffer->GetIndexSize() != 2) return;
    indices = static_cast<const uint16_t*>(index_buffer->GetData());
    elements = index_buffer->GetCount();
  } else if (strip) {
    elements = vertex_count >= 2 ? vertex_count - 2 : 0;
  }
  const uint32_t per_triangle = strip ? 1 : 3;
  const uint32_t block_elements = kDrawBlockTriangles * per_triangle;
  if (data == nullptr || elements / per_triangle < 2 * kDrawBlockTriangles) return;
  const uint32_t count = (elements + block_elements - 1) / block_elements;
  const uint32_t groups = (count + scene::kDrawBlockGroup - 1) / scene::kDrawBlockGroup;
  scene::DrawBlock* blocks = new (std::nothrow) scene::DrawBlock[count + groups];
  if (blocks == nullptr) return;
  const auto position = [&](uint32_t vertex) {
    float xyz[3] = {0, 0, 0};
    std::memcpy(xyz, data + static_cast<size_t>(vertex) * static_cast<size_t>(stride) + static_cast<size_t>(offset),
                sizeof(float) * static_cast<size_t>(size));
    return math::Vector3D<float>(xyz[0], xyz[1], xyz[2]);
  };
  for (uint32_t b = 0; b < count; ++b) {
    scene::DrawBlock& block = blocks[b];
    block.first = b * block_elements;
    block.count = elements - block.first < block_elements ? elements - block.first : block_elements;
    bool has = false;
    // Whole triangles only: a list's last incomplete one draws nothing.
    for (uint32_t e = block.first; e + (strip ? 0 : 2) < block.first + block.count; e += per_triangle) {
      uint32_t corner[3];
      for (uint32_t k = 0; k < 3; ++k) corner[k] = indices != nullptr ? indices[e + k] : e + k;
      if (corner[0] >= vertex_count || corner[1] >= vertex_count || corner[2] >= vertex_count) {
        delete[] blocks;
        return;
      }
      const math::Vector3D<float> a = position(corner[0]);
      const math::Vector3D<float> p = position(corner[1]);
      const math::Vector3D<float> c = position(corner[2]);
      for (const math::Vector3D<float>& point : {a, p, c}) {
        if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) block.always = true;
      }
      if (Same(a, p) || Same(p, c) || Same(a, c)) continue;
      AddToBox(a, &has, &block.box);
      AddToBox(p, &has, &block.box);
      AddToBox(c, &has, &block.box);
    }
    block.empty = !has && !block.always;
  }
  for (uint32_t g = 0; g < groups; ++g) {
    scene::DrawBlock& group = blocks[count + g];
    bool has = false;
    group.empty = true;
    for (uint32_t b = g * scene::kDrawBlockGroup; b < count && b < (g + 1) * scene::kDrawBlockGroup; ++b) {
      group.always = group.always || blocks[b].always;
      group.empty = group.empty && blocks[b].empty;
      if (blocks[b].empty || blocks[b].always) continue;
      AddToBox(blocks[b].box.Min(), &has, &group.box);
      group.box.AddPoint(blocks[b].box.Max());
    }
  }
  geometry->SetDrawBlocks(blocks, count, elements);
}

namespace {

// Calls `corner(clip, magnitude)` for each corner of `box` (a flat box has
// four) with its clip coordinates under `mvp` and, per row, the sum of the
// sizes of the terms they add up, until it answers false; false then.
template <class Corner>
bool EveryCorner(const math::Matrix4D& mvp, const math::Aabb3D<float>& box, Corner corner) {
  const math::Vector3D<float>& low = box.Min();
  const math::Vector3D<float>& high = box.Max();
  const double side[3][2] = {{low.x, high.x}, {low.y, high.y}, {low.z, high.z}};
  // Each row's term of each axis at both sides of the box, and its size:
  // a corner's clip coordinate sums one of each, in column order.
  double term[4][3][2];
  double size[4][3][2];
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 3; ++column) {
      for (int at = 0; at < 2; ++at) {
        term[row][column][at] = static_cast<double>(mvp(row, column)) * side[column][at];
        size[row][column][at] = std::fabs(term[row][column][at]);
      }
    }
  }
  const int corners = low.z == high.z ? 4 : 8;
  for (int c = 0; c < corners; ++c) {
    const int at[3] = {c & 1, (c >> 1) & 1, (c >> 2) & 1};
    double clip[4];
    double magnitude[4];
    for (int row = 0; row < 4; ++row) {
      clip[row] = mvp(row, 3);
      magnitude[row] = std::fabs(clip[row]);
      for (int column = 0; column < 3; ++column) {
        clip[row] += term[row][column][at[column]];
        magnitude[row] += size[row][column][at[column]];
      }
    }
    if (!corner(clip, magnitude)) return false;
  }
  return true;
}

}  // namespace

bool OutsideClipVolume(const math::Matrix4D& mvp, const math::Aabb3D<float>& box) {
  // Per plane (x, y, z against w, from below and above): whether every
  // corner so far lies beyond it.
  bool beyond[6] = {true, true, true, true, true, true};
  return EveryCorner(mvp, box, [&beyond](const double* clip, const double* magnitude) {
    bool any = false;
    for (int axis = 0; axis < 3; ++axis) {
      const double margin = kMargin * (magnitude[axis] + magnitude[3]);
      // Inside: -w <= c <= w.
      if (beyond[2 * axis] && !(clip[3] + clip[axis] < -margin)) beyond[2 * axis] = false;
      if (beyond[2 * axis + 1] && !(clip[3] - clip[axis] < -margin)) beyond[2 * axis + 1] = false;
      any = any || beyond[2 * axis] || beyond[2 * axis + 1];
    }
    return any;
  });
}

bool InsideClipVolume(const math::Matrix4D& mvp, const math::Aabb3D<float>& box) {
  return EveryCorner(mvp, box, [](const double* clip, const double* magnitude) {
    for (int axis = 0; axis < 3; ++axis) {
      const double margin = kMargin * (magnitude[axis] + magnitude[3]);
      if (!(clip[3] + clip[axis] > margin) || !(clip[3] - clip[axis] > margin)) return false;
    }
    return true;
  });
}

}  // namespace gles20
}  // namespace renderer
}  // namespace graphics
}  // namespace libqeld
