// Svg: the engine's retained model of a small vector graphic (road-number
// shields above all): a tree of elements (groups, paths, rectangles,
// ellipses, lines, texts and the box a label's text goes into), each with an
// identifier, style attributes and a 3 x 3 transform. The engine never parses
// SVG text; graphics arrive in the binary form below, which the same classes
// also write.
//
// Stored layout (little-endian, floats IEEE single):
//   header   - uint8 complete, uint8 reserved, float width, float height;
//   elements - the element tree through CollectionCoder: uint32 count, then
//              per element in depth-first pre-order its record and an int32
//              depth step. A record is the uint8 kind, then
//                id        uint32 L, L bytes (UTF-8 text and its NUL);
//                styles    uint8 S (0 to 254), S times uint8 type + value;
//                transform 9 floats, entry 0 first;
//                payload   by kind (path: uint8 flags, uint32 P, P times
//                          uint8 command, float x, float y; rect, ellipse,
//                          line: four floats; text: a string as the id).
//
// Ownership: the Svg owns its tree, the tree its nodes, each node its element,
// each element its id, styles (with their owned text and dash arrays),
// points and text. A node may hold no element (a record that could not be
// read); every walk skips such nodes.
//
// One thread at a time per graphic; a graphic that is only read (drawn) may
// be shared by readers.
#ifndef LIBQELD_GEOMETRY_SVG_H_
#define LIBQELD_GEOMETRY_SVG_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/geometry/geometry_interface.h"
#include "libqeld/io/serializable_interface.h"
#include "libqeld/io/specialized_coder_interface.h"
#include "support/libcollection/dyn_array.h"
#include "support/libcollection/tree.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace geometry {

enum SvgElementType : int8_t {
  kSvgElementGroup = 0,
  kSvgElementPath = 1,
  kSvgElementRect = 2,
  kSvgElementEllipse = 3,
  kSvgElementLine = 4,
  kSvgElementText = 5,
  kSvgElementRectForText = 6,
  kSvgElementOther = 7,
};

enum SvgStyleType : uint8_t {
  kSvgStyleColor = 0,
  kSvgStyleReserved1 = 1,
  kSvgStyleFillRule = 2,
  kSvgStyleOpacity = 3,
  kSvgStyleLineCap = 4,
  kSvgStyleLineJoin = 5,
  kSvgStyleStrokeMiterLimit = 6,
  kSvgStyleReserved7 = 7,
  kSvgStyleLineWidth = 8,
  kSvgStyleStrokeWidth = 9,
  kSvgStyleFontWeight = 10,
  kSvgStyleFontFamily = 11,
  kSvgStyleFontStyle = 12,
  kSvgStyleStrokeDash = 13,
  kSvgStyleFill = 14,
  kSvgStyleStroke = 15,
  kSvgStyleTextAnchor = 16,
  kSvgStyleLast = kSvgStyleTextAnchor,
};

enum SvgStylePaint : uint8_t {
  kSvgStylePaintNone = 0,
  kSvgStylePaintColor = 1,
  kSvgStylePaintGradient = 2,
};

enum SvgPathCommand : uint8_t {
  kSvgPathPointOn = 0,
  kSvgPathPointCubic = 1,
  kSvgPathPointConic = 2,
};

// The most styles one element record can carry.
constexpr uint32_t kSvgMaxStyles = 254;

struct SvgPathPoint {
  uint8_t command;
  float x;
  float y;
};

// One style attribute. `value`, `value2` and `value3` hold the stored words
// (floats by their bits); the font family keeps its owned text in `text`
// (C library allocation) and the stroke dash its owned array of `value`
// floats in `dashes` (memory manager). The element owning the style frees
// both.
struct SvgStyle {
  uint8_t type;
  uint32_t value;
  uint32_t value2;
  uint32_t value3;
  char* text;
  float* dashes;

  float FloatValue() const;
  float FloatValue3() const;
};

// The element base: a group (kind 0) or an "other" element (kind 7) is a
// plain SvgElement; the other kinds derive from it and add their payload.
class SvgElement : public libcommon::base::Base<>,
                   public io::SerializableInterface,
                   public GeometryInterface<float> {
 public:
  explicit SvgElement(int8_t type);
  ~SvgElement() override;
  SvgElement(const SvgElement&) = delete;
  SvgElement& operator=(const SvgElement&) = delete;

  // The common part (id, styles, transform) then the kind's payload.
  ErrorType Serialize(io::OStreamInterface* out) override;
  ErrorType Deserialize(io::IStreamInterface* in) override;
  void Translate(const math::Vector2D<float>&) override {}
  void Scale(const math::Vector2D<float>&) override {}
  math::Aabb3D<float> GetBoundingBox() const override { return math::Aabb3D<float>(); }

  // "group", "path", ..., "???" for an unknown kind.
  static const char* DisplayName(int32_t type);

  int8_t GetType() const { return type_; }
  const libutils::VornString<>& GetId() const { return id_; }
  void SetId(const char* id) { id_.Assign(id); }
  float* GetTransform() { return transform_; }
  const float* GetTransform() const { return transform_; }
  const libcollection::DynArray<SvgStyle>& GetStyles() const { return styles_; }
  // Appends a copy of `style`; the element takes over its owned text or
  // dash array (also when the array cannot grow, then they are freed).
  // kErrNoMemory when the array cannot grow.
  ErrorType AddStyle(const SvgStyle& style);

 protected:
  // The kind's payload; nothing for groups and "other" elements.
  virtual ErrorType SerializePayload(io::OStreamInterface*) { return kErrNone; }
  virtual ErrorType DeserializePayload(io::IStreamInterface*) { return kErrNone; }

 private:
  ErrorType SerializeStyle(io::OStreamInterface* out, const SvgStyle& style);
  ErrorType DeserializeStyle(io::IStreamInterface* in, SvgStyle* style);
  static void FreeStyle(SvgStyle* style);

  int8_t type_;
  libutils::VornString<> id_;
  float transform_[9];
  libcollection::DynArray<SvgStyle> styles_;
};

class SvgElementPath : public SvgElement {
 public:
  SvgElementPath();
  ~SvgElementPath() override = default;

  void Translate(const math::Vector2D<float>& offset) override;
  void Scale(const math::Vector2D<float>& factor) override;
  math::Aabb3D<float> GetBoundingBox() const override;

  const libcollection::DynArray<SvgPathPoint>& GetPoints() const { return points_; }
  // kErrNoMemory when the array cannot grow.
  ErrorType AddPoint(uint8_t command, float x, float y);
  uint8_t GetFlags() const { return flags_; }
  void SetFlags(uint8_t flags) { flags_ = flags; }

 protected:
  ErrorType SerializePayload(io::OStreamInterface* out) override;
  ErrorType DeserializePayload(io::IStreamInterface* in) override;

 private:
  libcollection::DynArray<SvgPathPoint> points_;
  uint8_t flags_;
};

// A payload of four floats: rectangles (x, y, width, height), ellipses
// (cx, cy, rx, ry) and lines (x1, y1, x2, y2).
class SvgElementQuad : public SvgElement {
 public:
  float GetValue(uint32_t i) const { return values_[i]; }
  void SetValues(float a, float b, float c, float d);

 protected:
  explicit SvgElementQuad(int8_t type);
  ErrorType SerializePayload(io::OStreamInterface* out) override;
  ErrorType DeserializePayload(io::IStreamInterface* in) override;
  // Moves or scales the first two values, the element's position.
  void TranslateFirstPoint(const math::Vector2D<float>& offset);
  void ScaleFirstPoint(const math::Vector2D<float>& factor);

  float values_[4];
};

class SvgElementRect : public SvgElementQuad {
 public:
  SvgElementRect() : SvgElementQuad(kSvgElementRect) {}
  float X() const { return values_[0]; }
  float Y() const { return values_[1]; }
  float Width() const { return values_[2]; }
  float Height() const { return values_[3]; }

  // Position only: the size stays.
  void Translate(const math::Vector2D<float>& offset) override;
  void Scale(const math::Vector2D<float>& factor) override;
  math::Aabb3D<float> GetBoundingBox() const override;

 protected:
  explicit SvgElementRect(int8_t type) : SvgElementQuad(type) {}
};

// The box into which a label writes its text ("TEXTBOX").
class SvgElementRectForText : public SvgElementRect {
 public:
  SvgElementRectForText() : SvgElementRect(kSvgElementRectForText) {}
};

class SvgElementEllipse : public SvgElementQuad {
 public:
  SvgElementEllipse() : SvgElementQuad(kSvgElementEllipse) {}
  // The centre only: the radii stay.
  void Translate(const math::Vector2D<float>& offset) override;
  void Scale(const math::Vector2D<float>& factor) override;
  math::Aabb3D<float> GetBoundingBox() const override;
};

class SvgElementLine : public SvgElementQuad {
 public:
  SvgElementLine() : SvgElementQuad(kSvgElementLine) {}
  void Translate(const math::Vector2D<float>& offset) override;
  void Scale(const math::Vector2D<float>& factor) override;
  math::Aabb3D<float> GetBoundingBox() const override;
};

class SvgElementText : public SvgElement {
 public:
  SvgElementText() : SvgElement(kSvgElementText) {}
  const libutils::VornString<>& GetText() const { return text_; }
  void SetText(const char* text) { text_.Assign(text); }
  // Text moves through its transform's translation (entries 6 and 7).
  void Translate(const math::Vector2D<float>& offset) override;
  void Scale(const math::Vector2D<float>& factor) override;

 protected:
  ErrorType SerializePayload(io::OStreamInterface* out) override;
  ErrorType DeserializePayload(io::IStreamInterface* in) override;

 private:
  libutils::VornString<> text_;
};

class SvgFileHeader : public libcommon::base::Base<>, public io::SerializableInterface {
 public:
  SvgFileHeader() = default;
  ~SvgFileHeader() override = default;
  ErrorType Serialize(io::OStreamInterface* out) override;
  ErrorType Deserialize(io::IStreamInterface* in) override;

  // Unset until read (the graphic's constructor leaves them so).
  float width;
  float height;
  uint8_t reserved;
  uint8_t complete;
};

typedef libcollection::TreeNode<SvgElement*> SvgNode;

class Svg : public libcommon::base::Base<>,
            public io::SerializableInterface,
            public io::SpecializedCoderInterface<SvgElement*>,
            public GeometryInterface<float> {
 public:
  Svg();
  ~Svg() override;
  Svg(const Svg&) = delete;
  Svg& operator=(const Svg&) = delete;

  // Writes the header, the tree, then the header again with `complete` = 1;
  // the stream ends up just after the header. kErrBadStream for an empty
  // graphic.
  ErrorType Serialize(io::OStreamInterface* out) override;
  // Replaces the tree with the one read. On failure the partial tree is
  // freed, the graphic is empty and the first error met is returned (an
  // element's own read error before the coder's).
  ErrorType Deserialize(io::IStreamInterface* in) override;

  // The element coder: the kind byte, then the element.
  ErrorType Encode(io::OStreamInterface* out, SvgElement* element) override { return EncodeObject(out, element); }
  SvgElement* Decode(io::IStreamInterface* in) override;
  ErrorType EncodeObject(io::OStreamInterface* out, SvgElement* element);

  // Every element, depth-first; nothing on an empty graphic.
  void Translate(const math::Vector2D<float>& offset) override;
  void Scale(const math::Vector2D<float>& factor) override;
  // Starts from min (2^31, 2^31, 0) and max (-2^31, -2^31, 0) and takes in
  // every element's box.
  math::Aabb3D<float> GetBoundingBox() const override;

  // The first element with id `name` when it is a text box; null when none
  // matches, or when the match is of another kind (with an error line).
  SvgElementRectForText* FindTextBox(const char* name) const;

  SvgFileHeader& GetHeader() { return header_; }
  const SvgFileHeader& GetHeader() const { return header_; }
  SvgNode* GetRoot() const { return root_; }

  // Builds a tree: SetRoot takes an element for an empty graphic, AddChild
  // appends an element under `parent` and answers its node. The graphic owns
  // the element from the call on, also when the call fails (null /
  // kErrNoMemory) and then frees it.
  ErrorType SetRoot(SvgElement* element);
  SvgNode* AddChild(SvgNode* parent, SvgElement* element);
  // Deletes every element and node.
  void Clear();

  // Creates an element of kind `type` (0 to 7), null for another kind or
  // when memory is short.
  static SvgElement* CreateElement(int32_t type);

 private:
  SvgFileHeader header_;
  SvgNode* root_;
  // The element the last Decode handed to the collection coder, so a read
  // that stops before the coder placed it can free it.
  SvgElement* decoded_;
  // The first failure of an element read during the current Deserialize:
  // the coder only sees "no element", so the graphic keeps the cause.
  ErrorType decode_error_;
};

}  // namespace geometry
}  // namespace libqeld

#endif  // LIBQELD_GEOMETRY_SVG_H_
