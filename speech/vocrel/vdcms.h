// Voice detection and cepstral mean normalisation (VDCMS).
//
// Every front-end vector passes through VDCMS before the decoder: a small
// sentence-level Viterbi (FixSenVTB) over a model of silence and a few word
// models (FixSimModel, the "FixSimV1" voice-detection file) classifies the
// frame (0 = silence, k = word model k - 1: the voice type); per-class
// cepstral means that adapt over utterances are subtracted from the static
// cepstra in place, and the vector is finally scaled into signed 8-bit range.
//
// "FixSimV1" file (32-bit little-endian fields): magic at 0; W word models at
// 8; dimension D at 12; shifts s1..s4 at 16..28 (feature scale, distance,
// unused, score); D per-dimension right shifts; the silence state record;
// per word model its state count and state records. State record: nG; nG
// weights; nG unused values; nG constants; per Gaussian D means and D
// precisions.
//
// The model copies what it needs from the file, which the caller may release
// afterwards. Loading checks every count and extent against the file's size
// when it is known. One recogniser thread at a time; no locks. Objects come
// from the memory manager given at creation, else the heap.
#ifndef SPEECH_VOCREL_VDCMS_H_
#define SPEECH_VOCREL_VDCMS_H_

#include <cstdint>

#include "speech/bsr/bsr_string.h"
#include "speech/vocrel/mem_mgr.h"
#include "speech/vocrel/sxhd.h"

namespace vocrel {

constexpr int32_t kSimScoreFloor = -3000000;
constexpr int32_t kVdcmsMaxClasses = 256;
constexpr int32_t kVdcmsMaxOrder = 16;
constexpr int32_t kVdcmsStatusMissing = -5;
constexpr int32_t kVdcmsStatusRange = -41;
constexpr int32_t kVdcmsStatusHasModel = -50;

struct FixSimModel {
  MemMgr* memory;
  char magic[9];
  int32_t shift[4];          // s1..s4
  int32_t half[4];           // 2^(s - 1), 0 for s <= 0
  int32_t* dim_shift;        // D
  int32_t* data;             // the file from offset 8 on, as 32-bit words
  int32_t data_words;
  int32_t num_words;         // W
  int32_t* word_record;      // W: word index of its state count in data
  int32_t* word_first_state; // W + 1
  int32_t dimension;         // D
  int32_t* state_record;     // per state: index of its record in data
  int32_t* state_first_gauss;
  int32_t* gauss_constant;   // per Gaussian
  int32_t num_states;
  int32_t num_gauss;
  int32_t novar_constant;
};

struct FixSenVTB {
  int32_t sil_reward;
  int32_t* score;            // per state
  int32_t* duration;
  int32_t best_end_score;
  int32_t best_end_class;
  int32_t* trace_class;
  int32_t* trace_duration;
  int32_t trace_capacity;
  int32_t trace_fill;
  MemMgr* memory;
  FixSimModel* model;
};

struct VdcmsClass {
  int32_t default_mean[kVdcmsMaxOrder];
  int32_t history;           // -1: not used yet
  int32_t frames;
  int32_t sums[kVdcmsMaxOrder];
  int32_t averages[kVdcmsMaxOrder];
  int32_t long_term[kVdcmsMaxOrder];
};

struct VDCMS {
  int32_t order;             // n
  int32_t max_history;       // H
  int32_t convert;
  VdcmsClass classes[kVdcmsMaxClasses];
  int32_t num_classes;
  int32_t voice_type;
  FixSimModel* model;
  FixSenVTB* viterbi;
  MemMgr* memory;
};

FixSimModel* FixSimModel_Init(MemMgr* memory, const ModelBlock& file);
void FixSimModel_Release(FixSimModel* model);
int32_t FixSimModel_GetMemoryUsage(const ModelBlock& file);
int32_t FixSimModel_GetNumTotModel(const FixSimModel* model);
int32_t FixSimModel_GetNumTotState(const FixSimModel* model);
int32_t FixSimModel_GetNumTotGauss(const FixSimModel* model);
int32_t FixSimModel_GetDim(const FixSimModel* model);
// The record (first word: nG) of a state, or null.
const int32_t* FixSimModel_GetState(const FixSimModel* model, int32_t state);
// A word model's record (first word: its state count); negative: the silence
// state's record.
const int32_t* FixSimModel_GetWordModel(const FixSimModel* model, int32_t word);
int32_t FixSimModel_GetModelStateList(const FixSimModel* model, int32_t word, int32_t* states);
int32_t FixSimModel_GetGaussID(const FixSimModel* model, int32_t state, int32_t gaussian);
int32_t FixSimModel_ScaleFea(const FixSimModel* model, int32_t* vector, int32_t length);
int32_t FixSimModel_StateScore(const FixSimModel* model, int32_t state, const int32_t* scaled, int32_t length,
                               int32_t* best_gaussian);
int32_t FixSimModel_StateScoreNoVar(const FixSimModel* model, int32_t state, const int32_t* scaled,
                                    int32_t length, int32_t* best_gaussian);
int32_t FixSimModel_GetSilDefaultMean(const FixSimModel* model, int32_t* mean);
int32_t FixSimModel_GetWordModelDefaultMean(const FixSimModel* model, int32_t word, int32_t* mean);

FixSenVTB* FixSenVTB_Init(MemMgr* memory, FixSimModel* model);
int32_t FixSenVTB_Release(FixSenVTB* vtb);
int32_t FixSenVTB_SetSilReward(FixSenVTB* vtb, int32_t reward);
int32_t FixSenVTB_GetSilReward(const FixSenVTB* vtb);
int32_t FixSenVTB_VTBStart(FixSenVTB* vtb, const int32_t* scaled);
int32_t FixSenVTB_VTBNext(FixSenVTB* vtb, const int32_t* scaled);
int32_t FixSenVTB_SetVTBMaxDura(FixSenVTB* vtb, int32_t frames);
int32_t FixSenVTB_VTBRes(const FixSenVTB* vtb, int32_t* words);
int32_t FixSenVTB_GetMemoryUsage(int32_t states, int32_t frames);

VDCMS* VDCMS_Init(MemMgr* memory, int32_t order, int32_t history, int32_t convert);
int32_t VDCMS_Release(VDCMS* vdcms);
int32_t VDCMS_Reset(VDCMS* vdcms);
int32_t VDCMS_SetClassifyModel(VDCMS* vdcms, const ModelBlock& file);
int32_t VDCMS_SetDefaultMean(VDCMS* vdcms, const int32_t* mean, int32_t length);
int32_t VDCMS_AddDefaultMean(VDCMS* vdcms, const int32_t* mean, int32_t length);
int32_t VDCMS_SetSilReward(VDCMS* vdcms, int32_t reward);
int32_t VDCMS_FrameSyncCMS(VDCMS* vdcms, int32_t* vector, int32_t length, int32_t start);
int32_t VDCMS_GetVoiceType(const VDCMS* vdcms);
int32_t VDCMS_GetMemoryUsage(const ModelBlock& file);
int32_t VDCMS_ReportParam(const VDCMS* vdcms, BsrWchar* text);

}  // namespace vocrel

#endif  // SPEECH_VOCREL_VDCMS_H_
