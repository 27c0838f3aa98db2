/*
 * Replaces printable ASCII bytes with other printable ones under a key that changes along the
 * text. The substitution table is built at compile time, and Run serves both directions. Scramble
 * and Unscramble start from a state derived from the length alone, so each needs the whole text in
 * one call; ScrambleContinue instead takes and returns a packed state, which lets text go through
 * in pieces.
 */
#include "plimsautil/text_scrambler.h"

#include <array>

namespace plimsautil {
namespace {

constexpr uint32_t kFirstPrintable = 0x20;
constexpr uint32_t kLastPrintable = 0x7e;
constexpr uint32_t kPrintableCount = kLastPrintable - kFirstPrintable + 1;  // 95

constexpr bool IsPrintable(uint32_t c) { return c >= kFirstPrintable && c <= kLastPrintable; }

// Rows of the substitution table:
//   0 - forward substitution: printables permuted among themselves (multiply
//       by 37, coprime to 95, and shift), other bytes fixed;
//   1 - its inverse;
//   2 - key-byte mixer, a byte permutation (odd multiplier).
enum Row { kForward = 0, kInverse = 1, kKeyMix = 2 };
using Table = std::array<std::array<uint8_t, 256>, 3>;

constexpr Table MakeTable() {
  Table table{};
  for (uint32_t c = 0; c < 256; ++c) {
    table[kForward][c] = static_cast<uint8_t>(c);
    table[kInverse][c] = static_cast<uint8_t>(c);
    table[kKeyMix][c] = static_cast<uint8_t>((c * 167 + 89) & 0xff);
  }
  for (uint32_t p = 0; p < kPrintableCount; ++p) {
    // Position 43 goes to (43 * 37 + 11) % 95 = 82, so 0x4b becomes 0x72.
    const uint32_t mapped = (p * 37 + 11) % kPrintableCount;
    table[kForward][kFirstPrintable + p] = static_cast<uint8_t>(kFirstPrintable + mapped);
    table[kInverse][kFirstPrintable + mapped] = static_cast<uint8_t>(kFirstPrintable + p);
  }
  return table;
}

constexpr Table kTable = MakeTable();

// The key takes the low byte, the counter the 24 bits above it.
constexpr uint32_t Pack(uint32_t key, uint32_t counter) { return (counter << 8) | (key & 0xff); }

enum class Direction { kScramble, kUnscramble };

// Both directions walk the same key bytes: the key moves on with each
// printable plain byte, so unscrambling recovers the plain byte first.
uint32_t Run(const uint8_t* in, uint8_t* out, size_t length, uint32_t state, Direction direction) {
  uint32_t key = state & 0xff;
  uint32_t counter = state >> 8;
  for (size_t k = 0; k < length; ++k) {
    const uint32_t c = in[k];
    // Moves neither key nor counter. Printables map only to printables, so both directions skip
    // the same positions.
    if (!IsPrintable(c)) {
      out[k] = static_cast<uint8_t>(c);
      continue;
    }
    uint32_t plain;
    if (direction == Direction::kScramble) {
      plain = c;
      // With key 200, 'A' is position 33, shifts to 233 % 95 = 43 and comes out as 'r'.
      const uint32_t shifted = (c - kFirstPrintable + key) % kPrintableCount;
      out[k] = kTable[kForward][kFirstPrintable + shifted];
    } else {
      const uint32_t shifted = kTable[kInverse][c] - kFirstPrintable;
      // Adding 95 first keeps the unsigned subtraction from wrapping: 'r' under key 200 gives (43
      // + 95 - 10) % 95 = 33, 'A' again.
      plain = kFirstPrintable + (shifted + kPrintableCount - key % kPrintableCount) % kPrintableCount;
      out[k] = static_cast<uint8_t>(plain);
    }
    key = kTable[kKeyMix][(key + plain + counter) & 0xff];
    // Wraps at 24 bits, the room Pack leaves for it.
    counter = (counter + 1) & 0xffffff;
  }
  return Pack(key, counter);
}

}  // namespace

uint32_t ScrambleStartState(size_t length) {
  // Widened so that the shift by 32 stays defined where size_t has 32 bits.
  const uint64_t n = length;
  const uint32_t folded = static_cast<uint32_t>(n ^ (n >> 8) ^ (n >> 16) ^ (n >> 24) ^ (n >> 32));
  return Pack(kTable[kKeyMix][folded & 0xff], 0);
}

uint32_t ScrambleContinue(const uint8_t* in, uint8_t* out, size_t length, uint32_t state) {
  return Run(in, out, length, state, Direction::kScramble);
}

void Scramble(const uint8_t* in, uint8_t* out, size_t length) {
  Run(in, out, length, ScrambleStartState(length), Direction::kScramble);
}

void Unscramble(const uint8_t* in, uint8_t* out, size_t length) {
  Run(in, out, length, ScrambleStartState(length), Direction::kUnscramble);
}

}  // namespace plimsautil
