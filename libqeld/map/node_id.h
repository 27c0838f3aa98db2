// NodeId: names one node (junction or road end) of the road graph across all
// loaded maps, packed into one unsigned 64-bit value:
//   bits  0-31  node index within the leaf (kInvalidNodeIndex 0x7FFFFFFF);
//   bits 32-53  leaf id within the map      (kInvalidLeafId 0x3FFFFF);
//   bits 54-63  map id                      (kInvalidMapId 1023).
// Validity is judged by the node index alone. Equality and ordering are
// those of the whole 64-bit value: map id first, then leaf id, then node
// index, so ordered containers keyed by the raw value see the same order.
//
// A plain value type: copied, compared and stored by value; any thread.
#ifndef LIBQELD_MAP_NODE_ID_H_
#define LIBQELD_MAP_NODE_ID_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace map {

class NodeId {
 public:
  static constexpr uint32_t kInvalidNodeIndex = 0x7FFFFFFFu;
  static constexpr uint32_t kInvalidLeafId = 0x3FFFFFu;
  static constexpr uint16_t kInvalidMapId = 1023;

  static constexpr uint64_t kNodeIndexMask = 0x00000000FFFFFFFFull;
  static constexpr uint32_t kNodeIndexShift = 0;
  static constexpr uint64_t kLeafIdMask = 0x003FFFFF00000000ull;
  static constexpr uint32_t kLeafIdShift = 32;
  static constexpr uint64_t kMapIdMask = 0xFFC0000000000000ull;
  static constexpr uint32_t kMapIdShift = 54;

  static constexpr uint64_t kInvalid = 0xFFFFFFFF7FFFFFFFull;

  NodeId() : value_(kInvalid) {}
  explicit NodeId(uint64_t value) : value_(value) {}

  // Writes node index, leaf id and map id in that order. A leaf id of 22
  // bits or more gives kErrInvalidLeafId (error line) after the node index
  // is stored; leaf and map id keep their values. The map id's low 10 bits
  // are stored.
  ErrorType Set(uint32_t node_index, uint32_t leaf_id, uint16_t map_id) {
    SetField(kNodeIndexMask, kNodeIndexShift, node_index);
    if (leaf_id > kInvalidLeafId) {
      QELD_ERROR_LINE(kErrInvalidLeafId);
      return kErrInvalidLeafId;
    }
    SetField(kLeafIdMask, kLeafIdShift, leaf_id);
    SetField(kMapIdMask, kMapIdShift, map_id & 0x3FFu);
    return kErrNone;
  }

  uint32_t GetNodeIndex() const { return static_cast<uint32_t>((value_ & kNodeIndexMask) >> kNodeIndexShift); }
  uint32_t GetLeafId() const { return static_cast<uint32_t>((value_ & kLeafIdMask) >> kLeafIdShift); }
  uint16_t GetMapId() const { return static_cast<uint16_t>((value_ & kMapIdMask) >> kMapIdShift); }
  bool IsValid() const { return GetNodeIndex() != kInvalidNodeIndex; }
  uint64_t GetValue() const { return value_; }

  // The next identifier in enumeration order: the next node index, past the
  // last one node 0 of the next leaf, past the last leaf node 0 of leaf 0.
  // The map id never changes.
  void Increment() {
    const uint32_t node = GetNodeIndex();
    if (node + 1u <= kInvalidNodeIndex - 1u) {
      SetField(kNodeIndexMask, kNodeIndexShift, node + 1u);
      return;
    }
    SetField(kNodeIndexMask, kNodeIndexShift, 0);
    const uint32_t leaf = GetLeafId();
    SetField(kLeafIdMask, kLeafIdShift, leaf + 1u <= kInvalidLeafId - 1u ? leaf + 1u : 0u);
  }

  // Same leaf and map (node indices not compared); false for an invalid
  // other.
  bool IsInSameLeaf(const NodeId& other) const {
    if (!other.IsValid()) return false;
    return GetLeafId() == other.GetLeafId() && GetMapId() == other.GetMapId();
  }

  bool operator==(const NodeId& other) const { return value_ == other.value_; }
  bool operator!=(const NodeId& other) const { return value_ != other.value_; }
  bool operator<(const NodeId& other) const { return value_ < other.value_; }

 private:
  void SetField(uint64_t mask, uint32_t shift, uint64_t field) {
    value_ = (value_ & ~mask) | ((field << shift) & mask);
  }

  uint64_t value_;
};

// A road edge's identifier: leaf id in bits 32-63, the source node's index
// (low 24 bits) in bits 8-31, the edge's rank at its source (low 8 bits) in
// bits 0-7.
typedef uint64_t EdgeId;

inline EdgeId MakeEdgeId(uint32_t leaf_id, uint32_t node_index, uint32_t rank) {
  return (static_cast<uint64_t>(leaf_id) << 32) | (static_cast<uint64_t>(node_index & 0xFFFFFFu) << 8) |
         (rank & 0xFFu);
}

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_NODE_ID_H_
