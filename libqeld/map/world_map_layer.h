// WorldMapLayer: one of the two layers of the world map, the detailed one
// (id 0, entries under "complex/") or the simplified one (id 1, under
// "simplex/"). Each has its own header (world::Header), grid index ("idx",
// cell entries are byte offsets into "data"), data ("data", decoded by the
// world map iterators in world/worldmap) and country index ("ccli").
//
// The layer's grid leaves name the layer as their owner, so an iterator can
// tell a leaf of the other layer. Owned by its WorldMapFile; allocated
// through the memory manager. One thread at a time (its streams move).
#ifndef LIBQELD_MAP_WORLD_MAP_LAYER_H_
#define LIBQELD_MAP_WORLD_MAP_LAYER_H_

#include <cstdint>

#include "libqeld/container/list.h"
#include "libqeld/io/data_cache_istream.h"
#include "libqeld/map/grid_index_reader.h"
#include "libqeld/map/world/country_index.h"
#include "libqeld/map/world/header.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {

class WorldMapFile;

class WorldMapLayer : public libcommon::base::Base<> {
 public:
  static constexpr int32_t kLayerComplex = 0;
  static constexpr int32_t kLayerSimplex = 1;

  using LeafList = container::List<WorldGridLeaf>;

  WorldMapLayer() = default;
  ~WorldMapLayer();
  WorldMapLayer(const WorldMapLayer&) = delete;
  WorldMapLayer& operator=(const WorldMapLayer&) = delete;

  // Opens layer `layer_id` of the open `map_file`: its four entries, the
  // index and country index streams, the grid index and the header.
  // kErrNoMemory for a null file, kErrNotSupported for an id above 1 (no
  // error line), the lookup's code for a missing entry (kErrNotFound).
  ErrorType Construct(int32_t layer_id, WorldMapFile* map_file);
  // Looks up the layer's four entries, in the order header, idx, data,
  // ccli.
  ErrorType LoadSectionOffsets();

  // Appends the grid leaves that `query` meets (owner: this layer).
  ErrorType GetLeafSet(const math::CullingInterface2D<int>& query, LeafList* out);
  // The leaf ids of a country (see world/country_index.h).
  ErrorType GetCountryCodeLeafs(uint32_t country_id, world::LeafIdList* out);

  int32_t GetLayerId() const { return layerId_; }
  WorldMapFile* GetMapFile() const { return mapFile_; }
  uint32_t GetDataOffset() const { return dataOffset_; }
  const world::Header& GetHeader() const { return header_; }
  const GridIndexReader* GetGridIndex() const { return gridIndex_; }

 private:
  void Release();

  int32_t layerId_ = 0;
  WorldMapFile* mapFile_ = nullptr;
  uint32_t dataOffset_ = 0;
  uint32_t headerOffset_ = 0;
  uint32_t idxOffset_ = 0;
  uint32_t ccliOffset_ = 0;
  GridIndexReader* gridIndex_ = nullptr;
  io::DataCacheIStream* headerStream_ = nullptr;
  io::DataCacheIStream* idxStream_ = nullptr;
  io::DataCacheIStream* ccliStream_ = nullptr;
  world::Header header_;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_WORLD_MAP_LAYER_H_
