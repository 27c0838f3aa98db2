// Polygon: one decoded area polygon: its points (relative to the centre of
// its leaf's box, z 0), its class and the ends of its rings (ring i spans
// points ringEnds[i - 1] (0 for the first) up to ringEnds[i]). One polygon
// sized for the largest polygon of every loaded layer is reused for all.
#ifndef LIBQELD_MAP_POLYGONS_POLYGON_H_
#define LIBQELD_MAP_POLYGONS_POLYGON_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/geometry/path.h"
#include "libqeld/math/triangle3d.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace map {
namespace polygons {

class Polygon : public ::libqeld::geometry::Path<float>, public math::IntersectionInterface {
 public:
  Polygon() = default;
  ~Polygon() override {
    if (ringEnds != nullptr) memory::MemoryManager::GetInstance()->Free(ringEnds);
  }

  // Room for `ring_capacity` rings and `point_capacity` points.
  ErrorType Construct(uint32_t ring_capacity, uint32_t point_capacity) {
    ErrorType error_ck = ::libqeld::geometry::Path<float>::Construct(point_capacity);
    if (error_ck != kErrNone) return error_ck;
    const uint64_t bytes = uint64_t{ring_capacity == 0 ? 1 : ring_capacity} * sizeof(uint32_t);
    ringEnds = bytes > 0x7FFFFFFFull
                   ? nullptr
                   : static_cast<uint32_t*>(memory::MemoryManager::GetInstance()->Alloc(static_cast<size_t>(bytes)));
    if (ringEnds == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    ringCapacity = ring_capacity;
    return kErrNone;
  }

  // A polygon meets no ray in hit tests.
  bool Intersects(const math::Ray&) const override { return false; }

  int32_t polygonClass = 0;
  uint32_t ringCount = 0;
  uint32_t ringCapacity = 0;
  uint32_t* ringEnds = nullptr;
};

}  // namespace polygons
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_POLYGONS_POLYGON_H_
