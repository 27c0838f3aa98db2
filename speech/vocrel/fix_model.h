// The fixed-point Gaussian acoustic model of "FAM" containers: FixStatePool
// (states, Gaussians, language table, rewards and the per-frame score cache)
// and its FixModel wrapper, which the confidence model embeds.
//
// A "FAM" block is an SXHD container (version 4): 160 header bytes, at the
// payload offset the 8-byte section name "CSTT100", then the state-pool body
// (layout in fix_model.cpp). States are numbered -2 (garbage), -1 (silence),
// 0 .. M - 3; models -2 (garbage), -1 (silence), 0 .. K - 1, each special
// model holding one state. Scores are log-likelihood-like (higher is better,
// -3000000 the floor).
//
// The pool keeps pointers into the block, which the caller keeps mapped and
// unmodified while the model lives. Loading checks every count and offset of
// the body against the others and, when the block's size is known, every
// extent against it. The scaled feature buffer and the score cache make the
// scoring calls modify the pool: one recogniser thread at a time, no locks.
// Objects come from the memory manager given at creation, else the heap.
#ifndef SPEECH_VOCREL_FIX_MODEL_H_
#define SPEECH_VOCREL_FIX_MODEL_H_

#include <cstddef>
#include <cstdint>

#include "speech/vocrel/mem_mgr.h"
#include "speech/vocrel/sxhd.h"

namespace vocrel {

constexpr int32_t kFixLogSmallProb = -3000000;
constexpr int32_t kFixModelDim = 36;
constexpr int32_t kFixStatusNotReady = -5;
constexpr int32_t kFixStatusBadGaussian = -4;
constexpr int32_t kFixStatusLanguageCount = -41;

struct FixStatePool {
  int32_t initialised;
  int32_t dimension;          // D
  int32_t num_languages;      // N
  uint32_t* language_id;      // N + 1 entries each
  uint32_t* language_phoneme_base;
  uint32_t* language_first_model;
  int32_t* reward;            // K + 2, model -2 first
  int32_t num_states;         // M
  int32_t* score_cache;       // M, state -2 first; 0 = not computed
  int32_t num_models;         // K
  uint32_t marker;
  uint32_t num_gaussians;     // B
  uint32_t kept[2];
  const uint8_t* feature_shift;     // D x i16
  const uint8_t* distance_shift;    // D x i16
  const uint8_t* state_offset;      // M x u32, state -2 first
  const uint8_t* gaussian_area;     // G x u16
  const uint8_t* model_state;       // K + 3 x u32, model -2 first
  const uint8_t* reg_tree;          // L bytes
  const uint8_t* reg_class;         // B bytes
  int32_t score_shift;        // P
  int32_t output_shift;       // Q
  uint32_t gaussian_words;    // G
  uint32_t reg_tree_bytes;    // L
  int32_t* scaled;            // D
  int32_t distance_shift_cache[kFixModelDim];  // the distance shifts, for the kernel
  MemMgr* memory;
  size_t body_bytes;          // the body's length as read (for the dump)
};

struct FixModel {
  int32_t initialised;
  uint8_t header[kSxhdHeaderSize];
  char section[16];
  FixStatePool* pool;
  int32_t num_models;
  int32_t max_num_state;
  int32_t dimension;
  int32_t phone_stride;       // U
  MemMgr* memory;
};

// FixStatePool. `body` is the view from the body's first byte.
FixStatePool* FixStatePool_Init(MemMgr* memory, const ModelBlock& body, int32_t dimension);
void FixStatePool_Release(FixStatePool* pool);
int32_t FixStatePool_GetMemoryUsage(const ModelBlock& body);
int32_t FixStatePool_GetStateScore(FixStatePool* pool, int32_t model, int32_t index);
int32_t FixStatePool_GetStateScoreNoBuffer(FixStatePool* pool, int32_t model, int32_t index,
                                           const int32_t* raw);
int32_t FixStatePool_GetStateScoreWithIdx(FixStatePool* pool, int32_t state, uint16_t* best, int32_t limit);
int32_t FixStatePool_GetStateScoreWithGaussianID(FixStatePool* pool, int32_t state, int32_t gaussian);
void FixStatePool_ScaleFeature(FixStatePool* pool, const int32_t* raw);
void FixStatePool_InitScoreCache(FixStatePool* pool);
int32_t FixStatePool_SetRewardScore(FixStatePool* pool, int32_t count, const int32_t* rewards);
int32_t FixStatePool_GetTotNumState(const FixStatePool* pool);
int32_t FixStatePool_GetTotNumModel(const FixStatePool* pool);
int32_t FixStatePool_GetTotNumLang(const FixStatePool* pool);
int32_t FixStatePool_GetLangID(const FixStatePool* pool, int32_t language);
int32_t FixStatePool_GetLangPhonemeID(const FixStatePool* pool, int32_t language);
int32_t FixStatePool_GetLangStartModelID(const FixStatePool* pool, int32_t language);
int32_t FixStatePool_GetNumState(const FixStatePool* pool, int32_t model);
int32_t FixStatePool_GetStateID(const FixStatePool* pool, int32_t model, int32_t index);
int32_t FixStatePool_GetNumGaussian(const FixStatePool* pool, int32_t state);
int32_t FixStatePool_GetGaussianID(const FixStatePool* pool, int32_t state, int32_t gaussian);
// Means and precisions are D little-endian i16 values each, inside the block.
int32_t FixStatePool_GetGaussian(const FixStatePool* pool, int32_t state, int32_t gaussian,
                                 const uint8_t** means, const uint8_t** precisions);
const uint8_t* FixStatePool_GetMeanShift(const FixStatePool* pool);
int32_t FixStatePool_GetRegTreeTable(const FixStatePool* pool, const uint8_t** table, const uint8_t** classes);
// New means are D values per Gaussian in Gaussian-id order.
int32_t FixStatePool_DumpModel(const FixStatePool* pool, const int16_t* new_feature_shifts,
                               const int16_t* new_means, uint8_t* out);

// The kernel written plainly (one little-endian load per value): the
// reference the tests hold the scoring kernel to.
int32_t FixStatePool_KernelReference(const FixStatePool* pool, int32_t state, const int32_t* scaled, int32_t limit,
                                     uint16_t* best);

// FixModel.
FixModel* FixModel_Init(MemMgr* memory, const ModelBlock& block, int32_t dimension, int32_t phone_stride);
// The block by address only (its size unknown).
FixModel* FixModel_Init(MemMgr* memory, const void* block, int32_t dimension, int32_t phone_stride);
void FixModel_Release(FixModel* model);
int32_t FixModel_GetMemoryUsage(const ModelBlock& block);
int32_t FixModel_GetVersion(char* text);
int32_t FixModel_GetDim(const FixModel* model);
int32_t FixModel_GetMaxNumState(const FixModel* model);
int32_t FixModel_GetNumTotModel(const FixModel* model);
int32_t FixModel_GetNumOfTotalState(const FixModel* model);
int32_t FixModel_GetTotNumLang(const FixModel* model);
int32_t FixModel_GetNumState(const FixModel* model, int32_t model_id);
int32_t FixModel_GetStateID(const FixModel* model, int32_t model_id, int32_t index, int32_t* num_gaussians);
int32_t FixModel_GetStateList(const FixModel* model, const int16_t* model_ids, int32_t count, uint32_t* states);
int32_t FixModel_GetStateScore(FixModel* model, int32_t model_id, int32_t index);
int32_t FixModel_GetStateScoreNoBuffer(FixModel* model, int32_t model_id, int32_t index, const int32_t* raw);
int32_t FixModel_GetStateScoreWithIdx(FixModel* model, int32_t state, uint16_t* best, int32_t limit);
int32_t FixModel_GetStateScoreWithGaussianID(FixModel* model, int32_t state, int32_t gaussian);
int32_t FixModel_GetSGScore(FixModel* model);
void FixModel_ScaleFeature(FixModel* model, const int32_t* raw);
void FixModel_InitScoreCache(FixModel* model);
int32_t FixModel_SetRewardScore(FixModel* model, int32_t count, const int32_t* rewards);
int32_t FixModel_GetGaussian(const FixModel* model, int32_t state, int32_t gaussian, const uint8_t** means,
                             const uint8_t** precisions);
int32_t FixModel_GetGaussianID(const FixModel* model, int32_t state, int32_t gaussian);
int32_t FixModel_GetNumGaussian(const FixModel* model, int32_t state);
const uint8_t* FixModel_GetMeanShift(const FixModel* model);
int32_t FixModel_GetRegTreeTable(const FixModel* model, const uint8_t** table, const uint8_t** classes);
int32_t FixModel_GetSupportLangID(const FixModel* model, uint32_t* ids);
int32_t FixModel_GetLangInfo(const FixModel* model, uint32_t* ids, uint32_t* phoneme_bases,
                             uint32_t* first_models);
int32_t FixModel_CnvCDPhoneID2ModelID(const FixModel* model, int32_t phone);
int32_t FixModel_CnvModelID2CDPhoneID(const FixModel* model, int32_t model_id);
int32_t FixModel_CnvModelID2LangID(const FixModel* model, int32_t model_id);
int32_t FixModel_DumpModel(const FixModel* model, uint8_t* out, const int16_t* new_feature_shifts,
                           const int16_t* new_means);
inline int32_t FixModel_GetSilModelID() { return -1; }
inline int32_t FixModel_GetGarbModelID() { return -2; }
inline int32_t FixModel_GetLogSmallProb() { return kFixLogSmallProb; }
inline int32_t FixModel_HasGarbageState() { return 1; }

}  // namespace vocrel

#endif  // SPEECH_VOCREL_FIX_MODEL_H_
