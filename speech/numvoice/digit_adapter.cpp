/*
 * Adapts the digit models to a speaker by moving their Gaussian means toward recorded digit
 * sentences. A sentence, scripted or free, becomes a chain of model states in a slot; samples go
 * through the front end, or ready features come in directly, and each frame is aligned with that
 * chain while it arrives. The slots join the stages: recording fills them, Train traces their back
 * pointers to decide which state a frame belongs to, and GetFeature and SetFeature carry them out
 * and in as byte blocks. The order is open, start, feed until -4 or a stop by the caller, stop
 * with keep 1, train, save; the open and recording flags turn down most calls made out of turn.
 */
#include "speech/numvoice/digit_adapter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "speech/bsr/bsr_string.h"

namespace numvoice {

// 255 ends a row and is what stops the loops over it, so a new row needs one within its 16 bytes.
// Values 0 to 9 are digits; 10 and 11 are kPlusModel and kEndModel, which Spoken may leave out.
const uint8_t kDigitAdaptScripts[kDigitScriptRows][16] = {
    {1, 1, 0, 0, 6, 6, 11, 255},     {3, 3, 8, 5, 7, 1, 11, 255},     {4, 4, 8, 8, 3, 5, 11, 255},
    {5, 5, 2, 8, 2, 2, 11, 255},     {7, 7, 9, 6, 9, 9, 11, 255},     {10, 0, 1, 7, 4, 3, 2, 11, 255},
    {10, 2, 3, 4, 6, 9, 0, 11, 255}, {10, 1, 0, 2, 4, 5, 3, 11, 255}, {10, 6, 7, 8, 9, 0, 9, 11, 255},
    {10, 8, 7, 6, 5, 4, 2, 11, 255}};

namespace {

constexpr int32_t kErrState = -10;
// Frames by which a slot's back pointers and features grow at a time: 25, 50, 75 and so on.
constexpr int32_t kGrowth = 25;
// The sentence is complete once the end condition has held for more than this many frames in a
// row, so at the 121st.
constexpr int32_t kEndRun = 120;
constexpr uint8_t kPlusModel = 10;
constexpr uint8_t kEndModel = 11;
constexpr int32_t kMaxFreeIds = 20;

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Rounds up to a multiple of 4: 6 becomes 8, and 8 stays 8.
uint64_t Round4(uint64_t v) { return (v + 3) & ~uint64_t{3}; }

// Size of a slot block with s states and a allocated frames: header, padded 16-bit states, 32-bit
// scores, padded back pointers, 32-bit features, trailer. With s = 3, a = 25 and dimension 2 it is
// 20 + 8 + 12 + 76 + 200 + 4 = 320. GetFeature and SetFeature both depend on this layout.
uint64_t BlockLength(uint64_t s, uint64_t a, uint64_t dimension) {
  return 20 + Round4(2 * s) + 4 * s + Round4(s * a) + 4 * dimension * a + 4;
}

// Whether a model index takes part in sequences and texts.
bool Spoken(const DigitAdapter* d, uint8_t model) {
  if (model != kPlusModel && model != kEndModel) return true;
  // Both flags are needed for either model, so a model set with only one of them leaves out both.
  return d->mapper.has_plus && d->mapper.has_end;
}

// The state sequence of `count` models into an empty `out`: silence, then
// each model's states followed by silence. False when no memory.
bool Sequence(const DigitAdapter* d, const uint8_t* models, size_t count, DigitArray<uint16_t>* out) {
  // One leading silence, then each model's states plus one silence: models of 3 and 2 states give
  // 1 + 4 + 3 = 8 positions. Writing starts at position 1, so the leading 0 rests on Resize
  // zeroing new elements.
  size_t n = 1;
  for (size_t i = 0; i < count; ++i) n += d->model.model_states[models[i]] + 1;
  if (!out->Resize(n)) return false;
  size_t at = 1;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t m = models[i];
    for (uint32_t s = 0; s < d->model.model_states[m]; ++s) (*out)[at++] = static_cast<uint16_t>(d->model.first_state[m] + s);
    (*out)[at++] = 0;
  }
  return true;
}

// Starts recording the sentence of `count` models into `slot`, whose old
// contents go; -16 (the slot left empty, not recording) when no memory.
int32_t BeginRecording(DigitAdapter* d, int32_t slot, const uint8_t* models, size_t count) {
  DigitSlot& s = d->slots[slot];
  s = DigitSlot();
  // The slot's arrays are made before the adapter's own fields change, so running out of memory
  // leaves recording off.
  if (!Sequence(d, models, count, &s.sequence) || !s.scores.Resize(s.sequence.size()) ||
      !s.back.Resize(s.sequence.size() * kGrowth) ||
      !s.features.Resize(static_cast<size_t>(d->model.dimension) * kGrowth)) {
    s = DigitSlot();
    return kDigitErrNoMemory;
  }
  std::fill(s.scores.begin(), s.scores.end(), kDigitImpossible);
  s.frames_allocated = kGrowth;
  s.frames_used = 0;
  d->slot = slot;
  d->recording = true;
  // Front-end state, leftover samples and counters start afresh, so nothing of the previous
  // sentence reaches this one.
  d->front_end_started = false;
  d->fill = 0;
  d->upsampler = DigitUpsampler();
  d->frame_counter = 0;
  d->end_counter = 0;
  d->voice_started = false;
  std::fill(std::begin(d->speech_ring), std::end(d->speech_ring), 0);
  return 0;
}

// Scales a state's score down by score_shift - 6 bits: with a score_shift of 10 it is divided by
// 16. A score_shift below 6 would make the shift count negative, which C++ leaves undefined.
int32_t Emission(const DigitAdapter* d, uint16_t state, const int32_t* shifted) {
  return DigitModelStateScoreShifted(d->model, state, shifted, nullptr) >> (d->model.score_shift - 6);
}

// Aligns one feature frame; -3 more, -4 complete, -16 when the slot cannot
// grow to take it (the recording goes on without the frame).
int32_t AlignFrame(DigitAdapter* d, const int8_t* features) {
  // Viterbi alignment done online: only the newest column of scores is held, while the step taken
  // into each position is stored per frame for Train to trace back.
  DigitSlot& s = d->slots[d->slot];
  const int32_t dim = d->model.dimension;
  const size_t n = s.sequence.size();
  // Both arrays are laid out frame after frame, so growing them leaves earlier frames at their
  // offsets. frames_allocated moves only when both have grown; after a failure the next frame
  // tries again.
  if (s.frames_used >= s.frames_allocated) {
    const size_t frames = static_cast<size_t>(s.frames_allocated) + kGrowth;
    if (!s.back.Resize(n * frames) || !s.features.Resize(static_cast<size_t>(dim) * frames)) return kDigitErrNoMemory;
    s.frames_allocated = static_cast<int32_t>(frames);
  }
  int32_t* x = &s.features[static_cast<size_t>(dim) * s.frames_used];
  // Dimensions beyond the front end's features become 0. The scaling multiplies because features
  // can be negative, as in -3 * 16 = -48.
  for (int32_t k = 0; k < dim; ++k) x[k] = (k < kDigitFeatureCount ? features[k] : 0) * (1 << d->model.feature_shift);
  int32_t speech = DigitModelDetectSILFea(d->model, x) ? 0 : 1;
  (void)speech;
  uint8_t* back = &s.back[n * s.frames_used];
  int32_t result = -3;
  if (s.frames_used == 0) {
    // Only position 0 can be reached on the first frame, so every path begins in the leading
    // silence.
    std::fill(s.scores.begin(), s.scores.end(), kDigitImpossible);
    s.scores[0] = Emission(d, s.sequence[0], x);
    std::fill(back, back + n, 0);
    d->end_counter = 0;
  } else {
    // Runs from the end down because the scores are updated in place: position i needs the
    // previous frame's values at i - 1 and i - 2. Going upward would let a path move through
    // several positions in one frame.
    for (size_t i = n - 1; i >= 1; --i) {
      int32_t best = s.scores[i];
      uint8_t from = 0;
      // An equal score favours moving on over staying.
      if (s.scores[i - 1] >= best) {
        best = s.scores[i - 1];
        from = 1;
      }
      // A silence between models may be skipped. In the sequence 0 5 6 0 9 10 0, position 4 can be
      // entered straight from position 2, for speech without a pause.
      if (i >= 2 && s.sequence[i - 1] == 0 && s.scores[i - 2] >= best) {
        best = s.scores[i - 2];
        from = 2;
      }
      back[i] = from;
      s.scores[i] = DigitAddScore(best, Emission(d, s.sequence[i], x));
    }
    back[0] = 0;
    s.scores[0] = DigitAddScore(s.scores[0], Emission(d, s.sequence[0], x));
    // Counts frames in which the closing silence beats the last model state, once that state can
    // be reached at all. A single frame that fails the test starts the run again.
    if (n >= 2 && s.scores[n - 2] >= kDigitImpossible + 1 && s.scores[n - 2] < s.scores[n - 1]) {
      ++d->end_counter;
    } else {
      d->end_counter = 0;
    }
    if (d->end_counter > kEndRun) result = -4;
  }
  ++s.frames_used;
  ++d->frame_counter;
  return result;
}

// Gives the whole frame to the state's best Gaussian, adding to its count and its feature sums. A
// frame for which no Gaussian is reported enters neither these nor the total.
void AddFrame(DigitAdapter* d, uint16_t state, const int32_t* shifted) {
  int32_t best = -1;
  DigitModelStateScoreShifted(d->model, state, shifted, &best);
  if (best < 0) return;
  const int32_t dim = d->model.dimension;
  ++d->counts[state][best];
  for (int32_t k = 0; k < dim; ++k) d->sums[state][static_cast<size_t>(best) * dim + k] += shifted[k];
  ++d->total;
}

// The accumulators of every state and the script rows' slots; false when
// no memory.
bool AllocateOpenArrays(DigitAdapter* d) {
  // The sizes come from the model, so it must be loaded before this runs.
  if (!d->counts.Resize(d->model.states) || !d->sums.Resize(d->model.states)) return false;
  for (uint32_t s = 0; s < d->model.states; ++s) {
    if (!d->counts[s].Resize(d->model.state_gaussians[s]) ||
        !d->sums[s].Resize(static_cast<size_t>(d->model.state_gaussians[s]) * d->model.dimension))
      return false;
  }
  return d->slots.Resize(kDigitScriptRows);
}

void ClearAccumulators(DigitAdapter* d) {
  for (auto& c : d->counts) std::fill(c.begin(), c.end(), 0);
  for (auto& s : d->sums) std::fill(s.begin(), s.end(), 0);
  d->total = 0;
}

}  // namespace

DigitAdapter* DigitAdapterOpen(const DigitBuiltIn& builtin, int32_t language, const char* path,
                               const uint8_t* block) {
  if (language != 0) return nullptr;
  DigitAdapter* d = new (std::nothrow) DigitAdapter();
  if (d == nullptr) return nullptr;
  d->front_end = DigitFrontEndCreate(512, 160, 12, 1, 0, 0);
  // The model loads before the mapper and the accumulators, which take their numbers from it. Both
  // failure paths go through DigitAdapterClose, so a half-built adapter is released the same way
  // as a finished one.
  if (d->front_end == nullptr || DigitModelLoad(&d->model, builtin, language, 0, path, block) != 0) {
    DigitAdapterClose(d);
    return nullptr;
  }
  d->language = static_cast<int16_t>(language);
  d->mapper = DigitMapperFor(d->model.models);
  if (!AllocateOpenArrays(d)) {
    DigitAdapterClose(d);
    return nullptr;
  }
  d->open = true;
  return d;
}

int32_t DigitAdapterClose(DigitAdapter* d) {
  if (d == nullptr) return -6;
  // Read before the delete; an adapter that never finished opening gives -10 though it is released
  // too.
  int32_t result = d->open ? 0 : kErrState;
  DigitFrontEndRelease(d->front_end);
  delete d;
  return result;
}

// Writes a row as ids joined by '-', with 100 for model 10 and 101 for model 11: row 5 reads
// 100-0-1-7-4-3-2-101, or 0-1-7-4-3-2 when those two are not spoken. A null adapter gets the full
// row. The caller's buffer must hold the text and its closing zero.
int32_t DigitAdapterGetScript(const DigitAdapter* d, int32_t row, char* text) {
  if (row < 0 || row >= kDigitScriptRows) return kDigitErrScriptRow;
  std::string out;
  for (const uint8_t* m = kDigitAdaptScripts[row]; *m != 255; ++m) {
    if (d != nullptr && !Spoken(d, *m)) continue;
    if (!out.empty()) out += '-';
    out += std::to_string(*m == kPlusModel ? 100 : *m == kEndModel ? 101 : *m);
  }
  if (text != nullptr) std::memcpy(text, out.c_str(), out.size() + 1);
  // Row 0 also tells the caller how many rows there are.
  return row == 0 ? kDigitScriptRows : 0;
}

int32_t DigitAdapterStartScript(DigitAdapter* d, int32_t row) {
  if (!d->open || d->recording) return kErrState;
  // The row doubles as the slot number, so both limits apply, and recording a row again replaces
  // its earlier take.
  if (row < 0 || row >= static_cast<int32_t>(d->slots.size()) || row >= kDigitScriptRows) return kDigitErrScriptRow;
  uint8_t models[sizeof kDigitAdaptScripts[0]];
  size_t count = 0;
  for (const uint8_t* m = kDigitAdaptScripts[row]; *m != 255; ++m) {
    if (Spoken(d, *m)) models[count++] = *m;
  }
  const int32_t result = BeginRecording(d, row, models, count);
  if (result != 0) return result;
  d->row = static_cast<int16_t>(row);
  return 0;
}

int32_t DigitAdapterStartFree(DigitAdapter* d, const char* text) {
  if (!d->open || d->recording || text == nullptr) return kErrState;
  // A free sentence goes into the slot after the kept ones; none is left
  // once they fill every slot.
  if (d->kept >= static_cast<int32_t>(d->slots.size())) return kErrState;
  // The pieces are read in place: only the slot's arrays take memory.
  uint8_t models[kMaxFreeIds];
  size_t count = 0;
  const char* piece = text;
  // Each '-', 'S' or closing zero ends a piece: "3-5S7" gives models 3, 5 and 7. Reading stops at
  // the first piece that is no known id, and what was gathered before it is still recorded: "3--5"
  // gives only 3. Ids after the twentieth are ignored.
  for (const char* c = text;; ++c) {
    if (*c != '\0' && *c != '-' && *c != 'S') continue;
    if (count >= static_cast<size_t>(kMaxFreeIds)) break;
    const size_t length = static_cast<size_t>(c - piece);
    // Three digits at most keep the number below 1000, so it cannot overflow; leading zeros are
    // accepted, "007" being 7.
    const bool digits =
        length >= 1 && length <= 3 && std::all_of(piece, c, [](char ch) { return ch >= '0' && ch <= '9'; });
    int id = -1;
    if (digits) {
      id = 0;
      for (const char* p = piece; p != c; ++p) id = 10 * id + (*p - '0');
    }
    if (id >= 0 && id <= 9) {
      models[count++] = static_cast<uint8_t>(id);
    } else if (id == 100 && d->mapper.has_plus) {
      models[count++] = kPlusModel;
    } else if (id == 101 && d->mapper.has_end) {
      models[count++] = kEndModel;
    } else {
      break;  // an id the model does not know ends the string
    }
    if (*c == '\0') break;
    piece = c + 1;
  }
  const int32_t result = BeginRecording(d, d->kept, models, count);
  if (result != 0) return result;
  d->row = -1;
  return 0;
}

int32_t DigitAdapterPushFeatures(DigitAdapter* d, const int8_t* features) {
  if (!d->recording) return kErrState;
  int32_t result = AlignFrame(d, features);
  if (result == kDigitErrNoMemory) return result;
  // The frame has already been aligned here. -5 takes the place of -3 or -4, and recording stays
  // on until DigitAdapterStop.
  if (d->slots[d->slot].frames_used > kDigitAdaptFrameLimit) return -5;
  return result;
}

int32_t DigitAdapterAddSamples(DigitAdapter* d, const int16_t* samples, int32_t count) {
  if (!d->recording) return kErrState;
  if (count < 0 || (count > 0 && samples == nullptr)) return kErrState;
  int32_t result = -3, used = 0;
  // Windows of 512 samples advance by 160, so 352 are carried over. 1000 samples into an empty
  // buffer give four windows, using 512 + 160 + 160 + 160 = 992, and leave 360 buffered. The
  // result is that of the last frame aligned, or -3 when no window filled.
  while (d->fill + (count - used) >= 512) {
    int32_t take = 512 - d->fill;
    std::copy(samples + used, samples + used + take, d->buffer + d->fill);
    used += take;
    int8_t features[kDigitFeatureCount];
    int32_t n = DigitFrontEndProcess(d->front_end, d->buffer, features, d->front_end_started ? 0 : 1);
    d->front_end_started = true;
    std::copy(d->buffer + 160, d->buffer + 512, d->buffer);
    d->fill = 352;
    if (n > 0) {
      std::vector<int32_t> x(d->model.dimension, 0);
      for (int32_t k = 0; k < d->model.dimension && k < kDigitFeatureCount; ++k) x[k] = features[k];
      int32_t speech = DigitModelDetectSILFea(d->model, x.data()) ? 0 : 1;
      DigitFrontEndAccumulate(d->front_end, speech);
      // Must come before AlignFrame, which advances frame_counter and with it the place in the
      // ring.
      if (!d->voice_started) d->speech_ring[d->frame_counter % 15] = static_cast<uint8_t>(speech);
      result = AlignFrame(d, features);
      if (result == -4) {
        d->fill = 0;  // the rest of this call's samples are dropped
        return result;
      }
      // The rest of this call's samples are dropped; the recording goes on.
      if (result == kDigitErrNoMemory) return result;
    }
  }
  // Fewer than 512 samples are left in total after the loop, so they fit the buffer.
  std::copy(samples + used, samples + count, d->buffer + d->fill);
  d->fill += count - used;
  if (!d->voice_started) {
    int speech = 0;
    for (uint8_t f : d->speech_ring) speech += f;
    // Set once at least 11 of the ring's 15 frames are speech, and then held until the next
    // recording begins.
    d->voice_started = speech > 10;
  }
  if (d->slots[d->slot].frames_used > kDigitAdaptFrameLimit) return -5;
  return result;
}

int32_t DigitAdapterStop(DigitAdapter* d, int32_t keep) {
  if (!d->recording) return kErrState;
  // Values other than 0 and 1 leave the recording in its slot without marking or counting it.
  // Train looks at a slot's contents, not its mark, so it would still use it.
  if (keep == 1) {
    d->slots[d->slot].kept = true;
    ++d->kept;
  } else if (keep == 0) {
    d->slots[d->slot] = DigitSlot();
  }
  d->recording = false;
  return 0;
}

int32_t DigitAdapterTrain(DigitAdapter* d) {
  if (!d->open || d->recording || d->kept == 0) return kErrState;
  const int32_t dim = d->model.dimension;
  for (const DigitSlot& s : d->slots) {
    if (s.Empty() || s.frames_used == 0) continue;
    const size_t n = s.sequence.size();
    // The trace starts at the last position whether or not the alignment reported completion. Row
    // t of the back pointers tells where the path stood at frame t - 1: a step of 2 at position 6
    // leads to 4, past the silence at 5.
    size_t pos = n - 1;
    for (int32_t t = s.frames_used - 1; t >= 1; --t) {
      AddFrame(d, s.sequence[pos], &s.features[static_cast<size_t>(dim) * t]);
      uint8_t step = s.back[n * t + pos];
      pos = step > pos ? 0 : pos - step;  // never before the first position
    }
    AddFrame(d, s.sequence[pos], &s.features[0]);
  }
  // The average number of frames per Gaussian, which weighs the old means below. It is 0 when
  // there are fewer frames than Gaussians, and the new mean is then the plain average of the
  // frames.
  int64_t big_n = d->total / d->model.gaussians;
  uint8_t* body = d->model.body.data();
  // State 0, the silence, keeps its means, though its frames count in the total.
  for (uint32_t state = 1; state < d->model.states; ++state) {
    // Points into the loaded model body, so the means change in place and a later training builds
    // on this one. Each Gaussian takes 4 * dim bytes, its 16-bit means first, low byte leading.
    uint8_t* means_base = body + d->model.state_offset[state] + 4;
    for (uint32_t g = 0; g < d->model.state_gaussians[state]; ++g) {
      int64_t c = d->counts[state][g];
      // A Gaussian with fewer than four frames keeps its means. This also keeps the divisor below
      // above zero.
      if (c <= 3) continue;
      uint8_t* means = means_base + g * 4ull * dim;
      for (int32_t k = 0; k < dim; ++k) {
        int64_t mean = static_cast<int16_t>(means[2 * k] | (means[2 * k + 1] << 8));
        // Mixes the old mean with the frames, each frame weighing 4 against big_n. With big_n 10,
        // an old mean of 100 and 5 frames summing to 1000, it is (4000 + 1000) / (10 + 20) = 166,
        // on the way from 100 to the frames' 200.
        int64_t v = (4 * d->sums[state][g * static_cast<size_t>(dim) + k] + big_n * mean) / (big_n + 4 * c);
        v = std::max<int64_t>(-32767, std::min<int64_t>(32766, v));
        means[2 * k] = static_cast<uint8_t>(v & 0xFF);
        means[2 * k + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
      }
    }
  }
  // With the count at 0, free sentences start again from slot 0, and another Train is refused
  // until something is kept.
  d->kept = 0;
  ClearAccumulators(d);
  return 0;
}

int32_t DigitAdapterSave(DigitAdapter* d, const char* path, uint8_t* destination) {
  if (!d->open) return kErrState;
  // A path takes precedence over a destination. The file has the built-in model's checksum ahead
  // of the body; the memory copy is the body alone, and its buffer must hold all of it.
  if (path != nullptr) {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return kDigitErrSave;
    uint8_t head[4];
    Put32(head, d->model.builtin.checksum);
    bool ok = std::fwrite(head, 1, 4, file) == 4;
    // The call stands before "&& ok" here and below, so the file is closed even after a failed
    // write. fclose counts too, since buffered data may fail only then.
    ok = std::fwrite(d->model.body.data(), 1, d->model.body.size(), file) == d->model.body.size() && ok;
    ok = std::fclose(file) == 0 && ok;
    return ok ? 0 : kDigitErrSave;
  }
  if (destination != nullptr) {
    std::memcpy(destination, d->model.body.data(), d->model.body.size());
    return 0;
  }
  return kDigitErrSave;
}

int32_t DigitAdapterGetFeature(const DigitAdapter* d, int32_t slot, uint8_t* destination) {
  if (!d->open || slot < 0 || slot >= static_cast<int32_t>(d->slots.size())) return kErrState;
  const DigitSlot& s = d->slots[slot];
  if (s.Empty() || s.frames_used == 0) return kErrState;
  const uint64_t n = s.sequence.size(), a = s.frames_allocated, dim = d->model.dimension;
  const uint64_t length = BlockLength(n, a, dim);
  // A null destination asks for the size to provide.
  if (destination == nullptr) return static_cast<int32_t>(length);
  // Zeroes the padding and gives equal slots equal blocks.
  std::memset(destination, 0, length);
  Put32(destination, static_cast<uint32_t>(d->language));
  Put32(destination + 4, static_cast<uint32_t>(slot));
  Put32(destination + 8, static_cast<uint32_t>(s.frames_used));
  Put32(destination + 12, static_cast<uint32_t>(n));
  // The block covers all allocated frames, not just the used ones, so its length follows from a.
  Put32(destination + 16, static_cast<uint32_t>(a));
  uint8_t* p = destination + 20;
  for (uint64_t i = 0; i < n; ++i) {
    p[2 * i] = static_cast<uint8_t>(s.sequence[i]);
    p[2 * i + 1] = static_cast<uint8_t>(s.sequence[i] >> 8);
  }
  p += Round4(2 * n);
  for (uint64_t i = 0; i < n; ++i) Put32(p + 4 * i, static_cast<uint32_t>(s.scores[i]));
  p += 4 * n;
  std::memcpy(p, s.back.data(), n * a);
  p += Round4(n * a);
  for (uint64_t i = 0; i < dim * a; ++i) Put32(p + 4 * i, static_cast<uint32_t>(s.features[i]));
  p += 4 * dim * a;
  Put32(p, kDigitBlockTrailer);
  return 0;
}

int32_t DigitAdapterSetFeature(DigitAdapter* d, int32_t slot, int64_t length, const uint8_t* block) {
  if (!d->open || slot < 0 || slot >= static_cast<int32_t>(d->slots.size())) return kErrState;
  // 24 bytes are the header and the trailer, the least that the reads below touch.
  if (block == nullptr || length < 24) return kDigitErrBlock;
  const uint64_t size = static_cast<uint64_t>(length);
  if (Get32(block + size - 4) != kDigitBlockTrailer || Get32(block) != static_cast<uint32_t>(d->language) ||
      Get32(block + 4) != static_cast<uint32_t>(slot))
    return kDigitErrBlock;
  const uint64_t f = Get32(block + 8), n = Get32(block + 12), a = Get32(block + 16), dim = d->model.dimension;
  // Everything is checked before the slot is touched.
  if (n < 1 || f < 1 || f > a || a > 0x100000 || n > 0x10000 || BlockLength(n, a, dim) != size) return kDigitErrBlock;
  const uint8_t* states = block + 20;
  const uint8_t* scores = states + Round4(2 * n);
  const uint8_t* back = scores + 4 * n;
  const uint8_t* features = back + Round4(n * a);
  for (uint64_t i = 0; i < n; ++i) {
    // Train uses these numbers to index the accumulators, so each must name a state of this model.
    if (static_cast<uint32_t>(states[2 * i] | (states[2 * i + 1] << 8)) >= d->model.states) return kDigitErrBlock;
  }
  if (std::any_of(back, back + n * a, [](uint8_t b) { return b > 2; })) return kDigitErrBlock;
  // The old contents go before the block's arrays are made; when memory runs
  // out the slot stays empty and no longer counts as kept.
  DigitSlot& s = d->slots[slot];
  // Read before the slot is cleared, since clearing drops the mark.
  const bool held = s.kept;
  s = DigitSlot();
  if (!s.sequence.Resize(n) || !s.scores.Resize(n) || !s.back.Resize(n * a) || !s.features.Resize(dim * a)) {
    s = DigitSlot();
    if (held && d->kept != 0) --d->kept;
    return kDigitErrNoMemory;
  }
  for (uint64_t i = 0; i < n; ++i) s.sequence[i] = static_cast<uint16_t>(states[2 * i] | (states[2 * i + 1] << 8));
  for (uint64_t i = 0; i < n; ++i) s.scores[i] = static_cast<int32_t>(Get32(scores + 4 * i));
  std::copy(back, back + n * a, s.back.begin());
  for (uint64_t i = 0; i < dim * a; ++i) s.features[i] = static_cast<int32_t>(Get32(features + 4 * i));
  s.frames_allocated = static_cast<int32_t>(a);
  s.frames_used = static_cast<int32_t>(f);
  s.kept = true;
  // Replacing a slot that already counts leaves the count alone. After Train a slot can still be
  // marked while the count is 0; it is then counted anew.
  if (!(held && d->kept != 0)) ++d->kept;
  return 0;
}

int32_t DigitAdapterDelFeature(DigitAdapter* d, int32_t slot) {
  if (!d->open || slot < 0 || slot >= static_cast<int32_t>(d->slots.size())) return kErrState;
  // The count can be 0 while slots are still marked, after Train, and must not drop below it.
  // Deleting an empty slot succeeds as well.
  if (d->slots[slot].kept && d->kept != 0) --d->kept;
  d->slots[slot] = DigitSlot();
  return 0;
}

int32_t DigitAdapterSetMaxAdapt(DigitAdapter* d, int32_t count) {
  if (!d->open) return kErrState;
  for (const DigitSlot& s : d->slots) {
    if (!s.Empty()) return kErrState;
  }
  // The number of slots never shrinks here: with 10 slots, a count of 4 or a negative one keeps
  // 10, and 30 gives 30.
  size_t slots = std::max<size_t>(d->slots.size(), count > 0 ? static_cast<size_t>(count) : 0);
  // Every slot is empty: the old ones go first, so a count that finds no
  // memory leaves none.
  d->slots.Clear();
  if (!d->slots.Resize(slots)) return kDigitErrNoMemory;
  return static_cast<int32_t>(slots);
}

int64_t DigitAdapterGetModelCheckSum(const DigitAdapter* d) {
  if (d == nullptr || !d->open) return kErrState;
  if (!d->model.loaded) return kDigitErrNoModel;
  // The built-in model's checksum, which training does not change because it writes only to the
  // body.
  return d->model.builtin.checksum;
}

int32_t fgetuns(uint16_t* buffer, int32_t count, FILE* file) { return ReadUtf16Line(buffer, count, file); }

}  // namespace numvoice
