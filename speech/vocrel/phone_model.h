// Phone models and the acoustic model manager of the recogniser.
//
// A "DTM" SXHD container (version 2) holds up to six model sets, one per
// language; each set is a PhoneModel: a phone inventory, decision trees that
// map a phone in its left and right context to tied states, and Gaussian
// mixtures of those states in 8-bit quantised form. ModelMgr reads the
// container, creates one PhoneModel per set plus the garbage set (set 6, a
// second phone model of set 0 with its own feature buffer) and numbers phones
// (set x 10000 + phone) and units (set x 1000000 + tied state) across sets.
// A phone model can take speaker-adapted means from a speaker mean file
// (kind 1), which switches its scoring to the general path.
//
// Phone models point into the acoustic model block, which the caller keeps
// mapped while the manager lives. Every offset and count of the block is
// checked at creation (against the block's size when it is known); tree walks
// are bounded. The manager lives inside the decoder; one recogniser thread at
// a time, no locks. Objects come from the heap.
#ifndef SPEECH_VOCREL_PHONE_MODEL_H_
#define SPEECH_VOCREL_PHONE_MODEL_H_

#include <cstddef>
#include <cstdint>

#include "speech/vocrel/sxhd.h"

namespace vocrel {

constexpr int32_t kPhoneScoreFloor = -2000000000;
constexpr int32_t kPhoneModelDim = 36;
constexpr int32_t kMaxModelSets = 6;
constexpr int32_t kGarbageSet = 6;
constexpr int32_t kPhoneNumSilenceGaussian = 6;
constexpr int32_t kModelMgrBadSet = -121;
constexpr int32_t kModelMgrNoMemory = -122;
constexpr int32_t kSpeakerMeansLoaded = -208;
constexpr int32_t kSpeakerMeansNoPath = -16;

// Where a phone model reads means and scaling tables: its own block, or the
// content of a speaker mean file.
struct GaussianSource {
  bool speaker;               // means decode as signed bytes
  uint8_t* shift;             // D feature shifts (signed for a speaker source)
  int32_t* offset;            // D feature offsets
  const uint8_t** state_means;  // speaker source: first mean byte of each tied state
  uint8_t* file;              // speaker source: the file's bytes
};

struct PhoneModel;
typedef int32_t (*PhoneListOp)(PhoneModel*, const int32_t*, int32_t, int32_t*);
typedef int32_t (*FillerOp)(PhoneModel*);

struct PhoneModel {
  // Language operations; null unless the language installs one.
  PhoneListOp state_list_op;
  PhoneListOp phone_map_op;
  FillerOp filler_op;
  bool general_path;          // kind 1: the general scaler and scorer
  int32_t num_tied_states;    // K
  const uint8_t* record_offsets;
  const uint8_t* records;
  ModelBlock block;           // the phone-model block
  int32_t dimension;          // D
  int32_t num_phonemes;       // P
  int32_t filler_flag;
  int8_t score_shift[kPhoneModelDim];
  // Each score shift as a wrapping multiplier and an arithmetic right shift
  // (shifts past the word: multiplier 0, or a right shift of 31).
  uint32_t score_multiplier[kPhoneModelDim];
  int32_t score_right[kPhoneModelDim];
  uint32_t constant_base;
  int8_t constant_shift;
  uint16_t guard_bits;
  uint32_t precision_base[kPhoneModelDim + 1];
  int8_t precision_scale[kPhoneModelDim + 1];
  int32_t num_questions;
  const uint8_t* question_offsets;
  const uint8_t* question_records;
  int32_t states_per_phone;   // S
  int32_t num_nodes;          // T
  const uint8_t* roots;
  const uint8_t* nodes;
  const uint8_t* node_codes;
  uint32_t model_identifier;
  GaussianSource* source;
  bool source_installed;
  int32_t kind;
  const uint8_t* own_shift;   // the block's feature shifts
  int32_t own_offset[kPhoneModelDim];
  uint32_t adapt_model_size;
  uint32_t adapt_value;
  uint32_t adapt_table_count;
  uint32_t adapt_unused;
  const uint8_t* adapt_table;
  const uint8_t* adapt_data;
  uint32_t language;
};

PhoneModel* PhoneModelCreate_Pro(const ModelBlock& block, uint32_t language, uint32_t model_identifier,
                                 uint32_t adapt_offset);
void PhoneModelDestroy(PhoneModel* model);
int32_t PhoneModelGetNumPhoneme(const PhoneModel* model);
int32_t PhoneModelGetDim(const PhoneModel* model);
int32_t PhoneModelGetTotNumState(const PhoneModel* model);
uint32_t PhoneModelGetModelIdentifier(const PhoneModel* model);
uint32_t PhoneModelGetAdaptModelSize(const PhoneModel* model);
const uint8_t* PhoneModelGetData(const PhoneModel* model);
int32_t PhoneModelGetKind(const PhoneModel* model);
void PhoneModelGetAdaptInfo(const PhoneModel* model, uint32_t* value, const uint8_t** data, const uint8_t** table);
int32_t PhoneModelGetNumState(const PhoneModel* model, int32_t phone);
int32_t PhoneModelGetNumGaussian(const PhoneModel* model, int32_t state);
int32_t PhoneModelGetGarbagePhonemeID(PhoneModel* model);
int32_t PhoneModelGetNewPhomemeList(PhoneModel* model, const int32_t* phones, int32_t count, int32_t* out);
int32_t PhoneModelGetStateList(PhoneModel* model, const int32_t* phones, int32_t count, int32_t* states);
int32_t PhoneModelGetStateListEx(PhoneModel* model, const int32_t* phones, int32_t count, int32_t* states,
                                 int32_t list_length, const int32_t* list);
// The tied state of `phone` in context, state index j; -1 when the tree
// gives none.
int32_t PhoneModelFindState(const PhoneModel* model, int32_t left, int32_t phone, int32_t right, int32_t j);
void PhoneModelScaleMean(const PhoneModel* model, const int32_t* raw, int32_t* scaled);
void PhoneModelScaleMean_Pro(const PhoneModel* model, const int32_t* raw, int32_t* scaled);
void PhoneModelScaleMean_Gen(const PhoneModel* model, const int32_t* raw, int32_t* scaled);
int32_t PhoneModelGetStateScore(const PhoneModel* model, int32_t state, const int32_t* scaled, int32_t limit);
int32_t PhoneModelGetStateScore_Pro(const PhoneModel* model, int32_t state, const int32_t* scaled, int32_t limit);
// The default scorer written plainly (the general scorer with the floors and
// the late-Gaussian penalty): the reference the tests hold the default scorer
// to.
int32_t PhoneModelGetStateScore_ProReference(const PhoneModel* model, int32_t state, const int32_t* scaled,
                                             int32_t limit);
int32_t PhoneModelGetStateScore_Gen(const PhoneModel* model, int32_t state, const int32_t* scaled, int32_t limit);
int32_t PhoneModelGetSilenceScore(const PhoneModel* model, const int32_t* scaled);
int32_t PhoneModelGetGaussian(const PhoneModel* model, int32_t state, int32_t gaussian, int8_t* means,
                              uint16_t* variances);
int32_t PhoneModelGetGaussianMean(const PhoneModel* model, int32_t state, int32_t gaussian, int8_t* means);
// The block's own Gaussian k of `state`, whatever source is installed: D
// mean bytes (unsigned), D precision bytes and the constant byte; false when
// there is no such Gaussian.
bool PhoneModelGetOwnGaussian(const PhoneModel* model, int32_t state, int32_t gaussian, const uint8_t** means,
                              const uint8_t** precisions, uint8_t* constant);
// The phones behind tied states: a tied state is shared by phones in many
// contexts and keeps no way back to them, so no phone model can answer (-1).
int32_t PhoneModelGetUnitPhoneCount(const PhoneModel* model, const int32_t* states, int32_t count, int32_t* phones);
int32_t PhoneModelLoadSpeakerMeans(PhoneModel* model, const char* path);
int32_t PhoneModelResetSpeakerMeans(PhoneModel* model);

struct ModelMgr {
  int32_t num_sets;
  PhoneModel** models;
  int32_t dimension;
  int32_t* buffers;           // num_sets x D
  uint32_t* languages;
  PhoneModel* garbage;
  int32_t* garbage_buffer;
};

ModelMgr* ModelMgrCreate(const ModelBlock& block, int32_t dimension);
ModelMgr* ModelMgrCreate(const void* block, int32_t dimension);  // size unknown
void ModelMgrDestroy(ModelMgr* manager);
int32_t ModelMgrGetNumModelSet(const ModelMgr* manager);
int32_t ModelMgrGetDim(const ModelMgr* manager);
int32_t ModelMgrGetAvailableLanguage(const ModelMgr* manager, uint32_t* languages, int32_t capacity);
PhoneModel* ModelMgrGetPhoneModel(const ModelMgr* manager, int32_t set);
int32_t ModelMgrGetSetIDBase(const ModelMgr* manager, int32_t set);
int32_t ModelMgrGetNumPhoneme(const ModelMgr* manager, int32_t set);
int32_t ModelMgrGetAdaptModelSize(const ModelMgr* manager, int32_t set);
int32_t ModelMgrGetModelIdentifier(const ModelMgr* manager, int32_t set, uint32_t* identifier);
int32_t ModelMgrGetNumState(const ModelMgr* manager, int32_t set);
void ModelMgrScaleFeature(ModelMgr* manager, const int32_t* raw);
int32_t ModelMgrGetStateScore(const ModelMgr* manager, int32_t unit);
int32_t ModelMgrGetSilenceScore(const ModelMgr* manager, int32_t set);
int32_t ModelMgrGetFillerStateID(ModelMgr* manager, int32_t set);
int32_t ModelMgrGetStateList(ModelMgr* manager, const int32_t* phones, int32_t count, int32_t* units);
int32_t ModelMgrGetNewPhomemeList(ModelMgr* manager, const int32_t* phones, int32_t count, int32_t* out);
int32_t ModelMgrGetGaussian(const ModelMgr* manager, int32_t unit, int32_t gaussian, int8_t* means,
                            uint16_t* variances);
int32_t ModelMgrGetGaussianMean(const ModelMgr* manager, int32_t unit, int32_t gaussian, int8_t* means);
// The phones of a list of unit ids, as set-based phone ids: each unit's
// phone model is asked and set x 10000 added to what it gives; units of
// sets without a model add nothing. -1 for no manager, a manager without
// models, an empty list, or at the first phone model that cannot answer
// (which, as PhoneModelGetUnitPhoneCount says, is every one); else the count.
int32_t ModelMgrGetUnitPhoneCount(const ModelMgr* manager, const int32_t* units, int32_t count, int32_t* phones);

}  // namespace vocrel

#endif  // SPEECH_VOCREL_PHONE_MODEL_H_
