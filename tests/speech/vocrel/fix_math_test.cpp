// Fixed-point maths: the worked examples, the constant tables against their
// formulas (they differ in exactly the documented entries), and the FFT
// against numpy's.
#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vocrel/fix_math.h"
#include "speech/vocrel/mfcc.h"
#include "tests/speech/python_reference.h"
#include "tools/harness/scratch_dir.h"

namespace vocrel {
namespace {

// Checks integer log, square root, division, cosine transform and FFT routines, from single values
// through whole tables to complete transforms. Scalars are compared with worked values, the tables
// are recomputed in double precision and compared entry by entry, and the transforms are checked
// on simple inputs with known answers. Random FFT frames go through files to an external reference
// and back, and are judged by relative error, since integer rounding rules out an exact match. The
// tests share no state.
TEST(FixMath, ScalarExamples) {
  // The calls run while the array is being built, so `got` already holds the result when the loop
  // starts. Logs have 512 steps per doubling and are truncated: 512 * log2(3) is about 811.5 and
  // gives 811. Roots carry a factor of 1024, so the root of 2 becomes 1448. The third argument of
  // FixDiv is the number of fraction bits: 3/4 with 8 bits is 0.75 * 256 = 192.
  struct Case {
    const char* name;
    int32_t got;
    int32_t expected;
  } cases[] = {
      {"log 1", FixLog(1), 0},
      {"log 2", FixLog(2), 512},
      {"log 3", FixLog(3), 811},
      {"log 1024", FixLog(1024), 5120},
      {"log 2048+1", FixLog(2049), 512 * 11 + kLogTable[0]},
      {"log max", FixLog(INT_MAX), 512 * 30 + kLogTable[1023]},
      {"log 0 returns", FixLog(0), 0},
      {"log negative returns", FixLog(-7), 0},
      {"sqrt 4", FixSQRT(4), 2048},
      {"sqrt 2", FixSQRT(2), 1448},
      {"sqrt 1", FixSQRT(1), 1},
      {"sqrt 0", FixSQRT(0), 0},
      {"sqrt negative", FixSQRT(-4), 0},
      {"div 1/2 q15", FixDiv(1, 2, 15), 16384},
      {"div -1/2 q15", FixDiv(-1, 2, 15), -16384},
      {"div 1/-2 q15", FixDiv(1, -2, 15), -16384},
      {"div saturates", FixDiv(1, 1, 31), 0x7FFFFFFF},
      {"div negative saturates", FixDiv(-1, 1, 31), -0x7FFFFFFF},
      {"div zero numerator", FixDiv(0, 5, 10), 0},
      {"div zero denominator", FixDiv(5, 0, 10), 0},
      {"div 3/4 q8", FixDiv(3, 4, 8), 192},
      {"div min/min", FixDiv(INT_MIN, INT_MIN, 10), 1024},
      {"div shift of 32", FixDiv(1, 1, 47), 0},
      {"div right shift of 32", FixDiv(1, 65535, -40), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.expected);
  }
}

TEST(FixMath, SqrtFollowsTheRootWithinItsResolution) {
  for (int32_t x : {100, 12345, 99999, 1 << 20, 123456789, INT_MAX}) {
    SCOPED_TRACE(x);
    // The table covers leading values 256 to 1023, so dropping the lower bits changes x by at most
    // 1 part in 256. The root changes by about half of that, 0.00195, which the factor 2e-3 just
    // covers; the added 1 allows for rounding to an integer.
    const double exact = 1024.0 * std::sqrt(static_cast<double>(x));
    // The table is indexed by the top 10 bits: about 0.2 % resolution.
    EXPECT_NEAR(FixSQRT(x), exact, exact * 2e-3 + 1);
  }
}

// Rounds v toward zero (floor for `floor`), treating values within 1e-9 of an
// integer as that integer, so the formula is evaluated exactly.
int32_t Exact(double v, bool floor_it = false) {
  const double r = std::round(v);
  // Without this step, a product that should be 256 but comes out as 255.9999999999 would be cut
  // to 255 and appear as a table difference.
  if (std::fabs(v - r) < 1e-9) return static_cast<int32_t>(r);
  return static_cast<int32_t>(floor_it ? std::floor(v) : std::trunc(v));
}

// One table entry that departs from its formula, with both values, so that an expected exception
// fixes the exact index and numbers and not just a count.
struct Difference {
  int32_t index;
  int32_t table;
  int32_t formula;
  bool operator==(const Difference& o) const {
    return index == o.index && table == o.table && formula == o.formula;
  }
};

// Evaluates the formula for each index and lists the mismatches in ascending order. An empty list
// therefore means the table matches throughout, and a list of expected exceptions has to be in
// ascending order too.
template <typename F>
std::vector<Difference> Differences(const int32_t* table, int32_t count, F formula) {
  std::vector<Difference> out;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t value = formula(i);
    if (value != table[i]) out.push_back({i, table[i], value});
  }
  return out;
}

TEST(FixMath, TablesDifferFromTheirFormulasOnlyWhereDocumented) {
  const double pi = 3.14159265358979323846;
  using D = std::vector<Difference>;
  // The 512-point tables hold 257 entries, half a circle with both ends included, and the
  // 256-point ones 129. The sine is stored negated, as a forward transform uses it.
  EXPECT_EQ(Differences(kCosTable512, 257, [&](int k) { return Exact(512 * std::cos(2 * pi * k / 512)); }), D());
  EXPECT_EQ(Differences(kSinTable512, 257, [&](int k) { return Exact(-512 * std::sin(2 * pi * k / 512)); }), D());
  EXPECT_EQ(Differences(kCosTable256, 129, [&](int k) { return Exact(256 * std::cos(2 * pi * k / 256)); }), D());
  EXPECT_EQ(Differences(kSinTable256, 129, [&](int k) { return Exact(-256 * std::sin(2 * pi * k / 256)); }), D());
  EXPECT_EQ(Differences(kLogTable, 1024, [](int i) { return Exact(512 * std::log2(1 + i / 1024.0)); }), D());
  EXPECT_EQ(Differences(kSqrtTable, 768,
                        [](int i) {
                          int64_t v = static_cast<int64_t>(i + 256) << 21;
                          // The double root is only a first guess; the two loops move it until r *
                          // r <= v < (r + 1) * (r + 1), so the result is the exact integer root
                          // whatever the rounding of std::sqrt.
                          int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
                          while (r * r > v) --r;
                          while ((r + 1) * (r + 1) <= v) ++r;
                          return static_cast<int32_t>(r);
                        }),
            (D{{757, 46092, 46091}}));
  // The middle column's even rows hold +-1023 where the cosine is exactly +-1.
  D dct_expected;
  // In column 11 the angle is r * pi * 11.5 / 23 = r * pi / 2, so even rows give -1 and +1 in
  // turn: row 2 is -1, row 4 is +1. Row 0 is left out because its table entry is the full 1024.
  for (int r = 2; r <= 12; r += 2) {
    const int sign = (r / 2) % 2 == 1 ? -1 : 1;
    dct_expected.push_back({r * 23 + 11, sign * 1023, sign * 1024});
  }
  EXPECT_EQ(Differences(kDctTable_14x23, 14 * 23,
                        [&](int i) { return Exact(1024 * std::cos(pi * (i / 23) * ((i % 23) + 0.5) / 23)); }),
            dct_expected);
  // At index 486 the formula lies just above 26, while the table holds 25. The mirrored index 25
  // has the same cosine and does match, so the table is not symmetric at this pair.
  EXPECT_EQ(Differences(kHamming512, 512,
                        [&](int n) { return Exact(256 * (0.54 - 0.46 * std::cos(2 * pi * n / 511)), true); }),
            (D{{486, 25, 26}}));
  EXPECT_EQ(Differences(kHamming256, 256,
                        [&](int n) { return Exact(256 * (0.54 - 0.46 * std::cos(2 * pi * n / 255)), true); }),
            D());
  // The shifts match the table scales: 2^9 = 512 and 2^8 = 256.
  EXPECT_EQ(kCosScaleOrder512, 9);
  EXPECT_EQ(kCosScaleOrder256, 8);
}

TEST(FixMath, DctOfEqualInputsAndRefusals) {
  std::vector<int32_t> in(23, 100);
  std::vector<int32_t> out(14, 777);
  EXPECT_EQ(FixDCT(in.data(), 23, out.data(), 12), 12);
  // Row 0 of the table is 1024 throughout, so equal inputs of 100 add up to 23 * 1024 * 100;
  // adding 512 rounds before the shift by 10, which gives 2300.
  EXPECT_EQ(out[0], (23 * 1024 * 100 + 512) >> 10);
  // The cosines of each higher row cancel over equal inputs, so only the truncation of the table
  // entries is left.
  for (int r = 1; r <= 12; ++r) EXPECT_LE(std::abs(out[r]), 1) << r;
  // Order 12 writes outputs 0 to 12, one more than the order, and must leave the next element
  // alone.
  EXPECT_EQ(out[13], 777);

  std::vector<int32_t> untouched(14, 777);
  // Refused calls write nothing: 22 inputs do not match the 23 table columns and order 14 would
  // need a fifteenth row. A negative order is handed back as it is rather than as 0.
  EXPECT_EQ(FixDCT(in.data(), 22, untouched.data(), 12), 0);
  EXPECT_EQ(FixDCT(in.data(), 23, untouched.data(), -3), -3);
  EXPECT_EQ(FixDCT(in.data(), 23, untouched.data(), 14), 0);
  EXPECT_EQ(untouched, std::vector<int32_t>(14, 777));
  EXPECT_EQ(FixDCT(in.data(), 23, out.data(), 13), 13);
}

TEST(FixMath, FftImpulseIsExactAndOtherSizesAreRefused) {
  for (int32_t n : {256, 512}) {
    SCOPED_TRACE(n);
    std::vector<int32_t> re(n, 0), im(n, 0);
    // An impulse at index 0 has the value 1 in each bin. The other inputs are zero, so there is
    // nothing to round, and the result also shows that the transform does not divide by n.
    re[0] = 1;
    ASSERT_EQ(FixFFT(re.data(), im.data(), n), n);
    EXPECT_EQ(re, std::vector<int32_t>(n, 1));
    EXPECT_EQ(im, std::vector<int32_t>(n, 0));
  }
  std::vector<int32_t> re(128, 5), im(128, 3);
  EXPECT_EQ(FixFFT(re.data(), im.data(), 128), 0);
  EXPECT_EQ(re, std::vector<int32_t>(128, 5));
  EXPECT_EQ(im, std::vector<int32_t>(128, 3));
}

TEST(FixMath, FftOfRandomTwelveBitFramesFollowsNumpy) {
  harness::ScratchDir dir("fixfft_");
  // The fixed seed makes the frames repeat from run to run, so a failure can be reproduced.
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> sample(-2048, 2047);
  for (int32_t n : {256, 512}) {
    SCOPED_TRACE(n);
    const int frames = 8;
    std::vector<int32_t> input(static_cast<size_t>(n) * frames);
    for (int32_t& v : input) v = sample(random);
    ASSERT_TRUE(speech_test::WriteArray(dir.File("in"), input));
    ASSERT_TRUE(speech_test::RunReference("fft " + std::to_string(n) + " " + dir.File("in") + " " +
                                          dir.File("out")));
    const std::vector<double> reference = speech_test::ReadArray<double>(dir.File("out"));
    // The reference holds a real and an imaginary value for each bin, in turn, and is therefore
    // twice as long as the input.
    ASSERT_EQ(reference.size(), input.size() * 2);
    for (int f = 0; f < frames; ++f) {
      std::vector<int32_t> re(input.begin() + f * n, input.begin() + (f + 1) * n);
      std::vector<int32_t> im(n, 0);
      ASSERT_EQ(FixFFT(re.data(), im.data(), n), n);
      double error = 0;
      double power = 0;
      for (int k = 0; k < n; ++k) {
        const double rr = reference[(static_cast<size_t>(f) * n + k) * 2];
        const double ri = reference[(static_cast<size_t>(f) * n + k) * 2 + 1];
        error += (re[k] - rr) * (re[k] - rr) + (im[k] - ri) * (im[k] - ri);
        power += rr * rr + ri * ri;
      }
      // Root of error energy over reference energy for the whole frame, so a small bin with a
      // large relative error does not fail the test by itself.
      EXPECT_LT(std::sqrt(error / power), 0.03) << "frame " << f;
    }
  }
}

}  // namespace
}  // namespace vocrel
