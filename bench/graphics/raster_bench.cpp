// Label painting on the CPU: the font's DrawText against FreeType used
// directly (FT_Load_Char rendered and a plain blit), and the raster target's
// DrawSvg of generated road shields against FT_Outline_Render (and the
// stroker) of the same outlines. Rates are glyphs or shields per second.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "libqeld/geometry/svg.h"
#include "libqeld/graphics/render_target_2d.h"
#include "libqeld/graphics/text/font.h"
#include "libqeld/graphics/text/font_server.h"
#include "libqeld/io/memory_istream.h"
#include "tools/testkit/gl/vector_graphic_writer.h"

namespace {

using libqeld::graphics::RenderTarget2D;

// Draws one set of input twice, through the engine and through bare FreeType, and divides the two
// rates. MakeData loads the font and generates the shields into the global data, which the
// benchmarks then read without a null check, so it has to succeed first and FreeData has to come
// last. The two text runs share the strings, the pixel size, a 256 x 32 image and the pen start
// (2, 24). The two shield runs share the 64 x 64 outlines, one as parsed Svg objects and the other
// as the path elements they were written from. Each run reports its items, which PrintRatios
// compares as rates.
constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr unsigned kPixelSize = 14;
// Plain ASCII matters here: strlen then equals the number of characters, and the direct run can
// pass each byte to FreeType as a character code.
const char* const kTexts[] = {"Main Street", "Avinguda Meritxell", "Carrer de la Unio 12",
                              "Carretera General de Canillo", "Rue du Port 7", "Placa del Poble i Mercat"};
constexpr int kShieldCount = 16;

// The two vectors run in parallel: shields[i] was parsed from the graphic whose elements are
// shield_paths[i]. The Svg objects are owned here and deleted in FreeData.
struct Data {
  std::vector<libqeld::geometry::Svg*> shields;
  std::vector<std::vector<testkit::VectorGraphicElement>> shield_paths;
  size_t glyphs = 0;
};
Data* data = nullptr;

// The bulge takes eight values, 40 to 54 in steps of 2, so shields n and n + 8 have the same
// outline. For n = 3 it is 46, which puts the two cubic control points at (62, 26) and (54, 46)
// and the conic one at (8, 46). The path ends on its starting point (6, 6).
testkit::VectorGraphic Shield(int n) {
  testkit::VectorGraphic g;
  g.width = g.height = 64;
  const float bulge = 40 + static_cast<float>(n % 8) * 2;
  testkit::VectorGraphicElement outline = testkit::VectorGraphicElement::Path(
      {{0, 6, 6}, {0, 58, 6}, {1, 62, bulge - 20}, {1, 54, bulge}, {0, 32, 60}, {2, 8, bulge}, {0, 6, 6}});
  outline.styles = {testkit::VectorGraphicStyle::Paint(14, 1, 0x2050C0),
                    testkit::VectorGraphicStyle::Paint(15, 1, 0xFFFFFF),
                    testkit::VectorGraphicStyle::Float(8, 3), testkit::VectorGraphicStyle::Byte(4, 1),
                    testkit::VectorGraphicStyle::Byte(5, 1)};
  g.root.children.push_back(outline);
  return g;
}

bool MakeData() {
  if (libqeld::graphics::text::FontServer::GetInstance()->Construct() != libqeld::kErrNone ||
      libqeld::graphics::text::FontServer::GetInstance()->LoadFont(0, kFontPath) != libqeld::kErrNone) {
    std::fprintf(stderr, "font server or %s not available\n", kFontPath);
    return false;
  }
  data = new Data();
  // Spaces count as glyphs too; the six strings add up to 114.
  for (const char* text : kTexts) data->glyphs += std::strlen(text);
  for (int n = 0; n < kShieldCount; ++n) {
    testkit::VectorGraphic g = Shield(n);
    std::vector<uint8_t> bytes = testkit::WriteVectorGraphic(g);
    libqeld::io::MemoryIStream in;
    auto* svg = new libqeld::geometry::Svg();
    if (in.Construct(bytes.data(), static_cast<uint32_t>(bytes.size())) != libqeld::kErrNone ||
        svg->Deserialize(&in) != libqeld::kErrNone) {
      // This svg is not in the vector yet, so FreeData would not reach it.
      delete svg;
      return false;
    }
    data->shields.push_back(svg);
    data->shield_paths.push_back(g.root.children);
  }
  return true;
}

void FreeData() {
  if (data != nullptr) {
    for (auto* svg : data->shields) delete svg;
  }
  delete data;
  data = nullptr;
  libqeld::graphics::text::FontServer::DestroyInstance();
}

void BM_DrawText_Engine(benchmark::State& state) {
  RenderTarget2D target;
  if (target.Construct() != libqeld::kErrNone) state.SkipWithError("raster target");
  libqeld::graphics::text::Font* font = libqeld::graphics::text::FontServer::GetInstance()->GetFirstFont();
  font->SetPixelSize(kPixelSize);
  // The strings are converted before the loop so that the conversion is not timed.
  std::vector<libutils::VornString<>> texts;
  for (const char* text : kTexts) texts.emplace_back(text);
  target.Style().strokeColor[3] = 255;
  for (auto _ : state) {
    for (const auto& text : texts) {
      target.Resize(256, 32);
      font->DrawText(&target, text, 2, 24);
    }
    benchmark::DoNotOptimize(target.Pixels());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * data->glyphs));
}

// Renders every character anew with FT_Load_Char, with no glyph cache, and copies its coverage
// into the fourth byte of each pixel.
void BM_DrawText_FreeTypeDirect(benchmark::State& state) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFontPath, 0, &face) != 0 ||
      FT_Set_Pixel_Sizes(face, 0, kPixelSize) != 0) {
    state.SkipWithError("FreeType");
    return;
  }
  std::vector<uint8_t> pixels(256 * 32 * 4);
  for (auto _ : state) {
    for (const char* text : kTexts) {
      std::memset(pixels.data(), 0, pixels.size());
      int pen = 2;
      for (const char* c = text; *c != 0; ++c) {
        // FT_LOAD_NO_BITMAP ignores bitmaps embedded in the font, so the glyph is rasterized from
        // its outline. A character that fails to load leaves the pen where it is.
        if (FT_Load_Char(face, static_cast<unsigned char>(*c), FT_LOAD_RENDER | FT_LOAD_NO_BITMAP) != 0) continue;
        const FT_Bitmap& b = face->glyph->bitmap;
        const int x0 = pen + face->glyph->bitmap_left;
        // bitmap_top counts upwards from the baseline while image rows count downwards: with the
        // baseline at row 24, a glyph with a top of 10 starts at row 14.
        const int y0 = 24 - face->glyph->bitmap_top;
        for (unsigned r = 0; r < b.rows; ++r) {
          const int y = y0 + static_cast<int>(r);
          if (y < 0 || y >= 32) continue;
          for (unsigned col = 0; col < b.width; ++col) {
            const int x = x0 + static_cast<int>(col);
            // The bounds test clips glyphs that reach past the image. Source rows are stepped by
            // pitch, as a bitmap row may be longer than its width. The value is overwritten, not
            // blended.
            if (x >= 0 && x < 256) pixels[(y * 256 + x) * 4 + 3] = b.buffer[r * b.pitch + col];
          }
        }
        // The advance is in 1/64 pixel; adding 32 before the shift rounds to the nearest pixel, so
        // 544 (8.5 pixels) becomes 9.
        pen += static_cast<int>((face->glyph->advance.x + 32) >> 6);
      }
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * data->glyphs));
  // The face goes before the library, because FT_Done_FreeType also destroys the faces still open.
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

void BM_DrawSvg_Engine(benchmark::State& state) {
  RenderTarget2D target;
  if (target.Construct() != libqeld::kErrNone) state.SkipWithError("raster target");
  for (auto _ : state) {
    for (auto* svg : data->shields) {
      target.Resize(64, 64);
      target.DrawSvg(svg, RenderTarget2D::Rect{0, 0, 64, 64});
    }
    benchmark::DoNotOptimize(target.Pixels());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kShieldCount));
}

struct Canvas {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(64 * 64 * 4);
  uint8_t colour[4] = {0, 0, 0, 255};
};

// FreeType calls this with the runs of covered pixels of one row. The colour is copied and the
// coverage stored as alpha, replacing what was there, so the stroke overwrites the fill. Only the
// right edge is tested in x, as the clip box starts at 0.
void Spans(int y, int count, const FT_Span* spans, void* user) {
  Canvas* canvas = static_cast<Canvas*>(user);
  if (y < 0 || y >= 64) return;
  for (int i = 0; i < count; ++i) {
    for (int x = spans[i].x; x < spans[i].x + spans[i].len && x < 64; ++x) {
      uint8_t* p = &canvas->pixels[(y * 64 + x) * 4];
      std::memcpy(p, canvas->colour, 3);
      p[3] = spans[i].coverage;
    }
  }
}

void BM_DrawSvg_OutlineRenderDirect(benchmark::State& state) {
  FT_Library library = nullptr;
  FT_Stroker stroker = nullptr;
  if (FT_Init_FreeType(&library) != 0 || FT_Stroker_New(library, &stroker) != 0) {
    state.SkipWithError("FreeType");
    return;
  }
  Canvas canvas;
  FT_Raster_Params params;
  std::memset(&params, 0, sizeof(params));
  // DIRECT sends the spans to the callback instead of a bitmap, and CLIP makes FreeType use the
  // clip box given below, in whole pixels. The source outline is left unset because
  // FT_Outline_Render fills it in, which lets one params serve both fill and stroke.
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = Spans;
  params.user = &canvas;
  params.clip_box = FT_BBox{0, 0, 64, 64};
  // The buffers are allocated once, outside the timed loop. A shield path has 7 points, well
  // within the 64; a longer path than that would need more room.
  std::vector<FT_Vector> points(64);
  std::vector<char> tags(64);
  std::vector<FT_Vector> stroke_points(4096);
  std::vector<char> stroke_tags(4096);
  std::vector<short> stroke_contours(30);
  for (auto _ : state) {
    for (const auto& elements : data->shield_paths) {
      std::memset(canvas.pixels.data(), 0, canvas.pixels.size());
      const auto& path = elements[0].points;
      for (size_t i = 0; i < path.size(); ++i) {
        // FreeType outlines use 26.6 fixed point, so x = 58 becomes 3712.
        points[i] = FT_Vector{static_cast<FT_Pos>(path[i].x * 64), static_cast<FT_Pos>(path[i].y * 64)};
        // Command 0 is a point on the curve, 1 a cubic control point and 2 a conic one. FreeType
        // needs cubic control points in pairs, as Shield makes them.
        tags[i] = path[i].command == 0 ? FT_CURVE_TAG_ON : path[i].command == 1 ? FT_CURVE_TAG_CUBIC : FT_CURVE_TAG_CONIC;
      }
      // A contour is given by the index of its last point, here 6 for 7 points.
      short end = static_cast<short>(path.size() - 1);
      FT_Outline outline = {1, static_cast<short>(path.size()), points.data(), tags.data(), &end, FT_OUTLINE_SINGLE_PASS};
      FT_Outline_Render(library, &outline, &params);
      FT_Stroker_Set(stroker, 3 * 32, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
      FT_UInt n_points = 0, n_contours = 0;
      // The counts are checked before the export because FT_Stroker_Export does not know how large
      // the arrays are. If a check fails, the shield keeps its fill without a stroke.
      if (FT_Stroker_ParseOutline(stroker, &outline, 0) != 0 ||
          FT_Stroker_GetCounts(stroker, &n_points, &n_contours) != 0 || n_points >= 4096 || n_contours > 29) {
        continue;
      }
      // The counts start at 0 because the export appends after the points and contours already in
      // the outline, and raises both counts.
      FT_Outline stroked = {0, 0, stroke_points.data(), stroke_tags.data(), stroke_contours.data(),
                            FT_OUTLINE_SINGLE_PASS};
      FT_Stroker_Export(stroker, &stroked);
      FT_Outline_Render(library, &stroked, &params);
    }
    benchmark::DoNotOptimize(canvas.pixels.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kShieldCount));
  // The stroker was allocated through the library, so it has to go first.
  FT_Stroker_Done(stroker);
  FT_Done_FreeType(library);
}

BENCHMARK(BM_DrawText_Engine);
BENCHMARK(BM_DrawText_FreeTypeDirect);
BENCHMARK(BM_DrawSvg_Engine);
BENCHMARK(BM_DrawSvg_OutlineRenderDirect);

// A ratio above 1 means the engine is faster: 900 against 600 prints 1.50. A pair without two
// positive rates is left out, which also avoids a division by zero.
void PrintRatios(const bench::RateReporter& reporter) {
  const char* kPairs[][3] = {{"DrawText engine/FreeType direct (glyphs/s)", "BM_DrawText_Engine",
                              "BM_DrawText_FreeTypeDirect"},
                             {"DrawSvg engine/FT_Outline_Render direct (shields/s)", "BM_DrawSvg_Engine",
                              "BM_DrawSvg_OutlineRenderDirect"}};
  for (const auto& pair : kPairs) {
    const double ours = reporter.Rate(pair[1]);
    const double theirs = reporter.Rate(pair[2]);
    if (ours <= 0 || theirs <= 0) continue;
    std::printf("%s: %.0f / %.0f = ratio %.2f\n", pair[0], ours, theirs, ours / theirs);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  // This is the counter Google Benchmark derives from SetItemsProcessed, which every run here
  // calls.
  steps.counter = "items_per_second";
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}
