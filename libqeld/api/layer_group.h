// LayerGroup: several layers standing as one entry of a map view's layer
// stack. Each layer operation is applied to the members in list order (the
// first drawn undermost); the group owns none of them. RouteLayerGroup is
// the group every map view keeps for its route layers (label class route).
//
// Not a managed object: no name, attributes or proxy. Threads: the map
// view's (the GL thread whenever graphics are live).
#ifndef LIBQELD_API_LAYER_GROUP_H_
#define LIBQELD_API_LAYER_GROUP_H_

#include <list>
#include <string>

#include "libqeld/api/abstract_layer.h"

namespace libqeld {
namespace proxy {
class MapProxyST;
}  // namespace proxy

namespace api {

class LayerGroup : public AbstractLayer {
 public:
  LayerGroup(int32_t type, int32_t priority) : AbstractLayer(type, priority) {}
  ~LayerGroup() override = default;

  ErrorType Construct(proxy::MapProxyST* map_proxy);
  // Appends; initialises the member at once while graphics are live.
  ErrorType AddLayer(AbstractLayer* member);
  // Takes the first entry of the member out (kErrNotFound); releases its
  // graphics while live.
  ErrorType RemoveLayer(AbstractLayer* member);
  ErrorType SendToFront(AbstractLayer* member);
  ErrorType SendToBack(AbstractLayer* member);

  ErrorType Update() override;
  ErrorType Render() override;
  ErrorType InitGraphics() override;
  ErrorType ReleaseGraphics() override;
  bool IsVisible(const float& scale) override;
  bool AcceptsItemType(uint32_t type) override;
  ErrorType Pick(int32_t x, int32_t y, std::vector<ItemIdentifier*>* items) override;
  ErrorType Highlight(ItemIdentifier* item) override;
  ErrorType GetItemBBox(ItemIdentifier* item, math::Aabb2D<int32_t>* box) override;
  ErrorType ResetHighlight() override;
  ErrorType OnColorsChanged() override;
  ErrorType OnDpiChanged() override;

  const std::list<AbstractLayer*>& GetMembers() const { return members_; }

 private:
  float CurrentScale() const;

  std::list<AbstractLayer*> members_;
  proxy::MapProxyST* map_proxy_ = nullptr;
};

class RouteLayer;

class RouteLayerGroup : public LayerGroup {
 public:
  RouteLayerGroup() : LayerGroup(kTypeRoute, 0) {}
  // The box of the route named by kind and path, from the first member
  // showing it; kErrNotFound when none does.
  ErrorType GetMapItemBBox(const char* kind, const std::string& path, math::Aabb2D<int32_t>* box);
  // Every member into or out of overview mode; the first error.
  ErrorType StartOverview() { return SetOverviewMode(true); }
  ErrorType StopOverview() { return SetOverviewMode(false); }
  // The first member that shows `route`; kErrNotFound (and null) when none
  // does.
  ErrorType FindRouteLayer(const AbstractManagedObject* route, RouteLayer** out);

 private:
  // The member as a route layer. Route layers are all the group ever takes;
  // any other member is logged as a failed check and answers null, so that
  // the walks pass over it.
  static RouteLayer* AsRouteLayer(AbstractLayer* member);
  ErrorType SetOverviewMode(bool overview);
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_LAYER_GROUP_H_
