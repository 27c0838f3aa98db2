// Writes the seed corpus of house_number_text_fuzz: typed house numbers.
#include <string>

#include "fuzz/seed_corpus.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  bool ok = true;
  int n = 0;
  for (const char* text : {"12", "12a", "12 A", "4-6", "0", "012", "25", "4 bis", "bi", "93", " 5b ", "7/2"}) {
    ok = fuzz::WriteSeed(dir + "/text" + std::to_string(n++), std::string(text)) && ok;
  }
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(house_number_text_fuzz, WriteSeeds)
