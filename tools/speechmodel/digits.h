// The digit recogniser's model, trained by the toolkit: Mandarin digit
// strings spoken by espeak-ng (spaced Arabic digits, the plus word as
// phoneme input), cut into digits by espeak-ng's own phoneme timing, turned
// into features by the recogniser's own front end (DigitFrontEnd, behind the
// x2 filter for 8 kHz audio, its mean normalisation told speech from silence
// by the model's own speech test, as in recognition), and trained into the
// built-in shape: 11 models (digits 0-9, the plus word 10) of 9 states of 4
// Gaussians, and a silence state of 15 (1 garbage, 6 silence, 8 for the
// speech test). The model is quantised to the recogniser's fixed-point
// Gaussians (means scaled by 2^feature shift, precisions and constants in
// kDigitScoreScale units per nat) and written by the test kit's layout
// writer; its checksum is the CRC-32 of the body.
//
// Toolkit code: heap only, one thread. Results depend only on the inputs and
// the seed.
#ifndef TOOLS_SPEECHMODEL_DIGITS_H_
#define TOOLS_SPEECHMODEL_DIGITS_H_

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/speechmodel/acoustic.h"
#include "tools/speechmodel/corpus.h"

namespace numvoice {
struct DigitFrontEnd;
struct DigitModel;
}  // namespace numvoice

namespace speechmodel {

constexpr int kDigitModelCount = 11;  // digits 0..9, the plus word
constexpr int kDigitPlusModel = 10;
constexpr int kDigitStates = 9;
constexpr int kDigitStateGaussians = 4;
constexpr int kDigitGarbageGaussians = 1;
constexpr int kDigitSilenceGaussians = 6;
constexpr int kDigitSpeechTestGaussians = 8;
constexpr double kDigitScoreScale = 4096.0;  // score units per nat
constexpr int kDigitRecogniserRate = 16000;   // the core's rate; 8 kHz goes through the x2 filter

// One spoken digit string: model indices in spoken order (the plus word 10
// only first).
using DigitString = std::vector<int>;

// espeak-ng input for a string: spaced Arabic digits, the plus word as the
// phonemes of 加.
std::string DigitSpeechText(const DigitString& models);
// "+13580" style text (plus as '+'), and back; false on other characters.
std::string DigitStringText(const DigitString& models);
bool ParseDigitString(const std::string& text, DigitString* models);

struct DigitCorpusSpec {
  std::vector<Voice> voices;
  int strings_per_voice = 10;
  int min_length = 3;
  int max_length = 11;
  double plus_share = 0.25;      // strings opened by the plus word
  int speed_spread = 0;          // each string's speed: the voice's +- up to this
  int pitch_spread = 0;          // each string's pitch likewise
  std::vector<DigitString> fixed;  // spoken by every voice before the random strings
  int rate = 16000;
  double padding_seconds = 0.6;  // before the string
  double trailing_seconds = 0.6; // after it
  std::vector<double> snr_db;    // cycled; >= 100 adds no noise
  uint32_t seed = 1;
};

// Utterances of digit strings: `word` is the string's text, `phones` its
// segments (0 silence, m + 1 for model m: silence, the models with silence
// between them, silence) and `phone_starts` their first samples. Strings
// whose phoneme timing does not split into one group per model are left out.
// MakeDigitCorpus is SpeakDigitCorpus (which leaves `rate`, `snr_db` and the
// noise aside), then FinishCorpus.
bool MakeDigitCorpus(const DigitCorpusSpec& spec, const std::string& work_dir, std::vector<Utterance>* out,
                     std::string* error);
bool SpeakDigitCorpus(const DigitCorpusSpec& spec, Speech* out, std::string* error);

// Segments at the core's 16 kHz sample positions: for frame f (the front
// end's output f, centred on core sample f * 160 + 256) the index of its
// segment in `phones`, -1 within `margin` frames of a segment boundary.
std::vector<int> DigitFrameLabels(const Utterance& u, int frames, int margin);

// The core's input for an utterance: its 16 kHz samples, or the x2 filter's
// output for 8 kHz audio.
std::vector<int16_t> DigitCoreSamples(const Utterance& u);

// The front end's frames of an utterance as the recogniser makes them. The
// front end carries its means across one speaker's utterances. The speech
// test of `model` tells the mean normalisation speech from silence; without a
// model the labels do.
std::vector<std::array<int8_t, kDim>> DigitFeatures(const Utterance& u, numvoice::DigitFrontEnd* front_end,
                                                     const numvoice::DigitModel* model);

struct DigitTrainingUtterance {
  std::vector<Frame> frames;
  std::vector<int> labels;  // per frame: segment index, as DigitFrameLabels
  std::vector<int> phones;  // the utterance's segment labels
};

struct DigitFloatModel {
  Mixture garbage, silence, speech_test;
  std::vector<std::vector<Mixture>> states;  // [model][state]
};

struct DigitTrainingOptions {
  int realign_passes = 4;
  double garbage_penalty = 6.0;  // nats off the garbage Gaussian
  uint32_t seed = 1;
};
DigitFloatModel TrainDigitModel(const std::vector<DigitTrainingUtterance>& data, const DigitTrainingOptions& options);

// The recogniser's model block and its checksum (CRC-32 of the body). False
// with a message when a Gaussian's value could leave 32 bits for some
// features in -128..127 (the recogniser would saturate).
bool QuantiseDigitModel(const DigitFloatModel& model, double garbage_penalty, std::vector<uint8_t>* block,
                        uint32_t* checksum, std::string* error);
uint32_t DigitBodyChecksum(const std::vector<uint8_t>& block);

// The whole training: features with label-told means, a first model, the
// features again with that model's speech test, the final model.
bool TrainDigitBlock(const std::vector<Utterance>& corpus, const DigitTrainingOptions& options,
                     std::vector<uint8_t>* block, uint32_t* checksum, std::string* error);

// Substitutions, deletions and insertions of `hypothesis` against
// `reference` (minimum edit distance; confusions[r][h] counts the
// substitutions, indexed by model, when given).
struct DigitErrors {
  int substitutions = 0;
  int deletions = 0;
  int insertions = 0;
  int Total() const { return substitutions + deletions + insertions; }
};
DigitErrors CompareDigitStrings(const DigitString& reference, const DigitString& hypothesis,
                                std::vector<std::vector<int>>* confusions);

// The speaker of an utterance: its voice name without speed and pitch.
std::string DigitSpeaker(const Utterance& u);

// A recogniser's score over a corpus of digit strings; `recognise` gives
// the best string of an utterance (false: nothing recognised).
struct DigitScore {
  int digits = 0;
  DigitErrors errors;
  int strings = 0;
  int strings_right = 0;
  std::vector<std::vector<int>> confusions;  // [reference][recognised]
  std::vector<std::string> mistakes;         // "said->recognised (voice)"
  double DigitAccuracy() const { return digits == 0 ? 0.0 : 1.0 - static_cast<double>(errors.Total()) / digits; }
  std::string Report() const;
};
DigitScore ScoreDigits(const std::vector<Utterance>& corpus,
                       const std::function<bool(const Utterance&, DigitString*)>& recognise);
// The recogniser's components over `block`, one recogniser per speaker (its
// means follow the speaker, as in use); 8 kHz audio through the x2 filter.
DigitScore ScoreWithComponents(const std::vector<uint8_t>& block, uint32_t checksum,
                               const std::vector<Utterance>& corpus);

// The voices and strings the digit model trains and is tested with.
std::vector<Voice> DigitTrainingVoices();
std::vector<Voice> DigitHeldOutVoices();
Voice DigitAdaptationVoice();

// The C++ source of a build's built-in model (the checked-in table).
std::string DigitModelSource(const std::vector<uint8_t>& block, uint32_t checksum, int rate);

}  // namespace speechmodel

#endif  // TOOLS_SPEECHMODEL_DIGITS_H_
