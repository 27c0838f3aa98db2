/*
 * Feeds polygon contours to the GLU tessellator, collects the primitives it emits, and turns such
 * primitives into vertex and index buffer entries. A run goes BeginPolygon, then BeginContour,
 * AddVertex or AddVertices and EndContour for a ring, then EndPolygon; the TessellatePolygon
 * overloads check their input and drive that order themselves. GLU answers through the static
 * functions of Callbacks, which fill the tessellator's own path and pass it to the receiver. They
 * return nothing to GLU, so they leave errors in result_, which the step methods return. The
 * converters share one routine, Convert, and use no tessellator state.
 */
#include "libqeld/graphics/glu_tessellator.h"

#include <GL/glu.h>

#include <cmath>
#include <new>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace graphics {

namespace {

constexpr const char* kTraceChannel = "GluTessellator";

// The header keeps the handle as void* so that its users need not include the GLU header.
GLUtesselator* Glu(void* handle) { return static_cast<GLUtesselator*>(handle); }

bool IsFinite(const geometry::Point3D<float>& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Looks at the first `count` points only, so a caller can leave out points that no contour uses.
template <class Path>
bool AllFinite(const Path& path, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!IsFinite(path.GetPoint(i))) return false;
  }
  return true;
}

bool Tracing() { return debug::DebugTrace::GetInstance()->IsEnabled(kTraceChannel); }

// A macro rather than a function, so that __func__ and __LINE__ name the calling place and the
// arguments are not evaluated while the channel is off.
#define QELD_GLU_TRACE(...)                                                                        \
  do {                                                                                             \
    if (Tracing()) {                                                                               \
      debug::DebugTrace::GetInstance()->Print(kTraceChannel, __FILE__, __func__, __LINE__, __VA_ARGS__); \
    }                                                                                              \
  } while (0)

}  // namespace

// GLU calls back with the tessellator as polygon data.
struct GluTessellator::Callbacks {
  // Starts a new primitive in the shared path, which discards the previous one: a receiver must
  // take what it needs during its call. overflow_ is not reset here, so after an overflow the
  // polygon's remaining primitives are dropped too.
  static void GLAPIENTRY Begin(GLenum type, void* data) {
    auto* self = static_cast<GluTessellator*>(data);
    self->primitive_type_ = type;
    self->SetPointCount(0);
  }
  static void GLAPIENTRY Vertex(void* vertex, void* data) {
    auto* self = static_cast<GluTessellator*>(data);
    // A null vertex can arrive after Combine failed to supply a point.
    if (self->overflow_ || vertex == nullptr) return;
    if (self->GetPointCount() >= self->GetCapacity()) {
      // A primitive larger than the path: the polygon ends in an error and
      // nothing is written past the path.
      self->overflow_ = true;
      // An earlier error keeps its place in result_, and the receiver is then not told of the
      // overflow.
      if (self->result_ == kErrNone) {
        self->result_ = kErrOverflow;
        ErrorType error = kErrOverflow;
        if (self->receiver_ != nullptr) self->receiver_->OnError(error, self->user_);
      }
      return;
    }
    const auto* point = static_cast<const geometry::Point3D<float>*>(vertex);
    self->AddPoint(*point);
  }
  // Hands the finished primitive to the receiver. Only an overflow or a missing receiver holds it
  // back; an error in result_ alone does not.
  static void GLAPIENTRY End(void* data) {
    auto* self = static_cast<GluTessellator*>(data);
    if (self->overflow_ || self->receiver_ == nullptr) return;
    // The receiver takes the type by non-const reference, so it gets a copy and cannot change
    // primitive_type_.
    uint32_t type = self->primitive_type_;
    self->receiver_->OnTrianglePrimitive(type, self, self->user_);
  }
  // Supplies the vertex GLU needs where edges cross or points merge. The point is recorded in
  // combine_points_, which owns it until FreeCombinePoints; the neighbours and weights are unused
  // because a point carries only a position.
  static void GLAPIENTRY Combine(GLdouble coords[3], void* /*neighbours*/[4], GLfloat /*weights*/[4],
                                 void** out, void* data) {
    auto* self = static_cast<GluTessellator*>(data);
    auto* point = static_cast<geometry::Point3D<float>*>(
        memory::MemoryManager::GetInstance()->Alloc(sizeof(geometry::Point3D<float>)));
    // A negative answer from Add means the list did not take the point, so it is freed here;
    // otherwise nothing would own it.
    if (point != nullptr && self->combine_points_.Add(point) < 0) {
      memory::MemoryManager::GetInstance()->Free(point);
      point = nullptr;
    }
    if (point == nullptr) {
      // GLU reports the missing vertex through the error callback.
      *out = nullptr;
      return;
    }
    point->x = static_cast<float>(coords[0]);
    point->y = static_cast<float>(coords[1]);
    point->z = static_cast<float>(coords[2]);
    *out = point;
  }
  // The receiver hears kErrGeneral, while the polygon's result becomes kErrNoMemory whatever the
  // GLU number is, replacing any earlier result. The number itself appears only in the trace.
  static void GLAPIENTRY Error(GLenum number, void* data) {
    auto* self = static_cast<GluTessellator*>(data);
    QELD_GLU_TRACE("GLU error %u", static_cast<unsigned>(number));
    ErrorType error = kErrGeneral;
    if (self->receiver_ != nullptr) self->receiver_->OnError(error, self->user_);
    // Combine points stay until EndPolygon: GLU may still hand them to the
    // vertex callback after reporting.
    self->result_ = kErrNoMemory;
  }
};

GluTessellator::GluTessellator() : combine_points_(10, 10) {}

GluTessellator::~GluTessellator() {
  FreeCombinePoints();
  if (glu_ != nullptr) gluDeleteTess(Glu(glu_));
}

// Must not run while GLU may still pass these points to Vertex, so EndPolygon calls it after
// gluTessEndPolygon. The points came from the memory manager and go back to it.
void GluTessellator::FreeCombinePoints() {
  for (uint32_t i = 0; i < combine_points_.Count(); ++i) memory::MemoryManager::GetInstance()->Free(combine_points_[i]);
  combine_points_.Clear();
}

// A non-null glu_ marks the object as constructed, so it is set only after both the path and the
// GLU object exist.
ErrorType GluTessellator::Construct() {
  if (glu_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  ErrorType error_ck = geometry::Path<float>::Construct(kMaxPrimitivePoints);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  GLUtesselator* tess = gluNewTess();
  if (tess == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  glu_ = tess;
  using Function = void(GLAPIENTRY*)();
  // gluTessCallback takes one generic function pointer type, hence the casts; GLU picks the real
  // signature by the enum, so each function must match its own. The _DATA forms add the polygon
  // data pointer as last argument, which is how the static functions reach the object.
  gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<Function>(&Callbacks::Begin));
  gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<Function>(&Callbacks::Vertex));
  gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<Function>(&Callbacks::End));
  gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<Function>(&Callbacks::Error));
  gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<Function>(&Callbacks::Combine));
  return kErrNone;
}

// Resets the result and the overflow mark of the previous polygon. The fields are set before GLU
// is called, since a callback may use them as soon as it runs.
ErrorType GluTessellator::BeginPolygon(Interface* receiver, uintptr_t user) {
  if (receiver == nullptr || glu_ == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  receiver_ = receiver;
  user_ = user;
  result_ = kErrNone;
  overflow_ = false;
  QELD_GLU_TRACE("BeginPolygon");
  // The callbacks cast this pointer straight back to GluTessellator*. With two base classes, a
  // pointer to a base could hold another address, so pass exactly `this`.
  gluTessBeginPolygon(Glu(glu_), this);
  return result_;
}

// Needs a successful BeginPolygon before it, as glu_ is not checked here. The result covers errors
// GLU has reported up to now; those found during tessellation show up in EndPolygon.
ErrorType GluTessellator::BeginContour() {
  gluTessBeginContour(Glu(glu_));
  return result_;
}

ErrorType GluTessellator::EndContour() {
  gluTessEndContour(Glu(glu_));
  return result_;
}

ErrorType GluTessellator::AddVertex(const geometry::Point3D<float>& point) {
  // GLU cannot order a NaN or an infinity (it crashes on NaN): such a point
  // ends the polygon's result in an argument error and does not reach it.
  if (!IsFinite(point)) {
    if (result_ == kErrNone) result_ = kErrArgument;
    QELD_ERROR_LINE(kErrArgument);
    return result_;
  }
  QELD_GLU_TRACE("AddVertex [%d,%d,%d]", static_cast<int>(point.x), static_cast<int>(point.y),
                 static_cast<int>(point.z));
  GLdouble coords[3] = {point.x, point.y, point.z};
  // The point's address is the vertex data that Vertex later gets back, not a copy. The const_cast
  // only suits GLU's signature, as Vertex reads the point as const.
  gluTessVertex(Glu(glu_), coords, const_cast<geometry::Point3D<float>*>(&point));
  return result_;
}

// Stops at the first point after which the result is an error. An empty path adds nothing and
// returns the result so far.
ErrorType GluTessellator::AddVertices(const geometry::PathInterface<float>& path) {
  for (uint32_t i = 0; i < path.GetPointCount(); ++i) {
    ErrorType error_ck = AddVertex(path.GetPoint(i));
    if (error_ck != kErrNone) return error_ck;
  }
  return result_;
}

// GLU does the tessellation inside gluTessEndPolygon, running the callbacks before it returns. The
// receiver and the combine points can therefore be released only afterwards, and result_ is read
// last.
ErrorType GluTessellator::EndPolygon() {
  QELD_GLU_TRACE("EndPolygon");
  gluTessEndPolygon(Glu(glu_));
  receiver_ = nullptr;
  user_ = 0;
  FreeCombinePoints();
  return result_;
}

ErrorType GluTessellator::TessellatePolygon(Interface* receiver, const map::polygons::Polygon& polygon,
                                            uintptr_t user) {
  // Ring ends come from map data: they must ascend within the points.
  uint32_t previous = 0;
  // Each end is one past the ring's last point. With 10 points, ends {4, 9} pass and give contours
  // 0 to 3 and 4 to 8, leaving point 9 unused; {6, 4} fails. Equal ends pass as an empty ring.
  for (uint32_t r = 0; r < polygon.ringCount; ++r) {
    if (polygon.ringEnds == nullptr || r >= polygon.ringCapacity || polygon.ringEnds[r] < previous ||
        polygon.ringEnds[r] > polygon.GetPointCount()) {
      QELD_ERROR_LINE(kErrArgument);
      return kErrArgument;
    }
    previous = polygon.ringEnds[r];
  }
  // Checked before GLU starts, so that no primitive of a part is delivered.
  if (!AllFinite(polygon, previous)) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  ErrorType error_ck = BeginPolygon(receiver, user);
  if (error_ck != kErrNone) return error_ck;
  uint32_t start = 0;
  for (uint32_t r = 0; r < polygon.ringCount && error_ck == kErrNone; ++r) {
    QELD_GLU_TRACE("BeginContour %u", r);
    error_ck = BeginContour();
    for (uint32_t i = start; i < polygon.ringEnds[r] && error_ck == kErrNone; ++i) {
      // GetPoint must refer to the polygon's own storage, since GLU keeps the address until
      // EndPolygon.
      error_ck = AddVertex(polygon.GetPoint(i));
    }
    if (error_ck == kErrNone) {
      QELD_GLU_TRACE("EndContour %u", r);
      error_ck = EndContour();
    }
    start = polygon.ringEnds[r];
  }
  // The GLU polygon is always closed, so that the next one starts clean.
  const ErrorType end = EndPolygon();
  // The first failing step decides the code; the result of EndPolygon counts only when all steps
  // succeeded.
  if (error_ck == kErrNone) error_ck = end;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType GluTessellator::TessellatePolygon(Interface* receiver, const geometry::PathInterface<float>* const* paths,
                                            uint32_t path_count, uintptr_t user) {
  // Applies the same skip rule as the contour loop below, so a bad coordinate in a skipped path
  // does not reject the polygon.
  for (uint32_t r = 0; r < path_count; ++r) {
    if (paths[r] != nullptr && paths[r]->GetPointCount() > 2 && !AllFinite(*paths[r], paths[r]->GetPointCount())) {
      QELD_ERROR_LINE(kErrArgument);
      return kErrArgument;
    }
  }
  ErrorType error_ck = BeginPolygon(receiver, user);
  if (error_ck != kErrNone) return error_ck;
  for (uint32_t r = 0; r < path_count && error_ck == kErrNone; ++r) {
    // Two points or fewer enclose no area. A null entry is allowed and skipped as well.
    if (paths[r] == nullptr || paths[r]->GetPointCount() <= 2) continue;
    error_ck = BeginContour();
    if (error_ck == kErrNone) error_ck = AddVertices(*paths[r]);
    if (error_ck == kErrNone) error_ck = EndContour();
  }
  const ErrorType end = EndPolygon();
  if (error_ck == kErrNone) error_ck = end;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

const char* PrimitiveName(uint32_t type) {
  static const char* const kNames[] = {"GL_POINTS",         "GL_LINES",          "GL_LINE_LOOP",     "GL_LINE_STRIP",
                                       "GL_TRIANGLES",      "GL_TRIANGLE_STRIP", "GL_TRIANGLE_FAN"};
  return type < sizeof(kNames) / sizeof(kNames[0]) ? kNames[type] : "????";
}

namespace {

template <class T>
Vertex VertexOf(const geometry::PathInterface<T>* path, uint32_t index, const Color& color) {
  const geometry::Point3D<T>& p = path->GetPoint(index);
  Vertex vertex;
  vertex.x = static_cast<float>(p.x);
  vertex.y = static_cast<float>(p.y);
  vertex.z = static_cast<float>(p.z);
  vertex.color = color;
  return vertex;
}

// How Convert indexes the points: not at all, as separate triples, around the first point, or as a
// sliding window of three.
enum class Indices { kNone, kList, kFan, kStrip };

// Appends the points (after an optional bridge) and the indices of `kind`.
template <class T>
ErrorType Convert(const geometry::PathInterface<T>* path, const Color& color, scene::GeometryInstance<float>* instance,
                  Indices kind, bool bridge) {
  // The index buffer is required only for the indexed kinds; kNone works without one.
  if (path == nullptr || instance == nullptr || instance->GetVertexBuffer() == nullptr ||
      (kind != Indices::kNone && instance->GetIndexBuffer() == nullptr)) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  scene::AbstractVertexBuffer* vertices = instance->GetVertexBuffer();
  // Signed 64-bit, so that n - 2 goes below zero for short paths instead of wrapping: an empty fan
  // gives an index count of -6 and its loop does not run.
  const int64_t n = path->GetPointCount();
  // Index of the path's first point, taken before anything is appended. It holds for the indexed
  // kinds because they are called without a bridge, whose two vertices would shift the points.
  const int64_t base = vertices->GetCount();
  int64_t index_count = 0;
  if (kind == Indices::kList) index_count = 3 * (n / 3);
  if (kind == Indices::kFan || kind == Indices::kStrip) index_count = 3 * (n - 2);
  // Keeps the 16-bit casts below from truncating. The test adds the index count, which is at least
  // the number of indexed vertices: a fan of 5 points at base 65520 gives 65529 and passes with
  // highest index 65524, while at base 65526 it gives 65535 and is refused.
  if (kind != Indices::kNone && base + index_count >= 65535) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = kErrNone;
  // Joins two strips in one buffer by repeating the old last position and the new first point.
  // After ..Y, Z the strip A, B, C is appended as Z, A, A, B, C; the triangles YZZ, ZZA, ZAA and
  // AAB have no area and draw nothing. An empty buffer or path needs no bridge.
  if (bridge && base > 0 && n > 0) {
    Vertex last = VertexOf(path, 0, color);
    const math::Vector3D<float> position = vertices->GetLastPosition();
    last.x = position.x;
    last.y = position.y;
    last.z = position.z;
    error_ck = vertices->AddVertex(last);
    if (error_ck == kErrNone) error_ck = vertices->AddVertex(VertexOf(path, 0, color));
  }
  // A failure here or in the index loops leaves what was already appended in the buffers.
  for (int64_t i = 0; i < n && error_ck == kErrNone; ++i) {
    error_ck = vertices->AddVertex(VertexOf(path, static_cast<uint32_t>(i), color));
  }
  scene::AbstractIndexBuffer* indices = instance->GetIndexBuffer();
  auto add = [&](int64_t a, int64_t b, int64_t c) {
    if (error_ck == kErrNone) error_ck = indices->AddIndex(static_cast<uint16_t>(a));
    if (error_ck == kErrNone) error_ck = indices->AddIndex(static_cast<uint16_t>(b));
    if (error_ck == kErrNone) error_ck = indices->AddIndex(static_cast<uint16_t>(c));
  };
  switch (kind) {
    case Indices::kList:
      // Seven points give two triangles, 0 1 2 and 3 4 5 from base; the seventh is still appended
      // as a vertex but not indexed.
      for (int64_t t = 0; t < n / 3 && error_ck == kErrNone; ++t) add(base + 3 * t, base + 3 * t + 1, base + 3 * t + 2);
      break;
    case Indices::kFan:
      // Every triangle shares the first point: five points give 0 1 2, 0 2 3 and 0 3 4 from base.
      for (int64_t t = 0; t + 2 < n && error_ck == kErrNone; ++t) add(base, base + t + 1, base + t + 2);
      break;
    case Indices::kStrip:
      for (int64_t t = 0; t + 2 < n && error_ck == kErrNone; ++t) add(base + t, base + t + 1, base + t + 2);
      break;
    case Indices::kNone:
      break;
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

}  // namespace

template <class T>
ErrorType ConvertTriangles(const geometry::PathInterface<T>* path, const Color& color,
                           scene::GeometryInstance<float>* instance) {
  return Convert(path, color, instance, Indices::kNone, false);
}
// Despite the plain name this writes indices, exactly as ConvertTriangleFanToIndexedTriangles
// does, so the instance needs an index buffer.
template <class T>
ErrorType ConvertTriangleFan(const geometry::PathInterface<T>* path, const Color& color,
                             scene::GeometryInstance<float>* instance) {
  return Convert(path, color, instance, Indices::kFan, false);
}
// Writes vertices only and bridges from whatever the buffer already holds, so successive strips
// can be drawn as one.
template <class T>
ErrorType ConvertTriangleStrip(const geometry::PathInterface<T>* path, const Color& color,
                               scene::GeometryInstance<float>* instance) {
  return Convert(path, color, instance, Indices::kNone, true);
}
template <class T>
ErrorType ConvertTrianglesToIndexedTriangles(const geometry::PathInterface<T>* path, const Color& color,
                                             scene::GeometryInstance<float>* instance) {
  return Convert(path, color, instance, Indices::kList, false);
}
template <class T>
ErrorType ConvertTriangleFanToIndexedTriangles(const geometry::PathInterface<T>* path, const Color& color,
                                               scene::GeometryInstance<float>* instance) {
  return Convert(path, color, instance, Indices::kFan, false);
}
template <class T>
ErrorType ConvertTriangleStripToIndexedTriangles(const geometry::PathInterface<T>* path, const Color& color,
                                                 scene::GeometryInstance<float>* instance) {
  return Convert(path, color, instance, Indices::kStrip, false);
}

// The template bodies are visible only in this source, so other sources can link only the point
// types instantiated here; a new coordinate type needs its own line below.
#define QELD_INSTANTIATE_CONVERTERS(T)                                                                        \
  template ErrorType ConvertTriangles<T>(const geometry::PathInterface<T>*, const Color&,                     \
                                         scene::GeometryInstance<float>*);                                    \
  template ErrorType ConvertTriangleFan<T>(const geometry::PathInterface<T>*, const Color&,                   \
                                           scene::GeometryInstance<float>*);                                  \
  template ErrorType ConvertTriangleStrip<T>(const geometry::PathInterface<T>*, const Color&,                 \
                                             scene::GeometryInstance<float>*);                                \
  template ErrorType ConvertTrianglesToIndexedTriangles<T>(const geometry::PathInterface<T>*, const Color&,   \
                                                           scene::GeometryInstance<float>*);                  \
  template ErrorType ConvertTriangleFanToIndexedTriangles<T>(const geometry::PathInterface<T>*, const Color&, \
                                                             scene::GeometryInstance<float>*);                \
  template ErrorType ConvertTriangleStripToIndexedTriangles<T>(const geometry::PathInterface<T>*, const Color&, \
                                                               scene::GeometryInstance<float>*);

QELD_INSTANTIATE_CONVERTERS(int32_t)
QELD_INSTANTIATE_CONVERTERS(float)

}  // namespace graphics
}  // namespace libqeld
