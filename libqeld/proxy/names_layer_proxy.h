// NamesLayerProxy: street names along the roads of the map view, each a
// small bitmap (the name in the class's text colour over a halo in its
// outline colour, the road-name triangle of the day or night textures
// under it pointing at the road) kept upright on the screen at its label
// point. Colours and the day or night triangles follow the map view's
// scheme in use.
//
// A pass (when the camera changed, or after colours, resolution, products
// or fonts changed) drops the labels that were hidden, then walks the
// edges of the road-map leaves in view: each segment inside the view gets
// at most one label, placed at its clipped midpoint when its box keeps a
// margin to every label already placed -- pt(5) for a name not shown yet,
// pt(100) for one already shown -- so one street's labels stay apart.
// Every frame the shown labels are tested again in order; one that would
// overlap an earlier one, leave the view or leave its class's altitude
// limits is hidden. A name with a character the fonts lack is not
// labelled, nor is any name while the triangle texture is missing.
//
// Update answers kErrFontNotFound while the font server lacks its first or
// second font. The decoding objects (street-name readers) are bound to one
// map and dropped with it when the map's product goes.
//
// Route numbers go on shields from the shield library (when one is
// loaded), centred on their label point: a plain box in the shield's fill
// and border colours, or the shield's graphic sized to hold the number in
// its "TEXTBOX" (see shield_layout.h). A shield whose graphic or text box
// has no area, or a font size too large for the glyph cache, leaves the
// number out.
//
// A pass is prepared on the GL thread while no pass runs: hidden labels go,
// the triangles are taken, the shortened view, its leaves and the labels to
// avoid are fixed. The pass itself runs on the map view's task thread: it
// decodes the edges and their names, measures and draws each label under
// the text lock and hands it to the GL thread, which loads it and shows it
// from the next frame on (or drops it once graphics are released). The
// count of shown labels per name is kept under a lock of its own: the pass
// counts what it makes, the GL thread what goes.
//
// The road-map leaves of the shortened view each get a leaf node, kept in
// step with the view at every pass preparation (a leaf that stays keeps
// its node, one that leaves loses it); the pass labels the leaves of the
// nodes, in the order in which they first came into view. The nodes hold
// no content: they only say which leaves to label. The leaves come from
// the map view's registry and every size and limit from its display
// settings, so that a product or a resolution the view takes reaches the
// names at once.
//
// Owned by the names layer API object. GL thread for everything but the
// pass.
#ifndef LIBQELD_PROXY_NAMES_LAYER_PROXY_H_
#define LIBQELD_PROXY_NAMES_LAYER_PROXY_H_

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <vector>

#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/graphics/scene/cell_rendering_node.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/map/color_scheme.h"
#include "libqeld/map/display_scheme.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/leaf_set.h"
#include "libqeld/map/quad_tree_leaf.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/proxy/leaf_content_layer_proxy.h"

namespace libqeld {
namespace graphics {
class RenderTarget2D;
namespace scene {
class CameraSceneNode;
class Texture;
}  // namespace scene
}  // namespace graphics
namespace map {
class MapFile;
class NamesReader;
class SearchArrayFiles;
}  // namespace map
namespace resources {
class ShieldLibFile;
class ShieldLibReader;
}  // namespace resources

namespace proxy {

// Road-map leaves are keyed by their layer (as a number), then by id: two
// maps may hold leaves of the same id.
struct RoadLeafOrder {
  bool operator()(const map::QuadTreeLeaf& a, const map::QuadTreeLeaf& b) const {
    const uintptr_t la = reinterpret_cast<uintptr_t>(a.layer);
    const uintptr_t lb = reinterpret_cast<uintptr_t>(b.layer);
    if (la != lb) return la < lb;
    return a.leafId < b.leafId;
  }
};

class NamesLayerProxy
    : public LeafContentLayerProxy<map::QuadTreeLeaf, graphics::scene::QtObjectRenderingNode<map::QuadTreeLeaf>,
                                   RoadLeafOrder> {
 public:
  using LeafNode = graphics::scene::QtObjectRenderingNode<map::QuadTreeLeaf>;
  using Base = LeafContentLayerProxy<map::QuadTreeLeaf, LeafNode, RoadLeafOrder>;

  // The label classes whose labels street names avoid: points of interest,
  // settlements, street names and world names.
  static constexpr uint16_t kOverlapMask = 0x0055;
  static constexpr uint32_t kClassCount = 9;
  // New labels (names and shields) fade in over this time.
  static constexpr float kFadeInSeconds = 0.5f;
  static constexpr int32_t kNameSizes = 904;    // display scheme: name font sizes
  static constexpr int32_t kShieldSizes = 976;  // display scheme: shield font sizes

  // One street-name label: a screen-aligned bitmap at a map point.
  class Label : public graphics::scene::VisualSceneNode<float> {
   public:
    uint32_t displayClass = 0;
    uint64_t nameKey = 0;
    int32_t x = 0;
    int32_t y = 0;
    float width = 0;
    float height = 0;
    // Screen box (pixels, y up) at the last placement.
    math::Aabb2D<float> box;
    bool shown = false;
    // A shield: centred on its point (a name stands above it).
    bool centred = false;
  };

  NamesLayerProxy();
  ~NamesLayerProxy() override;

  using BaseLayerProxy::Construct;
  // A names layer needs its map view (kErrArgument without one).
  ErrorType Construct(api::AbstractManagedObject* owner, MapProxyST* map) override;
  ErrorType InitGraphics() override;
  ErrorType ReleaseGraphics() override;
  // Tasks and placement (base), a pass when due; then kErrFontNotFound
  // while a font is missing.
  ErrorType Update() override;
  ErrorType Render() override;
  ErrorType UpdateLayerTransformations() override;
  ErrorType OnColorsChanged() override;
  ErrorType OnDpiChanged() override;
  ErrorType Load(products::File* file) override;
  ErrorType Unload(products::File* file) override;

  // The name key: name id in bits 0-31, map id in bits 48-63.
  static uint64_t NameKey(uint16_t map_id, uint32_t name_id) {
    return (static_cast<uint64_t>(map_id) << 48) | name_id;
  }

  // What tests look at.
  const std::list<Label*>& GetLabels() const { return labels_; }
  uint32_t GetNameCount(uint64_t key) const;
  uint32_t GetCountedNames() const {
    std::lock_guard<std::mutex> hold(name_counts_mutex_);
    return static_cast<uint32_t>(name_counts_.size());
  }
  uint32_t GetPassCount() const { return pass_count_; }
  bool HasShieldLibrary() const { return shields_ != nullptr; }
  // The screen camera of the labels lives while graphics are up.
  bool HasLabelsCamera() const { return labels_camera_ != nullptr; }
  // The pointer triangle of a display class, or null.
  const graphics::scene::Texture* GetTriangleTexture(uint32_t display_class) const {
    return display_class < kClassCount ? triangles_[display_class] : nullptr;
  }
  // The map view's display settings.
  const map::DisplayScheme& GetDisplayScheme() const;
  // pt(points) at the view's resolution.
  float Points(float points) const { return static_cast<float>(GetDisplayScheme().PointsToPixels(points)); }

 private:
  // GL thread, no pass running.
  ErrorType UpdateBackgroundTasks() override;
  // The pass (task thread): its code (non-zero asks for the next pass).
  ErrorType Pass();
  // The pass's label, counted, to the GL thread (deleted when that fails).
  ErrorType HandOverLabel(Label* label);
  // GL thread: a label the pass made joins the shown ones; false when it
  // cannot (graphics released, no memory), and then it is still the task's.
  bool AttachLabel(Label* label);
  void DiscardHiddenLabels();
  void UnloadAllLabels();
  // Leaf nodes and labels go; a pass is asked for.
  ErrorType UnloadLayerContent();
  ErrorType LoadTriangleTextures();
  void ReleaseTriangleTextures();
  ErrorType UpdateDecodingObjects(const map::QuadTreeLeaf& leaf);
  void DropDecodingObjects();
  ErrorType LabelLeaf(const map::QuadTreeLeaf& leaf, std::vector<math::Aabb2D<float>>* placed);
  // The label of `text` at (x, y), or kErrNone without one (glyphs or
  // texture missing, no room, or no label could be drawn: then its place
  // stays taken and the caller tries the next name).
  ErrorType TryLabel(uint32_t display_class, const libutils::VornString<>& text, uint64_t key, int32_t x, int32_t y,
                     std::vector<math::Aabb2D<float>>* placed, bool* made);
  // The shield of route number `number` at (x, y), as TryLabel.
  ErrorType TryShield(uint32_t display_class, const libutils::VornString<>& number, int32_t shield_type,
                      uint64_t key, int32_t x, int32_t y, std::vector<math::Aabb2D<float>>* placed, bool* made);
  // Null in *out without a shield to draw (no library, no graphic's text box).
  ErrorType MakeShield(uint32_t display_class, const libutils::VornString<>& number, int32_t shield_type,
                       uint64_t key, int32_t x, int32_t y, Label** out);
  ErrorType UpdateShieldLibrary(resources::ShieldLibFile* file);
  ErrorType PrepareRaster();
  // The label node of the raster's first width x height pixels; its error
  // lines name `function`, the node's maker.
  ErrorType MakeNode(const char* function, uint32_t display_class, uint64_t key, int32_t x, int32_t y, int32_t width,
                     int32_t height, uint32_t texture_width, uint32_t texture_height, Label** out);
  ErrorType MakeLabel(uint32_t display_class, const libutils::VornString<>& text, uint64_t key, int32_t x, int32_t y,
                      Label** out);
  // Screen point (pixels, y up) of a map point at `camera`.
  static bool Screen(const graphics::scene::CameraSceneNode* camera, int32_t x, int32_t y, float* sx, float* sy);
  // One more or one fewer label of the name shown (or on its way); a name not
  // counted is reported and left so.
  void IncrementNameIdCount(uint64_t key);
  void DecrementNameIdCount(uint64_t key);

  // The map view's scheme in use (this one before the layer has a view).
  const map::ColorScheme& Colors() const;

  map::ColorScheme colors_;
  // The registry's answer for the shortened view (the leaf nodes follow it).
  map::LeafSet leaf_set_;
  graphics::renderer::RenderState label_state_;
  graphics::scene::CameraSceneNode* labels_camera_ = nullptr;
  graphics::RenderTarget2D* raster_ = nullptr;
  graphics::scene::Texture* triangles_[kClassCount] = {};
  resources::ShieldLibFile* shield_file_ = nullptr;
  resources::ShieldLibReader* shields_ = nullptr;
  std::list<Label*> labels_;
  // Labels shown or on their way to the GL thread, per name key.
  mutable std::mutex name_counts_mutex_;
  std::map<uint64_t, uint32_t> name_counts_;
  // The pass's own, set on the GL thread while no pass runs: the leaves of
  // the leaf nodes and the boxes of the labels shown.
  std::vector<map::QuadTreeLeaf> pass_leaves_;
  std::vector<math::Aabb2D<float>> pass_placed_;
  // Decoding objects, bound to `decoding_file_`.
  map::MapFile* decoding_file_ = nullptr;
  map::SearchArrayFiles* arrays_ = nullptr;
  map::NamesReader* names_ = nullptr;
  // The view's scratch edge (not owned) of the running pass.
  map::geometry::edges::Edge* edge_ = nullptr;
  uint32_t pass_count_ = 0;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_NAMES_LAYER_PROXY_H_
