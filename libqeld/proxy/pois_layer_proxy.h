// PoisLayerProxy: the icons of the points of interest (POIs) of the "poi"
// products a map view holds. Each icon is a screen-aligned quad of its
// category's map icon (a PNG of the "poi_resources" product, decoded into a
// texture of its own), anchored so that its bottom lies 9.3 % of its height
// below the POI: the tip of a pin touches the point.
//
// Which POIs are wanted: those whose category's main category (its parent
// in the resources' category table) the client made visible and whose
// display class (1 to 15) is shown at the camera's altitude (the view's
// display settings "kPoiDisplayClass<c>": minimum <= altitude <= maximum);
// highlighted POIs always, at the larger icon size and with a pulsing glow
// behind them. Nothing is shown until a main category is made visible.
//
// A pass is prepared on the GL thread while no pass runs: the POI leaves
// within the shortened view distance whose group mask meets the shown
// classes get their nodes, and the pass takes copies of them and of what
// it decides by (the categories shown, the highlighted POIs, the icon
// sizes, the POIs that have an icon). It runs on the map view's task
// thread (none while the camera flies) and builds an icon for each wanted
// POI in the view that has none yet and keeps clear of the icons already
// there (a margin of half an icon); each icon goes to the GL thread in a
// task of its own, which loads and attaches it, or drops it when graphics
// were released or its size is no longer the one in use. Every frame the
// icons are re-projected and placed, highlighted ones first, first come
// first served; an icon that is not placed is destroyed at once and comes
// back with a later pass when it can. A new default icon size destroys every
// icon at the next frame; a later pass rebuilds them.
//
// Decoded icons are kept (one texture reference each, shared by every icon
// node that shows them), keyed by category and size, so a pass decodes each
// PNG once: up to kMaxCachedIconBytes of texture pixels (power-of-two
// sides, four bytes a pixel), then the cache starts again. A failed decode
// is not kept, so it fails with the same error line each time. Loading or
// unloading a "poi_resources" product, a new colour scheme (the style),
// another resources product found in the view and releasing the graphics
// empty the cache; a texture only the cache holds leaves the GPU with it
// (on the GL thread: a pass that fills the cache hands what it drops over).
// The cache has a lock: passes and GetPoiBBox both read it.
//
// PoiDisplayData identifiers: bits 0-19 the POI's index in its leaf, 20-47
// the leaf id, 48-63 the product id of its POI file (map::MakePoiId).
//
// Owned by the PoisLayer API object. GL thread for everything but the pass.
#ifndef LIBQELD_PROXY_POIS_LAYER_PROXY_H_
#define LIBQELD_PROXY_POIS_LAYER_PROXY_H_

#include <cstdint>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "libqeld/geometry/label_grid.h"
#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/cell_rendering_node.h"
#include "libqeld/graphics/scene/texture.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/pois/iterator.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/math/obb2d.h"
#include "libqeld/proxy/base_layer_proxy.h"
#include "libqeld/proxy/layer_pass.h"
#include "libqeld/proxy/leaf_content_layer_proxy.h"

namespace libqeld {
namespace resources {
class PoiFile;
}  // namespace resources

namespace proxy {

class PoisLayerProxy : public LeafContentLayerProxy<map::pois::QuadtreeNode,
                                                     graphics::scene::QtObjectRenderingNode<map::pois::QuadtreeNode>> {
 public:
  using Node = graphics::scene::QtObjectRenderingNode<map::pois::QuadtreeNode>;
  // The label classes whose labels the icons avoid: points of interest
  // and street names.
  static constexpr uint16_t kOverlapMask = 0x0011;
  static constexpr uint32_t kFirstClass = 1;
  static constexpr uint32_t kLastClass = 15;
  static constexpr uint32_t kDefaultIconSize = 20;
  static constexpr uint32_t kDefaultHighlightedIconSize = 30;
  // Share of the icon's height below the POI.
  static constexpr float kIconFoot = 0.093f;
  static constexpr float kFadeInSeconds = 1.0f;
  // The POI index keeps 20 bits of the identifier.
  static constexpr uint32_t kMaxPoisPerLeaf = 0xFFFFF;
  // Texture bytes the icon cache holds at most (a 32 x 32 icon takes 4 kB).
  static constexpr uint64_t kMaxCachedIconBytes = uint64_t{4} << 20;

  // What an icon shows and what a pick returns: the POI as decoded and its
  // identifier.
  struct PoiDisplayData {
    map::pois::PoiRecord record;
    map::PoiId id = 0;
  };

  // One icon on the screen camera.
  struct Icon {
    PoiDisplayData data;
    bool highlighted = false;
    // The icon size it was made at.
    uint32_t size = 0;
    // Screen pixels: the box around the icon's visual centre, which lies
    // box_offset_y above the projected POI; the quad's lower-left corner
    // lies anchor_x, anchor_y from it.
    math::Obb2D<float> box;
    float box_offset_y = 0;
    float anchor_x = 0;
    float anchor_y = 0;
    graphics::scene::VisualSceneNode<float>* node = nullptr;
    // The glow of a highlighted icon (none without the glow texture).
    graphics::scene::VisualSceneNode<float>* glow = nullptr;
    float glow_anchor_x = 0;
    float glow_anchor_y = 0;
    bool visible = false;
  };

  // A decoded icon image: the texture (power-of-two sides, the image in
  // its top-left corner) and the image's own size.
  struct IconImage {
    graphics::scene::Texture* texture = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
  };

  PoisLayerProxy() = default;
  ~PoisLayerProxy() override;

  using BaseLayerProxy::Construct;
  ErrorType Construct(api::AbstractManagedObject* owner, MapProxyST* map) override;
  ErrorType InitGraphics() override;
  ErrorType ReleaseGraphics() override;
  ErrorType Render() override;
  // The per-frame placement in the shortened view.
  ErrorType UpdateLayerTransformations() override;
  // The pass's leaves and copies, then its task.
  ErrorType UpdateBackgroundTasks() override;
  ErrorType ResetHighlight() override;
  // A new scheme may come with a new style: the icons are decoded again.
  ErrorType OnColorsChanged() override;
  // "poi" products join the layer's files, "poi_resources" bring the
  // category table; removing a "poi" product takes every icon.
  ErrorType Load(products::File* file) override;
  ErrorType Unload(products::File* file) override;

  // Operations of the layer's API object. Always kErrNone.
  ErrorType SetIconSizes(uint32_t default_size, uint32_t highlighted_size);
  ErrorType SetCategoryVisibility(uint32_t category, bool visible);
  // kErrAlreadyExists when the POI is highlighted already; its ordinary
  // icon goes, the next pass brings it back highlighted.
  ErrorType HighlightPoi(map::PoiId id);
  // The icons whose box meets a square of the default icon size centred on
  // the screen point (y from the top), in the order they were attached.
  ErrorType GetPickedPois(int32_t x, int32_t y, std::vector<PoiDisplayData>* out);
  // Map-unit box of the part of the POI's icon above the POI: kErrNotLoaded
  // without POI resources, kErrNotInitialized without a camera, the POI
  // lookup's and the icon's errors.
  ErrorType GetPoiBBox(map::PoiId id, math::Aabb2D<int32_t>* box);
  // The POI decoded from its file: kErrNotFound past the leaf's last POI,
  // FindPoiFile's and the iterator's errors.
  ErrorType GetPoiDisplayData(map::PoiId id, PoiDisplayData* out);
  // The icon of `category` at `size` from the view's POI resources, from
  // the icon cache or decoded (and kept): kErrNotInitialized without them,
  // the icon lookup's and read errors, kErrNoMemory, kErrNotSupported for
  // bytes that are no decodable image. The caller owns one reference to
  // the texture.
  ErrorType GetTextureForPoi(uint32_t category, uint32_t size, IconImage* out);
  // With the cache off every icon is decoded anew (the plain way, for
  // comparison); turning it off empties it.
  void SetIconCacheEnabled(bool enabled);
  size_t GetCachedIconCount() const { return icon_cache_.size(); }
  uint64_t GetCachedIconBytes() const { return icon_cache_bytes_; }

  bool IsClassVisible(uint32_t display_class, float altitude) const;
  // Bit c for each class c shown at the altitude.
  uint16_t WantedClassMask(float altitude) const;
  // False without a category table, for id 0 and ids past the table.
  bool IsCategoryVisible(uint32_t category) const;
  bool IsCategoryShown(uint32_t category) const { return visible_categories_.count(category) != 0; }
  uint32_t GetDefaultIconSize() const { return default_icon_size_; }
  uint32_t GetHighlightedIconSize() const { return highlighted_icon_size_; }
  const std::vector<Icon*>& GetIcons() const { return icons_; }
  bool IsHighlighted(map::PoiId id) const { return highlighted_set_.count(id) != 0; }
  void MarkNeedsUpdate() { RequestPass(); }

 private:
  // What a pass decides by, copied on the GL thread while no pass runs.
  struct PassCopies {
    std::vector<map::pois::QuadtreeNode> leaves;
    std::set<map::PoiId> loaded;
    std::set<uint32_t> visible_categories;
    std::set<map::PoiId> highlighted;
    uint32_t default_size = kDefaultIconSize;
    uint32_t highlighted_size = kDefaultHighlightedIconSize;
  };

  // The pass (task thread): true when every leaf was read.
  bool LoadPass();
  ErrorType LoadNode(const map::pois::QuadtreeNode& leaf, const graphics::scene::CameraSceneNode& camera,
                     geometry::LabelGrid* overlaps);
  // Whether the category's main category is among `visible`.
  bool IsCategoryIn(const std::set<uint32_t>& visible, uint32_t category) const;
  Icon* CreateIcon(const map::pois::PoiRecord& record, uint32_t size, bool highlighted);
  graphics::scene::VisualSceneNode<float>* CreateQuadNode(graphics::scene::Texture* texture, uint32_t width,
                                                          uint32_t height, bool pulse);
  // GL thread: an icon the pass built, loaded and shown or dropped.
  void AddNode(Icon* icon);
  bool UpdatePoiVisibility(Icon* icon, const graphics::scene::CameraSceneNode& camera, float altitude);
  // Out of the shown set and the rendering engine, then dropped.
  void DestroyIcon(Icon* icon);
  // Freed: its nodes and their textures, the icon.
  void DropIcon(Icon* icon);
  void UnloadAllPois();
  ErrorType LoadCategories();
  // The icon decoded from `file`'s PNG, in a texture of its own.
  ErrorType DecodeIcon(resources::PoiFile* file, uint32_t category, uint32_t size, IconImage* out);
  // Gives back the cache's references (the GL texture of one nobody else
  // holds goes too); GL thread.
  void ClearIconCache();
  // GetTextureForPoi under the cache's lock: what the cache lets go goes
  // into `dropped`.
  ErrorType GetCachedIcon(resources::PoiFile* file, uint32_t category, uint32_t size,
                          std::vector<graphics::scene::Texture*>* dropped, IconImage* out);
  // The cache emptied into `out` (lock held by the caller).
  void TakeIconCache(std::vector<graphics::scene::Texture*>* out);
  // Gives back references the cache held (GL thread).
  static void ReleaseCachedIcons(const std::vector<graphics::scene::Texture*>& textures);
  map::pois::File* FindFile(const map::pois::QuadtreeNode& leaf) const;
  products::File* GetResources() const;

  graphics::renderer::RenderState icon_state_;
  graphics::scene::CameraSceneNode* screen_camera_ = nullptr;
  // The shortened view the frame places the icons in.
  graphics::scene::CameraSceneNode* view_camera_ = nullptr;
  std::vector<Icon*> icons_;
  std::set<map::PoiId> loaded_;
  std::set<uint32_t> visible_categories_;
  // Parent of each category id of the resources' table (entry 0 unused).
  std::vector<uint32_t> category_parents_;
  uint32_t icon_size_in_use_ = kDefaultIconSize;
  uint32_t default_icon_size_ = kDefaultIconSize;
  uint32_t highlighted_icon_size_ = kDefaultHighlightedIconSize;
  std::vector<map::pois::File*> poi_files_;
  std::vector<map::PoiId> highlighted_;
  std::set<map::PoiId> highlighted_set_;
  PassCopies pass_;
  std::mutex icon_cache_mutex_;
  // The icon cache: category in bits 32-63, size in bits 0-31; the
  // resources product its icons came from.
  std::unordered_map<uint64_t, IconImage> icon_cache_;
  products::File* icon_source_ = nullptr;
  uint64_t icon_cache_bytes_ = 0;
  bool icon_cache_enabled_ = true;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_POIS_LAYER_PROXY_H_
