/*
 * Serialises PVR version 3 textures and packs them into texture products. A PvrImage carries the
 * header values and the level bytes; SquareChain and SolidRgbaImage fill one with constant bytes,
 * WritePvr lays it out as described, and TexturesProduct stores the result as an entry of a
 * ProductBuilder. The counts and sizes in the header come from the image's fields and are not
 * compared with the bytes in its levels.
 */
#include "tools/formats/pvr_writer.h"

namespace formats {

// Name i goes to byte i and its width to byte 4 + i, so "rgba" with widths 8, 8, 8, 8 gives
// 0x0808080861626772. A shorter name string leaves its remaining name bytes zero.
uint64_t PvrImage::Channels(const char* names, uint8_t w0, uint8_t w1, uint8_t w2, uint8_t w3) {
  uint64_t code = 0;
  for (int i = 0; i < 4 && names[i] != '\0'; ++i) code |= static_cast<uint64_t>(static_cast<uint8_t>(names[i])) << (8 * i);
  const uint8_t widths[4] = {w0, w1, w2, w3};
  for (int i = 0; i < 4; ++i) code |= static_cast<uint64_t>(widths[i]) << (32 + 8 * i);
  return code;
}

std::vector<uint8_t> WritePvr(const PvrImage& image) {
  std::vector<uint8_t> out;
  Put32(&out, 0x03525650);
  Put32(&out, image.flags);
  Put32(&out, static_cast<uint32_t>(image.pixel_format));
  Put32(&out, static_cast<uint32_t>(image.pixel_format >> 32));
  Put32(&out, image.colour_space);
  Put32(&out, image.channel_type);
  // Height comes before width in the container, the reverse of the field order in PvrImage.
  Put32(&out, image.height);
  Put32(&out, image.width);
  Put32(&out, image.depth);
  Put32(&out, image.surface_count);
  Put32(&out, image.face_count);
  Put32(&out, image.mip_count);
  Put32(&out, static_cast<uint32_t>(image.metadata.size()));
  out.insert(out.end(), image.metadata.begin(), image.metadata.end());
  for (const std::vector<uint8_t>& level : image.levels) out.insert(out.end(), level.begin(), level.end());
  return out;
}

ProductBuilder TexturesProduct(const std::string& name, const char* defaults,
                               const std::vector<std::pair<std::string, PvrImage>>& images) {
  ProductBuilder product(name, "texture_resources");
  if (defaults != nullptr) {
    const std::string text(defaults);
    product.AddEntry("qeld_defaults.txt", std::vector<uint8_t>(text.begin(), text.end()));
  }
  for (const auto& image : images) product.AddEntry(image.first, WritePvr(image.second));
  return product;
}

PvrImage SquareChain(uint64_t format, uint32_t channel_type, uint32_t bits_per_pixel, uint32_t size,
                     uint32_t levels, uint8_t first_value) {
  PvrImage image;
  image.pixel_format = format;
  image.channel_type = channel_type;
  image.width = size;
  image.height = size;
  image.mip_count = levels;
  for (uint32_t i = 0; i < levels; ++i) {
    // The side stops at 1 instead of reaching 0: size 8 with five levels gives sides 8, 4, 2, 1,
    // 1.
    const uint32_t extent = (size >> i) != 0 ? size >> i : 1;
    image.levels.emplace_back(static_cast<size_t>(extent) * extent * bits_per_pixel / 8,
                              static_cast<uint8_t>(first_value + i));
  }
  return image;
}

PvrImage SolidRgbaImage(uint32_t width, uint32_t height, uint8_t value) {
  PvrImage image;
  image.pixel_format = PvrImage::Channels("rgba", 8, 8, 8, 8);
  image.width = width;
  image.height = height;
  image.levels.emplace_back(static_cast<size_t>(width) * height * 4, value);
  return image;
}

ProductBuilder RoadNameTrianglesProduct(const std::string& name, uint32_t width, uint32_t height, uint8_t value) {
  // The file name in this text must equal the entry name passed below, or the defaults point at an
  // image the product lacks.
  const std::string box = "[\"triangle.pvr\",[0,0," + std::to_string(width) + "," + std::to_string(height) + ",0,0]]";
  const std::string defaults =
      "1,Map.SetTextureResources {road_name_triangle_day:" + box + ",road_name_triangle_night:" + box + "}";
  return TexturesProduct(name, defaults.c_str(), {{"triangle.pvr", SolidRgbaImage(8, 8, value)}});
}

}  // namespace formats
