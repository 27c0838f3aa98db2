// Fuzz target: the PNG and JPEG readers from memory over arbitrary bytes.
// The first byte picks the pixel format (value % 3) and the buffer: whole
// rows, 2.5 rows at a time, or rows at a step of the stride + 12; the rest
// is the image. Every call must end in a result, never a crash, an
// out-of-bounds access or a leak. The seeds are PNGs and JPEGs written by
// the test kit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "osal/osal_image.h"

namespace {

// Images larger than this are only read up to their header.
constexpr uint64_t kMaxDecodedBytes = 16u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0xFFFFFFFFu) return 0;
  const int32_t format = data[0] % 3;
  const int buffer_kind = (data[0] / 3) % 3;
  OsalImageInfo* image = OsalImageOpenMemory(data + 1, static_cast<uint32_t>(size - 1), format);
  if (image == nullptr) return 0;
  OsalImageHeader header = {};
  if (OsalImageReadHeader(image, &header) == kOsalImageHeaderRead && header.stride > 0 &&
      static_cast<uint64_t>(header.stride) * header.height <= kMaxDecodedBytes) {
    const uint32_t stride = static_cast<uint32_t>(header.stride);
    uint32_t buffer_size = stride * header.height;
    uint32_t step = stride;
    if (buffer_kind == 1) buffer_size = stride * 2 + stride / 2;
    if (buffer_kind == 2) {
      step = stride + 12;
      buffer_size = step * 3 + 5;
    }
    std::vector<uint8_t> buffer(buffer_size);
    for (uint32_t reads = 0; reads <= header.height; ++reads) {
      const int32_t got = OsalImageRead(image, buffer.data(), buffer_size, buffer_kind == 2 ? &step : nullptr);
      if (got <= 0) break;
    }
  }
  OsalImageClose(image);
  return 0;
}
