/*
 * Resolves a leaf id to its place in the "data" section by indexing fixed-size "loi" records.
 * FindLeaf opens the index through OpenKeptStream on first use, then GetLeafOffsetAndTagmaskById
 * seeks to the record and reads it. The open stream stays in the caller's pointer, so each caller
 * has its own read position.
 */
#include "libqeld/map/geometry/road_map_layer_interface.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/map/node_id.h"

namespace libqeld {
namespace map {
namespace geometry {

std::shared_ptr<const KeptEdgeLeaf> RoadMapLayerInterface::FindKeptLeaf(const QuadTreeLeaf&, bool) { return nullptr; }

ErrorType RoadMapLayerInterface::OpenKeptStream(io::IStreamInterface** kept, int32_t section_id) {
  // The caller's pointer is set only on success, so a failed open is tried again at the next call.
  if (*kept != nullptr) return kErrNone;
  io::IStreamInterface* stream = nullptr;
  ErrorType error_ck = StreamFactory(&stream, section_id);
  if (error_ck != kErrNone) {
    delete stream;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *kept = stream;
  return kErrNone;
}

ErrorType RoadMapLayerInterface::FindLeaf(io::IStreamInterface** kept_loi, uint32_t leaf_id, QuadTreeLeaf* leaf) {
  if (leaf_id == NodeId::kInvalidLeafId) {
    QELD_ERROR_LINE(kErrInvalidLeafId);
    return kErrInvalidLeafId;
  }
  uint32_t offset = 0;
  uint16_t tag_mask = 0;
  ErrorType error_ck = OpenKeptStream(kept_loi, kSectionLoi);
  if (error_ck == kErrNone) error_ck = GetLeafOffsetAndTagmaskById(*kept_loi, leaf_id, &offset, &tag_mask);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Filled only after the record was read in full; the box is left as it was.
  leaf->leafId = leaf_id;
  leaf->offset = offset;
  leaf->tagMask = tag_mask;
  leaf->layer = this;
  return kErrNone;
}

ErrorType RoadMapLayerInterface::GetLeafOffsetAndTagmaskById(io::IStreamInterface* loi, uint32_t leaf_id,
                                                             uint32_t* offset, uint16_t* tag_mask) const {
  const Header* header = GetGeometryHeader();
  if (loi == nullptr || header == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // With firstLeafId 1000, leaf 1003 is record 3. An id below the first wraps this unsigned
  // difference, so the position counts only once the test below has passed, which also keeps it
  // within Seek's 32 bits.
  const uint64_t position = (uint64_t{leaf_id} - header->firstLeafId) * kLoiRecordSize;
  if (leaf_id < header->firstLeafId || leaf_id > NodeId::kInvalidLeafId || position > 0xFFFFFFFFull) {
    QELD_ERROR_LINE(kErrInvalidLeafId);
    return kErrInvalidLeafId;
  }
  ErrorType error_ck = loi->Seek(static_cast<uint32_t>(position));
  io::StandardCoder coder(loi);
  if (error_ck == kErrNone) error_ck = coder.Decode(offset);
  if (error_ck == kErrNone) error_ck = coder.Decode(tag_mask);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace geometry
}  // namespace map
}  // namespace libqeld
