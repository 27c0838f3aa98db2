// WorldMapFile: the world overview map (product type 0, "worldmap"): the
// countries, other areas, lines and named places of the whole world in two
// layers of the same content, layer 0 (detailed, entries "complex/...")
// and layer 1 (simplified, "simplex/..."), see WorldMapLayer. The names of
// its points ("complex/names" and the rest) are read by
// world::worldmap::NamesReader. The file answers which grid leaves of a
// layer meet a box, which leaves hold a country, and which country lies
// under a picked position.
//
// Life and threads as for every product file (products::File): reference
// counted, no lock of its own; the layers' streams move, so one thread at a
// time. Iterators on a layer must be gone before Close.
#ifndef LIBQELD_MAP_WORLD_MAP_FILE_H_
#define LIBQELD_MAP_WORLD_MAP_FILE_H_

#include <cstdint>

#include "libqeld/map/base_map_file.h"
#include "libqeld/map/world_map_layer.h"
#include "libqeld/math/triangle3d.h"

namespace libqeld {
namespace map {

class WorldMapFile : public BaseMapFile {
 public:
  static constexpr int32_t kLayerCount = 2;
  // The id of a level-1 polygon that belongs to no country.
  static constexpr int32_t kNoCountry = 65535;

  explicit WorldMapFile(const uint16_t& product_id);
  ~WorldMapFile() override;

  // The base open, then layer 0 and layer 1, in that order (a failing
  // layer stops the open; Close frees what was made).
  ErrorType Open(const char* path, const uint32_t& mode, const uint32_t& base_offset) override;
  // No sections of its own (the layers keep their entries); reads the
  // archive header once so that the layers' entry lookups can check
  // entries against the file.
  ErrorType LoadSectionOffsets() override;
  void Close() override;

  // Layer 0 or 1 (null for other ids and while closed).
  WorldMapLayer* GetLayer(int32_t layer) const;

  // The layer's GetLeafSet; kErrNotSupported for a layer other than 0, 1.
  ErrorType GetLeafSet(int32_t layer, const math::CullingInterface2D<int>& query, WorldMapLayer::LeafList* out);
  // The layer's GetCountryCodeLeafs; kErrNotSupported as above.
  ErrorType GetCountryCodeLeafs(int32_t layer, uint32_t country_id, world::LeafIdList* out);
  // The id of the first level-1 polygon, in leaf order, of the layer's
  // leaves around (x, y) that `probe` hits: success, or kErrNotFound when
  // that id is kNoCountry. No such polygon: out -1 and kErrNotFound.
  ErrorType PickCountry(int32_t layer, int32_t x, int32_t y, const math::Ray& probe, int32_t* out);

 private:
  WorldMapLayer* layers_[kLayerCount] = {nullptr, nullptr};
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_WORLD_MAP_FILE_H_
