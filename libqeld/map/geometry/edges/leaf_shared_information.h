// The decoded node table of one road geometry leaf, shared between an edge
// decoder's leaf cache and the decoder's current leaf.
//
// Node record (bit stream, most significant bit first): x and y deltas
// (signed multi-bit, leaf node group) from the reference (the box minimum
// for node 0, node i - 1 for node i, the last shape point for an edge's
// terminal record); the edge count (byte codebook symbol; absent in a
// terminal record); a has-attributes bit, and when it is 1: a has-value bit
// with a 5-bit sign-and-magnitude value, the border bit (nodeFlag), the
// overlap bit, and with it one member bit per neighbour of the leaf header.
//
// LeafSharedInformation is reference counted without locking (RcBase<false>):
// one thread at a time, the decoder's. Never changed once cached (but for
// the note of whether its nodes lie in a box, which only caches what the
// nodes say); its overlap lists are shared with whoever copies them out.
#ifndef LIBQELD_MAP_GEOMETRY_EDGES_LEAF_SHARED_INFORMATION_H_
#define LIBQELD_MAP_GEOMETRY_EDGES_LEAF_SHARED_INFORMATION_H_

#include <cstdint>
#include <new>

#include "libqeld/base/rc_base.h"
#include "libqeld/base/shared_ptr.h"
#include "libqeld/container/immutable_array.h"
#include "libqeld/container/list.h"
#include "libqeld/container/map.h"
#include "libqeld/map/geometry/leaf_header.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace map {
namespace geometry {
namespace edges {

struct LeafNode {
  int32_t x;
  int32_t y;
  uint8_t edgeCount;  // edges stored with this node as their source
  bool hasOverlaps;
  bool nodeFlag;  // on a map border
  int8_t nodeValue;
};

typedef container::List<LeafNeighbour> NeighbourList;

// Lists come from the memory manager and go back to it.
struct NeighbourListDeleter {
  static void Delete(NeighbourList* list) {
    list->~NeighbourList();
    memory::MemoryManager::GetInstance()->Free(list);
  }
};
typedef base::SharedPtr<NeighbourList, NeighbourListDeleter> SharedNeighbourList;
typedef container::Map<uint32_t, SharedNeighbourList> OverlapsMap;

// A new, constructed, empty neighbour list, or null (kErrNoMemory).
NeighbourList* CreateNeighbourList();

class LeafSharedInformation : public base::RcBase<false> {
 public:
  LeafSharedInformation() : nodes(nullptr), edgeStart(0), overlaps(nullptr) {}
  ~LeafSharedInformation() override;

  // The node table of `count` nodes (kErrNoMemory).
  ErrorType CreateNodes(uint32_t count);
  // The empty overlaps map (kErrNoMemory).
  ErrorType CreateOverlaps();
  uint32_t NodeCount() const { return nodes == nullptr ? 0 : nodes->Count(); }

  LeafHeader header;
  container::ImmutableArray<LeafNode>* nodes;  // owned
  uint64_t edgeStart;                          // bit position of the edge stream
  OverlapsMap* overlaps;                       // owned; only with overlaps collected
  bool quiet = false;                          // its loading wrote no log record

  // Whether nodes 0 to inBoxEnd - 1 all lie in the box, for the box and
  // count last asked of the table (a leaf met again asks the same, and a
  // large leaf's table takes long to check); inBoxEnd 0 before the first.
  struct InBox {
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    uint32_t end = 0;
    bool inside = false;
  };
  InBox inBox;
};

}  // namespace edges
}  // namespace geometry
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_GEOMETRY_EDGES_LEAF_SHARED_INFORMATION_H_
