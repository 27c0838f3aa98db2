// MFCC front end: 16-bit PCM frames in, one 36-value feature vector out per
// frame (12 mel cepstra, their first and second time derivatives), all in
// integer arithmetic.
//
// The recogniser object owns one front end, created by MFCC_Init, and calls
// MFCC_ProcessFrame once per frame step with the N newest samples (N = 256 at
// 8 kHz, 512 at 16 kHz; consecutive frames overlap by N - step), setting the
// reset flag on the first frame of an utterance. The derivatives are
// regressions over +-3 frames, so the first six calls after a reset give no
// vector and every vector describes the frame fed six calls earlier. The DC
// estimator, the F0 factor and the cut-off survive resets. No call allocates
// after MFCC_Init. Not locked: one thread at a time per object.
#ifndef SPEECH_VOCREL_MFCC_H_
#define SPEECH_VOCREL_MFCC_H_

#include <cstdint>

#include "speech/vocrel/mem_mgr.h"

namespace vocrel {

constexpr int32_t kMfccStatusMissing = -5;
constexpr int32_t kMfccStatusRange = -41;
constexpr int32_t kMfccFilters = 23;
constexpr int32_t kMfccRing = 7;
constexpr int32_t kMfccMaxOrder = 13;

extern const int32_t kHamming512[512];
extern const int32_t kHamming256[256];
extern const int32_t kMelEdges257[25];
extern const int32_t kMelEdges129[25];
extern const int32_t kMelDivisors257[23];
extern const int32_t kMelDivisors129[23];

struct Mfcc {
  int32_t frame_size;
  int32_t frame_step;
  int32_t order;
  int32_t f0_factor;       // Q8, 256 = no scaling
  int32_t cut_off_hz;      // 0 = no low cut
  int32_t pre_emphasis;    // the input sample before the next frame's first
  int32_t dc_count;        // 0..127
  int32_t dc_sum;
  int32_t frame_counter;   // calls since the last reset
  // Rings of the last seven cepstral and delta vectors, oldest first; the
  // pointers are rotated, the vectors stay where they are.
  int32_t* ceps_ring[kMfccRing];
  int32_t* delta_ring[kMfccRing];
  int32_t ceps_storage[kMfccRing][kMfccMaxOrder + 1];
  int32_t delta_storage[kMfccRing][kMfccMaxOrder + 1];
  MemMgr* memory;
};

Mfcc* MFCC_Init(MemMgr* memory, int32_t frame_size, int32_t frame_step, int32_t order);
int32_t MFCC_Release(Mfcc* mfcc);
// 3 x order after writing a vector; -1 while the derivative rings fill; -5.
int32_t MFCC_ProcessFrame(Mfcc* mfcc, const int16_t* samples, int32_t* features, int32_t* energy,
                          int32_t reset);
int32_t MFCC_IsStartFeature(const Mfcc* mfcc);
int32_t MFCC_SetF0Factor(Mfcc* mfcc, int32_t factor);
int32_t MFCC_SetCutOffFreq(Mfcc* mfcc, int32_t hz);
int32_t MFCC_GetFrameSize(const Mfcc* mfcc);
int32_t MFCC_GetFrameStep(const Mfcc* mfcc);
int32_t MFCC_GetCepsOrder(const Mfcc* mfcc);
int32_t MFCC_GetDim(const Mfcc* mfcc);
int32_t MFCC_GetMemoryUsage();

// The stages, for the recogniser's own users and the tests.
int32_t FrameSyncMFCC(Mfcc* mfcc, const int16_t* samples, int32_t count, int32_t* cepstra, int32_t reset);
void FrameSyncDMFCC(Mfcc* mfcc, int32_t* cepstra, int32_t* deltas, int32_t reset);
void FrameSyncDDMFCC(Mfcc* mfcc, int32_t* cepstra, int32_t* deltas, int32_t* second, int32_t reset);
int32_t ProcessScaleF0(int32_t* spectrum, int32_t count, int32_t factor);

// The stages up to the spectrum: DC removal, pre-emphasis, window, FFT,
// magnitude, F0 scaling and low cut; writes N/2 + 1 bins and returns their
// count, and the frame's DC estimate when asked. Updates the DC estimator and
// the pre-emphasis memory as FrameSyncMFCC does.
int32_t MfccSpectrum(Mfcc* mfcc, const int16_t* samples, int32_t reset, int32_t* spectrum,
                     int32_t* dc_estimate);

// The filter-bank stage alone: log filter outputs (Q9) of one frame, after
// DC removal, pre-emphasis, window, FFT, magnitude, F0 scaling and low cut.
// Updates the DC estimator and the pre-emphasis memory as FrameSyncMFCC does.
void MfccLogFilterBank(Mfcc* mfcc, const int16_t* samples, int32_t reset, int32_t* log_filters);

}  // namespace vocrel

#endif  // SPEECH_VOCREL_MFCC_H_
