// Writes the seed corpus of resource_fuzz: resource containers made by the
// test kit's writer, well formed and with the table faults a reader must
// survive.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/formats/resource_container_writer.h"

namespace {

using formats::ResourceContainerWriter;

bool WriteSeeds(const std::string& dir) {
  bool ok = true;
  auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    ok = fuzz::WriteSeed(dir + "/" + name, bytes) && ok;
  };
  ResourceContainerWriter categories;
  categories.Add("Restaurant").Add("Caf\xC3\xA9").Add("").Add("icons/fuel.png").AddRaw({'n', 'o', 'n', 'u', 'l'});
  const std::vector<uint8_t> good = categories.Build();
  write("categories", good);
  write("empty", ResourceContainerWriter().Build());
  write("one", ResourceContainerWriter().Add("x").Build());

  std::vector<uint8_t> no_words = good;
  formats::PatchU32(&no_words, 12, 0);
  write("no_words", no_words);
  std::vector<uint8_t> backwards = good;
  formats::PatchU32(&backwards, ResourceContainerWriter::TableWordOffset(2), 1);
  write("backwards", backwards);
  std::vector<uint8_t> far = good;
  formats::PatchU32(&far, ResourceContainerWriter::TableWordOffset(3), 0xFFFFFF00u);
  write("far", far);
  std::vector<uint8_t> cut = good;
  cut.resize(cut.size() - 7);
  write("cut", cut);
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(resource_fuzz, WriteSeeds)
