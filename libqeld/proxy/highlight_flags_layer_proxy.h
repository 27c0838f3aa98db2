// HighlightFlagsLayerProxy: a flag (the texture resource
// "point_on_map_flag", standing centred on the point with its foot on it)
// on each house number, crossroad, settlement, postal code and area a
// client highlighted. House numbers stand along their road element (kind
// 1), on the street's address point of that number on the element (kind 2,
// counted from 1) or on a generic address point (kind 3).
// Each item is resolved to a map position once, when it is added (or when
// the box of an unflagged item is asked for), through the road map's
// address searcher; the items stay until ResetHighlight, and their flags
// come back with every new surface. Flags never give way to labels.
//
// Owned by the HighlightFlagsLayer API object. GL thread only: no
// background work.
#ifndef LIBQELD_PROXY_HIGHLIGHT_FLAGS_LAYER_PROXY_H_
#define LIBQELD_PROXY_HIGHLIGHT_FLAGS_LAYER_PROXY_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/map/units.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/proxy/base_layer_proxy.h"

namespace libqeld {
namespace map {
class MapFile;
namespace search {
class Searcher;
}  // namespace search
}  // namespace map

namespace proxy {

class HighlightFlagsLayerProxy : public BaseLayerProxy {
 public:
  // Kinds of the generic items (the search result kinds).
  static constexpr uint32_t kSettlement = 2;
  static constexpr uint32_t kArea = 3;
  static constexpr uint32_t kPostalCode = 7;

  // A crossroad: the road-graph node (index in bits 0-31, leaf in 32-53).
  // Equal by map id and node.
  struct CrossroadInfo {
    uint16_t mapId = 0;
    uint64_t nodeId = 0;
    int32_t x = 0;
    int32_t y = 0;
  };
  // A house number: the road element (kinds 1, 2) or generic feature (3),
  // the street (kind 2), the position along the element (kind 1) and the
  // number. Equal by map id, kind, element, position and number.
  struct HouseNumberInfo {
    uint16_t mapId = 0;
    uint64_t elementId = 0;
    uint32_t roadKey = 0;
    float position = 0;
    uint32_t houseNumber = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t kind = 0;
  };
  // A settlement, postal code or area. Equal by map id, kind and id.
  struct GenericItemInfo {
    uint16_t mapId = 0;
    uint32_t id = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t kind = 0;
  };

  HighlightFlagsLayerProxy() = default;
  ~HighlightFlagsLayerProxy() override;

  using BaseLayerProxy::Construct;
  ErrorType Construct(api::AbstractManagedObject* owner, MapProxyST* map) override;
  // The screen camera and a flag for every item, house numbers first.
  ErrorType InitGraphics() override;
  ErrorType ReleaseGraphics() override;
  ErrorType Render() override;
  ErrorType UpdateLayerTransformations() override;
  ErrorType ResetHighlight() override;

  // kErrAlreadyExists for an item flagged already; the resolver's error
  // (nothing added).
  ErrorType AddAndHighlightCrossroad(CrossroadInfo item);
  // kErrNotFound when the element is not in its leaf, or for a kind-2
  // number of 0 or past the element's points.
  ErrorType AddAndHighlightHouseNumber(HouseNumberInfo item);
  ErrorType AddAndHighlightSettlement(GenericItemInfo item);
  ErrorType AddAndHighlightPostalCode(GenericItemInfo item);
  ErrorType AddAndHighlightArea(GenericItemInfo item);
  // The flag's box for a flagged item (kErrNotLoaded without POI resources,
  // kErrNotInitialized without a camera, the flag texture's error); else
  // one map unit around the resolved position (the box untouched when the
  // resolution fails).
  ErrorType GetCrossroadBBox(CrossroadInfo item, math::Aabb2D<int32_t>* box);
  ErrorType GetHouseNumberBBox(HouseNumberInfo item, math::Aabb2D<int32_t>* box);
  ErrorType GetSettlementBBox(GenericItemInfo item, math::Aabb2D<int32_t>* box);
  ErrorType GetPostalCodeBBox(GenericItemInfo item, math::Aabb2D<int32_t>* box);
  ErrorType GetAreaBBox(GenericItemInfo item, math::Aabb2D<int32_t>* box);

  const std::vector<HouseNumberInfo>& GetHouseNumbers() const { return house_numbers_; }
  const std::vector<CrossroadInfo>& GetCrossroads() const { return crossroads_; }
  const std::vector<GenericItemInfo>& GetGenericItems() const { return generic_items_; }
  // Flags on the screen in the last frame (by position), in item order.
  std::vector<map::units::Point2D> GetShownFlags() const;

 private:
  struct Flag {
    int32_t x = 0;
    int32_t y = 0;
    graphics::scene::VisualSceneNode<float>* node = nullptr;
    float anchor_x = 0;
    bool visible = false;
  };

  // Runs `work` with an address searcher on the road map of `map_id`.
  ErrorType WithSearcher(uint16_t map_id,
                         const std::function<ErrorType(map::search::Searcher*, map::MapFile*)>& work);
  ErrorType ResolveCrossroad(CrossroadInfo* item);
  ErrorType ResolveHouseNumber(HouseNumberInfo* item);
  ErrorType ResolveGeneric(GenericItemInfo* item);
  // An item new to its list is resolved, added and flagged.
  template <class Info, class Same, class Resolve>
  ErrorType AddItem(std::vector<Info>* list, Info item, Same same, Resolve resolve);
  // The flag's box of a listed item, else one unit around its place.
  template <class Info, class Same, class Resolve>
  ErrorType ItemBBox(const std::vector<Info>& list, Info item, Same same, Resolve resolve, math::Aabb2D<int32_t>* box);
  ErrorType AddGeneric(GenericItemInfo item);
  ErrorType GetGenericBBox(GenericItemInfo item, math::Aabb2D<int32_t>* box);
  ErrorType GetFlagBBox(int32_t x, int32_t y, math::Aabb2D<int32_t>* box);
  ErrorType CreateHighlightFlag(int32_t x, int32_t y);
  void DestroyFlags();

  graphics::renderer::RenderState flag_state_;
  graphics::scene::CameraSceneNode* screen_camera_ = nullptr;
  std::vector<HouseNumberInfo> house_numbers_;
  std::vector<CrossroadInfo> crossroads_;
  std::vector<GenericItemInfo> generic_items_;
  std::vector<Flag*> flags_;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_HIGHLIGHT_FLAGS_LAYER_PROXY_H_
