/*
 * Turns overlapping PCM frames into signed 8-bit features in fixed point. A processed frame passes
 * through DC removal, pre-emphasis, window, FFT magnitudes, mel channels and logarithms to
 * cepstra, then through two seven-row histories that supply deltas and accelerations. The caller
 * hands in frames that advance by the step, and after an output may report the frame as speech or
 * silence; those reports build the means that later frames are normalised with. A reset restarts
 * the histories, the pre-emphasis memory and the noise floor, but leaves the DC estimate and the
 * means alone. The tables are shared by all front ends.
 */
#include "speech/numvoice/digit_front_end.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>

namespace numvoice {

// Filter i covers the bins from entry i up to, but not including, entry i + 2, so neighbouring
// filters overlap. The last entry, 257, equals kDigitBins and keeps the top filter inside the
// magnitude array.
const int16_t kFilterStart[kDigitChannels + 2] = {1,  3,  6,  9,  12, 15,  18,  22,  26,  31,  36,  42, 48,
                                                  56, 64, 74, 85, 98, 112, 129, 148, 170, 195, 224, 257};
// Each entry is the sum of its filter's triangular weights, so a channel is a weighted average. It
// must change together with kFilterStart: filter 0 spans 5 bins with weights 1, 2, 3, 2, 1, which
// add up to 9.
const int16_t kFilterNorm[kDigitChannels] = {9,  12, 12, 12,  12,  16,  20,  25,  30,  36,  42, 56,
                                             72, 90, 121, 156, 196, 256, 342, 441, 576, 756, 992};
const int32_t kDefaultVoiceMean[kDigitMaxOrder] = {-129, 1545, -698, -2159, -1682, -67, -1424,
                                                   225,  -525, 248,  -475,  121,   -425};
const int32_t kDefaultSILMean[kDigitMaxOrder] = {1627, 2346, 1041, 749, 96, 583, 512, -6, 76, 223, 287, 257, 114};

namespace {

constexpr double kPi = 3.14159265358979323846;

void FillHamming(uint8_t* window, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    // Q8 weights, truncated: the ends give 256 * 0.08 = 20.48, stored as 20. The cap matters
    // because 256 would wrap to 0 in a byte.
    double w = 256.0 * (0.54 - 0.46 * std::cos(2 * kPi * k / (n - 1)));
    window[k] = static_cast<uint8_t>(std::min(255, static_cast<int>(w)));
  }
}

DigitTables MakeTables() {
  DigitTables t;
  FillHamming(t.hamming128, 128);
  FillHamming(t.hamming160, 160);
  FillHamming(t.hamming200, 200);
  FillHamming(t.hamming256, 256);
  FillHamming(t.hamming320, 320);
  FillHamming(t.hamming400, 400);
  FillHamming(t.hamming512, 512);
  for (int k = 0; k <= 256; ++k) {
    // Q9 twiddles over half a turn, which is as far as the FFT indexes. The sine is stored
    // negated, which makes the transform a forward one.
    t.cos_table[k] = static_cast<int16_t>(512 * std::cos(2 * kPi * k / 512));
    t.sin_table[k] = static_cast<int16_t>(-512 * std::sin(2 * kPi * k / 512));
  }
  // The fractional part of a base-2 logarithm in Q9, for a mantissa of 1 + k / 1024.
  for (int k = 0; k < 1024; ++k) t.log_table[k] = static_cast<int16_t>(512 * std::log2(1 + k / 1024.0));
  for (int i = 0; i < 14; ++i) {
    for (int j = 0; j < kDigitChannels; ++j) {
      t.dct[i][j] = static_cast<int16_t>(1024 * std::cos(kPi * i * (j + 0.5) / kDigitChannels));
    }
  }
  // The digit models were trained with tables in which a few entries are not
  // what the rule gives; the features must match them, so they are kept:
  // window entry 486 of the 512-sample frame, and the centre column of the
  // even DCT rows, one short of full scale.
  t.hamming512[486] = 25;
  // Row 0 is left at 1024 throughout, so that cepstrum 0 is the plain sum of the channel
  // logarithms.
  for (int i = 2; i < 14; i += 2) t.dct[i][11] = static_cast<int16_t>(t.dct[i][11] > 0 ? 1023 : -1023);
  return t;
}

int32_t Clip(int32_t v, int32_t low, int32_t high) { return std::max(low, std::min(high, v)); }

// Regression over +-3 history entries around the middle (index 3).
int32_t Regression(const int32_t (*history)[2 * (kDigitMaxOrder + 1)], int column) {
  // The divisor 28 is 2 * (9 + 4 + 1), so the result is a slope per frame: a column holding 0, 1,
  // ... 6 gives 3 * 6 + 2 * 4 + 2 = 28, and hence 1.
  int32_t d = 3 * (history[6][column] - history[0][column]) + 2 * (history[5][column] - history[1][column]) +
              (history[4][column] - history[2][column]);
  return Clip(d / 28, -32768, 32767);
}

// Folds the average gathered so far into the stored mean. A class at count -1 just takes the
// defaults. With 60 frames or fewer nothing changes and the sums keep running, so short stretches
// add up across resets.
void UpdateClass(DigitMeanClass* c, const int32_t* defaults, int32_t order, int32_t limit) {
  if (c->count == -1) {
    std::copy(defaults, defaults + order, c->mean);
    c->count = 0;
    c->frames = 0;
    return;
  }
  if (c->frames <= 60) return;
  for (int32_t j = 0; j < order; ++j) {
    // At count 0 the defaults are replaced outright by the average; at count 1 old mean and
    // average weigh the same. The limit on count therefore sets how slowly the mean can move.
    c->mean[j] = static_cast<int32_t>((static_cast<int64_t>(c->count) * c->mean[j] + c->average[j]) / (c->count + 1));
  }
  if (c->count < limit) ++c->count;
  std::fill(c->sums, c->sums + kDigitMaxOrder, 0);
  std::fill(c->average, c->average + kDigitMaxOrder, 0);
  c->frames = 0;
}

void Fft(int32_t* re, int32_t* im) {
  const DigitTables& t = DigitFrontEndTables();
  // Bit-reversal reordering: j counts with its carry running from the top bit down. Swapping only
  // when i < j keeps a pair from being swapped back.
  for (int32_t i = 1, j = 0; i < kDigitFftSize; ++i) {
    int32_t bit = kDigitFftSize >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  // Radix-2 butterflies; step is 512 / len, the stride through the twiddle tables. The products
  // are brought back from Q9, but stages are not scaled down, so values can grow with the
  // transform length.
  for (int32_t len = 2, step = 256; len <= kDigitFftSize; len <<= 1, step >>= 1) {
    int32_t half = len >> 1;
    for (int32_t start = 0; start < kDigitFftSize; start += len) {
      for (int32_t k = 0; k < half; ++k) {
        int32_t c = t.cos_table[k * step], s = t.sin_table[k * step];
        int32_t a = start + k, b = a + half;
        int32_t tr = (re[b] * c - im[b] * s) >> 9;
        int32_t ti = (re[b] * s + im[b] * c) >> 9;
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
}

}  // namespace

const DigitTables& DigitFrontEndTables() {
  // Built on the first call and kept for the program's life, so the window pointers held by front
  // ends stay valid.
  static const DigitTables tables = MakeTables();
  return tables;
}

const uint8_t* DigitHamming(int32_t n) {
  const DigitTables& t = DigitFrontEndTables();
  switch (n) {
    case 128: return t.hamming128;
    case 160: return t.hamming160;
    case 200: return t.hamming200;
    case 256: return t.hamming256;
    case 320: return t.hamming320;
    case 400: return t.hamming400;
    case 512: return t.hamming512;
    default: return nullptr;
  }
}

int32_t DigitLog2(int32_t v) {
  if (v <= 0) return 0;
  // e is the integer part and m the next ten bits below the leading one. For v = 3, e is 1 and m
  // is 1536 - 1024 = 512, giving 512 + 299 = 811, or about 1.58 in Q9. Zero and negative values
  // give 0, the same as an input of 1.
  int32_t e = 31 - __builtin_clz(static_cast<uint32_t>(v));
  int32_t m = (e <= 10 ? v << (10 - e) : v >> (e - 10)) - 1024;
  return e * 512 + DigitFrontEndTables().log_table[m];
}

void DigitMagnitude(const int32_t frame[kDigitFftSize], int32_t magnitude[kDigitBins]) {
  int32_t re[kDigitFftSize], im[kDigitFftSize] = {};
  std::copy(frame, frame + kDigitFftSize, re);
  Fft(re, im);
  // The sum of absolute parts stands in for the square root. Bins above 256 mirror the lower ones
  // for real input and are dropped.
  for (int32_t k = 0; k < kDigitBins; ++k) magnitude[k] = std::abs(re[k]) + std::abs(im[k]);
}

void DigitMelChannels(const int32_t magnitude[kDigitBins], int32_t channels[kDigitChannels]) {
  for (int32_t i = 0; i < kDigitChannels; ++i) {
    int32_t start = kFilterStart[i], width = kFilterStart[i + 2] - start, half = width >> 1;
    int32_t sum = 0, weight = 0;
    for (int32_t k = 0; k < width; ++k) {
      if (k < half) {
        weight = k + 1;
      } else if (k == half) {
        // An odd width has a single peak of half + 1, an even one repeats half: width 6 gives 1,
        // 2, 3, 3, 2, 1. The falling side then counts down from here to 1.
        weight = (width & 1) ? half + 1 : half;
      } else {
        --weight;
      }
      sum += weight * magnitude[start + k];
    }
    channels[i] = sum / kFilterNorm[i];
  }
}

void DigitChannelLogs(const int32_t channels[kDigitChannels], int32_t logs[kDigitChannels]) {
  for (int32_t j = 0; j < kDigitChannels; ++j) logs[j] = DigitLog2(channels[j]);
}

void DigitNoiseFloorReset(DigitNoiseFloor* noise) {
  noise->held = 0;
  noise->next = 0;
}

void DigitNoiseFloorApply(DigitNoiseFloor* noise, int32_t channels[kDigitChannels]) {
  // The unreduced values go in first, so the current frame counts towards its own median and at
  // least one value is held. Rows fill from 0 after a reset, so rows below held are the valid
  // ones.
  std::copy(channels, channels + kDigitChannels, noise->history[noise->next]);
  noise->next = (noise->next + 1) % kDigitNoiseHistory;
  noise->held = std::min(noise->held + 1, kDigitNoiseHistory);
  for (int32_t j = 0; j < kDigitChannels; ++j) {
    // At most eight values: sorted by insertion.
    int32_t values[kDigitNoiseHistory];
    for (int32_t h = 0; h < noise->held; ++h) {
      int32_t k = h;
      for (; k > 0 && values[k - 1] > noise->history[h][j]; --k) values[k] = values[k - 1];
      values[k] = noise->history[h][j];
    }
    const int32_t half = noise->held / 2;
    const int64_t b = (noise->held & 1) ? values[half] : (static_cast<int64_t>(values[half - 1]) + values[half]) / 2;
    // With b = 1024 the floor is 102 and the cut 716: a channel at 2000 becomes 1284, while one at
    // 800 would become 84 and is raised to 102. The products need 64 bits.
    const int64_t floor = b * 102 / 1024, cut = b * 716 / 1024;
    const int64_t c = channels[j];
    channels[j] = static_cast<int32_t>(c < cut ? floor : std::max(floor, c - cut));
  }
}

DigitFrontEnd* DigitFrontEndCreate(int32_t frame_length, int32_t step, int32_t order, int32_t mean_limit,
                                   int32_t delta_option, int32_t noise_option) {
  const uint8_t* window = DigitHamming(frame_length);
  if (window == nullptr || step < 1 || step > frame_length || order < 4 || order > kDigitMaxOrder ||
      delta_option < 0 || delta_option > 2)
    return nullptr;
  DigitFrontEnd* fe = new (std::nothrow) DigitFrontEnd();
  if (fe == nullptr) return nullptr;
  fe->frame_length = frame_length;
  fe->step = step;
  fe->order = order;
  fe->window = window;
  // The cap matches the range that ValidMeanClass accepts, so a state read from one front end can
  // be set in another.
  fe->mean_limit = std::min(mean_limit, kDigitMaxMeanLimit);
  fe->noise_floor = noise_option != 0;
  return fe;
}

void DigitFrontEndRelease(DigitFrontEnd* fe) { delete fe; }

DigitFrontEnd* DigitFrontEndNew() { return DigitFrontEndCreate(kDigitFftSize, 160, 12, 1, 0, 0); }

void DigitFrontEndDelete(DigitFrontEnd* fe) { DigitFrontEndRelease(fe); }

int32_t DigitFrontEndFrameLength(const DigitFrontEnd* fe) { return fe == nullptr ? -1 : fe->frame_length; }

int32_t DigitFrontEndStub(DigitFrontEnd* /*front_end*/) { return -1; }

int32_t DigitFrontEndConvert(const DigitFrontEnd* fe, const int16_t* samples, int32_t count, int32_t* values,
                             int32_t capacity) {
  if (fe == nullptr || samples == nullptr || values == nullptr) return -1;
  int32_t written = 0;
  for (int32_t start = 0; written < capacity && count - start >= fe->frame_length; start += fe->step) {
    int32_t frame[kDigitFftSize] = {};
    // Samples are reduced to 12 bits, and the Q8 window product is rounded by adding 128 before
    // the shift.
    for (int32_t i = 0; i < fe->frame_length; ++i) frame[i] = (fe->window[i] * (samples[start + i] >> 4) + 128) >> 8;
    int32_t magnitude[kDigitBins], channels[kDigitChannels], logs[kDigitChannels];
    DigitMagnitude(frame, magnitude);
    DigitMelChannels(magnitude, channels);
    DigitChannelLogs(channels, logs);
    // At most 257 bins of 2^21: the totals fit in 32 bits.
    int32_t* out = values + static_cast<int64_t>(written) * kDigitConvertValues;
    out[0] = std::accumulate(magnitude, magnitude + kDigitBins, 0);
    out[1] = std::accumulate(channels, channels + kDigitChannels, 0);
    out[2] = std::accumulate(logs, logs + kDigitChannels, 0);
    ++written;
  }
  return written;
}

namespace {
bool ValidMeanClass(const DigitMeanClass& c) {
  // A count of -1 is accepted because processing loads the default means before it uses such a
  // class.
  return c.count >= -1 && c.count <= kDigitMaxMeanLimit && c.frames >= 0 && c.frames <= 255;
}
}  // namespace

int32_t DigitFrontEndGetMeans(const DigitFrontEnd* fe, DigitMeanState* state) {
  if (fe == nullptr || state == nullptr) return -1;
  state->speech = fe->speech;
  state->silence = fe->silence;
  state->last_speech = fe->last_speech;
  return 0;
}

int32_t DigitFrontEndSetMeans(DigitFrontEnd* fe, const DigitMeanState& state) {
  if (fe == nullptr || !ValidMeanClass(state.speech) || !ValidMeanClass(state.silence)) return -1;
  fe->speech = state.speech;
  fe->silence = state.silence;
  fe->last_speech = state.last_speech != 0 ? 1 : 0;
  return 0;
}

// One call advances all the per-frame state even when it returns -1, so frames must come in order,
// each starting step samples after the one before.
int32_t DigitFrontEndProcess(DigitFrontEnd* fe, const int16_t* samples, int8_t* features, int32_t reset) {
  if (fe == nullptr || samples == nullptr) return -1;
  const DigitTables& t = DigitFrontEndTables();
  if (reset != 0) {
    fe->frame_counter = 0;
    fe->pre_memory = 0;
    fe->have_frame = false;
    DigitNoiseFloorReset(&fe->noise);
  }
  ++fe->frame_counter;
  const int32_t n = fe->frame_length;
  int32_t x[kDigitFftSize] = {};
  for (int32_t i = 0; i < n; ++i) x[i] = samples[i] >> 4;
  // DC removal over the newest step samples.
  int32_t tail = 0;
  // Only the newest step samples are averaged, since the others were already counted in earlier,
  // overlapping frames.
  for (int32_t i = n - fe->step; i < n; ++i) tail += x[i];
  fe->dc_sum += tail / fe->step;
  int32_t dc = fe->dc_sum / (fe->dc_count + 1);
  for (int32_t i = 0; i < n; ++i) x[i] -= dc;
  // The estimate is a plain mean of the frame averages until dc_count reaches 127. From then on
  // the divisor stays at 128 and the sum loses 1/128 per frame, which makes it a slowly forgetting
  // average.
  if (fe->dc_count <= 126) {
    ++fe->dc_count;
  } else {
    fe->dc_sum = (fe->dc_sum * 127 + 64) >> 7;
  }
  // Pre-emphasis and window.
  int32_t frame[kDigitFftSize] = {};
  int32_t previous = fe->pre_memory;
  for (int32_t i = 0; i < n; ++i) {
    int32_t y = x[i] - ((previous * 243) >> 8);
    previous = x[i];
    frame[i] = (fe->window[i] * y + 128) >> 8;
  }
  // The next frame starts step samples later, so its first sample needs this one as predecessor;
  // the last sample of this frame would be the wrong one when frames overlap.
  fe->pre_memory = x[fe->step - 1];
  int32_t magnitude[kDigitBins], channels[kDigitChannels], logs[kDigitChannels];
  DigitMagnitude(frame, magnitude);
  DigitMelChannels(magnitude, channels);
  if (fe->noise_floor) DigitNoiseFloorApply(&fe->noise, channels);
  DigitChannelLogs(channels, logs);
  int32_t cepstra[kDigitMaxOrder + 1];
  for (int32_t i = 0; i <= fe->order; ++i) {
    int32_t sum = 0;
    for (int32_t j = 0; j < kDigitChannels; ++j) sum += t.dct[i][j] * logs[j];
    // At most 23 logarithms below 15872 times 1024 come to about 3.7e8, so the sum fits in 32
    // bits. The clip mostly concerns the energy, which can exceed 16 bits.
    cepstra[i] = Clip((sum + 512) >> 10, -32768, 32767);
  }

  // Delta history (energy at 0, cepstra after it).
  const int32_t width = fe->order + 1;
  if (fe->frame_counter == 1) {
    // Filling all rows with the first frame makes the regressions start from zero change instead
    // of a jump from zeros.
    for (auto& row : fe->delta_history) std::copy(cepstra, cepstra + width, row);
  } else {
    for (int32_t h = 0; h + 1 < kDigitHistory; ++h) std::copy(fe->delta_history[h + 1], fe->delta_history[h + 1] + width, fe->delta_history[h]);
    std::copy(cepstra, cepstra + width, fe->delta_history[kDigitHistory - 1]);
  }
  // Layout: energy at 0, cepstra from 1, energy delta at width, cepstral deltas from width + 1.
  // Regression takes rows of this full width, hence the copy into wide.
  int32_t entry[2 * (kDigitMaxOrder + 1)] = {};
  {
    int32_t wide[kDigitHistory][2 * (kDigitMaxOrder + 1)] = {};
    for (int32_t h = 0; h < kDigitHistory; ++h) std::copy(fe->delta_history[h], fe->delta_history[h] + width, wide[h]);
    std::copy(fe->delta_history[3], fe->delta_history[3] + width, entry);
    for (int32_t i = 1; i < width; ++i) entry[width + i] = Regression(wide, i);
    bool positive = true;
    // Energy is 0 when no channel exceeds 1. If any of the six neighbours is such a frame, the
    // energy delta is set to 0 rather than following the jump.
    for (int32_t h : {0, 1, 2, 4, 5, 6}) positive = positive && fe->delta_history[h][0] > 0;
    entry[width] = positive ? Regression(wide, 0) : 0;
  }
  // Acceleration history: the middle entries with their deltas.
  if (fe->frame_counter == 1) {
    for (auto& row : fe->accel_history) std::copy(entry, entry + 2 * width, row);
  } else {
    for (int32_t h = 0; h + 1 < kDigitHistory; ++h) std::copy(fe->accel_history[h + 1], fe->accel_history[h + 1] + 2 * width, fe->accel_history[h]);
    std::copy(entry, entry + 2 * width, fe->accel_history[kDigitHistory - 1]);
  }
  // Each history delays by three frames: on call 10 the newest entry describes frame 7 and
  // accel_history[3] frame 4. Call 7 is the first whose middle entry is centred on a real frame 1.
  if (fe->frame_counter <= 6) return -1;
  const int32_t* middle = fe->accel_history[3];
  int32_t accel[kDigitMaxOrder + 1];
  for (int32_t i = 0; i < width; ++i) accel[i] = Regression(fe->accel_history, width + i);

  // Mean normalisation of the cepstra (1..order).
  int32_t ceps[kDigitMaxOrder];
  for (int32_t i = 0; i < fe->order; ++i) ceps[i] = middle[1 + i];
  // Saved before the mean is subtracted, because DigitFrontEndAccumulate must average the raw
  // cepstra.
  std::copy(ceps, ceps + fe->order, fe->saved);
  if (fe->mean_limit >= 0) {
    // The stored means move just once per reset, at its first output; in between, new frames act
    // through the blend below.
    if (!fe->have_frame) {
      UpdateClass(&fe->speech, kDefaultVoiceMean, fe->order, fe->mean_limit);
      UpdateClass(&fe->silence, kDefaultSILMean, fe->order, fe->mean_limit);
    }
    // The class of the present frame is not known yet, so that of the last accumulated frame is
    // used. The check for -1 covers means set between two outputs.
    DigitMeanClass* c = fe->last_speech ? &fe->speech : &fe->silence;
    if (c->count == -1) UpdateClass(c, fe->last_speech ? kDefaultVoiceMean : kDefaultSILMean, fe->order, fe->mean_limit);
    int32_t weight = c->count == 0 ? 130 : c->count * 30 + 100;
    // The running average gains weight with its frames: at count 1 and 65 frames, k is 65 of 130,
    // an even mix. As k stops at 100 and weight is at least 130, the stored mean keeps a share.
    int32_t k = std::min(c->frames, 100);
    for (int32_t i = 0; i < fe->order; ++i) {
      int32_t mean = static_cast<int32_t>(
          (static_cast<int64_t>(weight - k) * c->mean[i] + static_cast<int64_t>(k) * c->average[i]) / weight);
      ceps[i] -= mean;
    }
  }
  fe->have_frame = true;

  int32_t out = 0;
  for (int32_t i = 0; i < fe->order; ++i) features[out++] = static_cast<int8_t>(Clip(ceps[i] >> 7, -128, 127));
  for (int32_t i = 0; i < fe->order; ++i) features[out++] = static_cast<int8_t>(Clip(middle[width + 1 + i] >> 5, -128, 127));
  // Two accelerations fewer than the order leave room for the energy delta and energy
  // acceleration: 12 + 12 + 10 + 1 + 1 = 36. The energy itself is not put out.
  for (int32_t i = 0; i < fe->order - 2; ++i) features[out++] = static_cast<int8_t>(Clip(accel[1 + i] >> 4, -128, 127));
  features[out++] = static_cast<int8_t>(Clip(middle[width] >> 7, -128, 127));
  features[out++] = static_cast<int8_t>(Clip(accel[0] >> 5, -128, 127));
  return out;
}

void DigitFrontEndAccumulate(DigitFrontEnd* fe, int32_t speech) {
  if (fe == nullptr || !fe->have_frame) return;
  DigitMeanClass* c = speech ? &fe->speech : &fe->silence;
  for (int32_t i = 0; i < fe->order; ++i) {
    c->sums[i] += fe->saved[i];
    // frames has not been raised yet, so the divisor counts this frame too.
    c->average[i] = c->sums[i] / (c->frames + 1);
  }
  if (c->frames < 255) {
    ++c->frames;
  } else {
    // At 255 frames the sum is scaled by 255/256 instead, so old frames fade: 25600 becomes 25500.
    // Sums built from 16-bit cepstra stay within 2^23, so the product fits in 32 bits.
    for (int32_t i = 0; i < fe->order; ++i) c->sums[i] = (c->sums[i] * 255 + 128) >> 8;
  }
  fe->last_speech = speech ? 1 : 0;
}

}  // namespace numvoice
