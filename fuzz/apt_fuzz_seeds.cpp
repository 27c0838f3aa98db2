// Writes the seed corpus of apt_fuzz: the product of apt_content.h with both
// parts, each part alone, and a damaged one that once went wrong.
#include <map>
#include <string>
#include <vector>

#include "fuzz/apt_content.h"
#include "fuzz/seed_corpus.h"
#include "libqeld/map/apt_generic_point_reader.h"

namespace {

bool Write(const std::string& dir, const std::string& name, const formats::AptProductBuilder& builder) {
  const std::string path = dir + "/" + name + ".epa";
  libqeld::ErrorType built = libqeld::kErrGeneral;
  const formats::ProductBuilder product = builder.Product(name, "search", &built);
  return fuzz::SeedWritten(built == libqeld::kErrNone && product.WriteFile(path), path);
}

// Regression: features whose parent chain loops, under a feature count far
// past the entries the section holds (walks along the chain were bounded
// by the count alone). The count follows the table's widths; the table
// offset follows the section's two one-byte version numbers.
bool WriteLoopingChain(const std::string& dir, formats::AptProductBuilder builder) {
  builder.features[0].level = 2;
  builder.features[0].parent_id = 3;
  std::map<std::string, std::vector<uint8_t>> entries;
  if (builder.Entries(&entries) != libqeld::kErrNone) return fuzz::SeedWritten(false, dir + "/apt_looping_chain");
  std::vector<uint8_t> features = entries.at("aptgenericfeatures");
  const size_t count_at = (features[2] | features[3] << 8 | features[4] << 16 | size_t{features[5]} << 24) +
                          libqeld::map::AptGenericPointReader::kWidthCount;
  if (count_at + 4 > features.size()) return fuzz::SeedWritten(false, dir + "/apt_looping_chain");
  for (size_t i = 0; i < 4; ++i) features[count_at + i] = 0xFF;
  builder.replaced["aptgenericfeatures"] = features;
  return Write(dir, "apt_looping_chain", builder);
}

bool WriteSeeds(const std::string& dir) {
  formats::AptProductBuilder both = fuzz::AptContent();
  formats::AptProductBuilder standard = both;
  standard.generic = false;
  formats::AptProductBuilder generic = both;
  generic.standard = false;
  bool ok = Write(dir, "apt_both", both);
  ok = Write(dir, "apt_standard", standard) && ok;
  ok = WriteLoopingChain(dir, both) && ok;
  return Write(dir, "apt_generic", generic) && ok;
}

}  // namespace

FUZZ_SEED_WRITER(apt_fuzz, WriteSeeds)
