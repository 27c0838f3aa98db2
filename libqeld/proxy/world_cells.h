// Pieces the world and store layers share to draw the cells of their grid
// maps: one mesh of coloured triangles per cell from its decoded polygons,
// and boundary lines as polyline nodes that know when the width they were
// built for went out of tolerance; and the box of a country from its
// polygons.
//
// GL thread, like the layers that use them (the nodes are loaded there).
#ifndef LIBQELD_PROXY_WORLD_CELLS_H_
#define LIBQELD_PROXY_WORLD_CELLS_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/geometry/path.h"
#include "libqeld/graphics/color.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/polyline_node.h"
#include "libqeld/graphics/scene/texture.h"
#include "libqeld/map/grid_index_reader.h"
#include "libqeld/map/world/polygon.h"
#include "libqeld/map/world_line_layer.h"
#include "libqeld/math/aabb2d.h"

namespace libqeld {
namespace proxy {

using BoundaryLine = graphics::scene::PolylineNode<map::WorldLineLayer>;

// Grid cells are keyed by cell id, then by their source (as numbers): the
// store map's file, the world map's layer.
template <class Leaf, class Source, Source Leaf::*kSource>
struct CellOrder {
  bool operator()(const Leaf& a, const Leaf& b) const {
    if (a.cellEntry != b.cellEntry) return a.cellEntry < b.cellEntry;
    return reinterpret_cast<uintptr_t>(a.*kSource) < reinterpret_cast<uintptr_t>(b.*kSource);
  }
};
using GridLeafOrder = CellOrder<map::GridLeaf, map::BaseMapFile*, &map::GridLeaf::mapFile>;
using WorldGridLeafOrder = CellOrder<map::WorldGridLeaf, const map::WorldMapLayer*, &map::WorldGridLeaf::layer>;

// Widths of a tessellated boundary as its node tells them: built width in
// map units, tolerance of the width check.
constexpr float kBoundaryWidthTolerance = 0.2f;

// A new triangles mesh (vertices with colours) with room for `vertices`
// vertices; null when it cannot be made.
graphics::scene::GeometryInstance<float>* NewCellMesh(uint32_t vertices);
// The triangles of `polygon`, moved by minus (cx, cy), in `color`; the
// mesh's code when it is full.
ErrorType AppendPolygon(const map::world::Polygon& polygon, int64_t cx, int64_t cy, const graphics::Color& color,
                        graphics::scene::GeometryInstance<float>* mesh);

// A new boundary line node of kind `kind` whose width follows `widths`:
// a strip of `vertices` vertices in `color`, textured with `texture` (not
// owned; null for none). kErrNoMemory, nothing made.
ErrorType NewBoundaryLine(const map::WorldLineLayer* widths, uint32_t kind, uint32_t vertices,
                          const graphics::Color& color, graphics::scene::Texture* texture, BoundaryLine** out);
// One decoded line into the node, `width` map units wide, moved by minus
// (cx, cy): a plain band without a texture, else the texture repeated
// every `width` x its width-to-height ratio; nothing for a width of 0.
// kErrNotInitialized without the geometry manager's tessellator.
ErrorType TessellateBoundary(const geometry::Path<int32_t>& line, int64_t cx, int64_t cy, float width,
                             BoundaryLine* node);

// The box a cell query around the centre of grid cell `cell` (column x
// rows + row) meets; false for a cell outside the grid.
bool CellCentreBox(const map::GridHeader& grid, uint32_t cell, math::Aabb2D<int>* out);
// Widens `box` by every point of `polygon` when it is country `code`'s:
// the very first point (while `*first`) sets the box.
void AddCountryPoints(const map::world::Polygon& polygon, uint32_t code, bool* first, math::Aabb2D<int32_t>* box);

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_WORLD_CELLS_H_
