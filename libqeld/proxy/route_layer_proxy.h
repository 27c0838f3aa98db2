// RouteLayerProxy: one calculated route on a map view: the route line (one
// node per route leaf), the turn arrows from the current instruction to the
// end of the route, the start and destination flags, and on request the
// preview arrow of one instruction with a camera flight to it.
//
// The route layer API object hands it the route path (not owned; it stays
// valid until the route is set again), the display options and the
// instruction guidance is at. Setting a route, the activity, the overview
// mode or new colours only marks the drawing for a rebuild; the next frame's
// UpdateLayerTransformations unloads and rebuilds route line, arrows and
// flags together. Moving the current instruction takes arrows out of (or
// back into) the drawn list in place.
//
// The route line of a leaf is a strip of capsules textured with the line
// pattern for soft edges, written through the map view's shared scratch
// vertices and uploaded at once.
//
// Colours are the map view's colour-scheme rows of the navigation and
// overview groups (fill first, border second), read when a node is built.
//
// Owned by its layer API object; GL thread for everything (the object runs
// the client's operations and the notifications that reach it there).
#ifndef LIBQELD_PROXY_ROUTE_LAYER_PROXY_H_
#define LIBQELD_PROXY_ROUTE_LAYER_PROXY_H_

#include <cstdint>
#include <list>
#include <map>

#include "libqeld/graphics/color.h"
#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/polyline_node.h"
#include "libqeld/graphics/scene/rtc_rendering_node.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/nav/routing/route_path.h"
#include "libqeld/proxy/base_layer_proxy.h"

namespace libqeld {
namespace graphics {
namespace scene {
class Texture;
}  // namespace scene
}  // namespace graphics

namespace proxy {

// The width the route line wants at a camera, in pixels: the larger of the
// class-7 road width (metres x map units per metre x the resolution factor
// / altitude) and the minimum of pt(1.5) for the active route in overview,
// pt(0.75) otherwise.
class RouteLineWidth {
 public:
  float Pixels(int32_t unused, const graphics::scene::CameraSceneNode* camera) const;
  float PixelsAt(double altitude, float resolution_factor) const;
  uint32_t dpi = 72;
  bool wide = false;
};

class RouteLayerProxy : public BaseLayerProxy {
 public:
  using Instruction = nav::routing::RoutePath::Instruction;
  using RouteLine = graphics::scene::PolylineNode<RouteLineWidth>;

  // Arrow styles: colour rows of the navigation group.
  static constexpr uint32_t kStyleActiveRoute = 0;
  static constexpr uint32_t kStyleInactiveRoute = 1;
  static constexpr uint32_t kStyleCurrent = 2;
  static constexpr uint32_t kStyleOther = 3;
  // Room of an arrow's path (the preview's is smaller).
  static constexpr uint32_t kArrowRoom = 1000;
  static constexpr uint32_t kPreviewRoom = 100;
  // The camera of a flight to an instruction.
  static constexpr float kFlyToTilt = 60.0f;
  static constexpr double kFlyToAltitude = 4.0;
  // Width tolerance of the route line.
  static constexpr float kWidthTolerance = 0.2f;

  RouteLayerProxy() = default;
  ~RouteLayerProxy() override;

  using BaseLayerProxy::Construct;
  ErrorType Construct(api::AbstractManagedObject* owner, MapProxyST* map) override;
  ErrorType InitGraphics() override;
  ErrorType ReleaseGraphics() override;
  ErrorType OnColorsChanged() override;
  ErrorType OnDpiChanged() override;
  ErrorType ResetHighlight() override { return kErrNone; }
  // The rebuild or width reload, then the nodes' updates.
  ErrorType UpdateLayerTransformations() override;
  ErrorType Render() override;

  // The setters store what the next frame uses.
  ErrorType SetRoute(const nav::routing::RoutePath* route);
  ErrorType SetInstructionsVisibility(bool visible);
  ErrorType SetFlagsVisibility(bool visible);
  ErrorType SetActive(bool active);
  ErrorType SetOverviewMode(bool overview);
  ErrorType SetInstructionPreview(bool preview);
  // kErrNotInitialized without a route or current instruction; none or the
  // current one: no change.
  ErrorType SetCurrentRouteInstruction(Instruction instruction);
  // A flight to the first instruction at or after the distance (centimetres)
  // with its preview arrow: kErrOverflow past the last instruction (no
  // preview left), kErrEmpty for an arrow without points.
  ErrorType FlyTo(uint32_t distance_cm, uint32_t curve, float duration);
  // The union of the route leaves' boxes; kErrNotFound without a route.
  ErrorType GetRouteBBox(math::Aabb2D<int32_t>* box) const;

  // What tests and the layer look at.
  const nav::routing::RoutePath* GetRoute() const { return route_; }
  Instruction GetCurrentInstruction() const { return current_; }
  bool NeedsRebuild() const { return needs_rebuild_; }
  bool IsActive() const { return active_; }
  bool IsOverviewMode() const { return overview_; }
  bool AreInstructionsVisible() const { return instructions_visible_; }
  bool AreFlagsVisible() const { return flags_visible_; }
  bool IsInstructionPreview() const { return instruction_preview_; }
  uint32_t GetRouteNodeCount() const { return static_cast<uint32_t>(route_nodes_.size()); }
  // The drawn arrows, each by the first and last instruction it covers.
  struct ArrowNode {
    Instruction first = nullptr;
    Instruction last = nullptr;
    graphics::scene::CulledRTCRenderingNode* node = nullptr;
  };
  const std::list<ArrowNode*>& GetInstructionNodes() const { return instruction_nodes_; }
  const std::list<ArrowNode*>& GetPreviewNodes() const { return preview_nodes_; }
  uint32_t GetArrowCount() const { return static_cast<uint32_t>(arrows_.size()); }
  // The fill colour of an arrow (its third geometry).
  graphics::Color GetArrowFill(const ArrowNode* arrow) const;
  graphics::Color GetRouteLineColor() const { return RouteColor(); }
  // Screen positions of the flags' anchors (x from the left, y from the
  // bottom) in the last frame; false when not shown.
  bool GetFlagPosition(uint32_t which, float* x, float* y) const;

 private:
  struct LeafNode {
    graphics::scene::CulledRTCRenderingNode* node = nullptr;
    RouteLine* line = nullptr;
  };
  struct Flag {
    graphics::scene::VisualSceneNode<float>* node = nullptr;
    graphics::scene::Texture* texture = nullptr;
    double x = 0;
    double y = 0;
    float anchor_x = 0;
    float screen_x = 0;
    float screen_y = 0;
    bool shown = false;
  };

  ErrorType UpdateRouteGraphics();
  ErrorType LoadRouteGraphics();
  ErrorType LoadRouteObject(const nav::routing::RouteLeafIndex& leaf);
  // The route line's pattern, loaded on first use and held until graphics
  // are released.
  graphics::scene::Texture* LineTexture();
  ErrorType LoadInstructionsGraphics();
  ErrorType LoadFlags();
  ErrorType PlaceFlags();
  void UnloadRouteGraphics();
  void UnloadInstructionsGraphics();
  void UnloadInstructionsPreviewGraphics();
  void UnloadFlags();
  void UnloadAll();
  // A new arrow node along the route from `from` to `to` (null with the
  // error in `error`): border line, border head, fill line, fill head.
  ArrowNode* CreateArrow(float from, float to, uint32_t room, uint32_t style, ErrorType* error);
  void Recolor(ArrowNode* arrow, uint32_t style);
  static void DeleteArrow(ArrowNode* arrow);
  ErrorType GetStyleColors(uint32_t style, graphics::Color* fill, graphics::Color* border) const;
  graphics::Color RouteColor() const;
  // Route order of an instruction's maneuver segment.
  float SegmentStart(Instruction instruction) const;
  ArrowNode* ArrowAtOrAfter(Instruction instruction) const;
  float InstructionHeading(Instruction instruction) const;
  bool ArrowsShown() const;

  const nav::routing::RoutePath* route_ = nullptr;
  Instruction current_ = nullptr;
  bool needs_rebuild_ = false;
  bool instructions_visible_ = true;
  bool flags_visible_ = true;
  bool active_ = true;
  bool overview_ = false;
  bool instruction_preview_ = false;
  graphics::renderer::RenderState route_state_;
  graphics::renderer::RenderState instruction_state_;
  graphics::renderer::RenderState flag_state_;
  RouteLineWidth widths_;
  std::list<LeafNode> route_nodes_;
  // The drawn arrows (from the current instruction on), and every arrow by
  // the last instruction it covers (the owner of the nodes).
  std::list<ArrowNode*> instruction_nodes_;
  std::map<Instruction, ArrowNode*> arrows_;
  std::list<ArrowNode*> preview_nodes_;
  Flag flags_[2];
  graphics::scene::CameraSceneNode* screen_camera_ = nullptr;
  graphics::scene::Texture* line_texture_ = nullptr;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_ROUTE_LAYER_PROXY_H_
