// The library's printable-text scrambler: each printable byte (0x20-0x7e) is
// mapped to another printable byte through a 768-byte substitution table and
// a running 8-bit key byte; every other byte is copied unchanged, so text
// stays text. It hides strings from a casual look; it is not a cipher.
//
// The key byte starts from the text's length and moves on after each printable
// byte, mixed with a counter of the printable bytes seen so far. The running
// state travels packed in one 32-bit word (key byte in bits 0-7, counter in
// bits 8-31), so a scrambling can be continued over later pieces.
//
// Plain functions over caller buffers; no shared state.
#ifndef PLIMSAUTIL_TEXT_SCRAMBLER_H_
#define PLIMSAUTIL_TEXT_SCRAMBLER_H_

#include <cstddef>
#include <cstdint>

namespace plimsautil {

// The packed state a scrambling of a `length`-byte text starts from.
uint32_t ScrambleStartState(size_t length);

// Scrambles `length` bytes from `in` to `out` (which may be the same buffer),
// continuing from `state`; returns the state after the last byte.
uint32_t ScrambleContinue(const uint8_t* in, uint8_t* out, size_t length, uint32_t state);

// Scrambles and unscrambles a whole text; Unscramble(Scramble(x)) == x.
void Scramble(const uint8_t* in, uint8_t* out, size_t length);
void Unscramble(const uint8_t* in, uint8_t* out, size_t length);

}  // namespace plimsautil

#endif  // PLIMSAUTIL_TEXT_SCRAMBLER_H_
