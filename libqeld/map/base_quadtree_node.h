// BaseQuadtreeNode<Reader>: one node of a quadtree index as the index walk
// delivers it (see quadtree_reader.h), and the base of every content kind's
// node. A copy of each matching leaf goes to the caller's list; the map
// view's layers key their per-leaf caches by such copies.
//
// Fields: `id` (22-bit node id, kNoId until read), `dataOffset` (the leaf's
// position in its content's "data" section, kNoDataOffset until read and for
// inner nodes), `box` (the node's box, never stored: halved from the cell's
// box at every level), `reader` (the reader that produced the node, so a
// consumer can tell which file a leaf came from; not owned).
//
// Order: by reader address, then by id (unsigned); two nodes of the same
// reader with the same id are equal.
//
// Kind hooks, called by the walk on its working node. This base serves the
// kinds that store no fields of their own (every node passes the mask test);
// a kind with fields hides them with its own:
//   Mask                         the type of the requested mask;
//   DecodeLeaf(stream)           reads the kind's fields of a leaf;
//   DecodeInternal(stream)       reads the kind's fields of an inner node;
//   MatchesMask(mask, node)      whether the walk takes the node.
//
// Plain value type; copies are independent.
#ifndef LIBQELD_MAP_BASE_QUADTREE_NODE_H_
#define LIBQELD_MAP_BASE_QUADTREE_NODE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/math/aabb2d.h"

namespace libqeld {
namespace map {

template <class Reader>
class BaseQuadtreeNode {
 public:
  static constexpr uint32_t kNoId = 0x3FFFFF;
  static constexpr uint32_t kNoDataOffset = 0xFFFFFFFF;

  using Mask = uint16_t;

  ErrorType DecodeLeaf(io::IStreamInterface*) { return kErrNone; }
  ErrorType DecodeInternal(io::IStreamInterface*) { return kErrNone; }
  static bool MatchesMask(const Mask*, const BaseQuadtreeNode&) { return true; }

  bool operator<(const BaseQuadtreeNode& other) const {
    const uintptr_t mine = reinterpret_cast<uintptr_t>(reader);
    const uintptr_t theirs = reinterpret_cast<uintptr_t>(other.reader);
    if (mine != theirs) return mine < theirs;
    return id < other.id;
  }
  bool operator==(const BaseQuadtreeNode& other) const { return reader == other.reader && id == other.id; }

  uint32_t id = kNoId;
  uint32_t dataOffset = kNoDataOffset;
  math::Aabb2D<int> box;
  Reader* reader = nullptr;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_BASE_QUADTREE_NODE_H_
