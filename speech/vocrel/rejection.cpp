// The confidence model: loading of the "CRJVSR" file, the feature ring of the
// last frames, and the forced-alignment check of a command's phones.
#include "speech/vocrel/rejection.h"

#include <cstring>

namespace vocrel {

// Looked up in CP_IsReject by the negated confidence value: a value of 0 or more takes entry 0,
// -10 takes 17625, and a value below -99 lies past the table and adds nothing.
const int32_t k_lpnFixSigmod[100] = {
    32768, 31130, 29502, 27889, 26300, 24742, 23222, 21745, 20317, 18943, 17625, 16366, 15169, 14035, 12964,
    11955, 11008, 10123, 9296,  8526,  7812,  7149,  6537,  5971,  5450,  4971,  4531,  4127,  3756,  3417,
    3108,  2825,  2566,  2331,  2116,  1921,  1743,  1581,  1434,  1300,  1178,  1068,  968,   877,   794,
    720,   652,   590,   534,   484,   438,   397,   359,   325,   294,   266,   241,   218,   197,   179,
    162,   146,   132,   120,   108,   98,    89,    80,    72,    65,    59,    54,    48,    44,    40,
    36,    32,    29,    26,    24,    21,    19,    17,    16,    14,    13,    12,    10,    9,     8,
    8,     7,     6,     5,     5,     4,     4,     4,     3,     3};

namespace {

constexpr size_t kEmbeddedSizeField = 164;
constexpr size_t kEmbeddedModel = 168;
constexpr int32_t kMaxCount = 1 << 20;
// Beam of the forced alignment: after a frame, entries scoring more than this below the frame's
// best are dropped.
constexpr int32_t kPruneWidth = 300;

// Limits for one rejection level: t1 is the largest distance still accepted, t2 the lowest mean
// sigmoid accepted once a phone is confused, t3 the largest accepted count of confused phones.
// Going up the table, t1 and t3 never rise and t2 never falls, so a higher level rejects more
// readily.
struct Thresholds {
  int32_t t1, t2, t3;
};
constexpr Thresholds kThresholds[11] = {{60, 270, 6}, {58, 280, 6}, {56, 290, 6}, {54, 300, 6},
                                        {52, 310, 6}, {50, 320, 5}, {48, 370, 4}, {45, 420, 4},
                                        {41, 470, 4}, {36, 570, 4}, {31, 620, 4}};

int32_t Saturate32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Reads the u32 at an element index, not a byte offset, and byte by byte because the tables may
// sit at any alignment.
uint32_t At(const uint8_t* p, int32_t index) { return LoadU32(p + 4 * static_cast<size_t>(index)); }

// Parses one language block at `start`; false on any count or extent that
// does not fit.
bool ParseLanguage(const ModelBlock& file, size_t start, CpLanguage* l) {
  uint32_t g, p, n, m;
  if (!file.U32(start, &g) || !file.U32(start + 4, &p) || !file.U32(start + 8, &n) || !file.U32(start + 12, &m)) {
    return false;
  }
  // G must not be 0 because 4G is the divisor that turns offsets into Gaussian counts. The caps
  // keep 4 * G inside int32_t and let the extents below be computed from bounded factors.
  if (g == 0 || g > kMaxCount || p > kMaxCount || n > kMaxCount || m > kMaxCount) return false;
  l->g = static_cast<int32_t>(g);
  l->p = static_cast<int32_t>(p);
  l->n = static_cast<int32_t>(n);
  l->m = static_cast<int32_t>(m);
  l->entries = 4 * l->g;
  size_t at = start + 16;
  // One offset more than there are states, so that the Gaussians of state s run from offset s to
  // offset s + 1 for the last state too.
  const size_t offsets_bytes = 4 * (static_cast<size_t>(n) + 1);
  if (!file.Has(at, offsets_bytes)) return false;
  l->state_offsets = file.data + at;
  at += offsets_bytes;
  const size_t competing_bytes = 2 * static_cast<size_t>(l->entries) * m;
  if (!file.Has(at, competing_bytes)) return false;
  l->competing = file.data + at;
  at += competing_bytes;
  int16_t a, b, third, w2;
  if (!file.I16(at, &a) || !file.I16(at + 2, &b) || !file.I16(at + 4, &third) || !file.I16(at + 6, &w2)) return false;
  l->a = a;
  l->b = b;
  l->third = third;
  // The file holds twice the row width. Fewer than three values per row is refused because the
  // confidence score reads the first three of a phone's row.
  l->w = w2 / 2;
  if (l->b == 0 || l->w < 3) return false;
  at += 8;
  if (!file.Has(at, 2 * static_cast<size_t>(l->w) * p)) return false;
  l->confidence = file.data + at;
  // Offsets run forward inside the table in whole Gaussians.
  uint32_t previous = At(l->state_offsets, 0);
  if (previous != 0) return false;
  for (int32_t s = 1; s <= l->n; ++s) {
    const uint32_t v = At(l->state_offsets, s);
    // Steps must be multiples of 4G, which makes the division in CP_GetNumGaussian exact. With G =
    // 2, offsets 0, 16, 24 describe a first state of two Gaussians and a second of one.
    if (v < previous || (v - previous) % static_cast<uint32_t>(l->entries) != 0) return false;
    previous = v;
  }
  return previous <= static_cast<uint32_t>(l->entries) * m;
}

// Shared by Rejection_Release and the failure path of Rejection_Init, so it may meet a partly
// built object whose pointers are still null from the zeroed allocation. The Rejection itself
// stays allocated for the caller to free.
void ReleaseParts(Rejection* r) {
  FeatureBuf_Release(r->memory, &r->features);
  MemRelease(r->memory, r->languages);
  FixModel_Release(r->model);
  r->languages = nullptr;
  r->model = nullptr;
}

// Ties the parsed language blocks to the model manager and the embedded acoustic model, and fills
// in the model and state ranges that CP_IsReject relies on. Languages must come in the same order
// with the same ids in the three sources.
bool CheckAgainstModels(Rejection* r) {
  const int32_t languages = r->num_languages;
  if (languages != ModelMgrGetAvailableLanguage(r->manager, nullptr, 0) ||
      languages != FixModel_GetTotNumLang(r->model) || languages > kMaxModelSets) {
    return false;
  }
  // The count has been held to kMaxModelSets above, before these fixed arrays are filled.
  uint32_t manager_ids[kMaxModelSets];
  ModelMgrGetAvailableLanguage(r->manager, manager_ids, kMaxModelSets);
  uint32_t ids[kMaxModelSets + 1], bases[kMaxModelSets + 1], firsts[kMaxModelSets + 1];
  if (FixModel_GetLangInfo(r->model, ids, bases, firsts) != languages) return false;
  int64_t phones = 0;
  for (int32_t i = 0; i < languages; ++i) {
    CpLanguage& l = r->languages[i];
    if (l.id != manager_ids[i] || l.id != ids[i]) return false;
    // The manager reports one phoneme more than the file has phones. This matches
    // Rejection_IsReject, where index 0 within a set has no model and index 1 maps to the first
    // one.
    if (l.p != ModelMgrGetNumPhoneme(r->manager, i) - 1 || l.p <= 0) return false;
    // In 64 bits: a first model near the top of the int range must be
    // refused, not wrap into a range that looks valid.
    const int64_t first = firsts[i];
    const int64_t last = first + l.p - 1;
    if (last >= FixModel_GetNumTotModel(r->model)) return false;
    l.first_model = static_cast<int32_t>(first);
    l.last_model = static_cast<int32_t>(last);
    // State ids of a language are taken as consecutive from here: later code addresses state s as
    // first_state + s.
    l.first_state = FixModel_GetStateID(r->model, l.first_model, 0, nullptr);
    phones += l.p;
    int32_t states = 0;
    for (int32_t model = l.first_model; model <= l.last_model; ++model) states += FixModel_GetNumState(r->model, model);
    if (states != l.n || l.first_state < 0) return false;
    int64_t gaussians = 0;
    for (int32_t s = 0; s < l.n; ++s) {
      const int32_t count = CP_GetNumGaussian(&l, s);
      // Counts must agree state by state, since the index of the best Gaussian reported by the
      // acoustic model is used directly to find its row in the competing table.
      if (count != FixModel_GetNumGaussian(r->model, l.first_state + s)) return false;
      gaussians += count;
    }
    if (gaussians != l.m) return false;
  }
  return phones == FixModel_GetNumTotModel(r->model);
}

}  // namespace

// Builds the object in file order: header, embedded acoustic model, language entries, language
// blocks. The cross-checks come last because they need these parts loaded. Returns null on
// failure, with whatever was built released.
Rejection* Rejection_Init(MemMgr* memory, ModelMgr* manager, const ModelBlock& file, int32_t dimension,
                          int32_t phone_base, int32_t state_base) {
  if (!SxhdCheck(file, "CRJVSR", SxhdTagCompare::kFirstEightBytes, 1)) return nullptr;
  uint32_t stored_dimension = 0;
  uint32_t embedded = 0;
  if (!file.U32(kSxhdDimensionField, &stored_dimension) || stored_dimension != static_cast<uint32_t>(dimension) ||
      !file.U32(kEmbeddedSizeField, &embedded) || embedded > (1u << 30)) {
    return nullptr;
  }
  // The stored size leaves out the embedded model's own 160-byte header. With a stored size of
  // 1000 the model spans 1160 bytes from 168, and the language count sits at 1328.
  const size_t model_bytes = kSxhdHeaderSize + static_cast<size_t>(embedded);
  if (!file.Has(kEmbeddedModel, model_bytes)) return nullptr;
  // Zeroed memory matters here: the failure path below releases the parts whether or not they were
  // reached.
  Rejection* r = static_cast<Rejection*>(MemAllocZeroed(memory, sizeof(Rejection)));
  if (r == nullptr) return nullptr;
  r->memory = memory;
  r->manager = manager;
  r->dimension = dimension;
  r->phone_base = phone_base;
  r->state_base = state_base;
  r->features.start_row = -1;
  // With a known file size the embedded loader sees just its own extent, so it cannot run on into
  // the language section. An unknown size is passed on as unknown.
  const ModelBlock model_view(file.data + kEmbeddedModel,
                              file.size == kUnknownBlockSize ? kUnknownBlockSize : model_bytes);
  r->model = FixModel_Init(memory, model_view, dimension, phone_base);
  const size_t count_at = kEmbeddedModel + model_bytes;
  uint32_t count = 0;
  bool ok = r->model != nullptr && file.U32(count_at, &count) && count > 0 && count <= kMaxModelSets &&
            file.Has(count_at + 4, 12 * static_cast<size_t>(count));
  if (ok) {
    r->num_languages = static_cast<int32_t>(count);
    r->languages = static_cast<CpLanguage*>(MemAllocZeroed(memory, sizeof(CpLanguage) * count));
    ok = r->languages != nullptr;
  }
  // Block offsets add up from the end of the entry table. If the table ends at 2000 and the
  // offsets are 0 and 500, the blocks start at 2000 and 2500.
  size_t block = count_at + 4 + 12 * static_cast<size_t>(count);
  for (int32_t i = 0; ok && i < r->num_languages; ++i) {
    CpLanguage& l = r->languages[i];
    const size_t entry = count_at + 4 + 12 * static_cast<size_t>(i);
    // These raw loads need no check of their own; the Has call above covered the whole entry
    // table.
    l.id = LoadU32(file.data + entry);
    l.second = LoadU32(file.data + entry + 4);
    l.block_offset = LoadU32(file.data + entry + 8);
    if (l.block_offset > (1u << 30)) {
      ok = false;
      break;
    }
    block += l.block_offset;
    ok = ParseLanguage(file, block, &l);
  }
  ok = ok && CheckAgainstModels(r);
  if (ok) {
    r->silence_id = FixModel_GetSilModelID();
    r->log_floor = FixModel_GetLogSmallProb();
    Rejection_SetRejectionLevel(r, 5);
    ok = FeatureBuf_Init(memory, &r->features, dimension) == 0;
  }
  if (!ok) {
    ReleaseParts(r);
    MemRelease(memory, r);
    return nullptr;
  }
  r->ready = 1;
  return r;
}

Rejection* Rejection_Init(MemMgr* memory, ModelMgr* manager, const void* file, int32_t dimension, int32_t phone_base,
                          int32_t state_base) {
  return Rejection_Init(memory, manager, ModelBlock(file, kUnknownBlockSize), dimension, phone_base, state_base);
}

int32_t Rejection_Release(Rejection* r) {
  if (r == nullptr) return kRejectionNoObject;
  // The manager pointer is read out first because the object holding it is freed through it.
  MemMgr* memory = r->memory;
  ReleaseParts(r);
  MemRelease(memory, r);
  return 0;
}

// Out-of-range levels are clamped to 0..10, not refused. Rejection_Init starts at 5, which gives
// t1 = 50, t2 = 320 and t3 = 5.
int32_t Rejection_SetRejectionLevel(Rejection* r, int32_t level) {
  if (r == nullptr) return kRejectionNoObject;
  const int32_t l = level < 0 ? 0 : (level > 10 ? 10 : level);
  r->level = l;
  r->t1 = kThresholds[l].t1;
  r->t2 = kThresholds[l].t2;
  r->t3 = kThresholds[l].t3;
  return 0;
}

int32_t Rejection_GetSilenceModelID(const Rejection* r) { return r ? r->silence_id : kRejectionNoObject; }

// The first term equals the feature ring's allocation, kFeatureBufRows + 1 rows of one byte per
// value. The result depends on the dimension alone, not on a loaded model.
int32_t Rejection_GetMemoryUsage(int32_t dimension) { return 1001 * dimension + 52408; }

int32_t Rejection_SetFeature(Rejection* r, const int32_t* feature) {
  if (r == nullptr) return kRejectionNoObject;
  return FeatureBuf_SetFeature(&r->features, feature);
}

int32_t Rejection_ResetFeature(Rejection* r) {
  if (r == nullptr) return kRejectionNoObject;
  return FeatureBuf_Reset(&r->features);
}

// Has to succeed before Rejection_IsReject: with no window set, the first frame cannot be loaded
// and the command is rejected with score 255. Rejection_ResetFeature drops the window again.
int32_t Rejection_SetStartFeatureOffset(Rejection* r, int32_t start, int32_t count) {
  if (r == nullptr) return kRejectionNoObject;
  return FeatureBuf_SetStartFeatureOffset(&r->features, start, count);
}

// Turns the recogniser's phone ids into model ids of the embedded acoustic model and leaves the
// decision to CP_IsReject. Returns 1 for reject and 0 for accept; 0 also comes back when the check
// cannot run, such as with a null object, an empty phone list or no memory.
int32_t Rejection_IsReject(Rejection* r, int32_t frames, int32_t phone_count, const int32_t* phones, int32_t mode,
                           int32_t* score) {
  if (score != nullptr) *score = 0;
  if (r == nullptr || !r->ready || r->level < 0 || phones == nullptr || phone_count <= 0) return 0;
  int32_t* models = static_cast<int32_t*>(MemAllocZeroed(r->memory, sizeof(int32_t) * phone_count));
  if (models == nullptr) return 0;
  for (int32_t i = 0; i < phone_count; ++i) {
    if (phones[i] == r->silence_id) {
      models[i] = r->silence_id;
      continue;
    }
    // A phone id is set * phone_base + index, with index counted from 1. With a base of 100, phone
    // 205 is set 2, index 5, and becomes that language's first model + 4.
    const int32_t set = r->phone_base > 0 ? phones[i] / r->phone_base : -1;
    const int32_t index = r->phone_base > 0 ? phones[i] % r->phone_base : 0;
    // A phone of no language of the model becomes a model outside every language.
    models[i] = set >= 0 && set < r->num_languages && index >= 1 ? r->languages[set].first_model + index - 1 : -3;
  }
  const int32_t verdict = CP_IsReject(r, frames, phone_count, models, mode, score);
  MemRelease(r->memory, models);
  return verdict;
}

namespace {

// One step of the command's left-to-right state sequence. A phone contributes one entry per state,
// a silence a single entry.
struct AlignEntry {
  int32_t model;
  int32_t state;     // absolute state id
  int32_t position;  // phone position
  int32_t language;
  bool silence;
};

// Scores summed over the frames aligned to one phone, later divided down to averages. The
// position, not the model, identifies the phone, so a phone occurring twice in a command gets two
// segments.
struct Segment {
  int32_t position;
  int32_t model;
  int32_t language;
  int64_t aligned, best, confusable;
  int32_t frames;
};

// Makes frame t of the window the one that later score calls refer to. The score cache is
// restarted after the feature is scaled; without that, scores of the previous frame could be
// returned.
bool LoadFrame(Rejection* r, int32_t t) {
  int32_t feature[kFixModelDim * 4];
  // FeatureBuf_GetFeature writes `dimension` values, so the dimension must fit the fixed array.
  if (r->dimension > static_cast<int32_t>(sizeof(feature) / sizeof(feature[0]))) return false;
  if (FeatureBuf_GetFeature(&r->features, t, feature) != 0) return false;
  FixModel_ScaleFeature(r->model, feature);
  FixModel_InitScoreCache(r->model);
  return true;
}

int32_t StateScore(Rejection* r, const AlignEntry& e) {
  return FixModel_GetStateScoreWithIdx(r->model, e.state, nullptr, 0);
}

}  // namespace

// Aligns the command's states to the window, traces the best path back into per-phone averages,
// then compares these with the level's thresholds. `verdict` is -1 while undecided, and each phase
// runs only in that state; 1 rejects and 0 accepts. Failures after the first allocation reject
// with score 255.
int32_t CP_IsReject(Rejection* r, int32_t frames, int32_t phone_count, const int32_t* models, int32_t mode,
                    int32_t* score) {
  (void)mode;
  if (score != nullptr) *score = 0;
  if (r == nullptr || frames <= 0 || phone_count <= 0 || models == nullptr || r->model == nullptr) return 0;
  const int32_t floor = r->log_floor;
  auto reject = [&](int32_t value) {
    if (score != nullptr) *score = value;
    return 1;
  };
  // Entries of the state sequence.
  int32_t k_count = 0;
  for (int32_t i = 0; i < phone_count; ++i) {
    k_count += models[i] == r->silence_id ? 1 : FixModel_GetNumState(r->model, models[i]);
  }
  // A traced frame opens at most one segment, so room for `frames` of them is enough.
  Segment* segments = static_cast<Segment*>(MemAllocZeroed(r->memory, sizeof(Segment) * (frames + 1u)));
  if (segments == nullptr) return 0;
  AlignEntry* entries = static_cast<AlignEntry*>(MemAllocZeroed(r->memory, sizeof(AlignEntry) * (k_count + 1u)));
  int64_t* scores = static_cast<int64_t*>(MemAllocZeroed(r->memory, sizeof(int64_t) * (k_count + 1u)));
  // One byte per entry and frame, in rows of k_count + 1. A byte tells how many entries back the
  // path was one frame earlier: 0, 1 or 2.
  uint8_t* pointers = static_cast<uint8_t*>(
      MemAllocZeroed(r->memory, static_cast<size_t>(k_count + 1) * static_cast<size_t>(frames + 1)));
  int32_t verdict = -1;
  int32_t value = kRejectionScoreFail;
  if (entries == nullptr || scores == nullptr || pointers == nullptr || k_count <= 0) verdict = 1;
  int32_t k = 0;
  for (int32_t i = 0; verdict < 0 && i < phone_count; ++i) {
    if (models[i] == r->silence_id) {
      entries[k++] = {r->silence_id, FixModel_GetStateID(r->model, r->silence_id, 0, nullptr), i, 0, true};
      continue;
    }
    int32_t language = -1;
    for (int32_t l = 0; l < r->num_languages; ++l) {
      if (models[i] >= r->languages[l].first_model && models[i] <= r->languages[l].last_model) language = l;
    }
    // A model outside the languages' ranges, such as the -3 from Rejection_IsReject, cannot be
    // aligned, so the command is rejected.
    if (language < 0) {
      verdict = 1;
      break;
    }
    const int32_t n = FixModel_GetNumState(r->model, models[i]);
    for (int32_t j = 0; j < n; ++j) {
      entries[k++] = {models[i], FixModel_GetStateID(r->model, models[i], j, nullptr), i, language, false};
    }
  }
  // Forced alignment.
  if (verdict < 0) {
    if (!LoadFrame(r, 0)) verdict = 1;
  }
  if (verdict < 0) {
    // The path must start in the first entry at frame 0, so a leading silence cannot be skipped.
    scores[0] = StateScore(r, entries[0]);
    for (int32_t e = 1; e < k_count; ++e) scores[e] = floor;
    for (int32_t t = 1; t < frames && verdict < 0; ++t) {
      if (!LoadFrame(r, t)) {
        verdict = 1;
        break;
      }
      uint8_t* row = pointers + static_cast<size_t>(t) * (k_count + 1);
      // Runs from the last entry down so that scores[e - 1] and scores[e - 2] still hold the
      // previous frame's values. Going upwards would let a path pass several entries in one frame.
      for (int32_t e = k_count - 1; e >= 0; --e) {
        int64_t best = scores[e];
        uint8_t pointer = 0;
        // The strict comparison makes staying in the same entry win a tie.
        if (e >= 1 && scores[e - 1] > best) {
          best = scores[e - 1];
          pointer = 1;
        }
        // A silence between two phones is optional: the path may jump over it from the entry
        // before. With entries A, silence, B, pointer 2 at B leads straight back to A.
        if (e > 1 && entries[e - 1].silence && scores[e - 2] > best) {
          best = scores[e - 2];
          pointer = 2;
        }
        row[e] = pointer;
        // An entry whose best predecessor is not above half the floor counts as unreached and is
        // set to the floor, so it does not pile up frame scores.
        scores[e] = best > floor / 2 ? best + StateScore(r, entries[e]) : floor;
      }
      int64_t top = scores[0];
      for (int32_t e = 1; e < k_count; ++e) top = scores[e] > top ? scores[e] : top;
      for (int32_t e = 0; e < k_count; ++e) {
        // With a best score of -1000, entries below -1300 go back to the floor and can be entered
        // again only from a neighbour that survived.
        if (scores[e] < top - kPruneWidth) scores[e] = floor;
      }
    }
    // The path has to end in the last entry. Nine entries without silence need at least nine
    // frames, since a frame advances by one entry.
    if (verdict < 0 && scores[k_count - 1] <= floor) verdict = 1;
  }
  // Back-trace and per-phone segments.
  int32_t segment_count = 0;
  if (verdict < 0) {
    int32_t e = k_count - 1;
    // Stops at frame 1: frame 0 has no predecessor, and its scores do not enter the segments.
    for (int32_t t = frames - 1; t >= 1 && verdict < 0; --t) {
      const AlignEntry& entry = entries[e];
      const uint8_t pointer = pointers[static_cast<size_t>(t) * (k_count + 1) + e];
      // Silence frames are walked through but not scored. A path whose traced frames are all
      // silence leaves no segment and is rejected below.
      if (!entry.silence) {
        // The alignment pass left the last frame loaded, so the frame has to be loaded again
        // before its states are scored.
        if (!LoadFrame(r, t)) {
          verdict = 1;
          break;
        }
        const CpLanguage& l = r->languages[entry.language];
        uint16_t best_gaussian = 65535;
        const int32_t aligned = FixModel_GetStateScoreWithIdx(r->model, entry.state, &best_gaussian, 0);
        int32_t best_any = floor;
        // The best state of the phone's whole language is the unconstrained reference. How far the
        // aligned state falls behind it shows how badly the command fits the frame.
        for (int32_t s = 0; s < l.n; ++s) {
          const int32_t v = FixModel_GetStateScoreWithIdx(r->model, l.first_state + s, nullptr, 0);
          best_any = v > best_any ? v : best_any;
        }
        int32_t confusable = floor;
        const int32_t relative = entry.state - l.first_state;
        // The competing list belongs to the Gaussian that scored best in the aligned state. An
        // offset of -1 leaves the confusable score at the floor.
        const int32_t offset = CP_GetGaussianOffset(&l, relative, best_gaussian);
        if (offset >= 0) {
          for (int32_t g = 0; g < l.g; ++g) {
            // Pairs of state and Gaussian lie next to each other: with offset 16 and G = 2 they
            // are values 16, 17 and 18, 19. The state number is relative to the language's first
            // state.
            const int32_t st = LoadU16(l.competing + 2 * (static_cast<size_t>(offset) + 2 * g));
            const int32_t ga = LoadU16(l.competing + 2 * (static_cast<size_t>(offset) + 2 * g + 1));
            if (st >= l.n) continue;
            const int32_t v = FixModel_GetStateScoreWithGaussianID(r->model, l.first_state + st, ga);
            confusable = v > confusable ? v : confusable;
          }
        }
        // The trace runs backwards in time, so segments are stored last phone first. The position
        // changes only in one direction, which keeps a phone's frames together.
        if (segment_count == 0 || segments[segment_count - 1].position != entry.position) {
          segments[segment_count++] = {entry.position, entry.model, entry.language, 0, 0, 0, 0};
        }
        Segment& seg = segments[segment_count - 1];
        seg.aligned += aligned;
        seg.best += best_any;
        seg.confusable += confusable;
        ++seg.frames;
      }
      e -= pointer;
      if (e < 0) e = 0;
    }
    if (verdict < 0 && segment_count == 0) verdict = 1;
  }
  if (verdict < 0) {
    int64_t sum_best = 0, sum_aligned = 0;
    for (int32_t i = 0; i < segment_count; ++i) {
      Segment& seg = segments[i];
      // `frames` is at least 1 here because a segment is counted in the same step that creates it.
      seg.aligned /= seg.frames;
      seg.best /= seg.frames;
      seg.confusable /= seg.frames;
      sum_best += seg.best;
      sum_aligned += seg.aligned;
    }
    // Phones weigh the same however many frames they took. The factor 10 keeps one decimal through
    // the integer division: over 3 phones, sums of -300 and -315 give -1000 + 1050 = 50, which
    // level 5 still accepts.
    const int32_t distance = Saturate32((10 * sum_best) / segment_count - (10 * sum_aligned) / segment_count);
    int32_t confused = 0;
    int64_t sigmoid = 0;
    for (int32_t i = 0; i < segment_count; ++i) {
      const Segment& seg = segments[i];
      const CpLanguage& l = r->languages[seg.language];
      const int32_t difference = Saturate32(seg.aligned - seg.confusable);
      int32_t v = 0;
      // An all-zero row yields -45, which adds 720 to the sum. That is above the t2 of every
      // level, and such a phone is also kept out of the confused count below.
      CP_GetConfusingConfidenceScore(&l, seg.model - l.first_model, difference, &v);
      const uint8_t* row = l.confidence + 2 * static_cast<size_t>(l.w) * (seg.model - l.first_model);
      const bool zero_row = LoadU16(row) == 0 && LoadU16(row + 2) == 0 && LoadU16(row + 4) == 0;
      // A negative difference means a confusable Gaussian outscored the aligned state on average.
      if (difference < 0 && !zero_row) ++confused;
      const int64_t index = -static_cast<int64_t>(v);
      if (index < 0) {
        sigmoid += k_lpnFixSigmod[0];
      } else if (index <= 99) {
        sigmoid += k_lpnFixSigmod[index];
      }
    }
    // At level 5 a distance of 51 rejects, and so do 6 confused phones. A single confused phone
    // rejects when the mean sigmoid is below 320, for example a sum of 1200 over 4 phones. The
    // score is then t1, as the distance itself had passed.
    if (distance > r->t1) {
      verdict = 1;
      value = distance;
    } else if (confused > r->t3 || (confused >= 1 && sigmoid / segment_count < r->t2)) {
      verdict = 1;
      value = r->t1;
    } else {
      verdict = 0;
      value = distance;
    }
  }
  // The phases fall through to this point instead of returning, so the buffers are released in one
  // place.
  MemRelease(r->memory, pointers);
  MemRelease(r->memory, scores);
  MemRelease(r->memory, entries);
  MemRelease(r->memory, segments);
  if (verdict == 1) return reject(value);
  if (score != nullptr) *score = value;
  return 0;
}

// Derives the count from the distance between two neighbouring offsets. A state out of range has 0
// Gaussians, which makes CP_GetGaussianOffset refuse it as well.
int32_t CP_GetNumGaussian(const CpLanguage* l, int32_t state) {
  if (l == nullptr || state < 0 || state >= l->n || l->entries <= 0) return 0;
  return static_cast<int32_t>((At(l->state_offsets, state + 1) - At(l->state_offsets, state)) /
                              static_cast<uint32_t>(l->entries));
}

// The result counts 16-bit values, not bytes. With G = 2 and a state offset of 16, Gaussian 1
// starts at 16 + 8 = 24. Returns -1 for a Gaussian the state does not have.
int32_t CP_GetGaussianOffset(const CpLanguage* l, int32_t state, int32_t gaussian) {
  if (l == nullptr || gaussian < 0 || gaussian >= CP_GetNumGaussian(l, state)) return -1;
  return static_cast<int32_t>(At(l->state_offsets, state)) + gaussian * l->entries;
}

int32_t CP_GetNumCompetingGaussian(const CpLanguage* l) { return l ? l->g : -1; }

namespace {
// Copies G pairs starting `first` 16-bit values into the Gaussian's row. With a null output array
// it just returns G, so a caller can size its arrays first; otherwise both must hold G values.
int32_t Pairs(const CpLanguage* l, int32_t state, int32_t gaussian, int32_t first, int32_t* states,
              int32_t* gaussians) {
  if (l == nullptr) return -1;
  if (states == nullptr || gaussians == nullptr) return l->g;
  const int32_t offset = CP_GetGaussianOffset(l, state, gaussian);
  if (offset < 0) return -1;
  for (int32_t g = 0; g < l->g; ++g) {
    const size_t at = 2 * (static_cast<size_t>(offset) + first + 2 * g);
    states[g] = LoadU16(l->competing + at);
    gaussians[g] = LoadU16(l->competing + at + 2);
  }
  return l->g;
}
}  // namespace

int32_t CP_GetConfusingStateGaussian(const CpLanguage* l, int32_t state, int32_t gaussian, int32_t* states,
                                     int32_t* gaussians) {
  return Pairs(l, state, gaussian, 0, states, gaussians);
}

int32_t CP_GetAntiStateGaussian(const CpLanguage* l, int32_t state, int32_t gaussian, int32_t* states,
                                int32_t* gaussians) {
  // The anti pairs follow the G confusable pairs, which take 2G values. The null test is needed
  // here because l->g is read before Pairs can refuse a null language.
  return Pairs(l, state, gaussian, l ? 2 * l->g : 0, states, gaussians);
}

// Computes (-weight * (A * difference - mean)^2 / B + 2 * A * constant) / 2 in integers. With A =
// 1, B = 100, mean 0, weight 50, constant -5 and difference -10 this is (-50 - 10) / 2 = -30,
// which CP_IsReject turns into table entry 30, or 3108.
int32_t CP_GetConfusingConfidenceScore(const CpLanguage* l, int32_t phone, int32_t difference, int32_t* value) {
  if (l == nullptr || value == nullptr || phone < 0 || phone >= l->p || l->b == 0) return -1;
  const uint8_t* row = l->confidence + 2 * static_cast<size_t>(l->w) * phone;
  const int64_t mu = LoadI16(row);
  // The weight is read as unsigned, unlike the mean and the constant, so the squared term takes
  // its sign from B alone.
  const int64_t lambda = LoadU16(row + 2);
  const int64_t c = LoadI16(row + 4);
  if (mu == 0 && lambda == 0 && c == 0) {
    *value = kRejectionZeroRow;
    return 0;
  }
  const int64_t x = static_cast<int64_t>(difference) * l->a;
  const int64_t dx = x - mu;
  // (x - mu)^2 fits 64 bits (|x - mu| < 2^47). Where its product with lambda
  // could pass 64 bits, the quotient is beyond 32 bits anyway (|B| < 2^15)
  // and the value saturates.
  const uint64_t magnitude = static_cast<uint64_t>(dx < 0 ? -dx : dx);
  const uint64_t square = magnitude * magnitude;
  int64_t term;
  if (square <= static_cast<uint64_t>(INT64_MAX) / 65536u) {
    term = (-lambda * static_cast<int64_t>(square)) / l->b;
  } else if (lambda == 0) {
    term = 0;
  } else {
    // A quarter of the 64-bit range is far beyond 32 bits yet leaves room to add the constant term
    // without overflow.
    term = l->b > 0 ? INT64_MIN / 4 : INT64_MAX / 4;
  }
  *value = Saturate32((term + 2 * static_cast<int64_t>(l->a) * c) / 2);
  // kRejectionNegative is a result, not a failure: the value has already been stored.
  return difference < 0 ? kRejectionNegative : 0;
}

int32_t FeatureBuf_Init(MemMgr* memory, FeatureBuf* buf, int32_t dimension) {
  if (buf == nullptr) return kRejectionNoObject;
  std::memset(buf, 0, sizeof(*buf));
  buf->capacity = kFeatureBufRows;
  buf->dimension = dimension;
  buf->start_row = -1;
  buf->rows = static_cast<int8_t*>(MemAllocZeroed(memory, static_cast<size_t>(dimension) * (kFeatureBufRows + 1)));
  return buf->rows == nullptr ? kRejectionNoRows : 0;
}

// Keeps the rows allocated and their old contents in place. The zero frame count makes
// FeatureBuf_SetStartFeatureOffset refuse a window until a new frame arrives.
int32_t FeatureBuf_Reset(FeatureBuf* buf) {
  if (buf == nullptr) return kRejectionNoObject;
  buf->write_row = buf->oldest_row = buf->frames = 0;
  buf->start_row = -1;
  return 0;
}

int32_t FeatureBuf_SetFeature(FeatureBuf* buf, const int32_t* feature) {
  if (buf == nullptr || buf->rows == nullptr || feature == nullptr) return kRejectionNoObject;
  int8_t* row = buf->rows + static_cast<size_t>(buf->write_row) * buf->dimension;
  // Keeps the low 8 bits, and FeatureBuf_GetFeature sign-extends them, so values survive only
  // within -128..127; 200 would come back as -56.
  for (int32_t i = 0; i < buf->dimension; ++i) row[i] = static_cast<int8_t>(static_cast<uint32_t>(feature[i]) & 0xFF);
  ++buf->frames;
  buf->write_row = (buf->write_row + 1) % buf->capacity;
  // When the write position catches up, the oldest row is given up. The ring therefore holds at
  // most 999 frames, and equal positions mean it is empty.
  if (buf->write_row == buf->oldest_row) buf->oldest_row = (buf->oldest_row + 1) % buf->capacity;
  return 0;
}

int32_t FeatureBuf_SetStartFeatureOffset(FeatureBuf* buf, int32_t start, int32_t count) {
  if (buf == nullptr) return kRejectionNoObject;
  if (buf->frames == 0) return kRejectionEmpty;
  // `start` may be a running frame number: 1990 becomes row 990. A negative start is taken as row
  // 0.
  const int32_t row = start < 0 ? 0 : start % buf->capacity;
  // Rows from the start up to the write position, across the wrap. With the write position at 5
  // and a start of 990 this is 15, so a window of 16 frames is refused.
  const int32_t stored = (buf->write_row - row + buf->capacity) % buf->capacity;
  if (count >= buf->capacity || stored < count) return kRejectionWindowRange;
  buf->start_row = row;
  return 0;
}

int32_t FeatureBuf_GetFeature(const FeatureBuf* buf, int32_t index, int32_t* out) {
  if (buf == nullptr) return kRejectionNoObject;
  if (buf->start_row < 0 || buf->rows == nullptr || index < 0) return -1;
  // The window may cross the end of the ring: from start row 990, index 15 reads row 5.
  const int8_t* row = buf->rows + static_cast<size_t>((buf->start_row + index) % buf->capacity) * buf->dimension;
  for (int32_t i = 0; i < buf->dimension; ++i) out[i] = row[i];
  return 0;
}

int32_t FeatureBuf_Release(MemMgr* memory, FeatureBuf* buf) {
  if (buf == nullptr) return kRejectionNoObject;
  MemRelease(memory, buf->rows);
  // With the pointer cleared, later calls to store or read a frame are refused instead of touching
  // freed memory.
  buf->rows = nullptr;
  return 0;
}

}  // namespace vocrel
