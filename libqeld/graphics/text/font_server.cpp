/*
 * Serves glyph outlines, rendered bitmaps and text widths to the fonts held in its slots. A
 * character goes through the charmap cache, first with the asking font and then with the fallback,
 * and the index found goes through the image cache to an outline. Above these FreeType caches sit
 * two tables that Font fills and reads: bitmaps by glyph key, widths by font, settings and text.
 * Both know a font by its address, so they are emptied before a font is deleted. Construct has to
 * succeed before LoadFont can open a face.
 */
#include "libqeld/graphics/text/font_server.h"

#include <cstdlib>
#include <cstring>
#include <functional>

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
  // From now on the manager closes the face; without this mark ~Font would close it a second time.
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
      fonts_{nullptr, nullptr, nullptr},
      rendered_bytes_(0),
      text_caches_enabled_(true) {}

FontServer::~FontServer() {
  // Kept bitmaps are FreeType's: they go before the library.
  ClearTextCaches();
  // The fonts go while the manager is alive, since DestroyFont takes their faces out of it. The
  // memory_ record goes last, because finishing the library still frees through its callbacks.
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
  // FT_New_Library starts without modules; the font drivers and rasterisers have to be registered
  // before a face is opened or a glyph rendered.
  FT_Add_Default_Modules(library_);
  if (FTC_Manager_New(library_, kMaxFaces, 0, kCacheBytes, RequestFace, this, &cache_manager_) != FT_Err_Ok ||
      FTC_CMapCache_New(cache_manager_, &charmap_cache_) != FT_Err_Ok ||
      FTC_ImageCache_New(cache_manager_, &image_cache_) != FT_Err_Ok ||
      FTC_SBitCache_New(cache_manager_, &small_bitmap_cache_) != FT_Err_Ok) {
    // The caches belong to the manager and go with it, so their pointers are only reset. library_
    // has to return to null too, or a retry would be refused as already constructed.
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

// The cache knows a font by its address, so its entries go before the delete: a later Font at the
// same address would otherwise be served the old face's glyphs. A font the cache never asked for
// closes its own face.
void FontServer::DestroyFont(Font* font) {
  if (font == nullptr) return;
  if (font->IsInCache() && cache_manager_ != nullptr) FTC_Manager_RemoveFaceID(cache_manager_, font);
  delete font;
}

ErrorType FontServer::LoadFont(uint32_t slot, const char* path) {
  // No holder of the text lock measures or draws with the font that goes.
  const Hold hold = HoldText();
  ErrorType error_ck = kErrNone;
  if (slot >= kSlotCount) {
    error_ck = kErrArgument;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Kept glyphs and widths may come from the font that goes (or from the
  // fallback, for every font).
  ClearTextCaches();
  // The slot is emptied before the new font is opened, so a failed load, a null path included,
  // leaves it empty rather than with the old font.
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

// Index 0 is FreeType's missing glyph and doubles as the failure result, with the owner left null.
// Otherwise the owner is the font the index belongs to, which may be the fallback.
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
  // An index only has meaning in the face it came from, hence the owner here. The size is the
  // asking font's, so fallback glyphs match the text around them; width 0 means the same as the
  // height.
  type.face_id = owner;
  type.width = 0;
  type.height = font->GetPixelSize();
  type.flags = FT_LOAD_NO_BITMAP;
  FT_Glyph glyph = nullptr;
  // No cache node is requested, so the glyph stays the cache's and is only good until the next
  // lookup: use or copy it before asking for another.
  if (FTC_ImageCache_Lookup(image_cache_, &type, index, &glyph, nullptr) != FT_Err_Ok) return nullptr;
  if (glyph == nullptr || glyph->format != FT_GLYPH_FORMAT_OUTLINE) return nullptr;
  return glyph;
}

size_t FontServer::GlyphKeyHash::operator()(const GlyphKey& key) const {
  size_t h = std::hash<const void*>()(key.font);
  for (uint32_t part : {key.character, key.pixel_size, static_cast<uint32_t>(key.stroke_mode), key.stroke_width}) {
    h = h * 1000003u ^ part;
  }
  return h;
}

void FontServer::ClearTextCaches() {
  for (auto& entry : rendered_) FT_Done_Glyph(entry.second.bitmap);
  rendered_.clear();
  rendered_bytes_ = 0;
  widths_.clear();
}

void FontServer::SetTextCachesEnabled(bool enabled) {
  text_caches_enabled_ = enabled;
  if (!enabled) ClearTextCaches();
}

FT_GlyphRec_* FontServer::FindRenderedGlyph(const GlyphKey& key, long* advance) {
  auto found = rendered_.find(key);
  if (found == rendered_.end()) return nullptr;
  *advance = found->second.advance;
  return found->second.bitmap;
}

// True hands the bitmap over to the table; on false the caller still owns it and has to free it.
bool FontServer::KeepRenderedGlyph(const GlyphKey& key, FT_GlyphRec_* bitmap, long advance) {
  if (!text_caches_enabled_ || bitmap == nullptr || bitmap->format != FT_GLYPH_FORMAT_BITMAP) return false;
  const FT_Bitmap& rows = reinterpret_cast<FT_BitmapGlyph>(bitmap)->bitmap;
  const uint64_t bytes = static_cast<uint64_t>(rows.rows) * static_cast<uint64_t>(std::abs(rows.pitch)) +
                         kRenderedGlyphOverhead;
  if (bytes > kRenderedGlyphBytes) return false;
  // The whole table is dropped, not single entries, so a bitmap from FindRenderedGlyph must not be
  // held across this call.
  if (rendered_bytes_ + bytes > kRenderedGlyphBytes) {
    for (auto& entry : rendered_) FT_Done_Glyph(entry.second.bitmap);
    rendered_.clear();
    rendered_bytes_ = 0;
  }
  auto placed = rendered_.emplace(key, RenderedGlyph{bitmap, advance, static_cast<uint32_t>(bytes)});
  // A key kept already keeps its glyph; the caller's goes back to it.
  if (!placed.second) return false;
  rendered_bytes_ += static_cast<uint32_t>(bytes);
  return true;
}

std::string FontServer::WidthKey(const Font* font, const char* text, uint32_t length) {
  const uint32_t settings[3] = {font->GetPixelSize(), static_cast<uint32_t>(font->GetStrokeMode()),
                                font->GetStrokeWidth()};
  // The pointer's own bytes and the three settings form a prefix of fixed length, so the text
  // cannot be mistaken for a setting. With 8-byte pointers, "ab" gives 8 + 12 + 2 = 22 bytes.
  std::string key(reinterpret_cast<const char*>(&font), sizeof(font));
  key.append(reinterpret_cast<const char*>(settings), sizeof(settings));
  if (length > 0) key.append(text, length);
  return key;
}

bool FontServer::FindTextWidth(const Font* font, const char* text, uint32_t length, int32_t* width) {
  if (!text_caches_enabled_ || widths_.empty()) return false;
  auto found = widths_.find(WidthKey(font, text, length));
  if (found == widths_.end()) return false;
  *width = found->second;
  return true;
}

void FontServer::KeepTextWidth(const Font* font, const char* text, uint32_t length, int32_t width) {
  if (!text_caches_enabled_) return;
  // At the limit the table is emptied, so this call leaves one entry and other widths are measured
  // again when next asked for.
  if (widths_.size() >= kMaxTextWidths) widths_.clear();
  widths_[WidthKey(font, text, length)] = width;
}

}  // namespace text
}  // namespace graphics
}  // namespace libqeld
