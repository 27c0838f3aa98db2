// LeafGraph: the routable road graph of one quadtree leaf of one road map,
// built for one routing profile from the map's files: the geometry leaf (its
// edges, node table and overlaps), the weights and maneuvers files, on
// request the hierarchy (HNR) edges and shortcut hops of the profile and the
// extended per-edge data (shape points, street-name rows, navigation
// records).
//
// Every base edge is stored twice: the forward copy at its source node and
// the reversed copy at its target. A target in another leaf gets the
// reversed copy in this graph's external-edge table under the target's
// NodeId; that leaf's graph reaches it through the node's overlaps. HNR
// edges join the same node groups, told apart by their level. The edges of
// one node form one contiguous run of the edge list in group order: lower
// level first; among base edges forward copies before reversed ones (those
// to this leaf first, then by target leaf id and node index); among HNR
// edges of one level by target leaf, target node, direction, weight, toll
// direction, ferry and motorway presence and the five optional weights.
//
// Life: created and cached by the leaf graph manager (LeafGraphManager),
// reference counted with an atomic count (a new graph holds one reference,
// its creator's); Construct and every LoadData run
// under the manager's mutex. A graph that someone else holds is never
// extended: the manager builds a new one with the union of the sets, so
// readers (the graph iterators) take no lock. A failed loading step removes
// what it added; the sets loaded before stay.
#ifndef LIBQELD_MAP_GRAPH_LEAF_GRAPH_H_
#define LIBQELD_MAP_GRAPH_LEAF_GRAPH_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/base/rc_base.h"
#include "libqeld/container/immutable_array.h"
#include "libqeld/container/list.h"
#include "libqeld/container/map.h"
#include "libqeld/geometry/path.h"
#include "libqeld/map/geometry/edges/leaf_shared_information.h"
#include "libqeld/map/graph/edge.h"
#include "libqeld/map/graph/edge_page_pool.h"
#include "libqeld/map/node_id.h"
#include "libqeld/math/aabb2d.h"

namespace libqeld {
namespace io {
class BitIStreamAdapter;
}  // namespace io
namespace map {
class MapFile;
class SearchLoiFiles;
class StrandEdgeReader;
namespace geometry {
namespace edges {
class Edge;
}  // namespace edges
}  // namespace geometry
namespace maneuvers {
class Iterator;
}  // namespace maneuvers

namespace graph {

class LeafGraph : public base::RcBase<true> {
 public:
  // Loaded sets (LoadData flags).
  static constexpr uint8_t kBaseGraph = 1;
  static constexpr uint8_t kHnrEdges = 2;
  static constexpr uint8_t kHnrShortcuts = 4;
  static constexpr uint8_t kExtendedData = 8;
  static constexpr uint8_t kAllSets = 15;

  // Node flags.
  static constexpr uint8_t kTainted = 1;
  static constexpr uint8_t kHasOverlaps = 2;
  static constexpr uint8_t kBorder = 4;

  using EdgeList = container::List<Edge, container::compare::Less, EdgePagePool, false>;
  using EdgeNode = EdgeList::Node;
  using ExternalList = container::List<Edge>;
  using ExternalMap = container::Map<uint64_t, ExternalList*>;
  using OverlapsMap = geometry::edges::OverlapsMap;
  using NeighbourList = geometry::edges::NeighbourList;

  struct Node {
    uint8_t maxLevel;
    uint8_t flags;
    EdgeNode* firstEdge;
    EdgeNode* lastEdge;
    uint16_t edgeCount;
    // Where the group's hierarchy edges start (the first of level 1 and up)
    // and where those of maxLevel start; null when there are none. They let
    // a walk from a level skip what lies below it (SeekLevel).
    EdgeNode* firstHnrEdge;
    EdgeNode* topEdge;
  };

  LeafGraph();
  ~LeafGraph() override;

  // Finds the map by id in the leaf graph manager's registry (any failure:
  // kErrInvalidMapId) and builds the empty graph; see ConstructOnMap.
  ErrorType Construct(uint32_t leaf_id, uint16_t map_id, Profile profile);
  // The same on a map file the caller found; the graph takes its own
  // reference. kErrAlreadyConstructed, kErrInvalidLeafId (0x3FFFFF),
  // kErrInvalidProfile (no line), kErrNotFound (no hierarchy file for the
  // profile), the edge decoder's codes.
  ErrorType ConstructOnMap(uint32_t leaf_id, MapFile* map, Profile profile);
  // Adds the requested sets not loaded yet: 1 base graph, 2 HNR edges, 4
  // shortcut hops, 8 extended data (with the base graph first).
  ErrorType LoadData(uint8_t flags);
  bool HasData(uint8_t flags) const { return (loadedSets_ & flags) == flags; }
  bool HasAnyData(uint8_t flags) const { return (loadedSets_ & flags) != 0; }

  ErrorType GetNodeRecord(const NodeId& node, Node* out) const;
  // The node's record, or null (no error line) when the node is not here.
  const Node* FindNodeRecord(const NodeId& node) const {
    return InGraph(node) ? &(*nodes_)[node.GetNodeIndex()] : nullptr;
  }
  ErrorType GetNodeEdgeGroup(const NodeId& node, EdgeNode** first) const;
  ErrorType GetNodeEdgeGroupEnd(const NodeId& node, EdgeNode** end) const;
  // GetNodeEdgeGroup and GetNodeEdgeGroupEnd from a record of this graph the
  // caller holds (a graph someone holds is never extended, so the record
  // stays its node's): no lookup of the node.
  EdgeNode* GroupBegin(const Node& record) const { return record.edgeCount != 0 ? record.firstEdge : edges_->Zero(); }
  EdgeNode* GroupEnd(const Node& record) const {
    return record.edgeCount != 0 ? record.lastEdge->next : edges_->Zero();
  }
  // The element after `node` in the edge list (the iterators' step).
  static EdgeNode* NextElement(EdgeNode* node) { return node->next; }
  // The first edge of `record`'s group, from `first` up to `end`, whose level
  // is `level` or more (`end` when none is).
  static EdgeNode* SeekLevel(const Node& record, EdgeNode* first, EdgeNode* end, uint8_t level) {
    if (level > 0 && record.edgeCount != 0) {
      if (level >= record.maxLevel && record.topEdge != nullptr) {
        first = record.topEdge;
      } else {
        first = record.firstHnrEdge != nullptr ? record.firstHnrEdge : end;
      }
    }
    while (first != end && first->element.GetLevel() < level) first = first->next;
    return first;
  }
  const ExternalList* FindExternalEdges(const NodeId& node) const;
  const NeighbourList* FindOverlaps(uint32_t node_index) const;

  // Appends the edge's shape points (stored order, or last to first when
  // `backward`). kErrArgument, kErrNoGeometryForEdge.
  ErrorType GetEdgeGeometry(const Edge* edge, libqeld::geometry::Path<int32_t>* path, bool backward) const;
  // The street ids of the edge's strand. kErrArgument, kErrNoNamesForEdge.
  ErrorType GetEdgeStreetNameIds(const Edge* edge, container::List<uint32_t>* ids) const;

  Profile GetProfile() const { return profile_; }
  uint32_t GetLeafId() const { return leafId_; }
  uint16_t GetMapId() const { return mapId_; }
  MapFile* GetMapFile() const { return mapFile_; }
  uint8_t GetLoadedSets() const { return loadedSets_; }
  const math::Aabb2D<int32_t>& GetBox() const { return box_; }
  uint32_t GetNodeCount() const { return nodes_ == nullptr ? 0 : nodes_->Count(); }
  uint32_t GetBaseEdgeCount() const { return baseEdgeCount_; }
  uint32_t GetPointCount() const { return pointCount_; }
  uint16_t GetHop(uint32_t index) const { return (*hops_)[index]; }
  uint32_t GetHopCount() const { return hops_ == nullptr ? 0 : hops_->Count(); }
  uint32_t GetExternalListCount() const;
  const ExtendedEdge* GetExtendedEdge(const Edge* edge) const;

  // Process-wide: read hierarchy edges, shortcut hops and base edge weights
  // symbol by symbol and place hierarchy and base edges in their node groups
  // one by one as they are decoded (the plain way) instead of reading whole
  // records from a window of the look-ahead and collecting a load's edges to
  // place them together. Both
  // give the same graph; the plain way stays for the differential test, and
  // its edge by edge placing for a batch that finds no memory. Set it only
  // while no graph is being built.
  static void SetPlainBuild(bool plain);

 private:
  class EdgeBatch;
  // The hierarchy file's codebook tables and first groups as the whole-record
  // reads use them, taken once per load.
  struct HnrCodes;

  // The neighbour-path records of the base graph: chunks from the memory
  // manager filled in order and freed together, instead of a heap list per
  // edge and direction.
  class PathBlock {
   public:
    PathBlock() = default;
    PathBlock(const PathBlock&) = delete;
    PathBlock& operator=(const PathBlock&) = delete;
    ~PathBlock() { Clear(); }
    // A record of `count` (not 0) empty paths; null when no memory can be had.
    NeighborPathList* Add(uint32_t count);
    void Clear();

    // Chunks grow up to this size; a larger record gets one of its own.
    static constexpr uint32_t kMaxChunkBytes = 64 * 1024;

   private:
    struct Chunk {
      Chunk* next;
      uint32_t used;  // bytes taken after the head
      uint32_t size;  // bytes after the head
    };
    static constexpr uint32_t kFirstChunkBytes = 2048;
    Chunk* chunks_ = nullptr;  // newest (the one filled) first
    uint32_t nextSize_ = kFirstChunkBytes;
  };

  // The hierarchy edges from `bits`, placed a load at a time (edge by edge
  // in the plain way).
  ErrorType LoadHighwayHierarchyData(io::BitIStreamAdapter* bits);
  ErrorType ReadHnrEdge(io::BitIStreamAdapter* bits, const NodeId& node, Edge* edge);
  // ReadHnrEdge from a window of the look-ahead, the whole record at once,
  // into `out` (a default Edge): false, with nothing read and `out` maybe
  // partly filled, when the window does not hold it or the record is one
  // ReadHnrEdge refuses (it reads it again, into a fresh Edge, and reports).
  bool ReadHnrEdgeFast(io::BitIStreamAdapter* bits, const HnrCodes& codes, const NodeId& node, Edge* out) const;
  ErrorType LoadHighwayHierarchyShortcuts();
  ErrorType LoadBaseGraphData();
  // The leaf's base edges, placed a load at a time (`batch`) or edge by edge
  // (null).
  ErrorType DecodeBaseEdges(maneuvers::Iterator* maneuvers, EdgeBatch* batch);
  ErrorType LoadBaseGraphExtendedData();
  ErrorType FillExtendedEdge(const geometry::edges::Edge& decoded, ExtendedEdge* record, uint32_t* point);
  ErrorType AddBaseGraphEdge(uint32_t source, Edge* edge, maneuvers::Iterator* maneuvers, EdgeBatch* batch);
  // `count` paths into a record of the path block; with the batch's memory
  // given back (GiveBackBatch) when the block cannot grow.
  ErrorType ReadPaths(maneuvers::Iterator* maneuvers, uint32_t count, EdgeBatch* batch, NeighborPathList** out);
  // ReadPaths for a count whose record would not fit a chunk.
  ErrorType ReadManyPaths(maneuvers::Iterator* maneuvers, uint32_t count, EdgeBatch* batch, NeighborPathList** out);
  // `made`: the forward copy's node from the batch (EdgeBatch::TryMake),
  // holding `edge`; null: `edge` is copied into one (PlaceCopy).
  ErrorType AddHnrEdge(uint32_t source, EdgeNode* made, const Edge& edge, EdgeBatch* batch);
  ErrorType AddExternalEdge(const NodeId& node, const Edge& edge, Edge** stored);
  ErrorType InsertEdgeInNodeEdgeGroup(uint32_t node_index, const Edge& edge, Edge** stored);
  // Where `edge` goes in `record`'s group: the element to link it in front of.
  EdgeNode* GroupPlace(const Node& record, const Edge& edge) const;
  // `record` after `inserted` was linked in front of `before` (GroupPlace).
  static void NoteInserted(Node* record, EdgeNode* inserted, EdgeNode* before);
  // A copy of `edge` for `node_index`'s group: into `batch` (null: the plain
  // way), or placed at once when the batch is (or just went) short.
  ErrorType PlaceCopy(EdgeBatch* batch, uint32_t node_index, const Edge& edge, Edge** stored);
  // Links the batch's copies as the plain way would have, one by one in
  // decoding order; they need no memory, being made already.
  void LinkOneByOne(EdgeBatch* batch);
  // The load's own memory ran out while the batch holds some: the batch goes
  // short (LinkOneByOne) and gives it back, and the load tries again, as the
  // plain way would have, without it. False when there was none to give.
  bool GiveBackBatch(EdgeBatch* batch);
  // Links the batch's edges into their node groups, each where inserting
  // them one by one in decoding order would have put it. When its scratch
  // cannot be had the batch goes Short and LinkOneByOne links them. A batch
  // of hierarchy edges also sets the groups' level marks (not when short);
  // one of base edges leaves them (they point at hierarchy edges, which stay
  // where they are).
  void PlaceBatch(EdgeBatch* batch, bool hierarchy);
  // PlaceBatch of a batch of hierarchy edges that keeps their keys: the
  // copies ordered from the keys, linked into empty groups here and into the
  // others by `link` (PlaceBatch's merging), a node at a time.
  template <class Link>
  void PlaceKeyedBatch(EdgeBatch* batch, const Link& link);
  // A node's copies as PlaceBatch orders them.
  struct Ranked {
    uint64_t key;  // SortKey
    EdgeNode* copy;
    uint32_t slot;  // rises in decoding order
  };
  // Sorts `run` copies by key and decoding order; with `hierarchy`, equal
  // keys then by ComesBefore (decoding order among equals).
  void SortRun(Ranked* ranked, uint32_t run, bool hierarchy) const;
  bool ComesBefore(const Edge& a, const Edge& b) const;
  // The leading keys of ComesBefore packed in one number: a smaller key
  // comes before, an equal one needs ComesBefore. The level is its top four
  // bits.
  uint64_t SortKey(const Edge& edge) const;
  bool InGraph(const NodeId& node) const;
  // The node's record, or null (error line) when the node is not here.
  const Node* NodeOf(const NodeId& node) const;
  void RemoveBaseGraph();
  void RemoveHnrEdges();
  // Sets every node's firstHnrEdge and topEdge from its group.
  void IndexLevels();
  void ClearHops();
  void DeleteExternalLists();
  void FreeExtendedData();

  uint32_t leafId_;
  uint16_t mapId_;
  Profile profile_;
  hnr::File* hnrFile_;
  MapFile* mapFile_;  // one reference held
  uint8_t loadedSets_;
  uint32_t baseEdgeCount_;
  uint32_t pointCount_;
  math::Aabb2D<int32_t> box_;
  container::ImmutableArray<Node>* nodes_;
  EdgeList* edges_;
  ExternalMap* externals_;
  OverlapsMap* overlaps_;
  PathBlock paths_;
  container::ImmutableArray<uint16_t>* hops_;
  container::ImmutableArray<ExtendedEdge>* extended_;
  container::ImmutableArray<ShapePoint>* points_;
  SearchLoiFiles* streetLoi_;
  StrandEdgeReader* streets_;
};

}  // namespace graph
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_GRAPH_LEAF_GRAPH_H_
