// PvrWriter: PVR version 3 texture containers from the container's layout:
// a 52-byte little-endian header (version word 0x03525650, flags, 64-bit
// pixel format, colour space, channel type, height, width, depth, surface,
// face and mip-level counts, metadata size), the metadata block, then the
// levels one after the other. The caller hands every level's bytes, so tests
// can also write containers whose sizes do not add up.
//
// Plain value; one thread at a time.
#ifndef TOOLS_FORMATS_PVR_WRITER_H_
#define TOOLS_FORMATS_PVR_WRITER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/formats/product_builder.h"

namespace formats {

struct PvrImage {
  // Predefined format number (upper 32 bits zero), or channel names in the
  // low 32 bits (first channel in the lowest byte) and their widths above.
  uint64_t pixel_format = 0;
  uint32_t flags = 0;
  uint32_t colour_space = 0;
  uint32_t channel_type = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 1;
  uint32_t surface_count = 1;
  uint32_t face_count = 1;
  uint32_t mip_count = 1;
  std::vector<uint8_t> metadata;
  std::vector<std::vector<uint8_t>> levels;

  // Channel-format codes of the uncompressed layouts.
  static uint64_t Channels(const char* names, uint8_t w0, uint8_t w1 = 0, uint8_t w2 = 0, uint8_t w3 = 0);
};

// The container's bytes.
std::vector<uint8_t> WritePvr(const PvrImage& image);

// A textures resource product ("texture_resources"): the defaults entry
// "qeld_defaults.txt" with `defaults` (omitted when null) and the named
// images as PVR containers.
ProductBuilder TexturesProduct(const std::string& name, const char* defaults,
                               const std::vector<std::pair<std::string, PvrImage>>& images);

// A square image of `levels` levels from `size` down, uncompressed with
// `bits_per_pixel`; level i is filled with first_value + i.
PvrImage SquareChain(uint64_t format, uint32_t channel_type, uint32_t bits_per_pixel, uint32_t size,
                     uint32_t levels, uint8_t first_value);

// A one-level RGBA 8888 image of width x height in one colour.
PvrImage SolidRgbaImage(uint32_t width, uint32_t height, uint8_t value);

// A textures resource product with the day and night road-name triangles
// (the names layer draws no name without them): an 8 x 8 image of `value`,
// the triangle its top-left width x height.
ProductBuilder RoadNameTrianglesProduct(const std::string& name, uint32_t width = 8, uint32_t height = 6,
                                        uint8_t value = 200);

}  // namespace formats

#endif  // TOOLS_FORMATS_PVR_WRITER_H_
