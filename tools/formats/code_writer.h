// CodeWriter: the encoding side of the engine's coders, written
// from the stored layouts (not through the engine's coders), so every reader
// is tested against bytes it did not produce:
//   standard       - fixed-width little-endian integers and floats;
//   multi-byte     - 7 bits per byte, most significant group first, 0x80 on
//                    every byte but the last; signed values in two's
//                    complement with the first group sign-extended;
//   bit fields     - `width` bits most significant first, or sign and
//                    magnitude (sign bit, then width - 1 bits);
//   multi-bit      - the value's low bits group by group, each group but the
//                    last followed by a continuation bit; group descriptors
//                    as a multi-byte count and one byte per width;
//   strings        - 4-byte count (length + 1), the text and its NUL.
// Writes go to a BitOStream at its current bit position. The first failure
// (a value that does not fit, a refused write) is kept and every later call
// does nothing; Status() reports it.
//
//   BitOStream out;
//   CodeWriter(&out).MbUnsigned(300).U32(258).String("name");
//
// Class: one thread at a time.
#ifndef TOOLS_FORMATS_CODE_WRITER_H_
#define TOOLS_FORMATS_CODE_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "libqeld/base/error_type.h"
#include "tools/formats/bit_ostream.h"

namespace formats {

// Group widths of bit-grouped integers, first (least significant) group first.
typedef std::vector<uint8_t> MultiBitLayout;

class CodeWriter {
 public:
  explicit CodeWriter(BitOStream* out) : out_(out) {}

  CodeWriter& U8(uint8_t value) { return LittleEndian(value, 1); }
  CodeWriter& U16(uint16_t value) { return LittleEndian(value, 2); }
  CodeWriter& U32(uint32_t value) { return LittleEndian(value, 4); }
  CodeWriter& I32(int32_t value) { return LittleEndian(static_cast<uint32_t>(value), 4); }
  CodeWriter& U64(uint64_t value) { return LittleEndian(value, 8); }
  CodeWriter& F32(float value);
  CodeWriter& Raw(const std::vector<uint8_t>& bytes);

  CodeWriter& MbUnsigned(uint32_t value);
  CodeWriter& MbSigned(int32_t value);

  // kErrOverflow when the value needs more than `width` bits (or, signed,
  // when the width has no room for sign and magnitude).
  CodeWriter& Bits(uint32_t value, uint32_t width);
  CodeWriter& SignMagnitude(int32_t value, uint32_t width);

  // kErrOverflow when the value does not fit the groups.
  CodeWriter& MultiBit(const MultiBitLayout& layout, uint32_t value);
  CodeWriter& MultiBitSigned(const MultiBitLayout& layout, int32_t value);
  CodeWriter& GroupDescriptor(const MultiBitLayout& layout);

  CodeWriter& String(const std::string& text);

  // Pads to the next whole byte with zero bits.
  CodeWriter& Align();

  libqeld::ErrorType Status() const { return status_; }

 private:
  CodeWriter& LittleEndian(uint64_t value, uint32_t byte_count);
  CodeWriter& Fail(libqeld::ErrorType error);
  void Check(libqeld::ErrorType error) {
    if (status_ == libqeld::kErrNone) status_ = error;
  }

  BitOStream* out_;
  libqeld::ErrorType status_ = libqeld::kErrNone;
};

// A tree of elements in the collection layout: elements are added in
// depth-first pre-order with their depth (0 for the root); Write stores the
// count, then each element's bytes followed by its signed 32-bit depth step
// (0 for the first element and for a sibling of the previous one, +1 for a
// first child, the negative depth difference after a deeper subtree).
class CollectionWriter {
 public:
  void Add(int32_t depth, const std::vector<uint8_t>& element) { elements_.push_back({depth, element}); }
  // kErrArgument when the depths are not a pre-order walk (a first element
  // not at depth 0, a later one at depth 0, or a jump of more than one level
  // down).
  libqeld::ErrorType Write(BitOStream* out) const;

 private:
  struct Element {
    int32_t depth;
    std::vector<uint8_t> bytes;
  };
  std::vector<Element> elements_;
};

}  // namespace formats

#endif  // TOOLS_FORMATS_CODE_WRITER_H_
