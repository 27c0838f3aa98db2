// Writes the seed corpus of names_layer_fuzz: each entry the input may
// replace, as the test kit writes it, behind the byte that picks it.
#include <cstdint>
#include <iterator>
#include <string>

#include "fuzz/names_layer_fuzz.h"
#include "fuzz/seed_corpus.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  const formats::ProductBuilder product = fuzz::NamesLayerSet().Map(testkit::MapSetBuilder::kP).Product();
  bool ok = true;
  const uint8_t count = static_cast<uint8_t>(std::size(fuzz::kNamesLayerEntries));
  for (uint8_t i = 0; i < count; ++i) {
    ok = fuzz::WriteSeed(dir + "/entry" + std::to_string(i), i, product.EntryBytes(fuzz::kNamesLayerEntries[i])) &&
         ok;
  }
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(names_layer_fuzz, WriteSeeds)
