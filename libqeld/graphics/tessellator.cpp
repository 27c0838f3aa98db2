/*
 * Turns paths and point pairs into textured, coloured triangles and appends them to a geometry
 * instance. A typical call checks its input and copies the style, builds corners in zig-zag strip
 * order in a scratch array, and then hands that array to one routine that writes it as a strip, a
 * triangle list or an indexed list. Style, target instance, texture coordinates and scratch arrays
 * are members shared by these steps, so one object can serve one call at a time. Preparation has
 * to succeed before a step that reads the style or the instance.
 */
#include "libqeld/graphics/tessellator.h"

#include <cmath>

#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"
#include "osal/osal_mem.h"

namespace libqeld {
namespace graphics {

using math::Vector3D;
using scene::kGeometryTypeIndexedReserved;
using scene::kGeometryTypeIndexedTriangles;
using scene::kGeometryTypeReserved;
using scene::kGeometryTypeTriangleFan;
using scene::kGeometryTypeTriangles;
using scene::kGeometryTypeTriangleStrip;

namespace tessellation {

// The unit vector from p to q, with z included: on a climbing segment its x and y parts alone are
// shorter than 1.
Vector3D<float> Direction(const Vector3D<float>& p, const Vector3D<float>& q) {
  Vector3D<float> d = q - p;
  d.Normalize();
  return d;
}

// Turns the direction a quarter clockwise in the x-y plane, so (1, 0) gives (0, -1). Normalizing
// again after z is dropped keeps the full length of 1 on climbing segments.
Vector3D<float> RightNormal(const Vector3D<float>& direction) {
  Vector3D<float> n(direction.y, -direction.x, 0);
  n.Normalize();
  return n;
}

// Finds where two offset edges meet at a bend, in the x-y plane; the height comes from z. For the
// path (0,0), (10,0), (10,10) with half width 1, the right edges are (0,-1)-(10,-1) and
// (11,0)-(11,10). Then cross is 100, t is 1.1 and the result is (11,-1).
Vector3D<float> JoinPoint(const Vector3D<float>& a1, const Vector3D<float>& a2, const Vector3D<float>& b1,
                          const Vector3D<float>& b2, const Vector3D<float>& fallback, float z) {
  const float ax = a2.x - a1.x;
  const float ay = a2.y - a1.y;
  const float bx = b2.x - b1.x;
  const float by = b2.y - b1.y;
  const float cross = ax * by - ay * bx;
  const float epsilon = OsalFloatEpsilon();
  // Written as a negated comparison so that a NaN also ends up here instead of in the division
  // below.
  if (!(std::fabs(cross) > epsilon)) {
    // Parallel: the same line when b1 lies on the first one.
    const float offset = (b1.x - a1.x) * ay - (b1.y - a1.y) * ax;
    // On a common line any of its points keeps the edge straight, and the midpoint of a1 and a2 is
    // taken. Parallel lines that lie apart, as when a path turns straight back, have no crossing
    // and use the fallback.
    if (!(std::fabs(offset) > epsilon)) return Vector3D<float>((a1.x + a2.x) * 0.5f, (a1.y + a2.y) * 0.5f, z);
    return Vector3D<float>(fallback.x, fallback.y, z);
  }
  // Position along the first line in units of its length, not clamped: 1.1 on the outer side of
  // the bend above, 0.9 on the inner side. The sharper the bend, the farther out the outer point
  // lies.
  const float t = ((b1.x - a1.x) * by - (b1.y - a1.y) * bx) / cross;
  return Vector3D<float>(a1.x + t * ax, a1.y + t * ay, z);
}

}  // namespace tessellation

namespace {

using tessellation::Direction;
using tessellation::JoinPoint;
using tessellation::RightNormal;

float PlaneDistance(const Vector3D<float>& a, const Vector3D<float>& b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// The limit applies to the squared length, so points closer than the square root of epsilon count
// as equal. A NaN distance counts as a duplicate too.
bool IsDuplicate(const Vector3D<float>& p, const Vector3D<float>& q) {
  return p == q || !((q - p).LengthSquared() > OsalFloatEpsilon());
}

// The error line of a failed operation, under the operation's name.
ErrorType Reported(ErrorType error_ck, const char* operation) {
  // __LINE__ is this line whichever operation failed, so the name, which callers pass as __func__,
  // is what tells the reports apart.
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, operation);
  return error_ck;
}

// Asserts and nothing more: when execution goes on afterwards, the caller still processes the
// segment.
void CheckDuplicate(const Vector3D<float>& p, const Vector3D<float>& q) {
  if (IsDuplicate(p, q)) QELD_ASSERT(false, "Duplicated vertex on tessellator!");
}

}  // namespace

template <class T>
ErrorType Tessellator<T>::Construct() {
  if (!vertices_.Reserve(kInitialVertices)) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

// The values stay in force until the next call. Capsule paths, directions, patterns and
// instructions overwrite them with their own, while TessellateLine, TessellatePathV2, labels and
// instruction arrows use whatever was set last.
template <class T>
void Tessellator<T>::SetTextureCoordinates(float ua, float va, float ub, float vb) {
  ua_ = ua;
  va_ = va;
  ub_ = ub;
  vb_ = vb;
}

// Converts to float before any arithmetic. Integer coordinates beyond 16777216 may lose their low
// bits: 16777217 becomes 16777216.
template <class T>
typename Tessellator<T>::Vector Tessellator<T>::PointAt(const PathType* path, uint32_t index) const {
  const geometry::Point3D<T>& p = path->GetPoint(index);
  return Vector(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
}

// Decides whether the instance can take vertices at all. An unknown type is merely asserted here;
// if execution goes on, it is refused later with kErrNotSupported by IncreaseArraysCapacity or
// AddVertices, as a triangle fan is.
template <class T>
bool Tessellator<T>::PrepareInstance(Instance* instance, const Style& style) const {
  if (instance == nullptr) return false;
  const uint32_t type = instance->GetGeometryType();
  bool check_width = false;
  if (type > kGeometryTypeReserved) {
    QELD_ASSERT(false, "Unknown geometry type %u", type);
  } else if (type == kGeometryTypeIndexedReserved) {
    if (instance->GetIndexBuffer() == nullptr) return false;
    QELD_ASSERT(false, "Unknown geometry type %u", type);
  } else if (type != kGeometryTypeReserved) {
    if (type == kGeometryTypeIndexedTriangles && instance->GetIndexBuffer() == nullptr) return false;
    check_width = true;
  }
  // A negative width passes, and a NaN is rejected because the comparison is negated.
  if (check_width && !(std::fabs(style.width) > OsalFloatEpsilon())) return false;
  return instance->GetVertexBuffer() != nullptr;
}

// Stores style and instance after all checks have passed, so a refused call leaves those of the
// previous one in place. An empty path is refused like a null one.
template <class T>
bool Tessellator<T>::Prepare(const PathType* path, Instance* instance, const Style& style) {
  if (!PrepareInstance(instance, style)) return false;
  if (path == nullptr || path->GetPointCount() == 0) return false;
  style_ = style;
  instance_ = instance;
  return true;
}

template <class T>
bool Tessellator<T>::Prepare(Instance* instance, const Style& style) {
  if (!PrepareInstance(instance, style)) return false;
  style_ = style;
  instance_ = instance;
  return true;
}

// Reserves room from the number of segments before vertices are built. Three points make two
// segments: 24 vertices for a triangle list, 16 for a strip, 16 vertices and 24 indices for an
// indexed list. A single point reserves nothing and succeeds; zero points are refused, as the
// subtraction below would wrap.
template <class T>
ErrorType Tessellator<T>::IncreaseArraysCapacity(uint32_t point_count) {
  if (point_count == 0) {
    QELD_ERROR_LINE(kErrUnderflow);
    return kErrUnderflow;
  }
  // Sized in 64 bits: a request beyond what 32-bit counts hold is refused.
  const uint64_t segments = uint64_t{point_count} - 1;
  uint64_t vertices = 0;
  uint64_t indices = 0;
  const uint32_t type = instance_->GetGeometryType();
  switch (type) {
    case kGeometryTypeTriangles:
      vertices = 12 * segments;
      break;
    case kGeometryTypeTriangleStrip:
      vertices = 8 * segments;
      break;
    case kGeometryTypeIndexedTriangles:
      vertices = 8 * segments;
      indices = 12 * segments;
      break;
    default:
      QELD_ASSERT(false, "Invalid geometry type %u", type);
      QELD_ERROR_LINE(kErrNotSupported);
      return kErrNotSupported;
  }
  // With 12 vertices a segment, 357913942 segments need 4294967304 vertices, just past the 32-bit
  // range, and end here instead of being cut by the casts below.
  if (vertices > UINT32_MAX || indices > UINT32_MAX) {
    QELD_ERROR_LINE(kErrOverflow);
    return kErrOverflow;
  }
  ErrorType error_ck = instance_->GetVertexBuffer()->ReserveAdditional(static_cast<uint32_t>(vertices));
  // The index buffer is touched for indexed geometry alone; for the other types it may be null,
  // since PrepareInstance does not test it there.
  if (error_ck == kErrNone && indices > 0) {
    error_ck = instance_->GetIndexBuffer()->ReserveAdditional(static_cast<uint32_t>(indices));
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

template <class T>
ErrorType Tessellator<T>::PrepareAndReserve(const PathType* path, Instance* instance, const Style& style) {
  if (!Prepare(path, instance, style)) return kErrArgument;
  return IncreaseArraysCapacity(path->GetPointCount());
}

// Tells whether a new shape follows others in the buffer. It has to be asked before that shape's
// vertices are added, and matters to strips alone.
template <class T>
bool Tessellator<T>::Joined() const {
  return instance_->GetVertexBuffer()->GetCount() > 0;
}

// Writes one shape, given in strip order, in the form the instance's geometry type needs. On a
// failure midway the vertices already added stay in the buffer.
template <class T>
ErrorType Tessellator<T>::AddVertices(const VertexArray& vertices, bool joined) {
  scene::AbstractVertexBuffer* buffer = instance_->GetVertexBuffer();
  const uint32_t c = vertices.Count();
  ErrorType error_ck = kErrNone;
  switch (instance_->GetGeometryType()) {
    case kGeometryTypeTriangleStrip:
      if (joined && c > 0) {
        // The bridge repeats the last position with the new shape's colour and texture, then the
        // new first vertex follows twice. The four triangles this creates have no area, so nothing
        // shows between the shapes. After 8 vertices the bridge takes places 8 and 9 and the shape
        // starts at 10. OrderStripPieces skips and rebuilds exactly these two vertices, so both
        // must change together.
        Vertex bridge = vertices[0];
        const Vector last = buffer->GetLastPosition();
        bridge.x = last.x;
        bridge.y = last.y;
        bridge.z = last.z;
        error_ck = buffer->AddVertex(bridge);
        if (error_ck == kErrNone) error_ck = buffer->AddVertex(vertices[0]);
      }
      for (uint32_t i = 0; i < c && error_ck == kErrNone; ++i) error_ck = buffer->AddVertex(vertices[i]);
      break;
    case kGeometryTypeTriangles:
      // Each window of three neighbouring corners becomes a triangle of its own: 8 corners give 6
      // triangles, or 18 vertices. Corners are not swapped, so the winding alternates.
      for (uint32_t i = 0; i + 2 < c && error_ck == kErrNone; ++i) {
        for (uint32_t k = 0; k < 3 && error_ck == kErrNone; ++k) error_ck = buffer->AddVertex(vertices[i + k]);
      }
      break;
    case kGeometryTypeIndexedTriangles: {
      const uint32_t base = buffer->GetCount();
      // Tested before anything is added, so a refused shape leaves both buffers as they were.
      // Indices are cut to 16 bits below, hence the bound; the sum is made in 64 bits so that it
      // cannot wrap.
      if (uint64_t{base} + c > kMaxIndexedVertices) {
        QELD_ERROR_LINE(kErrOverflow);
        return kErrOverflow;
      }
      for (uint32_t i = 0; i < c && error_ck == kErrNone; ++i) error_ck = buffer->AddVertex(vertices[i]);
      scene::AbstractIndexBuffer* indices = instance_->GetIndexBuffer();
      for (uint32_t i = 0; i + 2 < c && error_ck == kErrNone; ++i) {
        for (uint32_t k = 0; k < 3 && error_ck == kErrNone; ++k) {
          // With base 100 and four corners this adds 100, 101, 102 and then 101, 102, 103.
          error_ck = indices->AddIndex(static_cast<uint16_t>(base + i + k));
        }
      }
      break;
    }
    default:
      QELD_ERROR_LINE(kErrNotSupported);
      return kErrNotSupported;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Fills the scratch array, not the instance; nothing reaches the instance's buffers before
// AddVertices.
template <class T>
ErrorType Tessellator<T>::Append(const Vector& position, const Color& color, float u, float v) {
  Vertex vertex;
  vertex.x = position.x;
  vertex.y = position.y;
  vertex.z = position.z;
  vertex.color = color;
  vertex.u = u;
  vertex.v = v;
  if (vertices_.Add(vertex) < 0) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

// Builds one segment as four pairs of corners across the line: before the start, at the start, at
// the end and past the end. For width 4 from (0,0) to (10,0), s is (0,-3) and e is (2,0), so the
// corners run from x = -2 to 12 and from y = -3 to 3. A positive displacement moves the line to
// its right.
template <class T>
ErrorType Tessellator<T>::TessellateAALine(const Vector& p0, const Vector& p1, bool displaced, float displacement) {
  vertices_.Clear();
  const float w = style_.width;
  const Vector d = Direction(p0, p1);
  // The plain right normal: a climbing segment keeps it shorter than 1.
  const Vector n(d.y, -d.x, 0);
  const Vector s = n * (w * 3.0f * 0.25f);
  const Vector e = d * ((0.75f * w * 2.0f) / 3.0f);
  const Vector shift = displaced ? n * displacement : Vector();
  const Vector a = displaced ? p0 + shift : p0;
  const Vector b = displaced ? p1 + shift : p1;
  const Color& start = style_.color;
  const Color& end = style_.endColor;
  // The middle pairs share vb_ and the outer pairs have va_, so v changes over the end pieces and
  // is constant in between. The colour blends between the two middle pairs, while the end pieces
  // keep one colour.
  const struct {
    Vector position;
    const Color* color;
    float u;
    float v;
  } corners[8] = {{a - e - s, &start, ua_, va_}, {a - e + s, &start, ub_, va_}, {a - s, &start, ua_, vb_},
                  {a + s, &start, ub_, vb_},     {b - s, &end, ua_, vb_},       {b + s, &end, ub_, vb_},
                  {b + e - s, &end, ua_, va_},   {b + e + s, &end, ub_, va_}};
  for (const auto& corner : corners) {
    ErrorType error_ck = Append(corner.position, *corner.color, corner.u, corner.v);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Adds every segment as a separate shape, so neighbours overlap at bends rather than sharing
// corners, and a failure keeps the segments already added. A path of one point succeeds without
// adding anything.
template <class T>
ErrorType Tessellator<T>::TessellateCapsules(const PathType* path, Instance* instance, const Style& style,
                                             bool gradient, bool displaced, float displacement) {
  ErrorType error_ck = PrepareAndReserve(path, instance, style);
  if (error_ck != kErrNone) return error_ck;
  const uint32_t n = path->GetPointCount();
  // Changes the member copy, not the caller's style; TessellateAALine reads both colours in either
  // case.
  if (!gradient) style_.endColor = style_.color;
  SetTextureCoordinates(0.625f, 0.25f, -0.125f, 0.5f);
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const Vector p = PointAt(path, i);
    const Vector q = PointAt(path, i + 1);
    CheckDuplicate(p, q);
    error_ck = TessellateAALine(p + style_.offset, q + style_.offset, displaced, displacement);
    if (error_ck == kErrNone) error_ck = AddVertices(vertices_, Joined());
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

template <class T>
ErrorType Tessellator<T>::TessellatePath(const PathType* path, Instance* instance, const Style& style) {
  return Reported(TessellateCapsules(path, instance, style, false, false, 0), __func__);
}

template <class T>
ErrorType Tessellator<T>::TessellatePath(const PathType* path, Instance* instance, const Style& style,
                                         float displacement) {
  return Reported(TessellateCapsules(path, instance, style, false, true, displacement), __func__);
}

template <class T>
ErrorType Tessellator<T>::TessellateGradientPath(const PathType* path, Instance* instance, const Style& style) {
  return Reported(TessellateCapsules(path, instance, style, true, false, 0), __func__);
}

// Writes four corners to the caller's array and leaves the instance alone. Width, offset and
// colour come from the style stored by the last successful Prepare.
template <class T>
ErrorType Tessellator<T>::TessellateLine(const Vector& from, const Vector& to, VertexArray* vertices) {
  vertices->Clear();
  const Vector s = RightNormal(Direction(from, to)) * (0.5f * style_.width);
  const Vector& f = style_.offset;
  const Vector corners[4] = {f + from - s, f + from + s, f + to - s, f + to + s};
  for (int i = 0; i < 4; ++i) {
    Vertex vertex;
    vertex.x = corners[i].x;
    vertex.y = corners[i].y;
    vertex.z = corners[i].z;
    vertex.color = style_.color;
    vertex.u = (i % 2 == 0) ? ua_ : ub_;
    vertex.v = vb_;
    if (vertices->Add(vertex) < 0) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
  }
  return kErrNone;
}

// Adds the inner points of a half circle whose two ends are the edge points the caller appends
// itself. Four segments mean steps of 45 degrees and three points; below two segments there are
// none. The turn is counterclockwise: from the right edge it passes ahead of the path, and from
// the left edge, when reversed, behind it.
template <class T>
ErrorType Tessellator<T>::AddPathCap(const Vector& center, Vector radius, uint8_t segments, bool reversed) {
  if (segments < 2) return kErrNone;
  const float alpha = 3.1415927f / static_cast<float>(segments);
  const uint32_t m = segments - 1u;
  cap_points_.Clear();
  // The loop below adds m points without testing the result and relies on this room.
  if (!cap_points_.Reserve(m)) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  if (reversed) radius = -radius;
  const float c = std::cos(alpha);
  const float s = std::sin(alpha);
  for (uint32_t j = 0; j < m; ++j) {
    // Both new parts are computed from the old x and y before the assignment; updating x first
    // would spoil y.
    radius = Vector(radius.x * c - radius.y * s, radius.x * s + radius.y * c, radius.z);
    cap_points_.Add(Vector(center.x + radius.x, center.y + radius.y, center.z));
  }
  // Zig-zag order, so that the half disc continues the strip.
  const uint32_t h = m / 2;
  // Large enough for any input: an 8-bit segment count gives at most 254 points.
  uint32_t order[256];
  uint32_t count = 0;
  // The start cap runs from its tip towards the edge pair, the end cap from the edge pair to its
  // tip. With three points the orders are 1, 2, 0 for the start and 0, 2, 1 for the end, so the
  // strip keeps switching sides.
  if (reversed) {
    if (m % 2 == 1) order[count++] = h;
    for (uint32_t j = 0; j < h; ++j) {
      order[count++] = m - h + j;
      order[count++] = h - 1 - j;
    }
  } else {
    for (uint32_t j = 0; j < h; ++j) {
      order[count++] = j;
      order[count++] = m - 1 - j;
    }
    if (m % 2 == 1) order[count++] = h;
  }
  for (uint32_t i = 0; i < count; ++i) {
    ErrorType error_ck = Append(cap_points_[order[i]], style_.color, ua_, va_);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

// Draws the whole path as one strip, with a single shared pair of corners at each bend instead of
// overlapping pieces. A path with fewer than two points succeeds and adds nothing, while a null
// path is refused by Prepare.
template <class T>
ErrorType Tessellator<T>::TessellatePathV2(const PathType* path, Instance* instance, const Style& style,
                                           uint8_t cap_segments) {
  if (path != nullptr && path->GetPointCount() < 2) return kErrNone;
  ErrorType error_ck = PrepareAndReserve(path, instance, style);
  if (error_ck != kErrNone) return Reported(error_ck, __func__);
  const uint32_t n = path->GetPointCount();
  const float h = 0.5f * style_.width;
  const Vector& f = style_.offset;
  const Color& color = style_.color;
  vertices_.Clear();
  // Start: the cap, the end pair and the pair half a width further in.
  {
    const Vector a = PointAt(path, 0) + f;
    const Vector d = Direction(a, PointAt(path, 1) + f);
    const Vector s = RightNormal(d) * h;
    error_ck = AddPathCap(a, s, cap_segments, true);
    // The direction has length 1 in space, so dividing by its length in the plane makes the inner
    // pair lie exactly half a width further in on climbing segments too.
    const float t = h / std::hypot(d.x, d.y);
    const Vector inner = a + Vector(d.x, d.y, 0) * t;
    if (error_ck == kErrNone) error_ck = Append(a + s, color, ua_, va_);
    if (error_ck == kErrNone) error_ck = Append(a - s, color, ua_, vb_);
    if (error_ck == kErrNone) error_ck = Append(inner + s, color, ua_, va_);
    if (error_ck == kErrNone) error_ck = Append(inner - s, color, ua_, vb_);
  }
  for (uint32_t i = 1; i + 1 < n && error_ck == kErrNone; ++i) {
    const Vector p = PointAt(path, i - 1) + f;
    const Vector c = PointAt(path, i) + f;
    const Vector q = PointAt(path, i + 1) + f;
    const Vector s1 = RightNormal(Direction(p, c)) * h;
    const Vector s2 = RightNormal(Direction(c, q)) * h;
    const Vector right = JoinPoint(p + s1, c + s1, c + s2, q + s2, c + s1, c.z);
    const Vector left = JoinPoint(p - s1, c - s1, c - s2, q - s2, c - s1, c.z);
    // From the first bend to the last inner pair u is ub_; the pairs at the start and the final
    // end pair have ua_. The right corner always precedes the left one, as in the end pairs, which
    // keeps the strip from twisting.
    error_ck = Append(right, color, ub_, va_);
    if (error_ck == kErrNone) error_ck = Append(left, color, ub_, vb_);
  }
  if (error_ck == kErrNone) {
    const Vector a = PointAt(path, n - 2) + f;
    const Vector b = PointAt(path, n - 1) + f;
    const Vector d = Direction(a, b);
    const Vector s = RightNormal(d) * h;
    const float t = h / std::hypot(d.x, d.y);
    const Vector inner = b - Vector(d.x, d.y, 0) * t;
    error_ck = Append(inner + s, color, ub_, va_);
    if (error_ck == kErrNone) error_ck = Append(inner - s, color, ub_, vb_);
    if (error_ck == kErrNone) error_ck = Append(b + s, color, ua_, va_);
    if (error_ck == kErrNone) error_ck = Append(b - s, color, ua_, vb_);
    if (error_ck == kErrNone) error_ck = AddPathCap(b, s, cap_segments, false);
  }
  // The instance receives its vertices here, once the whole path is built, so an error while
  // building leaves no partial path in it.
  if (error_ck == kErrNone) error_ck = AddVertices(vertices_, Joined());
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Replaces the scratch array with one quad along p0 to p1. For (0,0) to (10,0) and width 4, a
// label covers y from -2 to 2, centred on the line.
template <class T>
ErrorType Tessellator<T>::BuildQuad(QuadKind kind, const Vector& p0, const Vector& p1) {
  vertices_.Clear();
  const Vector n = RightNormal(Direction(p0, p1));
  const Vector& f = style_.offset;
  const Color& color = style_.color;
  Vector corners[4];
  float u[4];
  float v[4];
  switch (kind) {
    case QuadKind::kLabel: {
      const Vector s = n * (0.5f * style_.width);
      corners[0] = f + p0 - s, corners[1] = f + p0 + s, corners[2] = f + p1 - s, corners[3] = f + p1 + s;
      u[0] = ua_, u[1] = ua_, u[2] = ub_, u[3] = ub_;
      v[0] = va_, v[1] = vb_, v[2] = va_, v[3] = vb_;
      break;
    }
    // The line is the right edge here and the quad reaches a full width to its left: y from 0 to 4
    // in the same example.
    case QuadKind::kLabelLowerLeft: {
      const Vector s = n * style_.width;
      corners[0] = f + p0 - s, corners[1] = f + p0, corners[2] = f + p1 - s, corners[3] = f + p1;
      u[0] = ua_, u[1] = ua_, u[2] = ub_, u[3] = ub_;
      v[0] = va_, v[1] = vb_, v[2] = va_, v[3] = vb_;
      break;
    }
    // Same corners as a label, but u runs across the line and v along it.
    case QuadKind::kArrow: {
      const Vector s = n * (0.5f * style_.width);
      corners[0] = f + p0 - s, corners[1] = f + p0 + s, corners[2] = f + p1 - s, corners[3] = f + p1 + s;
      u[0] = ua_, u[1] = ub_, u[2] = ua_, u[3] = ub_;
      v[0] = va_, v[1] = va_, v[2] = vb_, v[3] = vb_;
      break;
    }
  }
  for (int i = 0; i < 4; ++i) {
    ErrorType error_ck = Append(corners[i], color, u[i], v[i]);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

template <class T>
ErrorType Tessellator<T>::TessellateQuad(QuadKind kind, const Vector& from, const Vector& to, Instance* instance,
                                         const Style& style) {
  if (!Prepare(instance, style)) return kErrArgument;
  ErrorType error_ck = BuildQuad(kind, from, to);
  if (error_ck == kErrNone) error_ck = AddVertices(vertices_, Joined());
  return error_ck;
}

template <class T>
ErrorType Tessellator<T>::TessellateLabel(const Vector& from, const Vector& to, Instance* instance,
                                          const Style& style) {
  return Reported(TessellateQuad(QuadKind::kLabel, from, to, instance, style), __func__);
}

template <class T>
ErrorType Tessellator<T>::TessellateLabelLL(const Vector& from, const Vector& to, Instance* instance,
                                            const Style& style) {
  return Reported(TessellateQuad(QuadKind::kLabelLowerLeft, from, to, instance, style), __func__);
}

template <class T>
ErrorType Tessellator<T>::TessellateInstructionArrow(const Vector& from, const Vector& to, Instance* instance,
                                                     const Style& style) {
  return Reported(TessellateQuad(QuadKind::kArrow, from, to, instance, style), __func__);
}

// Puts a square mark, one width long and wide, in the middle of each segment that is long enough.
// With direction false the ends are swapped, which turns the mark by half a turn.
template <class T>
ErrorType Tessellator<T>::TessellateDirections(const PathType* path, bool direction, Instance* instance,
                                               const Style& style) {
  ErrorType error_ck = PrepareAndReserve(path, instance, style);
  if (error_ck != kErrNone) return Reported(error_ck, __func__);
  const uint32_t n = path->GetPointCount();
  SetTextureCoordinates(0, 0, 1, 1);
  const float w = style_.width;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const Vector p = PointAt(path, i);
    const Vector q = PointAt(path, i + 1);
    CheckDuplicate(p, q);
    const Vector d = q - p;
    // Compares squares: width 4 needs a length of at least 8. A segment from (0,0) to (10,0)
    // passes and gets its mark from x = 3 to 7.
    if (!((2 * w) * (2 * w) <= d.LengthSquared())) continue;
    const Vector middle = (p + q) * 0.5f;
    Vector unit = d;
    unit.Normalize();
    const Vector a = middle - unit * (0.5f * w);
    const Vector b = middle + unit * (0.5f * w);
    error_ck = direction ? BuildQuad(QuadKind::kLabel, a, b) : BuildQuad(QuadKind::kLabel, b, a);
    if (error_ck == kErrNone) error_ck = AddVertices(vertices_, Joined());
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Lays a texture along the path so that u grows by 1 for each length units travelled. Each edge
// has its own running u, since the outer edge of a bend is longer than the inner one.
template <class T>
ErrorType Tessellator<T>::PatternAlong(const PathType* path, Instance* instance, const Style& style, float length,
                                       float displacement) {
  if (path != nullptr && path->GetPointCount() < 2) return kErrNone;
  if (instance == nullptr) return kErrArgument;
  if (instance->GetGeometryType() != kGeometryTypeTriangleStrip) return kErrNotSupported;
  if (!Prepare(path, instance, style)) return kErrArgument;
  SetTextureCoordinates(0, 0, 1, 1);
  const uint32_t n = path->GetPointCount();
  const float h = 0.5f * style_.width;
  const Vector& f = style_.offset;
  const Color& color = style_.color;
  vertices_.Clear();
  // Every segment runs `displacement` to its own right.
  const Vector p0 = PointAt(path, 0);
  const Vector n0 = RightNormal(Direction(p0, PointAt(path, 1)));
  const Vector start = p0 + n0 * displacement;
  // Kept without the style offset, which is added on output, because the distances below are
  // measured between points that do not have it.
  Vector edge_right = start + n0 * h;
  Vector edge_left = start - n0 * h;
  float u_right = 0;
  float u_left = 0;
  ErrorType error_ck = Append(edge_right + f, color, 0, va_);
  if (error_ck == kErrNone) error_ck = Append(edge_left + f, color, 0, vb_);
  for (uint32_t i = 1; i + 1 < n && error_ck == kErrNone; ++i) {
    const Vector p = PointAt(path, i - 1);
    const Vector c = PointAt(path, i);
    const Vector q = PointAt(path, i + 1);
    const Vector n1 = RightNormal(Direction(p, c));
    const Vector n2 = RightNormal(Direction(c, q));
    const Vector p1 = p + n1 * displacement;
    const Vector c1 = c + n1 * displacement;
    const Vector c2 = c + n2 * displacement;
    const Vector q2 = q + n2 * displacement;
    const Vector s1 = n1 * h;
    const Vector s2 = n2 * h;
    const Vector right = JoinPoint(p1 + s1, c1 + s1, c2 + s2, q2 + s2, c1 + s1, 0);
    const Vector left = JoinPoint(p1 - s1, c1 - s1, c2 - s2, q2 - s2, c1 - s1, 0);
    const float arrive_right = u_right + PlaneDistance(right, edge_right) / length;
    const float arrive_left = u_left + PlaneDistance(left, edge_left) / length;
    const float inner_right = PlaneDistance(right, p1 + s1);
    const float inner_left = PlaneDistance(left, p1 - s1);
    // The edge with the longer way on this segment keeps its u; the other is set ahead by the gap
    // between the corners. For (0,0), (10,0), (10,10), width 2 and length 10, the corners are
    // (11,-1) and (9,1), reached at u 1.1 and 0.9. The right edge goes on from 1.1, the left from
    // 1.1 + 2/10 = 1.3.
    if (inner_right <= inner_left) {
      u_left = arrive_left;
      u_right = arrive_left + PlaneDistance(right, left + s1 * 2) / length;
    } else {
      u_right = arrive_right;
      u_left = arrive_right + PlaneDistance(left, right - s1 * 2) / length;
    }
    // The corner pair is added twice at the same place, first with the arriving u and then with
    // the leaving one. The triangles between have no area, so the jump in u does not show.
    error_ck = Append(right + f, color, arrive_right, va_);
    if (error_ck == kErrNone) error_ck = Append(left + f, color, arrive_left, vb_);
    if (error_ck == kErrNone) error_ck = Append(right + f, color, u_right, va_);
    if (error_ck == kErrNone) error_ck = Append(left + f, color, u_left, vb_);
    edge_right = right;
    edge_left = left;
  }
  if (error_ck == kErrNone) {
    const Vector b = PointAt(path, n - 1);
    const Vector nb = RightNormal(Direction(PointAt(path, n - 2), b));
    const Vector end = b + nb * displacement;
    const Vector end_right = end + nb * h;
    const Vector end_left = end - nb * h;
    // Continues from the leaving values of the last bend: in the example both edges end at 2.2,
    // from 1.1 + 11/10 and 1.3 + 9/10, so the pattern ends square to the path.
    error_ck = Append(end_right + f, color, u_right + PlaneDistance(end_right, edge_right) / length, va_);
    if (error_ck == kErrNone) {
      error_ck = Append(end_left + f, color, u_left + PlaneDistance(end_left, edge_left) / length, vb_);
    }
  }
  if (error_ck == kErrNone) error_ck = AddVertices(vertices_, Joined());
  return error_ck;
}

template <class T>
ErrorType Tessellator<T>::TessellatePattern(const PathType* path, Instance* instance, const Style& style,
                                            float length) {
  return Reported(PatternAlong(path, instance, style, length, 0), __func__);
}

template <class T>
ErrorType Tessellator<T>::TessellateDisplacedPattern(const PathType* path, Instance* instance, const Style& style,
                                                     float length, float displacement) {
  return Reported(PatternAlong(path, instance, style, length, displacement), __func__);
}

// Adds just an arrow head, one triangle at the end of the path. With width 3 and a last segment
// reaching (10,0) along x, the base lies at (10,3) and (10,-3) and the tip at (16,0).
template <class T>
ErrorType Tessellator<T>::TessellateInstruction(const PathType* path, Instance* instance, const Style& style) {
  if (!Prepare(path, instance, style)) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  const uint32_t n = path->GetPointCount();
  // The head needs a last segment; a single point has none.
  if (n < 2) return kErrNone;
  ErrorType error_ck = IncreaseArraysCapacity(n);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  SetTextureCoordinates(0.625f, 0.245f, 0.125f, 0.75f);
  const Vector a = PointAt(path, n - 2);
  const Vector b = PointAt(path, n - 1);
  const Vector d = Direction(a, b);
  const Vector normal = RightNormal(d);
  const float w = style_.width;
  const Vector& f = style_.offset;
  // Fixed colour: the head ignores the style's colour but uses its width and offset.
  const Color green = {0, 255, 0, 255};
  vertices_.Clear();
  error_ck = Append(b - normal * w + f, green, ua_, vb_);
  if (error_ck == kErrNone) error_ck = Append(b + normal * w + f, green, ub_, vb_);
  if (error_ck == kErrNone) error_ck = Append(b + d * (2 * w) + f, green, (ua_ + ub_) * 0.5f, va_);
  if (error_ck == kErrNone) error_ck = AddVertices(vertices_, Joined());
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// The template bodies are in this source file, so other sources can link just the coordinate types
// instantiated here; a further type needs its own line.
template class Tessellator<int32_t>;
template class Tessellator<float>;

}  // namespace graphics
}  // namespace libqeld
