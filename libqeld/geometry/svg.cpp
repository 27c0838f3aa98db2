/*
 * Reads, writes, moves, measures and searches a tree of vector-graphic elements. Svg codes the
 * header and hands the tree to CollectionCoder, which calls back into Svg for each element's
 * record; the element then codes its id, styles and transform and passes on to its kind's payload
 * method. Write and read methods come in pairs that must keep the same fields in the same order,
 * since a record carries no length of its own. Errors travel up as return values, except through
 * Decode, which can only answer null and so leaves its cause in decode_error_ for Deserialize.
 */
#include "libqeld/geometry/svg.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "libqeld/debug/error_line.h"
#include "libqeld/io/collection_coder.h"
#include "libqeld/io/math_coder.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/io/vornstring_coder.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace geometry {

namespace {

uint32_t FloatBits(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

float BitsFloat(uint32_t bits) {
  float value = 0;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

ErrorType WriteByte(io::OStreamInterface* out, uint8_t byte) { return out->WriteByte(byte); }

// Sends the float as its 32-bit word, so the bits reach the stream unchanged, NaN payloads and
// negative zero included.
ErrorType WriteFloat(io::OStreamInterface* out, float value) {
  io::StandardCoder coder(out);
  return coder.Encode(FloatBits(value));
}

ErrorType ReadFloat(io::IStreamInterface* in, float* value) {
  io::StandardCoder coder(in);
  return coder.Decode(value);
}

// Bytes between the stream's position and its end.
ErrorType BytesLeft(io::IStreamInterface* in, uint64_t* left) {
  uint32_t position = 0;
  uint32_t size = 0;
  ErrorType error_ck = in->Tell(&position);
  if (error_ck == kErrNone) error_ck = in->Size(&size);
  // The difference is taken only when the size is larger: both are unsigned, so a position past
  // the end would otherwise wrap to a huge remainder and defeat the checks that rely on it.
  if (error_ck != kErrNone) return error_ck;
  *left = size > position ? size - position : 0;
  return kErrNone;
}

ErrorType WriteFloats(io::OStreamInterface* out, const float* values, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    ErrorType error_ck = WriteFloat(out, values[i]);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

// Stops at the first failure; the values read before it stay in the array and the rest keep what
// they held.
ErrorType ReadFloats(io::IStreamInterface* in, float* values, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    ErrorType error_ck = ReadFloat(in, &values[i]);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

// Grows `box` per axis to hold `other`, whatever its extent.
void Take(math::Aabb3D<float>* box, const math::Aabb3D<float>& other) {
  // Works on copies of both corners and sets them together at the end. Comparing each axis against
  // min and max separately lets the first element replace the inverted start box of
  // Svg::GetBoundingBox.
  math::Vector3D<float> lo = box->Min();
  math::Vector3D<float> hi = box->Max();
  const math::Vector3D<float>& omin = other.Min();
  const math::Vector3D<float>& omax = other.Max();
  if (omin.x < lo.x) lo.x = omin.x;
  if (omin.y < lo.y) lo.y = omin.y;
  if (omin.z < lo.z) lo.z = omin.z;
  if (omax.x > hi.x) hi.x = omax.x;
  if (omax.y > hi.y) hi.y = omax.y;
  if (omax.z > hi.z) hi.z = omax.z;
  box->Set(lo, hi);
}

// The second corner is added as a point, so the corners may come in any order: a line from (10, 5)
// to (2, 8) gives min (2, 5) and max (10, 8).
math::Aabb3D<float> Box(float x0, float y0, float x1, float y1) {
  math::Aabb3D<float> box(x0, y0);
  box.AddPoint(x1, y1);
  return box;
}

}  // namespace

float SvgStyle::FloatValue() const { return BitsFloat(value); }
float SvgStyle::FloatValue3() const { return BitsFloat(value3); }

// ---------------------------------------------------------------- elements

SvgElement::SvgElement(int8_t type) : type_(type), transform_{1, 0, 0, 0, 1, 0, 0, 0, 1}, styles_(10, 10) {}

// SvgStyle has no destructor, so its owned arrays must be released here, once per held style.
SvgElement::~SvgElement() {
  for (uint32_t i = 0; i < styles_.Count(); ++i) FreeStyle(&styles_[i]);
}

// The two arrays come from different allocators and must go back to their own. Clearing the
// pointers makes a second call on the same style harmless.
void SvgElement::FreeStyle(SvgStyle* style) {
  std::free(style->text);
  style->text = nullptr;
  if (style->dashes != nullptr) memory::MemoryManager::GetInstance()->Free(style->dashes);
  style->dashes = nullptr;
}

const char* SvgElement::DisplayName(int32_t type) {
  // Indexed by the element kind, so the order must follow SvgElementType; a new kind needs a name
  // here and a new upper bound in the check below.
  static const char* const kNames[] = {"group", "path", "rect", "ellipse", "line", "text", "rect-for-text", "other"};
  if (type < 0 || type > kSvgElementOther) return "???";
  return kNames[type];
}

ErrorType SvgElement::AddStyle(const SvgStyle& style) {
  // Only the struct is copied, not the arrays it points to, so after this call the caller's style
  // shares them with the element and must not free them. On failure they are freed through a copy,
  // because the parameter is const.
  if (styles_.Add(style) < 0) {
    SvgStyle dropped = style;
    FreeStyle(&dropped);
    ErrorType error_ck = kErrNoMemory;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType SvgElement::Serialize(io::OStreamInterface* out) {
  ErrorType error_ck = kErrNone;
  // Refused before anything of the styles is written.
  if (styles_.Count() > kSvgMaxStyles) {
    error_ck = kErrOverflow;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  io::VornStringCoder strings(out);
  error_ck = strings.Encode(id_);
  // The cast loses nothing, as the count was checked against kSvgMaxStyles above.
  if (error_ck == kErrNone) error_ck = WriteByte(out, static_cast<uint8_t>(styles_.Count()));
  // The loop condition carries the error, so the first style that fails ends the loop and the
  // steps after it are skipped.
  for (uint32_t i = 0; error_ck == kErrNone && i < styles_.Count(); ++i) error_ck = SerializeStyle(out, styles_[i]);
  if (error_ck == kErrNone) {
    io::MathCoder math(out);
    error_ck = math.Encode(transform_);
  }
  if (error_ck == kErrNone) error_ck = SerializePayload(out);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType SvgElement::SerializeStyle(io::OStreamInterface* out, const SvgStyle& style) {
  io::StandardCoder coder(out);
  ErrorType error_ck = kErrNone;
  // Checked before the type byte goes out, because the reader refuses such a type and could not
  // tell how long its value is.
  if (style.type > kSvgStyleLast) {
    error_ck = kErrNotSupported;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = WriteByte(out, style.type);
  if (error_ck != kErrNone) return error_ck;
  switch (style.type) {
    case kSvgStyleFillRule:
    case kSvgStyleLineCap:
    case kSvgStyleLineJoin:
    case kSvgStyleFontStyle:
    case kSvgStyleTextAnchor:
      // Only the low byte of the value is stored, so these attributes must stay below 256 to
      // survive a round trip.
      return WriteByte(out, static_cast<uint8_t>(style.value));
    case kSvgStyleFontFamily: {
      io::VornStringCoder strings(out);
      libutils::VornString<> text(style.text != nullptr ? style.text : "");
      return strings.Encode(text);
    }
    case kSvgStyleStrokeDash:
      // Stored as the count, that many floats, then the value3 word. Two dashes take 4 + 8 + 4 =
      // 16 bytes after the type byte. The dashes array must hold at least as many floats as value
      // says.
      error_ck = coder.Encode(style.value);
      if (error_ck == kErrNone && style.value > 0) error_ck = WriteFloats(out, style.dashes, style.value);
      if (error_ck == kErrNone) error_ck = coder.Encode(style.value3);
      return error_ck;
    case kSvgStyleFill:
    case kSvgStyleStroke:
      // One byte for value, then value2 as a full word, also when the byte names a paint that
      // needs no colour.
      error_ck = WriteByte(out, static_cast<uint8_t>(style.value));
      if (error_ck == kErrNone) error_ck = coder.Encode(style.value2);
      return error_ck;
    default:
      // Colours, weights and the float attributes: one 4-byte word.
      return coder.Encode(style.value);
  }
}

// Reads in the order Serialize wrote. Styles are appended to those already held; Decode calls this
// on an element it has just created.
ErrorType SvgElement::Deserialize(io::IStreamInterface* in) {
  io::VornStringCoder strings(in);
  ErrorType error_ck = strings.Decode(&id_);
  uint8_t count = 0;
  if (error_ck == kErrNone) error_ck = in->ReadByte(&count);
  for (uint32_t i = 0; error_ck == kErrNone && i < count; ++i) {
    // Zeroed first, because a failed read passes the style to FreeStyle, which would otherwise
    // free indeterminate pointers.
    SvgStyle style = {};
    error_ck = DeserializeStyle(in, &style);
    if (error_ck == kErrNone) {
      // AddStyle owns the arrays from here on even when it fails, so only the other branch frees
      // them; doing both would free them twice.
      error_ck = AddStyle(style);
    } else {
      FreeStyle(&style);
    }
  }
  if (error_ck == kErrNone) {
    io::MathCoder math(in);
    error_ck = math.Decode(&transform_);
  }
  if (error_ck == kErrNone) error_ck = DeserializePayload(in);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// May fail with an array already attached to the style. It does not free it: Deserialize does so
// for every failure.
ErrorType SvgElement::DeserializeStyle(io::IStreamInterface* in, SvgStyle* style) {
  io::StandardCoder coder(in);
  ErrorType error_ck = in->ReadByte(&style->type);
  if (error_ck != kErrNone) return error_ck;
  uint8_t byte = 0;
  switch (style->type) {
    case kSvgStyleFillRule:
    case kSvgStyleLineCap:
    case kSvgStyleLineJoin:
    case kSvgStyleFontStyle:
    case kSvgStyleTextAnchor:
      error_ck = in->ReadByte(&byte);
      style->value = byte;
      return error_ck;
    case kSvgStyleFontFamily: {
      io::VornStringCoder strings(in);
      libutils::VornString<> text;
      error_ck = strings.Decode(&text);
      if (error_ck != kErrNone) return error_ck;
      // One byte more than the text length, for the terminating NUL that the copy below brings
      // along.
      style->text = static_cast<char*>(std::malloc(text.GetByteLength() + 1));
      if (style->text == nullptr) {
        error_ck = kErrNoMemory;
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      std::memcpy(style->text, text.GetText(), text.GetByteLength() + 1);
      return kErrNone;
    }
    case kSvgStyleStrokeDash: {
      error_ck = coder.Decode(&style->value);
      if (error_ck != kErrNone) return error_ck;
      if (style->value > 0) {
        // The count comes from the file: the floats it promises must be
        // there before anything is allocated for them.
        uint64_t left = 0;
        error_ck = BytesLeft(in, &left);
        if (error_ck != kErrNone) return error_ck;
        // Computed in 64 bits so that a large count cannot wrap: 0x40000000 dashes need 2^32
        // bytes, which would be 0 in 32 bits and pass the check. A count of 1000 with 100 bytes
        // left needs 4000 and ends with kErrEndOfStream.
        const uint64_t bytes = static_cast<uint64_t>(style->value) * 4;
        if (bytes > left) {
          style->value = 0;
          error_ck = kErrEndOfStream;
          QELD_ERROR_LINE(error_ck);
          return error_ck;
        }
        style->dashes = static_cast<float*>(memory::MemoryManager::GetInstance()->Alloc(static_cast<size_t>(bytes)));
        if (style->dashes == nullptr) {
          // The count goes back to 0 so that it does not promise floats the null array lacks.
          style->value = 0;
          error_ck = kErrNoMemory;
          QELD_ERROR_LINE(error_ck);
          return error_ck;
        }
        error_ck = ReadFloats(in, style->dashes, style->value);
        if (error_ck != kErrNone) return error_ck;
      }
      return coder.Decode(&style->value3);
    }
    case kSvgStyleFill:
    case kSvgStyleStroke:
      error_ck = in->ReadByte(&byte);
      style->value = byte;
      if (error_ck == kErrNone) error_ck = coder.Decode(&style->value2);
      return error_ck;
    default:
      // A type past the last has a value of unknown size, so nothing after it could be located.
      // The reserved types 1 and 7 do pass and are kept as one word, as SerializeStyle writes
      // them.
      if (style->type > kSvgStyleLast) {
        error_ck = kErrNotSupported;
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      return coder.Decode(&style->value);
  }
}

SvgElementPath::SvgElementPath() : SvgElement(kSvgElementPath), points_(10, 10), flags_(0) {}

ErrorType SvgElementPath::AddPoint(uint8_t command, float x, float y) {
  SvgPathPoint point = {command, x, y};
  if (points_.Add(point) < 0) {
    ErrorType error_ck = kErrNoMemory;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Changes the stored points and leaves the element's transform alone.
void SvgElementPath::Translate(const math::Vector2D<float>& offset) {
  for (uint32_t i = 0; i < points_.Count(); ++i) {
    points_[i].x += offset.x;
    points_[i].y += offset.y;
  }
}

void SvgElementPath::Scale(const math::Vector2D<float>& factor) {
  for (uint32_t i = 0; i < points_.Count(); ++i) {
    points_[i].x *= factor.x;
    points_[i].y *= factor.y;
  }
}

// Control points count like points on the curve, so the box can be larger than the drawn outline.
// The transform is not applied.
math::Aabb3D<float> SvgElementPath::GetBoundingBox() const {
  if (points_.Count() == 0) return math::Aabb3D<float>();
  math::Aabb3D<float> box(points_[0].x, points_[0].y);
  for (uint32_t i = 1; i < points_.Count(); ++i) box.AddPoint(points_[i].x, points_[i].y);
  return box;
}

ErrorType SvgElementPath::SerializePayload(io::OStreamInterface* out) {
  io::StandardCoder coder(out);
  ErrorType error_ck = WriteByte(out, flags_);
  if (error_ck == kErrNone) error_ck = coder.Encode(points_.Count());
  for (uint32_t i = 0; error_ck == kErrNone && i < points_.Count(); ++i) {
    error_ck = WriteByte(out, points_[i].command);
    if (error_ck == kErrNone) error_ck = WriteFloat(out, points_[i].x);
    if (error_ck == kErrNone) error_ck = WriteFloat(out, points_[i].y);
  }
  return error_ck;
}

ErrorType SvgElementPath::DeserializePayload(io::IStreamInterface* in) {
  // The stored size of a point: 1 command byte and two 4-byte floats. It is not
  // sizeof(SvgPathPoint), which also counts padding.
  constexpr uint32_t kPointBytes = 9;
  io::StandardCoder coder(in);
  uint32_t count = 0;
  ErrorType error_ck = in->ReadByte(&flags_);
  if (error_ck == kErrNone) error_ck = coder.Decode(&count);
  if (error_ck != kErrNone) return error_ck;
  // Room for no more points than the bytes left can hold; a shorter stream
  // then ends the reading below.
  uint64_t left = 0;
  error_ck = BytesLeft(in, &left);
  if (error_ck != kErrNone) return error_ck;
  const uint64_t room = left / kPointBytes;
  // Reserves the smaller of the promised count and what the stream can hold: a count of 1000000
  // with 90 bytes left reserves 10 points.
  if (!points_.Reserve(static_cast<uint32_t>(count < room ? count : room))) {
    error_ck = kErrNoMemory;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Runs to the promised count, not to the reserved room, so a stream that is too short is
  // reported as a read error and not taken as a shorter path.
  for (uint32_t i = 0; i < count; ++i) {
    SvgPathPoint point = {};
    error_ck = in->ReadByte(&point.command);
    if (error_ck == kErrNone) error_ck = ReadFloat(in, &point.x);
    if (error_ck == kErrNone) error_ck = ReadFloat(in, &point.y);
    if (error_ck == kErrNone) error_ck = AddPoint(point.command, point.x, point.y);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

SvgElementQuad::SvgElementQuad(int8_t type) : SvgElement(type), values_{0, 0, 0, 0} {}

void SvgElementQuad::SetValues(float a, float b, float c, float d) {
  values_[0] = a;
  values_[1] = b;
  values_[2] = c;
  values_[3] = d;
}

ErrorType SvgElementQuad::SerializePayload(io::OStreamInterface* out) { return WriteFloats(out, values_, 4); }
ErrorType SvgElementQuad::DeserializePayload(io::IStreamInterface* in) { return ReadFloats(in, values_, 4); }

void SvgElementQuad::TranslateFirstPoint(const math::Vector2D<float>& offset) {
  values_[0] += offset.x;
  values_[1] += offset.y;
}

void SvgElementQuad::ScaleFirstPoint(const math::Vector2D<float>& factor) {
  values_[0] *= factor.x;
  values_[1] *= factor.y;
}

// A rectangle (10, 20, 30, 40) moved by (5, 5) becomes (15, 25, 30, 40).
void SvgElementRect::Translate(const math::Vector2D<float>& offset) { TranslateFirstPoint(offset); }
void SvgElementRect::Scale(const math::Vector2D<float>& factor) { ScaleFirstPoint(factor); }

math::Aabb3D<float> SvgElementRect::GetBoundingBox() const {
  return Box(values_[0], values_[1], values_[0] + values_[2], values_[1] + values_[3]);
}

void SvgElementEllipse::Translate(const math::Vector2D<float>& offset) { TranslateFirstPoint(offset); }
void SvgElementEllipse::Scale(const math::Vector2D<float>& factor) { ScaleFirstPoint(factor); }

// The last two values are radii, so they reach out to both sides: centre (10, 10) with radii 4 and
// 3 gives (6, 7) to (14, 13).
math::Aabb3D<float> SvgElementEllipse::GetBoundingBox() const {
  return Box(values_[0] - values_[2], values_[1] - values_[3], values_[0] + values_[2], values_[1] + values_[3]);
}

// The last two values are a second point here, not a size, so they must move too or the line would
// change its length and direction.
void SvgElementLine::Translate(const math::Vector2D<float>& offset) {
  TranslateFirstPoint(offset);
  values_[2] += offset.x;
  values_[3] += offset.y;
}

void SvgElementLine::Scale(const math::Vector2D<float>& factor) {
  ScaleFirstPoint(factor);
  values_[2] *= factor.x;
  values_[3] *= factor.y;
}

math::Aabb3D<float> SvgElementLine::GetBoundingBox() const {
  return Box(values_[0], values_[1], values_[2], values_[3]);
}

void SvgElementText::Translate(const math::Vector2D<float>& offset) {
  // The transform starts as the identity, so a new text moved by (5, 3) holds 5 and 3 in these
  // entries. Scaling multiplies the same two entries and leaves the size of the glyphs as it is.
  GetTransform()[6] += offset.x;
  GetTransform()[7] += offset.y;
}

void SvgElementText::Scale(const math::Vector2D<float>& factor) {
  GetTransform()[6] *= factor.x;
  GetTransform()[7] *= factor.y;
}

ErrorType SvgElementText::SerializePayload(io::OStreamInterface* out) {
  io::VornStringCoder strings(out);
  return strings.Encode(text_);
}

ErrorType SvgElementText::DeserializePayload(io::IStreamInterface* in) {
  io::VornStringCoder strings(in);
  return strings.Decode(&text_);
}

// ------------------------------------------------------------------ header

ErrorType SvgFileHeader::Serialize(io::OStreamInterface* out) {
  // The stored order differs from the order of the fields in the struct, so the header is coded
  // field by field. It takes 10 bytes whatever its values, which lets Svg::Serialize write it a
  // second time in place.
  ErrorType error_ck = WriteByte(out, complete);
  if (error_ck == kErrNone) error_ck = WriteByte(out, reserved);
  if (error_ck == kErrNone) error_ck = WriteFloat(out, width);
  if (error_ck == kErrNone) error_ck = WriteFloat(out, height);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType SvgFileHeader::Deserialize(io::IStreamInterface* in) {
  ErrorType error_ck = in->ReadByte(&complete);
  if (error_ck == kErrNone) error_ck = in->ReadByte(&reserved);
  if (error_ck == kErrNone) error_ck = ReadFloat(in, &width);
  if (error_ck == kErrNone) error_ck = ReadFloat(in, &height);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// ----------------------------------------------------------------- graphic

Svg::Svg() : root_(nullptr), decoded_(nullptr), decode_error_(kErrNone) {}

Svg::~Svg() { Clear(); }

void Svg::Clear() {
  if (root_ == nullptr) return;
  // Unlinks node by node through the parent links (no allocation, no
  // recursion), freeing each element with its node.
  SvgNode* node = root_;
  while (node != nullptr) {
    SvgNode* child = nullptr;
    // Taking the child out of the list before going down is what makes the walk advance: on the
    // way back up, the parent's next child is in front. With children A and B the order of
    // deletion is A, B, root.
    if (node->children != nullptr && node->children->PopFront(&child)) {
      node = child;
      continue;
    }
    // The root ends the walk whatever its parent link holds.
    SvgNode* parent = node == root_ ? nullptr : node->parent;
    // The node does not free its element, so both are deleted; the element may be null, which
    // delete accepts.
    delete node->value;
    delete node;
    node = parent;
  }
  root_ = nullptr;
}

// Gives each kind number its class. The static_cast in FindTextBox relies on kind 6 belonging to
// SvgElementRectForText, so a plain SvgElement must not be built with that kind.
SvgElement* Svg::CreateElement(int32_t type) {
  switch (type) {
    case kSvgElementGroup:
    case kSvgElementOther:
      return new SvgElement(static_cast<int8_t>(type));
    case kSvgElementPath:
      return new SvgElementPath();
    case kSvgElementRect:
      return new SvgElementRect();
    case kSvgElementEllipse:
      return new SvgElementEllipse();
    case kSvgElementLine:
      return new SvgElementLine();
    case kSvgElementText:
      return new SvgElementText();
    case kSvgElementRectForText:
      return new SvgElementRectForText();
    default:
      return nullptr;
  }
}

ErrorType Svg::SetRoot(SvgElement* element) {
  ErrorType error_ck = kErrNone;
  if (root_ != nullptr) {
    // The caller gave up the element with the call, so refusing it means freeing it; the existing
    // tree is untouched.
    delete element;
    error_ck = kErrAlreadyExists;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  root_ = new SvgNode(element);
  if (root_ == nullptr) {
    delete element;
    error_ck = kErrNoMemory;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

SvgNode* Svg::AddChild(SvgNode* parent, SvgElement* element) {
  SvgNode* node = new SvgNode(element);
  // The order matters: without a node the parent is not touched. The parent itself is not checked
  // and must be a node of this graphic.
  if (node == nullptr || parent->AddChild(node) != kErrNone) {
    delete node;
    delete element;
    QELD_ERROR_LINE(kErrNoMemory);
    return nullptr;
  }
  return node;
}

ErrorType Svg::Serialize(io::OStreamInterface* out) {
  // The start is remembered because the graphic need not begin at offset 0 of the stream. The
  // stream must support Tell and Seek.
  uint32_t start = 0;
  ErrorType error_ck = out->Tell(&start);
  if (error_ck == kErrNone) error_ck = header_.Serialize(out);
  if (error_ck == kErrNone) {
    io::CollectionCoder coder(out);
    error_ck = coder.Encode(root_, static_cast<io::SpecializedCoderInterface<SvgElement*>*>(this));
  }
  if (error_ck == kErrNone) {
    // Set only once the whole tree is written, so a write that fails on the way never reaches the
    // step that marks the header.
    header_.complete = 1;
    error_ck = out->Seek(start);
  }
  if (error_ck == kErrNone) error_ck = header_.Serialize(out);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Svg::Deserialize(io::IStreamInterface* in) {
  Clear();
  ErrorType error_ck = header_.Deserialize(in);
  if (error_ck == kErrNone) {
    io::CollectionCoder coder(in);
    // Reset for each read: a cause left over from an earlier one would otherwise replace this
    // read's error below.
    decoded_ = nullptr;
    decode_error_ = kErrNone;
    error_ck = coder.Decode(&root_, static_cast<io::SpecializedCoderInterface<SvgElement*>*>(this));
    if (error_ck != kErrNone && decoded_ != nullptr) {
      // The coder stopped after reading an element it did not place: the
      // element is in no node, so it is freed here.
      bool placed = false;
      // Looks for the element in the partial tree. If it is there, Clear below frees it and
      // deleting it here would free it twice; if the root is still null nothing is found and it is
      // freed here.
      libcollection::TreeIterator<SvgElement*> walk(libcollection::TreeIterator<SvgElement*>::kDepthFirst);
      if (walk.Begin(root_) == kErrNone) {
        for (SvgNode* node = walk.Next(); node != nullptr && !placed; node = walk.Next()) {
          placed = node->value == decoded_;
        }
      }
      if (!placed) delete decoded_;
    }
    // The coder knows only that no element came back, so the element's own error, when there is
    // one, is the more exact answer.
    if (error_ck != kErrNone && decode_error_ != kErrNone) error_ck = decode_error_;
    decoded_ = nullptr;
  }
  if (error_ck != kErrNone) {
    Clear();
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Svg::EncodeObject(io::OStreamInterface* out, SvgElement* element) {
  ErrorType error_ck = kErrNone;
  if (element == nullptr) {
    error_ck = kErrArgument;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Kinds 0 to 7 pass through the cast unchanged. A negative kind would become a large byte, such
  // as 255 for -1, which Decode refuses.
  error_ck = out->WriteByte(static_cast<uint8_t>(element->GetType()));
  if (error_ck == kErrNone) error_ck = element->Serialize(out);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

SvgElement* Svg::Decode(io::IStreamInterface* in) {
  // Cleared before anything can fail, so that after a failed call it does not still name an
  // element from an earlier call that the tree may own.
  decoded_ = nullptr;
  uint8_t kind = 0;
  ErrorType error_ck = in->ReadByte(&kind);
  if (error_ck != kErrNone) {
    // Only the first cause is kept; later failures in the same read are often just its
    // consequences.
    if (decode_error_ == kErrNone) decode_error_ = error_ck;
    QELD_ERROR_LINE(error_ck);
    return nullptr;
  }
  // An unknown kind leaves decode_error_ alone, so the error that Deserialize reports is then the
  // coder's.
  if (kind > kSvgElementOther) {
    QELD_ERROR_LINE(Unknown element type);
    return nullptr;
  }
  SvgElement* element = CreateElement(kind);
  if (element == nullptr) {
    if (decode_error_ == kErrNone) decode_error_ = kErrNoMemory;
    QELD_ERROR_LINE(kErrNoMemory);
    return nullptr;
  }
  error_ck = element->Deserialize(in);
  if (error_ck != kErrNone) {
    if (decode_error_ == kErrNone) decode_error_ = error_ck;
    QELD_ERROR_LINE(error_ck);
    // A half-read element is freed here and never reaches decoded_, so Deserialize has nothing
    // left to release for it.
    delete element;
    return nullptr;
  }
  decoded_ = element;
  return element;
}

// Groups ignore the call and each node is visited once, so a nested element moves by the offset
// once, not once per level.
void Svg::Translate(const math::Vector2D<float>& offset) {
  libcollection::TreeIterator<SvgElement*> walk(libcollection::TreeIterator<SvgElement*>::kDepthFirst);
  if (walk.Begin(root_) != kErrNone) return;
  for (SvgNode* node = walk.Next(); node != nullptr; node = walk.Next()) {
    if (node->value != nullptr) node->value->Translate(offset);
  }
}

void Svg::Scale(const math::Vector2D<float>& factor) {
  libcollection::TreeIterator<SvgElement*> walk(libcollection::TreeIterator<SvgElement*>::kDepthFirst);
  if (walk.Begin(root_) != kErrNone) return;
  for (SvgNode* node = walk.Next(); node != nullptr; node = walk.Next()) {
    if (node->value != nullptr) node->value->Scale(factor);
  }
}

math::Aabb3D<float> Svg::GetBoundingBox() const {
  // Any coordinate of smaller magnitude replaces these bounds. An empty graphic returns the start
  // box, whose min lies above its max in x and y; callers can recognise it by that.
  constexpr float kFar = 2147483648.0f;
  math::Aabb3D<float> box(math::Vector3D<float>(kFar, kFar, 0), math::Vector3D<float>(-kFar, -kFar, 0));
  libcollection::TreeIterator<SvgElement*> walk(libcollection::TreeIterator<SvgElement*>::kDepthFirst);
  if (walk.Begin(root_) != kErrNone) return box;
  for (SvgNode* node = walk.Next(); node != nullptr; node = walk.Next()) {
    if (node->value != nullptr) Take(&box, node->value->GetBoundingBox());
  }
  return box;
}

SvgElementRectForText* Svg::FindTextBox(const char* name) const {
  libcollection::TreeIterator<SvgElement*> walk(libcollection::TreeIterator<SvgElement*>::kDepthFirst);
  if (walk.Begin(root_) != kErrNone) return nullptr;
  const libutils::VornString<> wanted(name);
  for (SvgNode* node = walk.Next(); node != nullptr; node = walk.Next()) {
    SvgElement* element = node->value;
    // The first element with this id decides: a text box with the same id further on is not looked
    // for when the first match is of another kind.
    if (element == nullptr || element->GetId().Compare(wanted) != 0) continue;
    if (element->GetType() == kSvgElementRectForText) return static_cast<SvgElementRectForText*>(element);
    QELD_ERROR_LINE(Invalid TEXTBOX element);
    return nullptr;
  }
  return nullptr;
}

}  // namespace geometry
}  // namespace libqeld
