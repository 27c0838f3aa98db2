/*
 * Serialises a tree of vector elements into a little-endian binary format, and builds such trees
 * from a subset of SVG. Conversion parses the XML, settles the size, then recursively turns nodes
 * into the same structures a test can fill by hand. Writing flattens the tree and gives each
 * record its step in depth, so nesting survives. Style payloads are encoded when a style is made,
 * and the writer copies them unchanged. A failed conversion returns false with a message and may
 * leave the graphic partly filled.
 */
#include "tools/testkit/gl/vector_graphic_writer.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include <pugixml.hpp>

namespace testkit {

namespace {

void Put8(std::vector<uint8_t>* out, uint32_t v) { out->push_back(static_cast<uint8_t>(v)); }

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Copies the bit pattern instead of converting the value, so 1.5f goes out as 0x3FC00000, low byte
// first.
void PutFloat(std::vector<uint8_t>* out, float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, 4);
  Put32(out, bits);
}

// The stored length includes the terminator: "A1" becomes the length 3, then 'A', '1', 0.
void PutString(std::vector<uint8_t>* out, const std::string& text) {
  Put32(out, static_cast<uint32_t>(text.size() + 1));
  out->insert(out->end(), text.begin(), text.end());
  out->push_back(0);
}

void PutElement(std::vector<uint8_t>* out, const VectorGraphicElement& e) {
  Put8(out, e.kind);
  // Kinds above 7 have no known body: the record is the kind byte alone.
  if (e.kind > 7) return;
  PutString(out, e.id);
  // The count is one byte wide, which limits an element to 255 styles.
  Put8(out, static_cast<uint32_t>(e.styles.size()));
  for (const VectorGraphicStyle& s : e.styles) {
    Put8(out, s.type);
    out->insert(out->end(), s.bytes.begin(), s.bytes.end());
  }
  for (float f : e.transform) PutFloat(out, f);
  switch (e.kind) {
    case 1:
      Put8(out, e.path_flags);
      Put32(out, static_cast<uint32_t>(e.points.size()));
      for (const VectorGraphicPoint& p : e.points) {
        Put8(out, p.command);
        PutFloat(out, p.x);
        PutFloat(out, p.y);
      }
      break;
    // Rectangle, ellipse, line and text box share this layout; only the kind byte tells a reader
    // how to take the values.
    case 2:
    case 3:
    case 4:
    case 6:
      for (float f : e.values) PutFloat(out, f);
      break;
    case 5:
      PutString(out, e.text);
      break;
    // Kinds 0 and 7 carry nothing beyond id, styles and transform.
    default:
      break;
  }
}

// Pre-order walk writing each record and its depth step.
void PutTree(std::vector<uint8_t>* out, const VectorGraphicElement& e, int depth, int* previous_depth,
             uint32_t* count) {
  PutElement(out, e);
  // A child gives 1 and a sibling 0; going from depth 2 back to depth 1 gives -1, stored as
  // 0xFFFFFFFF. The first record has no predecessor and gets 0.
  Put32(out, static_cast<uint32_t>(*count == 0 ? 0 : depth - *previous_depth));
  *previous_depth = depth;
  ++*count;
  for (const VectorGraphicElement& child : e.children) PutTree(out, child, depth + 1, previous_depth, count);
}

// ---------------------------------------------------------------- SVG text

typedef std::map<std::string, std::string> Attributes;

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  // Some other character exists by now, so this search cannot fail.
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

Attributes ReadAttributes(const pugi::xml_node& node) {
  Attributes attributes;
  for (const pugi::xml_attribute& a : node.attributes()) attributes[a.name()] = a.value();
  // "style" entries override the plain attributes, as in SVG.
  auto style = attributes.find("style");
  if (style != attributes.end()) {
    // The stream holds its own copy of the text, so entries written to the map cannot disturb the
    // parse, not even one named "style".
    std::stringstream entries(style->second);
    std::string entry;
    while (std::getline(entries, entry, ';')) {
      // Splitting at the first colon keeps later ones in the value. Entries without a colon are
      // dropped, and the last of several equal names wins.
      size_t colon = entry.find(':');
      if (colon == std::string::npos) continue;
      attributes[Trim(entry.substr(0, colon))] = Trim(entry.substr(colon + 1));
    }
  }
  return attributes;
}

// Produces 0xRRGGBB. Text in none of the accepted forms returns false and leaves the output
// untouched.
bool ParseColour(const std::string& text, uint32_t* colour) {
  if (text.size() == 7 && text[0] == '#') {
    *colour = static_cast<uint32_t>(std::strtoul(text.c_str() + 1, nullptr, 16));
    return true;
  }
  if (text.size() == 4 && text[0] == '#') {
    uint32_t c = static_cast<uint32_t>(std::strtoul(text.c_str() + 1, nullptr, 16));
    // Multiplying a hex digit by 17 doubles it (0x8 * 17 = 0x88), so "#f80" becomes 0xFF8800.
    uint32_t r = (c >> 8) & 0xF, g = (c >> 4) & 0xF, b = c & 0xF;
    *colour = (r * 17) << 16 | (g * 17) << 8 | (b * 17);
    return true;
  }
  static const std::map<std::string, uint32_t> kNames = {
      {"black", 0x000000}, {"white", 0xFFFFFF}, {"red", 0xFF0000}, {"green", 0x008000},
      {"blue", 0x0000FF},  {"yellow", 0xFFFF00}};
  auto it = kNames.find(text);
  if (it == kNames.end()) return false;
  *colour = it->second;
  return true;
}

// A missing attribute gives 0, as does text with no leading number. Anything after the number is
// ignored, so "12px" reads as 12.
float Number(const Attributes& a, const char* name) {
  auto it = a.find(name);
  return it == a.end() ? 0.0f : std::strtof(it->second.c_str(), nullptr);
}

// Appends styles in this fixed order, whatever the order in the SVG. An absent attribute adds
// nothing, nor does an unknown colour, cap or join. Nothing is inherited here: a group's styles
// stay on the group's own element.
void AddStyles(const Attributes& a, VectorGraphicElement* e) {
  for (const char* paint : {"fill", "stroke"}) {
    auto it = a.find(paint);
    if (it == a.end()) continue;
    const uint8_t type = std::strcmp(paint, "fill") == 0 ? 14 : 15;
    uint32_t colour = 0;
    // Paint kind 0 is none, 1 a solid colour and 2 a url() reference, whose target is not kept.
    if (it->second == "none") {
      e->styles.push_back(VectorGraphicStyle::Paint(type, 0, 0));
    } else if (it->second.rfind("url(", 0) == 0) {
      e->styles.push_back(VectorGraphicStyle::Paint(type, 2, 0));
    } else if (ParseColour(it->second, &colour)) {
      e->styles.push_back(VectorGraphicStyle::Paint(type, 1, colour));
    }
  }
  auto it = a.find("stroke-width");
  if (it != a.end()) e->styles.push_back(VectorGraphicStyle::Float(8, std::strtof(it->second.c_str(), nullptr)));
  it = a.find("stroke-linecap");
  if (it != a.end()) {
    static const std::map<std::string, uint8_t> kCaps = {{"butt", 0}, {"round", 1}, {"square", 2}};
    auto cap = kCaps.find(it->second);
    if (cap != kCaps.end()) e->styles.push_back(VectorGraphicStyle::Byte(4, cap->second));
  }
  it = a.find("stroke-linejoin");
  if (it != a.end()) {
    static const std::map<std::string, uint8_t> kJoins = {{"miter", 0}, {"round", 1}, {"bevel", 2}};
    auto join = kJoins.find(it->second);
    if (join != kJoins.end()) e->styles.push_back(VectorGraphicStyle::Byte(5, join->second));
  }
  it = a.find("stroke-miterlimit");
  if (it != a.end()) e->styles.push_back(VectorGraphicStyle::Float(6, std::strtof(it->second.c_str(), nullptr)));
  it = a.find("opacity");
  if (it != a.end()) e->styles.push_back(VectorGraphicStyle::Float(3, std::strtof(it->second.c_str(), nullptr)));
  it = a.find("fill-rule");
  if (it != a.end()) e->styles.push_back(VectorGraphicStyle::Byte(2, it->second == "evenodd" ? 1 : 0));
  it = a.find("font-family");
  if (it != a.end()) e->styles.push_back(VectorGraphicStyle::Text(11, it->second));
}

// Absolute M, L, H, V, C, Q, Z into on-curve, cubic and conic points.
bool ParsePath(const std::string& d, std::vector<VectorGraphicPoint>* points) {
  const char* p = d.c_str();
  // The command stays in force until another letter comes, so "L 1 1 2 2" adds two points. The
  // current point is kept because H and V each leave out one coordinate.
  char command = 0;
  float x = 0, y = 0;
  auto skip = [&p]() {
    while (*p == ' ' || *p == ',' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  };
  auto number = [&p, &skip](float* out) {
    skip();
    char* end = nullptr;
    *out = std::strtof(p, &end);
    // An unmoved end pointer means no number was found. Separators are optional where the next
    // number is evident: "1-2" reads as 1 and -2.
    if (end == p) return false;
    p = end;
    return true;
  };
  for (;;) {
    skip();
    // Must come before the strchr calls, because strchr also matches the terminating zero. Empty
    // data therefore succeeds with no points.
    if (*p == 0) return true;
    if (std::strchr("MLHVCQZ", *p) != nullptr) {
      command = *p++;
      // Z takes no numbers and adds no point. It stays the current command, so a number straight
      // after it is refused by the next test.
      if (command == 'Z') continue;
    } else if (std::strchr("mlhvcqzsStTaA", *p) != nullptr || command == 0 || command == 'Z') {
      return false;
    }
    float a[6];
    switch (command) {
      case 'M':
      case 'L':
        if (!number(&a[0]) || !number(&a[1])) return false;
        x = a[0];
        y = a[1];
        points->push_back({0, x, y});
        // SVG treats further pairs after a move as lines; both push the same on-curve point.
        if (command == 'M') command = 'L';
        break;
      case 'H':
        if (!number(&x)) return false;
        points->push_back({0, x, y});
        break;
      case 'V':
        if (!number(&y)) return false;
        points->push_back({0, x, y});
        break;
      case 'C':
        // Six numbers make two control points and an end point, which becomes the current point.
        for (float& v : a)
          if (!number(&v)) return false;
        points->push_back({1, a[0], a[1]});
        points->push_back({1, a[2], a[3]});
        x = a[4];
        y = a[5];
        points->push_back({0, x, y});
        break;
      case 'Q':
        for (int i = 0; i < 4; ++i)
          if (!number(&a[i])) return false;
        // "Q 1 2 3 4" adds {2, 1, 2} and then {0, 3, 4}.
        points->push_back({2, a[0], a[1]});
        x = a[2];
        y = a[3];
        points->push_back({0, x, y});
        break;
      default:
        return false;
    }
  }
}

// Fills one element from one XML node and recurses into groups only. Path data is the sole cause
// of failure, which stops the whole conversion; unknown element names become kind 7. The element
// should be fresh, since points, styles and children are appended to it.
bool ConvertNode(const pugi::xml_node& node, VectorGraphicElement* e, std::string* error) {
  const std::string name = node.name();
  const Attributes a = ReadAttributes(node);
  auto id = a.find("id");
  if (id != a.end()) e->id = id->second;
  if (name == "g" || name == "svg") {
    e->kind = 0;
  } else if (name == "path") {
    e->kind = 1;
    auto d = a.find("d");
    if (d == a.end() || !ParsePath(d->second, &e->points)) {
      *error = "unsupported path data";
      return false;
    }
  } else if (name == "rect") {
    // The id alone turns a rectangle into kind 6, so the id has to be read before the kind is
    // chosen.
    e->kind = e->id == "TEXTBOX" ? 6 : 2;
    e->values[0] = Number(a, "x");
    e->values[1] = Number(a, "y");
    e->values[2] = Number(a, "width");
    e->values[3] = Number(a, "height");
  } else if (name == "ellipse" || name == "circle") {
    e->kind = 3;
    e->values[0] = Number(a, "cx");
    e->values[1] = Number(a, "cy");
    // A circle becomes an ellipse with equal radii: r = 5 stores 5 twice.
    e->values[2] = name == "circle" ? Number(a, "r") : Number(a, "rx");
    e->values[3] = name == "circle" ? Number(a, "r") : Number(a, "ry");
  } else if (name == "line") {
    e->kind = 4;
    e->values[0] = Number(a, "x1");
    e->values[1] = Number(a, "y1");
    e->values[2] = Number(a, "x2");
    e->values[3] = Number(a, "y2");
  } else if (name == "text") {
    e->kind = 5;
    // Takes the first text directly under the node; text inside a nested tspan is not included.
    e->text = node.child_value();
    // Text records have no coordinate fields, so the position travels in transform slots 6 and 7.
    e->transform[6] = Number(a, "x");
    e->transform[7] = Number(a, "y");
  } else {
    e->kind = 7;
  }
  AddStyles(a, e);
  if (e->kind == 0) {
    for (const pugi::xml_node& child : node.children()) {
      // Without this, comments and stray text between elements would become kind 7 children.
      if (child.type() != pugi::node_element) continue;
      // Converted into a local first, so a failing child is never attached; siblings converted
      // earlier stay.
      VectorGraphicElement converted;
      if (!ConvertNode(child, &converted, error)) return false;
      e->children.push_back(converted);
    }
  }
  return true;
}

}  // namespace

// Like the other factories that take a type, this does not check that the payload's width suits
// it; pairing the two is up to the caller.
VectorGraphicStyle VectorGraphicStyle::Byte(uint8_t type, uint8_t value) {
  VectorGraphicStyle s;
  s.type = type;
  Put8(&s.bytes, value);
  return s;
}

VectorGraphicStyle VectorGraphicStyle::Word(uint8_t type, uint32_t value) {
  VectorGraphicStyle s;
  s.type = type;
  Put32(&s.bytes, value);
  return s;
}

VectorGraphicStyle VectorGraphicStyle::Float(uint8_t type, float value) {
  VectorGraphicStyle s;
  s.type = type;
  PutFloat(&s.bytes, value);
  return s;
}

VectorGraphicStyle VectorGraphicStyle::Text(uint8_t type, const std::string& text) {
  VectorGraphicStyle s;
  s.type = type;
  PutString(&s.bytes, text);
  return s;
}

// Writes count, dashes, then offset: two dashes take 4 + 8 + 4 = 16 bytes, and an empty list still
// writes a zero count and the offset.
VectorGraphicStyle VectorGraphicStyle::Dash(const std::vector<float>& dashes, float offset) {
  VectorGraphicStyle s;
  s.type = 13;
  Put32(&s.bytes, static_cast<uint32_t>(dashes.size()));
  for (float f : dashes) PutFloat(&s.bytes, f);
  PutFloat(&s.bytes, offset);
  return s;
}

// The colour is written for each paint kind, so the payload is five bytes throughout.
VectorGraphicStyle VectorGraphicStyle::Paint(uint8_t type, uint8_t kind, uint32_t colour) {
  VectorGraphicStyle s;
  s.type = type;
  Put8(&s.bytes, kind);
  Put32(&s.bytes, colour);
  return s;
}

VectorGraphicElement VectorGraphicElement::Group() { return VectorGraphicElement(); }

VectorGraphicElement VectorGraphicElement::Rect(float x, float y, float width, float height) {
  VectorGraphicElement e;
  e.kind = 2;
  e.values[0] = x;
  e.values[1] = y;
  e.values[2] = width;
  e.values[3] = height;
  return e;
}

VectorGraphicElement VectorGraphicElement::Path(const std::vector<VectorGraphicPoint>& points) {
  VectorGraphicElement e;
  e.kind = 1;
  e.points = points;
  return e;
}

std::vector<uint8_t> WriteVectorGraphic(const VectorGraphic& graphic) {
  std::vector<uint8_t> out;
  Put8(&out, graphic.complete);
  Put8(&out, graphic.reserved);
  PutFloat(&out, graphic.width);
  PutFloat(&out, graphic.height);
  // The element count is known only after the walk, so four bytes are reserved here and
  // overwritten afterwards. An index is kept because growth may move the buffer.
  const size_t count_at = out.size();
  Put32(&out, 0);
  uint32_t count = 0;
  int previous_depth = 0;
  PutTree(&out, graphic.root, 0, &previous_depth, &count);
  for (int i = 0; i < 4; ++i) out[count_at + i] = static_cast<uint8_t>(count >> (8 * i));
  return out;
}

// Builds a sample with element kinds 0 to 7 and style types 0 to 16 each present at least once. It
// has nine records, whose depth steps are 0, 1, 1, -1 and then 0 for the rest.
VectorGraphic VectorGraphicWithEveryKind() {
  VectorGraphic g;
  g.width = 40;
  g.height = 20;
  g.reserved = 7;
  g.root.id = "root";
  g.root.styles = {VectorGraphicStyle::Word(0, 0x11223344), VectorGraphicStyle::Float(1, 1.5f),
                   VectorGraphicStyle::Byte(2, 1),          VectorGraphicStyle::Float(3, 0.5f),
                   VectorGraphicStyle::Byte(4, 2),          VectorGraphicStyle::Byte(5, 1),
                   VectorGraphicStyle::Float(6, 4),         VectorGraphicStyle::Float(7, 3),
                   VectorGraphicStyle::Float(8, 2),         VectorGraphicStyle::Float(9, 1.25f),
                   VectorGraphicStyle::Word(10, 700),       VectorGraphicStyle::Text(11, "DejaVu Sans"),
                   VectorGraphicStyle::Byte(12, 1),         VectorGraphicStyle::Dash({2, 1.5f, 3}, 0.25f),
                   VectorGraphicStyle::Paint(14, 1, 0xFF8000), VectorGraphicStyle::Paint(15, 0, 0),
                   VectorGraphicStyle::Byte(16, 2)};
  VectorGraphicElement child = VectorGraphicElement::Group();
  child.id = "child";
  child.transform[6] = 3;
  VectorGraphicElement path = VectorGraphicElement::Path(
      {{0, 1, 1}, {1, 5, 0}, {1, 9, 0}, {0, 10, 4}, {2, 10, 10}, {0, 4, 10}});
  path.path_flags = 3;
  // An empty dash list exercises the zero-count layout, next to the three-dash one on the root.
  path.styles = {VectorGraphicStyle::Dash({}, 2.5f)};
  child.children.push_back(path);
  // push_back copies, so the child must be complete, path included, before it is added; later
  // changes to it would not reach the root.
  g.root.children.push_back(child);
  g.root.children.push_back(VectorGraphicElement::Rect(2, 3, 30, 12));
  VectorGraphicElement box = VectorGraphicElement::Rect(4, 4, 20, 8);
  box.kind = 6;
  box.id = "TEXTBOX";
  g.root.children.push_back(box);
  // Rect merely fills the four values; the changed kind makes them a centre of (20, 10) and radii
  // of 5 and 3.
  VectorGraphicElement ellipse = VectorGraphicElement::Rect(20, 10, 5, 3);
  ellipse.kind = 3;
  g.root.children.push_back(ellipse);
  VectorGraphicElement line = VectorGraphicElement::Rect(1, 2, 3, 4);
  line.kind = 4;
  g.root.children.push_back(line);
  VectorGraphicElement text;
  text.kind = 5;
  text.text = "A1";
  text.transform[6] = 6;
  text.transform[7] = 7;
  g.root.children.push_back(text);
  VectorGraphicElement other;
  other.kind = 7;
  g.root.children.push_back(other);
  return g;
}

bool ConvertSvgToVectorGraphic(const std::string& svg_text, VectorGraphic* graphic, std::string* error) {
  pugi::xml_document document;
  pugi::xml_parse_result result = document.load_string(svg_text.c_str());
  if (!result) {
    *error = result.description();
    return false;
  }
  pugi::xml_node svg = document.child("svg");
  if (!svg) {
    *error = "no svg element";
    return false;
  }
  const Attributes a = ReadAttributes(svg);
  graphic->width = Number(a, "width");
  graphic->height = Number(a, "height");
  auto view = a.find("viewBox");
  if (view != a.end()) {
    std::stringstream numbers(view->second);
    float x = 0, y = 0;
    // A viewBox overrides width and height: "0 0 40 20" gives 40 by 20. The origin is read only to
    // reach the size.
    numbers >> x >> y >> graphic->width >> graphic->height;
  }
  // Written as negated comparisons so that NaN, which strtof can return for the text "nan", is
  // refused too.
  if (!(graphic->width > 0) || !(graphic->height > 0)) {
    *error = "no positive size";
    return false;
  }
  // Clears what an earlier conversion left, since ConvertNode appends to the element it is given.
  graphic->root = VectorGraphicElement();
  return ConvertNode(svg, &graphic->root, error);
}

}  // namespace testkit
