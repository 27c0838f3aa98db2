/*
 * Copies a leaf's strand tables into flat arrays and answers street and area questions from them.
 * Keep builds the arrays; after that a walk over the leaf asks Wants for an edge, gives Record its
 * middle and postal codes, and calls Cover for the edges it has passed. Answered then joins the
 * two: the sorted pairs give the strands of a street, and the recorded first edges tell which of
 * them comes earliest. A leaf has to be kept before anything can be recorded on it. The tables,
 * the postal codes and the growth of the pointer table draw on one budget, bytes_.
 */
#include "libqeld/map/kept_strand_edges.h"

#include <algorithm>
#include <cstring>

#include "libqeld/map/content_file.h"

namespace libqeld {
namespace map {

void KeptStrandEdges::Drop() {
  for (uint32_t i = 0; i < leafCount_; ++i) FreeLeaf(leaves_[i]);
  FreeArray(&leaves_);
  leafCount_ = 0;
  bytes_ = 0;
}

// Also used by Keep on a leaf whose arrays were only partly allocated; Keep clears the fields
// first so that the missing ones are null here.
void KeptStrandEdges::FreeLeaf(Leaf* leaf) {
  if (leaf == nullptr) return;
  FreeArray(&leaf->pairs);
  FreeArray(&leaf->areas);
  FreeArray(&leaf->listFirst);
  FreeArray(&leaf->strandList);
  FreeArray(&leaf->first);
  FreeArray(&leaf->postal);
  FreeArray(&leaf);
}

bool KeptStrandEdges::GrowLeaves(uint32_t leaf_id) {
  return GrowPointerTable(&leaves_, &leafCount_, leaf_id, kMaxLeafId, &bytes_);
}

// Goes over the reader twice: once to count and to stop at a read error before the leaf is
// allocated, and once to copy. The second pass does not check the results, since the same reads
// have already succeeded.
void KeptStrandEdges::Keep(uint32_t leaf_id, const StrandEdgeReader& reader) {
  if (Find(leaf_id) != nullptr || bytes_ >= kMaxBytes || !GrowLeaves(leaf_id)) return;
  const uint32_t strands = reader.GetStrandCount();
  const uint32_t lists = reader.GetAreaListCount();
  uint64_t pairs = 0;
  uint64_t areas = 0;
  for (uint32_t s = 0; s < strands; ++s) {
    const StrandEdgeReader::IdList* streets = nullptr;
    if (reader.GetEdgeStreetIds(s, &streets) != kErrNone) return;
    pairs += streets->Count();
  }
  for (uint32_t i = 0; i < lists; ++i) {
    const StrandEdgeReader::AreaList* list = nullptr;
    if (reader.GetStrandAreaIds(i, &list) != kErrNone) return;
    areas += list->Count();
  }
  const uint64_t bytes = sizeof(Leaf) + pairs * sizeof(uint64_t) + areas * sizeof(AreaIdSide) +
                         (uint64_t{lists} + 1) * sizeof(uint32_t) + uint64_t{strands} * (sizeof(uint32_t) + sizeof(First));
  if (bytes > kMaxBytes - bytes_) return;
  Leaf* leaf = static_cast<Leaf*>(AllocateArray(1, sizeof(Leaf)));
  if (leaf == nullptr) return;
  *leaf = Leaf{};
  leaf->pairs = static_cast<uint64_t*>(AllocateArray(static_cast<uint32_t>(pairs), sizeof(uint64_t)));
  leaf->areas = static_cast<AreaIdSide*>(AllocateArray(static_cast<uint32_t>(areas), sizeof(AreaIdSide)));
  leaf->listFirst = static_cast<uint32_t*>(AllocateArray(lists + 1, sizeof(uint32_t)));
  leaf->strandList = static_cast<uint32_t*>(AllocateArray(strands, sizeof(uint32_t)));
  leaf->first = static_cast<First*>(AllocateArray(strands, sizeof(First)));
  if (leaf->pairs == nullptr || leaf->areas == nullptr || leaf->listFirst == nullptr || leaf->strandList == nullptr ||
      leaf->first == nullptr) {
    FreeLeaf(leaf);
    return;
  }
  uint32_t at = 0;
  for (uint32_t i = 0; i < lists; ++i) {
    const StrandEdgeReader::AreaList* list = nullptr;
    reader.GetStrandAreaIds(i, &list);
    leaf->listFirst[i] = at;
    for (const AreaIdSide& entry : *list) leaf->areas[at++] = entry;
  }
  // The closing entry lets list i end at listFirst[i + 1] for the last list too, and is the number
  // of areas in all: lists of 2 and 3 areas give 0, 2, 5.
  leaf->listFirst[lists] = at;
  leaf->listCount = lists;
  at = 0;
  for (uint32_t s = 0; s < strands; ++s) {
    const StrandEdgeReader::IdList* streets = nullptr;
    reader.GetEdgeStreetIds(s, &streets);
    // Street 5 on strand 2 becomes 21474836482, that is 5 << 32 plus 2, so sorting groups the
    // strands of a street together.
    for (uint32_t street : *streets) leaf->pairs[at++] = uint64_t{street} << 32 | s;
    leaf->strandList[s] = reader.GetStrandAreaList(s);
    // Step 0 marks the strand as not met, which is why walks count their edges from 1.
    leaf->first[s] = First{0, {0, 0}, kNoPostal, 0};
  }
  std::sort(leaf->pairs, leaf->pairs + at);
  leaf->pairCount = at;
  leaf->strandCount = strands;
  leaf->bytes = static_cast<uint32_t>(bytes);
  bytes_ += bytes;
  // Entered last, so that a Keep that gave up leaves the slot empty and the leaf can be tried
  // again.
  leaves_[leaf_id] = leaf;
}

// Searching for the street with strand 0 lands on its first pair, or on the next larger street
// when it has none, hence the comparison of the upper half. False also comes back for a leaf that
// is not kept, so ask Holds first.
bool KeptStrandEdges::HasStreet(uint32_t leaf_id, uint32_t street_id) const {
  const Leaf* leaf = Find(leaf_id);
  if (leaf == nullptr) return false;
  const uint64_t* at = std::lower_bound(leaf->pairs, leaf->pairs + leaf->pairCount, uint64_t{street_id} << 32);
  return at != leaf->pairs + leaf->pairCount && (*at >> 32) == street_id;
}

// Looks through the areas of all lists, whichever strands take them; both ends of the range count
// as inside.
bool KeptStrandEdges::HasAreaInRange(uint32_t leaf_id, uint32_t lowest, uint32_t highest) const {
  const Leaf* leaf = Find(leaf_id);
  if (leaf == nullptr) return false;
  const uint32_t count = leaf->listFirst[leaf->listCount];
  for (uint32_t i = 0; i < count; ++i) {
    if (leaf->areas[i].areaId >= lowest && leaf->areas[i].areaId <= highest) return true;
  }
  return false;
}

bool KeptStrandEdges::HasAnyArea(uint32_t leaf_id, const StrandEdgeReader::IdList& area_ids) const {
  const Leaf* leaf = Find(leaf_id);
  if (leaf == nullptr) return false;
  const uint32_t count = leaf->listFirst[leaf->listCount];
  for (uint32_t i = 0; i < count; ++i) {
    if (area_ids.Find(leaf->areas[i].areaId) != nullptr) return true;
  }
  return false;
}

bool KeptStrandEdges::Answered(uint32_t leaf_id, uint32_t street_id, const AreaIdRange* range,
                               Answer* answer) const {
  *answer = Answer();
  const Leaf* leaf = Find(leaf_id);
  if (leaf == nullptr) return false;
  const uint64_t* end = leaf->pairs + leaf->pairCount;
  const First* best = nullptr;
  uint32_t best_side = 3;
  for (const uint64_t* at = std::lower_bound<const uint64_t*>(leaf->pairs, end, uint64_t{street_id} << 32);
       at != end && (*at >> 32) == street_id; ++at) {
    const uint32_t strand = static_cast<uint32_t>(*at);
    const First& first = leaf->first[strand];
    // A strand not met yet can be passed over: walks record edges from the first on, so its first
    // edge lies after those recorded. With first steps 9 and 4 on two strands of the street, the
    // one with 4 wins, unless the range rules it out.
    if (first.step == 0 || (best != nullptr && first.step >= best->step)) continue;
    uint32_t side = 3;
    if (range != nullptr) {
      // The strand carries the street in the range when an area of its list
      // lies in it; the first such area gives the side.
      const uint32_t list = leaf->strandList[strand];
      bool in_range = false;
      for (uint32_t i = leaf->listFirst[list]; i < leaf->listFirst[list + 1] && !in_range; ++i) {
        const AreaIdSide& entry = leaf->areas[i];
        if (entry.areaId >= range->lowest && entry.areaId <= range->highest) {
          in_range = true;
          side = entry.side;
        }
      }
      if (!in_range) continue;
    }
    best = &first;
    best_side = side;
  }
  // No recorded strand qualifies. That settles the answer as not found only when the whole leaf
  // has been walked; otherwise the street may still turn up on a later edge.
  if (best == nullptr) return leaf->toEnd;
  answer->found = true;
  answer->point = best->point;
  answer->side = best_side;
  if (best->postalFirst != kNoPostal) {
    answer->postalKnown = true;
    // Points into the leaf's shared block, which a later Record may free to grow it, so the answer
    // has to be used before then.
    answer->postal = leaf->postal + best->postalFirst;
    answer->postalCount = best->postalCount;
  }
  return true;
}

// Edges up to covered were dealt with by an earlier walk. A strand number outside the tables, as
// for an edge without a strand, is not wanted either.
bool KeptStrandEdges::Wants(uint32_t leaf_id, uint32_t step, uint32_t strand) const {
  const Leaf* leaf = Find(leaf_id);
  return leaf != nullptr && step > leaf->covered && strand < leaf->strandCount && leaf->first[strand].step == 0;
}

bool KeptStrandEdges::Record(uint32_t leaf_id, uint32_t step, uint32_t strand, const units::Point2D& point,
                             const PostalcodeStrandEdgeReader::IdSideList* postal) {
  Leaf* leaf = Find(leaf_id);
  if (leaf == nullptr || strand >= leaf->strandCount) return false;
  First first{step, point, kNoPostal, 0};
  if (postal != nullptr) {
    const uint32_t count = postal->Count();
    if (count > leaf->postalCapacity - leaf->postalCount) {
      // Grows to at least 16 entries, or to double the capacity, or to what is needed if that is
      // more. With 14 of 16 used and 5 to add, 32 wins over 19.
      const uint64_t wanted = std::max<uint64_t>(uint64_t{leaf->postalCount} + count,
                                                 std::max<uint64_t>(16, uint64_t{leaf->postalCapacity} * 2));
      // Only the added entries are charged, as the old block is freed below.
      const uint64_t more = (wanted - leaf->postalCapacity) * sizeof(PostalcodeIdSide);
      if (wanted > UINT32_MAX / sizeof(PostalcodeIdSide) || bytes_ >= kMaxBytes || more > kMaxBytes - bytes_) {
        return false;
      }
      PostalcodeIdSide* grown =
          static_cast<PostalcodeIdSide*>(AllocateArray(static_cast<uint32_t>(wanted), sizeof(PostalcodeIdSide)));
      if (grown == nullptr) return false;
      if (leaf->postalCount != 0) std::memcpy(grown, leaf->postal, leaf->postalCount * sizeof(PostalcodeIdSide));
      FreeArray(&leaf->postal);
      leaf->postal = grown;
      leaf->postalCapacity = static_cast<uint32_t>(wanted);
      bytes_ += more;
    }
    // An offset rather than a pointer, because the block moves when it grows. An empty list still
    // gets an offset, which keeps known to be empty apart from kNoPostal.
    first.postalFirst = leaf->postalCount;
    first.postalCount = count;
    for (const PostalcodeIdSide& entry : *postal) leaf->postal[leaf->postalCount++] = entry;
  }
  // Written last, so a false return for want of memory leaves the strand as not met.
  leaf->first[strand] = first;
  return true;
}

// Call it after the Record calls for the edges it covers, since Wants then turns those edges down.
// A later, shorter walk changes nothing: covered at 10 stays 10 when step is 6, and toEnd stays
// set.
void KeptStrandEdges::Cover(uint32_t leaf_id, uint32_t step, bool to_end) {
  Leaf* leaf = Find(leaf_id);
  if (leaf == nullptr) return;
  leaf->covered = std::max(leaf->covered, step);
  if (to_end) leaf->toEnd = true;
}

}  // namespace map
}  // namespace libqeld
