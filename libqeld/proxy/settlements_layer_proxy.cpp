/*
 * Shows settlement names, with a symbol beside the text, where they do not overlap.
 * UpdateBackgroundTasks picks the leaves and copies what a pass reads; UpdateWorldData then
 * decodes settlements in the background and builds labels, which AddNodeToLeaf attaches on the GL
 * thread. UpdateLayerTransformations chooses which attached labels fit on the screen, and Render
 * draws those. attached_ owns the labels and identifiers_ holds their ids, so the two have to
 * change together. A pass has to be stopped before symbols or cameras it reads are released.
 */
#include "libqeld/proxy/settlements_layer_proxy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "libqeld/debug/assertion.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/texture.h"
#include "libqeld/graphics/scene/texture_manager.h"
#include "libqeld/graphics/text/font_server.h"
#include "libqeld/graphics/vertex.h"
#include "libqeld/map/color_scheme.h"
#include "libqeld/map/display_scheme.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/settlements/iterator.h"
#include "libqeld/math/matrix4d.h"
#include "libqeld/proxy/layer_pass.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "libqeld/proxy/text_label.h"

namespace libqeld {
namespace proxy {

using graphics::renderer::RenderingEngineInterface;
using graphics::scene::CameraSceneNode;
using graphics::scene::TextureManager;
using graphics::scene::VisualSceneNode;
using graphics::text::Font;
using graphics::text::FontServer;


SettlementsLayerProxy::~SettlementsLayerProxy() {
  // No pass may outlive what it reads; the labels it handed over are hung
  // and go with the others.
  StopBackgroundTasksAndProcessQueue();
  UnloadAllSettlements();
  ReleaseSymbolTextures();
  delete screen_camera_;
}

ErrorType SettlementsLayerProxy::Construct(api::AbstractManagedObject* owner, MapProxyST* map) {
  ErrorType error_ck = BaseLayerProxy::Construct(owner, map);
  // No pass while the camera position animation runs.
  SetUpdateDuringAnimations(false);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  label_state_ = LabelRenderState();
  // The label raster needs the font server's library: made with the first
  // label.
  return kErrNone;
}

// --- Class tables ------------------------------------------------------------

bool SettlementsLayerProxy::IsClassVisible(uint32_t display_class, float altitude) const {
  const map::DisplayScheme* settings = GetMap() != nullptr ? GetMap()->GetDisplaySettings() : nullptr;
  if (settings == nullptr || display_class < kFirstClass || display_class > kLastClass) return false;
  const int32_t c = static_cast<int32_t>(display_class);
  // The second value is the lower bound and the first the upper, both inclusive. With first 5000
  // and second 1000 the class shows from altitude 1000 up to 5000.
  return settings->GetSecond(map::DisplayScheme::kSettlementRanges, c) <= altitude &&
         altitude <= settings->GetFirst(map::DisplayScheme::kSettlementRanges, c);
}

// Bit c stands for class c: with classes 1 and 3 in range the mask is 2 | 8 = 10. Sixteen bits
// leave room for classes up to 15.
uint16_t SettlementsLayerProxy::WantedClassMask(float altitude) const {
  uint16_t mask = 0;
  for (uint32_t c = kFirstClass; c <= kLastClass; ++c) {
    if (IsClassVisible(c, altitude)) mask = static_cast<uint16_t>(mask | (1u << c));
  }
  return mask;
}

// Sizes are kept in points, so the result depends on the map's DPI. 0 means there is no map, no
// settings or no such class.
uint32_t SettlementsLayerProxy::FontPixelSize(uint32_t display_class) const {
  const map::DisplayScheme* settings = GetMap() != nullptr ? GetMap()->GetDisplaySettings() : nullptr;
  if (settings == nullptr || display_class < kFirstClass || display_class > kLastClass) return 0;
  return PointsToPixels(GetMap()->GetDpi(),
                settings->GetFirst(map::DisplayScheme::kSettlementSizes, static_cast<int32_t>(display_class)));
}

uint32_t SettlementsLayerProxy::OutlineWidth() const {
  return GetMap() != nullptr ? PointsToPixels(GetMap()->GetDpi(), kOutlinePoints) : 0;
}

// One point in pixels: the gap between symbol and text.
uint32_t SettlementsLayerProxy::PointSize() const {
  return GetMap() != nullptr ? PointsToPixels(GetMap()->GetDpi(), 1) : 0;
}

// `out` is written only on success, so a caller must not use the colour after an error.
ErrorType SettlementsLayerProxy::GetFillColor(uint32_t display_class, graphics::Color* out) const {
  const map::ColorScheme* scheme = GetMap() != nullptr ? GetMap()->GetColorScheme() : nullptr;
  if (scheme == nullptr || display_class < kFirstClass || display_class > kLastClass) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  *out = scheme->GetPrimary(map::ColorScheme::kSettlementName, static_cast<int32_t>(display_class));
  return kErrNone;
}

// The border is the secondary colour of the same scheme entry whose primary colour is the fill.
ErrorType SettlementsLayerProxy::GetBorderColor(uint32_t display_class, graphics::Color* out) const {
  const map::ColorScheme* scheme = GetMap() != nullptr ? GetMap()->GetColorScheme() : nullptr;
  if (scheme == nullptr || display_class < kFirstClass || display_class > kLastClass) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  *out = scheme->GetSecondary(map::ColorScheme::kSettlementName, static_cast<int32_t>(display_class));
  return kErrNone;
}

// LoadSymbolTextures appends "day" or "night": class 5 at night gives "st_municipality_night".
// Classes without a case of their own share the last prefix.
const char* SettlementsLayerProxy::SymbolPrefix(uint32_t display_class) {
  if (display_class == 1 || display_class == 2) return "st_capital_";
  if (display_class >= 3 && display_class <= 8) return "st_municipality_";
  return "st_others_";
}

// --- Life cycle ----------------------------------------------------------------

ErrorType SettlementsLayerProxy::InitGraphics() {
  ErrorType error_ck = BaseLayerProxy::InitGraphics();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Made once and kept if graphics are initialised again; without it UpdateLayerTransformations
  // places nothing.
  if (screen_camera_ == nullptr) {
    error_ck = NewScreenCamera(&screen_camera_);
    if (error_ck != kErrNone) return error_ck;
  }
  // Absent texture resources count as success here; Load and UpdateBackgroundTasks try again
  // later.
  return LoadSymbolTextures();
}

ErrorType SettlementsLayerProxy::ReleaseGraphics() {
  // The pass stops; labels it handed over are dropped, the leaf nodes go
  // with their labels.
  ErrorType error_ck = LeafContentLayerProxy::ReleaseGraphics();
  UnloadAllSettlements();
  ReleaseSymbolTextures();
  delete screen_camera_;
  // The null makes UpdateLayerTransformations return early and lets a later InitGraphics make a
  // new camera.
  screen_camera_ = nullptr;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType SettlementsLayerProxy::OnColorsChanged() {
  // The pass stops before what it draws with changes.
  ErrorType error_ck = StopBackgroundTasksAndProcessQueue();
  // Fill and border colours are drawn into the label textures, so the labels have to be built
  // anew; they cannot be recoloured.
  UnloadAllSettlements();
  // The symbols follow the style too.
  ReleaseSymbolTextures();
  // A failure here is not returned: UpdateBackgroundTasks calls the loader again before a pass.
  if (IsGraphicsInitialised()) LoadSymbolTextures();
  RequestPass();
  return error_ck;
}

ErrorType SettlementsLayerProxy::OnDpiChanged() {
  ErrorType error_ck = StopBackgroundTasksAndProcessQueue();
  // Font size, outline and gap are pixel values derived from the DPI and fixed in the label
  // textures. The symbols do not depend on it and stay.
  UnloadAllSettlements();
  RequestPass();
  return error_ck;
}

ErrorType SettlementsLayerProxy::Load(products::File* file) {
  // No pass reads the registry or the symbols while they change.
  ErrorType error_ck = BaseLayerProxy::Load(file);
  // The symbols are found by name in the texture resources, so a newly arrived product may make a
  // load succeed that had nothing to read before.
  if (file != nullptr && file->GetProductType() == products::kProductTypeTextureResources &&
      IsGraphicsInitialised()) {
    LoadSymbolTextures();
  }
  return error_ck;
}

ErrorType SettlementsLayerProxy::Unload(products::File* file) {
  ErrorType error_ck = BaseLayerProxy::Unload(file);
  if (file == nullptr) return error_ck;
  if (file->GetProductType() == products::kProductTypeMap) {
    // Labels of the other maps go as well; later passes build them again.
    UnloadAllSettlements();
    // The nodes' leaves name the product's reader.
    UnloadAllLeafNodes();
    // The name reader may be bound to it.
    names_.Release();
  }
  if (file->GetProductType() == products::kProductTypeTextureResources) ReleaseSymbolTextures();
  return error_ck;
}

ErrorType SettlementsLayerProxy::LoadSymbolTextures() {
  if (!TextureManager::HasInstance()) return kErrNone;
  TextureManager* textures = TextureManager::GetInstance();
  if (!textures->HasTextureResources()) return kErrNone;
  // The scheme shown, so that the automatic style at night has night symbols.
  const bool night = GetMap() != nullptr && GetMap()->IsNightSchemeShown();
  // The null check in the loop would otherwise keep the symbols of the other scheme, since a
  // filled slot is not loaded again.
  if (night != symbols_night_) ReleaseSymbolTextures();
  symbols_night_ = night;
  for (uint32_t c = kFirstClass; c <= kLastClass; ++c) {
    // Repeated calls cost little: only empty slots are loaded.
    if (symbols_[c] != nullptr) continue;
    char name[64];
    std::snprintf(name, sizeof(name), "%s%s", SymbolPrefix(c), night ? "night" : "day");
    ErrorType error_ck = kErrNone;
    graphics::scene::Texture* symbol = textures->LoadFromResourceID(libutils::VornString<>(name), &error_ck);
    if (symbol == nullptr) {
      // All classes or none: a pass needs the symbol of every class it labels.
      ReleaseSymbolTextures();
      if (error_ck == kErrNone) error_ck = kErrNotFound;
      QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "LoadSettlementsNamesTextures");
      return error_ck;
    }
    ClampLabelTexture(symbol, graphics::scene::kFilterLinear);
    symbols_[c] = symbol;
  }
  return kErrNone;
}

void SettlementsLayerProxy::ReleaseSymbolTextures() {
  // Taken by reference, so that the slot itself is emptied, also when the texture manager is
  // already gone. CreateLabel and DecodeDisplayClass test for the null before using a symbol.
  for (graphics::scene::Texture*& symbol : symbols_) {
    if (symbol == nullptr) continue;
    if (TextureManager::HasInstance()) TextureManager::GetInstance()->ReleaseTexture(symbol);
    symbol = nullptr;
  }
}

// --- Labels ----------------------------------------------------------------------

bool SettlementsLayerProxy::MeasureText(uint32_t display_class, const libutils::VornString<>& name, bool exact,
                                        int32_t* width, int32_t* height, graphics::text::TextBounds* bounds) const {
  // The font's settings are shared with the other label layers' passes.
  const FontServer::Hold text_hold = FontServer::HoldText();
  Font* font = FontServer::HasInstance() ? FontServer::GetInstance()->GetFirstFont() : nullptr;
  return MeasureLabelText(font, FontPixelSize(display_class), OutlineWidth(), name, exact, width, height, bounds);
}

SettlementsLayerProxy::Label* SettlementsLayerProxy::CreateLabel(const map::settlements::Settlement& settlement,
                                                                 uint64_t id, uint16_t) {
  // Measured and drawn in one hold: the pass runs beside the other label
  // layers', and the font's settings are shared.
  const FontServer::Hold text_hold = FontServer::HoldText();
  const uint32_t c = settlement.displayClass;
  graphics::scene::Texture* symbol = c <= kLastClass ? symbols_[c] : nullptr;
  graphics::Color fill;
  graphics::Color border;
  graphics::text::TextBounds bounds{0, 0, 0, 0};
  int32_t w = 0;
  int32_t h = 0;
  // MeasureText takes the text hold again while this method already has it, so the hold must allow
  // a second entry by the same thread. A missing symbol or an unmeasurable name gives no label.
  if (symbol == nullptr || !MeasureText(c, settlement.name.text, true, &w, &h, &bounds)) return nullptr;
  ErrorType error_ck = GetFillColor(c, &fill);
  if (error_ck == kErrNone) error_ck = GetBorderColor(c, &border);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "CreateNode");
    return nullptr;
  }
  const int32_t sw = symbol->image_width;
  const int32_t sh = symbol->image_height;
  const int32_t point = static_cast<int32_t>(PointSize());
  // Symbol, gap and text stand side by side, and the taller of symbol and text sets the height. A
  // 16 by 16 symbol, a gap of 2 and a text of 100 by 20 give 118 by 20, in a texture of 128 by 32.
  const int32_t width = w + point + sw;
  const int32_t height = h > sh ? h : sh;
  const int32_t texture_width = PowerOfTwoAtLeast(width);
  const int32_t texture_height = PowerOfTwoAtLeast(height);
  if (!raster_constructed_) {
    error_ck = raster_.Construct();
    // Set only on success, so after a failure the next label tries to construct the raster again.
    raster_constructed_ = error_ck == kErrNone;
  }
  if (error_ck == kErrNone) error_ck = raster_.Resize(texture_width, texture_height);
  Font* font = FontServer::GetInstance()->GetFirstFont();
  // Subtracting min_x puts the text's left edge right after symbol and gap: with sw 16, gap 2 and
  // min_x -1 the pen starts at 19 and the edge lies at 18.
  const int32_t pen_x = sw - bounds.min_x + point;
  // Centres the text in the label's height: with height 20, h 12 and max_y 10 the pen is at row
  // 14, which leaves 4 rows free above the text.
  const int32_t pen_y = bounds.max_y + (height - h) / 2;
  if (error_ck == kErrNone) {
    error_ck = DrawOutlinedText(font, &raster_, settlement.name.text, pen_x, pen_y, border, fill);
  }
  VisualSceneNode<float>* node = nullptr;
  if (error_ck == kErrNone) {
    // The symbol goes to the left edge, centred in height: a 16 pixel symbol in a 20 pixel label
    // starts at row 2.
    raster_.DrawTexture(symbol, 0, (height - sh) / 2);
    error_ck = NewLabelNode(&raster_, label_state_, width, height, texture_width, texture_height, kFadeInSeconds,
                            &node);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "CreateNode");
    return nullptr;
  }
  auto* label = new Label();
  if (label == nullptr) {
    delete node;
    QELD_ERROR_LINE_AT_IN(kErrNoMemory, __LINE__, "CreateNode");
    return nullptr;
  }
  label->id = id;
  label->display_class = c;
  label->x = settlement.x;
  label->y = settlement.y;
  label->name = settlement.name.text;
  label->width = width;
  label->height = height;
  // The offsets lead to the middle of the symbol, not of the whole label, so the symbol marks the
  // settlement's position.
  label->anchor_x = -static_cast<float>(sw) / 2;
  label->anchor_y = -static_cast<float>(height) / 2;
  // Only the half sizes are known here; DecodeDisplayClass fills in the centre.
  label->box.halfA = static_cast<float>(width) / 2;
  label->box.halfB = static_cast<float>(height) / 2;
  // From here the label is responsible for its node, which goes with it in DestroyLabel or
  // DropLabel.
  label->node = node;
  return label;
}

// For attached labels: the id is given free, so that a later pass may build the settlement's label
// again. The caller has to take the label out of attached_ and placed_, which are not touched
// here.
void SettlementsLayerProxy::DestroyLabel(Label* label) {
  identifiers_.erase(label->id);
  DropLabelNode(label->node);
  delete label;
}

// For labels that were not attached. identifiers_ is left alone on purpose: when a duplicate is
// dropped, the id belongs to the label already attached.
void SettlementsLayerProxy::DropLabel(Label* label) {
  delete label->node;
  delete label;
}

void SettlementsLayerProxy::UnloadDisplayClass(std::vector<Label*>* labels, uint32_t display_class) {
  // The labels that stay are collected in their old order and swapped in, which avoids erasing
  // from the vector while walking it.
  std::vector<Label*> kept;
  for (Label* label : *labels) {
    if (label->display_class == display_class) {
      DestroyLabel(label);
    } else {
      kept.push_back(label);
    }
  }
  labels->swap(kept);
}

void SettlementsLayerProxy::UnloadAllSettlements() {
  // Goes first because it holds plain pointers to the labels deleted below.
  placed_.clear();
  GetPlacedLabelGrid()->Clear();
  for (auto& entry : attached_) {
    for (Label* label : entry.second) DestroyLabel(label);
  }
  attached_.clear();
  identifiers_.clear();
}

ErrorType SettlementsLayerProxy::OnLeafNodeRemove(Node* node) {
  auto found = attached_.find(node);
  if (found == attached_.end()) return kErrNone;
  for (const Label* label : found->second) {
    // Not drawn again this frame.
    placed_.erase(std::remove(placed_.begin(), placed_.end(), label), placed_.end());
  }
  // Deleted only after placed_ has let go of them, since Render draws from that list.
  for (Label* label : found->second) DestroyLabel(label);
  attached_.erase(found);
  return kErrNone;
}

const std::vector<SettlementsLayerProxy::Label*>& SettlementsLayerProxy::LabelsOf(const Node* node) const {
  // A shared empty list lets the method return a reference for a node without labels and without
  // adding an entry to attached_. A reference to a real list is valid only while its entry exists.
  static const std::vector<Label*> kNone;
  auto found = attached_.find(node);
  return found != attached_.end() ? found->second : kNone;
}

// A leaf does not name its map, so the file is recognised by having the same reader object. `*map`
// is set only when one is found.
map::settlements::File* SettlementsLayerProxy::FindSettlementsFile(const map::settlements::QuadtreeNode& leaf,
                                                                   map::MapFile** map) const {
  for (map::MapFile* file : GetMap()->GetMapManager()->GetMapFiles()) {
    map::settlements::File* settlements = file->GetSettlementsFile();
    if (settlements != nullptr && settlements->GetReader() == leaf.reader) {
      *map = file;
      return settlements;
    }
  }
  return nullptr;
}

// --- Passes ------------------------------------------------------------------------

ErrorType SettlementsLayerProxy::Update() {
  ErrorType error_ck = BaseLayerProxy::Update();
  // Missing fonts are reported only if the base update succeeded; an earlier error takes
  // precedence.
  if (error_ck == kErrNone && !TextFontsLoaded()) error_ck = kErrFontNotFound;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType SettlementsLayerProxy::UpdateLayerTransformations() {
  MapProxyST* map = GetMap();
  if (map == nullptr || map->GetCamera() == nullptr || screen_camera_ == nullptr || !IsGraphicsInitialised()) {
    return kErrNone;
  }
  CameraSceneNode* camera = map->GetCamera();
  ErrorType error_ck = FollowViewport(screen_camera_, map);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Placement: class by class, first come first served.
  const float altitude = static_cast<float>(camera->GetContext().z);
  placed_.clear();
  GetPlacedLabelGrid()->Clear();
  for (uint32_t c = kFirstClass; c <= kLastClass; ++c) {
    for (const Node* node : GetLeafNodes()) {
      // Skips leaves without settlements of this class. For mask 10, which has bits 1 and 3 set,
      // class 3 passes and class 2 does not.
      if ((node->GetCell().classMask >> c & 1) == 0) continue;
      for (Label* label : LabelsOf(node)) {
        if (label->display_class != c) continue;
        // Reset before the tests, so that a label failing one of them stays hidden. Labels still
        // marked unplaced are destroyed by the next UpdateBackgroundTasks.
        label->placed = false;
        label->node->SetVisible(false);
        float sx = 0;
        float sy = 0;
        if (!IsClassVisible(c, altitude)) continue;
        // A box with equal corners tests the single point. Project can still fail for it, and sx
        // and sy count only when it succeeds.
        if (!camera->IsVisible(math::Aabb2D<int32_t>(label->x, label->y, label->x, label->y)) ||
            !camera->Project(label->x, label->y, 0, &sx, &sy)) {
          QELD_TRACE(kLabelTraceChannel, "Culled");
          continue;
        }
        // A placed label occupies room in the grid that later ones have to avoid, so the order of
        // the loops decides who wins. The other two outcomes leave the label out of placed_, and
        // so undrawn.
        switch (PlaceLabel(label, sx, sy, *screen_camera_, GetPlacedLabelGrid(), GetMap(), kOverlapMask)) {
          case Placement::kPlaced:
            placed_.push_back(label);
            break;
          case Placement::kOverlaps:
            QELD_TRACE(kLabelTraceChannel, "Collision detected");
            break;
          case Placement::kNotAdded:
            QELD_TRACE(kLabelTraceChannel, "Failed to add to overlaps grid");
            break;
        }
      }
    }
  }
  return kErrNone;
}

ErrorType SettlementsLayerProxy::UpdateBackgroundTasks() {
  ErrorType error_ck = BaseLayerProxy::UpdateBackgroundTasks();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Without texture resources there are no symbols: no work.
  if (!TextureManager::HasInstance() || !TextureManager::GetInstance()->HasTextureResources()) return kErrNone;
  // Catches up on missing symbols and on a change between day and night. A failure does not end
  // the method; DecodeDisplayClass checks the symbol it needs.
  LoadSymbolTextures();
  MapProxyST* map = GetMap();
  const float altitude = static_cast<float>(map->GetCamera()->GetContext().z);
  // The mask keeps leaves that have only classes out of range at this altitude from being
  // selected.
  const uint16_t wanted = WantedClassMask(altitude);
  // Settlements are chosen within the shortened view distance only.
  error_ck = ShortenView();
  map::MapFile::SettlementLeafList leaves;
  if (error_ck == kErrNone) error_ck = leaves.Construct();
  if (error_ck == kErrNone) error_ck = map->GetMapManager()->GetSettlementSet(*GetAuxiliaryCamera(), &leaves, wanted);
  // Leaves that left go with their labels; new ones come empty.
  if (error_ck == kErrNone) error_ck = SetLeafSet(leaves);
  // New labels keep clear of the labels in the classes this layer avoids
  // (its own of the last frame among them when its class is in the mask).
  if (error_ck == kErrNone) error_ck = map->CopyOverlaps(GetOverlapLabelGrid(), kOverlapMask);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Out of range or not placed in the last frame: gone.
  placed_.clear();
  // placed_ is empty by now, so it cannot point to the labels deleted in this loop;
  // UpdateLayerTransformations fills it again.
  for (auto& entry : attached_) {
    for (uint32_t c = kFirstClass; c <= kLastClass; ++c) {
      if (!IsClassVisible(c, altitude)) UnloadDisplayClass(&entry.second, c);
    }
    std::vector<Label*> shown;
    for (Label* label : entry.second) {
      // Destroying an unplaced label also frees its id, so the coming pass may build it again if
      // there is room by then.
      if (label->placed) {
        shown.push_back(label);
      } else {
        DestroyLabel(label);
      }
    }
    entry.second.swap(shown);
  }
  // The pass works on copies, because the GL thread may change the leaf nodes and identifiers_
  // while it runs. They are taken after the clean-up above; otherwise the settlements just removed
  // would be skipped as already shown.
  pass_leaves_ = GetNodeLeaves();
  pass_identifiers_ = identifiers_;
  error_ck = AddBackgroundTask([this] { return UpdateWorldData(); });
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

bool SettlementsLayerProxy::UpdateWorldData() {
  const float altitude = static_cast<float>(GetAuxiliaryCamera()->GetContext().z);
  // Class by class, so that the most important names come first.
  for (uint32_t c = kFirstClass; c <= kLastClass; ++c) {
    if (!IsClassVisible(c, altitude)) continue;
    for (const map::settlements::QuadtreeNode& leaf : pass_leaves_) {
      // A stop answers true like a completed pass; false is kept for a failure, after which a new
      // pass has been requested.
      if (StopRequested()) return true;
      if ((leaf.classMask >> c & 1) == 0) continue;
      const ErrorType error_ck = DecodeDisplayClass(leaf, c, GetOverlapLabelGrid());
      if (error_ck != kErrNone) {
        // The next frame starts another pass.
        QELD_ERROR_LINE(error_ck);
        RequestPass();
        return false;
      }
    }
  }
  return true;
}

ErrorType SettlementsLayerProxy::DecodeDisplayClass(const map::settlements::QuadtreeNode& leaf,
                                                    uint32_t display_class, geometry::LabelGrid* overlaps) {
  // The error ends the pass in UpdateWorldData, which then asks for another one.
  if (symbols_[display_class] == nullptr) return kErrNotInitialized;
  map::MapFile* map_file = nullptr;
  map::settlements::File* file = FindSettlementsFile(leaf, &map_file);
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  // The name reader is a member that stays bound to this map after the call, which is why Unload
  // releases it when a map goes.
  ErrorType error_ck = names_.Construct(map_file);
  map::settlements::Iterator<false> settlements;
  if (error_ck == kErrNone) error_ck = settlements.Construct(file);
  if (error_ck == kErrNone) error_ck = settlements.Prepare(leaf);
  if (error_ck == kErrNone) error_ck = settlements.Begin(display_class);
  CameraSceneNode* camera = GetAuxiliaryCamera();
  // The distance kept from other labels grows with the text: one font height in pixels.
  const uint32_t margin = FontPixelSize(display_class);
  while (error_ck == kErrNone) {
    if (StopRequested()) return kErrNone;
    // The end of the data also arrives as an error, kErrIteratorEnd, and leaves the loop; it is
    // turned into success below.
    error_ck = settlements.Next(&settlement_);
    if (error_ck != kErrNone) break;
    // The product id in the upper half keeps equal settlement ids of different maps apart: product
    // 2 and settlement 7 give 2 * 4294967296 + 7 = 8589934599. The settlement id has to fit in the
    // lower 32 bits.
    const uint64_t id = (uint64_t{map_file->GetProductId()} << 32) | settlement_.id;
    // Known and invisible settlements are sorted out before their names are read and measured,
    // which spares that work.
    if (pass_identifiers_.count(id) != 0) continue;
    if (!camera->IsVisible(math::Aabb2D<int32_t>(settlement_.x, settlement_.y, settlement_.x, settlement_.y))) {
      QELD_TRACE(kLabelTraceChannel, "Culled");
      continue;
    }
    error_ck = names_.GetPrimaryName(settlement_.id, &settlement_.name);
    if (error_ck != kErrNone) break;
    if (settlement_.name.text.IsEmpty()) continue;
    QELD_TRACE(kLabelTraceChannel, "Processing %s", settlement_.name.text.GetText());
    int32_t w = 0;
    int32_t h = 0;
    graphics::text::TextBounds unused;
    // Measured without `exact`, which is enough for the overlap test; CreateLabel measures again
    // with it before drawing.
    if (!MeasureText(display_class, settlement_.name.text, false, &w, &h, &unused)) {
      QELD_TRACE(kLabelTraceChannel, "Text not supported");
      continue;
    }
    float sx = 0;
    float sy = 0;
    if (!camera->Project(settlement_.x, settlement_.y, 0, &sx, &sy)) continue;
    const graphics::scene::Texture* symbol = symbols_[display_class];
    // Uses the same layout as CreateLabel, so a label without room is rejected before a texture is
    // drawn for it.
    const float width = static_cast<float>(w + static_cast<int32_t>(PointSize()) + symbol->image_width);
    const float height = static_cast<float>(h > symbol->image_height ? h : symbol->image_height);
    // The axes (1, 0) and (0, 1) make it an unrotated box, given by its centre and half sizes.
    const math::Obb2D<float> box(sx, sy, 1, 0, 0, 1, width / 2, height / 2);
    if (overlaps->Overlaps(box, static_cast<float>(margin))) {
      QELD_TRACE(kLabelTraceChannel, "Collision detected");
      continue;
    }
    Label* label = CreateLabel(settlement_, id, map_file->GetProductId());
    // A label that could not be built costs only this settlement; the pass goes on.
    if (label == nullptr) continue;
    // Completes the box with its centre. Adding it to the grid makes later labels of this pass
    // keep clear of it.
    label->box.centerX = sx;
    label->box.centerY = sy;
    if (overlaps->Add(label->box) != kErrNone) {
      QELD_TRACE(kLabelTraceChannel, "Failed to add to overlaps grid");
      DropLabel(label);
      continue;
    }
    // Placed at the next frame; until then it counts as shown.
    label->placed = true;
    // The leaf is named by its reader and id: the whole leaf does not fit in a task.
    const map::settlements::QuadtreeReader* reader = leaf.reader;
    const uint32_t leaf_id = leaf.id;
    // Once queued, the task is responsible for the label, and this thread must not touch it again.
    // If queuing fails it is still ours and is dropped below.
    error_ck = AddGLThreadTask([this, reader, leaf_id, label] { AddNodeToLeaf(reader, leaf_id, label); });
    if (error_ck != kErrNone) {
      DropLabel(label);
      break;
    }
  }
  if (error_ck == kErrIteratorEnd) {
    QELD_TRACE(kLabelTraceChannel, "Success!");
    return kErrNone;
  }
  QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Takes over `label`: it ends up in attached_ or is dropped, whichever way the method is left.
void SettlementsLayerProxy::AddNodeToLeaf(const map::settlements::QuadtreeReader* reader, uint32_t leaf_id,
                                          Label* label) {
  Node* node = nullptr;
  if (IsGraphicsInitialised()) {
    for (Node* candidate : GetLeafNodes()) {
      if (candidate->GetCell().reader == reader && candidate->GetCell().id == leaf_id) node = candidate;
    }
  }
  // Graphics released, or the leaf left the view since the pass began.
  if (node == nullptr) {
    DropLabel(label);
    return;
  }
  // pass_identifiers_ is a copy from the start of the pass and does not see ids added since, so
  // the live set is asked again here.
  if (identifiers_.count(label->id) != 0) {
    QELD_ASSERT(false, "Duplicated settlement add!");
    DropLabel(label);
    return;
  }
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine == nullptr || !engine->LoadNode(label->node)) {
    // Tried again by a later pass.
    DropLabel(label);
    QELD_ERROR_LINE(kErrNoMemory);
    return;
  }
  // Both are updated only after the node was loaded; a label that failed before leaves no id
  // behind that would block a retry.
  attached_[node].push_back(label);
  identifiers_.insert(label->id);
}

// placed_ is filled class by class, so the labels are handed over in that order.
ErrorType SettlementsLayerProxy::Render() { return RenderLabels(label_state_, screen_camera_, placed_); }

}  // namespace proxy
}  // namespace libqeld
