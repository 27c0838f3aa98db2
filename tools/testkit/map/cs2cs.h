// RunCs2cs: runs PROJ's cs2cs with `arguments` (such as "EPSG:3857
// EPSG:4326") on the lines of `input` and gives each output line's first two
// numbers, printed with nine decimals. Failures to run it are reported to the
// calling test (proj-bin must be installed).
//
// Test-kit helper, header only: one thread at a time.
#ifndef TOOLS_TESTKIT_MAP_CS2CS_H_
#define TOOLS_TESTKIT_MAP_CS2CS_H_

#include <string>
#include <utility>
#include <vector>

#include "tools/testkit/map/number_pairs_command.h"

namespace testkit {

inline std::vector<std::pair<double, double>> RunCs2cs(const std::string& arguments, const std::string& input) {
  return RunNumberPairsCommand("cs2cs " + arguments + " -f %.9f", input, "proj-bin");
}

}  // namespace testkit

#endif  // TOOLS_TESTKIT_MAP_CS2CS_H_
