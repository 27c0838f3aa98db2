// Writes the seed corpus of landmark_load_fuzz: each entry of the target's
// landmark product as the test kit writes it, behind the byte that picks it.
#include <cstdint>
#include <string>

#include "fuzz/landmark_load_fuzz.h"
#include "fuzz/seed_corpus.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  const formats::ProductBuilder product = fuzz::LandmarkLoadProduct();
  bool ok = true;
  for (uint8_t i = 0; i < 4; ++i) {
    const char* entry = fuzz::kLandmarkEntries[i];
    ok = fuzz::WriteSeed(dir + "/" + entry, i, product.EntryBytes(entry)) && ok;
  }
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(landmark_load_fuzz, WriteSeeds)
