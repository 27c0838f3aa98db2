/*
 * Turns integer samples and spectra into transforms, logarithms, roots and quotients without
 * floating point. The functions do not call one another and share nothing but constant tables. The
 * DCT and FFT use the wrapping helpers, so large inputs wrap modulo 2^32 and are not reported. The
 * other three normalise their argument by shifting, look up or divide, and then undo the shift.
 */
#include "speech/vocrel/fix_math.h"

#include <utility>

#include "speech/vocrel/fix_arith.h"

namespace vocrel {

int32_t FixDCT(const int32_t* in, int32_t length, int32_t* out, int32_t highest) {
  if (length != kDctInputs || in == nullptr || out == nullptr) return 0;
  if (highest < 0) return highest;
  // The table has 14 rows; a higher index would read past it.
  if (highest >= kDctRows) return 0;
  for (int32_t r = 0; r <= highest; ++r) {
    const int32_t* row = kDctTable_14x23 + r * kDctInputs;
    // Half of 2^10, so that the shift by 10 rounds to nearest.
    int32_t sum = 512;
    for (int32_t n = 0; n < kDctInputs; ++n) sum = AddWrap(sum, MulWrap(row[n], in[n]));
    out[r] = sum >> 10;
  }
  return highest;
}

int32_t FixFFT(int32_t* re, int32_t* im, int32_t n) {
  if (re == nullptr || im == nullptr) return 0;
  const int32_t* cos_table;
  const int32_t* sin_table;
  int32_t scale;
  int32_t bits;
  if (n == 512) {
    cos_table = kCosTable512;
    sin_table = kSinTable512;
    scale = kCosScaleOrder512;
    bits = 9;
  } else if (n == 256) {
    cos_table = kCosTable256;
    sin_table = kSinTable256;
    scale = kCosScaleOrder256;
    bits = 8;
  } else {
    return 0;
  }
  // Bit-reversed order lets the butterflies work in place. With 9 bits, index 1 trades places with
  // 256; j > i swaps a pair once.
  for (int32_t i = 0; i < n; ++i) {
    int32_t j = 0;
    for (int32_t b = 0; b < bits; ++b) j |= ((i >> b) & 1) << (bits - 1 - b);
    if (j > i) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (int32_t m = 1; m < n; m <<= 1) {
    const int32_t step = n / (2 * m);
    for (int32_t j = 0; j < m; ++j) {
      const int32_t c = cos_table[j * step];
      const int32_t w = sin_table[j * step];
      for (int32_t p = j; p < n; p += 2 * m) {
        const int32_t q = p + m;
        const int32_t tr = SubWrap(MulWrap(re[q], c), MulWrap(im[q], w)) >> scale;
        const int32_t ti = AddWrap(MulWrap(re[q], w), MulWrap(im[q], c)) >> scale;
        re[q] = SubWrap(re[p], tr);
        im[q] = SubWrap(im[p], ti);
        re[p] = AddWrap(re[p], tr);
        im[p] = AddWrap(im[p], ti);
      }
    }
  }
  return n;
}

int32_t FixLog(int32_t x) {
  // Below 1 the exponent search would never end.
  if (x <= 1) return 0;
  int32_t e = 0;
  for (int32_t v = x; v > 1; v >>= 1) ++e;
  // Brings x to 1024..2047. For x = 3, e is 1 and m is 1536, giving 512 + kLogTable[512].
  const int32_t m = e > 10 ? x >> (e - 10) : x << (10 - e);
  return 512 * e + kLogTable[m - 1024];
}

int32_t FixSQRT(int32_t x) {
  // Negative values would index before the table.
  if (x <= 0) return 0;
  if (x == 1) return 1;
  const bool small = x <= 99;
  int32_t y = small ? 100 * x : x;
  int32_t k = 0;
  // Stops with y in 2^29..2^31 - 1, so the index is 0..767. For x = 4: y = 400, k = 11, index 544;
  // the table's formula gives 40960, halved and divided by 10 it is 2048.
  while ((y & 0x60000000) == 0) {
    y *= 4;
    ++k;
  }
  int32_t r = kSqrtTable[(y >> 21) - 256];
  r = k > 10 ? r >> (k - 10) : r << (10 - k);
  if (small) r /= 10;
  return r;
}

int32_t FixDiv(int32_t a, int32_t b, int32_t q) {
  if (a == 0 || b == 0) return 0;
  const bool negative = (a < 0) != (b < 0);
  uint32_t ua = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
  uint32_t ub = b < 0 ? 0u - static_cast<uint32_t>(b) : static_cast<uint32_t>(b);
  int32_t s = 0;
  while (ua < (1u << 30)) {
    ua <<= 1;
    ++s;
  }
  int32_t t = 0;
  while (ub > 65535u) {
    ub >>= 1;
    --t;
  }
  while (ub < 32768u) {
    ub <<= 1;
    ++t;
  }
  uint32_t v = ua / ub;
  // Undoes both normalising shifts and applies q. For 1 / 2 with q = 10: s = 30, t = 14, v =
  // 32768, e = -6, result 512.
  const int64_t e = static_cast<int64_t>(q) - s + t;
  if (e >= 32 || e <= -32) return 0;
  if (e >= 1) {
    // Covers the top e bits below the sign bit; if one is set, the shift would overflow.
    const uint32_t mask = ((1u << e) - 1u) << (31 - e);
    v = (v & mask) != 0 ? 0x7FFFFFFFu : v << e;
  } else {
    v >>= -e;
  }
  const int32_t magnitude = static_cast<int32_t>(v & 0x7FFFFFFFu);
  return negative ? -magnitude : magnitude;
}

}  // namespace vocrel
