// Writes the seed corpus of material_fuzz: a selector byte and offsets, then
// stored materials (four colour words and two floats each, written from the
// layout).
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"

namespace {

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutMaterial(std::vector<uint8_t>* out, uint32_t seed) {
  for (uint32_t i = 0; i < 4; ++i) Put32(out, 0x01020304u * (seed + i));
  float values[2] = {25.6f + static_cast<float>(seed), 0.5f};
  for (float f : values) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    Put32(out, bits);
  }
}

bool WriteSeeds(const std::string& dir) {
  bool ok = true;
  // Two loads of offset 8, one of 32.
  std::vector<uint8_t> shared = {2, 8, 8, 32, 0, 0, 0, 0};
  PutMaterial(&shared, 1);
  PutMaterial(&shared, 2);
  ok = fuzz::WriteSeed(dir + "/shared.bin", shared.data(), shared.size()) && ok;
  // Eight loads, some past the end.
  std::vector<uint8_t> spread = {7, 8, 9, 200, 8, 40, 41, 8, 8};
  PutMaterial(&spread, 3);
  PutMaterial(&spread, 4);
  ok = fuzz::WriteSeed(dir + "/spread.bin", spread.data(), spread.size()) && ok;
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(material_fuzz, WriteSeeds)
