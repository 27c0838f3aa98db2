// What the real-speech tests share: the toolkit's fixture models (built once
// per build tree), the held-out espeak-ng words, the 20-word English command
// list pronounced from the toolkit's dictionary, and the decoder's own pump
// over a front end and voice detection run outside the recogniser.
#ifndef TESTS_SPEECH_SPEECHMODEL_SPEECH_FIXTURE_H_
#define TESTS_SPEECH_SPEECHMODEL_SPEECH_FIXTURE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "speech/vocrel/decoder.h"
#include "speech/vocrel/mfcc.h"
#include "speech/vocrel/vdcms.h"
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

// PCM in blocks of any size through the front end, voice detection and the
// decoder, the way a recogniser feeds them: a frame is cut whenever a frame's
// worth of samples has gathered, one frame step after the last. Holds the
// decoder's statuses, one per decoded frame (the start's first); stops feeding
// once the decoder returns a result or a failure.
class Pump {
 public:
  Pump(vocrel::Decoder* decoder, const std::vector<uint8_t>& fixsim, int rate)
      : decoder_(decoder), frame_size_(FrameSize(rate)), frame_step_(FrameStep(rate)) {
    mfcc_ = vocrel::MFCC_Init(nullptr, frame_size_, frame_step_, 12);
    vdcms_ = vocrel::VDCMS_Init(nullptr, 12, 1, 1);
    ok_ = mfcc_ != nullptr && vdcms_ != nullptr &&
          vocrel::VDCMS_SetClassifyModel(vdcms_, vocrel::ModelBlock(fixsim.data(), fixsim.size())) == 0 &&
          vocrel::VDCMS_SetSilReward(vdcms_, -3) == 0;
  }
  ~Pump() {
    if (mfcc_ != nullptr) vocrel::MFCC_Release(mfcc_);
    if (vdcms_ != nullptr) vocrel::VDCMS_Release(vdcms_);
  }
  Pump(const Pump&) = delete;
  Pump& operator=(const Pump&) = delete;

  bool ok() const { return ok_; }
  bool stopped() const { return stopped_; }
  const std::vector<int32_t>& statuses() const { return statuses_; }

  void Feed(const int16_t* samples, size_t count) {
    if (!ok_ || stopped_) return;
    pending_.insert(pending_.end(), samples, samples + count);
    size_t at = 0;
    while (!stopped_ && pending_.size() - at >= static_cast<size_t>(frame_size_)) {
      Frame(pending_.data() + at);
      at += static_cast<size_t>(frame_step_);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(std::min(at, pending_.size())));
  }

 private:
  void Frame(const int16_t* samples) {
    int32_t vector[kDim];
    const int32_t got = vocrel::MFCC_ProcessFrame(mfcc_, samples, vector, nullptr, cut_ == 0 ? 1 : 0);
    ++cut_;
    if (got != kDim) return;
    vocrel::VDCMS_FrameSyncCMS(vdcms_, vector, kDim, statuses_.empty() ? 1 : 0);
    const int32_t status = statuses_.empty() ? vocrel::DecoderStart(decoder_, vector)
                                             : vocrel::DecoderProcessFrame(decoder_, vector);
    statuses_.push_back(status);
    // The start answers 0 when it took the frame; a frame answers -3 while
    // the utterance goes on.
    if (statuses_.size() == 1 ? status != 0 : status != vocrel::kDecoderContinue) stopped_ = true;
  }

  vocrel::Decoder* decoder_;
  int frame_size_, frame_step_;
  vocrel::Mfcc* mfcc_ = nullptr;
  vocrel::VDCMS* vdcms_ = nullptr;
  bool ok_ = false;
  bool stopped_ = false;
  size_t cut_ = 0;
  std::vector<int16_t> pending_;
  std::vector<int32_t> statuses_;
};

// What the decoder holds after an utterance: the result status and triple,
// the confidence score, then every N-best path (prefix, main, suffix, score).
inline std::vector<int32_t> DecoderSnapshot(vocrel::Decoder* d) {
  std::vector<int32_t> s;
  int32_t main = -1, prefix = -1, suffix = -1;
  s.push_back(vocrel::DecoderGetResult(d, &main, &prefix, &suffix));
  s.insert(s.end(), {main, prefix, suffix, vocrel::DecoderGetResultCPScore(d)});
  for (int32_t i = 0;; ++i) {
    int32_t p, m, x, score;
    if (vocrel::DecoderGetNBestPath(d, i, &p, &m, &x, &score) != 0) break;
    s.insert(s.end(), {p, m, x, score});
  }
  return s;
}

}  // namespace speechmodel

#endif  // TESTS_SPEECH_SPEECHMODEL_SPEECH_FIXTURE_H_
