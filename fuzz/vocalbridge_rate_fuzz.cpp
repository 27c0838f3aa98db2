// Fuzz target of the sample-rate conversions: the first bytes choose the
// rates and the target length, the rest are the samples; the block
// converters read nothing past their source, and the stream halving taken
// in two pieces equals it taken whole.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "speech/vocalbridge/rate_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 16)) return 0;
  static const int kRates[] = {8000, 11025, 16000, 22050, 44100, 48000, 12000};
  int from = kRates[data[0] % 7];
  int to = data[1] & 1 ? 16000 : 8000;
  int target_count = 1 + data[2] * 4;
  std::vector<int16_t> source((size - 4) / 2);
  if (!source.empty()) memcpy(source.data(), data + 4, source.size() * 2);
  std::vector<int16_t> target(static_cast<size_t>(target_count));
  int count = static_cast<int>(source.size());
  if (to == 8000) {
    ConverTo8K(from, source.data(), count, target.data(), target_count);
  } else {
    ConverTo16K(from, source.data(), count, target.data(), target_count);
  }
  if (GetConvertBufSize(from, to, count) < 0) __builtin_trap();
  if (count < 2) return 0;
  std::vector<int16_t> whole(static_cast<size_t>(count / 2)), parts(static_cast<size_t>(count / 2));
  speech::vocalbridge::ResetHalvingHistory();
  using speech::vocalbridge::HalveStream;
  using speech::vocalbridge::HalvingResult;
  const uint8_t* pcm = data + 4;  // the same samples, little-endian
  if (HalveStream(pcm, count, whole.data()) != HalvingResult::kDone) return 0;
  speech::vocalbridge::ResetHalvingHistory();
  int split = (data[3] % (count / 2 + 1)) * 2;  // an even split keeps the phase
  if (HalveStream(pcm, split, parts.data()) != HalvingResult::kDone) return 0;
  if (HalveStream(pcm + 2 * split, count - split, parts.data() + split / 2) != HalvingResult::kDone) return 0;
  if (whole != parts) __builtin_trap();
  speech::vocalbridge::ResetHalvingHistory();
  return 0;
}
