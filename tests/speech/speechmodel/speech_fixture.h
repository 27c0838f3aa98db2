// What the real-speech tests share: the toolkit's fixture models (built once
// per build tree), the held-out espeak-ng words, the 20-word English command
// list pronounced from the toolkit's dictionary, and the decoder's own pump
// over a front end and voice detection run outside the recogniser.
#ifndef TESTS_SPEECH_SPEECHMODEL_SPEECH_FIXTURE_H_
#define TESTS_SPEECH_SPEECHMODEL_SPEECH_FIXTURE_H_

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "speech/vocrel/decoder.h"
#include "tools/speechmodel/acoustic.h"
#include "tools/speechmodel/corpus.h"
#include "tools/speechmodel/quantise.h"

namespace speechmodel {

inline const std::string& FixtureDir() {
  static const std::string dir = SPEECHMODEL_FIXTURE_DIR;
  return dir;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct DecoderDeleter {
  void operator()(vocrel::Decoder* d) const { vocrel::DecoderRelease(d); }
};

// The English acoustic model of the fixture (language 4), quantised with its
// best score at 0, as the decoder tests use it.
inline bool EnglishModel(std::vector<uint8_t>* dtm, std::string* error) {
  PhoneModels phones;
  if (!LoadMixtures(FixtureDir() + "/phones_8k.txt", &phones.states)) {
    *error = "no phone models";
    return false;
  }
  return QuantiseDtm(phones, {{4, 0x5E04}}, dtm, error, nullptr, true);
}

// The first `count` distinct held-out words with a pronunciation, in corpus order.
inline std::vector<const Utterance*> CommandWords(const std::vector<Utterance>& held_out, size_t count) {
  std::map<std::string, bool> seen;
  std::vector<const Utterance*> words;
  for (const Utterance& u : held_out) {
    if (seen.count(u.word) != 0 || words.size() >= count || u.phones.empty()) continue;
    seen[u.word] = true;
    words.push_back(&u);
  }
  return words;
}

// The first result of one utterance: the word model the search returns, else
// the best N-best entry once the frames run out; -1 for none.
inline int32_t Decode(vocrel::Decoder* d, const std::vector<std::vector<int32_t>>& frames, int32_t* cp_score) {
  *cp_score = -1;
  if (frames.empty() || vocrel::DecoderStart(d, frames[0].data()) != 0) return -1;
  for (size_t f = 1; f < frames.size(); ++f) {
    const int32_t status = vocrel::DecoderProcessFrame(d, frames[f].data());
    if (status >= 0) {
      *cp_score = vocrel::DecoderGetResultCPScore(d);
      return status;
    }
    if (status != vocrel::kDecoderContinue) return -1;
  }
  int32_t prefix, main, suffix, score;
  if (vocrel::DecoderGetNBestPath(d, 0, &prefix, &main, &suffix, &score) == 0) return main;
  return -1;
}

}  // namespace speechmodel

#endif  // TESTS_SPEECH_SPEECHMODEL_SPEECH_FIXTURE_H_
