/*
 * Lowers the sample rate of 16-bit PCM to 8000 or 16000 Hz with a table of fixed filters, and
 * doubles a rate by averaging neighbours. ConverTo8K and ConverTo16K treat each block on its own,
 * with zeros beyond its end. HalveStream puts samples kept from the block before, held in a static
 * buffer, in front of each new block, so ResetHalvingHistory belongs between unrelated streams.
 * Both ways share FilterAt, which reads samples through a function its caller supplies.
 */
#include "speech/vocalbridge/rate_convert.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iterator>

#include "platform/visibility.h"

namespace speech {
namespace vocalbridge {
namespace {

constexpr int kCentre = 16;  // of 33 taps

// h[0] .. h[16] of each filter; the rest mirrors them.
struct Filter {
  int target;
  int source;
  int16_t half[kCentre + 1];
};
const Filter kFilters[] = {
    {8000, 11025, {-371, -7, 235, -426, 367, 19, -544, 819, -499, -410, 1412, -1708, 635, 1867, -5093, 7805, 23904}},
    {8000, 16000, {-89, -394, 6, 376, -4, -564, 3, 822, -4, -1216, 0, 1884, 3, -3353, -4, 10387, 16387}},
    {8000, 22050, {-236, -345, -17, 344, 396, -82, -679, -567, 393, 1232, 717, -1128, -2412, -820, 3968, 9394, 11783}},
    {8000, 44100, {55, 294, 350, 317, 199, -59, -426, -787, -980, -869, -341, 616, 1910, 3335, 4630, 5537, 5862}},
    {8000, 48000, {48, 85, 120, 113, 31, -141, -377, -606, -713, -572, -82, 783, 1950, 3246, 4433, 5268, 5568}},
    {16000, 22050, {-37, 27, 38, -142, 181, -39, -279, 553, -448, -203, 1118, -1561, 729, 1656, -4973, 7884, 23725}},
    {16000, 44100, {-19, -67, -14, 125, 191, -27, -394, -398, 253, 969, 640, -964, -2243, -838, 3860, 9376, 11837}},
    {16000, 48000, {-33, -3, 80, 134, 16, -250, -366, -24, 620, 850, 35, -1434, -1986, -42, 4342, 8978, 10968}},
};

const Filter* FindFilter(int target, int source) {
  for (const Filter& f : kFilters) {
    if (f.target == target && f.source == source) return &f;
  }
  return nullptr;
}

int16_t Clamp(int64_t value) {
  return static_cast<int16_t>(std::min<int64_t>(32767, std::max<int64_t>(-32768, value)));
}

// The filter centred at x[c], reading through `at` (which answers 0 outside
// the signal). Sums are 64-bit: some tables add up past 32 bits.
template <typename At>
int16_t FilterAt(const Filter& f, int64_t c, At at) {
  int64_t acc = static_cast<int64_t>(f.half[kCentre]) * at(c);
  for (int k = 1; k <= kCentre; ++k) {
    acc += static_cast<int64_t>(f.half[kCentre - k]) * (static_cast<int64_t>(at(c + k)) + at(c - k));
  }
  // The shift takes the Q15 scale out again. With the 16000 to 8000 filter, whose taps add up to
  // 32093, a steady input of 10000 gives 9794. Peaks can overshoot 16 bits, hence the clamp.
  return Clamp(acc >> 15);
}

void Convert(int target_rate, int source_rate, const int16_t* source, int source_count,
             int16_t* target, int target_count) {
  if (source == nullptr || target == nullptr || source_count < 1 || target_count < 1) return;
  const Filter* f = FindFilter(target_rate, source_rate);
  if (f == nullptr) return;
  auto at = [&](int64_t i) -> int32_t { return i >= 0 && i < source_count ? source[i] : 0; };
  for (int i = target_count - 1; i >= 0; --i) {
    // Rounds down to a source sample: at 11025 to 8000 Hz, output 8 starts at 88200 / 8000 = 11
    // and is centred on sample 27. The filter thus reads p to p + 32, never before the block. The
    // buffers must not overlap, since outputs already written lie among the samples read for lower
    // i.
    int64_t p = static_cast<int64_t>(i) * source_rate / target_rate;
    target[i] = FilterAt(*f, p + kCentre, at);
  }
}

int16_t* g_history = nullptr;

}  // namespace

HalvingResult HalveStream(const uint8_t* pcm, int count, int16_t* out, ZeroedAllocator allocate) {
  if (g_history == nullptr) {
    g_history = static_cast<int16_t*>(allocate(kHistorySamples, sizeof(int16_t)));
    if (g_history == nullptr) return HalvingResult::kNoHistory;
  }
  // The history, then the block's samples.
  const size_t size = static_cast<size_t>(count) + kHistorySamples;
  auto* work = static_cast<int16_t*>(allocate(size, sizeof(int16_t)));
  if (work == nullptr) return HalvingResult::kNoWorkBuffer;
  memcpy(work, g_history, kHistorySamples * sizeof(int16_t));
  for (int i = 0; i < count; ++i) {
    work[kHistorySamples + i] = static_cast<int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
  }
  // Dereferenced without a test, so the table must keep its 8000 from 16000 row.
  const Filter& f = *FindFilter(8000, 16000);
  auto at = [&](int64_t i) -> int32_t { return i >= 0 && i < static_cast<int64_t>(size) ? work[i] : 0; };
  // Output i reads work[2i] to work[2i + 32], so the first one uses the 32 history samples and one
  // new sample. The highest index reached is count + 30, still inside the buffer.
  for (int i = 0; i < count / 2; ++i) out[i] = FilterAt(f, kCentre + 2 * i, at);
  memset(g_history, 0, kHistorySamples * sizeof(int16_t));
  // The history is refilled from this block alone, aligned to its end: after a block of 20 samples
  // it holds 12 zeros and then those 20.
  const int kept = std::min(kHistorySamples, count);
  memcpy(g_history + kHistorySamples - kept, work + size - kept, static_cast<size_t>(kept) * sizeof(int16_t));
  free(work);
  return HalvingResult::kDone;
}

void UpsampleByTwo(const int16_t* x, int n, int16_t* out) {
  // The sum is formed in int, so two samples near 32767 don't overflow before the division.
  for (int i = 0; i + 1 < n; ++i) {
    out[2 * i] = x[i];
    out[2 * i + 1] = static_cast<int16_t>((x[i] + x[i + 1]) / 2);
  }
  out[2 * n - 2] = out[2 * n - 1] = x[n - 1];
}

void ResetHalvingHistory() {
  free(g_history);
  g_history = nullptr;
}

}  // namespace vocalbridge
}  // namespace speech

extern "C" {

PLATFORM_EXPORT void ConverTo8K(int source_rate, const int16_t* source, int source_count,
                                int16_t* target, int target_count) {
  speech::vocalbridge::Convert(8000, source_rate, source, source_count, target, target_count);
}

PLATFORM_EXPORT void ConverTo16K(int source_rate, const int16_t* source, int source_count,
                                 int16_t* target, int target_count) {
  speech::vocalbridge::Convert(16000, source_rate, source, source_count, target, target_count);
}

// Tells how many samples at the higher `from_rate` correspond to `count` samples at the lower
// `to_rate`, rounded down: 160 samples at 8000 Hz need 160 * 44100 / 8000 = 882 at 44100 Hz. Equal
// or rising rates, unlisted rates and a count below 1 give 0.
PLATFORM_EXPORT int GetConvertBufSize(int from_rate, int to_rate, int count) {
  static const int kRates[] = {8000, 11025, 16000, 22050, 44100, 48000};
  auto known = [](int rate) { return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates); };
  if (from_rate <= to_rate || count < 1 || !known(from_rate) || !known(to_rate)) return 0;
  return static_cast<int>(static_cast<int64_t>(count) * from_rate / to_rate);
}

}  // extern "C"
