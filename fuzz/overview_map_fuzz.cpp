// Fuzz target: the store and world maps. The input replaces one entry of a
// fixed product built by the test kit (see overview_maps.h); the product is
// written to an in-memory file and opened directly. Then every leaf of the
// grid is read with both forms of the polygon and line iterators at several
// level masks and tolerances, the named points with names, the names by id,
// the country index and the country picker at a few positions. Everything
// must end in a result code, never a crash, an out-of-bounds access or a
// leak. Seeds: the fixed products' own entries.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/overview_maps.h"
#include "fuzz/road_map_common.h"
#include "libqeld/map/store_map_file.h"
#include "libqeld/map/world/storemap/lines/iterator.h"
#include "libqeld/map/world/storemap/polygons/iterator.h"
#include "libqeld/map/world/worldmap/lines/iterator.h"
#include "libqeld/map/world/worldmap/names_reader.h"
#include "libqeld/map/world/worldmap/points/iterator.h"
#include "libqeld/map/world/worldmap/polygons/iterator.h"
#include "libqeld/map/world_map_file.h"
#include "platform/android/log_capture.h"

namespace {

using libqeld::kErrNone;
namespace world = libqeld::map::world;

// Caps the Next calls of one Drain. A not-found result does not end that loop, so this cap is what
// guarantees that it finishes.
constexpr int kRecordBudget = 64;
constexpr uint32_t kLeafBudget = 16;
constexpr uint32_t kKeptPoints = 512;

const libqeld::math::Aabb2D<int> kEverything(-0x40000000, -0x40000000, 0x40000000, 0x40000000);

// The ray starts one unit above the point and runs straight down the z axis, so it meets the plane
// z = 0 at exactly (x, y).
libqeld::math::Ray DownAt(int32_t x, int32_t y) {
  return libqeld::math::Ray(libqeld::math::Vector3D<float>(static_cast<float>(x), static_cast<float>(y), 1.0f),
                            libqeld::math::Vector3D<float>(0.0f, 0.0f, -1.0f));
}

// Runs one iterator over one leaf in the order Prepare, Begin, Next. The trailing arguments go to
// Begin unchanged, so one template serves iterators whose Begin takes nothing, a mask, or a mask
// with further options. If Prepare or Begin fails, only this leaf is given up, and the caller can
// use the same iterator for the next one. Each Next writes into the same out object.
template <class Iterator, class Leaf, class Out, class... Begin>
void Drain(Iterator* iterator, const Leaf& leaf, Out* out, Begin... begin) {
  if (iterator->Prepare(leaf) != kErrNone || iterator->Begin(begin...) != kErrNone) return;
  for (int i = 0; i < kRecordBudget; ++i) {
    const libqeld::ErrorType result = iterator->Next(out);
    // Not found moves on to the next record, while any other error ends the leaf.
    if (result != kErrNone && result != libqeld::kErrNotFound) break;
  }
}

// Expects a map that has opened successfully. The iterators built on it are locals, so they are
// gone before the caller releases the map.
void ReadStoreMap(libqeld::map::StoreMapFile* map) {
  libqeld::map::StoreMapFile::LeafList leaves;
  if (map->GetLeafSet(kEverything, &leaves) != kErrNone) return;
  world::storemap::polygons::Iterator<true> fresh;
  world::storemap::polygons::Iterator<false> kept;
  world::storemap::lines::Iterator<true> fresh_lines;
  world::storemap::lines::Iterator<false> kept_lines;
  // All four must construct, or nothing more is read, including the country lookups at the end.
  if (fresh.Construct(map) != kErrNone || kept.Construct(map) != kErrNone ||
      fresh_lines.Construct(map) != kErrNone || kept_lines.Construct(map) != kErrNone) {
    return;
  }
  world::Polygon polygon;
  world::Polygon reserved;
  libqeld::geometry::Path<int32_t> line;
  libqeld::geometry::Path<int32_t> reserved_line;
  // Only the outputs of the Iterator<false> pair get their capacity up front. The Iterator<true>
  // pair is handed outputs that were never constructed here, so do not swap the two kinds.
  if (reserved.Construct(kKeptPoints) != kErrNone || reserved_line.Construct(kKeptPoints) != kErrNone) return;
  uint32_t n = 0;
  for (const libqeld::map::GridLeaf& leaf : leaves) {
    // The count is compared before it is raised, so leaves 0 to 15 are read and the loop stops at
    // the seventeenth.
    if (n++ == kLeafBudget) break;
    Drain(&fresh, leaf, &polygon);
    Drain(&kept, leaf, &reserved);
    Drain(&fresh_lines, leaf, &line, 0u);
    Drain(&kept_lines, leaf, &reserved_line, 40u);
  }
  world::LeafIdList ids;
  // The result codes are ignored, and the list is passed on from one id to the next without being
  // cleared here.
  for (uint32_t id = 0; id < 8; ++id) map->GetCountryCodeLeafs(id, &ids);
  // Nine positions along a slanted line, from (-2000, -1000) through (0, 0) to (2000, 1000). The
  // ray passed along always stands over the same point.
  for (int32_t x = -2000; x <= 2000; x += 500) {
    int32_t country = 0;
    map->PickCountry(x, x / 2, DownAt(x, x / 2), &country);
  }
}

// Names are optional here: if their reader cannot be constructed, the layers are still read
// without them. Expects an opened map, like ReadStoreMap.
void ReadWorldMap(libqeld::map::WorldMapFile* map) {
  world::worldmap::NamesReader names;
  const bool have_names = names.Construct(map) == kErrNone;
  if (have_names) {
    libqeld::map::AreaSettlementName name;
    for (uint32_t id = 0; id < 8; ++id) {
      names.GetPrimaryName(id, &name);
      names.GetAbreviationName(id, &name);
    }
  }
  for (int32_t layer_id = 0; layer_id < libqeld::map::WorldMapFile::kLayerCount; ++layer_id) {
    libqeld::map::WorldMapLayer* layer = map->GetLayer(layer_id);
    libqeld::map::WorldMapLayer::LeafList leaves;
    // A layer that is missing or has no readable leaf set is skipped by itself, so damage to one
    // layer still lets the others run.
    if (layer == nullptr || layer->GetLeafSet(kEverything, &leaves) != kErrNone) continue;
    world::worldmap::polygons::Iterator<true> fresh;
    world::worldmap::polygons::Iterator<false> kept;
    world::worldmap::lines::Iterator<true> fresh_lines;
    world::worldmap::lines::Iterator<false> kept_lines;
    world::worldmap::points::Iterator points;
    // Chooses the Construct form by whether the names reader came up, so the points are still
    // walked when a damaged entry has made the names unusable.
    const bool points_ok = have_names ? points.Construct(layer, &names) == kErrNone
                                      : points.Construct(layer) == kErrNone;
    if (fresh.Construct(layer) != kErrNone || kept.Construct(layer) != kErrNone ||
        fresh_lines.Construct(layer) != kErrNone || kept_lines.Construct(layer) != kErrNone || !points_ok) {
      continue;
    }
    world::Polygon polygon;
    world::Polygon reserved;
    libqeld::geometry::Path<int32_t> line;
    libqeld::geometry::Path<int32_t> reserved_line;
    if (reserved.Construct(kKeptPoints) != kErrNone || reserved_line.Construct(kKeptPoints) != kErrNone) return;
    libqeld::map::WorldNamedPoint point;
    uint32_t n = 0;
    for (const libqeld::map::WorldGridLeaf& leaf : leaves) {
      if (n++ == kLeafBudget) break;
      // The values 1, 2 and 4 each set a single bit, 3 sets two together, and the last sets all
      // 32.
      for (uint32_t mask : {1u, 2u, 3u, 4u, 0xFFFFFFFFu}) {
        Drain(&fresh, leaf, &polygon, mask);
        Drain(&kept, leaf, &reserved, mask);
      }
      // The masks are typed uint8_t because Drain deduces its argument types from what it is
      // given; plain literals would reach Begin as int.
      for (uint8_t mask : {uint8_t{2}, uint8_t{9}, uint8_t{0xFF}}) {
        Drain(&fresh_lines, leaf, &line, mask, 0u);
        Drain(&kept_lines, leaf, &reserved_line, mask, 25u);
        // The last argument is true for one of the three masks only, so both settings of that flag
        // are used on each leaf read.
        Drain(&points, leaf, &point, mask, mask == 9);
      }
    }
    world::LeafIdList ids;
    for (uint32_t id = 0; id < 8; ++id) map->GetCountryCodeLeafs(layer_id, id, &ids);
    for (int32_t x = -2000; x <= 2000; x += 500) {
      int32_t country = 0;
      // The division truncates towards zero: x = -2000 gives y = 666, and x = 500 gives y = -166.
      map->PickCountry(layer_id, x, -x / 3, DownAt(x, -x / 3), &country);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::RoadMapInput input;
  // Start runs once per process. If it fails, each later run returns at once.
  static const bool started = input.Start("overview_map_fuzz");
  if (!started || size > 0x100000) return 0;
  bool is_world = false;
  // An empty input yields the untouched store map and the single byte 1 the untouched world map,
  // as an entry is replaced only from two bytes on.
  const std::vector<uint8_t> product = fuzz::OverviewProduct(data, size, &is_world);
  if (!input.Write(product.data(), product.size())) return 0;
  // A named object, so it lasts until the function returns and covers the opening, the reading and
  // the release.
  platform::android::LogCapture quiet(false);
  if (is_world) {
    libqeld::map::WorldMapFile* map = new libqeld::map::WorldMapFile(7);
    if (map == nullptr) return 0;
    if (map->Open(input.Path(), libqeld::io::kFileModeReadBinary, 0) == kErrNone) ReadWorldMap(map);
    // Reached whether or not Open succeeded, so a refused product gives up its map object too.
    map->Release();
  } else {
    libqeld::map::StoreMapFile* map = new libqeld::map::StoreMapFile(8);
    if (map == nullptr) return 0;
    if (map->Open(input.Path(), libqeld::io::kFileModeReadBinary, 0) == kErrNone) ReadStoreMap(map);
    map->Release();
  }
  return 0;
}
