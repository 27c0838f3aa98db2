// AddLabelQuad: the four corners of a label drawn from a raster held in the
// top-left part of a texture, as a triangle strip of P2FT2F vertices. The
// quad's lower-left corner is its origin; row 0 of the raster is the label's
// top, so the texture's v runs against y. Used by the layers that rasterise
// their own labels (street names, settlements). No locking: the caller owns
// the geometry.
#ifndef LIBQELD_PROXY_LABEL_QUAD_H_
#define LIBQELD_PROXY_LABEL_QUAD_H_

#include "libqeld/base/error_type.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/vertex.h"

namespace libqeld {
namespace proxy {

// Adds the corners in strip order; the first refused vertex's code, the rest
// not added.
inline ErrorType AddLabelQuad(graphics::scene::GeometryInstance<float>* quad, float width, float height,
                              float texture_width, float texture_height) {
  const float u = width / texture_width;
  const float v = height / texture_height;
  const float corners[4][4] = {{0, 0, 0, v}, {width, 0, u, v}, {0, height, 0, 0}, {width, height, u, 0}};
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

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_LABEL_QUAD_H_
