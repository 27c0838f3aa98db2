// Color: one RGBA colour as the renderer and the map styles keep it, four
// bytes in the order red, green, blue, alpha. A plain value: copy it freely.
#ifndef LIBQELD_GRAPHICS_COLOR_H_
#define LIBQELD_GRAPHICS_COLOR_H_

#include <cstdint>

namespace libqeld {
namespace graphics {

struct Color {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t alpha;

  bool operator==(const Color& other) const {
    return red == other.red && green == other.green && blue == other.blue && alpha == other.alpha;
  }
  bool operator!=(const Color& other) const { return !(*this == other); }
};

static_assert(sizeof(Color) == 4, "a colour is four bytes");

}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_COLOR_H_
