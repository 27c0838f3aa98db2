// SettlementsLayerProxy: the names of settlements (capitals, municipalities,
// smaller places) as upright labels of constant pixel size: the class
// symbol (texture resource "st_capital_", "st_municipality_" or
// "st_others_" + "day"/"night"), then the name, white-outlined.
//
// Display classes run from 1 (most important) to 12. The view's display
// settings give each class its font size in points and its altitude range
// (shown when minimum <= altitude <= maximum); its colour scheme gives the
// fill and border colours. Pixel sizes follow the view's dpi: point size
// dpi / 72 + 0.5, font dpi x points / 72 + 0.5, outline dpi x 0.8 / 72 + 0.5
// (truncated); a class whose font would reach 256 pixels draws no label.
//
// A pass is prepared on the GL thread while no pass runs (and only while
// texture resources are loaded): the leaves of the wanted classes within
// the shortened view distance get their nodes; per leaf, labels of classes
// out of range and labels not placed in the last frame go; the pass takes
// copies of the leaves and of the identifiers shown. It runs on the map
// view's task thread (none while the camera flies): class by class from 1
// to 12 each new, visible, named and drawable settlement whose box keeps
// clear of the labels already there gets a label rasterised into its own
// texture, in main memory; each label goes to the GL thread in a task of
// its own, which loads it and hangs it under its leaf's node (or drops it
// when the leaf went or graphics were released). Every frame the labels
// are re-projected and placed class by class, first come first served; a
// label overlapping one already placed is hidden.
//
// The pass uses the fonts of the font server; text layers whose passes run
// on the same map view's task thread share them one pass at a time.
//
// Owned by the SettlementsLayer API object. GL thread for everything but
// the pass.
#ifndef LIBQELD_PROXY_SETTLEMENTS_LAYER_PROXY_H_
#define LIBQELD_PROXY_SETTLEMENTS_LAYER_PROXY_H_

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "libqeld/geometry/label_grid.h"
#include "libqeld/graphics/color.h"
#include "libqeld/graphics/render_target_2d.h"
#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/cell_rendering_node.h"
#include "libqeld/graphics/scene/texture.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/graphics/text/font.h"
#include "libqeld/map/names_reader.h"
#include "libqeld/map/settlements/file.h"
#include "libqeld/math/obb2d.h"
#include "libqeld/proxy/base_layer_proxy.h"
#include "libqeld/proxy/layer_pass.h"
#include "libqeld/proxy/leaf_content_layer_proxy.h"

namespace libqeld {
namespace proxy {

class SettlementsLayerProxy
    : public LeafContentLayerProxy<map::settlements::QuadtreeNode,
                                   graphics::scene::QtObjectRenderingNode<map::settlements::QuadtreeNode>> {
 public:
  using Node = graphics::scene::QtObjectRenderingNode<map::settlements::QuadtreeNode>;
  // The label classes whose labels settlement names avoid: settlements and
  // world names.
  static constexpr uint16_t kOverlapMask = 0x0044;
  static constexpr uint32_t kFirstClass = 1;
  static constexpr uint32_t kLastClass = 12;
  static constexpr float kOutlinePoints = 0.8f;
  static constexpr float kFadeInSeconds = 0.5f;

  // One label: where it stands and what it shows.
  struct Label {
    uint64_t id = 0;
    uint32_t display_class = 0;
    int32_t x = 0;
    int32_t y = 0;
    libutils::VornString<> name;
    int32_t width = 0;
    int32_t height = 0;
    float anchor_x = 0;
    float anchor_y = 0;
    math::Obb2D<float> box;
    bool placed = false;
    graphics::scene::VisualSceneNode<float>* node = nullptr;
  };

  SettlementsLayerProxy() = default;
  ~SettlementsLayerProxy() override;

  using BaseLayerProxy::Construct;
  ErrorType Construct(api::AbstractManagedObject* owner, MapProxyST* map) override;
  // The screen camera and the symbol textures.
  ErrorType InitGraphics() override;
  ErrorType ReleaseGraphics() override;
  ErrorType Render() override;
  // The base frame; kErrFontNotFound while the font server lacks its first
  // or second font.
  ErrorType Update() override;
  // The per-frame placement.
  ErrorType UpdateLayerTransformations() override;
  // The leaves, the labels that go and the pass's copies, then its task.
  ErrorType UpdateBackgroundTasks() override;
  // The labels hung under the node go with it.
  ErrorType OnLeafNodeRemove(Node* node) override;
  // Labels are rasterised in the old colours or sizes: all go.
  ErrorType OnColorsChanged() override;
  ErrorType OnDpiChanged() override;
  // Texture resources bring the symbols; a road map going takes its labels.
  ErrorType Load(products::File* file) override;
  ErrorType Unload(products::File* file) override;

  // The class tables at the view's current settings.
  bool IsClassVisible(uint32_t display_class, float altitude) const;
  // Bit c for each class c shown at the altitude.
  uint16_t WantedClassMask(float altitude) const;
  uint32_t FontPixelSize(uint32_t display_class) const;
  uint32_t OutlineWidth() const;
  uint32_t PointSize() const;
  // Fill and border; kErrNotFound outside 1 to 12.
  ErrorType GetFillColor(uint32_t display_class, graphics::Color* out) const;
  ErrorType GetBorderColor(uint32_t display_class, graphics::Color* out) const;
  // The symbol's resource name: prefix of the class and "day"/"night".
  static const char* SymbolPrefix(uint32_t display_class);

  // The labels hung under a leaf node, in the order they came.
  const std::vector<Label*>& LabelsOf(const Node* node) const;
  // Labels placed in the last frame, in placement order.
  const std::vector<const Label*>& GetPlacedLabels() const { return placed_; }
  size_t GetIdentifierCount() const { return identifiers_.size(); }
  void MarkNeedsUpdate() { RequestPass(); }

 private:
  // The pass (task thread): true when every leaf was read.
  bool UpdateWorldData();
  ErrorType DecodeDisplayClass(const map::settlements::QuadtreeNode& leaf, uint32_t display_class,
                               geometry::LabelGrid* overlaps);
  // GL thread: a label the pass built, hung under its leaf's node or
  // dropped.
  void AddNodeToLeaf(const map::settlements::QuadtreeReader* reader, uint32_t leaf_id, Label* label);
  // Text width and height of `name` in the class's font, or false when the
  // fonts cannot draw it. `exact`: the glyph bounds, else the advance width
  // and the line height plus the outline.
  bool MeasureText(uint32_t display_class, const libutils::VornString<>& name, bool exact, int32_t* width,
                   int32_t* height, graphics::text::TextBounds* bounds) const;
  Label* CreateLabel(const map::settlements::Settlement& settlement, uint64_t id, uint16_t map_id);
  ErrorType LoadSymbolTextures();
  void ReleaseSymbolTextures();
  // Out of the identifiers and the rendering engine, then freed.
  void DestroyLabel(Label* label);
  // Freed: its node (never loaded) and the label.
  static void DropLabel(Label* label);
  void UnloadDisplayClass(std::vector<Label*>* labels, uint32_t display_class);
  void UnloadAllSettlements();
  map::settlements::File* FindSettlementsFile(const map::settlements::QuadtreeNode& leaf, map::MapFile** map) const;

  graphics::renderer::RenderState label_state_;
  graphics::scene::CameraSceneNode* screen_camera_ = nullptr;
  std::set<uint64_t> identifiers_;
  map::settlements::Settlement settlement_;
  graphics::RenderTarget2D raster_;
  bool raster_constructed_ = false;
  map::SettlementNameReader names_;
  graphics::scene::Texture* symbols_[kLastClass + 1] = {};
  bool symbols_night_ = false;

  std::map<const Node*, std::vector<Label*>> attached_;
  std::vector<const Label*> placed_;
  // The pass's own copies, written on the GL thread while no pass runs.
  std::vector<map::settlements::QuadtreeNode> pass_leaves_;
  std::set<uint64_t> pass_identifiers_;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_SETTLEMENTS_LAYER_PROXY_H_
