// RouteLayerGroup: the layer group every map view keeps for its route layers
// (label class route, background priority 0). Every member must be a route
// layer; the group switches them into and out of route overview together.
#ifndef LIBQELD_API_ROUTE_LAYER_GROUP_H_
#define LIBQELD_API_ROUTE_LAYER_GROUP_H_

#include "libqeld/api/layer_group.h"

namespace libqeld {
namespace api {

class RouteLayer;

class RouteLayerGroup : public LayerGroup {
 public:
  RouteLayerGroup() : LayerGroup(kTypeRoute, 0) {}
  // Every member into or out of overview mode; the first error.
  ErrorType StartOverview();
  ErrorType StopOverview();
  // The first member that shows `route`; kErrNotFound (and null) when none
  // does.
  ErrorType FindRouteLayer(const AbstractManagedObject* route, RouteLayer** out);

 private:
  // The member as a route layer. Route layers are all the group ever takes;
  // any other member is logged as a failed check (at `line`) and answers
  // null, so that the walks pass over it.
  static RouteLayer* AsRouteLayer(AbstractLayer* member, int line);
  // Every member's overview mode; the first error, unreported.
  ErrorType SetOverviewMode(bool overview, int line);
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_ROUTE_LAYER_GROUP_H_
