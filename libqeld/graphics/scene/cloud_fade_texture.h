// The world layer's built-in cloud-fade texture, made at build time (see
// cmake/CloudFadeTexture.cmake): a PVR version 3 container of a single
// 8-bit alpha channel, 2 texels wide and 1024 high, both columns equal,
// opaque in rows 0 to 776 and falling smoothly to transparent at row 1023.
// The night sky's cloud dome fades out towards the horizon through it.
//
// Constant data; any thread.
#ifndef LIBQELD_GRAPHICS_SCENE_CLOUD_FADE_TEXTURE_H_
#define LIBQELD_GRAPHICS_SCENE_CLOUD_FADE_TEXTURE_H_

#include <cstdint>

namespace libqeld {
namespace graphics {
namespace scene {

constexpr uint32_t kCloudFadeTextureWidth = 2;
constexpr uint32_t kCloudFadeTextureHeight = 1024;
// The last row at full alpha.
constexpr uint32_t kCloudFadeLastOpaqueRow = 776;
// 52-byte header and one byte per texel.
constexpr uint32_t kCloudFadeTextureSize = 52 + kCloudFadeTextureWidth * kCloudFadeTextureHeight;

extern const uint8_t kCloudFadeTexture[kCloudFadeTextureSize];

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_SCENE_CLOUD_FADE_TEXTURE_H_
