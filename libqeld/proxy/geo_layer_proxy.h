// GeoLayerProxy: the vector road network of a map view. For every road-map
// quadtree leaf in view it keeps one LeafRenderingNode whose 58 content
// slots hold the leaf's drawing, each slot (kind + index) one node:
//
//   0-8    casings of road classes 0-8 (border colour near, fill colour far)
//   9-17   fills of classes 0-8 (near only)
//   18     rivers;  19, 20 railway base line and dashes;  21 road overview
//   22-30  one-way arrows of classes 0-8 (below altitude 5)
//   31-39  ferry edges;  40-48 borders of flagged edges;  49-57 their fills
//
// Flagged fills and highlighted edges are each drawn into an off-screen
// target of the viewport's size and shown through one screen quad, so that
// strips overlapping at crossings and bends blend once: flagged fills at a
// fixed alpha, highlights in the highlight colour pulsing to half its alpha.
//
// "Near" is below the class's detail limit. Every polyline node remembers
// the width it was built for and, on each update, whether that width is
// still within 20 % of what its width function (map::LineLayer) asks at the
// current camera; a leaf whose node is missing or out of width is decoded
// and tessellated again. A leaf's casing and fill strips hold their roads
// in ground order (graphics::OrderStripPieces), so that the renderer's runs
// of them stay small. The road maps, the thresholds and the widths (in
// points, at the screen resolution) are the map view's: its map manager
// and its display settings, read where they are needed, never copied, so
// that a change of either reaches the roads with the next frame; the view
// stops every pass before it changes them. Its colours are the map view's
// scheme in use (day or night, switched by the view, which then calls
// OnColorsChanged).
//
// A pass is prepared on the GL thread while no pass runs (the base's
// UpdateBackgroundTasks, at its pace): the leaf set of the view, leaf nodes
// made and dropped, content outside the altitude limits unloaded, the
// highlights to build listed, and a record of every leaf node taken for the
// pass -- its leaf, its origin, which slots hold content and which of those
// are still of a wanted width. The pass itself runs on the map view's task
// thread over that record and the camera snapshot: it decodes and
// tessellates the listed highlights and what is missing or out of width,
// and hands each finished node to the GL thread in a task of its own, which
// places it in its slot or highlight entry (or drops it once graphics are
// released). The pass never reads or writes a slot; slots change on the GL
// thread only, and nodes go only while no pass runs and after the
// handed-over tasks have run. A failed pass asks for the next. New one-way
// arrows fade in over half a second.
//
// Owned by the geo layer API object. GL thread for everything but the pass;
// Load and Unload come on the thread running the map view's product tasks,
// which is the GL thread while graphics are live (both stop the pass first).
#ifndef LIBQELD_PROXY_GEO_LAYER_PROXY_H_
#define LIBQELD_PROXY_GEO_LAYER_PROXY_H_

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "libqeld/graphics/color.h"
#include "libqeld/graphics/renderer/render_state.h"
#include "libqeld/graphics/scene/content_rendering_nodes.h"
#include "libqeld/graphics/scene/polyline_node.h"
#include "libqeld/graphics/scene/render_target.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/map/color_scheme.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/map/geometry/lines/iterator.h"
#include "libqeld/map/geometry/lines/line.h"
#include "libqeld/map/leaf_set.h"
#include "libqeld/map/line_layer.h"
#include "libqeld/map/map_manager.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/proxy/base_layer_proxy.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "libqeld/graphics/tessellator.h"

namespace libqeld {
namespace proxy {

class GeoLayerProxy : public BaseLayerProxy {
 public:
  // Slot kinds (first slot of each group).
  static constexpr uint32_t kCasing = 0;
  static constexpr uint32_t kFill = 9;
  static constexpr uint32_t kRivers = 18;
  static constexpr uint32_t kRailways = 19;
  static constexpr uint32_t kOverview = 21;
  static constexpr uint32_t kArrows = 22;
  static constexpr uint32_t kFerries = 31;
  static constexpr uint32_t kFlaggedBorders = 40;
  static constexpr uint32_t kFlaggedFills = 49;
  static constexpr uint32_t kClassCount = 9;
  // Arrows are drawn below this altitude only.
  static constexpr double kArrowAltitude = 5.0;
  // New arrows fade in over this time.
  static constexpr float kArrowFadeSeconds = 0.5f;
  // Alpha of the flagged-edge fills (their target's quad; the fills themselves
  // are drawn in the class fill colour).
  static constexpr uint8_t kFlaggedFillAlpha = 100;

  using LeafNode = graphics::scene::LeafRenderingNode;
  using Polyline = graphics::scene::PolylineNode<map::LineLayer>;
  using EdgeIterator = map::geometry::edges::Iterator<true, false, false, false>;
  using LineIterator = map::geometry::lines::Iterator<false>;

  // The view a pass worked from.
  struct Snapshot {
    double x = 0;
    double y = 0;
    double a = 0;     // altitude
    float s = 1;      // resolution factor (the camera's second scale)
    float f = 1;      // the camera's first scale
    float rotation = 0;
    float tilt = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t dpi = 0;
    // Map units per pixel.
    double UnitsPerPixel() const { return s * f > 0 ? a / (static_cast<double>(s) * f) : a; }
    bool operator==(const Snapshot& o) const {
      return x == o.x && y == o.y && a == o.a && s == o.s && f == o.f && rotation == o.rotation && tilt == o.tilt &&
             width == o.width && height == o.height && dpi == o.dpi;
    }
  };

  // Picking and highlight records (compared by map id, then road id; a
  // highlighted edge by map id, then edge id).
  struct PickedEdge {
    uint16_t mapId = 0;
    uint32_t roadId = 0;
    uint64_t edgeId = 0;
    float position = 0;  // fraction of the edge's length from its start
    int32_t side = 0;    // 1 left, 2 right, 3 both
  };
  struct PickedRoad {
    uint16_t mapId = 0;
    uint32_t roadId = 0;
    bool operator==(const PickedRoad& o) const { return mapId == o.mapId && roadId == o.roadId; }
  };
  struct HighlightedEdge {
    uint16_t mapId = 0;
    uint64_t edgeId = 0;
    bool operator==(const HighlightedEdge& o) const { return mapId == o.mapId && edgeId == o.edgeId; }
  };
  // Highlights pulse from the highlight colour to half its alpha and back,
  // this many seconds each way.
  static constexpr float kPulseSeconds = 1.5f;
  // Picking asks the map manager for at most this many candidates.
  static constexpr uint32_t kPickCandidates = 5;

  GeoLayerProxy();
  ~GeoLayerProxy() override;

  using BaseLayerProxy::Construct;
  // Base, the registry, the schemes, the leaf set, the render states.
  ErrorType Construct(api::AbstractManagedObject* owner, MapProxyST* map) override;
  ErrorType InitGraphics() override;
  // Every leaf node and its content goes.
  ErrorType ReleaseGraphics() override;
  ErrorType Render() override;
  // Every leaf node updated with the live camera (culling, transformation,
  // the polyline nodes' width verdicts).
  ErrorType UpdateLayerTransformations() override;
  // Every present node takes its new colour in place; the arrows and the
  // road overview are dropped and come back with the next pass.
  ErrorType OnColorsChanged() override;
  ErrorType OnDpiChanged() override;
  // A map leaving the view's map manager (which drops it after its layers):
  // its leaf nodes and iterators go with it. Other products are not the
  // layer's. Joining maps need the base's stop and pass only.
  ErrorType Unload(products::File* file) override;

  // The road edges nearest the screen point (x from the left, y from the
  // top), within a class-0 road's width: every candidate as near as the
  // nearest, one per road, appended to `out`.
  ErrorType GetPickedEdges(int32_t x, int32_t y, std::vector<PickedEdge>* out);
  // The roads of the same search: every candidate as near as the nearest,
  // each road appended once (not again when `out` already holds it).
  ErrorType GetPickedRoads(int32_t x, int32_t y, std::vector<PickedRoad>* out);
  // kErrAlreadyExists when listed; drawn from the next pass on. With
  // graphics up, the highlights' target is made for the first one (its
  // kErrNoMemory is returned, the edge staying listed).
  ErrorType AddAndHighlightEdge(const HighlightedEdge& edge);
  // Every edge that carries the road's street id, looked for in the road
  // leaves of the street's areas. kErrAlreadyExists when the road is
  // listed; kErrMapNotFound and the readers' codes (the road stays listed,
  // and so do the edges found before the failure).
  ErrorType AddAndHighlightRoad(const PickedRoad& road);
  // Both lists emptied and the highlights' target gone; the highlight nodes
  // go with the next pass.
  ErrorType ResetHighlight() override;
  // 2 x 2 map units around the edge's point at its position, or around the
  // middle of the road's first edge in the walk of its street's areas'
  // leaves (the street searches' locations); kErrNotFound for an edge or
  // road the map does not have.
  ErrorType GetEdgeBBox(const PickedEdge& edge, math::Aabb2D<int32_t>* box);
  ErrorType GetRoadBBox(const PickedRoad& road, math::Aabb2D<int32_t>* box);
  std::vector<HighlightedEdge> GetHighlightedEdges() const;
  uint32_t GetHighlightNodeCount() const { return static_cast<uint32_t>(highlight_nodes_.size()); }

  // Copies the 680-byte style block into the map view's day scheme and
  // recolours what is drawn (when graphics are live).
  ErrorType SetDayStyle(const uint8_t* style_block);
  // The map view's scheme in use (a scheme of its own before it has a view).
  const map::ColorScheme& GetColorScheme() const;
  // The width functions over the map view's display settings (no widths
  // before the layer has a view).
  const map::LineLayer& GetLineLayer() const { return widths_; }

  // What tests look at.
  const std::list<LeafNode*>& GetLeafNodes() const { return leaf_nodes_; }
  const Snapshot& GetSnapshot() const { return snapshot_; }
  uint32_t GetPassCount() const { return pass_count_; }
  bool HasHighlightTarget() const { return highlight_target_ != nullptr; }
  bool HasEdgesTarget() const { return edges_target_ != nullptr; }
  void MarkNeedsUpdate() { RequestPass(); }

  // The vertex budget of a leaf's classes: casing, fill, ferry, flagged
  // border and flagged fill vertices from the leaf's point counts P, ferry
  // counts F and flagged counts T. kErrBadStream when F + T > P.
  struct Budget {
    uint64_t casing;
    uint64_t fill;
    uint64_t ferry;
    uint64_t flagged_border;
    uint64_t flagged_fill;
  };
  static ErrorType ClassBudget(uint32_t points, uint32_t ferry_points, uint32_t flagged_points, Budget* out);

 private:
  using LeafKey = std::pair<const void*, uint32_t>;

  // A leaf node as the pass sees it: taken on the GL thread before the
  // pass, never read back from the node while the pass runs.
  struct LeafRecord {
    LeafNode* node = nullptr;
    map::QuadTreeLeaf cell;
    int32_t origin_x = 0;
    int32_t origin_y = 0;
    // Bit per slot: content present; present and of a wanted width.
    uint64_t present = 0;
    uint64_t current = 0;
    bool Has(uint32_t kind, uint32_t index) const { return (present >> (kind + index) & 1) != 0; }
    bool Current(uint32_t kind, uint32_t index) const { return (current >> (kind + index) & 1) != 0; }
  };

  // GL thread, no pass running: the view's leaves and nodes, the content
  // the altitude no longer shows, the highlights, the pass's record, and
  // the pass's task.
  ErrorType UpdateBackgroundTasks() override;
  ErrorType UpdateLeafsContext();
  void UpdateLeafsVisibility();
  void UpdateLeafsContentVisibility();
  void RecordLeaves();
  // The pass (task thread): its code (non-zero asks for the next pass).
  ErrorType UpdateWorldData();
  ErrorType UpdateEdges();
  ErrorType UpdateLines(uint32_t kind);
  ErrorType UpdateDirections();
  ErrorType LoadLeafEdges(const LeafRecord& leaf, uint16_t classes);
  ErrorType LoadLeafDirections(const LeafRecord& leaf, uint16_t classes);
  ErrorType LoadLeafLines(const LeafRecord& leaf, uint32_t kind);
  // Hands `content` for the slot of the leaf's node to the GL thread:
  // loaded into an empty slot (`load`) or replacing it; kErrNoMemory (the
  // content is deleted).
  ErrorType HandOver(const LeafRecord& leaf, uint32_t kind, uint32_t index, graphics::scene::SceneNode* content,
                     bool load);
  ErrorType UpdateEdgeIterator(const map::QuadTreeLeaf& leaf);
  ErrorType UpdateLineIterator(const map::QuadTreeLeaf& leaf);
  ErrorType EnsureScratch(map::geometry::RoadMapLayerInterface* layer);
  // The leaf's road classes: its tag mask, or the overlap mask of an
  // overlap leaf.
  static uint16_t EffectiveMask(const map::QuadTreeLeaf& leaf);
  // Places `content` in the slot; the slot's code (logged): content it
  // refused is still the caller's.
  ErrorType Place(LeafNode* node, uint32_t kind, uint32_t index, graphics::scene::SceneNode* content, bool load);
  void UnloadAllLeafNodes();
  void DropIteratorsOf(const void* file);
  bool HasSlot(const LeafNode* node, uint32_t kind, uint32_t index) const {
    return node->GetSlot(kind + index) != nullptr;
  }
  // Present and built for a width still wanted.
  bool WidthCurrent(const LeafNode* node, uint32_t kind, uint32_t index) const;

  // A highlighted edge's drawing: a node at its leaf's centre holding the
  // tessellated edge.
  struct HighlightNode {
    HighlightedEdge edge;
    graphics::scene::CulledRTCRenderingNode* node = nullptr;
    Polyline* content = nullptr;
  };
  // GL thread, no pass running: the highlight entries of the listed edges
  // (all gone after a reset), and those the pass is to build.
  ErrorType UpdateHighlights();
  // The pass: each highlight to build decoded and tessellated into a node
  // of its own, handed to the GL thread.
  ErrorType BuildHighlights();
  ErrorType BuildHighlight(const HighlightedEdge& highlighted);
  // GL thread: the node (loaded with its content) replaces the entry's;
  // false when it does not (graphics released, the highlights reset, no
  // memory), and then both are still the caller's.
  bool PlaceHighlight(const HighlightedEdge& highlighted, graphics::scene::CulledRTCRenderingNode* node,
                      Polyline* content);
  void UnloadHighlightNodes();
  ErrorType RenderHighlights();
  // Flagged fills drawn opaque into edges_target_, then shown through its
  // quad in kFlaggedFillAlpha: where fills overlap they blend once.
  ErrorType RenderFlaggedFills(graphics::scene::CameraSceneNode* camera);
  // Highlighted edges are summed in white into highlight_target_ and shown
  // through one quad in the pulsing highlight colour: every highlight has
  // that colour however strips overlap, and all pulse together.
  // kErrAlreadyInitialized when the target exists; kErrNoMemory; other
  // failures are logged, cleaned up and answer kErrNone (the highlights are
  // then not drawn until the next attempt).
  ErrorType CreateHighlightedEdgesRenderTarget();
  ErrorType DestroyHighlightedEdgesRenderTarget();
  // The screen quad of highlight_target_, pulsing in the highlight colour.
  ErrorType CreateHighlightsTextureScreenQuad(graphics::scene::VisualSceneNode<float>** out);
  // `quad`'s colour pulses from the highlight colour to half its alpha and
  // back (any earlier pulse stops).
  ErrorType PulseInHighlightColour(graphics::scene::VisualSceneNode<float>* quad) const;
  ErrorType CreateEdgesTarget();
  // Unloads and deletes `*camera` with its quad; null after.
  static void DropScreenCamera(graphics::scene::CameraSceneNode** camera);
  // The map manager's snap candidates within a class-0 road's width of the
  // screen point's map point, and the nearest distance among them.
  struct PickSearch {
    map::SnapCandidate candidates[kPickCandidates];
    uint32_t count = 0;
    map::units::Point2D point{0, 0};
    uint64_t nearest = UINT64_MAX;
  };
  ErrorType FindPickCandidates(int32_t x, int32_t y, PickSearch* search);
  // Calls `visit` (candidate, the point's map point, whether it is as near as
  // the nearest) with every candidate in the manager's order, until one
  // answers an error, which is returned.
  using PickVisit = std::function<ErrorType(const map::SnapCandidate&, const map::units::Point2D&, bool)>;
  ErrorType ForEachPickCandidate(int32_t x, int32_t y, const PickVisit& visit);
  // Decodes the edge `edge_id` of the map into `into`, with a reference to
  // the map file held while decoding. kErrNotFound when the leaf lacks it
  // (or without `into`).
  ErrorType DecodeEdge(uint16_t map_id, uint64_t edge_id, map::geometry::edges::Edge* into, map::QuadTreeLeaf* leaf);

  // Built-in pattern `index` (held until ReleaseGraphics); null without a
  // texture manager. GL thread: the pass reads the patterns taken for it.
  graphics::scene::Texture* Pattern(uint32_t index);
  graphics::scene::Texture* PassPattern(uint32_t index) const { return index < 9 ? patterns_[index] : nullptr; }
  void ReleasePatterns();

  // Colours.
  graphics::Color Fill(uint32_t display_class) const;
  graphics::Color Border(uint32_t display_class) const;
  void Recolor(LeafNode* node, uint32_t slot, const graphics::Color& color);

  // The map view's map manager (null without a view).
  MapProxyST::ContentManager* Maps() const;

  map::ColorScheme colors_;
  // Over the map view's display settings once constructed with a view.
  map::LineLayer widths_{nullptr};
  map::LeafSet leaf_set_;
  std::list<LeafNode*> leaf_nodes_;
  std::map<LeafKey, LeafNode*> leaf_node_map_;
  graphics::renderer::RenderState render_states_[8];
  EdgeIterator* edge_iterator_ = nullptr;
  LineIterator* line_iterator_ = nullptr;
  // The GL thread's edge (highlights, boxes), owned.
  map::geometry::edges::Edge* edge_ = nullptr;
  // The view's scratch edge and line (not owned) of the running pass.
  map::geometry::edges::Edge* pass_edge_ = nullptr;
  map::geometry::lines::Line* pass_line_ = nullptr;
  graphics::scene::Texture* patterns_[9] = {};
  // The pass's own: its tessellator and its record of the leaf nodes.
  graphics::Tessellator<int32_t> pass_tessellator_;
  // Per class, the casing's and the fill's vertex count before each road of
  // the leaf being built went in (graphics::OrderStripPieces): four bytes a
  // road and kind, kept for the next leaf, so at most 8 bytes per edge of
  // the largest leaf built.
  std::vector<uint32_t> pass_starts_[kClassCount][2];
  std::vector<LeafRecord> pass_leaves_;
  std::vector<HighlightedEdge> pass_highlights_;
  // Highlights: the lists the API appends to (under the mutex), and the
  // nodes the GL thread keeps for them.
  mutable std::mutex highlight_mutex_;
  std::vector<HighlightedEdge> highlighted_edges_;
  std::vector<PickedRoad> highlighted_roads_;
  bool highlights_reset_pending_ = false;
  std::list<HighlightNode> highlight_nodes_;
  // Off-screen targets and the screen cameras holding their quads (graphics
  // up only).
  graphics::scene::RenderTarget* highlight_target_ = nullptr;
  graphics::scene::RenderTarget* edges_target_ = nullptr;
  graphics::scene::CameraSceneNode* highlight_camera_ = nullptr;
  graphics::scene::CameraSceneNode* edges_quad_camera_ = nullptr;
  // The view of the pass being prepared or running.
  Snapshot snapshot_;
  uint32_t pass_count_ = 0;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_GEO_LAYER_PROXY_H_
