/*
 * Stores recorded walks as flat blocks, one slot per kind for each leaf, reached through a pointer
 * table indexed by leaf id. Keep copies a recording's vectors into blocks and adds an index from
 * strand to steps; Find and FindEdges hand a kept walk out as a shallow copy, and NamedSteps uses
 * the index to list the edges of chosen strands. Make creates a leaf on demand for Keep and
 * KeepBegun. They share bytes_, which has to rise and fall by the same WalkBytes figure for a
 * walk, so its size is taken off before its blocks are freed.
 */
#include "libqeld/map/kept_number_walks.h"

#include <algorithm>
#include <cstring>

#include "libqeld/map/content_file.h"

namespace libqeld {
namespace map {

namespace {

// Takes the pointer by value, so the caller's field still holds the old address afterwards;
// FreeWalk resets the whole Walk for that reason.
template <class T>
void FreeKept(const T* array) {
  T* owned = const_cast<T*>(array);
  FreeArray(&owned);
}

// A copy of `from` in a block of the memory manager (null for none);
// false when a block cannot be had.
template <class T>
bool Copy(const std::vector<T>& from, const T** to) {
  *to = nullptr;
  // An empty vector, such as the presets of a walk without any, counts as copied and not as a
  // failed allocation.
  if (from.empty()) return true;
  T* copy = static_cast<T*>(AllocateArray(static_cast<uint32_t>(from.size()), sizeof(T)));
  if (copy == nullptr) return false;
  std::memcpy(copy, from.data(), from.size() * sizeof(T));
  *to = copy;
  return true;
}

// The steps of each strand of the walk (edges without a strand in none).
bool IndexStrands(const KeptNumberWalks::Recording& recording, KeptNumberWalks::Walk* walk) {
  uint32_t strands = 0;
  for (uint32_t strand : recording.strands) {
    if (strand != KeptNumberWalks::kNoStrand) strands = std::max(strands, strand + 1);
  }
  std::vector<uint32_t> first(uint64_t{strands} + 1, 0);
  for (uint32_t strand : recording.strands) {
    // Counts go one place up so that the running sum below turns first[s] into the start of strand
    // s. A kNoStrand would wrap to place 0 and shift the starts, hence the test.
    if (strand != KeptNumberWalks::kNoStrand) ++first[strand + 1];
  }
  // For the strands 1, none, 0, 1 the counts 0, 1, 2 become the starts 0, 1, 3, and the fill below
  // gives the steps 2, 0, 3: strand 0 has step 2, strand 1 has steps 0 and 3. Steps are placed in
  // rising order, so each strand's run is ascending.
  for (uint32_t s = 0; s < strands; ++s) first[s + 1] += first[s];
  std::vector<uint32_t> steps(first[strands]);
  std::vector<uint32_t> next(first.begin(), first.end() - 1);
  for (uint32_t step = 0; step < recording.strands.size(); ++step) {
    const uint32_t strand = recording.strands[step];
    if (strand != KeptNumberWalks::kNoStrand) steps[next[strand]++] = step;
  }
  walk->strandCount = strands;
  // A walk with no strand at all keeps an empty index.
  if (steps.empty()) steps.push_back(0);
  return Copy(first, &walk->strandFirst) && Copy(steps, &walk->strandSteps);
}

// An estimate made before the walk's blocks are allocated: the index is counted as if there were
// as many strands as edges. Keep checks again with WalkBytes once the strand count is known.
uint64_t BytesOf(const KeptNumberWalks::Recording& recording) {
  return recording.edges.size() * sizeof(uint32_t) + recording.strands.size() * sizeof(uint32_t) +
         recording.positions.size() * sizeof(uint64_t) + recording.masks.size() * sizeof(uint16_t) +
         (recording.presets.size() + recording.finals.size()) * sizeof(KeptNumberWalks::Entry) +
         (recording.strands.size() * 2 + 1) * sizeof(uint32_t) + recording.shapeFirst.size() * sizeof(uint32_t) +
         recording.shape.size() * sizeof(int32_t);
}

}  // namespace

void KeptNumberWalks::FreeWalk(Walk* walk) {
  FreeKept(walk->edges);
  FreeKept(walk->strands);
  FreeKept(walk->positions);
  FreeKept(walk->masks);
  FreeKept(walk->presets);
  FreeKept(walk->finals);
  FreeKept(walk->strandFirst);
  FreeKept(walk->strandSteps);
  FreeKept(walk->shapeFirst);
  FreeKept(walk->shape);
  *walk = Walk();
}

// What a walk adds to bytes_; 0 for an empty slot. strandSteps is counted at one entry per edge,
// though edges without a strand are not in it; adding and taking off use this same formula, so the
// sum still balances.
uint64_t KeptNumberWalks::WalkBytes(const Walk& walk) {
  if (walk.edges == nullptr) return 0;
  return uint64_t{walk.count} * 2 * sizeof(uint32_t) + (walk.positions != nullptr ? walk.count * sizeof(uint64_t) : 0) +
         (walk.masks != nullptr ? walk.count * sizeof(uint16_t) : 0) +
         uint64_t{walk.presetCount + walk.finalCount} * sizeof(Entry) +
         (walk.strandFirst != nullptr ? (uint64_t{walk.strandCount} + 1 + walk.count) * sizeof(uint32_t) : 0) +
         (walk.shapeFirst != nullptr ? (uint64_t{walk.count} + 1) * sizeof(uint32_t) : 0) +
         uint64_t{walk.shapeCount} * 2 * sizeof(int32_t);
}

void KeptNumberWalks::NamedSteps(const Walk& walk, const std::vector<bool>& named, std::vector<uint32_t>* steps) {
  steps->clear();
  const uint32_t strands = std::min<uint32_t>(walk.strandCount, static_cast<uint32_t>(named.size()));
  for (uint32_t s = 0; s < strands; ++s) {
    if (!named[s]) continue;
    steps->insert(steps->end(), walk.strandSteps + walk.strandFirst[s], walk.strandSteps + walk.strandFirst[s + 1]);
  }
  // The runs follow one another by strand, not by step: a run 2 followed by a run 0, 3 has to
  // become 0, 2, 3.
  std::sort(steps->begin(), steps->end());
}

void KeptNumberWalks::Drop() {
  for (uint32_t i = 0; i < leafCount_; ++i) {
    Leaf* leaf = leaves_[i];
    if (leaf == nullptr) continue;
    FreeWalk(&leaf->walks[kRanges]);
    FreeWalk(&leaf->walks[kPoints]);
    FreeArray(&leaf);
  }
  FreeArray(&leaves_);
  leafCount_ = 0;
  bytes_ = 0;
}

void KeptNumberWalks::DropPoints() {
  for (uint32_t i = 0; i < leafCount_; ++i) {
    Leaf* leaf = leaves_[i];
    if (leaf == nullptr) continue;
    leaf->begun[kPoints] = 0;
    // Has to come before FreeWalk, after which WalkBytes gives 0. The leaf and its ranges walk
    // stay.
    bytes_ -= WalkBytes(leaf->walks[kPoints]);
    FreeWalk(&leaf->walks[kPoints]);
  }
}

KeptNumberWalks::Leaf* KeptNumberWalks::Make(uint32_t leaf_id) {
  if (leaf_id >= leafCount_ &&
      (bytes_ >= kMaxBytes || !GrowPointerTable(&leaves_, &leafCount_, leaf_id, kMaxLeafId, &bytes_))) {
    return nullptr;
  }
  Leaf* leaf = leaves_[leaf_id];
  if (leaf != nullptr) return leaf;
  if (bytes_ + sizeof(Leaf) > kMaxBytes) return nullptr;
  leaf = static_cast<Leaf*>(AllocateArray(1, sizeof(Leaf)));
  if (leaf == nullptr) return nullptr;
  // No constructor has run on the block, so the defaults of both walks are written here before the
  // leaf enters the table.
  leaf->begun[0] = leaf->begun[1] = 0;
  leaf->walks[0] = leaf->walks[1] = Walk();
  bytes_ += sizeof(Leaf);
  leaves_[leaf_id] = leaf;
  return leaf;
}

bool KeptNumberWalks::Begun(Kind kind, uint32_t leaf_id, bool* any) const {
  const Leaf* leaf = Find(leaf_id);
  if (leaf == nullptr || leaf->begun[kind] == 0) return false;
  *any = leaf->begun[kind] == 2;
  return true;
}

// When no leaf can be made the finding is dropped, and Begun goes on answering false.
void KeptNumberWalks::KeepBegun(Kind kind, uint32_t leaf_id, bool any) {
  Leaf* leaf = Make(leaf_id);
  if (leaf != nullptr) leaf->begun[kind] = any ? 2 : 1;
}

// The copy shares the kept blocks. They last until Drop or, for points, DropPoints, because Keep
// does not replace a walk that has positions.
bool KeptNumberWalks::Find(Kind kind, uint32_t leaf_id, Walk* walk) const {
  const Leaf* leaf = Find(leaf_id);
  if (leaf == nullptr || leaf->walks[kind].positions == nullptr) return false;
  *walk = leaf->walks[kind];
  return true;
}

// Unlike Find, this accepts a walk without positions. Keep frees the blocks of such a walk when a
// complete one of the same kind replaces it, so the copy must not be used past that.
bool KeptNumberWalks::FindEdges(uint32_t leaf_id, Walk* walk) const {
  const Leaf* leaf = Find(leaf_id);
  if (leaf == nullptr) return false;
  const Walk& kept = leaf->walks[kRanges].edges != nullptr ? leaf->walks[kRanges] : leaf->walks[kPoints];
  if (kept.edges == nullptr) return false;
  *walk = kept;
  return true;
}

void KeptNumberWalks::Keep(Kind kind, uint32_t leaf_id, const Recording& recording) {
  const Leaf* found = Find(leaf_id);
  if (found != nullptr && found->walks[kind].positions != nullptr) return;
  const uint64_t count = recording.edges.size();
  const bool complete =
      recording.complete && recording.positions.size() == count && (kind == kRanges || recording.masks.size() == count);
  if (count == 0 || count > 0xFFFFFFFFu || recording.strands.size() != count) return;
  // Without positions a walk only gives the edges, which a walk kept
  // already gives.
  if (!complete && found != nullptr &&
      (found->walks[kRanges].edges != nullptr || found->walks[kPoints].edges != nullptr)) {
    return;
  }
  // The points go first when the budget cannot hold the whole walk.
  const uint64_t shape_bytes =
      recording.shapeFirst.size() * sizeof(uint32_t) + recording.shape.size() * sizeof(int32_t);
  const bool shapes = complete && bytes_ + BytesOf(recording) <= kMaxBytes;
  // A ranges walk of 1000 edges and 3000 points comes to 52012 bytes, of which 28004 are points;
  // with 40000 bytes left it is kept without them, at 24008.
  const uint64_t bytes = complete ? BytesOf(recording) - (shapes ? 0 : shape_bytes) : count * 2 * sizeof(uint32_t);
  Leaf* leaf = bytes_ + bytes <= kMaxBytes ? Make(leaf_id) : nullptr;
  if (leaf == nullptr) return;
  Walk walk;
  walk.count = static_cast<uint32_t>(count);
  bool copied = Copy(recording.edges, &walk.edges) && Copy(recording.strands, &walk.strands);
  if (complete) {
    copied = copied && Copy(recording.positions, &walk.positions) && Copy(recording.masks, &walk.masks) &&
             Copy(recording.presets, &walk.presets) && Copy(recording.finals, &walk.finals);
    walk.presetCount = static_cast<uint32_t>(recording.presets.size());
    walk.finalCount = static_cast<uint32_t>(recording.finals.size());
    copied = copied && IndexStrands(recording, &walk);
    // Points whose sizes disagree are left out and the rest of the walk is still kept. If
    // shapeFirst ends in 3, shape must hold 6 values.
    if (shapes && recording.shapeFirst.size() == count + 1 &&
        recording.shape.size() == 2 * uint64_t{recording.shapeFirst[count]}) {
      copied = copied && Copy(recording.shapeFirst, &walk.shapeFirst) && Copy(recording.shape, &walk.shape);
      walk.shapeCount = recording.shapeFirst[count];
    }
  }
  // Make may have raised bytes_ since the first check, and the real strand count is known only
  // now. The walk to be replaced is already counted in bytes_, so the subtraction cannot wrap.
  if (!copied || bytes_ - WalkBytes(leaf->walks[kind]) + WalkBytes(walk) > kMaxBytes) {
    FreeWalk(&walk);
    return;
  }
  bytes_ -= WalkBytes(leaf->walks[kind]);
  FreeWalk(&leaf->walks[kind]);
  // The leaf takes over the blocks; Walk has no destructor, so the local copy frees nothing.
  leaf->walks[kind] = walk;
  bytes_ += WalkBytes(walk);
}

}  // namespace map
}  // namespace libqeld
