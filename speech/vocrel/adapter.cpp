// Speaker adaptation: capture with frame-synchronous alignment, feature
// blobs and the training of a speaker mean file.
#include "speech/vocrel/adapter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "speech/vocrel/fix_arith.h"

namespace vocrel {
namespace {

constexpr int32_t kChannels = 3;  // clean, noise condition 0, noise condition 1
// The feature store and the alignment tables both grow in blocks of this many frames, and
// DTMAdapterStartUttr allocates its first store at the same size, so a->store_frames has to start
// from this value too.
constexpr int32_t kGrowFrames = 25;
// A position at the floor is one the alignment cannot reach. Scores are added just to values at or
// above kPathLive, so a dead position stays where it is instead of drifting further down, and a
// live neighbour can still win over it.
constexpr int32_t kPathFloor = -30000000;
constexpr int32_t kPathLive = -14999999;
// Positions trailing the best one by more than this are set to the floor after a frame. With a
// best of -1000, a path at -1451 is cut and one at -1450 survives.
constexpr int32_t kBeam = 450;
constexpr int32_t kSilReward = -3;
// AdaptSlot keeps its frame count in 16 bits, so frame_limit and the alignment tables are capped
// here.
constexpr int32_t kMaxFrames = 65535;
// Bounds what the 32-bit sums of a RegNode can reach. Weights are at most 255 and model means lie
// in -128..127, so wmm stays at or below 120 * 255 * 128 * 128 = 501350400.
constexpr int32_t kNodeLimit = 120;
// A transform is used from 15 Gaussians upward, as the test in training is strictly greater.
constexpr int32_t kNodeUsable = 14;

// Positive s shifts left, negative s shifts right and rounds towards minus infinity: -5 with s =
// -1 gives -3. Counts of 32 or more are answered separately because the language leaves such
// shifts undefined.
int32_t ShiftSigned(int32_t v, int32_t s) {
  if (s >= 0) return s >= 32 ? 0 : ShlWrap(v, s);
  return -s >= 32 ? (v < 0 ? -1 : 0) : v >> -s;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Saturates to the 32-bit range, so a later narrowing cast cannot wrap.
int64_t Clamp64(int64_t v) { return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v); }

// Assembling the value byte by byte keeps blobs little-endian on any host and needs no alignment
// of p.
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

const PhoneModel* Model(const DTMAdapter* a) { return a->view.model; }

// The model mean of dimension i: the block's byte plus the feature offset,
// clamped to the signed byte range.
int32_t ModelMean(const PhoneModel* m, const uint8_t* means, int32_t i) {
  return Clamp(static_cast<int32_t>(means[i]) + m->own_offset[i], -128, 127);
}

// A state's score on features that are only shifted; a Gaussian whose
// running sum leaves -2000000000..0 is dropped. The best Gaussian goes to
// *best.
int32_t StateScore(const PhoneModel* m, int32_t state, const int32_t* x, int32_t limit, uint8_t* best_index) {
  int32_t n = PhoneModelGetNumGaussian(m, state);
  // A state without Gaussians gets the floor on the same scale as the normal return value, so
  // callers can compare the two directly.
  if (n <= 0) {
    if (best_index != nullptr) *best_index = 0;
    return kPhoneScoreFloor >> m->guard_bits;
  }
  // A limit of 0 means that all Gaussians of the state are scored.
  if (limit > 0 && limit < n) n = limit;
  int32_t best = kPhoneScoreFloor;
  int32_t which = 0;
  for (int32_t k = 0; k < n; ++k) {
    const uint8_t* means = nullptr;
    const uint8_t* precisions = nullptr;
    uint8_t constant = 0;
    PhoneModelGetOwnGaussian(m, state, k, &means, &precisions, &constant);
    int64_t total = 0;
    bool dropped = false;
    for (int32_t i = 0; i < m->dimension && !dropped; ++i) {
      // The sum is the negated squared distance weighted by precision, each dimension with its own
      // scaling shift. It runs in 64 bits so that leaving the permitted range is noticed rather
      // than wrapped. A difference of 4 with weight 10 and shift 0 contributes -160.
      const int64_t diff = static_cast<int64_t>(x[i]) - ModelMean(m, means, i);
      const int64_t w = static_cast<int64_t>(precisions[i]) + m->precision_base[i];
      const int64_t term = diff * diff * w;
      const int32_t s = m->score_shift[i];
      const int64_t shifted = s >= 0 ? (s >= 32 ? 0 : term << s) : (-s >= 63 ? 0 : term >> -s);
      total -= shifted;
      dropped = total < kPhoneScoreFloor || total > 0;
    }
    if (dropped) continue;
    const int32_t c = AddWrap(constant, static_cast<int32_t>(m->constant_base));
    // Half the weighted distance plus a constant is the usual log form of a diagonal Gaussian. The
    // total of -160 above enters as -80.
    const int32_t acc = AddWrap(static_cast<int32_t>(total) >> 1, ShiftSigned(c, m->constant_shift));
    // The strict comparison keeps the lowest index on a tie. If no Gaussian beats the floor, the
    // index stays 0 and the floor is returned.
    if (acc > best) {
      best = acc;
      which = k;
    }
  }
  if (best_index != nullptr) *best_index = static_cast<uint8_t>(which);
  // The guard bits go last, so the Gaussians are compared at full precision.
  return best >> m->guard_bits;
}

// Tied state u's score this frame, through the per-frame cache (unit 0 is
// scored with at most the silence Gaussians).
int32_t CachedScore(DTMAdapter* a, uint32_t u, const int32_t* x, uint8_t* best) {
  const int32_t state = static_cast<int32_t>(u);
  // The cache arrays have regular_states entries, so the filler state, which lies at that index,
  // has to be scored directly.
  if (state >= a->regular_states) return StateScore(Model(a), state, x, 0, best);
  // A unit sequence may name the same state several times, and this way it is scored once per
  // frame. The flags are valid for one feature vector only; AlignFrame clears them before it asks
  // for a score.
  if (!a->cache_valid[state]) {
    a->cache_score[state] =
        StateScore(Model(a), state, x, state == 0 ? kPhoneNumSilenceGaussian : 0, &a->cache_best[state]);
    a->cache_valid[state] = 1;
  }
  *best = a->cache_best[state];
  return a->cache_score[state];
}

// The reference that DTMAdapterEndUttr measures the aligned path against: the better of state 0
// and the filler state, both with all their Gaussians. Without a filler, filler_state is 0 and the
// two values coincide.
int32_t BackgroundScore(DTMAdapter* a, const int32_t* x) {
  const int32_t silence = StateScore(Model(a), 0, x, 0, nullptr);
  const int32_t filler = StateScore(Model(a), a->filler_state, x, 0, nullptr);
  return std::max(silence, filler);
}

// Nulling the pointers and sizes makes GrowAlignment start afresh, and lets this be called
// repeatedly.
void FreeAlignment(DTMAdapter* a) {
  std::free(a->paths);
  std::free(a->back);
  std::free(a->best_gauss);
  a->paths = nullptr;
  a->back = nullptr;
  a->best_gauss = nullptr;
  a->align_frames = 0;
  a->align_length = 0;
}

// Room for `frames` frames of backpointers and Gaussian indices.
bool GrowAlignment(DTMAdapter* a, int32_t length, int32_t frames) {
  // The tables are stored with one row of `length` bytes per frame, so another length changes
  // where every row begins and nothing old can be kept.
  if (a->paths == nullptr || a->align_length != length) {
    FreeAlignment(a);
    a->paths = static_cast<int32_t*>(std::calloc(static_cast<size_t>(length), sizeof(int32_t)));
    if (a->paths == nullptr) return false;
    a->align_length = length;
  }
  if (frames <= a->align_frames) return true;
  // Rounds up to a whole block: 26 frames ask for 50.
  const int32_t grown = std::min(kMaxFrames, ((frames + kGrowFrames - 1) / kGrowFrames) * kGrowFrames);
  const size_t bytes = static_cast<size_t>(grown) * static_cast<size_t>(length);
  // Each new pointer is stored before the next allocation, so a failure of the second one leaves
  // the struct owning valid memory. align_frames is raised last and thus never promises more rows
  // than both tables have. The reallocation keeps earlier rows, which the backtrace in training
  // reads.
  uint8_t* back = static_cast<uint8_t*>(std::realloc(a->back, bytes));
  if (back == nullptr) return false;
  a->back = back;
  uint8_t* best = static_cast<uint8_t*>(std::realloc(a->best_gauss, bytes));
  if (best == nullptr) return false;
  a->best_gauss = best;
  a->align_frames = grown;
  return true;
}

// One frame of the forced alignment over `units`; `t` is the frame number.
int32_t AlignFrame(DTMAdapter* a, const uint32_t* units, int32_t length, const int32_t* x, int32_t t) {
  if (!GrowAlignment(a, length, t + 1)) return kAdaptNoMemory;
  // The cached scores belong to the previous frame's features.
  std::memset(a->cache_valid, 0, static_cast<size_t>(a->regular_states));
  uint8_t* back = a->back + static_cast<size_t>(t) * length;
  uint8_t* gauss = a->best_gauss + static_cast<size_t>(t) * length;
  std::memset(back, 0, static_cast<size_t>(length));
  std::memset(gauss, 0, static_cast<size_t>(length));
  int32_t* path = a->paths;
  // A path must begin in the first unit, so all other positions start at the floor. This branch
  // also resets the counters, which lets training rerun the aligner from frame 0 without any other
  // preparation.
  if (t == 0) {
    a->background = BackgroundScore(a, x);
    path[0] = CachedScore(a, units[0], x, &gauss[0]);
    for (int32_t l = 1; l < length; ++l) path[l] = kPathFloor;
    a->speech_started = 0;
    a->end_counter = 0;
    a->seen = 1;
    return kAdaptContinue;
  }
  ++a->seen;
  // Running from the end backwards lets the row be updated in place: path[l - 1] and path[l - 2]
  // still hold the previous frame's values when l is computed.
  for (int32_t l = length - 1; l >= 1; --l) {
    int32_t winner = path[l];
    uint8_t from = 0;
    // On a tie the advance wins over staying. `from` records how many positions back the
    // predecessor lies, which is what the backtrace subtracts.
    if (path[l - 1] >= winner) {
      winner = path[l - 1];
      from = 1;
    }
    // A position holding unit 0 may be jumped over, so pauses between units are optional in the
    // alignment.
    if (units[l - 1] == 0 && l >= 2 && path[l - 2] >= winner) {
      winner = path[l - 2];
      from = 2;
    }
    back[l] = from;
    if (winner >= kPathLive) winner += CachedScore(a, units[l], x, &gauss[l]);
    path[l] = winner;
  }
  // The first position has no predecessor, so it can just stay and add its score.
  path[0] += CachedScore(a, units[0], x, &gauss[0]);
  a->background += BackgroundScore(a, x);
  int32_t best = path[0];
  int32_t at = 0;
  for (int32_t l = 1; l < length; ++l) {
    if (path[l] > best) {
      best = path[l];
      at = l;
    }
  }
  for (int32_t l = 0; l < length; ++l) {
    if (path[l] < best - kBeam) path[l] = kPathFloor;
  }
  // Until speech has started, end_counter counts consecutive frames in which an inner position
  // beats the first one. Counting begins with the 16th frame and needs seven in a row, so the 22nd
  // frame is the earliest possible start. Afterwards the same counter is reused for the end of
  // speech, hence the reset to 0.
  if (!a->speech_started) {
    int32_t inner = kPathFloor;
    for (int32_t l = 1; l <= length - 2; ++l) inner = std::max(inner, path[l]);
    if (path[0] >= inner || a->seen < 16) {
      a->end_counter = 0;
    } else if (++a->end_counter >= 7) {
      a->speech_started = 1;
      a->end_counter = 0;
    }
    return kAdaptContinue;
  }
  // Once the end was found it is reported again on further frames. Training relies on being able
  // to carry on past it, as it aligns all stored frames.
  if (a->end_counter > a->end_silence) return kAdaptEnd;
  // A frame counts towards the end when the best position lies in the second half, the last unit
  // leads the one before it and the best path is more than 90 ahead of the first position. One
  // frame that fails restarts the count. With end_silence at 35, the 36th such frame in a row ends
  // the utterance.
  if (length >= 2 && at > length / 2 && path[length - 1] > path[length - 2] && path[at] > path[0] + 90) {
    if (++a->end_counter > a->end_silence) return kAdaptEnd;
  } else {
    a->end_counter = 0;
  }
  return kAdaptContinue;
}

void EmptySlot(DTMAdapter* a, int32_t index) {
  AdaptSlot& s = a->slots[index];
  // Keeps complete_count equal to the number of complete slots. The reset below also nulls the
  // pointers, so emptying a slot twice does no harm.
  if (s.complete) --a->complete_count;
  std::free(s.features);
  std::free(s.units);
  s = AdaptSlot{};
}

void ReleaseSetUp(DTMAdapter* a) {
  // Channel 0 uses the front end passed to DTMAdapterInit, which stays the caller's; its pointers
  // are merely forgotten below. The loop tests for null since a failed set-up also ends here with
  // some objects not yet created.
  for (int32_t c = 1; c < kChannels; ++c) {
    if (a->mfcc[c] != nullptr) MFCC_Release(a->mfcc[c]);
    if (a->vdcms[c] != nullptr) VDCMS_Release(a->vdcms[c]);
  }
  for (int32_t c = 0; c < kChannels; ++c) {
    a->mfcc[c] = nullptr;
    a->vdcms[c] = nullptr;
  }
  if (a->slots != nullptr) {
    // In a failed set-up capacity is still 0, and the slots, if allocated, are all zero, so there
    // is nothing to empty.
    for (int32_t i = 0; i < a->capacity; ++i) EmptySlot(a, i);
  }
  std::free(a->slots);
  a->slots = nullptr;
  a->capacity = 0;
  a->complete_count = 0;
  std::free(a->staging);
  a->staging = nullptr;
  std::free(a->view.first_gaussian);
  std::free(a->view.parents);
  // The model and class_bytes point into memory owned by the caller, so they are dropped without
  // being freed.
  a->view = AdaptModel{};
  std::free(a->cache_score);
  std::free(a->cache_best);
  std::free(a->cache_valid);
  a->cache_score = nullptr;
  a->cache_best = nullptr;
  a->cache_valid = nullptr;
  FreeAlignment(a);
  if (a->noise != nullptr) DestroyNoisyDataAdder(a->noise);
  a->noise = nullptr;
  a->set_up = false;
  a->in_progress = false;
  a->current = -1;
}

// The class tree of the adaptation section, when it is whole: A classes,
// 2A - 1 parents (0xFFFF the root, others inside the table) and a class
// byte below A for every Gaussian. Otherwise no tree (A = 0).
bool ReadClassTree(AdaptModel* v, int32_t total_gaussians) {
  // False is returned for a failed allocation alone. An absent or inconsistent tree yields true
  // with classes = 0, and training then works without borrowing and without transforms.
  const PhoneModel* m = v->model;
  v->classes = 0;
  const uint32_t a = m->adapt_value;
  if (a == 0 || a > 32768 || m->adapt_table == nullptr || m->adapt_table_count < 2 * a - 1) return true;
  // The class bytes must lie inside the model block for the whole Gaussian count, because training
  // indexes them by Gaussian without a further check.
  const size_t data_at = static_cast<size_t>(m->adapt_data - m->block.data);
  if (!m->block.Has(data_at, static_cast<size_t>(total_gaussians))) return true;
  const int32_t nodes = static_cast<int32_t>(2 * a - 1);
  for (int32_t g = 0; g < total_gaussians; ++g) {
    if (m->adapt_data[g] >= a) return true;
  }
  int16_t* parents = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * static_cast<size_t>(nodes)));
  if (parents == nullptr) return false;
  for (int32_t i = 0; i < nodes; ++i) {
    const uint16_t p = static_cast<uint16_t>(m->adapt_table[2 * i] | m->adapt_table[2 * i + 1] << 8);
    if (p != 0xFFFF && p >= nodes) {
      std::free(parents);
      return true;
    }
    // The root becomes -1, so walks up the tree end on a simple sign test.
    parents[i] = p == 0xFFFF ? -1 : static_cast<int16_t>(p);
  }
  v->parents = parents;
  v->class_bytes = m->adapt_data;
  v->classes = static_cast<int32_t>(a);
  return true;
}

// Frames the three channels alike and feeds every kept frame to the store
// and the aligner.
int32_t ProcessFrames(DTMAdapter* a) {
  const int32_t d = a->dimension;
  int32_t vectors[kChannels][kPhoneModelDim];
  const PhoneModel* m = Model(a);
  // The first frame of an utterance tells the feature extraction to start over.
  const int32_t reset = a->first_frame_done ? 0 : 1;
  a->first_frame_done = true;
  int32_t produced[kChannels];
  for (int32_t c = 0; c < kChannels; ++c) {
    int16_t* frame = a->staging + static_cast<size_t>(c) * a->frame_size;
    produced[c] = MFCC_ProcessFrame(a->mfcc[c], frame, vectors[c], nullptr, reset) == d;
    if (produced[c]) VDCMS_FrameSyncCMS(a->vdcms[c], vectors[c], d, MFCC_IsStartFeature(a->mfcc[c]));
    // Consecutive windows share samples. At 16000 the last 352 of 512 move to the front and 160
    // new ones complete the next window. Source and destination overlap, which is why memmove is
    // needed.
    std::memmove(frame, frame + a->frame_step, sizeof(int16_t) * static_cast<size_t>(a->overlap));
  }
  a->held = a->overlap;
  // Without a clean vector the frame is stored for no channel, which keeps the three channels
  // equally long and their frame numbers aligned.
  if (!produced[0]) return kAdaptContinue;
  for (int32_t c = 1; c < kChannels; ++c) {
    // A noisy channel without a vector of its own takes the clean one, so its row is never left
    // undefined.
    if (!produced[c]) std::memcpy(vectors[c], vectors[0], sizeof(vectors[0]));
  }
  AdaptSlot& slot = a->slots[a->current];
  if (a->frames >= a->store_frames) {
    const int32_t grown = a->store_frames + kGrowFrames;
    uint8_t* store = static_cast<uint8_t*>(
        std::realloc(slot.features, static_cast<size_t>(grown) * kChannels * static_cast<size_t>(d)));
    // The old store is still owned by the slot here and is freed when the utterance is dropped.
    if (store == nullptr) return kAdaptNoMemory;
    slot.features = store;
    a->store_frames = grown;
  }
  // Rows are ordered by frame, then channel, then dimension. With a dimension of 10, channel 1 of
  // frame 2 starts at byte (2 * 3 + 1) * 10 = 70. Training and the feature blobs depend on this
  // layout.
  uint8_t* row = slot.features + static_cast<size_t>(a->frames) * kChannels * d;
  for (int32_t c = 0; c < kChannels; ++c) {
    // The low byte is stored unshifted; training reads it back as a signed byte and applies
    // own_shift then.
    for (int32_t i = 0; i < d; ++i) row[c * d + i] = static_cast<uint8_t>(vectors[c][i]);
  }
  int32_t x[kPhoneModelDim];
  // The model means live on the shifted scale, so features have to be brought there before
  // scoring. Live alignment uses the clean channel alone.
  for (int32_t i = 0; i < d; ++i) x[i] = ShiftSigned(vectors[0][i], m->own_shift[i]);
  const int32_t status = AlignFrame(a, slot.units, slot.unit_count, x, a->frames);
  // Counted before the status is looked at, so the frame that ends the utterance is part of it.
  ++a->frames;
  if (status == kAdaptNoMemory) return status;
  if (status == kAdaptEnd) return kAdaptEnd;
  if (a->frames >= a->frame_limit) return kAdaptFrameLimitReached;
  return kAdaptContinue;
}

void DropUtterance(DTMAdapter* a) {
  if (a->current >= 0 && a->current < a->capacity) {
    AdaptSlot& s = a->slots[a->current];
    // DTMAdapterEndUttr also comes through here after marking the slot complete, and then the
    // features must survive. For an incomplete slot the unit list remains until EmptySlot runs.
    if (!s.complete) {
      std::free(s.features);
      s.features = nullptr;
      s.frames = 0;
    }
  }
  FreeAlignment(a);
  a->in_progress = false;
  a->current = -1;
}

}  // namespace

DTMAdapter* DTMAdapterCreate(int32_t rate, const ModelBlock* vad_model) {
  DTMAdapter* a = static_cast<DTMAdapter*>(std::calloc(1, sizeof(DTMAdapter)));
  if (a == nullptr) return nullptr;
  // Any rate other than 16000 is handled as 8000. In both cases overlap equals frame_size minus
  // frame_step, which the staging logic requires.
  const bool wide = rate == 16000;
  a->rate = wide ? 16000 : 8000;
  a->frame_size = wide ? 512 : 256;
  a->frame_step = wide ? 160 : 80;
  a->overlap = wide ? 352 : 176;
  a->order = 12;
  // Converts 350 ms into frames: 16000 * 350 / (160 * 1000) = 35, and 35 at 8000 as well.
  a->end_silence = a->rate * 350 / (a->frame_step * 1000);
  if (vad_model != nullptr) a->vad_model = *vad_model;
  a->current = -1;
  a->last_score = kAdaptNoThreshold;
  DTMAdapterSetRejectLevel(a, 4);
  return a;
}

void DTMAdapterDestroy(DTMAdapter* a) {
  if (a == nullptr) return;
  if (a->set_up) DTMAdapterClose(a);
  std::free(a);
}

int32_t DTMAdapterInit(DTMAdapter* a, const PhoneModel* model, Mfcc* mfcc, VDCMS* vdcms, int32_t capacity,
                       int32_t time_limit_ms, int32_t* min_utterances) {
  if (a == nullptr || model == nullptr || mfcc == nullptr || vdcms == nullptr) return kAdaptMissing;
  if (a->set_up) return kAdaptWrongState;
  if (capacity <= 9) return kAdaptTooFew;
  if (min_utterances != nullptr) *min_utterances = kAdaptMinUtterances;
  bool ok = true;
  // The noise adder is released by ReleaseSetUp, so a set-up that follows a close creates a new
  // one.
  if (a->noise == nullptr) ok = (a->noise = CreateNoisyDataAdder(a->rate)) != nullptr;
  a->mfcc[0] = mfcc;
  a->vdcms[0] = vdcms;
  // The noisy channels need front ends of their own, because feature extraction and mean
  // normalisation are called per channel with separate state.
  for (int32_t c = 1; c < kChannels && ok; ++c) {
    a->mfcc[c] = MFCC_Init(nullptr, a->frame_size, a->frame_step, a->order);
    a->vdcms[c] = VDCMS_Init(nullptr, a->order, 1, 1);
    ok = a->mfcc[c] != nullptr && a->vdcms[c] != nullptr;
    if (ok && a->vad_model.data != nullptr) {
      ok = VDCMS_SetClassifyModel(a->vdcms[c], a->vad_model) == 0 && VDCMS_SetSilReward(a->vdcms[c], kSilReward) == 0;
    }
  }
  // A limit of 0 or less means 5000 ms. At 16000 that gives 5000 * 16000 / (160 * 1000) = 500
  // frames; the product is formed in 64 bits so long limits do not overflow.
  const int64_t ms = time_limit_ms > 0 ? time_limit_ms : 5000;
  a->frame_limit = static_cast<int32_t>(std::min<int64_t>(kMaxFrames, ms * a->rate / (a->frame_step * 1000)));
  a->model_identifier = PhoneModelGetModelIdentifier(model);
  a->dimension = PhoneModelGetDim(model);
  a->view.model = model;
  const int32_t k = PhoneModelGetTotNumState(model);
  a->view.states = k;
  if (ok) {
    // One entry more than there are states, so the last one holds the total and each state's
    // Gaussians are the range between two neighbours. States with 2, 3 and 1 Gaussians give 0, 2,
    // 5, 6.
    a->view.first_gaussian = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (static_cast<size_t>(k) + 1)));
    ok = a->view.first_gaussian != nullptr && k >= 1;
  }
  if (ok) {
    a->view.first_gaussian[0] = 0;
    for (int32_t s = 0; s < k; ++s) a->view.first_gaussian[s + 1] = a->view.first_gaussian[s] + PhoneModelGetNumGaussian(model, s);
    // The filler, if flagged, is the last state. Leaving it out of the regular states keeps it
    // from being cached, adapted or counted for quantisation.
    const bool filler = model->filler_flag != 0 && k >= 2;
    a->regular_states = filler ? k - 1 : k;
    a->filler_state = filler ? k - 1 : 0;
    a->regular_gaussians = a->view.first_gaussian[a->regular_states];
    a->filler_gaussians = filler ? a->view.first_gaussian[k] - a->regular_gaussians : 0;
    ok = ReadClassTree(&a->view, a->view.first_gaussian[k]);
  }
  if (ok) {
    a->staging = static_cast<int16_t*>(std::calloc(static_cast<size_t>(kChannels) * a->frame_size, sizeof(int16_t)));
    a->slots = static_cast<AdaptSlot*>(std::calloc(static_cast<size_t>(capacity), sizeof(AdaptSlot)));
    a->cache_score = static_cast<int32_t*>(std::calloc(static_cast<size_t>(a->regular_states), sizeof(int32_t)));
    a->cache_best = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(a->regular_states), 1));
    a->cache_valid = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(a->regular_states), 1));
    ok = a->staging != nullptr && a->slots != nullptr && a->cache_score != nullptr && a->cache_best != nullptr &&
         a->cache_valid != nullptr;
  }
  // Every failure up to here is reported as kAdaptNoMemory, including a classification model that
  // was not taken. The adapter can be initialised again afterwards.
  if (!ok) {
    ReleaseSetUp(a);
    return kAdaptNoMemory;
  }
  a->capacity = capacity;
  a->complete_count = 0;
  a->current = -1;
  a->set_up = true;
  return 0;
}

int32_t DTMAdapterClose(DTMAdapter* a) {
  if (a == nullptr) return kAdaptMissing;
  if (!a->set_up) return kAdaptWrongState;
  // The utterance is dropped first, while the slot array it refers to still exists.
  if (a->in_progress) DropUtterance(a);
  ReleaseSetUp(a);
  return 0;
}

int32_t DTMAdapterSetRejectLevel(DTMAdapter* a, int32_t level) {
  if (a == nullptr) return kAdaptMissing;
  // Higher levels are stricter, as an utterance passes when its score is below the threshold:
  // level 1 gives 4200, level 4 gives 2700, level 9 gives 200, and from level 10 on it is 0.
  a->threshold = level < 1 ? kAdaptNoThreshold : std::max(0, (4 - level) * 500 + 2700);
  return 0;
}

int32_t DTMAdapterStartUttr(DTMAdapter* a, int32_t slot, int32_t unit_count, const uint32_t* units) {
  if (a == nullptr || units == nullptr || unit_count < 1) return kAdaptMissing;
  if (!a->set_up || a->in_progress) return kAdaptWrongState;
  if (slot < 0 || slot >= a->capacity) return kAdaptBadSlot;
  if (a->noise == nullptr) return kAdaptNoNoise;
  // The slot and the blob header keep the unit count in 16 bits.
  if (unit_count > 65535) return kAdaptMissing;
  for (int32_t l = 0; l < unit_count; ++l) {
    // The aligner uses units as state indices without checking them, so out-of-range values must
    // be stopped here.
    if (units[l] >= static_cast<uint32_t>(a->view.states)) return kAdaptMissing;
  }
  // The slot's former contents are lost from here on, even if the allocation below fails. All
  // argument checks therefore come first.
  EmptySlot(a, slot);
  AdaptSlot& s = a->slots[slot];
  s.units = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * static_cast<size_t>(unit_count)));
  s.features = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(kGrowFrames) * kChannels * a->dimension));
  if (s.units == nullptr || s.features == nullptr) {
    EmptySlot(a, slot);
    return kAdaptNoMemory;
  }
  std::memcpy(s.units, units, sizeof(uint32_t) * static_cast<size_t>(unit_count));
  s.unit_count = static_cast<uint16_t>(unit_count);
  a->store_frames = kGrowFrames;
  a->current = slot;
  a->held = 0;
  a->frames = 0;
  a->background = kPathFloor;
  a->in_progress = true;
  a->first_frame_done = false;
  // Starts the power measurement that DTMAdapterAddSample feeds and an accepted DTMAdapterEndUttr
  // turns into new noise scales.
  NoisyDataAdderStartCalcPower(a->noise);
  return 0;
}

int32_t DTMAdapterAddSample(DTMAdapter* a, const int16_t* samples, int32_t count) {
  if (a == nullptr) return kAdaptMissing;
  if (!a->in_progress) return kAdaptWrongState;
  if (a->frames >= a->frame_limit) return kAdaptFrameLimitReached;
  if (a->noise == nullptr) return kAdaptNoNoise;
  // Null samples or a negative count act as an empty call, which returns kAdaptContinue.
  if (samples == nullptr || count < 0) count = 0;
  NoisyDataAdderUpdatePower(a->noise, samples, count);
  int32_t at = 0;
  while (at < count) {
    // Takes no more than the window still lacks, so callers may pass chunks of any size.
    // ProcessFrames lowers held to the overlap, which guarantees room for the next round.
    const int32_t take = std::min(count - at, a->frame_size - a->held);
    const int16_t* in = samples + at;
    for (int32_t c = 0; c < kChannels; ++c) {
      int16_t* dest = a->staging + static_cast<size_t>(c) * a->frame_size + a->held;
      // Until a first utterance has been accepted there is no noise scale, and all three channels
      // receive the same samples. Afterwards channels 1 and 2 are mixed with noise conditions 0
      // and 1.
      if (c == 0 || !a->noise->noise_ready) {
        std::memcpy(dest, in, sizeof(int16_t) * static_cast<size_t>(take));
      } else {
        AddNoiseData(a->noise, in, dest, take, c - 1);
      }
    }
    a->held += take;
    at += take;
    if (a->held == a->frame_size) {
      const int32_t status = ProcessFrames(a);
      // Samples behind the frame that ended the utterance or hit the limit are left unprocessed.
      if (status != kAdaptContinue) return status;
    }
  }
  return kAdaptContinue;
}

int32_t DTMAdapterEndUttr(DTMAdapter* a, int32_t accept) {
  if (a == nullptr) return kAdaptMissing;
  if (!a->in_progress) return kAdaptWrongState;
  if (a->frames == 0) {
    DropUtterance(a);
    return kAdaptNoFrame;
  }
  if (accept != 1) {
    DropUtterance(a);
    return kAdaptRejected;
  }
  AdaptSlot& s = a->slots[a->current];
  // The mean lead of the background over the path ending in the last unit, times 1000; lower is
  // better. With background -5000, path -4000 and 99 frames it is -1000 * 1000 / 100 = -10000. A
  // last unit still at the floor gives a huge score. The paths must be read before DropUtterance
  // frees them.
  const int64_t score =
      (static_cast<int64_t>(a->background) - a->paths[s.unit_count - 1]) * 1000 / (static_cast<int64_t>(a->frames) + 1);
  s.frames = static_cast<uint16_t>(a->frames);
  // Must be set before DropUtterance, which would otherwise free the features.
  s.complete = 1;
  ++a->complete_count;
  a->last_score = static_cast<int32_t>(Clamp64(score));
  DropUtterance(a);
  // On a score at or above the threshold the caller gets kAdaptRejected, yet the slot stays
  // complete and counted until it is reset or recorded anew. The noise scales are then left as
  // they were.
  if (a->last_score < a->threshold) {
    NoisyDataAdderStopCalcPower(a->noise);
    for (int32_t c = 0; c < kNoiseConditions; ++c) NoisyDataAdderUpdateNoiseScale(a->noise, c);
    a->noise->noise_ready = 1;
    return 0;
  }
  return kAdaptRejected;
}

int32_t DTMAdapterAbortUttr(DTMAdapter* a) {
  if (a != nullptr && a->in_progress) DropUtterance(a);
  return kAdaptNoFrame;
}

int32_t DTMAdapterResetUttr(DTMAdapter* a, int32_t slot) {
  if (a == nullptr) return kAdaptMissing;
  if (a->slots == nullptr) return kAdaptWrongState;
  if (slot < 0 || slot >= a->capacity) return kAdaptBadSlot;
  // Ending the recording first clears a->current, so no later call writes into the emptied slot.
  if (a->in_progress && a->current == slot) DropUtterance(a);
  EmptySlot(a, slot);
  a->last_score = kAdaptNoThreshold;
  return 0;
}

int32_t DTMAdapterGetNumCompleteUttr(const DTMAdapter* a) { return a != nullptr ? a->complete_count : 0; }

int32_t DTMAdapterGetLastScore(const DTMAdapter* a) { return a != nullptr ? a->last_score : 0; }

int32_t DTMAdapterGetUttrAdaptFea(DTMAdapter* a, uint8_t* out, int32_t slot) {
  if (a == nullptr || !a->set_up || a->in_progress) return kAdaptWrongState;
  if (slot < 0 || slot >= a->capacity) return kAdaptBadBlobSlot;
  if (a->noise == nullptr) return kAdaptNoNoise;
  const AdaptSlot& s = a->slots[slot];
  // Slots whose stores were released by training have no frames and end here too.
  if (!s.complete || s.frames == 0) return 0;
  const size_t features = static_cast<size_t>(s.frames) * kChannels * a->dimension;
  // The 22 bytes are 14 of header before the units and 8 for frame and condition counts after
  // them. Two units and 10 frames of dimension 5 give 22 + 8 + 150 = 180. With a null `out` the
  // size is returned alone, so callers can ask first and allocate then.
  const size_t size = 22 + 4 * static_cast<size_t>(s.unit_count) + features;
  if (out != nullptr) {
    Put32(out, static_cast<uint32_t>(size));
    Put32(out + 4, static_cast<uint32_t>(slot));
    Put32(out + 8, static_cast<uint32_t>(a->dimension));
    out[12] = static_cast<uint8_t>(s.unit_count);
    out[13] = static_cast<uint8_t>(s.unit_count >> 8);
    for (int32_t l = 0; l < s.unit_count; ++l) Put32(out + 14 + 4 * l, s.units[l]);
    uint8_t* p = out + 14 + 4 * static_cast<size_t>(s.unit_count);
    Put32(p, s.frames);
    Put32(p + 4, kNoiseConditions);
    std::memcpy(p + 8, s.features, features);
  }
  return static_cast<int32_t>(size);
}

int32_t DTMAdapterSetUttrAdaptFea(DTMAdapter* a, const uint8_t* blob, int32_t size, int32_t slot) {
  if (a == nullptr || blob == nullptr || size <= 0 || !a->set_up) return kAdaptWrongState;
  if (slot < 0 || slot >= a->capacity) return kAdaptBadBlobSlot;
  if (a->noise == nullptr) return kAdaptNoNoise;
  // Every field is checked against the blob's own size before the slot is
  // touched: a blob that lies about its counts is refused whole.
  if (size < 22) return kAdaptBadBlob;
  // Reading bytes 12 and 13 depends on the minimum size check just above; the later offsets are
  // covered by the `head` check.
  const uint32_t units = static_cast<uint32_t>(blob[12] | blob[13] << 8);
  if (Get32(blob) != static_cast<uint32_t>(size) || Get32(blob + 4) != static_cast<uint32_t>(slot) ||
      Get32(blob + 8) != static_cast<uint32_t>(a->dimension) || units < 1) {
    return kAdaptBadBlob;
  }
  const uint64_t head = 22 + 4 * uint64_t{units};
  if (head > static_cast<uint64_t>(size)) return kAdaptBadBlob;
  const uint8_t* tail = blob + 14 + 4 * static_cast<size_t>(units);
  const uint32_t frames = Get32(tail);
  const uint32_t conditions = Get32(tail + 4);
  // The stated counts must account for the size exactly. The condition count is an arbitrary
  // 32-bit value at this point, so the product needs 64 bits.
  if (frames > kMaxFrames ||
      head + uint64_t{frames} * static_cast<uint64_t>(a->dimension) * (uint64_t{conditions} + 1) !=
          static_cast<uint64_t>(size)) {
    return kAdaptBadBlob;
  }
  for (uint32_t l = 0; l < units; ++l) {
    if (Get32(blob + 14 + 4 * l) >= static_cast<uint32_t>(a->view.states)) return kAdaptBadBlob;
  }
  if (a->in_progress && a->current == slot) DropUtterance(a);
  EmptySlot(a, slot);
  a->last_score = kAdaptNoThreshold;
  if (conditions != kNoiseConditions) return kAdaptBadBlob;
  AdaptSlot& s = a->slots[slot];
  const size_t features = static_cast<size_t>(frames) * kChannels * a->dimension;
  s.units = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * units));
  // Asking for at least one byte keeps a null result meaning failure, even for a blob without
  // frames.
  s.features = static_cast<uint8_t*>(std::malloc(features == 0 ? 1 : features));
  if (s.units == nullptr || s.features == nullptr) {
    EmptySlot(a, slot);
    return kAdaptNoMemory;
  }
  for (uint32_t l = 0; l < units; ++l) s.units[l] = Get32(blob + 14 + 4 * l);
  s.unit_count = static_cast<uint16_t>(units);
  s.frames = static_cast<uint16_t>(frames);
  if (features != 0) std::memcpy(s.features, tail + 8, features);
  s.complete = 1;
  ++a->complete_count;
  a->in_progress = false;
  return 0;
}

namespace {

// Progress in whole percent; only increases are reported. A phase with a
// step quota q adds one percent every q + 1 steps.
struct Progress {
  AdaptProgress callback;
  int32_t user;
  int32_t percent;
  int32_t quota;
  int32_t steps;

  void Report(int32_t value) {
    if (value <= percent) return;
    percent = value;
    if (callback != nullptr) callback(user, value);
  }
  void Phase(int32_t q) {
    quota = q;
    steps = 0;
  }
  void Step() {
    if (++steps > quota) {
      steps = 0;
      Report(percent + 1);
    }
  }
};

// Sums are on the shifted feature scale. `weight` is the shrinking factor in 1/256 and starts at
// 1, so dividing by it is always possible. `overflowed` stops further frames, while those already
// gathered remain in use.
struct GaussStats {
  int32_t sums[kPhoneModelDim];  // i16 range
  uint16_t count;
  uint16_t weight;
  bool overflowed;
};

// Per dimension these are the sums of a weighted line fit from model mean to observed mean: `a`
// becomes the slope in Q10 and `b` the offset in Q3. `count` also serves as validity mark, as
// SolveNode sets it to 0 when the fit fails.
struct RegNode {
  int32_t count;
  int32_t wmm[kPhoneModelDim];
  int32_t wm[kPhoneModelDim];
  int32_t wom[kPhoneModelDim];
  int32_t w[kPhoneModelDim];
  int32_t wo[kPhoneModelDim];
  int32_t a[kPhoneModelDim];
  int32_t b[kPhoneModelDim];
};

// Gaussian g's state and index within it.
void Locate(const AdaptModel& v, int32_t g, int32_t* state, int32_t* k) {
  const int32_t* first = v.first_gaussian;
  // The first boundary above g belongs to the following state, hence the minus one. States without
  // Gaussians have equal boundaries and are stepped over. With 0, 2, 5, 6, g = 4 finds the
  // boundary 5 and gives state 1, index 2.
  const int32_t s = static_cast<int32_t>(std::upper_bound(first, first + v.states + 1, g) - first) - 1;
  *state = s;
  *k = g - first[s];
}

void ModelMeans(const PhoneModel* m, int32_t state, int32_t k, int32_t* out) {
  const uint8_t* means = nullptr;
  PhoneModelGetOwnGaussian(m, state, k, &means, nullptr, nullptr);
  for (int32_t i = 0; i < m->dimension; ++i) out[i] = ModelMean(m, means, i);
}

// Aligns one channel of a stored utterance and adds its frames to the
// statistics of the Gaussians on the best path.
int32_t AccumulateChannel(DTMAdapter* a, const AdaptSlot& s, int32_t channel, GaussStats* stats) {
  const PhoneModel* m = Model(a);
  const int32_t d = a->dimension;
  int32_t status = kAdaptContinue;
  for (int32_t t = 0; t < s.frames; ++t) {
    const uint8_t* row = s.features + (static_cast<size_t>(t) * kChannels + channel) * d;
    int32_t x[kPhoneModelDim];
    for (int32_t i = 0; i < d; ++i) x[i] = ShiftSigned(static_cast<int8_t>(row[i]), m->own_shift[i]);
    status = AlignFrame(a, s.units, s.unit_count, x, t);
    // kAdaptEnd is passed over on purpose: all recorded frames need backpointers before the
    // backtrace can start.
    if (status != kAdaptContinue && status != 0 && status != kAdaptEnd) return status;
  }
  // The backtrace starts in the last unit at the last frame, whatever position scored best there.
  // Frame 0 adds nothing to the statistics.
  int32_t l = s.unit_count - 1;
  for (int32_t t = s.frames - 1; t >= 1 && l >= 0; --t) {
    const uint32_t u = s.units[l];
    const size_t at = static_cast<size_t>(t) * s.unit_count + static_cast<size_t>(l);
    // Unit 0 gathers no statistics, in line with training, which leaves its Gaussians at the
    // model.
    if (u >= 1) {
      GaussStats& g = stats[a->view.first_gaussian[u] + a->best_gauss[at]];
      if (!g.overflowed) {
        const uint8_t* row = s.features + (static_cast<size_t>(t) * kChannels + channel) * d;
        int32_t next[kPhoneModelDim];
        bool outside = false;
        for (int32_t i = 0; i < d; ++i) {
          next[i] = g.sums[i] + ShiftSigned(static_cast<int8_t>(row[i]), m->own_shift[i]);
          // A sum that leaves the 16-bit range would wrap: the statistics
          // stop there, whatever the frame count.
          outside = outside || next[i] < INT16_MIN || next[i] > INT16_MAX;
        }
        if (outside) {
          g.overflowed = true;
        } else {
          std::memcpy(g.sums, next, sizeof(next));
          if (g.count < 65535) ++g.count;
          // From the 151st frame on a margin to the 16-bit limits is kept as well, and gathering
          // ends once a sum passes 32000 in either direction.
          if (g.count > 150) {
            for (int32_t i = 0; i < d; ++i) g.overflowed = g.overflowed || g.sums[i] > 32000 || g.sums[i] < -32000;
          }
        }
      }
    }
    // Steps back 0, 1 or 2 units, as AlignFrame noted for this frame.
    l -= a->back[at];
  }
  return 0;
}

void AddToNode(RegNode* node, const int32_t* o, const int32_t* m, const int32_t* w, int32_t d) {
  // Later Gaussians are ignored by a full node, so the order in which training visits them decides
  // which ones shape its transform.
  if (node->count >= kNodeLimit) return;
  ++node->count;
  for (int32_t i = 0; i < d; ++i) {
    node->wmm[i] += w[i] * m[i] * m[i];
    node->wm[i] += w[i] * m[i];
    node->wom[i] += w[i] * o[i] * m[i];
    node->w[i] += w[i];
    node->wo[i] += w[i] * o[i];
  }
}

void SolveNode(RegNode* node, int32_t d) {
  for (int32_t i = 0; i < d; ++i) {
    node->a[i] = 1;
    node->b[i] = 0;
  }
  if (node->count == 0) return;
  for (int32_t i = 0; i < d; ++i) {
    const int64_t sw = node->w[i], swmm = node->wmm[i], swm = node->wm[i], swom = node->wom[i], swo = node->wo[i];
    // Zero when the weighted model means do not differ, in which case no line can be fitted. The
    // whole node is then given up, including dimensions already solved.
    const int64_t det = sw * swmm - swm * swm;
    if (det == 0) {
      node->count = 0;
      break;
    }
    // For means 10 and 20 observed as 12 and 22 with weight 1, the determinant is 2 * 500 - 30 *
    // 30 = 100 and the slope (1120 - 1020) * 1024 / 100 = 1024, which is 1 in Q10.
    const int64_t slope = (sw * swom * 1024 - swm * swo * 1024) / det;
    // Halving both factors takes away 4, so times 32 leaves a factor of 8, or Q3. The same example
    // gives (250 * 17 - 15 * 280) * 32 / 100 = 16, an offset of 2.
    const int64_t offset = ((swmm >> 1) * (swo >> 1) - (swm >> 1) * (swom >> 1)) * 32 / det;
    // Slopes beyond about 9.8 or offsets beyond 125 are taken as a failed fit and make the node
    // unusable.
    if (slope < -10000 || slope > 10000 || offset < -1000 || offset > 1000) {
      node->count = 0;
      node->a[i] = 1;
      node->b[i] = 0;
      break;
    }
    node->a[i] = static_cast<int32_t>(slope);
    node->b[i] = static_cast<int32_t>(offset);
  }
}

// The robust largest value of t_1 >= ... >= t_K: climbs from t_K and stops
// below the first jump of three times (one step) or four times (two steps).
// A divisor of 0 or less is no jump.
int32_t RobustTop(const std::vector<int32_t>& t) {
  const size_t k = t.size();
  auto jump = [](int32_t over, int32_t under, int32_t factor) { return under > 0 && over / under >= factor; };
  if (k == 1) return t[0];
  if (jump(t[k - 2], t[k - 1], 3)) return t[k - 1];
  size_t i = k;  // 1-based index into t
  // For 900, 100, 90, 80 no jump is seen up to i = 3; there 900 / 90 = 10 reaches the factor of
  // four, and t[1] = 100 is returned instead of the outlier 900.
  for (;;) {
    if (i == 2) return t[0];
    if (jump(t[i - 3], t[i - 1], 4)) return t[i - 2];
    --i;
    if (jump(t[i - 2], t[i - 1], 3)) return t[i - 1];
  }
}

// 300 with an upper limit of 127 goes 150, 75 and needs 2. The shift takes negative values towards
// -1, so the loop also ends for them.
int32_t Halvings(int32_t v, int32_t limit_low, int32_t limit_high) {
  int32_t n = 0;
  while (v > limit_high || v < limit_low) {
    v >>= 1;
    ++n;
  }
  return n;
}

}  // namespace

int32_t AdaptQuantShift(const int32_t* values, int32_t count, int32_t regular_gaussians, int32_t feature_shift) {
  // The extremes are judged on 1/128 of the regular Gaussian count at either end. Below 128
  // Gaussians there is too little to judge and the scale stays.
  const int32_t k = regular_gaussians / 128;
  const int32_t limit = regular_gaussians / 256;
  if (k == 0 || count < k) return 0;
  std::vector<int32_t> sorted(values, values + count);
  std::sort(sorted.begin(), sorted.end());
  std::vector<int32_t> top(sorted.rbegin(), sorted.rbegin() + k);
  std::vector<int32_t> bottom(sorted.begin(), sorted.begin() + k);
  int32_t outside = 0;
  for (int32_t i = 0; i < count; ++i) outside += values[i] < -128 || values[i] > 127;
  int32_t high = RobustTop(top);
  // The minimum is the maximum's rule on the negated values.
  std::vector<int32_t> negated(k);
  for (int32_t i = 0; i < k; ++i) negated[i] = -bottom[i];
  int32_t low = -RobustTop(negated);
  // The trimmed ends can cross, since each may have dropped values on its own side. The closest
  // value from the top list above `low` is tried first, and `low` is moved only if there is none.
  if (high < low) {
    for (int32_t i = k - 1; i >= 0; --i) {
      if (top[i] > low) {
        high = top[i];
        break;
      }
    }
    if (low > high) {
      for (int32_t i = k - 1; i >= 0; --i) {
        if (bottom[i] < high) {
          low = bottom[i];
          break;
        }
      }
    }
  }
  // When few values exceed eight bits, the scale stays and the caller clamps them. Between 128 and
  // 255 Gaussians the limit is 0, so the shift is then always worked out.
  if (outside < limit) return 0;
  int32_t s = 0;
  // The side with the larger magnitude decides. A high of 300 gives -2, as 300 >> 2 = 75 fits; a
  // high of 20 gives 2, as 80 fits and 160 would not.
  if (high >= -low) {
    if (high > 127) {
      s = -Halvings(high, INT32_MIN, 127);
    } else if (high > 0) {
      while (static_cast<int64_t>(high) << (s + 1) <= 127) ++s;
    }
  } else {
    if (low < -128) {
      s = -Halvings(low, -128, INT32_MAX);
    } else if (low < 0) {
      while (static_cast<int64_t>(low) * (int64_t{1} << (s + 1)) >= -128) ++s;
    }
  }
  // Keeps the sum of feature shift and result, which training writes to the file, from going below
  // 0.
  return std::max(s, -feature_shift);
}

namespace {

// The speaker mean file, written to a temporary file beside the target and
// renamed over it once complete, so a failed write leaves the old file.
int32_t WriteMeanFile(const DTMAdapter* a, const std::vector<int32_t>& means, const int8_t* shifts,
                      const char* path) {
  const PhoneModel* m = Model(a);
  const int32_t d = a->dimension;
  std::vector<uint8_t> out;
  auto put32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // The order is identifier, dimension, state count, one shift per dimension, as many zero bytes,
  // then for each state its Gaussian count and means. Numbers of 32 bits are little-endian.
  put32(a->model_identifier);
  out.push_back(static_cast<uint8_t>(d));
  put32(static_cast<uint32_t>(a->view.states));
  for (int32_t i = 0; i < d; ++i) out.push_back(static_cast<uint8_t>(shifts[i]));
  for (int32_t i = 0; i < d; ++i) out.push_back(0);
  for (int32_t s = 0; s < a->view.states; ++s) {
    const int32_t n = PhoneModelGetNumGaussian(m, s);
    out.push_back(static_cast<uint8_t>(n));
    for (int32_t k = 0; k < n; ++k) {
      const int32_t g = a->view.first_gaussian[s] + k;
      for (int32_t i = 0; i < d; ++i) out.push_back(static_cast<uint8_t>(means[static_cast<size_t>(g) * d + i]));
    }
  }
  // Staying in the target's directory keeps the rename on one file system, where it replaces the
  // old file in a single step.
  std::string temporary = std::string(path) + ".XXXXXX";
  const int fd = mkstemp(&temporary[0]);
  if (fd < 0) return kAdaptNoFile;
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    // The descriptor passes to the stream only if fdopen succeeds, so here it has to be closed by
    // hand.
    close(fd);
    unlink(temporary.c_str());
    return kAdaptNoFile;
  }
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  // Buffered data may reach the file only on closing, so this result counts as much as the
  // write's. It is evaluated first so the stream is closed even after a short write.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path) != 0) {
    unlink(temporary.c_str());
    return kAdaptNoFile;
  }
  return 0;
}

}  // namespace

int32_t DTMAdapterTrain(DTMAdapter* a, AdaptProgress progress, int32_t user, const char* path) {
  if (a == nullptr || path == nullptr) return kAdaptMissing;
  if (!a->set_up || a->in_progress) return kAdaptWrongState;
  if (a->complete_count <= 9) return kAdaptTooFew;
  const PhoneModel* m = Model(a);
  const int32_t d = a->dimension;
  const AdaptModel& v = a->view;
  const int32_t total = v.first_gaussian[v.states];
  const int32_t g_regular = a->regular_gaussians;
  Progress p{progress, user, 0, 0, 0};

  // 1. Statistics along the alignments of every channel.
  std::vector<GaussStats> stats(static_cast<size_t>(total));
  for (GaussStats& g : stats) g = GaussStats{{}, 0, 1, false};
  // Each channel makes two steps. Ten utterances give a quota of 1 and 60 steps, so 30 percent are
  // reported along the way before the jump to 60.
  p.Phase(a->complete_count * 2 * kChannels / 60);
  for (int32_t i = 0; i < a->capacity; ++i) {
    const AdaptSlot& s = a->slots[i];
    if (!s.complete || s.frames == 0) continue;
    for (int32_t c = 0; c < kChannels; ++c) {
      const int32_t status = AccumulateChannel(a, s, c, stats.data());
      if (status == kAdaptNoMemory || (status != 0 && status != kAdaptContinue && status != kAdaptEnd)) {
        FreeAlignment(a);
        return status;
      }
      p.Step();
      p.Step();
    }
  }
  FreeAlignment(a);
  // Means in Q6; the slots' stores are no longer needed.
  std::vector<int32_t> dev(static_cast<size_t>(total) * d, 0);
  for (int32_t g = 0; g < g_regular; ++g) {
    if (stats[g].count == 0) continue;
    // A sum of 30 over 4 frames becomes 1920 / 4 = 480, which is 7.5 in Q6. From section 2 on the
    // same array holds deviations instead of means.
    for (int32_t i = 0; i < d; ++i) dev[static_cast<size_t>(g) * d + i] = stats[g].sums[i] * 64 / stats[g].count;
  }
  for (int32_t i = 0; i < a->capacity; ++i) {
    // The slots still count as complete but hold no frames any more, so a
    // later training or blob read cannot reach the released stores.
    AdaptSlot& s = a->slots[i];
    std::free(s.features);
    std::free(s.units);
    s.features = nullptr;
    s.units = nullptr;
    s.frames = 0;
    s.unit_count = 0;
  }
  p.Report(60);

  std::vector<int32_t> model(static_cast<size_t>(total) * d);
  for (int32_t g = 0; g < total; ++g) {
    int32_t state = 0, k = 0;
    Locate(v, g, &state, &k);
    ModelMeans(m, state, k, &model[static_cast<size_t>(g) * d]);
  }
  // State 0 is left at the model. The minimum covers a model with a single state, where nothing is
  // adapted.
  const int32_t first_adapted = v.first_gaussian[std::min(1, v.states)];
  // 2. Shrinking towards the model: deviations in Q6, weighted by n / (n + 3).
  p.Phase(g_regular / 20);
  for (int32_t g = first_adapted; g < g_regular; ++g) {
    const int32_t n = stats[g].count;
    if (n > 0) {
      // One frame gives 64 of 256, three give 128; many frames approach full trust in the data.
      const int32_t w = n * 256 / (n + 3);
      stats[g].weight = static_cast<uint16_t>(w);
      for (int32_t i = 0; i < d; ++i) {
        int32_t& x = dev[static_cast<size_t>(g) * d + i];
        x = ((x - model[static_cast<size_t>(g) * d + i] * 64) * w) >> 8;
      }
    }
    p.Step();
  }
  // 3. Borrowing: a Gaussian without frames takes its class mates'
  // deviations, weighted by closeness.
  if (v.classes > 0) {
    for (int32_t g = first_adapted; g < g_regular; ++g) {
      if (stats[g].count != 0) continue;
      int64_t weighted[kPhoneModelDim] = {};
      int64_t weights = 0;
      for (int32_t h = first_adapted; h < g_regular; ++h) {
        // Only Gaussians with frames lend, and this loop never changes those, so the result does
        // not depend on the visiting order.
        if (stats[h].count == 0 || v.class_bytes[h] != v.class_bytes[g]) continue;
        int64_t distance = 0;
        for (int32_t i = 0; i < d; ++i) {
          const int32_t diff = model[static_cast<size_t>(g) * d + i] - model[static_cast<size_t>(h) * d + i];
          distance += std::abs(diff >> m->own_shift[i]);
        }
        const int64_t dd = distance / d;
        // Identical means weigh 1024, a mean distance of 2 weighs 1024 / 5 = 204, and from 45 on
        // the weight is 0. If nobody is close enough, the deviation stays 0.
        const int64_t w = 1024 / (1 + dd + dd * dd / 2);
        weights += w;
        for (int32_t i = 0; i < d; ++i) weighted[i] += w * dev[static_cast<size_t>(h) * d + i];
      }
      if (weights == 0) continue;
      for (int32_t i = 0; i < d; ++i) dev[static_cast<size_t>(g) * d + i] = static_cast<int32_t>(weighted[i] / weights);
      p.Step();
    }
  }
  // 4. and 5. Regression statistics and transforms of the class tree.
  const int32_t node_count = v.classes > 0 ? 2 * v.classes - 1 : 0;
  std::vector<RegNode> nodes(static_cast<size_t>(node_count));
  for (RegNode& node : nodes) node = RegNode{};
  p.Phase(a->regular_states / 5);
  for (int32_t g = first_adapted; g < g_regular && node_count > 0; ++g) {
    int32_t state = 0, k = 0;
    Locate(v, g, &state, &k);
    const uint8_t* precisions = nullptr;
    PhoneModelGetOwnGaussian(m, state, k, nullptr, &precisions, nullptr);
    int32_t o[kPhoneModelDim], w[kPhoneModelDim];
    const int32_t* mm = &model[static_cast<size_t>(g) * d];
    for (int32_t i = 0; i < d; ++i) {
      const int32_t x = dev[static_cast<size_t>(g) * d + i];
      // Undoes the shrinking, so the transforms are fitted to the full observed shift. A deviation
      // of 10 is 640 in Q6, 320 after weight 128, and 320 * 4 / 128 = 10 again. Borrowed
      // deviations carry no weight and are just taken out of Q6.
      o[i] = (stats[g].count > 0 ? x * 4 / stats[g].weight : x >> 6) + mm[i];
      w[i] = std::min<int32_t>(255, precisions[i] + static_cast<int32_t>(m->precision_base[i]));
    }
    int32_t node = v.class_bytes[g];
    AddToNode(&nodes[node], o, mm, w, d);
    // Gaussians with frames count in all nodes up to the root, while borrowed ones count in their
    // own class alone.
    if (stats[g].count > 0) {
      // Parents were checked for range but not for cycles, so the guard ends the walk in any case.
      for (int32_t guard = 0; (node = v.parents[node]) >= 0 && guard < node_count; ++guard) {
        AddToNode(&nodes[node], o, mm, w, d);
      }
    }
    if (k == 0) p.Step();
  }
  p.Phase(2 * v.classes / 5);
  for (RegNode& node : nodes) {
    SolveNode(&node, d);
    p.Step();
  }
  // 6. New means: the MAP estimate mixed with the nearest usable transform.
  std::vector<int32_t> fresh(static_cast<size_t>(total) * d);
  p.Phase(a->regular_states / 5);
  for (int32_t g = 0; g < total; ++g) {
    int32_t* out = &fresh[static_cast<size_t>(g) * d];
    const int32_t* mm = &model[static_cast<size_t>(g) * d];
    // State 0 and the filler are written unchanged, still on the model's scale, and go through the
    // same quantisation as the rest.
    if (g < first_adapted || g >= g_regular) {
      std::memcpy(out, mm, sizeof(int32_t) * d);
      continue;
    }
    const int32_t n = stats[g].count;
    // The share of the Gaussian's own estimate in 1/1024: 512 without frames, 768 with one, 978
    // with ten. More data leaves less to the transform.
    int32_t lambda = n == 0 ? 512 : std::min(1024, 1024 - 1024 / (2 * n + 2));
    const RegNode* usable = nullptr;
    if (node_count > 0) {
      int32_t node = v.class_bytes[g];
      // Climbs from the class's own node towards the root and takes the first one with a
      // sufficient count, so the most specific transform wins.
      for (int32_t guard = 0; node >= 0 && guard <= node_count; ++guard, node = v.parents[node]) {
        if (nodes[node].count > kNodeUsable) {
          usable = &nodes[node];
          break;
        }
      }
    }
    // With no transform to mix in, the Gaussian's own estimate counts fully.
    if (usable == nullptr) lambda = 1024;
    for (int32_t i = 0; i < d; ++i) {
      // The product is brought from Q10 to Q3 to meet the offset, then to whole units: mean 10
      // with slope 1024 and offset 16 gives (80 + 16) >> 3 = 12.
      const int64_t t = usable != nullptr ? static_cast<int64_t>(((mm[i] * usable->a[i]) >> 7) + usable->b[i]) >> 3 : mm[i];
      const int64_t big_m = static_cast<int64_t>(mm[i]) * 64 + dev[static_cast<size_t>(g) * d + i];
      // Both parts are in Q16 here. With t = 12, big_m = 960 and lambda = 768 the sum is 196608 +
      // 737280 = 933888, which gives 14.
      out[i] = static_cast<int32_t>(((1024 - lambda) * t * 64 + lambda * big_m) >> 16);
    }
  }
  p.Report(95);
  p.Report(96);
  // 8. Quantisation per dimension.
  p.Report(97);
  int8_t shifts[kPhoneModelDim];
  std::vector<int32_t> column(static_cast<size_t>(total));
  for (int32_t i = 0; i < d; ++i) {
    for (int32_t g = 0; g < total; ++g) column[g] = fresh[static_cast<size_t>(g) * d + i];
    const int32_t s = AdaptQuantShift(column.data(), total, g_regular, m->own_shift[i]);
    // The file carries the combined shift, since the means below are moved by s relative to the
    // scale that own_shift produces.
    shifts[i] = static_cast<int8_t>(m->own_shift[i] + s);
    for (int32_t g = 0; g < total; ++g) {
      int32_t& x = fresh[static_cast<size_t>(g) * d + i];
      x = Clamp(ShiftSigned(x, s), -128, 127);
    }
  }
  p.Report(98);
  const int32_t status = WriteMeanFile(a, fresh, shifts, path);
  if (status != 0) return status;
  // Emptying the slots also brings complete_count back to 0, so another training needs fresh
  // utterances.
  for (int32_t i = 0; i < a->capacity; ++i) EmptySlot(a, i);
  p.Report(100);
  return 0;
}

}  // namespace vocrel
