// StoreLayerProxy: the engine side of the store map, the whole-world map
// whose countries are drawn in the colours of their states. It keeps the
// state of each country (country number to a state name, the name of a
// colour of the map view's scheme in use), the highlighted countries, and
// the "world" product's store map, through which it picks the country under
// a screen point and boxes a country. Its colours are named colours of the
// map view's day scheme; Construct adds the defaults ("store_background",
// "store_boundary_line", "default_state", "highlight_state").
//
// Drawing: the frame is cleared in "store_background"; each grid cell of
// the store map in view gets one mesh of its country polygons, each in the
// colour of its country's state ("default_state" without one) from the day
// scheme, at alpha 102 unless the country is highlighted, and one polyline
// node of its boundary lines in "store_boundary_line", as wide as land
// boundaries of the world map, at every altitude; the lines are built again
// when their width at the current zoom drifted more than 20 % from the
// wanted one. A state change drops the cells that hold the country; a
// highlight (every other country's translucency changes too), a colour
// change or ResetHighlight drops every cell. The next frame builds them
// again.
//
// Owned by the store layer. The map view's thread (the GL thread whenever
// graphics are live): the cells are built in Update, between frames.
#ifndef LIBQELD_PROXY_STORE_LAYER_PROXY_H_
#define LIBQELD_PROXY_STORE_LAYER_PROXY_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/graphics/scene/content_rendering_nodes.h"
#include "libqeld/map/store_map_file.h"
#include "libqeld/map/world_line_layer.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/proxy/base_layer_proxy.h"
#include "libqeld/proxy/layer_pass.h"
#include "libqeld/proxy/leaf_content_layer_proxy.h"
#include "libqeld/proxy/world_cells.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace proxy {

class StoreLayerProxy
    : public LeafContentLayerProxy<map::GridLeaf, graphics::scene::StoreRenderingNode, GridLeafOrder> {
 public:
  // Pick's answer when no country lies under the point.
  static constexpr uint32_t kNoCountry = 0xFFFFFFFF;
  // The alpha of a country that is not highlighted.
  static constexpr uint8_t kDimAlpha = 102;
  using Node = graphics::scene::StoreRenderingNode;
  // Slots of a cell node.
  static constexpr uint32_t kPolygonSlot = 0;
  static constexpr uint32_t kLineSlot = 1;

  StoreLayerProxy() = default;
  ~StoreLayerProxy() override;

  using BaseLayerProxy::Construct;
  // The base, then the default colours in the day scheme.
  ErrorType Construct(api::AbstractManagedObject* owner, MapProxyST* map) override;
  // Highlights and cells end with the graphics.
  ErrorType ReleaseGraphics() override;
  ErrorType ResetHighlight() override;
  ErrorType OnColorsChanged() override;
  // The cells of the view when due, then every cell follows the camera.
  ErrorType UpdateLayerTransformations() override;
  // Clears the frame in the background colour, then draws the cells.
  ErrorType Render() override;
  const std::vector<Node*>& GetNodes() const { return GetLeafNodes(); }
  // A "world" product gives the store map; its removal takes it away, so
  // nothing of a removed product is read afterwards.
  ErrorType Load(products::File* file) override;
  ErrorType Unload(products::File* file) override;

  // The country's state becomes `state`; kErrNotFound (nothing changed)
  // when the state is not a named colour of the scheme in use.
  ErrorType SetCountryCodeState(uint32_t code, const libutils::VornString<>& state);
  // Every country loses its state.
  ErrorType ResetCountryCodeStates();
  // The country's state name; false when it has none.
  bool GetCountryCodeState(uint32_t code, std::string* state) const;
  size_t GetCountryCodeStateCount() const { return states_.size(); }

  // Listed once however often it is asked for.
  ErrorType HighlightCountry(uint32_t code);
  const std::vector<uint32_t>& GetHighlightedCountries() const { return highlighted_; }
  // The box of the country's polygons; without a polygon of it (or without
  // a store map) the box is left as given.
  ErrorType GetCountryBBox(uint32_t code, math::Aabb2D<int32_t>* box);
  // The country under the screen point, or kNoCountry.
  uint32_t Pick(int32_t x, int32_t y);
  bool HasStoreMap() const { return store_map_ != nullptr; }
  // The colour a country is drawn in (before the highlight's alpha).
  ErrorType GetCountryCodeStateColor(uint32_t code, graphics::Color* out);

 private:
  ErrorType RunPass();
  ErrorType LoadNode(Node* node);
  ErrorType LoadLines(Node* node);
  // Every cell goes; the next frame builds the cells of the view again.
  ErrorType DropNodes();
  // The cells that hold a polygon of the country (from the store map's
  // country index) go; the next frame builds them again.
  ErrorType ReloadLeafsWithCountryCode(uint32_t code);
  // Appends the grid leaves of the country's cells; none without a store
  // map or for a country the index does not list.
  ErrorType GetCountryLeaves(uint32_t code, map::StoreMapFile::LeafList* out);

  std::map<uint32_t, std::string> states_;
  std::vector<uint32_t> highlighted_;
  map::StoreMapFile* store_map_ = nullptr;
  PassSchedule schedule_;
  map::WorldLineLayer line_layer_;
  graphics::renderer::RenderState polygon_state_;
  graphics::renderer::RenderState line_state_;
  graphics::renderer::RenderState clear_state_;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_STORE_LAYER_PROXY_H_
