// Writes the seed corpus of vocrel_state_list_fuzz: trained lists of garbage
// states, with and without the tag of the toy model's garbage set.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"

namespace {

std::vector<uint8_t> List(uint8_t category, const std::vector<int32_t>& states) {
  std::vector<uint8_t> out = {category, 0};
  const size_t at = out.size();
  out.resize(at + states.size() * 4);
  std::memcpy(out.data() + at, states.data(), states.size() * 4);
  return out;
}

bool WriteSeeds(const std::string& dir) {
  std::vector<int32_t> states;
  for (int32_t i = 1; i <= 8; ++i) states.push_back(6000000 + i);
  bool ok = fuzz::WriteSeed(dir + "/plain.bin", List(3, states));
  states.push_back(7000000);  // the toy model's garbage identifier 1, halved
  ok &= fuzz::WriteSeed(dir + "/tagged.bin", List(0, states));
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(vocrel_state_list_fuzz, WriteSeeds)
