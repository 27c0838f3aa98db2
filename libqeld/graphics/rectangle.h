// Rectangle: a pixel rectangle (x, y, width, height), the viewport that
// cameras hand to the rendering engine. Plain value type.
#ifndef LIBQELD_GRAPHICS_RECTANGLE_H_
#define LIBQELD_GRAPHICS_RECTANGLE_H_

#include <cstdint>

namespace libqeld {
namespace graphics {

struct Rectangle {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const Rectangle& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
  bool operator!=(const Rectangle& o) const { return !(*this == o); }
};

}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_RECTANGLE_H_
