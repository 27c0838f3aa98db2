// Fixed-point maths of the recogniser's front end: a 23-point DCT for
// cepstra, a radix-2 FFT of 256 or 512 points, a base-2 logarithm in Q9, a
// square root in Q10 and a normalising division, with their constant tables.
//
// Everything is signed 32-bit integer arithmetic with wrapping products (see
// fix_arith.h); callers keep inputs small (the front end feeds 12-bit
// samples). The tables are the ones the shipped models were trained with and
// are reproduced entry for entry, including the few entries that differ from
// their defining formula. No state; any thread may call.
#ifndef SPEECH_VOCREL_FIX_MATH_H_
#define SPEECH_VOCREL_FIX_MATH_H_

#include <cstdint>

namespace vocrel {

extern const int32_t kCosTable512[257];   // trunc(512 cos(2 pi k / 512))
extern const int32_t kSinTable512[257];   // trunc(-512 sin(2 pi k / 512))
extern const int32_t kCosTable256[129];
extern const int32_t kSinTable256[129];
extern const int32_t kCosScaleOrder512;   // 9
extern const int32_t kCosScaleOrder256;   // 8
extern const int32_t kDctTable_14x23[14 * 23];  // row-major, trunc(1024 cos(pi r (n + 1/2) / 23))
extern const int32_t kLogTable[1024];     // trunc(512 log2(1 + i / 1024))
extern const int32_t kSqrtTable[768];     // floor(sqrt((i + 256) 2^21))

constexpr int32_t kDctInputs = 23;
constexpr int32_t kDctRows = 14;

// out[r] = (sum_n table[r][n] in[n] + 512) >> 10 for r = 0..highest. Returns
// `highest` after writing highest + 1 values; 0 without output for a length
// other than 23 or a highest index above 13; a negative highest is returned
// as it is, without output.
int32_t FixDCT(const int32_t* in, int32_t length, int32_t* out, int32_t highest);

// Forward transform in place without scaling; returns n for 256 or 512, else
// 0 leaving the arrays unchanged.
int32_t FixFFT(int32_t* re, int32_t* im, int32_t n);

// floor(512 log2(x)) for x >= 1; 0 for x < 1.
int32_t FixLog(int32_t x);

// About 1024 sqrt(x); 0 for 0 and for negative x, 1 for 1.
int32_t FixSQRT(int32_t x);

// a / b * 2^q saturated to +-0x7FFFFFFF; 0 for a or b zero and when the
// final shift would be 32 bits or more.
int32_t FixDiv(int32_t a, int32_t b, int32_t q);

}  // namespace vocrel

#endif  // SPEECH_VOCREL_FIX_MATH_H_
