/*
 * Turns the landmark records of the leaves in view into textured nodes and keeps them in step with
 * the camera. UpdateBackgroundTasks prepares a pass in UpdateLeaves and queues LoadPass, which
 * works leaf by leaf through LoadNode; each finished node travels in a GL task to PlaceLandmark
 * and LoadLandmark. loaded_ and attached_ describe the same landmarks, one by key and one by leaf
 * node, and belong to the GL thread, while the pass reads the copies pass_leaves_ and
 * pass_loaded_. A landmark enters both in LoadLandmark; RemoveLandmark takes it out of loaded_ and
 * leaves attached_ to its caller.
 */
#include "libqeld/proxy/landmarks_layer_proxy.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/texture.h"
#include "libqeld/graphics/vertex.h"
#include "libqeld/map/landmarks/iterator.h"
#include "libqeld/proxy/map_proxy_st.h"

namespace libqeld {
namespace proxy {

using graphics::renderer::RenderingEngineInterface;
using graphics::scene::LandmarkNode;

LandmarksLayerProxy::~LandmarksLayerProxy() {
  // No pass may outlive what it reads; the landmarks it handed over are
  // placed and go with their leaves.
  StopBackgroundTasksAndProcessQueue();
  // Must happen in this body: once it ends, a virtual call to OnLeafNodeRemove no longer reaches
  // this class's override, which is what deletes the attached landmarks.
  UnloadAllLeafNodes();
}

ErrorType LandmarksLayerProxy::Construct(api::AbstractManagedObject* owner, MapProxyST* map) {
  ErrorType error_ck = BaseLayerProxy::Construct(owner, map);
  // No pass while the camera position animation runs.
  SetUpdateDuringAnimations(false);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Starts from a default state so that nothing of an earlier one stays. The same state serves
  // Render and the fade-in animator of each new landmark.
  landmark_state_ = graphics::renderer::RenderState();
  landmark_state_.depth_test = 1;
  landmark_state_.depth_write = 1;
  landmark_state_.color_write = 1;
  landmark_state_.cull_face = 1;
  landmark_state_.texturing = 1;
  landmark_state_.blending = 1;
  // Landmarks fade into the map view's fog with the distance.
  landmark_state_.fog = 1;
  return kErrNone;
}

ErrorType LandmarksLayerProxy::Load(products::File* file) {
  // No pass reads the registry while it changes; the next one sees it.
  return BaseLayerProxy::Load(file);
}

ErrorType LandmarksLayerProxy::Unload(products::File* file) {
  ErrorType error_ck = BaseLayerProxy::Unload(file);
  // Runs whatever the base call returned. The leaves of the other landmark products go too; the
  // next UpdateLeaves sets the leaves again.
  if (file != nullptr && file->GetProductType() == products::kProductTypeLandmark) {
    // The nodes' leaves name the product's reader.
    UnloadAllLeafNodes();
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The engine and loaded_ are dealt with before the delete because both steps still need the
// landmark. attached_ is not touched, so the caller must drop the pointer: OnLeafNodeRemove erases
// the whole entry, UpdateLeaves swaps in a list without it. With its key gone, a later pass can
// build the landmark again.
void LandmarksLayerProxy::RemoveLandmark(LandmarkNode* landmark) {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine != nullptr) engine->UnloadNode(landmark);
  loaded_.erase(Key(landmark->GetIdentifier()));
  delete landmark;
}

ErrorType LandmarksLayerProxy::OnLeafNodeRemove(Node* node) {
  auto found = attached_.find(node);
  if (found == attached_.end()) return kErrNone;
  for (LandmarkNode* landmark : found->second) RemoveLandmark(landmark);
  attached_.erase(found);
  return kErrNone;
}

// A node without landmarks gives a shared empty list, so callers can loop without a check. The
// reference is into attached_ otherwise, and ends when the node's entry is erased.
const std::vector<LandmarkNode*>& LandmarksLayerProxy::LandmarksOf(const Node* node) const {
  static const std::vector<LandmarkNode*> kNone;
  auto found = attached_.find(node);
  return found != attached_.end() ? found->second : kNone;
}

// Leaf ids alone do not name a product, so the file is found by the reader the leaf came from;
// null when no loaded landmark product has that reader.
map::landmarks::File* LandmarksLayerProxy::FindFile(const map::landmarks::QuadtreeNode& leaf) const {
  for (products::File* file : GetMap()->GetMapManager()->GetLandmarkFiles()) {
    auto* landmarks = static_cast<map::landmarks::File*>(file);
    if (landmarks->GetReader() == leaf.reader) return landmarks;
  }
  return nullptr;
}

ErrorType LandmarksLayerProxy::EnsureLandmarkRecord() {
  // The view's decoding record, sized for every landmark product it holds.
  record_ = GetMap()->GetGlobalLandmark();
  if (record_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

ErrorType LandmarksLayerProxy::UpdateLayerTransformations() {
  MapProxyST* map = GetMap();
  if (map == nullptr || map->GetCamera() == nullptr || !IsGraphicsInitialised()) return kErrNone;
  graphics::scene::CameraSceneNode* camera = map->GetCamera();
  for (Node* node : GetLeafNodes()) {
    // The leaf's node comes first, since its landmarks are then updated relative to it.
    ErrorType error_ck = node->Update(camera, camera);
    for (LandmarkNode* landmark : LandmarksOf(node)) {
      if (error_ck == kErrNone) error_ck = landmark->Update(camera, node);
    }
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType LandmarksLayerProxy::UpdateBackgroundTasks() {
  ErrorType error_ck = BaseLayerProxy::UpdateBackgroundTasks();
  if (error_ck == kErrNone) error_ck = UpdateLeaves();
  // Queued last, as the pass reads the copies UpdateLeaves makes; if that fails, no pass is
  // started on half-prepared lists.
  if (error_ck == kErrNone) error_ck = AddBackgroundTask([this] { return LoadPass(); });
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType LandmarksLayerProxy::UpdateLeaves() {
  // The leaves are those of the whole view distance (a leaf in the far band
  // keeps its node); the landmarks themselves are loaded and kept within
  // the shortened distance only.
  map::landmarks::File::LeafList leaves;
  ErrorType error_ck = leaves.Construct();
  if (error_ck == kErrNone) error_ck = GetMap()->GetMapManager()->GetLandmarkSet(*GetCameraSnapshot(), &leaves);
  if (error_ck == kErrNone) error_ck = SetLeafSet(leaves);
  if (error_ck == kErrNone) error_ck = ShortenView();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  graphics::scene::CameraSceneNode* camera = GetAuxiliaryCamera();
  // Landmarks whose box left the shortened view go; their leaf stays.
  for (auto& entry : attached_) {
    // The kept landmarks are gathered in a second list and swapped in, which preserves their order
    // and avoids erasing from the list being walked.
    std::vector<LandmarkNode*> shown;
    for (LandmarkNode* landmark : entry.second) {
      math::Aabb2D<int32_t> box;
      landmark->GetBounds(&box);
      if (camera->IsVisible(box)) {
        shown.push_back(landmark);
      } else {
        RemoveLandmark(landmark);
      }
    }
    entry.second.swap(shown);
  }
  // Copied after the removals above, so a landmark just dropped is missing from pass_loaded_ and
  // counts as new if it is in view again.
  pass_leaves_ = GetNodeLeaves();
  pass_loaded_ = loaded_;
  return kErrNone;
}

bool LandmarksLayerProxy::LoadPass() {
  for (const map::landmarks::QuadtreeNode& cell : pass_leaves_) {
    // A stop is noticed between leaves, not inside one. It ends the pass with true and requests no
    // other, unlike a failed leaf.
    if (StopRequested()) break;
    ErrorType error_ck = LoadNode(cell);
    if (error_ck != kErrNone) {
      // The next frame starts another pass.
      QELD_ERROR_LINE(error_ck);
      RequestPass();
      return false;
    }
  }
  return true;
}

ErrorType LandmarksLayerProxy::LoadNode(const map::landmarks::QuadtreeNode& cell) {
  ErrorType error_ck = EnsureLandmarkRecord();
  if (error_ck != kErrNone) return error_ck;
  map::landmarks::File* file = FindFile(cell);
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  const graphics::scene::CameraSceneNode* camera = GetAuxiliaryCamera();
  map::landmarks::Iterator landmarks;
  error_ck = landmarks.Construct(file);
  if (error_ck == kErrNone) error_ck = landmarks.Prepare(cell);
  if (error_ck == kErrNone) error_ck = landmarks.Begin();
  // The origin of the leaf's node: the leaf box's integer centre.
  const int32_t cx = static_cast<int32_t>((int64_t{cell.box.minX} + cell.box.maxX) / 2);
  // Summed in 64 bits because two coordinates can exceed 32: 2,000,000,000 and 2,100,000,000 add
  // up to 4,100,000,000, whose half, 2,050,000,000, fits again. The vertices below are relative to
  // this point, so it must match the node's origin.
  const int32_t cy = static_cast<int32_t>((int64_t{cell.box.minY} + cell.box.maxY) / 2);
  while (error_ck == kErrNone) {
    // The box and index are read ahead of the data, so a landmark already shown or out of view is
    // skipped before its model is decoded. record_ is reused on each turn; vertices and indices
    // must be copied out before the next one.
    error_ck = landmarks.NextBBox(record_);
    if (error_ck != kErrNone) break;
    // Product 1, leaf 5 and index 3 give the key 2^48 + 5 x 65536 + 3 = 281474977038339.
    Identifier id;
    id.first = file->GetProductId();
    id.second = cell.id;
    // The countdown in full: leaves of more than 256 landmarks stay apart.
    id.third = static_cast<uint16_t>(record_->leafIndex);
    if (pass_loaded_.count(Key(id)) != 0 || !camera->IsVisible(record_->box)) continue;
    error_ck = landmarks.NextData(record_);
    if (error_ck != kErrNone) break;
    const math::Point2D<int32_t> position{record_->anchorX, record_->anchorY};
    auto* node = new LandmarkNode(position, record_->box, id);
    auto* texture = new graphics::scene::Texture();
    auto* geometry = new graphics::scene::GeometryInstance<float>();
    if (node == nullptr || texture == nullptr || geometry == nullptr) {
      delete node;
      if (texture != nullptr) texture->Release();
      if (geometry != nullptr) geometry->Release();
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    // From here the node carries geometry and texture, so later failures delete the node alone.
    node->SetGeometryInstance(geometry);
    node->SetTexture(texture);
    node->SetOwnsTexture(true);
    error_ck = texture->Construct();
    texture->wrap_s = graphics::scene::kWrapRepeat;
    texture->wrap_t = graphics::scene::kWrapRepeat;
    texture->mag_filter = graphics::scene::kFilterLinear;
    texture->min_filter = graphics::scene::kFilterLinearMipmapLinear;
    if (error_ck == kErrNone) error_ck = texture->LoadPVRTCFromMemory(record_->texture, record_->textureCapacity);
    if (error_ck == kErrNone) {
      // Room for at least one vertex and one index is asked for even when the landmark has none;
      // the loops below then add nothing.
      error_ck = geometry->Construct(graphics::scene::kGeometryTypeIndexedTriangles, graphics::kVertexTypeP3FT2F,
                                     record_->vertexCount > 0 ? record_->vertexCount : 1u,
                                     record_->indexCount > 0 ? record_->indexCount : 1u);
    }
    if (error_ck == kErrNone) error_ck = node->AddFadeInAnimator(landmark_state_, kFadeInSeconds);
    if (error_ck == kErrNone) {
      // Only z grows, from 0 to 1; x and y stay at 1, so the model rises on an unchanged
      // footprint.
      error_ck = node->AddScaleAnimator(math::Vector3D<float>(1, 1, 0), math::Vector3D<float>(1, 1, 1), kRiseSeconds,
                                        false);
    }
    for (uint32_t i = 0; error_ck == kErrNone && i < record_->vertexCount; ++i) {
      const map::models::Vertex& v = record_->vertices[i];
      graphics::Vertex vertex;
      // The large coordinates are subtracted as integers before the conversion, since a float near
      // 1,200,000,000 only steps by 128. Anchor 1,200,000,050, centre 1,200,000,000 and a model
      // offset of 2.5 give exactly 52.5.
      vertex.x = static_cast<float>(int64_t{record_->anchorX} - cx) + v.position[0];
      vertex.y = static_cast<float>(int64_t{record_->anchorY} - cy) + v.position[1];
      vertex.z = v.position[2];
      vertex.u = v.texCoord[0];
      vertex.v = v.texCoord[1];
      error_ck = geometry->GetVertexBuffer()->AddVertex(vertex);
    }
    for (uint32_t i = 0; error_ck == kErrNone && i < record_->indexCount; ++i) {
      error_ck = geometry->GetIndexBuffer()->AddIndex(record_->indices[i]);
    }
    // A landmark the GL thread does not place goes with the completion.
    if (error_ck == kErrNone) {
      // The leaf goes by what tells it apart: its reader and its id.
      const map::landmarks::QuadtreeReader* reader = cell.reader;
      const uint32_t leaf_id = cell.id;
      // The task runs later, when the leaf's node may be gone, so it captures reader and id and
      // searches again. The negation reports true for a landmark that was not placed and is still
      // to be deleted. Once this call succeeds, the node must not be touched here.
      error_ck = AddGLThreadTask([this, reader, leaf_id, node] { return !PlaceLandmark(reader, leaf_id, node); },
                                 [node] { DeleteNode(node); });
    }
    if (error_ck != kErrNone) {
      // Not handed over: this landmark alone goes; those before it stay.
      delete node;
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  // The end of the iteration is the loop's normal way out, so it counts as success; other codes
  // are passed on and end the pass.
  if (error_ck == kErrIteratorEnd) return kErrNone;
  QELD_ERROR_LINE(error_ck);
  return error_ck;
}

bool LandmarksLayerProxy::PlaceLandmark(const map::landmarks::QuadtreeReader* reader, uint32_t leaf_id,
                                        LandmarkNode* landmark) {
  Node* node = nullptr;
  if (IsGraphicsInitialised()) {
    for (Node* candidate : GetLeafNodes()) {
      if (candidate->GetCell().reader == reader && candidate->GetCell().id == leaf_id) node = candidate;
    }
  }
  // Graphics released, or the leaf left the view since the pass began.
  return node != nullptr && LoadLandmark(node, landmark) == kErrNone;
}

// On failure the landmark is in neither loaded_ nor attached_ and is not deleted here:
// PlaceLandmark returns false and the task keeps it.
ErrorType LandmarksLayerProxy::LoadLandmark(Node* node, LandmarkNode* landmark) {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine == nullptr || !engine->LoadNode(landmark)) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // The insertion is itself the duplicate test, made against the current set rather than the
  // pass's older copy. The engine load is undone so that the landmark can be deleted.
  if (!loaded_.insert(Key(landmark->GetIdentifier())).second) {
    engine->UnloadNode(landmark);
    QELD_ERROR_LINE(kErrAlreadyExists);
    return kErrAlreadyExists;
  }
  attached_[node].push_back(landmark);
  return kErrNone;
}

ErrorType LandmarksLayerProxy::Render() {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  MapProxyST* map = GetMap();
  if (engine == nullptr || map == nullptr || map->GetCamera() == nullptr) return kErrNone;
  engine->SetRenderState(landmark_state_);
  // The camera is rendered before the landmarks, under the state just set. After the first error
  // the remaining landmarks are not drawn.
  ErrorType error_ck = engine->Render(map->GetCamera());
  for (const Node* node : GetLeafNodes()) {
    for (LandmarkNode* landmark : LandmarksOf(node)) {
      if (error_ck == kErrNone) error_ck = landmark->Render();
    }
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

}  // namespace proxy
}  // namespace libqeld
