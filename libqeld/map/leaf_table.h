// Positions in the per-leaf tables of a road map ("loi" sections and the
// leaf indexes of the routing files): entry (leaf id - first leaf id) of
// `entry_size` bytes after `base`. Computed in 64 bits: a position beyond
// the 32-bit stream range is no leaf of the table. Leaf id 0x3FFFFF (none)
// and ids below the table's first id never name an entry.
#ifndef LIBQELD_MAP_LEAF_TABLE_H_
#define LIBQELD_MAP_LEAF_TABLE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/map/node_id.h"

namespace libqeld {
namespace map {

// Whether `leaf_id` lies below the table's first id (and is a leaf id).
inline bool IsBelowLeafTable(uint32_t leaf_id, uint32_t first_leaf_id) {
  return leaf_id != NodeId::kInvalidLeafId && leaf_id < first_leaf_id;
}

// kErrInvalidLeafId for 0x3FFFFF, an id below the first or a position
// beyond 32 bits; else the entry's position.
inline ErrorType LeafTablePosition(uint32_t leaf_id, uint32_t first_leaf_id, uint32_t entry_size, uint64_t base,
                                   uint32_t* position) {
  if (leaf_id == NodeId::kInvalidLeafId || leaf_id > NodeId::kInvalidLeafId || leaf_id < first_leaf_id) {
    return kErrInvalidLeafId;
  }
  const uint64_t at = base + static_cast<uint64_t>(leaf_id - first_leaf_id) * entry_size;
  if (at > 0xFFFFFFFFull) return kErrInvalidLeafId;
  *position = static_cast<uint32_t>(at);
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_LEAF_TABLE_H_
