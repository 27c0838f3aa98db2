// Texture: the CPU-side description of an image for the GPU: sampler
// settings and a Resource holding the pixel data with its mip levels, the
// pixel format and, once uploaded, the GL texture name. Images arrive as raw
// pixels (LoadFromMemory) or as PVR version 3 containers (from memory with
// its length, or from a stream).
//
// Reference counted and shared (atomic counts; a new texture holds one
// reference). Built on any thread; uploaded and deleted on the GL thread by
// the rendering engine, which frees the pixel data after the upload.
#ifndef LIBQELD_GRAPHICS_SCENE_TEXTURE_H_
#define LIBQELD_GRAPHICS_SCENE_TEXTURE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/base/rc_base.h"
#include "libqeld/math/aabb2d.h"

namespace libqeld {
namespace io {
class IStreamInterface;
class OStreamInterface;
}  // namespace io

namespace graphics {
namespace scene {

// The fields of a PVR version 3 header (52 bytes, little-endian).
struct PvrHeader {
  static constexpr uint32_t kSize = 52;
  static constexpr uint32_t kVersion = 0x03525650;

  uint32_t version;
  uint32_t flags;
  uint64_t pixel_format;
  uint32_t colour_space;
  uint32_t channel_type;
  uint32_t height;
  uint32_t width;
  uint32_t depth;
  uint32_t surface_count;
  uint32_t face_count;
  uint32_t mip_count;
  uint32_t metadata_size;

  // Reads the 52 bytes at `bytes`.
  static PvrHeader Parse(const uint8_t* bytes);
  // The engine pixel-format code of the header's format.
  uint64_t EngineFormat() const;
  // Bytes of mip level `level` (one surface, one face); false when the size
  // does not fit 64 bits.
  bool LevelSize(uint32_t level, uint64_t* size) const;
  // The number of levels the loaders build (the low byte of the count).
  uint32_t LevelCount() const { return mip_count & 0xFF; }
};

// Engine pixel-format codes.
enum PixelFormat : uint64_t {
  kPixelFormatRgba4444 = 0,
  kPixelFormatRgba5551 = 1,
  kPixelFormatRgba8888 = 2,
  kPixelFormatRgb565 = 3,
  kPixelFormatRgb888 = 5,
  kPixelFormatLuminance8 = 6,
  kPixelFormatLuminanceAlpha88 = 7,
  kPixelFormatAlpha8 = 9,
  kPixelFormatPvrtc2Rgb = 10,
  kPixelFormatPvrtc2Rgba = 11,
  kPixelFormatPvrtc4Rgb = 12,
  kPixelFormatPvrtc4Rgba = 13,
  kPixelFormatAtcRgb = 14,
  kPixelFormatAtcRgbaExplicit = 15,
  kPixelFormatInvalid = 16,
};

// Sampler codes.
enum TextureFilter : uint8_t {
  kFilterNearest = 0,
  kFilterLinear = 1,
  kFilterNearestMipmapNearest = 2,
  kFilterNearestMipmapLinear = 3,
  kFilterLinearMipmapNearest = 4,
  kFilterLinearMipmapLinear = 5,
};
enum TextureWrap : uint8_t { kWrapRepeat = 0, kWrapClampToEdge = 1 };

class Texture : public base::RcBase<true> {
 public:
  struct Level {
    const uint8_t* data;
    uint32_t size;
    uint32_t width;
    uint32_t height;
  };

  // The pixels and the GL name; shared by reference like the texture.
  class Resource : public base::RcBase<true> {
   public:
    static constexpr uint32_t kNoManagerSlot = 9;

    Resource() { AddRef(); }
    ~Resource() override;

    // Frees the pixel block (unless borrowed) and the level table.
    void ReleasePixelData();

    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t container = 0;
    uint64_t pixel_format = kPixelFormatInvalid;
    uint8_t* data = nullptr;
    uint32_t data_size = 0;
    uint8_t level_count = 0;
    Level* levels = nullptr;
    uint32_t gl_name = 0;
    uint32_t manager_slot = kNoManagerSlot;
    bool borrowed = false;
  };

  Texture() { AddRef(); }
  ~Texture() override;

  // Creates the resource; kErrAlreadyConstructed the second time.
  ErrorType Construct();
  // One level of width x height from `data` (copied, or adopted when `copy`
  // is false: then allocated with the engine allocator). The pixel format is
  // the caller's to set.
  ErrorType LoadFromMemory(uint8_t* data, uint32_t size, uint32_t width, uint32_t height, bool copy);
  // A PVR version 3 container of `length` bytes: header, metadata and every
  // level must lie within them (kErrInvalidSize, checked before anything is
  // allocated); one surface and one face only (kErrNotSupported).
  ErrorType LoadPVRTCFromMemory(const uint8_t* container, uint32_t length);
  // The same from a stream, which must still hold the metadata and levels;
  // an unknown pixel format is refused here (kErrNotSupported).
  ErrorType LoadPVRTC(io::IStreamInterface* stream);
  // Builds the level table over the pixel block.
  ErrorType LoadMipmaps(const PvrHeader& header);
  // Writes the texture as a PVR version 3 container (the levels it holds).
  ErrorType Serialize(io::OStreamInterface* stream) const;
  // Reads what Serialize wrote: a PVR version 3 container from `stream`, with
  // the stream loader's checks and results.
  ErrorType Deserialize(io::IStreamInterface* stream);

  Resource* GetResource() const { return resource_; }
  bool IsConstructed() const { return resource_ != nullptr; }
  uint32_t GetGlName() const { return resource_ != nullptr ? resource_->gl_name : 0; }
  uint64_t GetPixelFormat() const { return resource_ != nullptr ? resource_->pixel_format : kPixelFormatInvalid; }
  void SetPixelFormat(uint64_t format) { resource_->pixel_format = format; }

  uint8_t wrap_s = kWrapRepeat;
  uint8_t wrap_t = kWrapRepeat;
  uint8_t mag_filter = kFilterNearest;
  uint8_t min_filter = kFilterNearest;
  bool anisotropic = false;
  uint16_t image_width = 0;
  uint16_t image_height = 0;
  math::Aabb2D<float> rectangle{0, 0, 1, 1};

 private:
  // Takes the pixel block of a container and builds its level table.
  ErrorType AdoptContainer(const PvrHeader& header, uint8_t* block, uint32_t total);

  Resource* resource_ = nullptr;
};

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_SCENE_TEXTURE_H_
