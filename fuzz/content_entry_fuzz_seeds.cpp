// Writes the seed corpus of content_entry_fuzz: for each entry of the
// buildings and the landmarks product, an input that puts its own bytes back
// (the untouched product), and one that empties it. Usage:
// content_entry_fuzz_seeds <dir>.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/content_entry.h"
#include "fuzz/seed_corpus.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  bool ok = true;
  for (uint8_t kind = 0; kind < 2; ++kind) {
    const testkit::ProductBuilder product = kind == 0 ? fuzz::ContentBuildings() : fuzz::ContentLandmarks();
    const std::vector<std::string> names = product.EntryNames();
    for (size_t i = 0; i < names.size(); ++i) {
      const std::vector<uint8_t> bytes = product.EntryBytes(names[i]);
      const std::string prefix = {static_cast<char>(kind), static_cast<char>(i)};
      const std::string base = dir + "/" + (kind == 0 ? "buildings_" : "landmarks_") + std::to_string(i);
      ok = fuzz::WriteSeed(base, bytes.data(), bytes.size(), prefix) && ok;
      ok = fuzz::WriteSeed(base + "_empty", nullptr, 0, prefix) && ok;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) { return fuzz::SeedCorpusMain(argc, argv, WriteSeeds); }
