// Writes the seed corpus of poi_resources_fuzz: resources products with a
// main category and a child (names, icons, the disabled icon) and
// "address_formats" sections the test kit's AddressFormatsWriter makes -
// several countries and languages, an entry of another kind, a language of
// no table row, prefixes, suffixes and markup.
#include <string>

#include "fuzz/seed_corpus.h"
#include "tools/formats/address_formats_writer.h"
#include "tools/formats/poi_resources_builder.h"
#include "tools/formats/product_builder.h"

namespace {

bool Write(const std::string& dir, const std::string& name, const formats::AddressFormatsWriter& formats) {
  formats::PoiResourcesBuilder resources;
  const uint32_t food = resources.Category(0, 1, 2, "food.png", "food_map.png");
  resources.Category(food, 1, 3, "cafe.png");
  resources.Name("en", food, "Food").Name("pt", food, "Comida").Icon("ui", 32, "food.png", {1, 2, 3});
  resources.Name("en", 2, "Food cafe").Icon("ui", 32, "cafe.png", {4}).Icon("ui", 32, "food.png_disabled", {5});
  const formats::ProductBuilder product = resources.Formats(formats).Product("resources");
  const std::string path = dir + "/" + name + ".epa";
  return fuzz::SeedWritten(product.WriteFile(path), path);
}

bool WriteSeeds(const std::string& dir) {
  bool ok = true;
  formats::AddressFormatsWriter formats;
  formats.Format(620, "por", "{ST}$[ ]${HN}$<br>${[CP ]#Z#[.]}$[ ]${CTY}$", " - ");
  formats.Format(620, "eng", "{HN}$[ ]${ST}$<br>${C}$");
  formats.Format(840, "eng", "{HN}$[ ]${ST}$<br>${CTY}$[, ]${ABREVS}$[ ]${Z}$");
  formats::AddressFormatsWriter::Entry other;
  other.kind = 3;
  other.other = {1, 2, 3};
  formats.Add(276, other);
  formats.Format(276, "deu", "{ST}$[ ]${HN}$<br>${Z}$[ ]${CTY}$");
  formats.Format(999, "zzz", "{ST}$");
  ok = Write(dir, "formats", formats) && ok;
  formats::AddressFormatsWriter one;
  one.Format(0, "fra", "{Z#[ ]}$<p>$x$");
  ok = Write(dir, "one", one) && ok;
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(poi_resources_fuzz, WriteSeeds)
