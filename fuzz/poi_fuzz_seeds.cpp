// Writes the seed corpus of poi_fuzz: the POI product of poi_content.h, one
// without search data and one with leaves only.
#include <string>

#include "fuzz/poi_content.h"
#include "fuzz/seed_corpus.h"

namespace {

bool Write(const std::string& dir, const std::string& name, const formats::ProductBuilder& product) {
  const std::string path = dir + "/" + name + ".epa";
  return fuzz::SeedWritten(product.WriteFile(path), path);
}

bool WriteSeeds(const std::string& dir) {
  bool ok = Write(dir, "poi_full", fuzz::PoiProduct());
  formats::PoiProductBuilder bare(1024, 1024, 0, 0, 1, 1);
  uint16_t mask = 0;
  const std::vector<uint8_t> data = formats::PoiLeafData({{1, 3, 10, 10}, {2, 4, 20, 20}}, &mask);
  bare.Leaf(0, 0, "", 1, mask, data);
  ok = Write(dir, "poi_bare", bare.Product("bare").SetDependency("search")) && ok;
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(poi_fuzz, WriteSeeds)
