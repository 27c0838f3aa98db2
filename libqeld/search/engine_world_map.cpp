// The engine's world-map look-ups: the name of a world-map name id, the
// position of a country's named point and the country under a point. The
// world map names its countries by name ids: a level-1 polygon carries the
// id of its country's name, and the named point of a country is the point
// whose name id is that id. The world map's layers share one stream per
// layer, so every read runs under engineMutex_.
#include <cstdint>

#include "libqeld/debug/error_line.h"
#include "libqeld/map/abstract_name.h"
#include "libqeld/map/world/worldmap/names_reader.h"
#include "libqeld/map/world/worldmap/points/iterator.h"
#include "libqeld/map/world/polygon.h"
#include "libqeld/map/world_map_file.h"
#include "libqeld/math/triangle3d.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/mutex_hold.h"

namespace libqeld {
namespace search {

namespace {

// Half the side of the box around the client's position whose leaves are
// searched for a country's named point.
constexpr int64_t kCountryPointHalfSide = 0xFFFF00;
// The detailed layer answers the look-ups.
constexpr int32_t kLookupLayer = 0;
// Every level of the named points.
constexpr uint8_t kAllPointLevels = 0xFF;

int32_t ClampToInt32(int64_t value) {
  if (value < INT32_MIN) return INT32_MIN;
  if (value > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(value);
}

}  // namespace

ErrorType Engine::GetWorldMapName(int32_t name_id, String* out) {
  if (name_id == -1) return kErrNotFound;
  MutexHold engine(engineMutex_);
  return WorldMapNameLocked(name_id, out);
}

ErrorType Engine::WorldMapNameLocked(int32_t name_id, String* out) {
  if (name_id == -1 || worldMap_ == nullptr) return kErrNotFound;
  map::world::worldmap::NamesReader names;
  if (names.Construct(worldMap_) != kErrNone) return kErrNotFound;
  map::AreaSettlementName name;
  if (names.GetPrimaryName(static_cast<uint32_t>(name_id), &name) != kErrNone) return kErrNotFound;
  if (!out->Assign(name.text.GetText(), name.text.GetByteLength())) return kErrNotFound;
  return kErrNone;
}

ErrorType Engine::GetCountryPositionFromWorldMap(int32_t code, map::units::Point2D* out) {
  MutexHold engine(engineMutex_);
  if (worldMap_ == nullptr) return kErrNotFound;
  const math::Aabb2D<int> box(ClampToInt32(static_cast<int64_t>(position_.x) - kCountryPointHalfSide),
                              ClampToInt32(static_cast<int64_t>(position_.y) - kCountryPointHalfSide),
                              ClampToInt32(static_cast<int64_t>(position_.x) + kCountryPointHalfSide),
                              ClampToInt32(static_cast<int64_t>(position_.y) + kCountryPointHalfSide));
  map::WorldMapLayer* layer = worldMap_->GetLayer(kLookupLayer);
  if (layer == nullptr) QELD_RETURN_ERROR(kErrNotFound);
  map::world::worldmap::NamesReader names;
  ErrorType error_ck = names.Construct(worldMap_);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  map::world::worldmap::points::Iterator points;
  error_ck = points.Construct(layer, &names);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  map::WorldMapLayer::LeafList leaves;
  error_ck = layer->GetLeafSet(box, &leaves);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  for (const map::WorldGridLeaf& leaf : leaves) {
    error_ck = points.Prepare(leaf);
    if (error_ck == kErrNone) error_ck = points.Begin(kAllPointLevels, false);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    map::WorldNamedPoint point;
    for (;;) {
      error_ck = points.Next(&point);
      // A point whose name id has no name still has its id and position.
      if (error_ck != kErrNone && error_ck != kErrNotFound) break;
      if (point.nameId == static_cast<uint32_t>(code)) {
        *out = {point.x, point.y};
        return kErrNone;
      }
    }
  }
  return kErrNotFound;
}

ErrorType Engine::WorldMapCountryAtLocked(const map::units::Point2D& point, int32_t* country) {
  *country = -1;
  if (worldMap_ == nullptr) return kErrNotFound;
  // Straight down onto the point.
  const math::Ray probe(math::Vector3D<float>(static_cast<float>(point.x), static_cast<float>(point.y), 10.0f),
                        math::Vector3D<float>(0.0f, 0.0f, -1.0f));
  return worldMap_->PickCountry(kLookupLayer, point.x, point.y, probe, country);
}

}  // namespace search
}  // namespace libqeld
