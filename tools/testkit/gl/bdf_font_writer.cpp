/*
 * Renders the collected glyphs as BDF text, one block per glyph in the order added. Build leaves
 * the state unchanged, so it can be called again after more glyphs.
 */
#include "tools/testkit/gl/bdf_font_writer.h"

#include <cstdio>

namespace testkit {

BdfFontWriter& BdfFontWriter::AddGlyph(uint32_t code_point, const std::vector<uint8_t>& rows) {
  glyphs_.emplace_back(code_point, rows);
  return *this;
}

std::string BdfFontWriter::Build() const {
  const unsigned s = size_;
  char line[160];
  std::string out = "STARTFONT 2.1\n";
  // The font name states point size and average width in tenths, so size 8 yields 8-80-75-75-c-80.
  std::snprintf(line, sizeof(line), "FONT -testkit-tiny-medium-r-normal--%u-%u-75-75-c-%u-iso10646-1\n", s, s * 10,
                s * 10);
  out += line;
  std::snprintf(line, sizeof(line), "SIZE %u 75 75\nFONTBOUNDINGBOX %u %u 0 0\n", s, s, s);
  out += line;
  std::snprintf(line, sizeof(line),
                "STARTPROPERTIES 4\nFONT_ASCENT %u\nFONT_DESCENT 0\nCHARSET_REGISTRY \"ISO10646\"\n"
                "CHARSET_ENCODING \"1\"\nENDPROPERTIES\n",
                s);
  out += line;
  std::snprintf(line, sizeof(line), "CHARS %zu\n", glyphs_.size());
  out += line;
  for (const auto& glyph : glyphs_) {
    std::snprintf(line, sizeof(line),
                  "STARTCHAR U+%04X\nENCODING %u\nSWIDTH 1000 0\nDWIDTH %u 0\nBBX %u %u 0 0\nBITMAP\n", glyph.first,
                  glyph.first, s, s, s);
    out += line;
    for (uint32_t r = 0; r < s; ++r) {
      // Missing rows become blank and surplus ones are ignored, so each bitmap has exactly the row
      // count its BBX line declares.
      std::snprintf(line, sizeof(line), "%02X\n", r < glyph.second.size() ? glyph.second[r] : 0);
      out += line;
    }
    out += "ENDCHAR\n";
  }
  out += "ENDFONT\n";
  return out;
}

}  // namespace testkit
