// Fuzz target of the text-to-speech text path: arbitrary bytes as UTF-16
// text through TTSFileGetLegalLen_I, the normaliser with every text type,
// and the whole TTSFileGetWave_I loop with a small synthetic voice and a
// table lexicon.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <vector>

#include "speech/saytone/normalize.h"
#include "speech/saytone/tts.h"
#include "tools/testkit/speech/tts_lexicon.h"
#include "tools/testkit/speech/tts_voice_writer.h"

namespace {

struct World {
  testkit::TtsLexicon lexicon;
  std::vector<uint8_t> voice;
  World() {
    lexicon.Add(u"今天", "j-in1 t-iEn1");
    lexicon.Add(u"一", "#-i1");
    lexicon.Add(u"不", "b-u4");
    lexicon.Add(u"是", "S-Y4");
    lexicon.Add(u"小老虎", "T-iau3 l-au3 h-u3");
    lexicon.Add(u"老虎", "l-au3 h-u3");
    lexicon.Add(u"十", "S-Y2");
    lexicon.Add(u"元", "#-Uan2");
    voice = testkit::WriteTtsVoice(testkit::SyntheticTtsVoice(7, 8000, {1, 50, 120, 200, 300}));
  }
};

int32_t Sink(void*, const int16_t*, int32_t) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World;
  if (size > 2048) return 0;
  std::vector<BsrWchar> text(size / 2 + 1, 0);
  for (size_t i = 0; i + 1 < size; i += 2) text[i / 2] = static_cast<BsrWchar>(data[i] | data[i + 1] << 8);
  // The text ends at its first zero unit, as the host's would.
  void* tts = TTSFileOpen_I(const_cast<TtsLexiconAccess*>(world->lexicon.Access()), world->voice.data(), 0,
                            saytone::kWave16k);
  if (!tts) std::abort();
  TTSFileGetLegalLen_I(tts, text.data());
  saytone::Stack* stack = saytone::new_stack(51200);
  saytone::NormText* norm = new saytone::NormText;
  saytone::WordLexicon lex{world->lexicon.Access(), 0};
  for (int32_t type : {0, 1, 2, 3, 8, 9, 10}) {
    saytone::reset_stack(stack);
    int32_t n = saytone::NormalizeText(lex, stack, text.data(), type, norm);
    if (n > saytone::kMaxTokens) std::abort();
    if (n > 0) saytone::PhraseBreaks(norm);
  }
  delete norm;
  saytone::delete_stack(stack);
  int32_t r = TTSFileGetWave_I(tts, text.data(), data[0 % (size ? size : 1)] % 11, Sink, nullptr);
  for (int32_t steps = 0; r == 0 && steps < 20000; ++steps) r = TTSFileGetWave_I(tts, nullptr, 0, Sink, nullptr);
  TTSFileClose_I(tts);
  return 0;
}
