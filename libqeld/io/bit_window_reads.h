// Reads of single coded values from a BitWindow, for the decoders that read
// a whole record at once (see BitIStreamInterface): each answers false, with
// nothing consumed, when the window does not hold the whole value or the
// coder would not decode it from bits alone; the decoder then drops the
// window and reads the record the plain way, which decodes it or reports
// what is wrong.
//
// Header only; no state.
#ifndef LIBQELD_IO_BIT_WINDOW_READS_H_
#define LIBQELD_IO_BIT_WINDOW_READS_H_

#include <cstdint>

#include "libqeld/base/always_inline.h"
#include "libqeld/io/base_coder.h"
#include "libqeld/io/bit_istream_interface.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/io/multi_bit_group.h"

namespace libqeld {
namespace io {

// A Huffman symbol (any coder with DecodeBits).
template <class Coder, class Symbol>
QELD_ALWAYS_INLINE bool ReadSymbol(const Coder& coder, BitIStreamInterface::BitWindow* window, Symbol* out) {
  // The window is topped up only when the bits it holds do not finish the
  // code (a prefix code decodes the same from more bits); most codes are
  // far shorter than the bits held, and the refill's load then stays off
  // the chain of reads.
  uint32_t used = 0;
  if (!coder.DecodeBits(window->Bits(), window->Count(), out, &used)) {
    if (!window->Refill() || !coder.DecodeBits(window->Bits(), window->Count(), out, &used)) return false;
  }
  window->Drop(used);
  return true;
}

// A Huffman symbol through a view of the coder's decode table (see
// HuffmanCoder::TableView): what the view does not resolve, the coder reads
// as above.
template <class View, class Coder, class Symbol>
QELD_ALWAYS_INLINE bool ReadSymbol(const View& view, const Coder& coder, BitIStreamInterface::BitWindow* window,
                                   Symbol* out) {
  // A code the view resolves is at most 10 bits: DropShort.
  uint32_t used = 0;
  if (view.Decode(window->Bits(), window->Count(), out, &used)) {
    window->DropShort(used);
    return true;
  }
  // Too few bits held, most often: a prefix code decodes the same from more.
  if (window->Refill() && view.Decode(window->Bits(), window->Count(), out, &used)) {
    window->DropShort(used);
    return true;
  }
  return ReadSymbol(coder, window, out);
}

// An unsigned multi-bit value.
QELD_ALWAYS_INLINE bool ReadGroups(const MultiBitGroup& group, BitIStreamInterface::BitWindow* window,
                                   uint32_t* out) {
  window->Refill();
  uint32_t used = 0;
  if (!DecodeGroupBits(group, window->Bits(), window->Count(), 0, out, &used)) return false;
  window->Drop(used);
  return true;
}

// The first group of a MultiBitGroup as the signed reads below use it,
// taken once for a run of reads: the bits of a value that ends in that
// group (sign, group, continuation bit) and the mask of its continuation
// bit. A group that cannot end a value alone in 64 bits (none, or wider
// than 32) asks for more bits than a window holds.
struct FirstGroup {
  FirstGroup() = default;
  explicit FirstGroup(const MultiBitGroup& group) {
    if (group.GetGroupCount() == 0 || group.GetWidths()[0] > 32) return;
    const uint32_t width = group.GetWidths()[0];
    const uint32_t c = group.GetContinuationMask() & 1u;
    bits = 1 + width + c;
    magnitude_shift = 63 - width;
    continuation = c != 0 ? uint64_t{1} << (62 - width) : 0;
  }
  uint32_t bits = 65;
  uint32_t magnitude_shift = 63;
  uint64_t continuation = 0;
};

// A signed multi-bit value (sign bit, then the magnitude's groups), with the
// group's first group taken beforehand. A value that ends in its first
// group, the common case, is taken from the bits held when they hold it,
// else after a refill.
QELD_ALWAYS_INLINE bool ReadSignedGroups(const MultiBitGroup& group, const FirstGroup& first,
                                         BitIStreamInterface::BitWindow* window, int32_t* out) {
  if (first.bits > window->Count()) window->Refill();
  const uint64_t bits = window->Bits();
  if (first.bits <= window->Count() && (bits & first.continuation) == 0) {
    *out = FromSignAndMagnitude(static_cast<uint8_t>(bits >> 63),
                                static_cast<uint32_t>(((bits << 1) >> 1) >> first.magnitude_shift));
    window->DropShort(first.bits);
    return true;
  }
  window->Refill();
  uint32_t magnitude = 0;
  uint32_t used = 0;
  if (!DecodeGroupBits(group, window->Bits(), window->Count(), 1, &magnitude, &used)) return false;
  *out = FromSignAndMagnitude(static_cast<uint8_t>(window->Bits() >> 63), magnitude);
  window->Drop(used);
  return true;
}

// A signed multi-bit value, for a single read.
QELD_ALWAYS_INLINE bool ReadSignedGroups(const MultiBitGroup& group, BitIStreamInterface::BitWindow* window,
                                         int32_t* out) {
  return ReadSignedGroups(group, FirstGroup(group), window, out);
}

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_BIT_WINDOW_READS_H_
