// Writes the seed corpus of poi_icon_fuzz: map icons as the test kit's PNG
// writer makes them (RGBA, palette with transparency, grey, interlaced, a
// side that is no power of two).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/images/image_writers.h"

namespace {

using testkit::PngWriter;

std::vector<uint8_t> Samples(size_t count) {
  std::vector<uint8_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(i * 29 + 7);
  return out;
}

bool WriteSeeds(const std::string& dir) {
  bool ok = true;
  ok = fuzz::WriteSeed(dir + "/rgba20", PngWriter(20, 20, PngWriter::kRgba, 8).SetSamples(Samples(1600)).Build()) &&
       ok;
  ok = fuzz::WriteSeed(dir + "/rgb13x7", PngWriter(13, 7, PngWriter::kRgb, 8).SetSamples(Samples(273)).Build()) &&
       ok;
  ok = fuzz::WriteSeed(dir + "/palette",
                       PngWriter(5, 3, PngWriter::kPalette, 4)
                           .SetPalette({0, 0, 0, 255, 0, 0, 0, 255, 0})
                           .SetTransparency({0, 128})
                           .SetSamples(Samples(9))
                           .Build()) &&
       ok;
  ok = fuzz::WriteSeed(dir + "/interlaced",
                       PngWriter(9, 9, PngWriter::kGrey, 8).SetInterlaced(true).SetSamples(Samples(81)).Build()) &&
       ok;
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(poi_icon_fuzz, WriteSeeds)
