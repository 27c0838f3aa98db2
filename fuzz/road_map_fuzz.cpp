// Fuzz target: a road map product from arbitrary bytes, opened directly
// (MapFile::Open, bypassing the archive's seal check so that mutations reach
// the sections). When it opens: a leaf set with overlaps over each layer,
// the edges of its first leaves, and every per-leaf reader (weights,
// maneuvers, navigation, shortcut hops, search arrays) on them, and the
// snap searches around its first leaf. Everything
// must end in a result code, never a crash, an out-of-bounds access or a
// leak. Seeds: road maps written by the test kit's builders.
#include <cstddef>
#include <cstdint>

#include "fuzz/road_map_common.h"
#include "platform/android/log_capture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::RoadMapInput input;
  static const bool started = input.Start("road_map_fuzz");
  if (!started || size > 0xFFFFFFFFu || !input.Write(data, size)) return 0;
  platform::android::LogCapture quiet(false);
  libqeld::map::MapFile* map = new libqeld::map::MapFile(5);
  if (map == nullptr) return 0;
  if (map->Open(input.Path(), libqeld::io::kFileModeReadBinary, 0) == libqeld::kErrNone) fuzz::ReadRoadMap(map);
  map->Release();
  return 0;
}
