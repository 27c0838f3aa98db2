// Prosody of one phrase: durations of every syllable's initial and final from
// two CART trees over per-phone statistics, a 20-point pitch contour from a
// linear model over the basis phi2..phi4 smoothed across joins, and the
// packing of the syllable arrays that the unit synthesis consumes.
//
// Works on the Syllable relation of the phrase (Word and Phrase items reached
// as parents); the feature functions the trees ask for are registered once per
// instance. One thread per instance.
#ifndef SPEECH_SAYTONE_PROSODY_H_
#define SPEECH_SAYTONE_PROSODY_H_

#include <cstdint>

#include "speech/saytone/utterance.h"

namespace saytone {

constexpr int32_t kPitchPoints = 20;

extern const int32_t phi2[kPitchPoints];
extern const int32_t phi3[kPitchPoints];
extern const int32_t phi4[kPitchPoints];

void RegisterProsodyFunctions(Features* functions);

// "init_dur", "final_dur" and "duration" (1/1024 s) of every spoken syllable;
// stretch in 1/256.
void PredictDurations(Relation* syllables, int32_t stretch);

// "f0": an array of 20 points (Hz, 0 for none) on every spoken syllable.
void PredictPitch(Relation* syllables);

// The arrays handed to the unit synthesis; capacity in syllables.
struct SyllableArrays {
  uint16_t* keys;      // initial | final << 8
  uint8_t* tones;      // 1..4, 0 for neutral
  uint8_t* durations;  // two per syllable: initial (<= 250), final - 100 (0..250)
  uint8_t* breaks;
  uint16_t* periods;   // 20 per syllable, samples (0: no pitch)
  int32_t capacity;
};
int32_t PackSyllables(Relation* syllables, int32_t sample_rate, SyllableArrays* out);

}  // namespace saytone

#endif  // SPEECH_SAYTONE_PROSODY_H_
