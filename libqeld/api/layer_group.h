// LayerGroup: several layers standing as one entry of a map view's layer
// stack. Each layer operation is applied to the members in list order (the
// first drawn undermost); the group owns none of them, only its list nodes.
// RouteLayerGroup (route_layer_group.h) is the group every map view keeps for
// its route layers.
//
// A walk stops at the first member that fails and reports it in an error
// line whose line number is fixed per operation (log readers key on them).
//
// Not a managed object: no name, attributes or proxy. Threads: the map
// view's (the GL thread whenever graphics are live).
#ifndef LIBQELD_API_LAYER_GROUP_H_
#define LIBQELD_API_LAYER_GROUP_H_

#include <string>

#include "libqeld/api/abstract_layer.h"
#include "libqeld/container/compare.h"
#include "libqeld/container/list.h"
#include "libqeld/memory/default_allocator.h"

namespace libqeld {
namespace proxy {
class MapProxyST;
}  // namespace proxy

namespace api {

class LayerGroup : public AbstractLayer {
 public:
  using Members = container::List<AbstractLayer*, container::compare::Less, memory::DefaultAllocator, true>;

  LayerGroup(int32_t type, int32_t priority) : AbstractLayer(type, priority) {}
  ~LayerGroup() override = default;

  // Makes the list's sentinel (kErrNoMemory) and keeps the map view's proxy,
  // whose camera gives the scale members are shown at.
  ErrorType Construct(proxy::MapProxyST* map_proxy);
  // Appends (kErrNoMemory leaves the group as it was); initialises the
  // member at once while graphics are live.
  ErrorType AddLayer(AbstractLayer* member);
  // Takes the first entry of the member out (kErrNotFound); releases its
  // graphics while live.
  ErrorType RemoveLayer(AbstractLayer* member);
  // Moves the member to the end (drawn on top) or the start; kErrNotFound.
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
  // The box of the map item named by kind and path, from the first route
  // layer among the members that shows it; kErrNotFound when none does.
  // Members' failures only pass the question on.
  virtual ErrorType GetMapItemBBox(const char* kind, const std::string& path, math::Aabb2D<int32_t>* box);

  const Members& GetMembers() const { return members_; }

 private:
  float CurrentScale() const;

  Members members_;
  proxy::MapProxyST* map_proxy_ = nullptr;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_LAYER_GROUP_H_
