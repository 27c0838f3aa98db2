// GluTessellator: triangulates area polygons with holes through the GLU
// polygon tessellator and hands every primitive GLU produces (a triangle
// list, strip or fan) to a receiver; the converters below append such a
// primitive to a geometry instance, mostly as 16-bit indexed triangles.
//
// The tessellator is a Path<float> itself: during a receiver call the path
// part holds the primitive's vertices in GLU's order (at most 10,000; a
// larger primitive ends the polygon with kErrOverflow). Points handed to
// AddVertex must stay in place until EndPolygon: their addresses travel
// through GLU as vertex data. Points that GLU makes where edges cross
// (combine points) live until EndPolygon. GLU allocates its own working
// memory with malloc, outside the memory manager's budget.
//
// The engine's one instance (GetInstance) lives while graphics are up; the
// root proxy makes and constructs it with them and deletes it when they go.
// One polygon at a time, on the calling thread; the receiver runs inside
// EndPolygon. The converters have no state.
#ifndef LIBQELD_GRAPHICS_GLU_TESSELLATOR_H_
#define LIBQELD_GRAPHICS_GLU_TESSELLATOR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/base/singleton.h"
#include "libqeld/geometry/path.h"
#include "libqeld/graphics/color.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/map/polygons/polygon.h"
#include "support/libcollection/dyn_array.h"

namespace libqeld {
namespace graphics {

class GluTessellator : public base::Singleton<GluTessellator>, public geometry::Path<float> {
 public:
  // GL primitive types GLU produces.
  static constexpr uint32_t kTriangles = 4;
  static constexpr uint32_t kTriangleStrip = 5;
  static constexpr uint32_t kTriangleFan = 6;
  static constexpr uint32_t kMaxPrimitivePoints = 10000;

  class Interface {
   public:
    virtual ~Interface() = default;
    // One primitive of `type`; `primitive` holds its vertices. The result is
    // not used.
    virtual ErrorType OnTrianglePrimitive(uint32_t& type, geometry::Path<float>* primitive, uintptr_t user) = 0;
    virtual ErrorType OnError(ErrorType& error, uintptr_t user) = 0;
  };

  GluTessellator();
  ~GluTessellator() override;

  // Reserves the primitive path, creates the GLU object and registers its
  // callbacks. kErrAlreadyConstructed, kErrNoMemory.
  ErrorType Construct();

  // Triangulates one polygon: ring 0 the outline, the others holes, in any
  // orientation. kErrArgument for a null receiver or ring ends that do not
  // ascend within the polygon's points; a GLU error gives kErrNoMemory.
  ErrorType TessellatePolygon(Interface* receiver, const map::polygons::Polygon& polygon, uintptr_t user);
  // The contours given as separate paths; paths of two points or fewer are
  // skipped.
  ErrorType TessellatePolygon(Interface* receiver, const geometry::PathInterface<float>* const* paths,
                              uint32_t path_count, uintptr_t user);

  // The steps, each answering the polygon's result so far.
  ErrorType BeginPolygon(Interface* receiver, uintptr_t user);
  ErrorType BeginContour();
  ErrorType EndContour();
  ErrorType AddVertex(const geometry::Point3D<float>& point);
  ErrorType AddVertices(const geometry::PathInterface<float>& path);
  ErrorType EndPolygon();

  uint32_t GetCombinePointCount() const { return combine_points_.Count(); }

 private:
  struct Callbacks;
  void FreeCombinePoints();

  void* glu_ = nullptr;
  libcollection::DynArray<geometry::Point3D<float>*> combine_points_;
  uint32_t primitive_type_ = 0;
  Interface* receiver_ = nullptr;
  uintptr_t user_ = 0;
  ErrorType result_ = kErrNone;
  // The running primitive passed the path's capacity.
  bool overflow_ = false;
};

// The name of a GL primitive type for traces ("GL_TRIANGLES", ...; "????").
const char* PrimitiveName(uint32_t type);

// Primitive converters: append the path's points as vertices of `color` and,
// for the indexed forms, the triangles' 16-bit indices. kErrNoMemory (before
// anything is appended) when the indices would pass the 16-bit range; an
// AddVertex or AddIndex failure stops with that code.
template <class T>
ErrorType ConvertTriangles(const geometry::PathInterface<T>* path, const Color& color,
                           scene::GeometryInstance<float>* instance);
template <class T>
ErrorType ConvertTriangleFan(const geometry::PathInterface<T>* path, const Color& color,
                             scene::GeometryInstance<float>* instance);
template <class T>
ErrorType ConvertTriangleStrip(const geometry::PathInterface<T>* path, const Color& color,
                               scene::GeometryInstance<float>* instance);
template <class T>
ErrorType ConvertTrianglesToIndexedTriangles(const geometry::PathInterface<T>* path, const Color& color,
                                             scene::GeometryInstance<float>* instance);
template <class T>
ErrorType ConvertTriangleFanToIndexedTriangles(const geometry::PathInterface<T>* path, const Color& color,
                                               scene::GeometryInstance<float>* instance);
template <class T>
ErrorType ConvertTriangleStripToIndexedTriangles(const geometry::PathInterface<T>* path, const Color& color,
                                                 scene::GeometryInstance<float>* instance);

}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_GLU_TESSELLATOR_H_
