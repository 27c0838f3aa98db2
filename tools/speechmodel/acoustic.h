// Feature extraction and training of the recogniser's acoustic models, in
// floating point: diagonal Gaussian mixtures (seeded k-means, then EM),
// left-to-right phone HMMs trained from a flat start with Viterbi
// re-alignment, the voice-detection model's silence and speech mixtures, and
// forced alignment through the recogniser's own integer scores.
//
// Features are always the project's own front end (MFCC_ProcessFrame) and,
// for the phone models, its voice detection and mean normalisation (VDCMS
// with a trained "FixSimV1" model), so training sees exactly the vectors the
// recogniser scores.
//
// Toolkit code: heap only, one thread. Results depend only on the inputs and
// the seed.
#ifndef TOOLS_SPEECHMODEL_ACOUSTIC_H_
#define TOOLS_SPEECHMODEL_ACOUSTIC_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/speechmodel/corpus.h"

namespace vocrel {
struct ModelMgr;
}

namespace speechmodel {

constexpr int kDim = 36;
constexpr int kStatesPerPhone = 3;
// Tied states of a set of `phones` lexicon phones: phone p (0 silence,
// 1..phones) state j is p * 3 + j; the filler (garbage) phone has the one
// state after them. The English set has kPhoneCount phones.
constexpr int FillerStateOf(int phones) { return (phones + 1) * kStatesPerPhone; }
constexpr int TiedStatesOf(int phones) { return FillerStateOf(phones) + 1; }
constexpr int kFillerState = FillerStateOf(kPhoneCount);
constexpr int kTiedStates = TiedStatesOf(kPhoneCount);

using Frame = std::vector<double>;

struct Gaussian {
  double weight = 1;
  std::vector<double> mean;
  std::vector<double> var;
  // Filled by Prepare from the above: 1 / var and log weight - 0.5 sum log(2 pi var).
  std::vector<double> inverse_var;
  double log_constant = 0;
};
void Prepare(Gaussian* g);
using Mixture = std::vector<Gaussian>;

// log(weight x N(x; mean, var)) and the log-sum over a mixture (prepared Gaussians).
double GaussianLogLikelihood(const Gaussian& g, const double* x);
double MixtureLogLikelihood(const Mixture& m, const double* x);

struct MixtureOptions {
  int components = 4;
  int frames_per_component = 30;  // fewer frames give fewer components
  int kmeans_iterations = 6;
  int em_iterations = 3;
  std::vector<double> var_floor;  // per dimension
};
// Seeded k-means then EM; components sorted by weight (heaviest first).
Mixture TrainMixture(const std::vector<const double*>& data, const MixtureOptions& options, uint32_t seed);
// Per-dimension variance floor: `fraction` of the data's variance, at least `minimum`.
std::vector<double> VarianceFloor(const std::vector<const double*>& data, double fraction, double minimum);

// Front end: the raw 36-value vectors of an utterance (frame f is centred on
// sample f * step + N / 2; the last six frames of the derivative window are
// not produced).
std::vector<std::vector<int32_t>> FrontEnd(const Utterance& u);
int FrameStep(int rate);
int FrameSize(int rate);
// Seconds from the utterance start to the centre of frame f.
double FrameCentre(int frame, int rate);

// Voice-detection features: each raw value shifted right by its dimension's
// shift and clamped to -128..127 (the classifier's own scaling, before s1).
Frame SimScaled(const std::vector<int32_t>& raw);

// Normalised 8-bit vectors of the recogniser (VDCMS with the classify model,
// history 1, 8-bit conversion, silence reward -3), one object per utterance;
// `voice_types` receives each frame's class when given. Empty on a bad model.
std::vector<std::vector<int32_t>> Normalise(const std::vector<std::vector<int32_t>>& raw,
                                            const std::vector<uint8_t>& fixsim, std::vector<int>* voice_types);

// Frame labels from the padding: 0 silence, 1 speech, -1 too close (within
// `margin` seconds) to a speech boundary to be sure.
std::vector<int> PaddingLabels(const Utterance& u, int frames, double margin);

struct VoiceModel {
  Mixture silence;
  Mixture speech;
};
// `features`: the front end's vectors of each utterance.
VoiceModel TrainVoiceModel(const std::vector<Utterance>& corpus,
                           const std::vector<std::vector<std::vector<int32_t>>>& features, uint32_t seed);

struct PhoneModels {
  std::vector<Mixture> states;  // TiedStatesOf(phone count)
};
// The lexicon phones of a model (its state count gives them); -1 when the
// count fits no set.
int PhoneCountOf(const PhoneModels& model);

struct TrainingUtterance {
  std::vector<Frame> frames;    // normalised 8-bit vectors as doubles
  std::vector<int> phones;      // lexicon numbers of the word
  int speech_first = 0;         // first frame inside the word (padding labels)
  int speech_last = 0;          // last frame inside the word
};

// The training form of an utterance from its normalised vectors; false when
// the padding leaves no silence before the word.
bool MakeTrainingUtterance(const Utterance& u, const std::vector<std::vector<int32_t>>& normalised,
                           TrainingUtterance* out);

struct PhoneTrainingOptions {
  int realign_passes = 6;
  int mixture_passes = 2;
  int components = 4;
  // The filler state is the search's background: with 8 components it
  // matched fast words better than their own models and they were lost.
  int filler_components = 4;
  uint32_t seed = 1;
  int phone_count = kPhoneCount;  // lexicon phones of the set (numbers 1..phone_count)
};
PhoneModels TrainPhoneModels(const std::vector<TrainingUtterance>& data, const PhoneTrainingOptions& options);

// Phone models of a corpus as the recogniser will see it: `features` (the
// front end's vectors of each utterance) normalised through the voice
// detection model `fixsim`, then TrainPhoneModels. False (with `error`) when
// the model is refused.
bool TrainCorpusPhoneModels(const std::vector<Utterance>& corpus,
                            const std::vector<std::vector<std::vector<int32_t>>>& features,
                            const std::vector<uint8_t>& fixsim, const PhoneTrainingOptions& options,
                            PhoneModels* out, std::string* error);

// Left-to-right Viterbi without skips through `states` sequence positions
// over per-frame scores (frames x positions); the position of each frame,
// empty when there are fewer frames than positions.
std::vector<int> ViterbiPath(const std::vector<double>& scores, int frames, int positions);

// Forced alignment of `phones` (lexicon numbers, framed by silence) with the
// recogniser's acoustic model (set 0) on normalised vectors; returns, per
// phone of the word, its first frame, then the frame after the word. Empty
// when the alignment is impossible.
std::vector<int> ForcedAlign(vocrel::ModelMgr* manager, const std::vector<std::vector<int32_t>>& features,
                             const std::vector<int>& phones);

}  // namespace speechmodel

#endif  // TOOLS_SPEECHMODEL_ACOUSTIC_H_
