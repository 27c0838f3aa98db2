/*
 * Puts street names and route numbers on the map as flat screen bitmaps tied to map positions.
 * UpdateBackgroundTasks picks the leaves in view and queues a pass, which walks their edges, finds
 * free spots and draws each text through one shared raster into a textured quad. The GL thread
 * takes the quad into labels_. UpdateLayerTransformations then projects the labels again and hides
 * those that collide, and Render draws the rest. Name counts, shared under a mutex, space out
 * repeated names. Whatever a pass reads may change only while no pass runs.
 */
#include "libqeld/proxy/names_layer_proxy.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "libqeld/debug/assertion.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/render_target_2d.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/texture.h"
#include "libqeld/graphics/scene/texture_manager.h"
#include "libqeld/graphics/text/font.h"
#include "libqeld/graphics/text/font_server.h"
#include "libqeld/graphics/vertex.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/names_reader.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/street_name_reader.h"
#include "libqeld/math/matrix4d.h"
#include "libqeld/proxy/label_quad.h"
#include "libqeld/proxy/map_proxy_st.h"
#include "libqeld/proxy/shield_layout.h"
#include "libqeld/proxy/text_label.h"
#include "libqeld/resources/shield_lib_file.h"
#include "libqeld/resources/shieldlib_reader.h"

namespace libqeld {
namespace proxy {

using graphics::Color;
using graphics::RenderTarget2D;
using graphics::renderer::RenderingEngineInterface;
using graphics::scene::CameraSceneNode;
using graphics::scene::GeometryInstance;
using graphics::scene::Texture;
using graphics::scene::TextureManager;
using graphics::text::Font;
using graphics::text::FontServer;
using map::DisplayScheme;

namespace {

// FreeType's small-bitmap cache serves sizes below this.
constexpr uint32_t kLargestFontSize = 256;

// Trace channels: the shown-name counts; the time a leaf's labelling took.
constexpr char kNameCountTraceChannel[] = "NamesLayerProxy";
constexpr char kLabellingTraceChannel[] = "names_layer_proxy";

// Smallest power of two not below `n`: 100 gives 128, 128 stays 128, and 0 and 1 both give 1. `n`
// must not exceed 2^31, since the next shift would leave `p` at 0 and the loop would not end.
uint32_t PowerOfTwo(uint32_t n) {
  uint32_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// True when the gap between the boxes is below `margin` on both axes; being clear on one axis is
// enough to be free. A gap of exactly `margin` is free: with a.maxX = 100, b.minX = 105 and margin
// 5, 105 <= 105 holds. With margin 0, boxes that touch do not overlap.
bool Overlaps(const math::Aabb2D<float>& a, const math::Aabb2D<float>& b, float margin) {
  return !(b.maxX + margin <= a.minX || b.maxY + margin <= a.minY || a.maxX + margin <= b.minX ||
           a.maxY + margin <= b.minY);
}

// The screen box as the label grids hold it.
math::Obb2D<float> GridBox(const math::Aabb2D<float>& box) {
  // Centre, two unit axes (no rotation), then half the width and half the height. A box from 10 to
  // 30 in x and 0 to 8 in y becomes centre (20, 4) with half sizes 10 and 4.
  return math::Obb2D<float>((box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2, 1, 0, 0, 1,
                            (box.maxX - box.minX) / 2, (box.maxY - box.minY) / 2);
}

}  // namespace

NamesLayerProxy::NamesLayerProxy() = default;

NamesLayerProxy::~NamesLayerProxy() {
  // No pass may outlive what it reads; the labels it handed over are
  // attached and go with the rest.
  StopBackgroundTasksAndProcessQueue();
  UnloadAllLabels();
  ReleaseTriangleTextures();
  DropDecodingObjects();
  delete shields_;
  delete raster_;
  delete labels_camera_;
}

// A null map is refused before anything else because GetDisplayScheme follows the map pointer
// without a test. After that the steps are chained through error_ck, so the first failure skips
// the later ones and is the code returned. colors_ is built here as the fallback that Colors()
// uses.
ErrorType NamesLayerProxy::Construct(api::AbstractManagedObject* owner, MapProxyST* map) {
  // The leaves, the sizes and the limits are the view's.
  if (map == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  ErrorType error_ck = Base::Construct(owner, map);
  // No pass while the camera position animation runs.
  SetUpdateDuringAnimations(false);
  if (error_ck == kErrNone) error_ck = colors_.Construct();
  if (error_ck == kErrNone) error_ck = leaf_set_.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The label bitmaps hold premultiplied colours, as every screen label's.
  label_state_ = LabelRenderState();
  return kErrNone;
}

ErrorType NamesLayerProxy::InitGraphics() {
  ErrorType error_ck = BaseLayerProxy::InitGraphics();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Made only when absent, so a second call keeps the camera in use. ReleaseGraphics sets the
  // pointer back to null, which is what lets the next call build a new one.
  if (labels_camera_ == nullptr) {
    labels_camera_ = new CameraSceneNode(10);
    if (labels_camera_ == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    error_ck = labels_camera_->Construct();
    labels_camera_->SetAutoTiltMode(CameraSceneNode::kAutoTiltOff);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// A failure of the base class does not cut the release short: labels, camera and triangles still
// go, and the error is returned at the end.
ErrorType NamesLayerProxy::ReleaseGraphics() {
  // The pass stops, the leaf nodes go; the labels it handed over go as
  // graphics are released.
  ErrorType error_ck = Base::ReleaseGraphics();
  UnloadAllLabels();
  // The screen camera is made again with the graphics; no pass reads it.
  if (labels_camera_ != nullptr) {
    // The null pointer left here is also a signal: AttachLabel refuses new labels, and
    // UpdateLayerTransformations and Render return at once, until InitGraphics has made another
    // camera.
    labels_camera_->Unload();
    delete labels_camera_;
    labels_camera_ = nullptr;
  }
  ReleaseTriangleTextures();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

const map::DisplayScheme& NamesLayerProxy::GetDisplayScheme() const { return *GetMap()->GetDisplaySettings(); }

// The map's current scheme, or this layer's own colors_ when there is no map or it has no scheme
// to show. It is looked up at each call, so a label takes the colours that hold while it is drawn;
// finished bitmaps do not follow a change, hence OnColorsChanged.
const map::ColorScheme& NamesLayerProxy::Colors() const {
  const map::ColorScheme* shown = GetMap() != nullptr ? GetMap()->GetColorScheme() : nullptr;
  return shown != nullptr ? *shown : colors_;
}

ErrorType NamesLayerProxy::OnColorsChanged() {
  // Every label is drawn again in the new colours by the next pass (the
  // running one stops first, what it handed over goes with the rest).
  ErrorType error_ck = BaseLayerProxy::OnColorsChanged();
  const ErrorType unloaded = UnloadLayerContent();
  if (error_ck == kErrNone) error_ck = unloaded;
  return error_ck;
}

// Font sizes and paddings are converted from points to pixels when a bitmap is drawn, so bitmaps
// made at the old resolution have the wrong size. All of them go and a new pass is requested. The
// unload runs even if the base class failed, and the first error is the one returned.
ErrorType NamesLayerProxy::OnDpiChanged() {
  ErrorType error_ck = BaseLayerProxy::OnDpiChanged();
  const ErrorType unloaded = UnloadLayerContent();
  if (error_ck == kErrNone) error_ck = unloaded;
  return error_ck;
}

ErrorType NamesLayerProxy::Load(products::File* file) {
  // No pass reads the shields while they change (the view files a map
  // before its layers hear of it).
  const ErrorType stopped = BaseLayerProxy::Load(file);
  if (stopped != kErrNone) {
    QELD_ERROR_LINE(stopped);
    return stopped;
  }
  // Null for other kinds of product. Those leave the shields as they are and still lead to a new
  // pass.
  auto* shield_file = dynamic_cast<resources::ShieldLibFile*>(file);
  if (shield_file != nullptr) {
    ErrorType error_ck = UpdateShieldLibrary(shield_file);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  // A textures product may bring the triangles.
  RequestPass();
  return kErrNone;
}

// Replaces the shield reader; a null `file` just drops it. On return shields_ and shield_file_ are
// both set or both null, so Unload can tell by the file pointer whether the reader depends on the
// file that goes. MakeShield reads shields_ during a pass, so callers stop the pass first.
ErrorType NamesLayerProxy::UpdateShieldLibrary(resources::ShieldLibFile* file) {
  delete shields_;
  shields_ = nullptr;
  shield_file_ = nullptr;
  if (file == nullptr) return kErrNone;
  shields_ = new resources::ShieldLibReader();
  if (shields_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = shields_->Construct(file);
  if (error_ck != kErrNone) {
    delete shields_;
    shields_ = nullptr;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  shield_file_ = file;
  return kErrNone;
}

ErrorType NamesLayerProxy::Unload(products::File* file) {
  // The pass reads the file's readers: it stops first.
  const ErrorType stopped = BaseLayerProxy::Unload(file);
  // Logged but not a reason to give up: the file goes away in any case, so whatever refers to it
  // still has to be dropped. The code is returned at the end unless a later step fails too.
  if (stopped != kErrNone) QELD_ERROR_LINE(stopped);
  auto* map_file = dynamic_cast<map::MapFile*>(file);
  if (map_file == nullptr) {
    // The reader reads through the library's file: it goes with it.
    if (file != nullptr && file == static_cast<products::File*>(shield_file_)) UpdateShieldLibrary(nullptr);
    // Textures may be going: the triangles are taken again when needed.
    ReleaseTriangleTextures();
    RequestPass();
    return stopped;
  }
  // No reader nor leaf node may outlive the file it reads, nor be found
  // again by a new map that happens to take the same address (the view
  // takes the map out of its registry after its layers).
  if (decoding_file_ == map_file) DropDecodingObjects();
  // This drops the labels of every map, not just of the one that goes. The pass it requests labels
  // the remaining maps again.
  ErrorType error_ck = UnloadLayerContent();
  // A leaf carries a pointer to its map layer, which UpdateDecodingObjects and LabelLeaf follow.
  // Clearing the set keeps no leaf of the unloaded map in it.
  leaf_set_.GetLeaves().Clear();
  if (error_ck == kErrNone) error_ck = stopped;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// How many labels of this name are counted at the moment, 0 for an unknown key. The lock is needed
// because a pass asks here while labels are being counted out elsewhere. TryLabel and TryShield
// choose their margin by the answer.
uint32_t NamesLayerProxy::GetNameCount(uint64_t key) const {
  std::lock_guard<std::mutex> hold(name_counts_mutex_);
  auto found = name_counts_.find(key);
  return found != name_counts_.end() ? found->second : 0;
}

// A new key starts at 0 and becomes 1. Each increment needs exactly one matching decrement: from
// HandOverLabel when the label cannot be queued or attached, otherwise from UnloadAllLabels or
// DiscardHiddenLabels when the attached label is deleted. A missed one would hold the name to the
// wide margin for good.
void NamesLayerProxy::IncrementNameIdCount(uint64_t key) {
  std::lock_guard<std::mutex> hold(name_counts_mutex_);
  const uint32_t count = ++name_counts_[key];
  QELD_TRACE(kNameCountTraceChannel, "IncrementNameIdCount for %llu with count %u= ",
             static_cast<unsigned long long>(key), count);
}

void NamesLayerProxy::DecrementNameIdCount(uint64_t key) {
  std::lock_guard<std::mutex> hold(name_counts_mutex_);
  auto found = name_counts_.find(key);
  if (found == name_counts_.end()) {
    QELD_ERROR_LINE(kErrNotFound);
    return;
  }
  // An entry is erased when it reaches 0, so stored counts are at least 1 and the decrement cannot
  // wrap around. The value is copied first because the trace below still needs it after the erase.
  const uint32_t count = --found->second;
  if (count == 0) name_counts_.erase(found);
  QELD_TRACE(kNameCountTraceChannel, "DecrementNameIdCount for %llu with count %u= ",
             static_cast<unsigned long long>(key), count);
}

// Covers attached labels only. One that is still queued for the GL thread belongs to its task and
// is counted out and deleted there if it is not attached.
void NamesLayerProxy::UnloadAllLabels() {
  for (Label* label : labels_) {
    DecrementNameIdCount(label->nameKey);
    label->Unload();
    delete label;
  }
  labels_.clear();
}

// Clears leaf nodes and labels together and asks for a pass to build them again. An error from the
// leaf nodes does not stop the other two steps; it is logged and returned.
ErrorType NamesLayerProxy::UnloadLayerContent() {
  const ErrorType error_ck = UnloadAllLeafNodes();
  UnloadAllLabels();
  RequestPass();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Deletes the labels that the last UpdateLayerTransformations left hidden. Their names are counted
// out, so the next pass can place them elsewhere with the narrow margin. A label that was attached
// but has not been through a frame yet survives, because TryLabel and TryShield set `shown` before
// handing it over.
void NamesLayerProxy::DiscardHiddenLabels() {
  for (auto it = labels_.begin(); it != labels_.end();) {
    if ((*it)->shown) {
      ++it;
      continue;
    }
    DecrementNameIdCount((*it)->nameKey);
    (*it)->Unload();
    // erase returns the next element, so the iterator is not advanced here; doing both would skip
    // a label.
    delete *it;
    it = labels_.erase(it);
  }
}

// Fills the triangle slots, one for each display class, all from the same resource name. Having no
// texture manager or no texture resources yet is not an error: the slots stay empty and kErrNone
// is returned, which is why the caller also tests triangles_[0]. Load and Unload request a pass,
// so the textures are tried again when products change.
ErrorType NamesLayerProxy::LoadTriangleTextures() {
  if (!TextureManager::HasInstance()) return kErrNone;
  TextureManager* textures = TextureManager::GetInstance();
  if (textures == nullptr || !textures->HasTextureResources()) return kErrNone;
  // The scheme shown, so that the automatic style at night has night symbols.
  const bool night = GetMap() != nullptr && GetMap()->IsNightSchemeShown();
  const libutils::VornString<> name(night ? "road_name_triangle_night" : "road_name_triangle_day");
  for (Texture*& triangle : triangles_) {
    // Slots already filled are kept, so the call made for each pass loads nothing once the
    // triangles are there.
    if (triangle != nullptr) continue;
    ErrorType error_ck = kErrNone;
    triangle = textures->LoadFromResourceID(name, &error_ck);
    if (triangle == nullptr) {
      // All or nothing: one failed slot gives back those filled before it, so a test of the first
      // slot speaks for the whole set. A null texture that came without an error code is reported
      // as kErrNotFound.
      ReleaseTriangleTextures();
      if (error_ck == kErrNone) error_ck = kErrNotFound;
      QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "LoadRoadNameTextures");
      return error_ck;
    }
    // Drawn pixel for pixel into the labels: no blur.
    ClampLabelTexture(triangle, graphics::scene::kFilterNearest);
  }
  return kErrNone;
}

// The textures belong to the texture manager and are given back to it, not deleted. If the manager
// is already gone, the pointers are just forgotten. Calling this twice does no harm, since empty
// slots are skipped.
void NamesLayerProxy::ReleaseTriangleTextures() {
  for (Texture*& triangle : triangles_) {
    if (triangle == nullptr) continue;
    if (TextureManager::HasInstance()) TextureManager::GetInstance()->ReleaseTexture(triangle);
    triangle = nullptr;
  }
}

// names_ goes before arrays_ because it was constructed over them. With decoding_file_ back at
// null, the next UpdateDecodingObjects builds everything anew. No pass may be reading through
// these objects, except the one that calls this itself.
void NamesLayerProxy::DropDecodingObjects() {
  delete names_;
  names_ = nullptr;
  delete arrays_;
  arrays_ = nullptr;
  decoding_file_ = nullptr;
}

// Readies the name readers for the map of `leaf`. They are kept while successive leaves come from
// the same map and rebuilt when the map changes, so an order that alternates between two maps
// would rebuild them at each leaf. The leaf's layer must be a RoadMapLayer, as the cast does not
// check it.
ErrorType NamesLayerProxy::UpdateDecodingObjects(const map::QuadTreeLeaf& leaf) {
  map::MapFile* file = static_cast<map::RoadMapLayer*>(leaf.layer)->GetMapFile();
  if (file != decoding_file_ || names_ == nullptr) {
    DropDecodingObjects();
    arrays_ = new map::SearchArrayFiles();
    names_ = new map::NamesReader();
    if (arrays_ == nullptr || names_ == nullptr) {
      DropDecodingObjects();
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    ErrorType error_ck = arrays_->Construct(file);
    if (error_ck == kErrNone) error_ck = names_->Construct(file, arrays_);
    if (error_ck != kErrNone) {
      DropDecodingObjects();
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    // Recorded only after both readers are constructed. After a failure it stays null and the next
    // leaf starts over instead of using half-built readers.
    decoding_file_ = file;
  }
  // Passes decode into the view's scratch edge, sized for every map it holds.
  edge_ = GetMap()->GetGlobalEdge();
  if (edge_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

// Map position to screen pixels, with y growing upwards as in the projection of labels_camera_. On
// false there is no usable position: a pass then makes no label, and UpdateLayerTransformations
// hides the one it has.
bool NamesLayerProxy::Screen(const CameraSceneNode* camera, int32_t x, int32_t y, float* sx, float* sy) {
  // Drawn content lies at the camera's height in its view.
  return camera->Project(x, y, camera->GetContext().z, sx, sy);
}

ErrorType NamesLayerProxy::Update() {
  ErrorType error_ck = BaseLayerProxy::Update();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Missing fonts are reported as an error here, whereas missing triangles merely leave the layer
  // without labels in UpdateBackgroundTasks.
  if (!TextFontsLoaded()) {
    QELD_ERROR_LINE(kErrFontNotFound);
    return kErrFontNotFound;
  }
  return kErrNone;
}

// Prepares what a pass needs and queues it. The leaves, the copied label grid of the other layers
// and the list of taken boxes must all be in place before AddBackgroundTask, since the pass may
// start from then on. Returning early, for want of triangles or of a class to label, queues
// nothing.
ErrorType NamesLayerProxy::UpdateBackgroundTasks() {
  ErrorType error_ck = BaseLayerProxy::UpdateBackgroundTasks();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  ++pass_count_;
  const DisplayScheme& display = GetDisplayScheme();
  // No labels without the triangles; not an error of the frame.
  if (LoadTriangleTextures() != kErrNone || triangles_[0] == nullptr) return kErrNone;
  // Done before the taken boxes are collected and the names counted by the pass, so hidden labels
  // neither block a place nor widen the margin of their name.
  DiscardHiddenLabels();
  // Names are chosen within the shortened view distance only: none stands
  // over the fog band of a tilted view.
  CameraSceneNode* camera = GetAuxiliaryCamera();
  error_ck = ShortenView();
  if (error_ck != kErrNone) return error_ck;
  // The camera height decides which classes are labelled. GetFirst is the upper limit and
  // GetSecond the lower one, both inclusive. If class 2 had limits 2000 and 0, a height of 800
  // would set bit 2 and add 4 to the mask. The mask has 16 bits, so kClassCount must not exceed
  // 16. LabelLeaf and UpdateLayerTransformations repeat the same test and have to agree with it.
  const double a = camera->GetContext().z;
  uint16_t mask = 0;
  for (uint32_t i = 0; i < kClassCount; ++i) {
    const int32_t c = static_cast<int32_t>(i);
    if (a <= display.GetFirst(DisplayScheme::kRoadAltitudeLimits, c) &&
        a >= display.GetSecond(DisplayScheme::kRoadAltitudeLimits, c)) {
      mask |= static_cast<uint16_t>(1u << i);
    }
  }
  if (mask == 0) {
    // No class is labelled at this distance: no leaf is wanted.
    leaf_set_.GetLeaves().Clear();
    // An empty set lets the leaf nodes go as well. Labels still attached are not touched here;
    // UpdateLayerTransformations hides them by the same height test.
    error_ck = SetLeafSet(leaf_set_.GetLeaves());
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Taken from the map's own camera, not from the auxiliary one used for the class mask. A height
  // of 600 gives 1, 599.9 gives 0.
  const int32_t layer_kind = GetMap()->GetCamera()->GetContext().z >= 600.0 ? 1 : 0;
  error_ck = GetMap()->GetMapManager()->GetLeafSet(&layer_kind, *camera, &mask, &leaf_set_);
  // The leaf nodes follow the leaves in view.
  if (error_ck == kErrNone) error_ck = SetLeafSet(leaf_set_.GetLeaves());
  // And the labels of the other layers in the classes names avoid.
  if (error_ck == kErrNone) error_ck = GetMap()->CopyOverlaps(GetOverlapLabelGrid(), kOverlapMask);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The pass works on these two lists and does not touch labels_, which the GL thread's tasks
  // extend while it runs. pass_placed_ starts with the boxes now on screen, so new labels keep
  // clear of them, and grows as the pass places more.
  pass_leaves_ = GetNodeLeaves();
  pass_placed_.clear();
  for (Label* label : labels_) {
    if (label->shown) pass_placed_.push_back(label->box);
  }
  // The first function answers true for a pass that failed, the same inverted sense as in
  // HandOverLabel. The second asks for another pass.
  error_ck = AddBackgroundTask([this] { return Pass() != kErrNone; }, [this] { RequestPass(); });
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Labels the leaves in order, all against one list of taken boxes, so names from neighbouring
// leaves keep clear of each other. A stop request is looked at between leaves, not inside one. An
// error ends the pass, but labels already handed over stay.
ErrorType NamesLayerProxy::Pass() {
  for (const map::QuadTreeLeaf& leaf : pass_leaves_) {
    // A stopped pass hands over what it made; the next one goes on.
    if (StopRequested()) break;
    ErrorType error_ck = LabelLeaf(leaf, &pass_placed_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "UpdateEdges");
      QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "UpdateWorldData");
      return error_ck;
    }
  }
  return kErrNone;
}

// Takes over `label` in every case; the caller must not touch it afterwards, even on failure.
// Counting comes before queueing, so the next GetNameCount in the same pass already sees this
// label although it is not attached yet.
ErrorType NamesLayerProxy::HandOverLabel(Label* label) {
  // Counted from now: the next labels of the name keep their distance.
  IncrementNameIdCount(label->nameKey);
  // A label the GL thread does not attach goes with the completion, and
  // its name is no longer shown by it.
  ErrorType error_ck = AddGLThreadTask([this, label] { return !AttachLabel(label); },
                                       [this, label] {
                                         DecrementNameIdCount(label->nameKey);
                                         delete label;
                                       });
  if (error_ck != kErrNone) {
    DecrementNameIdCount(label->nameKey);
    delete label;
    QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "LoadEdgeNames");
  }
  return error_ck;
}

// Runs as the GL thread's task. True means labels_ now owns the label; false leaves it to the
// completion in HandOverLabel, which counts the name out and deletes it.
bool NamesLayerProxy::AttachLabel(Label* label) {
  // Graphics went first: the label goes with them.
  if (!IsGraphicsInitialised() || labels_camera_ == nullptr) return false;
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine == nullptr || !engine->LoadNode(label)) {
    QELD_ERROR_LINE(kErrNoMemory);
    return false;
  }
  // Added only after LoadNode succeeded, so labels_ holds no node the engine refused.
  labels_.push_back(label);
  return true;
}

// Tries one label for each visible stretch between two neighbouring points of an edge, placed at
// the middle of the part in view. A long street can thus get several labels, held apart by the
// margins in TryLabel and TryShield. `placed` is shared by the whole pass and grows here.
ErrorType NamesLayerProxy::LabelLeaf(const map::QuadTreeLeaf& leaf, std::vector<math::Aabb2D<float>>* placed) {
  // The clock is read only for its trace.
  static debug::TraceChannelCache timing_cache;
  const bool timing = debug::DebugTrace::GetInstance()->IsEnabled(kLabellingTraceChannel, &timing_cache);
  const std::chrono::steady_clock::time_point start =
      timing ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
  ErrorType error_ck = UpdateDecodingObjects(leaf);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "LoadEdgeNames");
    return error_ck;
  }
  const CameraSceneNode* camera = GetAuxiliaryCamera();
  const double a = camera->GetContext().z;
  const DisplayScheme& display = GetDisplayScheme();
  const uint16_t map_id = leaf.layer->GetMapId();
  map::geometry::edges::Iterator<true, false, false, true> edges;
  error_ck = edges.Construct(leaf.layer);
  if (error_ck == kErrNone) error_ck = edges.Prepare(leaf);
  if (error_ck == kErrNone) error_ck = edges.Begin(map::geometry::kLevelMaskAll, 0);
  // The view box relative to the leaf's centre, for float precision.
  const int64_t cx = (static_cast<int64_t>(leaf.box.minX) + leaf.box.maxX) / 2;
  // Widened to 64 bits before adding, because the sum of two large 32-bit coordinates does not fit
  // in 32: 2,000,000,000 twice is 4,000,000,000, while the centre itself fits again.
  const int64_t cy = (static_cast<int64_t>(leaf.box.minY) + leaf.box.maxY) / 2;
  math::Aabb2D<int32_t> view;
  camera->GetBoundingBox(&view);
  // A float holds whole numbers exactly only up to 16,777,216. Subtracting the centre first, in 64
  // bits, keeps the values small enough that clipping does not shift points by several units.
  const math::Aabb2D<float> box(static_cast<float>(view.minX - cx), static_cast<float>(view.minY - cy),
                                static_cast<float>(view.maxX - cx), static_cast<float>(view.maxY - cy));
  map::StreetNameReader::IdList primary;
  map::StreetNameReader::NameList names;
  if (error_ck == kErrNone) error_ck = primary.Construct();
  if (error_ck == kErrNone) error_ck = names.Construct();
  // Next ends the walk with kErrIteratorEnd, which is turned into kErrNone after the loop. Any
  // other code, including one set by the inner loops, also ends it and is returned.
  while (error_ck == kErrNone) {
    error_ck = edges.Next(edge_);
    if (error_ck != kErrNone) break;
    // The level doubles as the display class and later indexes triangles_ and the size tables, so
    // values from kClassCount up are dropped here before they are used.
    const uint32_t c = edge_->type.level;
    if (c >= kClassCount || !(a <= display.GetFirst(DisplayScheme::kRoadAltitudeLimits, static_cast<int32_t>(c)) &&
                              a >= display.GetSecond(DisplayScheme::kRoadAltitudeLimits, static_cast<int32_t>(c)))) {
      continue;
    }
    // The names are decoded at the first segment in view and reused for the rest of the edge, so
    // edges out of view cost no name lookup. An edge without street ids leaves both lists empty,
    // and nothing is tried for it.
    bool named = false;
    // Written as j + 1 < count and not j < count - 1, since the unsigned count would wrap for an
    // edge without points. An edge of 0 or 1 points has no segment.
    for (uint32_t j = 0; j + 1 < edge_->GetPointCount() && error_ck == kErrNone; ++j) {
      float x0 = static_cast<float>(edge_->GetPoint(j).x - cx);
      float y0 = static_cast<float>(edge_->GetPoint(j).y - cy);
      float x1 = static_cast<float>(edge_->GetPoint(j + 1).x - cx);
      float y1 = static_cast<float>(edge_->GetPoint(j + 1).y - cy);
      // ClipLine moves the ends to the view box. A horizontal segment from -50 to 300 in a box
      // ending at 100 becomes -50 to 100, so its label goes to 25 and not to 125, out of view.
      // Adding cx and cy turns the middle back into map coordinates.
      if (!box.ClipLine(&x0, &y0, &x1, &y1)) continue;
      const int32_t px = static_cast<int32_t>(cx + static_cast<int64_t>(std::lround((x0 + x1) / 2)));
      const int32_t py = static_cast<int32_t>(cy + static_cast<int64_t>(std::lround((y0 + y1) / 2)));
      // The box around the view also covers ground that a turned or tilted camera does not show,
      // so the point itself is tested too.
      if (!camera->IsVisible(math::Point2D<int32_t>{px, py})) continue;
      if (!named) {
        named = true;
        primary.Clear();
        names.Clear();
        if (!edge_->streetIds.IsEmpty()) {
          error_ck = names_->streetNames.GetPrimaryStreetNameIds(edge_->streetIds, &primary);
          if (error_ck == kErrNone) error_ck = names_->streetNames.GetStreetAbbreviatedNames(primary, &names);
          if (error_ck != kErrNone) break;
        }
      }
      // Names are tried in list order until one gets a label; a name that finds no room gives way
      // to the next. Entries with a reference flag but no abbreviation are skipped, since there is
      // nothing to write on the shield.
      for (const map::StreetName& name : names) {
        if (name.text.IsEmpty()) continue;
        bool made = false;
        if ((name.flags & map::StreetNameReader::kFlagHasReference) != 0) {
          // A route number goes on its shield.
          if (name.abbreviation.IsEmpty()) continue;
          error_ck = TryShield(c, name.abbreviation, name.referenceType, NameKey(map_id, name.id), px, py, placed,
                               &made);
        } else {
          error_ck = TryLabel(c, name.text, NameKey(map_id, name.id), px, py, placed, &made);
        }
        if (error_ck == kErrNone && made) {
          QELD_TRACE("StreetName", "Loading [%s] with id [%u]", name.text.GetText(), name.id);
        }
        // Leaves the name list only. After a label was made, the next segment is tried as well,
        // now against the wide margin for this name; after an error the loop conditions end the
        // rest.
        if (error_ck != kErrNone || made) break;
      }
    }
  }
  if (error_ck == kErrIteratorEnd) {
    error_ck = kErrNone;
    if (timing) {
      const auto elapsed = std::chrono::steady_clock::now() - start;
      QELD_TRACE(kLabellingTraceChannel, "Labelling took = %d ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    }
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "LoadEdgeNames");
  return error_ck;
}

// Tests whether a name fits at a map point and, if so, makes its label. No room, a missing glyph
// or a failed drawing all give kErrNone with *made false, so the caller goes on to the next name;
// an error comes back only from HandOverLabel. The cheap tests come first because drawing the
// bitmap is the costly step.
ErrorType NamesLayerProxy::TryLabel(uint32_t display_class, const libutils::VornString<>& text, uint64_t key,
                                    int32_t x, int32_t y, std::vector<math::Aabb2D<float>>* placed, bool* made) {
  *made = false;
  Texture* triangle = triangles_[display_class];
  // Measured and drawn in one hold: the font's settings are shared.
  const FontServer::Hold text_hold = FontServer::HoldText();
  Font* font = FontServer::HasInstance() ? FontServer::GetInstance()->GetFirstFont() : nullptr;
  const DisplayScheme& display = GetDisplayScheme();
  // A size of 0 turns names off for the class.
  const uint32_t size = display.PointsToPixels(display.GetFirst(kNameSizes, static_cast<int32_t>(display_class)));
  if (triangle == nullptr || font == nullptr || size == 0) return kErrNone;
  if (size >= kLargestFontSize) {
    // A resolution this high has no cached glyphs: the label is left out.
    QELD_ASSERT(false, "FT2 SBitmap cache is limited to 256 px max font size");
    return kErrNone;
  }
  font->SetPixelSize(size);
  font->SetStrokeMode(graphics::text::kStrokeNone);
  if (!font->HasAllGlyphs(text)) return kErrNone;
  // The label is as wide as the wider of text and triangle, and as high as both together. Text 80
  // wide with line height 18 over a triangle of 16 by 8 needs 80 by 26 pixels.
  const float w = static_cast<float>(std::max<int32_t>(font->GetTextWidth(text), triangle->image_width));
  const float h = static_cast<float>(font->GetLineHeight() + triangle->image_height);
  float sx = 0;
  float sy = 0;
  if (!Screen(GetAuxiliaryCamera(), x, y, &sx, &sy)) return kErrNone;
  // The drawn box: the triangle's tip on the point, the text above it.
  const math::Aabb2D<float> box(sx - w / 2, sy, sx + w / 2, sy + h);
  // A name that is not counted yet needs 5 points of clearance, one already counted needs 100. The
  // margin applies to every box around, not just to those of the same name, so repeats appear only
  // where the map is fairly empty.
  const float margin = GetNameCount(key) == 0 ? Points(5) : Points(100);
  for (const math::Aabb2D<float>& other : *placed) {
    if (Overlaps(box, other, margin)) return kErrNone;
  }
  if (GetOverlapLabelGrid()->Overlaps(GridBox(box), margin)) return kErrNone;
  // The place is taken even when no label can be drawn there; the next
  // name is tried then.
  placed->push_back(box);
  Label* label = nullptr;
  // A bitmap that cannot be made is logged and passed over, so one bad name does not end the pass.
  ErrorType error_ck = MakeLabel(display_class, text, key, x, y, &label);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "CreateStreetNameNode");
    return kErrNone;
  }
  // Set before the hand-over because the label belongs to the GL thread's task afterwards. `shown`
  // keeps DiscardHiddenLabels from deleting it before its first frame.
  label->box = box;
  label->shown = true;
  *made = true;
  return HandOverLabel(label);
}

// Draws the name and its triangle into the shared raster and wraps the result in a node, owned by
// the caller through `out`. The pixel size must already be set on the font, as TryLabel does.
// `out` is written only on success.
ErrorType NamesLayerProxy::MakeLabel(uint32_t display_class, const libutils::VornString<>& text, uint64_t key,
                                     int32_t x, int32_t y, Label** out) {
  ErrorType error_ck = PrepareRaster();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "CreateStreetNameNode");
    return error_ck;
  }
  // The caller holds the text lock.
  Font* font = FontServer::GetInstance()->GetFirstFont();
  Texture* triangle = triangles_[display_class];
  const graphics::text::TextBounds bounds = font->GetTextBounds(text);
  const int32_t tw = bounds.max_x - bounds.min_x;
  const int32_t th = bounds.max_y - bounds.min_y;
  // Raster rows run downwards, with the triangle below the text. For bounds -1 to 79 in x and -4
  // to 12 in y, the text is 80 by 16 and is drawn from x = 1 with its baseline at row 12. A
  // triangle of 16 by 8 goes to (40 - 8, 16) = (32, 16). The label is 80 by 24, in a texture of
  // 128 by 32.
  const int32_t width = std::max<int32_t>(tw, triangle->image_width);
  const int32_t height = th + triangle->image_height;
  const uint32_t texture_width = PowerOfTwo(static_cast<uint32_t>(std::max(width, 1)));
  const uint32_t texture_height = PowerOfTwo(static_cast<uint32_t>(std::max(height, 1)));
  error_ck = raster_->Resize(static_cast<int32_t>(texture_width), static_cast<int32_t>(texture_height));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "CreateStreetNameNode");
    return error_ck;
  }
  const Color text_color = Colors().GetPrimary(map::ColorScheme::kRoadName, static_cast<int32_t>(display_class));
  const Color halo = Colors().GetSecondary(map::ColorScheme::kRoadName, static_cast<int32_t>(display_class));
  RenderTarget2D::Context& style = raster_->Style();
  // The halo (outlined glyphs), then the letters over it.
  style.strokeColor[0] = halo.red;
  style.strokeColor[1] = halo.green;
  style.strokeColor[2] = halo.blue;
  style.strokeColor[3] = halo.alpha;
  font->SetStrokeMode(graphics::text::kStrokeOutline);
  font->SetStrokeWidth(GetDisplayScheme().PointsToPixels(0.8f));
  error_ck = font->DrawText(raster_, text, -bounds.min_x, bounds.max_y);
  // Put back before the result is checked, so a failed halo does not leave the shared font in
  // outline mode. The letters are drawn next at the same origin, which keeps them centred in their
  // halo.
  font->SetStrokeMode(graphics::text::kStrokeNone);
  style.strokeColor[0] = text_color.red;
  style.strokeColor[1] = text_color.green;
  style.strokeColor[2] = text_color.blue;
  style.strokeColor[3] = text_color.alpha;
  if (error_ck == kErrNone) error_ck = font->DrawText(raster_, text, -bounds.min_x, bounds.max_y);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "CreateStreetNameNode");
    return error_ck;
  }
  raster_->DrawTexture(triangle, tw / 2 - triangle->image_width / 2, th);
  Label* label = nullptr;
  error_ck = MakeNode("CreateStreetNameNode", display_class, key, x, y, width, height, texture_width,
                    texture_height, &label);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "CreateStreetNameNode");
    return error_ck;
  }
  *out = label;
  return kErrNone;
}

// Creates the raster at the first label and keeps it for all later ones. It holds one label at a
// time, so MakeNode must copy the pixels into a texture before the next Resize. If Construct
// fails, the pointer goes back to null and the next label tries again.
ErrorType NamesLayerProxy::PrepareRaster() {
  if (raster_ != nullptr) return kErrNone;
  raster_ = new RenderTarget2D();
  if (raster_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = raster_->Construct();
  if (error_ck != kErrNone) {
    delete raster_;
    raster_ = nullptr;
    QELD_ERROR_LINE(error_ck);
  }
  return error_ck;
}

// Copies the raster into a texture of its own and builds the label node around it. `width` and
// `height` are the part that was drawn, the texture sizes their powers of two. `function` is the
// caller's name for the error lines.
ErrorType NamesLayerProxy::MakeNode(const char* function, uint32_t display_class, uint64_t key, int32_t x,
                                    int32_t y, int32_t width, int32_t height, uint32_t texture_width,
                                    uint32_t texture_height, Label** out) {
  Texture* texture = raster_->CreateTexture(nullptr, true);
  if (texture == nullptr) {
    QELD_ERROR_LINE_AT_IN(kErrNoMemory, __LINE__, function);
    return kErrNoMemory;
  }
  auto* label = new Label();
  auto* geometry = label != nullptr ? new GeometryInstance<float>() : nullptr;
  if (geometry == nullptr ||
      geometry->Construct(graphics::scene::kGeometryTypeTriangleStrip, graphics::kVertexTypeP2FT2F, 4u) != kErrNone) {
    // Nothing is attached to the label yet, so geometry, label and texture are each freed
    // separately. Once the setters below have run, deleting the label is enough.
    if (geometry != nullptr) geometry->Release();
    delete label;
    texture->Release();
    QELD_ERROR_LINE_AT_IN(kErrNoMemory, __LINE__, function);
    return kErrNoMemory;
  }
  // Both sizes are needed because the drawn part fills just a corner of the texture: 80 of 128
  // columns are 0.625 of its width, 24 of 32 rows are 0.75 of its height.
  ErrorType error_ck = AddLabelQuad(geometry, static_cast<float>(width), static_cast<float>(height),
                                    static_cast<float>(texture_width), static_cast<float>(texture_height));
  geometry->SetColor({255, 255, 255, 255});
  label->SetGeometryInstance(geometry);
  label->SetTexture(texture);
  label->SetOwnsTexture(true);
  label->displayClass = display_class;
  label->nameKey = key;
  label->x = x;
  label->y = y;
  label->width = static_cast<float>(width);
  label->height = static_cast<float>(height);
  if (error_ck == kErrNone) error_ck = label->AddFadeInAnimator(label_state_, kFadeInSeconds);
  if (error_ck != kErrNone) {
    delete label;
    QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, function);
    return error_ck;
  }
  *out = label;
  return kErrNone;
}

// The counterpart of TryLabel for route numbers, with the same results for the caller. It uses the
// second font, needs no triangle, and its box is centred on the point instead of standing on it.
ErrorType NamesLayerProxy::TryShield(uint32_t display_class, const libutils::VornString<>& number, int32_t shield_type,
                                     uint64_t key, int32_t x, int32_t y, std::vector<math::Aabb2D<float>>* placed,
                                     bool* made) {
  *made = false;
  // Measured and drawn in one hold: the font's settings are shared.
  const FontServer::Hold text_hold = FontServer::HoldText();
  Font* font = FontServer::HasInstance() ? FontServer::GetInstance()->GetSecondFont() : nullptr;
  const DisplayScheme& display = GetDisplayScheme();
  const uint32_t size = display.PointsToPixels(display.GetFirst(kShieldSizes, static_cast<int32_t>(display_class)));
  if (font == nullptr || size == 0) return kErrNone;
  if (size >= kLargestFontSize) {
    // A resolution this high has no cached glyphs: the number is left out.
    QELD_ASSERT(false, "FT2 SBitmap cache is limited to 256 px max font size");
    return kErrNone;
  }
  font->SetPixelSize(size);
  font->SetStrokeMode(graphics::text::kStrokeNone);
  if (!font->HasAllGlyphs(number)) return kErrNone;
  const float pad_x = Points(2);
  const float pad_y = Points(1);
  const float w = static_cast<float>(font->GetTextWidth(number)) + 2 * pad_x;
  const float h = static_cast<float>(font->GetLineHeight()) + 2 * pad_y;
  float sx = 0;
  float sy = 0;
  if (!Screen(GetAuxiliaryCamera(), x, y, &sx, &sy)) return kErrNone;
  // The padding enters twice: once around the number in `w`, then once more outside it on each
  // side. With pad_x = 4 and a number 30 wide, w is 38 and half_w is 8 + 19 = 27, so the box
  // tested is 54 wide.
  const float half_w = 2 * pad_x + w / 2;
  const float half_h = 2 * pad_y + h / 2;
  const math::Aabb2D<float> box(sx - half_w, sy - half_h, sx + half_w, sy + half_h);
  // These are plain pixels, not points as in TryLabel: 10 for a number not counted yet, 200 for
  // one that is.
  const float margin = GetNameCount(key) == 0 ? 10.0f : 200.0f;
  for (const math::Aabb2D<float>& other : *placed) {
    if (Overlaps(box, other, margin)) return kErrNone;
  }
  if (GetOverlapLabelGrid()->Overlaps(GridBox(box), margin)) return kErrNone;
  // The place is taken even when no shield can be drawn there.
  placed->push_back(box);
  Label* label = nullptr;
  ErrorType error_ck = MakeShield(display_class, number, shield_type, key, x, y, &label);
  if (error_ck != kErrNone) {
    // The next name is tried.
    QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "CreateRouteNumberNode");
    return kErrNone;
  }
  // No label and no error means that there is no shield to draw for this number. *made stays false
  // and the caller tries the next name.
  if (label == nullptr) return kErrNone;
  label->box = box;
  label->shown = true;
  *made = true;
  return HandOverLabel(label);
}

// Draws the shield and its number and wraps them in a node. A missing library, a negative type, an
// unreadable entry or a layout that does not work out leave *out null with kErrNone; an error is
// returned only when the raster, the text or the node fails.
ErrorType NamesLayerProxy::MakeShield(uint32_t display_class, const libutils::VornString<>& number,
                                      int32_t shield_type, uint64_t key, int32_t x, int32_t y, Label** out) {
  *out = nullptr;
  if (shields_ == nullptr || shield_type < 0) return kErrNone;
  resources::ShieldInfo info;
  ErrorType error_ck = shields_->GetShieldInfo(static_cast<uint32_t>(shield_type), &info);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "CreateRouteNumberNode");
    return kErrNone;
  }
  // The caller holds the text lock.
  Font* font = FontServer::GetInstance()->GetSecondFont();
  const graphics::text::TextBounds bounds = font->GetTextBounds(number);
  const int32_t tw = bounds.max_x - bounds.min_x;
  const int32_t th = bounds.max_y - bounds.min_y;
  const int32_t pad_x = static_cast<int32_t>(Points(2));
  const int32_t pad_y = static_cast<int32_t>(Points(1));
  ShieldDrawing drawing;
  ShieldLayout layout;
  // An offset of -1 marks a shield without a drawing: it becomes a rectangle in the entry's own
  // colours. Otherwise the drawing is loaded and the layout follows its shape.
  const bool graphic = info.svgOffset != -1;
  if (!graphic) {
    if (!LayoutPlainShield(tw, th, pad_x, pad_y, &layout)) return kErrNone;
    // The plain layout knows just the size of the number, so the offset of its bounds is added
    // here on both axes. The graphic layout is given bounds.max_y itself, so in that branch only x
    // is corrected; adding it again would push the number too low.
    layout.textX -= static_cast<float>(bounds.min_x);
    layout.textY += static_cast<float>(bounds.max_y);
  } else {
    error_ck = drawing.Load(shields_, info);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "CreateRouteNumberNode");
      return kErrNone;
    }
    ShieldGraphic shape;
    if (!drawing.GetShape(&shape)) return kErrNone;
    // Measured in the same font as the number, this gives the graphic layout a reference size that
    // does not depend on which number is shown.
    const libutils::VornString<> reference("88");
    const graphics::text::TextBounds ref = font->GetTextBounds(reference);
    if (!LayoutGraphicShield(shape, ref.max_x - ref.min_x, ref.max_y - ref.min_y, tw, th, bounds.max_y, &layout)) {
      return kErrNone;
    }
    layout.textX -= static_cast<float>(bounds.min_x);
  }
  error_ck = PrepareRaster();
  const uint32_t texture_width = PowerOfTwo(static_cast<uint32_t>(layout.width));
  const uint32_t texture_height = PowerOfTwo(static_cast<uint32_t>(layout.height));
  if (error_ck == kErrNone) {
    error_ck = raster_->Resize(static_cast<int32_t>(texture_width), static_cast<int32_t>(texture_height));
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "CreateRouteNumberNode");
    return error_ck;
  }
  const RenderTarget2D::Rect whole{0, 0, layout.width, layout.height};
  // The shield's own style goes again before the number is written.
  raster_->PushContext();
  RenderTarget2D::Context& style = raster_->Style();
  if (!graphic) {
    const Color& fill = info.fillColor;
    const Color& border = info.borderColor;
    // A border equal to the fill in all four channels would not be seen, so the outline is
    // switched off. A difference in alpha alone is enough to draw it.
    const bool bordered = !(fill.red == border.red && fill.green == border.green && fill.blue == border.blue &&
                            fill.alpha == border.alpha);
    style.fill = 1;
    style.fillColor[0] = fill.red;
    style.fillColor[1] = fill.green;
    style.fillColor[2] = fill.blue;
    style.fillColor[3] = fill.alpha;
    style.stroke = bordered ? 1 : 0;
    style.lineWidth = 1;
    style.strokeColor[0] = border.red;
    style.strokeColor[1] = border.green;
    style.strokeColor[2] = border.blue;
    style.strokeColor[3] = border.alpha;
    raster_->DrawRect(whole);
  } else {
    drawing.Draw(raster_, whole);
  }
  raster_->PopContext();
  style.strokeColor[0] = info.textColor.red;
  style.strokeColor[1] = info.textColor.green;
  style.strokeColor[2] = info.textColor.blue;
  style.strokeColor[3] = info.textColor.alpha;
  font->SetStrokeMode(graphics::text::kStrokeNone);
  error_ck = font->DrawText(raster_, number, static_cast<int32_t>(layout.textX), static_cast<int32_t>(layout.textY));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "CreateRouteNumberNode");
    return error_ck;
  }
  Label* label = nullptr;
  error_ck = MakeNode("CreateRouteNumberNode", display_class, key, x, y, layout.width, layout.height, texture_width,
                    texture_height, &label);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "CreateRouteNumberNode");
    return error_ck;
  }
  // Tells UpdateLayerTransformations to centre the shield on its point. Without it the shield
  // would stand above the point like a street name, away from the place TryShield tested.
  label->centred = true;
  *out = label;
  return kErrNone;
}

// Places the attached labels again for the current camera and decides which of them show. It sets
// the transformation and the `shown` flag that Render relies on, so it has to run before Render.
// Labels are taken in the order of labels_, and an earlier one wins a contested place.
ErrorType NamesLayerProxy::UpdateLayerTransformations() {
  MapProxyST* map = GetMap();
  if (map == nullptr || map->GetCamera() == nullptr || labels_camera_ == nullptr) return kErrNone;
  graphics::Rectangle viewport;
  viewport.x = map->GetViewportX();
  viewport.y = map->GetViewportY();
  // At least 1 pixel each way: a viewport of size 0 would make the orthographic projection divide
  // by zero.
  viewport.width = std::max(map->GetViewportWidth(), 1);
  viewport.height = std::max(map->GetViewportHeight(), 1);
  labels_camera_->SetViewport(viewport);
  math::Matrix4D projection;
  // One unit is one pixel with the origin at the bottom left, so the positions from Screen can be
  // used directly as translations. The labels lie at z = 0, between the planes at -1 and 1.
  projection.Orthographic(0, static_cast<float>(viewport.width), 0, static_cast<float>(viewport.height), -1, 1);
  labels_camera_->SetProjection(projection);
  ErrorType error_ck = labels_camera_->UpdateCamera(nullptr);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  CameraSceneNode* camera = map->GetCamera();
  const double a = camera->GetContext().z;
  const DisplayScheme& display = GetDisplayScheme();
  std::vector<math::Aabb2D<float>> placed;
  // Emptied and filled again in each run, so the grid holds just the labels that are visible in
  // this frame.
  GetPlacedLabelGrid()->Clear();
  for (Label* label : labels_) {
    // Hidden until proven free: a label that leaves the loop early counts as hidden, and the next
    // DiscardHiddenLabels deletes it.
    label->shown = false;
    const int32_t c = static_cast<int32_t>(label->displayClass);
    float sx = 0;
    float sy = 0;
    if (!(a <= display.GetFirst(DisplayScheme::kRoadAltitudeLimits, c) &&
          a >= display.GetSecond(DisplayScheme::kRoadAltitudeLimits, c)) ||
        !camera->IsVisible(math::Point2D<int32_t>{label->x, label->y}) || !Screen(camera, label->x, label->y, &sx, &sy)) {
      label->SetVisible(false);
      continue;
    }
    // A shield 30 high at sy = 100 starts at 85; a street name of any height starts at 100, with
    // its triangle's tip on the point.
    const float bottom = label->centred ? sy - label->height / 2 : sy;
    const math::Aabb2D<float> box(sx - label->width / 2, bottom, sx + label->width / 2, bottom + label->height);
    // The order matters: Add comes last, so a label enters the grid only after passing the other
    // tests, and one that the grid refuses is hidden. The margin is 0 here, unlike when a label is
    // first placed, so labels may draw close together as the map zooms out before one of them
    // disappears.
    const bool free =
        std::none_of(placed.begin(), placed.end(),
                     [&box](const math::Aabb2D<float>& other) { return Overlaps(box, other, 0); }) &&
        !GetMap()->IsOverlapping(GridBox(box), 0, kOverlapMask) &&
        GetPlacedLabelGrid()->Add(GridBox(box)) == kErrNone;
    label->box = box;
    label->shown = free;
    label->SetVisible(free);
    if (!free) continue;
    placed.push_back(box);
    // Whole pixels: the bitmap stays crisp.
    math::Matrix4D translation;
    translation.Translation(math::Vector3D<float>(std::trunc(sx - label->width / 2), std::trunc(bottom), 0));
    label->SetTransformation(labels_camera_->GetTransformation() * translation);
    // The fade-in runs from the first frame the label shows in.
    error_ck = label->Animate();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  // The leaf nodes follow the live camera: visible while it sees their leaf.
  for (LeafNode* node : GetLeafNodes()) {
    error_ck = node->Update(camera, labels_camera_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Draws the labels that the last UpdateLayerTransformations marked as shown. The screen camera
// goes first, because the labels are positioned in its pixel space, and one render state serves
// them all. After the first error the remaining labels are skipped.
ErrorType NamesLayerProxy::Render() {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine == nullptr || labels_camera_ == nullptr || labels_.empty()) return kErrNone;
  ErrorType error_ck = engine->Render(labels_camera_);
  engine->SetRenderState(label_state_);
  for (Label* label : labels_) {
    if (error_ck == kErrNone && label->shown) error_ck = label->Render();
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

}  // namespace proxy
}  // namespace libqeld
