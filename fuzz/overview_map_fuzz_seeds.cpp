// Writes the seed corpus of overview_map_fuzz: every entry of the fixed
// store and world map products, each behind the two selector bytes that
// put it back in its place (so each seed rebuilds the intact product), and
// each entry emptied.
#include <string>
#include <vector>

#include "fuzz/overview_maps.h"
#include "fuzz/seed_corpus.h"

namespace {

bool WriteProductSeeds(const std::string& dir, const char* tag, uint8_t selector,
                       const formats::ProductBuilder& product) {
  bool ok = true;
  const std::vector<std::string> names = product.EntryNames();
  for (size_t i = 0; i < names.size(); ++i) {
    std::string prefix;
    prefix.push_back(static_cast<char>(selector));
    prefix.push_back(static_cast<char>(i));
    const std::vector<uint8_t> bytes = product.EntryBytes(names[i]);
    const std::string path = dir + "/" + tag + "_" + std::to_string(i);
    ok = fuzz::WriteSeed(path, bytes.data(), bytes.size(), prefix) && ok;
    ok = fuzz::WriteSeed(path + "_empty", nullptr, 0, prefix) && ok;
  }
  return ok;
}

bool WriteSeeds(const std::string& dir) {
  bool ok = WriteProductSeeds(dir, "store", 0, fuzz::OverviewStoreMap());
  return WriteProductSeeds(dir, "world", 1, fuzz::OverviewWorldMap()) && ok;
}

}  // namespace

FUZZ_SEED_WRITER(overview_map_fuzz, WriteSeeds)
