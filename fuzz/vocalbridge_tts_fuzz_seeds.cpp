// Writes the seed corpus of vocalbridge_tts_fuzz: voice layouts, answer
// scripts (speakable runs, unspeakable stretches, answers past the text's
// end, zeros, engine errors) and Chinese, English and mixed texts.
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"

namespace {

std::vector<uint8_t> Seed(uint8_t voices, int8_t language, const std::vector<int8_t>& answers,
                          const std::u16string& text) {
  std::vector<uint8_t> out = {voices, static_cast<uint8_t>(language)};
  for (size_t i = 0; i < 32; ++i) out.push_back(static_cast<uint8_t>(answers[i % answers.size()]));
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

bool WriteSeeds(const std::string& dir) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"mixed", Seed(0x11, 1, {2, -5, 5, 0, 2, -2, 3}, u"\u4f60\u597dhello\u4f60\u597d\u2603\u2603")},
      {"past_end", Seed(0x00, 4, {100, 1}, u"hello")},
      {"zeros", Seed(0x02, 1, {0, 0, 0, -1}, u"abcdef")},
      {"errors", Seed(0x26, -1, {1, -120, 1, 1}, u"abc\u4f60")},
      {"skips", Seed(0x3A, 2, {-127, -1, -3, 4}, u"\u2603 x \u2603 yy")},
  };
  bool ok = true;
  for (const Case& c : cases) ok &= fuzz::WriteSeed(dir + "/" + c.name, c.bytes.data(), c.bytes.size());
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(vocalbridge_tts_fuzz, WriteSeeds)
