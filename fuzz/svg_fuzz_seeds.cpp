// Writes the seed corpus of svg_fuzz: graphics from the test kit's
// vector-graphic writer (every element kind and style type, nested groups)
// and from its converter of SVG text (filled and stroked paths with cubic
// and quadratic segments, rects, a text box). Usage: svg_fuzz_seeds <dir>.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/vector_graphic_writer.h"

namespace {

using testkit::VectorGraphic;
using testkit::VectorGraphicElement;
using testkit::VectorGraphicStyle;

VectorGraphic EveryKind() {
  VectorGraphic g;
  g.width = 32;
  g.height = 24;
  g.root.styles = {VectorGraphicStyle::Word(0, 7),         VectorGraphicStyle::Float(1, 1),
                   VectorGraphicStyle::Byte(2, 0),         VectorGraphicStyle::Float(3, 1),
                   VectorGraphicStyle::Byte(4, 1),         VectorGraphicStyle::Byte(5, 1),
                   VectorGraphicStyle::Float(6, 4),        VectorGraphicStyle::Float(7, 0),
                   VectorGraphicStyle::Float(8, 2),        VectorGraphicStyle::Float(9, 2),
                   VectorGraphicStyle::Word(10, 400),      VectorGraphicStyle::Text(11, "Sans"),
                   VectorGraphicStyle::Byte(12, 0),        VectorGraphicStyle::Dash({1, 2}, 0.5f),
                   VectorGraphicStyle::Paint(14, 1, 0xFF0000), VectorGraphicStyle::Paint(15, 1, 0x0000FF),
                   VectorGraphicStyle::Byte(16, 1)};
  VectorGraphicElement inner = VectorGraphicElement::Group();
  inner.children.push_back(
      VectorGraphicElement::Path({{0, 2, 2}, {1, 10, 0}, {1, 20, 4}, {0, 28, 4}, {2, 30, 20}, {0, 4, 20}}));
  g.root.children.push_back(inner);
  g.root.children.push_back(VectorGraphicElement::Rect(1, 1, 30, 22));
  VectorGraphicElement box = VectorGraphicElement::Rect(6, 6, 20, 10);
  box.kind = 6;
  box.id = "TEXTBOX";
  g.root.children.push_back(box);
  for (uint8_t kind : {3, 4}) {
    VectorGraphicElement e = VectorGraphicElement::Rect(5, 5, 3, 3);
    e.kind = kind;
    g.root.children.push_back(e);
  }
  VectorGraphicElement text;
  text.kind = 5;
  text.text = "12";
  g.root.children.push_back(text);
  return g;
}

bool WriteSeeds(const std::string& dir) {
  bool ok = fuzz::WriteSeed(dir + "/every_kind", testkit::WriteVectorGraphic(EveryKind()));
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

int main(int argc, char** argv) { return fuzz::SeedCorpusMain(argc, argv, WriteSeeds); }
