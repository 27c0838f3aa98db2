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
#include "libqeld/io/mb_coder.h"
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

// Two Huffman symbols in a row (a record's flags and address flags, a name's
// flags and language) through one look-up of the next kBits bits. Built once
// from the two codebooks' table views (see ReadSymbol), it resolves a pair
// whose codes take at most kBits bits together and whose first symbol
// `pairable` admits, exactly as the two reads would; any other pair, or
// fewer bits held than the pair's codes take, it leaves to them.
template <class FirstSymbol, class SecondSymbol>
class SymbolPairs {
 public:
  static constexpr uint32_t kBits = 8;

  template <class FirstView, class SecondView, class Pairable>
  void Build(const FirstView& first, const SecondView& second, Pairable pairable) {
    for (uint32_t i = 0; i < (1u << kBits); ++i) {
      Entry& entry = entries_[i];
      entry = Entry();
      const uint64_t bits = static_cast<uint64_t>(i) << (64 - kBits);
      FirstSymbol a = 0;
      SecondSymbol b = 0;
      uint32_t a_length = 0;
      uint32_t b_length = 0;
      if (!first.Decode(bits, kBits, &a, &a_length) || !pairable(a)) continue;
      if (!second.Decode(bits << a_length, kBits - a_length, &b, &b_length)) continue;
      entry.first = a;
      entry.second = b;
      entry.length = static_cast<uint8_t>(a_length + b_length);
    }
  }

  QELD_ALWAYS_INLINE bool Read(BitIStreamInterface::BitWindow* window, FirstSymbol* a, SecondSymbol* b) const {
    const Entry& entry = entries_[window->Bits() >> (64 - kBits)];
    // One test for both refusals: a length of 0 wraps to the largest.
    if (entry.length - 1u >= window->Count()) return false;
    *a = entry.first;
    *b = entry.second;
    window->DropShort(entry.length);
    return true;
  }

 private:
  struct Entry {
    FirstSymbol first = 0;
    SecondSymbol second = 0;
    uint8_t length = 0;  // 0: not resolved here
  };
  Entry entries_[1u << kBits];
};

// A multi-byte value (at most 5 bytes; sign-extended for `is_signed`), as
// MbCoder's 32-bit decodes read it.
QELD_ALWAYS_INLINE bool ReadMb(bool is_signed, BitIStreamInterface::BitWindow* window, uint32_t* out) {
  window->Refill();
  uint32_t used = 0;
  if (!MbCoder::DecodeBits(is_signed, 5, window->Bits(), window->Count(), out, &used)) return false;
  window->Drop(used);
  return true;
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

// The first three groups of an unsigned MultiBitGroup, taken once for a run
// of reads (a record's counts and word ids): the bits of a value that ends
// in its first, second or third group (with their continuation bits), where
// the continuation bits are, and where each group's bits go in the value. A
// layout that cannot end a value there within 64 bits, in groups of at most
// 32 bits (the third starting below bit 32 of the value), asks for more bits
// than a window holds there.
struct UnsignedGroups {
  UnsignedGroups() = default;
  explicit UnsignedGroups(const MultiBitGroup& group) {
    const uint32_t groups = group.GetGroupCount();
    if (groups == 0 || group.GetWidths()[0] > 32) return;
    const uint8_t* widths = group.GetWidths();
    const uint32_t mask = group.GetContinuationMask();
    const uint32_t low = widths[0];
    const uint32_t c0 = mask & 1u;
    first_bits = low + c0;
    first_shift = 63 - low;
    first_continuation = c0 != 0 ? uint64_t{1} << (63 - low) : 0;
    if (c0 == 0 || groups < 2 || widths[1] > 32) return;
    const uint32_t mid = widths[1];
    const uint32_t c1 = (mask >> 1) & 1u;
    if (low + 1 + mid + c1 > 64) return;
    second_bits = low + 1 + mid + c1;
    low_width = low;
    second_lead = low + 1;
    second_shift = 63 - mid;
    second_continuation = c1 != 0 && groups > 2 ? uint64_t{1} << (62 - low - mid) : 0;
    if (second_continuation == 0 || widths[2] > 32 || low + mid >= 32) return;
    const uint32_t high = widths[2];
    const uint32_t c2 = (mask >> 2) & 1u;
    if (low + mid + high + 2 + c2 > 64) return;
    third_bits = low + mid + high + 2 + c2;
    third_lead = low + mid + 2;
    third_shift = 63 - high;
    third_at = low + mid;
    third_continuation = c2 != 0 && groups > 3 ? uint64_t{1} << (61 - low - mid - high) : 0;
  }
  uint32_t first_bits = 65;
  uint32_t first_shift = 63;
  uint64_t first_continuation = 0;
  uint32_t second_bits = 65;
  uint32_t low_width = 0;
  uint32_t second_lead = 0;
  uint32_t second_shift = 63;
  uint64_t second_continuation = 0;
  uint32_t third_bits = 65;
  uint32_t third_lead = 0;
  uint32_t third_shift = 63;
  uint32_t third_at = 0;
  uint64_t third_continuation = 0;
};

// An unsigned multi-bit value with its first three groups taken beforehand:
// one that ends in any of them is taken from the bits held, any other as
// above. Values of two and three
// groups come mixed (word ids), so which of them ends the value is chosen
// without a branch.
QELD_ALWAYS_INLINE bool ReadGroups(const MultiBitGroup& group, const UnsignedGroups& first,
                                   BitIStreamInterface::BitWindow* window, uint32_t* out) {
  window->Refill();
  const uint64_t bits = window->Bits();
  const uint32_t count = window->Count();
  if ((bits & first.first_continuation) == 0) {
    if (first.first_bits <= count) {
      *out = static_cast<uint32_t>((bits >> 1) >> first.first_shift);
      window->DropShort(first.first_bits);
      return true;
    }
  } else {
    // All ones when the value goes on to its third group (masks, not
    // branches, take it or leave it).
    const uint64_t third = 0 - static_cast<uint64_t>((bits & first.second_continuation) != 0);
    const uint32_t used = first.second_bits + ((first.third_bits - first.second_bits) & static_cast<uint32_t>(third));
    if (used <= count && (bits & first.third_continuation & third) == 0) {
      const uint64_t low = (bits >> 1) >> first.first_shift;
      const uint64_t mid = ((bits << first.second_lead) >> 1) >> first.second_shift;
      const uint64_t high = ((bits << first.third_lead) >> 1) >> first.third_shift;
      *out = static_cast<uint32_t>(low | (mid << first.low_width) | ((high << first.third_at) & third));
      window->Drop(used);
      return true;
    }
  }
  return ReadGroups(group, window, out);
}

// The first group of a MultiBitGroup as the signed reads below use it,
// taken once for a run of reads: the bits of a value that ends in that
// group (sign, group, continuation bit) and the mask of its continuation
// bit; and the same for two values in a row that both end there (a point's
// x and y steps). A group that cannot end a value alone in 64 bits (none, or
// wider than 32), or two values in 64 bits, asks for more bits than a window
// holds.
struct FirstGroup {
  FirstGroup() = default;
  explicit FirstGroup(const MultiBitGroup& group) {
    if (group.GetGroupCount() == 0 || group.GetWidths()[0] > 32) return;
    const uint32_t width = group.GetWidths()[0];
    const uint32_t c = group.GetContinuationMask() & 1u;
    bits = 1 + width + c;
    magnitude_shift = 63 - width;
    continuation = c != 0 ? uint64_t{1} << (62 - width) : 0;
    if (2 * bits <= 64) {
      pair_bits = 2 * bits;
      pair_continuation = continuation | (continuation >> bits);
    }
  }
  uint32_t bits = 65;
  uint32_t magnitude_shift = 63;
  uint64_t continuation = 0;
  uint32_t pair_bits = 65;
  uint64_t pair_continuation = 0;
};

// The magnitude of a value that ends in its first group, from `bits` (the
// `count` bits held, the value's lead bit, a sign or a scale, at the top):
// false when they do not hold it or it goes on past that group.
QELD_ALWAYS_INLINE bool EndsInFirstGroup(const FirstGroup& first, uint64_t bits, uint32_t count,
                                         uint32_t* magnitude) {
  if (first.bits > count || (bits & first.continuation) != 0) return false;
  *magnitude = static_cast<uint32_t>(((bits << 1) >> 1) >> first.magnitude_shift);
  return true;
}

// A signed multi-bit value (sign bit, then the magnitude's groups), with the
// group's first group taken beforehand. A value that ends in its first
// group, the common case, is taken from the bits held when they hold it,
// else after a refill.
QELD_ALWAYS_INLINE bool ReadSignedGroups(const MultiBitGroup& group, const FirstGroup& first,
                                         BitIStreamInterface::BitWindow* window, int32_t* out) {
  if (first.bits > window->Count()) window->Refill();
  const uint64_t bits = window->Bits();
  uint32_t magnitude = 0;
  if (EndsInFirstGroup(first, bits, window->Count(), &magnitude)) {
    *out = FromSignAndMagnitude(static_cast<uint8_t>(bits >> 63), magnitude);
    window->DropShort(first.bits);
    return true;
  }
  window->Refill();
  uint32_t used = 0;
  if (!DecodeGroupBits(group, window->Bits(), window->Count(), 1, &magnitude, &used)) return false;
  *out = FromSignAndMagnitude(static_cast<uint8_t>(window->Bits() >> 63), magnitude);
  window->Drop(used);
  return true;
}

// The second group of a MultiBitGroup, taken once like the first, for a
// value that goes on past its first group (large steps do): the bits of a
// value that ends in the second group (sign, first group, continuation bit,
// second group and its continuation bit), where the second group starts, and
// the mask of its continuation bit (0 when the group is the last: a value
// ends there whatever that bit holds). A layout whose first group always
// ends the value, with a second group of no bits or wider than 32, or with
// more than 64 bits to the end of the second group asks for more bits than a
// window holds.
struct SecondGroup {
  SecondGroup() = default;
  explicit SecondGroup(const MultiBitGroup& group) {
    if (group.GetGroupCount() < 2) return;
    const uint8_t* widths = group.GetWidths();
    const uint32_t mask = group.GetContinuationMask();
    const uint32_t low = widths[0];
    const uint32_t high = widths[1];
    const uint32_t c = (mask >> 1) & 1u;
    if ((mask & 1u) == 0 || low > 32 || high == 0 || high > 32 || 3 + low + high + c > 64) return;
    bits = 2 + low + high + c;
    low_width = low;
    lead = 2 + low;
    high_shift = 64 - high;
    continuation = c != 0 && group.GetGroupCount() > 2 ? uint64_t{1} << (61 - low - high) : 0;
  }
  uint32_t bits = 65;
  uint32_t low_width = 0;
  uint32_t lead = 0;
  uint32_t high_shift = 63;
  uint64_t continuation = 0;
};

// The magnitude of a value that goes on past its first group and ends in
// its second, from the bits held as above: the second group's bits above the
// first's (like the plain decode, none of them past bit 31 of the value).
// False when the bits do not hold it or it does not end there.
QELD_ALWAYS_INLINE bool EndsInSecondGroup(const FirstGroup& first, const SecondGroup& second, uint64_t bits,
                                          uint32_t count, uint32_t* magnitude) {
  if (second.bits > count || (bits & first.continuation) == 0 || (bits & second.continuation) != 0) return false;
  const uint64_t low = ((bits << 1) >> 1) >> first.magnitude_shift;
  const uint64_t high = (bits << second.lead) >> second.high_shift;
  *magnitude = static_cast<uint32_t>(low | (high << second.low_width));
  return true;
}

// A signed multi-bit value with its first two groups taken beforehand: as
// above, and a value that ends in its second group is also taken from the
// bits held (after a refill when they do not hold it).
QELD_ALWAYS_INLINE bool ReadSignedGroups(const MultiBitGroup& group, const FirstGroup& first,
                                         const SecondGroup& second, BitIStreamInterface::BitWindow* window,
                                         int32_t* out) {
  if (first.bits > window->Count()) window->Refill();
  uint64_t bits = window->Bits();
  uint32_t magnitude = 0;
  if (EndsInFirstGroup(first, bits, window->Count(), &magnitude)) {
    *out = FromSignAndMagnitude(static_cast<uint8_t>(bits >> 63), magnitude);
    window->DropShort(first.bits);
    return true;
  }
  if (second.bits > window->Count()) {
    window->Refill();
    bits = window->Bits();
  }
  if (EndsInSecondGroup(first, second, bits, window->Count(), &magnitude)) {
    *out = FromSignAndMagnitude(static_cast<uint8_t>(bits >> 63), magnitude);
    window->Drop(second.bits);
    return true;
  }
  return ReadSignedGroups(group, first, window, out);
}

// Two signed multi-bit values in a row, as two reads above give them: when
// both end in their first group, the common case, they are taken from the
// bits held at once (after a refill when they do not hold both).
QELD_ALWAYS_INLINE bool ReadSignedGroupPair(const MultiBitGroup& group, const FirstGroup& first,
                                            const SecondGroup& second, BitIStreamInterface::BitWindow* window,
                                            int32_t* a, int32_t* b) {
  if (first.pair_bits > window->Count()) window->Refill();
  const uint64_t bits = window->Bits();
  if (first.pair_bits <= window->Count() && (bits & first.pair_continuation) == 0) {
    const uint64_t next = bits << (first.bits & 63u);
    *a = FromSignAndMagnitude(static_cast<uint8_t>(bits >> 63),
                              static_cast<uint32_t>(((bits << 1) >> 1) >> first.magnitude_shift));
    *b = FromSignAndMagnitude(static_cast<uint8_t>(next >> 63),
                              static_cast<uint32_t>(((next << 1) >> 1) >> first.magnitude_shift));
    window->Drop(first.pair_bits);
    return true;
  }
  return ReadSignedGroups(group, first, second, window, a) && ReadSignedGroups(group, first, second, window, b);
}

// A signed multi-bit value, for a single read.
QELD_ALWAYS_INLINE bool ReadSignedGroups(const MultiBitGroup& group, BitIStreamInterface::BitWindow* window,
                                         int32_t* out) {
  return ReadSignedGroups(group, FirstGroup(group), window, out);
}

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_BIT_WINDOW_READS_H_
