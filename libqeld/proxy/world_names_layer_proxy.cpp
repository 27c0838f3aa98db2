/*
 * Turns the named points of the world map product into text labels and keeps them placed as the
 * camera moves. Load and Unload bind the product and its reader; UpdateBackgroundTasks then weeds
 * out old labels, picks the cells in view and queues UpdateWorldNames. That pass reads points cell
 * by cell, rasterises labels and queues each for the GL thread, where LoadWorldSettlementNode
 * files it in labels_. UpdateLayerTransformations chooses from labels_ the ones that fit, and
 * Render draws those. The pass must be stopped before the labels, the reader or the cells it uses
 * are taken away.
 */
#include "libqeld/proxy/world_names_layer_proxy.h"

#include <cmath>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/text/font_server.h"
#include "libqeld/map/color_scheme.h"
#include "libqeld/map/display_scheme.h"
#include "libqeld/math/matrix4d.h"
#include "libqeld/products/file.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "libqeld/proxy/text_label.h"

namespace libqeld {
namespace proxy {

using graphics::renderer::RenderingEngineInterface;
using graphics::scene::CameraSceneNode;
using graphics::text::Font;
using graphics::text::FontServer;
using map::DisplayScheme;

namespace {

// The display settings' group of per-class ranges and sizes of a kind;
// -1 for the kinds without classes.
int32_t ClassRanges(uint32_t kind) {
  switch (kind) {
    case WorldNamesLayerProxy::kWorldCountry:
      return DisplayScheme::kWorldCountryRanges;
    case WorldNamesLayerProxy::kWorldCapital:
      return DisplayScheme::kWorldCapitalRanges;
    case WorldNamesLayerProxy::kWorldWater:
      return DisplayScheme::kWorldWaterRanges;
    default:
      return -1;
  }
}

// Must name the same kinds as ClassRanges. The -1 sends FontPixelSize to the per-kind size
// instead.
int32_t ClassSizes(uint32_t kind) {
  switch (kind) {
    case WorldNamesLayerProxy::kWorldCountry:
      return DisplayScheme::kWorldCountrySizes;
    case WorldNamesLayerProxy::kWorldCapital:
      return DisplayScheme::kWorldCapitalSizes;
    case WorldNamesLayerProxy::kWorldWater:
      return DisplayScheme::kWorldWaterSizes;
    default:
      return -1;
  }
}

// The first value of a pair is the upper bound and the second the lower, both included: with first
// 200 and second 50, altitudes 50 and 200 pass and 201 does not.
bool InRange(const DisplayScheme& settings, int32_t group, int32_t index, double altitude) {
  return settings.GetSecond(group, index) <= altitude && altitude <= settings.GetFirst(group, index);
}

}  // namespace

WorldNamesLayerProxy::~WorldNamesLayerProxy() {
  // No pass may outlive what it reads; its labels are attached and go with
  // the rest.
  StopBackgroundTasksAndProcessQueue();
  UnloadAllLabels();
  delete screen_camera_;
  delete names_;
}

ErrorType WorldNamesLayerProxy::Construct(api::AbstractManagedObject* owner, MapProxyST* map) {
  ErrorType error_ck = BaseLayerProxy::Construct(owner, map);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // One state serves all labels: CreateLabel gives it to each new node and Render draws with it.
  label_state_ = LabelRenderState();
  return kErrNone;
}

// --- Tables ----------------------------------------------------------------------------

bool WorldNamesLayerProxy::IsKindShown(uint32_t kind, double altitude) const {
  const DisplayScheme* settings = GetMap() != nullptr ? GetMap()->GetDisplaySettings() : nullptr;
  // Without a map or settings no kind is shown. The kind is checked here because it becomes the
  // index into the ranges.
  if (settings == nullptr || kind >= kKindCount) return false;
  return InRange(*settings, DisplayScheme::kWorldPointRanges, static_cast<int32_t>(kind), altitude);
}

float WorldNamesLayerProxy::AbbreviationThreshold() const {
  const DisplayScheme* settings = GetMap() != nullptr ? GetMap()->GetDisplaySettings() : nullptr;
  // The 0 returned without settings would make every altitude from 0 up abbreviated, but both
  // callers ask IsKindShown first, which is false in that case.
  return settings != nullptr ? settings->GetFirst(DisplayScheme::kAbbreviationThreshold, 0) : 0.0f;
}

bool WorldNamesLayerProxy::IsPointShown(const map::WorldNamedPoint& point, double altitude) const {
  if (point.level < 0) return false;
  const uint32_t kind = static_cast<uint32_t>(point.level);
  // Passing this test also proves that the map and its settings exist; the class test below uses
  // them without checking again.
  if (!IsKindShown(kind, altitude)) return false;
  const int32_t classes = ClassRanges(kind);
  if (classes >= 0) {
    // The settings hold classes 0 to 5 only.
    return point.pointClass < kDisplayClassCount &&
           InRange(*GetMap()->GetDisplaySettings(), classes, point.pointClass, altitude);
  }
  // Continents have neither classes nor forms, so the range of the kind has decided already.
  if (kind != kWorldState) return true;
  // With a threshold of 10000, altitude 9999 shows full state names from either map layer, 10000
  // shows abbreviations of layer 0, and 40000 shows abbreviations of layer 1.
  if (altitude < AbbreviationThreshold()) return !point.name.IsAbbreviation();
  return point.name.IsAbbreviation() && point.layerId == (altitude >= kSimplifiedAltitude ? 1 : 0);
}

// Gives 0 when there are no settings or when the kind or class lies outside the tables. The pass
// also uses this size as the margin between labels, so a change here moves both.
uint32_t WorldNamesLayerProxy::FontPixelSize(uint32_t kind, uint32_t display_class) const {
  const DisplayScheme* settings = GetMap() != nullptr ? GetMap()->GetDisplaySettings() : nullptr;
  if (settings == nullptr || kind >= kKindCount) return 0;
  const int32_t sizes = ClassSizes(kind);
  float points = 0;
  if (sizes >= 0) {
    if (display_class >= kDisplayClassCount) return 0;
    points = settings->GetFirst(sizes, static_cast<int32_t>(display_class));
  } else {
    points = settings->GetFirst(DisplayScheme::kWorldPointSizes, static_cast<int32_t>(kind));
  }
  return PointsToPixels(GetMap()->GetDpi(), points);
}

uint32_t WorldNamesLayerProxy::OutlineWidth() const {
  return GetMap() != nullptr ? PointsToPixels(GetMap()->GetDpi(), kOutlinePoints) : 0;
}

// On failure the output is left untouched, so the caller must look at the code before using the
// colour. CreateLabel makes no label then.
ErrorType WorldNamesLayerProxy::GetFillColor(uint32_t kind, graphics::Color* out) const {
  const map::ColorScheme* scheme = GetMap() != nullptr ? GetMap()->GetColorScheme() : nullptr;
  if (scheme == nullptr || kind >= kKindCount) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  *out = scheme->GetPrimary(map::ColorScheme::kWorldPoint, static_cast<int32_t>(kind));
  return kErrNone;
}

ErrorType WorldNamesLayerProxy::GetBorderColor(uint32_t kind, graphics::Color* out) const {
  const map::ColorScheme* scheme = GetMap() != nullptr ? GetMap()->GetColorScheme() : nullptr;
  if (scheme == nullptr || kind >= kKindCount) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  *out = scheme->GetSecondary(map::ColorScheme::kWorldPoint, static_cast<int32_t>(kind));
  return kErrNone;
}

// --- Life cycle ---------------------------------------------------------------------------

ErrorType WorldNamesLayerProxy::InitGraphics() {
  ErrorType error_ck = BaseLayerProxy::InitGraphics();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // A second call keeps the camera it finds. The pointer also acts as a switch: while it is null
  // no placement happens and no pass is queued.
  if (screen_camera_ == nullptr) {
    error_ck = NewScreenCamera(&screen_camera_);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

ErrorType WorldNamesLayerProxy::ReleaseGraphics() {
  // The pass stops first; then the cells' nodes go.
  ErrorType error_ck = LeafContentLayerProxy::ReleaseGraphics();
  UnloadAllLabels();
  delete screen_camera_;
  // Must become null, not just deleted: InitGraphics makes a new camera only when it finds null,
  // and the destructor deletes the pointer again.
  screen_camera_ = nullptr;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType WorldNamesLayerProxy::OnColorsChanged() {
  // The running pass stops first; what it handed over goes with the rest.
  const ErrorType error_ck = BaseLayerProxy::OnColorsChanged();
  UnloadAllLabels();
  // Without this request the layer could stay empty after the labels are gone, as placement alone
  // makes no new ones.
  RequestPass();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType WorldNamesLayerProxy::Load(products::File* file) {
  // Products of other types are not an error; they are passed over with kErrNone, as in Unload.
  if (file == nullptr || file->GetProductType() != products::kProductTypeWorldMap) return kErrNone;
  // No pass reads the reader while it changes.
  StopAndRequestPass();
  MapProxyST* view = GetMap();
  // The map is taken from the map manager and not from the argument, which only tells that a world
  // map came.
  products::File* world = view != nullptr && view->GetMapManager() != nullptr ? view->GetMapManager()->GetWorldMap()
                                                                               : nullptr;
  if (world == nullptr) {
    QELD_ERROR_LINE(kErrGeneral);
    return kErrGeneral;
  }
  // A second Load leaves the reader and map already held as they are.
  if (names_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  // Set before the reader is built and kept if that fails. A later Unload of the product then
  // still matches, while the null names_ keeps passes from being queued.
  world_map_ = static_cast<map::WorldMapFile*>(world);
  names_ = new map::world::worldmap::NamesReader();
  if (names_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = names_->Construct(world_map_);
  if (error_ck != kErrNone) {
    // Without its names the map shows no labels.
    delete names_;
    names_ = nullptr;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType WorldNamesLayerProxy::Unload(products::File* file) {
  if (file == nullptr || file->GetProductType() != products::kProductTypeWorldMap || world_map_ == nullptr) {
    return kErrNone;
  }
  // A different world map must not tear down the one held, so nothing has been touched up to this
  // point.
  if (file != world_map_) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  // Labels and reader read the product; the pass stops first.
  StopAndRequestPass();
  UnloadAllLabels();
  // The cells name the product's layers; a later product at the same
  // address must not pass for them.
  const ErrorType error_ck = UnloadAllLeafNodes();
  // Reached even when removing the cells failed; the error is only reported at the end, so no
  // pointer to the product stays behind.
  delete names_;
  names_ = nullptr;
  world_map_ = nullptr;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// --- Labels --------------------------------------------------------------------------------

Font* WorldNamesLayerProxy::KindFont(uint32_t kind) const {
  // Null while there is no font server.
  if (!FontServer::HasInstance()) return nullptr;
  FontServer* fonts = FontServer::GetInstance();
  return kind == kWorldCountry ? fonts->GetSecondFont() : fonts->GetFirstFont();
}

// Both the collision test in LoadWorldNames and the drawing in CreateLabel measure through here,
// so they agree on font, size and outline. The level must be 0 to 4, which IsPointShown has
// settled before the pass calls this.
bool WorldNamesLayerProxy::MeasureText(const map::WorldNamedPoint& point, bool exact, int32_t* width,
                                       int32_t* height, graphics::text::TextBounds* bounds) const {
  const uint32_t kind = static_cast<uint32_t>(point.level);
  return MeasureLabelText(KindFont(kind), FontPixelSize(kind, point.pointClass), OutlineWidth(), point.name.text,
                          exact, width, height, bounds);
}

// Runs in the pass while LoadWorldNames holds the text lock. Null means the point gets no label,
// whatever the cause, and the pass goes on with the next point. The node made here is not loaded
// yet; that is left to the GL thread.
WorldNamesLayerProxy::Label* WorldNamesLayerProxy::CreateLabel(const map::WorldNamedPoint& point) {
  const uint32_t kind = static_cast<uint32_t>(point.level);
  graphics::Color fill;
  graphics::Color border;
  graphics::text::TextBounds bounds{0, 0, 0, 0};
  int32_t w = 0;
  int32_t h = 0;
  if (GetFillColor(kind, &fill) != kErrNone || GetBorderColor(kind, &border) != kErrNone ||
      !MeasureText(point, true, &w, &h, &bounds) || w <= 0 || h <= 0) {
    return nullptr;
  }
  // The texture is rounded up while the label keeps its measured size: a text of 100 by 30 pixels
  // gets a texture of 128 by 32. Both sizes go to NewLabelNode.
  const int32_t texture_width = PowerOfTwoAtLeast(w);
  const int32_t texture_height = PowerOfTwoAtLeast(h);
  // The raster is the pass's alone.
  if (!raster_constructed_) {
    if (raster_.Construct() != kErrNone) return nullptr;
    raster_constructed_ = true;
  }
  // One raster is reused for every label, so its content must be taken over by NewLabelNode before
  // the next label is made.
  if (raster_.Resize(texture_width, texture_height) != kErrNone) return nullptr;
  // The start is moved by the measured bounds: with min_x -2 and max_y 20 drawing starts at (2,
  // 20), which brings the leftmost extent of the text to column 0.
  if (DrawOutlinedText(KindFont(kind), &raster_, point.name.text, -bounds.min_x, bounds.max_y, border, fill) !=
      kErrNone) {
    return nullptr;
  }
  graphics::scene::VisualSceneNode<float>* node = nullptr;
  if (NewLabelNode(&raster_, label_state_, w, h, texture_width, texture_height, kFadeInSeconds, &node) != kErrNone) {
    return nullptr;
  }
  auto* label = new Label();
  if (label == nullptr) {
    delete node;
    QELD_ERROR_LINE(kErrNoMemory);
    return nullptr;
  }
  label->id = point.nameId;
  label->kind = kind;
  label->display_class = point.pointClass;
  label->x = point.x;
  label->y = point.y;
  label->name = point.name.text;
  label->name_flags = point.name.flags;
  label->layer = point.layerId;
  // Centred on its point.
  label->anchor_x = -static_cast<float>(w) / 2;
  // A label of 100 by 30 gets the anchor (-50, -15) and half sizes 50 and 15. The centre of the
  // box is not known here; LoadWorldNames fills it in after the call.
  label->anchor_y = -static_cast<float>(h) / 2;
  label->box.halfA = static_cast<float>(w) / 2;
  label->box.halfB = static_cast<float>(h) / 2;
  label->node = node;
  return label;
}

// For labels that were filed. Erasing the identifier lets a later pass make the label again. The
// caller must take the pointer out of labels_ and placed_ itself.
void WorldNamesLayerProxy::DestroyLabel(Label* label) {
  {
    std::lock_guard<std::mutex> hold(identifiers_mutex_);
    identifiers_.erase(label->id);
  }
  DropLabelNode(label->node);
  delete label;
}

// Leaves identifiers_ alone on purpose: the identifier was never filed, was taken back, or belongs
// to another label that is still attached, and erasing it would let a duplicate in.
void WorldNamesLayerProxy::DropUnloadedLabel(Label* label) {
  delete label->node;
  delete label;
}

bool WorldNamesLayerProxy::HasIdentifier(uint32_t id) const {
  std::lock_guard<std::mutex> hold(identifiers_mutex_);
  return identifiers_.count(id) != 0;
}

void WorldNamesLayerProxy::UnloadAllLabels() {
  // placed_ only borrows pointers owned by labels_, so it is emptied before they are deleted.
  placed_.clear();
  GetPlacedLabelGrid()->Clear();
  for (Label* label : labels_) DestroyLabel(label);
  labels_.clear();
  // Taken only after the loop: DestroyLabel locks the same mutex, and std::mutex cannot be locked
  // twice by one thread.
  std::lock_guard<std::mutex> hold(identifiers_mutex_);
  identifiers_.clear();
}

// --- Passes --------------------------------------------------------------------------------

ErrorType WorldNamesLayerProxy::UpdateLayerTransformations() {
  MapProxyST* map = GetMap();
  if (map == nullptr || map->GetCamera() == nullptr || screen_camera_ == nullptr || !IsGraphicsInitialised()) {
    return kErrNone;
  }
  CameraSceneNode* camera = map->GetCamera();
  // The screen camera must match the viewport before PlaceLabel works with it below.
  ErrorType error_ck = FollowViewport(screen_camera_, map);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Placement: in the order the labels came, first come first served.
  const double altitude = camera->GetContext().z;
  placed_.clear();
  GetPlacedLabelGrid()->Clear();
  for (Label* label : labels_) {
    // Every label starts the frame hidden and unplaced, so the ones skipped below stay that way.
    label->placed = false;
    label->node->SetVisible(false);
    // A state read in the other form (full name or abbreviation) or from
    // the other map layer is not placed; it goes with the next pass, which
    // reads the form of this altitude.
    map::WorldNamedPoint shown;
    // Only the fields IsPointShown reads are filled in. If that method comes to look at another
    // one, Label has to carry it and it must be copied here too.
    shown.level = static_cast<int32_t>(label->kind);
    shown.pointClass = static_cast<uint8_t>(label->display_class);
    shown.name.flags = label->name_flags;
    shown.layerId = label->layer;
    float sx = 0;
    float sy = 0;
    // The box has no extent, so it is the point itself that must be in view: a label goes when its
    // point leaves, even if part of its text would still fit.
    if (!IsPointShown(shown, altitude) || !camera->IsVisible(math::Aabb2D<int32_t>(label->x, label->y, label->x, label->y)) ||
        !camera->Project(label->x, label->y, 0, &sx, &sy)) {
      continue;
    }
    if (PlaceLabel(label, sx, sy, *screen_camera_, GetPlacedLabelGrid()) == Placement::kPlaced) {
      placed_.push_back(label);
    }
  }
  return kErrNone;
}

ErrorType WorldNamesLayerProxy::UpdateBackgroundTasks() {
  // The snapshot; the labels of the layers every pass avoids.
  ErrorType error_ck = BaseLayerProxy::UpdateBackgroundTasks();
  // Labels that lost their place go; they may come again.
  std::vector<Label*> kept;
  // Labels attached since the last placement survive, because LoadWorldSettlementNode marks them
  // placed. The weeding is done even if the base call failed. Destroying a label frees its
  // identifier, so the coming pass may make it anew.
  for (Label* label : labels_) {
    if (label->placed) {
      kept.push_back(label);
    } else {
      DestroyLabel(label);
    }
  }
  labels_.swap(kept);
  // The next placement fills this again. The grid of placed boxes is not cleared with it, since
  // the copy further down needs the boxes of the last frame.
  placed_.clear();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  CameraSceneNode* camera = GetMap()->GetCamera();
  const double altitude = camera->GetContext().z;
  bool any = false;
  for (uint32_t kind = 0; kind < kKindCount; ++kind) any = any || IsKindShown(kind, altitude);
  // With no kind in range or nothing to read from, no cells are looked up and no pass is queued.
  if (!any || names_ == nullptr || world_map_ == nullptr || screen_camera_ == nullptr) return kErrNone;
  map::WorldMapLayer::LeafList leaves;
  error_ck = leaves.Construct();
  if (error_ck == kErrNone) {
    // Layer 1 from altitude 40000 on, layer 0 below. IsPointShown draws the same line for state
    // abbreviations, so the two must change together.
    error_ck = world_map_->GetLeafSet(altitude >= kSimplifiedAltitude ? 1 : 0, *camera, &leaves);
  }
  if (error_ck == kErrNone) error_ck = SetLeafSet(leaves);
  // New labels keep clear of this layer's own of the last frame as well.
  if (error_ck == kErrNone) error_ck = GetPlacedLabelGrid()->CopyTo(GetOverlapLabelGrid());
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  pass_leaves_ = GetNodeLeaves();
  // The task reports true for failure, hence the comparison with kErrNone.
  error_ck = AddBackgroundTask([this] { return UpdateWorldNames() != kErrNone; });
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType WorldNamesLayerProxy::UpdateWorldNames() {
  // The altitude comes from the snapshot, so the whole pass judges by one view even if the live
  // camera moves on.
  const double altitude = GetCameraSnapshot()->GetContext().z;
  // The abbreviated names, once chosen for the states, hold for the kinds
  // after them in the same pass.
  bool abbreviated = false;
  ErrorType error_ck = kErrNone;
  // The order of kinds is a priority: every label adds its box to the shared grid, so a country
  // takes its room before a capital can, and a water comes last.
  for (uint32_t kind = 0; kind < kKindCount && error_ck == kErrNone; ++kind) {
    if (!IsKindShown(kind, altitude)) continue;
    // With a threshold of 10000 and an altitude of 12000, countries and capitals are read with
    // false, then states, continents and waters with true. If states are out of range the flag
    // stays false for all.
    if (kind == kWorldState) abbreviated = altitude >= AbbreviationThreshold();
    // A stop is looked for between cells only, so a cell once begun is read to its end.
    for (const map::WorldGridLeaf& leaf : pass_leaves_) {
      // A stopped pass hands over what it made; the next one goes on.
      if (StopRequested()) return kErrNone;
      error_ck = LoadWorldNames(leaf, kind, abbreviated, GetOverlapLabelGrid());
      // Leaves the cells; the condition of the outer loop then ends the kinds as well.
      if (error_ck != kErrNone) break;
    }
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

bool WorldNamesLayerProxy::LoadWorldSettlementNode(Label* label) {
  // Graphics went first: the label goes with them.
  if (!IsGraphicsInitialised()) return false;
  bool filed = false;
  {
    // Testing and filing are one step under the lock. The lock is released before the engine is
    // called.
    std::lock_guard<std::mutex> hold(identifiers_mutex_);
    filed = identifiers_.insert(label->id).second;
  }
  if (!filed) {
    // A second point of the identifier in one pass.
    QELD_ERROR_LINE(kErrAlreadyExists);
    return false;
  }
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine == nullptr || !engine->LoadNode(label->node)) {
    QELD_ERROR_LINE(kErrNoMemory);
    // The identifier is taken back, or the pass would skip this point from now on although no
    // label shows it.
    std::lock_guard<std::mutex> hold(identifiers_mutex_);
    identifiers_.erase(label->id);
    return false;
  }
  // Placed at the next frame; until then it counts as shown.
  label->placed = true;
  // From here labels_ owns the label. On each false return above it still belongs to the queued
  // task, whose completion drops it.
  labels_.push_back(label);
  return true;
}

ErrorType WorldNamesLayerProxy::LoadWorldNames(const map::WorldGridLeaf& leaf, uint32_t kind, bool abbreviated,
                                               geometry::LabelGrid* overlaps) {
  // A cell without a layer asks for id -1, and a layer that is not found ends the whole pass with
  // an error.
  map::WorldMapLayer* layer = world_map_->GetLayer(leaf.layer != nullptr ? leaf.layer->GetLayerId() : -1);
  if (layer == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  map::world::worldmap::points::Iterator points;
  ErrorType error_ck = points.Construct(layer, names_);
  if (error_ck == kErrNone) error_ck = points.Prepare(leaf);
  // The kind is passed as a bit: 2 for capitals (kind 1), 16 for waters (kind 4). A kind above 7
  // would no longer fit the byte.
  if (error_ck == kErrNone) error_ck = points.Begin(static_cast<uint8_t>(1u << kind), abbreviated);
  // The pass's view.
  const CameraSceneNode* camera = GetCameraSnapshot();
  const double altitude = camera->GetContext().z;
  // Runs until the code is something other than kErrNone. A failure of the setup above skips the
  // loop and is reported at the end.
  while (error_ck == kErrNone) {
    error_ck = points.Next(&point_);
    // A point without a name is passed over.
    if (error_ck == kErrNotFound) {
      error_ck = kErrNone;
      continue;
    }
    if (error_ck != kErrNone) break;
    // The identifier test finds only labels already filed on the GL thread. Two points with one
    // identifier can both pass within one pass; LoadWorldSettlementNode sorts that out.
    if (!IsPointShown(point_, altitude) || HasIdentifier(point_.nameId)) continue;
    if (!camera->IsVisible(math::Aabb2D<int32_t>(point_.x, point_.y, point_.x, point_.y))) continue;
    QELD_TRACE("WorldNamesLayerProxy", "Decoded %s | dc = %u", point_.name.text.GetText(),
               static_cast<unsigned>(point_.pointClass));
    if (point_.name.text.IsEmpty()) continue;
    int32_t w = 0;
    int32_t h = 0;
    graphics::text::TextBounds unused;
    // Measured and drawn in one hold: the fonts' settings are shared.
    const FontServer::Hold text_hold = FontServer::HoldText();
    // The quick measure is enough for the collision test and its bounds are not used. CreateLabel
    // measures again exactly, for the few points that get this far.
    if (!MeasureText(point_, false, &w, &h, &unused)) {
      QELD_TRACE(kLabelTraceChannel, "Text not supported");
      continue;
    }
    float sx = 0;
    float sy = 0;
    if (!camera->Project(point_.x, point_.y, 0, &sx, &sy)) continue;
    // An upright box around the projected point, with axes (1, 0) and (0, 1) and half sizes: a
    // text of 100 by 30 gives 50 and 15.
    const math::Obb2D<float> box(sx, sy, 1, 0, 0, 1, static_cast<float>(w) / 2, static_cast<float>(h) / 2);
    if (overlaps->Overlaps(box, static_cast<float>(FontPixelSize(kind, point_.pointClass)))) {
      QELD_TRACE(kLabelTraceChannel, "Collision detected");
      continue;
    }
    // The room is taken before the label exists, so later points of this pass keep clear of it. It
    // stays taken even if CreateLabel then fails.
    if (overlaps->Add(box) != kErrNone) {
      QELD_TRACE(kLabelTraceChannel, "Failed to add to overlaps grid");
      continue;
    }
    Label* label = CreateLabel(point_);
    if (label == nullptr) continue;
    label->box.centerX = sx;
    label->box.centerY = sy;
    // A label the GL thread does not attach goes with the completion.
    error_ck = AddGLThreadTask([this, label] { return !LoadWorldSettlementNode(label); },
                               [label] { DropUnloadedLabel(label); });
    // A label whose task was not accepted still belongs to the pass, which has to delete it here.
    // Labels queued earlier are not affected.
    if (error_ck != kErrNone) {
      DropUnloadedLabel(label);
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  // The iterator's end is the normal way out of the loop; every other code is a real failure and
  // stops the pass.
  if (error_ck == kErrIteratorEnd) return kErrNone;
  QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Draws only what the last placement accepted; the other labels stay in labels_ without being
// passed on.
ErrorType WorldNamesLayerProxy::Render() { return RenderLabels(label_state_, screen_camera_, placed_); }

}  // namespace proxy
}  // namespace libqeld
