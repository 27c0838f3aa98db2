// Writes the products `kj8host --reverse` is tried on: the test kit's town
// with house-number ranges ("town.map") and its address-point product
// beside it ("town.apt"). Usage: reverse_sample_writer DIR.
#include <cstdio>
#include <string>

#include "tools/testkit/map/house_number_town.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  testkit::TownScenario town;
  if (!testkit::HouseNumberTown(&town).Product().WriteFile(dir + "/town.map")) return 1;
  libqeld::ErrorType built = libqeld::kErrGeneral;
  const formats::ProductBuilder points = testkit::HouseNumberPoints(town).Product("town points", "town", &built);
  return built == libqeld::kErrNone && points.WriteFile(dir + "/town.apt") ? 0 : 1;
}
