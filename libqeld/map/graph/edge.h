// The records of the routable road graph: the edge every graph iterator hands
// out, the neighbour paths of the maneuvers file, the extended data of a base
// edge and the routing profile of a leaf graph.
//
// Edge flag word (`flags`):
//   bits  8-9   direction (1 along the stored direction only, 2 against it
//               only, 3 both, 0 none)
//   bits 10-13  level (0 base edges; the hierarchy level of HNR edges)
//   bits 14-17  shortcut level (0 not a shortcut; k: the hops are edges of
//               level k - 1)
//   bit  18     reversed (the copy stored at the forward copy's target)
//   bits 19-20  toll direction (1 along, 2 against, 3 both, 0 no toll)
//   bit  21     has motorway weight    bit 22  has ferry weight
//   bit  23     has extra weight 1     bit 24  has extra weight 2
// All other bits are 0.
//
// `data` is pointer-sized: a base edge's neighbour-path list (no extended
// data loaded) or its ExtendedEdge (extended data loaded); a shortcut's
// hopRef (hop index in bits 0-19, hop count in bits 24-31) once the hops are
// loaded. The leaf graph's loaded sets tell which.
//
// Plain records owned by their leaf graph; read without locks while the
// graph is referenced.
#ifndef LIBQELD_MAP_GRAPH_EDGE_H_
#define LIBQELD_MAP_GRAPH_EDGE_H_

#include <cstddef>
#include <cstdint>
#include <new>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/map/hnr/file.h"
#include "libqeld/map/navigation/iterator.h"
#include "libqeld/map/navigation/navigation_records.h"
#include "libqeld/map/node_id.h"

namespace libqeld {
namespace map {
namespace graph {

// Routing profiles of the leaf graphs, their cache keys and route requests.
// The map's hierarchy slots and ".erh" headers number the same profiles
// differently (hnr::Variant); ToVariant is the one conversion.
enum class Profile : uint32_t { kNone = 0, kFastest = 1, kShortest = 2, kPedestrian = 3 };

// kErrInvalidProfile for a profile outside 1-3.
inline ErrorType ToVariant(Profile profile, hnr::Variant* variant) {
  switch (profile) {
    case Profile::kFastest:
      *variant = hnr::kVariantFastest;
      return kErrNone;
    case Profile::kShortest:
      *variant = hnr::kVariantShortest;
      return kErrNone;
    case Profile::kPedestrian:
      *variant = hnr::kVariantPedestrian;
      return kErrNone;
    default:
      return kErrInvalidProfile;
  }
}

// Up to four 4-bit edge numbers (15: empty), the newest in the low nibble; a
// new path is 0xFFFF. Appending n shifts the path up by one nibble.
struct NeighborPath {
  uint16_t value = 0xFFFF;
  void Append(uint8_t number) { value = static_cast<uint16_t>(value << 4 | (number & 0x0F)); }
  bool operator<(const NeighborPath& other) const { return value < other.value; }
  bool operator==(const NeighborPath& other) const { return value == other.value; }
};
// The neighbour paths of one direction of a base edge, as the maneuvers file
// lists them: a count, the paths right behind it. The records of a leaf graph
// sit together in blocks the graph owns (see LeafGraph), so a record is read,
// never made, outside the graph; walk it with a range-for.
class NeighborPathList {
 public:
  // Bytes of a record of `count` paths (a whole number of count words, so the
  // next record is aligned).
  static constexpr size_t RecordBytes(uint32_t count) {
    return sizeof(NeighborPathList) +
           (size_t{count} * sizeof(NeighborPath) + sizeof(NeighborPathList) - 1) / sizeof(NeighborPathList) *
               sizeof(NeighborPathList);
  }
  // Makes a record of `count` empty paths in `block` (RecordBytes(count)
  // bytes, aligned for the count).
  static NeighborPathList* MakeIn(void* block, uint32_t count) {
    NeighborPathList* list = new (block) NeighborPathList(count);
    NeighborPath* paths = reinterpret_cast<NeighborPath*>(list + 1);
    for (uint32_t i = 0; i < count; ++i) new (&paths[i]) NeighborPath();
    return list;
  }

  uint32_t Count() const { return count_; }
  NeighborPath* begin() { return reinterpret_cast<NeighborPath*>(this + 1); }
  NeighborPath* end() { return begin() + count_; }
  const NeighborPath* begin() const { return reinterpret_cast<const NeighborPath*>(this + 1); }
  const NeighborPath* end() const { return begin() + count_; }
  const NeighborPath& operator[](uint32_t index) const { return begin()[index]; }

 private:
  explicit NeighborPathList(uint32_t count) : count_(count) {}
  uint32_t count_;
};
static_assert(alignof(NeighborPathList) % alignof(NeighborPath) == 0, "paths follow the count aligned");

// A navigation path of an extended edge (four bytes; 0xFF where none).
typedef navigation::LaneConnection NavigationPath;

// The extended data of one base edge (flag 8 of a leaf graph's LoadData).
struct ExtendedEdge {
  uint8_t frc;                 // the geometry edge's road level
  uint32_t formOfWay;          // its code1
  uint32_t pluralJunction;     // navigation attributes 0-2
  uint32_t forkKind;
  uint32_t forkKindReversed;
  uint16_t pointCount;         // shape points, in the stored direction
  uint32_t firstPoint;
  uint32_t strandEdgeIndex;    // kNoStrand: the leaf has no street data for it
  NeighborPathList* forwardPaths;
  NeighborPathList* backwardPaths;
  navigation::BaseLane* lanes;  // owned
  uint8_t laneCount;
  uint8_t navPathCount0;
  NavigationPath* navPaths0;    // owned
  uint8_t navPathCount1;
  NavigationPath* navPaths1;    // owned
  uint16_t forwardValue;
  uint16_t backwardValue;
  bool ferry;

  static constexpr uint32_t kNoStrand = 0xFFFFFFFFu;
};

// A shape point of an extended edge, copied from the polyline.
struct ShapePoint {
  int32_t x;
  int32_t y;
  int32_t z;
};

struct Edge {
  static constexpr uint32_t kDirectionShift = 8;
  static constexpr uint32_t kDirectionMask = 0x3u << kDirectionShift;
  static constexpr uint32_t kLevelShift = 10;
  static constexpr uint32_t kLevelMask = 0xFu << kLevelShift;
  static constexpr uint32_t kShortcutLevelShift = 14;
  static constexpr uint32_t kShortcutLevelMask = 0xFu << kShortcutLevelShift;
  static constexpr uint32_t kReversed = 1u << 18;
  static constexpr uint32_t kTollDirectionShift = 19;
  static constexpr uint32_t kTollDirectionMask = 0x3u << kTollDirectionShift;
  static constexpr uint32_t kHasMotorwayWeight = 1u << 21;
  static constexpr uint32_t kHasFerryWeight = 1u << 22;
  static constexpr uint32_t kHasExtraWeight1 = 1u << 23;
  static constexpr uint32_t kHasExtraWeight2 = 1u << 24;

  // hopRef: index in bits 0-19, count in bits 24-31.
  static constexpr uint32_t kHopIndexMask = 0xFFFFFu;
  static constexpr uint32_t kHopIndexLimit = 1u << 20;
  static constexpr uint32_t kHopCountShift = 24;
  static constexpr uint32_t kHopCountLimit = 255;

  NodeId target;
  uint32_t flags = 0;
  uint32_t auxWeight = 0;
  uint32_t weight = 0;
  uint32_t tollWeight = 0;
  uint32_t motorwayWeight = 0;
  uint32_t ferryWeight = 0;
  uint32_t extraWeight1 = 0;
  uint32_t extraWeight2 = 0;
  uintptr_t data = 0;
  Edge* twin = nullptr;

  uint32_t GetDirection() const { return (flags & kDirectionMask) >> kDirectionShift; }
  uint32_t GetLevel() const { return (flags & kLevelMask) >> kLevelShift; }
  uint32_t GetShortcutLevel() const { return (flags & kShortcutLevelMask) >> kShortcutLevelShift; }
  bool IsReversed() const { return (flags & kReversed) != 0; }
  uint32_t GetTollDirection() const { return (flags & kTollDirectionMask) >> kTollDirectionShift; }
  bool HasMotorwayWeight() const { return (flags & kHasMotorwayWeight) != 0; }
  bool HasFerryWeight() const { return (flags & kHasFerryWeight) != 0; }
  bool HasExtraWeight1() const { return (flags & kHasExtraWeight1) != 0; }
  bool HasExtraWeight2() const { return (flags & kHasExtraWeight2) != 0; }
  uint32_t GetHopIndex() const { return static_cast<uint32_t>(data) & kHopIndexMask; }
  uint32_t GetHopCount() const { return static_cast<uint32_t>(data >> kHopCountShift) & 0xFFu; }

  void SetDirection(uint32_t value) { flags = (flags & ~kDirectionMask) | ((value & 3u) << kDirectionShift); }
  void SetLevel(uint32_t value) { flags = (flags & ~kLevelMask) | ((value & 0xFu) << kLevelShift); }
  void SetShortcutLevel(uint32_t value) {
    flags = (flags & ~kShortcutLevelMask) | ((value & 0xFu) << kShortcutLevelShift);
  }
  void SetReversed(bool value) { flags = value ? (flags | kReversed) : (flags & ~kReversed); }
  void SetTollDirection(uint32_t value) {
    flags = (flags & ~kTollDirectionMask) | ((value & 3u) << kTollDirectionShift);
  }

  // 1 <-> 2 exchanged, 0 and 3 kept.
  static uint32_t SwapDirection(uint32_t direction) {
    return direction == 1 ? 2u : direction == 2 ? 1u : direction;
  }

  // Every field but data and twin.
  bool SameValues(const Edge& other) const {
    return target == other.target && flags == other.flags && weight == other.weight &&
           auxWeight == other.auxWeight && tollWeight == other.tollWeight &&
           motorwayWeight == other.motorwayWeight && ferryWeight == other.ferryWeight &&
           extraWeight1 == other.extraWeight1 && extraWeight2 == other.extraWeight2;
  }
  bool operator<(const Edge& other) const { return target < other.target; }
  bool operator==(const Edge& other) const { return SameValues(other); }
};

}  // namespace graph
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_GRAPH_EDGE_H_
