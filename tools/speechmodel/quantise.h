// Fixed-point forms of the toolkit's float models, written through the test
// kit's layout writers:
//   - "FixSimV1" voice detection: silence state and one single-state word
//     model (speech), means in quarter units of the classifier's 8-bit
//     features (s1 = 2), precisions scaled by 2^12 (s2 = 12, s4 = 0);
//   - "DTM" acoustic model: one phone-model block per set (the set's phones
//     and silence with 3 states, a one-state filler phone, single-leaf trees),
//     8-bit means and precisions per dimension with the default scorer's
//     shifts;
//   - "FAM": the same states with 16-bit means and precisions.
// Scores come out in kScoreScale units per nat of log-likelihood. Each
// quantiser refuses (false with a message) a model whose default-path score
// shifts would be positive or whose products (difference squared times
// precision) could wrap 32 bits anywhere in the -128..127 feature range.
//
// Toolkit code: heap only, one thread.
#ifndef TOOLS_SPEECHMODEL_QUANTISE_H_
#define TOOLS_SPEECHMODEL_QUANTISE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/speechmodel/acoustic.h"
#include "tools/testkit/speech/speech_model_writer.h"
#include "tools/testkit/speech/speech_phone_model_writer.h"
#include "tools/testkit/speech/speech_sim_model_writer.h"

namespace speechmodel {

// Phone-model and FAM score units per nat. The decoder keeps a state's cost
// per frame in a byte (0..255 above the best state): at 4 units per nat a
// poorly matching state saturated after 64 nats and the search could no longer
// tell the poor from the hopeless on fast speech; 3 leaves 85 nats.
constexpr double kScoreScale = 3.0;
constexpr double kSimScoreScale = 8.0;  // voice-detection score units per nat

// Each quantiser also hands out the writer spec it wrote when asked (tests
// dequantise from it).
bool QuantiseFixSim(const VoiceModel& model, std::vector<uint8_t>* out, std::string* error,
                    testkit::FixSimSpec* written = nullptr);

struct DtmSet {
  uint32_t language = 4;  // recogniser language number
  uint32_t model_identifier = 0;
};
// The sets of the end-to-end model, in the real lexicon's language order:
// Chinese (language 1) first, English (language 4) second.
inline std::vector<DtmSet> EndToEndSets() { return {{1, 0x5E01}, {4, 0x5E04}}; }
// Its file name in the toolkit's directory: "Vocrel_8k_E2E.bin" at 8000 Hz.
inline std::string EndToEndModelName(int rate) {
  return rate == 8000 ? "Vocrel_8k_E2E.bin" : "Vocrel_16k_E2E.bin";
}
// With `peak_at_zero` every score is lowered by the highest Gaussian constant
// (the best any frame can score), so the decoder's costs (negated scores)
// start at 0: the model the decoder is given.
bool QuantiseDtm(const PhoneModels& model, const std::vector<DtmSet>& sets, std::vector<uint8_t>* out,
                 std::string* error, testkit::PhoneModelSpec* written = nullptr, bool peak_at_zero = false);
// A set of a DTM and the phone models it holds (any phone count).
struct DtmSetModel {
  DtmSet set;
  const PhoneModels* model = nullptr;
};
// A DTM whose sets hold models of their own, in the given order; the first
// set is the recogniser's garbage set. `first_written`: the first set's block.
bool QuantiseDtmSets(const std::vector<DtmSetModel>& sets, std::vector<uint8_t>* out, std::string* error,
                     bool peak_at_zero = false, testkit::PhoneModelSpec* first_written = nullptr);
// `scale`: score units per nat (the confidence model embeds a FAM of its own scale).
bool QuantiseFam(const PhoneModels& model, uint32_t language, std::vector<uint8_t>* out, std::string* error,
                 testkit::FamSpec* written = nullptr, double scale = kScoreScale);

// Float models as text (every value printed exactly), for the next step.
bool SaveMixtures(const std::string& path, const std::vector<Mixture>& states);
bool LoadMixtures(const std::string& path, std::vector<Mixture>* states);

}  // namespace speechmodel

#endif  // TOOLS_SPEECHMODEL_QUANTISE_H_
