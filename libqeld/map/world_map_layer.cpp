/*
 * Opens one layer of the world map and answers which grid leaves meet a query and which belong to
 * a country. Construct finds the layer's four archive entries, then builds the index and country
 * streams and the grid reader on the offsets found. The data entry gets no stream here; only its
 * offset is kept. Queries move the shared streams, so calls must not overlap.
 */
#include "libqeld/map/world_map_layer.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/epa/epa_reader.h"
#include "libqeld/map/world_map_file.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace map {

namespace {

// The stream is handed over through out even when its Construct fails, so the layer's Release
// still deletes it.
ErrorType NewStream(WorldMapFile* file, uint32_t offset, io::DataCacheIStream** out) {
  *out = new io::DataCacheIStream();
  if (*out == nullptr) return kErrNoMemory;
  return (*out)->Construct(file, offset);
}

}  // namespace

WorldMapLayer::~WorldMapLayer() { Release(); }

void WorldMapLayer::Release() {
  // The grid index was built on idxStream_, so it goes before the stream.
  delete gridIndex_;
  gridIndex_ = nullptr;
  delete idxStream_;
  idxStream_ = nullptr;
  delete ccliStream_;
  ccliStream_ = nullptr;
  delete headerStream_;
  headerStream_ = nullptr;
}

ErrorType WorldMapLayer::Construct(int32_t layer_id, WorldMapFile* map_file) {
  if (map_file == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
  if (layer_id < 0 || layer_id > kLayerSimplex) return kErrNotSupported;
  // headerStream_ marks a used layer: the first attempt sets it, so a layer whose Construct failed
  // after that is refused here and a new one is needed.
  if (headerStream_ != nullptr) QELD_RETURN_ERROR(kErrAlreadyConstructed);
  layerId_ = layer_id;
  mapFile_ = map_file;
  ErrorType error_ck = NewStream(mapFile_, 0, &headerStream_);
  // The idx and ccli streams start at offsets that this call fills in, so it must come before
  // them.
  if (error_ck == kErrNone) error_ck = LoadSectionOffsets();
  if (error_ck == kErrNone) error_ck = NewStream(mapFile_, idxOffset_, &idxStream_);
  if (error_ck == kErrNone) error_ck = NewStream(mapFile_, ccliOffset_, &ccliStream_);
  if (error_ck == kErrNone) {
    gridIndex_ = new GridIndexReader(idxStream_);
    error_ck = gridIndex_ == nullptr ? kErrNoMemory : gridIndex_->Construct();
  }
  if (error_ck == kErrNone) error_ck = headerStream_->Seek(headerOffset_);
  if (error_ck == kErrNone) error_ck = header_.Deserialize(headerStream_);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType WorldMapLayer::LoadSectionOffsets() {
  static constexpr const char* kNames[] = {"header", "idx", "data", "ccli"};
  uint32_t* const offsets[] = {&headerOffset_, &idxOffset_, &dataOffset_, &ccliOffset_};
  epa::EpaReader reader(headerStream_);
  ErrorType error_ck = headerStream_->Seek(0);
  if (error_ck == kErrNone) error_ck = reader.Construct();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // kNames and offsets run in parallel: for layer 1, i = 2 looks up "simplex/data" and fills
  // dataOffset_.
  for (uint32_t i = 0; i < 4; ++i) {
    libutils::VornString<> name;
    if (!name.Format("%s%s", layerId_ == kLayerComplex ? "complex/" : "simplex/", kNames[i])) {
      QELD_RETURN_ERROR(kErrNoMemory);
    }
    int32_t offset = 0;
    error_ck = mapFile_->FindEntryOffset(&reader, name.GetText(), &offset);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    *offsets[i] = static_cast<uint32_t>(offset);
  }
  return kErrNone;
}

ErrorType WorldMapLayer::GetLeafSet(const math::CullingInterface2D<int>& query, LeafList* out) {
  if (gridIndex_ == nullptr) QELD_RETURN_ERROR(kErrNotConstructed);
  ErrorType error_ck = out->Zero() == nullptr ? out->Construct() : kErrNone;
  // Earlier reads leave the index stream elsewhere, so it is rewound before each walk.
  if (error_ck == kErrNone) error_ck = idxStream_->Seek(0);
  if (error_ck == kErrNone) {
    error_ck = gridIndex_->GetLeafSet<WorldGridLeaf>(static_cast<const WorldMapLayer*>(this), query, out);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType WorldMapLayer::GetCountryCodeLeafs(uint32_t country_id, world::LeafIdList* out) {
  ErrorType error_ck = world::ReadCountryLeaves(ccliStream_, country_id, out);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld
