/*
 * Collects leaves in two stages for one layer at a time. The caller first records the selected
 * leaves and the candidates, then LoadOverlaps reads each candidate's header and appends the
 * listed neighbours that are still absent. The id sets decide between skipping, merging and
 * appending, and they are emptied when LoadOverlaps ends.
 */
#include "libqeld/map/leaf_set.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/geometry/iterator.h"
#include "libqeld/map/geometry/road_map_layer_interface.h"

namespace libqeld {
namespace map {

ErrorType LeafSet::Construct() {
  ErrorType error_ck = leaves_.Construct();
  if (error_ck == kErrNone) error_ck = candidates_.Construct();
  if (error_ck == kErrNone) error_ck = overlapIds_.Construct();
  if (error_ck == kErrNone) error_ck = leafIds_.Construct();
  if (error_ck == kErrNone) error_ck = overlapDetails_.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType LeafSet::InsertLeaf(const QuadTreeLeaf& leaf) {
  ErrorType error_ck = leaves_.PushBack(leaf);
  // The remembered id is what makes LoadOverlapsOf skip this leaf, so a layer's selected leaves
  // have to be inserted before LoadOverlaps runs.
  if (error_ck == kErrNone) error_ck = leafIds_.Insert(leaf.leafId);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType LeafSet::AddCandidate(const QuadTreeLeaf& leaf) {
  ErrorType error_ck = candidates_.PushBack(leaf);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

void LeafSet::ClearWorkingSets() {
  candidates_.Clear();
  overlapIds_.MakeEmpty();
  leafIds_.MakeEmpty();
  overlapDetails_.Clear();
}

// Compares the layer as well as the id, since the result can still hold leaves of layers queried
// earlier. Masks 0x0001 and 0x0004 merge to 0x0005.
void LeafSet::MergeOverlap(geometry::RoadMapLayerInterface* layer, uint32_t leaf_id, uint16_t tag_mask) {
  for (QuadTreeLeaf& leaf : leaves_) {
    if (leaf.layer == layer && leaf.leafId == leaf_id) {
      leaf.overlapTagMask = static_cast<uint16_t>(leaf.overlapTagMask | tag_mask);
      return;
    }
  }
}

ErrorType LeafSet::LoadOverlapsOf(geometry::RoadMapLayerInterface* layer, uint16_t mask,
                                  geometry::Iterator* iterator, io::IStreamInterface** loi,
                                  const QuadTreeLeaf& candidate) {
  ErrorType error_ck = iterator->Prepare(candidate);
  overlapDetails_.Clear();
  const geometry::LeafHeader& header = iterator->GetLeafHeader();
  // The neighbour list is copied out because the loop below prepares the same iterator on other
  // leaves while it walks the list.
  for (uint32_t i = 0; i < header.neighbourCount && error_ck == kErrNone; ++i) {
    error_ck = overlapDetails_.PushBack(OverlapDetail{header.neighbours[i].leafId, header.neighbours[i].levelMask});
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (const OverlapDetail& detail : overlapDetails_) {
    if (leafIds_.Contains(detail.leafId)) continue;
    if (overlapIds_.Contains(detail.leafId)) {
      MergeOverlap(layer, detail.leafId, detail.tagMask);
      continue;
    }
    QuadTreeLeaf leaf;
    error_ck = layer->FindLeaf(loi, detail.leafId, &leaf);
    if (error_ck != kErrNone) break;
    // The low twelve bits take part in the test: 0x1002 against a mask of 0x0001 gives 0 and is
    // passed over. Such a leaf is not entered in overlapIds_, so a later candidate listing it with
    // a requested level can still add it.
    if ((detail.tagMask & 0x0FFF & mask) == 0) continue;
    leaf.isOverlap = true;
    leaf.overlapTagMask = detail.tagMask;
    error_ck = overlapIds_.Insert(detail.leafId);
    if (error_ck == kErrNone) error_ck = iterator->Prepare(leaf);
    if (error_ck != kErrNone) break;
    // The box comes from the neighbour's own header, which is why the iterator is prepared on it
    // before the leaf is appended.
    leaf.box = iterator->GetLeafHeader().box;
    error_ck = leaves_.PushBack(leaf);
    if (error_ck != kErrNone) break;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType LeafSet::LoadOverlaps(geometry::RoadMapLayerInterface* layer, const uint16_t* mask) {
  io::IStreamInterface* loi = nullptr;
  geometry::Iterator* iterator = new geometry::Iterator();
  ErrorType error_ck = iterator == nullptr ? kErrNoMemory : iterator->Construct(layer);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  for (LeafList::Node* node = candidates_.First(); error_ck == kErrNone && node != candidates_.Zero();
       node = node->next) {
    if (node->element.layer != layer) {
      error_ck = kErrInvalidContext;
      break;
    }
    error_ck = LoadOverlapsOf(layer, *mask, iterator, &loi, node->element);
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  }
  // Reached after success and failure alike, so the next layer starts with empty id sets.
  ClearWorkingSets();
  delete loi;
  delete iterator;
  return error_ck;
}

}  // namespace map
}  // namespace libqeld
