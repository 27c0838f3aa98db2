// The recogniser's side of speaker adaptation: the unit list of a prompt.
#include <vector>

#include "speech/vocrel/adapter.h"
#include "speech/vocrel/recognizer.h"

namespace vocrel {
namespace {

constexpr int32_t kAdaptNoPronunciation = -209;
constexpr size_t kPronunciationBytes = 4096;

}  // namespace

// The prompt's first pronunciation in the adapted language's lexicon, as
// tied states of the set's phone model beginning and ending with silence.
int32_t VsrStartAdaptUttr(VsrRecognizer* h, int32_t slot, const BsrWchar* text) {
  DTMAdapter* a = h->adaptation;
  if (h->lexicon == nullptr || text == nullptr) return kVsrNoModel;
  const LexMgrFunctions* f = reinterpret_cast<const LexMgrFunctions*>(h->lexicon);
  LexObject* lexicon = f->get_lexicon != nullptr ? f->get_lexicon(h->lexicon, h->adapt_set) : nullptr;
  if (lexicon == nullptr || lexicon->functions.get_pron == nullptr) return kVsrNoModel;
  std::vector<uint8_t> phones(kPronunciationBytes), tones(kPronunciationBytes), segments(kPronunciationBytes);
  const int32_t n = lexicon->functions.get_pron(lexicon, text, 0, phones.data(), tones.data(), segments.data(), 0);
  if (n <= 0) return kAdaptNoPronunciation;
  if (static_cast<size_t>(n) > kPronunciationBytes) return kVsrNoMemory;
  std::vector<int32_t> codes(phones.begin(), phones.begin() + n);
  PhoneModel* model = ModelMgrGetPhoneModel(DecoderGetModelMgr(h->decoder), h->adapt_set);
  const int32_t per_phone = model->states_per_phone > 0 ? model->states_per_phone : 1;
  // Room for every state of every phone with a silence inserted between
  // each pair, and the two silences at the ends.
  std::vector<int32_t> states(static_cast<size_t>(n) * 2 * per_phone + 4);
  const int32_t count = PhoneModelGetStateList(model, codes.data(), n, states.data());
  if (count <= 0) return kAdaptNoPronunciation;
  std::vector<uint32_t> units;
  units.reserve(static_cast<size_t>(count) + 2);
  if (states[0] != 0) units.push_back(0);
  for (int32_t i = 0; i < count; ++i) units.push_back(static_cast<uint32_t>(states[i]));
  if (states[count - 1] != 0) units.push_back(0);
  return DTMAdapterStartUttr(a, slot, static_cast<int32_t>(units.size()), units.data());
}

}  // namespace vocrel
