#include "libqeld/graphics/text/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "libqeld/graphics/render_target_2d.h"
#include "libqeld/graphics/text/font_server.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/graphics/raster/raster_fixture.h"
#include "tools/testkit/bdf_font_writer.h"
#include "tools/testkit/scratch_dir.h"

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
    RenderTarget2D target;
    EXPECT_EQ(kErrNone, target.Construct());
    EXPECT_EQ(kErrNone, target.Resize(canvas.width, canvas.height));
    for (int i = 0; i < 4; ++i) target.Style().strokeColor[i] = colour[i];
    EXPECT_EQ(kErrNone, font->DrawText(&target, String(text), x, y));
    return std::vector<uint8_t>(target.Pixels(), target.Pixels() + canvas.pixels.size());
  }
};

const uint8_t kInk[4] = {20, 40, 60, 255};

TEST_F(FontTest, FilesThatAreNotScalableFontsAreRefused) {
  testkit::ScratchDir dir("fonts_");
  const std::string bdf = dir.File("tiny.bdf");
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
    ASSERT_EQ(kErrNone, server()->LoadFont(0, kDejaVuSans));
    platform::android::LogCapture capture;
    EXPECT_EQ(c.expected, server()->LoadFont(0, c.path.c_str())) << c.path;
    EXPECT_EQ(nullptr, server()->GetFirstFont()) << "a failed load leaves the slot empty";
    EXPECT_NE(std::string::npos, capture.Texts().find("at \"libqeld/graphics/text/font\":")) << c.path;
  }
}

TEST_F(FontTest, DrawTextMatchesFreeTypeDirectInEveryStrokeMode) {
  const char* const text = "Avenue Wy 42, Ærø";
  const std::u32string code_points = U"Avenue Wy 42, Ærø";
  for (const char* path : {kDejaVuSans, kLiberationSans}) {
    ASSERT_EQ(kErrNone, server()->LoadFont(0, path));
    Font* font = server()->GetFirstFont();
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
  EXPECT_TRUE(font->HasAllGlyphs(String("")));
}

TEST_F(FontTest, MissingCharacterComesFromTheFallbackAtTheFontsSize) {
  DirectFreeType liberation(kLiberationSans, 20);
  DirectFreeType dejavu(kDejaVuSans, 20);
  ASSERT_TRUE(liberation.ok() && dejavu.ok());
  char32_t missing = 0;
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
  EXPECT_FALSE(font->HasAllGlyphs(String(utf8)));
  ASSERT_EQ(kErrNone, server()->LoadFont(2, kDejaVuSans));
  server()->GetFallbackFont()->SetPixelSize(9);  // the drawing font's size counts
  EXPECT_TRUE(font->HasAllGlyphs(String(utf8)));

  Canvas expected(40, 32);
  const int end = dejavu.Draw(&expected, std::u32string(1, missing), 2, 24, kInk);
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
  EXPECT_EQ(FT_MulFix(FT_DivFix(face->height, face->units_per_EM), 32), font->GetLineHeight());
  // "g" reaches below the baseline, "A" above it.
  const TextBounds bounds = font->GetTextBounds(String("gA"));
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
  EXPECT_EQ(kErrAlreadyConstructed, server()->Construct());
}

}  // namespace
}  // namespace text
}  // namespace graphics
}  // namespace libqeld
