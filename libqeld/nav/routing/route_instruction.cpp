#include "libqeld/nav/routing/route_instruction.h"

#include "libqeld/map/units.h"

namespace libqeld {
namespace nav {
namespace routing {

void CalculateDirectionVector(IntVector2D* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              bool ground_scale) {
  map::units::Point2D delta{0, 0};
  map::units::GetDeltaVector(&delta, map::units::Point2D{x1, y1}, map::units::Point2D{x2, y2}, &ground_scale);
  out->x = delta.x;
  out->y = delta.y;
}

}  // namespace routing
}  // namespace nav
}  // namespace libqeld
