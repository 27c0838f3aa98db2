#include "libqeld/proxy/speedcamera_layer_proxy.h"

#include <cmath>

#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/graphics/scene/texture_manager.h"
#include "libqeld/graphics/vertex.h"
#include "libqeld/map/pois/iterator.h"
#include "libqeld/math/matrix4d.h"
#include "libqeld/proxy/label_quad.h"
#include "libqeld/proxy/map_proxy_st.h"

namespace libqeld {
namespace proxy {

using graphics::renderer::RenderingEngineInterface;
using graphics::scene::CameraSceneNode;
using graphics::scene::Texture;
using graphics::scene::TextureManager;
using graphics::scene::VisualSceneNode;

namespace {

constexpr char kIconTexture[] = "safety_camera_map";

}  // namespace

SpeedCameraLayerProxy::~SpeedCameraLayerProxy() {
  // No pass may outlive what it reads; the icons it handed over are placed
  // and go with the others.
  StopBackgroundTasksAndProcessQueue();
  UnloadAllSpeedCameras();
  delete screen_camera_;
  delete view_camera_;
}

ErrorType SpeedCameraLayerProxy::Construct(api::AbstractManagedObject* owner, MapProxyST* map) {
  ErrorType error_ck = BaseLayerProxy::Construct(owner, map);
  // No pass while the camera position animation runs.
  SetUpdateDuringAnimations(false);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  icon_state_ = graphics::renderer::RenderState();
  icon_state_.color_write = 1;
  icon_state_.texturing = 1;
  icon_state_.blending = 1;
  icon_state_.blend_source = 4;
  icon_state_.blend_destination = 5;
  return kErrNone;
}

ErrorType SpeedCameraLayerProxy::InitGraphics() {
  ErrorType error_ck = BaseLayerProxy::InitGraphics();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (screen_camera_ == nullptr) {
    error_ck = NewScreenCamera(&screen_camera_);
    if (error_ck != kErrNone) return error_ck;
  }
  // Each frame gives it the view's whole context (CopyShortenedView).
  if (view_camera_ == nullptr) return NewScreenCamera(&view_camera_);
  return kErrNone;
}

ErrorType SpeedCameraLayerProxy::ReleaseGraphics() {
  // The pass stops; icons it handed over are dropped, the leaf nodes go.
  const ErrorType error_ck = LeafContentLayerProxy::ReleaseGraphics();
  UnloadAllSpeedCameras();
  delete screen_camera_;
  screen_camera_ = nullptr;
  delete view_camera_;
  view_camera_ = nullptr;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType SpeedCameraLayerProxy::Load(products::File* file) {
  // No pass reads the files while they change; the next one sees them.
  ErrorType error_ck = BaseLayerProxy::Load(file);
  if (file != nullptr && file->GetProductType() == products::kProductTypeSpeedCamera) {
    auto* cameras = dynamic_cast<map::speedcameras::File*>(file);
    if (cameras != nullptr) files_.push_back(cameras);
  }
  return error_ck;
}

ErrorType SpeedCameraLayerProxy::Unload(products::File* file) {
  ErrorType error_ck = BaseLayerProxy::Unload(file);
  if (file == nullptr) return error_ck;
  for (auto it = files_.begin(); it != files_.end(); ++it) {
    if (*it == file) {
      files_.erase(it);
      // The nodes' leaves name the product's reader.
      UnloadAllLeafNodes();
      break;
    }
  }
  // Any product going takes the icons; the next pass brings back the rest.
  UnloadAllSpeedCameras();
  return error_ck;
}

void SpeedCameraLayerProxy::DestroyIcon(Icon* icon) {
  loaded_.erase(icon->id);
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine != nullptr) engine->UnloadNode(icon->node);
  DropIcon(icon);
}

void SpeedCameraLayerProxy::DropIcon(Icon* icon) {
  Texture* texture = icon->node->GetTexture();
  icon->node->SetTexture(nullptr);
  delete icon->node;
  if (texture != nullptr && TextureManager::HasInstance()) TextureManager::GetInstance()->ReleaseTexture(texture);
  delete icon;
}

void SpeedCameraLayerProxy::UnloadAllSpeedCameras() {
  for (Icon* icon : icons_) DestroyIcon(icon);
  icons_.clear();
  loaded_.clear();
  GetPlacedLabelGrid()->Clear();
}

SpeedCameraLayerProxy::Icon* SpeedCameraLayerProxy::CreateIcon(const map::speedcameras::SpeedCamera& camera,
                                                               uint64_t id) {
  if (!TextureManager::HasInstance()) return nullptr;
  TextureManager* textures = TextureManager::GetInstance();
  ErrorType status = kErrNone;
  Texture* texture = textures->LoadFromResourceID(libutils::VornString<>(kIconTexture), &status);
  if (texture == nullptr) {
    if (status != kErrNone) QELD_ERROR_LINE(status);
    return nullptr;
  }
  const float width = static_cast<float>(texture->image_width);
  const float height = static_cast<float>(texture->image_height);
  auto* quad = new graphics::scene::GeometryInstance<float>();
  auto* node = new VisualSceneNode<float>();
  auto* icon = new Icon();
  if (quad == nullptr || node == nullptr || icon == nullptr ||
      quad->Construct(graphics::scene::kGeometryTypeTriangleStrip, graphics::kVertexTypeP2FT2F, 4u) != kErrNone) {
    if (quad != nullptr) quad->Release();
    delete node;
    delete icon;
    textures->ReleaseTexture(texture);
    QELD_ERROR_LINE(kErrNoMemory);
    return nullptr;
  }
  node->SetGeometryInstance(quad);
  node->SetTexture(texture);
  // The texture's stored rectangle; its top row is the image's top.
  const math::Aabb2D<float>& r = texture->rectangle;
  status = AddTexturedQuad(quad, width, height, r.minX, r.minY, r.maxX, r.maxY);
  if (status == kErrNone) status = node->AddFadeInAnimator(icon_state_, kFadeInSeconds);
  if (status != kErrNone) {
    icon->node = node;
    DropIcon(icon);
    QELD_ERROR_LINE(status);
    return nullptr;
  }
  icon->camera = camera;
  icon->id = id;
  icon->node = node;
  // Centred on the camera, its bottom edge on the camera's position.
  icon->anchor_x = -width / 2;
  icon->box.halfA = width / 2;
  icon->box.halfB = height / 2;
  return icon;
}

ErrorType SpeedCameraLayerProxy::Render() {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine == nullptr || screen_camera_ == nullptr || icons_.empty()) return kErrNone;
  engine->SetRenderState(icon_state_);
  ErrorType error_ck = engine->Render(screen_camera_);
  for (const Icon* icon : icons_) {
    if (error_ck == kErrNone && icon->visible) error_ck = icon->node->Render();
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType SpeedCameraLayerProxy::UpdateLayerTransformations() {
  MapProxyST* map = GetMap();
  if (map == nullptr || map->GetCamera() == nullptr || screen_camera_ == nullptr || !IsGraphicsInitialised()) {
    return kErrNone;
  }
  // Cameras are chosen and kept within the shortened view distance only.
  ErrorType error_ck = map->CopyShortenedView(view_camera_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const CameraSceneNode& camera = *view_camera_;
  error_ck = FollowViewport(screen_camera_, map);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Every icon in the view stands; they enter the placed boxes for the
  // layers that avoid them but never give way themselves.
  GetPlacedLabelGrid()->Clear();
  std::vector<Icon*> kept;
  for (Icon* icon : icons_) {
    float sx = 0;
    float sy = 0;
    const map::speedcameras::SpeedCamera& c = icon->camera;
    icon->visible = camera.IsVisible(math::Point2D<int32_t>{c.positionX, c.positionY}) &&
                    camera.Project(c.positionX, c.positionY, 0, &sx, &sy);
    if (icon->visible) {
      icon->box.centerX = sx;
      icon->box.centerY = sy;
      icon->visible = GetPlacedLabelGrid()->Add(icon->box) == kErrNone;
    }
    if (!icon->visible) {
      DestroyIcon(icon);
      continue;
    }
    math::Matrix4D translation;
    translation.Translation(math::Vector3D<float>(std::trunc(sx + icon->anchor_x), std::trunc(sy), 0));
    icon->node->SetTransformation(screen_camera_->GetTransformation() * translation);
    icon->node->Animate();
    kept.push_back(icon);
  }
  icons_.swap(kept);
  return kErrNone;
}

ErrorType SpeedCameraLayerProxy::UpdateBackgroundTasks() {
  ErrorType error_ck = BaseLayerProxy::UpdateBackgroundTasks();
  // Cameras are loaded within the shortened view distance only.
  if (error_ck == kErrNone) error_ck = ShortenView();
  map::speedcameras::File::LeafList leaves;
  if (error_ck == kErrNone) error_ck = leaves.Construct();
  if (error_ck == kErrNone) error_ck = GetMap()->GetMapManager()->GetSpeedCameraSet(*GetAuxiliaryCamera(), &leaves);
  if (error_ck == kErrNone) error_ck = SetLeafSet(leaves);
  if (error_ck == kErrNone) error_ck = GetMap()->CopyOverlaps(GetOverlapLabelGrid(), kOverlapMask);
  if (error_ck == kErrNone) {
    pass_leaves_ = GetNodeLeaves();
    pass_loaded_ = loaded_;
    error_ck = AddBackgroundTask([this] { return LoadPass(); });
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

bool SpeedCameraLayerProxy::LoadPass() {
  const CameraSceneNode& camera = *GetAuxiliaryCamera();
  for (const map::speedcameras::QuadtreeNode& leaf : pass_leaves_) {
    if (StopRequested()) break;
    ErrorType error_ck = LoadNode(leaf, camera);
    if (error_ck != kErrNone) {
      // The next frame starts another pass.
      QELD_ERROR_LINE(error_ck);
      RequestPass();
      return false;
    }
  }
  return true;
}

ErrorType SpeedCameraLayerProxy::LoadNode(const map::speedcameras::QuadtreeNode& leaf, const CameraSceneNode& camera) {
  map::speedcameras::File* file = nullptr;
  for (map::speedcameras::File* candidate : files_) {
    if (candidate->GetReader() == leaf.reader) file = candidate;
  }
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  map::speedcameras::Iterator cameras;
  ErrorType status = cameras.Construct(file);
  if (status == kErrNone) status = cameras.Prepare(leaf);
  if (status == kErrNone) status = cameras.Begin();
  map::speedcameras::SpeedCamera record;
  while (status == kErrNone) {
    if (StopRequested()) return kErrNone;
    status = cameras.Next(&record);
    if (status != kErrNone) break;
    // A leaf holds at most 254 cameras: the index fits the identifier.
    const uint64_t id = map::MakePoiId(file->GetProductId(), leaf.id, record.index);
    if (pass_loaded_.count(id) != 0) continue;
    float sx = 0;
    float sy = 0;
    if (!camera.IsVisible(math::Point2D<int32_t>{record.positionX, record.positionY}) ||
        !camera.Project(record.positionX, record.positionY, 0, &sx, &sy)) {
      continue;
    }
    Icon* icon = CreateIcon(record, id);
    // An icon that cannot be made is tried again by a later pass.
    if (icon == nullptr) continue;
    icon->box.centerX = sx;
    icon->box.centerY = sy;
    // Layers this pass's successors avoid see it; it never gives way.
    if (GetOverlapLabelGrid()->Add(icon->box) != kErrNone) {
      DropIcon(icon);
      continue;
    }
    status = AddGLThreadTask([this, icon] { AddNode(icon); });
    if (status != kErrNone) {
      DropIcon(icon);
      QELD_ERROR_LINE(status);
      return status;
    }
  }
  if (status == kErrIteratorEnd) return kErrNone;
  QELD_ERROR_LINE(status);
  return status;
}

void SpeedCameraLayerProxy::AddNode(Icon* icon) {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  // Graphics released since the pass, or the camera shown already: dropped.
  if (!IsGraphicsInitialised() || loaded_.count(icon->id) != 0) {
    QELD_ASSERT(!IsGraphicsInitialised(), "Duplicated poi load");
    DropIcon(icon);
    return;
  }
  if (engine == nullptr || !engine->LoadNode(icon->node)) {
    // Not shown: a later pass tries again.
    DropIcon(icon);
    QELD_ERROR_LINE(kErrNoMemory);
    return;
  }
  // Until placed by the next frame it counts as shown.
  icon->visible = true;
  icons_.push_back(icon);
  loaded_.insert(icon->id);
}

}  // namespace proxy
}  // namespace libqeld
