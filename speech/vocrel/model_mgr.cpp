// The acoustic model manager: reads the "DTM" container and numbers phones
// and units across its model sets.
//
// "DTM" container (version 2): the SXHD header with the feature dimension at
// 32; i32 set count at 36; six u32 recogniser language numbers at 40; six u32
// model-set block offsets at 64. Model-set block: "Vocrel" at 0; u32 model
// identifier at 24; u32 adaptation section offset at 28 (from the set block);
// the phone-model block at 32.
#include <cstdlib>
#include <cstring>

#include "speech/bsr/bsr_string.h"
#include "speech/vocrel/phone_model.h"

namespace vocrel {
namespace {

// Packs a set number and a set's own number into one id, so that callers handle units and phones
// of several phone models in one number space. Creation builds a model per set plus a separate
// garbage model and gives each a feature buffer. ModelMgrScaleFeature must fill these buffers for
// a frame before states are scored, because the scorers read them. Unit ids are split to find the
// model and its buffer; phone lists are cut into runs of one set and handed to that set's model.
// For example, unit 2000345 is state 345 of set 2.
constexpr int32_t kSetBase = 1000000;
// Phone 20005 is phone 5 of set 2. A set's own phone numbers must therefore stay below 10000.
constexpr int32_t kPhoneBase = 10000;

PhoneModel* SetModel(const ModelMgr* m, int32_t set) {
  // The dimension stays 0 until creation has checked each set, so a manager without it has no
  // models to give.
  if (m == nullptr || m->dimension == 0) return nullptr;
  // The garbage model lives outside the models array, so its set number is handled before the
  // range check.
  if (set == kGarbageSet) return m->garbage;
  if (set < 0 || set >= m->num_sets || m->models == nullptr) return nullptr;
  return m->models[set];
}

// Does no range check: callers first get a non-null model from SetModel for the same set.
const int32_t* SetBuffer(const ModelMgr* m, int32_t set) {
  if (set == kGarbageSet) return m->garbage_buffer;
  return m->buffers + static_cast<size_t>(set) * m->dimension;
}

// Unit id -> set and tied state.
void SplitUnit(int32_t unit, int32_t* set, int32_t* state) {
  *set = (unit / kSetBase) & 255;
  *state = (unit % kSetBase) & 65535;
}

// Runs `op` over each run of one set in the phone ids, writing set-based ids.
template <typename Op>
int32_t OverRuns(ModelMgr* m, const int32_t* phones, int32_t count, int32_t* out, int32_t base, Op op) {
  // An empty list and a missing manager both give 0, the same result as a list that fails.
  if (m == nullptr || m->dimension == 0 || phones == nullptr || count <= 0) return 0;
  // One scratch list serves each run, since a run is no longer than the whole list.
  int32_t* local = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(count)));
  if (local == nullptr) return kModelMgrNoMemory;
  int32_t total = 0;
  int32_t start = 0;
  while (start < count) {
    const int32_t set = phones[start] / kPhoneBase;
    int32_t end = start;
    // A run ends where the set changes, so phones of different sets are not neighbours: 3, 7,
    // 10004 is processed as {3, 7} for set 0 and {4} for set 1.
    while (end < count && phones[end] / kPhoneBase == set) {
      local[end - start] = phones[end] % kPhoneBase;
      ++end;
    }
    // The garbage set takes no phone lists, although SetModel would return its model.
    PhoneModel* model = set == kGarbageSet ? nullptr : SetModel(m, set);
    const int32_t got = model == nullptr ? 0 : op(model, local, end - start, out ? out + total : nullptr);
    // One run that yields nothing fails the whole list. Entries of earlier runs may already be in
    // `out`, so callers must go by the returned count.
    if (got <= 0) {
      std::free(local);
      return 0;
    }
    // With a null `out` the call counts and skips the range check; a list that was counted can
    // still give 0 when it is filled.
    if (out != nullptr) {
      for (int32_t i = 0; i < got; ++i) {
        // Each entry must fit below its set's base, or the numbering of
        // sets breaks (and the sum may overflow): the list fails.
        if (out[total + i] < 0 || out[total + i] >= base) {
          std::free(local);
          return 0;
        }
        out[total + i] += set * base;
      }
    }
    total += got;
    start = end;
  }
  std::free(local);
  return total;
}

}  // namespace

ModelMgr* ModelMgrCreate(const ModelBlock& block, int32_t dimension) {
  if (!SxhdCheck(block, "DTM", SxhdTagCompare::kWholeString, 2)) return nullptr;
  uint32_t stored_dimension = 0;
  int32_t count = 0;
  // The last test covers the six languages and six offsets together: 24 + 24 bytes from 40, which
  // lets the loop below load them unchecked.
  if (!block.U32(kSxhdDimensionField, &stored_dimension) || stored_dimension != static_cast<uint32_t>(dimension) ||
      !block.I32(36, &count) || count > kMaxModelSets || !block.Has(40, 48)) {
    return nullptr;
  }
  ModelMgr* m = static_cast<ModelMgr*>(std::calloc(1, sizeof(ModelMgr)));
  if (m == nullptr) return nullptr;
  // A negative count passes the upper test above. The mask and clamp bring it into range: -1
  // becomes 255, then kMaxModelSets.
  int32_t n = count & 255;
  if (n > kMaxModelSets) n = kMaxModelSets;
  if (n == 0) {
    std::free(m);
    return nullptr;
  }
  // Set before the arrays are filled, because ModelMgrDestroy walks this many entries; calloc
  // leaves those not yet built null.
  m->num_sets = n;
  m->models = static_cast<PhoneModel**>(std::calloc(static_cast<size_t>(n), sizeof(PhoneModel*)));
  m->languages = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(n), sizeof(uint32_t)));
  bool ok = m->models != nullptr && m->languages != nullptr;
  for (int32_t i = 0; ok && i < n; ++i) {
    const uint32_t offset = LoadU32(block.data + 64 + 4 * i);
    // Leaving the loop keeps this and later entries null, and the check after the loop then
    // rejects the container as a whole.
    if (!block.Has(offset, 32) || bsr_memcmp(block.data + offset, "Vocrel", 6) != 0) break;
    const uint32_t identifier = LoadU32(block.data + offset + 24);
    const uint32_t adapt = LoadU32(block.data + offset + 28);
    m->languages[i] = LoadU32(block.data + 40 + 4 * i);
    // The phone block starts 32 bytes into the set block, while `adapt` still counts from the set
    // block; the phone model's parser takes off the 32.
    const ModelBlock phone_block = block.From(static_cast<size_t>(offset) + 32);
    m->models[i] = PhoneModelCreate_Pro(phone_block, m->languages[i], identifier, adapt);
    // The garbage model is a second object parsed from the same block as a set, so it has its own
    // state and is destroyed separately.
    if (m->garbage == nullptr) m->garbage = PhoneModelCreate_Pro(phone_block, m->languages[i], identifier, adapt);
  }
  ok = ok && m->garbage != nullptr;
  for (int32_t i = 0; ok && i < n; ++i) ok = m->models[i] != nullptr;
  if (ok) {
    m->dimension = PhoneModelGetDim(m->models[0]);
    // The sets share one stride in `buffers`, so their dimensions must be equal.
    for (int32_t i = 1; ok && i < n; ++i) ok = PhoneModelGetDim(m->models[i]) == m->dimension;
  }
  if (ok) {
    // One slice per set: with dimension 36, set 2 starts at element 72.
    m->buffers = static_cast<int32_t*>(std::calloc(static_cast<size_t>(n) * m->dimension, sizeof(int32_t)));
    m->garbage_buffer = static_cast<int32_t*>(std::calloc(static_cast<size_t>(m->dimension), sizeof(int32_t)));
    ok = m->buffers != nullptr && m->garbage_buffer != nullptr;
  }
  if (!ok) {
    ModelMgrDestroy(m);
    return nullptr;
  }
  return m;
}

// No length is given, so the caller must pass a complete container. The models keep pointers into
// it and ModelMgrDestroy does not free it.
ModelMgr* ModelMgrCreate(const void* block, int32_t dimension) {
  return ModelMgrCreate(ModelBlock(block, kUnknownBlockSize), dimension);
}

// Also cleans up after a failed creation, so each member may still be null.
void ModelMgrDestroy(ModelMgr* m) {
  if (m == nullptr) return;
  if (m->models != nullptr) {
    for (int32_t i = 0; i < m->num_sets; ++i) PhoneModelDestroy(m->models[i]);
  }
  PhoneModelDestroy(m->garbage);
  std::free(m->models);
  std::free(m->languages);
  std::free(m->buffers);
  std::free(m->garbage_buffer);
  std::free(m);
}

int32_t ModelMgrGetNumModelSet(const ModelMgr* m) { return m && m->dimension ? m->num_sets : 0; }
int32_t ModelMgrGetDim(const ModelMgr* m) { return m ? m->dimension : 0; }

int32_t ModelMgrGetAvailableLanguage(const ModelMgr* m, uint32_t* languages, int32_t capacity) {
  const int32_t n = ModelMgrGetNumModelSet(m);
  if (languages != nullptr) {
    // Fills the array to its capacity: two sets and capacity 4 give two languages, then 0, 0. The
    // return value is the set count even if it exceeds the capacity.
    for (int32_t i = 0; i < capacity; ++i) languages[i] = i < n ? m->languages[i] : 0;
  }
  return n;
}

PhoneModel* ModelMgrGetPhoneModel(const ModelMgr* m, int32_t set) {
  // Callers cannot get the garbage model here, though scoring by unit id reaches it.
  if (set == kGarbageSet) return nullptr;
  return SetModel(m, set);
}

int32_t ModelMgrGetSetIDBase(const ModelMgr* m, int32_t set) {
  if (set == kGarbageSet) return kGarbageSet * kSetBase;
  if (m != nullptr && set >= 1 && set < m->num_sets) return set * kSetBase;
  // Set 0 has base 0 as well, so 0 does not tell a bad set from the first one.
  return 0;
}

int32_t ModelMgrGetNumPhoneme(const ModelMgr* m, int32_t set) {
  if (m == nullptr || m->models == nullptr || m->garbage == nullptr) return -1;
  if (set < 0 || set >= m->num_sets) return kModelMgrBadSet;
  return PhoneModelGetNumPhoneme(m->models[set]);
}

int32_t ModelMgrGetAdaptModelSize(const ModelMgr* m, int32_t set) {
  if (m == nullptr || m->models == nullptr || m->garbage == nullptr) return -1;
  if (set < 0 || set >= m->num_sets) return kModelMgrBadSet;
  return static_cast<int32_t>(PhoneModelGetAdaptModelSize(m->models[set]));
}

int32_t ModelMgrGetModelIdentifier(const ModelMgr* m, int32_t set, uint32_t* identifier) {
  // Cleared first, so a failing call leaves 0 in the output.
  if (identifier != nullptr) *identifier = 0;
  if (m == nullptr || m->models == nullptr || m->garbage == nullptr) return -1;
  const PhoneModel* model = SetModel(m, set);
  if (model == nullptr) return kModelMgrBadSet;
  if (identifier != nullptr) *identifier = PhoneModelGetModelIdentifier(model);
  return 0;
}

int32_t ModelMgrGetNumState(const ModelMgr* m, int32_t set) { return PhoneModelGetTotNumState(SetModel(m, set)); }

void ModelMgrScaleFeature(ModelMgr* m, const int32_t* raw) {
  if (m == nullptr || m->dimension == 0 || raw == nullptr) return;
  // Each model has its own shifts and offsets, so the same raw frame is scaled once per set.
  for (int32_t i = 0; i < m->num_sets; ++i) PhoneModelScaleMean(m->models[i], raw, m->buffers + i * m->dimension);
  PhoneModelScaleMean(m->garbage, raw, m->garbage_buffer);
}

int32_t ModelMgrGetStateScore(const ModelMgr* m, int32_t unit) {
  int32_t set, state;
  SplitUnit(unit, &set, &state);
  const PhoneModel* model = SetModel(m, set);
  if (model == nullptr) return kPhoneScoreFloor;
  // The limit 0 lets all Gaussians of the state compete.
  return PhoneModelGetStateScore(model, state, SetBuffer(m, set), 0);
}

int32_t ModelMgrGetSilenceScore(const ModelMgr* m, int32_t set) {
  const PhoneModel* model = SetModel(m, set);
  if (model == nullptr) return kPhoneScoreFloor;
  return PhoneModelGetSilenceScore(model, SetBuffer(m, set));
}

int32_t ModelMgrGetFillerStateID(ModelMgr* m, int32_t set) {
  if (m == nullptr || m->dimension == 0) return 0;
  int32_t chosen = set;
  // A set out of range means "choose one": the first set with a non-zero filler phone is taken.
  if (set != kGarbageSet && (set < 0 || set >= m->num_sets)) {
    chosen = -1;
    for (int32_t i = 0; i < m->num_sets; ++i) {
      if (PhoneModelGetGarbagePhonemeID(m->models[i]) != 0) {
        chosen = i;
        break;
      }
    }
    if (chosen < 0) return 0;
  }
  PhoneModel* model = SetModel(m, chosen);
  const int32_t filler = PhoneModelGetGarbagePhonemeID(model);
  // The filler phone alone, in silence context, by the general rule.
  const int32_t count = PhoneModelGetStateListEx(model, &filler, 1, nullptr, 0, nullptr);
  if (count <= 0) return 0;
  int32_t* states = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(count)));
  if (states == nullptr) return 0;
  const int32_t got = PhoneModelGetStateListEx(model, &filler, 1, states, 0, nullptr);
  const int32_t first = got > 0 ? states[0] : -1;
  std::free(states);
  // A unit holds its state below kSetBase; a larger state from a hostile
  // model would name another set's state (or overflow), so there is none.
  if (first < 0 || first >= kSetBase) return 0;
  // State 120 of set 1 becomes 1000120.
  return chosen * kSetBase + first;
}

int32_t ModelMgrGetStateList(ModelMgr* m, const int32_t* phones, int32_t count, int32_t* units) {
  // The model sees one run at a time, so the phones at a run's ends get phone 0 as outer
  // neighbour.
  return OverRuns(m, phones, count, units, kSetBase, PhoneModelGetStateList);
}

int32_t ModelMgrGetNewPhomemeList(ModelMgr* m, const int32_t* phones, int32_t count, int32_t* out) {
  // Mapping can drop or add phones, so size `out` from a call with null, not from `count`.
  return OverRuns(m, phones, count, out, kPhoneBase, PhoneModelGetNewPhomemeList);
}

int32_t ModelMgrGetGaussian(const ModelMgr* m, int32_t unit, int32_t gaussian, int8_t* means, uint16_t* variances) {
  int32_t set, state;
  SplitUnit(unit, &set, &state);
  const PhoneModel* model = SetModel(m, set);
  if (model == nullptr) return -1;
  return PhoneModelGetGaussian(model, state, gaussian, means, variances);
}

int32_t ModelMgrGetGaussianMean(const ModelMgr* m, int32_t unit, int32_t gaussian, int8_t* means) {
  return ModelMgrGetGaussian(m, unit, gaussian, means, nullptr);
}

int32_t ModelMgrGetUnitPhoneCount(const ModelMgr* m, const int32_t* units, int32_t count, int32_t* phones) {
  if (m == nullptr || m->dimension == 0 || units == nullptr || count <= 0) return -1;
  int32_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t set, state;
    SplitUnit(units[i], &set, &state);
    const PhoneModel* model = SetModel(m, set);
    // A unit of an unknown set is passed over and does not fail the list.
    if (model == nullptr) continue;
    int32_t* out = phones != nullptr ? phones + total : nullptr;
    const int32_t got = PhoneModelGetUnitPhoneCount(model, &state, 1, out);
    if (got < 0) return -1;
    for (int32_t k = 0; out != nullptr && k < got; ++k) out[k] += set * kPhoneBase;
    total += got;
  }
  return total;
}

}  // namespace vocrel
