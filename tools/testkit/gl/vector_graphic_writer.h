// VectorGraphicWriter: the engine's binary vector-graphic format, written
// from its layout (not through the engine's model), and a converter from
// simple SVG text to it.
//
// Layout (little-endian; floats IEEE single):
//   header   uint8 complete, uint8 reserved, float width, float height
//   count    uint32 N
//   N times  record + int32 depth step (0 first and for a sibling, +1 for a
//            first child, -k after climbing k levels), depth-first pre-order
//   record   uint8 kind (0 group, 1 path, 2 rect, 3 ellipse, 4 line, 5 text,
//            6 rect-for-text, 7 other), uint32 L + L bytes id (text + NUL),
//            uint8 S + S styles (uint8 type + value by type: 2/4/5/12/16 one
//            byte; 11 a string as the id; 13 uint32 n, n floats, float;
//            14/15 uint8 kind + uint32 colour; others 4 bytes), 9 floats of
//            transform, payload (path: uint8 flags, uint32 P, P times uint8
//            command + 2 floats; rect/ellipse/line: 4 floats; text: string);
//            a kind above 7 is written as its kind byte alone
//
//   VectorGraphic g{16, 16};
//   g.root.kind = 0;
//   g.root.children.push_back(VectorGraphicElement::Rect(0, 0, 16, 16));
//   std::vector<uint8_t> bytes = WriteVectorGraphic(g);
//
// ConvertSvgToVectorGraphic reads SVG with pugixml: <svg width height> or a
// viewBox; <g>, <path> (absolute M, L, H, V, C, Q, Z; one outline per path,
// the way the engine draws it), <rect>, <ellipse>/<circle>, <line>, <text>;
// id; the attributes (or "style" entries) fill, stroke (#rrggbb or none),
// stroke-width (the outline width), stroke-linecap, stroke-linejoin,
// stroke-miterlimit, opacity, fill-rule, font-family. An id "TEXTBOX" on a
// rect gives a rect-for-text element. Test-kit code: plain heap, one thread.
#ifndef TOOLS_TESTKIT_GL_VECTOR_GRAPHIC_WRITER_H_
#define TOOLS_TESTKIT_GL_VECTOR_GRAPHIC_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct VectorGraphicStyle {
  uint8_t type = 0;
  // The value bytes after the type byte, exactly as stored.
  std::vector<uint8_t> bytes;

  static VectorGraphicStyle Byte(uint8_t type, uint8_t value);
  static VectorGraphicStyle Word(uint8_t type, uint32_t value);
  static VectorGraphicStyle Float(uint8_t type, float value);
  static VectorGraphicStyle Text(uint8_t type, const std::string& text);
  static VectorGraphicStyle Dash(const std::vector<float>& dashes, float offset);
  // Fill (14) or stroke (15): paint kind and 0xRRGGBB colour.
  static VectorGraphicStyle Paint(uint8_t type, uint8_t kind, uint32_t colour);
};

struct VectorGraphicPoint {
  uint8_t command;
  float x;
  float y;
};

struct VectorGraphicElement {
  uint8_t kind = 0;
  std::string id;
  std::vector<VectorGraphicStyle> styles;
  float transform[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  uint8_t path_flags = 0;
  std::vector<VectorGraphicPoint> points;
  float values[4] = {0, 0, 0, 0};
  std::string text;
  std::vector<VectorGraphicElement> children;

  static VectorGraphicElement Group();
  static VectorGraphicElement Rect(float x, float y, float width, float height);
  static VectorGraphicElement Path(const std::vector<VectorGraphicPoint>& points);
};

struct VectorGraphic {
  float width = 0;
  float height = 0;
  uint8_t reserved = 0;
  uint8_t complete = 1;
  VectorGraphicElement root;
};

// The graphic in the engine's format.
std::vector<uint8_t> WriteVectorGraphic(const VectorGraphic& graphic);

// A sample of 40 x 20 units holding every element kind and style type: a
// root group "root" with all 17 styles (a font family "DejaVu Sans", a dash
// of 2, 1.5, 3 offset 0.25), a child group "child" (translation x 3) with a
// path of on, cubic and conic points (flags 3, an empty dash), then a rect
// (2, 3, 30, 12), a text box "TEXTBOX" (4, 4, 20, 8), an ellipse (20, 10,
// 5, 3), a line (1, 2) - (3, 4), a text "A1" at (6, 7) and an "other".
VectorGraphic VectorGraphicWithEveryKind();

// Fills `graphic` from SVG text; false (with `error` set) for text pugixml
// cannot read or without an <svg> element of positive size.
bool ConvertSvgToVectorGraphic(const std::string& svg_text, VectorGraphic* graphic, std::string* error);

}  // namespace testkit

#endif  // TOOLS_TESTKIT_GL_VECTOR_GRAPHIC_WRITER_H_
