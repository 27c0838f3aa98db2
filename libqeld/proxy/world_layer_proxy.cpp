/*
 * Draws the world map layer of a map view and answers country queries against the same product.
 * UpdateLayerTransformations runs a scheduled pass that picks the leaves in view and fills their
 * nodes with polygon meshes and boundary lines, then moves the sky, the sea and the nodes with the
 * camera; Render paints what those steps left behind. New map data, new colours and graphics
 * teardown go through DropNodes, which empties the cells and makes a pass due, so stale geometry
 * is rebuilt rather than patched. The sky and the sea are separate small scenes with cameras of
 * their own, built and dropped apart from the cells. No cell is built before graphics are
 * initialised and the engine takes nodes.
 */
#include "libqeld/proxy/world_layer_proxy.h"

#include <algorithm>
#include <cmath>

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/cloud_fade_texture.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/texture_manager.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/graphics/vertex.h"
#include "libqeld/map/color_scheme.h"
#include "libqeld/map/geometry/lines/line.h"
#include "libqeld/map/world/worldmap/lines/iterator.h"
#include "libqeld/map/world/worldmap/polygons/iterator.h"
#include "libqeld/products/file.h"
#include "libqeld/proxy/layer_pass.h"
#include "libqeld/proxy/map_proxy_st.h"

namespace libqeld {
namespace proxy {

using graphics::renderer::RenderingEngineInterface;
using graphics::scene::CameraSceneNode;
using graphics::scene::SkydomeNode;
using graphics::scene::Texture;
using graphics::scene::TextureManager;
using graphics::scene::VisualSceneNode;

namespace {

// Every polygon class.
constexpr uint32_t kAllClasses = 0xFFFFF;
// The built-in textures of the boundary kinds other than land boundaries.
constexpr uint32_t kDashTexture = 5;
// Dome meshes: slices and stacks.
constexpr uint32_t kSkySlices = 30;
// The night dome has the same colour at both ends, so there is no gradient for its ten slices to
// carry.
constexpr uint32_t kNightSkySlices = 10;
constexpr uint32_t kSkyStacks = 16;
constexpr uint32_t kCloudSlices = 30;
constexpr uint32_t kCloudStacks = 15;

// The cull argument sets both the switch and the mode: 1 means culling on in mode 1, 0 means off.
// The blend factors are filled in even where blending is off, so states differ in nothing but the
// five arguments.
graphics::renderer::RenderState MakeState(uint8_t depth_write, uint8_t cull, uint8_t texturing, uint8_t blending,
                                          uint8_t fog) {
  graphics::renderer::RenderState state;
  state.depth_write = depth_write;
  state.color_write = 1;
  state.cull_face = cull;
  state.cull_mode = cull;
  state.texturing = texturing;
  state.blending = blending;
  state.fog = fog;
  state.blend_source = 4;
  state.blend_destination = 5;
  return state;
}

// Unloads a node's GPU data and deletes it.
template <class Node>
void DropNode(Node** node) {
  // Null means already dropped, so teardown may come twice: the destructor after ReleaseGraphics
  // finds the cameras null and does nothing.
  if (*node == nullptr) return;
  (*node)->Unload();
  // The engine may be gone by now, and the node is deleted all the same. Where it exists it is
  // told before the delete, while the address still names a live node.
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine != nullptr) engine->UnloadNode(*node);
  delete *node;
  *node = nullptr;
}

// A rendering engine that takes nodes.
bool CanDraw() {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  return engine != nullptr && engine->IsInitialised();
}

// The view camera's projection with another far distance.
void SetFarPlane(CameraSceneNode* camera, float far_plane) {
  // Builds an off-centre frustum, because the view centre need not be the middle of the viewport.
  // With the near plane at 1 the bounds are plain slopes in units of the viewport height. A
  // viewport of 800 by 400 with its centre at (400, 300) gives left -1, right 1, bottom -0.25 and
  // top 0.75: the height spans 1, the width 800 / 400 = 2.
  const CameraSceneNode::Context& c = camera->GetContext();
  const float near_plane = 1.0f;
  // A viewport that has no size yet counts as 1 by 1, which keeps the divisions by h defined.
  const float width = static_cast<float>(std::max<int32_t>(c.viewport.width, 1));
  const float h = static_cast<float>(std::max<int32_t>(c.viewport.height, 1));
  const float cx = static_cast<float>(c.viewCenterX);
  const float cy = static_cast<float>(c.viewCenterY);
  camera->SetFieldOfView(MapProxyST::kFieldOfView);
  camera->SetDistances(near_plane, far_plane);
  math::Matrix4D projection;
  projection.PerspectiveFrustum(-cx / h, (width - cx) / h, cy / h - 1, cy / h, near_plane, far_plane);
  camera->SetProjection(projection);
}

}  // namespace

// The sky and sea cameras are raw pointers, so they must go here for a layer that is destroyed
// without a ReleaseGraphics.
WorldLayerProxy::~WorldLayerProxy() {
  DropNodes();
  UnloadSkyDome();
  UnloadWaterPolygon();
  ReleaseDashTexture();
}

ErrorType WorldLayerProxy::Construct(api::AbstractManagedObject* owner, MapProxyST* map) {
  ErrorType error_ck = BaseLayerProxy::Construct(owner, map);
  // Everything it does happens on the GL thread.
  SetBackgroundUpdatesEnabled(false);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Painted in order: no depth test anywhere. The sea, the land and the
  // boundaries fade into the view's fog with the distance, as the roads do.
  polygon_state_ = MakeState(0, 0, 0, 0, 1);
  // Of the four states the lines alone are textured and blended; the dash pattern needs both.
  line_state_ = MakeState(0, 0, 1, 1, 1);
  // OpenGL applies the write masks to clears too, so depth writing is on here: with it off, a
  // clear would leave the old depth values in place.
  clear_state_ = MakeState(1, 0, 0, 0, 0);
  water_state_ = MakeState(0, 0, 0, 0, 1);
  line_layer_.SetScheme(map != nullptr ? map->GetDisplaySettings() : nullptr);
  return kErrNone;
}

// --- Colours -------------------------------------------------------------------------

ErrorType WorldLayerProxy::GetClassColor(uint32_t polygon_class, graphics::Color* out) const {
  // Classes 0 to 19 pass. A negative number cast to unsigned, such as -1, becomes 4294967295 and
  // fails the same test, so one comparison covers both ends. On failure the caller's colour is
  // left untouched.
  const map::ColorScheme* scheme = GetMap() != nullptr ? GetMap()->GetColorScheme() : nullptr;
  if (scheme == nullptr || polygon_class >= kClassCount) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  *out = scheme->GetPrimary(map::ColorScheme::kPolygonGeometry, static_cast<int32_t>(polygon_class));
  return kErrNone;
}

// Class 1 is the country class here, the same number GetCountryBBox filters polygons by.
ErrorType WorldLayerProxy::GetCountryColor(graphics::Color* out) const { return GetClassColor(1, out); }

// Class 0 colours both the cleared frame and the sea plane, so the two match where the plane ends.
ErrorType WorldLayerProxy::GetBackgroundColor(graphics::Color* out) const { return GetClassColor(0, out); }

// --- Life cycle ------------------------------------------------------------------------

ErrorType WorldLayerProxy::InitGraphics() {
  ErrorType error_ck = BaseLayerProxy::InitGraphics();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Marked before the engine is tested, so a pass is due even if the engine starts taking nodes
  // later than this call.
  schedule_.MarkNeedsUpdate();
  // Nothing to draw with.
  if (!CanDraw()) return kErrNone;
  if (sky_camera_ == nullptr && TextureManager::HasInstance() &&
      TextureManager::GetInstance()->HasTextureResources()) {
    // Without the sky the map is still drawn.
    LoadSkyDome();
  }
  // A missing sea fails the call, unlike a missing sky. An existing sea plane is replaced, while
  // an existing sky was kept above.
  return LoadWaterPolygon();
}

ErrorType WorldLayerProxy::ReleaseGraphics() {
  // The base's error is held back until everything has been torn down, so a failure there leaves
  // no nodes or textures behind.
  ErrorType error_ck = BaseLayerProxy::ReleaseGraphics();
  DropNodes();
  UnloadSkyDome();
  UnloadWaterPolygon();
  ReleaseDashTexture();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType WorldLayerProxy::OnColorsChanged() {
  // What waits for the GL thread was built in the old colours.
  ErrorType error_ck = BaseLayerProxy::OnColorsChanged();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The cells go even when nothing can be drawn now; otherwise nodes in the old colours would turn
  // up once graphics are back.
  DropNodes();
  if (!IsGraphicsInitialised() || !CanDraw()) return kErrNone;
  // LoadSkyDome assigns its camera without looking at the old one, so the old sky has to go first
  // or it would leak.
  UnloadSkyDome();
  UnloadWaterPolygon();
  if (TextureManager::HasInstance() && TextureManager::GetInstance()->HasTextureResources()) {
    // Without the sky the map is still drawn in the new colours (the
    // failure is logged where it happened).
    LoadSkyDome();
  }
  return LoadWaterPolygon();
}

ErrorType WorldLayerProxy::ResetHighlight() {
  highlighted_.clear();
  DropNodes();
  return kErrNone;
}

void WorldLayerProxy::DropNodes() {
  // Dropping and marking belong together: with a camera that stands still, no view change would
  // make a pass due and the map would stay empty.
  UnloadAllLeafNodes();
  schedule_.MarkNeedsUpdate();
}

ErrorType WorldLayerProxy::Load(products::File* file) {
  if (file == nullptr) return kErrNone;
  if (file->GetProductType() == products::kProductTypeTextureResources) {
    // Without graphics nothing is remembered about the resources; InitGraphics asks the texture
    // manager again and loads the sky then.
    if (!IsGraphicsInitialised() || !CanDraw() ||
        !TextureManager::HasInstance() ||
        !TextureManager::GetInstance()->HasTextureResources()) {
      return kErrNone;
    }
    UnloadSkyDome();
    return LoadSkyDome();
  }
  if (file->GetProductType() != products::kProductTypeWorldMap) return kErrNone;
  MapProxyST* view = GetMap();
  // The file passed in serves as the signal that a world map has arrived. The map that is used is
  // the one the map manager holds.
  products::File* world = view != nullptr && view->GetMapManager() != nullptr ? view->GetMapManager()->GetWorldMap()
                                                                               : nullptr;
  if (world == nullptr) {
    // The layer keeps working without a world map.
    QELD_ERROR_LINE(kErrGeneral);
    return kErrNone;
  }
  // The old cells go while the old map is still set, because their leaves point into its layers.
  DropNodes();
  // The cast is unchecked and relies on the manager's world map being a WorldMapFile.
  world_map_ = static_cast<map::WorldMapFile*>(world);
  return kErrNone;
}

ErrorType WorldLayerProxy::Unload(products::File* file) {
  if (file == nullptr) return kErrNone;
  if (file->GetProductType() == products::kProductTypeTextureResources) {
    UnloadSkyDome();
    return kErrNone;
  }
  // Compared by address, so removing some other product, even another world map, leaves the cells
  // alone.
  if (file != world_map_) return kErrNone;
  // Its cells read the product.
  DropNodes();
  world_map_ = nullptr;
  return kErrNone;
}

// --- Cells ---------------------------------------------------------------------------

ErrorType WorldLayerProxy::UpdateLayerTransformations() {
  MapProxyST* view = GetMap();
  if (view == nullptr || view->GetCamera() == nullptr || !IsGraphicsInitialised() ||
      !CanDraw()) {
    return kErrNone;
  }
  CameraSceneNode* camera = view->GetCamera();
  // A failed pass (no world map among them) is logged and tried again next
  // frame; the nodes still follow the camera, and its code is the frame's.
  const ErrorType pass = schedule_.RunIfDue(camera->GetContext(), [this] { return RunPass(); });
  ErrorType error_ck = UpdateAuxiliaryCameras();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (Node* node : GetLeafNodes()) {
    error_ck = node->Update(camera, camera);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    // Lines whose width went out of tolerance are built again next frame.
    for (uint32_t kind = 0; kind < map::WorldLineLayer::kKindCount; ++kind) {
      // GetSlot counts slots straight through, while the load and unload calls take a group and a
      // kind. Polygons are slot 0 and lines follow, so kind 2 is slot 1 + 2 = 3.
      const auto* line = static_cast<const BoundaryLine*>(node->GetSlot(kLineGroup + kind));
      if (line != nullptr && !line->IsWidthValid()) schedule_.MarkNeedsUpdate();
    }
  }
  return pass;
}

ErrorType WorldLayerProxy::RunPass() {
  if (world_map_ == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  CameraSceneNode* camera = GetMap()->GetCamera();
  const double altitude = camera->GetContext().z;
  map::WorldMapLayer::LeafList leaves;
  ErrorType error_ck = leaves.Construct();
  // One pass takes its leaves from a single layer: an altitude of 39999 reads layer 0, 40000 reads
  // layer 1.
  if (error_ck == kErrNone) error_ck = world_map_->GetLeafSet(LayerIndexAt(altitude), *camera, &leaves);
  if (error_ck == kErrNone) {
    error_ck = SetLeafSet(leaves);
  }
  for (Node* node : GetLeafNodes()) {
    if (error_ck != kErrNone) break;
    // Polygons do not depend on the zoom, so a filled slot is left as it is and each node builds
    // them once. Lines are checked in every pass. After a failure the cells already built stay,
    // and the next pass goes on with those still empty.
    if (node->GetSlot(kPolygonGroup) == nullptr) error_ck = LoadPolygons(node);
    if (error_ck == kErrNone) error_ck = UpdateLines(node, altitude);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType WorldLayerProxy::LoadPolygons(Node* node) {
  const map::WorldGridLeaf& leaf = node->GetCell();
  // A leaf without a layer asks for layer -1; a layer that cannot be found ends in kErrNotFound
  // below.
  map::WorldMapLayer* layer = world_map_->GetLayer(leaf.layer != nullptr ? leaf.layer->GetLayerId() : -1);
  if (layer == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  // The view's decoding country polygon (the iterator sizes it).
  map::world::Polygon* polygon = GetMap()->GetGlobalCountryPolygon();
  if (polygon == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // The iterator has a fixed order of calls: Construct with the layer, Prepare with a leaf, Begin
  // with a mask, then Next until it answers kErrIteratorEnd. Any other code from Next is a real
  // failure.
  map::world::worldmap::polygons::Iterator<true> iterator;
  ErrorType error_ck = iterator.Construct(layer);
  if (error_ck == kErrNone) error_ck = iterator.Prepare(leaf);
  // The mask has one bit per class: 0xFFFFF sets bits 0 to 19, which matches kClassCount.
  if (error_ck == kErrNone) error_ck = iterator.Begin(kAllClasses);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The larger limit of the two layers is taken, so the size is the same whichever layer the leaf
  // is from. With limits of 500 and 200 points the mesh is asked for 3 * 500 = 1500; with no layer
  // at all the inner maximum of 1 still gives 3.
  const int32_t points = std::max(world_map_->GetLayer(0) != nullptr ? world_map_->GetLayer(0)->GetHeader().maxPolygonPoints : 0,
                                  world_map_->GetLayer(1) != nullptr ? world_map_->GetLayer(1)->GetHeader().maxPolygonPoints : 0);
  graphics::scene::GeometryInstance<float>* mesh = NewCellMesh(3 * static_cast<uint32_t>(std::max(points, 1)));
  auto* content = new VisualSceneNode<float>();
  if (mesh == nullptr || content == nullptr) {
    if (mesh != nullptr) mesh->Release();
    delete content;
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // From here the mesh goes with the content node, so the failure path below deletes the content
  // and does not release the mesh separately.
  content->SetGeometryInstance(mesh);
  while ((error_ck = iterator.Next(polygon)) == kErrNone) {
    graphics::Color color;
    // The polygon's level serves as its class, so a level outside the colour table stops the cell
    // with kErrNotFound.
    error_ck = GetClassColor(static_cast<uint32_t>(polygon->level), &color);
    // The accepted kinds form one unbroken range from strip to triangles; anything outside it is
    // refused before it reaches the mesh.
    if (error_ck == kErrNone && (polygon->kind < map::world::Polygon::kKindStrip ||
                                 polygon->kind > map::world::Polygon::kKindTriangles)) {
      error_ck = kErrNotSupported;
    }
    if (error_ck == kErrNone) error_ck = AppendPolygon(*polygon, node->GetOriginX(), node->GetOriginY(), color, mesh);
    if (error_ck != kErrNone) break;
  }
  // Reaching the end is the success case. The node takes the content over only if LoadContent
  // succeeds.
  if (error_ck == kErrIteratorEnd) error_ck = node->LoadContent(content, kPolygonGroup, 0);
  if (error_ck != kErrNone) {
    // One bad polygon discards the whole cell. Its slot stays empty, which is what makes the next
    // pass try it again.
    delete content;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType WorldLayerProxy::UpdateLines(Node* node, double altitude) {
  for (uint32_t kind = 0; kind < map::WorldLineLayer::kKindCount; ++kind) {
    const auto* line = static_cast<const BoundaryLine*>(node->GetSlot(kLineGroup + kind));
    ErrorType error_ck = kErrNone;
    // A kind in range is built when it is missing or its width is out of tolerance, a kind out of
    // range is unloaded if present, and the other combinations cost nothing.
    if (line_layer_.Shown(kind, altitude)) {
      if (line == nullptr || !line->IsWidthValid()) error_ck = LoadLines(node, kind, altitude);
    } else if (line != nullptr) {
      error_ck = node->UnloadContent(kLineGroup, kind);
    }
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType WorldLayerProxy::LoadLines(Node* node, uint32_t kind, double altitude) {
  const map::WorldGridLeaf& leaf = node->GetCell();
  map::WorldMapLayer* layer = world_map_->GetLayer(leaf.layer != nullptr ? leaf.layer->GetLayerId() : -1);
  const map::ColorScheme* scheme = GetMap()->GetColorScheme();
  if (layer == nullptr || scheme == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  // The view's decoding world line (the iterator sizes it).
  geometry::Path<int32_t>* world_line = GetMap()->GetGlobalWorldLine();
  if (world_line == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  map::world::worldmap::lines::Iterator<true> iterator;
  ErrorType error_ck = iterator.Construct(layer);
  if (error_ck == kErrNone) error_ck = iterator.Prepare(leaf);
  if (error_ck == kErrNone) {
    // The kind becomes a one-bit mask, so kind 3 asks for 1 << 3 = 8; eight bits leave room for
    // kinds 0 to 7. The altitude is rounded, not cut off: 1234.6 is passed as 1235.
    error_ck = iterator.Begin(static_cast<uint8_t>(1u << kind), static_cast<uint32_t>(std::lround(altitude)));
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const int32_t points = std::max(world_map_->GetLayer(0) != nullptr ? world_map_->GetLayer(0)->GetHeader().maxLinePoints : 0,
                                  world_map_->GetLayer(1) != nullptr ? world_map_->GetLayer(1)->GetHeader().maxLinePoints : 0);
  const graphics::Color color = scheme->GetPrimary(map::ColorScheme::kWorldLine, static_cast<int32_t>(kind));
  BoundaryLine* line = nullptr;
  // If the dash pattern cannot be loaded, DashTexture answers null, the same value land boundaries
  // pass, and the line is still built.
  error_ck = NewBoundaryLine(&line_layer_, kind, 10 * static_cast<uint32_t>(std::max(points, 1)), color,
                             kind == map::WorldLineLayer::kLandBoundary ? nullptr : DashTexture(), &line);
  if (error_ck != kErrNone) return error_ck;
  // Lines are geometry on the ground, so their width is converted from pixels: 1.5 pixels at 200
  // units per pixel make 300 units. The result holds for this zoom alone, which is why lines go
  // stale.
  const float width = static_cast<float>(line_layer_.Pixels(kind) * GetMap()->GetUnitsPerPixel());
  while ((error_ck = iterator.Next(world_line)) == kErrNone) {
    error_ck = TessellateBoundary(*world_line, node->GetOriginX(), node->GetOriginY(), width, line);
    if (error_ck != kErrNone) break;
  }
  if (error_ck == kErrIteratorEnd) {
    // The width is noted before the node takes the line, because IsWidthValid decides by it
    // whether the line has to be built again.
    line->SetBuiltWidth(width);
    // The slot may still hold the line being replaced. It is not touched until the new one is
    // complete, so a failed rebuild leaves the old line on screen.
    error_ck = node->UpdateContent(line, kLineGroup, kind);
  }
  if (error_ck != kErrNone) {
    delete line;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

Texture* WorldLayerProxy::DashTexture() {
  // Loaded at first need and then shared by all dashed lines. After a failure the pointer stays
  // null, so the next call tries again.
  if (dash_texture_ == nullptr) {
    dash_texture_ = LoadPattern(kDashTexture);
    if (dash_texture_ != nullptr) {
      // Repeating in s lets coordinates beyond 1 start the pattern afresh along a long line.
      // Clamping in t stops filtering at one edge from picking up texels of the opposite edge.
      dash_texture_->wrap_s = graphics::scene::kWrapRepeat;
      dash_texture_->wrap_t = graphics::scene::kWrapClampToEdge;
    }
  }
  return dash_texture_;
}

// The boundary lines draw with this texture, so both callers drop the cells before they give it
// back.
void WorldLayerProxy::ReleaseDashTexture() { GiveBackTexture(&dash_texture_); }

// --- Sky and sea -----------------------------------------------------------------------

ErrorType WorldLayerProxy::LoadSkyDome() {
  // Expects that no sky exists, and by day a texture manager that has its resources; the callers
  // see to both.
  MapProxyST* view = GetMap();
  const map::ColorScheme* scheme = view != nullptr ? view->GetColorScheme() : nullptr;
  // A scheme can only come from a view, so once it is not null the view may be used in the second
  // test.
  if (scheme == nullptr || view->GetCamera() == nullptr) return kErrNotInitialized;
  const bool night = view->IsNightSchemeShown();
  const graphics::Color top = scheme->GetPrimary(map::ColorScheme::kSky, 0);
  const graphics::Color band = scheme->GetSecondary(map::ColorScheme::kSky, 0);
  const CameraSceneNode::Context& live = view->GetCamera()->GetContext();
  // The radius lies just beyond the view's far distance, which is why the sky camera gets a far
  // plane twice as distant. With near 1 and far 1000 the dome has radius 1001, outside the view's
  // own 1000 but well inside the sky's 2000.
  const float radius = live.nearDistance + live.farDistance;

  ErrorType error_ck = kErrNone;
  sky_camera_ = new CameraSceneNode(0);
  if (sky_camera_ == nullptr) error_ck = kErrNoMemory;
  if (error_ck == kErrNone) error_ck = sky_camera_->Construct();
  if (error_ck == kErrNone) {
    error_ck = night ? SkydomeNode::Create(&sky_, graphics::kVertexTypeP3FC4B, radius, band, band, kNightSkySlices,
                                           kSkyStacks, kDomeArc)
                     : SkydomeNode::Create(&sky_, graphics::kVertexTypeP3FC4B, radius, top, band, kSkySlices,
                                           kSkyStacks, kDomeArc);
  }
  // Seen from inside: the front faces go.
  if (error_ck == kErrNone) error_ck = sky_->SetRenderState(MakeState(0, 1, 0, 0, 0));
  if (error_ck == kErrNone) {
    error_ck = SkydomeNode::CreateForClouds(&clouds_, graphics::kVertexTypeP3FC4BT2F, radius, kCloudSlices,
                                            kCloudStacks, kCloudArc);
  }
  // The clouds are textured and blended, so the sky behind shows through them; like the sky they
  // take no fog.
  if (error_ck == kErrNone) error_ck = clouds_->SetRenderState(MakeState(0, 1, 1, 1, 0));
  Texture* texture = nullptr;
  if (error_ck == kErrNone && night) {
    // The night's clouds: the second gradient colour fading out.
    clouds_->GetGeometryInstance()->SetColor(top);
    texture = new Texture();
    if (texture == nullptr) error_ck = kErrNoMemory;
    if (error_ck == kErrNone) error_ck = texture->Construct();
    if (error_ck == kErrNone) {
      error_ck = texture->LoadPVRTCFromMemory(graphics::scene::kCloudFadeTexture,
                                              graphics::scene::kCloudFadeTextureSize);
    }
    if (error_ck == kErrNone) {
      // The night texture belongs to the dome itself. managed_clouds_ stays null, which tells
      // UnloadSkyDome that there is nothing to give back to the manager.
      clouds_->SetTexture(texture);
      clouds_->SetOwnsTexture(true);
    } else if (texture != nullptr) {
      texture->Release();
    }
    // A texture released above must not be reached by the wrap and filter settings below.
    texture = error_ck == kErrNone ? texture : nullptr;
  } else if (error_ck == kErrNone) {
    texture = TextureManager::GetInstance()->LoadFromResourceID(libutils::VornString<>("sky_clouds"), &error_ck);
    // A null texture without an error code would pass as success, so it is given one.
    if (texture == nullptr && error_ck == kErrNone) error_ck = kErrNotFound;
    if (texture != nullptr) {
      clouds_->SetTexture(texture);
      managed_clouds_ = texture;
    }
  }
  if (texture != nullptr) {
    texture->wrap_s = graphics::scene::kWrapClampToEdge;
    texture->wrap_t = graphics::scene::kWrapClampToEdge;
    texture->mag_filter = graphics::scene::kFilterLinear;
    texture->min_filter = graphics::scene::kFilterLinear;
  }
  // The sky goes in before the clouds: neither writes depth, so the clouds must come later to
  // blend over it. The cleanup below relies on the same order when it reads the child count.
  if (error_ck == kErrNone) error_ck = sky_camera_->Load(sky_);
  if (error_ck == kErrNone) error_ck = sky_camera_->Load(clouds_);
  if (error_ck != kErrNone) {
    // Domes not attached yet are still this call's.
    if (sky_camera_ == nullptr || sky_camera_->GetChildCount() < 1) delete sky_;
    // A count of 1 means the sky already belongs to the camera and only the clouds are deleted
    // here; with 0 both are.
    if (sky_camera_ == nullptr || sky_camera_->GetChildCount() < 2) delete clouds_;
    // Cleared before UnloadSkyDome, which would otherwise call into a cloud dome that has just
    // been deleted.
    sky_ = nullptr;
    clouds_ = nullptr;
    UnloadSkyDome();
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

void WorldLayerProxy::UnloadSkyDome() {
  // A texture of the manager is taken off the dome before it is given back, so the dome holds no
  // pointer to it while it is unloaded and deleted.
  if (clouds_ != nullptr && managed_clouds_ != nullptr) clouds_->SetTexture(nullptr);
  GiveBackTexture(&managed_clouds_);
  sky_ = nullptr;
  clouds_ = nullptr;
  // The domes are its children.
  DropNode(&sky_camera_);
}

ErrorType WorldLayerProxy::LoadWaterPolygon() {
  MapProxyST* view = GetMap();
  if (view == nullptr || view->GetCamera() == nullptr) return kErrNotInitialized;
  graphics::Color ocean;
  ErrorType error_ck = GetBackgroundColor(&ocean);
  if (error_ck != kErrNone) return error_ck;
  // The colour was fetched first, so without a scheme the call fails and an existing plane stays.
  if (water_camera_ != nullptr) UnloadWaterPolygon();
  water_camera_ = new CameraSceneNode(0);
  auto* plane = new VisualSceneNode<float>();
  auto* mesh = new graphics::scene::GeometryInstance<float>();
  if (water_camera_ == nullptr || plane == nullptr || mesh == nullptr) error_ck = kErrNoMemory;
  if (error_ck == kErrNone) error_ck = water_camera_->Construct();
  if (error_ck == kErrNone) {
    plane->SetGeometryInstance(mesh);
    // Null marks that the plane has the mesh now; the failure path releases it only while it is
    // still held here.
    mesh = nullptr;
    error_ck = plane->GetGeometryInstance()->Construct(graphics::scene::kGeometryTypeTriangleStrip,
                                                       graphics::kVertexTypeP3F, 4u);
  }
  if (error_ck == kErrNone) {
    plane->GetGeometryInstance()->SetColor(ocean);
    const float f = view->GetCamera()->GetContext().farDistance;
    // The corners are in strip order: the first three make one triangle, the last three the other.
    // With a far distance of 1000 they cover a square of 2000 by 2000 centred on the origin.
    const float corners[4][2] = {{-f, -f}, {-f, f}, {f, -f}, {f, f}};
    for (const auto& corner : corners) {
      graphics::Vertex vertex;
      vertex.x = corner[0];
      vertex.y = corner[1];
      vertex.z = 0;
      if (error_ck == kErrNone) error_ck = plane->GetGeometryInstance()->GetVertexBuffer()->AddVertex(vertex);
    }
  }
  if (error_ck == kErrNone) error_ck = water_camera_->Load(plane);
  if (error_ck != kErrNone) {
    if (mesh != nullptr) mesh->Release();
    // Attaching the plane is the last step that can fail, so on any error it is not yet the
    // camera's and must be deleted here.
    delete plane;
    UnloadWaterPolygon();
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

void WorldLayerProxy::UnloadWaterPolygon() { DropNode(&water_camera_); }

ErrorType WorldLayerProxy::UpdateAuxiliaryCameras() {
  CameraSceneNode* camera = GetMap()->GetCamera();
  const CameraSceneNode::Context& live = camera->GetContext();
  if (sky_camera_ != nullptr) {
    // The whole live context is copied first and single values are overridden after it; the other
    // way round the copy would wipe them out.
    sky_camera_->GetMutableContext() = live;
    sky_camera_->SetScale(0, 1.0f);
    SetFarPlane(sky_camera_, 2 * live.farDistance);
    ErrorType error_ck = sky_camera_->Update(camera, nullptr);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  if (water_camera_ != nullptr) {
    // The view's tilt at its own altitude, on a camera at altitude 1
    // looking north.
    float tilt = live.tilt;
    // With a field of view of 0 the live tilt stands. Otherwise the automatic tilt is read from
    // the view's camera, or 0 is used where that mode is off.
    if (live.fieldOfView != 0) tilt = live.autoTiltMode != CameraSceneNode::kAutoTiltOff ? camera->GetAutoTilt() : 0;
    CameraSceneNode::Context& water = water_camera_->GetMutableContext();
    water = live;
    water.scale[0] = 1.0f;
    // At height 1 the plane's edge lies almost on the horizon: with a far distance of 1000,
    // straight ahead, it is about 0.06 degrees below it.
    water.z = 1.0;
    water.rotation = 0;
    water.autoRotation = false;
    water.autoTiltMode = CameraSceneNode::kAutoTiltOnly;
    // Both ends of the automatic tilt get the same value, so the tilt comes out as wanted although
    // this camera's altitude of 1 has nothing to do with the view's.
    water.highAltitudeTilt = tilt;
    water.lowAltitudeTilt = tilt;
    ErrorType error_ck = water_camera_->Update(water_camera_, nullptr);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType WorldLayerProxy::Render() {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  MapProxyST* view = GetMap();
  if (engine == nullptr || view == nullptr || view->GetCamera() == nullptr) return kErrNone;
  graphics::Color background;
  ErrorType error_ck = GetBackgroundColor(&background);
  if (error_ck == kErrNone) {
    // Set before the clear, since the clear obeys the write switches of the current state.
    engine->SetRenderState(clear_state_);
    error_ck = engine->Clear(background);
  }
  // The first error skips every later drawing step and is logged once at the end. The domes carry
  // their own render states; the sea plane has none, so its state is set here.
  if (error_ck == kErrNone && sky_camera_ != nullptr) error_ck = sky_camera_->Render();
  if (error_ck == kErrNone && water_camera_ != nullptr) {
    engine->SetRenderState(water_state_);
    error_ck = water_camera_->Render();
  }
  // Comes after the sky and the sea, which have cameras of their own, and before the cells, which
  // are placed by this one.
  if (error_ck == kErrNone) error_ck = engine->Render(view->GetCamera());
  if (error_ck == kErrNone) engine->SetRenderState(polygon_state_);
  for (Node* node : GetLeafNodes()) {
    if (error_ck == kErrNone) error_ck = node->RenderContent(kPolygonGroup, 0);
  }
  if (error_ck == kErrNone) engine->SetRenderState(line_state_);
  // A second loop, so that the polygons of every cell are down before the first line. In a single
  // loop a neighbouring cell's fill could cover a boundary along the shared edge.
  for (Node* node : GetLeafNodes()) {
    // Kinds 0, 1, 3, 2.
    if (error_ck == kErrNone) error_ck = node->RenderLines();
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// --- Items ------------------------------------------------------------------------------

uint32_t WorldLayerProxy::Pick(int32_t x, int32_t y) {
  MapProxyST* view = GetMap();
  if (world_map_ == nullptr || view == nullptr) return kNoCountry;
  const CameraSceneNode* camera = view->GetCamera();
  double ground[3] = {0, 0, 0};
  if (camera->ScreenToWorld(x, y, ground) != kErrNone) return kNoCountry;
  const double kLimit = 2147483647.0;
  // Written as negated comparisons so that NaN is refused too: it compares false with everything.
  // What passes fits into int32_t, so the casts below are defined; they cut towards zero, -12.7
  // becoming -12.
  if (!(std::fabs(ground[0]) < kLimit) || !(std::fabs(ground[1]) < kLimit)) return kNoCountry;
  int32_t code = -1;
  if (world_map_->PickCountry(LayerIndexAt(camera->GetContext().z), static_cast<int32_t>(ground[0]),
                              static_cast<int32_t>(ground[1]), camera->GetWorldScreenRay(x, y), &code) != kErrNone) {
    return kNoCountry;
  }
  // The starting value of -1 turns into 0xFFFFFFFF, which is kNoCountry, so a search that succeeds
  // without setting a code still reads as no country.
  return static_cast<uint32_t>(code);
}

ErrorType WorldLayerProxy::HighlightCountry(uint32_t code) {
  // The list keeps the order in which codes first arrived; the search is linear, so a call costs
  // more as the list grows.
  if (std::find(highlighted_.begin(), highlighted_.end(), code) != highlighted_.end()) return kErrNone;
  highlighted_.push_back(code);
  return kErrNone;
}

ErrorType WorldLayerProxy::SetCountryCodeState(uint32_t code, const libutils::VornString<>& state) {
  map::ColorScheme* scheme = GetMap() != nullptr ? GetMap()->GetColorScheme() : nullptr;
  if (scheme == nullptr || scheme->GetNamedColors().Find(state) == nullptr) return kErrNotFound;
  // The name is stored, not the colour, and replaces an earlier state of the same country. It is
  // checked against the scheme of this moment; a later colour change leaves the stored states as
  // they are.
  states_[code] = std::string(state.GetText(), state.GetByteLength());
  return kErrNone;
}

ErrorType WorldLayerProxy::ResetCountryCodeStates() {
  states_.clear();
  return kErrNone;
}

bool WorldLayerProxy::GetCountryCodeState(uint32_t code, std::string* state) const {
  // Looked up with find, which adds no entry for an unknown code; the caller's string is then left
  // unchanged.
  auto found = states_.find(code);
  if (found == states_.end()) return false;
  *state = found->second;
  return true;
}

ErrorType WorldLayerProxy::GetCountryBBox(uint32_t code, math::Aabb2D<int32_t>* box) {
  MapProxyST* view = GetMap();
  if (world_map_ == nullptr || view == nullptr) return kErrNone;
  const int32_t index = LayerIndexAt(view->GetCamera()->GetContext().z);
  map::WorldMapLayer* layer = world_map_->GetLayer(index);
  map::world::LeafIdList cells;
  // A missing layer is folded into kErrNotFound, so it ends like an unlisted country: success,
  // with the box untouched.
  ErrorType error_ck = layer != nullptr ? world_map_->GetCountryCodeLeafs(index, code, &cells) : kErrNotFound;
  // A country the index does not list has no polygon.
  if (error_ck == kErrNotFound) return kErrNone;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  map::world::worldmap::polygons::Iterator<true> iterator;
  error_ck = iterator.Construct(layer);
  // Stays true until a point of the country turns up, so what the caller left in the box does not
  // widen the result.
  bool first = true;
  for (uint32_t cell : cells) {
    math::Aabb2D<int> centre;
    // An error from Construct or from an earlier cell also stops the loop here and is reported
    // after it.
    if (error_ck != kErrNone || !CellCentreBox(layer->GetGridIndex()->GetHeader(), cell, &centre)) break;
    map::WorldMapLayer::LeafList leaves;
    error_ck = leaves.Construct();
    // The leaves are looked up by a box at the cell's centre rather than by its full extent, whose
    // edges touch the neighbouring cells.
    if (error_ck == kErrNone) error_ck = layer->GetLeafSet(centre, &leaves);
    for (const map::WorldGridLeaf& leaf : leaves) {
      if (error_ck == kErrNone) error_ck = iterator.Prepare(leaf);
      // Countries are the polygons of level 1.
      if (error_ck == kErrNone) error_ck = iterator.Begin(1u << 1);
      while (error_ck == kErrNone && (error_ck = iterator.Next(&polygon_)) == kErrNone) {
        AddCountryPoints(polygon_, code, &first, box);
      }
      // The end of one leaf is not an error. Left in place, the code would make every later leaf
      // and cell be skipped.
      if (error_ck == kErrIteratorEnd) error_ck = kErrNone;
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace proxy
}  // namespace libqeld
