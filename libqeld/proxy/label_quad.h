// AddLabelQuad: the four corners of a label drawn from a raster held in the
// top-left part of a texture, as a triangle strip of P2FT2F vertices;
// AddTexturedQuad the same over any texture rectangle. The quad's lower-left
// corner is its origin; row 0 of the image is the label's top, so the
// texture's v runs against y. Used by the layers that draw screen labels and
// icons (street names, settlements, POIs, speed cameras). No locking: the
// caller owns the geometry.
#ifndef LIBQELD_PROXY_LABEL_QUAD_H_
#define LIBQELD_PROXY_LABEL_QUAD_H_

#include "libqeld/base/error_type.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/vertex.h"

namespace libqeld {
namespace proxy {

// Adds the corners in strip order over the texture coordinates from (u0, v0)
// at the top left to (u1, v1) at the bottom right; the first refused
// vertex's code, the rest not added.
inline ErrorType AddTexturedQuad(graphics::scene::GeometryInstance<float>* quad, float width, float height, float u0,
                                 float v0, float u1, float v1) {
  const float corners[4][4] = {{0, 0, u0, v1}, {width, 0, u1, v1}, {0, height, u0, v0}, {width, height, u1, v0}};
  for (const auto& corner : corners) {
    graphics::Vertex vertex;
    vertex.x = corner[0];
    vertex.y = corner[1];
    vertex.u = corner[2];
    vertex.v = corner[3];
    const ErrorType error_ck = quad->GetVertexBuffer()->AddVertex(vertex);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

// The raster of width x height in the top-left part of a texture of
// texture_width x texture_height.
inline ErrorType AddLabelQuad(graphics::scene::GeometryInstance<float>* quad, float width, float height,
                              float texture_width, float texture_height) {
  return AddTexturedQuad(quad, width, height, 0, 0, width / texture_width, height / texture_height);
}

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_LABEL_QUAD_H_
