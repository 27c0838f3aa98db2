// Vector helpers of the route instructions, shared by the road edge
// polyline, the road interpolation and the map layers. Pure functions, any
// thread.
#ifndef LIBQELD_NAV_ROUTING_ROUTE_INSTRUCTION_H_
#define LIBQELD_NAV_ROUTING_ROUTE_INSTRUCTION_H_

#include <cstdint>

namespace libqeld {
namespace nav {
namespace routing {

struct IntVector2D {
  int32_t x;
  int32_t y;
};

// The vector from (x1, y1) to (x2, y2). With `ground_scale` both components
// are multiplied by the latitude scale factor (1024 x cos latitude) of the
// mean y and shifted right by 10, so that its length times the metres per
// map unit is a distance in metres. Differences, the mean and the products
// are formed in 64-bit and the results keep their low 32 bits.
void CalculateDirectionVector(IntVector2D* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              bool ground_scale);

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_ROUTING_ROUTE_INSTRUCTION_H_
