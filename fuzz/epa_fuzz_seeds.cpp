// Writes the seed corpus of epa_fuzz: archives made by the test kit's writer,
// from one without properties or entries to products with many entries,
// long and nested names and an empty entry.
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/formats/epa_writer.h"
#include "tools/formats/product_builder.h"

namespace {

bool Write(const std::string& dir, const std::string& name, const formats::EpaWriter& writer) {
  const std::string path = dir + "/" + name;
  return fuzz::SeedWritten(writer.WriteFile(path), path);
}

bool WriteSeeds(const std::string& dir) {
  bool ok = true;

  formats::EpaWriter bare;
  bare.SetName("bare");
  ok = Write(dir, "bare.epa", bare) && ok;

  formats::ProductBuilder map("sample map", "map");
  map.SetDependency("base-sku")
      .SetProperty("copyright", "(c) sample")
      .AddEntry("roads", std::vector<uint8_t>(64, 0x5A))
      .AddEntry("names", std::vector<uint8_t>(16, 'n'))
      .AddEntry("empty", {})
      .AddEntry("x", {1, 2, 3})
      .AddEntry("xy", {4, 5});
  ok = Write(dir, "map.epa", map.Writer()) && ok;

  formats::ProductBuilder package("voice", "poi_resources");
  package.SetProperty("audio_format", "wav");
  for (int i = 0; i < 40; ++i) {
    package.AddEntry("prompts/" + std::to_string(i * 37) + ".wav", std::vector<uint8_t>(i % 5, static_cast<uint8_t>(i)));
  }
  package.AddEntry(std::string(200, 'k') + "/long", {7});
  package.AddEntry(std::string("ctl\x01\x05"), {8});
  ok = Write(dir, "package.epa", package.Writer()) && ok;
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(epa_fuzz, WriteSeeds)
