// RoadMapLayer: one of the two road layers of a road map, the complex layer
// (kind 0, entries "complex/...") or the simplex layer (kind 1,
// "simplex/..."). It reads the layer's geometry header, opens its index
// ("idx") and leaf offset ("loi") streams, builds the grid and quadtree index
// readers, and answers which leaves cover a box (GetLeafSet, into a
// LeafSet), where a leaf's data lies (the "loi" lookup of the layer
// interface) and new streams on its sections for the geometry decoders.
//
// Sections (a table of its own, ids as in the map file's): 0 "header",
// 1 "idx", 2 "data", 3 "loi" (required), 65-67 "polygons/header", "idx",
// "data" (optional). With "polygons/header" the layer opens its polygons
// file and takes its three capacity values from the polygons header.
//
// Threads: GetLeafSet (both forms) holds the layer's mutex for the whole
// walk (it moves the shared "idx" stream and reuses the cell list); the
// other queries read values fixed at construction or the caller's streams,
// and the edge searches the leaves they keep (KeptEdges locks itself).
#ifndef LIBQELD_MAP_MAP_LAYER_H_
#define LIBQELD_MAP_MAP_LAYER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/io/data_cache_istream.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/geometry/road_map_layer_interface.h"
#include "libqeld/map/grid_index_reader.h"
#include "libqeld/map/kept_edges.h"
#include "libqeld/map/leaf_set.h"
#include "libqeld/map/polygons/file.h"
#include "libqeld/map/quadtree_index_reader.h"
#include "libqeld/map/units.h"
#include "libqeld/memory/fast_pool_allocator.h"
#include "libqeld/threading/locking.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace map {

class MapFile;
class SnapCandidate;
struct BorderNodeCandidate;
namespace geometry {
namespace edges {
class Edge;
template <bool A, bool B, bool D>
class NodeAdjacentEdgeIterator;
}  // namespace edges
}  // namespace geometry

class RoadMapLayer : public geometry::RoadMapLayerInterface, public libcommon::base::Base<> {
 public:
  static constexpr int32_t kKindComplex = 0;
  static constexpr int32_t kKindSimplex = 1;
  static constexpr int32_t kSectionHeader = 0;
  static constexpr int32_t kSectionIndex = 1;
  static constexpr int32_t kSectionPolygonsHeader = 65;
  static constexpr int32_t kSectionPolygonsIndex = 66;
  static constexpr int32_t kSectionPolygonsData = 67;
  // Bytes of decoded leaves the edge searches keep (KeptEdges): a few of
  // the largest leaves the map generator makes, so that a search at a leaf
  // corner and a drive along it stay in memory.
  static constexpr size_t kKeptEdgeBytes = size_t{4} << 20;

  using GridLeafList = container::List<GridLeaf, container::compare::Less, memory::FastPoolAllocator, false>;

  explicit RoadMapLayer(const int32_t& kind);
  ~RoadMapLayer() override;
  RoadMapLayer(const RoadMapLayer&) = delete;
  RoadMapLayer& operator=(const RoadMapLayer&) = delete;

  // Opens the layer of `map_file` (its section table loaded). kErrArgument,
  // kErrNotSupported (a kind other than 0 and 1, or polygons), the lookup's
  // code for a missing entry (kErrNotFound), the header's or the index's.
  ErrorType Construct(MapFile* map_file);
  // Frees everything Construct made (also after a failed Construct).
  void ReleaseMembers();

  // The leaves of the levels `*mask` that `box` meets, appended to
  // `leaf_set`; with `*load_overlaps` their overlap leaves after them.
  ErrorType GetLeafSet(const math::CullingInterface2D<int>& box, const uint16_t* mask, LeafSet* leaf_set,
                       const bool* load_overlaps);
  // Every leaf `box` meets, whatever its levels; no overlaps.
  ErrorType GetLeafSet(const math::CullingInterface2D<int>& box, LeafSet* leaf_set);

  // Snap searches: the edges (or border nodes) of the leaves within
  // `*radius` of `point`, an edge taken when its nearest point is at most
  // the radius away (squared scaled distances), merged into the k-nearest
  // array `candidates` of `*capacity` slots whose `*count` the calls of one
  // query share. Only edges of the levels of `*level_mask` are candidates.
  // FindSnapCandidates also copies the edges' street ids;
  // FindNameSnapCandidates keeps only edges one of whose street names,
  // folded, equals the folded `name`. FindSnapCandidatesWithoutNames takes
  // only edges `traffic` may travel (TravelDirections), so a route ends on
  // a road its profile uses. kErrArgument for a radius or capacity
  // of 0 or no array (with an error line only from the border search).
  ErrorType FindSnapCandidatesWithoutNames(const units::Point2D& point, const uint32_t* radius,
                                           const uint16_t* level_mask, SnapCandidate* candidates,
                                           const uint32_t* capacity, uint32_t* count,
                                           geometry::edges::Traffic traffic = geometry::edges::Traffic::kAny);
  ErrorType FindSnapCandidates(const units::Point2D& point, const uint32_t* radius, const uint16_t* level_mask,
                               SnapCandidate* candidates, const uint32_t* capacity, uint32_t* count);
  ErrorType FindNameSnapCandidates(const units::Point2D& point, const uint32_t* radius, const uint16_t* level_mask,
                                   SnapCandidate* candidates, const uint32_t* capacity, uint32_t* count,
                                   const libutils::VornString<>& name);
  ErrorType FindBorderSnapCandidates(const units::Point2D& point, const uint32_t* radius,
                                     BorderNodeCandidate* candidates, const uint32_t* capacity, uint32_t* count);

  // Whether the edge searches keep the leaves they decode in full and search
  // kept leaves from memory, and the walks at a node take the edges of kept
  // leaves from there (on from Construct); off, every search and walk
  // decodes its leaves (the tests compare the two).
  void SetKeepingEdges(bool keeping) { keeping_edges_ = keeping; }

  // The walk over the roads at a node that the snap engine's map source
  // runs (shape points, the caller's edge, street ids), kept between its
  // uses with the node tables its decoder holds, so that a walk set up
  // again (a new engine, a map change back) does not load them again: the
  // idle walker, owned by the caller from then on (null when none is idle
  // or the layer does not keep edges), and back to the layer, put aside
  // (PutAside; deleted when another is idle or the layer does not keep
  // edges). At most one idle walker: 20 node tables, about 1 MB with leaves
  // of 4,096 nodes. Under the mutex.
  using NodeWalk = geometry::edges::NodeAdjacentEdgeIterator<true, false, true>;
  NodeWalk* TakeNodeWalk();
  void ReturnNodeWalk(NodeWalk* walk);

  // A new edge with room for the layer's largest edge, owned by the caller.
  // kErrNoMemory.
  ErrorType AllocateGlobalEdge(geometry::edges::Edge** out) const;

  // Whether the point lies in the index box, edges included.
  bool Contains(int32_t x, int32_t y) const;
  // The section's absolute offset in the map file, or -1.
  int32_t GetSectionOffset(int32_t section_id) const;
  int32_t GetKind() const { return kind_; }
  MapFile* GetMapFile() const { return map_file_; }
  const GridIndexReader* GetGridIndex() const { return grid_index_; }

  uint32_t GetMaxEdgePointCount() const { return maxEdgePointCount_; }
  uint32_t GetGeometryCapacityA() const { return geometryCapacityA_; }
  using PolygonLeafList = polygons::QuadtreeReader::LeafList;
  // The polygon leaves of `box` whose class mask meets `*mask`, and the
  // nodes a class covers; a layer without polygons adds nothing.
  ErrorType GetPolygonSet(const math::CullingInterface2D<int>& box, PolygonLeafList* leaves, PolygonLeafList* covers,
                          const uint64_t* mask);
  polygons::File* GetPolygonsFile() const { return polygons_file_; }

  uint32_t GetMaxPolygonPathPointCount() const { return maxPolygonPathPointCount_; }
  uint32_t GetMaxPolygonPartCount() const { return maxPolygonPartCount_; }
  uint32_t GetMaxLinePointCount() const { return maxLinePointCount_; }
  uint32_t GetMaxPolygonPointCount() const { return maxPolygonPointCount_; }
  uint32_t GetGeometryCapacityB() const { return geometryCapacityB_; }

  // The layer interface.
  const geometry::Header* GetGeometryHeader() const override { return geometry_header_; }
  void GetOrigin(int32_t* x, int32_t* y) const override;
  // A data-cache stream over one of the layer's sections, owned by the
  // caller. kErrNotFound for a section the layer lacks.
  ErrorType StreamFactory(io::IStreamInterface** out, int32_t section_id) override;
  uint16_t GetMapId() const override;
  // Street ids come with the map's search data; not read by this layer.
  ErrorType CreateStreetIdReader(geometry::StreetIdReaderInterface** out) override;
  // A leaf the edge searches keep (none while they keep none).
  std::shared_ptr<const KeptEdgeLeaf> FindKeptLeaf(const QuadTreeLeaf& leaf, bool streets) override;
  // The groups the edge searches keep of `leaf`'s decoding (with street
  // ids when `streets`): its edges decoded cleanly from every group start.
  // Null when none are kept or the searches keep nothing.
  std::shared_ptr<const KeptEdgeGroups> FindKeptGroups(const QuadTreeLeaf& leaf, bool streets);

 private:
  ErrorType LoadSectionOffsets();
  ErrorType LoadHeader();
  // Steps 2-4 of both GetLeafSet forms: the cells of the box, each walked
  // into the set. Called with the mutex held.
  // The frame of the three edge searches; `name` null for none;
  // `operation` the search its error lines name; `traffic` the edges taken.
  template <bool Streets>
  ErrorType FindEdgeCandidates(const units::Point2D& point, const uint32_t* radius, const uint16_t* level_mask,
                               SnapCandidate* candidates, const uint32_t* capacity, uint32_t* count,
                               const libutils::VornString<>* name, const char* operation,
                               geometry::edges::Traffic traffic = geometry::edges::Traffic::kAny);
  ErrorType WalkCells(const math::CullingInterface2D<int>& box, const uint16_t* mask, LeafSet* leaf_set,
                      bool filtered);

  const int32_t kind_;
  MapFile* map_file_;
  io::DataCacheIStream* header_stream_;
  io::IStreamInterface* index_stream_;
  io::IStreamInterface* leaf_offset_stream_;
  int32_t* sections_;
  GridIndexReader* grid_index_;
  QuadtreeIndexReader* quadtree_index_;
  GridLeafList grid_leaves_;
  geometry::Header* geometry_header_;
  uint32_t maxEdgePointCount_;
  uint32_t geometryCapacityA_;
  uint32_t maxPolygonPathPointCount_;
  uint32_t maxPolygonPartCount_;
  uint32_t maxLinePointCount_;
  uint32_t maxPolygonPointCount_;
  uint32_t geometryCapacityB_;
  polygons::File* polygons_file_;
  threading::MutexLock* mutex_;
  KeptEdges* kept_edges_;  // the leaves the edge searches decoded in full
  bool keeping_edges_;
  // The edge decoders of the edge searches while keeping, each kept between
  // searches with the node tables of its last kSnapCachedLeaves leaves; a
  // search that finds one taken (by a search on another thread) makes its
  // own. Taken and given back under the mutex.
  static constexpr uint32_t kSnapCachedLeaves = 32;
  geometry::edges::Iterator<true, false, false, true>* idle_street_edges_;
  geometry::edges::Iterator<true, false, false, false>* idle_edges_;
  NodeWalk* idle_walk_;
  template <bool Streets>
  geometry::edges::Iterator<true, false, false, Streets>** IdleEdges();
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_MAP_LAYER_H_
