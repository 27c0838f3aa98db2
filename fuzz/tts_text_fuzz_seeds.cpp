// Writes the seed corpus of tts_text_fuzz: UTF-16LE texts with dates, clock
// times, ratios, percentages, money, long digit strings, punctuation runs and
// Chinese words.
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"

namespace {

std::vector<uint8_t> Utf16(const std::u16string& s) {
  std::vector<uint8_t> out;
  for (char16_t c : s) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

bool WriteSeeds(const std::string& dir) {
  const std::u16string texts[] = {
      u"2010/03/03今天", u"12:30 PM", u"13/40,50%", u"$1,234.5元", u"0123456789012345678901234567890123",
      u"一不是??,.", u"小老虎十一元", u"€5 £5 ¥5 5€", u"  今天  ", u"（今天）「是」１２％",
  };
  bool ok = true;
  int i = 0;
  for (const std::u16string& t : texts) ok &= fuzz::WriteSeed(dir + "/text" + std::to_string(i++) + ".txt", Utf16(t));
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(tts_text_fuzz, WriteSeeds)
