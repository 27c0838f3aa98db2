/*
 * Draws a store map as country polygons coloured by a per-country state, with boundary lines on
 * top of a plain background. Once Load has found the product, UpdateLayerTransformations asks
 * schedule_ on each frame whether a pass is due; the pass picks the grid cells in view and fills
 * each cell node's polygon and line slots, which Render then draws. Changes of state, highlight or
 * colours do not repaint anything themselves: they unload the affected nodes and mark schedule_,
 * so the next pass builds them from the current values.
 */
#include "libqeld/proxy/store_layer_proxy.h"

#include <algorithm>
#include <cmath>

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/map/color_scheme.h"
#include "libqeld/map/geometry/lines/line.h"
#include "libqeld/map/world/polygon.h"
#include "libqeld/map/world/storemap/lines/iterator.h"
#include "libqeld/map/world/storemap/polygons/iterator.h"
#include "libqeld/products/file.h"
#include "libqeld/proxy/map_proxy_st.h"

namespace libqeld {
namespace proxy {

namespace {

// Ties a colour scheme key to the colour that Construct hands to the day scheme for it.
struct DefaultColor {
  const char* key;
  graphics::Color color;
};

// Render, LoadLines and GetCountryCodeStateColor look up the first three keys by the same literal
// text, so a key renamed here must be renamed there too.
constexpr DefaultColor kDefaultColors[] = {
    {"store_background", {88, 89, 91, 255}},
    {"store_boundary_line", {88, 89, 91, 255}},
    {"default_state", {200, 200, 200, 255}},
    {"highlight_state", {155, 191, 67, 255}},
};

}  // namespace

StoreLayerProxy::~StoreLayerProxy() { DropNodes(); }

// Without a map or a day colour scheme the default colours are skipped and construction still
// succeeds.
ErrorType StoreLayerProxy::Construct(api::AbstractManagedObject* owner, MapProxyST* map) {
  ErrorType error_ck = BaseLayerProxy::Construct(owner, map);
  // Everything it does happens on the GL thread.
  SetBackgroundUpdatesEnabled(false);
  if (error_ck != kErrNone) return error_ck;
  // Countries blend over the background; no depth.
  polygon_state_ = graphics::renderer::RenderState();
  polygon_state_.color_write = 1;
  polygon_state_.blending = 1;
  // Copied after the blending flags are set, so lines blend as polygons do and differ only in
  // using a texture.
  line_state_ = polygon_state_;
  line_state_.texturing = 1;
  line_layer_.SetScheme(map != nullptr ? map->GetDisplaySettings() : nullptr);
  clear_state_ = graphics::renderer::RenderState();
  // Clearing in OpenGL ES obeys the write masks, so both depth and colour writes are on for it.
  clear_state_.depth_write = 1;
  clear_state_.color_write = 1;
  map::ColorScheme* day = map != nullptr ? map->GetDayColorScheme() : nullptr;
  if (day == nullptr) return kErrNone;
  for (const DefaultColor& entry : kDefaultColors) {
    error_ck = day->LoadDynamic(libutils::VornString<>(entry.key), entry.color);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType StoreLayerProxy::ReleaseGraphics() {
  ErrorType error_ck = BaseLayerProxy::ReleaseGraphics();
  const ErrorType dropped = DropNodes();
  // The first failure is the one returned, but the later steps run regardless.
  if (error_ck == kErrNone) error_ck = dropped;
  // Highlights end with the graphics, while the country states are kept for the next time nodes
  // are built.
  ResetHighlight();
  return error_ck;
}

// A polygon's alpha depends on the highlight list at the time it is built, so the nodes have to go
// along with the list.
ErrorType StoreLayerProxy::ResetHighlight() {
  highlighted_.clear();
  return DropNodes();
}

ErrorType StoreLayerProxy::OnColorsChanged() {
  // What waits for the GL thread was built in the old colours.
  ErrorType error_ck = BaseLayerProxy::OnColorsChanged();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // A failure here is logged inside DropNodes and not passed on.
  DropNodes();
  return kErrNone;
}

// The common way to have everything built again: the nodes go and schedule_ is marked, even if
// unloading failed, so that the next frame runs a pass.
ErrorType StoreLayerProxy::DropNodes() {
  const ErrorType error_ck = UnloadAllLeafNodes();
  schedule_.MarkNeedsUpdate();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Looks the country up in states_ and uses the state's name as a key into the day scheme; a
// country without an entry uses default_state. Without a day scheme the output is left as it was.
ErrorType StoreLayerProxy::GetCountryCodeStateColor(uint32_t code, graphics::Color* out) {
  map::ColorScheme* day = GetMap() != nullptr ? GetMap()->GetDayColorScheme() : nullptr;
  if (day == nullptr) return kErrNotInitialized;
  auto found = states_.find(code);
  const libutils::VornString<> key(found != states_.end() ? found->second.c_str() : "default_state");
  ErrorType error_ck = day->GetColorByKey(key, out);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType StoreLayerProxy::UpdateLayerTransformations() {
  MapProxyST* view = GetMap();
  if (store_map_ == nullptr || view == nullptr || !IsGraphicsInitialised()) return kErrNone;
  graphics::scene::CameraSceneNode* camera = view->GetCamera();
  // A failed pass is logged where it failed and tried again next frame; the
  // nodes still follow the camera, and its code is the frame's.
  const ErrorType pass = schedule_.RunIfDue(camera->GetContext(), [this] { return RunPass(); });
  // Runs after the pass, so nodes created in this frame are placed in this frame too.
  for (Node* node : GetLeafNodes()) {
    ErrorType error_ck = node->Update(camera, camera);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    // Lines whose width went out of tolerance are built again next frame.
    const auto* line = static_cast<const BoundaryLine*>(node->GetSlot(kLineSlot));
    if (line != nullptr && !line->IsWidthValid()) schedule_.MarkNeedsUpdate();
  }
  return pass;
}

// Brings the nodes in line with the cells in view, then fills what is missing. Filled slots are
// kept, so a pass that failed halfway continues from there when it runs again. The caller has
// already checked that store_map_ and the map exist.
ErrorType StoreLayerProxy::RunPass() {
  map::StoreMapFile::LeafList leaves;
  ErrorType error_ck = store_map_->GetLeafSet(*GetMap()->GetCamera(), &leaves);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = SetLeafSet(leaves);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (Node* node : GetLeafNodes()) {
    if (node->GetSlot(kPolygonSlot) == nullptr) error_ck = LoadNode(node);
    // Boundary lines at every altitude.
    const auto* line = static_cast<const BoundaryLine*>(node->GetSlot(kLineSlot));
    // Lines are checked apart from polygons because their geometry has a built-in width: a zoom
    // change can outdate them while the polygons remain usable.
    if (error_ck == kErrNone && (line == nullptr || !line->IsWidthValid())) error_ck = LoadLines(node);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Decodes the cell's polygons one after another into the view's shared polygon and appends each to
// a single mesh, with its colour stored in the mesh. A change of state or highlight therefore
// needs a new mesh.
ErrorType StoreLayerProxy::LoadNode(Node* node) {
  // The view's decoding country polygon (the iterator sizes it).
  map::world::Polygon* polygon = GetMap()->GetGlobalCountryPolygon();
  if (polygon == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  map::world::storemap::polygons::Iterator<true> iterator;
  ErrorType error_ck = iterator.Construct(store_map_);
  if (error_ck == kErrNone) error_ck = iterator.Prepare(node->GetCell());
  if (error_ck == kErrNone) error_ck = iterator.Begin();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const map::world::Header* header = store_map_->GetHeader();
  // A maximum of 100 points asks for room for 300. A missing header or a maximum of zero asks for
  // 3, so the request is never zero.
  const uint32_t room = header != nullptr && header->maxPolygonPoints > 0
                            ? 3 * static_cast<uint32_t>(header->maxPolygonPoints)
                            : 3u;
  graphics::scene::GeometryInstance<float>* geometry = NewCellMesh(room);
  auto* mesh = new graphics::scene::VisualSceneNode<float>();
  if (geometry == nullptr || mesh == nullptr) {
    if (geometry != nullptr) geometry->Release();
    delete mesh;
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // The mesh answers for the geometry from here on, so the failure path below deletes only the
  // mesh.
  mesh->SetGeometryInstance(geometry);
  // Next ends the loop with kErrIteratorEnd once the cell is read through. Errors inside the loop
  // leave by break, so their code survives and a half-filled mesh is not attached.
  while ((error_ck = iterator.Next(polygon)) == kErrNone) {
    graphics::Color color;
    const uint32_t code = static_cast<uint32_t>(polygon->id);
    error_ck = GetCountryCodeStateColor(code, &color);
    if (error_ck != kErrNone) break;
    // Only highlighted countries keep the alpha of their colour. With an empty highlight list
    // every country is drawn with kDimAlpha.
    if (std::find(highlighted_.begin(), highlighted_.end(), code) == highlighted_.end()) color.alpha = kDimAlpha;
    error_ck = AppendPolygon(*polygon, node->GetOriginX(), node->GetOriginY(), color, geometry);
    if (error_ck != kErrNone) break;
  }
  // Once this succeeds the node holds the mesh; until then it belongs to this method, which
  // deletes it on failure.
  if (error_ck == kErrIteratorEnd) error_ck = node->LoadContent(kPolygonSlot, mesh);
  if (error_ck != kErrNone) {
    delete mesh;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Builds the cell's boundary lines at the width that suits the current scale and puts them in the
// line slot. The slot is not touched before the new line is complete, so an outdated line stays in
// place if building fails earlier.
ErrorType StoreLayerProxy::LoadLines(Node* node) {
  map::ColorScheme* day = GetMap()->GetDayColorScheme();
  graphics::Color color;
  ErrorType error_ck =
      day != nullptr ? day->GetColorByKey(libutils::VornString<>("store_boundary_line"), &color) : kErrNotFound;
  // The view's decoding world line (the iterator sizes it).
  geometry::Path<int32_t>* world_line = GetMap()->GetGlobalWorldLine();
  // Each step runs only if those before it succeeded, so the first error code reaches the check
  // below unchanged.
  if (error_ck == kErrNone && world_line == nullptr) error_ck = kErrNoMemory;
  map::world::storemap::lines::Iterator<true> iterator;
  if (error_ck == kErrNone) error_ck = iterator.Construct(store_map_);
  if (error_ck == kErrNone) error_ck = iterator.Prepare(node->GetCell());
  // Shown at every altitude: no thinning by altitude.
  if (error_ck == kErrNone) error_ck = iterator.Begin(0);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const map::world::Header* header = store_map_->GetHeader();
  // Sized from the longest line: 50 points ask for room for 500, and a missing or zero maximum
  // asks for 10.
  const uint32_t room = header != nullptr && header->maxLinePoints > 0 ? 10 * static_cast<uint32_t>(header->maxLinePoints)
                                                                        : 10u;
  BoundaryLine* line = nullptr;
  error_ck = NewBoundaryLine(&line_layer_, map::WorldLineLayer::kLandBoundary, room, color, nullptr, &line);
  if (error_ck != kErrNone) return error_ck;
  // Converts the width in pixels to map units: 2 pixels at 5 units per pixel give 10 units. The
  // result fits this scale only, which is why lines are rebuilt after zooming.
  const float width =
      static_cast<float>(line_layer_.Pixels(map::WorldLineLayer::kLandBoundary) * GetMap()->GetUnitsPerPixel());
  while ((error_ck = iterator.Next(world_line)) == kErrNone) {
    error_ck = TessellateBoundary(*world_line, node->GetOriginX(), node->GetOriginY(), width, line);
    if (error_ck != kErrNone) break;
  }
  if (error_ck == kErrIteratorEnd) {
    // Set before the line is handed over, since later frames judge through IsWidthValid whether
    // the line still fits.
    line->SetBuiltWidth(width);
    error_ck = node->UpdateContent(kLineSlot, line);
  }
  if (error_ck != kErrNone) {
    delete line;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Without a store map there are no nodes to draw and the background alone appears. After a failure
// the remaining draw calls are skipped and the first error is returned.
ErrorType StoreLayerProxy::Render() {
  graphics::renderer::RenderingEngineInterface* engine = graphics::renderer::RenderingEngineInterface::GetInstance();
  MapProxyST* view = GetMap();
  if (engine == nullptr || view == nullptr || view->GetCamera() == nullptr) return kErrNone;
  map::ColorScheme* day = view->GetDayColorScheme();
  graphics::Color background = {0, 0, 0, 255};
  // A missing day scheme counts as an error, so neither the clear nor any cell is drawn then.
  ErrorType error_ck = day != nullptr ? day->GetColorByKey(libutils::VornString<>("store_background"), &background)
                                      : kErrNotInitialized;
  if (error_ck == kErrNone) {
    engine->SetRenderState(clear_state_);
    error_ck = engine->Clear(background);
  }
  if (error_ck == kErrNone) error_ck = engine->Render(view->GetCamera());
  engine->SetRenderState(polygon_state_);
  for (Node* node : GetLeafNodes()) {
    if (error_ck == kErrNone) error_ck = node->RenderContent(kPolygonSlot);
  }
  // Lines wait until the polygons of all cells are drawn. Nothing here uses depth, so a
  // neighbouring cell's polygons would otherwise paint over them.
  engine->SetRenderState(line_state_);
  for (Node* node : GetLeafNodes()) {
    if (error_ck == kErrNone) error_ck = node->RenderContent(kLineSlot);
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The argument must not be null and serves only to recognise the product type; the file itself is
// taken from the map manager.
ErrorType StoreLayerProxy::Load(products::File* file) {
  if (file->GetProductType() != products::kProductTypeStoreMap) return kErrNone;
  MapProxyST* view = GetMap();
  products::File* store = view != nullptr && view->GetMapManager() != nullptr ? view->GetMapManager()->GetStoreMap()
                                                                               : nullptr;
  if (store == nullptr) {
    // The layer keeps working without a store map.
    QELD_ERROR_LINE(kErrGeneral);
    return kErrNone;
  }
  // The layer borrows this pointer and never deletes it. Unload must clear it before the product
  // goes away.
  store_map_ = static_cast<map::StoreMapFile*>(store);
  return kErrNone;
}

ErrorType StoreLayerProxy::Unload(products::File* file) {
  if (file != store_map_) return kErrNone;
  // Its cells read the product.
  DropNodes();
  // Null turns off updating and picking, and makes the country lookups return nothing.
  store_map_ = nullptr;
  return kErrNone;
}

// The name must exist in the current colour scheme; otherwise nothing changes and kErrNotFound is
// returned. Without a store map the state is just remembered and applies once cells are built.
ErrorType StoreLayerProxy::SetCountryCodeState(uint32_t code, const libutils::VornString<>& state) {
  map::ColorScheme* scheme = GetMap() != nullptr ? GetMap()->GetColorScheme() : nullptr;
  if (scheme == nullptr || scheme->GetNamedColors().Find(state) == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  // Stored before the cells are unloaded, and it stays stored if unloading fails.
  states_[code] = std::string(state.GetText(), state.GetByteLength());
  const ErrorType error_ck = ReloadLeafsWithCountryCode(code);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType StoreLayerProxy::ResetCountryCodeStates() {
  // The states stay until every country's cells went.
  for (const auto& entry : states_) {
    const ErrorType error_ck = ReloadLeafsWithCountryCode(entry.first);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  schedule_.MarkNeedsUpdate();
  // Unloaded cells are rebuilt in a later pass, not in the loop above, so by then the countries
  // find no entry and take default_state.
  states_.clear();
  return kErrNone;
}

// Collects the grid leaves that hold the country's polygons, using the product's country index.
// The caller must have constructed the list. Without a store map, or for an unlisted country, it
// succeeds and adds nothing.
ErrorType StoreLayerProxy::GetCountryLeaves(uint32_t code, map::StoreMapFile::LeafList* out) {
  if (store_map_ == nullptr) return kErrNone;
  map::world::LeafIdList cells;
  ErrorType error_ck = store_map_->GetCountryCodeLeafs(code, &cells);
  // A country the index does not list has no polygon.
  if (error_ck == kErrNotFound) return kErrNone;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (uint32_t cell : cells) {
    // The cell is looked up by a box at its centre, away from the edges it shares with its
    // neighbours.
    math::Aabb2D<int> centre;
    // A cell beyond the grid (a damaged index entry) holds nothing; the
    // country's other cells still count.
    if (!CellCentreBox(store_map_->GetGridIndex()->GetHeader(), cell, &centre)) continue;
    error_ck = store_map_->GetLeafSet(centre, out);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType StoreLayerProxy::ReloadLeafsWithCountryCode(uint32_t code) {
  // Only the country's cells go; they stay in the leaf set, so the next
  // frame makes their nodes again in the current states and highlight.
  map::StoreMapFile::LeafList leaves;
  ErrorType error_ck = leaves.Construct();
  if (error_ck == kErrNone) error_ck = GetCountryLeaves(code, &leaves);
  for (const map::GridLeaf& leaf : leaves) {
    // After one failure the remaining cells are left loaded.
    if (error_ck == kErrNone) error_ck = UnloadLeafNode(leaf);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  schedule_.MarkNeedsUpdate();
  return kErrNone;
}

// Reports only states set explicitly: a country drawn in default_state gives false and leaves the
// output as it was.
bool StoreLayerProxy::GetCountryCodeState(uint32_t code, std::string* state) const {
  auto found = states_.find(code);
  if (found == states_.end()) return false;
  *state = found->second;
  return true;
}

ErrorType StoreLayerProxy::HighlightCountry(uint32_t code) {
  // Highlighting a country again returns here, which spares a rebuild of all nodes.
  if (std::find(highlighted_.begin(), highlighted_.end(), code) != highlighted_.end()) return kErrNone;
  highlighted_.push_back(code);
  // Every other country's translucency changes too.
  return DropNodes();
}

// Reads the polygons in all of the country's cells and gathers the points of those with its code.
// If there is no store map or no cell, the box is not written although the result is kErrNone, so
// the caller should give it a known value beforehand.
ErrorType StoreLayerProxy::GetCountryBBox(uint32_t code, math::Aabb2D<int32_t>* box) {
  if (store_map_ == nullptr) return kErrNone;
  map::StoreMapFile::LeafList leaves;
  ErrorType error_ck = leaves.Construct();
  if (error_ck == kErrNone) error_ck = GetCountryLeaves(code, &leaves);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  map::world::storemap::polygons::Iterator<true> iterator;
  error_ck = iterator.Construct(store_map_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Shared by all cells, so the box goes on growing from one cell to the next instead of starting
  // afresh.
  bool first = true;
  map::world::Polygon polygon;
  for (const map::GridLeaf& leaf : leaves) {
    error_ck = iterator.Prepare(leaf);
    if (error_ck == kErrNone) error_ck = iterator.Begin();
    while (error_ck == kErrNone && (error_ck = iterator.Next(&polygon)) == kErrNone) {
      AddCountryPoints(polygon, code, &first, box);
    }
    // The loop stops on any code but kErrNone, including a failed Prepare or Begin; reaching the
    // end of the cell is the one good outcome.
    if (error_ck != kErrIteratorEnd) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Projects the screen point onto the ground and asks the store map which country lies there. Any
// failure on the way gives kNoCountry.
uint32_t StoreLayerProxy::Pick(int32_t x, int32_t y) {
  MapProxyST* view = GetMap();
  if (store_map_ == nullptr || view == nullptr) return kNoCountry;
  const graphics::scene::CameraSceneNode* camera = view->GetCamera();
  double ground[3] = {0, 0, 0};
  if (camera->ScreenToWorld(x, y, ground) != kErrNone) return kNoCountry;
  const double kLimit = 2147483647.0;
  // Converting a double outside the int32_t range is undefined, so a coordinate such as 3000000000
  // is refused. The negated comparison refuses NaN as well, because any comparison with NaN is
  // false.
  if (!(std::fabs(ground[0]) < kLimit) || !(std::fabs(ground[1]) < kLimit)) return kNoCountry;
  int32_t code = -1;
  if (store_map_->PickCountry(static_cast<int32_t>(ground[0]), static_cast<int32_t>(ground[1]),
                              camera->GetWorldScreenRay(x, y), &code) != kErrNone) {
    return kNoCountry;
  }
  return static_cast<uint32_t>(code);
}

}  // namespace proxy
}  // namespace libqeld
