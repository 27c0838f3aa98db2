// Writes the seed corpus of route_search_fuzz: for each section, its selector byte
// followed by leaf 11's valid bytes as the test kit writes them.
#include <string>
#include <vector>

#include "fuzz/road_graph_parts.h"
#include "fuzz/seed_corpus.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  return fuzz::WriteGraphSectionSeeds(
      dir, [](const std::string& path, const std::vector<uint8_t>& seed) { return fuzz::WriteSeed(path, seed); });
}

}  // namespace

FUZZ_SEED_WRITER(route_search_fuzz, WriteSeeds)
