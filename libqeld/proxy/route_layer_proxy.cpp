/*
 * Draws a route as a line (one strip per map leaf), turn arrows and two flags. Setters store
 * state, and those that affect geometry set needs_rebuild_; the next UpdateLayerTransformations
 * rebuilds through UpdateRouteGraphics, updates the nodes and projects the flags, and Render draws
 * the result. arrows_ owns every instruction arrow under its last instruction, while
 * instruction_nodes_ lists those to be drawn and preview_nodes_ holds FlyTo's own. The route is
 * kept as a plain pointer, with iterators into it in current_ and arrows_, so it must stay alive
 * and unchanged while it is set.
 */
#include "libqeld/proxy/route_layer_proxy.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/geometry/path.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/geometry_manager.h"
#include "libqeld/graphics/scene/texture.h"
#include "libqeld/graphics/scene/texture_manager.h"
#include "libqeld/graphics/tessellator.h"
#include "libqeld/graphics/vertex.h"
#include "libqeld/map/color_scheme.h"
#include "libqeld/map/line_layer.h"
#include "libqeld/math/matrix4d.h"
#include "libqeld/proxy/label_quad.h"
#include "libqeld/proxy/layer_pass.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "libqeld/proxy/route_arrows.h"
#include "osal/osal_time.h"

namespace libqeld {
namespace proxy {

using graphics::Color;
using graphics::renderer::RenderingEngineInterface;
using graphics::scene::CameraSceneNode;
using graphics::scene::CulledRTCRenderingNode;
using graphics::scene::GeometryInstance;
using graphics::scene::GeometryManager;
using graphics::scene::TextureManager;
using graphics::scene::VisualSceneNode;
using map::ColorScheme;
using nav::routing::RouteInstruction;
using nav::routing::RouteLeafIndex;
using nav::routing::RoutePath;
using nav::routing::RouteSegment;

namespace {

using FloatTessellator = graphics::Tessellator<float>;

constexpr uint8_t kCapSegments = 4;
// The built-in pattern that gives the route line's capsules their soft
// edges.
constexpr uint32_t kLinePattern = 0;
// Resource names of the start and destination flags.
const char* const kFlagResources[2] = {"route_start_flag", "route_end_flag"};

// Null without a geometry manager; the callers report that as kErrNotInitialized.
FloatTessellator* FirstFloatTessellator() {
  GeometryManager* manager = GeometryManager::GetInstance();
  return manager != nullptr ? &manager->GetFirstFloatTessellator() : nullptr;
}

// Geometry of `vertex_type` with room for `capacity` vertices; null when it
// cannot be made.
GeometryInstance<float>* MakeGeometry(uint32_t geometry_type, uint32_t vertex_type, uint64_t capacity,
                                      const Color& color) {
  auto* geometry = new GeometryInstance<float>();
  if (geometry == nullptr) return nullptr;
  // The room is held between 16 and 0x100000 while still in 64 bits, so the narrowing cannot wrap.
  // A flag's 4 vertices get room for 16.
  const uint32_t room = static_cast<uint32_t>(capacity < 16 ? 16 : (capacity > 0x100000 ? 0x100000 : capacity));
  if (geometry->Construct(geometry_type, vertex_type, room) != kErrNone) {
    geometry->Release();
    return nullptr;
  }
  geometry->SetColor(color);
  return geometry;
}

// The route line of one leaf: a textured strip of `room` vertices. It is
// written into the start of the view's shared scratch array (grown when a
// leaf needs more): the engine's upload drops the geometry's hold on it, so
// the next leaf writes there again. While the view holds no scratch array
// the strip gets room of its own.
GeometryInstance<float>* LineGeometry(MapProxyST::SharedVertices* shared, uint64_t room, const Color& color) {
  if (shared == nullptr) {
    return MakeGeometry(graphics::scene::kGeometryTypeTriangleStrip, graphics::kVertexTypeP2FT2F, room, color);
  }
  // The 64-bit room is checked against UINT32_MAX first, which makes the casts here and below
  // lossless.
  if (room > UINT32_MAX || (shared->Capacity() < room && !shared->Reserve(static_cast<uint32_t>(room)))) {
    return nullptr;
  }
  auto* geometry = new GeometryInstance<float>();
  if (geometry == nullptr) return nullptr;
  if (geometry->Construct(graphics::scene::kGeometryTypeTriangleStrip, graphics::kVertexTypeP2FT2F, shared, 0,
                          static_cast<uint32_t>(room)) != kErrNone) {
    geometry->Release();
    return nullptr;
  }
  geometry->SetColor(color);
  return geometry;
}

FloatTessellator::Style Band(float width, const Color& color) {
  FloatTessellator::Style style;
  style.width = width;
  style.color = color;
  style.endColor = color;
  return style;
}

// pt(points) at `dpi`.
float Points(uint32_t dpi, float points) {
  // Rounds to whole pixels by adding a half and cutting off: at 160 dpi, 1.5 points are 3.33 and
  // give 3, and 0.75 points are 1.67 and give 2.
  return static_cast<float>(static_cast<uint32_t>(static_cast<float>(dpi) * points / 72.0f + 0.5f));
}

// The class-7 road width in map units (W(7) x m).
float ArrowWidth() { return map::LineLayer::ClassMetres(7) * static_cast<float>(map::LineLayer::kUnitsPerMetre); }

// The path is relative to (cx, cy), and the box is in map units. Rounding goes outward so that the
// box never cuts into the shape: a minimum of -3.2 with margin 4 gives -8, a maximum of 5.1 gives
// 10. An empty path gives only the margin around the centre.
math::Aabb2D<int32_t> BoxOf(const geometry::Path<float>& path, int32_t cx, int32_t cy, float margin) {
  float min_x = 0;
  float min_y = 0;
  float max_x = 0;
  float max_y = 0;
  for (uint32_t i = 0; i < path.GetPointCount(); ++i) {
    const geometry::Point3D<float>& p = path.GetPoint(i);
    min_x = i == 0 ? p.x : std::min(min_x, p.x);
    min_y = i == 0 ? p.y : std::min(min_y, p.y);
    max_x = i == 0 ? p.x : std::max(max_x, p.x);
    max_y = i == 0 ? p.y : std::max(max_y, p.y);
  }
  return math::Aabb2D<int32_t>(cx + static_cast<int32_t>(std::floor(min_x - margin)),
                               cy + static_cast<int32_t>(std::floor(min_y - margin)),
                               cx + static_cast<int32_t>(std::ceil(max_x + margin)),
                               cy + static_cast<int32_t>(std::ceil(max_y + margin)));
}

// A visual node holding `geometry` (taken over) under `parent`; false (the
// geometry released) when it cannot be attached.
bool AttachGeometry(graphics::scene::SceneNode* parent, GeometryInstance<float>* geometry,
                    graphics::scene::Texture* texture) {
  // Until the child holds the geometry it must be released by hand; afterwards deleting the child
  // is enough.
  auto* child = new VisualSceneNode<float>();
  if (child == nullptr) {
    geometry->Release();
    return false;
  }
  child->SetGeometryInstance(geometry);
  child->SetTexture(texture);
  if (parent->Load(child) != kErrNone) {
    delete child;
    return false;
  }
  return true;
}

}  // namespace

float RouteLineWidth::PixelsAt(double altitude, float resolution_factor) const {
  // The width grows as the camera comes down, twice as wide at half the altitude, but never falls
  // under a minimum in points. An altitude of zero or less counts as 1 to keep the division
  // defined.
  const double metres = map::LineLayer::ClassMetres(7) * map::LineLayer::kUnitsPerMetre * resolution_factor /
                        (altitude > 0 ? altitude : 1.0);
  return std::max(Points(dpi, wide ? 1.5f : 0.75f), static_cast<float>(metres));
}

// The form handed to RouteLine as its width callback. It has to agree with LoadRouteObject, which
// calls PixelsAt with the same two camera values; otherwise a freshly built line would already
// count as outdated.
float RouteLineWidth::Pixels(int32_t, const CameraSceneNode* camera) const {
  if (camera == nullptr) return PixelsAt(1.0, 1.0f);
  return PixelsAt(camera->GetContext().z, camera->GetContext().scale[1]);
}

// UnloadAll goes first: it empties the screen camera of the flag nodes and deletes the line nodes
// that use the pattern texture, before the camera and the texture go themselves.
RouteLayerProxy::~RouteLayerProxy() {
  UnloadAll();
  delete screen_camera_;
  GiveBackTexture(&line_texture_);
}

ErrorType RouteLayerProxy::Construct(api::AbstractManagedObject* owner, MapProxyST* map) {
  ErrorType error_ck = BaseLayerProxy::Construct(owner, map);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The route line and its arrows fade into the map view's fog with the
  // distance.
  route_state_.color_write = 1;
  route_state_.texturing = 1;
  route_state_.blending = 1;
  route_state_.fog = 1;
  // A copy, so anything the arrows are to share with the line must be set in route_state_ above
  // this point. The flags get their own state, in which fog is left at its default.
  instruction_state_ = route_state_;
  flag_state_.color_write = 1;
  flag_state_.texturing = 1;
  flag_state_.blending = 1;
  if (map != nullptr) widths_.dpi = map->GetDpi();
  SetBackgroundUpdatesEnabled(false);  // all its work is done in the frame
  return kErrNone;
}

ErrorType RouteLayerProxy::InitGraphics() {
  ErrorType error_ck = BaseLayerProxy::InitGraphics();
  // The camera must exist before UpdateRouteGraphics runs, because LoadFlags quietly makes no
  // flags without it.
  if (error_ck == kErrNone && screen_camera_ == nullptr) error_ck = NewScreenCamera(&screen_camera_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Progress starts over at the first instruction, so a caller that had moved on must set the
  // current instruction again.
  current_ = route_ != nullptr && !route_->instructions.IsEmpty() ? route_->instructions.First() : nullptr;
  needs_rebuild_ = true;
  error_ck = UpdateRouteGraphics();
  // Only logged: needs_rebuild_ is still set after a failed build, and the next frame tries again.
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return kErrNone;
}

ErrorType RouteLayerProxy::ReleaseGraphics() {
  ErrorType error_ck = BaseLayerProxy::ReleaseGraphics();
  // Runs even when the base class failed; its error is returned at the end. The route pointer and
  // the settings are kept for a later InitGraphics.
  UnloadAll();
  delete screen_camera_;
  // InitGraphics makes a camera only when this is null, and the destructor deletes it once more.
  screen_camera_ = nullptr;
  GiveBackTexture(&line_texture_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType RouteLayerProxy::OnColorsChanged() {
  // What waits for the GL thread runs first; the rebuild comes after it.
  ErrorType error_ck = BaseLayerProxy::OnColorsChanged();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Colours are written into the geometries as they are built, so a new scheme shows only after a
  // rebuild.
  needs_rebuild_ = true;
  return kErrNone;
}

ErrorType RouteLayerProxy::OnDpiChanged() {
  ErrorType error_ck = BaseLayerProxy::OnDpiChanged();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The line's and the arrows' widths are in points: a new resolution
  // needs new geometry, or the route keeps the old pixel widths.
  if (GetMap() != nullptr) widths_.dpi = GetMap()->GetDpi();
  needs_rebuild_ = true;
  return kErrNone;
}

// ---------------------------------------------------------------------------
// Setters.

ErrorType RouteLayerProxy::SetRoute(const RoutePath* route) {
  // The old graphics stay until the next frame's rebuild. Until then arrows_ is still keyed by the
  // old route's instructions.
  route_ = route;
  // Null for a missing route or one without instructions, which makes SetCurrentRouteInstruction
  // answer kErrNotInitialized.
  current_ = route != nullptr && !route->instructions.IsEmpty() ? route->instructions.First() : nullptr;
  needs_rebuild_ = true;
  return kErrNone;
}

ErrorType RouteLayerProxy::SetInstructionsVisibility(bool visible) {
  // No rebuild is needed: the arrows exist either way, and ArrowsShown reads this in each frame.
  instructions_visible_ = visible;
  return kErrNone;
}

ErrorType RouteLayerProxy::SetFlagsVisibility(bool visible) {
  flags_visible_ = visible;
  return kErrNone;
}

ErrorType RouteLayerProxy::SetActive(bool active) {
  // Changes the line's colour and, in overview mode, its minimum width; both are fixed when the
  // line is built.
  active_ = active;
  needs_rebuild_ = true;
  return kErrNone;
}

ErrorType RouteLayerProxy::SetOverviewMode(bool overview) {
  overview_ = overview;
  needs_rebuild_ = true;
  return kErrNone;
}

ErrorType RouteLayerProxy::SetInstructionPreview(bool preview) {
  // Only chooses which of the two arrow lists is updated and drawn; the arrows themselves are
  // untouched.
  instruction_preview_ = preview;
  return kErrNone;
}

// ---------------------------------------------------------------------------
// Colours.

ErrorType RouteLayerProxy::GetStyleColors(uint32_t style, Color* fill, Color* border) const {
  // Neither output is written for an unknown style.
  if (style > kStyleOther) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  const ColorScheme* scheme = GetMap() != nullptr ? GetMap()->GetColorScheme() : nullptr;
  // Without a scheme the route still draws, white with a black border.
  if (scheme == nullptr) {
    *fill = Color{255, 255, 255, 255};
    *border = Color{0, 0, 0, 255};
    return kErrNone;
  }
  *fill = scheme->GetPrimary(ColorScheme::kNavigation, static_cast<int32_t>(style));
  *border = scheme->GetSecondary(ColorScheme::kNavigation, static_cast<int32_t>(style));
  return kErrNone;
}

Color RouteLayerProxy::RouteColor() const {
  const ColorScheme* scheme = GetMap() != nullptr ? GetMap()->GetColorScheme() : nullptr;
  if (scheme == nullptr) return Color{255, 255, 255, 255};
  // Index 0 is the active route's colour and 1 the inactive one's, in the overview table as well
  // as the navigation table.
  const int32_t index = active_ ? 0 : 1;
  return scheme->GetPrimary(overview_ ? ColorScheme::kOverview : ColorScheme::kNavigation, index);
}

Color RouteLayerProxy::GetArrowFill(const ArrowNode* arrow) const {
  // The children stand in the order CreateArrow attached them, so child 2 is the fill line and at
  // least three are needed. Anything less answers with a fully transparent colour.
  if (arrow == nullptr || arrow->node == nullptr || arrow->node->GetChildCount() < 3) return Color{0, 0, 0, 0};
  auto* fill = static_cast<VisualSceneNode<float>*>(arrow->node->GetChild(2));
  return fill->GetGeometryInstance()->GetColor();
}

void RouteLayerProxy::Recolor(ArrowNode* arrow, uint32_t style) {
  Color fill;
  Color border;
  if (arrow == nullptr || arrow->node == nullptr || GetStyleColors(style, &fill, &border) != kErrNone) return;
  // Children 0 and 1 are the border parts, 2 and 3 the fill. Only colours change here, which lets
  // the current instruction move without new geometry.
  for (uint32_t i = 0; i < arrow->node->GetChildCount(); ++i) {
    auto* part = static_cast<VisualSceneNode<float>*>(arrow->node->GetChild(i));
    if (part->GetGeometryInstance() != nullptr) part->GetGeometryInstance()->SetColor(i < 2 ? border : fill);
  }
}

// ---------------------------------------------------------------------------
// The frame.

bool RouteLayerProxy::ArrowsShown() const {
  // Asked by both the update and the drawing, so hidden arrows cost neither. A missing map, camera
  // or settings object hides them, and so does an altitude exactly at the limit.
  const MapProxyST* map = GetMap();
  // Arrows are drawn below the display settings' arrow altitude only.
  return instructions_visible_ && map != nullptr && map->GetCamera() != nullptr &&
         map->GetDisplaySettings() != nullptr &&
         map->GetCamera()->GetContext().z <
             map->GetDisplaySettings()->GetFirst(map::DisplayScheme::kInstructionArrowAltitude, 0);
}

ErrorType RouteLayerProxy::UpdateLayerTransformations() {
  MapProxyST* map = GetMap();
  if (map == nullptr || map->GetCamera() == nullptr || !IsGraphicsInitialised()) return kErrNone;
  CameraSceneNode* camera = map->GetCamera();
  // Comes before the updates below, so that the nodes updated in this frame are the ones Render
  // will draw. Errors here are logged and do not end the frame.
  ErrorType error_ck = UpdateRouteGraphics();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  for (LeafNode& leaf : route_nodes_) {
    const ErrorType update_ck = leaf.node->Update(camera, camera);
    if (update_ck != kErrNone) QELD_ERROR_LINE(update_ck);
  }
  if (ArrowsShown()) {
    for (ArrowNode* arrow : instruction_preview_ ? preview_nodes_ : instruction_nodes_) {
      const ErrorType update_ck = arrow->node->Update(camera, camera);
      if (update_ck != kErrNone) QELD_ERROR_LINE(update_ck);
    }
  }
  if (screen_camera_ != nullptr) {
    // The viewport comes first: PlaceFlags multiplies by the screen camera's transformation.
    error_ck = FollowViewport(screen_camera_, map);
    // The flags stand on screen over their ground points: every camera move
    // moves them, so they are projected again in each frame.
    if (error_ck == kErrNone) error_ck = PlaceFlags();
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  }
  return kErrNone;
}

ErrorType RouteLayerProxy::UpdateRouteGraphics() {
  if (needs_rebuild_) {
    // Also runs when there is no route, which is how SetRoute(nullptr) clears the picture. A
    // preview arrow from FlyTo is dropped here as well.
    UnloadAll();
    if (route_ == nullptr) {
      needs_rebuild_ = false;
      return kErrNone;
    }
    // Set before the line is loaded, because PixelsAt reads it for the minimum width.
    widths_.wide = overview_ && active_;
    ErrorType error_ck = LoadRouteGraphics();
    if (error_ck == kErrNone) error_ck = LoadInstructionsGraphics();
    if (error_ck == kErrNone) error_ck = LoadFlags();
    // needs_rebuild_ stays set on this path, and the parts already built go with the UnloadAll
    // that starts the next attempt.
    if (error_ck != kErrNone) {
      // Tried again with the next frame.
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    needs_rebuild_ = false;
    return kErrNone;
  }
  if (route_ == nullptr) return kErrNone;
  // A line drawn for a width the view no longer wants is built again.
  for (const LeafNode& leaf : route_nodes_) {
    // Leaves out of view are not asked. The first outdated leaf rebuilds the whole line, while
    // arrows and flags stay. The loop has to be left at once because unloading clears the list it
    // runs over.
    if (leaf.node->IsVisible() && !leaf.line->IsWidthValid()) {
      UnloadRouteGraphics();
      return LoadRouteGraphics();
    }
  }
  return kErrNone;
}

ErrorType RouteLayerProxy::Render() {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  MapProxyST* map = GetMap();
  if (engine == nullptr || map == nullptr || map->GetCamera() == nullptr || !IsGraphicsInitialised()) {
    return kErrNone;
  }
  // The order decides what covers what: line, then arrows, then flags. After the first error
  // nothing more is drawn.
  engine->SetRenderState(route_state_);
  ErrorType error_ck = engine->Render(map->GetCamera());
  for (LeafNode& leaf : route_nodes_) {
    if (error_ck == kErrNone) error_ck = leaf.node->Render();
  }
  if (error_ck == kErrNone && ArrowsShown()) {
    engine->SetRenderState(instruction_state_);
    for (ArrowNode* arrow : instruction_preview_ ? preview_nodes_ : instruction_nodes_) {
      if (error_ck == kErrNone) error_ck = arrow->node->Render();
    }
  }
  if (error_ck == kErrNone && flags_visible_ && screen_camera_ != nullptr) {
    engine->SetRenderState(flag_state_);
    // The flags' positions are in the screen camera's coordinates, so this camera is rendered
    // ahead of them.
    error_ck = engine->Render(screen_camera_);
    for (Flag& flag : flags_) {
      // shown is set only by PlaceFlags and only for a flag with a node, so this test also keeps
      // out flags that were never loaded.
      if (error_ck == kErrNone && flag.shown) error_ck = flag.node->Render();
    }
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// ---------------------------------------------------------------------------
// The route line.

ErrorType RouteLayerProxy::LoadRouteGraphics() {
  ErrorType error_ck = kErrNone;
  for (const RouteLeafIndex& leaf : route_->leafIndexes) {
    error_ck = LoadRouteObject(leaf);
    if (error_ck != kErrNone) break;
  }
  if (error_ck != kErrNone) {
    // The rest of the route draws without its line.
    QELD_ERROR_LINE(error_ck);
    UnloadRouteGraphics();
  }
  // Success even after a failed leaf: an error would make UpdateRouteGraphics skip the arrows and
  // flags and start over in each frame.
  return kErrNone;
}

ErrorType RouteLayerProxy::LoadRouteObject(const RouteLeafIndex& leaf) {
  // Builds one leaf in two passes: the first counts points to size the buffers, the second cuts
  // each segment to the part still ahead and adds it to the leaf's single strip.
  FloatTessellator* tessellator = FirstFloatTessellator();
  const MapProxyST* map = GetMap();
  if (tessellator == nullptr || map == nullptr || map->GetCamera() == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  // A leaf without segments is no error; it simply gets no node.
  if (leaf.first == nullptr) return kErrNone;
  const CameraSceneNode::Context& camera = map->GetCamera()->GetContext();
  const float pixels = widths_.PixelsAt(camera.z, camera.scale[1]);
  // The pixel width for the present camera, turned into map units, since the geometry is built in
  // those.
  const float width = static_cast<float>(pixels * map->GetUnitsPerPixel());
  // Summed in 64 bits: 2,000,000,000 + 2,100,000,000 does not fit an int32_t, though the middle,
  // 2,050,000,000, does. Coordinates relative to this centre stay small enough for float.
  const int32_t cx = static_cast<int32_t>((static_cast<int64_t>(leaf.bounds.minX) + leaf.bounds.maxX) / 2);
  const int32_t cy = static_cast<int32_t>((static_cast<int64_t>(leaf.bounds.minY) + leaf.bounds.maxY) / 2);

  // The leaf's segments in route order; only the part ahead of the route's
  // progress is drawn.
  uint64_t points = 0;
  uint64_t segments = 0;
  uint32_t largest = 0;
  // Ends after leaf.last even if nextInLeaf leads further, and at the end of the chain if last
  // never comes.
  for (const RouteSegment* s = leaf.first; s != nullptr; s = s == leaf.last ? nullptr : s->nextInLeaf) {
    const uint32_t n = s->geometry != nullptr ? s->geometry->GetPointCount() : 0;
    points += n;
    ++segments;
    largest = std::max(largest, n);
  }
  geometry::Path<float> stretch;
  // The longest segment's points plus the two interpolated cut ends, so RouteStretch never runs
  // out of room within one segment.
  ErrorType error_ck = stretch.Construct(largest + 2);
  auto* line = error_ck == kErrNone ? new RouteLine(&widths_, &RouteLineWidth::Pixels, 7,
                                                                   kWidthTolerance)
                                    : nullptr;
  // A stretch holds at most its segment's points and two cut ends; a band
  // of k points takes 8 vertices a piece and 2 to join the previous band.
  GeometryInstance<float>* geometry =
      line != nullptr ? LineGeometry(map->GetSharedVertices(), 10 * (points + 2 * segments), RouteColor()) : nullptr;
  // Two segments of 5 and 3 points get room for 10 * (8 + 4) = 120 vertices. At most 7 and 5
  // points come out, taking 6 * 8 + 2 and 4 * 8 + 2, together 84. This branch also takes in a
  // failed path or line.
  if (geometry == nullptr) {
    delete line;
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // From here on the line holds the geometry, so the error path below deletes only the line.
  line->SetGeometryInstance(geometry);
  // The capsules' soft edges come from the line pattern (drawn flat without
  // one).
  line->SetTexture(LineTexture());
  // Recorded so that IsWidthValid can later tell whether the line still suits the view.
  line->SetBuiltWidth(width);
  math::Aabb2D<int32_t> box = leaf.bounds;
  for (const RouteSegment* s = leaf.first; s != nullptr && error_ck == kErrNone;
       s = s == leaf.last ? nullptr : s->nextInLeaf) {
    // Segments are found by their distances in the path's own list.
    const float start = std::max(s->distance, route_->startOffset);
    float end = route_->length;
    // Searched by address, because the end distance needs the list's iterator and the leaf chain
    // gives only the element. An element not found keeps the route's length as its end.
    for (RoutePath::Segment it = route_->First(); it != route_->Zero(); it = it->next) {
      if (&it->element == s) {
        end = route_->GetSegmentEndDistance(it);
        break;
      }
    }
    // With startOffset 300, a segment from 100 to 250 gets start 300 and is passed over, while one
    // from 250 to 400 is drawn from 300. Without this test RouteStretch would refuse the reversed
    // range and end the leaf with an error.
    if (s->geometry == nullptr || end < start) continue;
    // RouteStretch appends, so the previous segment's points must go first.
    stretch.SetPointCount(0);
    error_ck = RouteStretch(*route_, start, end, cx, cy, &stretch);
    // A single point gives no band to draw.
    if (error_ck == kErrNone && stretch.GetPointCount() >= 2) {
      error_ck = tessellator->TessellatePath(&stretch, geometry, Band(width, RouteColor()));
    }
  }
  // The node stands at the centre that RouteStretch subtracted, which puts the points back in
  // their place on the map.
  auto* node = error_ck == kErrNone ? new CulledRTCRenderingNode(cx, cy, 0, box) : nullptr;
  if (error_ck == kErrNone && node == nullptr) error_ck = kErrNoMemory;
  if (error_ck == kErrNone) error_ck = node->Load(line);
  // Both are deleted separately because a failed Load leaves the line outside the node; either may
  // be null.
  if (error_ck != kErrNone) {
    delete line;
    delete node;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  LeafNode entry;
  entry.node = node;
  // Kept only to ask about the width; the node owns the line once it is loaded.
  entry.line = line;
  route_nodes_.push_back(entry);
  return kErrNone;
}

graphics::scene::Texture* RouteLayerProxy::LineTexture() {
  // Loaded on first use and kept over rebuilds until ReleaseGraphics or the destructor gives it
  // back. A failed load leaves null and is tried again for the next leaf.
  if (line_texture_ == nullptr) line_texture_ = LoadPattern(kLinePattern);
  return line_texture_;
}

void RouteLayerProxy::UnloadRouteGraphics() {
  for (LeafNode& leaf : route_nodes_) {
    // The line goes with its node and must not be deleted on its own.
    leaf.node->Unload();
    delete leaf.node;
  }
  route_nodes_.clear();
}

// ---------------------------------------------------------------------------
// Arrows.

RouteLayerProxy::ArrowNode* RouteLayerProxy::CreateArrow(float from, float to, uint32_t room, uint32_t style,
                                                         ErrorType* error) {
  *error = kErrNone;
  FloatTessellator* tessellator = FirstFloatTessellator();
  if (tessellator == nullptr) {
    *error = kErrNotInitialized;
    QELD_ERROR_LINE(*error);
    return nullptr;
  }
  double ox = 0;
  double oy = 0;
  // kErrEmpty is returned without a log line, as LoadInstructionsGraphics takes it to mean that
  // this stretch has no arrow and goes on.
  if (!RoutePointAt(*route_, from, &ox, &oy)) {
    *error = kErrEmpty;
    return nullptr;
  }
  // The node's centre is in whole map units. The same rounded values are subtracted from the
  // points, so the rounding does not shift the arrow.
  const int32_t cx = static_cast<int32_t>(std::lround(ox));
  const int32_t cy = static_cast<int32_t>(std::lround(oy));
  geometry::Path<float> path;
  *error = path.Construct(room);
  // The path holds `room` points; a longer arrow is cut there without an error.
  if (*error == kErrNone) *error = RouteStretch(*route_, from, to, cx, cy, &path);
  if (*error != kErrNone) {
    QELD_ERROR_LINE(*error);
    return nullptr;
  }
  if (path.GetPointCount() < 2) {
    *error = kErrEmpty;
    return nullptr;
  }
  Color fill;
  Color border;
  *error = GetStyleColors(style, &fill, &border);
  if (*error != kErrNone) return nullptr;
  // In map units, not pixels: an arrow scales with the map and, unlike the line, is not rebuilt
  // when the camera's altitude changes.
  const float w = ArrowWidth();
  auto* arrow = new ArrowNode();
  // The margin widens the box beyond the path's points, since the bands and the head reach out to
  // the sides of them.
  auto* node = arrow != nullptr ? new CulledRTCRenderingNode(cx, cy, 0, BoxOf(path, cx, cy, 2 * w + 2))
                                : nullptr;
  if (node == nullptr) {
    delete arrow;
    *error = kErrNoMemory;
    QELD_ERROR_LINE(*error);
    return nullptr;
  }
  arrow->node = node;
  // Border line, border head, fill line, fill head.
  const float widths[4] = {w + 2, w + 1, w, w};
  const Color colors[4] = {border, border, fill, fill};
  for (uint32_t part = 0; part < 4 && *error == kErrNone; ++part) {
    const bool head = (part % 2) == 1;
    // A path of 20 points gets 10 * 20 + 16 = 216 vertices for each line part; the head's room
    // does not depend on the path.
    const uint32_t capacity = head ? 16 : 10 * path.GetPointCount() + 16;
    GeometryInstance<float>* geometry =
        MakeGeometry(graphics::scene::kGeometryTypeTriangleStrip, graphics::kVertexTypeP2F, capacity, colors[part]);
    if (geometry == nullptr) {
      *error = kErrNoMemory;
      break;
    }
    *error = head ? tessellator->TessellateInstruction(&path, geometry, Band(widths[part], colors[part]))
                  : tessellator->TessellatePathV2(&path, geometry, Band(widths[part], colors[part]), kCapSegments);
    if (*error != kErrNone) {
      // The geometry is not yet attached, so nothing else would release it. When AttachGeometry
      // fails, it does this itself.
      geometry->Release();
      break;
    }
    if (!AttachGeometry(node, geometry, nullptr)) *error = kErrNoMemory;
  }
  if (*error != kErrNone) {
    QELD_ERROR_LINE(*error);
    // Takes along the parts that were already attached.
    DeleteArrow(arrow);
    return nullptr;
  }
  return arrow;
}

void RouteLayerProxy::DeleteArrow(ArrowNode* arrow) {
  // Accepts null and an arrow without a node. It does not touch arrows_ or the node lists; the
  // callers clear those.
  if (arrow == nullptr) return;
  if (arrow->node != nullptr) {
    arrow->node->Unload();
    delete arrow->node;
  }
  delete arrow;
}

ErrorType RouteLayerProxy::LoadInstructionsGraphics() {
  if (route_->instructions.IsEmpty()) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  const uint64_t start = OsalTimeGetMicroseconds();
  bool drawn = false;
  for (Instruction i = route_->instructions.First(); i != route_->instructions.Zero(); i = i->next) {
    // Takes in the instructions that join this one; setting i to span.last below then makes the
    // loop go on behind them, so each instruction belongs to one span only.
    const ArrowSpan span = InstructionSpan(*route_, i, true);
    // Arrows behind the current instruction are made too but not listed, so that a step back can
    // show them. With spans {1}, {2, 3}, {4}, {5} and current_ at 4, arrows_ has the keys 1, 3, 4
    // and 5, and only the arrows of 4 and 5 are drawn.
    if (span.first == current_) drawn = true;
    ErrorType error_ck = kErrNone;
    ArrowNode* arrow = CreateArrow(span.from, span.to, kArrowRoom, span.first == current_ ? kStyleCurrent : kStyleOther,
                                   &error_ck);
    // An empty stretch leaves its instructions without an arrow; any other error ends the load and
    // leads to a new attempt in the next frame.
    if (arrow == nullptr && error_ck != kErrEmpty) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (arrow != nullptr) {
      arrow->first = span.first;
      arrow->last = span.last;
      arrows_[span.last] = arrow;
      if (drawn) instruction_nodes_.push_back(arrow);
    }
    i = span.last;
  }
  QELD_TRACE("route_layer_proxy", "Instructions geometry generation took %llu us",
             static_cast<unsigned long long>(OsalTimeGetMicroseconds() - start));
  return kErrNone;
}

void RouteLayerProxy::UnloadInstructionsGraphics() {
  // This list only borrows its arrows from arrows_, so it is cleared before they are deleted.
  instruction_nodes_.clear();
  for (auto& entry : arrows_) DeleteArrow(entry.second);
  arrows_.clear();
}

void RouteLayerProxy::UnloadInstructionsPreviewGraphics() {
  // Preview arrows are never entered in arrows_; this list is their only owner.
  for (ArrowNode* arrow : preview_nodes_) DeleteArrow(arrow);
  preview_nodes_.clear();
}

float RouteLayerProxy::SegmentStart(Instruction instruction) const {
  // The order in which SetCurrentRouteInstruction compares instructions. One without a
  // from-segment counts as standing at the route's end.
  const RouteInstruction& i = instruction->element;
  if (i.fromSegment == nullptr || i.fromSegment == route_->Zero()) return route_->length;
  return i.fromSegment->element.distance;
}

RouteLayerProxy::ArrowNode* RouteLayerProxy::ArrowAtOrAfter(Instruction instruction) const {
  // Arrows are keyed by their last instruction, so walking forward finds the joined arrow an
  // instruction belongs to: for a span {2, 3}, both 2 and 3 lead to key 3. An instruction without
  // an arrow gets the next one, and null means none follows.
  for (Instruction i = instruction; i != nullptr && i != route_->instructions.Zero(); i = i->next) {
    auto found = arrows_.find(i);
    if (found != arrows_.end()) return found->second;
  }
  return nullptr;
}

ErrorType RouteLayerProxy::SetCurrentRouteInstruction(Instruction instruction) {
  if (route_ == nullptr || current_ == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  // Nothing to move to, or already there; this counts as success.
  if (instruction == nullptr || instruction == route_->instructions.Zero() || instruction == current_) {
    return kErrNone;
  }
  const Instruction old = current_;
  // Forward, the arrows left behind are taken off the list but stay in arrows_. With starts 0,
  // 100, 120, 300 and 500 and the spans {1}, {2, 3}, {4}, {5}, going from 1 to 4 removes the
  // arrows with keys 1 and 3 and gives the arrow of 4 the current style.
  if (SegmentStart(instruction) > SegmentStart(old)) {
    Instruction i = old;
    for (; i != route_->instructions.Zero() && SegmentStart(i) < SegmentStart(instruction); i = i->next) {
      auto found = arrows_.find(i);
      if (found != arrows_.end()) {
        auto listed = std::find(instruction_nodes_.begin(), instruction_nodes_.end(), found->second);
        // Arrows from the current instruction on are expected in the list; if one is missing,
        // current_ keeps its old value.
        if (listed == instruction_nodes_.end()) {
          QELD_ERROR_LINE(kErrNotFound);
          return kErrNotFound;
        }
        instruction_nodes_.erase(listed);
      }
      if (i->element.IsDestination()) break;
    }
    if (i != route_->instructions.Zero()) Recolor(ArrowAtOrAfter(i), kStyleCurrent);
  } else {
    // Back: the arrows of [instruction, old) return ahead of the others, in
    // route order.
    auto at = instruction_nodes_.begin();
    for (Instruction i = instruction; i != route_->instructions.Zero() && i != old; i = i->next) {
      auto found = arrows_.find(i);
      if (found == arrows_.end()) continue;
      // Instructions with equal segment starts can still be listed after a forward step; a second
      // entry would draw the arrow twice.
      if (std::find(instruction_nodes_.begin(), instruction_nodes_.end(), found->second) != instruction_nodes_.end()) {
        continue;
      }
      Recolor(found->second, kStyleOther);
      instruction_nodes_.insert(at, found->second);
    }
    // The order matters when both instructions share a joined arrow: the second call wins, and the
    // arrow ends up in the current style.
    Recolor(ArrowAtOrAfter(old), kStyleOther);
    Recolor(ArrowAtOrAfter(instruction), kStyleCurrent);
  }
  current_ = instruction;
  return kErrNone;
}

// ---------------------------------------------------------------------------
// Flights.

float RouteLayerProxy::InstructionHeading(Instruction instruction) const {
  const RouteInstruction& i = instruction->element;
  const float maneuver = ManeuverDistance(*route_, instruction);
  // The heading is normally that of the last kArrowLead metres before the maneuver. A roundabout
  // exit uses the first metres after it instead, the direction in which the route leaves the
  // circle.
  float from = maneuver - kArrowLead;
  float to = maneuver;
  if (i.IsRoundaboutObject() && i.action == RouteInstruction::kActionExit && i.toSegment != nullptr &&
      i.toSegment != route_->Zero()) {
    from = i.toSegment->element.distance;
    to = from + kArrowLead;
  }
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  RoutePointAt(*route_, std::max(from, 0.0f), &x0, &y0);
  RoutePointAt(*route_, std::min(to, route_->length), &x1, &y1);
  // Equal points, as on a route too short to give a direction, get the fixed value that a route
  // along +x would have.
  if (x0 == x1 && y0 == y1) return -90.0f;
  // The angle is turned so that +y is 0: a route along +y gives 90 - 90 = 0, along +x it gives
  // -90, and along -x it gives 90.
  return static_cast<float>(std::atan2(y1 - y0, x1 - x0) * 180.0 / M_PI) - 90.0f;
}

ErrorType RouteLayerProxy::FlyTo(uint32_t distance_cm, uint32_t curve, float duration) {
  // Comes before every check, so an earlier preview disappears even when this call does nothing
  // more.
  UnloadInstructionsPreviewGraphics();
  if (route_ == nullptr) return kErrNone;
  // The distance arrives in centimetres, while route distances are in metres: 12345 becomes
  // 123.45.
  const Instruction instruction = route_->FindInstructionAtDistance(static_cast<float>(distance_cm) / 100.0f, nullptr);
  if (instruction == route_->instructions.Zero()) {
    QELD_ERROR_LINE(kErrOverflow);
    return kErrOverflow;
  }
  ErrorType error_ck = kErrNone;
  // The last instruction is flown to without a preview arrow. The others get theirs without
  // joining, so it shows this one maneuver only.
  if (instruction != route_->instructions.Last()) {
    const ArrowSpan span = InstructionSpan(*route_, instruction, false);
    ArrowNode* arrow =
        CreateArrow(span.from, span.to, kPreviewRoom, instruction == current_ ? kStyleCurrent : kStyleOther, &error_ck);
    // Unlike in LoadInstructionsGraphics, an empty stretch counts as a failure here, and no flight
    // starts.
    if (arrow == nullptr) {
      QELD_ERROR_LINE(error_ck);
      UnloadInstructionsPreviewGraphics();
      return error_ck;
    }
    arrow->first = instruction;
    arrow->last = instruction;
    preview_nodes_.push_back(arrow);
  }
  MapProxyST* map = GetMap();
  double x = 0;
  double y = 0;
  if (map == nullptr || !RoutePointAt(*route_, ManeuverDistance(*route_, instruction), &x, &y)) {
    UnloadInstructionsPreviewGraphics();
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  const float heading = InstructionHeading(instruction);
  // The maneuver comes to rest under the view centre of the tilted camera.
  const double point[2] = {x, y};
  const CameraSceneNode::Context& view = map->GetCamera()->GetContext();
  const int32_t screen[2] = {view.viewCenterX, view.viewCenterY};
  // Zoom and rotation get the same heading, tilt, curve and duration, so they run in step.
  error_ck = map->ZoomToPoint(point, screen, curve, duration, heading, kFlyToTilt, static_cast<float>(kFlyToAltitude));
  if (error_ck == kErrNone) error_ck = map->SetupRotationAnimation(curve, heading, kFlyToTilt, duration);
  // When either animation cannot start, the preview goes too.
  if (error_ck != kErrNone) {
    UnloadInstructionsPreviewGraphics();
    QELD_ERROR_LINE(error_ck);
  }
  return error_ck;
}

ErrorType RouteLayerProxy::GetRouteBBox(math::Aabb2D<int32_t>* box) const {
  if (route_ == nullptr || route_->leafIndexes.IsEmpty()) return kErrNotFound;
  bool first = true;
  for (const RouteLeafIndex& leaf : route_->leafIndexes) {
    // The first leaf replaces whatever the caller's box held; merging with it could widen the
    // result wrongly.
    if (first) {
      *box = leaf.bounds;
      first = false;
      continue;
    }
    *box = math::Aabb2D<int32_t>(std::min(box->minX, leaf.bounds.minX), std::min(box->minY, leaf.bounds.minY),
                                 std::max(box->maxX, leaf.bounds.maxX), std::max(box->maxY, leaf.bounds.maxY));
  }
  return kErrNone;
}

// ---------------------------------------------------------------------------
// Flags.

ErrorType RouteLayerProxy::LoadFlags() {
  // Flags are optional: without a texture manager or a screen camera the route loads successfully
  // without them.
  if (!TextureManager::HasInstance() || screen_camera_ == nullptr) return kErrNone;
  TextureManager* textures = TextureManager::GetInstance();
  const double positions[2][2] = {{static_cast<double>(route_->startPoint.x), static_cast<double>(route_->startPoint.y)},
                                  {static_cast<double>(route_->endPoint.x), static_cast<double>(route_->endPoint.y)}};
  for (uint32_t which = 0; which < 2; ++which) {
    ErrorType error_ck = kErrNone;
    // The flag keeps this texture reference until UnloadFlags; each way out before the flag is
    // filled in has to give it back.
    graphics::scene::Texture* texture =
        textures->LoadFromResourceID(libutils::VornString<>(kFlagResources[which]), &error_ck);
    if (texture == nullptr) {
      // Without its picture a flag is not drawn, nor any after it.
      QELD_ERROR_LINE(error_ck != kErrNone ? error_ck : kErrNotFound);
      return kErrNone;
    }
    const float w = texture->image_width;
    const float h = texture->image_height;
    GeometryInstance<float>* quad =
        MakeGeometry(graphics::scene::kGeometryTypeTriangleStrip, graphics::kVertexTypeP2FT2F, 4, {255, 255, 255, 255});
    auto* node = quad != nullptr ? new VisualSceneNode<float>() : nullptr;
    if (node == nullptr) {
      if (quad != nullptr) quad->Release();
      textures->ReleaseTexture(texture);
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    const math::Aabb2D<float>& r = texture->rectangle;
    // Strip order, with x, y and then the texture coordinates. The edge at y = 0 takes the
    // rectangle's maxY and is the one PlaceFlags sets at the ground point's height. A 32 by 48
    // picture spans (0, 0) to (32, 48).
    const float corners[4][4] = {{0, 0, r.minX, r.maxY}, {w, 0, r.maxX, r.maxY}, {0, h, r.minX, r.minY},
                                 {w, h, r.maxX, r.minY}};
    for (const auto& corner : corners) {
      graphics::Vertex vertex;
      vertex.x = corner[0];
      vertex.y = corner[1];
      vertex.u = corner[2];
      vertex.v = corner[3];
      if (error_ck == kErrNone) error_ck = quad->GetVertexBuffer()->AddVertex(vertex);
    }
    // The node now holds the quad, so deleting the node below covers both.
    node->SetGeometryInstance(quad);
    node->SetTexture(texture);
    if (error_ck == kErrNone) error_ck = screen_camera_->Load(node);
    if (error_ck != kErrNone) {
      delete node;
      textures->ReleaseTexture(texture);
      QELD_ERROR_LINE(error_ck);
      // Reported as success, so a flag that cannot be attached does not cost the route its line
      // and arrows.
      return kErrNone;
    }
    // Filled in only after everything has succeeded, so UnloadFlags meets either a complete flag
    // or an empty one.
    Flag& flag = flags_[which];
    flag.node = node;
    flag.texture = texture;
    flag.x = positions[which][0];
    flag.y = positions[which][1];
    // Half the width to the left, which centres the flag over its point.
    flag.anchor_x = -w / 2;
    flag.shown = false;
  }
  return kErrNone;
}

ErrorType RouteLayerProxy::PlaceFlags() {
  const MapProxyST* map = GetMap();
  const CameraSceneNode* camera = map->GetCamera();
  for (Flag& flag : flags_) {
    // Cleared first, so a flag whose point cannot be projected stays hidden for this frame.
    flag.shown = false;
    if (flag.node == nullptr) continue;
    float sx = 0;
    float sy = 0;
    if (!camera->Project(flag.x, flag.y, camera->GetContext().z, &sx, &sy)) continue;
    math::Matrix4D translation;
    // Cut to whole pixels to line the picture up with the screen: sx = 200.7 with a 33 pixel wide
    // flag gives 184.2 and so 184.
    translation.Translation(math::Vector3D<float>(std::trunc(sx + flag.anchor_x), std::trunc(sy), 0));
    flag.node->SetTransformation(screen_camera_->GetTransformation() * translation);
    // The projected ground point itself, neither rounded nor shifted; this is what GetFlagPosition
    // hands out.
    flag.screen_x = sx;
    flag.screen_y = sy;
    flag.shown = true;
  }
  return kErrNone;
}

bool RouteLayerProxy::GetFlagPosition(uint32_t which, float* x, float* y) const {
  // 0 is the start flag and 1 the destination flag. The outputs stay as they were when the flag is
  // not shown.
  if (which > 1 || !flags_[which].shown) return false;
  *x = flags_[which].screen_x;
  *y = flags_[which].screen_y;
  return true;
}

void RouteLayerProxy::UnloadFlags() {
  // The screen camera owns the flag nodes; the textures' references are
  // the layer's.
  if (screen_camera_ != nullptr) screen_camera_->Unload();
  for (Flag& flag : flags_) {
    // The texture manager may already be gone, and its textures with it.
    if (flag.texture != nullptr && TextureManager::HasInstance()) {
      TextureManager::GetInstance()->ReleaseTexture(flag.texture);
    }
    flag = Flag();
  }
}

void RouteLayerProxy::UnloadAll() {
  // Each step leaves its containers empty, so a repeated call, as from the destructor after
  // ReleaseGraphics, finds nothing left to free.
  UnloadRouteGraphics();
  UnloadInstructionsGraphics();
  UnloadFlags();
  UnloadInstructionsPreviewGraphics();
}

}  // namespace proxy
}  // namespace libqeld
