#include "libqeld/proxy/layer_pass.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/scene/texture_manager.h"
#include "libqeld/math/matrix4d.h"
#include "libqeld/proxy/map_proxy_st.h"

namespace libqeld {
namespace proxy {

using graphics::scene::CameraSceneNode;
using graphics::scene::TextureManager;

graphics::scene::Texture* LoadPattern(uint32_t index) {
  return TextureManager::HasInstance() ? TextureManager::GetInstance()->Load(index) : nullptr;
}

void GiveBackTexture(graphics::scene::Texture** texture) {
  if (*texture == nullptr) return;
  if (TextureManager::HasInstance()) TextureManager::GetInstance()->ReleaseTexture(*texture);
  *texture = nullptr;
}

ErrorType NewScreenCamera(CameraSceneNode** out) {
  *out = nullptr;
  auto* camera = new CameraSceneNode(10);
  if (camera == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = camera->Construct();
  if (error_ck != kErrNone) {
    delete camera;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  camera->SetAutoTiltMode(CameraSceneNode::kAutoTiltOff);
  *out = camera;
  return kErrNone;
}

ErrorType FollowViewport(CameraSceneNode* camera, const MapProxyST* map) {
  graphics::Rectangle viewport;
  viewport.x = map->GetViewportX();
  viewport.y = map->GetViewportY();
  viewport.width = map->GetViewportWidth() > 0 ? map->GetViewportWidth() : 1;
  viewport.height = map->GetViewportHeight() > 0 ? map->GetViewportHeight() : 1;
  camera->SetViewport(viewport);
  math::Matrix4D projection;
  projection.Orthographic(0, static_cast<float>(viewport.width), 0, static_cast<float>(viewport.height), -1, 1);
  camera->SetProjection(projection);
  ErrorType error_ck = camera->UpdateCamera(nullptr);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

}  // namespace proxy
}  // namespace libqeld
