// Chinese commands end to end: the real liblexbank (loaded as the bridge
// loads it) reads Han command names, the recogniser takes its
// pronunciations against the toolkit's end-to-end model (Chinese set 0 and
// English set 1), and the commands spoken by espeak-ng's Mandarin voices
// (voices the Chinese set was not trained on, fed the lexicon's readings as
// phonemes) come out as first results.
#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vocrel/vsr_exports.h"
#include "tests/speech/speechmodel/speech_fixture.h"
#include "tests/speech/vocrel/vsr_outcome.h"
#include "tools/speechmodel/chinese.h"
#include "tools/harness/scratch_dir.h"

namespace speechmodel {
namespace {

struct LibraryCloser {
  void operator()(void* library) const { dlclose(library); }
};

// The real lexicon manager through its exports.
class RealLexicon {
 public:
  RealLexicon() {
    library_.reset(dlopen(LIBLEXBANK_PATH, RTLD_NOW | RTLD_LOCAL));
    if (library_ == nullptr) return;
    create_ = reinterpret_cast<LexMgrHandle* (*)()>(dlsym(library_.get(), "LexMgr_Create"));
    destroy_ = reinterpret_cast<int32_t (*)(LexMgrHandle*, int32_t)>(dlsym(library_.get(), "LexMgr_Destroy"));
    get_pron_ = reinterpret_cast<GetPron>(dlsym(library_.get(), "LexMgr_GetPron"));
    if (create_ != nullptr && destroy_ != nullptr && get_pron_ != nullptr) handle_ = create_();
  }
  ~RealLexicon() {
    if (handle_ != nullptr) destroy_(handle_, 0);
  }
  RealLexicon(const RealLexicon&) = delete;
  RealLexicon& operator=(const RealLexicon&) = delete;

  LexMgrHandle* handle() const { return handle_; }

  // The Chinese lexicon's first reading of `text`: initial, final and tone
  // of each syllable; empty when it has none.
  ChineseWord Reading(const std::u16string& text) const {
    uint8_t phones[64] = {}, tones[64] = {}, segmentation[64] = {};
    const int32_t n = get_pron_(handle_, 0, reinterpret_cast<const BsrWchar*>(text.c_str()), phones, tones,
                                segmentation, 0, 0);
    ChineseWord word;
    if (n <= 0 || n % 2 != 0 || n > 64) return word;
    for (int32_t s = 0; s + 1 < n; s += 2) word.push_back({phones[s], phones[s + 1], tones[s + 1]});
    return word;
  }

 private:
  using GetPron = int32_t (*)(LexMgrHandle*, uint16_t, const BsrWchar*, uint8_t*, uint8_t*, uint8_t*, uint8_t,
                              uint8_t);
  std::unique_ptr<void, LibraryCloser> library_;
  LexMgrHandle* (*create_)() = nullptr;
  int32_t (*destroy_)(LexMgrHandle*, int32_t) = nullptr;
  GetPron get_pron_ = nullptr;
  LexMgrHandle* handle_ = nullptr;
};

struct HandleDeleter {
  void operator()(vocrel::VsrRecognizer* h) const { Vsr_DestroyRecognizer(h); }
};
using Handle = std::unique_ptr<vocrel::VsrRecognizer, HandleDeleter>;

// Place and action words of a navigation command list.
const std::vector<std::u16string>& Commands() {
  static const std::vector<std::u16string> commands = {
      u"北京", u"上海", u"电话", u"音乐", u"打开", u"关闭", u"导航", u"回家", u"地图", u"广州"};
  return commands;
}

TEST(ChineseSpeech, SpokenCommandsAreFirstResults) {
  RealLexicon lexicon;
  ASSERT_NE(lexicon.handle(), nullptr) << LIBLEXBANK_PATH;
  std::vector<ChineseWord> readings;
  for (const std::u16string& command : Commands()) {
    readings.push_back(lexicon.Reading(command));
    ASSERT_FALSE(readings.back().empty()) << readings.size() - 1;
    for (const ChineseSyllable& s : readings.back()) {
      ASSERT_TRUE(speech::lexbank::ChiSyllableKnown(s.initial, s.final_phone)) << ChineseWordName(readings.back());
      ASSERT_GE(s.tone, 1);
      ASSERT_LE(s.tone, 5);
    }
  }
  std::vector<Utterance> spoken;
  std::string error;
  harness::ScratchDir dir("chinese_speech_");
  ASSERT_TRUE(MakeChineseCorpus(readings, {{"cmn+m7", 200, 45}, {"cmn+f3", 140, 65}}, 8000, 0.6, {20}, 7,
                                dir.path(), &spoken, &error))
      << error;
  ASSERT_EQ(spoken.size(), 2 * readings.size());

  const std::vector<uint8_t> dtm = ReadBytes(FixtureDir() + "/" + EndToEndModelName(8000));
  const std::vector<uint8_t> fixsim = ReadBytes(FixtureDir() + "/Vocrel_8k_GB.bin");
  ASSERT_FALSE(dtm.empty());
  ASSERT_FALSE(fixsim.empty());
  int correct = 0;
  for (size_t k = 0; k < spoken.size(); ++k) {
    const Utterance& u = spoken[k];
    Handle h(Vsr_CreateRecognizerPro(lexicon.handle(), nullptr, 0, nullptr, 0, nullptr, 0, 0, dtm.data(), nullptr,
                                     8000, fixsim.data()));
    ASSERT_NE(h, nullptr);
    for (size_t i = 0; i < Commands().size(); ++i) {
      ASSERT_EQ(Vsr_AddCommandEx(h.get(), reinterpret_cast<const BsrWchar*>(Commands()[i].c_str()), 0,
                                 static_cast<int32_t>(i), 8),
                0)
          << i;
    }
    ASSERT_EQ(Vsr_StartRecognition(h.get()), 0);
    const int32_t status = Vsr_AddSample(h.get(), u.samples.data(), static_cast<int32_t>(u.samples.size()));
    const int32_t got = vocrel::VsrFirstResult(h.get(), status);
    const int32_t expected = static_cast<int32_t>(k % readings.size());
    EXPECT_EQ(got, expected) << u.word << " " << u.voice;
    correct += got == expected;
  }
  printf("Chinese commands, first results: %d of %zu correct\n", correct, spoken.size());
}

}  // namespace
}  // namespace speechmodel
