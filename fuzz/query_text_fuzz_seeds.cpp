// Writes the seed corpus of query_text_fuzz: coordinate pairs in their
// forms, queries with commas and full-width commas, and word lists (first
// line) with queries to strip them from.
#include <string>

#include "fuzz/seed_corpus.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  const char* texts[] = {
      "38.72 -9.14",
      ("9\xC2\xB0" "8'24\"W 38\xC2\xB0" "43'12\"N"),
      "N38.72 W9.14",
      "200 10",
      ",a,,b,",
      "rua augusta, lisboa\xEF\xBC\x8Cportugal",
      "rest bar\npizza restaurant bar bar",
      "CAF\xC3\x89\nCaf\xC3\xA9 Central, Lisboa",
  };
  bool ok = true;
  int n = 0;
  for (const char* text : texts) ok &= fuzz::WriteSeed(dir + "/text" + std::to_string(n++), std::string(text));
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(query_text_fuzz, WriteSeeds)
