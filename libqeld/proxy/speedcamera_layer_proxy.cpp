#include "libqeld/proxy/speedcamera_layer_proxy.h"

#include <cmath>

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
  UnloadAllSpeedCameras();
  delete screen_camera_;
}

ErrorType SpeedCameraLayerProxy::Construct(api::AbstractManagedObject* owner, MapProxyST* map) {
  ErrorType error_ck = BaseLayerProxy::Construct(owner, map);
  // Its passes still build on the GL thread (PassSchedule): none is posted.
  SetBackgroundUpdatesEnabled(false);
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
  schedule_.MarkNeedsUpdate();
  return kErrNone;
}

ErrorType SpeedCameraLayerProxy::ReleaseGraphics() {
  const ErrorType error_ck = BaseLayerProxy::ReleaseGraphics();
  UnloadAllSpeedCameras();
  delete screen_camera_;
  screen_camera_ = nullptr;
  schedule_.MarkNeedsUpdate();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType SpeedCameraLayerProxy::Load(products::File* file) {
  if (file == nullptr) return kErrNone;
  if (file->GetProductType() == products::kProductTypeSpeedCamera) {
    auto* cameras = dynamic_cast<map::speedcameras::File*>(file);
    if (cameras != nullptr) files_.push_back(cameras);
  }
  schedule_.MarkNeedsUpdate();
  return kErrNone;
}

ErrorType SpeedCameraLayerProxy::Unload(products::File* file) {
  if (file == nullptr) return kErrNone;
  for (auto it = files_.begin(); it != files_.end(); ++it) {
    if (*it == file) {
      files_.erase(it);
      break;
    }
  }
  // Any product going takes the icons; the next pass brings back the rest.
  UnloadAllSpeedCameras();
  schedule_.MarkNeedsUpdate();
  return kErrNone;
}

void SpeedCameraLayerProxy::DestroyIcon(Icon* icon) {
  loaded_.erase(icon->id);
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine != nullptr) engine->UnloadNode(icon->node);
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
    DestroyIcon(icon);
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
  ErrorType error_ck = ShortenView();
  if (error_ck != kErrNone) return error_ck;
  const CameraSceneNode& camera = *GetAuxiliaryCamera();
  schedule_.RunIfDue(this, camera.GetContext(), [this] { return RunPass(); });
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

ErrorType SpeedCameraLayerProxy::RunPass() {
  MapProxyST* map = GetMap();
  const CameraSceneNode& camera = *GetAuxiliaryCamera();
  map::speedcameras::File::LeafList leaves;
  ErrorType error_ck = leaves.Construct();
  if (error_ck == kErrNone) error_ck = map->GetMapManager()->GetSpeedCameraSet(camera, &leaves);
  for (const map::speedcameras::QuadtreeNode& leaf : leaves) {
    if (error_ck != kErrNone) break;
    error_ck = LoadNode(leaf, camera);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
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
    status = cameras.Next(&record);
    if (status != kErrNone) break;
    // A leaf holds at most 254 cameras: the index fits the identifier.
    const uint64_t id = map::MakePoiId(file->GetProductId(), leaf.id, record.index);
    if (loaded_.count(id) != 0) continue;
    if (!camera.IsVisible(math::Point2D<int32_t>{record.positionX, record.positionY})) continue;
    Icon* icon = CreateIcon(record, id);
    // An icon that cannot be made is tried again by a later pass.
    if (icon == nullptr) continue;
    RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
    if (engine == nullptr || !engine->LoadNode(icon->node)) {
      DestroyIcon(icon);
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    icon->visible = true;
    icons_.push_back(icon);
    loaded_.insert(id);
  }
  if (status == kErrIteratorEnd) return kErrNone;
  QELD_ERROR_LINE(status);
  return status;
}

}  // namespace proxy
}  // namespace libqeld
