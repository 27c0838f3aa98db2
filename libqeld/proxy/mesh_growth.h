// ReserveForAppend: room in a growing mesh for `vertices` more vertices and
// `indices` more indices, at least doubling what the buffers hold. The
// buffers themselves grow by exactly the element asked for, so a mesh that
// is filled polygon by polygon past its first capacity would be copied once
// per element; doubling keeps those copies linear in the mesh's size.
//
// For resizable buffers only. One thread at a time, like the mesh.
#ifndef LIBQELD_PROXY_MESH_GROWTH_H_
#define LIBQELD_PROXY_MESH_GROWTH_H_

#include <algorithm>
#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/graphics/scene/geometry_instance.h"

namespace libqeld {
namespace proxy {

inline ErrorType ReserveForAppend(graphics::scene::GeometryInstance<float>* mesh, uint64_t vertices,
                                  uint64_t indices) {
  auto grown = [](uint64_t count, uint64_t more) {
    const uint64_t wanted = std::max(count + more, 2 * count);
    return static_cast<uint32_t>(std::min<uint64_t>(wanted, UINT32_MAX));
  };
  graphics::scene::AbstractVertexBuffer* vertex_buffer = mesh->GetVertexBuffer();
  ErrorType error_ck = kErrNone;
  if (vertex_buffer != nullptr && vertices > 0) {
    error_ck = vertex_buffer->Reserve(grown(vertex_buffer->GetCount(), vertices));
  }
  graphics::scene::AbstractIndexBuffer* index_buffer = mesh->GetIndexBuffer();
  if (error_ck == kErrNone && index_buffer != nullptr && indices > 0) {
    error_ck = index_buffer->Reserve(grown(index_buffer->GetCount(), indices));
  }
  return error_ck;
}

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_MESH_GROWTH_H_
