// Writes the seed corpus of monitor_image_fuzz: complete "lpv" and "ve"
// monitor images and hostile variants, made by the test kit's ELF writer.
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/daemon/monitor_image_writer.h"

namespace {

using testkit::MonitorImage;
using testkit::MonitorSegment;

// Both forms share one layout relative to the base address. The "lpv" form adds a range from base
// to base + 0x400000 and tables at base + 0x200000, halfway into that range.
MonitorImage Full(bool lpv) {
  uint32_t base = lpv ? 0x80000000u : 0xE8000000u;
  MonitorImage image;
  if (lpv) image.AddSegment(MonitorSegment::Of(testkit::kMonitorRange, base, base + 0x400000u));
  // 0x41C0F joins implementer 0x41 and part 0xc0f, the pair the fuzz target writes into its
  // cpuinfo file.
  image.AddSegment(MonitorSegment::Cpus({0x00041C0F}));
  std::string world = testkit::PatternBytes(4096 + 64, 3);
  world[4] = 0;
  world[7] = static_cast<char>(0xC8);
  image.AddSegment(MonitorSegment::Of(testkit::kMonitorWorldSwitch, base + 0x1000u, 0, world));
  image.AddSegment(MonitorSegment::Of(testkit::kMonitorStub, base + 0x3000u, 0));
  if (lpv) image.AddSegment(MonitorSegment::Of(testkit::kMonitorTables, base + 0x200000u, 0));
  // 5000 data bytes in 12288 bytes of memory leave 7288 without file content; three pages stay
  // well under the 256 above which the target skips an image.
  image.AddSegment(MonitorSegment::Load(base + 0x10000u, testkit::PatternBytes(5000, 11), 12288,
                                        testkit::kElfPfR | testkit::kElfPfX));
  return image;
}

bool WriteSeeds(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> seeds;
  // The builder byte is made with a count because a plain "\0" literal would convert to an empty
  // string.
  seeds.push_back({"lpv_full", std::string(1, '\0') + Full(true).Bytes()});
  seeds.push_back({"ve_full", std::string(1, '\1') + Full(false).Bytes()});
  MonitorImage beyond;
  MonitorSegment load = MonitorSegment::Load(0xE8010000u, "abc", 4096, testkit::kElfPfR);
  load.set_filesz = true;
  // 8192 file bytes are claimed for three bytes of data, which also exceeds the 4096 bytes of
  // memory.
  load.filesz = 0x2000;
  beyond.AddSegment(load);
  seeds.push_back({"ve_file_range_beyond", std::string(1, '\1') + beyond.Bytes()});
  MonitorImage header_only;
  seeds.push_back({"lpv_header_only", std::string(1, '\0') + header_only.Bytes()});
  bool ok = true;
  for (const auto& seed : seeds) ok = fuzz::WriteSeed(dir + "/" + seed.first, seed.second) && ok;
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(monitor_image_fuzz, WriteSeeds)
