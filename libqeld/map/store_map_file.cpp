/*
 * Opens the store map's streams, grid index and header on top of the base file, and answers area,
 * country and pick queries from them. Open builds everything in order of need and Close takes it
 * down again, also after a failed Open. The queries move the shared streams, so each one positions
 * its stream anew. PickCountry combines the others: it gets the leaves around a position from
 * GetLeafSet and tests their polygons one by one.
 */
#include "libqeld/map/store_map_file.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/world/storemap/polygons/iterator.h"

namespace libqeld {
namespace map {

StoreMapFile::StoreMapFile(const uint16_t& product_id) : BaseMapFile(product_id) {}

// Close sets each pointer to null, so running it here after an earlier Close does no harm.
StoreMapFile::~StoreMapFile() { Close(); }

ErrorType StoreMapFile::LoadSectionOffsets() {
  static constexpr int32_t kRequired[] = {kSectionHeader, kSectionIndex, kSectionData, kSectionCountryIndex};
  ErrorType error_ck = LoadRequiredSections(kRequired, sizeof(kRequired) / sizeof(kRequired[0]));
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType StoreMapFile::Open(const char* path, const uint32_t& mode, const uint32_t& base_offset) {
  // The base open comes first because it loads the section table that StreamFactory needs to find
  // a section.
  ErrorType error_ck = BaseMapFile::Open(path, mode, base_offset);
  if (error_ck == kErrNone) error_ck = StreamFactory(&idxStream_, kSectionIndex);
  if (error_ck == kErrNone) error_ck = StreamFactory(&ccliStream_, kSectionCountryIndex);
  if (error_ck == kErrNone) {
    gridIndex_ = new GridIndexReader(idxStream_);
    error_ck = gridIndex_ == nullptr ? kErrNoMemory : gridIndex_->Construct();
  }
  if (error_ck == kErrNone) {
    header_ = new world::Header();
    error_ck = header_ == nullptr ? kErrNoMemory : LoadProductHeader();
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType StoreMapFile::LoadProductHeader() {
  // Uses the header stream of the base, so it needs a successful base open and an existing
  // header_.
  io::DataCacheIStream* stream = GetHeaderStream();
  ErrorType error_ck = stream->Seek(static_cast<uint32_t>(GetSectionOffset(kSectionHeader)));
  if (error_ck == kErrNone) error_ck = header_->Deserialize(stream);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  value1_ = header_->value1;
  value2_ = header_->value2;
  return kErrNone;
}

void StoreMapFile::Close() {
  // The grid index reads through idxStream_, so it is deleted before the stream.
  delete gridIndex_;
  gridIndex_ = nullptr;
  delete idxStream_;
  idxStream_ = nullptr;
  delete ccliStream_;
  ccliStream_ = nullptr;
  delete header_;
  header_ = nullptr;
  BaseMapFile::Close();
}

ErrorType StoreMapFile::CheckOpen() const {
  return gridIndex_ != nullptr && ccliStream_ != nullptr ? kErrNone : kErrNotConstructed;
}

ErrorType StoreMapFile::GetLeafSet(const math::CullingInterface2D<int>& query, LeafList* out) {
  ErrorType error_ck = CheckOpen();
  // A list that was never constructed is set up here; one already in use keeps its entries, and
  // the new leaves are added to them.
  if (error_ck == kErrNone && out->Zero() == nullptr) error_ck = out->Construct();
  // The last query left the index stream elsewhere, so it goes back to the start of the section.
  if (error_ck == kErrNone) error_ck = idxStream_->Seek(0);
  if (error_ck == kErrNone) error_ck = gridIndex_->GetLeafSet<GridLeaf>(static_cast<BaseMapFile*>(this), query, out);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType StoreMapFile::GetCountryCodeLeafs(uint32_t country_id, world::LeafIdList* out) {
  ErrorType error_ck = world::ReadCountryLeaves(ccliStream_, country_id, out);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType StoreMapFile::PickCountry(int32_t x, int32_t y, const math::Ray& probe, int32_t* out) {
  *out = world::Polygon::kNoId;
  world::storemap::polygons::Iterator<true> iterator;
  ErrorType error_ck = iterator.Construct(this);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // The box around the position only narrows the search to a few leaves; the probe decides the
  // hit.
  const math::Aabb2D<int> box = world::PickBox(x, y);
  LeafList leaves;
  error_ck = GetLeafSet(box, &leaves);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  world::Polygon polygon;
  for (const GridLeaf& leaf : leaves) {
    error_ck = iterator.Prepare(leaf);
    if (error_ck == kErrNone) error_ck = iterator.Begin();
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    while (iterator.Next(&polygon) == kErrNone) {
      // The first hit ends the search, so where polygons overlap, the order of leaves and records
      // decides.
      if (polygon.Contains(probe)) {
        *out = polygon.id;
        return kErrNone;
      }
    }
  }
  return kErrNotFound;
}

}  // namespace map
}  // namespace libqeld
