#include "libqeld/graphics/scene/texture.h"

#include <cstring>

#include "libqeld/debug/error_line.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace graphics {
namespace scene {

namespace {
uint8_t* AllocateBlock(uint32_t size) {
  return static_cast<uint8_t*>(memory::MemoryManager::GetInstance()->Alloc(size));
}
void FreeBlock(void* block) {
  if (block != nullptr) memory::MemoryManager::GetInstance()->Free(block);
}
}  // namespace

Texture::Resource::~Resource() { ReleasePixelData(); }

void Texture::Resource::ReleasePixelData() {
  if (!borrowed) FreeBlock(data);
  data = nullptr;
  data_size = 0;
  FreeBlock(levels);
  levels = nullptr;
}

Texture::~Texture() {
  if (resource_ != nullptr) resource_->Release();
}

ErrorType Texture::Construct() {
  if (resource_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  resource_ = new Resource();
  if (resource_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

ErrorType Texture::LoadFromMemory(uint8_t* data, uint32_t size, uint32_t width, uint32_t height, bool copy) {
  if (resource_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  uint8_t* block = data;
  if (copy) {
    block = AllocateBlock(size);
    if (block == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    std::memcpy(block, data, size);
  }
  Level* levels = static_cast<Level*>(memory::MemoryManager::GetInstance()->Alloc(sizeof(Level)));
  if (levels == nullptr) {
    if (copy) FreeBlock(block);
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  resource_->ReleasePixelData();
  resource_->data = block;
  resource_->data_size = size;
  resource_->width = width;
  resource_->height = height;
  resource_->levels = levels;
  resource_->level_count = 1;
  levels[0] = Level{block, size, width, height};
  return kErrNone;
}

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld
