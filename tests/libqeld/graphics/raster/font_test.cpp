/*
 * Checks fonts loaded through the font server by comparing what they draw and measure with
 * FreeType driven directly at the same size and stroke. A font is loaded into a slot by number and
 * fetched by that slot's getter: 0 is the first font, 1 the second, 2 the fallback. Size and
 * stroke settings are then made on the font, and texts are drawn into fresh targets whose pixels
 * are compared byte for byte with a canvas. The later tests turn the server's glyph and width
 * caches off and on and check that results stay the same and the caches stay within their bounds.
 */
#include "libqeld/graphics/text/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "libqeld/graphics/render_target_2d.h"
#include "libqeld/graphics/text/font_server.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/graphics/raster/raster_fixture.h"
#include "tools/testkit/gl/bdf_font_writer.h"
#include "tools/harness/scratch_dir.h"

namespace libqeld {
namespace graphics {
namespace text {
namespace {

using graphics::testing::Canvas;
using graphics::testing::DirectFreeType;
using graphics::testing::kDejaVuSans;
using graphics::testing::kLiberationSans;
using String = libutils::VornString<>;

class FontTest : public graphics::testing::RasterFixture {
 protected:
  // Draws `text` with `font` into a fresh target the size of `canvas`.
  std::vector<uint8_t> Drawn(Font* font, const char* text, int x, int y, const Canvas& canvas,
                             const uint8_t* colour) {
    // The target must be new each time: one that was larger before would keep its longer rows, and
    // the flat copy below would no longer line up with the canvas.
    RenderTarget2D target;
    EXPECT_EQ(kErrNone, target.Construct());
    EXPECT_EQ(kErrNone, target.Resize(canvas.width, canvas.height));
    // Glyphs are painted in the stroke colour, in mode 0 as well; the fill colour plays no part.
    for (int i = 0; i < 4; ++i) target.Style().strokeColor[i] = colour[i];
    EXPECT_EQ(kErrNone, font->DrawText(&target, String(text), x, y));
    return std::vector<uint8_t>(target.Pixels(), target.Pixels() + canvas.pixels.size());
  }
};

// The three colour channels differ, so that swapped channels show up in a pixel comparison.
const uint8_t kInk[4] = {20, 40, 60, 255};

TEST_F(FontTest, FilesThatAreNotScalableFontsAreRefused) {
  harness::ScratchDir dir("fonts_");
  const std::string bdf = dir.File("tiny.bdf");
  // BDF holds bitmaps only, so this is a real font without outlines and gets another error than a
  // file that is no font. The stream is a temporary that closes at the end of the statement, so
  // the file is complete before it is loaded.
  std::ofstream(bdf) << testkit::BdfFontWriter(8)
                            .AddGlyph('A', {0x18, 0x24, 0x42, 0x7E, 0x42, 0x42, 0x42, 0x00})
                            .Build();
  const std::string notes = dir.File("notes.ttf");
  std::ofstream(notes) << "these are not glyphs\n";
  struct Case {
    std::string path;
    ErrorType expected;
  } cases[] = {{bdf, kErrFontNotSupported}, {notes, kErrFontInvalid}, {dir.File("missing.ttf"), kErrFontInvalid}};
  for (const Case& c : cases) {
    // A good font goes into the slot first; otherwise the null check below would also pass for a
    // slot that had never been filled.
    ASSERT_EQ(kErrNone, server()->LoadFont(0, kDejaVuSans));
    platform::android::LogCapture capture;
    EXPECT_EQ(c.expected, server()->LoadFont(0, c.path.c_str())) << c.path;
    EXPECT_EQ(nullptr, server()->GetFirstFont()) << "a failed load leaves the slot empty";
    EXPECT_NE(std::string::npos, capture.Texts().find("at \"libqeld/graphics/text/font\":")) << c.path;
  }
}

TEST_F(FontTest, DrawTextMatchesFreeTypeDirectInEveryStrokeMode) {
  // The same text as UTF-8 for the font and as code points for the reference; change both
  // together.
  const char* const text = "Avenue Wy 42, Ærø";
  const std::u32string code_points = U"Avenue Wy 42, Ærø";
  for (const char* path : {kDejaVuSans, kLiberationSans}) {
    ASSERT_EQ(kErrNone, server()->LoadFont(0, path));
    Font* font = server()->GetFirstFont();
    // In the reference, mode 0 is the plain glyph, 1 the stroke on both sides of the outline, 2
    // the inner border and 3 the outer one. The width is the stroker's radius: 2 becomes 2 x 64 =
    // 128 in 26.6 units.
    for (int mode = 0; mode <= 3; ++mode) {
      for (unsigned size : {11u, 24u}) {
        SCOPED_TRACE(std::string(path) + " mode " + std::to_string(mode) + " size " + std::to_string(size));
        font->SetPixelSize(size);
        font->SetStrokeMode(mode);
        font->SetStrokeWidth(2);
        Canvas expected(260, 48);
        DirectFreeType direct(path, size);
        ASSERT_TRUE(direct.ok());
        direct.Draw(&expected, code_points, 4, 34, kInk, mode, 2);
        // Counts bytes that are not zero, so that two blank buffers cannot pass as a match.
        ASSERT_GT(expected.pixels.size() - std::count(expected.pixels.begin(), expected.pixels.end(), 0), 300u)
            << "ink on the canvas";
        EXPECT_EQ(expected.pixels, Drawn(font, text, 4, 34, expected, kInk));
      }
    }
  }
}

TEST_F(FontTest, EmptyTextHasNoWidthAndNoBounds) {
  ASSERT_EQ(kErrNone, server()->LoadFont(1, kLiberationSans));
  Font* font = server()->GetSecondFont();
  font->SetPixelSize(16);
  EXPECT_EQ(0, font->GetTextWidth(String("")));
  const TextBounds bounds = font->GetTextBounds(String(""));
  EXPECT_EQ(0, bounds.min_x);
  EXPECT_EQ(0, bounds.min_y);
  EXPECT_EQ(0, bounds.max_x);
  EXPECT_EQ(0, bounds.max_y);
  // No character is missing from an empty text, so the answer is true.
  EXPECT_TRUE(font->HasAllGlyphs(String("")));
}

TEST_F(FontTest, MissingCharacterComesFromTheFallbackAtTheFontsSize) {
  DirectFreeType liberation(kLiberationSans, 20);
  DirectFreeType dejavu(kDejaVuSans, 20);
  ASSERT_TRUE(liberation.ok() && dejavu.ok());
  char32_t missing = 0;
  // Searches for a character only the fallback can supply. The range lies within U+0800 to U+FFFF,
  // which is what makes the three-byte encoding below right: U+2190 becomes E2 86 90. The zeroed
  // fifth and fourth bytes end the string.
  for (char32_t c = 0x2190; c < 0x2800 && missing == 0; ++c) {
    if (!liberation.Has(c) && dejavu.Has(c)) missing = c;
  }
  ASSERT_NE(0u, static_cast<uint32_t>(missing));
  char utf8[5] = {};
  utf8[0] = static_cast<char>(0xE0 | (missing >> 12));
  utf8[1] = static_cast<char>(0x80 | ((missing >> 6) & 0x3F));
  utf8[2] = static_cast<char>(0x80 | (missing & 0x3F));

  ASSERT_EQ(kErrNone, server()->LoadFont(0, kLiberationSans));
  Font* font = server()->GetFirstFont();
  font->SetPixelSize(20);
  // Must run before slot 2 is loaded, since the fallback counts as having the glyph too.
  EXPECT_FALSE(font->HasAllGlyphs(String(utf8)));
  ASSERT_EQ(kErrNone, server()->LoadFont(2, kDejaVuSans));
  server()->GetFallbackFont()->SetPixelSize(9);  // the drawing font's size counts
  EXPECT_TRUE(font->HasAllGlyphs(String(utf8)));

  Canvas expected(40, 32);
  const int end = dejavu.Draw(&expected, std::u32string(1, missing), 2, 24, kInk);
  // The pen starts at 2, so the end less 2 is the advance of the one character at 20 pixels, not
  // at the fallback's own 9.
  EXPECT_EQ(end - 2, font->GetTextWidth(String(utf8)));
  EXPECT_EQ(expected.pixels, Drawn(font, utf8, 2, 24, expected, kInk));
}

TEST_F(FontTest, StrokeWidthWidensTheTextPerCharacter) {
  ASSERT_EQ(kErrNone, server()->LoadFont(0, kDejaVuSans));
  Font* font = server()->GetFirstFont();
  font->SetPixelSize(14);
  const String text("Main St");
  const int32_t plain = font->GetTextWidth(text);
  EXPECT_GT(plain, 0);
  font->SetStrokeMode(kStrokeOutline);
  font->SetStrokeWidth(2);
  // "Main St" has 7 characters with the space, and each adds the stroke width: 7 x 2 = 14.
  EXPECT_EQ(plain + 2 * 7, font->GetTextWidth(text));
  // Characters no font has add nothing.
  font->SetStrokeMode(kStrokeNone);
  EXPECT_EQ(0, font->GetTextWidth(String("\xEE\x80\x80")));
}

TEST_F(FontTest, MetricsFollowTheFace) {
  ASSERT_EQ(kErrNone, server()->LoadFont(0, kDejaVuSans));
  Font* font = server()->GetFirstFont();
  font->SetPixelSize(32);
  DirectFreeType direct(kDejaVuSans, 32);
  ASSERT_TRUE(direct.ok());
  FT_Face face = direct.face();
  // The division gives the height per em in 16.16 fixed point, and the multiplication rounds to
  // whole pixels: 2400 units in an em of 2000 give 1.2, and 1.2 x 32 = 38.4 becomes 38.
  EXPECT_EQ(FT_MulFix(FT_DivFix(face->height, face->units_per_EM), 32), font->GetLineHeight());
  // "g" reaches below the baseline, "A" above it.
  const TextBounds bounds = font->GetTextBounds(String("gA"));
  // Bounds count y upwards from the baseline, so the part below it is negative, while the descent
  // is the same distance as a positive number.
  EXPECT_LT(bounds.min_y, 0);
  EXPECT_GT(bounds.max_y, 20);
  EXPECT_EQ(-bounds.min_y, font->GetTextDescent(String("gA")));
  EXPECT_EQ(bounds.max_y - bounds.min_y, font->GetTextHeight(String("gA")));
}

TEST_F(FontTest, ReplacingACachedFontKeepsTheServerWorking) {
  for (const char* path : {kDejaVuSans, kLiberationSans, kDejaVuSans}) {
    ASSERT_EQ(kErrNone, server()->LoadFont(0, path));
    Font* font = server()->GetFirstFont();
    font->SetPixelSize(12);
    EXPECT_GT(font->GetTextWidth(String("Road")), 0);
    EXPECT_TRUE(font->IsInCache());
  }
  // The fixture has already constructed the server, so a second call is refused.
  EXPECT_EQ(kErrAlreadyConstructed, server()->Construct());
}

// What one run of the text-cache scenario drew (a 64-bit FNV-1a digest of
// each target's pixels) and measured.
struct Marks {
  // Entry i here and entry i of the widths belong to the same text and setting, as they are pushed
  // in pairs.
  std::vector<uint64_t> drawn;
  std::vector<int32_t> widths;
};

uint64_t Digest(const std::vector<uint8_t>& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Kept glyphs and widths are what rendering and summing anew give: the same
// texts drawn and measured twice over, sizes, stroke modes and widths
// interleaved (so a key that forgot one of them would hand out another's
// glyph or width), with a character from the fallback font, with the font
// of the slot replaced in between, and with glyphs large enough to fill the
// cache more than once.
TEST_F(FontTest, KeptGlyphsAndWidthsAreWhatRenderingAnewGives) {
  const char* const texts[] = {"Avenue Wy 42", "Rue du Port", "Ærø \xE2\x86\x90 Øst", "Wy", "AVA"};
  // Some settings differ in one value only: the first and third in the mode, the second and fifth
  // in the width, the third and fifth in the size.
  struct Setting {
    uint32_t size;
    int32_t mode;
    uint32_t width;
  } const settings[] = {{11, 0, 1}, {14, 1, 2}, {11, 1, 1}, {24, 0, 2}, {14, 1, 1}, {11, 3, 2}, {24, 2, 2},
                        {14, 0, 1}, {90, 1, 3}, {120, 0, 1}, {150, 1, 2}, {200, 0, 1}};
  auto run = [&](bool cached) {
    server()->SetTextCachesEnabled(cached);
    EXPECT_EQ(kErrNone, server()->LoadFont(2, kDejaVuSans));
    Marks marks;
    for (const char* path : {kLiberationSans, kDejaVuSans, kLiberationSans}) {
      EXPECT_EQ(kErrNone, server()->LoadFont(0, path));
      Font* font = server()->GetFirstFont();
      // The second pass asks again for what the first may have left in the caches.
      for (int pass = 0; pass < 2; ++pass) {
        for (const Setting& setting : settings) {
          font->SetPixelSize(setting.size);
          font->SetStrokeMode(setting.mode);
          font->SetStrokeWidth(setting.width);
          for (const char* text : texts) {
            marks.widths.push_back(font->GetTextWidth(String(text)));
            const Canvas canvas(static_cast<int>(setting.size) * 8, static_cast<int>(setting.size) * 2);
            marks.drawn.push_back(Digest(Drawn(font, text, 3, static_cast<int>(setting.size) * 3 / 2, canvas, kInk)));
            EXPECT_LE(server()->GetRenderedGlyphBytes(), FontServer::kRenderedGlyphBytes);
          }
        }
      }
    }
    return marks;
  };
  const Marks plain = run(false);
  // Checked before the cached run, which fills the caches: the run without them must have kept
  // nothing.
  EXPECT_EQ(0u, server()->GetRenderedGlyphCount());
  EXPECT_EQ(0u, server()->GetTextWidthCount());
  const Marks cached = run(true);
  ASSERT_EQ(plain.widths.size(), cached.widths.size());
  ASSERT_EQ(plain.drawn.size(), cached.drawn.size());
  for (size_t i = 0; i < plain.widths.size(); ++i) {
    EXPECT_EQ(plain.widths[i], cached.widths[i]) << i;
    EXPECT_EQ(plain.drawn[i], cached.drawn[i]) << i;
  }
  // The caches were used, the bitmaps are in the graphics budget and go
  // back to it.
  EXPECT_GT(server()->GetRenderedGlyphCount(), 0u);
  EXPECT_GT(server()->GetTextWidthCount(), 0u);
  // The byte count includes a fixed overhead per glyph; taking it off leaves the bitmaps, the part
  // expected back in the graphics budget.
  const uint32_t kept = server()->GetRenderedGlyphBytes() -
                        static_cast<uint32_t>(server()->GetRenderedGlyphCount()) * FontServer::kRenderedGlyphOverhead;
  const uint32_t use = manager()->GetGraphicsUse();
  server()->SetTextCachesEnabled(false);
  EXPECT_GE(use - manager()->GetGraphicsUse(), kept);
}

TEST_F(FontTest, TextWidthCacheStaysWithinItsBound) {
  ASSERT_EQ(kErrNone, server()->LoadFont(1, kDejaVuSans));
  Font* font = server()->GetSecondFont();
  for (uint32_t size : {12u, 13u}) {
    font->SetPixelSize(size);
    // Goes 100 different texts past the limit, so older widths must make room. The second
    // measurement of each text must equal the first, whether or not it was kept.
    for (uint32_t i = 0; i < FontServer::kMaxTextWidths + 100; ++i) {
      const String text(("Road " + std::to_string(i)).c_str());
      const int32_t width = font->GetTextWidth(text);
      EXPECT_LE(server()->GetTextWidthCount(), FontServer::kMaxTextWidths);
      ASSERT_EQ(width, font->GetTextWidth(text)) << i;
    }
  }
  // A width kept at 13 pixels is not the one at 12.
  font->SetPixelSize(12);
  const int32_t small = font->GetTextWidth(String("Road 7"));
  font->SetPixelSize(13);
  EXPECT_LT(small, font->GetTextWidth(String("Road 7")));
}

}  // namespace
}  // namespace text
}  // namespace graphics
}  // namespace libqeld
