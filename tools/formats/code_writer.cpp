/*
 * Encodes integers, floats, strings and bit-grouped values into a BitOStream through chained calls
 * that share one status. Check keeps the first error and the write loops test it before each step,
 * so whatever was written before a failure stays in the stream and Status() has to be read before
 * the bytes are used. CollectionWriter lays out a tree with the same coder.
 */
#include "tools/formats/code_writer.h"

#include <cstring>

namespace formats {

using libqeld::ErrorType;
using libqeld::kErrArgument;
using libqeld::kErrNone;
using libqeld::kErrOverflow;

CodeWriter& CodeWriter::Fail(ErrorType error) {
  Check(error);
  return *this;
}

CodeWriter& CodeWriter::LittleEndian(uint64_t value, uint32_t byte_count) {
  for (uint32_t i = 0; i < byte_count && status_ == kErrNone; ++i) {
    Check(out_->WriteByte(static_cast<uint8_t>(value >> (8 * i))));
  }
  return *this;
}

CodeWriter& CodeWriter::F32(float value) {
  uint32_t word = 0;
  // Copies the bit pattern; a numeric cast would convert the value instead.
  std::memcpy(&word, &value, sizeof(word));
  return U32(word);
}

CodeWriter& CodeWriter::Raw(const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size() && status_ == kErrNone; ++i) Check(out_->WriteByte(bytes[i]));
  return *this;
}

CodeWriter& CodeWriter::MbUnsigned(uint32_t value) {
  // Groups of 7 bits, least significant first, then written in reverse.
  uint8_t groups[5];
  uint32_t count = 0;
  // The loop body runs at least once, so 0 still produces one byte. 300 splits into groups 0x2C
  // and 0x02 and is written as 82 2C; 32 bits need at most 5 groups.
  do {
    groups[count++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  for (uint32_t i = count; i > 0 && status_ == kErrNone; --i) {
    const uint8_t more = i > 1 ? 0x80 : 0x00;
    Check(out_->WriteByte(static_cast<uint8_t>(groups[i - 1] | more)));
  }
  return *this;
}

CodeWriter& CodeWriter::MbSigned(int32_t value) {
  // Collect 7-bit groups of the two's complement until what is left is the
  // sign extension of the last group taken (its bit 6 equals the sign).
  int64_t v = value;
  uint8_t groups[6];
  uint32_t count = 0;
  for (;;) {
    const uint8_t group = static_cast<uint8_t>(static_cast<uint64_t>(v) & 0x7F);
    groups[count++] = group;
    v >>= 7;  // arithmetic: keeps the sign
    const bool sign_bit = (group & 0x40) != 0;
    // Stopping on v alone would lose the sign: 64 leaves v at 0 but has bit 6 set, so a further
    // zero group is taken and the bytes are 80 40. -64 fits in the single byte 40.
    if ((v == 0 && !sign_bit) || (v == -1 && sign_bit)) break;
  }
  for (uint32_t i = count; i > 0 && status_ == kErrNone; --i) {
    const uint8_t more = i > 1 ? 0x80 : 0x00;
    Check(out_->WriteByte(static_cast<uint8_t>(groups[i - 1] | more)));
  }
  return *this;
}

CodeWriter& CodeWriter::Bits(uint32_t value, uint32_t width) {
  if (status_ != kErrNone) return *this;
  // A value is refused, not truncated: 8 fails at width 3. Width 0 accepts only the value 0 and
  // writes nothing, which the area tree uses for a field that is 0 in every record.
  if (width > 32 || (width < 32 && (static_cast<uint64_t>(value) >> width) != 0)) return Fail(kErrOverflow);
  if (width == 0 && value != 0) return Fail(kErrOverflow);
  for (uint32_t i = width; i > 0 && status_ == kErrNone; --i) {
    Check(out_->WriteBit(static_cast<uint8_t>((value >> (i - 1)) & 1)));
  }
  return *this;
}

CodeWriter& CodeWriter::SignMagnitude(int32_t value, uint32_t width) {
  if (status_ != kErrNone) return *this;
  if (width < 2) return Fail(kErrOverflow);
  // Widening before the negation matters for INT32_MIN, whose magnitude does not fit in an
  // int32_t.
  const uint64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
  if ((magnitude >> (width - 1)) != 0) return Fail(kErrOverflow);
  Check(out_->WriteBit(value < 0 ? 1 : 0));
  return Bits(static_cast<uint32_t>(magnitude), width - 1);
}

CodeWriter& CodeWriter::MultiBit(const MultiBitLayout& layout, uint32_t value) {
  if (status_ != kErrNone) return *this;
  // Check the fit first, so nothing is written for a value that cannot be.
  uint32_t total = 0;
  for (uint8_t width : layout) total += width;
  if (total < 32 && (static_cast<uint64_t>(value) >> total) != 0) return Fail(kErrOverflow);
  // With layout {4, 8}, 100 is written as 0100, a continuation bit 1, then 00000110; 3 is written
  // as 0011 and a 0 bit, and the second group is left out.
  uint64_t rest = value;
  for (size_t i = 0; i < layout.size() && status_ == kErrNone; ++i) {
    const uint32_t width = layout[i];
    if (width > 32) return Fail(kErrOverflow);
    const uint64_t low = rest & ((uint64_t{1} << width) - 1);
    Bits(static_cast<uint32_t>(low), width);
    rest >>= width;
    if (i + 1 == layout.size()) break;
    Check(out_->WriteBit(rest != 0 ? 1 : 0));
    if (rest == 0) break;
  }
  return *this;
}

CodeWriter& CodeWriter::MultiBitSigned(const MultiBitLayout& layout, int32_t value) {
  if (status_ != kErrNone) return *this;
  Check(out_->WriteBit(value < 0 ? 1 : 0));
  const uint64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
  return MultiBit(layout, static_cast<uint32_t>(magnitude));
}

CodeWriter& CodeWriter::GroupDescriptor(const MultiBitLayout& layout) {
  MbUnsigned(static_cast<uint32_t>(layout.size()));
  for (uint8_t width : layout) U8(width);
  return *this;
}

CodeWriter& CodeWriter::String(const std::string& text) {
  // The count includes the NUL: "name" gives 05 00 00 00, four characters and 00.
  U32(static_cast<uint32_t>(text.size() + 1));
  for (char c : text) U8(static_cast<uint8_t>(c));
  return U8(0);
}

CodeWriter& CodeWriter::Align() {
  out_->AlignToByte();
  return *this;
}

ErrorType CollectionWriter::Write(BitOStream* out) const {
  CodeWriter writer(out);
  writer.U32(static_cast<uint32_t>(elements_.size()));
  for (size_t i = 0; i < elements_.size(); ++i) {
    const int32_t depth = elements_[i].depth;
    int32_t step = 0;
    if (i == 0) {
      if (depth != 0) return kErrArgument;
    } else {
      const int32_t previous = elements_[i - 1].depth;
      // Only the first element may be at depth 0. Depths 0, 1, 2, 1 give the steps 0, 1, 1, -1.
      // Elements are checked as they are reached, so earlier ones may already be in the stream
      // when this returns.
      if (depth <= 0 || depth > previous + 1) return kErrArgument;
      step = depth > previous ? 1 : depth - previous;  // 0 for a sibling
    }
    writer.Raw(elements_[i].bytes).I32(step);
  }
  return writer.Status();
}

}  // namespace formats
