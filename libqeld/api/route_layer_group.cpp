/*
 * Switches a group's route layers into or out of overview and finds the layer that shows a given
 * route. StartOverview and StopOverview share one walk, SetOverviewMode, and log its first error;
 * each walk passes members through AsRouteLayer and skips those that come back null.
 */
#include "libqeld/api/route_layer_group.h"

#include "libqeld/api/route_layer.h"
#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

RouteLayer* RouteLayerGroup::AsRouteLayer(AbstractLayer* member, int line) {
  // The cast is tried only on members that report kTypeRoute, so null covers both a wrong type and
  // a wrong class.
  RouteLayer* route_layer = member->GetLayerType() == kTypeRoute ? dynamic_cast<RouteLayer*>(member) : nullptr;
  QELD_ASSERT_AT(line, route_layer != nullptr, "Invalid Layer Type");
  return route_layer;
}

ErrorType RouteLayerGroup::SetOverviewMode(bool overview, int line) {
  for (AbstractLayer* member : GetMembers()) {
    RouteLayer* route_layer = AsRouteLayer(member, line);
    if (route_layer == nullptr) continue;
    ErrorType error_ck = route_layer->SetOverviewMode(&overview);
    // The walk ends here at once: members before this one keep the new mode and those after it are
    // untouched.
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

// The overview switches report at fixed lines (log readers key on them,
// whatever the layout of this file).
ErrorType RouteLayerGroup::StartOverview() {
  ErrorType error_ck = SetOverviewMode(true, 43);
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 43);
  return error_ck;
}

ErrorType RouteLayerGroup::StopOverview() {
  ErrorType error_ck = SetOverviewMode(false, 55);
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 55);
  return error_ck;
}

ErrorType RouteLayerGroup::FindRouteLayer(const AbstractManagedObject* route, RouteLayer** out) {
  *out = nullptr;
  for (AbstractLayer* member : GetMembers()) {
    RouteLayer* route_layer = AsRouteLayer(member, __LINE__);
    if (route_layer != nullptr && route_layer->GetRoute() == route) {
      *out = route_layer;
      return kErrNone;
    }
  }
  return kErrNotFound;
}

}  // namespace api
}  // namespace libqeld
