/*
 * Builds and tears down the decoded table of one leaf in memory from the memory manager: objects
 * are placed in its blocks with placement new, so each is destroyed by hand before its block goes
 * back. A failed creation reports its code and leaves what was built to the destructor.
 */
#include "libqeld/map/geometry/edges/leaf_shared_information.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace map {
namespace geometry {
namespace edges {

namespace {

template <class T>
T* CreateInManager() {
  void* block = memory::MemoryManager::GetInstance()->Alloc(sizeof(T));
  return block == nullptr ? nullptr : new (block) T();
}

template <class T>
void DestroyInManager(T* object) {
  if (object == nullptr) return;
  object->~T();
  memory::MemoryManager::GetInstance()->Free(object);
}

}  // namespace

NeighbourList* CreateNeighbourList() {
  NeighbourList* list = CreateInManager<NeighbourList>();
  if (list == nullptr) return nullptr;
  if (list->Construct() != kErrNone) {
    DestroyInManager(list);
    return nullptr;
  }
  return list;
}

LeafSharedInformation::~LeafSharedInformation() {
  if (nodes != nullptr) {
    // Null until CreateNodes has its block, hence the check; DestroyInManager makes the same check
    // for the overlaps.
    nodes->~ImmutableArray<LeafNode>();
    memory::MemoryManager::GetInstance()->Free(nodes);
  }
  DestroyInManager(overlaps);
  header.Reset();
}

ErrorType LeafSharedInformation::CreateNodes(uint32_t count) {
  void* block = memory::MemoryManager::GetInstance()->Alloc(sizeof(container::ImmutableArray<LeafNode>));
  if (block == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  nodes = new (block) container::ImmutableArray<LeafNode>(count);
  // The table is already in nodes here, so if its pages fail the destructor still frees it.
  ErrorType error_ck = nodes->AllocatePages();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType LeafSharedInformation::CreateOverlaps() {
  overlaps = CreateInManager<OverlapsMap>();
  // A map that fails to construct stays owned too, unlike the list in CreateNeighbourList, which
  // is destroyed at once.
  ErrorType error_ck = overlaps == nullptr ? kErrNoMemory : overlaps->Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace edges
}  // namespace geometry
}  // namespace map
}  // namespace libqeld
