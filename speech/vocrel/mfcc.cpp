/*
 * Turns overlapping PCM frames into cepstral feature vectors with time derivatives.
 * MFCC_ProcessFrame drives the stages: FrameSyncMFCC takes the log filter outputs, built on
 * MfccSpectrum, through the DCT, then FrameSyncDMFCC and FrameSyncDDMFCC push the results through
 * two rings and replace the caller's arrays with delayed vectors of one common frame. These three
 * must run in that order, as each uses what the one before left behind. Mfcc carries the DC
 * estimate, the pre-emphasis sample, the rings and the frame counter between calls, so frames must
 * be fed once each and in sequence.
 */
#include "speech/vocrel/mfcc.h"

#include <cstring>

#include "speech/vocrel/fix_arith.h"
#include "speech/vocrel/fix_math.h"

namespace vocrel {

// Filter f spans the bins from edge f up to, but not including, edge f + 2, so neighbouring
// filters overlap and 23 filters need 25 edges. The last edge equals the bin count, which keeps
// reads inside the spectrum.
const int32_t kMelEdges257[25] = {1,  3,  6,  9,  12, 15, 18,  22,  26,  31,  36,  42, 48,
                                  56, 64, 74, 85, 98, 112, 129, 148, 170, 195, 224, 257};
const int32_t kMelEdges129[25] = {1,  3,  5,  7,  9,  11, 14, 16, 19, 22, 26,  29, 33,
                                  37, 42, 47, 53, 59, 66, 74, 83, 93, 103, 115, 129};
// Each divisor is the sum of its filter's triangle weights and must change with the edges. Filter
// 0 spans bins 1 to 5 with weights 1, 2, 3, 2, 1, which add up to 9.
const int32_t kMelDivisors257[23] = {9,  12, 12, 12,  12,  16,  20,  25,  30,  36,  42, 56,
                                     72, 90, 121, 156, 196, 256, 342, 441, 576, 756, 992};
const int32_t kMelDivisors129[23] = {6,  6,  6,  6,  9,  9,  9,  12, 16,  16,  16, 20,
                                     25, 30, 36, 42, 49, 64, 81, 100, 110, 132, 182};

namespace {

// Sizes the stack arrays of the spectrum stages, so it must cover the largest frame size MFCC_Init
// accepts.
constexpr int32_t kMaxFrame = 512;

inline int32_t Clamp16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }
inline int32_t Abs(int32_t v) { return v < 0 ? NegWrap(v) : v; }

// The rings point into the object's own storage, so an Mfcc must not be copied or moved as plain
// bytes.
void ResetRings(Mfcc* m) {
  for (int32_t i = 0; i < kMfccRing; ++i) {
    m->ceps_ring[i] = m->ceps_storage[i];
    m->delta_ring[i] = m->delta_storage[i];
  }
}

// Pushes `in` as the newest vector (or fills the ring with it) and writes the
// regression around the centre slot.
void PushAndRegress(int32_t** ring, int32_t width, const int32_t* in, int32_t* out, bool reset) {
  if (reset) {
    // With every slot equal, the missing past of the first frame counts as constant and its
    // derivative is 0. The rotation left by earlier frames no longer matters.
    for (int32_t i = 0; i < kMfccRing; ++i) std::memcpy(ring[i], in, sizeof(int32_t) * width);
    for (int32_t c = 0; c < width; ++c) out[c] = 0;
    return;
  }
  // The oldest vector's storage is reused for the newest, so only pointers move.
  int32_t* oldest = ring[0];
  for (int32_t i = 0; i + 1 < kMfccRing; ++i) ring[i] = ring[i + 1];
  ring[kMfccRing - 1] = oldest;
  std::memcpy(oldest, in, sizeof(int32_t) * width);
  for (int32_t c = 0; c < width; ++c) {
    const int32_t d = SubWrap(ring[4][c], ring[2][c]) + 2 * SubWrap(ring[5][c], ring[1][c]) +
                      3 * SubWrap(ring[6][c], ring[0][c]);
    // 28 is 2 * (1 + 4 + 9), the least-squares divisor for offsets of 1 to 3 frames. A value
    // rising by 10 per frame gives (20 + 2 * 40 + 3 * 60) / 28 = 10.
    out[c] = Clamp16(d / 28);
  }
}

}  // namespace

Mfcc* MFCC_Init(MemMgr* memory, int32_t frame_size, int32_t frame_step, int32_t order) {
  if (frame_size != 256 && frame_size != 512) return nullptr;
  if (order < 1 || order > kMfccMaxOrder) return nullptr;
  // The DC estimate divides by the step and reads the step's last samples.
  if (frame_step < 1 || frame_step > frame_size) return nullptr;
  Mfcc* m = static_cast<Mfcc*>(MemAllocZeroed(memory, sizeof(Mfcc)));
  if (m == nullptr) return nullptr;
  m->frame_size = frame_size;
  m->frame_step = frame_step;
  m->order = order;
  m->f0_factor = 256;
  m->memory = memory;
  ResetRings(m);
  return m;
}

int32_t MFCC_Release(Mfcc* m) {
  if (m == nullptr) return kMfccStatusMissing;
  MemRelease(m->memory, m);
  return 0;
}

int32_t MFCC_GetMemoryUsage() { return static_cast<int32_t>(sizeof(Mfcc)); }
int32_t MFCC_GetFrameSize(const Mfcc* m) { return m == nullptr ? kMfccStatusMissing : m->frame_size; }
int32_t MFCC_GetFrameStep(const Mfcc* m) { return m == nullptr ? kMfccStatusMissing : m->frame_step; }
int32_t MFCC_GetCepsOrder(const Mfcc* m) { return m == nullptr ? kMfccStatusMissing : m->order; }
int32_t MFCC_GetDim(const Mfcc* m) { return m == nullptr ? kMfccStatusMissing : 3 * m->order; }
int32_t MFCC_IsStartFeature(const Mfcc* m) {
  if (m == nullptr) return kMfccStatusMissing;
  // True only after the call that completed the first vector since the reset; the counter moves
  // past 7 on the next one.
  return m->frame_counter == kMfccRing ? 1 : 0;
}

int32_t MFCC_SetF0Factor(Mfcc* m, int32_t factor) {
  if (m == nullptr) return kMfccStatusMissing;
  if (factor < 128 || factor > 512) return kMfccStatusRange;
  m->f0_factor = factor;
  return 0;
}

int32_t MFCC_SetCutOffFreq(Mfcc* m, int32_t hz) {
  if (m == nullptr) return kMfccStatusMissing;
  if (hz < 0 || hz > 200) return kMfccStatusRange;
  m->cut_off_hz = hz;
  return 0;
}

// Stretches the spectrum in place by f / 256, interpolating bin k from position k * 256 / f. With
// f = 512, bin 3 reads position 1.5 and becomes the mean of bins 1 and 2. Positions beyond the
// last bin give 0.
int32_t ProcessScaleF0(int32_t* spectrum, int32_t count, int32_t f) {
  if (spectrum == nullptr || count < 1 || f == 256 || f < 1) return count;
  const int32_t bin0 = spectrum[0];
  // Zeroed for the duration so that the DC bin does not leak into bin 1 and its neighbours through
  // the interpolation.
  spectrum[0] = 0;
  auto rewrite = [spectrum, count, f](int32_t k) {
    const int32_t p = (k << 8) / f;
    const int32_t r = (k << 8) % f;
    spectrum[k] = p + 1 < count
                      ? AddWrap(MulWrap(r, spectrum[p + 1]), MulWrap(f - r, spectrum[p])) / f
                      : 0;
  };
  // When stretching, the sources lie at or below k, so the walk runs downwards to read them before
  // they are overwritten. When shrinking they lie at or above k, and it runs upwards.
  if (f > 256) {
    for (int32_t k = count - 1; k >= 1; --k) rewrite(k);
  } else {
    for (int32_t k = 1; k < count; ++k) rewrite(k);
  }
  spectrum[0] = bin0;
  return count;
}

int32_t MfccSpectrum(Mfcc* m, const int16_t* samples, int32_t reset, int32_t* spectrum,
                     int32_t* dc_estimate) {
  const int32_t n = m->frame_size;
  const int32_t step = m->frame_step;
  int32_t re[kMaxFrame];
  int32_t im[kMaxFrame];
  for (int32_t i = 0; i < n; ++i) {
    re[i] = samples[i] >> 4;
    im[i] = 0;
  }
  // DC: a cumulative mean of the per-frame means over the first 128 frames,
  // an exponential one (127/128) afterwards.
  int32_t tail = 0;
  // Only the last step samples are new to this frame; averaging the whole frame would count the
  // overlap repeatedly.
  for (int32_t i = n - step; i < n; ++i) tail += re[i];
  m->dc_sum = AddWrap(m->dc_sum, tail / step);
  const int32_t dc = m->dc_sum / (m->dc_count + 1);
  if (dc_estimate != nullptr) *dc_estimate = dc;
  for (int32_t i = 0; i < n; ++i) re[i] -= dc;
  if (m->dc_count == 127) {
    // Makes room for the next frame's mean while the divisor stays 128. At a steady mean of 10 the
    // sum of 1280 shrinks to 1270, and the next frame brings it back to 1280.
    m->dc_sum = AddWrap(MulWrap(m->dc_sum, 127), 64) >> 7;
  } else {
    ++m->dc_count;
  }
  // Pre-emphasis against the raw previous sample.
  const int32_t noted = re[step - 1];
  int32_t previous = reset ? 0 : m->pre_emphasis;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t current = re[i];
    re[i] = current - (MulWrap(243, previous) >> 8);
    previous = current;
  }
  m->pre_emphasis = noted;
  const int32_t* window = n == 512 ? kHamming512 : kHamming256;
  for (int32_t i = 0; i < n; ++i) re[i] = AddWrap(MulWrap(window[i], re[i]), 128) >> 8;
  FixFFT(re, im, n);
  const int32_t bins = n / 2 + 1;
  // The input is real, so bin 0 has no imaginary part. The other bins use |re| + |im| as a cheap
  // magnitude without a square root.
  spectrum[0] = Abs(re[0]);
  for (int32_t k = 1; k < bins; ++k) spectrum[k] = AddWrap(Abs(re[k]), Abs(im[k]));
  ProcessScaleF0(spectrum, bins, m->f0_factor);
  if (m->cut_off_hz > 0) {
    // Bins are 31.25 Hz apart at both 8 kHz with 256 points and 16 kHz with 512, and the result is
    // rounded to the nearest bin. 100 Hz gives 925 / 250 = 3, while cut-offs below 16 Hz clear
    // nothing.
    const int32_t last = (8 * m->cut_off_hz + 125) / 250;
    for (int32_t k = 1; k <= last && k < bins; ++k) spectrum[k] = 0;
  }
  return bins;
}

void MfccLogFilterBank(Mfcc* m, const int16_t* samples, int32_t reset, int32_t* log_filters) {
  int32_t spectrum[kMaxFrame / 2 + 1];
  MfccSpectrum(m, samples, reset, spectrum, nullptr);
  const int32_t n = m->frame_size;
  const int32_t* edges = n == 512 ? kMelEdges257 : kMelEdges129;
  const int32_t* divisors = n == 512 ? kMelDivisors257 : kMelDivisors129;
  for (int32_t f = 0; f < kMfccFilters; ++f) {
    const int32_t start = edges[f];
    const int32_t width = edges[f + 2] - start;
    const int32_t half = width / 2;
    int32_t sum = 0;
    for (int32_t j = 0; j < width; ++j) {
      int32_t weight;
      if (j < half) {
        weight = j + 1;
      } else {
        // An odd width has a single peak and an even one a double peak: width 5 gives 1, 2, 3, 2,
        // 1 and width 6 gives 1, 2, 3, 3, 2, 1.
        weight = (width % 2 == 0 ? half : half + 1) - (j - half);
      }
      sum = AddWrap(sum, MulWrap(weight, spectrum[start + j]));
    }
    const int32_t value = sum / divisors[f];
    // A silent filter has no logarithm, so zero and negative values are mapped to 0.
    log_filters[f] = value > 0 ? FixLog(value) : 0;
  }
}

int32_t FrameSyncMFCC(Mfcc* m, const int16_t* samples, int32_t count, int32_t* cepstra, int32_t reset) {
  if (m == nullptr || samples == nullptr || cepstra == nullptr || count != m->frame_size) return 0;
  int32_t logs[kMfccFilters];
  MfccLogFilterBank(m, samples, reset, logs);
  FixDCT(logs, kMfccFilters, cepstra, m->order);
  // Coefficient 0 is left unclamped; it is the value MFCC_ProcessFrame reports as energy.
  for (int32_t c = 1; c <= m->order; ++c) cepstra[c] = Clamp16(cepstra[c]);
  return m->order + 1;
}

void FrameSyncDMFCC(Mfcc* m, int32_t* cepstra, int32_t* deltas, int32_t reset) {
  if (m == nullptr || cepstra == nullptr || deltas == nullptr) return;
  const int32_t width = m->order + 1;
  PushAndRegress(m->ceps_ring, width, cepstra, deltas, reset != 0);
  std::memcpy(cepstra, m->ceps_ring[3], sizeof(int32_t) * width);
}

void FrameSyncDDMFCC(Mfcc* m, int32_t* cepstra, int32_t* deltas, int32_t* second, int32_t reset) {
  if (m == nullptr || cepstra == nullptr || deltas == nullptr || second == nullptr) return;
  const int32_t width = m->order + 1;
  PushAndRegress(m->delta_ring, width, deltas, second, reset != 0);
  // The newest delta is centred three frames back, and its regression three frames further.
  // Cepstral slot 0 and delta slot 3 therefore both describe the frame six calls ago, the same one
  // as second.
  std::memcpy(cepstra, m->ceps_ring[0], sizeof(int32_t) * width);
  std::memcpy(deltas, m->delta_ring[3], sizeof(int32_t) * width);
}

int32_t MFCC_ProcessFrame(Mfcc* m, const int16_t* samples, int32_t* features, int32_t* energy,
                          int32_t reset) {
  if (m == nullptr) return kMfccStatusMissing;
  if (samples == nullptr) return -1;
  if (reset) m->frame_counter = 0;
  int32_t ceps[kMfccMaxOrder + 1];
  int32_t delta[kMfccMaxOrder + 1];
  int32_t second[kMfccMaxOrder + 1];
  FrameSyncMFCC(m, samples, m->frame_size, ceps, reset);
  // Read before the next two calls replace ceps with a delayed vector, so the energy belongs to
  // the current frame and runs six frames ahead of the features.
  if (energy != nullptr) *energy = ceps[0];
  FrameSyncDMFCC(m, ceps, delta, reset);
  FrameSyncDDMFCC(m, ceps, delta, second, reset);
  ++m->frame_counter;
  if (m->frame_counter < kMfccRing || features == nullptr) return -1;
  const int32_t order = m->order;
  int32_t* out = features;
  for (int32_t c = 1; c <= order; ++c) *out++ = ceps[c];
  for (int32_t c = 1; c <= order; ++c) *out++ = delta[c];
  // The last two second derivatives give way to the first and second derivatives of coefficient 0,
  // which keeps the total at 3 * order: for order 12, 12 + 12 + 10 + 2 = 36.
  for (int32_t c = 1; c <= order - 2; ++c) *out++ = second[c];
  *out++ = delta[0];
  *out++ = second[0];
  return 3 * order;
}

}  // namespace vocrel
