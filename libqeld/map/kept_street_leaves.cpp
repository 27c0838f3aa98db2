/*
 * Remembers what earlier street searches learnt about the map's leaves, so that later ones can
 * pass over leaves or reuse a whole walk. Keep appends a leaf's street ids to one shared array,
 * ids_, and records the stretch in spans_. KnownWithout searches that stretch, and IndexWalk
 * merges the stretches of a long walk into one sorted index. KeepWalk fills a ring of walks, which
 * FindWalk reads and reindexes as keptLeaves_ grows. Pointers handed out in a Walk may be freed by
 * the next FindWalk, KeepWalk or Drop.
 */
#include "libqeld/map/kept_street_leaves.h"

#include <algorithm>
#include <cstring>

#include "libqeld/map/content_file.h"

namespace libqeld {
namespace map {

void KeptStreetLeaves::Drop() {
  FreeArray(&spans_);
  spanCount_ = 0;
  FreeArray(&ids_);
  FreeArray(&locations_);
  idCount_ = 0;
  idCapacity_ = 0;
  keptLeaves_ = 0;
  for (KeptWalk& walk : walks_) FreeWalk(&walk);
  nextWalk_ = 0;
  strandEdges_.Drop();
}

bool KeptStreetLeaves::HoldsAny() const {
  if (spans_ != nullptr || ids_ != nullptr || locations_ != nullptr || strandEdges_.HoldsAny()) return true;
  for (const KeptWalk& walk : walks_) {
    if (walk.ids != nullptr || walk.index != nullptr) return true;
  }
  return false;
}

// False also covers a leaf about which nothing is known, so it does not prove that the street is
// there. A leaf kept with count 0 answers true for every street. The binary search relies on the
// ascending order Keep leaves behind.
bool KeptStreetLeaves::KnownWithout(uint32_t leaf_id, uint32_t street_id) const {
  if (leaf_id >= spanCount_ || spans_[leaf_id].count == kUnknown) return false;
  const uint32_t* first = ids_ + spans_[leaf_id].first;
  const uint32_t* last = first + spans_[leaf_id].count;
  return !std::binary_search(first, last, street_id);
}

bool KeptStreetLeaves::GrowSpans(uint32_t leaf_id) {
  if (leaf_id < spanCount_) return true;
  if (leaf_id >= kMaxLeafId) return false;
  // Doubling keeps repeated growth cheap, and leaf_id + 1 covers a jump past it: with 100 spans,
  // leaf 150 gives 200 entries and leaf 500 gives 501.
  const uint32_t count = std::min(kMaxLeafId, std::max(leaf_id + 1, spanCount_ * 2));
  Span* spans = static_cast<Span*>(AllocateArray(count, sizeof(Span)));
  if (spans == nullptr) return false;
  if (spanCount_ != 0) std::memcpy(spans, spans_, spanCount_ * sizeof(Span));
  // New entries must read as not kept; a count of 0 would claim that the leaf names no street.
  for (uint32_t i = spanCount_; i < count; ++i) spans[i] = Span{0, kUnknown};
  FreeArray(&spans_);
  spans_ = spans;
  spanCount_ = count;
  return true;
}

bool KeptStreetLeaves::GrowIds(uint32_t needed) {
  if (needed <= idCapacity_) return true;
  if (needed > kMaxIds) return false;
  const uint32_t capacity = std::min(kMaxIds, std::max(needed, std::max(1024u, idCapacity_ * 2)));
  uint32_t* ids = static_cast<uint32_t*>(AllocateArray(capacity, sizeof(uint32_t)));
  if (ids == nullptr) return false;
  if (idCount_ != 0) std::memcpy(ids, ids_, idCount_ * sizeof(uint32_t));
  FreeArray(&ids_);
  ids_ = ids;
  idCapacity_ = capacity;
  return true;
}

void KeptStreetLeaves::Keep(uint32_t leaf_id, const StrandEdgeReader& reader) {
  if (!GrowSpans(leaf_id) || spans_[leaf_id].count != kUnknown) return;
  // This pass counts repeated ids too, so it reserves an upper bound for the copy below. 64 bits
  // keep the sum from wrapping before it is checked.
  uint64_t total = 0;
  for (uint32_t strand = 0; strand < reader.GetStrandCount(); ++strand) {
    const StrandEdgeReader::IdList* streets = nullptr;
    if (reader.GetEdgeStreetIds(strand, &streets) == kErrNone) total += streets->Count();
  }
  // idCount_ stays within kMaxIds, so the subtraction cannot wrap. On failure the leaf remains
  // kUnknown and can be tried again.
  if (total > kMaxIds - idCount_ || !GrowIds(idCount_ + static_cast<uint32_t>(total))) return;
  uint32_t* first = ids_ + idCount_;
  uint32_t* last = first;
  for (uint32_t strand = 0; strand < reader.GetStrandCount(); ++strand) {
    const StrandEdgeReader::IdList* streets = nullptr;
    if (reader.GetEdgeStreetIds(strand, &streets) != kErrNone) continue;
    for (uint32_t street : *streets) *last++ = street;
  }
  // Strands {7, 3} and {3, 9} reserve four places, sort to 3, 3, 7, 9 and shrink to 3, 7, 9.
  // idCount_ then moves by three, and the next leaf reuses the spare place.
  std::sort(first, last);
  last = std::unique(first, last);
  spans_[leaf_id] = Span{idCount_, static_cast<uint32_t>(last - first)};
  idCount_ += static_cast<uint32_t>(last - first);
  ++keptLeaves_;
}

KeptStreetLeaves::Location* KeptStreetLeaves::FindLocation(uint32_t leaf_id, uint32_t street_id,
                                                           const AreaIdRange* range) {
  if (locations_ == nullptr) {
    locations_ = static_cast<Location*>(AllocateArray(kLocations, sizeof(Location)));
    if (locations_ == nullptr) return nullptr;
    // The other fields stay unset until KeepLocation fills them, which is why Holds tests used
    // first.
    for (uint32_t i = 0; i < kLocations; ++i) locations_[i].used = false;
  }
  uint32_t hash = leaf_id * 0x9E3779B1u ^ street_id * 0x85EBCA77u;
  if (range != nullptr) hash ^= range->lowest * 0xC2B2AE3Du ^ range->highest * 0x27D4EB2Fu;
  // The modulus looks at the low 12 bits, so the high half is folded in first. Different questions
  // can still share a slot; Holds tells them apart.
  return &locations_[(hash ^ (hash >> 16)) % kLocations];
}

void KeptStreetLeaves::KeepLocation(Location* slot, uint32_t leaf_id, uint32_t street_id, const AreaIdRange* range,
                                    uint32_t steps, bool found, const units::Point2D& point, int32_t postal) {
  slot->leafId = leaf_id;
  slot->streetId = street_id;
  // Tells a range of 0 to 0 from no range, since both store zero bounds.
  slot->ranged = range != nullptr;
  slot->lowest = range != nullptr ? range->lowest : 0;
  slot->highest = range != nullptr ? range->highest : 0;
  slot->steps = steps;
  slot->found = found;
  slot->point = point;
  slot->postal = postal;
  slot->used = true;
}

void KeptStreetLeaves::FreeWalk(KeptWalk* walk) {
  FreeArray(&walk->ids);
  FreeArray(&walk->index);
  walk->count = 0;
  walk->indexCount = 0;
  walk->unknownCount = 0;
  walk->builtAt = 0;
  walk->used = false;
}

void KeptStreetLeaves::IndexWalk(KeptWalk* walk) {
  if (walk->count < kIndexedWalk) return;
  // keptLeaves_ counts leaves kept through any walk: with 40 leaves in this one, five newly kept
  // anywhere cause a rebuild. Until then the older index still serves, because those of its leaves
  // kept since are listed among its unknown positions.
  if (walk->index != nullptr && keptLeaves_ - walk->builtAt < std::max(1u, walk->count / 8)) return;
  uint64_t total = 0;
  uint32_t unknown = 0;
  for (uint32_t i = 0; i < walk->count; ++i) {
    const uint32_t leaf = walk->ids[i];
    if (leaf >= spanCount_ || spans_[leaf].count == kUnknown) {
      ++unknown;
    } else {
      total += spans_[leaf].count;
    }
  }
  // The unknown positions take half an entry each.
  const uint64_t entries = total + (unknown + 1) / 2;
  if (entries > kMaxIds) return;
  uint64_t* index = static_cast<uint64_t*>(AllocateArray(static_cast<uint32_t>(entries), sizeof(uint64_t)));
  if (index == nullptr) return;
  uint64_t* out = index;
  // The 32-bit positions start right behind the street entries, where FindWalk finds them again
  // through indexCount.
  uint32_t* positions = reinterpret_cast<uint32_t*>(index + total);
  for (uint32_t i = 0; i < walk->count; ++i) {
    const uint32_t leaf = walk->ids[i];
    if (leaf >= spanCount_ || spans_[leaf].count == kUnknown) {
      *positions++ = i;
      continue;
    }
    const Span& span = spans_[leaf];
    // Street 9 at position 5 becomes 0x0000000900000005, so sorting groups the entries by street
    // and keeps walk order within each street.
    for (uint32_t k = 0; k < span.count; ++k) *out++ = uint64_t{ids_[span.first + k]} << 32 | i;
  }
  std::sort(index, out);
  FreeArray(&walk->index);
  walk->index = index;
  walk->indexCount = static_cast<uint32_t>(total);
  walk->unknownCount = unknown;
  walk->builtAt = keptLeaves_;
}

bool KeptStreetLeaves::FindWalk(const Box& box, Walk* walk) {
  for (KeptWalk& kept : walks_) {
    if (kept.used && kept.box == box) {
      // This may replace kept.index, so it has to run before the pointers are copied out.
      IndexWalk(&kept);
      walk->ids = kept.ids;
      walk->count = kept.count;
      walk->index = kept.index;
      walk->indexCount = kept.indexCount;
      walk->unknown = kept.index != nullptr ? reinterpret_cast<const uint32_t*>(kept.index + kept.indexCount) : nullptr;
      walk->unknownCount = kept.unknownCount;
      return true;
    }
  }
  return false;
}

bool KeptStreetLeaves::KeepWalk(const Box& box, const LeafSet& leaves, Walk* walk) {
  KeptWalk& kept = walks_[nextWalk_];
  // Slots are reused in the order they were filled; a hit in FindWalk does not renew one. The box
  // is not looked up here, so call this after FindWalk has missed.
  FreeWalk(&kept);
  const uint32_t count = leaves.GetLeaves().Count();
  kept.ids = static_cast<uint32_t*>(AllocateArray(count, sizeof(uint32_t)));
  // nextWalk_ has not moved yet, so the emptied slot is the one tried next time.
  if (kept.ids == nullptr) return false;
  uint32_t i = 0;
  for (const QuadTreeLeaf& leaf : leaves.GetLeaves()) kept.ids[i++] = leaf.leafId;
  kept.box = box;
  kept.count = count;
  kept.used = true;
  nextWalk_ = (nextWalk_ + 1) % kWalks;
  walk->ids = kept.ids;
  walk->count = count;
  walk->index = nullptr;
  walk->indexCount = 0;
  walk->unknown = nullptr;
  walk->unknownCount = 0;
  return true;
}

}  // namespace map
}  // namespace libqeld
