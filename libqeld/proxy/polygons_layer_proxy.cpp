/*
 * Draws the area polygons of the map: a leaf node holds at most one mesh per polygon class, and a
 * leaf covered by a class gets a background rectangle in a second set of nodes.
 * UpdateBackgroundTasks chooses the leaves for the camera, reconciles both node sets and copies
 * their state, then queues UpdateNodes. That pass works from the copies alone and collects unloads
 * and new meshes in a Plan, which ApplyPlan carries out in a GL thread task. Nodes are therefore
 * looked up again by leaf when the plan arrives, since they may have gone in between. The class
 * draw order ties the steps together: a leaf's level is a position in it, and Render walks it from
 * first to last.
 */
#include "libqeld/proxy/polygons_layer_proxy.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/graphics/vertex.h"
#include "libqeld/map/color_scheme.h"
#include "libqeld/map/display_scheme.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/polygons/iterator.h"
#include "libqeld/proxy/layer_pass.h"
#include "libqeld/proxy/leaf_content_layer_proxy.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "libqeld/proxy/mesh_growth.h"

namespace libqeld {
namespace proxy {

using graphics::GluTessellator;
using graphics::renderer::RenderingEngineInterface;
using graphics::scene::VisualSceneNode;
using map::polygons::kClassCount;
using map::polygons::kPolygonClassDrawOrder;

namespace {

// Class c is decoded from a leaf when it has data there and does not cover
// the leaf (bit c set, bit c + 20 clear).
bool HasDecodableClass(uint64_t class_word, uint32_t polygon_class) {
  // For class 3, a word of 0x8 gives 1; 0x800008 gives 0, because bit 23 shifted down by 20 clears
  // bit 3.
  return ((class_word & ~(class_word >> 20)) >> polygon_class & 1) != 0;
}

// Null for an empty slot and for content that is not a visual node; the type check is what permits
// the static cast.
VisualSceneNode<float>* SlotMesh(const PolygonsLayerProxy::Node* node, uint32_t polygon_class) {
  graphics::scene::SceneNode* content = node->GetSlot(polygon_class);
  if (content == nullptr || content->GetType() != graphics::scene::kSceneNodeTypeVisual) return nullptr;
  return static_cast<VisualSceneNode<float>*>(content);
}

}  // namespace

PolygonsLayerProxy::~PolygonsLayerProxy() {
  // No pass may outlive what it reads; the plans it handed over are placed
  // and go with the nodes.
  StopBackgroundTasksAndProcessQueue();
  // Comes after the stop above: a running pass would still use the tessellator, and waiting plans
  // look up nodes.
  UnloadAllLeafNodes();
  UnloadBackgrounds();
  // Nodes whose unload failed still go with the layer.
  for (Node* node : background_nodes_) delete node;
  delete tessellator_;
}

// A failure leaves the layer partly built. The tessellator is stored in its member before its own
// Construct runs, so the destructor frees it in that case too.
ErrorType PolygonsLayerProxy::Construct(api::AbstractManagedObject* owner, MapProxyST* map) {
  ErrorType error_ck = Base::Construct(owner, map);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Areas lie flat under everything else: no depth, blended by alpha.
  render_state_ = graphics::renderer::RenderState();
  render_state_.color_write = 1;
  render_state_.blending = 1;
  render_state_.blend_source = 4;
  render_state_.blend_destination = 5;
  tessellator_ = new GluTessellator();
  if (tessellator_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  error_ck = tessellator_->Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PolygonsLayerProxy::InitGraphics() {
  ErrorType error_ck = BaseLayerProxy::InitGraphics();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType PolygonsLayerProxy::ReleaseGraphics() {
  // Stops the pass (its plans still waiting drop their meshes), then the
  // leaf nodes.
  ErrorType error_ck = Base::ReleaseGraphics();
  // Runs even when the base class failed, so that the backgrounds' GPU data is not left behind;
  // the first error is the one returned.
  const ErrorType backgrounds = UnloadBackgrounds();
  if (error_ck == kErrNone) error_ck = backgrounds;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType PolygonsLayerProxy::Load(products::File* file) {
  // No pass reads the registry while it changes; the next one sees it.
  return BaseLayerProxy::Load(file);
}

// Only a map product takes the nodes with it. Each step runs whatever the one before returned, and
// the first error is kept.
ErrorType PolygonsLayerProxy::Unload(products::File* file) {
  ErrorType error_ck = BaseLayerProxy::Unload(file);
  if (file != nullptr && file->GetProductType() == products::kProductTypeMap) {
    // The nodes' leaves name readers of the product; a later reader at the
    // same address must not pass for them.
    const ErrorType unload = UnloadAllLeafNodes();
    if (error_ck == kErrNone) error_ck = unload;
    const ErrorType backgrounds = UnloadBackgrounds();
    if (error_ck == kErrNone) error_ck = backgrounds;
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Bit c is set for a class whose upper altitude limit lies above the camera. The lower limit plays
// no part here: with limits 200 and 1000, an altitude of 100 sets the bit although IsClassVisible
// says no. Without display settings the mask is 0.
uint64_t PolygonsLayerProxy::RequestMaskAt(float altitude) const {
  const map::DisplayScheme* settings = GetMap() != nullptr ? GetMap()->GetDisplaySettings() : nullptr;
  if (settings == nullptr) return 0;
  uint64_t mask = 0;
  for (uint32_t c = 0; c < kClassCount; ++c) {
    if (altitude < settings->GetFirst(map::DisplayScheme::kPolygonRanges, static_cast<int32_t>(c))) {
      mask |= uint64_t{1} << c;
    }
  }
  return mask;
}

// Both limits count as visible: with limits 200 and 1000, the class shows at exactly 200 and
// exactly 1000. GetSecond gives the lower limit and GetFirst the upper one. Without settings no
// class is visible, so a pass then plans to unload whatever the nodes hold.
bool PolygonsLayerProxy::IsClassVisible(uint32_t polygon_class, float altitude) const {
  const map::DisplayScheme* settings = GetMap() != nullptr ? GetMap()->GetDisplaySettings() : nullptr;
  if (settings == nullptr || polygon_class >= kClassCount) return false;
  const int32_t c = static_cast<int32_t>(polygon_class);
  return settings->GetSecond(map::DisplayScheme::kPolygonRanges, c) <= altitude &&
         altitude <= settings->GetFirst(map::DisplayScheme::kPolygonRanges, c);
}

// On failure the output colour stays untouched, so callers must check the result before they use
// it.
ErrorType PolygonsLayerProxy::ClassColor(uint32_t polygon_class, graphics::Color* out) const {
  const map::ColorScheme* scheme = GetMap() != nullptr ? GetMap()->GetColorScheme() : nullptr;
  if (polygon_class >= kClassCount || scheme == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  *out = scheme->GetPrimary(map::ColorScheme::kPolygonGeometry, static_cast<int32_t>(polygon_class));
  return kErrNone;
}

ErrorType PolygonsLayerProxy::UpdateLayerTransformations() {
  MapProxyST* map = GetMap();
  // Nothing can be placed yet in these states, which is no error: the frame goes on without this
  // layer's update.
  if (map == nullptr || map->GetCamera() == nullptr || !IsGraphicsInitialised()) return kErrNone;
  graphics::scene::CameraSceneNode* camera = map->GetCamera();
  for (const std::vector<Node*>* nodes : NodeLists()) {
    for (Node* node : *nodes) {
      ErrorType error_ck = node->Update(camera, camera);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
  }
  return kErrNone;
}

// Prepares a pass in a fixed order: choose leaves, reconcile leaf nodes, reconcile backgrounds,
// copy, queue. The first error skips all that follows, so no task is queued on half-updated node
// sets.
ErrorType PolygonsLayerProxy::UpdateBackgroundTasks() {
  ErrorType error_ck = Base::UpdateBackgroundTasks();
  MapProxyST* map = GetMap();
  MapProxyST::ContentManager* manager = map->GetMapManager();
  if (error_ck != kErrNone || manager == nullptr) return error_ck;
  // The leaves of the view as the camera is now; the pass reads the
  // snapshot's altitude for what to show of them.
  const graphics::scene::CameraSceneNode& view = *map->GetCamera();
  const float altitude = static_cast<float>(view.GetContext().z);
  last_level_ = LevelAt(altitude);
  // Level 0 reads the complex map layer, any other level the simplex one.
  const int32_t kind = last_level_ == 0 ? map::RoadMapLayer::kKindComplex : map::RoadMapLayer::kKindSimplex;
  const uint64_t mask = RequestMaskAt(altitude);
  map::MapFile::PolygonLeafList leaves;
  map::MapFile::PolygonLeafList covers;
  error_ck = leaves.Construct();
  if (error_ck == kErrNone) error_ck = covers.Construct();
  // Fills two lists: leaves whose polygons are decoded, and covers, which become background
  // rectangles. The mask limits the request to classes whose upper altitude limit has not been
  // reached.
  if (error_ck == kErrNone) error_ck = manager->GetPolygonSet(&kind, view, &leaves, &covers, &mask);
  if (error_ck == kErrNone) error_ck = SetLeafSet(leaves);
  if (error_ck == kErrNone) {
    background_leaf_set_.clear();
    for (const Leaf& leaf : covers) background_leaf_set_.push_back(leaf);
    error_ck = UpdateBackgroundsContext();
  }
  if (error_ck == kErrNone) {
    // Copied only after both node sets are reconciled, so that the pass sees the new nodes. The
    // task reads these copies and not the live nodes, which the GL thread may change or delete
    // meanwhile.
    pass_leaves_ = CopyNodes(GetLeafNodes());
    pass_backgrounds_ = CopyNodes(background_nodes_);
    error_ck = AddBackgroundTask([this] { return UpdateNodes(); });
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Records which class slots are occupied: a node with content in slots 0 and 3 gets 0x9. The pass
// builds leaf and background meshes only for clear bits and plans unloads only for set ones.
std::vector<PolygonsLayerProxy::NodeCopy> PolygonsLayerProxy::CopyNodes(const std::vector<Node*>& nodes) {
  std::vector<NodeCopy> copies;
  copies.reserve(nodes.size());
  for (const Node* node : nodes) {
    uint64_t filled = 0;
    for (uint32_t c = 0; c < kClassCount; ++c) {
      if (node->GetSlot(c) != nullptr) filled |= uint64_t{1} << c;
    }
    copies.push_back(NodeCopy{node->GetCell(), filled});
  }
  return copies;
}

// Brings the background nodes in line with background_leaf_set_. Nodes are added first; if that
// fails, none is removed. Afterwards a node not marked as visited is unloaded, taken out of the
// map and deleted.
ErrorType PolygonsLayerProxy::UpdateBackgroundsContext() {
  ErrorType error_ck = AddLeafNodes(background_leaf_set_, &background_nodes_, &background_node_map_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // A node whose unload fails stops the walk: it and the nodes after it
  // stay (as the leaf nodes do), and the next reconciliation tries again.
  std::vector<Node*> kept;
  kept.reserve(background_nodes_.size());
  for (Node* node : background_nodes_) {
    // The error test makes the first failure sticky: if A unloads, B fails and C is unvisited too,
    // B and C are both kept.
    if (error_ck != kErrNone || node->IsVisited()) {
      kept.push_back(node);
      continue;
    }
    error_ck = node->Unload();
    if (error_ck != kErrNone) {
      kept.push_back(node);
      continue;
    }
    // Must precede the delete, because the key is read from the node itself.
    background_node_map_.erase(node->GetCell());
    delete node;
  }
  background_nodes_.swap(kept);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The pass itself. It returns true only if a plan was handed to the GL thread; an empty plan or a
// refused task gives false.
bool PolygonsLayerProxy::UpdateNodes() {
  ++pass_count_;
  // Taken from the camera snapshot and passed down, so that one altitude decides for the whole
  // pass even if the camera moves.
  const float altitude = static_cast<float>(GetCameraSnapshot()->GetContext().z);
  // Shared, because the GL thread task uses the plan after this method has returned.
  auto plan = std::make_shared<Plan>();
  CollectHiddenClasses(pass_leaves_, false, altitude, plan.get());
  CollectHiddenClasses(pass_backgrounds_, true, altitude, plan.get());
  const ErrorType built = BuildMissingMeshes(altitude, plan.get());
  if (built != kErrNone) QELD_ERROR_LINE(built);
  bool handed = false;
  // Also reached when building failed: the meshes finished before the error are still handed over
  // and need not be built again.
  if (!plan->unloads.empty() || !plan->meshes.empty()) {
    const ErrorType error_ck = AddGLThreadTask([this, plan] { ApplyPlan(plan.get()); });
    if (error_ck != kErrNone) {
      // A refused task never reaches ApplyPlan, so the finished meshes have to be freed here.
      for (Mesh& mesh : plan->meshes) delete mesh.visual;
      QELD_ERROR_LINE(error_ck);
    } else {
      handed = true;
    }
  }
  // A pass that failed asks for the next one at once.
  if (built != kErrNone) RequestPass();
  return handed;
}

// Plans an unload for each filled slot whose class is hidden at this altitude. If class 2 is
// hidden, a copy with filled 0x5 gives an entry and one with 0x1 gives none. Unload entries carry
// no mesh.
void PolygonsLayerProxy::CollectHiddenClasses(const std::vector<NodeCopy>& copies, bool background, float altitude,
                                              Plan* plan) const {
  for (uint32_t position = 0; position < kClassCount; ++position) {
    const uint32_t c = kPolygonClassDrawOrder[position];
    if (IsClassVisible(c, altitude)) continue;
    for (const NodeCopy& copy : copies) {
      // Stopping early loses nothing: slots not listed stay filled, and a later pass finds them
      // again.
      if (StopRequested()) return;
      if ((copy.filled >> c & 1) != 0) plan->unloads.push_back(Mesh{copy.leaf, background, c, nullptr});
    }
  }
}

// Adds the meshes the nodes lack to the plan. On an error it returns at once, but what is already
// in the plan stays valid and belongs to the plan.
ErrorType PolygonsLayerProxy::BuildMissingMeshes(float altitude, Plan* plan) {
  for (const NodeCopy& copy : pass_leaves_) {
    const Leaf& leaf = copy.leaf;
    // The break below leaves only this inner loop. While the stop request stands, the remaining
    // leaves break at once as well, and control reaches the backgrounds.
    for (uint32_t position = 0; position < kClassCount; ++position) {
      // A stopped pass hands over what it built; the next one goes on.
      if (StopRequested()) break;
      const uint32_t c = kPolygonClassDrawOrder[position];
      // Classes drawn below the leaf's background lie under it.
      if (static_cast<int64_t>(position) < static_cast<int64_t>(leaf.level)) continue;
      // The level test above skips the positions before the leaf's level: level 2 drops positions
      // 0 and 1, level 0 drops none. Here a class must also be visible, have data that does not
      // cover the leaf, and have an empty slot.
      if (!IsClassVisible(c, altitude) || !HasDecodableClass(leaf.classMask, c) || (copy.filled >> c & 1) != 0) {
        continue;
      }
      VisualSceneNode<float>* visual = nullptr;
      ErrorType error_ck = BuildMesh(leaf, c, &visual);
      if (error_ck != kErrNone) return error_ck;
      plan->meshes.push_back(Mesh{leaf, false, c, visual});
    }
  }
  // Backgrounds are five vertices each: built even by a stopped pass.
  for (const NodeCopy& copy : pass_backgrounds_) {
    // For a cover the level names the covering class by its place in the draw order: level 3 means
    // kPolygonClassDrawOrder[3]. A level past the table gives no background.
    const uint32_t position = copy.leaf.level;
    if (position >= kClassCount) continue;
    const uint32_t c = kPolygonClassDrawOrder[position];
    if ((copy.filled >> c & 1) != 0) continue;
    VisualSceneNode<float>* visual = nullptr;
    ErrorType error_ck = BuildBackground(copy.leaf, c, &visual);
    if (error_ck != kErrNone) return error_ck;
    plan->meshes.push_back(Mesh{copy.leaf, true, c, visual});
  }
  return kErrNone;
}

// Finds the node by leaf at the moment of use; null means it was removed after the copies were
// taken.
PolygonsLayerProxy::Node* PolygonsLayerProxy::FindNode(const Mesh& mesh) const {
  if (!mesh.background) return FindLeafNode(mesh.leaf);
  auto found = background_node_map_.find(mesh.leaf);
  return found != background_node_map_.end() ? found->second : nullptr;
}

// Supplies three callbacks: one unloads the hidden classes, one finds the node for a mesh, one
// loads the mesh into its slot.
void PolygonsLayerProxy::ApplyPlan(Plan* plan) {
  ApplyPassMeshes(
      this, nullptr, &plan->meshes,
      [this, plan] {
        // Nodes gone since the pass took their unloads with them.
        for (const Mesh& unload : plan->unloads) {
          // The slot may have been emptied since the copy was taken, so it is checked again before
          // unloading.
          Node* node = FindNode(unload);
          if (node != nullptr && node->GetSlot(unload.polygon_class) != nullptr) node->UnloadLayer(unload.polygon_class);
        }
        return kErrNone;
      },
      [this](const Mesh& mesh) -> Node* {
        // Null as well when the slot was filled in the meantime, so that a mesh never replaces
        // content already there.
        Node* node = FindNode(mesh);
        return node != nullptr && node->GetSlot(mesh.polygon_class) == nullptr ? node : nullptr;
      },
      [](Node* node, Mesh& mesh) { return node->LoadLayer(mesh.polygon_class, mesh.visual); });
}

// Makes an empty mesh in the class's colour, wrapped in a visual node the caller owns. The colour
// is looked up first, so an unknown class or absent scheme fails before anything is allocated. On
// failure the output is null.
ErrorType PolygonsLayerProxy::NewClassMesh(uint32_t polygon_class, uint32_t geometry_type, uint32_t vertex_capacity,
                                           uint32_t index_capacity, VisualSceneNode<float>** out) {
  *out = nullptr;
  graphics::Color color;
  ErrorType error_ck = ClassColor(polygon_class, &color);
  if (error_ck != kErrNone) return error_ck;
  auto* mesh = new graphics::scene::GeometryInstance<float>();
  if (mesh == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  error_ck = mesh->Construct(geometry_type, graphics::kVertexTypeP2F, vertex_capacity, index_capacity);
  if (error_ck != kErrNone) {
    mesh->Release();
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  auto* visual = new VisualSceneNode<float>();
  if (visual == nullptr) {
    mesh->Release();
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // From here the visual node holds the geometry: callers free both by deleting the visual,
  // whereas the error paths above release the mesh directly.
  visual->SetGeometryInstance(mesh);
  // The colour is kept on the mesh because OnTrianglePrimitive reads it back from there for the
  // triangles it appends.
  mesh->SetColor(color);
  *out = visual;
  return kErrNone;
}

// Matches by the address of the reader, trying a map's complex layer before its simplex layer.
// Null when no loaded map has that reader, which BuildMesh reports as kErrNotFound.
map::polygons::File* PolygonsLayerProxy::FindPolygonsFile(const Leaf& leaf) const {
  MapProxyST::ContentManager* manager = GetMap()->GetMapManager();
  for (map::MapFile* map : manager->GetMapFiles()) {
    for (map::RoadMapLayer* layer : {map->GetComplexLayer(), map->GetSimplexLayer()}) {
      if (layer == nullptr || layer->GetPolygonsFile() == nullptr) continue;
      if (layer->GetPolygonsFile()->GetReader() == leaf.reader) return layer->GetPolygonsFile();
    }
  }
  return nullptr;
}

// Fetched again for each mesh instead of being kept from an earlier one. The polygon is borrowed
// from the map view; this layer does not delete it.
ErrorType PolygonsLayerProxy::EnsureDecodingPolygon() {
  // The view's decoding polygon, sized for every map it holds.
  polygon_ = GetMap()->GetGlobalPolygon();
  if (polygon_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

// Decodes the leaf's polygons of one class one after another into the shared decoding polygon and
// tessellates them all into a single mesh. The caller owns the result; on failure the output is
// null.
ErrorType PolygonsLayerProxy::BuildMesh(const Leaf& leaf, uint32_t polygon_class, VisualSceneNode<float>** out) {
  *out = nullptr;
  ErrorType error_ck = EnsureDecodingPolygon();
  if (error_ck != kErrNone) return error_ck;
  map::polygons::File* file = FindPolygonsFile(leaf);
  if (file == nullptr || file->GetHeader() == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  const uint64_t n = file->GetHeader()->maxPolygonPoints;
  // Starting capacities only, since OnTrianglePrimitive reserves more as needed. With 100 points
  // at most per polygon they are 203 vertices and 303 indices; with 40000 both are cut to 65535.
  const uint32_t vertices = static_cast<uint32_t>(n * 2 > 0xFFFF ? 0xFFFF : n * 2 + 3);
  const uint32_t indices = static_cast<uint32_t>(n * 3 > 0xFFFF ? 0xFFFF : n * 3 + 3);
  VisualSceneNode<float>* visual = nullptr;
  error_ck = NewClassMesh(polygon_class, graphics::scene::kGeometryTypeIndexedTriangles, vertices, indices, &visual);
  if (error_ck != kErrNone) return error_ck;
  // Classes up to kLastImmediateClass appear at once; those above it fade in to their colour.
  if (polygon_class > kLastImmediateClass) {
    graphics::Color color;
    ClassColor(polygon_class, &color);
    error_ck = visual->AddColorFadeInAnimator(color, kFadeInSeconds);
  }
  map::polygons::Iterator<false> polygons;
  if (error_ck == kErrNone) error_ck = polygons.Construct(file);
  // The iterator is set up in steps: file, then leaf, then class. A failed step skips the rest and
  // the loop.
  if (error_ck == kErrNone) error_ck = polygons.Prepare(leaf);
  if (error_ck == kErrNone) error_ck = polygons.Begin(polygon_class, 0);
  while (error_ck == kErrNone) {
    error_ck = polygons.Next(polygon_);
    if (error_ck == kErrNone) {
      // The tessellator reports its output to this object; the mesh's address travels along as the
      // user value, which tells OnTrianglePrimitive where to append.
      error_ck = tessellator_->TessellatePolygon(this, *polygon_,
                                                 reinterpret_cast<uintptr_t>(visual->GetGeometryInstance()));
    }
  }
  // Reaching the end is the normal way out of the loop. A class without polygons thus gives an
  // empty mesh, which still fills the slot and keeps later passes from decoding it again.
  if (error_ck == kErrIteratorEnd) error_ck = kErrNone;
  if (error_ck != kErrNone) {
    delete visual;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *out = visual;
  return kErrNone;
}

// Builds the rectangle of a covered leaf. Unlike BuildMesh it adds no fade-in, so the area shows
// its colour at once.
ErrorType PolygonsLayerProxy::BuildBackground(const Leaf& leaf, uint32_t polygon_class,
                                              VisualSceneNode<float>** out) {
  *out = nullptr;
  VisualSceneNode<float>* visual = nullptr;
  ErrorType error_ck = NewClassMesh(polygon_class, graphics::scene::kGeometryTypeTriangleStrip, 100, 100, &visual);
  if (error_ck != kErrNone) return error_ck;
  const math::Aabb2D<int>& box = leaf.box;
  const float x0 = static_cast<float>(box.minX);
  const float y0 = static_cast<float>(box.minY);
  const float x1 = static_cast<float>(box.maxX);
  const float y1 = static_cast<float>(box.maxY);
  // Relative to the leaf box's integer centre (its node's origin), as the
  // polygons are.
  const float cx = static_cast<float>((int64_t{box.minX} + box.maxX) / 2);
  // Summed in 64 bits: two edges at 1500000000 add up to 3000000000, more than a 32-bit int holds.
  const float cy = static_cast<float>((int64_t{box.minY} + box.maxY) / 2);
  // The first corner is repeated because a strip of four corners in this order leaves a wedge at
  // the minY edge bare; the fifth vertex adds the triangle that fills it. A box from 0,0 to 10,20
  // gives -5,-10; -5,10; 5,10; 5,-10; -5,-10.
  const float corners[5][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
  for (const auto& corner : corners) {
    graphics::Vertex v;
    v.x = corner[0] - cx;
    v.y = corner[1] - cy;
    if (error_ck == kErrNone) error_ck = visual->GetGeometryInstance()->GetVertexBuffer()->AddVertex(v);
  }
  if (error_ck != kErrNone) {
    delete visual;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *out = visual;
  return kErrNone;
}

// Called during TessellatePolygon with one primitive at a time; appends it to the mesh passed as
// the user value. Errors go back to the tessellator.
ErrorType PolygonsLayerProxy::OnTrianglePrimitive(uint32_t& type, geometry::Path<float>* primitive, uintptr_t user) {
  auto* mesh = reinterpret_cast<graphics::scene::GeometryInstance<float>*>(user);
  const graphics::Color color = mesh->GetColor();
  // A fan or strip of n points gives at most 3 n indices.
  const uint64_t n = primitive != nullptr ? primitive->GetPointCount() : 0;
  // Room is made before converting. A strip of 5 points makes 3 triangles, so 9 indices, within
  // the 15 reserved; a null primitive reserves for 0 points.
  ErrorType error_ck = ReserveForAppend(mesh, n, 3 * n);
  if (error_ck != kErrNone) return error_ck;
  switch (type) {
    case GluTessellator::kTriangles:
      return graphics::ConvertTrianglesToIndexedTriangles(primitive, color, mesh);
    case GluTessellator::kTriangleStrip:
      return graphics::ConvertTriangleStripToIndexedTriangles(primitive, color, mesh);
    case GluTessellator::kTriangleFan:
      return graphics::ConvertTriangleFanToIndexedTriangles(primitive, color, mesh);
    default:
      return kErrNotSupported;
  }
}

ErrorType PolygonsLayerProxy::OnError(ErrorType& error, uintptr_t) {
  QELD_ERROR_LINE(error);
  return error;
}

// Draws class by class across all nodes, not node by node, so that a class lies above the earlier
// ones even where meshes of different nodes meet. The first error ends the drawing.
ErrorType PolygonsLayerProxy::Render() {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  MapProxyST* map = GetMap();
  if (engine == nullptr || map == nullptr || map->GetCamera() == nullptr) return kErrNone;
  engine->SetRenderState(render_state_);
  ErrorType error_ck = engine->Render(map->GetCamera());
  for (uint32_t position = 0; position < kClassCount && error_ck == kErrNone; ++position) {
    const uint32_t c = kPolygonClassDrawOrder[position];
    for (const std::vector<Node*>* nodes : NodeLists()) {
      for (Node* node : *nodes) {
        if (error_ck == kErrNone && node->GetSlot(c) != nullptr) error_ck = node->RenderGeometry(c);
      }
    }
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Recolours the loaded meshes in place, with no decoding or tessellation. A class without a colour
// ends the walk before a new pass is requested.
ErrorType PolygonsLayerProxy::OnColorsChanged() {
  ErrorType error_ck = BaseLayerProxy::OnColorsChanged();
  for (const std::vector<Node*>* nodes : NodeLists()) {
    for (Node* node : *nodes) {
      for (uint32_t position = 0; position < kClassCount && error_ck == kErrNone; ++position) {
        const uint32_t c = kPolygonClassDrawOrder[position];
        if (node->GetSlot(c) == nullptr) continue;
        VisualSceneNode<float>* mesh = SlotMesh(node, c);
        graphics::Color color;
        error_ck = ClassColor(c, &color);
        if (error_ck != kErrNone) return error_ck;
        if (mesh == nullptr || mesh->GetGeometryInstance() == nullptr) continue;
        // A fade-in still running was set up with the old colour, so it has to go before the new
        // one is set.
        mesh->RemoveAllAnimators();
        mesh->GetGeometryInstance()->SetColor(color);
      }
    }
  }
  RequestPass();
  return error_ck;
}

ErrorType PolygonsLayerProxy::UnloadBackgrounds() {
  // A node whose unload fails stops the walk: it and the nodes after it
  // stay, so that a later release still reaches their GPU data.
  size_t done = 0;
  ErrorType error_ck = kErrNone;
  while (done < background_nodes_.size()) {
    Node* node = background_nodes_[done];
    error_ck = node->Unload();
    if (error_ck != kErrNone) break;
    background_node_map_.erase(node->GetCell());
    delete node;
    ++done;
  }
  // Removes the unloaded nodes in one step. If the second of three fails, done is 1 and the last
  // two stay, both here and in the map.
  background_nodes_.erase(background_nodes_.begin(), background_nodes_.begin() + static_cast<std::ptrdiff_t>(done));
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

}  // namespace proxy
}  // namespace libqeld
