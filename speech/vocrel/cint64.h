// Signed 64-bit integers as two 32-bit words (low, then high; two's
// complement), the wide arithmetic of speaker adaptation: sums of sample
// magnitudes and the regression solve. Every operation writes its result
// into a caller-given value; pure functions, any thread.
#ifndef SPEECH_VOCREL_CINT64_H_
#define SPEECH_VOCREL_CINT64_H_

#include <cstdint>

namespace vocrel {

struct CInt64 {
  uint32_t low;
  uint32_t high;
};

CInt64 CInt64_From(int64_t value);
int64_t CInt64_Value(const CInt64& a);

void CInt64_Add32(uint32_t a, uint32_t b, CInt64* out);
void CInt64_Add(const CInt64& a, const CInt64& b, CInt64* out);
void CInt64_Sub(const CInt64& a, const CInt64& b, CInt64* out);
void CInt64_Negate(const CInt64& a, CInt64* out);
void CInt64_NegateSelf(CInt64* a);
void CInt64_Copy(const CInt64& a, CInt64* out);
bool CInt64_IsZero(const CInt64& a);
bool CInt64_IsNegative(const CInt64& a);
void CInt64_Mul32(int32_t a, int32_t b, CInt64* out);
// Shift by 0..63; a negative value is shifted as its magnitude and negated back.
void CInt64_ShiftLeft(const CInt64& a, int32_t bits, CInt64* out);
// Quotient and remainder of the magnitudes, both negated when exactly one
// operand is negative (the quotient truncates towards zero); the
// callers never divide by zero (a zero divisor gives 0 and 0 here).
void CInt64_Div(const CInt64& a, const CInt64& b, CInt64* quotient, CInt64* remainder);

}  // namespace vocrel

#endif  // SPEECH_VOCREL_CINT64_H_
