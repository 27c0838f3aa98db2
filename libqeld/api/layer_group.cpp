#include "libqeld/api/layer_group.h"

#include <algorithm>
#include <limits>

#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/api/route_layer.h"
#include "libqeld/proxy/map_proxy_st.h"

namespace libqeld {
namespace api {

namespace {

bool GraphicsLive() {
  graphics::renderer::RenderingEngineInterface* engine = graphics::renderer::RenderingEngineInterface::GetInstance();
  return engine != nullptr && engine->IsInitialised();
}

}  // namespace

ErrorType LayerGroup::Construct(proxy::MapProxyST* map_proxy) {
  map_proxy_ = map_proxy;
  return kErrNone;
}

float LayerGroup::CurrentScale() const {
  return map_proxy_ != nullptr ? map_proxy_->GetScale() : std::numeric_limits<float>::quiet_NaN();
}

ErrorType LayerGroup::AddLayer(AbstractLayer* member) {
  members_.push_back(member);
  if (GraphicsLive() && member->GetGraphicsState() != kGraphicsInitialised) return InitOrRelease(member);
  return kErrNone;
}

ErrorType LayerGroup::RemoveLayer(AbstractLayer* member) {
  auto found = std::find(members_.begin(), members_.end(), member);
  if (found == members_.end()) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  members_.erase(found);
  if (GraphicsLive() && member->GetGraphicsState() == kGraphicsInitialised) {
    ErrorType error_ck = member->ReleaseGraphics();
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType LayerGroup::SendToFront(AbstractLayer* member) {
  auto found = std::find(members_.begin(), members_.end(), member);
  if (found == members_.end()) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  members_.splice(members_.end(), members_, found);
  return kErrNone;
}

ErrorType LayerGroup::SendToBack(AbstractLayer* member) {
  auto found = std::find(members_.begin(), members_.end(), member);
  if (found == members_.end()) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  members_.splice(members_.begin(), members_, found);
  return kErrNone;
}

ErrorType LayerGroup::Update() {
  const float scale = CurrentScale();
  for (AbstractLayer* member : members_) {
    ErrorType error_ck = FollowVisibility(member, scale);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  for (AbstractLayer* member : members_) {
    if (member->GetGraphicsState() != kGraphicsInitialised) continue;
    ErrorType error_ck = member->Update();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType LayerGroup::Render() {
  for (AbstractLayer* member : members_) {
    if (member->GetGraphicsState() != kGraphicsInitialised) continue;
    ErrorType error_ck = member->Render();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType LayerGroup::InitGraphics() {
  SetGraphicsState(kGraphicsInitialised);
  for (AbstractLayer* member : members_) {
    if (member->GetGraphicsState() == kGraphicsInitialised) continue;
    ErrorType error_ck = InitOrRelease(member);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

ErrorType LayerGroup::ReleaseGraphics() {
  SetGraphicsState(kGraphicsReleased);
  for (AbstractLayer* member : members_) {
    if (member->GetGraphicsState() != kGraphicsInitialised) continue;
    ErrorType error_ck = member->ReleaseGraphics();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

bool LayerGroup::IsVisible(const float& scale) {
  for (AbstractLayer* member : members_) {
    if (member->IsVisible(scale)) return true;
  }
  return false;
}

bool LayerGroup::AcceptsItemType(uint32_t type) {
  for (AbstractLayer* member : members_) {
    if (member->AcceptsItemType(type)) return true;
  }
  return false;
}

ErrorType LayerGroup::Pick(int32_t x, int32_t y, std::vector<ItemIdentifier*>* items) {
  const float scale = CurrentScale();
  for (AbstractLayer* member : members_) {
    if (!member->IsVisible(scale)) continue;
    ErrorType error_ck = member->Pick(x, y, items);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType LayerGroup::Highlight(ItemIdentifier* item) {
  const float scale = CurrentScale();
  for (AbstractLayer* member : members_) {
    if (!member->IsVisible(scale)) continue;
    ErrorType error_ck = member->Highlight(item);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

ErrorType LayerGroup::GetItemBBox(ItemIdentifier* item, math::Aabb2D<int32_t>* box) {
  const float scale = CurrentScale();
  for (AbstractLayer* member : members_) {
    if (!member->IsVisible(scale)) continue;
    ErrorType error_ck = member->GetItemBBox(item, box);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

#define QELD_EVERY_MEMBER(Operation)                       \
  ErrorType LayerGroup::Operation() {                      \
    for (AbstractLayer* member : members_) {               \
      ErrorType error_ck = member->Operation();            \
      if (error_ck != kErrNone) {                          \
        QELD_ERROR_LINE(error_ck);                         \
        return error_ck;                                   \
      }                                                    \
    }                                                      \
    return kErrNone;                                       \
  }

QELD_EVERY_MEMBER(ResetHighlight)
QELD_EVERY_MEMBER(OnColorsChanged)
QELD_EVERY_MEMBER(OnDpiChanged)

#undef QELD_EVERY_MEMBER

ErrorType RouteLayerGroup::GetMapItemBBox(const char* kind, const std::string& path, math::Aabb2D<int32_t>* box) {
  for (AbstractLayer* member : GetMembers()) {
    RouteLayer* route_layer = dynamic_cast<RouteLayer*>(member);
    if (route_layer != nullptr && route_layer->GetMapItemBBox(kind, path, box) == kErrNone) return kErrNone;
  }
  return kErrNotFound;
}

RouteLayer* RouteLayerGroup::AsRouteLayer(AbstractLayer* member) {
  RouteLayer* route_layer = member->GetLayerType() == kTypeRoute ? dynamic_cast<RouteLayer*>(member) : nullptr;
  QELD_ASSERT(route_layer != nullptr, "Invalid Layer Type");
  return route_layer;
}

ErrorType RouteLayerGroup::FindRouteLayer(const AbstractManagedObject* route, RouteLayer** out) {
  *out = nullptr;
  for (AbstractLayer* member : GetMembers()) {
    RouteLayer* route_layer = AsRouteLayer(member);
    if (route_layer != nullptr && route_layer->GetRoute() == route) {
      *out = route_layer;
      return kErrNone;
    }
  }
  return kErrNotFound;
}

ErrorType RouteLayerGroup::SetOverviewMode(bool overview) {
  for (AbstractLayer* member : GetMembers()) {
    RouteLayer* route_layer = AsRouteLayer(member);
    if (route_layer == nullptr) continue;
    ErrorType error_ck = route_layer->SetOverviewMode(&overview);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

}  // namespace api
}  // namespace libqeld
