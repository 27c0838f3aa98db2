// The command trainer of one recogniser: turns one or two spoken examples of
// a phrase into a speaker-dependent command whose single word model is a
// sequence of garbage-set states. Each example is cut out of its audio by the
// trainer's own speech detector (garbage silence against the filler state over
// a window of 25 frames), averaged into 6..35 states, re-estimated by
// alignment, checked for agreement between the two examples and mapped onto
// the nearest garbage states.
//
// Owned by the recogniser, which it reaches for its front end, classifier,
// decoder and command manager; one thread at a time.
#ifndef SPEECH_VOCREL_TRAINER_H_
#define SPEECH_VOCREL_TRAINER_H_

#include <cstdint>

#include "speech/bsr/bsr_string.h"

namespace vocrel {

struct VsrRecognizer;

constexpr int32_t kTrainNotOpen = -20;
constexpr int32_t kTrainBadUtterance = -21;
constexpr int32_t kTrainNoUtterance = -22;
constexpr int32_t kTrainTooShort = -23;
constexpr int32_t kTrainUnusable = -24;
constexpr int32_t kTrainWindow = 25;
constexpr int32_t kTrainMaxFrames = 65535;

struct VsrUtterance {
  int32_t* features;  // capacity x dimension
  uint16_t frames;
  uint16_t window_count;
  uint16_t capacity;
  uint16_t speech_start;
  uint8_t state;  // 0 new, 1 waiting, 2 in speech, 3 complete
};

struct VsrTrainer {
  int32_t frame_size, frame_step, dimension;
  BsrWchar* name;
  int32_t training;
  int32_t current;
  int16_t* samples;
  uint16_t held;
  VsrUtterance utterances[2];
  int32_t identifier;
  uint8_t model_dimension;
  VsrRecognizer* recognizer;
  uint16_t processed;
  uint8_t waiting_window[kTrainWindow];
  uint8_t speech_window[kTrainWindow];
  int32_t window_position;
  int32_t category;
};

VsrTrainer* VsrTrainerCreate(VsrRecognizer* r);
void VsrTrainerDestroy(VsrTrainer* t);

int32_t VsrInitSyncTrainer(VsrRecognizer* r, const BsrWchar* name, int32_t identifier, int32_t category);
int32_t VsrAddSyncTrainSample(VsrRecognizer* r, const int16_t* samples, int32_t count, int32_t utterance);
int32_t VsrCloseSyncTrainer(VsrRecognizer* r, int32_t* start0, int32_t* length0, int32_t* start1, int32_t* length1);
int32_t VsrAbortSyncTrainer(VsrRecognizer* r);
int32_t VsrAsyncTrainCommand(VsrRecognizer* r, const BsrWchar* name, int32_t identifier, const int16_t* samples0,
                             int32_t count0, const int16_t* samples1, int32_t count1, int32_t* start0,
                             int32_t* length0, int32_t* start1, int32_t* length1, int32_t category);

// Close's state count from the stored frames: N for one (f1 < 0) or two
// utterances, or -23 when an utterance is too short for it.
int32_t VsrTrainStateCount(int32_t f0, int32_t f1);

}  // namespace vocrel

#endif  // SPEECH_VOCREL_TRAINER_H_
