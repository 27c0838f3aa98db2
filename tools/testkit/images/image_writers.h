// Image writers of the test kit, for fuzz seeds and benchmarks that need
// PNG and JPEG bytes without an outside program.
//
// PngWriter writes a PNG from its layout: the signature, IHDR, PLTE and tRNS
// when given, the rows (each after a filter-type byte, Sub filter on every
// other row) deflated by zlib into one IDAT, and IEND, each chunk with its
// CRC-32. Samples are given unfiltered and packed as the PNG stores them
// (16-bit samples most significant byte first, small depths packed into
// bytes, each row padded to a whole byte). With interlacing the rows are
// split into the seven Adam7 passes (depths of 8 and 16 bits only).
//
//   testkit::PngWriter png(2, 1, testkit::PngWriter::kRgb, 8);
//   png.SetSamples({255, 0, 0, 0, 255, 0});
//   std::vector<uint8_t> bytes = png.Build();
//
// WriteJpeg compresses grey (1 component) or RGB samples with libjpeg.
//
// Test-kit code: plain heap, one thread at a time.
#ifndef TOOLS_TESTKIT_IMAGES_IMAGE_WRITERS_H_
#define TOOLS_TESTKIT_IMAGES_IMAGE_WRITERS_H_

#include <cstdint>
#include <vector>

namespace testkit {

class PngWriter {
 public:
  // Colour types.
  static constexpr uint8_t kGrey = 0;
  static constexpr uint8_t kRgb = 2;
  static constexpr uint8_t kPalette = 3;
  static constexpr uint8_t kGreyAlpha = 4;
  static constexpr uint8_t kRgba = 6;

  PngWriter(uint32_t width, uint32_t height, uint8_t color_type, uint8_t depth);

  PngWriter& SetSamples(const std::vector<uint8_t>& samples);
  // Palette entries, three bytes (red, green, blue) each.
  PngWriter& SetPalette(const std::vector<uint8_t>& rgb);
  // The tRNS chunk's bytes as stored.
  PngWriter& SetTransparency(const std::vector<uint8_t>& bytes);
  PngWriter& SetInterlaced(bool interlaced);

  // Bytes of one packed row.
  uint32_t RowBytes() const;
  std::vector<uint8_t> Build() const;

 private:
  uint32_t Channels() const;
  // Appends the filtered scanlines of the sub-image made of every
  // `dx`-th pixel from `x0` of every `dy`-th row from `y0`.
  void AppendScanlines(uint32_t x0, uint32_t y0, uint32_t dx, uint32_t dy, std::vector<uint8_t>* out) const;

  uint32_t width_;
  uint32_t height_;
  uint8_t color_type_;
  uint8_t depth_;
  bool interlaced_ = false;
  std::vector<uint8_t> samples_;
  std::vector<uint8_t> palette_;
  std::vector<uint8_t> transparency_;
};

// A JPEG of `components` (1 or 3) 8-bit samples per pixel, row after row.
std::vector<uint8_t> WriteJpeg(uint32_t width, uint32_t height, int components, const std::vector<uint8_t>& samples,
                               int quality, bool progressive);

}  // namespace testkit

#endif  // TOOLS_TESTKIT_IMAGES_IMAGE_WRITERS_H_
