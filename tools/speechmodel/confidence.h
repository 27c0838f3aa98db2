// Training of the recogniser's confidence model ("CRJVSR") from aligned
// speech. The model embeds the toolkit's FAM of the phone states and per
// language two tables:
//   - the competing table: for every Gaussian of every phone state, the G
//     Gaussians of other phones nearest to it (Bhattacharyya distance of the
//     float Gaussians) as its confusable pairs, and the G farthest as its
//     anti pairs;
//   - one row per phone (mean, weight, constant): the distribution of the
//     phone's per-segment difference d = (mean aligned score with the state's
//     best Gaussian) - (mean best score of that Gaussian's confusable pairs),
//     in FAM units, measured on the training words with the toolkit's forced
//     alignment (phones from ForcedAlign, states inside a phone by a
//     left-to-right Viterbi over the FAM's own scores). The recogniser turns
//     a segment's d into v = ((-weight (d A - mean)^2) / B + 2 A constant) / 2
//     and takes the sigmoid of -v / 10: the rows are set so that
//     v = -5 ((d - m) / s)^2 for the phone's mean m and deviation s, so a
//     phone a deviation away from its usual difference keeps most of its
//     sigmoid and one four deviations away almost none. A phone seen too
//     rarely gets a zero row (never counted as confused).
//
// Toolkit code: heap only, one thread. Results depend only on the inputs.
#ifndef TOOLS_SPEECHMODEL_CONFIDENCE_H_
#define TOOLS_SPEECHMODEL_CONFIDENCE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/speechmodel/acoustic.h"
#include "tools/speechmodel/corpus.h"
#include "tools/testkit/speech/speech_confidence_model_writer.h"

namespace speechmodel {

struct ConfidenceOptions {
  uint32_t language = 4;
  int confusable = 2;          // G: confusable (and anti) pairs per Gaussian
  int min_segments = 8;        // fewer aligned segments of a phone: a zero row
  double min_deviation = 1.0;  // FAM units; floor of a phone's deviation of d
  int utterance_stride = 1;    // every n-th training utterance is aligned
  // Score units per nat of the embedded FAM. The recogniser's thresholds
  // are fixed: its alignment beam is 300 units and level 5 rejects a word
  // distance D above 50. At the acoustic model's 3 units per nat the beam
  // lost fast words' paths and D rejected a quarter of the correct training
  // words; at 0.5 D stays under 50 for about 19 in 20 of them.
  double scale = 0.5;
};

// What the training measured, per phone 1..40 (index phone - 1).
struct ConfidenceStats {
  std::vector<int> segments;
  std::vector<double> mean;
  std::vector<double> deviation;
  // The recogniser's distance D (10 x the mean over a word's phones of
  // best-any minus aligned, FAM units) of the aligned training words, sorted.
  std::vector<int32_t> distances;
};

// The phone states the confidence model embeds: `models` with the silence
// state's variances raised to at least the phone Gaussians' mean variance.
// Its frames never count; it only has to take the window's edges, and the
// narrow silence of normalised features scored a speech frame so low that the
// recogniser's alignment beam lost the word's closing silence.
PhoneModels EmbeddedStates(const PhoneModels& models);

// The competing table of `models` (the FAM's phones 1..40, three states each,
// Gaussians in the mixtures' order): per state, per Gaussian, `g` confusable
// then `g` anti (state relative to the first phone's first state, Gaussian)
// pairs; fills state_offsets, competing, n, m and g of `language`.
void CompetingTable(const PhoneModels& models, int g, testkit::ConfidenceLanguage* language);

// Trains the confidence model of `models` (the phone states the acoustic
// model was quantised from) on `corpus` (utterances with their front-end
// vectors `features`, normalised through the voice detection model
// `fixsim`). False (with `error`) when a model is refused or no phone could
// be aligned.
bool TrainConfidenceModel(const std::vector<Utterance>& corpus,
                          const std::vector<std::vector<std::vector<int32_t>>>& features,
                          const std::vector<uint8_t>& fixsim, const PhoneModels& models,
                          const ConfidenceOptions& options, std::vector<uint8_t>* out, std::string* error,
                          ConfidenceStats* stats = nullptr, testkit::ConfidenceSpec* written = nullptr);

}  // namespace speechmodel

#endif  // TOOLS_SPEECHMODEL_CONFIDENCE_H_
