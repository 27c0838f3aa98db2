// Writes the seed corpus of road_graph_fuzz: for each section, its selector
// byte followed by leaf 11's valid bytes as the test kit writes them.
// Usage: road_graph_fuzz_seeds <dir>.
#include <string>
#include <vector>

#include "fuzz/road_graph_parts.h"
#include "fuzz/seed_corpus.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  const fuzz::GraphProduct product;
  static const char* const kNames[] = {"geometry", "weights", "maneuvers", "navigation", "erh", "hsc"};
  bool ok = true;
  for (uint8_t section = 0; section < fuzz::kGraphSectionCount; ++section) {
    std::vector<uint8_t> seed{section};
    const std::vector<uint8_t> bytes = product.LeafBytes(static_cast<fuzz::GraphSection>(section));
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    ok = fuzz::WriteSeed(dir + "/" + kNames[section], seed) && ok;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) { return fuzz::SeedCorpusMain(argc, argv, WriteSeeds); }
