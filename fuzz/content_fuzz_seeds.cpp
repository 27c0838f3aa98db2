// Writes the seed corpus of content_fuzz: sample products of the content
// kinds written by the test kit's builders, a locator product with models of
// several layouts, and bare headers.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/formats/content_products.h"

namespace {

bool Write(const std::string& dir, const std::string& name, const formats::ProductBuilder& product) {
  const std::string path = dir + "/" + name + ".epa";
  return fuzz::SeedWritten(product.WriteFile(path), path);
}

bool WriteSeeds(const std::string& dir) {
  bool ok = true;
  for (const char* type : {"building", "landmark", "traffic", "speedcamera", "poi"}) {
    ok = Write(dir, type, formats::SampleProduct(std::string("sample ") + type, type)) && ok;
  }
  formats::ModelRecord model;
  model.vertices = {{{65536, 0, 0}, {0, 65536, 0}, {0, 65536}}, {{0, 65536, 0}, {0, 0, 65536}, {65536, 0}}};
  model.index_deltas = {0, 1, -1};
  model.texture = {1, 2, 3, 4, 5};
  formats::LocatorProductBuilder locator;
  locator.Model("locator_base.obj.bin", model).Model("compass.obj.bin", model).Model("model", model);
  ok = Write(dir, "locator", locator.Product("locator")) && ok;
  const std::vector<uint8_t> header = formats::LocatorProductBuilder::ModelBytes(model);
  ok = fuzz::WriteSeed(dir + "/model_entry", header) && ok;
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(content_fuzz, WriteSeeds)
