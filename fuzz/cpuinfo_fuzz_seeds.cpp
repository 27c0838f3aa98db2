// Writes the seed corpus of cpuinfo_fuzz: cpuinfo texts of ARM boards.
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"

namespace {

// Writes each named cpuinfo text to its own file in the directory and reports success only if
// every write succeeded.
bool WriteSeeds(const std::string& dir) {
  // Plain text with no leading mode byte, since the target passes its input straight to the
  // parser; all stay under its 511-byte cut.
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"cortex_a15",
       "processor\t: 0\nmodel name\t: ARMv7 Processor rev 3 (v7l)\nCPU implementer\t: 0x41\n"
       "CPU architecture: 7\nCPU variant\t: 0x2\nCPU part\t: 0xc0f\nCPU revision\t: 3\n"},
      {"krait", "Processor\t: ARMv7 Processor rev 0 (v7l)\nCPU implementer\t: 0x51\nCPU part\t: 0x06f\n"},
      {"no_part", "CPU implementer\t: 0x41\n"},
  };
  bool ok = true;
  // The write stands left of && so that one failure does not skip the remaining seeds.
  for (const auto& seed : seeds) ok = fuzz::WriteSeed(dir + "/" + seed.first, seed.second) && ok;
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(cpuinfo_fuzz, WriteSeeds)
