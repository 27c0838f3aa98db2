#include "libqeld/graphics/text/font_server.h"

#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_MODULE_H
#include FT_GLYPH_H

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/text/font.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace graphics {
namespace text {

namespace {

// FreeType's allocations go to the graphics share of the budget.
void* FtAllocate(FT_Memory, long size) {
  if (size <= 0) return nullptr;
  return memory::MemoryManager::GetInstance()->GraphicsMemoryAllocator(static_cast<size_t>(size));
}

void FtFree(FT_Memory, void* block) {
  if (block != nullptr) memory::MemoryManager::GetInstance()->GraphicsMemoryDeallocator(block);
}

void* FtReallocate(FT_Memory, long, long size, void* block) {
  if (size <= 0) return nullptr;
  return memory::MemoryManager::GetInstance()->GraphicsMemoryReallocator(block, static_cast<size_t>(size));
}

// Each font is its own face identifier; once the cache asks for its face,
// the cache owns it.
FT_Error RequestFace(FTC_FaceID face_id, FT_Library, FT_Pointer, FT_Face* face) {
  Font* font = static_cast<Font*>(face_id);
  *face = font->GetFace();
  font->SetInCache();
  return FT_Err_Ok;
}

}  // namespace

FontServer::FontServer()
    : library_(nullptr),
      cache_manager_(nullptr),
      charmap_cache_(nullptr),
      image_cache_(nullptr),
      small_bitmap_cache_(nullptr),
      memory_(nullptr),
      fonts_{nullptr, nullptr, nullptr} {}

FontServer::~FontServer() {
  for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
    DestroyFont(fonts_[slot]);
    fonts_[slot] = nullptr;
  }
  // The manager closes every face it opened and frees the caches.
  if (cache_manager_ != nullptr) FTC_Manager_Done(cache_manager_);
  if (library_ != nullptr) FT_Done_Library(library_);
  if (memory_ != nullptr) memory::MemoryManager::GetInstance()->Free(memory_);
}

ErrorType FontServer::Construct() {
  ErrorType error_ck = kErrNone;
  if (library_ != nullptr) {
    error_ck = kErrAlreadyConstructed;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (memory_ == nullptr) {
    memory_ = static_cast<FT_MemoryRec_*>(memory::MemoryManager::GetInstance()->Alloc(sizeof(FT_MemoryRec_)));
    if (memory_ == nullptr) {
      error_ck = kErrNoMemory;
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  memory_->user = this;
  memory_->alloc = FtAllocate;
  memory_->free = FtFree;
  memory_->realloc = FtReallocate;
  if (FT_New_Library(memory_, &library_) != FT_Err_Ok) {
    library_ = nullptr;
    error_ck = kErrNoMemory;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  FT_Add_Default_Modules(library_);
  if (FTC_Manager_New(library_, kMaxFaces, 0, kCacheBytes, RequestFace, this, &cache_manager_) != FT_Err_Ok ||
      FTC_CMapCache_New(cache_manager_, &charmap_cache_) != FT_Err_Ok ||
      FTC_ImageCache_New(cache_manager_, &image_cache_) != FT_Err_Ok ||
      FTC_SBitCache_New(cache_manager_, &small_bitmap_cache_) != FT_Err_Ok) {
    if (cache_manager_ != nullptr) FTC_Manager_Done(cache_manager_);
    cache_manager_ = nullptr;
    charmap_cache_ = nullptr;
    image_cache_ = nullptr;
    small_bitmap_cache_ = nullptr;
    FT_Done_Library(library_);
    library_ = nullptr;
    error_ck = kErrNoMemory;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

void FontServer::DestroyFont(Font* font) {
  if (font == nullptr) return;
  if (font->IsInCache() && cache_manager_ != nullptr) FTC_Manager_RemoveFaceID(cache_manager_, font);
  delete font;
}

ErrorType FontServer::LoadFont(uint32_t slot, const char* path) {
  ErrorType error_ck = kErrNone;
  if (slot >= kSlotCount) {
    error_ck = kErrArgument;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  DestroyFont(fonts_[slot]);
  fonts_[slot] = nullptr;
  Font* font = new Font();
  if (font == nullptr) {
    error_ck = kErrNoMemory;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = font->Construct(path);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    delete font;
    return error_ck;
  }
  fonts_[slot] = font;
  return kErrNone;
}

uint32_t FontServer::LookUpGlyph(Font* font, uint32_t character, Font** owner) {
  *owner = nullptr;
  if (charmap_cache_ == nullptr || font == nullptr) return 0;
  FT_UInt index = FTC_CMapCache_Lookup(charmap_cache_, font, 0, character);
  if (index != 0) {
    *owner = font;
    return index;
  }
  Font* fallback = fonts_[kFallbackSlot];
  if (fallback == nullptr) return 0;
  index = FTC_CMapCache_Lookup(charmap_cache_, fallback, 0, character);
  if (index != 0) *owner = fallback;
  return index;
}

bool FontServer::HasGlyph(Font* font, uint32_t character) {
  Font* owner = nullptr;
  return LookUpGlyph(font, character, &owner) != 0;
}

FT_GlyphRec_* FontServer::GetGlyphOutline(Font* font, uint32_t character) {
  Font* owner = nullptr;
  const FT_UInt index = LookUpGlyph(font, character, &owner);
  if (index == 0) return nullptr;
  FTC_ImageTypeRec type;
  std::memset(&type, 0, sizeof(type));
  type.face_id = owner;
  type.width = 0;
  type.height = font->GetPixelSize();
  type.flags = FT_LOAD_NO_BITMAP;
  FT_Glyph glyph = nullptr;
  if (FTC_ImageCache_Lookup(image_cache_, &type, index, &glyph, nullptr) != FT_Err_Ok) return nullptr;
  if (glyph == nullptr || glyph->format != FT_GLYPH_FORMAT_OUTLINE) return nullptr;
  return glyph;
}

}  // namespace text
}  // namespace graphics
}  // namespace libqeld
