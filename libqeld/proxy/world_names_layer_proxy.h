// WorldNamesLayerProxy: the names of the world overview map ("worldmap"
// product) as upright labels of constant pixel size centred on their
// points: countries, capitals, states, continents and waters, each kind
// white-outlined in its colour of the scheme in use.
//
// Kinds (0 country, 1 capital, 2 state, 3 continent, 4 water) have altitude
// ranges in the view's display settings; countries, capitals and waters
// also per display class (0 to 5), and a point of those kinds is shown
// when the altitude lies in both ranges. States show their full names below
// the abbreviation threshold and from it on their abbreviations only, and
// only the abbreviations of the map layer in use (the simplified one from
// 40000). Font sizes in points come per display class (countries,
// capitals, waters) or per kind (states, continents); countries are set in
// the font server's second font, the rest in its first; a label whose font
// would reach 256 pixels is not drawn.
//
// A pass is prepared on the GL thread while no pass runs: labels not
// placed in the last frame go, the cells of the view get their nodes (one
// per cell, kept while the cell stays in view; they hold no content) and the
// labels to avoid (those of the layers every pass avoids and this layer's
// own of the last frame) copied into the pass's grid. The pass runs on the
// map view's task thread: for every kind shown at the snapshot's altitude,
// in kind order, and every cell, each new, visible, named and drawable
// point whose box keeps clear of the labels already there (by a margin of
// its font's pixel size) gets a label rasterised into its own texture
// under the text lock, handed to the GL thread, which files its identifier
// and loads it (a second label of one identifier goes there). Every frame
// the labels are re-projected and placed in the order they came, first
// come first served; one overlapping a label placed before it is hidden.
//
// The world map and its names reader come with the product's Load and go
// with its Unload, labels and all, so nothing of a removed product is read
// afterwards.
//
// Owned by the WorldNamesLayer API object. GL thread for everything but the
// pass; the identifiers of the attached labels are kept under a lock of
// their own, which the pass reads.
#ifndef LIBQELD_PROXY_WORLD_NAMES_LAYER_PROXY_H_
#define LIBQELD_PROXY_WORLD_NAMES_LAYER_PROXY_H_

#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "libqeld/geometry/label_grid.h"
#include "libqeld/graphics/color.h"
#include "libqeld/graphics/render_target_2d.h"
#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/content_rendering_nodes.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/graphics/text/font.h"
#include "libqeld/map/world/worldmap/names_reader.h"
#include "libqeld/map/world/worldmap/points/iterator.h"
#include "libqeld/map/world_map_file.h"
#include "libqeld/math/obb2d.h"
#include "libqeld/proxy/base_layer_proxy.h"
#include "libqeld/proxy/layer_pass.h"
#include "libqeld/proxy/leaf_content_layer_proxy.h"
#include "libqeld/proxy/world_cells.h"

namespace libqeld {
namespace proxy {

class WorldNamesLayerProxy
    : public LeafContentLayerProxy<map::WorldGridLeaf, graphics::scene::WorldRenderingNode, WorldGridLeafOrder> {
 public:
  using Node = graphics::scene::WorldRenderingNode;
  static constexpr uint32_t kWorldCountry = 0;
  static constexpr uint32_t kWorldCapital = 1;
  static constexpr uint32_t kWorldState = 2;
  static constexpr uint32_t kWorldContinent = 3;
  static constexpr uint32_t kWorldWater = 4;
  static constexpr uint32_t kKindCount = 5;
  static constexpr uint32_t kDisplayClassCount = 6;
  // From here on the simplified map layer is read.
  static constexpr double kSimplifiedAltitude = 40000.0;
  static constexpr float kOutlinePoints = 0.8f;
  static constexpr float kFadeInSeconds = 0.5f;

  // One label: what it shows and where.
  struct Label {
    uint32_t id = 0;
    uint32_t kind = 0;
    uint32_t display_class = 0;
    int32_t x = 0;
    int32_t y = 0;
    libutils::VornString<> name;
    // The name's flags (full name or abbreviation) and the map layer it was
    // read from: a state label shows only in its form's altitudes.
    uint32_t name_flags = 0;
    int32_t layer = 0;
    float anchor_x = 0;
    float anchor_y = 0;
    math::Obb2D<float> box;
    bool placed = false;
    graphics::scene::VisualSceneNode<float>* node = nullptr;
  };

  WorldNamesLayerProxy() = default;
  ~WorldNamesLayerProxy() override;

  using BaseLayerProxy::Construct;
  ErrorType Construct(api::AbstractManagedObject* owner, MapProxyST* map) override;
  // The screen camera.
  ErrorType InitGraphics() override;
  ErrorType ReleaseGraphics() override;
  ErrorType Render() override;
  // A pass when one is due, then the per-frame placement.
  ErrorType UpdateLayerTransformations() override;
  // Labels are rasterised in the old colours: all go.
  ErrorType OnColorsChanged() override;
  // Labels made from now on use the new sizes; the others stay.
  ErrorType OnDpiChanged() override { return BaseLayerProxy::OnDpiChanged(); }
  // "worldmap": its map and names reader (kErrAlreadyConstructed while one
  // is held). Its Unload: kErrNotFound for another world map.
  ErrorType Load(products::File* file) override;
  ErrorType Unload(products::File* file) override;

  // The tables at the view's current settings.
  bool IsKindShown(uint32_t kind, double altitude) const;
  // Kind and display class (kinds 0, 1, 4) in range; for states the name's
  // form and map layer as well.
  bool IsPointShown(const map::WorldNamedPoint& point, double altitude) const;
  // Pixels of the font of the kind and display class.
  uint32_t FontPixelSize(uint32_t kind, uint32_t display_class) const;
  uint32_t OutlineWidth() const;
  float AbbreviationThreshold() const;
  // Fill and border; kErrNotFound past kind 4.
  ErrorType GetFillColor(uint32_t kind, graphics::Color* out) const;
  ErrorType GetBorderColor(uint32_t kind, graphics::Color* out) const;

  bool HasNamesReader() const { return names_ != nullptr; }
  // Labels in the order they came.
  const std::vector<Label*>& GetLabels() const { return labels_; }
  // Labels placed in the last frame, in placement order.
  const std::vector<const Label*>& GetPlacedLabels() const { return placed_; }
  size_t GetIdentifierCount() const {
    std::lock_guard<std::mutex> hold(identifiers_mutex_);
    return identifiers_.size();
  }
  void MarkNeedsUpdate() { RequestPass(); }

 private:
  // GL thread, no pass running.
  ErrorType UpdateBackgroundTasks() override;
  // The pass (task thread): its code (non-zero asks for the next pass).
  ErrorType UpdateWorldNames();
  ErrorType LoadWorldNames(const map::WorldGridLeaf& leaf, uint32_t kind, bool abbreviated,
                           geometry::LabelGrid* overlaps);
  // GL thread: a label of the pass filed and loaded; false when it is not
  // (graphics released, its identifier filed already, no memory), and then
  // it is still the task's.
  bool LoadWorldSettlementNode(Label* label);
  bool HasIdentifier(uint32_t id) const;
  graphics::text::Font* KindFont(uint32_t kind) const;
  // Width and height of the name in the font of the kind and class, or
  // false when the fonts cannot draw it.
  bool MeasureText(const map::WorldNamedPoint& point, bool exact, int32_t* width, int32_t* height,
                   graphics::text::TextBounds* bounds) const;
  Label* CreateLabel(const map::WorldNamedPoint& point);
  void DestroyLabel(Label* label);
  // A label the GL thread never had (its node was never loaded).
  static void DropUnloadedLabel(Label* label);
  void UnloadAllLabels();

  map::WorldMapFile* world_map_ = nullptr;
  map::world::worldmap::NamesReader* names_ = nullptr;
  graphics::renderer::RenderState label_state_;
  graphics::scene::CameraSceneNode* screen_camera_ = nullptr;
  mutable std::mutex identifiers_mutex_;
  std::set<uint32_t> identifiers_;
  map::WorldNamedPoint point_;
  graphics::RenderTarget2D raster_;
  bool raster_constructed_ = false;

  std::vector<Label*> labels_;
  std::vector<const Label*> placed_;
  // The cells of the leaf nodes, copied on the GL thread while no pass runs.
  std::vector<map::WorldGridLeaf> pass_leaves_;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_WORLD_NAMES_LAYER_PROXY_H_
