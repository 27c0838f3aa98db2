// Writes the seed corpus of apt_fuzz: the product of apt_content.h with both
// parts, and each part alone. Usage: apt_fuzz_seeds <dir>.
#include <string>

#include "fuzz/apt_content.h"
#include "fuzz/seed_corpus.h"

namespace {

bool Write(const std::string& dir, const std::string& name, const testkit::AptProductBuilder& builder) {
  const std::string path = dir + "/" + name + ".epa";
  libqeld::ErrorType built = libqeld::kErrGeneral;
  const testkit::ProductBuilder product = builder.Product(name, "search", &built);
  return fuzz::SeedWritten(built == libqeld::kErrNone && product.WriteFile(path), path);
}

bool WriteSeeds(const std::string& dir) {
  testkit::AptProductBuilder both = fuzz::AptContent();
  testkit::AptProductBuilder standard = both;
  standard.generic = false;
  testkit::AptProductBuilder generic = both;
  generic.standard = false;
  bool ok = Write(dir, "apt_both", both);
  ok = Write(dir, "apt_standard", standard) && ok;
  return Write(dir, "apt_generic", generic) && ok;
}

}  // namespace

int main(int argc, char** argv) { return fuzz::SeedCorpusMain(argc, argv, WriteSeeds); }
