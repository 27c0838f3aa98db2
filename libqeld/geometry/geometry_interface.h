// GeometryInterface<T>: what every 2-D drawable model offers its users: move
// it, scale its positions, and tell the box it covers (z always 0).
#ifndef LIBQELD_GEOMETRY_GEOMETRY_INTERFACE_H_
#define LIBQELD_GEOMETRY_GEOMETRY_INTERFACE_H_

#include "libqeld/math/aabb3d.h"
#include "libqeld/math/vector2d.h"

namespace libqeld {
namespace geometry {

template <class T>
class GeometryInterface {
 public:
  virtual ~GeometryInterface() = default;
  virtual void Translate(const math::Vector2D<T>& offset) = 0;
  virtual void Scale(const math::Vector2D<T>& factor) = 0;
  virtual math::Aabb3D<T> GetBoundingBox() const = 0;

 protected:
  GeometryInterface() = default;
  GeometryInterface(const GeometryInterface&) = default;
  GeometryInterface& operator=(const GeometryInterface&) = default;
};

}  // namespace geometry
}  // namespace libqeld

#endif  // LIBQELD_GEOMETRY_GEOMETRY_INTERFACE_H_
