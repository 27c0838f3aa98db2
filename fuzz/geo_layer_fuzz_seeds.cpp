// Writes the seed corpus of geo_layer_fuzz: the leaf data of its road map
// as the test kit writes it.
#include <string>
#include <vector>

#include "fuzz/geo_layer_fuzz.h"
#include "fuzz/seed_corpus.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  std::vector<uint8_t> header, idx, data, loi;
  if (!fuzz::GeoLayerMap().LayerEntries(formats::RoadMapBuilder::kComplex, &header, &idx, &data, &loi)) return false;
  return fuzz::WriteSeed(dir + "/leaf", data);
}

}  // namespace

FUZZ_SEED_WRITER(geo_layer_fuzz, WriteSeeds)
