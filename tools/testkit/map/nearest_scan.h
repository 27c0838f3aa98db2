// The plain nearest-place search: every place of a list through the
// latitude-scaled distance and the k-nearest slots, one after another, with
// no index, nothing kept and no pruning. Tests and benchmarks hold it
// against the engine's searches of settlements
// (map::MapFile::FindSettlementCandidates) and POIs
// (map::pois::File::FindPoiCandidates) on the same places, listed leaf by
// leaf in the order the index gives the leaves of the search's square.
//
// Header only; any thread, no shared state.
#ifndef TOOLS_TESTKIT_MAP_NEAREST_SCAN_H_
#define TOOLS_TESTKIT_MAP_NEAREST_SCAN_H_

#include <cstdint>
#include <ostream>
#include <vector>

#include "libqeld/map/units.h"

namespace testkit {

// A settlement's id or a POI's identifier, and its position.
struct ScanPlace {
  uint64_t id = 0;
  int32_t x = 0;
  int32_t y = 0;
};

// The slots of a search: ids and squared scaled distances, slot by slot.
struct ScanSlots {
  std::vector<uint64_t> ids;
  std::vector<uint64_t> distances;
  bool operator==(const ScanSlots& other) const { return ids == other.ids && distances == other.distances; }
};

// "id:distance" slot by slot, for test failures.
inline void PrintTo(const ScanSlots& slots, std::ostream* out) {
  for (size_t i = 0; i < slots.ids.size(); ++i) *out << (i == 0 ? "" : " ") << slots.ids[i] << ":" << slots.distances[i];
}

// The places of `places` strictly inside `radius` of (px, py)
// into `slots` (at most `capacity`): the next slot while one is free, then
// in place of the first of the farthest when strictly nearer.
inline void ScanNearest(const std::vector<ScanPlace>& places, int32_t px, int32_t py, uint32_t radius,
                        uint32_t capacity, ScanSlots* slots) {
  const uint64_t r2 = uint64_t{radius} * radius;
  const bool scaled = true;
  for (const ScanPlace& s : places) {
    libqeld::map::units::Point2D delta{0, 0};
    libqeld::map::units::GetDeltaVector(&delta, libqeld::map::units::Point2D{px, py},
                                        libqeld::map::units::Point2D{s.x, s.y}, &scaled);
    const uint64_t d2 = static_cast<uint64_t>(int64_t{delta.x} * delta.x) +
                        static_cast<uint64_t>(int64_t{delta.y} * delta.y);
    if (d2 >= r2) continue;
    if (slots->ids.size() < capacity) {
      slots->ids.push_back(s.id);
      slots->distances.push_back(d2);
      continue;
    }
    size_t farthest = 0;
    for (size_t i = 1; i < slots->distances.size(); ++i) {
      if (slots->distances[i] > slots->distances[farthest]) farthest = i;
    }
    if (d2 < slots->distances[farthest]) {
      slots->ids[farthest] = s.id;
      slots->distances[farthest] = d2;
    }
  }
}

}  // namespace testkit

#endif  // TOOLS_TESTKIT_MAP_NEAREST_SCAN_H_
