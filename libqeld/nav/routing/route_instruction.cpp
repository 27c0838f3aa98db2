#include "libqeld/nav/routing/route_instruction.h"

#include "libqeld/map/units.h"

namespace libqeld {
namespace nav {
namespace routing {

void CalculateDirectionVector(IntVector2D* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              bool ground_scale) {
  const int64_t dx = int64_t{x2} - x1;
  const int64_t dy = int64_t{y2} - y1;
  if (!ground_scale) {
    out->x = static_cast<int32_t>(static_cast<uint32_t>(dx));
    out->y = static_cast<int32_t>(static_cast<uint32_t>(dy));
    return;
  }
  // The mean of two int32 values always fits int32; it rounds toward zero.
  const int32_t mean_y = static_cast<int32_t>((int64_t{y1} + y2) / 2);
  const int64_t factor = map::units::GetLatitudeScaleFactor(mean_y);
  // Arithmetic shifts of negative products: >> on int64 is arithmetic on every
  // compiler the engine supports (and defined from C++20 on).
  out->x = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>((dx * factor) >> 10)));
  out->y = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>((dy * factor) >> 10)));
}

}  // namespace routing
}  // namespace nav
}  // namespace libqeld
