// The noise adder and its constant data.
#include "speech/vocrel/noise.h"

#include <cstdlib>
#include <vector>

#include "speech/vocrel/cint64.h"

namespace vocrel {
namespace {

// Makes the noise and gain tables once per process, and lets an adder measure speech, choose a
// gain and mix. The calls build on each other: start, any number of updates and stop give the
// speaker level, the scale update turns it into a condition's gain, and mixing uses that gain.
// Until a gain is chosen it is 0 and mixing adds no noise. Each condition remembers its place in
// the recording, so successive blocks get continuous noise.
constexpr int32_t kToleranceSpec8k = 14;
constexpr int32_t kToleranceSpec16k = 7;
// The stated levels go into the gain search; the mean magnitudes below are used just to scale the
// generated samples.
constexpr int32_t kStatedLevel8k = 1307;
constexpr int32_t kStatedLevel16k = 694;
// Mean magnitudes of the generated recordings.
constexpr int32_t kMeanMagnitude8k = 1307;
constexpr int32_t kMeanMagnitude16k = 654;
// Entries are 0.01 apart, so 2508 of them reach a gain of about 25.07.
constexpr int32_t kTableEntries8k = 2508;
constexpr int32_t kTableGains16k = 4176;
constexpr int32_t kTableZeros16k = 100;
// Entry 100 is a gain of about 1.0, so a search downward from it can attenuate but not amplify.
constexpr int32_t kClipSearchStart = 100;
// Stands in when no sample passed the threshold, so that the level is not 0.
constexpr int32_t kMinSpeakerLevel = 10;

// Entry i: the integer part of x x 1024, x the sum of i single-precision 0.01s.
std::vector<uint32_t> GainTable(int32_t gains, int32_t zeros) {
  std::vector<uint32_t> table;
  volatile float x = 0.0f;  // every step rounded to binary32
  for (int32_t i = 0; i < gains; ++i) {
    const float scaled = x * 1024.0f;
    // Ten fraction bits, truncated: entry 1 is 10 (10.24) and entry 2 is 20 (20.48).
    table.push_back(static_cast<uint32_t>(scaled));
    // The running sum carries its rounding error along; computing i * 0.01 instead could change
    // some entries.
    x = x + 0.01f;
  }
  table.insert(table.end(), static_cast<size_t>(zeros), 0u);
  return table;
}

// Car noise: a seeded random walk (low-frequency rumble) with a little white
// noise on top, scaled to the given mean magnitude.
std::vector<int16_t> CarNoise(int32_t length, int32_t mean_magnitude, uint32_t seed) {
  std::vector<double> raw(static_cast<size_t>(length));
  uint32_t state = seed;
  auto next = [&state] {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same sequence in each process.
    state = state * 1664525u + 1013904223u;
    // The upper 24 bits become a value from -0.5 up to, but not including, 0.5.
    return static_cast<double>(state >> 8) / 16777216.0 - 0.5;
  };
  double walk = 0;
  double sum = 0;
  for (int32_t i = 0; i < length; ++i) {
    // The factor 0.97 makes old steps fade, which keeps the walk within about 17 of zero.
    walk = 0.97 * walk + next();
    raw[i] = walk + 0.3 * next();
    sum += raw[i] < 0 ? -raw[i] : raw[i];
  }
  // The divisor is the mean magnitude of the raw signal, so `length` must be positive.
  const double scale = mean_magnitude / (sum / length);
  std::vector<int16_t> out(static_cast<size_t>(length));
  int64_t total = 0;
  for (int32_t i = 0; i < length; ++i) {
    const double v = raw[i] * scale;
    // Clamps, then rounds halves away from zero: 2.6 becomes 3 and -2.6 becomes -3.
    out[i] = static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : (v < 0 ? v - 0.5 : v + 0.5)));
    total += out[i] < 0 ? -out[i] : out[i];
  }
  // Nudge samples so the mean magnitude is exactly the target (rounding moved it).
  int64_t excess = total - static_cast<int64_t>(mean_magnitude) * length;
  for (int32_t i = 0; excess != 0 && i < length; ++i) {
    // A zero sample has no sign to move along, so it is left alone.
    if (out[i] == 0) continue;
    const int step = excess > 0 ? -1 : 1;
    // Moves the magnitude by one whatever the sign: with an excess of 3, the first three non-zero
    // samples each lose 1, so 5 becomes 4 and -5 becomes -4.
    out[i] = static_cast<int16_t>(out[i] + (out[i] > 0 ? step : -step));
    excess += step;
  }
  return out;
}

// The NoiseData members point into the vectors, which must not be resized once those are set.
struct Constants {
  std::vector<int16_t> noise8k, noise16k;
  std::vector<uint32_t> table8k, table16k;
  NoiseData data8k, data16k;
};

const Constants& Data() {
  // Built on first use, with the language's guarantee of a single initialisation across threads.
  // It is not deleted, so the pointers that adders copy stay valid.
  static const Constants* constants = [] {
    auto* c = new Constants;
    c->noise8k = CarNoise(24000, kMeanMagnitude8k, 0x8000);
    c->noise16k = CarNoise(48000, kMeanMagnitude16k, 0x16000);
    c->table8k = GainTable(kTableEntries8k, 0);
    c->table16k = GainTable(kTableGains16k, kTableZeros16k);
    c->data8k = {c->noise8k.data(), 24000, kStatedLevel8k, kToleranceSpec8k, c->table8k.data(),
                 static_cast<int32_t>(c->table8k.size())};
    c->data16k = {c->noise16k.data(), 48000, kStatedLevel16k, kToleranceSpec16k, c->table16k.data(),
                  static_cast<int32_t>(c->table16k.size())};
    return c;
  }();
  return *constants;
}

int32_t TargetLevel(const NoiseCondition& c, int32_t speaker) {
  switch (c.type) {
    // Divides before doubling, so the result is even: a speaker level of 1000 gives 316 * 2 = 632.
    case 5: return (speaker * 324 / 1024) * 2;
    // Nine eighths of the level: 1000 gives 1125. The mask changes nothing for levels measured
    // from 16-bit samples.
    case 0: return (speaker & 0x3FFFFF) * 9 / 8;
    default: return c.level;
  }
}

}  // namespace

// A rate other than 16000 gets the 8 kHz data.
const NoiseData& NoiseDataFor(int32_t rate) { return rate == 16000 ? Data().data16k : Data().data8k; }

NoisyDataAdder* CreateNoisyDataAdder(int32_t rate) {
  NoisyDataAdder* a = static_cast<NoisyDataAdder*>(std::calloc(1, sizeof(NoisyDataAdder)));
  if (a == nullptr) return nullptr;
  a->rate = rate == 16000 ? 16000 : 8000;
  const NoiseData& data = NoiseDataFor(a->rate);
  // Condition 0 is of type 5 and condition 1 of type 0; TargetLevel chooses its formula by this
  // type.
  const int32_t types[kNoiseConditions] = {5, 0};
  for (int32_t i = 0; i < kNoiseConditions; ++i) {
    NoiseCondition& c = a->conditions[i];
    c.number = i;
    c.type = types[i];
    c.rate = a->rate;
    c.length = data.length;
    // Samples and table are borrowed from the constant data, which is why destroying an adder
    // frees just the adder.
    c.samples = data.samples;
    c.level = data.level;
    c.tolerance = data.tolerance;
    c.table_size = data.table_size;
    c.clip_search_start = kClipSearchStart;
    c.table = data.table;
  }
  a->condition_count = kNoiseConditions;
  a->threshold = kNoiseSpeakerThreshold;
  return a;
}

int32_t DestroyNoisyDataAdder(NoisyDataAdder* a) {
  if (a == nullptr) return kNoiseMissing;
  std::free(a);
  return 0;
}

int32_t NoisyDataAdderStartCalcPower(NoisyDataAdder* a) {
  if (a == nullptr) return kNoiseMissing;
  // Resets the measurement alone; gains and noise positions of the conditions survive.
  a->magnitude_sum = 0;
  a->sample_count = 0;
  a->speaker_level = 0;
  a->threshold = kNoiseSpeakerThreshold;
  return 0;
}

int32_t NoisyDataAdderUpdatePower(NoisyDataAdder* a, const int16_t* samples, int32_t count) {
  if (a == nullptr) return kNoiseMissing;
  CInt64 sum = CInt64_From(a->magnitude_sum);
  for (int32_t i = 0; samples != nullptr && i < count; ++i) {
    const int32_t m = samples[i] < 0 ? -samples[i] : samples[i];
    // Quiet samples are left out so that pauses do not lower the level: 100, -600, 800 gives sum
    // 1400 over 2 samples, hence 700.
    if (m <= a->threshold) continue;
    CInt64 term = CInt64_From(m);
    CInt64_Add(sum, term, &sum);
    // Stops at the maximum, so the divisor cannot wrap to a negative number.
    if (a->sample_count < INT32_MAX) ++a->sample_count;
  }
  a->magnitude_sum = CInt64_Value(sum);
  return 0;
}

int32_t NoisyDataAdderStopCalcPower(NoisyDataAdder* a) {
  if (a == nullptr) return kNoiseMissing;
  // Without a counted sample there is nothing to divide by, and the level stays 0 for the fallback
  // below.
  if (a->sample_count > 0) {
    CInt64 quotient, remainder;
    CInt64_Div(CInt64_From(a->magnitude_sum), CInt64_From(a->sample_count), &quotient, &remainder);
    a->speaker_level = static_cast<int32_t>(CInt64_Value(quotient));
  }
  if (a->speaker_level == 0) a->speaker_level = kMinSpeakerLevel;
  return 0;
}

int32_t NoisyDataAdderUpdateNoiseScale(NoisyDataAdder* a, int32_t condition) {
  if (a == nullptr) return kNoiseMissing;
  if (condition < 0 || condition >= kNoiseConditions) return kNoiseBadCondition;
  NoiseCondition& c = a->conditions[condition];
  const int32_t target = TargetLevel(c, a->speaker_level);
  int32_t lo = 0, hi = c.table_size - 1, mid = 0;
  // Binary search over rising gains. At 8 kHz with target 632 the probes end at entry 49: gain 501
  // gives 501 * 1307 >> 10 = 639, within 14.
  while (lo <= hi) {
    mid = (lo + hi) / 2;
    const int32_t v = static_cast<int32_t>((static_cast<int64_t>(c.table[mid]) * c.level) >> 10);
    const int32_t diff = v - target;
    // One entry moves the level by about 13 at 8 kHz and 7 at 16 kHz, so the tolerance is about
    // one step wide.
    if (diff <= c.tolerance && diff >= -c.tolerance) break;
    if (target < v) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  // If no probe came within the tolerance, the last one is used and the call still succeeds.
  c.gain = static_cast<int32_t>(c.table[mid]);
  c.shift = 10;
  return 0;
}

int32_t AddNoiseData(NoisyDataAdder* a, const int16_t* input, int16_t* output, int32_t count, int32_t condition) {
  if (a == nullptr) return kNoiseMissing;
  if (condition < 0 || condition >= kNoiseConditions) return kNoiseBadCondition;
  if (count < 1) return 0;
  if (input == nullptr || output == nullptr) return kNoiseMissing;
  NoiseCondition& c = a->conditions[condition];
  // Output is written after all input has been read, so both may be the same buffer.
  int32_t* mixed = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(count)));
  if (mixed == nullptr) return kNoiseNoMemory;
  int32_t peak = 0, clipped = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t y = input[i] + ((c.samples[c.position] * c.gain) >> c.shift);
    // The position outlives the call, and the recording repeats from its start when used up.
    if (++c.position >= c.length) c.position = 0;
    mixed[i] = y;
    const int32_t m = y < 0 ? -y : y;
    if (m > peak) peak = m;
    if (m > 32766) ++clipped;
  }
  // Attenuates when at least a twentieth of the block clips, 8 of 160 samples; fewer are just
  // clamped below. Under 20 samples the peak alone decides.
  if (peak > 32767 && clipped >= count / 20) {
    int32_t e = 0;
    for (int32_t k = c.clip_search_start; k >= 0; --k) {
      // Takes the largest gain that brings the peak to the limit: a peak of 40000 stops at entry
      // 75, about 0.75. Entry 0 is 0, so the search finds an entry.
      if (((static_cast<int64_t>(c.table[k]) * peak) >> 10) <= kNoiseClipLimit) {
        e = static_cast<int32_t>(c.table[k]);
        break;
      }
    }
    // Speech and noise are scaled together, which keeps their ratio.
    for (int32_t i = 0; i < count; ++i) mixed[i] = static_cast<int32_t>((static_cast<int64_t>(mixed[i]) * e) >> 10);
  }
  for (int32_t i = 0; i < count; ++i) {
    output[i] = static_cast<int16_t>(mixed[i] < -32768 ? -32768 : (mixed[i] > 32767 ? 32767 : mixed[i]));
  }
  std::free(mixed);
  return 0;
}

}  // namespace vocrel
