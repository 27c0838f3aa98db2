// Writes the seed corpus of image_fuzz: PNGs of every colour type (palette
// with transparency, 16 bits, small depths, interlaced) and JPEGs (grey,
// colour, progressive, cut short) from the test kit's writers, each behind
// a mode byte for the three pixel formats and the three buffer kinds.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/images/image_writers.h"

namespace {

using testkit::PngWriter;

std::vector<uint8_t> Samples(size_t count, uint32_t seed) {
  std::vector<uint8_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>((i * 37 + seed) ^ (i >> 3));
  return out;
}

bool WriteSeeds(const std::string& dir) {
  bool ok = true;
  uint8_t mode = 0;
  auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    ok = fuzz::WriteSeed(dir + "/" + name, mode, bytes) && ok;
    mode = static_cast<uint8_t>((mode + 1) % 9);  // walk through every format and buffer kind
  };
  const uint32_t w = 9;
  const uint32_t h = 7;
  struct Kind {
    const char* name;
    uint8_t color_type;
    uint8_t depth;
  };
  const Kind kinds[] = {{"grey8", PngWriter::kGrey, 8},      {"grey16", PngWriter::kGrey, 16},
                        {"grey1", PngWriter::kGrey, 1},      {"rgb8", PngWriter::kRgb, 8},
                        {"rgb16", PngWriter::kRgb, 16},      {"grey_alpha", PngWriter::kGreyAlpha, 8},
                        {"rgba8", PngWriter::kRgba, 8},      {"rgba16", PngWriter::kRgba, 16},
                        {"palette8", PngWriter::kPalette, 8}, {"palette2", PngWriter::kPalette, 2}};
  for (const Kind& kind : kinds) {
    for (bool interlaced : {false, true}) {
      if (interlaced && kind.depth < 8) continue;
      PngWriter png(w, h, kind.color_type, kind.depth);
      std::vector<uint8_t> samples = Samples(png.RowBytes() * h, kind.depth);
      if (kind.color_type == PngWriter::kPalette) {
        for (uint8_t& s : samples) s = static_cast<uint8_t>(kind.depth == 8 ? s % 4 : s);
        png.SetPalette({0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}).SetTransparency({0, 128});
      }
      if (kind.color_type == PngWriter::kRgb && kind.depth == 8) png.SetTransparency({0, 1, 0, 2, 0, 3});
      png.SetSamples(samples).SetInterlaced(interlaced);
      write(std::string(kind.name) + (interlaced ? "_interlaced" : "") + ".png", png.Build());
    }
  }
  const std::vector<uint8_t> rgb = Samples(24 * 16 * 3, 5);
  const std::vector<uint8_t> jpeg = testkit::WriteJpeg(24, 16, 3, rgb, 85, false);
  write("colour.jpg", jpeg);
  write("grey.jpg", testkit::WriteJpeg(24, 16, 1, Samples(24 * 16, 9), 85, false));
  write("progressive.jpg", testkit::WriteJpeg(24, 16, 3, rgb, 75, true));
  write("cut.jpg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() * 2 / 3)));
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(image_fuzz, WriteSeeds)
