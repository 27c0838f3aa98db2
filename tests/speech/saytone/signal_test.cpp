// Signal helpers: reciprocal division and its limits, the exponential, fades,
// level normalisation, the resampler, LSP routines against a double-precision
// expansion, and G.721 against sox decoding the same codes from a Sun .au file.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/saytone/signal.h"
#include "tools/harness/scratch_dir.h"
#include "tools/testkit/speech/tts_voice_writer.h"

namespace saytone {
namespace {

// Integer signal routines are held to worked values or to the same formula in double precision,
// with tolerances where they approximate. The G.721 tests turn codes into samples twice, once
// through an audio file and the sox program and once through g721_decoder, and require equal
// samples. The decoder adapts as it goes, so both sides must start from a fresh state and see the
// codes in the same order. Where the test encodes a signal itself, the encoder has its own state,
// separate from the one used for decoding.
TEST(SignalArithmetic, Division) {
  struct Case {
    int32_t a, b, div, mod;
  };
  // A divisor of 0 returns the dividend from both functions, and INT32_MIN / -1 saturates because
  // the true quotient does not fit. For 1000000 and 3000 the quotient 331 leaves 7000, from which
  // 3000 is taken twice to reach the exact remainder 1000.
  const Case cases[] = {
      {7, 0, 7, 7},        {7, 1, 7, 0},         {-9, 3, -2, 0},  // 9 * 21845 >> 16 truncates to 2
      {9, 2, 4, 1},        {5, 5, 1, 0},         {4, 5, 0, 4},     {100, 7, 14, 2},
      // The reciprocal is approximate: divisor 3000 is shifted to 750 and
      // 1000000 * 87 >> 18 gives 331; the remainder is corrected exactly.
      {1000000, 3000, 331, 1000},
      {INT32_MIN, -1, INT32_MAX, 0}, {INT32_MIN, 1, INT32_MIN, 0},  {INT32_MIN, 3, -715816960, -2},
      {-7, 3, -2, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bsr_div(c.a, c.b), c.div) << c.a << " / " << c.b;
    EXPECT_EQ(bsr_mod(c.a, c.b), c.mod) << c.a << " % " << c.b;
  }
  // The product needs 64 bits. The expected quotient is 1333312988, a little under the true third,
  // while the remainder below is exact.
  EXPECT_EQ(bsr_udiv(4000000000u, 3u), static_cast<uint32_t>(4000000000ull * 21845 >> 16));
  EXPECT_EQ(bsr_umod(4000000000u, 3u), 4000000000u % 3u);
}

TEST(SignalArithmetic, ExponentialPowerAndRoot) {
  struct Case {
    int32_t x, value;
  };
  // The argument counts 1024 as 1.0 and the result counts 256 as 1.0, rounded down: e * 256 =
  // 695.9 gives 695. Arguments above 8.0 are held there, so 1 << 20 gives e^8 * 256 = 763125.
  const Case exps[] = {{0, 256},   {1024, 695}, {-1024, 94}, {2048, 1891},
                       {512, 422}, {1 << 20, 763125}};  // e^8 at most
  for (const Case& c : exps) EXPECT_EQ(bsr_exp(c.x), c.value) << c.x;
  EXPECT_GE(bsr_exp(INT32_MIN), 0);
  struct Pow {
    int32_t b, e, r;
  };
  // Negative exponents give 0 except for bases 1 and -1, which stay at 1 or -1. Overflow wraps to
  // the low 32 bits, so 2^31 becomes INT32_MIN and INT32_MIN squared becomes 0.
  const Pow pows[] = {{2, 10, 1024}, {3, 0, 1}, {1, -5, 1}, {-1, -3, -1}, {-1, -2, 1}, {2, -1, 0},
                      {-2, 3, -8},   {2, 31, INT32_MIN}, {INT32_MIN, 2, 0}};
  for (const Pow& p : pows) EXPECT_EQ(bsr_pow_ii(p.b, p.e), p.r) << p.b << "^" << p.e;
  // Roots are rounded to the nearest integer: 1.41 gives 1, 1.73 gives 2, and the largest input
  // gives 65536, which needs more than 16 bits.
  const std::pair<uint32_t, int32_t> roots[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {15, 4}, {16, 4}, {4294967295u, 65536}};
  for (const auto& r : roots) EXPECT_EQ(bsr_sqrt(r.first), r.second) << r.first;
}

TEST(SignalLevels, FadesAndNormalisation) {
  std::vector<int16_t> s(100, 1000);
  bsr_ffade_in(s.data(), 100);
  EXPECT_EQ(s[0], 0);
  // The gain at index i is i / 64, so index 32 gives 1000 * 32 / 64 = 500.
  EXPECT_EQ(s[32], 500);
  EXPECT_EQ(s[63], 1000 * 63 / 64);
  EXPECT_EQ(s[64], 1000);  // 64 samples faded, not 100
  std::vector<int16_t> t(100, 1000);
  bsr_ffade_out(t.data(), 100);
  EXPECT_EQ(t[99], 0);
  EXPECT_EQ(t[35], 1000);
  // Index 36 is 63 samples before the end, so it is the first one reduced, to 984.
  EXPECT_EQ(t[36], 1000 * 63 / 64);
  std::vector<int16_t> two = {1000, 1000, 1000};
  // With fewer than 64 samples the ramp is shortened to fit instead of stopping part way up.
  bsr_ffade_in(two.data(), 3);
  EXPECT_EQ(two, (std::vector<int16_t>{0, 500, 1000}));

  std::vector<int16_t> quiet = {1000, -500, 200};
  // The peak of 1000 is below the threshold 2048, so quiet input is not amplified. In the next
  // case the peak 10000 is above it and the samples are scaled by 30000 / 10000 = 3.
  bsr_wav_norm(quiet.data(), 3, 30000, 2048);
  EXPECT_EQ(quiet, (std::vector<int16_t>{1000, -500, 200}));
  std::vector<int16_t> loud = {10000, -5000, 2000};
  bsr_wav_norm(loud.data(), 3, 30000, 2048);
  EXPECT_EQ(loud, (std::vector<int16_t>{30000, -15000, 6000}));
}

TEST(SignalResampler, DoublesAndInterpolates) {
  ResampleState state;
  bsr_resample_reset(&state, 8000, 16000);
  EXPECT_EQ(state.step, 0x800080 / 512);
  EXPECT_EQ(state.limit, 258);
  std::vector<int16_t> in(1000);
  // A ramp of 20 per input sample must become 10 per output sample at twice the rate, so a slip at
  // a block seam shows as a step. The top value, 19980, fits in 16 bits.
  for (int i = 0; i < 1000; ++i) in[i] = static_cast<int16_t>(i * 20);
  std::vector<int16_t> out;
  int32_t position = 0;
  int16_t block[512];
  while (position < 1000) {
    int32_t n = bsr_resample_fast(&state, in.data(), &position, 1000, block);
    // Stops before the insert below, where a negative count would form an invalid range.
    ASSERT_GE(n, 0);
    out.insert(out.end(), block, block + n);
  }
  EXPECT_NEAR(static_cast<double>(out.size()), 2000.0, 3.0);
  for (size_t k = 0; k < out.size(); ++k) EXPECT_NEAR(out[k], 10.0 * k, 1.0) << k;
  // A block that would give more outputs than the limit is refused whole.
  ResampleState up;
  bsr_resample_reset(&up, 8000, 16000);
  // Set after the reset, which fills in the limit itself.
  up.limit = 10;
  position = 0;
  EXPECT_EQ(bsr_resample_fast(&up, in.data(), &position, 1000, block), -1);
  // The refused call consumed no input, so the caller's position still stands at the start.
  EXPECT_EQ(position, 0);
}

TEST(SignalLsp, MatchesDoubleExpansion) {
  // Frequencies are in units of 1/1024 radian, so pi is about 3217. Each set is ascending and of
  // even size, which gives both polynomials below the same number of factors.
  const std::vector<std::vector<int32_t>> sets = {
      {250, 500, 800, 1100, 1400, 1700, 2000, 2300, 2600, 2900},
      {120, 300, 700, 760, 1300, 1500, 2100, 2500, 2800, 3100},
      {400, 900, 1600, 2200, 3000, 3100},
  };
  for (const std::vector<int32_t>& lsp : sets) {
    int order = static_cast<int>(lsp.size());
    std::vector<double> p = {1.0}, q = {1.0};
    for (int i = 0; i < order; ++i) {
      // Even-indexed frequencies build p and odd-indexed ones q, each adding a factor 1 -
      // 2cos(w)z^-1 + z^-2.
      std::vector<double>& poly = (i & 1) ? q : p;
      double c = 2 * std::cos(lsp[i] / 1024.0);
      std::vector<double> next(poly.size() + 2, 0.0);
      for (size_t k = 0; k < poly.size(); ++k) {
        next[k] += poly[k];
        next[k + 1] -= c * poly[k];
        next[k + 2] += poly[k];
      }
      poly = next;
    }
    p.push_back(0);
    q.push_back(0);
    // Multiplies p by 1 + z^-1, and the next loop multiplies q by 1 - z^-1. Going from the top
    // down keeps p[k - 1] unchanged until it has been used.
    for (size_t k = p.size() - 1; k > 0; --k) p[k] += p[k - 1];
    for (size_t k = q.size() - 1; k > 0; --k) q[k] -= q[k - 1];
    std::vector<int32_t> lpc(order);
    std::vector<int64_t> scratch(4 * (order + 2));
    bsr_lsp_to_lpc(lsp.data(), lpc.data(), order, scratch.data());
    for (int k = 1; k <= order; ++k) {
      // The predictor is the mean of the two polynomials, scaled so that 4096 is 1.0. The leading
      // 1 is not stored, hence lpc[k - 1]; the terms past the order are +1 and -1 and cancel.
      double expected = (p[k] + q[k]) / 2 * 4096;
      EXPECT_NEAR(lpc[k - 1], expected, 6 + 0.002 * std::abs(expected)) << "order " << order << " k " << k;
    }
  }
  for (int x = 0; x <= 3216; x += 67) EXPECT_NEAR(bsr_cos(x), 16384 * std::cos(x / 1024.0), 4) << x;
}

TEST(SignalLsp, Margins) {
  // Breaks the margin in four places: near 0, in two close pairs, and near the upper end, where
  // 3214 exceeds 3166.
  std::vector<int32_t> lsp = {5, 300, 310, 1000, 1005, 3214};
  bsr_lsp_enforce_margin(lsp.data(), 6, 50);
  EXPECT_GE(lsp[0], 50);
  EXPECT_LE(lsp[5], 3216 - 50);
  for (int i = 1; i < 6; ++i) EXPECT_GE(lsp[i] - lsp[i - 1], 50) << i;
  EXPECT_NEAR(lsp[1] + lsp[2], 300 + 310, 50);  // the close pair moved about its middle
}

// G.721 against sox: codes written into a Sun .au file (encoding 23), which
// sox reads low nibble first.
class G721 : public ::testing::Test {
 protected:
  std::vector<int16_t> SoxDecode(const std::vector<uint8_t>& codes) {
    std::string au = dir_.File("codes.au");
    std::string raw = dir_.File("codes.raw");
    std::vector<uint8_t> bytes;
    auto be32 = [&](uint32_t v) {
      for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<uint8_t>(v >> s));
    };
    // The header is seven big-endian words, 28 bytes, which is the data offset given in the second
    // one.
    be32(0x2e736e64);
    be32(28);
    be32(static_cast<uint32_t>((codes.size() + 1) / 2));
    be32(23);
    be32(8000);
    be32(1);
    be32(0);
    for (size_t i = 0; i < codes.size(); i += 2) {
      uint8_t lo = codes[i];
      uint8_t hi = i + 1 < codes.size() ? codes[i + 1] : 0;
      // The earlier code goes in the low nibble; swapping the two would decode the samples in the
      // wrong order.
      bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before sox opens it.
    std::ofstream(au, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // -D turns dithering off, which could otherwise alter samples, and -L gives the little-endian
    // order that the loop below reads straight into int16_t.
    std::string command = "sox -q -D -t au '" + au + "' -t raw -e signed-integer -b 16 -L '" + raw + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(raw, std::ios::binary);
    std::vector<int16_t> out;
    int16_t v;
    while (in.read(reinterpret_cast<char*>(&v), 2)) out.push_back(v);
    return out;
  }
  harness::ScratchDir dir_{"g721_"};
};

// Decodes codes with a fresh state and asserts every sample equals sox's.
// An odd count was padded with one code to fill the last byte.
void ExpectSoxSamples(const std::vector<uint8_t>& codes, const std::vector<int16_t>& sox) {
  // Two codes share a byte, so five codes come back as six samples. The comparison stops at
  // codes.size() and ignores the padding.
  ASSERT_EQ(sox.size(), (codes.size() + 1) / 2 * 2);
  g72x_state state;
  g72x_init_state(&state);
  for (size_t i = 0; i < codes.size(); ++i) {
    ASSERT_EQ(g721_decoder(codes[i], &state), sox[i]) << "sample " << i;
  }
}

TEST_F(G721, DecoderEqualsSoxOnRandomCodes) {
  for (uint32_t seed : {721u, 1u, 2u}) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> codes(6000);
    for (uint8_t& c : codes) c = static_cast<uint8_t>(rng() & 15);
    // Stretches of silence-like codes drive the predictor's coefficients
    // through zero and exercise the tone and transition paths.
    for (int i = 2000; i < 2600; ++i) codes[i] = (i & 1) ? 7 : 8;
    for (int i = 4000; i < 4300; ++i) codes[i] = static_cast<uint8_t>((rng() & 1) ? 0 : 15);
    SCOPED_TRACE(seed);
    ExpectSoxSamples(codes, SoxDecode(codes));
  }
}

// The units a voice stores: the toolkit's synthetic syllables (noise onset,
// then pulses through formants), coded as the voice writer codes them.
TEST_F(G721, DecoderEqualsSoxOnVoiceUnits) {
  for (int j : {1, 77, 300}) {
    testkit::TtsUnit unit = testkit::SyntheticTtsUnit(testkit::TtsSyllableKey(j), 1, 16000, 110 + j % 40, 40, 150, j);
    // This state belongs to the encoder. ExpectSoxSamples decodes with its own, as a shared one
    // would already have adapted.
    g72x_state state;
    g72x_init_state(&state);
    std::vector<uint8_t> codes;
    for (int16_t s : unit.samples) codes.push_back(static_cast<uint8_t>(g721_encoder(s, &state)));
    SCOPED_TRACE(j);
    ExpectSoxSamples(codes, SoxDecode(codes));
  }
}

TEST_F(G721, EncoderKeepsTheSignalAndDecodesAsSox) {
  std::vector<int16_t> signal(8000);
  for (int i = 0; i < 8000; ++i) {
    // The two tones peak at 11000 together, well inside 16 bits.
    signal[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 8000.0) +
                                     3000 * std::sin(2 * M_PI * 1250 * i / 8000.0));
  }
  g72x_state state;
  g72x_init_state(&state);
  std::vector<uint8_t> codes;
  for (int16_t s : signal) codes.push_back(static_cast<uint8_t>(g721_encoder(s, &state)));
  std::vector<int16_t> sox = SoxDecode(codes);
  ExpectSoxSamples(codes, sox);
  double power = 0;
  double noise = 0;
  for (size_t i = 0; i < signal.size(); ++i) {
    power += static_cast<double>(signal[i]) * signal[i];
    noise += std::pow(static_cast<double>(signal[i]) - sox[i], 2);
  }
  // At least 20 dB means the error power is at most a hundredth of the signal power. The agreement
  // with sox alone would not show that the encoder chose good codes.
  EXPECT_GE(10 * std::log10(power / noise), 20.0);
}

}  // namespace
}  // namespace saytone
