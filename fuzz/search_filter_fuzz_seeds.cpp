// Writes the seed corpus of search_filter_fuzz: the filter's rule cases in
// both modes, accents, full-width letters, surrogates as the JVM's modified
// UTF-8 writes them, and channel lists.
#include <string>

#include "fuzz/seed_corpus.h"

namespace {

std::string Seed(bool prefix_mode, int trace_mode, const std::string& text, const std::string& filter,
                 const std::string& tokens) {
  std::string seed;
  seed += static_cast<char>(prefix_mode ? 1 : 0);
  seed += static_cast<char>(trace_mode);
  seed += text;
  seed += '\0';
  seed += filter;
  seed += '\0';
  seed += tokens;
  return seed;
}

bool WriteSeeds(const std::string& dir) {
  // U+1F600 as two surrogates of three bytes each.
  const std::string emoji = "\xED\xA0\xBD\xED\xB8\x80";
  const std::string seeds[] = {
      Seed(true, 1, "Rua Augusta", "aug r", "A,B"),
      Seed(true, 0, "Rua Augusta", "augusta rua x", "C"),
      Seed(false, 1, "Rua Augusta", "rua augusta", " render , nav\t,,"),
      Seed(false, 2, "Rua Augusta", "rua", "x y"),
      Seed(true, 1, "Pra\xC3\xA7" "a do Com\xC3\xA9rcio", "PRACA COMERC", ""),
      Seed(true, 1, "Rua Augusta", " - ( ) ", "A"),
      Seed(true, 1, "Rua Augusta", "\xEF\xBC\xB2\xEF\xBC\xB5\xEF\xBC\xA1", "B"),
      Seed(true, 1, "rua augusta " + emoji, emoji + " aug", "C"),
      Seed(true, 1, "a\xC0\x80" "b", "\xC0\x80", ","),
  };
  bool ok = true;
  int n = 0;
  for (const std::string& seed : seeds) ok &= fuzz::WriteSeed(dir + "/filter" + std::to_string(n++), seed);
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(search_filter_fuzz, WriteSeeds)
