// Tessellator<T>: turns map polylines into triangles inside a geometry
// instance: anti-aliased capsule bands (roads, routes, rivers), mitred bands
// with round caps (road edges), colour gradients, textured patterns along a
// path, one-way arrows, route-instruction arrows and the single quads that
// carry labels. T is the path's coordinate type: int for map coordinates
// (converted to float point by point), float for overlays.
//
// Each operation copies the caller's style, fills the instance it is given
// (many paths may go into one instance: strips are bridged with two
// degenerate triangles) and returns an ErrorType; after a failure the
// instance keeps what was added before the failing primitive. The texture
// rectangle (uA, vA)-(uB, vB) is state that persists between operations.
// The scratch vertex list is reused, so once it has grown a path
// allocates nothing here.
//
// Threads: one operation at a time; the owner (the geometry manager's
// users) serialises calls. Nothing is locked inside.
#ifndef LIBQELD_GRAPHICS_TESSELLATOR_H_
#define LIBQELD_GRAPHICS_TESSELLATOR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/geometry/path.h"
#include "libqeld/graphics/color.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/vertex.h"
#include "libqeld/math/vector3d.h"
#include "support/libcollection/dyn_array.h"

namespace libqeld {
namespace graphics {

// A vertex of the scratch list, stored in the memory manager's graphics
// share like the buffers it is handed to.
struct ScratchVertex : Vertex, GraphicsShareAllocated {
  ScratchVertex() = default;
  ScratchVertex(const Vertex& vertex) : Vertex(vertex) {}  // NOLINT: implicit on purpose
};

template <class T>
class Tessellator {
 public:
  using Vector = math::Vector3D<float>;
  using Instance = scene::GeometryInstance<float>;
  using PathType = geometry::PathInterface<T>;
  using VertexArray = libcollection::DynArray<ScratchVertex>;

  struct Style {
    Color color = {255, 255, 255, 255};
    Color endColor = {255, 255, 255, 255};
    // Full width of the band in world units.
    float width = 1.0f;
    // Added to every point (callers pass minus their node's centre).
    Vector offset;
  };

  static constexpr uint32_t kInitialVertices = 100;
  static constexpr uint32_t kVertexGrowth = 10;
  // The largest vertex count of an indexed (16-bit) instance.
  static constexpr uint32_t kMaxIndexedVertices = 0xFFFE;

  Tessellator() : vertices_(0, kVertexGrowth), cap_points_(0, kVertexGrowth) {}
  Tessellator(const Tessellator&) = delete;
  Tessellator& operator=(const Tessellator&) = delete;

  // Reserves the scratch vertex list; kErrNoMemory.
  ErrorType Construct();
  bool IsConstructed() const { return vertices_.Capacity() >= kInitialVertices; }

  void SetTextureCoordinates(float ua, float va, float ub, float vb);

  // Capsule band along the path: each segment its own quad with a half-width
  // cap at both ends, 1.5 widths wide; the displaced form shifts it sideways.
  ErrorType TessellatePath(const PathType* path, Instance* instance, const Style& style);
  ErrorType TessellatePath(const PathType* path, Instance* instance, const Style& style, float displacement);
  // As TessellatePath, each segment from `color` to `endColor`.
  ErrorType TessellateGradientPath(const PathType* path, Instance* instance, const Style& style);
  // One plain quad from `from` to `to` into `vertices` (no caps, no hand-over).
  ErrorType TessellateLine(const Vector& from, const Vector& to, VertexArray* vertices);
  // One strip: mitred joins, half discs of `cap_segments` steps at both ends.
  ErrorType TessellatePathV2(const PathType* path, Instance* instance, const Style& style, uint8_t cap_segments);

  // A texture repeated every `length` units along both edges (strip
  // instances only); the displaced form runs parallel at `displacement`.
  ErrorType TessellatePattern(const PathType* path, Instance* instance, const Style& style, float length);
  ErrorType TessellateDisplacedPattern(const PathType* path, Instance* instance, const Style& style, float length,
                                       float displacement);
  // One square arrow on the midpoint of every segment at least two widths
  // long, along (true) or against (false) the point order.
  ErrorType TessellateDirections(const PathType* path, bool direction, Instance* instance, const Style& style);
  // An arrow head at the end of the path.
  ErrorType TessellateInstruction(const PathType* path, Instance* instance, const Style& style);
  ErrorType TessellateInstructionArrow(const Vector& from, const Vector& to, Instance* instance,
                                       const Style& style);
  // Label quads: centred on the line, or standing on its left (lower-left).
  ErrorType TessellateLabel(const Vector& from, const Vector& to, Instance* instance, const Style& style);
  ErrorType TessellateLabelLL(const Vector& from, const Vector& to, Instance* instance, const Style& style);

  float GetUA() const { return ua_; }
  float GetVA() const { return va_; }
  float GetUB() const { return ub_; }
  float GetVB() const { return vb_; }

 private:
  enum class QuadKind { kLabel, kLabelLowerLeft, kArrow };

  bool PrepareInstance(Instance* instance, const Style& style) const;
  bool Prepare(const PathType* path, Instance* instance, const Style& style);
  bool Prepare(Instance* instance, const Style& style);
  ErrorType IncreaseArraysCapacity(uint32_t point_count);
  // Prepare (kErrArgument), then room for the whole path.
  ErrorType PrepareAndReserve(const PathType* path, Instance* instance, const Style& style);
  ErrorType AddVertices(const VertexArray& vertices, bool joined);
  bool Joined() const;
  ErrorType Append(const Vector& position, const Color& color, float u, float v);
  ErrorType TessellateAALine(const Vector& p0, const Vector& p1, bool displaced, float displacement);
  ErrorType AddPathCap(const Vector& center, Vector radius, uint8_t segments, bool reversed);
  ErrorType BuildQuad(QuadKind kind, const Vector& p0, const Vector& p1);
  ErrorType TessellateQuad(QuadKind kind, const Vector& from, const Vector& to, Instance* instance,
                           const Style& style);
  ErrorType TessellateCapsules(const PathType* path, Instance* instance, const Style& style, bool gradient,
                               bool displaced, float displacement);
  ErrorType PatternAlong(const PathType* path, Instance* instance, const Style& style, float length,
                         float displacement);
  Vector PointAt(const PathType* path, uint32_t index) const;

  Style style_;
  Instance* instance_ = nullptr;
  VertexArray vertices_;
  // The cap points of AddPathCap, reused between caps.
  libcollection::DynArray<Vector> cap_points_;
  float ua_ = 0;
  float ub_ = 0;
  float va_ = 0;
  float vb_ = 0;
};

extern template class Tessellator<int32_t>;
extern template class Tessellator<float>;

namespace tessellation {

// The right normal (d.y, -d.x, 0) of a direction, normalised.
math::Vector3D<float> RightNormal(const math::Vector3D<float>& direction);
// normalise(q - p); a zero-length direction is left as it is (and logged).
math::Vector3D<float> Direction(const math::Vector3D<float>& p, const math::Vector3D<float>& q);
// The join of the lines through (a1, a2) and (b1, b2) in the plane:
// coincident lines give the midpoint of a1 and a2, parallel distinct lines
// `fallback`. The result takes the height `z`.
math::Vector3D<float> JoinPoint(const math::Vector3D<float>& a1, const math::Vector3D<float>& a2,
                                const math::Vector3D<float>& b1, const math::Vector3D<float>& b2,
                                const math::Vector3D<float>& fallback, float z);

}  // namespace tessellation

}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_TESSELLATOR_H_
