// Writes the seed corpus of products_fuzz: products made by the test kit's
// product builder - one of each type, points of interest and resources with
// their sections, address points in both layouts, and headers with unusual
// versions and no dependency.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/formats/content_products.h"
#include "tools/formats/product_builder.h"

namespace {

// The name becomes the file name, so two seeds with one name would overwrite each other.
bool Write(const std::string& dir, const std::string& name, const formats::ProductBuilder& product) {
  const std::string path = dir + "/" + name + ".epa";
  return fuzz::SeedWritten(product.WriteFile(path), path);
}

// Filler content. Within a product each entry gets its own value, so a byte seen in a dump tells
// which entry it came from.
std::vector<uint8_t> Bytes(size_t count, uint8_t value) { return std::vector<uint8_t>(count, value); }

// Write stands to the left of `&& ok` so that it still runs after an earlier failure; the result
// is true only if every seed was written.
bool WriteSeeds(const std::string& dir) {
  bool ok = true;

  // The type doubles as the file name, and all six share the same three small entries. "map"
  // therefore takes map.epa, and the fuller road map below needs a different name.
  for (const char* type : {"worldmap", "world", "map", "texture_resources", "shieldlib", "locator"}) {
    formats::ProductBuilder product(std::string("sample ") + type, type);
    product.AddEntry("header", Bytes(8, 1)).AddEntry("idx", Bytes(16, 2)).AddEntry("data", Bytes(24, 3));
    ok = Write(dir, type, product) && ok;
  }
  // These types take their entries from SampleProduct instead of the generic three.
  for (const char* type : {"building", "landmark", "traffic", "speedcamera"}) {
    ok = Write(dir, type, formats::SampleProduct(std::string("sample ") + type, type)) && ok;
  }
  // A road map with every entry it requires, so that its open gets past the
  // section lookup.
  ok = Write(dir, "road map", formats::SampleProduct("sample road map", "map")) && ok;

  // Entry sizes differ from one another, and the nested names put slashes into the section table's
  // keys.
  formats::ProductBuilder pois("pois", "poi");
  pois.SetDependency("roads")
      .AddEntry("header", Bytes(12, 1))
      .AddEntry("idx", Bytes(1500, 2))
      .AddEntry("data", Bytes(40, 3))
      .AddEntry("loi", Bytes(4, 4))
      .AddEntry("search/poi_info", Bytes(6, 5))
      .AddEntry("search/codebook/poi_names.fgcb", Bytes(10, 6));
  ok = Write(dir, "poi", pois) && ok;

  // Both address point seeds have the same product type and differ in their entry names, which
  // select the layout; this one also carries a search timestamp.
  formats::ProductBuilder standard("apt standard", "address_point");
  standard.SetDependency("roads")
      .SetProperty("search_timestamp", "1234")
      .AddEntry("aptstandard", Bytes(20, 1))
      .AddEntry("aptstandard.loi", Bytes(8, 2))
      .AddEntry("streetidarray", Bytes(8, 3))
      .AddEntry("codebook/apt.mecb", Bytes(5, 4));
  ok = Write(dir, "address_point_standard", standard) && ok;

  // The entry names are written as they stand, so correcting the spelling of one would change the
  // seed.
  formats::ProductBuilder generic("apt generic", "address_point");
  generic.SetDependency("roads")
      .AddEntry("aptgenericpoints", Bytes(20, 1))
      .AddEntry("aptgeneric_dicionary", Bytes(8, 2))
      .AddEntry("codebook/aptgeneric.lccb", Bytes(5, 3));
  ok = Write(dir, "address_point_generic", generic) && ok;

  // The two category.icon entries are told apart only by their ui/ and map/ prefixes.
  formats::ProductBuilder resources("poi resources", "poi_resources");
  resources.AddEntry("ui/category.icon", Bytes(30, 1))
      .AddEntry("map/category.icon", Bytes(30, 2))
      .AddEntry("category.info", Bytes(9, 3))
      .AddEntry("address_formats", Bytes(9, 4));
  ok = Write(dir, "poi_resources", resources) && ok;

  // The version seeds have no entries and no dependency, leaving the header as their whole
  // content.
  formats::ProductBuilder newer("newer", "map");
  newer.SetVersion(3, 5);
  ok = Write(dir, "version_3_5", newer) && ok;
  // Sets the raw properties because SetVersion takes numbers: an empty major and a minor with a
  // letter after its digit cannot be given through it.
  formats::ProductBuilder unversioned("unversioned", "map");
  unversioned.SetProperty("major", "").SetProperty("minor", "4x");
  ok = Write(dir, "version_malformed", unversioned) && ok;
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(products_fuzz, WriteSeeds)
