// Loading, scoring and dumping of "FAM" models.
//
// State-pool body (offsets from its first byte; D dimension, N languages,
// M states, K models, G Gaussian words, L regression bytes, B Gaussians):
//   u32 D; u32 N; (N + 1) x {u32 language id, u32 phoneme base, u32 first
//   model} (entry N a sentinel); u32 M; u32 K; u32 marker; u32 B; two kept
//   u32; D x i16 feature shifts; D x i16 distance shifts; i16 P; i16 Q;
//   u32 marker; M x u32 state record offsets (words, states -2, -1, 0, ...);
//   u32 G; G x u16 Gaussian area; zero padding to 4; u32 marker; (K + 3) x
//   u32 first state of models -2, -1, 0, ... K (K: one past the last);
//   u16 L; L bytes regression tree; B bytes regression class per Gaussian.
// State record (words): i16 n; n x i16 constants; n x (D means, D precisions).
#include "speech/vocrel/fix_model.h"

#include <cstring>
#include <vector>

#include "speech/bsr/bsr_string.h"
#include "speech/vocrel/fix_arith.h"

namespace vocrel {
namespace {

constexpr uint32_t kMaxLanguages = 0xFFFF;
// Bounds the state and model counts so that they fit int32_t and the table sizes computed from
// them cannot overflow.
constexpr uint32_t kMaxCount = 1u << 24;
const char kSectionName[] = "CSTT100";
const char kVersionText[] = "SXHD(OPS, FixModel ,4.0.0.0,20121206)";

// Shift counts come from the model data. A count outside 0..31 is undefined for a 32-bit shift, so
// the loader refuses it and the scoring loops need no test of their own.
bool ShiftOk(int32_t s) { return s >= 0 && s <= 31; }

// The record of pool state `state` (-2 .. M - 3), or null.
const uint8_t* Record(const FixStatePool* p, int32_t state) {
  // Pool states start at -2, so the offset table is indexed with state + 2 and the last state is M
  // - 3. The loader has already checked that the record behind each offset fits in the Gaussian
  // area.
  if (p == nullptr || !p->initialised || state < -2 || state > p->num_states - 3) return nullptr;
  const uint32_t offset = LoadU32(p->state_offset + 4 * static_cast<size_t>(state + 2));
  // Offsets count 16-bit words, hence the factor 2 on a byte pointer.
  return p->gaussian_area + 2 * static_cast<size_t>(offset);
}

int32_t RecordCount(const uint8_t* record) { return LoadI16(record); }

// v of one Gaussian (step 2 of the kernel), one load per value.
int32_t GaussianValuePlain(const FixStatePool* p, const uint8_t* record, int32_t n, int32_t g, const int32_t* x) {
  const int32_t dim = kFixModelDim;
  // Skips the count word, the n constants and g earlier Gaussians of 2D words. With D = 36, n = 2
  // and g = 1 the means start at word 1 + 2 + 72 = 75.
  const uint8_t* gaussian = record + 2 * (1 + static_cast<size_t>(n) + static_cast<size_t>(g) * 2 * dim);
  const uint8_t* precision = gaussian + 2 * dim;
  int32_t total = 0;
  for (int32_t i = 0; i < dim; ++i) {
    const int32_t d = SubWrap(x[i], LoadI16(gaussian + 2 * i));
    const int32_t t = MulWrap(MulWrap(d, d), LoadI16(precision + 2 * i));
    // The shift is applied to each term before adding; shifting the finished sum instead would
    // keep other low bits and change the scores.
    total = AddWrap(total, t >> LoadI16(p->distance_shift + 2 * i));
  }
  // The sum is taken as unsigned, so one above 2^31 - 1 stays a large distance and does not turn
  // negative. It is halved and then brought to the scale of the constant by P - Q. A total of 4096
  // with P - Q = 4 gives 128, and a constant of 20 makes it 148.
  const uint32_t scaled = (static_cast<uint32_t>(total) >> 1) >> (p->score_shift - p->output_shift);
  return AddWrap(static_cast<int32_t>(scaled), LoadI16(record + 2 * (1 + static_cast<size_t>(g))));
}

// The same with the Gaussian copied out in one piece and the shifts cached,
// which lets the compiler vectorise the 36 terms. Results are identical (the
// tests compare it with the plain form).
int32_t GaussianValue(const FixStatePool* p, const uint8_t* record, int32_t n, int32_t g, const int32_t* x) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const uint8_t* gaussian = record + 2 * (1 + static_cast<size_t>(n) + static_cast<size_t>(g) * 2 * kFixModelDim);
  int16_t values[2 * kFixModelDim];
  // Copying bytes makes no demand on the record's alignment. It relies on host and model both
  // being little-endian, hence the preprocessor test.
  std::memcpy(values, gaussian, sizeof(values));
  uint32_t total = 0;
  for (int32_t i = 0; i < kFixModelDim; ++i) {
    const uint32_t d = static_cast<uint32_t>(x[i]) - static_cast<uint32_t>(values[i]);
    const uint32_t t = d * d * static_cast<uint32_t>(values[kFixModelDim + i]);
    // The product wraps as unsigned but must be shifted as signed, as in the plain form, or a
    // negative term would give a different sum.
    total += static_cast<uint32_t>(static_cast<int32_t>(t) >> p->distance_shift_cache[i]);
  }
  const uint32_t scaled = (total >> 1) >> (p->score_shift - p->output_shift);
  return AddWrap(static_cast<int32_t>(scaled), LoadI16(record + 2 * (1 + static_cast<size_t>(g))));
#else
  return GaussianValuePlain(p, record, n, g, x);
#endif
}

// The kernel over the first `limit` Gaussians (all when limit is not in 1..n-1).
template <int32_t (*Value)(const FixStatePool*, const uint8_t*, int32_t, int32_t, const int32_t*)>
int32_t KernelWith(const FixStatePool* p, int32_t state, const int32_t* x, int32_t limit, uint16_t* best_index) {
  // The best Gaussian stands for the whole mixture: the smallest v wins and is negated, so a
  // larger score is a better match. No sum over the components is formed.
  const uint8_t* record = Record(p, state);
  // 65535 means that no Gaussian was chosen. It cannot clash with a real index, since the count is
  // a signed 16-bit value.
  if (best_index != nullptr) *best_index = 65535;
  if (record == nullptr || x == nullptr) return kFixLogSmallProb;
  const int32_t n = RecordCount(record);
  // A record without Gaussians scores as if at the largest distance, and the index stays 65535.
  if (n <= 0) return -(2147483647 >> p->output_shift);
  const int32_t count = (limit > 0 && limit < n) ? limit : n;
  int32_t best = 2147483647;
  for (int32_t g = 0; g < count; ++g) {
    const int32_t v = Value(p, record, n, g, x);
    // The strict comparison keeps the lowest index on a tie.
    if (v < best) {
      best = v;
      if (best_index != nullptr) *best_index = static_cast<uint16_t>(g);
    }
  }
  // If the values equal the starting maximum, no comparison succeeds; the result is still valid
  // and is credited to Gaussian 0.
  if (best_index != nullptr && *best_index == 65535) *best_index = 0;
  // Shifting before negating decides the rounding: 149 with Q = 2 gives -37, whereas -149 >> 2
  // would be -38.
  return NegWrap(best >> p->output_shift);
}

// Binds the fast Gaussian routine for normal scoring; FixStatePool_KernelReference runs the same
// loop with the plain one.
int32_t Kernel(const FixStatePool* p, int32_t state, const int32_t* x, int32_t limit, uint16_t* best_index) {
  return KernelWith<GaussianValue>(p, state, x, limit, best_index);
}

// Brings raw features to the scale of the stored means with one left shift per dimension. The
// kernel subtracts the means directly, so it must be given the output of this step.
void Scale(const FixStatePool* p, const int32_t* raw, int32_t* out) {
  for (int32_t i = 0; i < kFixModelDim; ++i) out[i] = ShlWrap(raw[i], LoadI16(p->feature_shift + 2 * i));
}

// The table starts with model -2, hence model + 2. Model K is a legal argument too, which lets the
// last model's state count be found by subtraction.
int32_t ModelFirstState(const FixStatePool* p, int32_t model) {
  return LoadI32(p->model_state + 4 * static_cast<size_t>(model + 2));
}

// Also serves a pool that is only partly built: the structure was zeroed, so parts not yet
// allocated are null. The pool itself goes last because the other pointers are read from it.
// Pointers into the model block are left alone, as the pool does not own that memory.
void FreePool(FixStatePool* p) {
  if (p == nullptr) return;
  MemMgr* m = p->memory;
  MemRelease(m, p->language_id);
  MemRelease(m, p->language_phoneme_base);
  MemRelease(m, p->language_first_model);
  MemRelease(m, p->reward);
  MemRelease(m, p->score_cache);
  MemRelease(m, p->scaled);
  MemRelease(m, p);
}

// Appends to the dump (or only counts without an output).
struct DumpWriter {
  // Null makes the writer count without storing. No capacity is kept, so the caller must provide
  // room for the full length.
  uint8_t* out;
  size_t length = 0;
  void Bytes(const void* data, size_t n) {
    if (out != nullptr && n > 0) std::memcpy(out + length, data, n);
    length += n;
  }
  // Low byte first whatever the host's byte order, to match the model format.
  void U16(uint32_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Bytes(b, 2);
  }
  void U32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    Bytes(b, 4);
  }
  void PadTo4() {
    while (length % 4 != 0) {
      const uint8_t zero = 0;
      Bytes(&zero, 1);
    }
  }
};

}  // namespace

// Checks the body from front to back. The language tables are copied, while shifts, state offsets,
// Gaussian records, model states and regression bytes remain pointers into the body, so the model
// block must outlive the pool. A failed check releases what was built so far and returns null.
FixStatePool* FixStatePool_Init(MemMgr* memory, const ModelBlock& body, int32_t dimension) {
  if (body.data == nullptr || dimension != kFixModelDim) return nullptr;
  FixStatePool* p = static_cast<FixStatePool*>(MemAllocZeroed(memory, sizeof(FixStatePool)));
  if (p == nullptr) return nullptr;
  p->memory = memory;
  p->dimension = dimension;
  auto fail = [p]() -> FixStatePool* {
    FreePool(p);
    return nullptr;
  };
  const size_t d = static_cast<size_t>(dimension);
  uint32_t value = 0;
  if (!body.U32(0, &value) || value != static_cast<uint32_t>(dimension)) return fail();
  p->scaled = static_cast<int32_t*>(MemAllocZeroed(memory, d * sizeof(int32_t)));
  uint32_t n = 0;
  if (p->scaled == nullptr || !body.U32(4, &n) || n > kMaxLanguages) return fail();
  p->num_languages = static_cast<int32_t>(n);
  // The sentinel adds one entry, so l + 1 can be read as the end of language l's model range, and
  // entry 0 exists even with no languages.
  const size_t entries = n + 1;
  if (!body.Has(8, 12 * entries)) return fail();
  p->language_id = static_cast<uint32_t*>(MemAllocZeroed(memory, entries * 4));
  p->language_phoneme_base = static_cast<uint32_t*>(MemAllocZeroed(memory, entries * 4));
  p->language_first_model = static_cast<uint32_t*>(MemAllocZeroed(memory, entries * 4));
  if (!p->language_id || !p->language_phoneme_base || !p->language_first_model) return fail();
  for (size_t l = 0; l < entries; ++l) {
    p->language_id[l] = LoadU32(body.data + 8 + 12 * l);
    p->language_phoneme_base[l] = LoadU32(body.data + 12 + 12 * l);
    p->language_first_model[l] = LoadU32(body.data + 16 + 12 * l);
  }
  size_t at = 8 + 12 * entries;
  uint32_t m = 0, k = 0;
  // States -2 and -1 must exist, hence at least two states; a pool with no regular models is
  // accepted.
  if (!body.U32(at, &m) || !body.U32(at + 4, &k) || m < 2 || m > kMaxCount || k > kMaxCount) return fail();
  p->num_states = static_cast<int32_t>(m);
  p->num_models = static_cast<int32_t>(k);
  // One slot per pool state, and below it one reward per model including -2 and -1. The zero fill
  // means "not computed" in the first table and "no reward" in the second.
  p->score_cache = static_cast<int32_t*>(MemAllocZeroed(memory, static_cast<size_t>(m) * 4));
  p->reward = static_cast<int32_t*>(MemAllocZeroed(memory, (static_cast<size_t>(k) + 2) * 4));
  if (!p->score_cache || !p->reward) return fail();
  if (!body.U32(at + 8, &p->marker) || !body.U32(at + 12, &p->num_gaussians) || !body.U32(at + 16, &p->kept[0]) ||
      !body.U32(at + 20, &p->kept[1])) {
    return fail();
  }
  at += 24;
  // Two shift tables of 2D bytes plus P and Q at 2 bytes each.
  if (!body.Has(at, 4 * d + 4)) return fail();
  p->feature_shift = body.data + at;
  p->distance_shift = body.data + at + 2 * d;
  for (size_t i = 0; i < d; ++i) {
    if (!ShiftOk(LoadI16(p->feature_shift + 2 * i)) || !ShiftOk(LoadI16(p->distance_shift + 2 * i))) return fail();
    // Decoded once for GaussianValue, whose inner loop then needs no load from the model block.
    p->distance_shift_cache[i] = LoadI16(p->distance_shift + 2 * i);
  }
  at += 4 * d;
  p->score_shift = LoadI16(body.data + at);
  p->output_shift = LoadI16(body.data + at + 2);
  // The difference is tested as well because the kernel shifts by P - Q; P must therefore not be
  // smaller than Q.
  if (!ShiftOk(p->score_shift) || !ShiftOk(p->output_shift) || !ShiftOk(p->score_shift - p->output_shift)) {
    return fail();
  }
  at += 4;
  // The marker is repeated between sections. If a count or table size read earlier does not match
  // the data, this position is unlikely to hold it and loading stops.
  if (!body.U32(at, &value) || value != p->marker) return fail();
  at += 4;
  if (!body.Has(at, 4 * static_cast<size_t>(m))) return fail();
  p->state_offset = body.data + at;
  at += 4 * static_cast<size_t>(m);
  uint32_t g = 0;
  if (!body.U32(at, &g) || g > (1u << 30)) return fail();
  p->gaussian_words = g;
  at += 4;
  if (!body.Has(at, 2 * static_cast<size_t>(g))) return fail();
  p->gaussian_area = body.data + at;
  at += 2 * static_cast<size_t>(g);
  // Every state record must lie inside the Gaussian area.
  for (uint32_t s = 0; s < m; ++s) {
    const uint32_t offset = LoadU32(p->state_offset + 4 * static_cast<size_t>(s));
    if (offset >= g) return fail();
    const int32_t count = LoadI16(p->gaussian_area + 2 * static_cast<size_t>(offset));
    // A count of zero or less occupies a single word. With D = 36, two Gaussians take 1 + 2 * 73 =
    // 147 words. The 64-bit sum cannot wrap and slip past the comparison below.
    const uint64_t words = 1 + (count > 0 ? static_cast<uint64_t>(count) * (1 + 2 * d) : 0);
    if (offset + words > g) return fail();
  }
  // Padding is measured from the start of the body, not from a memory address: 6 becomes 8, and 8
  // stays.
  at = (at + 3) & ~static_cast<size_t>(3);
  if (!body.U32(at, &value) || value != p->marker) return fail();
  at += 4;
  if (!body.Has(at, 4 * (static_cast<size_t>(k) + 3))) return fail();
  p->model_state = body.data + at;
  at += 4 * (static_cast<size_t>(k) + 3);
  // First states of the regular models ascend inside 0 .. M - 2.
  int32_t previous = 0;
  // Entry K is included because it closes the last model. Equal neighbours are allowed and mean a
  // model without states. The entries of models -2 and -1 are not covered, so the scoring
  // functions test the state they get from them.
  for (int32_t model = 0; model <= static_cast<int32_t>(k); ++model) {
    const int32_t first = ModelFirstState(p, model);
    if (first < previous || first > static_cast<int32_t>(m) - 2) return fail();
    previous = first;
  }
  uint16_t l = 0;
  if (!body.U16(at, &l)) return fail();
  p->reg_tree_bytes = l;
  at += 2;
  if (!body.Has(at, static_cast<size_t>(l) + p->num_gaussians)) return fail();
  p->reg_tree = body.data + at;
  p->reg_class = body.data + at + l;
  at += l + static_cast<size_t>(p->num_gaussians);
  // The length used by the body, without any padding that may follow it.
  p->body_bytes = at;
  // Set last, since the scoring and access functions take this flag as proof that the pointers and
  // ranges above were checked.
  p->initialised = 1;
  return p;
}

void FixStatePool_Release(FixStatePool* pool) { FreePool(pool); }

// Adds up what FixStatePool_Init allocates: 12 bytes per language entry, then 4 per state, per
// dimension and per model including the two negative ones. If the counts cannot be read, the
// result is the size of the structure alone. The sum is formed in 64 bits and capped at INT32_MAX.
int32_t FixStatePool_GetMemoryUsage(const ModelBlock& body) {
  uint32_t d = 0, n = 0, m = 0, k = 0;
  int64_t usage = sizeof(FixStatePool);
  if (body.U32(0, &d) && body.U32(4, &n) && n <= kMaxLanguages) {
    const size_t at = 8 + 12 * (static_cast<size_t>(n) + 1);
    if (body.U32(at, &m) && body.U32(at + 4, &k)) {
      usage += 12 * (static_cast<int64_t>(n) + 1) + 4 * (static_cast<int64_t>(m) + d + k + 2);
    }
  }
  return usage > INT32_MAX ? INT32_MAX : static_cast<int32_t>(usage);
}

// The index is added without a check against the model's number of states; the scoring functions
// test the resulting state against the pool's range.
int32_t FixStatePool_GetStateID(const FixStatePool* p, int32_t model, int32_t index) {
  if (p == nullptr || !p->initialised || model >= p->num_models || model < -2) return -1;
  return AddWrap(ModelFirstState(p, model), index);
}

int32_t FixStatePool_GetNumState(const FixStatePool* p, int32_t model) {
  if (p == nullptr || !p->initialised || model >= p->num_models) return 0;
  if (model < 0) return 1;
  // Neighbouring first states give the count: entries 0, 3, 7 mean 3 states for model 0 and 4 for
  // model 1.
  return ModelFirstState(p, model + 1) - ModelFirstState(p, model);
}

// Scores the frame last given to FixStatePool_ScaleFeature. For a new frame the order is scale,
// clear the cache, then score; without the clearing, a value cached for the previous frame would
// be returned.
int32_t FixStatePool_GetStateScore(FixStatePool* p, int32_t model, int32_t index) {
  if (p == nullptr || !p->initialised || model < -2 || model >= p->num_models) return kFixLogSmallProb;
  const int32_t state = FixStatePool_GetStateID(p, model, index);
  if (state < -2 || state > p->num_states - 3) return kFixLogSmallProb;
  int32_t& cached = p->score_cache[state + 2];
  // A negative value marks a filled slot. A score of zero or above is returned correctly but
  // computed again on the next call.
  if (cached < 0) return cached;
  // The reward is stored as part of the cached score, so after a change of rewards the cache has
  // to be cleared before scored states show it.
  cached = AddWrap(Kernel(p, state, p->scaled, 0, nullptr), p->reward[model + 2]);
  return cached;
}

// Scales into a local buffer, so the shared frame and the cache stay untouched and a different
// frame can be scored in between. The reward is added as in the cached form.
int32_t FixStatePool_GetStateScoreNoBuffer(FixStatePool* p, int32_t model, int32_t index, const int32_t* raw) {
  if (p == nullptr || !p->initialised || raw == nullptr || model < -2 || model >= p->num_models) {
    return kFixLogSmallProb;
  }
  const int32_t state = FixStatePool_GetStateID(p, model, index);
  if (state < -2 || state > p->num_states - 3) return kFixLogSmallProb;
  int32_t x[kFixModelDim];
  Scale(p, raw, x);
  return AddWrap(Kernel(p, state, x, 0, nullptr), p->reward[model + 2]);
}

// Gives the bare kernel score of a pool state, with neither reward nor cache. With a limit of 4 in
// a state of 16, Gaussians 0 to 3 compete; a limit of 0 admits all 16.
int32_t FixStatePool_GetStateScoreWithIdx(FixStatePool* p, int32_t state, uint16_t* best, int32_t limit) {
  uint16_t index = 65535;
  const int32_t score = Kernel(p, state, p == nullptr ? nullptr : p->scaled, limit, &index);
  if (best != nullptr) *best = index;
  return score;
}

// Takes features that are already scaled and ignores the pool's own frame, so both kernel forms
// can be compared on the same input.
int32_t FixStatePool_KernelReference(const FixStatePool* p, int32_t state, const int32_t* scaled, int32_t limit,
                                     uint16_t* best) {
  return KernelWith<GaussianValuePlain>(p, state, scaled, limit, best);
}

// Scores one chosen Gaussian on the current scaled frame, without reward. The result equals the
// bare state score when that Gaussian is the best one.
int32_t FixStatePool_GetStateScoreWithGaussianID(FixStatePool* p, int32_t state, int32_t gaussian) {
  const uint8_t* record = Record(p, state);
  if (record == nullptr) return kFixLogSmallProb;
  const int32_t n = RecordCount(record);
  if (gaussian < 0 || gaussian >= n) return kFixLogSmallProb;
  return NegWrap(GaussianValue(p, record, n, gaussian, p->scaled) >> p->output_shift);
}

// Replaces the shared frame but leaves the cache as it is; FixStatePool_InitScoreCache is a
// separate step.
void FixStatePool_ScaleFeature(FixStatePool* p, const int32_t* raw) {
  if (p == nullptr || !p->initialised || raw == nullptr) return;
  Scale(p, raw, p->scaled);
}

void FixStatePool_InitScoreCache(FixStatePool* p) {
  if (p == nullptr || !p->initialised) return;
  std::memset(p->score_cache, 0, sizeof(int32_t) * static_cast<size_t>(p->num_states));
}

int32_t FixStatePool_SetRewardScore(FixStatePool* p, int32_t count, const int32_t* rewards) {
  if (p == nullptr || !p->initialised) return kFixStatusNotReady;
  if (count != p->num_languages) return kFixStatusLanguageCount;
  // Null clears the whole table, including models -2 and -1, whose rewards the language loop below
  // does not touch.
  if (rewards == nullptr) {
    std::memset(p->reward, 0, sizeof(int32_t) * (static_cast<size_t>(p->num_models) + 2));
    return 0;
  }
  for (int32_t l = 0; l < p->num_languages; ++l) {
    // The sentinel supplies the end for the last language. Language ranges are not checked at
    // load, so the loop also stops at the number of models to stay inside the reward table.
    const uint32_t end = p->language_first_model[l + 1];
    for (uint32_t model = p->language_first_model[l]; model < end && model < static_cast<uint32_t>(p->num_models);
         ++model) {
      p->reward[model + 2] = rewards[l];
    }
  }
  return 0;
}

int32_t FixStatePool_GetTotNumState(const FixStatePool* p) {
  return p && p->initialised ? p->num_states : kFixStatusNotReady;
}
int32_t FixStatePool_GetTotNumModel(const FixStatePool* p) {
  return p && p->initialised ? p->num_models : kFixStatusNotReady;
}
int32_t FixStatePool_GetTotNumLang(const FixStatePool* p) {
  return p && p->initialised ? p->num_languages : kFixStatusNotReady;
}
int32_t FixStatePool_GetLangID(const FixStatePool* p, int32_t l) {
  if (p == nullptr || !p->initialised || l < 0 || l >= p->num_languages) return kFixStatusNotReady;
  return static_cast<int32_t>(p->language_id[l]);
}
int32_t FixStatePool_GetLangPhonemeID(const FixStatePool* p, int32_t l) {
  if (p == nullptr || !p->initialised || l < 0 || l >= p->num_languages) return kFixStatusNotReady;
  return static_cast<int32_t>(p->language_phoneme_base[l]);
}
int32_t FixStatePool_GetLangStartModelID(const FixStatePool* p, int32_t l) {
  // Here l may equal the number of languages: that returns the sentinel, so a caller can compute
  // the last language's range.
  if (p == nullptr || !p->initialised || l < 0 || l > p->num_languages) return kFixStatusNotReady;
  return static_cast<int32_t>(p->language_first_model[l]);
}

int32_t FixStatePool_GetNumGaussian(const FixStatePool* p, int32_t state) {
  const uint8_t* record = Record(p, state);
  return record == nullptr ? kFixStatusNotReady : RecordCount(record);
}

int32_t FixStatePool_GetGaussianID(const FixStatePool* p, int32_t state, int32_t gaussian) {
  const uint8_t* record = Record(p, state);
  if (record == nullptr || gaussian < 0 || gaussian >= RecordCount(record)) return kFixStatusNotReady;
  // Ids run through states -1, 0, 1 and on, while state -2 is numbered from num_gaussians. With 4
  // Gaussians in state -1 and 8 in state 0, Gaussian 2 of state 1 has id 4 + 8 + 2 = 14. The loop
  // visits the preceding records, so the cost grows with the state number.
  if (state == -2) return AddWrap(static_cast<int32_t>(p->num_gaussians), gaussian);
  int32_t id = gaussian;
  for (int32_t s = -1; s < state; ++s) {
    const int32_t n = RecordCount(Record(p, s));
    if (n > 0) id = AddWrap(id, n);
  }
  return id;
}

// Hands out pointers into the model block, valid as long as that block is. They address D 16-bit
// values in the model's byte order with no promise of alignment, so read them with LoadI16.
int32_t FixStatePool_GetGaussian(const FixStatePool* p, int32_t state, int32_t gaussian, const uint8_t** means,
                                 const uint8_t** precisions) {
  const uint8_t* record = Record(p, state);
  if (record == nullptr) return kFixStatusNotReady;
  const int32_t n = RecordCount(record);
  if (gaussian < 0 || gaussian >= n) return kFixStatusBadGaussian;
  const uint8_t* g = record + 2 * (1 + static_cast<size_t>(n) + static_cast<size_t>(gaussian) * 2 * kFixModelDim);
  if (means != nullptr) *means = g;
  if (precisions != nullptr) *precisions = g + 2 * kFixModelDim;
  return 0;
}

const uint8_t* FixStatePool_GetMeanShift(const FixStatePool* p) {
  // These are the per-dimension feature shifts used by Scale, still as bytes of the model block.
  return p && p->initialised ? p->feature_shift : nullptr;
}

int32_t FixStatePool_GetRegTreeTable(const FixStatePool* p, const uint8_t** table, const uint8_t** classes) {
  if (p == nullptr || !p->initialised) return kFixStatusNotReady;
  if (table != nullptr) *table = p->reg_tree;
  if (classes != nullptr) *classes = p->reg_class;
  // The length returned is that of the tree; the class table has num_gaussians bytes.
  return static_cast<int32_t>(p->reg_tree_bytes);
}

// Writes the body in the order the loader reads it, with optional replacement shifts and means.
// Without an output it returns the size, so a caller can ask for the size, allocate, and call
// again with the same arguments.
int32_t FixStatePool_DumpModel(const FixStatePool* p, const int16_t* new_shifts, const int16_t* new_means,
                               uint8_t* out) {
  if (p == nullptr || !p->initialised) return 0;
  const int32_t d = p->dimension;
  DumpWriter w{out};
  w.U32(static_cast<uint32_t>(d));
  w.U32(static_cast<uint32_t>(p->num_languages));
  for (int32_t l = 0; l <= p->num_languages; ++l) {
    w.U32(p->language_id[l]);
    w.U32(p->language_phoneme_base[l]);
    w.U32(p->language_first_model[l]);
  }
  w.U32(static_cast<uint32_t>(p->num_states));
  w.U32(static_cast<uint32_t>(p->num_models));
  w.U32(p->marker);
  w.U32(p->num_gaussians);
  w.U32(p->kept[0]);
  w.U32(p->kept[1]);
  for (int32_t i = 0; i < d; ++i) {
    w.U16(static_cast<uint16_t>(new_shifts ? new_shifts[i] : LoadI16(p->feature_shift + 2 * i)));
  }
  for (int32_t i = 0; i < d; ++i) {
    int32_t shift = LoadI16(p->distance_shift + 2 * i);
    // One more bit of feature shift doubles the difference and quadruples its square, so the
    // distance shift grows by twice the change. Raising a feature shift from 2 to 3 adds 2 here
    // and keeps the distance on its old scale.
    if (new_shifts != nullptr) shift += 2 * (new_shifts[i] - LoadI16(p->feature_shift + 2 * i));
    w.U16(static_cast<uint16_t>(shift));
  }
  w.U16(static_cast<uint16_t>(p->score_shift));
  w.U16(static_cast<uint16_t>(p->output_shift));
  w.U32(p->marker);
  // With the old means, the area is copied unchanged and its offsets remain valid; new means cause
  // the records to be laid out afresh.
  if (new_means == nullptr) {
    w.Bytes(p->state_offset, 4 * static_cast<size_t>(p->num_states));
    w.U32(p->gaussian_words);
    w.Bytes(p->gaussian_area, 2 * static_cast<size_t>(p->gaussian_words));
  } else {
    // Records in the order -1, 0, 1, ... M - 3, then -2, means from the new
    // table in Gaussian-id order.
    std::vector<int32_t> order;
    for (int32_t s = -1; s <= p->num_states - 3; ++s) order.push_back(s);
    order.push_back(-2);
    // Indexed by state + 2 as in the file, although the records follow another order. States that
    // shared a record get a copy each, because their Gaussian ids differ and so may their new
    // means.
    std::vector<uint32_t> offsets(static_cast<size_t>(p->num_states));
    uint32_t words = 0;
    for (int32_t s : order) {
      offsets[static_cast<size_t>(s + 2)] = words;
      const int32_t n = RecordCount(Record(p, s));
      words += 1 + (n > 0 ? static_cast<uint32_t>(n) * (1 + 2 * d) : 0);
    }
    for (uint32_t o : offsets) w.U32(o);
    w.U32(words);
    int32_t next_id = 0;
    // This pass must use the same order and counts as the one above, or the offsets already
    // written would point to the wrong records.
    for (int32_t s : order) {
      const uint8_t* record = Record(p, s);
      const int32_t n = RecordCount(record);
      w.Bytes(record, 2);
      if (n <= 0) continue;
      w.Bytes(record + 2, 2 * static_cast<size_t>(n));
      // Matches the numbering of FixStatePool_GetGaussianID, so the new table needs rows for state
      // -2 from num_gaussians on.
      int32_t id = s == -2 ? static_cast<int32_t>(p->num_gaussians) : next_id;
      for (int32_t g = 0; g < n; ++g, ++id) {
        const uint8_t* gaussian = record + 2 * (1 + static_cast<size_t>(n) + static_cast<size_t>(g) * 2 * d);
        // Means are written as given, so they must already be on the scale of the shifts written
        // above. The precisions are carried over from the old record.
        for (int32_t i = 0; i < d; ++i) w.U16(static_cast<uint16_t>(new_means[static_cast<size_t>(id) * d + i]));
        w.Bytes(gaussian + 2 * d, 2 * static_cast<size_t>(d));
      }
      if (s != -2) next_id += n;
    }
  }
  w.PadTo4();
  w.U32(p->marker);
  w.Bytes(p->model_state, 4 * (static_cast<size_t>(p->num_models) + 3));
  w.U16(p->reg_tree_bytes);
  w.Bytes(p->reg_tree, p->reg_tree_bytes);
  w.Bytes(p->reg_class, p->num_gaussians);
  w.PadTo4();
  return static_cast<int32_t>(w.length);
}

// Checks the header, then the section name, then the pool body, and gives back what it allocated
// if a step fails. Header and section name are copied for later dumps, but the pool keeps pointing
// into the block.
FixModel* FixModel_Init(MemMgr* memory, const ModelBlock& block, int32_t dimension, int32_t phone_stride) {
  if (!SxhdCheck(block, "FAM", SxhdTagCompare::kFirstEightBytes, 4)) return nullptr;
  if (!block.Has(0, kSxhdHeaderSize)) return nullptr;
  FixModel* model = static_cast<FixModel*>(MemAllocZeroed(memory, sizeof(FixModel)));
  if (model == nullptr) return nullptr;
  model->memory = memory;
  model->dimension = dimension;
  model->phone_stride = phone_stride;
  std::memcpy(model->header, block.data, kSxhdHeaderSize);
  uint32_t payload = 0;
  block.U32(kSxhdPayloadOffsetField, &payload);
  if (!block.Has(payload, 8)) {
    MemRelease(memory, model);
    return nullptr;
  }
  std::memcpy(model->section, block.data + payload, 8);
  // The name and its terminating zero fill exactly the eight bytes copied above.
  if (bsr_strcmp(model->section, kSectionName) != 0) {
    MemRelease(memory, model);
    return nullptr;
  }
  model->pool = FixStatePool_Init(memory, block.From(static_cast<size_t>(payload) + 8), dimension);
  if (model->pool == nullptr) {
    MemRelease(memory, model);
    return nullptr;
  }
  model->num_models = model->pool->num_models;
  // Finds the longest regular model; the negative ones have a single state and are left out.
  for (int32_t m = 0; m < model->num_models; ++m) {
    const int32_t n = FixStatePool_GetNumState(model->pool, m);
    if (n > model->max_num_state) model->max_num_state = n;
  }
  model->initialised = 1;
  return model;
}

FixModel* FixModel_Init(MemMgr* memory, const void* block, int32_t dimension, int32_t phone_stride) {
  return FixModel_Init(memory, ModelBlock(block, kUnknownBlockSize), dimension, phone_stride);
}

void FixModel_Release(FixModel* model) {
  if (model == nullptr) return;
  FixStatePool_Release(model->pool);
  MemRelease(model->memory, model);
}

// Covers the model structure and, if header and section name match, the pool. It does not count
// the block itself, which the pool uses in place.
int32_t FixModel_GetMemoryUsage(const ModelBlock& block) {
  if (block.data == nullptr) return 0;
  int32_t usage = sizeof(FixModel);
  uint32_t payload = 0;
  if (SxhdCheck(block, "FAM", SxhdTagCompare::kFirstEightBytes, 4) && block.U32(kSxhdPayloadOffsetField, &payload) &&
      block.Has(payload, 8) && bsr_strncmp(reinterpret_cast<const char*>(block.data + payload), kSectionName, 8) == 0) {
    usage += FixStatePool_GetMemoryUsage(block.From(static_cast<size_t>(payload) + 8));
  }
  return usage;
}

int32_t FixModel_GetVersion(char* text) {
  if (text != nullptr) bsr_strcpy(text, kVersionText);
  // The length includes the terminating zero, so a call with null tells how large the buffer must
  // be.
  return bsr_strlen(kVersionText) + 1;
}

int32_t FixModel_GetDim(const FixModel* m) { return m && m->initialised ? m->dimension : kFixStatusNotReady; }
int32_t FixModel_GetMaxNumState(const FixModel* m) {
  return m && m->initialised ? m->max_num_state : kFixStatusNotReady;
}
int32_t FixModel_GetNumTotModel(const FixModel* m) { return m && m->initialised ? m->num_models : 0; }
int32_t FixModel_GetNumOfTotalState(const FixModel* m) {
  return m && m->initialised ? FixStatePool_GetTotNumState(m->pool) : kFixStatusNotReady;
}
int32_t FixModel_GetTotNumLang(const FixModel* m) {
  return m && m->initialised ? FixStatePool_GetTotNumLang(m->pool) : kFixStatusNotReady;
}

int32_t FixModel_GetNumState(const FixModel* m, int32_t id) {
  // Comes before the test of the model, so a negative id gives 1 even for a null model.
  if (id < 0) return 1;
  if (m == nullptr || !m->initialised || id >= m->num_models) return 0;
  return FixStatePool_GetNumState(m->pool, id);
}

int32_t FixModel_GetStateID(const FixModel* m, int32_t id, int32_t index, int32_t* num_gaussians) {
  if (m == nullptr || !m->initialised) return -1;
  const int32_t state = FixStatePool_GetStateID(m->pool, id, index);
  if (num_gaussians != nullptr) *num_gaussians = FixStatePool_GetNumGaussian(m->pool, state);
  return state;
}

// Expands a sequence of model ids into pool states. With null states it only counts, which tells a
// caller how much room the second call needs. An id beyond the last model adds nothing.
int32_t FixModel_GetStateList(const FixModel* m, const int16_t* ids, int32_t count, uint32_t* states) {
  if (m == nullptr || !m->initialised || ids == nullptr) return 0;
  int32_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (ids[i] < 0) {
      // A negative id takes one slot holding 0xFFFFFFFF, not the pool state behind it, so -1 and
      // -2 look the same in the list.
      if (states != nullptr) states[total] = 0xFFFFFFFFu;
      ++total;
      continue;
    }
    const int32_t n = FixModel_GetNumState(m, ids[i]);
    for (int32_t j = 0; j < n; ++j) {
      if (states != nullptr) states[total] = static_cast<uint32_t>(FixStatePool_GetStateID(m->pool, ids[i], j));
      ++total;
    }
  }
  return total;
}

int32_t FixModel_GetStateScore(FixModel* m, int32_t id, int32_t index) {
  if (m == nullptr || !m->initialised) return kFixLogSmallProb;
  // The negative models have one state, so the caller's index is replaced by 0.
  if (id < 0) return FixStatePool_GetStateScore(m->pool, id, 0);
  if (id < m->num_models) return FixStatePool_GetStateScore(m->pool, id, index);
  return kFixLogSmallProb;
}

int32_t FixModel_GetStateScoreNoBuffer(FixModel* m, int32_t id, int32_t index, const int32_t* raw) {
  if (m == nullptr || !m->initialised) return kFixLogSmallProb;
  if (id < 0) return FixStatePool_GetStateScoreNoBuffer(m->pool, id, 0, raw);
  if (id < m->num_models) return FixStatePool_GetStateScoreNoBuffer(m->pool, id, index, raw);
  return kFixLogSmallProb;
}

int32_t FixModel_GetStateScoreWithIdx(FixModel* m, int32_t state, uint16_t* best, int32_t limit) {
  if (m == nullptr || !m->initialised) {
    if (best != nullptr) *best = 65535;
    return kFixLogSmallProb;
  }
  return FixStatePool_GetStateScoreWithIdx(m->pool, state, best, limit);
}

int32_t FixModel_GetStateScoreWithGaussianID(FixModel* m, int32_t state, int32_t gaussian) {
  if (m == nullptr || !m->initialised) return kFixLogSmallProb;
  return FixStatePool_GetStateScoreWithGaussianID(m->pool, state, gaussian);
}

// Returns the better score of models -2 and -1 on the current frame, through the score cache.
// Raising the second to kFixLogSmallProb first means the result cannot fall below that floor.
int32_t FixModel_GetSGScore(FixModel* m) {
  const int32_t garbage = FixModel_GetStateScore(m, -2, 0);
  int32_t silence = FixModel_GetStateScore(m, -1, 0);
  if (silence < kFixLogSmallProb) silence = kFixLogSmallProb;
  return garbage > silence ? garbage : silence;
}

void FixModel_ScaleFeature(FixModel* m, const int32_t* raw) {
  if (m != nullptr && m->initialised) FixStatePool_ScaleFeature(m->pool, raw);
}
void FixModel_InitScoreCache(FixModel* m) {
  if (m != nullptr && m->initialised) FixStatePool_InitScoreCache(m->pool);
}
int32_t FixModel_SetRewardScore(FixModel* m, int32_t count, const int32_t* rewards) {
  if (m == nullptr || !m->initialised) return kFixStatusNotReady;
  return FixStatePool_SetRewardScore(m->pool, count, rewards);
}
int32_t FixModel_GetGaussian(const FixModel* m, int32_t state, int32_t gaussian, const uint8_t** means,
                             const uint8_t** precisions) {
  if (m == nullptr || !m->initialised) return kFixStatusNotReady;
  return FixStatePool_GetGaussian(m->pool, state, gaussian, means, precisions);
}
int32_t FixModel_GetGaussianID(const FixModel* m, int32_t state, int32_t gaussian) {
  if (m == nullptr || !m->initialised) return kFixStatusNotReady;
  return FixStatePool_GetGaussianID(m->pool, state, gaussian);
}
int32_t FixModel_GetNumGaussian(const FixModel* m, int32_t state) {
  if (m == nullptr || !m->initialised) return kFixStatusNotReady;
  return FixStatePool_GetNumGaussian(m->pool, state);
}
const uint8_t* FixModel_GetMeanShift(const FixModel* m) {
  return m && m->initialised ? FixStatePool_GetMeanShift(m->pool) : nullptr;
}
int32_t FixModel_GetRegTreeTable(const FixModel* m, const uint8_t** table, const uint8_t** classes) {
  if (m == nullptr || !m->initialised) return kFixStatusNotReady;
  return FixStatePool_GetRegTreeTable(m->pool, table, classes);
}

int32_t FixModel_GetSupportLangID(const FixModel* m, uint32_t* ids) {
  if (m == nullptr || !m->initialised) return 0;
  const FixStatePool* p = m->pool;
  if (ids != nullptr) {
    for (int32_t l = 0; l < p->num_languages; ++l) ids[l] = p->language_id[l];
  }
  return p->num_languages;
}

// The three arrays are filled together or not at all; a single null turns the call into a query
// for the number of languages.
int32_t FixModel_GetLangInfo(const FixModel* m, uint32_t* ids, uint32_t* bases, uint32_t* firsts) {
  if (m == nullptr || !m->initialised) return 0;
  const FixStatePool* p = m->pool;
  if (ids != nullptr && bases != nullptr && firsts != nullptr) {
    for (int32_t l = 0; l < p->num_languages; ++l) {
      ids[l] = p->language_id[l];
      bases[l] = p->language_phoneme_base[l];
      firsts[l] = p->language_first_model[l];
    }
  }
  return p->num_languages;
}

int32_t FixModel_CnvModelID2CDPhoneID(const FixModel* m, int32_t id) {
  if (m == nullptr || !m->initialised || id >= m->num_models) return -3;
  if (id < 0) return id;
  const FixStatePool* p = m->pool;
  int32_t language = -1;
  // The last language starting at or below the id wins, which is the owner as long as first models
  // ascend.
  for (int32_t l = 0; l < p->num_languages; ++l) {
    if (p->language_first_model[l] <= static_cast<uint32_t>(id)) language = l;
  }
  if (language < 0) return -3;
  // A language's phones start at its phoneme base times the stride. With base 2, stride 100 and
  // first model 50, model 53 becomes 200 - 50 + 53 = 203.
  return AddWrap(SubWrap(MulWrap(static_cast<int32_t>(p->language_phoneme_base[language]), m->phone_stride),
                         static_cast<int32_t>(p->language_first_model[language])),
                 id);
}

// Reverses the mapping above: 203 with stride 100 gives base 2 and remainder 3, so model 50 + 3 =
// 53. This holds while a language has no more models than the stride; beyond that, the quotient
// would name another base.
int32_t FixModel_CnvCDPhoneID2ModelID(const FixModel* m, int32_t phone) {
  if (phone < 0) return phone;
  // A stride of 0 (the confidence model's) has no phone numbering.
  if (m == nullptr || !m->initialised || m->phone_stride <= 0) return 0;
  const FixStatePool* p = m->pool;
  const int32_t base = phone / m->phone_stride;
  for (int32_t l = 0; l < p->num_languages; ++l) {
    if (p->language_phoneme_base[l] == static_cast<uint32_t>(base)) {
      return AddWrap(phone - m->phone_stride * base, static_cast<int32_t>(p->language_first_model[l]));
    }
  }
  return 0;
}

int32_t FixModel_CnvModelID2LangID(const FixModel* m, int32_t id) {
  if (m == nullptr || !m->initialised) return -1;
  const FixStatePool* p = m->pool;
  // Models -2 and -1 belong to no language range and are reported under the first entry.
  if (id == -2 || id == -1) return static_cast<int32_t>(p->language_id[0]);
  if (id < 0 || id >= m->num_models) return -1;
  for (int32_t l = 0; l < p->num_languages; ++l) {
    if (static_cast<uint32_t>(id) >= p->language_first_model[l] &&
        static_cast<uint32_t>(id) < p->language_first_model[l + 1]) {
      return static_cast<int32_t>(p->language_id[l]);
    }
  }
  return -1;
}

// Produces a complete block: header, section name, then the pool body. Without an output it
// returns the total size, so the buffer can be sized by a first call with the same shifts and
// means.
int32_t FixModel_DumpModel(const FixModel* m, uint8_t* out, const int16_t* new_shifts, const int16_t* new_means) {
  if (m == nullptr || !m->initialised) return 0;
  if (out != nullptr) {
    // The dump puts the section right behind the header, whatever offset the
    // loaded block used, so its header says 160.
    std::memcpy(out, m->header, kSxhdHeaderSize);
    const uint32_t payload = kSxhdHeaderSize;
    for (int i = 0; i < 4; ++i) out[kSxhdPayloadOffsetField + i] = static_cast<uint8_t>(payload >> (8 * i));
    std::memcpy(out + kSxhdHeaderSize, m->section, 8);
  }
  return static_cast<int32_t>(kSxhdHeaderSize + 8) +
         FixStatePool_DumpModel(m->pool, new_shifts, new_means, out ? out + kSxhdHeaderSize + 8 : nullptr);
}

}  // namespace vocrel
