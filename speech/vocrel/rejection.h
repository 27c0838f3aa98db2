// The confidence model: after the decoder has found a command, a forced
// alignment of the command's phones over the last frames with the model's own
// embedded "FAM" acoustic model decides whether the frames support it.
//
// "CRJVSR" file (SXHD container, version 1, the feature dimension at 32):
// u32 S at 164 (the embedded model's size after its 160-byte header); the
// embedded "FAM" container at 168; u32 language count L at 328 + S; L entries
// of (u32 id, u32 unused, u32 block offset); then the language blocks, each
// found at the previous block's start (the first: the end of the entries)
// plus its offset: u32 G, P, N, M; N + 1 u32 state offsets (16-bit units into
// the competing table); the competing table (4G u16 per Gaussian: G
// confusable then G anti (state, Gaussian) pairs); u16 A, B, unused, 2W at any
// alignment; per phone a row of W i16 values (mean, weight, constant, ...).
//
// The object keeps pointers into the file, which the caller keeps mapped
// while it lives. Every offset and count is checked at load (against the
// file's size when known); a divisor B of 0 is refused. One recogniser thread
// at a time, no locks. Objects come from the memory manager given at
// creation, else the heap.
#ifndef SPEECH_VOCREL_REJECTION_H_
#define SPEECH_VOCREL_REJECTION_H_

#include <cstdint>

#include "speech/vocrel/fix_model.h"
#include "speech/vocrel/mem_mgr.h"
#include "speech/vocrel/phone_model.h"
#include "speech/vocrel/sxhd.h"

namespace vocrel {

constexpr int32_t kFeatureBufRows = 1000;
constexpr int32_t kRejectionNoObject = -7;
constexpr int32_t kRejectionWindowRange = -22;
constexpr int32_t kRejectionEmpty = -31;
constexpr int32_t kRejectionNoRows = -25;
constexpr int32_t kRejectionNegative = -2;
constexpr int32_t kRejectionZeroRow = -45;
constexpr int32_t kRejectionScoreFail = 255;

// 100 entries: floor(65536 / (1 + e^(i / 10))).
extern const int32_t k_lpnFixSigmod[100];

struct FeatureBuf {
  int32_t write_row;
  int32_t oldest_row;
  int32_t frames;
  int32_t start_row;  // -1: no window
  int32_t capacity;
  int32_t dimension;
  int8_t* rows;       // dimension x (capacity + 1)
};

struct CpLanguage {
  uint32_t id;
  uint32_t second;
  uint32_t block_offset;
  int32_t first_model;
  int32_t last_model;
  int32_t first_state;
  int32_t g;           // confusable Gaussians listed per Gaussian
  int32_t p;           // phones
  int32_t n;           // states
  int32_t m;           // Gaussians
  int32_t entries;     // 4G
  int32_t a;           // confidence scale
  int32_t b;           // confidence divisor
  int32_t third;
  int32_t w;           // confidence row width
  const uint8_t* state_offsets;  // N + 1 x u32
  const uint8_t* competing;      // 16-bit values
  const uint8_t* confidence;     // P rows of W i16
};

struct Rejection {
  MemMgr* memory;
  ModelMgr* manager;
  FixModel* model;
  int32_t ready;
  int32_t dimension;
  int32_t phone_base;
  int32_t state_base;
  int32_t log_floor;
  int32_t level;
  int32_t t1, t2, t3;
  int32_t silence_id;
  int32_t num_languages;
  CpLanguage* languages;
  FeatureBuf features;
};

// `file` with its size when known (the loader checks every extent against it).
Rejection* Rejection_Init(MemMgr* memory, ModelMgr* manager, const ModelBlock& file, int32_t dimension,
                          int32_t phone_base, int32_t state_base);
Rejection* Rejection_Init(MemMgr* memory, ModelMgr* manager, const void* file, int32_t dimension,
                          int32_t phone_base, int32_t state_base);
int32_t Rejection_Release(Rejection* r);
int32_t Rejection_SetRejectionLevel(Rejection* r, int32_t level);
int32_t Rejection_GetSilenceModelID(const Rejection* r);
int32_t Rejection_GetMemoryUsage(int32_t dimension);
int32_t Rejection_SetFeature(Rejection* r, const int32_t* feature);
int32_t Rejection_ResetFeature(Rejection* r);
int32_t Rejection_SetStartFeatureOffset(Rejection* r, int32_t start, int32_t count);
int32_t Rejection_IsReject(Rejection* r, int32_t frames, int32_t phone_count, const int32_t* phones, int32_t mode,
                           int32_t* score);
int32_t CP_IsReject(Rejection* r, int32_t frames, int32_t phone_count, const int32_t* models, int32_t mode,
                    int32_t* score);
int32_t CP_GetNumGaussian(const CpLanguage* l, int32_t state);
int32_t CP_GetGaussianOffset(const CpLanguage* l, int32_t state, int32_t gaussian);
int32_t CP_GetNumCompetingGaussian(const CpLanguage* l);
int32_t CP_GetConfusingStateGaussian(const CpLanguage* l, int32_t state, int32_t gaussian, int32_t* states,
                                     int32_t* gaussians);
int32_t CP_GetAntiStateGaussian(const CpLanguage* l, int32_t state, int32_t gaussian, int32_t* states,
                                int32_t* gaussians);
int32_t CP_GetConfusingConfidenceScore(const CpLanguage* l, int32_t phone, int32_t difference, int32_t* value);

int32_t FeatureBuf_Init(MemMgr* memory, FeatureBuf* buf, int32_t dimension);
int32_t FeatureBuf_Reset(FeatureBuf* buf);
int32_t FeatureBuf_SetFeature(FeatureBuf* buf, const int32_t* feature);
int32_t FeatureBuf_SetStartFeatureOffset(FeatureBuf* buf, int32_t start, int32_t count);
// Row `index` of the window, sign-extended into `out`; -1 without a window.
int32_t FeatureBuf_GetFeature(const FeatureBuf* buf, int32_t index, int32_t* out);
int32_t FeatureBuf_Release(MemMgr* memory, FeatureBuf* buf);

}  // namespace vocrel

#endif  // SPEECH_VOCREL_REJECTION_H_
