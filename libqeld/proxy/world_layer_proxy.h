// WorldLayerProxy: the engine side of the world overview, read from the
// "worldmap" product: its detailed layer (index 0) below 40000 altitude,
// its simplified layer (index 1) from there on. It draws, over a frame
// cleared in the ocean colour, a sky dome with clouds, a sea plane out to
// the horizon, the polygons of every cell in view in the colours of their
// classes, and the boundary lines of each kind within the kind's altitude
// range; and it picks the country under a screen point.
//
// Cells are built in every frame whose view changed or that something asked
// for them in (without a world map that frame's Update logs and answers
// kErrNotInitialized, and the next frame tries again), each as one mesh of coloured triangles and one polyline node
// per boundary kind; a kind's lines are built again when the kind comes
// back into range or their width at the current zoom drifted more than
// 20 % from the wanted one. The sky is the sky gradient of the scheme in
// use (at night the second colour alone, with the built-in cloud-fade
// texture on the clouds; by day the "sky_clouds" texture resource) and
// exists while texture resources do. Colours are baked into the vertices:
// a colour change builds everything again.
//
// Highlights and country states are kept for the callers that set them;
// the world layer's colours do not depend on them. The product's map comes
// with its Load and goes with its Unload (its cells with it), so nothing of
// a removed product is read afterwards.
//
// Owned by the world layer. The map view's thread (the GL thread whenever
// graphics are live): cells are built in Update, between frames.
#ifndef LIBQELD_PROXY_WORLD_LAYER_PROXY_H_
#define LIBQELD_PROXY_WORLD_LAYER_PROXY_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/content_rendering_nodes.h"
#include "libqeld/graphics/scene/skydome_node.h"
#include "libqeld/map/world_line_layer.h"
#include "libqeld/map/world_map_file.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/proxy/base_layer_proxy.h"
#include "libqeld/proxy/layer_pass.h"
#include "libqeld/proxy/leaf_content_layer_proxy.h"
#include "libqeld/proxy/world_cells.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace proxy {

class WorldLayerProxy
    : public LeafContentLayerProxy<map::WorldGridLeaf, graphics::scene::WorldRenderingNode, WorldGridLeafOrder> {
 public:
  using Node = graphics::scene::WorldRenderingNode;
  static constexpr uint32_t kNoCountry = 0xFFFFFFFF;
  static constexpr double kSimplifiedAltitude = 40000.0;
  static constexpr uint32_t kClassCount = 20;
  // Slots of a cell node: the polygons (group 0), the lines (group 1, one
  // per kind).
  static constexpr uint32_t kPolygonGroup = 0;
  static constexpr uint32_t kLineGroup = 1;
  // Sky and cloud domes.
  static constexpr float kDomeArc = 1.07f;
  static constexpr float kCloudArc = 1.0f;

  WorldLayerProxy() = default;
  ~WorldLayerProxy() override;

  using BaseLayerProxy::Construct;
  // The base and the render states.
  ErrorType Construct(api::AbstractManagedObject* owner, MapProxyST* map) override;
  // The sea plane, and the sky when texture resources exist.
  ErrorType InitGraphics() override;
  // Cells, sky and sea plane go.
  ErrorType ReleaseGraphics() override;
  // Everything is built again in the new colours.
  ErrorType OnColorsChanged() override;
  ErrorType ResetHighlight() override;
  // The cells when due, then every frame the sky and sea cameras and the
  // cells follow the camera.
  ErrorType UpdateLayerTransformations() override;
  // Ocean, sky, sea plane, polygons, boundary lines (kinds 0, 1, 3, 2).
  ErrorType Render() override;
  // "worldmap" gives the map; texture resources the sky (their removal
  // takes it away).
  ErrorType Load(products::File* file) override;
  ErrorType Unload(products::File* file) override;

  // 0 below kSimplifiedAltitude, else 1.
  static int32_t LayerIndexAt(double altitude) { return altitude < kSimplifiedAltitude ? 0 : 1; }
  // The country under the screen point in the layer of the camera's
  // altitude, or kNoCountry.
  uint32_t Pick(int32_t x, int32_t y);
  bool HasWorldMap() const { return world_map_ != nullptr; }

  // The scheme's country and ocean colours.
  ErrorType GetCountryColor(graphics::Color* out) const;
  ErrorType GetBackgroundColor(graphics::Color* out) const;
  // The colour of polygon class c; kErrNotFound past class 19.
  ErrorType GetClassColor(uint32_t polygon_class, graphics::Color* out) const;
  const map::WorldLineLayer& GetLineLayer() const { return line_layer_; }

  // Listed once however often it is asked for.
  ErrorType HighlightCountry(uint32_t code);
  const std::vector<uint32_t>& GetHighlightedCountries() const { return highlighted_; }
  // kErrNotFound (nothing changed) for a state that is not a named colour
  // of the scheme in use.
  ErrorType SetCountryCodeState(uint32_t code, const libutils::VornString<>& state);
  ErrorType ResetCountryCodeStates();
  // False when the country has no state.
  bool GetCountryCodeState(uint32_t code, std::string* state) const;
  // The box of the country's polygons in the layer of the camera's
  // altitude; without one (or without a map) the box is left as given.
  ErrorType GetCountryBBox(uint32_t code, math::Aabb2D<int32_t>* box);

  const std::vector<Node*>& GetNodes() const { return GetLeafNodes(); }
  graphics::scene::SkydomeNode* GetSky() const { return sky_; }
  graphics::scene::SkydomeNode* GetClouds() const { return clouds_; }
  bool HasSeaPlane() const { return water_camera_ != nullptr; }

 private:
  ErrorType RunPass();
  ErrorType LoadPolygons(Node* node);
  ErrorType UpdateLines(Node* node, double altitude);
  ErrorType LoadLines(Node* node, uint32_t kind, double altitude);
  ErrorType LoadSkyDome();
  void UnloadSkyDome();
  ErrorType LoadWaterPolygon();
  void UnloadWaterPolygon();
  // The sky and sea cameras seen from the view's camera.
  ErrorType UpdateAuxiliaryCameras();
  // The dash texture of the boundary kinds other than land boundaries.
  graphics::scene::Texture* DashTexture();
  void ReleaseDashTexture();
  // Every cell goes; the next frame builds the cells of the view again.
  void DropNodes();

  map::WorldMapFile* world_map_ = nullptr;
  PassSchedule schedule_;
  map::WorldLineLayer line_layer_;
  std::vector<uint32_t> highlighted_;
  std::map<uint32_t, std::string> states_;
  // Decoding polygon of the country boxes (cells decode into the view's).
  map::world::Polygon polygon_;

  graphics::renderer::RenderState polygon_state_;
  graphics::renderer::RenderState line_state_;
  graphics::renderer::RenderState clear_state_;
  graphics::renderer::RenderState water_state_;

  graphics::scene::CameraSceneNode* sky_camera_ = nullptr;
  graphics::scene::SkydomeNode* sky_ = nullptr;
  graphics::scene::SkydomeNode* clouds_ = nullptr;
  // A texture resource of the texture manager (by day), else the cloud
  // dome's own.
  graphics::scene::Texture* managed_clouds_ = nullptr;
  graphics::scene::CameraSceneNode* water_camera_ = nullptr;
  graphics::scene::Texture* dash_texture_ = nullptr;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_WORLD_LAYER_PROXY_H_
