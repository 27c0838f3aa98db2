/*
 * Opens one road layer of a map and answers box queries on it in two stages: the grid index finds
 * the cells that matter, then the quadtree of each cell yields its leaves. Construct first
 * resolves the layer's section offsets, and the geometry header, the index streams and the
 * optional polygon file are all opened from them. Both index readers share one stream and one cell
 * list, so box walks run under the layer's mutex. A one-slot store lets a finished node walk be
 * taken up again by a later caller.
 */
#include "libqeld/map/map_layer.h"

#include <new>
#include <utility>

#include "libqeld/debug/error_line.h"
#include "libqeld/epa/epa_reader.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/geometry/edges/node_adjacent_edge_iterator.h"
#include "libqeld/map/geometry/header.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/strand_edge_reader.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace map {

namespace {

// The layer's entries behind its directory, by section id.
struct LayerEntry {
  // Used unchecked as the index into sections_, so it must stay below BaseMapFile::kSectionCount.
  int32_t section_id;
  const char* name;
  // When false, a missing entry leaves its slot at kNoSection and loading goes on.
  bool required;
};

constexpr LayerEntry kLayerEntries[] = {
    {0, "header", true},           {1, "idx", true},           {2, "data", true},
    {3, "loi", true},              {65, "polygons/header", false}, {66, "polygons/idx", false},
    {67, "polygons/data", false},
};

// Holds the layer's mutex for one scope.
class Hold {
 public:
  // Blocks until the mutex is free. The mutex must not be null, so the queries test mutex_ before
  // they make a Hold.
  explicit Hold(threading::MutexLock* mutex) : mutex_(mutex) { mutex_->Lock(); }
  ~Hold() { mutex_->Unlock(); }
  // A copy would unlock the same mutex a second time.
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  threading::MutexLock* mutex_;
};

}  // namespace

// Allocates nothing, so a layer that was never constructed can be destroyed. An unknown kind is
// accepted here and refused later by LoadSectionOffsets.
RoadMapLayer::RoadMapLayer(const int32_t& kind)
    : kind_(kind), map_file_(nullptr), header_stream_(nullptr), index_stream_(nullptr),
      leaf_offset_stream_(nullptr), sections_(nullptr), grid_index_(nullptr), quadtree_index_(nullptr),
      geometry_header_(nullptr), maxEdgePointCount_(0), geometryCapacityA_(0), maxPolygonPathPointCount_(0),
      maxPolygonPartCount_(0), maxLinePointCount_(0), maxPolygonPointCount_(0), geometryCapacityB_(0),
      polygons_file_(nullptr), mutex_(nullptr), kept_edges_(nullptr), keeping_edges_(true),
      idle_street_edges_(nullptr), idle_edges_(nullptr), idle_walk_(nullptr) {}

RoadMapLayer::~RoadMapLayer() { ReleaseMembers(); }

// Also clears up after a Construct that stopped halfway: members not yet made are null, and each
// pointer is reset after its release, so a second run does nothing. It takes no lock and deletes
// the mutex, so no query may be running.
void RoadMapLayer::ReleaseMembers() {
  // The kept decoders read the layer's streams and leaf offsets: they go
  // first.
  delete idle_street_edges_;
  idle_street_edges_ = nullptr;
  delete idle_edges_;
  idle_edges_ = nullptr;
  delete idle_walk_;
  idle_walk_ = nullptr;
  delete polygons_file_;
  polygons_file_ = nullptr;
  delete geometry_header_;
  geometry_header_ = nullptr;
  delete grid_index_;
  grid_index_ = nullptr;
  delete quadtree_index_;
  quadtree_index_ = nullptr;
  // This table came from the memory manager's Alloc and has to go back there, not to delete.
  if (sections_ != nullptr) memory::MemoryManager::GetInstance()->Free(sections_);
  sections_ = nullptr;
  delete header_stream_;
  header_stream_ = nullptr;
  delete index_stream_;
  index_stream_ = nullptr;
  delete leaf_offset_stream_;
  leaf_offset_stream_ = nullptr;
  delete mutex_;
  mutex_ = nullptr;
  delete kept_edges_;
  kept_edges_ = nullptr;
}

// Each step runs only while error_ck is kErrNone, so the first failure skips the rest and what was
// made stays for ReleaseMembers. The map file is borrowed: the layer's streams read through it and
// the layer never deletes it.
ErrorType RoadMapLayer::Construct(MapFile* map_file) {
  if (map_file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  map_file_ = map_file;
  ErrorType error_ck = grid_leaves_.Construct();
  if (error_ck == kErrNone) {
    // Based at 0, the start of the map file, so section offsets can be passed to its Seek
    // unchanged.
    header_stream_ = new io::DataCacheIStream();
    error_ck = header_stream_ == nullptr ? kErrNoMemory : header_stream_->Construct(map_file_, 0);
  }
  // Must come before LoadHeader and StreamFactory, which both look up their offsets in sections_.
  if (error_ck == kErrNone) error_ck = LoadSectionOffsets();
  if (error_ck == kErrNone) error_ck = LoadHeader();
  if (error_ck == kErrNone) error_ck = StreamFactory(&index_stream_, kSectionIndex);
  if (error_ck == kErrNone) error_ck = StreamFactory(&leaf_offset_stream_, kSectionLoi);
  if (error_ck == kErrNone) {
    // Shares index_stream_ with the quadtree reader below. Moving the stream for one moves it for
    // the other, so a walk has to seek before it switches readers.
    grid_index_ = new GridIndexReader(index_stream_);
    error_ck = grid_index_ == nullptr ? kErrNoMemory : grid_index_->Construct();
  }
  if (error_ck == kErrNone) {
    quadtree_index_ = new QuadtreeIndexReader(index_stream_);
    error_ck = quadtree_index_ == nullptr ? kErrNoMemory : quadtree_index_->Construct();
  }
  // Without a polygon header polygons_file_ stays null and the three polygon limits stay 0, which
  // is a valid layer.
  if (error_ck == kErrNone && sections_[kSectionPolygonsHeader] != BaseMapFile::kNoSection) {
    polygons_file_ = new polygons::File(this);
    error_ck = polygons_file_ == nullptr ? kErrNoMemory : header_stream_->Seek(GetSectionOffset(kSectionPolygonsHeader));
    if (error_ck == kErrNone) error_ck = polygons_file_->Construct(header_stream_);
    if (error_ck == kErrNone) {
      const polygons::FileHeader* header = polygons_file_->GetHeader();
      maxPolygonPathPointCount_ = header->maxRingPoints;
      maxPolygonPartCount_ = header->maxRings;
      maxPolygonPointCount_ = header->maxPolygonPoints;
    }
  }
  if (error_ck == kErrNone) {
    // The box queries take a null mutex_ to mean that the layer is not constructed, so it is made
    // only after the streams and readers they use.
    mutex_ = new threading::MutexLock();
    error_ck = mutex_ == nullptr ? kErrNoMemory : mutex_->Create();
  }
  if (error_ck == kErrNone) {
    kept_edges_ = new KeptEdges();
    error_ck = kept_edges_ == nullptr ? kErrNoMemory : kept_edges_->Construct(kKeptEdgeBytes);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType RoadMapLayer::LoadSectionOffsets() {
  sections_ = static_cast<int32_t*>(
      memory::MemoryManager::GetInstance()->Alloc(BaseMapFile::kSectionCount * sizeof(int32_t)));
  if (sections_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // Slots that kLayerEntries does not name, and optional entries that are absent, keep this value.
  for (int32_t i = 0; i < BaseMapFile::kSectionCount; ++i) sections_[i] = BaseMapFile::kNoSection;
  const char* directory = nullptr;
  if (kind_ == kKindComplex) {
    directory = "complex/";
  } else if (kind_ == kKindSimplex) {
    directory = "simplex/";
  } else {
    QELD_ERROR_LINE(kErrNotSupported);
    return kErrNotSupported;
  }
  epa::EpaReader reader(header_stream_);
  ErrorType error_ck = header_stream_->Seek(0);
  if (error_ck == kErrNone) error_ck = reader.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (const LayerEntry& entry : kLayerEntries) {
    libutils::VornString<> name;
    // For the complex layer the entry "polygons/idx" becomes "complex/polygons/idx", and its
    // offset goes to sections_[66].
    if (!name.Format("%s%s", directory, entry.name)) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    error_ck = map_file_->FindEntryOffset(&reader, name.GetText(), &sections_[entry.section_id]);
    // Only kErrNotFound is forgiven for an optional entry; any other error on it still fails the
    // load.
    if (error_ck == kErrNotFound && !entry.required) continue;
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType RoadMapLayer::LoadHeader() {
  geometry_header_ = new geometry::Header();
  if (geometry_header_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = header_stream_->Seek(static_cast<uint32_t>(sections_[kSectionHeader]));
  if (error_ck == kErrNone) error_ck = geometry_header_->Deserialize(header_stream_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // These limits come from the geometry header; the polygon limits are filled by Construct from
  // the polygon file's own header.
  maxEdgePointCount_ = geometry_header_->maxEdgePointCount;
  geometryCapacityA_ = geometry_header_->reservedLimit;
  maxLinePointCount_ = geometry_header_->maxLinePointCount;
  geometryCapacityB_ = geometry_header_->registryLimitB;
  return kErrNone;
}

// An id out of range, or a call before the table exists, gives the same answer as an absent
// section, so callers need a single test.
int32_t RoadMapLayer::GetSectionOffset(int32_t section_id) const {
  if (sections_ == nullptr || section_id < 0 || section_id >= BaseMapFile::kSectionCount) {
    return BaseMapFile::kNoSection;
  }
  return sections_[section_id];
}

// The new stream is based at the section's offset, so its position 0 is the start of that section.
// The caller owns it, and *out stays null on failure.
ErrorType RoadMapLayer::StreamFactory(io::IStreamInterface** out, int32_t section_id) {
  *out = nullptr;
  const int32_t offset = GetSectionOffset(section_id);
  if (offset == BaseMapFile::kNoSection || map_file_ == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  io::DataCacheIStream* stream = new io::DataCacheIStream();
  if (stream == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = stream->Construct(map_file_, static_cast<uint32_t>(offset));
  if (error_ck != kErrNone) {
    delete stream;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *out = stream;
  return kErrNone;
}

// Sized for the largest edge the layer's header announces, so LoadHeader must have run. The caller
// owns the edge.
ErrorType RoadMapLayer::AllocateGlobalEdge(geometry::edges::Edge** out) const {
  *out = new geometry::edges::Edge();
  ErrorType error_ck = *out == nullptr ? kErrNoMemory : (*out)->Construct(maxEdgePointCount_);
  if (error_ck != kErrNone) {
    // Covers both failures, since deleting null does nothing.
    delete *out;
    *out = nullptr;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

void RoadMapLayer::GetOrigin(int32_t* x, int32_t* y) const {
  *x = grid_index_ != nullptr ? grid_index_->GetOriginX() : 0;
  *y = grid_index_ != nullptr ? grid_index_->GetOriginY() : 0;
}

ErrorType RoadMapLayer::GetPolygonSet(const math::CullingInterface2D<int>& box, PolygonLeafList* leaves,
                                      PolygonLeafList* covers, const uint64_t* mask) {
  // Having no polygons counts as success and leaves both lists as they were.
  if (polygons_file_ == nullptr) return kErrNone;
  if (mutex_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  Hold hold(mutex_);
  ErrorType error_ck = polygons_file_->GetReader()->GetLeafSet(box, leaves, covers, mask);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

bool RoadMapLayer::Contains(int32_t x, int32_t y) const {
  if (grid_index_ == nullptr) return false;
  const math::Aabb2D<int>& box = grid_index_->GetBounds();
  return box.minX <= x && x <= box.maxX && box.minY <= y && y <= box.maxY;
}

uint16_t RoadMapLayer::GetMapId() const { return map_file_ != nullptr ? map_file_->GetProductId() : 0; }

// Null means either that keeping is off or that the leaf is not held, so the caller must be ready
// to decode it. The shared pointer keeps a leaf alive for as long as the caller holds it.
std::shared_ptr<const KeptEdgeLeaf> RoadMapLayer::FindKeptLeaf(const QuadTreeLeaf& leaf, bool streets) {
  if (!keeping_edges_ || kept_edges_ == nullptr) return nullptr;
  return kept_edges_->FindDecoded(leaf, streets);
}

std::shared_ptr<const KeptEdgeGroups> RoadMapLayer::FindKeptGroups(const QuadTreeLeaf& leaf, bool streets) {
  if (!keeping_edges_ || kept_edges_ == nullptr) return nullptr;
  return kept_edges_->FindGroups(KeptEdges::KeyOf(leaf, streets));
}

// Empties the slot and hands ownership to the caller. A second caller arriving before the walk is
// returned gets null and has to make its own.
RoadMapLayer::NodeWalk* RoadMapLayer::TakeNodeWalk() {
  if (!keeping_edges_ || mutex_ == nullptr) return nullptr;
  mutex_->Lock();
  NodeWalk* walk = idle_walk_;
  idle_walk_ = nullptr;
  mutex_->Unlock();
  return walk;
}

void RoadMapLayer::ReturnNodeWalk(NodeWalk* walk) {
  if (walk == nullptr) return;
  if (keeping_edges_ && mutex_ != nullptr) {
    // Done before locking, while the walk still belongs to this caller alone.
    walk->PutAside();
    mutex_->Lock();
    // With an empty slot the swap leaves walk null and the delete below does nothing. With a
    // filled slot walk is unchanged, and the surplus one is deleted outside the lock.
    if (idle_walk_ == nullptr) std::swap(idle_walk_, walk);
    mutex_->Unlock();
  }
  delete walk;
}

// Built on the map file rather than on the layer's shared streams. The caller owns the reader.
ErrorType RoadMapLayer::CreateStreetIdReader(geometry::StreetIdReaderInterface** out) {
  *out = nullptr;
  StrandEdgeReader* reader = new StrandEdgeReader();
  if (reader == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = reader->ConstructOwningOffsets(map_file_);
  if (error_ck != kErrNone) {
    delete reader;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *out = reader;
  return kErrNone;
}

// The caller must hold mutex_, because the walk moves index_stream_ and refills grid_leaves_. All
// cells are gathered before the first quadtree is read, since both stages use the same stream.
ErrorType RoadMapLayer::WalkCells(const math::CullingInterface2D<int>& box, const uint16_t* mask, LeafSet* leaf_set,
                                  bool filtered) {
  grid_leaves_.Clear();
  // The previous walk left the stream somewhere inside a quadtree; the grid is read from the start
  // of the section.
  ErrorType error_ck = index_stream_->Seek(0);
  if (error_ck == kErrNone) error_ck = grid_index_->GetLeafSet<GridLeaf>(map_file_, box, &grid_leaves_);
  for (GridLeafList::Node* cell = grid_leaves_.First(); error_ck == kErrNone && cell != grid_leaves_.Zero();
       cell = cell->next) {
    // cellEntry is a position within the index section, matching the stream's base.
    error_ck = index_stream_->Seek(cell->element.cellEntry);
    if (error_ck != kErrNone) break;
    if (filtered) {
      error_ck = quadtree_index_->GetLeafSet(this, box, mask, cell->element.box, leaf_set);
    } else {
      error_ck = quadtree_index_->GetLeafSetUnfiltered(this, box, mask, cell->element.box, leaf_set);
    }
  }
  grid_leaves_.Clear();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType RoadMapLayer::GetLeafSet(const math::CullingInterface2D<int>& box, const uint16_t* mask, LeafSet* leaf_set,
                                   const bool* load_overlaps) {
  if (mutex_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  // Held until return, so it covers LoadOverlaps as well as the walk.
  Hold hold(mutex_);
  ErrorType error_ck = WalkCells(box, mask, leaf_set, true);
  if (error_ck != kErrNone) {
    leaf_set->ClearWorkingSets();
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Without overlaps the working sets have no further use; otherwise they are left in place for
  // LoadOverlaps.
  if (!*load_overlaps) {
    leaf_set->ClearWorkingSets();
    return kErrNone;
  }
  error_ck = leaf_set->LoadOverlaps(this, mask);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType RoadMapLayer::GetLeafSet(const math::CullingInterface2D<int>& box, LeafSet* leaf_set) {
  if (mutex_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  // Bits 0 to 11 set, so twelve levels pass.
  static constexpr uint16_t kAllLevels = 0x0FFF;
  Hold hold(mutex_);
  ErrorType error_ck = WalkCells(box, &kAllLevels, leaf_set, false);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // This overload never loads overlaps, so the working sets are dropped as soon as the walk
  // succeeds.
  leaf_set->ClearWorkingSets();
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld
