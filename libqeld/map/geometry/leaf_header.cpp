/*
 * Lets one LeafHeader be reused from leaf to leaf: Reset and AllocateNeighbours both drop the old
 * neighbour array through FreeNeighbours, which leaves null and zero and so may be called
 * repeatedly.
 */
#include "libqeld/map/geometry/leaf_header.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/node_id.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace map {
namespace geometry {

// Needs neighbours to be null or an owned block already, which is why the constructor nulls it
// before calling this.
void LeafHeader::Reset() {
  box = math::Aabb2D<int32_t>();
  nodeCount = 0;
  for (uint32_t& end : levelNodeEnd) end = 0;
  for (uint32_t i = 0; i < kLevelCount; ++i) levelCounts2[i] = levelCounts3[i] = levelCounts4[i] = 0;
  for (int32_t& offset : lineOffsets) offset = -1;
  tagMask = 0;
  FreeNeighbours();
}

ErrorType LeafHeader::AllocateNeighbours(uint32_t count) {
  FreeNeighbours();
  const uint64_t bytes = uint64_t{count} * sizeof(LeafNeighbour);
  void* block = bytes > 0x7FFFFFFFull ? nullptr
                                      : memory::MemoryManager::GetInstance()->Alloc(static_cast<size_t>(bytes));
  if (block == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  neighbours = static_cast<LeafNeighbour*>(block);
  for (uint32_t i = 0; i < count; ++i) neighbours[i] = LeafNeighbour{NodeId::kInvalidLeafId, kLevelMaskAll};
  // Set only once the block exists, so a failed allocation leaves an empty list.
  neighbourCount = count;
  return kErrNone;
}

void LeafHeader::FreeNeighbours() {
  if (neighbours != nullptr) memory::MemoryManager::GetInstance()->Free(neighbours);
  neighbours = nullptr;
  neighbourCount = 0;
}

}  // namespace geometry
}  // namespace map
}  // namespace libqeld
