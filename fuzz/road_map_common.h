// Shared by the road map fuzz targets: the engine (memory manager, data
// cache), an in-memory file the inputs are written to (the engine opens
// products by path), and a pass of every per-leaf reader of an opened road
// map over its first leaves, each bounded in the records it asks for.
#ifndef FUZZ_ROAD_MAP_COMMON_H_
#define FUZZ_ROAD_MAP_COMMON_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz/engine_memory.h"
#include "libqeld/base/error_type.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/map/hnr/shortcut_hop_iterator.h"
#include "libqeld/map/leaf_set.h"
#include "libqeld/map/maneuvers/iterator.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/navigation/iterator.h"
#include "libqeld/map/polygons/iterator.h"
#include "libqeld/map/settlements/iterator.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/map/weights/iterator.h"

namespace fuzz {

// Gives a fuzz target a file path for its input and then drives the map readers over the opened
// map. A target calls Start once, Write for each input, opens Path, and passes the map to
// ReadRoadMap or straight to ReadLeafContent. ReadRoadMap gathers leaves from both layers and
// hands them to the snap, edge and content readers, then covers polygons and settlements. Decoded
// values are mostly dropped, since the aim is to run the decoders. Fixed budgets keep the loops
// short whatever counts the map claims.
class RoadMapInput {
 public:
  // The engine memory is started before the cache is allocated, and the file comes last. A further
  // input in the same process goes through StartFile, which leaves the memory manager and cache
  // alone.
  bool Start(const char* name) {
    if (!StartEngineMemory()) return false;
    libqeld::io::DataCache* cache = new libqeld::io::DataCache();
    if (cache == nullptr || cache->Construct() != libqeld::kErrNone) return false;
    return StartFile(name);
  }
  // Only the in-memory file: a second input beside a started one.
  bool StartFile(const char* name) {
    // The name is only a label for the memory file and need not be unique; the path is built from
    // the descriptor number instead.
    file_ = memfd_create(name, 0);
    if (file_ < 0) return false;
    std::snprintf(path_, sizeof(path_), "/proc/self/fd/%d", file_);
    return true;
  }
  bool Write(const uint8_t* data, size_t size) {
    // Emptying the file first removes the tail of a longer earlier input, which would otherwise
    // follow the new bytes.
    if (ftruncate(file_, 0) != 0) return false;
    size_t done = 0;
    while (done < size) {
      // pwrite may store fewer bytes than asked, so the loop goes on from done. The explicit
      // offset makes the descriptor's own position irrelevant. On an error or a zero return the
      // file holds only part of the input, and the caller must not open it.
      const ssize_t written = pwrite(file_, data + done, size - done, static_cast<off_t>(done));
      if (written <= 0) return false;
      done += static_cast<size_t>(written);
    }
    return true;
  }
  // Points into this object, so it is valid only while the object lives; the string is empty until
  // StartFile succeeds.
  const char* Path() const { return path_; }

 private:
  // Must stay open while path_ is in use, because the path resolves through this descriptor.
  int file_ = -1;
  char path_[64] = {0};
};

// Upper limit of records per loop; readers that fetch several items per record use a quarter of
// it, 16.
constexpr int kRecordBudget = 64;
constexpr uint32_t kLeafBudget = 4;

// Each reader is set up on its own, so a failure in one stream ends that reader and the next still
// runs. The map must already be open.
inline void ReadLeafContent(libqeld::map::MapFile* map, uint32_t leaf_id) {
  using libqeld::kErrNone;
  libqeld::map::weights::Iterator weights;
  // The && chain fixes the order Construct, Prepare, Begin and stops at the first step that fails.
  if (weights.Construct(map->GetWeightsFile()) == kErrNone && weights.Prepare(leaf_id) == kErrNone &&
      weights.Begin() == kErrNone) {
    uint32_t scaled = 0, base = 0, factor = 0;
    for (int i = 0; i < kRecordBudget && weights.Next(&scaled, &base, &factor) == kErrNone; ++i) {
    }
  }
  if (map->GetManeuversFile() != nullptr) {
    libqeld::map::maneuvers::Iterator maneuvers;
    if (maneuvers.Construct(map->GetManeuversFile()) == kErrNone && maneuvers.Prepare(leaf_id) == kErrNone) {
      bool tainted = false;
      uint32_t first = 0, second = 0;
      uint16_t path = 0xFFFF;
      for (int i = 0; i < kRecordBudget / 4; ++i) {
        // One round takes one item from each of the three streams in turn, and the first failure
        // ends all three.
        if (maneuvers.NextTainted(&tainted) != kErrNone || maneuvers.NextManeuverCount(&first, &second) != kErrNone ||
            maneuvers.NextManeuver(&path) != kErrNone) {
          break;
        }
      }
    }
  }
  if (map->GetNavigationFile() != nullptr) {
    libqeld::map::navigation::Iterator navigation;
    if (navigation.Construct(map->GetNavigationFile()) == kErrNone && navigation.Prepare(leaf_id) == kErrNone &&
        navigation.Begin() == kErrNone) {
      for (int i = 0; i < kRecordBudget / 4; ++i) {
        libqeld::map::navigation::NavigationContent content;
        if (navigation.Next(&content) != kErrNone) break;
        bool ok = true;
        // The lane count comes from the map, so it is capped: a record that claims 200 lanes gets
        // 8 NextLane calls. Without hasBaseLanes none are made.
        for (uint32_t lane = 0; ok && content.base.hasBaseLanes && lane < content.base.laneCount && lane < 8; ++lane) {
          libqeld::map::navigation::BaseLane record;
          ok = navigation.NextLane(&record) == kErrNone;
        }
        // The connections of both counts are read as one run after the lanes; counts of 1 and 1
        // give two calls, and more than 8 are cut to 8.
        const uint32_t connections = static_cast<uint32_t>(content.connectionCountA) + content.connectionCountB;
        for (uint32_t c = 0; ok && c < connections && c < 8; ++c) {
          libqeld::map::navigation::LaneConnection connection;
          ok = navigation.Next(&connection) == kErrNone;
        }
        // A failed lane or connection also ends the record loop, so no further content is asked
        // for after a broken record.
        if (!ok) break;
      }
    }
  }
  for (uint32_t variant = 0; variant < libqeld::map::hnr::kVariantCount; ++variant) {
    // A variant without a file, or whose leaf cannot be prepared, is skipped and the remaining
    // variants are still tried.
    if (map->GetShortcutFile(variant) == nullptr) continue;
    libqeld::map::hnr::ShortcutHopIterator hops;
    if (hops.Construct(map->GetShortcutFile(variant)) != kErrNone || hops.Prepare(leaf_id) != kErrNone) continue;
    uint32_t count = 0;
    uint16_t hop = 0;
    for (int i = 0; i < kRecordBudget / 4 && hops.NextHopCount(&count) == kErrNone; ++i) {
      // At most 8 hops are read per count. A failed hop ends only this inner loop; the outer one
      // then asks for the next count.
      for (uint32_t h = 0; h < count && h < 8 && hops.NextHop(&hop) == kErrNone; ++h) {
      }
    }
  }
  libqeld::map::SearchLoiFiles loi;
  if (loi.Construct(map) == kErrNone) {
    // The lookups share one variable and their results are ignored; only the reads themselves
    // matter here.
    int32_t offset = 0;
    loi.GetGeocodingLeafOffset(leaf_id, &offset);
    loi.GetPostalcodeLeafOffset(leaf_id, &offset);
    loi.GetStrandEdgeLeafOffset(leaf_id, &offset);
    loi.GetStrandEdgeDataLeafOffset(leaf_id, &offset);
  }
}

// The first polygon leaves of a layer, every present class decoded.
inline void ReadPolygons(libqeld::map::MapFile* map, int32_t kind) {
  using libqeld::kErrNone;
  namespace polygons = libqeld::map::polygons;
  libqeld::map::RoadMapLayer* layer = kind == 0 ? map->GetComplexLayer() : map->GetSimplexLayer();
  if (layer == nullptr || layer->GetPolygonsFile() == nullptr) return;
  libqeld::map::MapFile::PolygonLeafList leaves;
  libqeld::map::MapFile::PolygonLeafList covers;
  if (leaves.Construct() != kErrNone || covers.Construct() != kErrNone) return;
  const uint64_t mask = ~uint64_t{0};
  // The box spans the full int range and the mask has all bits set, so neither narrows the query.
  // Only leaves is walked afterwards.
  map->GetPolygonSet(&kind, libqeld::math::Aabb2D<int>(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), &leaves, &covers,
                     &mask);
  polygons::Iterator<> iterator;
  polygons::Polygon polygon;
  const uint32_t rings = map->GetMaxPolygonPartCount();
  const uint32_t points = map->GetMaxPolygonPointCount();
  // The limits come from the map and size the polygon's storage, so zero or large values are
  // replaced: 64 rings are kept, 65 become 4; 4096 points are kept, 4097 become 64.
  if (iterator.Construct(layer->GetPolygonsFile()) != kErrNone ||
      polygon.Construct(rings == 0 || rings > 64 ? 4 : rings, points == 0 || points > 4096 ? 64 : points) !=
          kErrNone) {
    return;
  }
  uint32_t count = 0;
  for (const polygons::QuadtreeNode& leaf : leaves) {
    // The count goes up before Prepare, so leaves that fail to prepare use up the budget too.
    if (count++ == kLeafBudget) break;
    if (iterator.Prepare(leaf) != kErrNone) continue;
    for (uint32_t c = 0; c < polygons::kClassCount; ++c) {
      if (iterator.Begin(c, c * 10) != kErrNone) continue;
      for (int i = 0; i < kRecordBudget && iterator.Next(&polygon) == kErrNone; ++i) {
      }
    }
  }
}

// The first settlement leaves, both iterator forms.
inline void ReadSettlements(libqeld::map::MapFile* map) {
  using libqeld::kErrNone;
  namespace settlements = libqeld::map::settlements;
  if (map->GetSettlementsFile() == nullptr) return;
  libqeld::map::MapFile::SettlementLeafList leaves;
  if (leaves.Construct() != kErrNone) return;
  const uint16_t mask = 0xFFFF;
  map->GetSettlementSet(libqeld::math::Aabb2D<int>(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), &leaves, &mask);
  settlements::Iterator<true> searcher;
  settlements::Iterator<false> view;
  settlements::Settlement settlement;
  if (searcher.Construct(map->GetSettlementsFile()) != kErrNone ||
      view.Construct(map->GetSettlementsFile()) != kErrNone) {
    return;
  }
  uint32_t count = 0;
  for (const settlements::QuadtreeNode& leaf : leaves) {
    if (count++ == kLeafBudget) break;
    if (searcher.Prepare(leaf) == kErrNone && searcher.Begin(settlements::kAllClasses) == kErrNone) {
      for (int i = 0; i < kRecordBudget && searcher.Next(&settlement) == kErrNone; ++i) {
      }
    }
    // The second form prepares the same leaf for itself, so it runs even when the first form
    // failed on it.
    if (view.Prepare(leaf) == kErrNone && view.Begin(2) == kErrNone) {
      for (int i = 0; i < kRecordBudget && view.Next(&settlement) == kErrNone; ++i) {
      }
    }
  }
  settlements::Settlement found[3];
  uint64_t distances[4] = {};
  uint32_t found_count = 0;
  const uint32_t radius = 5000;
  // Must not exceed the length of found, which the search fills.
  const uint32_t capacity = 3;
  map->FindSettlementCandidates(libqeld::map::units::Point2D{1000, 1000}, &radius, mask, found, &capacity,
                                &found_count, nullptr, distances);
}

// A leaf set with overlaps over everything on both layers, then the first
// leaves' edges and content, the polygons and the settlements.
// The four snap searches of the complex layer around `point`.
inline void SnapAround(libqeld::map::MapFile* map, const libqeld::map::units::Point2D& point) {
  const uint32_t radius = 4096;
  // Shared by all four searches, so it must fit both found and borders, each with 4 elements.
  const uint32_t capacity = 4;
  const uint16_t mask = 0x1FF;
  libqeld::map::SnapCandidate found[4];
  uint32_t count = 0;
  map->FindSnapCandidatesWithoutNames(point, &radius, &mask, found, &capacity, &count);
  // Reset before each search so that a call that leaves it untouched cannot pass on the previous
  // result.
  count = 0;
  map->FindSnapCandidates(point, &radius, &mask, found, &capacity, &count);
  float direction[2];
  float along = 0;
  // Only the second search's candidates are examined here; the searches after it reuse the array.
  for (uint32_t i = 0; i < count; ++i) {
    found[i].GetOrientationVector(direction);
    found[i].GetRoadDistanceToSnapPoint(&along, nullptr);
  }
  count = 0;
  const libutils::VornString<> name("Rua Alta");
  map->FindNameSnapCandidates(point, &radius, &mask, found, &capacity, &count, name);
  libqeld::map::BorderNodeCandidate borders[4];
  count = 0;
  map->FindBorderSnapCandidates(point, &radius, borders, &capacity, &count);
}

// Expects an opened map. Kind 0 is the complex layer and kind 1 the simplex one; both go through
// the same leaf and edge loop, while snapping and the per-leaf content run for kind 0 only.
inline void ReadRoadMap(libqeld::map::MapFile* map) {
  using libqeld::kErrNone;
  libqeld::map::SearchArrayFiles arrays;
  if (arrays.Construct(map) == kErrNone) {
    int32_t offset = 0;
    bool has = false;
    for (uint32_t id = 0; id < 3; ++id) {
      arrays.GetPostalcodeOffset(id, &offset);
      arrays.GetAreaOrSettlementNameOffset(id, &offset);
      arrays.GetStreetNameOffset(id, &offset);
      arrays.GetWordReferenceOffset(id, &offset);
      arrays.GetWordOffset(id, &offset);
      arrays.HaveStreetHouseNumbers(id, &has);
    }
  }
  const libqeld::math::Aabb2D<int> everything(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  const uint16_t mask = 0x1FF;
  for (int32_t kind = 0; kind < 2; ++kind) {
    libqeld::map::LeafSet set;
    // This return leaves the whole function, so the settlements are skipped as well.
    if (set.Construct() != kErrNone) return;
    map->GetLeafSet(&kind, everything, &mask, &set);
    libqeld::map::RoadMapLayer* layer = kind == 0 ? map->GetComplexLayer() : map->GetSimplexLayer();
    libqeld::map::geometry::edges::Iterator<true, false, false, false> edges;
    // A missing layer or a failed Construct turns off edge decoding only; the leaf loop still runs
    // for snapping and content.
    const bool decode = layer != nullptr && edges.Construct(layer) == kErrNone;
    libqeld::map::geometry::edges::Edge edge;
    const uint32_t capacity = map->GetMaxEdgePointCount();
    // The same guard as for polygons: a point count of 0 or above 4096 is replaced by 16 before
    // storage is sized.
    const bool has_edge = edge.Construct(capacity == 0 || capacity > 4096 ? 16 : capacity) == kErrNone;
    uint32_t leaves = 0;
    for (const libqeld::map::QuadTreeLeaf& leaf : set.GetLeaves()) {
      if (kind == 0 && leaves == 0) {
        // Adding in 64 bits avoids overflow: edges at 2000000000 and 2100000000 sum to 4100000000,
        // beyond int32, while their middle, 2050000000, fits again.
        const int64_t x = (int64_t{leaf.box.minX} + leaf.box.maxX) / 2;
        const int64_t y = (int64_t{leaf.box.minY} + leaf.box.maxY) / 2;
        SnapAround(map, {static_cast<int32_t>(x), static_cast<int32_t>(y)});
      }
      if (leaves++ == kLeafBudget) break;
      if (decode && has_edge && edges.Prepare(leaf) == kErrNone && edges.Begin(0x1FF, 0) == kErrNone) {
        for (int i = 0; i < kRecordBudget && edges.Next(&edge) == kErrNone; ++i) {
        }
      }
      if (kind == 0) ReadLeafContent(map, leaf.leafId);
    }
    set.GetLeaves().Clear();
    ReadPolygons(map, kind);
  }
  ReadSettlements(map);
}

}  // namespace fuzz

#endif  // FUZZ_ROAD_MAP_COMMON_H_
