// The block filters against their formulas evaluated directly over the whole
// signal (so the history carried between blocks is checked), the frequency
// clamp, and the quicksort and n-best selection against std::sort.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "speech/saytone/signal.h"

namespace saytone {
namespace {

// Seeded noise is passed through each filter by InBlocks, and a second computation in 64-bit
// integers over the untouched input supplies the expected samples. The filter state must be reset
// before a new signal and then kept across its blocks, since it carries the earlier samples. The
// frequency clamp is checked against worked cases and a crowded set. The sorting tests share
// KeyShapes, turn keys into Records and compare the outcome with std::sort, while each record's
// check field shows whether it moved whole. Refused calls must return -1 and leave their data
// alone.
std::vector<int16_t> Noise(size_t count, uint32_t seed, int amplitude = 30000) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(-amplitude, amplitude);
  std::vector<int16_t> out(count);
  for (int16_t& v : out) v = static_cast<int16_t>(value(random));
  return out;
}

// Runs `filter` over the signal in blocks of varied lengths.
template <typename Filter>
std::vector<int16_t> InBlocks(std::vector<int16_t> signal, Filter filter) {
  // Lengths below the order make the history span several blocks, and the 0 checks that an empty
  // block is accepted without disturbing it.
  const int32_t blocks[] = {1, 7, 0, 64, 3, 200};
  size_t at = 0;
  for (int k = 0; at < signal.size(); ++k) {
    // The last block is cut to what remains: with 700 samples two rounds of 275 and then 1, 7, 0,
    // 64 and 3 reach 625, so the next block is 75 instead of 200.
    int32_t n = std::min<int32_t>(blocks[k % 6], static_cast<int32_t>(signal.size() - at));
    EXPECT_GE(filter(signal.data() + at, n), 0);
    at += static_cast<size_t>(n);
  }
  return signal;
}

// The two sum filters wrap instead of saturating, so a shifted sum of 40000 is expected as -25536.
int16_t Low16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

TEST(SignalFilters, FirAndSymmetricFirAgainstTheirSums) {
  for (int32_t order : {0, 1, 4, 9, kFfltMaxOrder}) {
    // Shift 0 leaves sums that mostly wrap, while shift 31 leaves little beyond the sign. Both
    // ends of the accepted range are covered.
    for (int32_t shift : {0, 15, 31}) {
      const std::vector<int16_t> x = Noise(700, static_cast<uint32_t>(order * 100 + shift));
      // A filter of order n has n + 1 taps, the first applied to the current sample, so order 0 is
      // a plain gain.
      std::vector<int16_t> c = Noise(static_cast<size_t>(order) + 1, 7 + static_cast<uint32_t>(order), 20000);
      FfltState state;
      bsr_fflt_reset(&state, order);
      const std::vector<int16_t> fir = InBlocks(x, [&](int16_t* s, int32_t n) {
        return bsr_do_zfflt(c.data(), shift, &state, order, s, n);
      });
      // The symmetric form over the first half of the taps is the full form
      // over the mirrored taps.
      std::vector<int16_t> mirrored(c.begin(), c.end());
      // For order 4 the taps used are 0, 1, 2, 1, 0; for order 9 they are 0 to 4 and then 4 back
      // to 0, with no single middle tap.
      for (int32_t k = 0; k <= order; ++k) mirrored[static_cast<size_t>(k)] = c[static_cast<size_t>(std::min(k, order - k))];
      // Without this reset the second filter would start with the tail of the first run as its
      // history.
      bsr_fflt_reset(&state, order);
      const std::vector<int16_t> symmetric = InBlocks(x, [&](int16_t* s, int32_t n) {
        return bsr_do_bp_zfflt(c.data(), shift, &state, order, s, n);
      });
      for (size_t t = 0; t < x.size(); ++t) {
        // One product can reach 20000 * 30000 = 600000000, so four of them already pass the 32-bit
        // range.
        int64_t full = 0, mirror = 0;
        // Terms before the first sample are left out, which is the same as a history of zeros
        // after the reset.
        for (int32_t k = 0; k <= order && static_cast<size_t>(k) <= t; ++k) {
          full += static_cast<int64_t>(c[static_cast<size_t>(k)]) * x[t - static_cast<size_t>(k)];
          mirror += static_cast<int64_t>(mirrored[static_cast<size_t>(k)]) * x[t - static_cast<size_t>(k)];
        }
        ASSERT_EQ(fir[t], Low16(full >> shift)) << "order " << order << " shift " << shift << " t " << t;
        ASSERT_EQ(symmetric[t], Low16(mirror >> shift)) << "order " << order << " shift " << shift << " t " << t;
      }
    }
  }
}

TEST(SignalFilters, AllPoleAgainstItsRecursion) {
  for (int32_t order : {1, 2, 10}) {
    const std::vector<int16_t> x = Noise(600, static_cast<uint32_t>(order), 12000);
    std::vector<int16_t> c = Noise(static_cast<size_t>(order), 99, 9000);
    FfltState state;
    bsr_fflt_reset(&state, order);
    int64_t magnitude = 0;
    const std::vector<int16_t> y = InBlocks(x, [&](int16_t* s, int32_t n) {
      const int32_t r = bsr_do_pfflt(c.data(), 14, &state, order, s, n);
      // The filter returns the summed magnitude of the block's outputs. Adding the blocks must
      // give the total over the whole signal, whatever the block lengths.
      magnitude += r;
      return r;
    });
    std::vector<int64_t> expected(x.size());
    int64_t sum = 0;
    for (size_t t = 0; t < x.size(); ++t) {
      int64_t acc = 0;
      for (int32_t k = 1; k <= order && static_cast<size_t>(k) <= t; ++k) {
        // There is no coefficient for the current output, so c[0] belongs to the output one step
        // back.
        acc += static_cast<int64_t>(c[static_cast<size_t>(k - 1)]) * expected[t - static_cast<size_t>(k)];
      }
      // The clamped value is what gets stored, and later steps feed back on it. Clamping only at
      // the end would give a different signal once a sample has clipped.
      expected[t] = std::max<int64_t>(-32768, std::min<int64_t>(32767, x[t] - (acc >> 14)));
      sum += expected[t] < 0 ? -expected[t] : expected[t];
      ASSERT_EQ(y[t], expected[t]) << "order " << order << " t " << t;
    }
    EXPECT_EQ(magnitude, sum) << "order " << order;
  }
  // y = x + y[t - 1] / 2: an impulse decays by halves; a large step clips.
  const int16_t half[] = {-16384};
  FfltState state;
  bsr_fflt_reset(&state, 1);
  int16_t impulse[] = {1024, 0, 0, 0, 0};
  EXPECT_EQ(bsr_do_pfflt(half, 15, &state, 1, impulse, 5), 1024 + 512 + 256 + 128 + 64);
  EXPECT_EQ(std::vector<int16_t>(impulse, impulse + 5), (std::vector<int16_t>{1024, 512, 256, 128, 64}));
  bsr_fflt_reset(&state, 1);
  // The second output would be 30000 + 15000 = 45000 and is held at 32767; the third, 30000 +
  // 16384, is held as well.
  int16_t step[] = {30000, 30000, 30000};
  bsr_do_pfflt(half, 15, &state, 1, step, 3);
  EXPECT_EQ(std::vector<int16_t>(step, step + 3), (std::vector<int16_t>{30000, 32767, 32767}));
}

TEST(SignalFilters, RefusedArgumentsChangeNothing) {
  // The array has room for the taps of the order one past the limit, so that case passes a full
  // set of coefficients.
  const int16_t c[kFfltMaxOrder + 2] = {1};
  FfltState state;
  bsr_fflt_reset(&state, 4);
  FfltState wide;
  // Reset with the same order that its case passes, so that case is about the limit and not about
  // a mismatch with the reset.
  bsr_fflt_reset(&wide, kFfltMaxOrder + 1);
  struct Case {
    const char* name;
    const int16_t* coefficients;
    int32_t shift;
    FfltState* state;
    int32_t order;
    int32_t count;
  } cases[] = {
      {"shift 32", c, 32, &state, 4, 4},
      {"negative shift", c, -1, &state, 4, 4},
      {"order unlike the reset", c, 0, &state, 3, 4},
      {"order past the limit", c, 0, &wide, kFfltMaxOrder + 1, 4},
      {"negative count", c, 0, &state, 4, -1},
      {"no coefficients", nullptr, 0, &state, 4, 4},
      {"no state", c, 0, nullptr, 4, 4},
  };
  for (const Case& k : cases) {
    using Filter = int32_t (*)(const int16_t*, int32_t, FfltState*, int32_t, int16_t*, int32_t);
    // The three filters share one signature, so each bad argument is tried on each of them.
    for (Filter filter : {Filter(bsr_do_zfflt), Filter(bsr_do_pfflt), Filter(bsr_do_bp_zfflt)}) {
      int16_t samples[4] = {5, 6, 7, 8};
      FfltState before = state;
      EXPECT_EQ(filter(k.coefficients, k.shift, k.state, k.order, samples, k.count), -1) << k.name;
      EXPECT_EQ(std::vector<int16_t>(samples, samples + 4), (std::vector<int16_t>{5, 6, 7, 8})) << k.name;
      EXPECT_EQ(std::memcmp(&before, &state, sizeof(state)), 0) << k.name;
    }
  }
}

TEST(SignalFrequencies, ClampSortsAndSpreads) {
  // The shortfall of a pair is split between its members. With margin 50, 100 and 110 lack 40 and
  // move 20 each, to 80 and 130; 100 and 111 lack 39, so the lower moves 19 and the upper 20. At
  // the bottom edge 0 cannot move down, so repeated passes push 10 up to 50.
  struct Case {
    const char* name;
    std::vector<int32_t> in;
    int32_t margin;
    std::vector<int32_t> out;
    // The expected result: how many neighbouring pairs are still closer than the margin
    // afterwards.
    int32_t close;
  } cases[] = {
      {"apart", {100, 200, 300}, 50, {100, 200, 300}, 0},
      {"unsorted", {300, 100, 200}, 50, {100, 200, 300}, 0},
      {"a close pair", {100, 110, 400}, 50, {80, 130, 400}, 0},
      {"odd shortfall: the upper one takes the rest", {100, 111, 400}, 50, {81, 131, 400}, 0},
      {"not below 0", {0, 10}, 50, {0, 50}, 0},
      // The top holds the upper one at 1024; halving leaves the last unit.
      {"not above 1024", {1000, 1020}, 50, {975, 1024}, 1},
      {"one frequency", {700}, 50, {700}, 0},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> f = c.in;
    EXPECT_EQ(bsr_lpc_clmp(f.data(), c.margin, static_cast<int32_t>(f.size())), c.close) << c.name;
    EXPECT_EQ(f, c.out) << c.name;
  }
  // A crowded set is spread only as far as ten passes go: it ends sorted,
  // inside 0..1024, wider than before, and the result counts the pairs
  // still too close.
  for (int32_t margin : {5, 20}) {
    // The ten values span 22, while full spacing would need 9 * 5 = 45 or 9 * 20 = 180, so both
    // margins leave pairs too close.
    std::vector<int32_t> f = {500, 505, 498, 510, 502, 515, 507, 520, 503, 512};
    const int32_t close = bsr_lpc_clmp(f.data(), margin, 10);
    EXPECT_TRUE(std::is_sorted(f.begin(), f.end())) << margin;
    int32_t counted = 0;
    for (size_t i = 0; i + 1 < f.size(); ++i) counted += f[i + 1] - f[i] < margin;
    EXPECT_EQ(close, counted) << margin;
    EXPECT_GE(f.front(), 0);
    EXPECT_LE(f.back(), 1024);
    EXPECT_GT(f.back() - f.front(), 520 - 498) << margin;
    EXPECT_GT(close, 0) << margin;
  }
  std::vector<int32_t> f = {1, 2};
  EXPECT_EQ(bsr_lpc_clmp(nullptr, 20, 10), -1);
  EXPECT_EQ(bsr_lpc_clmp(f.data(), 20, 0), -1);
}

// The serial is the original index, which keeps records with equal keys distinct. Key 2 at index 1
// has check 7, and a swap that copied part of the element would break that sum.
struct Record {
  int32_t key;
  int32_t serial;
  int32_t check;  // key * 3 + serial: the element moved whole
};
// Comparing instead of subtracting cannot overflow for any pair of keys. Records with equal keys
// count as ties, so the tests never expect a particular order among them.
int CompareRecords(const void* a, const void* b) {
  const int32_t x = static_cast<const Record*>(a)->key, y = static_cast<const Record*>(b)->key;
  return x < y ? -1 : x > y ? 1 : 0;
}
// Both bytes are widened to int first, so the difference stays within -255 to 255 and subtraction
// is enough.
int CompareBytes(const void* a, const void* b) {
  return *static_cast<const int8_t*>(a) - *static_cast<const int8_t*>(b);
}

std::vector<Record> Records(const std::vector<int32_t>& keys) {
  std::vector<Record> out;
  for (size_t i = 0; i < keys.size(); ++i) {
    out.push_back({keys[i], static_cast<int32_t>(i), keys[i] * 3 + static_cast<int32_t>(i)});
  }
  return out;
}

// Each length gives ascending, descending, random, three-valued and rise-and-fall keys, after four
// tiny shapes including the empty one. The fixed seed gives both sorting tests the same input.
std::vector<std::vector<int32_t>> KeyShapes() {
  std::vector<std::vector<int32_t>> shapes = {{}, {5}, {2, 1}, {1, 1, 1, 1, 1, 1, 1, 1}};
  std::mt19937 random(11);
  for (int32_t n : {6, 7, 41, 300, 1000}) {
    std::vector<int32_t> ascending(static_cast<size_t>(n)), random_keys, few, pipe;
    for (int32_t i = 0; i < n; ++i) {
      ascending[static_cast<size_t>(i)] = i;
      random_keys.push_back(static_cast<int32_t>(random() % 100000) - 50000);
      few.push_back(static_cast<int32_t>(random() % 3));
      // Keys climb to the middle and fall again: for n = 6 they are 0, 1, 2, 3, 2, 1.
      pipe.push_back(std::min(i, n - i));
    }
    shapes.push_back(ascending);
    shapes.push_back(std::vector<int32_t>(ascending.rbegin(), ascending.rend()));
    shapes.push_back(random_keys);
    shapes.push_back(few);
    shapes.push_back(pipe);
  }
  return shapes;
}

TEST(SignalSorting, QuicksortAgainstStdSort) {
  for (const std::vector<int32_t>& keys : KeyShapes()) {
    std::vector<Record> records = Records(keys);
    ASSERT_EQ(bsr_qsort(records.data(), static_cast<int32_t>(records.size()), sizeof(Record), CompareRecords), 0);
    std::vector<int32_t> sorted = keys, got;
    std::sort(sorted.begin(), sorted.end());
    for (const Record& r : records) {
      got.push_back(r.key);
      EXPECT_EQ(r.check, r.key * 3 + r.serial);
    }
    EXPECT_EQ(got, sorted) << keys.size() << " keys";
  }
  // One-byte elements check that the element size is honoured, with both int8_t extremes and a
  // repeated 0 among them.
  std::vector<int8_t> bytes = {9, -3, 7, 0, 0, -128, 127, 5, 1, 2, 3, 4, -1};
  std::vector<int8_t> expected = bytes;
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(bsr_qsort(bytes.data(), static_cast<int32_t>(bytes.size()), 1, CompareBytes), 0);
  EXPECT_EQ(bytes, expected);
}

TEST(SignalSorting, NBestPutsTheSmallestFirst) {
  for (const std::vector<int32_t>& keys : KeyShapes()) {
    const int32_t count = static_cast<int32_t>(keys.size());
    std::vector<int32_t> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    // For the empty shape count - 1 is -1, so a negative n is tried too.
    for (int32_t n : {0, 1, 3, count / 2, count - 1, count, count + 5}) {
      std::vector<Record> records = Records(keys);
      // The result is the number of elements selected: 0 for n below 1, and the whole count when n
      // exceeds it.
      const int32_t expected = n < 1 ? 0 : std::min(n, count);
      ASSERT_EQ(bsr_find_nbest(records.data(), count, sizeof(Record), n, CompareRecords), expected)
          << count << " keys, n " << n;
      std::vector<int32_t> first, rest;
      for (int32_t i = 0; i < count; ++i) {
        const Record& r = records[static_cast<size_t>(i)];
        EXPECT_EQ(r.check, r.key * 3 + r.serial);
        (i < expected ? first : rest).push_back(r.key);
      }
      // The selected elements may come in any order, so they are sorted before the comparison.
      std::sort(first.begin(), first.end());
      EXPECT_EQ(first, std::vector<int32_t>(sorted.begin(), sorted.begin() + expected)) << count << " keys, n " << n;
      if (!first.empty() && !rest.empty()) {
        EXPECT_LE(first.back(), *std::min_element(rest.begin(), rest.end()));
      }
    }
  }
}

TEST(SignalSorting, RefusedArguments) {
  int32_t values[] = {3, 1, 2};
  auto compare = [](const void* a, const void* b) {
    return *static_cast<const int32_t*>(a) - *static_cast<const int32_t*>(b);
  };
  EXPECT_EQ(bsr_qsort(nullptr, 3, 4, compare), -1);
  EXPECT_EQ(bsr_qsort(values, 3, 0, compare), -1);
  EXPECT_EQ(bsr_qsort(values, 3, 4, nullptr), -1);
  EXPECT_EQ(bsr_find_nbest(nullptr, 3, 4, 1, compare), -1);
  EXPECT_EQ(bsr_find_nbest(values, 3, 0, 1, compare), -1);
  EXPECT_EQ(bsr_find_nbest(values, 3, 4, 1, nullptr), -1);
  // The refused calls above must not have moved an element.
  EXPECT_EQ(std::vector<int32_t>(values, values + 3), (std::vector<int32_t>{3, 1, 2}));
  EXPECT_EQ(bsr_qsort(nullptr, 0, 4, compare), 0) << "nothing to sort";
}

}  // namespace
}  // namespace saytone
