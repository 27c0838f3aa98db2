// Writes the seed corpus of texture_descriptions_fuzz: the defaults entries
// of textures products as the test kit writes them.
#include <string>

#include "fuzz/seed_corpus.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  const char* seeds[] = {
      "1,Map.SetTextureResources {}",
      "1,Map.SetTextureResources {arrow:[\"arrow.pvr\",[0,0,48,40,0,0]]}",
      "7,Map.SetTextureResources { a : [ \"a\\\"b.pvr\" , [ 1 , 2 , 70000 , 4 , 5 , 6 ] ] , b:[\"b\",[0,0,1,1,0,0]], }",
      "2,Map.SetTextureResources {a:[\"a.pvr\",[1,2,3,4,5,6]],\nb:[\"b.pvr\",[1,2,3,4,5,6]]}",
  };
  bool ok = true;
  int n = 0;
  for (const char* seed : seeds) {
    const std::string text(seed);
    ok = fuzz::WriteSeed(dir + "/description_" + std::to_string(n++) + ".txt", text.data(), text.size()) && ok;
  }
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(texture_descriptions_fuzz, WriteSeeds)
