// FontServer: the process-wide font server that rasterises map text. It owns
// the FreeType library (whose every allocation goes to the memory manager's
// graphics budget), a FreeType cache manager with its charmap, glyph-image
// and small-bitmap caches, and three font slots: 0 and 1 are the drawing
// fonts of the layers, 2 the fallback consulted for every character the
// drawing font lacks.
//
// Besides FreeType's caches (outlines, charmaps) the server keeps what
// drawing and measuring make again and again: the coverage bitmaps of drawn
// glyphs, keyed by font, character, pixel size and stroke (mode and width),
// in FreeType's memory and so in the graphics budget, up to
// kRenderedGlyphBytes; and text widths, keyed by font, pixel size, stroke
// and the text's bytes, up to kMaxTextWidths. A full cache starts again.
// Loading a font into any slot empties both (the fallback serves every
// font). A kept result is the one the font would compute again.
//
// The engine start creates it (GetInstance), constructs it once, and the
// engine shutdown destroys it (DestroyInstance): fonts first, then the cache
// manager, then the library.
//
// Threads: GetInstance and DestroyInstance on the thread that starts and
// stops the engine. Everything else -- taking a font, setting its size and
// stroke, measuring and drawing -- under the text lock (Hold), since the
// map view's background passes set text while the GL thread may: a font's
// settings are shared, so the lock spans a whole measure-and-draw sequence.
// LoadFont takes the lock itself, so no font is replaced under a holder.
#ifndef LIBQELD_GRAPHICS_TEXT_FONT_SERVER_H_
#define LIBQELD_GRAPHICS_TEXT_FONT_SERVER_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "libqeld/base/error_type.h"
#include "support/libcommon/base/base.h"

// FreeType's handles, declared here so that the engine start, which only
// creates and constructs the server, needs no FreeType headers.
struct FT_LibraryRec_;
struct FT_GlyphRec_;
struct FT_MemoryRec_;
struct FTC_ManagerRec_;
struct FTC_CMapCacheRec_;
struct FTC_ImageCacheRec_;
struct FTC_SBitCacheRec_;

namespace libqeld {
namespace graphics {
namespace text {

class Font;

class FontServer : public libcommon::base::Base<> {
 public:
  static constexpr uint32_t kSlotCount = 3;
  static constexpr uint32_t kFallbackSlot = 2;
  static constexpr uint32_t kMaxFaces = 3;
  static constexpr uint32_t kCacheBytes = 1048576;
  static constexpr uint32_t kRenderedGlyphBytes = 1048576;
  static constexpr uint32_t kMaxTextWidths = 4096;
  // What a rendered glyph costs besides its rows (FreeType's record).
  static constexpr uint32_t kRenderedGlyphOverhead = 64;

  // What a rendered glyph depends on.
  struct GlyphKey {
    const Font* font;
    uint32_t character;
    uint32_t pixel_size;
    int32_t stroke_mode;
    uint32_t stroke_width;
    bool operator==(const GlyphKey& other) const {
      return font == other.font && character == other.character && pixel_size == other.pixel_size &&
             stroke_mode == other.stroke_mode && stroke_width == other.stroke_width;
    }
  };

  // The server, created empty on first use; null when the memory manager
  // refuses it.
  static FontServer* GetInstance() {
    if (instance_ == nullptr) instance_ = new FontServer();
    return instance_;
  }
  static bool HasInstance() { return instance_ != nullptr; }
  // Destroys the server when there is one and empties the holder.
  static void DestroyInstance() {
    FontServer* server = instance_;
    instance_ = nullptr;
    delete server;
  }

  // The text lock, process-wide (it outlives every server). Recursive: a
  // holder may call what takes it again (LoadFont).
  using Hold = std::unique_lock<std::recursive_mutex>;
  static Hold HoldText() { return Hold(TextMutex()); }
  // The lock when no other thread holds it (owns_lock() tells).
  static Hold TryHoldText() { return Hold(TextMutex(), std::try_to_lock); }

  FontServer();
  ~FontServer();
  FontServer(const FontServer&) = delete;
  FontServer& operator=(const FontServer&) = delete;

  // Creates the library with the engine's allocator, its default modules, the
  // cache manager (3 faces, 1 MB) and the three caches. kErrAlreadyConstructed
  // on a second call, kErrNoMemory when FreeType fails.
  ErrorType Construct();

  // Replaces the font of `slot` (0 to 2) with one read from `path`. On
  // failure the slot is left empty and the font's error returned
  // (kErrArgument for a slot out of range).
  ErrorType LoadFont(uint32_t slot, const char* path);

  Font* GetFirstFont() const { return fonts_[0]; }
  Font* GetSecondFont() const { return fonts_[1]; }
  Font* GetFallbackFont() const { return fonts_[kFallbackSlot]; }

  // True when `font` or the fallback font maps `character` to a glyph.
  bool HasGlyph(Font* font, uint32_t character);
  // The cached outline glyph of `character` at `font`'s pixel size, from
  // `font` or, when it lacks the character, from the fallback font. Null when
  // neither has it or it is not an outline. The glyph belongs to the cache.
  FT_GlyphRec_* GetGlyphOutline(Font* font, uint32_t character);

  FT_LibraryRec_* GetLibrary() const { return library_; }

  // The kept bitmap glyph (an FT_BitmapGlyph, the server's) and its 16.16
  // advance, or null.
  FT_GlyphRec_* FindRenderedGlyph(const GlyphKey& key, long* advance);
  // Keeps `bitmap` (an FT_BitmapGlyph) under `key`: true when the server
  // took it, false when the caller still owns it (caches off, or larger
  // than the whole cache).
  bool KeepRenderedGlyph(const GlyphKey& key, FT_GlyphRec_* bitmap, long advance);
  // The kept width of `text` for `font` as it is set now.
  bool FindTextWidth(const Font* font, const char* text, uint32_t length, int32_t* width);
  void KeepTextWidth(const Font* font, const char* text, uint32_t length, int32_t width);
  // With the caches off every glyph is rendered and every width summed
  // anew (the plain way, for comparison); turning them off empties them.
  void SetTextCachesEnabled(bool enabled);
  size_t GetRenderedGlyphCount() const { return rendered_.size(); }
  uint32_t GetRenderedGlyphBytes() const { return rendered_bytes_; }
  size_t GetTextWidthCount() const { return widths_.size(); }

 private:
  struct GlyphKeyHash {
    size_t operator()(const GlyphKey& key) const;
  };
  struct RenderedGlyph {
    FT_GlyphRec_* bitmap;
    long advance;
    uint32_t bytes;
  };
  void ClearTextCaches();
  // The width cache's key: the font's settings, then the text.
  static std::string WidthKey(const Font* font, const char* text, uint32_t length);

  // The glyph index of `character` in `font` or the fallback; `*owner`
  // receives the font that has it. 0 when neither has it.
  uint32_t LookUpGlyph(Font* font, uint32_t character, Font** owner);
  // Removes `font` from the cache when it entered it, then destroys it.
  void DestroyFont(Font* font);

  FT_LibraryRec_* library_;
  FTC_ManagerRec_* cache_manager_;
  FTC_CMapCacheRec_* charmap_cache_;
  FTC_ImageCacheRec_* image_cache_;
  FTC_SBitCacheRec_* small_bitmap_cache_;
  // The memory record handed to FreeType (user pointer = the server); from
  // the memory manager, alive as long as the library.
  FT_MemoryRec_* memory_;
  Font* fonts_[kSlotCount];
  std::unordered_map<GlyphKey, RenderedGlyph, GlyphKeyHash> rendered_;
  uint32_t rendered_bytes_;
  std::unordered_map<std::string, int32_t> widths_;
  bool text_caches_enabled_;

  static std::recursive_mutex& TextMutex() {
    static std::recursive_mutex mutex;
    return mutex;
  }

  static inline FontServer* instance_ = nullptr;
};

}  // namespace text
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_TEXT_FONT_SERVER_H_
