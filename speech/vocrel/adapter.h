// DTMAdapter: speaker adaptation of one model set. It captures read-aloud
// utterances whose tied-state sequence is known, aligns each one while it is
// spoken (forced Viterbi, end detection), keeps its features for a clean
// channel and two channels with car noise mixed in, and trains a speaker mean
// file: per-Gaussian MAP estimates combined with the linear transforms of a
// regression-class tree, quantised to signed bytes.
//
// Utterance feature blob (little-endian): u32 total size (22 + 4L + F D 3),
// u32 slot, u32 D, u16 L, L x u32 units, u32 F, u32 conditions (2), then the
// F x 3 x D feature bytes. Every field is checked before a slot is touched.
//
// The adapter borrows the recogniser's front end and classifier for the
// clean channel; one thread at a time (the recogniser's).
#ifndef SPEECH_VOCREL_ADAPTER_H_
#define SPEECH_VOCREL_ADAPTER_H_

#include <cstdint>

#include "speech/vocrel/mfcc.h"
#include "speech/vocrel/noise.h"
#include "speech/vocrel/phone_model.h"
#include "speech/vocrel/sxhd.h"
#include "speech/vocrel/vdcms.h"

namespace vocrel {

constexpr int32_t kAdaptFrameLimitReached = -2;
constexpr int32_t kAdaptContinue = -3;
constexpr int32_t kAdaptNoFrame = -4;
constexpr int32_t kAdaptMissing = -7;
constexpr int32_t kAdaptBadBlob = -30;
constexpr int32_t kAdaptNoMemory = -122;
constexpr int32_t kAdaptWrongState = -201;
constexpr int32_t kAdaptNoNoise = -202;
constexpr int32_t kAdaptTooFew = -203;
constexpr int32_t kAdaptBadSlot = -204;
constexpr int32_t kAdaptRejected = -205;
constexpr int32_t kAdaptEnd = -206;
constexpr int32_t kAdaptNoFile = -207;
constexpr int32_t kAdaptBadBlobSlot = -210;
constexpr int32_t kAdaptMinUtterances = 10;
constexpr int32_t kAdaptNoThreshold = 30000000;

typedef void (*AdaptProgress)(int32_t user, int32_t percent);

// The set's phone model read for adaptation: the block's own Gaussians
// numbered across tied states, the class of each and the class tree.
struct AdaptModel {
  const PhoneModel* model;
  int32_t states;             // K
  int32_t* first_gaussian;    // K + 1 prefix counts
  int32_t classes;            // A (0: no usable tree)
  const uint8_t* class_bytes;  // one per Gaussian
  int16_t* parents;           // 2A - 1, -1 at the root
};

struct AdaptSlot {
  uint8_t* features;  // frames x 3 x D
  uint32_t* units;
  uint16_t frames;
  uint16_t unit_count;
  uint32_t complete;
};

struct DTMAdapter {
  int32_t rate, frame_size, frame_step, overlap, order, end_silence;
  ModelBlock vad_model;
  bool set_up;
  AdaptModel view;
  Mfcc* mfcc[3];    // [0] borrowed
  VDCMS* vdcms[3];  // [0] borrowed
  NoisyDataAdder* noise;
  int32_t frame_limit;
  uint32_t model_identifier;
  int32_t dimension;
  int32_t regular_states;       // R
  int32_t regular_gaussians;    // G
  int32_t filler_state;         // 0 when none
  int32_t filler_gaussians;
  int32_t threshold;
  int32_t last_score;
  int16_t* staging;  // 3 x frame size
  int32_t held;
  int32_t capacity;
  AdaptSlot* slots;
  int32_t complete_count;
  int32_t current;
  bool in_progress;
  bool first_frame_done;
  int32_t frames;
  int32_t store_frames;  // allocated
  // Alignment.
  int32_t* paths;
  uint8_t* back;        // frames x L
  uint8_t* best_gauss;  // frames x L
  int32_t align_frames;  // allocated
  int32_t align_length;  // L of the allocation
  int32_t* cache_score;  // R
  uint8_t* cache_best;
  uint8_t* cache_valid;
  int32_t background;
  int32_t speech_started;
  int32_t end_counter;
  int32_t seen;
};

DTMAdapter* DTMAdapterCreate(int32_t rate, const ModelBlock* vad_model);
void DTMAdapterDestroy(DTMAdapter* a);
int32_t DTMAdapterInit(DTMAdapter* a, const PhoneModel* model, Mfcc* mfcc, VDCMS* vdcms, int32_t capacity,
                       int32_t time_limit_ms, int32_t* min_utterances);
int32_t DTMAdapterClose(DTMAdapter* a);
int32_t DTMAdapterSetRejectLevel(DTMAdapter* a, int32_t level);
int32_t DTMAdapterStartUttr(DTMAdapter* a, int32_t slot, int32_t unit_count, const uint32_t* units);
int32_t DTMAdapterAddSample(DTMAdapter* a, const int16_t* samples, int32_t count);
int32_t DTMAdapterEndUttr(DTMAdapter* a, int32_t accept);
int32_t DTMAdapterAbortUttr(DTMAdapter* a);
int32_t DTMAdapterResetUttr(DTMAdapter* a, int32_t slot);
int32_t DTMAdapterGetNumCompleteUttr(const DTMAdapter* a);
int32_t DTMAdapterGetUttrAdaptFea(DTMAdapter* a, uint8_t* out, int32_t slot);
int32_t DTMAdapterSetUttrAdaptFea(DTMAdapter* a, const uint8_t* blob, int32_t size, int32_t slot);
int32_t DTMAdapterTrain(DTMAdapter* a, AdaptProgress progress, int32_t user, const char* path);
int32_t DTMAdapterGetLastScore(const DTMAdapter* a);

// The quantisation shift of one dimension from the new means of all
// Gaussians (exposed for tests).
int32_t AdaptQuantShift(const int32_t* values, int32_t count, int32_t regular_gaussians, int32_t feature_shift);

}  // namespace vocrel

#endif  // SPEECH_VOCREL_ADAPTER_H_
