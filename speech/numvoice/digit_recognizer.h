// DigitRecognizer: the digit recogniser object (sample intake into a ring of
// feature frames, a frame-synchronous one-pass decoder over a loop of digit
// models with silence between them, a three-best lattice per frame and the
// end-of-string test) and NBest, the stack search over the lattice that
// yields up to 20 digit strings.
//
// Built over a DigitModel (recognition side) and a DigitFrontEnd; no
// allocation per frame. One thread at a time per recogniser.
#ifndef SPEECH_NUMVOICE_DIGIT_RECOGNIZER_H_
#define SPEECH_NUMVOICE_DIGIT_RECOGNIZER_H_

#include <cstdint>
#include <vector>

#include "speech/numvoice/digit_front_end.h"
#include "speech/numvoice/digit_model.h"
#include "speech/numvoice/digit_upsampler.h"

namespace numvoice {

constexpr int32_t kDigitFrameSamples = 512;
constexpr int32_t kDigitFrameStep = 160;
constexpr int32_t kDigitRingFrames = 400;
constexpr int32_t kDigitLatticeFrames = 1000;
constexpr int32_t kDigitFrameLimit = 601;       // until a digit has been the best end
constexpr int32_t kDigitLongFrameLimit = 998;   // after
constexpr int32_t kDigitMaxResults = 20;
constexpr int32_t kDigitMaxLength = 18;
constexpr int32_t kDigitBeamWidth = 40000;
constexpr uint16_t kDigitPlusUserId = 100;

constexpr int32_t kDigitMoreSamples = -3;
constexpr int32_t kDigitEnded = -4;
constexpr int32_t kDigitTooLong = -5;
constexpr int32_t kDigitNothingDecoded = -7;
constexpr int32_t kDigitRingFull = -13;
constexpr int32_t kDigitNoFrame = -14;

struct DigitLatticeEntry {
  int32_t score = kDigitImpossible;
  uint8_t model = 0;  // m + 1, 0 for silence
  uint16_t elapsed = 1;
};

struct DigitRecognizer {
  DigitModel model;
  DigitFrontEnd* front_end = nullptr;
  DigitMapper mapper;
  int16_t language = 0;
  int16_t buffer[kDigitFrameSamples] = {};
  int32_t fill = 0;
  DigitUpsampler upsampler;  // the 8 kHz build's filter state, reset per utterance
  bool front_end_started = false;
  bool initialised = false;
  bool running = false;
  uint16_t write_index = 0, read_index = 0;
  std::vector<int32_t> ring;  // kDigitRingFrames x dimension
  int32_t frames_decoded = 0;
  uint16_t lattice_frames = 0;
  std::vector<uint16_t> elapsed;  // per state
  std::vector<int32_t> score;     // per state
  std::vector<int32_t> emission;  // per state, this frame's
  int32_t best_end = 0;
  uint16_t best_model = 0;
  int32_t end_penalty = 0;
  int32_t beam = kDigitBeamWidth;
  uint8_t nbest = 1;
  uint32_t length_mask = 0xFFFFFFFFu;
  std::vector<DigitLatticeEntry> lattice;  // 3 per frame
  std::vector<DigitLatticeEntry> scratch;  // one frame's models + 1
  std::vector<uint16_t> history;           // best end per frame
  std::vector<int32_t> cumulative;         // [t + 1] for frame t, [0] = 0
  bool digit_seen = false;
  bool ended = false;
  bool voice_started = false;
  int32_t frames_fed = 0;
  uint8_t speech_ring[15] = {};
};

// Null on failure (language, model, memory); the model is loaded as
// DigitModelLoad does.
DigitRecognizer* DigitRecognizerCreate(const DigitBuiltIn& builtin, int32_t language, const char* path,
                                       const uint8_t* block);
void DigitRecognizerDestroy(DigitRecognizer* recognizer);
int32_t DigitRecognizerStart(DigitRecognizer* recognizer);
int32_t DigitRecognizerSampleToFeature(DigitRecognizer* recognizer, const int16_t* samples, int32_t count);
int32_t DigitRecognizerDecodeFrame(DigitRecognizer* recognizer);
int32_t DigitRecognizerAddSample(DigitRecognizer* recognizer, const int16_t* samples, int32_t count);
// N-best records (count, digits in spoken order) packed into `results`;
// returns the number of records.
int32_t DigitRecognizerStop(DigitRecognizer* recognizer, uint16_t* results);
// N 1..20; `lengths` a count of at most 18 then the allowed lengths 1..18
// (null or a count of 0: every length). -10 otherwise, keeping the option.
int32_t DigitRecognizerSetNBest(DigitRecognizer* recognizer, int32_t n, const uint8_t* lengths);
// 0 when `count` more samples would complete no more frames than the ring
// has free slots for, else -13 (the intake's check, for callers that feed
// the samples in parts).
int32_t DigitRecognizerRoomFor(const DigitRecognizer* recognizer, int64_t count);
// Puts one feature frame into the ring as the front end would (for hosts
// and tests that make their own features). -13 when the ring is full.
int32_t DigitRecognizerPushFeatures(DigitRecognizer* recognizer, const int8_t* features);

}  // namespace numvoice

#endif  // SPEECH_NUMVOICE_DIGIT_RECOGNIZER_H_
