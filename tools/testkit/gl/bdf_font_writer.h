// BdfFontWriter: a tiny bitmap font in the BDF text format (Glyph Bitmap
// Distribution Format 2.1), Unicode encoded (ISO10646-1), every glyph a
// `size` x `size` cell given as rows of bits, most significant bit leftmost.
//
//   testkit::BdfFontWriter bdf(8);
//   bdf.AddGlyph('A', {0x18, 0x24, 0x42, 0x7E, 0x42, 0x42, 0x42, 0x00});
//   std::string text = bdf.Build();
//
// Test-kit class: plain heap, one thread at a time.
#ifndef TOOLS_TESTKIT_GL_BDF_FONT_WRITER_H_
#define TOOLS_TESTKIT_GL_BDF_FONT_WRITER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

class BdfFontWriter {
 public:
  // `size` pixels square, 1 to 8.
  explicit BdfFontWriter(uint32_t size) : size_(size) {}
  // One row value per pixel row (`size` rows).
  BdfFontWriter& AddGlyph(uint32_t code_point, const std::vector<uint8_t>& rows);
  std::string Build() const;

 private:
  uint32_t size_;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> glyphs_;
};

}  // namespace testkit

#endif  // TOOLS_TESTKIT_GL_BDF_FONT_WRITER_H_
