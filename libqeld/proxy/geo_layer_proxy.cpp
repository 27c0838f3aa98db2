/*
 * Draws the roads, railways, rivers and overview lines of a map view, one node per map leaf, and
 * answers which roads lie under a screen point. Each pass starts on the GL thread in
 * UpdateBackgroundTasks, which copies the camera, matches the leaf nodes to the leaves in view,
 * drops content the altitude rules out and records what each node holds. UpdateWorldData then
 * decodes and tessellates what is missing or out of width from those records and hands finished
 * nodes back through HandOver, so that the live nodes change on the GL thread. Render draws
 * whatever is placed at that moment. The lists of highlighted edges and roads are shared between
 * threads under highlight_mutex_, while their nodes are kept apart and brought into step by
 * UpdateHighlights.
 */
#include "libqeld/proxy/geo_layer_proxy.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/texture_manager.h"
#include "libqeld/graphics/strip_order.h"
#include "libqeld/graphics/tessellator.h"
#include "libqeld/graphics/vertex.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/proxy/layer_pass.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "libqeld/proxy/map_searcher.h"

namespace libqeld {
namespace proxy {

using graphics::Color;
using graphics::renderer::RenderingEngineInterface;
using graphics::scene::CameraSceneNode;
using graphics::scene::GeometryInstance;
using graphics::scene::SceneNode;
using graphics::scene::VisualSceneNode;
using map::ColorScheme;
using map::DisplayScheme;
using map::LineLayer;

namespace {

using MapTessellator = graphics::Tessellator<int32_t>;

// Mitred bands with round caps of this many steps: the drawn width is the
// band's width exactly, so casings show evenly on both sides of a fill.
constexpr uint8_t kCapSegments = 4;
// Dash length of ferries and flagged borders, in band widths.
constexpr float kFerryDashAspect = 8.0f;
// Both aspects multiply the band's own width, so dashes keep their shape at any zoom: a band 3 map
// units wide gets ferry dashes of 24 units and flagged-border dashes of 6.
constexpr float kFlaggedDashAspect = 2.0f;

// Geometry of `vertex_type` with room for `capacity` vertices in `color`;
// null when it cannot be made.
GeometryInstance<float>* MakeBandGeometry(uint32_t vertex_type, uint64_t capacity, const Color& color) {
  // The capacity is clamped to between 16 and 0x100000 (1048576) vertices before it is narrowed to
  // 32 bits, so a leaf without points still gets a valid buffer and a huge count from the map data
  // cannot wrap. A request for 0 gives 16, one for 700 gives 700.
  auto* geometry = new GeometryInstance<float>();
  if (geometry == nullptr) return nullptr;
  const uint32_t room = static_cast<uint32_t>(capacity < 16 ? 16 : (capacity > 0x100000 ? 0x100000 : capacity));
  if (geometry->Construct(graphics::scene::kGeometryTypeTriangleStrip, vertex_type, room) != kErrNone) {
    // The geometry is counted by reference, so a failed one is released, not deleted. On success
    // the caller receives the reference and passes it on to a node.
    geometry->Release();
    return nullptr;
  }
  geometry->SetColor(color);
  return geometry;
}

// The start and end colours are set alike, which gives a band without a gradient. The offset is
// minus the node's origin in the callers, so vertices come out relative to that origin.
MapTessellator::Style BandStyle(float width, const math::Vector3D<float>& offset, const Color& color) {
  MapTessellator::Style style;
  style.width = width;
  style.offset = offset;
  style.color = color;
  style.endColor = color;
  return style;
}

// A street search over a map of the view's map manager; kErrNotInitialized
// without a view.
template <class Work>
ErrorType SearchMap(MapProxyST::ContentManager* maps, uint16_t map_id, Work&& work) {
  // The work runs inside WithMapSearcher and its result is what the caller sees. It may therefore
  // capture the caller's locals by reference, as the searches below do.
  return maps != nullptr ? WithMapSearcher(maps, map_id, std::forward<Work>(work)) : kErrNotInitialized;
}

}  // namespace

GeoLayerProxy::GeoLayerProxy() = default;

// Takes down the same things as ReleaseGraphics, in case that did not run. After it has run, this
// finds empty lists and null pointers, and the steps do nothing a second time.
GeoLayerProxy::~GeoLayerProxy() {
  // No pass may outlive what it reads; what it handed over is placed and
  // goes with the nodes.
  StopBackgroundTasksAndProcessQueue();
  UnloadAllLeafNodes();
  UnloadHighlightNodes();
  ReleasePatterns();
  DestroyHighlightedEdgesRenderTarget();
  DropScreenCamera(&highlight_camera_);
  DropScreenCamera(&edges_quad_camera_);
  if (edges_target_ != nullptr) {
    RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
    if (engine != nullptr) engine->Unload(edges_target_);
    edges_target_->Release();
  }
  // The iterators are what background passes decode with, so they may go only after the tasks were
  // stopped at the top.
  delete edge_iterator_;
  delete line_iterator_;
  delete edge_;
}

// Each step runs only when the ones before it succeeded, and the first error is returned. The
// tessellator is skipped when it is already constructed, so a second call does not construct it
// again.
ErrorType GeoLayerProxy::Construct(api::AbstractManagedObject* owner, MapProxyST* map) {
  ErrorType error_ck = BaseLayerProxy::Construct(owner, map);
  if (error_ck == kErrNone && !pass_tessellator_.IsConstructed()) error_ck = pass_tessellator_.Construct();
  if (error_ck == kErrNone) error_ck = colors_.Construct();
  if (error_ck == kErrNone) error_ck = leaf_set_.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  widths_ = LineLayer(map != nullptr ? map->GetDisplaySettings() : nullptr);
  // The index of a state is its role: 1 casings, fills and arrows, 3 lines, 4 highlight strips
  // into their target, 5 the highlight quad, 6 flagged fills into their target, 7 the quad that
  // shows them. Render and its helpers pick states by these numbers, so both places must change
  // together.
  for (uint32_t i = 0; i < 8; ++i) {
    graphics::renderer::RenderState state;
    state.color_write = 1;
    // Casings, fills, arrows and lines blend; the highlight sum adds.
    state.blending = (i == 1 || i == 3 || i == 4 || i == 5 || i == 7) ? 1 : 0;
    // Texturing goes with blending in every state. State 6 has neither, so flagged fills overwrite
    // each other in their target.
    state.texturing = state.blending;
    // The highlight strips alone replace the default blend factors, which is what makes them add
    // up.
    if (i == 4) {
      state.blend_source = 14;
      state.blend_destination = 14;
    }
    render_states_[i] = state;
  }
  return kErrNone;
}

ErrorType GeoLayerProxy::InitGraphics() {
  ErrorType error_ck = BaseLayerProxy::InitGraphics();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Either object left over from an earlier call means graphics are still up. Creating them again
  // would lose the old pointers, so ReleaseGraphics has to come first.
  if (edges_target_ != nullptr || highlight_camera_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyInitialized);
    return kErrAlreadyInitialized;
  }
  // Without a rendering engine nothing is drawn: no targets to draw into.
  if (RenderingEngineInterface::GetInstance() == nullptr || GetMap() == nullptr) return kErrNone;
  // The camera must exist before the highlight target is made: CreateHighlightedEdgesRenderTarget
  // returns without doing anything when there is no screen camera.
  error_ck = NewScreenCamera(&highlight_camera_);
  bool highlighted = false;
  {
    // The lock is held just for the look at the list. Edges can be highlighted before graphics are
    // up, or kept over a ReleaseGraphics, and then their target has to be made here.
    std::lock_guard<std::mutex> hold(highlight_mutex_);
    highlighted = !highlighted_edges_.empty();
  }
  if (error_ck == kErrNone && highlighted && highlight_target_ == nullptr) {
    error_ck = CreateHighlightedEdgesRenderTarget();
  }
  if (error_ck == kErrNone) error_ck = CreateEdgesTarget();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Builds the chain used for flagged roads: a target the size of the viewport, a screen camera, and
// a quad under that camera showing the target. The quad is white with kFlaggedFillAlpha, so it
// keeps the colours drawn into the target and sets their translucency once for the whole picture.
ErrorType GeoLayerProxy::CreateEdgesTarget() {
  MapProxyST* map = GetMap();
  ErrorType error_ck = NewViewportRenderTarget(map, &edges_target_);
  if (error_ck == kErrNone) error_ck = NewScreenCamera(&edges_quad_camera_);
  VisualSceneNode<float>* quad = nullptr;
  if (error_ck == kErrNone) {
    error_ck = NewTextureScreenQuad(map, edges_target_, {255, 255, 255, kFlaggedFillAlpha}, &quad);
  }
  // Once loaded, the quad belongs to the camera. Until then it is owned here, which is why the
  // error path deletes it; deleting null is harmless when an earlier step failed.
  if (error_ck == kErrNone) error_ck = edges_quad_camera_->Load(quad);
  if (error_ck != kErrNone) {
    delete quad;
    QELD_ERROR_LINE(error_ck);
  }
  return error_ck;
}

// Takes the address of the member so that it can be nulled after the delete. A second call then
// returns at once, which the destructor relies on after ReleaseGraphics.
void GeoLayerProxy::DropScreenCamera(CameraSceneNode** camera) {
  if (*camera == nullptr) return;
  // Its quad goes with it.
  (*camera)->Unload();
  delete *camera;
  *camera = nullptr;
}

// Every step runs even after an error, and the first error is the one returned. Stopping early
// would leave nodes or targets alive after the graphics they belong to.
ErrorType GeoLayerProxy::ReleaseGraphics() {
  ErrorType error_ck = BaseLayerProxy::ReleaseGraphics();
  UnloadAllLeafNodes();
  // The highlighted records stay; their drawing and target are rebuilt
  // after the next InitGraphics.
  UnloadHighlightNodes();
  ReleasePatterns();
  // With the highlight camera gone here, the later DestroyHighlightedEdgesRenderTarget has no quad
  // left to unload and just gives back the target.
  DropScreenCamera(&highlight_camera_);
  DropScreenCamera(&edges_quad_camera_);
  if (edges_target_ != nullptr) {
    RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
    const ErrorType unloaded = engine != nullptr ? engine->Unload(edges_target_) : kErrNone;
    if (error_ck == kErrNone) error_ck = unloaded;
    edges_target_->Release();
    edges_target_ = nullptr;
  }
  const ErrorType destroyed = DestroyHighlightedEdgesRenderTarget();
  if (error_ck == kErrNone) error_ck = destroyed;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

graphics::scene::Texture* GeoLayerProxy::Pattern(uint32_t index) {
  // patterns_ holds nine entries, so the index is checked before the array is touched. A texture
  // is loaded on first use and kept; when loading gave null, the next call tries again.
  if (index >= 9) return nullptr;
  if (patterns_[index] == nullptr) patterns_[index] = LoadPattern(index);
  return patterns_[index];
}

void GeoLayerProxy::ReleasePatterns() {
  for (graphics::scene::Texture*& pattern : patterns_) GiveBackTexture(&pattern);
}

// The list owns the nodes and the map merely finds them by key. Both are cleared together, since a
// key left in the map would point to a deleted node and stop UpdateLeafsContext from making a new
// one.
void GeoLayerProxy::UnloadAllLeafNodes() {
  for (LeafNode* node : leaf_nodes_) {
    node->Unload();
    delete node;
  }
  leaf_nodes_.clear();
  leaf_node_map_.clear();
}

// Brings the leaf nodes, the flagged quad and the highlights in line with the current camera. The
// first error ends the work: the leaf loop returns directly, and the later steps are skipped
// through error_ck.
ErrorType GeoLayerProxy::UpdateLayerTransformations() {
  MapProxyST* map = GetMap();
  CameraSceneNode* camera = map != nullptr ? map->GetCamera() : nullptr;
  if (camera == nullptr) return kErrNone;
  for (LeafNode* node : leaf_nodes_) {
    // Under the camera: the view is part of every node's model-view.
    ErrorType error_ck = node->Update(camera, camera);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  ErrorType error_ck = kErrNone;
  // The camera is fitted to the viewport before it is updated, so the quad covers the screen after
  // a change of size. It is updated with itself as the camera and has no parent.
  if (edges_quad_camera_ != nullptr) {
    error_ck = FollowViewport(edges_quad_camera_, map);
    if (error_ck == kErrNone) error_ck = edges_quad_camera_->Update(edges_quad_camera_, nullptr);
  }
  for (HighlightNode& entry : highlight_nodes_) {
    // An edge has an entry from the moment it is listed, but its node stays null until a pass has
    // built it and PlaceHighlight has put it in.
    if (entry.node == nullptr || error_ck != kErrNone) continue;
    error_ck = entry.node->Update(camera, camera);
  }
  if (error_ck == kErrNone && highlight_camera_ != nullptr) {
    error_ck = FollowViewport(highlight_camera_, map);
    // The quad's pulse runs with this update.
    if (error_ck == kErrNone) error_ck = highlight_camera_->Update(highlight_camera_, nullptr);
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The order of drawing is the order of layers: lines, translucent flagged fills, all casings, then
// the fills with their arrows and ferries, and highlights last. Without an engine, map or camera
// nothing is drawn and that is no error. The helpers called from here rely on this check.
ErrorType GeoLayerProxy::Render() {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  MapProxyST* map = GetMap();
  if (engine == nullptr || map == nullptr || map->GetCamera() == nullptr) return kErrNone;
  CameraSceneNode* camera = map->GetCamera();
  ErrorType error_ck = engine->Render(camera);
  // Lines under the roads.
  engine->SetRenderState(render_states_[3]);
  for (LeafNode* node : leaf_nodes_) {
    if (error_ck == kErrNone) error_ck = node->RenderLines();
  }
  // Flagged fills first, translucent, then every casing under every fill,
  // class 8 first so that class 0 lies on top.
  if (error_ck == kErrNone) error_ck = RenderFlaggedFills(camera);
  // Set again here because RenderFlaggedFills may have left its own state in the engine.
  engine->SetRenderState(render_states_[1]);
  // Casings of all classes and leaves are finished before the first fill is drawn. If they were
  // drawn leaf by leaf with the fills, the casing of one road would cut across the fill of another
  // where they meet. The counter is signed so that the loop can end at -1.
  for (int32_t i = kClassCount - 1; i >= 0 && error_ck == kErrNone; --i) {
    for (LeafNode* node : leaf_nodes_) {
      if (error_ck == kErrNone && (HasSlot(node, kCasing, i) || HasSlot(node, kFill, i))) {
        error_ck = node->RenderContent(kCasing, i);
      }
    }
  }
  for (int32_t i = kClassCount - 1; i >= 0 && error_ck == kErrNone; --i) {
    for (LeafNode* node : leaf_nodes_) {
      if (error_ck != kErrNone) break;
      // This test passes over leaves without casing, fill, ferries or flagged borders for the
      // class. Arrows are not asked for by themselves, since they lie on a road of the same class.
      if (!HasSlot(node, kCasing, i) && !HasSlot(node, kFill, i) && !HasSlot(node, kFerries, i) &&
          !HasSlot(node, kFlaggedBorders, i)) {
        continue;
      }
      // The order inside a class matters: the fill covers the inner edges of the flagged borders,
      // and the arrows must come after the fill they lie on.
      for (uint32_t kind : {kFlaggedBorders, kFill, kArrows, kFerries}) {
        if (error_ck == kErrNone) error_ck = node->RenderContent(kind, i);
      }
    }
  }
  if (error_ck == kErrNone) error_ck = RenderHighlights();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// ---------------------------------------------------------------------------
// Picking and highlight.

ErrorType GeoLayerProxy::FindPickCandidates(int32_t x, int32_t y, PickSearch* search) {
  // Turns the screen point into map units and collects the snap candidates around it, then notes
  // the smallest distance among them. Callers compare each candidate with that minimum instead of
  // relying on the order of the array.
  MapProxyST* map = GetMap();
  CameraSceneNode* camera = map != nullptr ? map->GetCamera() : nullptr;
  if (camera == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  double world[3] = {0, 0, 0};
  ErrorType error_ck = camera->ScreenToWorld(x, y, world);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The casts drop the fraction, so the point is within one map unit of the exact position.
  search->point = map::units::Point2D{static_cast<int32_t>(world[0]), static_cast<int32_t>(world[1])};
  const CameraSceneNode::Context& c = camera->GetContext();
  // The width of a class-0 road at this zoom, in map units.
  const uint32_t radius =
      static_cast<uint32_t>(widths_.RoadFillPixels(0, c.z, c.scale[1]) * map->GetUnitsPerPixel());
  // The product above is cut to whole units: a road 12.8 pixels wide at 2.5 units per pixel gives
  // a radius of 32, while anything below one unit gives 0 and the search is left out, with success
  // as the answer.
  if (radius == 0) return kErrNone;
  // Keeps the nine road classes and drops the bits above them, which stand for the line kinds in
  // UpdateLines. A mask of 0xE1F becomes 0x01F, so classes 0 to 4 can be picked and railways or
  // rivers cannot.
  const uint16_t mask = static_cast<uint16_t>(map->GetVisibleClassMask() & 0x1FF);
  const uint32_t capacity = kPickCandidates;
  error_ck = map->GetMapManager()->FindSnapCandidates(search->point, &radius, &mask, search->candidates, &capacity,
                                                      &search->count);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The array is not sorted.
  for (uint32_t i = 0; i < search->count; ++i) {
    search->nearest = std::min(search->nearest, search->candidates[i].squaredDistance);
  }
  return kErrNone;
}

namespace {

// The road of a picked edge: its first street id (0 for an unnamed road).
uint32_t RoadIdOf(const map::geometry::edges::Edge& edge) {
  return edge.streetIds.IsEmpty() ? 0 : *edge.streetIds.begin();
}

}  // namespace

// Runs the search once and hands each candidate that has an edge to `visit`, with a flag telling
// whether it is at the smallest distance. Several candidates can carry the flag when they are
// equally near. An error from the visitor ends the walk and is returned.
ErrorType GeoLayerProxy::ForEachPickCandidate(int32_t x, int32_t y, const PickVisit& visit) {
  PickSearch search;
  ErrorType error_ck = FindPickCandidates(x, y, &search);
  for (uint32_t i = 0; i < search.count && error_ck == kErrNone; ++i) {
    const map::SnapCandidate& candidate = search.candidates[i];
    // A candidate without an edge is passed over, so the visitors may dereference candidate.edge
    // without a test.
    if (candidate.edge.Get() == nullptr) continue;
    error_ck = visit(candidate, search.point, candidate.squaredDistance == search.nearest);
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Appends the nearest edges to `out`, with the position along the edge and the side the point lies
// on. The vector is not cleared, so entries already in it also count when duplicates are looked
// for.
ErrorType GeoLayerProxy::GetPickedEdges(int32_t x, int32_t y, std::vector<PickedEdge>* out) {
  if (out == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  return ForEachPickCandidate(x, y, [out](const map::SnapCandidate& candidate, const map::units::Point2D& p,
                                          bool nearest) {
    const map::geometry::edges::Edge& edge = *candidate.edge;
    PickedEdge picked;
    uint8_t side = 0;
    ErrorType error_ck = edge.CalculatePercentageAndSideOnEdge(
        static_cast<uint32_t>(candidate.segmentIndex), {candidate.snapPoint.x, candidate.snapPoint.y}, {p.x, p.y},
        &picked.position, &side);
    // The position is worked out before the test for nearness, so a failure on a farther candidate
    // ends the search as well.
    if (error_ck != kErrNone || !nearest) return error_ck;
    picked.mapId = candidate.mapId;
    picked.roadId = RoadIdOf(edge);
    picked.edgeId = edge.id;
    picked.side = side;
    // One edge is reported per road of a map: if two edges of road 17 are equally near, the first
    // one found stays. Edges without a street share road id 0 and so count as one road within a
    // map.
    const bool known = std::any_of(out->begin(), out->end(), [&picked](const PickedEdge& e) {
      return e.mapId == picked.mapId && e.roadId == picked.roadId;
    });
    if (!known) out->push_back(picked);
    return kErrNone;
  });
}

// Works like GetPickedEdges but reports roads only, so neither the position nor the side is worked
// out. Roads already in `out` are not added again.
ErrorType GeoLayerProxy::GetPickedRoads(int32_t x, int32_t y, std::vector<PickedRoad>* out) {
  if (out == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  return ForEachPickCandidate(x, y, [out](const map::SnapCandidate& candidate, const map::units::Point2D&,
                                          bool nearest) {
    const PickedRoad road{candidate.mapId, RoadIdOf(*candidate.edge)};
    if (nearest && std::find(out->begin(), out->end(), road) == out->end()) out->push_back(road);
    return kErrNone;
  });
}

// The search for a duplicate and the insertion share one lock, so two threads cannot both add the
// same edge. The strip itself is built by the next pass; here the edge is just listed and the
// target made if graphics are up.
ErrorType GeoLayerProxy::AddAndHighlightEdge(const HighlightedEdge& edge) {
  {
    std::lock_guard<std::mutex> hold(highlight_mutex_);
    if (std::find(highlighted_edges_.begin(), highlighted_edges_.end(), edge) != highlighted_edges_.end()) {
      QELD_ERROR_LINE(kErrAlreadyExists);
      return kErrAlreadyExists;
    }
    highlighted_edges_.push_back(edge);
  }
  // Done outside the lock, as making the target does not need the list. When graphics are not up
  // yet, InitGraphics makes the target later because the list is no longer empty.
  if (IsGraphicsInitialised() && highlight_target_ == nullptr) {
    ErrorType error_ck = CreateHighlightedEdgesRenderTarget();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  RequestPass();
  return kErrNone;
}

// Lists the road, looks up its edges in the map and lists those as highlighted edges. From there
// on a highlighted road is handled as its single edges.
ErrorType GeoLayerProxy::AddAndHighlightRoad(const PickedRoad& road) {
  {
    std::lock_guard<std::mutex> hold(highlight_mutex_);
    if (std::find(highlighted_roads_.begin(), highlighted_roads_.end(), road) != highlighted_roads_.end()) {
      QELD_ERROR_LINE(kErrAlreadyExists);
      return kErrAlreadyExists;
    }
    highlighted_roads_.push_back(road);
  }
  // The road's edges are read from the road leaves of its street's areas
  // only, leaf by leaf as the strand data says the street runs there; the
  // edges found before a failing step stay highlighted.
  container::List<uint64_t> found;
  ErrorType error_ck = found.Construct();
  if (error_ck == kErrNone) {
    // The search reads map data and runs without highlight_mutex_, so a pass being prepared need
    // not wait for it. `found` is filled by reference and keeps what was added before an error.
    error_ck = SearchMap(Maps(), road.mapId, [&found, &road](map::search::Searcher* searcher, map::MapFile*) {
      return searcher->GetMasterSlaveRoadList(road.roadId, &found);
    });
  }
  bool highlighted = false;
  {
    std::lock_guard<std::mutex> hold(highlight_mutex_);
    for (uint64_t edge_id : found) {
      const HighlightedEdge e{road.mapId, edge_id};
      // An edge may be highlighted already, by itself or through another road. It is skipped here
      // instead of being an error, unlike in AddAndHighlightEdge.
      if (std::find(highlighted_edges_.begin(), highlighted_edges_.end(), e) != highlighted_edges_.end()) continue;
      highlighted_edges_.push_back(e);
      RequestPass();
    }
    highlighted = !highlighted_edges_.empty();
  }
  // The error is reported after the edges that were found have been listed, so the caller can get
  // an error and still see part of the road highlighted.
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (highlighted && IsGraphicsInitialised() && highlight_target_ == nullptr) {
    error_ck = CreateHighlightedEdgesRenderTarget();
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  }
  return error_ck;
}

// Empties both lists at once but leaves the nodes alone: the flag tells UpdateHighlights to unload
// them while the next pass is prepared. Setting the flag under the same lock as the clearing keeps
// the two from being seen apart.
ErrorType GeoLayerProxy::ResetHighlight() {
  ErrorType error_ck = BaseLayerProxy::ResetHighlight();
  {
    std::lock_guard<std::mutex> hold(highlight_mutex_);
    highlighted_edges_.clear();
    highlighted_roads_.clear();
    highlights_reset_pending_ = true;
    RequestPass();
  }
  // Without the target RenderHighlights draws nothing, so the old strips vanish even though their
  // nodes live on until the next pass.
  const ErrorType destroyed = DestroyHighlightedEdgesRenderTarget();
  if (error_ck == kErrNone) error_ck = destroyed;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Returns a copy made under the lock, so the caller can walk it while other threads change the
// list.
std::vector<GeoLayerProxy::HighlightedEdge> GeoLayerProxy::GetHighlightedEdges() const {
  std::lock_guard<std::mutex> hold(highlight_mutex_);
  return highlighted_edges_;
}

ErrorType GeoLayerProxy::DecodeEdge(uint16_t map_id, uint64_t edge_id, map::geometry::edges::Edge* into,
                                     map::QuadTreeLeaf* leaf) {
  // Finds one edge by walking the leaf that holds it. On success `into` holds the edge and `leaf`,
  // when given, the leaf with its box. If the edge is not there, `into` has been overwritten by
  // the edges passed on the way, so its content counts only with kErrNone.
  MapProxyST::ContentManager* maps = Maps();
  map::MapFile* file = nullptr;
  ErrorType error_ck = maps != nullptr ? maps->FindMap(map_id, &file) : kErrNotInitialized;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  map::RoadMapLayer* layer = file->GetComplexLayer();
  EdgeIterator decoder;
  error_ck = layer != nullptr && into != nullptr ? kErrNone : kErrNotFound;
  if (error_ck == kErrNone) error_ck = decoder.Construct(layer);
  // The upper 32 bits of an edge id name its leaf: id 0x0000000500000003 lies in leaf 5. Only that
  // leaf is read, not the whole map.
  if (error_ck == kErrNone) error_ck = decoder.Prepare(static_cast<uint32_t>(edge_id >> 32));
  if (error_ck == kErrNone) error_ck = decoder.Begin(map::geometry::kLevelMaskAll, 0);
  // All levels are walked until the id matches. Reaching the end becomes kErrNotFound below, so
  // callers can tell a missing edge from a read error.
  while (error_ck == kErrNone) {
    error_ck = decoder.Next(into);
    if (error_ck == kErrNone && into->id == edge_id) break;
  }
  if (error_ck == kErrIteratorEnd) error_ck = kErrNotFound;
  if (error_ck == kErrNone && leaf != nullptr) {
    *leaf = decoder.GetLeaf();
    leaf->box = decoder.GetLeafHeader().box;
  }
  // The pass and the GL thread both look maps up: the reference goes back
  // under the manager's lock.
  maps->Lock();
  file->Release();
  maps->Unlock();
  return error_ck;
}

namespace {

// A point the street searches leave untouched when they find no place.
constexpr int32_t kNoPoint = INT32_MIN;

ErrorType BoxAround(const map::units::Point2D& point, math::Aabb2D<int32_t>* box) {
  // The searches answer kErrNone for an edge they do not find: no box then.
  if (point.x == kNoPoint && point.y == kNoPoint) return kErrNotFound;
  *box = math::Aabb2D<int32_t>(point.x - 1, point.y - 1, point.x + 1, point.y + 1);
  // The box reaches one unit to each side of the point: (100, 200) gives 99 to 101 by 199 to 201.
  // It is never empty, so a view can be fitted to it.
  return kErrNone;
}

}  // namespace

// The box surrounds the picked place on the edge, not the whole edge. The point starts as kNoPoint
// so that a search that succeeds without finding anything can be told from one that found a place.
ErrorType GeoLayerProxy::GetEdgeBBox(const PickedEdge& edge, math::Aabb2D<int32_t>* box) {
  map::units::Point2D point = {kNoPoint, kNoPoint};
  ErrorType error_ck = SearchMap(Maps(), edge.mapId, [&edge, &point](map::search::Searcher* searcher,
                                                                    map::MapFile*) {
    int32_t area_id = -1;
    int32_t postalcode_id = -1;
    return searcher->GetStreetHouseNumberLocation(edge.edgeId, edge.position, static_cast<uint32_t>(edge.side),
                                                  &point, &area_id, &postalcode_id);
  });
  if (error_ck == kErrNone) error_ck = BoxAround(point, box);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The road is represented by one location that the search picks on it, so the box does not cover
// the road's full length.
ErrorType GeoLayerProxy::GetRoadBBox(const PickedRoad& road, math::Aabb2D<int32_t>* box) {
  map::units::Point2D point = {kNoPoint, kNoPoint};
  ErrorType error_ck = SearchMap(Maps(), road.mapId, [&road, &point](map::search::Searcher* searcher,
                                                                    map::MapFile*) {
    int32_t postalcode_id = -1;
    return searcher->GetStreetAnywhereLocation(road.roadId, map::search::Searcher::kNone, &point, &postalcode_id);
  });
  if (error_ck == kErrNone) error_ck = BoxAround(point, box);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Entries without a node have nothing to unload. The list is emptied as well, and UpdateHighlights
// enters the edges that are still listed again.
void GeoLayerProxy::UnloadHighlightNodes() {
  for (HighlightNode& entry : highlight_nodes_) {
    if (entry.node == nullptr) continue;
    entry.node->Unload();
    delete entry.node;
  }
  highlight_nodes_.clear();
}

// Runs while a pass is prepared and brings the nodes in step with the list: old nodes go after a
// reset, new edges get an empty entry, and pass_highlights_ receives the edges the pass has to
// build.
ErrorType GeoLayerProxy::UpdateHighlights() {
  std::vector<HighlightedEdge> listed;
  {
    std::lock_guard<std::mutex> hold(highlight_mutex_);
    if (highlights_reset_pending_) {
      // Unloading comes before the copy of the list. An edge highlighted after the reset is thus
      // still in the copy and gets a new entry below.
      UnloadHighlightNodes();
      highlights_reset_pending_ = false;
    }
    listed = highlighted_edges_;
  }
  // Works on the copy, so the lock is not held during the comparison with the nodes. Edges already
  // known keep their entry and with it their finished strip.
  for (const HighlightedEdge& edge : listed) {
    const bool known = std::any_of(highlight_nodes_.begin(), highlight_nodes_.end(),
                                   [&edge](const HighlightNode& entry) { return entry.edge == edge; });
    if (!known) {
      HighlightNode entry;
      entry.edge = edge;
      highlight_nodes_.push_back(entry);
    }
  }
  // The pass builds what is missing or out of width.
  pass_highlights_.clear();
  for (const HighlightNode& entry : highlight_nodes_) {
    // Content is missing for a new edge, or too narrow or wide after a zoom. In the second case
    // the old strip stays on screen until PlaceHighlight replaces it.
    if (entry.content == nullptr || !entry.content->IsWidthValid()) pass_highlights_.push_back(entry.edge);
  }
  return kErrNone;
}

// A stop is no error: the edges left over still lack valid content, so the next UpdateHighlights
// lists them again.
ErrorType GeoLayerProxy::BuildHighlights() {
  for (const HighlightedEdge& edge : pass_highlights_) {
    if (StopRequested()) break;
    ErrorType error_ck = BuildHighlight(edge);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType GeoLayerProxy::BuildHighlight(const HighlightedEdge& highlighted) {
  MapTessellator* tessellator = &pass_tessellator_;
  // The view's scratch edge, sized for every map it holds.
  map::geometry::edges::Edge* edge = GetMap()->GetGlobalEdge();
  map::QuadTreeLeaf leaf;
  // The edge is decoded into the scratch geometry shared by the pass's steps, so its points must
  // be used up before the next edge is decoded.
  ErrorType error_ck = edge != nullptr ? DecodeEdge(highlighted.mapId, highlighted.edgeId, edge, &leaf) : kErrNoMemory;
  // An edge its leaf no longer holds is simply not drawn.
  if (error_ck == kErrNotFound || error_ck == kErrMapNotFound) return kErrNone;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The box starts at the first point and grows by the others. It stands in map units and does not
  // include the width of the band.
  math::Aabb2D<int32_t> box(edge->GetPoint(0).x, edge->GetPoint(0).y, edge->GetPoint(0).x, edge->GetPoint(0).y);
  for (uint32_t i = 1; i < edge->GetPointCount(); ++i) {
    const auto& q = edge->GetPoint(i);
    box = math::Aabb2D<int32_t>(std::min(box.minX, q.x), std::min(box.minY, q.y), std::max(box.maxX, q.x),
                                std::max(box.maxY, q.y));
  }
  // The sum is made in 64 bits because two large coordinates can exceed 32: 2000000000 +
  // 2100000000 does not fit an int32_t, while half of it, 2050000000, does.
  const int32_t cx = static_cast<int32_t>((static_cast<int64_t>(leaf.box.minX) + leaf.box.maxX) / 2);
  const int32_t cy = static_cast<int32_t>((static_cast<int64_t>(leaf.box.minY) + leaf.box.maxY) / 2);
  const double a = snapshot_.a;
  // The strip is tessellated in map units, so the width in pixels is multiplied by the units per
  // pixel. The result is also stored in the node, whose width check decides at later passes
  // whether the strip still fits the zoom.
  const float width = static_cast<float>(widths_.HighlightPixels(a, snapshot_.s) * snapshot_.UnitsPerPixel());
  auto* content = new Polyline(&widths_, &LineLayer::HighlightWidth, 8, 0.2f);
  GeometryInstance<float>* geometry =
      content != nullptr ? MakeBandGeometry(graphics::kVertexTypeP2F, 10 * edge->GetPointCount(), {255, 255, 255, 255})
                         : nullptr;
  if (geometry == nullptr) {
    delete content;
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // From here on the node holds the geometry, so the error paths below delete just the node.
  content->SetGeometryInstance(geometry);
  content->SetBuiltWidth(width);
  const math::Vector3D<float> offset(-static_cast<float>(cx), -static_cast<float>(cy), 0);
  error_ck = tessellator->TessellatePathV2(edge, geometry, BandStyle(width, offset, {255, 255, 255, 255}),
                                           kCapSegments);
  auto* node = error_ck == kErrNone ? new graphics::scene::CulledRTCRenderingNode(cx, cy, 0, box) : nullptr;
  if (error_ck == kErrNone && node == nullptr) error_ck = kErrNoMemory;
  if (error_ck != kErrNone) {
    delete content;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Loaded and placed on the GL thread; what is not placed goes there.
  error_ck = AddGLThreadTask([this, highlighted, node, content] {
    if (PlaceHighlight(highlighted, node, content)) return;
    delete content;
    delete node;
  });
  // When the task was not accepted its closure will not run, so both objects are deleted here.
  // Once accepted they belong to the closure and must not be touched again.
  if (error_ck != kErrNone) {
    delete content;
    delete node;
    QELD_ERROR_LINE(error_ck);
  }
  return error_ck;
}

// True means that the entry has taken over both node and content; false leaves them with the
// caller, which deletes them. The entry is looked up by its edge and not by a pointer from the
// pass, because the list may have changed since then.
bool GeoLayerProxy::PlaceHighlight(const HighlightedEdge& highlighted, graphics::scene::CulledRTCRenderingNode* node,
                                   Polyline* content) {
  if (!IsGraphicsInitialised()) return false;
  auto entry = std::find_if(highlight_nodes_.begin(), highlight_nodes_.end(),
                            [&highlighted](const HighlightNode& e) { return e.edge == highlighted; });
  // Reset since the pass began.
  if (entry == highlight_nodes_.end()) return false;
  // The new node is loaded before the old one is removed. If loading fails, the old strip stays in
  // place.
  if (node->Load(content) != kErrNone) return false;
  if (entry->node != nullptr) {
    entry->node->Unload();
    delete entry->node;
  }
  entry->node = node;
  entry->content = content;
  return true;
}

// Makes the quad that shows the highlight target in the highlight colour and starts its pulse. On
// failure the quad is deleted and `out` set to null, so the caller may delete it again without
// harm.
ErrorType GeoLayerProxy::CreateHighlightsTextureScreenQuad(VisualSceneNode<float>** out) {
  ErrorType error_ck =
      NewTextureScreenQuad(GetMap(), highlight_target_, GetColorScheme().GetPrimary(ColorScheme::kHighlight, 0), out);
  if (error_ck == kErrNone) error_ck = PulseInHighlightColour(*out);
  if (error_ck != kErrNone) {
    delete *out;
    *out = nullptr;
    QELD_ERROR_LINE(error_ck);
  }
  return error_ck;
}

ErrorType GeoLayerProxy::PulseInHighlightColour(VisualSceneNode<float>* quad) const {
  // Old animators go first. This method also runs on a quad that is pulsing already when the
  // colours change, and two pulses would otherwise work on the same colour.
  quad->RemoveAllAnimators();
  const Color color = GetColorScheme().GetPrimary(ColorScheme::kHighlight, 0);
  // The pulse runs between the full alpha and half of it, cut to a whole number: 200 goes down to
  // 100, 255 to 127. The hue stays the same.
  const Color half = {color.red, color.green, color.blue, static_cast<uint8_t>(color.alpha / 2)};
  ErrorType error_ck = quad->AddColorAnimator(color, half, kPulseSeconds, true);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType GeoLayerProxy::CreateHighlightedEdgesRenderTarget() {
  // A second target would overwrite the pointer to the first one, so callers test for null before
  // they call.
  if (highlight_target_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyInitialized);
    return kErrAlreadyInitialized;
  }
  // No screen camera: graphics are not up, nothing is drawn.
  if (highlight_camera_ == nullptr || GetMap() == nullptr) return kErrNone;
  ErrorType error_ck = NewViewportRenderTarget(GetMap(), &highlight_target_);
  VisualSceneNode<float>* quad = nullptr;
  if (error_ck == kErrNone && highlight_target_ != nullptr) error_ck = CreateHighlightsTextureScreenQuad(&quad);
  if (error_ck == kErrNone && quad != nullptr) error_ck = highlight_camera_->Load(quad);
  if (error_ck == kErrNone) return kErrNone;
  // Highlights are not drawn until the next attempt; only a want of memory
  // is the caller's to know.
  delete quad;
  QELD_ERROR_LINE(error_ck);
  // Takes back whatever part was made, so highlight_target_ is null again and a later call can
  // start afresh.
  DestroyHighlightedEdgesRenderTarget();
  return error_ck == kErrNoMemory ? kErrNoMemory : kErrNone;
}

ErrorType GeoLayerProxy::DestroyHighlightedEdgesRenderTarget() {
  // The quad goes first: it shows the target's texture.
  if (highlight_camera_ != nullptr) highlight_camera_->Unload();
  if (highlight_target_ == nullptr) return kErrNone;
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  ErrorType error_ck = engine != nullptr ? engine->Unload(highlight_target_) : kErrNone;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  highlight_target_->Release();
  highlight_target_ = nullptr;
  // The pointer is cleared even when the engine reported an error, so the target is never released
  // twice.
  return error_ck;
}

// Draws all strips in white into the target, then the quad once in the pulsing colour. The
// translucency is applied to the finished picture, so crossing strips do not show darker, and a
// new colour needs no new strips. Engine, map and camera were checked by Render.
ErrorType GeoLayerProxy::RenderHighlights() {
  if (highlight_nodes_.empty() || highlight_target_ == nullptr || highlight_camera_ == nullptr) return kErrNone;
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  ErrorType error_ck = engine->Render(GetMap()->GetCamera());
  // White strips summed: overlaps stay white.
  engine->SetRenderState(render_states_[4]);
  if (error_ck == kErrNone) error_ck = engine->Bind(highlight_target_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (HighlightNode& entry : highlight_nodes_) {
    if (entry.node == nullptr || error_ck != kErrNone) continue;
    error_ck = entry.node->Render();
  }
  // Unbound even when a strip failed; otherwise everything drawn afterwards would land in the
  // highlight target. The earlier error takes precedence over one from here.
  const ErrorType unbound = engine->Unbind(highlight_target_);
  if (error_ck == kErrNone) error_ck = unbound;
  engine->SetRenderState(render_states_[5]);
  if (error_ck == kErrNone) error_ck = highlight_camera_->Render();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Draws the flagged fills opaque into their own target and lays that over the view once,
// translucent. Two fills at half alpha blended directly would cover three quarters of the ground
// where they cross; through the target it stays one half.
ErrorType GeoLayerProxy::RenderFlaggedFills(CameraSceneNode* camera) {
  if (edges_target_ == nullptr || edges_quad_camera_ == nullptr) return kErrNone;
  // No flagged fill in view: the quad would show a clear target, nothing.
  const bool any = std::any_of(leaf_nodes_.begin(), leaf_nodes_.end(), [this](const LeafNode* node) {
    for (uint32_t i = 0; i < kClassCount; ++i) {
      if (HasSlot(node, kFlaggedFills, i)) return true;
    }
    return false;
  });
  if (!any) return kErrNone;
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  engine->SetRenderState(render_states_[6]);
  ErrorType error_ck = engine->Bind(edges_target_);
  // The binding failed, so there is nothing to unbind and the function may return here. After this
  // point Unbind has to be reached.
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (int32_t i = kClassCount - 1; i >= 0 && error_ck == kErrNone; --i) {
    for (LeafNode* node : leaf_nodes_) {
      if (error_ck != kErrNone || (!HasSlot(node, kCasing, i) && !HasSlot(node, kFill, i))) continue;
      error_ck = node->RenderContent(kFlaggedFills, i);
    }
  }
  const ErrorType unbound = engine->Unbind(edges_target_);
  if (error_ck == kErrNone) error_ck = unbound;
  engine->SetRenderState(render_states_[7]);
  if (error_ck == kErrNone) error_ck = edges_quad_camera_->Render();
  // The roads that follow are drawn through the live camera again.
  if (error_ck == kErrNone) error_ck = engine->Render(camera);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// ---------------------------------------------------------------------------
// Colours.

Color GeoLayerProxy::Fill(uint32_t display_class) const {
  // Fill and Border are the primary and secondary colour of the same scheme entry, so one road
  // class needs one index for both.
  return GetColorScheme().GetPrimary(ColorScheme::kRoadGeometry, static_cast<int32_t>(display_class));
}

Color GeoLayerProxy::Border(uint32_t display_class) const {
  return GetColorScheme().GetSecondary(ColorScheme::kRoadGeometry, static_cast<int32_t>(display_class));
}

// Changes the one colour of a geometry without touching its vertices. An empty slot or a node
// without geometry is passed over, which lets OnColorsChanged run through the slots without asking
// first.
void GeoLayerProxy::Recolor(LeafNode* node, uint32_t slot, const Color& color) {
  auto* visual = dynamic_cast<VisualSceneNode<float>*>(node->GetSlot(slot));
  if (visual == nullptr || visual->GetGeometryInstance() == nullptr) return;
  visual->GetGeometryInstance()->SetColor(color);
}

// The view's scheme comes first; the layer's own colors_ serves when there is no map or the map
// has none. Read the colours through here so that both cases keep working.
const ColorScheme& GeoLayerProxy::GetColorScheme() const {
  const ColorScheme* shown = GetMap() != nullptr ? GetMap()->GetColorScheme() : nullptr;
  return shown != nullptr ? *shown : colors_;
}

ErrorType GeoLayerProxy::SetDayStyle(const uint8_t* style_block) {
  if (style_block == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  ColorScheme* day = GetMap() != nullptr ? GetMap()->GetDayColorScheme() : nullptr;
  // A running pass reads the colours.
  StopBackgroundTasks();
  // The block must hold at least kStyleBlockSize bytes, as that many are copied whatever the
  // caller passed. The pass was stopped just before, so it cannot read a scheme that is half old
  // and half new.
  std::memcpy((day != nullptr ? day : &colors_)->GetStyleBlock(), style_block, ColorScheme::kStyleBlockSize);
  // Without graphics there is nothing on screen to recolour. The nodes built later read the new
  // colours by themselves.
  if (!IsGraphicsInitialised()) return kErrNone;
  return OnColorsChanged();
}

ErrorType GeoLayerProxy::OnColorsChanged() {
  ErrorType error_ck = BaseLayerProxy::OnColorsChanged();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Two ways lead to the new colours. Bands with one colour for the whole geometry are recoloured
  // in place, which is cheap. Arrows and the overview carry colours in their vertices and are
  // unloaded, so that the pass requested at the end builds them again.
  const Color ferry = GetColorScheme().GetPrimary(ColorScheme::kFerry, 0);
  for (LeafNode* node : leaf_nodes_) {
    for (uint32_t i = 0; i < kClassCount; ++i) {
      // Casings take the border colour even in far views, until the next
      // rebuild of the class.
      Recolor(node, kCasing + i, Border(i));
      Recolor(node, kFlaggedBorders + i, Border(i));
      Recolor(node, kFill + i, Fill(i));
      Recolor(node, kFlaggedFills + i, Fill(i));
      Recolor(node, kFerries + i, ferry);
    }
    Recolor(node, kRailways, GetColorScheme().GetSecondary(ColorScheme::kLine, 0));
    // The railway takes two slots, the base line in the secondary colour and the dashes over it in
    // the primary one, as in LoadLeafLines.
    Recolor(node, kRailways + 1, GetColorScheme().GetPrimary(ColorScheme::kLine, 0));
    Recolor(node, kRivers, GetColorScheme().GetPrimary(ColorScheme::kLine, 1));
    for (uint32_t i = 0; i < kClassCount; ++i) {
      if (!HasSlot(node, kArrows, i)) continue;
      error_ck = node->UnloadContent(kArrows, i);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    if (HasSlot(node, kOverview, 0)) {
      error_ck = node->UnloadContent(kOverview, 0);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
  }
  // The highlights pulse from the new colour (their strips stay white).
  for (uint32_t i = 0; highlight_camera_ != nullptr && i < highlight_camera_->GetChildCount(); ++i) {
    SceneNode* quad = highlight_camera_->GetChild(i);
    if (quad->GetType() != graphics::scene::kSceneNodeTypeVisual) continue;
    error_ck = PulseInHighlightColour(static_cast<VisualSceneNode<float>*>(quad));
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  RequestPass();
  return kErrNone;
}

ErrorType GeoLayerProxy::OnDpiChanged() {
  // The widths follow through the width functions at the next pass.
  RequestPass();
  return BaseLayerProxy::OnDpiChanged();
}

// ---------------------------------------------------------------------------
// Products.

MapProxyST::ContentManager* GeoLayerProxy::Maps() const {
  // Null without a map. Callers turn that into kErrNotInitialized instead of failing inside a
  // search.
  return GetMap() != nullptr ? GetMap()->GetMapManager() : nullptr;
}

ErrorType GeoLayerProxy::Unload(products::File* file) {
  // The pass's iterators and leaves read the file: it stops first (the
  // view's map manager drops the file only after its layers).
  const ErrorType stopped = BaseLayerProxy::Unload(file);
  // Files of other kinds have no leaves here, so stopping the tasks was all there was to do.
  auto* map_file = dynamic_cast<map::MapFile*>(file);
  if (map_file == nullptr) return stopped;
  DropIteratorsOf(map_file);
  // Its leaves leave the view at once: no node may outlive the layer its
  // key points to.
  for (auto it = leaf_nodes_.begin(); it != leaf_nodes_.end();) {
    const map::QuadTreeLeaf& leaf = (*it)->GetCell();
    if (leaf.layer == map_file->GetComplexLayer() || leaf.layer == map_file->GetSimplexLayer()) {
      // `leaf` refers into the node, so the key must be erased while the node still exists. After
      // the delete below the reference is no longer valid.
      leaf_node_map_.erase(LeafKey(leaf.layer, leaf.leafId));
      (*it)->Unload();
      delete *it;
      it = leaf_nodes_.erase(it);
    } else {
      ++it;
    }
  }
  // The leaf set also points to the layers of the file. It is emptied here, and the pass requested
  // next fills it again from the maps that remain.
  leaf_set_.GetLeaves().Clear();
  RequestPass();
  if (stopped != kErrNone) QELD_ERROR_LINE(stopped);
  return stopped;
}

// An iterator is dropped only when it is bound to one of the file's two layers, so one that is
// working on another map is kept. BindIterator makes a new one when the next leaf needs it.
void GeoLayerProxy::DropIteratorsOf(const void* file) {
  const auto* map_file = static_cast<const map::MapFile*>(file);
  const auto bound = [map_file](const map::geometry::RoadMapLayerInterface* layer) {
    return layer != nullptr && (layer == map_file->GetComplexLayer() || layer == map_file->GetSimplexLayer());
  };
  if (edge_iterator_ != nullptr && bound(edge_iterator_->GetLayer())) {
    delete edge_iterator_;
    edge_iterator_ = nullptr;
  }
  if (line_iterator_ != nullptr && bound(line_iterator_->GetLayer())) {
    delete line_iterator_;
    line_iterator_ = nullptr;
  }
}

// ---------------------------------------------------------------------------
// The pass.

uint16_t GeoLayerProxy::EffectiveMask(const map::QuadTreeLeaf& leaf) {
  // An overlap leaf has a mask of its own for the classes to draw. The edge and arrow passes both
  // ask here, so they agree on which classes a leaf has.
  return leaf.isOverlap ? leaf.overlapTagMask : leaf.tagMask;
}

bool GeoLayerProxy::WidthCurrent(const LeafNode* node, uint32_t kind, uint32_t index) const {
  // The slot number is kind plus index, so RecordLeaves can pass a plain slot with index 0. An
  // empty slot and a node that is no polyline both answer false. Arrows are plain visual nodes and
  // so never count as current, which is why UpdateDirections asks whether they are present
  // instead.
  const auto* polyline = dynamic_cast<const graphics::scene::BasePolylineNode*>(node->GetSlot(kind + index));
  return polyline != nullptr && polyline->IsWidthValid();
}

ErrorType GeoLayerProxy::UpdateBackgroundTasks() {
  // The snapshot of the live camera and the label overlaps.
  ErrorType error_ck = BaseLayerProxy::UpdateBackgroundTasks();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  MapProxyST* map = GetMap();
  const CameraSceneNode::Context& c = GetCameraSnapshot()->GetContext();
  // The pass runs beside the GL thread while the camera moves on. It therefore works with these
  // copied numbers, so that all leaves of one pass are built for the same zoom.
  snapshot_.x = c.x;
  snapshot_.y = c.y;
  snapshot_.a = c.z;
  snapshot_.f = c.scale[0];
  snapshot_.s = c.scale[1];
  snapshot_.rotation = c.rotation;
  snapshot_.tilt = c.tilt;
  snapshot_.width = map->GetViewportWidth();
  snapshot_.height = map->GetViewportHeight();
  snapshot_.dpi = map->GetDpi();
  ++pass_count_;

  // The leaf set of the view: the simplex layer from 600 up.
  const int32_t layer_kind = map->GetCamera()->GetContext().z >= 600.0 ? 1 : 0;
  const uint16_t mask = map->GetVisibleClassMask();
  error_ck = map->GetMapManager()->GetLeafSet(&layer_kind, *map->GetCamera(), &mask, &leaf_set_);
  // The order of the next steps matters: nodes must match the leaf set before their content is
  // weeded out, and both must be done before RecordLeaves notes what is there. A record taken
  // earlier could point to a deleted node or claim content that has just gone.
  if (error_ck == kErrNone) error_ck = UpdateLeafsContext();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  UpdateLeafsVisibility();
  UpdateLeafsContentVisibility();
  error_ck = UpdateHighlights();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The textures the pass puts on its nodes, taken here (the texture
  // manager is the GL thread's).
  for (uint32_t pattern : {1u, 4u, 8u}) Pattern(pattern);
  // The width verdicts are the frame's (the base updated the nodes before
  // preparing the pass).
  RecordLeaves();
  // The first closure answers true when the pass failed, and the second one asks for another pass.
  error_ck = AddBackgroundTask([this] { return UpdateWorldData() != kErrNone; }, [this] { RequestPass(); });
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Copies what the pass needs to know about each node, so the pass can decide what to build without
// reading the live nodes. The node pointer is carried along for HandOver alone.
void GeoLayerProxy::RecordLeaves() {
  pass_leaves_.clear();
  pass_leaves_.reserve(leaf_nodes_.size());
  for (LeafNode* node : leaf_nodes_) {
    LeafRecord record;
    record.node = node;
    record.cell = node->GetCell();
    record.origin_x = node->GetOriginX();
    record.origin_y = node->GetOriginY();
    // Each slot has one bit in a 64-bit mask, so kSlotCount must not exceed 64. `present` says
    // that something is placed and `current` that its width still fits; an empty slot has neither
    // bit.
    for (uint32_t slot = 0; slot < LeafNode::kSlotCount; ++slot) {
      if (node->GetSlot(slot) == nullptr) continue;
      record.present |= uint64_t{1} << slot;
      if (WidthCurrent(node, slot, 0)) record.current |= uint64_t{1} << slot;
    }
    pass_leaves_.push_back(record);
  }
}

// The steps share the tessellator and the scratch geometry, so they run one after another.
// Highlights and roads come first, then rivers, railways, arrows and the overview. An error ends
// the pass, while content handed over before it stays.
ErrorType GeoLayerProxy::UpdateWorldData() {
  ErrorType error_ck = BuildHighlights();
  if (error_ck == kErrNone) error_ck = UpdateEdges();
  if (error_ck == kErrNone) error_ck = UpdateLines(1);
  if (error_ck == kErrNone) error_ck = UpdateLines(0);
  if (error_ck == kErrNone) error_ck = UpdateDirections();
  if (error_ck == kErrNone) error_ck = UpdateLines(2);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType GeoLayerProxy::HandOver(const LeafRecord& leaf, uint32_t kind, uint32_t index, SceneNode* content,
                                  bool load) {
  // Takes over `content` whatever the result: it ends in the node, is deleted by the completion,
  // or is deleted below when the task was refused. Callers must clear their own pointer before the
  // call and not use it afterwards.
  LeafNode* node = leaf.node;
  // Content that is not placed -- graphics went first (the nodes with
  // them), or the slot refused it -- goes with the completion.
  ErrorType error_ck = AddGLThreadTask(
      [this, node, kind, index, content, load] {
        return !IsGraphicsInitialised() || Place(node, kind, index, content, load) != kErrNone;
      },
      [content] { DeleteNode(content); });
  if (error_ck != kErrNone) {
    delete content;
    QELD_ERROR_LINE(error_ck);
  }
  return error_ck;
}

ErrorType GeoLayerProxy::UpdateLeafsContext() {
  // Works in three steps: new leaves get nodes, nodes whose leaf came back with other masks are
  // replaced, and nodes whose leaf left the set are deleted. A leaf is known by its layer and id
  // together, since ids alone may repeat between layers.
  std::map<LeafKey, bool> visited;
  for (const map::QuadTreeLeaf& leaf : leaf_set_.GetLeaves()) {
    const LeafKey key(leaf.layer, leaf.leafId);
    visited[key] = true;
    auto found = leaf_node_map_.find(key);
    // A leaf that already has a node keeps it with all its content, so moving the view builds just
    // what comes in at the edge.
    if (found != leaf_node_map_.end()) continue;
    // The node's origin is the middle of the leaf's box, added up in 64 bits as in BuildHighlight.
    // The strips are built relative to it, so LeafRecord carries the same origin to the pass.
    const int32_t cx = static_cast<int32_t>((static_cast<int64_t>(leaf.box.minX) + leaf.box.maxX) / 2);
    const int32_t cy = static_cast<int32_t>((static_cast<int64_t>(leaf.box.minY) + leaf.box.maxY) / 2);
    auto* node = new LeafNode(cx, cy, 0, leaf);
    if (node == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    // Map and list must both receive the node: the list draws and owns it, the map keeps the next
    // pass from making a second one.
    leaf_node_map_[key] = node;
    leaf_nodes_.push_back(node);
  }
  // Keys of leaves that stay are refreshed (an overlap leaf may come back
  // with other levels, or as a selected leaf).
  for (auto it = leaf_nodes_.begin(); it != leaf_nodes_.end(); ++it) {
    const map::QuadTreeLeaf& old = (*it)->GetCell();
    if (visited.count(LeafKey(old.layer, old.leafId)) == 0) continue;
    for (const map::QuadTreeLeaf& leaf : leaf_set_.GetLeaves()) {
      if (leaf.layer != old.layer || leaf.leafId != old.leafId) continue;
      if (leaf.isOverlap != old.isOverlap || leaf.overlapTagMask != old.overlapTagMask ||
          leaf.tagMask != old.tagMask) {
        // A node cannot take a new key: its content is rebuilt under a new
        // node.
        auto* node = new LeafNode((*it)->GetOriginX(), (*it)->GetOriginY(), 0, leaf);
        if (node == nullptr) {
          QELD_ERROR_LINE(kErrNoMemory);
          return kErrNoMemory;
        }
        (*it)->Unload();
        // From here on `old` refers to a deleted node, so the key below is built from the leaf of
        // the set.
        delete *it;
        *it = node;
        leaf_node_map_[LeafKey(leaf.layer, leaf.leafId)] = node;
      }
      // Leaves the inner loop once the leaf was matched. This is also needed for correctness after
      // a replacement, because the loop's comparison would read `old` again.
      break;
    }
  }
  // Nodes whose leaves left are marked by their absence from `visited`.
  for (auto it = leaf_nodes_.begin(); it != leaf_nodes_.end();) {
    const map::QuadTreeLeaf& leaf = (*it)->GetCell();
    if (visited.count(LeafKey(leaf.layer, leaf.leafId)) != 0) {
      ++it;
      continue;
    }
    // Erased before the delete for the same reason as in Unload: the key is read from the node's
    // own cell.
    leaf_node_map_.erase(LeafKey(leaf.layer, leaf.leafId));
    (*it)->Unload();
    delete *it;
    it = leaf_nodes_.erase(it);
  }
  return kErrNone;
}

void GeoLayerProxy::UpdateLeafsVisibility() {
  // Done with the context: nodes of leaves out of the set went there.
}

// Removes content that should not be seen at this altitude. As it runs before RecordLeaves, the
// pass finds the slots empty and builds them again once the camera is back in range.
void GeoLayerProxy::UpdateLeafsContentVisibility() {
  const double a = snapshot_.a;
  for (LeafNode* node : leaf_nodes_) {
    for (uint32_t i = 0; i < kClassCount; ++i) {
      const int32_t c = static_cast<int32_t>(i);
      if (!widths_.ClassShown(c, a)) {
        // The flagged borders and fills go with the casing: kept, they
        // would still be drawn above the class's altitude limit.
        for (uint32_t kind : {kCasing, kFill, kFerries, kFlaggedBorders, kFlaggedFills}) {
          if (HasSlot(node, kind, i)) node->UnloadContent(kind, i);
        }
      } else if (!widths_.ClassNear(c, a)) {
        // Far: the casing alone, in the fill colour; near-only content goes.
        for (uint32_t kind : {kFill, kFlaggedFills}) {
          if (HasSlot(node, kind, i)) node->UnloadContent(kind, i);
        }
      }
      // Arrows need both a low camera and a visible class. They are tested apart from the branches
      // above because their altitude limit does not depend on the class's near range.
      if (!(a < kArrowAltitude && widths_.ClassShown(c, a)) && HasSlot(node, kArrows, i)) {
        node->UnloadContent(kArrows, i);
      }
    }
    const uint32_t line_slots[3] = {kRailways, kRivers, kOverview};
    // k is the line kind, the same number UpdateLines takes: 0 railways, 1 rivers, 2 overview. The
    // order of line_slots must follow it.
    for (uint32_t k = 0; k < 3; ++k) {
      if (!widths_.LineShown(static_cast<int32_t>(k), a)) {
        if (HasSlot(node, line_slots[k], 0)) node->UnloadContent(line_slots[k], 0);
        // The dashes go with the base line: kept, they would still be
        // drawn, without it.
        if (k == 0 && HasSlot(node, kRailways, 1)) node->UnloadContent(kRailways, 1);
      }
    }
  }
}

// Works out per leaf which classes need building and passes them on as one mask, so the leaf is
// decoded once for all of them. A mask of 0x5 stands for classes 0 and 2.
ErrorType GeoLayerProxy::UpdateEdges() {
  const double a = snapshot_.a;
  for (const LeafRecord& leaf : pass_leaves_) {
    // A stopped pass hands over what it built; the next one goes on.
    if (StopRequested()) break;
    const uint16_t mask = EffectiveMask(leaf.cell);
    uint16_t requested = 0;
    for (uint32_t i = 0; i < kClassCount; ++i) {
      const int32_t c = static_cast<int32_t>(i);
      if ((mask & (1u << i)) == 0 || !widths_.ClassShown(c, a)) continue;
      const bool near = widths_.ClassNear(c, a);
      // A class is asked for when its casing is missing or out of width. The lines below add a
      // ferry or fill that is there but out of width, and a fill that is missing although the view
      // is near. In a far view a missing fill is normal and does not count.
      bool wanted = !leaf.Current(kCasing, i);
      // A missing ferry node does not ask for the class again: most
      // classes have no ferries, so each pass would rebuild them, hand the
      // nodes over, and that hand-over would start the next pass; the
      // layer would never come to rest under a still camera.
      wanted = wanted || (leaf.Has(kFerries, i) && !leaf.Current(kFerries, i));
      wanted = wanted || (leaf.Has(kFill, i) && !leaf.Current(kFill, i));
      wanted = wanted || (!leaf.Has(kFill, i) && near);
      if (wanted) requested |= static_cast<uint16_t>(1u << i);
    }
    if (requested == 0) continue;
    ErrorType error_ck = LoadLeafEdges(leaf, requested);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType GeoLayerProxy::ClassBudget(uint32_t points, uint32_t ferry_points, uint32_t flagged_points, Budget* out) {
  // Splits the points of one class among its bands and gives each the vertices it may need. With
  // 100 points, 10 of them on ferries and 20 flagged, 70 are left for plain roads: 700 vertices
  // each for casing and fill, 40 for the ferries, 160 for the flagged border and 240 for the
  // flagged fill.
  const uint64_t p = points;
  const uint64_t f = ferry_points;
  const uint64_t t = flagged_points;
  // The counts come from the map file. If the parts exceed the whole, the unsigned subtraction
  // below would wrap to a huge number, so the leaf is refused as damaged. The sums are made in 64
  // bits and cannot overflow themselves.
  if (f + t > p) {
    QELD_ERROR_LINE(kErrBadStream);
    return kErrBadStream;
  }
  out->casing = (p - f - t) * 10;
  out->fill = out->casing;
  out->ferry = f * 4;
  // Twice the ferry's figure per point, because the dashed border is laid down once on each side
  // of the road.
  out->flagged_border = t * 8;
  out->flagged_fill = t * 12;
  return kErrNone;
}

ErrorType GeoLayerProxy::EnsureScratch(map::geometry::RoadMapLayerInterface* layer) {
  // The GL thread's own edge (highlights and boxes): the view's scratch
  // geometry belongs to the background passes.
  const map::geometry::Header* header = layer != nullptr ? layer->GetGeometryHeader() : nullptr;
  const uint32_t edge_room = header != nullptr && header->maxEdgePointCount > 2 ? header->maxEdgePointCount : 2;
  if (edge_ == nullptr) {
    edge_ = new map::geometry::edges::Edge();
    if (edge_ == nullptr || edge_->Construct(edge_room) != kErrNone) {
      delete edge_;
      edge_ = nullptr;
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
  } else if (edge_->GetCapacity() < edge_room && edge_->Reconstruct(edge_room) != kErrNone) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

namespace {

// Keeps `*iterator` when it is bound to the leaf's layer, else replaces it
// with one constructed on that layer; null after a failure.
template <class Iterator>
ErrorType BindIterator(const map::QuadTreeLeaf& leaf, Iterator** iterator) {
  // Leaves of one layer follow each other in a pass, so the iterator is mostly kept and just
  // prepared for the next leaf.
  if (*iterator != nullptr && (*iterator)->GetLayer() == leaf.layer) return kErrNone;
  delete *iterator;
  *iterator = new Iterator();
  if (*iterator == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = (*iterator)->Construct(leaf.layer);
  if (error_ck != kErrNone) {
    delete *iterator;
    *iterator = nullptr;
    QELD_ERROR_LINE(error_ck);
  }
  return error_ck;
}

}  // namespace

ErrorType GeoLayerProxy::UpdateEdgeIterator(const map::QuadTreeLeaf& leaf) {
  ErrorType error_ck = BindIterator(leaf, &edge_iterator_);
  // Passes decode into the view's scratch edge, sized for every map it holds.
  pass_edge_ = GetMap()->GetGlobalEdge();
  if (error_ck == kErrNone && pass_edge_ == nullptr) error_ck = kErrNoMemory;
  // Must follow the binding, since the iterator is null when that failed. The leaf header read by
  // LoadLeafEdges is the one prepared here.
  if (error_ck == kErrNone) error_ck = edge_iterator_->Prepare(leaf);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType GeoLayerProxy::UpdateLineIterator(const map::QuadTreeLeaf& leaf) {
  ErrorType error_ck = BindIterator(leaf, &line_iterator_);
  // Passes decode into the view's scratch line, sized for every map it holds.
  pass_line_ = GetMap()->GetGlobalLine();
  if (error_ck == kErrNone && pass_line_ == nullptr) error_ck = kErrNoMemory;
  if (error_ck == kErrNone) error_ck = line_iterator_->Prepare(leaf);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType GeoLayerProxy::Place(LeafNode* node, uint32_t kind, uint32_t index, SceneNode* content, bool load) {
  // Arrows come with `load` set, as they are built only for slots that were empty. The other kinds
  // may replace a node whose width no longer fits, and go through UpdateContent.
  ErrorType error_ck = load ? node->LoadContent(kind, index, content) : node->UpdateContent(kind, index, content);
  // Not placed: the slot stays as it was and the next pass asks again.
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Builds the bands of the requested classes for one leaf in four steps: it makes an empty node per
// band, tessellates each edge into the nodes of its class, orders the pieces of casings and fills,
// and hands the nodes over. Nothing is handed over until the whole leaf was decoded, so a failure
// while decoding changes nothing on screen.
ErrorType GeoLayerProxy::LoadLeafEdges(const LeafRecord& leaf, uint16_t classes) {
  ErrorType error_ck = UpdateEdgeIterator(leaf.cell);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The pass's own tessellator: the shared ones are the GL thread's.
  MapTessellator* tessellator = &pass_tessellator_;
  const map::geometry::LeafHeader& header = edge_iterator_->GetLeafHeader();
  const double a = snapshot_.a;
  const float s = snapshot_.s;
  const double u = snapshot_.UnitsPerPixel();
  const Color ferry_color = GetColorScheme().GetPrimary(ColorScheme::kFerry, 0);

  // The five nodes of each requested class: casing, fill, ferry, flagged
  // border, flagged fill.
  constexpr uint32_t kKinds[5] = {kCasing, kFill, kFerries, kFlaggedBorders, kFlaggedFills};
  // Owns the nodes until they are handed over. A null entry means that the band was not wanted or
  // is already gone, so drop_all may run at any point.
  Polyline* built[kClassCount][5] = {};
  const auto drop_all = [&built]() {
    for (auto& row : built) {
      for (Polyline*& content : row) {
        delete content;
        content = nullptr;
      }
    }
  };
  for (uint32_t i = 0; i < kClassCount && error_ck == kErrNone; ++i) {
    if ((classes & (1u << i)) == 0) continue;
    Budget budget;
    // The header's three counts for a class are its points in all, those on ferries and those on
    // flagged edges.
    error_ck = ClassBudget(header.levelCounts2[i], header.levelCounts3[i], header.levelCounts4[i], &budget);
    if (error_ck != kErrNone) break;
    const int32_t c = static_cast<int32_t>(i);
    const bool near = widths_.ClassNear(c, a);
    const bool has_ferries = header.levelCounts3[i] != 0;
    const bool has_flagged = header.levelCounts4[i] != 0;
    // The casing is made for every requested class, because a missing one makes UpdateEdges ask
    // again. Fills need a near view, and ferry and flagged bands need points in the leaf.
    const bool make[5] = {true, near, has_ferries, has_flagged, has_flagged && near};
    const uint64_t room[5] = {budget.casing, budget.fill, budget.ferry, budget.flagged_border, budget.flagged_fill};
    // In a far view the casing is the only band of a road and takes the fill colour; near, it is
    // the border around the fill. The five arrays here share the order of kKinds.
    const Color color[5] = {near ? Border(i) : Fill(i), Fill(i), ferry_color, near ? Border(i) : Fill(i), Fill(i)};
    const Polyline::WidthFunction function[5] = {&LineLayer::RoadCasingWidth, &LineLayer::RoadFillWidth,
                                                 &LineLayer::FerryWidth, &LineLayer::FlaggedBorderWidth,
                                                 &LineLayer::RoadFillWidth};
    const float pixels[5] = {widths_.RoadCasingPixels(c, a, s), widths_.RoadFillPixels(c, a, s),
                             widths_.FerryPixels(), widths_.FlaggedBorderPixels(a),
                             widths_.RoadFillPixels(c, a, s)};
    for (uint32_t k = 0; k < 5; ++k) {
      if (!make[k]) continue;
      auto* content = new Polyline(&widths_, function[k], c, 0.2f);
      // Ferries and flagged borders are dashed: a pattern along the band.
      graphics::scene::Texture* texture = k == 2 ? PassPattern(4) : (k == 3 ? PassPattern(8) : nullptr);
      // Without a texture the vertices carry no texture coordinates, and the band is drawn plain
      // instead of dashed.
      const uint32_t vertex_type = texture != nullptr ? graphics::kVertexTypeP2FT2F : graphics::kVertexTypeP2F;
      GeometryInstance<float>* geometry = content != nullptr ? MakeBandGeometry(vertex_type, room[k], color[k]) : nullptr;
      if (geometry == nullptr) {
        delete content;
        error_ck = kErrNoMemory;
        break;
      }
      content->SetGeometryInstance(geometry);
      content->SetTexture(texture);
      // Pixels become map units here: 6 pixels at 2.5 units per pixel are stored as 15. The same
      // widths are used for tessellating below, so the stored width must stay in step with them.
      content->SetBuiltWidth(static_cast<float>(pixels[k] * u));
      built[i][k] = content;
    }
  }
  // Cleared per leaf but kept as members, so their memory is used again by the next leaf.
  for (auto& starts : pass_starts_) {
    starts[0].clear();
    starts[1].clear();
  }
  // The altitude is rounded to the nearest whole number by adding one half before the cut: 599.4
  // gives 599 and 599.6 gives 600.
  if (error_ck == kErrNone) error_ck = edge_iterator_->Begin(classes, static_cast<uint32_t>(a + 0.5));
  const math::Vector3D<float> offset(-static_cast<float>(leaf.origin_x), -static_cast<float>(leaf.origin_y), 0);
  while (error_ck == kErrNone) {
    error_ck = edge_iterator_->Next(pass_edge_);
    // The end of the leaf is the normal way out and is turned into success; any other answer ends
    // the build with an error.
    if (error_ck == kErrIteratorEnd) {
      error_ck = kErrNone;
      break;
    }
    if (error_ck != kErrNone) break;
    const uint32_t c = pass_edge_->type.level;
    // The level comes from the map data and indexes arrays of kClassCount entries below, so it is
    // checked first.
    if (c >= kClassCount) {
      error_ck = kErrNotFound;
      break;
    }
    const int32_t ci = static_cast<int32_t>(c);
    const map::geometry::edges::Edge::ExtraType& extra = pass_edge_->extraType;
    const float fill = static_cast<float>(widths_.RoadFillPixels(ci, a, s) * u);
    // Ferries are the edges the routing takes as ferries (either ferry bit),
    // as the leaf header counts them. Tunnels are drawn as flagged edges;
    // a leaf whose header counts no tunnel points (written before tunnels
    // were counted there) has no room for them, and its tunnels are drawn
    // as plain roads, in the casing's room that holds their points.
    if (extra.IsFerry()) {
      Polyline* ferry = built[c][2];
      // No ferry node exists when the header counted no ferry points for the class. The edge is
      // then left out, as there is no buffer for it.
      if (ferry == nullptr) continue;
      const float width = static_cast<float>(widths_.FerryPixels() * u);
      error_ck = tessellator->TessellatePattern(pass_edge_, ferry->GetGeometryInstance(),
                                                BandStyle(width, offset, ferry_color), width * kFerryDashAspect);
    } else if (extra.IsTunnel() && header.levelCounts4[c] != 0) {
      Polyline* border = built[c][3];
      if (border == nullptr) continue;
      const float width = static_cast<float>(widths_.FlaggedBorderPixels(a) * u);
      const MapTessellator::Style style = BandStyle(width, offset, Border(c));
      // The border is drawn as two dashed bands, moved by half the fill's width to either side of
      // the middle line: a fill 10 units wide gives +5 and -5. Both go into the same geometry.
      error_ck = tessellator->TessellateDisplacedPattern(pass_edge_, border->GetGeometryInstance(), style,
                                                         width * kFlaggedDashAspect, fill / 2);
      if (error_ck == kErrNone) {
        error_ck = tessellator->TessellateDisplacedPattern(pass_edge_, border->GetGeometryInstance(), style,
                                                           width * kFlaggedDashAspect, -fill / 2);
      }
      // In a far view there is no flagged fill and the border stands alone.
      if (error_ck == kErrNone && built[c][4] != nullptr) {
        error_ck = tessellator->TessellatePathV2(pass_edge_, built[c][4]->GetGeometryInstance(),
                                                 BandStyle(fill, offset, Fill(c)), kCapSegments);
      }
    } else {
      if (built[c][0] == nullptr) continue;
      const float casing = static_cast<float>(widths_.RoadCasingPixels(ci, a, s) * u);
      // Notes how many vertices there are before the road is added, which is where its piece of
      // the strip begins. This has to come before the tessellation, as the count moves with it.
      pass_starts_[c][0].push_back(built[c][0]->GetGeometryInstance()->GetVertexBuffer()->GetCount());
      error_ck = tessellator->TessellatePathV2(pass_edge_, built[c][0]->GetGeometryInstance(),
                                               BandStyle(casing, offset, Border(c)), kCapSegments);
      // The fill follows the same edge as the casing with a smaller width, so the difference shows
      // as an even border on both sides.
      if (error_ck == kErrNone && built[c][1] != nullptr) {
        pass_starts_[c][1].push_back(built[c][1]->GetGeometryInstance()->GetVertexBuffer()->GetCount());
        error_ck = tessellator->TessellatePathV2(pass_edge_, built[c][1]->GetGeometryInstance(),
                                                 BandStyle(fill, offset, Fill(c)), kCapSegments);
      }
    }
  }
  if (error_ck != kErrNone) {
    drop_all();
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Casings and fills: one colour each, blended without a depth test or
  // face culling, so the order of their roads cannot show. In the order of
  // their place the renderer leaves out far more of what lies outside the
  // view, in fewer draw calls. Without memory for that they keep the map's
  // order.
  for (uint32_t i = 0; i < kClassCount; ++i) {
    for (uint32_t k = 0; k < 2; ++k) {
      if (built[i][k] == nullptr) continue;
      const std::vector<uint32_t>& starts = pass_starts_[i][k];
      graphics::OrderStripPieces(built[i][k]->GetGeometryInstance(), starts.data(),
                                 static_cast<uint32_t>(starts.size()));
    }
  }
  for (uint32_t i = 0; i < kClassCount; ++i) {
    for (uint32_t k = 0; k < 5; ++k) {
      Polyline* content = built[i][k];
      if (content == nullptr) continue;
      // The entry is cleared before the call because HandOver owns the node from then on, even
      // when it fails. The drop_all in the error path then deletes only nodes that were not handed
      // over yet.
      built[i][k] = nullptr;
      // Placed even when the leaf has nothing of that kind: the empty node
      // marks the class as built, so that the next pass does not ask again.
      error_ck = HandOver(leaf, kKinds[k], i, content, false);
      if (error_ck != kErrNone) {
        drop_all();
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
  }
  return kErrNone;
}

ErrorType GeoLayerProxy::UpdateDirections() {
  const double a = snapshot_.a;
  // Written as a negated comparison so that the limit itself counts as too high, in step with
  // UpdateLeafsContentVisibility, which unloads arrows from there on.
  if (!(a < kArrowAltitude)) return kErrNone;
  for (const LeafRecord& leaf : pass_leaves_) {
    if (StopRequested()) break;
    const uint16_t mask = EffectiveMask(leaf.cell);
    uint16_t requested = 0;
    for (uint32_t i = 0; i < kClassCount; ++i) {
      if ((mask & (1u << i)) == 0 || !widths_.ClassShown(static_cast<int32_t>(i), a)) continue;
      // Asks for presence, not for a valid width: placed arrows are kept while the camera zooms,
      // until they are unloaded with their class, by altitude or by a change of colours.
      if (!leaf.Has(kArrows, i)) requested |= static_cast<uint16_t>(1u << i);
    }
    if (requested == 0) continue;
    ErrorType error_ck = LoadLeafDirections(leaf, requested);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType GeoLayerProxy::LoadLeafDirections(const LeafRecord& leaf, uint16_t classes) {
  // The pass's own tessellator: the shared ones are the GL thread's.
  MapTessellator* tessellator = &pass_tessellator_;
  // One node per requested class, owned here until it is handed over. All are made before
  // decoding, so a class without one-way roads still gets its empty node.
  VisualSceneNode<float>* arrows[kClassCount] = {};
  const auto drop_all = [&arrows]() {
    for (VisualSceneNode<float>*& content : arrows) {
      delete content;
      content = nullptr;
    }
  };
  ErrorType error_ck = kErrNone;
  for (uint32_t i = 0; i < kClassCount; ++i) {
    if ((classes & (1u << i)) == 0) continue;
    auto* content = new VisualSceneNode<float>();
    graphics::scene::Texture* texture = PassPattern(1);
    // The vertices carry a colour of their own here, unlike those of the bands. The geometry's
    // colour is thereby free for the fade-in.
    const uint32_t vertex_type = texture != nullptr ? graphics::kVertexTypeP2FC4BT2F : graphics::kVertexTypeP2FC4B;
    GeometryInstance<float>* geometry =
        content != nullptr ? MakeBandGeometry(vertex_type, 64, Color{255, 255, 255, 255}) : nullptr;
    if (geometry == nullptr) {
      delete content;
      drop_all();
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    content->SetGeometryInstance(geometry);
    content->SetTexture(texture);
    arrows[i] = content;
    // New arrows fade in (the vertices carry their colour; the geometry's
    // runs from clear to white).
    error_ck = content->AddFadeInAnimator(render_states_[1], kArrowFadeSeconds);
    if (error_ck != kErrNone) {
      drop_all();
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  error_ck = UpdateEdgeIterator(leaf.cell);
  // The iterator is shared with LoadLeafEdges and bound anew for each leaf, so nothing is left
  // over from the step before.
  if (error_ck == kErrNone) error_ck = edge_iterator_->Begin(classes, 0);
  const math::Vector3D<float> offset(-static_cast<float>(leaf.origin_x), -static_cast<float>(leaf.origin_y), 0);
  const double a = snapshot_.a;
  const double u = snapshot_.UnitsPerPixel();
  while (error_ck == kErrNone) {
    error_ck = edge_iterator_->Next(pass_edge_);
    if (error_ck == kErrIteratorEnd) {
      error_ck = kErrNone;
      break;
    }
    if (error_ck != kErrNone) break;
    const uint32_t c = pass_edge_->type.level;
    if (c >= kClassCount) {
      error_ck = kErrNotFound;
      break;
    }
    // Just the two one-way values lead to arrows. A road with any other direction is skipped
    // below, as is one whose class has no node in this build.
    const uint8_t direction = pass_edge_->type.direction;
    // No arrows on tunnels (drawn as flagged edges) nor on ferries.
    if (pass_edge_->extraType.IsTunnel() || pass_edge_->extraType.IsFerry() || arrows[c] == nullptr ||
        (direction != map::geometry::edges::Edge::kDirectionForward &&
         direction != map::geometry::edges::Edge::kDirectionBackward)) {
      continue;
    }
    // The colour is written into the vertices, so it cannot be changed later through Recolor. This
    // is why OnColorsChanged unloads the arrows.
    const Color color = GetColorScheme().GetPrimary(ColorScheme::kRoadDirection, static_cast<int32_t>(c));
    const float size = widths_.DirectionArrowUnits(static_cast<int32_t>(c), a, snapshot_.s, u);
    error_ck = tessellator->TessellateDirections(pass_edge_, direction == map::geometry::edges::Edge::kDirectionForward,
                                                 arrows[c]->GetGeometryInstance(), BandStyle(size, offset, color));
  }
  for (uint32_t i = 0; i < kClassCount && error_ck == kErrNone; ++i) {
    VisualSceneNode<float>* content = arrows[i];
    if (content == nullptr) continue;
    // HandOver takes the node over, also when it fails. The loop ends at the first error, and the
    // drop_all after it deletes the nodes not reached; after a full run it finds nothing.
    arrows[i] = nullptr;
    // An empty arrow node still marks the class as done for this leaf.
    error_ck = HandOver(leaf, kArrows, i, content, true);
  }
  drop_all();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType GeoLayerProxy::UpdateLines(uint32_t kind) {
  const double a = snapshot_.a;
  if (!widths_.LineShown(static_cast<int32_t>(kind), a)) return kErrNone;
  // The three line kinds take the mask bits right above the nine road classes: railways 0x200,
  // rivers 0x400, overview 0x800. Both arrays are indexed by `kind`, which must be 0, 1 or 2.
  const uint16_t bits[3] = {0x200, 0x400, 0x800};
  const uint32_t slots[3] = {kRailways, kRivers, kOverview};
  for (const LeafRecord& leaf : pass_leaves_) {
    if (StopRequested()) break;
    // Overlap leaves are left out, so lines are drawn from the view's regular leaves alone.
    if (leaf.cell.isOverlap || (leaf.cell.tagMask & bits[kind]) == 0) continue;
    // For railways this looks at the base line only. The dashes are built together with it at the
    // same width, so one test answers for both.
    if (leaf.Current(slots[kind], 0)) continue;
    ErrorType error_ck = LoadLeafLines(leaf, kind);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType GeoLayerProxy::LoadLeafLines(const LeafRecord& record, uint32_t kind) {
  // The pass's own tessellator: the shared ones are the GL thread's.
  MapTessellator* tessellator = &pass_tessellator_;
  const map::QuadTreeLeaf& leaf = record.cell;
  ErrorType error_ck = UpdateLineIterator(leaf);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const double a = snapshot_.a;
  const double u = snapshot_.UnitsPerPixel();
  const float width = static_cast<float>(widths_.LinePixels(static_cast<int32_t>(kind), a) * u);
  const map::geometry::Header* header = leaf.layer->GetGeometryHeader();
  // The count is that of the longest line in the layer, not of the whole leaf; without a header 16
  // stands in for it.
  const uint64_t line_points = header != nullptr ? header->maxLinePointCount : 16;
  // Railways: base (0) and dashes (1); rivers and overview one node.
  Polyline* built[2] = {nullptr, nullptr};
  const uint32_t count = kind == 0 ? 2 : 1;
  // An overview line takes its colour from its own class, so the colour has to go into the
  // vertices. Railways and rivers have one colour for the whole geometry, which lets
  // OnColorsChanged recolour them in place.
  const uint32_t vertex_type = kind == 2 ? graphics::kVertexTypeP2FC4B : graphics::kVertexTypeP2F;
  Color colors[2] = {GetColorScheme().GetSecondary(ColorScheme::kLine, 0), GetColorScheme().GetPrimary(ColorScheme::kLine, 0)};
  if (kind == 1) colors[0] = GetColorScheme().GetPrimary(ColorScheme::kLine, 1);
  if (kind == 2) colors[0] = Color{255, 255, 255, 255};
  for (uint32_t n = 0; n < count; ++n) {
    built[n] = new Polyline(&widths_, &LineLayer::LineWidth, static_cast<int32_t>(kind), 0.2f);
    // The railway's dashes over its base line.
    graphics::scene::Texture* texture = n == 1 ? PassPattern(4) : nullptr;
    GeometryInstance<float>* geometry =
        built[n] != nullptr
            ? MakeBandGeometry(texture != nullptr ? graphics::kVertexTypeP2FT2F : vertex_type,
                           (kind == 2 ? 90 : 10) * line_points, colors[n])
            : nullptr;
    if (built[n] != nullptr) built[n]->SetTexture(texture);
    // Either the node or its geometry is missing. Both entries are deleted, since the railway's
    // first node may be finished when the second one fails; for the other kinds the second entry
    // is null.
    if (geometry == nullptr) {
      delete built[0];
      delete built[1];
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    built[n]->SetGeometryInstance(geometry);
    built[n]->SetBuiltWidth(width);
  }
  // The lines are chosen by their kind, and the altitude is rounded to a whole number as in
  // LoadLeafEdges.
  error_ck = line_iterator_->Begin(kind, static_cast<uint32_t>(a + 0.5));
  const math::Vector3D<float> offset(-static_cast<float>(record.origin_x), -static_cast<float>(record.origin_y), 0);
  while (error_ck == kErrNone) {
    error_ck = line_iterator_->Next(pass_line_);
    if (error_ck == kErrIteratorEnd) {
      error_ck = kErrNone;
      break;
    }
    if (error_ck != kErrNone) break;
    if (kind == 2) {
      const uint32_t c = pass_line_->lineClass;
      // The class is checked as for the roads, since Fill and the test below expect one of the
      // nine.
      if (c >= kClassCount) {
        error_ck = kErrNotFound;
        break;
      }
      // Classes 0 to 5 are shown in the fill colour of the road class with the same number, 6 to 8
      // in the ferry colour. Class 3 thus looks like the roads it stands for.
      const Color color = c <= 5 ? Fill(c) : GetColorScheme().GetPrimary(ColorScheme::kFerry, 0);
      error_ck = tessellator->TessellatePathV2(pass_line_, built[0]->GetGeometryInstance(),
                                               BandStyle(width, offset, color), kCapSegments);
    } else {
      // The base line comes first as a plain band; for railways the dashes then follow the same
      // points at the same width. They lie in a node of their own, so they can have another colour
      // and a texture.
      error_ck = tessellator->TessellatePathV2(pass_line_, built[0]->GetGeometryInstance(),
                                               BandStyle(width, offset, colors[0]), kCapSegments);
      if (error_ck == kErrNone && kind == 0) {
        error_ck = tessellator->TessellatePattern(pass_line_, built[1]->GetGeometryInstance(),
                                                  BandStyle(width, offset, colors[1]), width * kFerryDashAspect);
      }
    }
  }
  const uint32_t slots[3] = {kRailways, kRivers, kOverview};
  for (uint32_t n = 0; n < count; ++n) {
    Polyline* content = built[n];
    built[n] = nullptr;
    // After an error the remaining nodes are deleted here. If handing over the base line of a
    // railway fails, HandOver has deleted that node and the next round deletes the dashes, so
    // dashes are not sent on without their base.
    if (error_ck != kErrNone) {
      delete content;
      continue;
    }
    error_ck = HandOver(record, slots[kind], n, content, false);
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

}  // namespace proxy
}  // namespace libqeld
