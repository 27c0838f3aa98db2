// The test kit's PNG writer (used for fuzz seeds and benchmarks): every
// colour type, plain and interlaced, passes pngcheck and decodes to the
// samples it was given; its JPEGs decode to what djpeg makes of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "osal/osal_image.h"
#include "tools/testkit/images/image_writers.h"
#include "tools/harness/scratch_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testkit::PngWriter;

// The external tools read their input from disk. The stream is closed when this returns, so the
// bytes are flushed before a tool is started on the path.
void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Returns an empty vector when opening, the header or the pixel read fails, so a failure shows up
// as a mismatch with the expected pixels.
Bytes DecodeRgba(const Bytes& file, OsalImageHeader* header) {
  OsalImageInfo* image = OsalImageOpenMemory(file.data(), static_cast<uint32_t>(file.size()), kOsalImageRgba);
  Bytes rows;
  // The header comes first because its stride and height give the buffer size: an 11 by 9 image
  // with 44-byte rows needs 396 bytes.
  if (image != nullptr && OsalImageReadHeader(image, header) == kOsalImageHeaderRead) {
    rows.resize(static_cast<size_t>(header->stride) * header->height);
    if (OsalImageRead(image, rows.data(), static_cast<uint32_t>(rows.size()), nullptr) !=
        static_cast<int32_t>(rows.size())) {
      rows.clear();
    }
  }
  // Reached on every path, including the one where the open returned null.
  OsalImageClose(image);
  return rows;
}

TEST(TestKitImageWriterTest, PngsOfEveryColourTypeDecodeToTheirSamples) {
  harness::ScratchDir dir("testkit_png_");
  struct Case {
    uint8_t color_type;
    uint8_t depth;
    uint32_t channels;
  };
  const Case cases[] = {{PngWriter::kGrey, 8, 1},  {PngWriter::kRgb, 8, 3},  {PngWriter::kGreyAlpha, 8, 2},
                        {PngWriter::kRgba, 8, 4},  {PngWriter::kRgb, 16, 3}, {PngWriter::kRgba, 16, 4}};
  // Neither side is a multiple of 8, so the interlaced passes also have to handle partial 8 by 8
  // blocks.
  const uint32_t w = 11;
  const uint32_t h = 9;
  for (const Case& c : cases) {
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "type " << int(c.color_type) << " depth " << int(c.depth)
                                        << (interlaced ? " interlaced" : ""));
      const uint32_t sample_bytes = c.depth / 8;
      Bytes samples(static_cast<size_t>(w) * h * c.channels * sample_bytes);
      // The shifted term keeps the pattern from repeating every 256 bytes: index 0 gives 0, index
      // 256 gives 16.
      for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 29 + (i >> 4));
      PngWriter png(w, h, c.color_type, c.depth);
      png.SetSamples(samples).SetInterlaced(interlaced);
      const Bytes file = png.Build();
      const std::string path = dir.File("written.png");
      WriteFile(path, file);
      EXPECT_EQ(0, std::system((std::string(OSAL_IMAGES_PNGCHECK) + " -q " + path).c_str()));
      Bytes expected;
      for (uint32_t p = 0; p < w * h; ++p) {
        uint8_t s[4];
        // PNG stores 16-bit samples high byte first. For 16-bit RGB, pixel 1 channel 2 is at (1 *
        // 3 + 2) * 2 = 10.
        for (uint32_t k = 0; k < c.channels; ++k) s[k] = samples[(p * c.channels + k) * sample_bytes];  // high byte
        // Grey is copied to all three colours, and a type without alpha becomes opaque.
        switch (c.channels) {
          case 1: expected.insert(expected.end(), {s[0], s[0], s[0], 255}); break;
          case 2: expected.insert(expected.end(), {s[0], s[0], s[0], s[1]}); break;
          case 3: expected.insert(expected.end(), {s[0], s[1], s[2], 255}); break;
          default: expected.insert(expected.end(), {s[0], s[1], s[2], s[3]}); break;
        }
      }
      OsalImageHeader header = {};
      EXPECT_EQ(expected, DecodeRgba(file, &header));
    }
  }
}

TEST(TestKitImageWriterTest, JpegsDecodeLikeDjpeg) {
  harness::ScratchDir dir("testkit_jpeg_");
  Bytes rgb(20 * 12 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 13);
  for (bool progressive : {false, true}) {
    const Bytes file = testkit::WriteJpeg(20, 12, 3, rgb, 90, progressive);
    const std::string path = dir.File("written.jpg");
    WriteFile(path, file);
    const std::string ppm = dir.File("written.ppm");
    // The output file is read next, so a failed run ends the test here.
    ASSERT_EQ(0, std::system((std::string(OSAL_IMAGES_DJPEG) + " -outfile " + ppm + " " + path).c_str()));
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, max = 0;
    in >> magic >> width >> height >> max;
    // Extraction stops before the single whitespace byte that ends the PPM header. Left in place,
    // it would shift every sample by one.
    in.get();
    ASSERT_EQ("P6", magic);
    Bytes expected;
    for (int i = 0; i < width * height; ++i) {
      char p[3];
      in.read(p, 3);
      expected.insert(expected.end(), {static_cast<uint8_t>(p[0]), static_cast<uint8_t>(p[1]),
                                       static_cast<uint8_t>(p[2]), 255});
    }
    OsalImageHeader header = {};
    // JPEG is lossy, so the reference is djpeg's output and not the input samples; the match must
    // be exact.
    EXPECT_EQ(expected, DecodeRgba(file, &header));
  }
}

}  // namespace
