/*
 * Prepares the CPU side of an off-screen target: it creates the colour texture on first use and
 * derives the power-of-two size from the requested one. The destructor gives the texture reference
 * back.
 */
#include "libqeld/graphics/scene/render_target.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/scene/texture.h"

namespace libqeld {
namespace graphics {
namespace scene {

RenderTarget::~RenderTarget() {
  if (texture_ != nullptr) texture_->Release();
}

uint32_t RenderTarget::NextPowerOfTwo(uint32_t value) {
  if (value == 0) return 0;
  // 100 gives 128 and 64 stays 64. The loop stops at 2^31, since one more shift would give 0 and
  // never end.
  uint32_t power = 1;
  while (power < value && power < (1u << 31)) power <<= 1;
  return power;
}

ErrorType RenderTarget::Construct(const Rectangle& size) {
  ErrorType error_ck = kErrNone;
  if (texture_ == nullptr) {
    texture_ = new Texture();
    if (texture_ == nullptr) {
      error_ck = kErrNoMemory;
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    error_ck = texture_->Construct();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  // Negative sizes become 0 before the cast, which would turn -1 into 4294967295.
  width_ = NextPowerOfTwo(size.width > 0 ? static_cast<uint32_t>(size.width) : 0);
  height_ = NextPowerOfTwo(size.height > 0 ? static_cast<uint32_t>(size.height) : 0);
  rectangle_ = size;
  // The colour texture holds RGBA pixels, so drawing with it samples colour.
  texture_->SetPixelFormat(kPixelFormatRgba8888);
  return kErrNone;
}

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld
