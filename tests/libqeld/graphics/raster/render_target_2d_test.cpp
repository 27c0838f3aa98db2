/*
 * Draws rectangles, textures, vector graphics and text into a raster target and reads the pixels
 * back. A test sizes the target, which also clears it, sets colours and widths in the target's
 * style, draws, and compares with pixels worked out by hand. Vector graphics are built in memory,
 * written to bytes and read into an Svg before they are drawn, so the reader is exercised too. The
 * last tests compare with outside programs run through the shell (rsvg-convert, pngcheck and
 * compare) and with libpng, and need those tools installed.
 */
#include "libqeld/graphics/render_target_2d.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <climits>
#include <limits>

#include "libqeld/geometry/svg.h"
#include "libqeld/graphics/scene/texture.h"
#include "libqeld/graphics/text/font.h"
#include "libqeld/io/memory_istream.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/graphics/raster/raster_fixture.h"
#include "tools/harness/scratch_dir.h"
#include "tools/testkit/gl/vector_graphic_writer.h"

namespace libqeld {
namespace graphics {
namespace {

using testkit::VectorGraphic;
using testkit::VectorGraphicElement;
using testkit::VectorGraphicStyle;
using Rect = RenderTarget2D::Rect;

// Holds one constructed but unsized target per test; a test must call Resize before it reads
// pixels.
class RenderTarget2DTest : public testing::RasterFixture {
 protected:
  void SetUp() override {
    RasterFixture::SetUp();
    target_ = new RenderTarget2D();
    ASSERT_EQ(kErrNone, target_->Construct());
  }
  void TearDown() override {
    // The target goes before the base class tears down, because the base checks that graphics
    // memory is back at its starting level and then ends the memory manager.
    delete target_;
    RasterFixture::TearDown();
  }

  // Rows are Width() pixels apart, which can be more than the size last asked for. Nothing checks
  // the coordinates, and the pointer must not be used after another Resize.
  const uint8_t* At(int x, int y) const { return target_->Pixels() + (y * target_->Width() + x) * 4; }
  std::vector<uint8_t> Pixel(int x, int y) const { return std::vector<uint8_t>(At(x, y), At(x, y) + 4); }
  // Copies four bytes whatever the length, so the list must hold all four channels.
  void SetColour(uint8_t* dst, std::vector<uint8_t> c) { std::memcpy(dst, c.data(), 4); }

  // Reads `bytes` into `svg` (the test kit wrote them from the layout).
  static void Load(geometry::Svg* svg, const std::vector<uint8_t>& bytes) {
    // A failed ASSERT here leaves only this helper; the calling test records the failure and goes
    // on.
    io::MemoryIStream in;
    ASSERT_EQ(kErrNone, in.Construct(bytes.data(), static_cast<uint32_t>(bytes.size())));
    ASSERT_EQ(kErrNone, svg->Deserialize(&in));
  }

  RenderTarget2D* target_ = nullptr;
};

const std::vector<uint8_t> kZero = {0, 0, 0, 0};

TEST_F(RenderTarget2DTest, RectBorderAndFill) {
  struct Case {
    uint32_t width;
    Rect rect;
    // The border is centred on the rectangle's edge, so the painted area grows by half the width,
    // rounded down. Width 4 turns 4..12 into 2..14, with border in columns 2 to 5 and 10 to 13 and
    // fill in 6 to 9; width 1 grows by 0. The x1 and y1 edges are exclusive.
    Rect grown;
  } cases[] = {{1, {2, 2, 10, 9}, {2, 2, 10, 9}}, {4, {4, 4, 12, 12}, {2, 2, 14, 14}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    ASSERT_EQ(kErrNone, target_->Resize(16, 16));
    RenderTarget2D::Context& style = target_->Style();
    style.stroke = 1;
    style.fill = 1;
    style.lineWidth = c.width;
    SetColour(style.strokeColor, {255, 0, 0, 255});
    SetColour(style.fillColor, {0, 0, 255, 255});
    target_->DrawRect(c.rect);
    const int w = static_cast<int>(c.width);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const bool inside = x >= c.grown.x0 && x < c.grown.x1 && y >= c.grown.y0 && y < c.grown.y1;
        const bool ring = x < c.grown.x0 + w || x >= c.grown.x1 - w || y < c.grown.y0 + w || y >= c.grown.y1 - w;
        std::vector<uint8_t> expected = !inside ? kZero : ring ? std::vector<uint8_t>{255, 0, 0, 255}
                                                              : std::vector<uint8_t>{0, 0, 255, 255};
        ASSERT_EQ(expected, Pixel(x, y)) << x << "," << y;
      }
    }
  }
}

TEST_F(RenderTarget2DTest, RectOutsideTheClipKeepsItsBorderWhereItWas) {
  ASSERT_EQ(kErrNone, target_->Resize(8, 8));
  RenderTarget2D::Context& style = target_->Style();
  style.stroke = 1;
  style.fill = 1;
  style.lineWidth = 1;
  SetColour(style.strokeColor, {9, 9, 9, 255});
  SetColour(style.fillColor, {7, 7, 7, 255});
  // The rectangle covers columns -4 to 3, so its left border is at -4 and its right one at 3.
  // Working out the border after cutting the rectangle to the clip would put one at column 0.
  target_->DrawRect(Rect{-4, -4, 4, 4});
  // The left and top edges lie outside: the visible part is fill up to the
  // right and bottom border.
  EXPECT_EQ((std::vector<uint8_t>{7, 7, 7, 255}), Pixel(0, 0));
  EXPECT_EQ((std::vector<uint8_t>{9, 9, 9, 255}), Pixel(3, 0));
  EXPECT_EQ(kZero, Pixel(4, 4));
}

TEST_F(RenderTarget2DTest, ExtremeWidthsAndEdgesStayDefined) {
  ASSERT_EQ(kErrNone, target_->Resize(4, 4));
  RenderTarget2D::Context& style = target_->Style();
  style.stroke = 1;
  // Half of this width added to edges at the limits of int32_t does not fit in 32 bits. The border
  // is wider than the target, so all 16 pixels must have its colour.
  style.lineWidth = 0xFFFFFFFFu;
  SetColour(style.strokeColor, {5, 6, 7, 255});
  target_->DrawRect(Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ((std::vector<uint8_t>{5, 6, 7, 255}), Pixel(x, y));
  }
  // A vector outline of width 10^9 pixels is not stroked.
  VectorGraphic g;
  g.width = g.height = 4;
  VectorGraphicElement path = VectorGraphicElement::Path({{0, 1, 1}, {0, 3, 1}, {0, 3, 3}});
  path.styles = {VectorGraphicStyle::Paint(geometry::kSvgStyleStroke, 1, 0x102030),
                 VectorGraphicStyle::Float(geometry::kSvgStyleLineWidth, 1e9f)};
  g.root = path;
  geometry::Svg svg;
  Load(&svg, testkit::WriteVectorGraphic(g));
  // Clears the rectangle drawn above, so any byte that is not zero afterwards comes from the
  // vector graphic.
  ASSERT_EQ(kErrNone, target_->Resize(4, 4));
  target_->DrawSvg(&svg, Rect{0, 0, 4, 4});
  for (int i = 0; i < 4 * 4 * 4; ++i) ASSERT_EQ(0, target_->Pixels()[i]);
}

TEST_F(RenderTarget2DTest, OpaqueColoursAreCopiedTranslucentOnesBlended) {
  ASSERT_EQ(kErrNone, target_->Resize(4, 4));
  RenderTarget2D::Context& style = target_->Style();
  style.fill = 1;
  SetColour(style.fillColor, {10, 20, 30, 255});
  target_->DrawRect(Rect{0, 0, 4, 4});
  EXPECT_EQ((std::vector<uint8_t>{10, 20, 30, 255}), Pixel(1, 1));
  SetColour(style.fillColor, {200, 100, 50, 128});
  target_->DrawRect(Rect{0, 0, 2, 4});
  // f = 128, g = 127: 100 + 4, 50 + 9, 25 + 14; alpha 128 + 126.
  EXPECT_EQ((std::vector<uint8_t>{104, 59, 39, 254}), Pixel(1, 1));
  EXPECT_EQ((std::vector<uint8_t>{10, 20, 30, 255}), Pixel(2, 1));
}

TEST_F(RenderTarget2DTest, SmallerResizeKeepsThePitchAndClearsEverything) {
  ASSERT_EQ(kErrNone, target_->Resize(128, 64));
  RenderTarget2D::Context& style = target_->Style();
  style.fill = 1;
  SetColour(style.fillColor, {1, 2, 3, 255});
  target_->DrawRect(Rect{0, 0, 128, 64});
  ASSERT_EQ(kErrNone, target_->Resize(64, 32));
  // The buffer keeps its 128 x 64 layout and only the clip shrinks, so pixel offsets must still be
  // worked out with the old width.
  EXPECT_EQ(128, target_->Width());
  EXPECT_EQ(64, target_->Height());
  for (int i = 0; i < 128 * 64 * 4; ++i) ASSERT_EQ(0, target_->Pixels()[i]) << i;
  // Drawing everywhere reaches only the 64 x 32 clip.
  for (int y = 0; y < 32; ++y) {
    // Each row gets its own colour, so that a copy taken with the wrong row length would not match
    // further down.
    SetColour(style.fillColor, {static_cast<uint8_t>(y), static_cast<uint8_t>(y * 2), 0, 255});
    target_->DrawRect(Rect{-10, y, 200, y + 1});
  }
  EXPECT_EQ(kZero, Pixel(64, 0));
  EXPECT_EQ(kZero, Pixel(0, 32));
  // A null rectangle takes the clip, and true asks for a copy of the pixels that the texture owns.
  scene::Texture* texture = target_->CreateTexture(nullptr, true);
  ASSERT_NE(nullptr, texture);
  const scene::Texture::Resource* resource = texture->GetResource();
  EXPECT_EQ(64u, resource->width);
  EXPECT_EQ(32u, resource->height);
  EXPECT_EQ(64u * 32 * 4, resource->data_size);
  EXPECT_EQ(scene::kPixelFormatRgba8888, resource->pixel_format);
  EXPECT_FALSE(resource->borrowed);
  EXPECT_EQ(scene::kWrapClampToEdge, texture->wrap_s);
  for (int y = 0; y < 32; ++y) {
    // The copy is packed to 64 pixels a row while the target's rows are 128 apart: row 1 starts at
    // byte 256 in the texture and at byte 512 in the target.
    ASSERT_EQ(0, std::memcmp(resource->data + y * 64 * 4, At(0, y), 64 * 4)) << y;
  }
  texture->Release();
  // Without a copy the call must return null for a rectangle, even when it is the clip itself.
  EXPECT_EQ(nullptr, target_->CreateTexture(&target_->Clip(), false))
      << "a rectangle needs a copy";
}

TEST_F(RenderTarget2DTest, ResizeRefusesSizesItCannotHold) {
  ASSERT_EQ(kErrNone, target_->Resize(8, 8));
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrArgument, target_->Resize(-1, 8));
  // 65536 x 65536 is 2^32 pixels, which wraps to 0 in 32-bit arithmetic; a size computed that way
  // would look small enough to hold.
  EXPECT_EQ(kErrNoMemory, target_->Resize(65536, 65536));
  // After the refusals the target has no buffer at all, yet a later Resize to a possible size must
  // work again.
  EXPECT_EQ(nullptr, target_->Pixels());
  EXPECT_EQ(kErrNone, target_->Resize(4, 4));
}

TEST_F(RenderTarget2DTest, TextureIsBlendedByItsAlphaAndOthersAreSkipped) {
  ASSERT_EQ(kErrNone, target_->Resize(8, 8));
  target_->Style().fill = 1;
  SetColour(target_->Style().fillColor, {0, 0, 0, 255});
  target_->DrawRect(Rect{0, 0, 8, 8});
  // Created with new and given up through Release at the end, not deleted.
  scene::Texture* owned = new scene::Texture();
  scene::Texture& texture = *owned;
  ASSERT_EQ(kErrNone, texture.Construct());
  uint8_t pixels[2 * 1 * 4] = {255, 255, 255, 255, 200, 0, 0, 64};
  ASSERT_EQ(kErrNone, texture.LoadFromMemory(pixels, sizeof(pixels), 2, 1, true));
  texture.SetPixelFormat(scene::kPixelFormatRgba8888);
  // At column 7 of 8 only the first of the texture's two pixels fits; the second must be clipped
  // and not wrap into the next row.
  target_->DrawTexture(&texture, 7, 3);
  // The texture's first pixel, blended with f = 255: 254 per channel.
  EXPECT_EQ((std::vector<uint8_t>{254, 254, 254, 255}), Pixel(7, 3));
  target_->DrawTexture(&texture, 0, 0);
  // f = 64: 200 x 64 / 256 = 50; alpha 64 + 191 x 255 / 256 = 254.
  EXPECT_EQ((std::vector<uint8_t>{50, 0, 0, 254}), Pixel(1, 0));
  // Not RGBA: nothing drawn.
  texture.SetPixelFormat(scene::kPixelFormatAlpha8);
  target_->DrawTexture(&texture, 4, 4);
  // Still the black of the rectangle drawn at the start.
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 255}), Pixel(4, 4));
  owned->Release();
}

VectorGraphic RectThenPath() {
  VectorGraphic g;
  g.width = g.height = 32;
  VectorGraphicElement rect = VectorGraphicElement::Rect(0, 0, 32, 32);
  rect.styles = {VectorGraphicStyle::Paint(geometry::kSvgStyleFill, 1, 0xFFFFFF)};
  // No point returns to the start, yet the left edge from (4, 28) to (4, 4) is stroked as well;
  // the document order test reads its pixels there.
  VectorGraphicElement path = VectorGraphicElement::Path({{0, 4, 4}, {0, 28, 4}, {0, 28, 28}, {0, 4, 28}});
  path.styles = {VectorGraphicStyle::Paint(geometry::kSvgStyleStroke, 1, 0x000000),
                 VectorGraphicStyle::Float(geometry::kSvgStyleLineWidth, 2)};
  // The order matters: with the rectangle last, its white would cover the stroke.
  g.root.children = {rect, path};
  return g;
}

TEST_F(RenderTarget2DTest, ElementsAreDrawnInDocumentOrderWithInheritedStyles) {
  geometry::Svg svg;
  VectorGraphic g = RectThenPath();
  // The root's line width is inherited by the path, whose own width wins.
  g.root.styles = {VectorGraphicStyle::Float(geometry::kSvgStyleLineWidth, 6)};
  Load(&svg, testkit::WriteVectorGraphic(g));
  ASSERT_EQ(kErrNone, target_->Resize(32, 32));
  target_->DrawSvg(&svg, Rect{0, 0, 32, 32});
  EXPECT_EQ((std::vector<uint8_t>{255, 255, 255, 255}), Pixel(16, 16));
  EXPECT_EQ((std::vector<uint8_t>{255, 255, 255, 255}), Pixel(1, 1));
  // A 2-pixel stroke centred on x = 4 covers columns 3 and 4.
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 255}), Pixel(3, 16));
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 255}), Pixel(4, 16));
  // With the root's width of 6 the stroke would reach from x = 1 to x = 7 and blacken column 6, so
  // white here shows that the path's own width of 2 was used.
  EXPECT_EQ((std::vector<uint8_t>{255, 255, 255, 255}), Pixel(6, 16));
}

TEST_F(RenderTarget2DTest, GraphicsWithoutAMappingDrawNothing) {
  const uint8_t sentinel[4] = {1, 2, 3, 4};
  struct Case {
    const char* name;
    float width;
    Rect rect;
    // Zero marks the cases that are refused before any element is visited; other values move one
    // point of each shape so far out that the shape itself must be dropped.
    float far_x;
  } cases[] = {
      {"zero width", 0, {0, 0, 16, 16}, 0},
      {"negative height", 16, {0, 0, 16, 16}, 0},
      {"NaN width", std::numeric_limits<float>::quiet_NaN(), {0, 0, 16, 16}, 0},
      {"empty destination", 16, {8, 8, 8, 16}, 0},
      {"point beyond 2^20 pixels", 16, {0, 0, 16, 16}, 3e7f},
      {"infinite point", 16, {0, 0, 16, 16}, std::numeric_limits<float>::infinity()},
  };
  for (const Case& c : cases) {
    VectorGraphic g = RectThenPath();
    g.width = c.width;
    // The negative height is chosen by the case's name, as the table has no column for it;
    // renaming the case would silently turn it into an ordinary graphic.
    g.height = std::strcmp(c.name, "negative height") == 0 ? -16 : 16;
    g.root.children[0].values[2] = 16 + c.far_x;
    g.root.children[1].points[1].x = 16 + c.far_x;
    geometry::Svg svg;
    Load(&svg, testkit::WriteVectorGraphic(g));
    ASSERT_EQ(kErrNone, target_->Resize(16, 16));
    // Visiting the rectangle would put its white into the fill colour, so finding these bytes
    // unchanged shows that the elements were not walked. The far points are found only during the
    // walk, which is why they are left out of that check.
    std::memcpy(target_->Style().fillColor, sentinel, 4);
    target_->DrawSvg(&svg, c.rect);
    for (int i = 0; i < 16 * 16 * 4; ++i) ASSERT_EQ(0, target_->Pixels()[i]) << c.name;
    if (c.far_x == 0) {
      EXPECT_EQ(0, std::memcmp(sentinel, target_->Style().fillColor, 4)) << c.name << ": no walk, the style stays";
    }
  }
}

TEST_F(RenderTarget2DTest, UnknownPathCommandIsDrawnOnCurve) {
  VectorGraphic g;
  g.width = g.height = 16;
  // The third point has command 3. Taken as the control point of a quadratic curve, it would pull
  // the outline only to about (11, 11) and leave pixel (13, 13) empty; taken as a corner, it fills
  // that pixel.
  VectorGraphicElement path = VectorGraphicElement::Path({{0, 2, 2}, {0, 14, 2}, {3, 14, 14}, {0, 2, 14}});
  path.styles = {VectorGraphicStyle::Paint(geometry::kSvgStyleFill, 1, 0x00FF00)};
  g.root = path;
  geometry::Svg svg;
  Load(&svg, testkit::WriteVectorGraphic(g));
  ASSERT_EQ(kErrNone, target_->Resize(16, 16));
  target_->DrawSvg(&svg, Rect{0, 0, 16, 16});
  EXPECT_EQ((std::vector<uint8_t>{0, 255, 0, 255}), Pixel(13, 13)) << "a square, not a curve";
}

TEST_F(RenderTarget2DTest, ShieldTextIsDrawnOnlyByDrawTextAt) {
  ASSERT_EQ(kErrNone, server()->LoadFont(1, testing::kDejaVuSans));
  text::Font* font = server()->GetSecondFont();
  font->SetPixelSize(12);
  VectorGraphic g;
  g.width = g.height = 32;  // drawn at 2 x: 64 x 64
  VectorGraphicElement box = VectorGraphicElement::Rect(4, 6, 20, 10);
  box.kind = geometry::kSvgElementRectForText;
  box.id = "TEXTBOX";
  g.root.children.push_back(box);
  geometry::Svg svg;
  Load(&svg, testkit::WriteVectorGraphic(g));
  const libutils::VornString<> number("A12");
  ASSERT_EQ(kErrNone, target_->Resize(64, 64));
  // This call must come before DrawTextAt, which gets only the box: the text, the font and the
  // mapping to the target are given here. The box itself leaves no ink.
  target_->DrawSvgWithText(&svg, Rect{0, 0, 64, 64}, number, font);
  for (int i = 0; i < 64 * 64 * 4; ++i) ASSERT_EQ(0, target_->Pixels()[i]) << "no text yet";
  // The names layer sets the text colour after the graphic is drawn.
  SetColour(target_->Style().strokeColor, {0, 0, 0, 255});
  target_->DrawTextAt(svg.FindTextBox("TEXTBOX"));
  // Copied out now because the Resize below clears the buffer.
  const std::vector<uint8_t> drawn(target_->Pixels(), target_->Pixels() + 64 * 64 * 4);

  // The same text drawn by the font at the box's mapped corner (8, 12),
  // lowered by the text's ascent.
  ASSERT_EQ(kErrNone, target_->Resize(64, 64));
  // DrawText takes a baseline, while the box gives the top of the text, so the ascent is added to
  // the box's y of 6 x 2 = 12.
  ASSERT_EQ(kErrNone, font->DrawText(target_, number, 8, font->GetTextAscent(number) + 12));
  EXPECT_EQ(std::vector<uint8_t>(target_->Pixels(), target_->Pixels() + 64 * 64 * 4), drawn);
  // Black ink leaves the colour bytes at zero, so only alpha bytes are counted and the number is
  // that of inked pixels.
  EXPECT_GT(drawn.size() - std::count(drawn.begin(), drawn.end(), 0), 100u) << "ink on the target";
}

// ---- against outside tools ----

std::string RunOutput(const std::string& command) {
  // Returns what the command wrote to standard output, followed by a status line. The number is
  // the raw value from pclose, not the exit code, but 0 still means success. If the shell cannot
  // be started the result is empty, so a search for "status 0" fails as it should. Error output is
  // included only if the command redirects it.
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
  const int status = pclose(pipe);
  out += "\nstatus " + std::to_string(status);
  return out;
}

bool ReadPng(const std::string& path, std::vector<uint8_t>* rgba, uint32_t* w, uint32_t* h) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // The format must be set after the header is read and before the size is computed: it asks
  // libpng to convert to four channels, and the size depends on it. The row stride of 0 below
  // means rows without gaps.
  image.format = PNG_FORMAT_RGBA;
  rgba->resize(PNG_IMAGE_SIZE(image));
  *w = image.width;
  *h = image.height;
  return png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr) != 0;
}

TEST_F(RenderTarget2DTest, ConvertedSvgFilesMatchRsvgConvert) {
  const char* const kFiles[] = {
      // A filled shield with cubic and quadratic segments.
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">
           <g id="shield"><path d="M 8 6 L 56 6 C 60 24 54 44 32 60 Q 10 46 8 6 Z" fill="#1060c0"/>
           <rect id="TEXTBOX" x="14" y="18" width="36" height="20" fill="none"/></g></svg>)",
      // Stroked paths with round caps and joins over a filled rect.
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">
           <rect x="4" y="4" width="56" height="40" fill="#ffffff"/>
           <g stroke-linecap="round" stroke-linejoin="round">
           <path d="M 10 50 L 30 20 L 54 56 Z" fill="none" stroke="#000000" stroke-width="4"/>
           <path d="M 12 12 Q 32 40 52 12 L 52 30 C 40 36 24 36 12 30 Z" fill="#c02020" stroke="#204020"
                 stroke-width="3"/></g></svg>)",
  };
  harness::ScratchDir dir("raster_svg_");
  int index = 0;
  for (const char* text : kFiles) {
    SCOPED_TRACE(index);
    const std::string svg_path = dir.File("shape" + std::to_string(index) + ".svg");
    const std::string png_path = dir.File("shape" + std::to_string(index) + ".png");
    // The temporary stream closes here, so the file is complete when rsvg-convert opens it.
    std::ofstream(svg_path) << text;
    ++index;
    ASSERT_NE(std::string::npos, RunOutput("rsvg-convert -o '" + png_path + "' '" + svg_path + "'").find("status 0"));
    std::vector<uint8_t> reference;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(ReadPng(png_path, &reference, &w, &h));
    ASSERT_EQ(64u, w);

    VectorGraphic graphic;
    std::string error;
    // Converts the same SVG text that the outside program drew, so both pictures come from one
    // source.
    ASSERT_TRUE(testkit::ConvertSvgToVectorGraphic(text, &graphic, &error)) << error;
    geometry::Svg svg;
    Load(&svg, testkit::WriteVectorGraphic(graphic));
    ASSERT_EQ(kErrNone, target_->Resize(64, 64));
    target_->DrawSvg(&svg, Rect{0, 0, 64, 64});

    int close = 0, inked = 0;
    for (uint32_t i = 0; i < 64 * 64; ++i) {
      const int a = target_->Pixels()[i * 4 + 3];
      const int b = reference[i * 4 + 3];
      // Only alpha is compared, with some room because two rasterisers may round edge coverage
      // differently. Pixels empty in both count as close, which is why the inked pixels are
      // counted as well.
      if (std::abs(a - b) <= 24) ++close;
      if (b > 0) ++inked;
    }
    EXPECT_GT(inked, 500) << "the reference shows the shapes";
    // 4096 x 99 / 100 is 4055 in whole numbers, so up to 41 pixels may lie further apart.
    EXPECT_GE(close, 64 * 64 * 99 / 100) << "alpha within 24 on at least 99 % of the pixels";
  }
}

TEST_F(RenderTarget2DTest, ExportedPngPassesPngcheckAndEqualsLibpngsEncoding) {
  ASSERT_EQ(kErrNone, target_->Resize(48, 20));
  geometry::Svg svg;
  Load(&svg, testkit::WriteVectorGraphic(RectThenPath()));
  target_->DrawSvg(&svg, Rect{0, 0, 40, 20});
  target_->Style().fill = 1;
  SetColour(target_->Style().fillColor, {30, 200, 90, 100});
  // Alpha 100 gives the image translucent pixels, and columns 46 and 47 stay empty, so the export
  // is tested with more than opaque colours.
  target_->DrawRect(Rect{30, 2, 46, 18});
  harness::ScratchDir dir("raster_png_");
  const std::string exported = dir.File("out/label.png");
  ASSERT_EQ(kErrNone, target_->ExportAsPng(exported.c_str()));
  EXPECT_NE(std::string::npos, RunOutput("pngcheck '" + exported + "'").find("status 0"));

  const std::string own = dir.File("own.png");
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = 48;
  image.height = 20;
  image.format = PNG_FORMAT_RGBA;
  // The two files may be compressed differently, so it is their decoded pixels that are compared,
  // not their bytes.
  ASSERT_TRUE(png_image_write_to_file(&image, own.c_str(), 0, target_->Pixels(), 0, nullptr));
  const std::string out = RunOutput("compare -metric AE '" + exported + "' '" + own + "' null: 2>&1");
  // The metric is the number of differing pixels. It goes to standard error, hence the redirection
  // above, and RunOutput adds a line break after it. Searching from position 0 matches only at the
  // start, so a count such as 10 does not pass.
  EXPECT_EQ(0u, out.rfind("0\n", 0)) << out;

  platform::android::LogCapture capture;
  // No directory can be made under /proc, so the file cannot be created, and this failure is
  // reported as kErrNoMemory too.
  EXPECT_EQ(kErrNoMemory, target_->ExportAsPng("/proc/no/such/dir/label.png"));
}

}  // namespace
}  // namespace graphics
}  // namespace libqeld
