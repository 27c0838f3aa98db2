// Sample-rate conversion of 16-bit PCM with symmetric 33-tap low-pass
// filters in Q15: arbitrary blocks to 8000 or 16000 Hz, and the halving of
// a 16000 Hz stream that keeps its history between blocks.
#ifndef SPEECH_VOCALBRIDGE_RATE_CONVERT_H_
#define SPEECH_VOCALBRIDGE_RATE_CONVERT_H_

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

extern "C" {

void ConverTo8K(int source_rate, const int16_t* source, int source_count, int16_t* target,
                int target_count);
void ConverTo16K(int source_rate, const int16_t* source, int source_count, int16_t* target,
                 int target_count);
int GetConvertBufSize(int from_rate, int to_rate, int count);

}  // extern "C"

namespace speech {
namespace vocalbridge {

constexpr int kHistorySamples = 32;

// What halving a block came to: done, or refused for want of memory for the
// stream's history or for the block's work buffer.
enum class HalvingResult { kDone, kNoHistory, kNoWorkBuffer };

// Zeroed memory as calloc gives it (free releases it).
using ZeroedAllocator = void* (*)(size_t count, size_t size);

// The halving filter's output for `count` 16-bit little-endian samples at
// `pcm` (count / 2 outputs into `out`), continuing from the stream's
// history. The history (on first use) and the block's work buffer come from
// `allocate`; a refused one leaves `out` and the stream as they were.
HalvingResult HalveStream(const uint8_t* pcm, int count, int16_t* out, ZeroedAllocator allocate = calloc);
// Forgets the history: the next block starts from silence.
void ResetHalvingHistory();

// Doubles the rate of `n` (at least 1) samples into 2 n: each sample, then
// the mean of it and the next (truncated towards zero); the last sample
// twice.
void UpsampleByTwo(const int16_t* x, int n, int16_t* out);

}  // namespace vocalbridge
}  // namespace speech

#endif  // SPEECH_VOCALBRIDGE_RATE_CONVERT_H_
