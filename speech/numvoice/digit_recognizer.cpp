/*
 * Turns 16-bit samples into feature frames held in a ring, scores each frame against the digit
 * models and searches the outcome for the best digit strings. The order of calls is Create,
 * SetNBest if wanted, Start, then samples, and Stop for the results. AddSample feeds and decodes
 * in turns; SampleToFeature or PushFeatures do the first half alone and DecodeFrame the second,
 * joined by the ring's two indexes. A decoded frame leaves three lattice entries and a running
 * best total, which Stop walks backwards from the end. Start resets the utterance, while the
 * model, the N-best count and the length mask stay.
 */
#include "speech/numvoice/digit_recognizer.h"

#include <algorithm>
#include <new>

namespace numvoice {

namespace {

constexpr int32_t kErrState = -10;
// The tests on these two runs use >, so an end takes 120 frames of silence or 41 frames on the end
// model's path.
constexpr int32_t kSilenceRun = 119;
constexpr int32_t kEndModelRun = 40;
constexpr int32_t kEndSilenceHistory = 110;
constexpr int32_t kStackSize = 40;
constexpr int32_t kMaxComplete = 11;

// Frames stored but not yet decoded. Adding the ring size keeps the difference positive after a
// wrap: write 3 and read 398 give 5. Equal indexes mean empty, so the ring holds at most 399
// frames.
int32_t Waiting(const DigitRecognizer* r) {
  return (r->write_index + kDigitRingFrames - r->read_index) % kDigitRingFrames;
}

// The limit rises in mid-utterance once digit_seen is set. Both values lie below
// kDigitLatticeFrames, the size of the per-frame tables.
int32_t FrameLimit(const DigitRecognizer* r) { return r->digit_seen ? kDigitLongFrameLimit : kDigitFrameLimit; }

// Without the model the index is one that no loop counter or 8-bit model number equals, so
// comparisons with it need no separate flag test.
uint32_t PlusModel(const DigitRecognizer* r) { return r->mapper.has_plus ? 10 : 0xFFFFFFFFu; }
uint32_t EndModel(const DigitRecognizer* r) { return r->mapper.has_end ? 11 : 0xFFFFFFFFu; }

// The caller must have checked for a free slot, and must raise frames_fed afterwards, since that
// count picks the slot in speech_ring. Dimensions beyond the front end's features are filled with
// 0.
void StoreFeatures(DigitRecognizer* r, const int8_t* features) {
  int32_t dim = r->model.dimension;
  for (int32_t k = 0; k < dim; ++k) r->ring[r->write_index * dim + k] = k < kDigitFeatureCount ? features[k] : 0;
  int32_t speech = DigitModelDetectSILFea(r->model, &r->ring[r->write_index * dim]) ? 0 : 1;
  DigitFrontEndAccumulate(r->front_end, speech);
  if (!r->voice_started) {
    r->speech_ring[r->frames_fed % 15] = static_cast<uint8_t>(speech);
    int count = 0;
    for (uint8_t f : r->speech_ring) count += f;
    // At least 11 of the last 15 flags must be speech. Once set, the flag holds until the next
    // Start.
    if (count > 10) r->voice_started = true;
  }
  r->write_index = static_cast<uint16_t>((r->write_index + 1) % kDigitRingFrames);
}

}  // namespace

DigitRecognizer* DigitRecognizerCreate(const DigitBuiltIn& builtin, int32_t language, const char* path,
                                       const uint8_t* block) {
  if (language != 0) return nullptr;
  DigitRecognizer* r = new (std::nothrow) DigitRecognizer();
  if (r == nullptr) return nullptr;
  r->front_end = DigitFrontEndCreate(kDigitFrameSamples, kDigitFrameStep, 12, 1, 0, 0);
  if (r->front_end == nullptr || DigitModelLoad(&r->model, builtin, language, 1, path, block) != 0) {
    DigitRecognizerDestroy(r);
    return nullptr;
  }
  r->language = static_cast<int16_t>(language);
  r->mapper = DigitMapperFor(r->model.models);
  uint32_t states = r->model.states;
  r->ring.assign(static_cast<size_t>(kDigitRingFrames) * r->model.dimension, 0);
  r->elapsed.assign(states + 3, 1);
  r->score.assign(states + 3, kDigitImpossible);
  r->emission.assign(states, 0);
  r->lattice.assign(3 * (kDigitLatticeFrames + 1), DigitLatticeEntry());
  r->scratch.assign(r->model.models + 1, DigitLatticeEntry());
  r->history.assign(kDigitLatticeFrames, 0);
  // The tables get their full size here, so DecodeFrame needs no allocation. The two extra
  // cumulative slots are there because it writes index lattice_frames + 1, which reaches 1001 at
  // the cap.
  r->cumulative.assign(kDigitLatticeFrames + 2, 0);
  r->initialised = true;
  return r;
}

void DigitRecognizerDestroy(DigitRecognizer* r) {
  if (r == nullptr) return;
  DigitFrontEndRelease(r->front_end);
  delete r;
}

// State scores are not cleared here: DecodeFrame sets them up when it finds lattice_frames at 0.
int32_t DigitRecognizerStart(DigitRecognizer* r) {
  if (!r->initialised || r->running) return kErrState;
  r->running = true;
  r->fill = 0;
  r->upsampler = DigitUpsampler();
  r->frames_decoded = 0;
  r->write_index = r->read_index = 0;
  r->front_end_started = false;
  std::fill(std::begin(r->speech_ring), std::end(r->speech_ring), 0);
  r->voice_started = false;
  r->frames_fed = 0;
  r->lattice_frames = 0;
  r->digit_seen = false;
  r->ended = false;
  return 0;
}

int32_t DigitRecognizerPushFeatures(DigitRecognizer* r, const int8_t* features) {
  if (!r->running) return kErrState;
  if (Waiting(r) >= kDigitRingFrames - 1) return kDigitRingFull;
  StoreFeatures(r, features);
  ++r->frames_fed;
  return 0;
}

// The first frame needs 512 samples and each further one 160: with 352 held, 160 more complete one
// frame and 320 complete two.
int32_t DigitRecognizerRoomFor(const DigitRecognizer* r, int64_t count) {
  int64_t total = static_cast<int64_t>(r->fill) + count;
  int64_t frames = total >= kDigitFrameSamples ? (total - kDigitFrameSamples) / kDigitFrameStep + 1 : 0;
  return frames > (kDigitRingFrames - 1) - Waiting(r) ? kDigitRingFull : 0;
}

int32_t DigitRecognizerSampleToFeature(DigitRecognizer* r, const int16_t* samples, int32_t count) {
  if (!r->running) return kErrState;
  if (r->frames_decoded >= FrameLimit(r)) return kDigitTooLong;
  if (count < 0 || (count > 0 && samples == nullptr)) return kErrState;
  // The whole batch is checked before a sample is copied, so a refused call leaves buffer and ring
  // as they were and can be repeated after decoding.
  if (DigitRecognizerRoomFor(r, count) != 0) return kDigitRingFull;
  int32_t used = 0;
  while (r->fill + (count - used) >= kDigitFrameSamples) {
    // Takes 512 samples for the first frame, then 160 each time, because the last 352 stay in the
    // buffer as overlap.
    int32_t take = kDigitFrameSamples - r->fill;
    std::copy(samples + used, samples + used + take, r->buffer + r->fill);
    used += take;
    int8_t features[kDigitFeatureCount];
    int32_t reset = r->front_end_started ? 0 : 1;
    if (!r->front_end_started) {
      r->front_end_started = true;
      r->frames_decoded = 0;
    }
    int32_t n = DigitFrontEndProcess(r->front_end, r->buffer, features, reset);
    std::copy(r->buffer + kDigitFrameStep, r->buffer + kDigitFrameSamples, r->buffer);
    r->fill = kDigitFrameSamples - kDigitFrameStep;
    if (n > 0) StoreFeatures(r, features);
    // Counts the frame even when the front end gave no features for it.
    ++r->frames_fed;
  }
  std::copy(samples + used, samples + count, r->buffer + r->fill);
  r->fill += count - used;
  return 0;
}

// One Viterbi step: every state takes the better of staying and being entered, then the best model
// end becomes the entry score for the next frame. The ring slot is released only at the end, as x
// points into it.
int32_t DigitRecognizerDecodeFrame(DigitRecognizer* r) {
  if (!r->running) return kErrState;
  if (r->frames_decoded >= FrameLimit(r)) return kDigitTooLong;
  if (Waiting(r) == 0) return kDigitNoFrame;
  DigitModel& m = r->model;
  const int32_t* x = &r->ring[r->read_index * m.dimension];
  for (uint32_t s = 0; s < m.states; ++s) r->emission[s] = DigitModelEmission(m, s, x);
  const int32_t t = r->lattice_frames;
  const uint32_t plus = PlusModel(r), end_model = EndModel(r);
  int32_t result = kDigitMoreSamples;
  if (t == 0) {
    std::fill(r->score.begin(), r->score.end(), kDigitImpossible);
    std::fill(r->elapsed.begin(), r->elapsed.end(), 1);
    // An utterance can only begin in silence: every other state is impossible, and digits are
    // entered from the second frame on.
    r->score[0] = r->emission[0];
    r->best_end = r->score[0];
    r->best_model = 0;
    r->end_penalty = 0;
    for (int k = 0; k < 3; ++k) r->lattice[k] = DigitLatticeEntry();
    r->lattice[0] = {r->score[0], 0, 1};
    r->cumulative[0] = 0;
    r->cumulative[1] = r->score[0];
    r->history[0] = 0;
    r->digit_seen = false;
    r->ended = false;
  } else {
    // best_end already covers silence itself, so this is both the stay and the return from a
    // digit. The run length restarts at 1 when a digit was the best end.
    r->score[0] = DigitAddScore(r->best_end, r->emission[0]);
    r->elapsed[0] = r->best_model != 0 ? 1 : static_cast<uint16_t>(r->elapsed[0] + 1);
    r->scratch[0] = {r->score[0], 0, r->elapsed[0]};
    for (uint32_t k = 0; k < m.models; ++k) {
      uint32_t f = m.first_state[k];
      uint32_t l = f + m.model_states[k] - 1;
      // Goes from the last state down, so score[s - 1] is still the previous frame's value;
      // upwards, a path could cross several states in one frame. A tie stays in the state.
      for (uint32_t s = l; s > f; --s) {
        if (r->score[s] < r->score[s - 1]) {
          r->score[s] = DigitAddScore(r->score[s - 1], r->emission[s]);
          r->elapsed[s] = static_cast<uint16_t>(r->elapsed[s - 1] + 1);
        } else {
          r->score[s] = DigitAddScore(r->score[s], r->emission[s]);
          r->elapsed[s] = static_cast<uint16_t>(r->elapsed[s] + 1);
        }
      }
      // best_end is still the previous frame's here. The plus model may be entered only while
      // silence has lasted from the first frame: elapsed[0] is then t + 1, above lattice_frames,
      // and any digit in between makes it smaller.
      bool stays = r->score[f] >= r->best_end ||
                   (k == plus && (r->best_model != 0 || r->lattice_frames >= r->elapsed[0]));
      if (stays) {
        r->score[f] = DigitAddScore(r->score[f], r->emission[f]);
        r->elapsed[f] = static_cast<uint16_t>(r->elapsed[f] + 1);
      } else {
        r->score[f] = DigitAddScore(DigitAddScore(r->best_end, r->end_penalty), r->emission[f]);
        r->elapsed[f] = 1;
      }
      // Taken after the first state's update, so a model of a single state also hands over this
      // frame's score.
      if (k != end_model) r->scratch[k + 1] = {r->score[l], static_cast<uint8_t>(k + 1), r->elapsed[l]};
    }
    // Silence is the starting candidate and the test is strict, so it wins ties. The end model is
    // left out: no digit may follow from it.
    r->best_end = r->score[0];
    r->best_model = 0;
    r->end_penalty = 0;
    for (uint32_t k = 0; k < m.models; ++k) {
      if (k == end_model) continue;
      uint32_t l = m.first_state[k] + m.model_states[k] - 1;
      if (r->score[l] > r->best_end) {
        r->best_end = r->score[l];
        r->best_model = static_cast<uint16_t>(k + 1);
        r->digit_seen = true;
      }
    }
    r->history[t] = r->best_model;
    // The three best entries, ties keeping the earlier one.
    size_t entries = r->mapper.has_end ? m.models : m.models + 1;
    // The rotation moves the winner to slot i and keeps the others in order, which a plain swap
    // would not, so ties still go to the lower index.
    for (size_t i = 0; i < 3 && i < entries; ++i) {
      size_t top = i;
      for (size_t j = i + 1; j < entries; ++j) {
        if (r->scratch[j].score > r->scratch[top].score) top = j;
      }
      std::rotate(r->scratch.begin() + i, r->scratch.begin() + top, r->scratch.begin() + top + 1);
    }
    r->cumulative[t + 1] = r->scratch[0].score;
    for (int k = 0; k < 3; ++k) {
      DigitLatticeEntry e = static_cast<size_t>(k) < entries ? r->scratch[k] : DigitLatticeEntry();
      // Makes the score that of the segment alone by taking off the best total before it. At t = 9
      // with elapsed 4 the segment is frames 6 to 9, so cumulative[6], the total after frames 0 to
      // 5, is subtracted. Stop relies on this when it adds segments up.
      if (e.score >= -(1 << 30) + 1) {
        int32_t before = t - e.elapsed;
        e.score = DigitAddScore(e.score, -r->cumulative[before + 1 >= 0 ? before + 1 : 0]);
      }
      r->lattice[3 * t + k] = e;
    }
    // End of the string.
    if (!r->mapper.has_end) {
      r->ended = r->digit_seen && r->best_model == 0 && r->elapsed[0] > kSilenceRun;
    } else {
      uint32_t f = m.first_state[end_model];
      uint32_t l = f + m.model_states[end_model] - 1;
      int32_t x_end = r->score[l];
      // The end model may trail silence and each other model's last state by up to 4000, but must
      // be no worse than its own earlier states.
      bool ended = DigitAddScore(x_end, 4000) >= r->score[0] && r->elapsed[l] > kEndModelRun;
      for (uint32_t k = 0; k < m.models && ended; ++k) {
        if (k == end_model) continue;
        uint32_t kl = m.first_state[k] + m.model_states[k] - 1;
        ended = DigitAddScore(x_end, 4000) >= r->score[kl];
      }
      for (uint32_t s = f; s < l && ended; ++s) ended = x_end >= r->score[s];
      if (!ended && r->digit_seen && r->best_model == 0 && r->elapsed[0] > kSilenceRun &&
          t + 1 >= kEndSilenceHistory) {
        ended = true;
        for (int32_t i = t + 1 - kEndSilenceHistory; i <= t && ended; ++i) ended = r->history[i] == 0;
      }
      r->ended = ended;
    }
    // Beam over the model states.
    int32_t best = kDigitImpossible;
    // Silence takes no part in the beam, neither as the best score nor as a victim, so a way back
    // to it remains. With a best of -100000 and the default beam, states below -140000 are
    // dropped.
    for (uint32_t s = 1; s < m.states; ++s) best = std::max(best, r->score[s]);
    for (uint32_t s = 1; s < m.states; ++s) {
      if (r->score[s] < best - r->beam) r->score[s] = kDigitImpossible;
    }
    result = r->ended ? kDigitEnded : kDigitMoreSamples;
  }
  if (r->lattice_frames < kDigitLatticeFrames) ++r->lattice_frames;
  r->cumulative[r->lattice_frames + 1] = r->cumulative[r->lattice_frames];
  ++r->frames_decoded;
  r->read_index = static_cast<uint16_t>((r->read_index + 1) % kDigitRingFrames);
  return result;
}

int32_t DigitRecognizerAddSample(DigitRecognizer* r, const int16_t* samples, int32_t count) {
  if (count < 1) return kDigitMoreSamples;
  int32_t result = kDigitNoFrame;
  int32_t used = 0;
  do {
    // As many samples as the free ring slots can take.
    int32_t free_frames = (kDigitRingFrames - 1) - Waiting(r);
    // The most samples that complete no more than free_frames frames: 399 free slots and an empty
    // buffer give 64351, and one more would complete a 400th frame.
    int64_t room = static_cast<int64_t>(free_frames) * kDigitFrameStep + (kDigitFrameSamples - kDigitFrameStep) -
                   r->fill + (kDigitFrameStep - 1);
    int32_t take = static_cast<int32_t>(std::min<int64_t>(count - used, std::max<int64_t>(room, 0)));
    int32_t fed = DigitRecognizerSampleToFeature(r, samples + used, take);
    if (fed != 0) return fed;
    used += take;
    result = Waiting(r) == 0 ? kDigitNoFrame : kDigitMoreSamples;
    while (Waiting(r) > 0) {
      // Any result but kDigitMoreSamples leaves both loops, so later frames stay in the ring and
      // samples beyond this portion are not read.
      result = DigitRecognizerDecodeFrame(r);
      if (result != kDigitMoreSamples) break;
    }
  } while (used < count && result == kDigitMoreSamples);
  return result;
}

int32_t DigitRecognizerSetNBest(DigitRecognizer* r, int32_t n, const uint8_t* lengths) {
  if (n < 1 || n > kDigitMaxResults) return kErrState;
  uint32_t mask = 0xFFFFFFFFu;
  if (lengths != nullptr && lengths[0] != 0) {
    if (lengths[0] > kDigitMaxLength) return kErrState;
    mask = 0;
    for (int i = 1; i <= lengths[0]; ++i) {
      if (lengths[i] < 1 || lengths[i] > kDigitMaxLength) return kErrState;
      // Length 1 is the top bit: lengths 4 and 7 give 0x12000000. The mask is built in a local, so
      // a bad length leaves the old options in force.
      mask |= 0x80000000u >> (lengths[i] - 1);
    }
  }
  r->nbest = static_cast<uint8_t>(n);
  r->length_mask = mask;
  return 0;
}

namespace {

// A partial string, grown from the end of the utterance: `frame` is how many leading frames are
// still unexplained, `accumulated` the sum of the segment scores after them.
struct Hypothesis {
  int32_t frame;
  int32_t priority;
  int32_t accumulated;
  std::vector<uint8_t> models;  // reverse spoken order
};

}  // namespace

int32_t DigitRecognizerStop(DigitRecognizer* r, uint16_t* results) {
  if (!r->initialised || !r->running) return kErrState;
  // Cleared before the remaining checks, so a call that fails on them still ends the utterance.
  r->running = false;
  if (r->frames_fed == 0 || r->frames_decoded != r->lattice_frames || r->lattice_frames == 0)
    return kDigitNothingDecoded;
  if (results == nullptr) return kErrState;
  const uint32_t plus = PlusModel(r), end_model = EndModel(r);
  int32_t start = r->lattice_frames;
  if (r->mapper.has_end) {
    uint32_t l = r->model.first_state[end_model] + r->model.model_states[end_model] - 1;
    // Skips the frames spent in the end model: 300 frames with 45 on its path start the search at
    // 255.
    start = std::max(0, start - r->elapsed[l]);
  }
  std::vector<Hypothesis> stack = {{start, r->cumulative[start], 0, {}}};
  std::vector<std::vector<uint8_t>> written;
  int32_t wanted = r->nbest, complete = 0, out = 0, records = 0;
  // Best first, over a list sorted by falling priority. It ends after twelve complete paths,
  // whether or not they were written.
  while (wanted > 0 && !stack.empty() && complete <= kMaxComplete) {
    Hypothesis top = stack.front();
    stack.erase(stack.begin());
    if (top.frame <= 0) {
      ++complete;
      std::vector<uint8_t> spoken(top.models.rbegin(), top.models.rend());
      size_t n = spoken.size();
      // The range test must come first, as it keeps the shift by n - 1 valid. A string that starts
      // with plus passes whatever the length mask says.
      bool allowed = n >= 1 && n <= static_cast<size_t>(kDigitMaxLength) &&
                     (spoken[0] == plus || (r->length_mask & (0x80000000u >> (n - 1))) != 0);
      // Silence adds no model, so paths that differ only in timing or pauses spell the same
      // string; just the best of them is written.
      if (allowed && std::find(written.begin(), written.end(), spoken) == written.end()) {
        // A record takes n + 1 words, at most 19, and the caller's array must have room for all of
        // them.
        results[out++] = static_cast<uint16_t>(n);
        for (uint8_t mdl : spoken) results[out++] = mdl == plus ? kDigitPlusUserId : mdl;
        written.push_back(spoken);
        ++records;
        --wanted;
      }
      continue;
    }
    int32_t f = top.frame - 1;
    for (int k = 0; k < 3; ++k) {
      const DigitLatticeEntry& e = r->lattice[3 * f + k];
      Hypothesis h;
      h.frame = top.frame - e.elapsed;
      h.models = top.models;
      if (e.model != 0) h.models.push_back(static_cast<uint8_t>(e.model - 1));
      if (e.score < -(1 << 30) + 1 || h.models.size() > static_cast<size_t>(kDigitMaxLength)) {
        h.priority = kDigitImpossible;
        h.accumulated = top.accumulated;
      } else {
        h.accumulated = DigitAddScore(top.accumulated, e.score);
        // The priority is the known score of the tail plus the best total for the frames before
        // it. Expanding a frame's best entry therefore keeps the parent's priority, and the other
        // two can only equal or lower it.
        h.priority = DigitAddScore(h.accumulated, r->cumulative[std::max(h.frame, 0)]);
      }
      // Below equal priorities.
      auto at = std::upper_bound(stack.begin(), stack.end(), h.priority,
                                 [](int32_t p, const Hypothesis& x) { return p > x.priority; });
      stack.insert(at, std::move(h));
    }
    if (stack.size() > static_cast<size_t>(kStackSize)) stack.resize(kStackSize);
    while (!stack.empty() && stack.back().priority == kDigitImpossible) stack.pop_back();
  }
  return records;
}

}  // namespace numvoice
