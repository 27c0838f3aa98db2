// The highway hierarchy of a road-map product, one per routing profile: the
// overlay levels the route search climbs, built from the network model and
// written as the ".erh" hierarchy edges and ".hsc" hop lists the engine's
// leaf graph reads.
//
// Base graph: every model edge gives up to two directed arcs with the leaf
// graph's weights and directions (fastest: the base weight; shortest and
// pedestrian: base x speed / 100, truncated per edge) and its penalties
// per travel direction (toll where the toll direction covers it, motorway
// and ferry both ways, each equal to the arc's weight). Closed arcs are
// left out.
//
// Levels: phase k (1, 2, ...) contracts nodes of the level k-1 graph in
// rounds, each round the nodes less important (edge difference,
// contracted neighbours, hop count) than every neighbour, until
// `level_fractions` of them are left, no region of contracted nodes
// growing past `max_region`; unless more than `max_kept_share` of them are
// left (then the hierarchy ends at level k-1), the nodes left form level k and
// the edges left between them (original ones and shortcuts) its edges, each
// a list of level k-1 hops. A node of level L keeps its edges of levels
// 1..L, so the search relaxes only the edges of its own level. Border nodes
// are never contracted: they reach the top level. Witness searches run
// under the plain weight and under every combination of the penalties the
// network holds, so every level keeps the exact distances of every
// avoidance setting. A node whose shortcut would need more than 255 hops,
// or whose neighbour would pass 32767 hierarchy edges, is kept.
//
// Storage: arcs of one level with equal cost whose hop paths are each
// other's reverse become one two-way edge. An edge inside one leaf is
// written at its source (one-way: direction 1) and the leaf graph adds the
// reversed copy; an edge between leaves is written at both ends (direction
// 1 and 2, or 3 and 3 with a hop list each). Hop values are positions in
// the engine's iteration at the hop's node: base hops from the edge-order
// model (EdgeOrder), hierarchy hops from the group order the leaf graph
// sorts a level's edges in. Format limits are checked before anything is
// written: 255 hops per shortcut, 2^20 hops per leaf, 32767 hierarchy edges
// per node (copies, the leaf graph's twins included: the record's count
// word has 15 bits), no two edges of a node equal in every ordering key.
//
// Plain data, one thread at a time; BuildHierarchy contracts each round's
// nodes, and makes each level's arcs and the copies, on threads of its
// own, the hierarchy the same for every count.
#ifndef TOOLS_ROADMAPGEN_HIERARCHY_H_
#define TOOLS_ROADMAPGEN_HIERARCHY_H_

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "libqeld/base/always_inline.h"
#include "libqeld/base/error_type.h"
#include "tools/roadmapgen/network.h"
#include "tools/roadmapgen/placement.h"
#include "tools/formats/road_network_builder.h"

namespace roadmapgen {

// Avoidance bits, as a route request gives them.
enum Avoid : uint8_t { kAvoidTolls = 1, kAvoidMotorways = 2, kAvoidFerries = 4 };

// What travelling an arc costs: its weight and the penalties of the three
// avoidance options.
struct Cost {
  uint32_t weight = 0;
  uint32_t toll = 0;
  uint32_t motorway = 0;
  uint32_t ferry = 0;
  bool operator==(const Cost& other) const {
    return weight == other.weight && toll == other.toll && motorway == other.motorway && ferry == other.ferry;
  }
  // Inlined even where the optimiser inlines nothing else: the witness
  // searches add and weigh costs on every arc they relax.
  QELD_ALWAYS_INLINE Cost operator+(const Cost& other) const {
    return {weight + other.weight, toll + other.toll, motorway + other.motorway, ferry + other.ferry};
  }
  // The search's 64-bit weight: penalties of the avoided kinds in the upper
  // half, the weight in the lower.
  QELD_ALWAYS_INLINE uint64_t Under(uint8_t avoid) const {
    uint64_t penalty = 0;
    if (avoid & kAvoidTolls) penalty += toll;
    if (avoid & kAvoidMotorways) penalty += motorway;
    if (avoid & kAvoidFerries) penalty += ferry;
    return (penalty << 32) + weight;
  }
};

// A directed arc of the base graph.
struct BaseArc {
  uint32_t from;
  uint32_t to;
  EdgeSlot slot;  // the model edge, travelled against its stored direction when reversed
  Cost cost;
};

// 'F' 1 (along), 'T' 2 (against), 'B' 3 (both), anything else 0.
uint8_t DirectionBits(uint8_t code);
// The directions the leaf graph lets a profile travel a model edge.
uint8_t TravelDirection(const Edge& edge, formats::HnrVariant variant);

// The base arcs of a profile (variant numbering of the hierarchy entries).
std::vector<BaseArc> BaseArcs(const Network& network, formats::HnrVariant variant);
// The avoidance bits whose penalties some arc carries.
uint8_t PenaltiesPresent(const std::vector<BaseArc>& arcs);

struct HierarchyOptions {
  // Share of the nodes of level k-1 that level k keeps, per phase; the last
  // value repeats.
  std::vector<double> level_fractions = {0.25};
  uint32_t max_levels = 14;
  // No further level once a level holds this few nodes.
  uint32_t min_top_nodes = 16;
  // No further level when a phase would keep more than this share of the
  // nodes of the level below: such a level holds nearly every edge of that
  // level again (and shortcuts over the few nodes it drops), so it costs
  // build time and product size while sparing the search next to nothing.
  // A network that contracts poorly (short distances on a dense grid) stops
  // there, one that contracts well climbs on.
  double max_kept_share = 0.78;
  // Nodes a witness search settles at most (a missed witness only adds a
  // shortcut).
  uint32_t witness_settle_limit = 400;
  // Nodes of the level below one region of contracted nodes may hold: the
  // search below a level meets the level's nodes within about this many.
  uint32_t max_region = 24;
  // A phase whose regions all stop at `max_region` while it would still
  // keep more than `widen_above_share` of the level below doubles the
  // region size it allows, again while that holds, up to
  // `max_region_widened`. The level graphs grow denser as they climb (a
  // contracted region's border nodes gain shortcuts to each other), so
  // regions of a fixed size separate fewer nodes at each level; without
  // growing them a large network's levels soon keep nearly all nodes and
  // the hierarchy ends with thousands of top nodes. Sparse low levels stay
  // below the share and keep their small regions. A phase over more than
  // `widen_max_nodes` nodes, or whose graph holds more than
  // `widen_max_arcs_per_node` arcs per node when it stalls, does not
  // widen: the witness searches of large regions there would cost build
  // time out of proportion (a network of short distances on a dense grid
  // stalls that way from its second level on).
  // The default, equal to `max_region`, widens no phase; 768 lets a
  // country-size synthetic network's fastest profile climb to a dozen
  // levels and a dozen top nodes where it otherwise ends with thousands
  // (the map generator's choice for large networks: ChosenHierarchyOptions).
  double widen_above_share = 0.5;
  uint32_t max_region_widened = 24;
  uint32_t widen_max_nodes = 16384;
  uint32_t widen_max_arcs_per_node = 48;
  // Threads contracting per profile; 0: the cores this process may run on,
  // at most 8. The hierarchy is the same for every count.
  uint32_t threads = 0;
};

// The region size stalled phases may widen to on a network whose leaves
// the route search's cache cannot hold all at once (ChosenHierarchyOptions).
constexpr uint32_t kWidenedRegionNodes = 768;
// The most arcs per node of a stalled level that still widens there.
constexpr uint32_t kWidenedArcsPerNode = 64;

// The options the map generator builds a network's hierarchy with. On a
// network of more than kCacheFittingNodes nodes the search's leaf graphs do
// not all stay cached, so every top-level node it settles, each mostly in a
// leaf of its own, costs a leaf-graph build: there stalled phases widen
// their regions up to kWidenedRegionNodes, also over levels of up to
// kWidenedArcsPerNode arcs per node, and the fastest levels climb to about
// ten top nodes instead of ending with thousands. Smaller
// networks keep `max_region`: their leaf graphs all stay cached, and there
// widening would cost the shortest and pedestrian builds about four times
// their time while sparing the search next to nothing.
HierarchyOptions ChosenHierarchyOptions(size_t node_count);

// A read-only view of consecutive elements of one of the hierarchy's flat
// arrays; valid while the hierarchy is unchanged.
template <typename T>
class FlatRange {
 public:
  FlatRange(const T* first, size_t count) : first_(first), count_(count) {}
  const T* begin() const { return first_; }
  const T* end() const { return first_ + count_; }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const T& operator[](size_t i) const { return first_[i]; }

 private:
  const T* first_;
  size_t count_;
};

// An array of plain values that grows in place where it can: the
// hierarchy's arcs and hops grow level by level to several times the size
// of the network, and a vector that grows allocates the new block beside
// the old one and copies, holding both for a moment. Grown with realloc, a
// block the allocator took from the system directly is remapped, without
// a copy or a second block.
template <typename T>
class GrowingArray {
  static_assert(std::is_trivially_copyable<T>::value, "grown by realloc");

 public:
  GrowingArray() = default;
  GrowingArray(const GrowingArray& other) { *this = other; }
  GrowingArray(GrowingArray&& other) noexcept { Swap(&other); }
  GrowingArray& operator=(const GrowingArray& other) {
    if (this == &other) return *this;
    size_ = 0;
    reserve(other.size_);
    if (other.size_ != 0) std::memcpy(data_, other.data_, other.size_ * sizeof(T));
    size_ = other.size_;
    return *this;
  }
  GrowingArray& operator=(GrowingArray&& other) noexcept {
    GrowingArray gone;
    gone.Swap(&other);
    Swap(&gone);
    return *this;
  }
  ~GrowingArray() { std::free(data_); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  // Room for `count` values in all, made once.
  void reserve(size_t count) {
    if (count <= capacity_) return;
    void* grown = std::realloc(data_, count * sizeof(T));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    capacity_ = count;
  }
  // `count` values in all, those past the old size unset (room made
  // once, as by reserve).
  void resize(size_t count) {
    reserve(count);
    size_ = count;
  }
  void push_back(const T& value) {
    if (size_ == capacity_) reserve(capacity_ < 8 ? 8 : 2 * capacity_);
    data_[size_++] = value;
  }

 private:
  void Swap(GrowingArray* other) {
    std::swap(data_, other->data_);
    std::swap(size_, other->size_);
    std::swap(capacity_, other->capacity_);
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// A directed overlay arc of level >= 1. Its hops (level 1: BaseArc ids;
// level k: ids of level k-1 OverlayArcs) are `hop_count` values of
// Hierarchy::hop_bytes from byte HopBegin() (Hierarchy::Hops reads them).
// The arcs are among the largest arrays of a build, so an arc takes 32
// bytes: its hops' place in 48 bits (far more than any network gives) and
// its hop count in a byte (a shortcut has at most 255 hops).
struct OverlayArc {
  uint32_t from;
  uint32_t to;
  Cost cost;
  uint32_t hop_begin_low;
  uint16_t hop_begin_high;
  uint8_t hop_count;
  uint8_t level;

  static OverlayArc Make(uint32_t from, uint32_t to, const Cost& cost, uint64_t hop_begin, uint8_t hop_count,
                         uint8_t level) {
    return OverlayArc{from,     to, cost, static_cast<uint32_t>(hop_begin), static_cast<uint16_t>(hop_begin >> 32),
                      hop_count, level};
  }
  uint64_t HopBegin() const { return uint64_t{hop_begin_high} << 32 | hop_begin_low; }
};
static_assert(sizeof(OverlayArc) == 32, "the hierarchy holds every overlay arc of a profile at once");

// One copy of a hierarchy edge at a node, as the leaf graph holds it. Its
// cost is that of the arcs it travels (Hierarchy::CostOf), kept once with
// them; with the two flags in one byte a copy takes 16 bytes, and there are
// two copies of most arcs.
struct HierarchyCopy {
  uint32_t target;      // model node
  uint8_t level;
  uint8_t direction;    // 1 along, 2 against, 3 both
  uint8_t toll_direction;
  bool reversed : 1;      // made by the leaf graph from the record at `target`
  bool carries_hops : 1;  // its record holds a hop list (direction 1, or 3 not reversed)
  uint32_t out_arc;     // the OverlayArc travelled leaving the node along it, or kNone
  uint32_t in_arc;      // the OverlayArc travelled arriving over it, or kNone
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
};
static_assert(sizeof(HierarchyCopy) == 16, "a copy of every hierarchy edge end is held at once");

struct Hierarchy {
  formats::HnrVariant variant = formats::kFastest;
  std::vector<BaseArc> base;
  GrowingArray<OverlayArc> arcs;
  // The hops of every arc, one arc's after another's, the largest array of
  // a build were they 32-bit ids: per arc its first hop id, then each next
  // one's difference from the one before (modulo 2^32, the sign in the
  // lowest bit), each value in 7-bit groups, low group first, the high bit
  // of a byte set when another group follows. The hops along a path are
  // arcs near each other, mostly close in id too, so most differences
  // take one or two bytes.
  GrowingArray<uint8_t> hop_bytes;
  uint32_t levels = 0;                            // highest level
  std::vector<uint8_t> node_level;                // per model node: the highest level it belongs to
  std::vector<uint32_t> level_nodes;              // per level 0..levels: nodes
  std::vector<uint32_t> level_edges;              // per level 0..levels: arcs (level 0: base arcs)
  // Every node's hierarchy copies, node after node, each node's in the leaf
  // graph's group order (by level, then by the ordering keys); node n's are
  // those from copy_begin[n] to copy_begin[n + 1].
  std::vector<HierarchyCopy> copies;
  std::vector<uint64_t> copy_begin;
  // Per model node: the greatest level among its copies (the leaf graph's
  // maxLevel, the level the search relaxes there).
  std::vector<uint8_t> node_max_level;

  // The ids of an arc's hops, in order.
  std::vector<uint32_t> Hops(const OverlayArc& arc) const;
  // What travelling a copy costs: the cost of its arc (a two-way edge's
  // two arcs cost the same).
  const Cost& CostOf(const HierarchyCopy& copy) const {
    return arcs[copy.out_arc != HierarchyCopy::kNone ? copy.out_arc : copy.in_arc].cost;
  }
  // The copies at a model node (none before the hierarchy is built).
  FlatRange<HierarchyCopy> CopiesAt(uint32_t node) const {
    if (node + size_t{1} >= copy_begin.size()) return {nullptr, 0};
    return {copies.data() + copy_begin[node], static_cast<size_t>(copy_begin[node + 1] - copy_begin[node])};
  }
};

// Appends one arc's hop ids to `hop_bytes` as Hierarchy::hop_bytes holds
// them.
void AppendHopIds(const std::vector<uint32_t>& ids, GrowingArray<uint8_t>* hop_bytes);

// Builds the hierarchy of one profile; kErrOverflow when a format limit
// cannot be kept.
libqeld::ErrorType BuildHierarchy(const Network& network, const Placement& placement,
                                  const std::vector<std::vector<EdgeSlot>>& edge_order,
                                  formats::HnrVariant variant, const HierarchyOptions& options, Hierarchy* out);

// The hop values of a copy that carries hops: per hop, its position in the
// iteration at the hop's node (level 0 for base hops, the hop's level
// otherwise).
std::vector<uint16_t> HopValues(const Hierarchy& hierarchy, const std::vector<std::vector<EdgeSlot>>& edge_order,
                                const HierarchyCopy& copy);

// Writes the hierarchy into the leaves of `builder` (made from `placement`,
// their nodes all added): node records and hop lists in the leaf graph's
// visiting order, encoded at once (RoadNetworkBuilder::EncodeVariant) one
// leaf at a time, in place of the records the leaves hold for its profile;
// on the threads `options` gives, the bytes the same for every count.
libqeld::ErrorType WriteHierarchy(const Hierarchy& hierarchy, const Placement& placement,
                                  const std::vector<std::vector<EdgeSlot>>& edge_order, const Network& network,
                                  const HierarchyOptions& options, formats::RoadNetworkBuilder* builder);

// "level L: N nodes, M edges" lines, one per level.
std::string HierarchyReport(const Hierarchy& hierarchy);

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_HIERARCHY_H_
