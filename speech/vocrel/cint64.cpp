/*
 * Does signed 64-bit arithmetic by packing the two words into one unsigned value, where wraparound
 * is defined, and splitting the result again. Shift and division work on magnitudes and put the
 * sign back last. Results are stored only after the operands have been read, so an output may be
 * the same object as an input, as CInt64_NegateSelf requires.
 */
#include "speech/vocrel/cint64.h"

namespace vocrel {
namespace {

uint64_t Bits(const CInt64& a) { return (static_cast<uint64_t>(a.high) << 32) | a.low; }
CInt64 FromBits(uint64_t v) { return CInt64{static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)}; }
// Magnitude of a value (2^63 for the most negative one).
uint64_t Magnitude(const CInt64& a) { return CInt64_IsNegative(a) ? ~Bits(a) + 1 : Bits(a); }

}  // namespace

CInt64 CInt64_From(int64_t value) { return FromBits(static_cast<uint64_t>(value)); }
int64_t CInt64_Value(const CInt64& a) { return static_cast<int64_t>(Bits(a)); }

void CInt64_Add32(uint32_t a, uint32_t b, CInt64* out) {
  *out = FromBits(static_cast<uint64_t>(a) + b);
}
void CInt64_Add(const CInt64& a, const CInt64& b, CInt64* out) { *out = FromBits(Bits(a) + Bits(b)); }
void CInt64_Sub(const CInt64& a, const CInt64& b, CInt64* out) { *out = FromBits(Bits(a) - Bits(b)); }
void CInt64_Negate(const CInt64& a, CInt64* out) { *out = FromBits(~Bits(a) + 1); }
void CInt64_NegateSelf(CInt64* a) { CInt64_Negate(*a, a); }
void CInt64_Copy(const CInt64& a, CInt64* out) { *out = a; }
bool CInt64_IsZero(const CInt64& a) { return a.low == 0 && a.high == 0; }
bool CInt64_IsNegative(const CInt64& a) { return (a.high & 0x80000000u) != 0; }

void CInt64_Mul32(int32_t a, int32_t b, CInt64* out) {
  *out = CInt64_From(static_cast<int64_t>(a) * static_cast<int64_t>(b));
}

void CInt64_ShiftLeft(const CInt64& a, int32_t bits, CInt64* out) {
  // The mask keeps the count below 64, since a shift by the full width is undefined.
  const uint32_t n = static_cast<uint32_t>(bits) & 63;
  const bool negative = CInt64_IsNegative(a);
  // -3 shifted by 2 goes through 3 and 12 to -12.
  const uint64_t shifted = Magnitude(a) << n;
  *out = FromBits(negative ? ~shifted + 1 : shifted);
}

void CInt64_Div(const CInt64& a, const CInt64& b, CInt64* quotient, CInt64* remainder) {
  // Unsigned magnitudes also cover the most negative value divided by -1, where signed division
  // would overflow.
  const uint64_t d = Magnitude(b);
  if (d == 0) {
    *quotient = CInt64{0, 0};
    *remainder = CInt64{0, 0};
    return;
  }
  const uint64_t n = Magnitude(a);
  uint64_t q = n / d, r = n % d;
  // -7 by 2 is worked as 7 by 2, giving 3 and 1, which become -3 and -1.
  if (CInt64_IsNegative(a) != CInt64_IsNegative(b)) {
    q = ~q + 1;
    r = ~r + 1;
  }
  *quotient = FromBits(q);
  *remainder = FromBits(r);
}

}  // namespace vocrel
