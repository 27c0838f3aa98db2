/*
 * Serves the world overview map by handing each question to one of two layers. Open must succeed
 * before the queries work: it opens the archive through the base class, then builds the layers,
 * which read through this object and so are deleted before the base closes. PickCountry narrows
 * the search to the layer's leaves near the position, then tests their polygons against the ray.
 */
#include "libqeld/map/world_map_file.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/epa/epa_reader.h"
#include "libqeld/map/world/worldmap/polygons/iterator.h"

namespace libqeld {
namespace map {

WorldMapFile::WorldMapFile(const uint16_t& product_id) : BaseMapFile(product_id) {}

// In a destructor the virtual call reaches this class's Close; the base destructor could no longer
// reach it, so the layers must be freed here.
WorldMapFile::~WorldMapFile() { Close(); }

ErrorType WorldMapFile::LoadSectionOffsets() {
  ErrorType error_ck = BaseMapFile::LoadSectionOffsets();
  epa::EpaReader reader(GetHeaderStream());
  if (error_ck == kErrNone) error_ck = ConstructHeaderReader(&reader);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType WorldMapFile::Open(const char* path, const uint32_t& mode, const uint32_t& base_offset) {
  ErrorType error_ck = BaseMapFile::Open(path, mode, base_offset);
  for (int32_t layer = 0; layer < kLayerCount && error_ck == kErrNone; ++layer) {
    // The pointer is stored before Construct runs, so a layer that fails halfway is still found
    // and deleted by Close.
    layers_[layer] = new WorldMapLayer();
    error_ck = layers_[layer] == nullptr ? kErrNoMemory : layers_[layer]->Construct(layer, this);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

void WorldMapFile::Close() {
  for (WorldMapLayer*& layer : layers_) {
    delete layer;
    layer = nullptr;
  }
  BaseMapFile::Close();
}

WorldMapLayer* WorldMapFile::GetLayer(int32_t layer) const {
  return layer >= 0 && layer < kLayerCount ? layers_[layer] : nullptr;
}

ErrorType WorldMapFile::GetLeafSet(int32_t layer, const math::CullingInterface2D<int>& query,
                                   WorldMapLayer::LeafList* out) {
  WorldMapLayer* target = GetLayer(layer);
  ErrorType error_ck = target == nullptr ? kErrNotSupported : target->GetLeafSet(query, out);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType WorldMapFile::GetCountryCodeLeafs(int32_t layer, uint32_t country_id, world::LeafIdList* out) {
  WorldMapLayer* target = GetLayer(layer);
  ErrorType error_ck = target == nullptr ? kErrNotSupported : target->GetCountryCodeLeafs(country_id, out);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType WorldMapFile::PickCountry(int32_t layer, int32_t x, int32_t y, const math::Ray& probe, int32_t* out) {
  *out = world::Polygon::kNoId;
  WorldMapLayer* target = GetLayer(layer);
  if (target == nullptr) QELD_RETURN_ERROR(kErrNotSupported);
  world::worldmap::polygons::Iterator<true> iterator;
  ErrorType error_ck = iterator.Construct(target);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // The box only chooses which leaves to search; the probe alone decides a hit.
  const math::Aabb2D<int> box = world::PickBox(x, y);
  WorldMapLayer::LeafList leaves;
  error_ck = target->GetLeafSet(box, &leaves);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  world::Polygon polygon;
  for (const WorldGridLeaf& leaf : leaves) {
    error_ck = iterator.Prepare(leaf);
    // 1u << 1 is 2, bit 1 alone, which selects the level-1 polygons.
    if (error_ck == kErrNone) error_ck = iterator.Begin(1u << 1);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    while (iterator.Next(&polygon) == kErrNone) {
      // The first hit ends the search even if its id is kNoCountry; *out then holds 65535, not the
      // kNoId of a complete miss.
      if (polygon.Contains(probe)) {
        *out = polygon.id;
        return polygon.id == kNoCountry ? kErrNotFound : kErrNone;
      }
    }
  }
  return kErrNotFound;
}

}  // namespace map
}  // namespace libqeld
