// Writes the seed corpus of lexbank_text_fuzz: mixed Chinese and English
// phrases, digits, clitics, accented and full-width letters.
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  const std::u16string texts[] = {u"打开 music", u"call 911 now", u"cats's dog'll we've", u"银行行长",
                                  u"HÉLLO Ｗｏｒｌｄ１", u"myHome.B2B", u"record live record live"};
  bool ok = true;
  int n = 0;
  for (const std::u16string& t : texts) {
    for (uint8_t control : {uint8_t{0}, uint8_t{15}}) {
      std::vector<uint8_t> bytes = {control};
      for (char16_t c : t) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
      }
      ok &= fuzz::WriteSeed(dir + "/text" + std::to_string(n++), bytes.data(), bytes.size());
    }
  }
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(lexbank_text_fuzz, WriteSeeds)
