// The fixture of the font and raster-target tests: a fresh memory manager
// with a constructed font server, and checks that the font server hands all
// of its FreeType memory back to the graphics budget when it goes. Also the
// reference side: FreeType used directly, glyphs composited by the
// target's blend rule into a buffer of the same layout.
#ifndef TESTS_LIBQELD_GRAPHICS_RASTER_RASTER_FIXTURE_H_
#define TESTS_LIBQELD_GRAPHICS_RASTER_RASTER_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include "libqeld/graphics/text/font_server.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace graphics {
namespace testing {

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

class RasterFixture : public memory::testing::MemoryManagerFixture {
 protected:
  void SetUp() override {
    MemoryManagerFixture::SetUp();
    graphics_start_ = manager()->GetGraphicsUse();
    ASSERT_EQ(kErrNone, text::FontServer::GetInstance()->Construct());
  }
  void TearDown() override {
    text::FontServer::DestroyInstance();
    EXPECT_EQ(graphics_start_, manager()->GetGraphicsUse()) << "FreeType memory not returned";
    MemoryManagerFixture::TearDown();
  }
  text::FontServer* server() { return text::FontServer::GetInstance(); }

  uint32_t graphics_start_ = 0;
};

// An RGBA buffer like the raster target's, with its blend rule.
struct Canvas {
  Canvas(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4, 0) {}
  uint8_t* At(int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }

  // Coverage 255 sets the colour, other coverage blends it with f = coverage.
  void Composite(const FT_Bitmap& bitmap, int x, int y, const uint8_t* colour) {
    for (unsigned r = 0; r < bitmap.rows; ++r) {
      for (unsigned c = 0; c < bitmap.width; ++c) {
        const int px = x + static_cast<int>(c), py = y + static_cast<int>(r);
        const unsigned f = bitmap.buffer[r * bitmap.pitch + c];
        if (px < 0 || py < 0 || px >= width || py >= height || f == 0) continue;
        uint8_t* p = At(px, py);
        if (f == 255) {
          for (int i = 0; i < 4; ++i) p[i] = colour[i];
          continue;
        }
        const unsigned g = 255 - f;
        for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(((colour[i] * f) >> 8) + ((g * p[i]) >> 8));
        p[3] = static_cast<uint8_t>(f + ((g * p[3]) >> 8));
      }
    }
  }

  int width;
  int height;
  std::vector<uint8_t> pixels;
};

// FreeType on its own: a face at a pixel size, glyphs loaded by character,
// optionally stroked (modes 1 to 3, round caps and joins), rendered and
// composited along the pen.
class DirectFreeType {
 public:
  DirectFreeType(const char* path, unsigned pixel_size) {
    ok_ = FT_Init_FreeType(&library_) == 0 && FT_New_Face(library_, path, 0, &face_) == 0 &&
          FT_Set_Pixel_Sizes(face_, 0, pixel_size) == 0 && FT_Stroker_New(library_, &stroker_) == 0;
  }
  ~DirectFreeType() {
    if (stroker_ != nullptr) FT_Stroker_Done(stroker_);
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  bool ok() const { return ok_; }
  bool Has(uint32_t c) const { return FT_Get_Char_Index(face_, c) != 0; }

  // Draws `text` (code points) from pen `x` on baseline `y`; returns the
  // pen's end.
  int Draw(Canvas* canvas, const std::u32string& text, int x, int y, const uint8_t* colour, int mode = 0,
           unsigned width = 1) {
    FT_Stroker_Set(stroker_, static_cast<FT_Fixed>(width) * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND,
                   0);
    for (char32_t c : text) {
      if (FT_Load_Char(face_, c, FT_LOAD_NO_BITMAP) != 0) continue;
      FT_Glyph glyph = nullptr;
      if (FT_Get_Glyph(face_->glyph, &glyph) != 0) continue;
      if (mode == 1) FT_Glyph_Stroke(&glyph, stroker_, 1);
      if (mode == 2 || mode == 3) FT_Glyph_StrokeBorder(&glyph, stroker_, mode == 2, 1);
      const FT_Pos advance = glyph->advance.x;
      FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1);
      FT_BitmapGlyph b = reinterpret_cast<FT_BitmapGlyph>(glyph);
      canvas->Composite(b->bitmap, x + b->left, y - b->top, colour);
      FT_Done_Glyph(glyph);
      x += static_cast<int>((advance + 0x8000) >> 16);
    }
    return x;
  }
  FT_Face face() const { return face_; }

 private:
  bool ok_ = false;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  FT_Stroker stroker_ = nullptr;
};

}  // namespace testing
}  // namespace graphics
}  // namespace libqeld

#endif  // TESTS_LIBQELD_GRAPHICS_RASTER_RASTER_FIXTURE_H_
