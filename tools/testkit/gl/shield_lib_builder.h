// ShieldLibBuilder: a road-shield library product ("shieldlib") written from
// its layout - "shieldlib.idx" with a header word, maxIndex, recordSize and
// one record per shield (first and second code, fill, text and border
// colours as 0xRRGGBBAA words, the graphic's offset in "shieldlib.data" or
// -1), and "shieldlib.data" holding the graphics in the engine's vector
// format (VectorGraphicWriter). Any record size of 18 bytes or more; the
// bytes past the first 18 are filled with 0xEE.
//
//   ShieldLibBuilder shields;
//   shields.Shield(0x11223344, 0xFFFFFFFF, 0x000000FF);
//   shields.ShieldWithGraphic(0xFF0000FF, 0xFFFFFFFF, 0, graphic);
//   ProductBuilder product = shields.Product("shields");
//
// Test-kit code: plain heap, one thread.
#ifndef TOOLS_TESTKIT_GL_SHIELD_LIB_BUILDER_H_
#define TOOLS_TESTKIT_GL_SHIELD_LIB_BUILDER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/product_builder.h"
#include "tools/testkit/gl/vector_graphic_writer.h"

namespace testkit {

class ShieldLibBuilder {
 public:
  struct Record {
    uint8_t first_code = 0;
    uint8_t second_code = 0;
    uint32_t fill = 0;
    uint32_t text = 0;
    uint32_t border = 0;
    int32_t svg_offset = -1;
  };

  // A shield without a graphic; its index (0, 1, ...).
  uint32_t Shield(uint32_t fill, uint32_t text, uint32_t border, uint8_t first_code = 0, uint8_t second_code = 0);
  // A shield whose graphic is appended to "shieldlib.data".
  uint32_t ShieldWithGraphic(uint32_t fill, uint32_t text, uint32_t border, const VectorGraphic& graphic);
  // A record as given (offsets included, for damaged libraries).
  uint32_t Raw(const Record& record);

  ShieldLibBuilder& RecordSize(uint32_t size) {
    record_size_ = size;
    return *this;
  }
  ShieldLibBuilder& Header(uint32_t word) {
    header_ = word;
    return *this;
  }
  // Stored maxIndex; by default the last record's index.
  ShieldLibBuilder& MaxIndex(uint32_t max_index) {
    max_index_ = max_index;
    has_max_index_ = true;
    return *this;
  }

  std::vector<uint8_t> Index() const;
  const std::vector<uint8_t>& Data() const { return data_; }
  formats::ProductBuilder Product(const std::string& name) const;

 private:
  std::vector<Record> records_;
  std::vector<uint8_t> data_;
  uint32_t record_size_ = 18;
  uint32_t header_ = 1;
  uint32_t max_index_ = 0;
  bool has_max_index_ = false;
};

}  // namespace testkit

#endif  // TOOLS_TESTKIT_GL_SHIELD_LIB_BUILDER_H_
