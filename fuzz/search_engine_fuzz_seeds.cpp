// Writes the seed corpus of search_engine_fuzz: each search over the
// town's names, with and without separators, a coordinate pair, and
// addresses to geocode.
#include <string>

#include "fuzz/seed_corpus.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  const char* texts[] = {
      "rua augusta",  "rua augusta, lisboa", "augusta baixa", "1100", "lisboa", ("rua\xEF\xBC\x8C" "chiado"),
      "38.72 -9.14",  "portugal",            "ru",
  };
  bool ok = true;
  int n = 0;
  const char* addresses[] = {"rua augusta\nlisboa", "\n\n\nportugal", "rua\nlisboa", "rua august\nlisboa\n\nportugal\n12",
                             // a house number that folds to nothing
                             ("rua august\nlisboa\n\nportugal\n\xB4" "1")};
  for (const char* address : addresses) {
    ok &= fuzz::WriteSeed(dir + "/search" + std::to_string(n++), std::string("\x03\x01") + address);
  }
  for (int search = 0; search < 3; ++search) {
    for (const char* text : texts) {
      const std::string input = std::string(1, static_cast<char>(search)) + "\x3F" + text;
      ok &= fuzz::WriteSeed(dir + "/search" + std::to_string(n++), input);
    }
  }
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(search_engine_fuzz, WriteSeeds)
