/*
 * Fixed-point routines for speech samples and for the arithmetic around them. The codec turns
 * samples into 4-bit codes and back: each direction predicts the next value from the state, codes
 * or decodes the difference, then passes the result through one shared state update. The
 * resampler, gain control, recursive filters and noise source carry state between blocks, so
 * blocks must be fed in order, and a state needs its reset call before first use. The spectral
 * routines rely on the table cosine, and sorting and n-best selection share one partition step.
 */
#include "speech/saytone/signal.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "speech/saytone/saytone_tables.h"

namespace saytone {
namespace {

// Searched with quan, these powers of two give the bit length of a value: 5 is at or above 1, 2
// and 4 but below 8, so the result is 3.
const int16_t power2[15] = {1, 2, 4, 8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000};
const int16_t qtab_721[7] = {-124, 80, 178, 246, 300, 349, 400};
const int16_t _dqlntab[16] = {-2048, 4, 135, 213, 273, 323, 373, 425, 425, 373, 323, 273, 213, 135, 4, -2048};
const int16_t _witab[16] = {-12, 18, 41, 64, 112, 198, 355, 1122, 1122, 355, 198, 112, 64, 41, 18, -12};
const int16_t _fitab[16] = {0, 0, 0, 0x200, 0x200, 0x200, 0x600, 0xE00,
                            0xE00, 0x600, 0x200, 0x200, 0x200, 0, 0, 0};

// Index of the first table entry above val (size when none).
int32_t quan(int32_t val, const int16_t* table, int32_t size) {
  // The scan passes entries equal to val, so the result is the number of leading entries at or
  // below it. The table must ascend.
  int32_t i = 0;
  while (i < size && val >= table[i]) ++i;
  return i;
}

// Floating-point-like multiply of a predictor coefficient and a signal value.
int32_t fmult(int32_t an, int32_t srn) {
  // The mask keeps 13 bits of a negated coefficient, so -8192 becomes magnitude 0 and takes the
  // zero path below.
  int32_t anmag = an > 0 ? an : ((-an) & 0x1FFF);
  // A zero coefficient multiplies with the exponent of magnitude 1 (and the
  // mantissa 32 below): the reference decoders in use, sox among them, do so,
  // and a stored unit must decode to the very samples they give.
  int32_t anexp = (anmag == 0 ? 1 : quan(anmag, power2, 15)) - 6;
  // Scales the magnitude to a 6-bit mantissa of 32 to 63: 100 has bit length 7, so the exponent is
  // 1 and the mantissa 50; 5 gets exponent -3 and mantissa 40.
  int32_t anmant = anmag == 0 ? 32 : anexp >= 0 ? anmag >> anexp : anmag << -anexp;
  // srn is in the Float6 format, with the exponent in bits 6 to 9 and the mantissa in the low 6
  // bits. Its sign is taken separately from the exclusive-or at the end.
  int32_t wanexp = anexp + ((srn >> 6) & 0xF) - 13;
  int32_t wanmant = (anmant * (srn & 077) + 0x30) >> 4;
  int32_t retval = wanexp >= 0 ? ((wanmant << wanexp) & 0x7FFF) : (wanmant >> -wanexp);
  return ((an ^ srn) < 0) ? -retval : retval;
}

int32_t predictor_zero(const g72x_state* s) {
  int32_t sezi = fmult(s->b[0] >> 2, s->dq[0]);
  for (int32_t i = 1; i < 6; ++i) sezi += fmult(s->b[i] >> 2, s->dq[i]);
  return sezi;
}

int32_t predictor_pole(const g72x_state* s) {
  return fmult(s->a[1] >> 2, s->sr[1]) + fmult(s->a[0] >> 2, s->sr[0]);
}

// Blends the fast scale yu with the slow scale yl, weighted by ap. With yl >> 6 at 544, yu at 1000
// and ap at 128, the weight is 32/64 and the result is 544 + 228 = 772. From ap 256 upward yu is
// used alone.
int32_t step_size(const g72x_state* s) {
  if (s->ap >= 256) return s->yu;
  int32_t y = s->yl >> 6;
  int32_t dif = s->yu - y;
  int32_t al = s->ap >> 2;
  if (dif > 0) {
    y += (dif * al) >> 6;
  } else if (dif < 0) {
    // Adding 63 before the arithmetic shift rounds a negative correction towards zero, as the
    // positive branch does.
    y += (dif * al + 0x3F) >> 6;
  }
  return y;
}

// Takes the base-2 logarithm of |d| with 7 fraction bits, subtracts the scale and looks up the
// interval. Negative differences count down from 15, and a positive one in interval 0 also returns
// 15, so code 0 is not produced. For d = 100 and y = 544, dl is 840 and dln 704, which gives code
// 7.
int32_t quantize(int32_t d, int32_t y, const int16_t* table, int32_t size) {
  int32_t dqm = d < 0 ? -d : d;
  int32_t exp = quan(dqm >> 1, power2, 15);
  int32_t mant = ((dqm << 7) >> exp) & 0x7F;
  int32_t dl = (exp << 7) + mant;
  int32_t dln = dl - (y >> 2);
  int32_t i = quan(dln, table, size);
  if (d < 0) return (size << 1) + 1 - i;
  if (i == 0) return (size << 1) + 1;
  return i;
}

// The result is sign and magnitude, not two's complement: a negative value is the magnitude minus
// 0x8000, so the low 15 bits still hold the magnitude and -0x8000 is a negative zero. Callers must
// mask before doing arithmetic on it. For dqln 425 and y 544, dql is 561, the exponent 4, and 177
// << 7 >> 10 gives 22.
int32_t reconstruct(int32_t sign, int32_t dqln, int32_t y) {
  int32_t dql = dqln + (y >> 2);
  if (dql < 0) return sign ? -0x8000 : 0;
  int32_t dex = (dql >> 7) & 15;
  int32_t dqt = 128 + (dql & 127);
  int32_t dq = (dqt << 7) >> (14 - dex);
  return sign ? dq - 0x8000 : dq;
}

// Floating format of a magnitude: exponent << 6 plus a 6-bit mantissa.
int32_t Float6(int32_t mag) {
  // The leading one stays in the mantissa: 100 has exponent 7 and mantissa 6400 >> 7 = 50, which
  // packs to 448 + 50 = 498.
  int32_t exp = quan(mag, power2, 15);
  return (exp << 6) + ((mag << 6) >> exp);
}

// Adapts the whole state after one sample. Encoder and decoder must call it with equal arguments,
// or their predictors drift apart. The old histories are read first and shifted only after the
// coefficients have been adapted.
void update(int32_t y, int32_t wi, int32_t fi, int32_t dq, int32_t sr, int32_t dqsez, g72x_state* s) {
  int32_t pk0 = dqsez < 0 ? 1 : 0;
  int32_t mag = dq & 0x7FFF;
  int32_t ylint = s->yl >> 15;
  int32_t ylfrac = (s->yl >> 10) & 0x1F;
  int32_t thr1 = (32 + ylfrac) << ylint;
  int32_t thr2 = ylint > 9 ? 31 << 10 : thr1;
  int32_t dqthr = (thr2 + (thr2 >> 1)) >> 1;
  // A large difference while the tone flag td is set marks a transition. It clears the predictor
  // below and forces the fast scale for the next sample.
  int32_t tr = (s->td == 0 || mag <= dqthr) ? 0 : 1;

  int32_t yu = y + ((wi - y) >> 5);
  s->yu = static_cast<int16_t>(std::clamp(yu, 544, 5120));
  // Uses the yu just clamped above, so the order matters. yl settles near 64 times yu, which is
  // why step_size shifts it down by 6.
  s->yl += s->yu + ((-s->yl) >> 6);

  int32_t a2p = 0;
  if (tr == 1) {
    s->a[0] = s->a[1] = 0;
    std::memset(s->b, 0, sizeof s->b);
  } else {
    int32_t pks1 = pk0 ^ s->pk[0];
    // Each coefficient first leaks a little towards zero, here by 1/128 and below by 1/256, so
    // that old errors fade from the predictor.
    a2p = s->a[1] - (s->a[1] >> 7);
    if (dqsez != 0) {
      int32_t fa1 = pks1 ? s->a[0] : -s->a[0];
      if (fa1 < -8191) {
        a2p -= 0x100;
      } else if (fa1 > 8191) {
        a2p += 0xFF;
      } else {
        a2p += fa1 >> 5;
      }
      if (pk0 ^ s->pk[1]) {
        // The limits are tested before the step of 128 is applied, hence the offset: -12160 - 128
        // is exactly -12288. The other sign of step mirrors these bounds.
        if (a2p <= -12160) {
          a2p = -12288;
        } else if (a2p >= 12416) {
          a2p = 12288;
        } else {
          a2p -= 0x80;
        }
      } else if (a2p <= -12416) {
        a2p = -12288;
      } else if (a2p >= 12160) {
        a2p = 12288;
      } else {
        a2p += 0x80;
      }
    }
    s->a[1] = static_cast<int16_t>(a2p);
    int32_t a0 = s->a[0] - (s->a[0] >> 8);
    if (dqsez != 0) a0 += pks1 == 0 ? 192 : -192;
    // The bound on a[0] depends on the new a[1], so a[1] must be settled first. With a2p at most
    // 12288 the bound is at least 3072, and the clamp limits cannot cross.
    int32_t a1ul = 15360 - a2p;
    s->a[0] = static_cast<int16_t>(std::clamp(a0, -a1ul, a1ul));
    for (int32_t i = 0; i < 6; ++i) {
      int32_t b = s->b[i] - (s->b[i] >> 8);
      // Steps each coefficient by sign agreement between the new difference and the older one it
      // weighted. A zero magnitude gives no step, whatever its sign bit.
      if (dq & 0x7FFF) b += ((dq ^ s->dq[i]) >= 0) ? 128 : -128;
      s->b[i] = static_cast<int16_t>(b);
    }
  }
  for (int32_t i = 5; i > 0; --i) s->dq[i] = s->dq[i - 1];
  if (mag == 0) {
    s->dq[0] = static_cast<int16_t>(dq >= 0 ? 0x20 : 0xFC20);
  } else {
    // Subtracting 0x400 makes the value negative but leaves the low ten bits, exponent and
    // mantissa, as fmult expects them.
    s->dq[0] = static_cast<int16_t>(dq >= 0 ? Float6(mag) : Float6(mag) - 0x400);
  }
  s->sr[1] = s->sr[0];
  if (sr == 0) {
    s->sr[0] = 0x20;
  } else if (sr > 0) {
    s->sr[0] = static_cast<int16_t>(Float6(sr));
  } else if (sr > -32768) {
    s->sr[0] = static_cast<int16_t>(Float6(-sr) - 0x400);
  } else {
    // Magnitude 32768 would pack to 960 + 64 = 1024, and taking 0x400 away would leave 0 and lose
    // the sign, so this input gets a fixed negative value.
    s->sr[0] = static_cast<int16_t>(0xFC20);
  }
  s->pk[1] = s->pk[0];
  s->pk[0] = static_cast<int16_t>(pk0);
  s->td = (tr == 1) ? 0 : (a2p < -11776 ? 1 : 0);
  // dms is a quick average of fi and dml a slow one held at four times the scale, so the
  // comparison below multiplies dms by 4.
  s->dms = static_cast<int16_t>(s->dms + ((fi - s->dms) >> 5));
  s->dml = static_cast<int16_t>(s->dml + (((fi << 2) - s->dml) >> 7));
  // ap moves towards 0x200 when the signal changes, is quiet or looks like a tone, and towards 0
  // when the two averages agree. step_size turns it into the blend of scales.
  int32_t ap = s->ap;
  if (tr == 1) {
    ap = 256;
  } else if (y < 1536 || s->td == 1) {
    ap += (0x200 - ap) >> 4;
  } else if (std::abs((s->dms << 2) - s->dml) >= (s->dml >> 3)) {
    ap += (0x200 - ap) >> 4;
  } else {
    ap += (-ap) >> 4;
  }
  s->ap = static_cast<int16_t>(ap);
}

}  // namespace

// yl starts at 544 * 64, in step with yu. The histories start at 32, the packed form of zero
// (exponent 0, mantissa 32).
void g72x_init_state(g72x_state* s) {
  std::memset(s, 0, sizeof *s);
  s->yl = 34816;
  s->yu = 544;
  for (int32_t i = 0; i < 6; ++i) s->dq[i] = 32;
  s->sr[0] = s->sr[1] = 32;
}

// The codec's accumulators are 16-bit: sums wrap to 16 bits exactly as the
// standard's reference arithmetic does.
int16_t Short(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// Repeats the encoder's prediction from the same state, so codes must be decoded in order from a
// state initialised as the encoder's was.
int32_t g721_decoder(int32_t code, g72x_state* s) {
  code &= 0x0F;
  int16_t sezi = Short(predictor_zero(s));
  int16_t sez = Short(sezi >> 1);
  int16_t se = Short(Short(sezi + predictor_pole(s)) >> 1);
  int16_t y = Short(step_size(s));
  int16_t dq = Short(reconstruct(code & 0x08, _dqlntab[code], y));
  // dq is in sign and magnitude form, so a negative one is masked to its magnitude and subtracted
  // from the estimate.
  int16_t sr = Short(dq < 0 ? se - (dq & 0x3FFF) : se + dq);
  int16_t dqsez = Short(sr - se + sez);
  update(y, _witab[code] * 32, _fitab[code], dq, sr, dqsez, s);
  // The 14-bit reconstruction scaled to 16 bits, kept to 16 bits as a sample
  // (an overshoot wraps as in the reference decoders).
  return Short(sr * 4);
}

// Works on the sample's upper 14 bits. After choosing the code it reconstructs the value just as
// the decoder will and adapts on that, not on the true input, which keeps both states alike.
int32_t g721_encoder(int32_t sample, g72x_state* s) {
  int32_t sl = sample >> 2;
  int16_t sezi = Short(predictor_zero(s));
  int16_t sez = Short(sezi >> 1);
  int16_t se = Short(Short(sezi + predictor_pole(s)) >> 1);
  int32_t d = sl - se;
  int16_t y = Short(step_size(s));
  int32_t code = quantize(d, y, qtab_721, 7);
  int16_t dq = Short(reconstruct(code & 8, _dqlntab[code], y));
  int16_t sr = Short(dq < 0 ? se - (dq & 0x3FFF) : se + dq);
  int16_t dqsez = Short(sr + sez - se);
  update(y, _witab[code] * 32, _fitab[code], dq, sr, dqsez, s);
  return code;
}

namespace {
// The largest power of two not above n (2 for n of 2 or 3), 0 below 2.
int32_t FadeLength(int32_t n) {
  if (n < 2) return 0;
  int32_t p = 2;
  while (p <= n / 2) p *= 2;
  return p;
}
}  // namespace

// For 100 samples the ramp covers the first 64, with gains 0/64 to 63/64, and the other 36 stay as
// they are. Fewer than 2 samples are left alone.
void bsr_ffade_in(int16_t* samples, int32_t n) {
  int32_t len = FadeLength(n);
  for (int32_t j = 0; j < len; ++j) samples[j] = static_cast<int16_t>(samples[j] * j / len);
}

// The same ramp run backwards from the end, so the last sample becomes 0.
void bsr_ffade_out(int16_t* samples, int32_t n) {
  int32_t len = FadeLength(n);
  for (int32_t j = 0; j < len; ++j) samples[n - 1 - j] = static_cast<int16_t>(samples[n - 1 - j] * j / len);
}

// The gain is in 1/256: a peak of 8000 and a target of 16000 give 512, a doubling. Silence and
// blocks whose peak lies below floor are unchanged, so faint noise is not lifted.
void bsr_wav_norm(int16_t* samples, int32_t n, int32_t target, int32_t floor) {
  int32_t peak = 0;
  for (int32_t i = 0; i < n; ++i) peak = std::max(peak, std::abs(static_cast<int32_t>(samples[i])));
  if (peak == 0 || peak < floor) return;
  int32_t gain = static_cast<int32_t>(static_cast<int64_t>(target) * 256 / peak);
  for (int32_t i = 0; i < n; ++i) {
    int32_t v = samples[i] * gain / 256;
    samples[i] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
  }
}

void bsr_resample_reset(ResampleState* s, int32_t rate_in, int32_t rate_out) {
  std::memset(s, 0, sizeof *s);
  // r is the output to input ratio in 1/256. From 8000 to 16000 it is 512, which gives a step of
  // 16384, half an input sample, and a limit of 258 outputs. A rate_in of 0 or less is treated as
  // equal rates.
  int32_t r = rate_in > 0 ? static_cast<int32_t>(static_cast<int64_t>(rate_out) * 256 / rate_in) : 256;
  if (r < 1) r = 1;
  s->limit = (r * kResampleBlock) / 256 + 2;
  s->step = 0x800080 / r;
  if (s->step < 1) s->step = 1;
}

int32_t bsr_resample_fast(ResampleState* s, const int16_t* input, int32_t* position, int32_t count,
                          int16_t* output) {
  int32_t take = std::min(kResampleBlock, count - *position);
  if (take < 0) take = 0;
  if (s->count + take > kResampleHistory + kResampleBlock) take = kResampleHistory + kResampleBlock - s->count;
  // Outputs this block would give, checked before anything is written.
  int32_t held = s->count + take;
  int32_t outputs = 0;
  // A dry run of the output loop in 64 bits. Each output needs the sample after its position too,
  // hence the + 1. On refusal neither the state nor *position has changed.
  for (int64_t pos = s->position; (pos >> 15) + 1 < held; pos += s->step) ++outputs;
  if (outputs > s->limit) return -1;
  std::memcpy(s->held + s->count, input + *position, take * sizeof(int16_t));
  *position += take;
  s->count = held;
  int32_t written = 0;
  while ((s->position >> 15) + 1 < s->count) {
    int32_t i = s->position >> 15;
    int32_t frac = s->position & 0x7FFF;
    // Adding 16384 rounds to nearest. The largest product, 65535 * 32767 plus the rounding, is
    // 2147401729 and still fits 32 bits.
    int32_t v = s->held[i] + ((static_cast<int32_t>(s->held[i + 1] - s->held[i]) * frac + 16384) >> 15);
    output[written++] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
    s->position += s->step;
  }
  // Keep the samples still needed, with the history before them.
  int32_t used = std::min(s->position >> 15, s->count);
  // At equal rates with 128 samples held, reading stops at 127 and keep_from is 118: ten samples
  // remain and the position is rebased to 9. A large step can carry the position past the held
  // samples, which is why used is capped at the count.
  int32_t keep_from = std::max(0, std::min(used, s->count - kResampleHistory));
  keep_from = std::min(keep_from, used);
  std::memmove(s->held, s->held + keep_from, (s->count - keep_from) * sizeof(int16_t));
  s->count -= keep_from;
  s->position -= keep_from << 15;
  return written;
}

// attack and release are fractions of 1024, so the level rises ten times faster than it falls.
// target serves only as the starting level.
void bsr_agc_reset(AgcState* s, int32_t limit, int32_t target) {
  std::memset(s, 0, sizeof *s);
  s->attack = 200;
  s->release = 20;
  s->limit = limit;
  s->target = target;
  s->minimum = 256;
  s->level = target;
}

// Scales exactly kResampleBlock samples in place, so the caller must supply a full block. The
// level follows the highest peak of the last 12 blocks, which keeps the gain from rising in short
// pauses.
void bsr_agc(AgcState* s, int16_t* samples) {
  int32_t peak = 0;
  for (int32_t i = 0; i < kResampleBlock; ++i) peak = std::max(peak, std::abs(static_cast<int32_t>(samples[i])));
  std::memmove(s->peaks + 1, s->peaks, 11 * sizeof(int32_t));
  s->peaks[0] = peak;
  int32_t recent = *std::max_element(s->peaks, s->peaks + 12);
  int32_t factor = recent > s->level ? s->attack : s->release;
  // With a level of 1000 and a recent peak of 5000, the level gains 4000 * 200 / 1024 = 781.
  s->level += static_cast<int32_t>(static_cast<int64_t>(recent - s->level) * factor / 1024);
  int32_t level = std::max(s->level, s->minimum);
  // Aims a signal at the tracked level towards 25000: a level of 12500 gives 512, twofold. The
  // minimum bounds the gain for near silence and prevents division by zero.
  int64_t gain = 6400000LL / level;  // 1/256
  for (int32_t i = 0; i < kResampleBlock; ++i) {
    int64_t v = samples[i] * gain / 256;
    samples[i] = static_cast<int16_t>(std::clamp<int64_t>(v, -s->limit, s->limit));
  }
}

// Divides by multiplying with a table reciprocal in 1/65536. A larger divisor is first rounded
// down to a table index of at most 1279: 5000 becomes 1250 with shift 2. The quotient can
// therefore be slightly off, which bsr_umod corrects. A divisor of 0 returns the dividend.
uint32_t bsr_udiv(uint32_t a, uint32_t b) {
  if (b <= 1) return a;
  if (b == 2) return a >> 1;
  if (a <= b) return a == b ? 1 : 0;
  int32_t shift = 0;
  uint32_t d = b;
  while (d > 1279) {
    ++shift;
    d = (b + (1u << (shift - 1))) >> shift;
  }
  return static_cast<uint32_t>((static_cast<uint64_t>(a) * bsr_div_tab[d]) >> (16 + shift));
}

namespace {
// Negating in unsigned form gives 0x80000000 for INT32_MIN, where a signed negation would
// overflow.
uint32_t Magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }
int32_t Signed(uint32_t magnitude, bool negative) {
  // INT_MIN / -1 and friends saturate instead of overflowing.
  if (negative) return magnitude >= 0x80000000u ? INT32_MIN : -static_cast<int32_t>(magnitude);
  return magnitude > 0x7FFFFFFFu ? INT32_MAX : static_cast<int32_t>(magnitude);
}
}  // namespace

int32_t bsr_div(int32_t a, int32_t b) {
  if (b == 0 || b == 1) return a;
  bool negative = (a < 0) != (b < 0);
  return Signed(bsr_udiv(Magnitude(a), Magnitude(b)), negative);
}

uint32_t bsr_umod(uint32_t a, uint32_t b) {
  if (b == 0) return a;
  uint32_t q = bsr_udiv(a, b);
  // An estimated quotient that is too large makes r wrap to a negative value, and one that is too
  // small leaves r at b or more. The two loops bring it into 0 to b - 1.
  uint64_t r = a - static_cast<uint64_t>(q) * b;
  while (static_cast<int64_t>(r) < 0) r += b;
  while (r >= b) r -= b;
  return static_cast<uint32_t>(r);
}

// The remainder takes the sign of the dividend, as the % operator does: -7 and 3 give -1.
int32_t bsr_mod(int32_t a, int32_t b) {
  if (b == 0) return a;
  uint32_t r = bsr_umod(Magnitude(a), Magnitude(b));
  return a < 0 ? -static_cast<int32_t>(r) : static_cast<int32_t>(r);
}

// Input is in Q10 and split into whole and fractional parts, whose exponentials are multiplied:
// 2560 uses exp_a[2] and exp_b[512]. A negative input goes through the reciprocal, 65536 divided
// by the positive result.
int32_t bsr_exp(int32_t x) {
  static const int32_t exp_a[9] = {256, 695, 1891, 5141, 13977, 37993, 103277, 280738, 763125};
  if (x < 0) {
    int32_t positive = x == INT32_MIN ? INT32_MAX : -x;
    return 65536 / bsr_exp(positive);
  }
  // The cap at 8 keeps the index inside exp_a.
  int32_t whole = std::min(x >> 10, 8);
  return static_cast<int32_t>(static_cast<int64_t>(exp_b[x & 1023]) * exp_a[whole] / 256);
}

// Finds the root one binary digit at a time, without multiplying. For 0 the first loop runs bit
// down to 0 and the result is 0.
int32_t bsr_sqrt(uint32_t x) {
  uint32_t root = 0;
  uint32_t bit = 1u << 30;
  uint32_t rest = x;
  while (bit > rest) bit >>= 2;
  while (bit) {
    if (rest >= root + bit) {
      rest -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  // rest is x minus root squared, so exceeding root means that x lies above (root + 1/2) squared:
  // 7 leaves root 2 and rest 3 and gives 3, while 6 leaves rest 2 and gives 2.
  if (rest > root) ++root;  // round to nearest
  return static_cast<int32_t>(root);
}

int32_t bsr_pow_ii(int32_t base, int32_t exponent) {
  if (exponent == 0 || base == 1) return 1;
  // The true result is a fraction that truncates to 0, except for base -1, where the parity of the
  // exponent sets the sign. Base 0 also gives 0 here.
  if (exponent < 0) return base == -1 ? ((exponent & 1) ? -1 : 1) : 0;
  // Wrapping arithmetic in unsigned form: no signed overflow.
  uint32_t result = 1;
  uint32_t b = static_cast<uint32_t>(base);
  uint32_t e = static_cast<uint32_t>(exponent);
  // Squares b for each bit of the exponent and multiplies it in where the bit is set: 3 to the 5th
  // takes 3 and 81, giving 243.
  while (e) {
    if (e & 1) result *= b;
    b *= b;
    e >>= 1;
  }
  return static_cast<int32_t>(result);
}

int32_t bsr_cos(int32_t x) {
  // pi in Q10 is 3216.99; in 1/100 units for the segment position.
  constexpr int64_t kPi100 = 321699;
  // Widening before abs makes INT32_MIN valid. Evenness and the period of the cosine then fold any
  // input into 0..pi.
  int64_t a = std::abs(static_cast<int64_t>(x)) * 100 % (2 * kPi100);
  if (a > kPi100) a = 2 * kPi100 - a;
  // 128 segments over 0..pi; position in 1/65536 of a segment.
  int64_t pos = a * 128 * 65536 / kPi100;
  int32_t i = static_cast<int32_t>(pos >> 16);
  int32_t frac = static_cast<int32_t>(pos & 0xFFFF);
  // Entry 128 is the end point and has no next entry to interpolate towards.
  if (i >= 128) return bsr_cos_sin[128];
  return bsr_cos_sin[i] + static_cast<int32_t>((static_cast<int64_t>(bsr_cos_sin[i + 1] - bsr_cos_sin[i]) * frac) >> 16);
}

void bsr_lsp_to_lpc(const int32_t* lsp, int32_t* lpc, int32_t order, int64_t* scratch) {
  // P(z) = (1 + z^-1) prod over even i (1 - 2 cos w_i z^-1 + z^-2),
  // Q(z) = (1 - z^-1) prod over odd i; A(z) = (P(z) + Q(z)) / 2. Q20.
  int32_t n = order + 2;
  int64_t* p = scratch;
  int64_t* q = scratch + n;
  for (int32_t i = 0; i < n; ++i) p[i] = q[i] = 0;
  p[0] = q[0] = 1 << 20;
  int32_t pl = 1;
  int32_t ql = 1;
  for (int32_t i = 0; i < order; ++i) {
    int64_t* poly = (i & 1) ? q : p;
    int32_t& len = (i & 1) ? ql : pl;
    int64_t c2 = 2LL * bsr_cos(lsp[i]);  // Q14
    // Multiplies by a quadratic factor in place. Running k downwards means poly[k - 1] and poly[k
    // - 2] still hold the values from before this factor.
    for (int32_t k = len + 1; k >= 0; --k) {
      int64_t v = poly[k];
      if (k >= 1) v -= (poly[k - 1] * c2) >> 14;
      if (k >= 2) v += poly[k - 2];
      poly[k] = v;
    }
    len += 2;
  }
  // Applies the (1 + z^-1) factor, and the next loop (1 - z^-1), again from the top down. For
  // order 10 both reach index 11, the last of the 12 slots.
  for (int32_t k = pl; k > 0; --k) p[k] += p[k - 1];
  for (int32_t k = ql; k > 0; --k) q[k] -= q[k - 1];
  // The shift by 9 is 8 bits from Q20 to Q12 plus one for the halving. The leading coefficient is
  // implied and not stored, so index 1 goes to lpc[0].
  for (int32_t k = 1; k <= order; ++k) lpc[k - 1] = static_cast<int32_t>((p[k] + q[k]) >> 9);
}

void bsr_lsp_enforce_margin(int32_t* lsp, int32_t order, int32_t margin) {
  constexpr int32_t kPi = 3216;
  if (order <= 0) return;
  if (lsp[0] < margin) lsp[0] = margin;
  if (lsp[order - 1] > kPi - margin) lsp[order - 1] = kPi - margin;
  for (int32_t i = 1; i < order; ++i) {
    if (lsp[i] - lsp[i - 1] < margin) {
      int32_t middle = (lsp[i] + lsp[i - 1]) / 2;
      // Spreads a close pair around its midpoint, but keeps the lower one a margin above its own
      // lower neighbour. With margin 40, the first pair 100 and 110 becomes 85 and 125.
      lsp[i - 1] = std::max(middle - margin / 2, i >= 2 ? lsp[i - 2] + margin : margin);
      lsp[i] = lsp[i - 1] + margin;
    }
  }
}

// Scales coefficient i by factor to the power i + 1, in Q16: 32768 halves the first and quarters
// the second. Input and output may be the same array, as each element is read before it is
// written.
void bsr_lpc_bwex(const int32_t* coefficients, int32_t order, int32_t factor, int32_t* output) {
  int64_t power = factor;
  for (int32_t i = 0; i < order; ++i) {
    output[i] = static_cast<int32_t>((coefficients[i] * power) >> 16);
    power = (power * factor) >> 16;
  }
}

void bsr_deemph(int32_t* state, int32_t coefficient, int16_t* samples, int32_t count) {
  int32_t y = *state;
  for (int32_t i = 0; i < count; ++i) {
    // The clipped output is what feeds back, so an overload does not build up in the state. The
    // coefficient is in 1/256.
    y = std::clamp(samples[i] + ((coefficient * y) >> 8), -32768, 32767);
    samples[i] = static_cast<int16_t>(y);
  }
  *state = y;
}

void bsr_off_comp(int32_t* previous_input, int32_t* previous_output, int16_t* samples, int32_t count) {
  int32_t px = *previous_input;
  int32_t py = *previous_output;
  for (int32_t i = 0; i < count; ++i) {
    int32_t x = samples[i];
    // Removes a constant offset: the input difference plus 243/256 of the last output. A steady
    // 1000 after zeros gives 1000, then 949, and decays further.
    int32_t y = std::clamp((243 * py + 256 * x - 256 * px) >> 8, -32768, 32767);
    samples[i] = static_cast<int16_t>(y);
    // The original input is kept in x because samples[i] has just been overwritten, and the next
    // difference needs the unfiltered value.
    px = x;
    py = y;
  }
  *previous_input = px;
  *previous_output = py;
}

// Zero is replaced because the generator multiplies its seed and would stay at 0 for good.
int32_t bsr_random_reset(int32_t seed) { return seed == 0 ? 12345 : seed; }

namespace {
int32_t NextRandom(int32_t seed) {
  return static_cast<int32_t>((static_cast<int64_t>(seed) * 16807) % 2147483647);
}
}  // namespace

void bsr_random_array_unsigned(int32_t* seed, int16_t* samples, int32_t count) {
  int32_t s = bsr_random_reset(*seed);
  for (int32_t i = 0; i < count; ++i) {
    s = NextRandom(s);
    // The generator yields 31-bit values, so for a positive seed the upper bits give 0 to 32767.
    // bsr_random_array then shifts that to -16384 to 16383.
    samples[i] = static_cast<int16_t>(s >> 16);
  }
  *seed = s;
}

void bsr_random_array(int32_t* seed, int16_t* samples, int32_t count) {
  bsr_random_array_unsigned(seed, samples, count);
  for (int32_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(samples[i] - 16384);
}

// ---------------------------------------------------------------- filters

namespace {

bool FilterArguments(const int16_t* coefficients, int32_t shift, const FfltState* state, int32_t order,
                     const int16_t* samples, int32_t count) {
  return coefficients != nullptr && state != nullptr && (samples != nullptr || count == 0) && count >= 0 &&
         order >= 0 && order <= kFfltMaxOrder && state->order == order && shift >= 0 && shift <= 31;
}

// Enters x as the newest value; returns the window, newest first.
const int16_t* FilterPush(FfltState* state, int16_t x) {
  const int32_t length = state->order + 1;
  // The position walks down and each value is stored twice, one length apart. With order 2 the
  // first push writes slots 2 and 5 and the window is 2 to 4; the next writes 1 and 4, so its
  // window 1 to 3 needs no wrap.
  if (state->position == 0) state->position = length;
  --state->position;
  state->history[state->position] = x;
  state->history[state->position + length] = x;
  return state->history + state->position;
}

// Keeps the low 16 bits, so an overshoot wraps instead of clipping: 40000 becomes -25536.
int16_t Truncate16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFF)); }

// The FIR forms: `tap` gives the sum of one sample's window.
template <typename Tap>
int32_t FirFilter(const int16_t* coefficients, int32_t shift, FfltState* state, int32_t order, int16_t* samples,
                  int32_t count, Tap tap) {
  if (!FilterArguments(coefficients, shift, state, order, samples, count)) return -1;
  for (int32_t t = 0; t < count; ++t) {
    // The sample enters the history before the sum is formed, so c[0] weights the current input,
    // and the slot can then be overwritten with the output.
    const int16_t* window = FilterPush(state, samples[t]);
    samples[t] = Truncate16(tap(window) >> shift);
  }
  return 0;
}

}  // namespace

void bsr_fflt_reset(FfltState* state, int32_t order) {
  if (state == nullptr) return;
  std::memset(state->history, 0, sizeof(state->history));
  // An order out of range leaves a state every filter refuses.
  const bool valid = order >= 0 && order <= kFfltMaxOrder;
  state->order = valid ? order : -1;
  // Starting at order + 1 lets the pole filter read its zeroed past from the upper copy before
  // anything has been pushed.
  state->position = valid ? order + 1 : 0;
}

int32_t bsr_do_zfflt(const int16_t* c, int32_t shift, FfltState* state, int32_t order, int16_t* samples,
                     int32_t count) {
  return FirFilter(c, shift, state, order, samples, count, [c, order](const int16_t* x) {
    int64_t sum = 0;
    for (int32_t k = 0; k <= order; ++k) sum += static_cast<int32_t>(c[k]) * x[k];
    return sum;
  });
}

int32_t bsr_do_bp_zfflt(const int16_t* c, int32_t shift, FfltState* state, int32_t order, int16_t* samples,
                        int32_t count) {
  return FirFilter(c, shift, state, order, samples, count, [c, order](const int16_t* x) {
    int64_t sum = 0;
    for (int32_t k = 0; k < (order + 1) / 2; ++k) {
      // The product is widened because two samples of -32768 with a tap of -32768 give 2147483648,
      // one more than 32 bits can hold.
      sum += static_cast<int64_t>(c[k]) * (static_cast<int32_t>(x[k]) + x[order - k]);
    }
    // An even order has an odd number of taps, and the middle one has no partner: order 4 pairs 0
    // with 4 and 1 with 3, then adds tap 2 once.
    if (order % 2 == 0) sum += static_cast<int32_t>(c[order / 2]) * x[order / 2];
    return sum;
  });
}

int32_t bsr_do_pfflt(const int16_t* c, int32_t shift, FfltState* state, int32_t order, int16_t* samples,
                     int32_t count) {
  if (!FilterArguments(c, shift, state, order, samples, count)) return -1;
  int64_t magnitude = 0;
  for (int32_t t = 0; t < count; ++t) {
    // The window before this output holds the past outputs, newest first.
    const int16_t* past = state->history + state->position;
    int64_t sum = 0;
    for (int32_t k = 0; k < order; ++k) sum += static_cast<int32_t>(c[k]) * past[k];
    // The output is clipped before it enters the history, so later sums see the value that was
    // actually delivered.
    const int64_t y = std::max<int64_t>(-32768, std::min<int64_t>(32767, samples[t] - (sum >> shift)));
    FilterPush(state, static_cast<int16_t>(y));
    samples[t] = static_cast<int16_t>(y);
    magnitude = std::min<int64_t>(INT32_MAX, magnitude + (y < 0 ? -y : y));
  }
  return static_cast<int32_t>(magnitude);
}

// ---------------------------------------------------------------- frequencies

int32_t bsr_lpc_clmp(int32_t* f, int32_t margin, int32_t order) {
  if (f == nullptr || order < 1) return -1;
  constexpr int32_t kTop = 1024;
  constexpr int kPasses = 10;
  for (int pass = 0; pass < kPasses; ++pass) {
    bool swapped = false;
    for (int32_t i = 0; i + 1 < order; ++i) {
      if (f[i] > f[i + 1]) {
        std::swap(f[i], f[i + 1]);
        swapped = true;
      }
    }
    if (!swapped) break;
  }
  auto close = [f, margin, order]() {
    int32_t n = 0;
    // The difference is taken in 64 bits so that distant values cannot overflow.
    for (int32_t i = 0; i + 1 < order; ++i) n += static_cast<int64_t>(f[i + 1]) - f[i] < margin;
    return n;
  };
  // Several passes are needed because moving one pair apart can squeeze the pair beside it.
  for (int pass = 0; pass < kPasses && close() > 0; ++pass) {
    for (int32_t i = 0; i + 1 < order; ++i) {
      const int64_t shortfall = static_cast<int64_t>(margin) - (static_cast<int64_t>(f[i + 1]) - f[i]);
      if (shortfall <= 0) continue;
      const int64_t floor = i == 0 ? 0 : f[i - 1];
      const int64_t ceiling = i + 2 < order ? f[i + 2] : kTop;
      // With margin 30, the values 100 and 110 fall short by 20 and move to 90 and 120 if their
      // neighbours leave room. An odd shortfall gives the extra unit to the upper value. The outer
      // maximum with 0 prevents a move in the wrong direction when neighbours are out of order.
      const int64_t down = std::max<int64_t>(0, std::min<int64_t>(shortfall / 2, f[i] - floor));
      const int64_t up = std::max<int64_t>(0, std::min<int64_t>(shortfall - shortfall / 2, ceiling - f[i + 1]));
      f[i] = static_cast<int32_t>(f[i] - down);
      f[i + 1] = static_cast<int32_t>(f[i + 1] + up);
    }
  }
  return close();
}

// ---------------------------------------------------------------- sorting

namespace {

constexpr int32_t kInsertionLimit = 6;
constexpr int32_t kNintherLimit = 40;

// A view of the caller's raw bytes as numbered elements. It owns nothing, and elements are
// exchanged byte by byte, so they must be movable by plain copying.
struct SortArray {
  uint8_t* base;
  int32_t size;
  BsrCompare compare;
  uint8_t* At(int32_t i) const { return base + static_cast<size_t>(i) * size; }
  int Compare(int32_t a, int32_t b) const { return compare(At(a), At(b)); }
  void Swap(int32_t a, int32_t b) const {
    if (a == b) return;
    uint8_t* p = At(a);
    uint8_t* q = At(b);
    for (int32_t k = 0; k < size; ++k) std::swap(p[k], q[k]);
  }
  int32_t Median(int32_t a, int32_t b, int32_t c) const {
    if (Compare(a, b) < 0) return Compare(b, c) < 0 ? b : Compare(a, c) < 0 ? c : a;
    return Compare(b, c) > 0 ? b : Compare(a, c) > 0 ? c : a;
  }
  void InsertionSort(int32_t lo, int32_t hi) const {
    for (int32_t i = lo + 1; i < hi; ++i) {
      for (int32_t j = i; j > lo && Compare(j - 1, j) > 0; --j) Swap(j - 1, j);
    }
  }
  // Partitions [lo, hi) (more than kInsertionLimit elements) around a
  // median pivot; returns its final place p: [lo, p) <= pivot <= (p, hi).
  int32_t Partition(int32_t lo, int32_t hi) const {
    const int32_t n = hi - lo, mid = lo + n / 2, last = hi - 1;
    int32_t pivot;
    if (n > kNintherLimit) {
      const int32_t d = n / 8;
      pivot = Median(Median(lo, lo + d, lo + 2 * d), Median(mid - d, mid, mid + d), Median(last - 2 * d, last - d, last));
    } else {
      pivot = Median(lo, mid, last);
    }
    // The pivot is parked at lo, where the scans leave it in place, so it can be compared by index
    // without a copy.
    Swap(lo, pivot);
    int32_t i = lo, j = hi;
    for (;;) {
      do ++i; while (i < hi && Compare(i, lo) < 0);
      // This scan needs no bound: at lo the pivot compares equal to itself and stops it. Both
      // scans also stop at equal elements, which keeps the split balanced when there are many
      // duplicates.
      do --j; while (Compare(j, lo) > 0);
      if (i >= j) break;
      Swap(i, j);
    }
    Swap(lo, j);
    return j;
  }
};

bool SortArguments(const void* base, int32_t count, int32_t size, BsrCompare compare) {
  return (base != nullptr || count <= 0) && size >= 1 && compare != nullptr;
}

}  // namespace

int32_t bsr_qsort(void* base, int32_t count, int32_t size, BsrCompare compare) {
  if (!SortArguments(base, count, size, compare)) return -1;
  const SortArray a{static_cast<uint8_t*>(base), size, compare};
  int32_t lo = 0, hi = std::max(0, count);
  // The smaller side is sorted first by recursion, the larger by the loop,
  // so the recursion stays within log2(count) levels.
  while (hi - lo > kInsertionLimit) {
    // The pivot is already in its final place p, so neither side includes it and the range shrinks
    // on every turn.
    const int32_t p = a.Partition(lo, hi);
    if (p - lo < hi - p - 1) {
      bsr_qsort(a.At(lo), p - lo, size, compare);
      lo = p + 1;
    } else {
      bsr_qsort(a.At(p + 1), hi - p - 1, size, compare);
      hi = p;
    }
  }
  a.InsertionSort(lo, hi);
  return 0;
}

int32_t bsr_find_nbest(void* base, int32_t count, int32_t size, int32_t n, BsrCompare compare) {
  if (!SortArguments(base, count, size, compare)) return -1;
  if (n < 1 || count < 1) return 0;
  if (n >= count) return count;
  const SortArray a{static_cast<uint8_t*>(base), size, compare};
  int32_t lo = 0, hi = count;
  while (hi - lo > kInsertionLimit) {
    const int32_t p = a.Partition(lo, hi);
    // With p == n the first n elements lie before the pivot; with p == n - 1 the pivot is the last
    // of them. Either way the boundary is settled.
    if (p == n || p == n - 1) return n;
    // Only the side that contains the boundary is partitioned further, so no recursion is needed.
    if (p > n) {
      hi = p;
    } else {
      lo = p + 1;
    }
  }
  // The boundary lies within these few remaining elements, and sorting them puts the right ones in
  // front of it.
  a.InsertionSort(lo, hi);
  return n;
}

}  // namespace saytone
