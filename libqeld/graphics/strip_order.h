// OrderStripPieces: puts the paths a tessellator bridged into one triangle
// strip in the order of their place on the ground (a Z-order curve over the
// strip's box), so that neighbouring triangles of the strip lie near each
// other. The renderer skips the runs of a strip the camera cannot see
// (renderer::gles20::DrawBlock); a road layer's strip holds its paths in
// the order the map stores them, which can sweep a large leaf from side to
// side in thin stripes, and then nearly every run reaches into the view.
//
// The pieces keep their vertices; only the bridges between them (a copy of
// the piece's first vertex at the previous piece's last point, then that
// first vertex again) are made for the new neighbours, exactly as the
// tessellator makes them. The strip is what tessellating the paths in the
// new order gives. That draws the same pixels as the old order only where
// the order of overlapping triangles cannot show: one colour for the whole
// strip, no texture or vertex colour, no depth or stencil test, and no
// face culling (a piece's triangles may change winding with its place).
// The caller decides that; road casings and fills are drawn so.
//
// Any thread; the geometry must not be uploaded yet (its main-memory copy
// is rewritten).
#ifndef LIBQELD_GRAPHICS_STRIP_ORDER_H_
#define LIBQELD_GRAPHICS_STRIP_ORDER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/graphics/scene/geometry_instance.h"

namespace libqeld {
namespace graphics {

// `starts[k]` is the strip's vertex count before path k was added (the
// tessellator's joined paths, in the order added; a path that added
// nothing repeats the next start). Leaves the strip as it is when it is
// not a strip, the starts do not describe it, it has fewer than two pieces
// or there is no memory for the copy (kErrNoMemory; the strip is unchanged
// and draws the same pixels).
ErrorType OrderStripPieces(scene::GeometryInstance<float>* geometry, const uint32_t* starts, uint32_t count);

}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_STRIP_ORDER_H_
