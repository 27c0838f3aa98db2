// The noise adder and the 64-bit helpers of speaker adaptation: the gain
// tables of the single-precision rule, the generated recordings' levels, the
// speaker level, the gain search, mixing with its anti-clipping step, and
// every 64-bit operation against __int128 on edge and random values.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vocrel/cint64.h"
#include "speech/vocrel/noise.h"

namespace vocrel {
namespace {

// Lets unique_ptr release an adder through DestroyNoisyDataAdder, so an ASSERT that returns early
// from a test still frees it. unique_ptr skips its deleter for a null pointer, which is why the
// null case is tested by a direct call.
struct Deleter {
  void operator()(NoisyDataAdder* a) const { DestroyNoisyDataAdder(a); }
};
using AdderPtr = std::unique_ptr<NoisyDataAdder, Deleter>;

TEST(NoiseData, GainTablesFollowTheSinglePrecisionRule) {
  const NoiseData& low = NoiseDataFor(8000);
  const NoiseData& high = NoiseDataFor(16000);
  // Sizes are asserted before the loops, which index up to 2507 and 4275.
  ASSERT_EQ(low.table_size, 2508);
  ASSERT_EQ(high.table_size, 4276);
  // Entries rise by about 10.24 a step, but an exact formula would not give them: 50 has 511 and
  // not 512, 100 has 1023 and not 1024, and 2507 has 25672 although 2507 x 10.24 is 25671.68. The
  // list pins that rounding.
  const std::pair<int, uint32_t> entries[] = {{0, 0},     {1, 10},     {2, 20},     {3, 30},     {4, 40},
                                              {5, 51},    {50, 511},   {99, 1013},  {100, 1023}, {1000, 10240},
                                              {2507, 25672}};
  for (const auto& e : entries) {
    EXPECT_EQ(low.table[e.first], e.second) << e.first;
    EXPECT_EQ(high.table[e.first], e.second) << e.first;
  }
  EXPECT_EQ(high.table[4175], 42750u);
  // The last 100 entries are zero, so the 16 kHz table does not rise to its end and a search must
  // not treat it as fully sorted.
  for (int i = 4176; i < 4276; ++i) EXPECT_EQ(high.table[i], 0u) << i;
  // The 8 kHz table is the start of the 16 kHz one.
  for (int i = 0; i < 2508; ++i) EXPECT_EQ(low.table[i], high.table[i]) << i;
}

TEST(NoiseData, RecordingsHaveTheirLevels) {
  struct Case {
    int rate, length, stated, mean, tolerance;
  };
  // The stated level and the measured mean are separate numbers: they agree at 8 kHz (1307) but
  // differ at 16 kHz (694 stated, 654 measured). Both recordings last three seconds.
  for (const Case& c : {Case{8000, 24000, 1307, 1307, 14}, Case{16000, 48000, 694, 654, 7}}) {
    const NoiseData& d = NoiseDataFor(c.rate);
    ASSERT_EQ(d.length, c.length);
    EXPECT_EQ(d.level, c.stated);
    EXPECT_EQ(d.tolerance, c.tolerance);
    int64_t sum = 0;
    for (int i = 0; i < d.length; ++i) sum += std::abs(static_cast<int>(d.samples[i]));
    EXPECT_EQ(sum / d.length, c.mean) << c.rate;
  }
  // Any rate but 16000 is 8000.
  AdderPtr a(CreateNoisyDataAdder(11025));
  EXPECT_EQ(a->rate, 8000);
  EXPECT_EQ(a->conditions[0].length, 24000);
}

TEST(NoisyDataAdder, SpeakerLevelAndGains) {
  AdderPtr a(CreateNoisyDataAdder(8000));
  ASSERT_NE(a, nullptr);
  // No sample above 500: level 10.
  const std::vector<int16_t> quiet(4000, 500);
  ASSERT_EQ(NoisyDataAdderStartCalcPower(a.get()), 0);
  ASSERT_EQ(NoisyDataAdderUpdatePower(a.get(), quiet.data(), 4000), 0);
  ASSERT_EQ(NoisyDataAdderStopCalcPower(a.get()), 0);
  EXPECT_EQ(a->speaker_level, 10);
  // Magnitudes above the threshold only: (1000 + 3000) / 2.
  const std::vector<int16_t> speech = {1000, -3000, 200, -400};
  // The samples 200 and -400 stay below the threshold. Counting them would give 4600 / 4 = 1150
  // instead of 2000.
  NoisyDataAdderStartCalcPower(a.get());
  NoisyDataAdderUpdatePower(a.get(), speech.data(), 4);
  NoisyDataAdderStopCalcPower(a.get());
  EXPECT_EQ(a->speaker_level, 2000);
  for (int c = 0; c < 2; ++c) ASSERT_EQ(NoisyDataAdderUpdateNoiseScale(a.get(), c), 0);
  // Condition 0 aims at 2 x (2000 x 324 / 1024) = 1264, condition 1 at 2250.
  const int targets[2] = {1264, 2250};
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(a->conditions[c].shift, 10);
    // The shift was just checked to be 10, so gain / 1024 x 1307 is the noise level reached. One
    // table step moves the gain by about 10.24 and the level by about 13, so some entry lies
    // within 14 of the target; 1264 needs a gain near 990.
    const int reached = static_cast<int>((static_cast<int64_t>(a->conditions[c].gain) * 1307) >> 10);
    EXPECT_LE(std::abs(reached - targets[c]), 14) << c;
  }
  EXPECT_EQ(NoisyDataAdderUpdateNoiseScale(a.get(), 2), kNoiseBadCondition);
  EXPECT_EQ(NoisyDataAdderUpdateNoiseScale(a.get(), -1), kNoiseBadCondition);
  EXPECT_EQ(NoisyDataAdderUpdateNoiseScale(nullptr, 0), kNoiseMissing);
  EXPECT_EQ(DestroyNoisyDataAdder(nullptr), kNoiseMissing);
}

TEST(NoisyDataAdder, MixingWrapsAndAvoidsClipping) {
  AdderPtr a(CreateNoisyDataAdder(16000));
  const NoiseData& d = NoiseDataFor(16000);
  // 1024 with a shift of 10 is a gain of exactly one. Setting it by hand spares the test the
  // speaker level and the gain search.
  a->conditions[1].gain = 1024;
  a->conditions[1].shift = 10;
  // Silence in: the recording itself comes out, and the position wraps after 3 s.
  std::vector<int16_t> zeros(50000, 0), out(50000);
  ASSERT_EQ(AddNoiseData(a.get(), zeros.data(), out.data(), 50000, 1), 0);
  EXPECT_EQ(out[0], d.samples[0]);
  EXPECT_EQ(out[47999], d.samples[47999]);
  EXPECT_EQ(out[48000], d.samples[0]);
  // 50000 samples from a recording of 48000 leave the position at 2000. Each condition keeps its
  // own position, so condition 0 has not moved.
  EXPECT_EQ(a->conditions[1].position, 2000);
  EXPECT_EQ(a->conditions[0].position, 0);
  // A block of which 5 % would clip is scaled to a peak of at most 30000.
  std::vector<int16_t> loud(1000, 20000);
  for (int i = 0; i < 50; ++i) loud[i * 20] = 32767;
  // This gain is about 19.5, so noise with a mean magnitude of 654 grows to roughly 12,800 and can
  // push the samples at 20000 past the limit too.
  a->conditions[0].gain = 20000;
  a->conditions[0].shift = 10;
  ASSERT_EQ(AddNoiseData(a.get(), loud.data(), out.data(), 1000, 0), 0);
  int peak = 0;
  for (int i = 0; i < 1000; ++i) peak = std::max(peak, std::abs(static_cast<int>(out[i])));
  EXPECT_LE(peak, 30000);
  EXPECT_GT(peak, 20000);
  // Fewer clipping samples: only clamped.
  std::vector<int16_t> few(1000, 0);
  for (int i = 0; i < 10; ++i) few[i * 100] = 32767;
  a->conditions[0].gain = 1024;
  ASSERT_EQ(AddNoiseData(a.get(), few.data(), out.data(), 1000, 0), 0);
  int clamped = 0;
  for (int i = 0; i < 1000; ++i) clamped += out[i] == 32767 || out[i] == -32768;
  // A sample at 32767 stays at the limit only where the noise is not negative, so the count
  // depends on the recording and the test asks for just one.
  EXPECT_GE(clamped, 1);
  EXPECT_EQ(AddNoiseData(a.get(), few.data(), out.data(), 0, 0), 0);
  EXPECT_EQ(AddNoiseData(a.get(), few.data(), out.data(), 10, 2), kNoiseBadCondition);
  EXPECT_EQ(AddNoiseData(nullptr, few.data(), out.data(), 10, 0), kNoiseMissing);
}

// The reference: __int128 where the compiler has it (wrapped back to 64
// bits), else unsigned 64-bit modular arithmetic (32-bit targets).
#if defined(__SIZEOF_INT128__)
using Wide = __int128;
int64_t Wrap(Wide v) { return static_cast<int64_t>(static_cast<uint64_t>(static_cast<unsigned __int128>(v))); }
// Widening comes before the negation, because -INT64_MIN does not fit in 64 bits.
Wide Magnitude(int64_t x) { return x < 0 ? -static_cast<Wide>(x) : static_cast<Wide>(x); }
#else
using Wide = uint64_t;
int64_t Wrap(Wide v) { return static_cast<int64_t>(v); }
Wide Magnitude(int64_t x) { return x < 0 ? ~static_cast<uint64_t>(x) + 1 : static_cast<uint64_t>(x); }
#endif
int64_t RefAdd(int64_t x, int64_t y) { return Wrap(static_cast<Wide>(x) + static_cast<Wide>(y)); }
int64_t RefSub(int64_t x, int64_t y) { return Wrap(static_cast<Wide>(x) - static_cast<Wide>(y)); }
int64_t RefNeg(int64_t x) { return Wrap(Wide(0) - static_cast<Wide>(x)); }
int64_t RefShift(int64_t x, int bits) {
  // The magnitude is shifted and the sign put back afterwards, which avoids shifting a negative
  // number: -7 by 1 goes 7, 14, -14.
  const Wide shifted = Magnitude(x) << bits;
  return x < 0 ? RefNeg(Wrap(shifted)) : Wrap(shifted);
}
// Magnitudes divided, both results negated when exactly one operand is negative.
void RefDiv(int64_t x, int64_t y, int64_t* q, int64_t* r) {
  // The built-in % cannot serve as reference, since it gives the remainder the sign of x. Here -7
  // / -2 gives 3 and 1, and 7 / -2 gives -3 and -1. Working on magnitudes also lets INT64_MIN / -1
  // wrap to INT64_MIN instead of overflowing.
  const bool negate = (x < 0) != (y < 0);
  const Wide mq = Magnitude(x) / Magnitude(y), mr = Magnitude(x) % Magnitude(y);
  *q = negate ? RefNeg(Wrap(mq)) : Wrap(mq);
  *r = negate ? RefNeg(Wrap(mr)) : Wrap(mr);
}

TEST(CInt64, EveryOperationMatchesWideArithmetic) {
  CInt64 r;
  CInt64_Mul32(INT32_MIN, -1, &r);
  EXPECT_EQ(CInt64_Value(r), 2147483648ll);
  CInt64 q, rem;
  CInt64_Div(CInt64_From(-7), CInt64_From(2), &q, &rem);
  EXPECT_EQ(CInt64_Value(q), -3);
  EXPECT_EQ(CInt64_Value(rem), -1);
  CInt64_Add32(0xFFFFFFFFu, 0xFFFFFFFFu, &r);
  EXPECT_EQ(CInt64_Value(r), 0x1FFFFFFFEll);
  std::mt19937_64 random(11);
  std::vector<int64_t> values = {0, 1, -1, 2, -2, 7, -7, INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN, INT64_MIN + 1};
  for (int i = 0; i < 200; ++i) {
    const int64_t v = static_cast<int64_t>(random());
    values.push_back(v);
    // Shifting right by 0 to 62 yields short operands as well. Plain 64-bit draws would almost
    // never fall in the 32-bit range that the Mul32 check below needs.
    values.push_back(v >> (random() % 63));
  }
  for (int64_t x : values) {
    const CInt64 a = CInt64_From(x);
    EXPECT_EQ(CInt64_IsZero(a), x == 0);
    EXPECT_EQ(CInt64_IsNegative(a), x < 0);
    CInt64_Negate(a, &r);
    EXPECT_EQ(CInt64_Value(r), RefNeg(x));
    CInt64 self = a;
    CInt64_NegateSelf(&self);
    EXPECT_EQ(CInt64_Value(self), RefNeg(x));
    CInt64_Copy(a, &r);
    EXPECT_EQ(CInt64_Value(r), x);
    for (int bits : {0, 1, 13, 31, 32, 62, 63}) {
      CInt64_ShiftLeft(a, bits, &r);
      EXPECT_EQ(CInt64_Value(r), RefShift(x, bits)) << x << " << " << bits;
    }
    for (int64_t y : values) {
      const CInt64 b = CInt64_From(y);
      CInt64_Add(a, b, &r);
      EXPECT_EQ(CInt64_Value(r), RefAdd(x, y));
      CInt64_Sub(a, b, &r);
      EXPECT_EQ(CInt64_Value(r), RefSub(x, y));
      if (y != 0) {
        int64_t rq, rr;
        RefDiv(x, y, &rq, &rr);
        CInt64_Div(a, b, &q, &rem);
        EXPECT_EQ(CInt64_Value(q), rq) << x << " / " << y;
        EXPECT_EQ(CInt64_Value(rem), rr) << x << " % " << y;
      }
      if (x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX) {
        CInt64_Mul32(static_cast<int32_t>(x), static_cast<int32_t>(y), &r);
        // Two 32-bit factors give at most 2^62 in magnitude, so the plain product cannot overflow.
        EXPECT_EQ(CInt64_Value(r), x * y);
      }
    }
  }
}

}  // namespace
}  // namespace vocrel
