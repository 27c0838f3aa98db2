// Writes the seed corpus of shield_lib_fuzz: shield libraries made by the
// test kit's ShieldLibBuilder - plain shields, records of 24 bytes, a
// graphic with every element kind at offset 0 beside a plain one, and a
// maxIndex past the records.
#include <string>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/gl/shield_lib_builder.h"

namespace {

bool Write(const std::string& dir, const std::string& name, const testkit::ShieldLibBuilder& shields) {
  const std::string path = dir + "/" + name + ".epa";
  return fuzz::SeedWritten(shields.Product("shields").WriteFile(path), path);
}

bool WriteSeeds(const std::string& dir) {
  bool ok = true;
  testkit::ShieldLibBuilder plain;
  for (uint32_t i = 0; i < 4; ++i) plain.Shield(0x11223344u * (i + 1), 0xFFFFFFFF, 0x000000FF, i, 2 * i);
  ok = Write(dir, "plain", plain) && ok;
  testkit::ShieldLibBuilder wide = plain;
  ok = Write(dir, "wide", wide.RecordSize(24)) && ok;
  testkit::ShieldLibBuilder graphic;
  graphic.ShieldWithGraphic(0xFF0000FF, 0xFFFFFFFF, 0, testkit::VectorGraphicWithEveryKind());
  graphic.Shield(0, 0, 0);
  ok = Write(dir, "graphic", graphic) && ok;
  testkit::ShieldLibBuilder short_index = plain;
  ok = Write(dir, "short", short_index.MaxIndex(40)) && ok;
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(shield_lib_fuzz, WriteSeeds)
