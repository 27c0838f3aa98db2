// Writes the seed corpus of coordinate_text_fuzz: signed decimals, degrees
// with minute and second marks in their UTF-8 forms, hemisphere letters
// before and after, and long fractions.
#include <string>

#include "fuzz/seed_corpus.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  const char* texts[] = {
      "38.7167 -9.1333",
      "38\xC2\xB0" "43'30\xE2\x80\xB3N 9\xC2\xB0" "8'W",
      "N38.5 W9.25",
      "38.5NN",
      "W -9.5",
      "12\xC2\xBA 30.5\xE2\x80\xB2 10\" S",
      "38.7166666667 -9.13333333333333333",
      "+4294967297.5 e",
  };
  bool ok = true;
  int n = 0;
  for (const char* text : texts) ok &= fuzz::WriteSeed(dir + "/text" + std::to_string(n++), std::string(text));
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(coordinate_text_fuzz, WriteSeeds)
