// The command trainer: speech detection per example, segmental averaging,
// alignment, agreement check and mapping onto garbage-set states.
#include "speech/vocrel/trainer.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "speech/vocrel/cmd_mgr.h"
#include "speech/vocrel/recognizer.h"

namespace vocrel {
namespace {

constexpr int32_t kFirstCapacity = 128;
constexpr int32_t kGrowFrames = 64;
constexpr int32_t kStartCount = 19;   // more than this many speech flags in a window: speech
constexpr int32_t kEndCount = 19;     // more than this many silence flags: the end
constexpr int32_t kKeepWaiting = 5;   // frames kept while waiting
constexpr int32_t kDropAtEnd = 15;
constexpr int32_t kMaxStates = 35;
constexpr int32_t kMinStates = 6;
// Agree counts a state as far when the summed absolute difference between the two examples' means
// exceeds this. kFarMean limits the average of the same distance over the compared states, so both
// values depend on the model dimension and the feature scale.
constexpr int32_t kFarState = 425;
constexpr int32_t kFarMean = 380;
constexpr int32_t kSilenceAtOnce = 144;
// Marks a state that received no frames. Means writes it to every component, but IsEmpty looks at
// the first one only.
constexpr int32_t kEmpty = 0x7FFFFFFF;
constexpr int32_t kGaussianCap = 4096;

using Vector = std::vector<int32_t>;

// Zeroing also puts state back to 0, so the next frame for this utterance restarts the front end
// and the detector.
void ClearUtterance(VsrUtterance* u) {
  std::free(u->features);
  std::memset(u, 0, sizeof(*u));
}

// Ends a training but keeps the frame buffer, the dimensions and the recogniser pointer, so the
// same trainer can be opened again. It also works on a freshly created trainer and may be
// repeated.
void FreeTraining(VsrTrainer* t) {
  std::free(t->name);
  t->name = nullptr;
  ClearUtterance(&t->utterances[0]);
  ClearUtterance(&t->utterances[1]);
  t->training = 0;
  t->current = 0;
  t->held = 0;
  t->processed = 0;
}

// Changes the room only; u->frames is the caller's business. When realloc fails, the old buffer
// and capacity stay as they were, which is why callers that merely shrink can ignore the result.
// Capacity is 16 bits wide, so growth is checked against kTrainMaxFrames before coming here.
bool Resize(VsrTrainer* t, VsrUtterance* u, int32_t frames) {
  if (frames <= 0) {
    std::free(u->features);
    u->features = nullptr;
    u->capacity = 0;
    return true;
  }
  int32_t* resized = static_cast<int32_t*>(
      std::realloc(u->features, sizeof(int32_t) * static_cast<size_t>(frames) * static_cast<size_t>(t->dimension)));
  if (resized == nullptr) return false;
  u->features = resized;
  u->capacity = static_cast<uint16_t>(frames);
  return true;
}

// Finishing an utterance when the next one starts or training closes.
void Finish(VsrTrainer* t, VsrUtterance* u) {
  // An utterance that never reached speech is emptied, so closing sees zero frames and leaves it
  // out of the training.
  if (u->state < 2) {
    ClearUtterance(u);
  } else if (u->state == 2) {
    // In speech, window_count is the number of silence flags in the window. All but about five of
    // them are cut from the tail: 80 frames with 12 flags become 80 + 5 - 12 = 73.
    if (u->window_count > kKeepWaiting) u->frames = static_cast<uint16_t>(u->frames + kKeepWaiting - u->window_count);
    Resize(t, u, u->frames);
  }
}

// Keeps the last `keep` stored frames.
void KeepLast(VsrTrainer* t, VsrUtterance* u, int32_t keep) {
  const size_t d = static_cast<size_t>(t->dimension);
  std::memmove(u->features, u->features + (u->frames - keep) * d, sizeof(int32_t) * d * static_cast<size_t>(keep));
  u->frames = static_cast<uint16_t>(keep);
}

int64_t Distance(const int32_t* a, const int32_t* b, int32_t n) {
  int64_t sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t diff = static_cast<int64_t>(a[i]) - b[i];
    sum += diff < 0 ? -diff : diff;
  }
  return sum;
}

bool IsEmpty(const Vector& state) { return !state.empty() && state[0] == kEmpty; }

// One speech detection step for a stored vector; returns true when the
// utterance ended.
bool Detect(VsrTrainer* t, VsrUtterance* u, bool silence) {
  const int32_t pos = t->window_position;
  if (u->state == 1) {
    u->window_count = static_cast<uint16_t>(u->window_count - t->waiting_window[pos]);
    if (silence) {
      t->waiting_window[pos] = 0;
      // Keeps the buffer short during a long wait: once 25 frames are stored, a silent frame cuts
      // them back to the last five.
      if (u->frames > 24) KeepLast(t, u, kKeepWaiting);
    } else {
      t->waiting_window[pos] = 1;
      ++u->window_count;
      if (u->window_count > kStartCount) {
        // The 20th speech flag among the last 25 starts the utterance. The stored frames of that
        // window are kept, because they hold the onset that led to the decision.
        if (u->frames > kTrainWindow) KeepLast(t, u, kTrainWindow);
        u->state = 2;
        // Counted in processed frames, not stored ones, since waiting discards stored frames. With
        // 120 processed frames the start is 95; closing turns that into samples.
        const int32_t start = t->processed - kTrainWindow;
        u->speech_start = static_cast<uint16_t>(start > 0 ? start : 0);
        u->window_count = 0;
        t->window_position = 0;
        // The ring may still hold flags from the previous utterance, and the count restarts at
        // zero, so flags and count have to be cleared together.
        std::memset(t->speech_window, 0, sizeof(t->speech_window));
        return false;
      }
    }
    t->window_position = (pos + 1) % kTrainWindow;
    return false;
  }
  u->window_count = static_cast<uint16_t>(u->window_count - t->speech_window[pos]);
  if (silence) {
    t->speech_window[pos] = 1;
    ++u->window_count;
    if (u->window_count > kEndCount) {
      // The decision needs 20 silent frames, so most of that tail is cut away and a few silent
      // frames remain. An utterance of 90 frames ends up with 75.
      u->frames = static_cast<uint16_t>(u->frames > kDropAtEnd ? u->frames - kDropAtEnd : 0);
      Resize(t, u, u->frames);
      u->state = 3;
      return true;
    }
  } else {
    t->speech_window[pos] = 0;
  }
  t->window_position = (pos + 1) % kTrainWindow;
  return false;
}

// Aligns frames to the states; adds each frame to its state's sums.
void Align(const int32_t* frames, int32_t count, int32_t dim, const std::vector<Vector>& states,
           std::vector<std::vector<int64_t>>* sums, std::vector<int32_t>* counts) {
  const int32_t n = static_cast<int32_t>(states.size());
  if (count <= 0 || n == 0) return;
  constexpr int64_t kInvalid = INT64_MAX;
  std::vector<int64_t> cost(static_cast<size_t>(count) * n, kInvalid);
  std::vector<int8_t> from(static_cast<size_t>(count) * n, 0);  // 1: came from s - 1
  auto d = [&](int32_t s, int32_t f) {
    // An empty state costs kInvalid, so no path can enter it and it stays empty in later passes.
    return IsEmpty(states[s]) ? kInvalid : Distance(states[s].data(), frames + static_cast<size_t>(f) * dim, dim);
  };
  for (int32_t s = 0; s < n; ++s) cost[s] = d(s, 0);
  for (int32_t f = 1; f < count; ++f) {
    const int64_t* prev = &cost[static_cast<size_t>(f - 1) * n];
    int64_t* cur = &cost[static_cast<size_t>(f) * n];
    for (int32_t s = 0; s < n; ++s) {
      const int64_t local = d(s, f);
      if (local == kInvalid) continue;
      int64_t best = prev[s];
      int8_t came = 0;
      // On equal cost the path advances rather than stays. The test for kInvalid keeps the
      // sentinel out of the addition below.
      if (s >= 1 && prev[s - 1] != kInvalid && prev[s - 1] <= prev[s]) {
        best = prev[s - 1];
        came = 1;
      }
      if (best == kInvalid) continue;
      cur[s] = best + local;
      from[static_cast<size_t>(f) * n + s] = came;
    }
  }
  const int64_t* last = &cost[static_cast<size_t>(count - 1) * n];
  int32_t end = -1;
  for (int32_t s = 0; s < n; ++s) {
    if (last[s] == kInvalid || (s == 0 && last[s] < 1)) continue;
    if (end < 0 || last[s] < last[end]) end = s;
  }
  if (end < 0) return;
  // Walks back from the cheapest end. A set flag means the previous frame belonged to s - 1; flags
  // are set only for s >= 1 and frame 0 has none, so s cannot drop below zero.
  for (int32_t f = count - 1, s = end; f >= 0; --f) {
    const int32_t* x = frames + static_cast<size_t>(f) * dim;
    for (int32_t i = 0; i < dim; ++i) (*sums)[s][i] += x[i];
    ++(*counts)[s];
    if (from[static_cast<size_t>(f) * n + s]) --s;
  }
}

// Integer means, truncated toward zero: a sum of -7 over 2 frames gives -3.
std::vector<Vector> Means(const std::vector<std::vector<int64_t>>& sums, const std::vector<int32_t>& counts,
                          int32_t dim) {
  std::vector<Vector> out(sums.size(), Vector(static_cast<size_t>(dim), kEmpty));
  for (size_t s = 0; s < sums.size(); ++s) {
    if (counts[s] == 0) continue;
    for (int32_t i = 0; i < dim; ++i) out[s][i] = static_cast<int32_t>(sums[s][i] / counts[s]);
  }
  return out;
}

// Re-estimates the states from the utterances' alignment; true when they changed.
bool Reestimate(const VsrTrainer* t, int32_t used, std::vector<Vector>* states) {
  const int32_t dim = t->model_dimension;
  std::vector<std::vector<int64_t>> sums(states->size(), std::vector<int64_t>(static_cast<size_t>(dim), 0));
  std::vector<int32_t> counts(states->size(), 0);
  for (int32_t u = 0; u < 2; ++u) {
    if ((used & (1 << u)) == 0) continue;
    Align(t->utterances[u].features, t->utterances[u].frames, dim, *states, &sums, &counts);
  }
  std::vector<Vector> updated = Means(sums, counts, dim);
  // Compared before the move below, which replaces the old states.
  const bool changed = updated != *states;
  *states = std::move(updated);
  return changed;
}

// The agreement check of two examples; true when they are usable.
bool Agree(const VsrTrainer* t, const std::vector<Vector>& states) {
  const int32_t dim = t->model_dimension;
  const int32_t n = static_cast<int32_t>(states.size());
  std::vector<Vector> means[2];
  std::vector<int32_t> counts[2];
  for (int32_t u = 0; u < 2; ++u) {
    std::vector<std::vector<int64_t>> sums(states.size(), std::vector<int64_t>(static_cast<size_t>(dim), 0));
    counts[u].assign(states.size(), 0);
    Align(t->utterances[u].features, t->utterances[u].frames, dim, states, &sums, &counts[u]);
    means[u] = Means(sums, counts[u], dim);
  }
  int64_t sum = 0;
  int32_t far = 0, missing = 0;
  for (int32_t s = 0; s < n; ++s) {
    // A state that one example did not visit has no mean to compare, so it counts as missing and
    // stays out of the average.
    if (counts[0][s] == 0 || counts[1][s] == 0) {
      ++missing;
      continue;
    }
    const int64_t d = Distance(means[0][s].data(), means[1][s].data(), dim);
    if (d > kFarState) ++far;
    sum += d;
  }
  const int32_t compared = n - missing;
  // Rejects when a quarter or more of the states are missing: 2 of 8 fails, 2 of 9 passes. The
  // second test also protects the division below.
  if (n <= 4 * missing || compared <= 0) return false;
  if (sum / compared > kFarMean) return false;
  // Fewer than a third of the compared states may be far: with 6 compared, 1 far state passes and
  // 2 fail.
  return 3 * far < compared;
}

// The garbage state nearest to a state vector, as an index of set 6.
int32_t NearestGarbage(ModelMgr* manager, const Vector& state, int32_t candidates, int32_t dim) {
  std::vector<int8_t> means(static_cast<size_t>(dim) + 64);
  int64_t best = INT64_MAX;
  int32_t chosen = 0;
  for (int32_t j = 0; j < candidates; ++j) {
    const int32_t unit = kGarbageSet * 1000000 + j;
    for (int32_t g = 0; g < kGaussianCap && ModelMgrGetGaussianMean(manager, unit, g, means.data()) >= 0; ++g) {
      int64_t d = 0;
      for (int32_t i = 0; i < dim; ++i) {
        const int64_t diff = static_cast<int64_t>(state[i]) - means[i];
        d += diff < 0 ? -diff : diff;
      }
      // A state this close to unit 0 is mapped there without looking further, even if another unit
      // would be nearer.
      if (j == 0 && d < kSilenceAtOnce) return 0;
      if (d < best) {
        best = d;
        chosen = j;
      }
    }
  }
  return chosen;
}

}  // namespace

int32_t VsrTrainStateCount(int32_t f0, int32_t f1) {
  int32_t n;
  if (f1 >= 0) {
    // Gives about five frames per state and utterance. 40 and 50 frames make 9 states, with 4 and
    // 5 frames each; 20 and 70 also make 9, but 20 / 9 = 2 is too short.
    n = (f0 + f1) / 10;
    if (n < kMinStates) n = kMinStates;
    if (n > kMaxStates) n = kMaxStates;
    if (f0 / n < 3 || f1 / n < 3) return kTrainTooShort;
  } else {
    n = f0 / 5;
    // The lower clamp makes 18 the shortest single example: 18 / 6 = 3 passes, while 17 / 6 = 2 is
    // refused.
    if (n <= 5) n = kMinStates;
    if (n > kMaxStates) n = kMaxStates;
    if (f0 / n < 3) return kTrainTooShort;
  }
  return n;
}

// Reads the front end and the decoder of r, so both must be set up before this call. The
// recogniser is only referenced. Zeroed memory leaves both utterances new and no training open.
VsrTrainer* VsrTrainerCreate(VsrRecognizer* r) {
  VsrTrainer* t = static_cast<VsrTrainer*>(std::calloc(1, sizeof(VsrTrainer)));
  if (t == nullptr) return nullptr;
  t->recognizer = r;
  t->frame_size = MFCC_GetFrameSize(r->mfcc);
  t->frame_step = MFCC_GetFrameStep(r->mfcc);
  t->dimension = MFCC_GetDim(r->mfcc);
  const int32_t model_dim = ModelMgrGetDim(DecoderGetModelMgr(r->decoder));
  // Uses the front end's dimension when the model reports none or a larger one.
  t->model_dimension = static_cast<uint8_t>(model_dim > 0 && model_dim <= t->dimension ? model_dim : t->dimension);
  t->samples = static_cast<int16_t*>(std::calloc(static_cast<size_t>(t->frame_size), sizeof(int16_t)));
  t->category = 8;
  if (t->samples == nullptr) {
    std::free(t);
    return nullptr;
  }
  return t;
}

void VsrTrainerDestroy(VsrTrainer* t) {
  if (t == nullptr) return;
  FreeTraining(t);
  std::free(t->samples);
  std::free(t);
}

int32_t VsrInitSyncTrainer(VsrRecognizer* r, const BsrWchar* name, int32_t identifier, int32_t category) {
  VsrTrainer* t = r->trainer;
  if (t == nullptr) return kVsrMissingPart;
  // Comes before the argument checks, so even a refused call discards the earlier training. A name
  // longer than kCmdNameMax is cut to that length.
  FreeTraining(t);
  if (name == nullptr || name[0] == 0) return kCmdEmptyName;
  if (CmdCategoryIndex(category) < 0) return kCmdBadCategory;
  int32_t n = 0;
  while (n < kCmdNameMax && name[n] != 0) ++n;
  t->name = static_cast<BsrWchar*>(std::malloc(sizeof(BsrWchar) * (static_cast<size_t>(n) + 1)));
  if (t->name == nullptr) return kCmdNoMemory;
  std::memcpy(t->name, name, sizeof(BsrWchar) * static_cast<size_t>(n));
  t->name[n] = 0;
  t->identifier = identifier;
  t->category = category;
  t->training = 1;
  return 0;
}

// Returns 0 once the utterance is complete and kVsrContinue while it wants more audio. Audio can
// arrive in chunks of any size; what does not fill a frame is held for the next call.
int32_t VsrAddSyncTrainSample(VsrRecognizer* r, const int16_t* samples, int32_t count, int32_t utterance) {
  VsrTrainer* t = r->trainer;
  if (t == nullptr) return kVsrMissingPart;
  if (!t->training) return kTrainNotOpen;
  if (utterance < 0 || utterance > 1) return kTrainBadUtterance;
  // Utterances go in order: moving on finishes the previous one for good, and going back is
  // refused. The held samples are dropped so that audio of one example does not run into the next.
  if (utterance == t->current + 1) {
    Finish(t, &t->utterances[t->current]);
    t->current = utterance;
    t->held = 0;
    t->processed = 0;
  } else if (utterance != t->current) {
    return kTrainBadUtterance;
  }
  if (count < 0 || samples == nullptr) count = 0;
  VsrUtterance* u = &t->utterances[utterance];
  if (u->state == 3) return 0;
  ModelMgr* manager = DecoderGetModelMgr(r->decoder);
  const int32_t reference = ModelMgrGetFillerStateID(manager, kGarbageSet);
  if (u->features == nullptr) {
    if (!Resize(t, u, kFirstCapacity)) return kCmdNoMemory;
  }
  const size_t d = static_cast<size_t>(t->dimension);
  int32_t at = 0;
  while (t->held + (count - at) >= t->frame_size) {
    // Room is made before the front end runs, because it writes straight into the slot behind the
    // last stored vector.
    if (u->frames >= u->capacity) {
      const int32_t grown = u->capacity + kGrowFrames;
      if (grown > kTrainMaxFrames) return kCmdNoMemory;
      if (!Resize(t, u, grown)) return kCmdNoMemory;
    }
    const int32_t take = t->frame_size - t->held;
    std::memcpy(t->samples + t->held, samples + at, sizeof(int16_t) * static_cast<size_t>(take));
    at += take;
    int32_t* slot = u->features + u->frames * d;
    // The first frame of an utterance restarts the front end and clears the waiting ring, so
    // nothing carries over from earlier audio.
    const int32_t reset = u->state == 0 ? 1 : 0;
    if (reset) {
      u->state = 1;
      u->window_count = 0;
      t->window_position = 0;
      std::memset(t->waiting_window, 0, sizeof(t->waiting_window));
    }
    const int32_t produced = MFCC_ProcessFrame(r->mfcc, t->samples, slot, nullptr, reset);
    if (t->processed < 65535) ++t->processed;
    const int32_t overlap = t->frame_size - t->frame_step;
    // Consecutive frames overlap, so the tail of this one becomes the head of the next. With a
    // size of 400 and a step of 160, 240 samples stay held and 160 new ones complete the next
    // frame.
    std::memmove(t->samples, t->samples + t->frame_step, sizeof(int16_t) * static_cast<size_t>(overlap));
    t->held = static_cast<uint16_t>(overlap);
    // Without a full vector u->frames is unchanged, so the same slot is written again by the next
    // frame.
    if (produced != t->dimension) continue;
    // Mean subtraction and scaling work in place and must precede scoring; what stays stored for
    // the averaging is the processed vector.
    VDCMS_FrameSyncCMS(r->vdcms, slot, t->dimension, MFCC_IsStartFeature(r->mfcc));
    ModelMgrScaleFeature(manager, slot);
    const bool silence = ModelMgrGetSilenceScore(manager, kGarbageSet) > ModelMgrGetStateScore(manager, reference);
    ++u->frames;
    // The rest of this chunk is ignored once the end is found, and so are later calls for this
    // utterance.
    if (Detect(t, u, silence)) {
      t->held = 0;
      return 0;
    }
  }
  const int32_t rest = count - at;
  // The loop ended with less than one frame in total, so the rest fits. The test also avoids
  // copying from a null pointer when count was set to 0.
  if (rest > 0) std::memcpy(t->samples + t->held, samples + at, sizeof(int16_t) * static_cast<size_t>(rest));
  t->held = static_cast<uint16_t>(t->held + rest);
  return kVsrContinue;
}

int32_t VsrAbortSyncTrainer(VsrRecognizer* r) {
  if (r->trainer == nullptr) return kVsrMissingPart;
  FreeTraining(r->trainer);
  return 0;
}

// Positions and lengths are in samples and are written even when training then fails. Once past
// the two opening checks, the training is closed whatever the result.
int32_t VsrCloseSyncTrainer(VsrRecognizer* r, int32_t* start0, int32_t* length0, int32_t* start1, int32_t* length1) {
  VsrTrainer* t = r->trainer;
  if (t == nullptr) return kVsrMissingPart;
  if (!t->training) return kTrainNotOpen;
  Finish(t, &t->utterances[t->current]);
  t->training = 0;
  int32_t* starts[2] = {start0, start1};
  int32_t* lengths[2] = {length0, length1};
  int32_t used = 0;
  for (int32_t i = 0; i < 2; ++i) {
    const VsrUtterance& u = t->utterances[i];
    if (starts[i] != nullptr) *starts[i] = u.speech_start * t->frame_step;
    // The last frame counts in full and the others by one step: 50 frames at step 160 and size 400
    // give 49 * 160 + 400 = 8240.
    if (lengths[i] != nullptr) *lengths[i] = u.frames == 0 ? 0 : (u.frames - 1) * t->frame_step + t->frame_size;
    if (u.frames > 0) used |= 1 << i;
  }
  int32_t status = 0;
  std::vector<Vector> states;
  const int32_t dim = t->model_dimension;
  if (used == 0) {
    status = kTrainNoUtterance;
  } else {
    // With a single usable example f0 is that one, whichever slot it is in, and -1 selects the
    // one-example rule.
    const int32_t f0 = (used & 1) ? t->utterances[0].frames : t->utterances[1].frames;
    const int32_t n = VsrTrainStateCount(f0, used == 3 ? t->utterances[1].frames : -1);
    if (n < 0) status = n;
    // Initial states: frame i of F belongs to state i * N / F.
    if (status == 0) {
      std::vector<std::vector<int64_t>> sums(static_cast<size_t>(n), std::vector<int64_t>(static_cast<size_t>(dim), 0));
      std::vector<int32_t> counts(static_cast<size_t>(n), 0);
      for (int32_t u = 0; u < 2; ++u) {
        if ((used & (1 << u)) == 0) continue;
        const VsrUtterance& utt = t->utterances[u];
        for (int32_t i = 0; i < utt.frames; ++i) {
          // With 6 states and 50 frames, frame 8 falls in state 0 and frame 9 in state 1. The
          // state count guarantees three frames or more per state, so none starts empty.
          const int32_t s = static_cast<int32_t>(static_cast<int64_t>(i) * n / utt.frames);
          const int32_t* x = utt.features + static_cast<size_t>(i) * t->dimension;
          for (int32_t k = 0; k < dim; ++k) sums[s][k] += x[k];
          ++counts[s];
        }
      }
      states = Means(sums, counts, dim);
      // At most two passes; the second is skipped when the first changed nothing.
      if (Reestimate(t, used, &states)) Reestimate(t, used, &states);
      if (used == 3 && !Agree(t, states)) status = kTrainUnusable;
    }
  }
  std::vector<int32_t> sequence;
  if (status == 0) {
    ModelMgr* manager = DecoderGetModelMgr(r->decoder);
    // The last state of the set is left out of the candidates.
    const int32_t candidates = ModelMgrGetNumState(manager, kGarbageSet) - 1;
    if (candidates < 1) status = kTrainUnusable;
    for (size_t s = 0; status == 0 && s < states.size(); ++s) {
      if (IsEmpty(states[s])) continue;
      const int32_t j = NearestGarbage(manager, states[s], candidates, dim);
      // Neighbouring states with the same nearest unit merge into one. Units 0 0 12 12 7 0 become
      // 0 12 7 0; trimming the zeros at both ends leaves 12 7, which is under the minimum of
      // three. Zeros inside the sequence stay.
      if (sequence.empty() || sequence.back() != j) sequence.push_back(j);
    }
    size_t first = 0, last = sequence.size();
    while (first < last && sequence[first] == 0) ++first;
    while (last > first && sequence[last - 1] == 0) --last;
    sequence.assign(sequence.begin() + static_cast<std::ptrdiff_t>(first), sequence.begin() + static_cast<std::ptrdiff_t>(last));
    if (status == 0 && sequence.size() < 3) status = kTrainUnusable;
  }
  if (status == 0) {
    for (int32_t& j : sequence) j += kGarbageSet * 1000000;
    // Deleting first lets a repeated training replace the command stored under the same name,
    // identifier and category.
    CmdMgrDelCommand(r->commands, t->name, true, t->identifier, t->category);
    status = CmdMgrAddSDCommand(r->commands, t->name, sequence.data(), static_cast<int32_t>(sequence.size()),
                                t->identifier, t->category);
  }
  FreeTraining(t);
  return status;
}

int32_t VsrAsyncTrainCommand(VsrRecognizer* r, const BsrWchar* name, int32_t identifier, const int16_t* samples0,
                             int32_t count0, const int16_t* samples1, int32_t count1, int32_t* start0,
                             int32_t* length0, int32_t* start1, int32_t* length1, int32_t category) {
  int32_t status = VsrInitSyncTrainer(r, name, identifier, category);
  if (status < 0) return status;
  // An example that ends without trailing silence is still usable (-3).
  status = VsrAddSyncTrainSample(r, samples0, count0, 0);
  if (status < 0 && status != kVsrContinue) return status;
  // The second example is optional; without it the command is built from the first one and the
  // agreement check is skipped.
  if (samples1 != nullptr && count1 > 0) {
    status = VsrAddSyncTrainSample(r, samples1, count1, 1);
    if (status < 0 && status != kVsrContinue) return status;
  }
  return VsrCloseSyncTrainer(r, start0, length0, start1, length1);
}

}  // namespace vocrel
