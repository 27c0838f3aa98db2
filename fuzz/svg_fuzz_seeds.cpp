// Writes the seed corpus of svg_fuzz: graphics from the test kit's
// vector-graphic writer (every element kind and style type, nested groups)
// and from its converter of SVG text (filled and stroked paths with cubic
// and quadratic segments, rects, a text box).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/gl/vector_graphic_writer.h"

namespace {

using testkit::VectorGraphic;

bool WriteSeeds(const std::string& dir) {
  bool ok = fuzz::WriteSeed(dir + "/every_kind", testkit::WriteVectorGraphic(testkit::VectorGraphicWithEveryKind()));
  const char* const kSvg[] = {
      R"(<svg width="40" height="30"><g fill="#ffffff" stroke="#000000" stroke-width="2"
           stroke-linecap="round" stroke-linejoin="round"><rect x="1" y="1" width="38" height="28"/>
           <path d="M 4 4 L 36 4 C 38 14 30 24 20 27 Q 8 22 4 4 Z" fill="#2040a0"/></g></svg>)",
      R"(<svg viewBox="0 0 24 24"><path d="M 2 12 Q 12 -4 22 12 Q 12 28 2 12 Z" stroke="#102030"
           stroke-width="3" fill="none"/><rect id="TEXTBOX" x="6" y="8" width="12" height="8"/></svg>)",
  };
  int index = 0;
  for (const char* text : kSvg) {
    VectorGraphic graphic;
    std::string error;
    ok = testkit::ConvertSvgToVectorGraphic(text, &graphic, &error) &&
         fuzz::WriteSeed(dir + "/converted" + std::to_string(index++), testkit::WriteVectorGraphic(graphic)) && ok;
  }
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(svg_fuzz, WriteSeeds)
