// Writes the seed corpus of texture_fuzz: PVR containers made by the test
// kit's writer in every pixel format the engine knows, with mip chains,
// metadata and compressed block sizes.
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/formats/pvr_writer.h"

namespace {

using formats::PvrImage;

bool Write(const std::string& dir, const std::string& name, const PvrImage& image) {
  const std::vector<uint8_t> bytes = formats::WritePvr(image);
  return fuzz::WriteSeed(dir + "/" + name, bytes.data(), bytes.size());
}

// bits has to equal the sum of the channel widths in format: 5, 5, 5 and 1 give 16. A chain down
// to 1x1 takes one level more than size can be halved, so 8 needs 4 levels and 16 needs 5.
PvrImage Chain(uint64_t format, uint32_t channel_type, uint32_t bits, uint32_t size, uint32_t levels) {
  return formats::SquareChain(format, channel_type, bits, size, levels, 0);
}

bool WriteSeeds(const std::string& dir) {
  bool ok = true;
  // Write stands to the left of ok, so a failed seed does not keep the later ones from being
  // written, yet the result stays false.
  ok = Write(dir, "rgba8888.pvr", Chain(PvrImage::Channels("rgba", 8, 8, 8, 8), 0, 32, 8, 4)) && ok;
  ok = Write(dir, "rgba4444.pvr", Chain(PvrImage::Channels("rgba", 4, 4, 4, 4), 4, 16, 4, 3)) && ok;
  ok = Write(dir, "rgba5551.pvr", Chain(PvrImage::Channels("rgba", 5, 5, 5, 1), 4, 16, 4, 1)) && ok;
  ok = Write(dir, "rgb888.pvr", Chain(PvrImage::Channels("rgb", 8, 8, 8), 0, 24, 2, 2)) && ok;
  ok = Write(dir, "a8.pvr", Chain(PvrImage::Channels("a", 8), 0, 8, 16, 5)) && ok;
  PvrImage pvrtc;
  pvrtc.pixel_format = 3;
  pvrtc.width = 16;
  pvrtc.height = 16;
  pvrtc.mip_count = 5;
  // At 4 bits a pixel 16x16 takes 128 bytes and 8x8 takes 32; smaller levels stay at 32 because
  // PVRTC stores at least 2x2 blocks of 8 bytes.
  for (uint32_t size : {128u, 32u, 32u, 32u, 32u}) pvrtc.levels.emplace_back(size, 0x33);
  ok = Write(dir, "pvrtc4.pvr", pvrtc) && ok;
  PvrImage atc;
  atc.pixel_format = 31;
  atc.width = 8;
  atc.height = 8;
  atc.metadata.assign(16, 0xAB);
  atc.levels.emplace_back(64, 0x44);
  ok = Write(dir, "atc_metadata.pvr", atc) && ok;
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(texture_fuzz, WriteSeeds)
