/*
 * Builds the drawable geometry of a grid cell, with country polygons as loose triangles in one
 * mesh and boundary lines as triangle strips on their own nodes. A mesh or line node is made
 * first, with room for its vertices, and then filled by the append and tessellate calls. Both
 * fillers shift the integer map coordinates by a centre the caller passes, so it must be the same
 * one for everything in a cell. The remaining functions work on map coordinates alone and touch no
 * graphics.
 */
#include "libqeld/proxy/world_cells.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/scene/geometry_manager.h"
#include "libqeld/graphics/tessellator.h"
#include "libqeld/graphics/vertex.h"

namespace libqeld {
namespace proxy {

namespace {

constexpr uint8_t kCapSegments = 4;

}  // namespace

graphics::scene::GeometryInstance<float>* NewCellMesh(uint32_t vertices) {
  auto* mesh = new graphics::scene::GeometryInstance<float>();
  if (mesh == nullptr) return nullptr;
  // Even a count of 0 gets room for one triangle.
  if (mesh->Construct(graphics::scene::kGeometryTypeTriangles, graphics::kVertexTypeP3FC4B,
                      vertices < 3 ? 3 : vertices) != kErrNone) {
    mesh->Release();
    return nullptr;
  }
  return mesh;
}

ErrorType AppendPolygon(const map::world::Polygon& polygon, int64_t cx, int64_t cy, const graphics::Color& color,
                        graphics::scene::GeometryInstance<float>* mesh) {
  ErrorType error_ck = kErrNone;
  auto* vertices = mesh->GetVertexBuffer();
  // Triangles share no vertices: each adds three of its own, so a polygon of 10 triangles needs
  // room for 30.
  polygon.ForEachTriangle([&](uint32_t a, uint32_t b, uint32_t c) {
    for (uint32_t index : {a, b, c}) {
      const auto& p = polygon.GetPoint(index);
      graphics::Vertex vertex;
      // The subtraction is done in 64-bit integers before the conversion, because a float holds
      // only about seven digits. With p.x = 1000000001 and cx = 1000000000 this gives exactly 1,
      // while converting both first would give 0.
      vertex.x = static_cast<float>(p.x - cx);
      vertex.y = static_cast<float>(p.y - cy);
      vertex.z = 0.0f;
      vertex.color = color;
      // After the first failure no more vertices are added, so the code returned is that of the
      // first error. Vertices added before it stay in the mesh.
      if (error_ck == kErrNone) error_ck = vertices->AddVertex(vertex);
    }
    return error_ck != kErrNone;
  });
  return error_ck;
}

ErrorType NewBoundaryLine(const map::WorldLineLayer* widths, uint32_t kind, uint32_t vertices,
                          const graphics::Color& color, graphics::scene::Texture* texture, BoundaryLine** out) {
  *out = nullptr;
  // The node gets the width function and a tolerance instead of a fixed width, so it can compare
  // its built width with the current one later.
  auto* line = new BoundaryLine(widths, &map::WorldLineLayer::LineWidth, static_cast<int32_t>(kind),
                                kBoundaryWidthTolerance);
  auto* mesh = new graphics::scene::GeometryInstance<float>();
  const uint32_t type = texture != nullptr ? graphics::kVertexTypeP2FT2F : graphics::kVertexTypeP2F;
  if (line == nullptr || mesh == nullptr ||
      mesh->Construct(graphics::scene::kGeometryTypeTriangleStrip, type, vertices < 16 ? 16 : vertices) != kErrNone) {
    // The mesh is not attached to the line yet, so both are disposed of here.
    delete line;
    if (mesh != nullptr) mesh->Release();
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  mesh->SetColor(color);
  line->SetGeometryInstance(mesh);
  line->SetTexture(texture);
  *out = line;
  return kErrNone;
}

// Needs a node that already has its mesh, as NewBoundaryLine leaves it, since the colour is read
// back from there. Calls for several lines can fill the same node.
ErrorType TessellateBoundary(const geometry::Path<int32_t>& line, int64_t cx, int64_t cy, float width,
                             BoundaryLine* node) {
  // A line narrower than half a pixel draws nothing.
  if (!(width > 0)) return kErrNone;
  graphics::scene::GeometryManager* manager = graphics::scene::GeometryManager::GetInstance();
  if (manager == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  graphics::Tessellator<int32_t>& tessellator = manager->GetFirstMapTessellator();
  graphics::Tessellator<int32_t>::Style style;
  style.width = width;
  style.offset = math::Vector3D<float>(-static_cast<float>(cx), -static_cast<float>(cy), 0);
  style.color = node->GetGeometryInstance()->GetColor();
  style.endColor = style.color;
  const graphics::scene::Texture* texture = node->GetTexture();
  ErrorType error_ck = kErrNone;
  // A texture of height 0 takes the plain band too, which keeps the ratio below from dividing by
  // zero.
  if (texture == nullptr || texture->image_height == 0) {
    error_ck = tessellator.TessellatePathV2(&line, node->GetGeometryInstance(), style, kCapSegments);
  } else {
    const float ratio = static_cast<float>(texture->image_width) / static_cast<float>(texture->image_height);
    error_ck = tessellator.TessellatePattern(&line, node->GetGeometryInstance(), style, width * ratio);
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

bool CellCentreBox(const map::GridHeader& grid, uint32_t cell, math::Aabb2D<int>* out) {
  if (grid.rows <= 0 || grid.columns <= 0) return false;
  const uint32_t rows = static_cast<uint32_t>(grid.rows);
  // With 10 rows, cell 37 is column 3, row 7. Only the column needs a check, as the remainder is
  // always below the row count.
  if (cell / rows >= static_cast<uint32_t>(grid.columns)) return false;
  const math::Aabb2D<int> box = grid.CellBox(cell / rows, cell % rows);
  // The sum is taken in 64 bits: edges at 2000000000 and 2100000000 add up to more than an int
  // holds, though their middle, 2050000000, fits.
  const int x = static_cast<int>((static_cast<int64_t>(box.minX) + box.maxX) / 2);
  const int y = static_cast<int>((static_cast<int64_t>(box.minY) + box.maxY) / 2);
  *out = math::Aabb2D<int>(x, y, x, y);
  return true;
}

void AddCountryPoints(const map::world::Polygon& polygon, uint32_t code, bool* first, math::Aabb2D<int32_t>* box) {
  // Negative ids are turned away before the cast, which would make -1 equal to code 0xFFFFFFFF.
  if (polygon.id < 0 || static_cast<uint32_t>(polygon.id) != code) return;
  for (uint32_t i = 0; i < polygon.GetPointCount(); ++i) {
    const auto& p = polygon.GetPoint(i);
    // The flag lives with the caller and spans all polygons of a country: it starts true and is
    // passed on unchanged from call to call. If it is still true at the end, no point matched and
    // the box was never written.
    if (*first) {
      *box = math::Aabb2D<int32_t>(p.x, p.y, p.x, p.y);
      *first = false;
    } else {
      box->AddPoint(p.x, p.y);
    }
  }
}

}  // namespace proxy
}  // namespace libqeld
