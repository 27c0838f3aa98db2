/*
 * Connects a route and a navigation monitor to the layer's proxy. ReadRouteAndMonitor, run after
 * Construct, registers the layer with both; from then on route notifications hand the path to the
 * proxy or withdraw it, and monitor notifications hand over the next instruction. Client
 * operations parse their request, call the proxy and answer with the resulting status, parse
 * errors included. Beyond its base the layer holds just the two followed objects and the preview
 * attribute, and Leave ends the following.
 */
#include "libqeld/api/route_layer.h"

#include <memory>

#include "libqeld/api/map.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/api/route_instruction_item_identifier.h"
#include "libqeld/api/route_layer_group.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

// Covers a layer deleted without Destruct, which would otherwise stay registered as a listener;
// after a Destruct this is a second Leave on both followed objects.
RouteLayer::~RouteLayer() { Leave(); }

// The logged line numbers are fixed: each names the step that failed,
// whatever the layout of this file. A step done by a helper is logged under
// the operation the client knows: the paths that "CreateRouteLayer" names
// under "Construct", the parts of a flight under "FlyTo".

ErrorType RouteLayer::Construct(AbstractManagedObject* map, const libutils::VornString<>& name,
                                proxy::MapProxyST* map_proxy) {
  ErrorType error_ck = BaseLayer::Construct(map, name, map_proxy);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 67);
    return error_ck;
  }
  ExportOperation("SetInstructionsVisibility", &RouteLayer::SetInstructionsVisibility);
  ExportOperation("SetFlagsVisibility", &RouteLayer::SetFlagsVisibility);
  ExportOperation("SetActive", &RouteLayer::SetActive);
  // The flight answers once the GL thread has run it.
  ExportOperation("FlyTo", &RouteLayer::FlyTo, &RouteLayer::Redirect);
  error_ck = instruction_preview_.Construct(this, "instruction_preview", false);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 98);
    return error_ck;
  }
  // The proxy is told the attribute's starting value outright, so the two agree before
  // OnAttributeChanged forwards a first change.
  error_ck = proxy()->SetInstructionPreview(false);
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 101);
  return error_ck;
}

ErrorType RouteLayer::ReadRouteAndMonitor(InputMessage* request) {
  AbstractManagedObject* route_object = nullptr;
  RouteSource* route = nullptr;
  AbstractManagedObject* monitor_object = nullptr;
  MonitorSource* monitor = nullptr;
  // Both are known to be of their kinds before either is joined, so a
  // refusal leaves nothing behind.
  FollowedPart refused = FollowedPart::kNone;
  ErrorType error_ck = FollowedObject<RouteSource>::Read(request, &route_object, &route, &refused);
  // The refused part only selects which line is logged; the return below depends on the error
  // alone.
  if (refused == FollowedPart::kComma) QELD_ERROR_LINE_AT_IN(error_ck, 68, "Construct");
  if (refused == FollowedPart::kPath) QELD_ERROR_LINE_AT_IN(error_ck, 69, "Construct");
  if (error_ck != kErrNone) return error_ck;
  error_ck = FollowedObject<MonitorSource>::Read(request, &monitor_object, &monitor, &refused);
  if (refused == FollowedPart::kComma) QELD_ERROR_LINE_AT_IN(error_ck, 81, "Construct");
  if (refused == FollowedPart::kPath) QELD_ERROR_LINE_AT_IN(error_ck, 82, "Construct");
  if (error_ck != kErrNone) return error_ck;
  // Reached only when both paths were read, so a failed call keeps whatever was followed before,
  // and a successful one replaces the former pair instead of adding to it.
  Leave();
  // A route calculated before this layer existed still gets drawn, because Route queues a late
  // "calculation ended" for a listener that registers while it has a path.
  route_.Follow(route_object, route, this);
  monitor_.Follow(monitor_object, monitor, this);
  return kErrNone;
}

void RouteLayer::Leave() {
  route_.Leave(this);
  monitor_.Leave(this);
}

// The listeners stay registered until Leave, so a notification can still arrive after the base's
// part has run; both ReceiveNotification methods therefore test the proxy for null first.
void RouteLayer::Destruct() {
  BaseLayer::Destruct();
  Leave();
}

ErrorType RouteLayer::OnAttributeChanged(AbstractManagedAttribute* attribute) {
  // Attributes are told apart by address; a change of any other one succeeds without a call to the
  // proxy.
  if (attribute != &instruction_preview_) return kErrNone;
  ErrorType error_ck = proxy()->SetInstructionPreview(instruction_preview_.GetCurrent());
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 259);
  return error_ck;
}

ErrorType RouteLayer::Update() {
  ErrorType error_ck = BaseLayer::Update();
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 117);
  return error_ck;
}

ErrorType RouteLayer::ReceiveNotification(const RouteSource::Notification& notification) {
  if (proxy() == nullptr) return kErrNone;
  if (notification.type == RouteSource::kCalculationEnded) {
    proxy()->SetRoute(static_cast<const nav::routing::RoutePath*>(notification.data));
  } else if (notification.type == RouteSource::kWillClearRoute) {
    // This notification comes while the path is about to go, so the proxy is given null before the
    // path disappears.
    proxy()->SetRoute(nullptr);
  }
  return kErrNone;
}

ErrorType RouteLayer::ReceiveNotification(const MonitorSource::Notification& notification) {
  if (proxy() == nullptr || notification.type != MonitorSource::kRouteInstructionChanged ||
      notification.data == nullptr) {
    return kErrNone;
  }
  const auto& change = *static_cast<const InstructionChange*>(notification.data);
  // A change without a route leaves the current instruction as it was, whereas a null next
  // instruction on a known route is passed on to the proxy below.
  if (change.route == nullptr) return kErrNone;
  // The layer does not compare the monitor's route with its own.
  ErrorType status = proxy()->SetCurrentRouteInstruction(change.next);
  if (status != kErrNone) QELD_ERROR_LINE_AT(status, 310);
  // The name is fetched only when the channel is enabled. A proxy failure above is logged but not
  // returned, so the notifier gets kErrNone either way.
  if (!debug::DebugTrace::GetInstance()->IsEnabled(kMonitorNotificationTraceChannel)) return kErrNone;
  if (change.next == nullptr) {
    QELD_TRACE_AT(kMonitorNotificationTraceChannel, 320,
                  "Received monitor RouteInstructionChanged notification. Next route instruction is nil");
    return kErrNone;
  }
  libutils::VornString<> name;
  change.next->element.GetName(&name);
  QELD_TRACE_AT(kMonitorNotificationTraceChannel, 317,
                "Received monitor RouteInstructionChanged notification. Next route instruction is %.*s",
                static_cast<int>(name.GetByteLength()), name.GetText());
  return kErrNone;
}

ErrorType RouteLayer::GetMapItemBBox(const char* kind, const std::string& path, math::Aabb2D<int32_t>* box) {
  // Only the exact text "R" passes: "" fails on its first character and "Rx" on its second, which
  // is read only after the first has matched.
  if (kind == nullptr || kind[0] != 'R' || kind[1] != '\0') return kErrNotFound;
  RootObject* root = Qeld::GetInstanceRoot();
  // The path is resolved and compared as an object, not as text. The null test on the followed
  // route keeps a layer that follows nothing from matching a lookup that yields null.
  if (root == nullptr || route_.GetObject() == nullptr || root->FindObject(path) != route_.GetObject()) {
    return kErrNotFound;
  }
  ErrorType error_ck = proxy()->GetRouteBBox(box);
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 152);
  return error_ck;
}

// A value that can't be read skips the proxy, but the client is still answered with that error;
// the return value is that of sending the answer.
ErrorType RouteLayer::SetInstructionsVisibility(InputMessage* request) {
  bool visible = false;
  ErrorType status = request->ReadBoolean(&visible);
  if (status != kErrNone) {
    QELD_ERROR_LINE_AT(status, 170);
  } else {
    status = proxy()->SetInstructionsVisibility(visible);
    if (status != kErrNone) QELD_ERROR_LINE_AT(status, 171);
  }
  return SendStatusMessage(status, request);
}

ErrorType RouteLayer::SetFlagsVisibility(InputMessage* request) {
  bool visible = false;
  ErrorType status = request->ReadBoolean(&visible);
  if (status != kErrNone) {
    QELD_ERROR_LINE_AT(status, 183);
  } else {
    status = proxy()->SetFlagsVisibility(visible);
    if (status != kErrNone) QELD_ERROR_LINE_AT(status, 184);
  }
  return SendStatusMessage(status, request);
}

ErrorType RouteLayer::SetActive(InputMessage* request) {
  bool active = false;
  ErrorType status = request->ReadBoolean(&active);
  if (status != kErrNone) {
    QELD_ERROR_LINE_AT(status, 196);
    return SendStatusMessage(status, request);
  }
  // The proxy goes first, and a failure there ends the operation before the drawing order in the
  // group is touched.
  status = proxy()->SetActive(active);
  if (status != kErrNone) {
    QELD_ERROR_LINE_AT(status, 197);
    return SendStatusMessage(status, request);
  }
  auto* map = dynamic_cast<Map*>(GetParent());
  // The cast gives null when the parent is not a Map; that and a missing group both end in
  // kErrNotFound below.
  LayerGroup* group = map != nullptr ? map->GetRouteLayerGroup() : nullptr;
  if (active) {
    status = group == nullptr ? kErrNotFound : group->SendToFront(this);
    if (status != kErrNone) QELD_ERROR_LINE_AT(status, 201);
  } else {
    status = group == nullptr ? kErrNotFound : group->SendToBack(this);
    if (status != kErrNone) QELD_ERROR_LINE_AT(status, 203);
  }
  return SendStatusMessage(status, request);
}

// The fields are read strictly in sequence, so the rectangle must be consumed to reach the curve
// and the duration, although FlyTo receives neither it nor the name. The outputs are complete only
// on kErrNone.
ErrorType RouteLayer::ReadFlyTo(InputMessage* request, uint32_t* distance, int* curve, float* duration) {
  ItemIdentifier* raw = nullptr;
  ErrorType status = ItemIdentifier::GetObject(request, &raw);
  // Ownership is taken before the status is checked, so every return below frees the identifier.
  std::unique_ptr<ItemIdentifier> item(raw);
  if (status != kErrNone) {
    QELD_ERROR_LINE_AT_IN(status, 222, "FlyTo");
    return status;
  }
  // The kind check is what makes the static_cast below valid. The position is passed on unscaled,
  // still times 100: 12345 means 123.45 from the route's start.
  if (item == nullptr || item->GetType() != ItemIdentifier::kRouteInstruction) return kErrArgument;
  *distance = static_cast<RouteInstructionItemIdentifier*>(item.get())->GetPosition();
  float rectangle[RectangleAttribute::kComponents];
  libutils::VornString<> name;
  status = request->ReadChar(',');
  if (status != kErrNone) {
    QELD_ERROR_LINE_AT_IN(status, 224, "FlyTo");
    return status;
  }
  status = RectangleAttribute::ReadRectangle(request, rectangle);
  if (status != kErrNone) {
    QELD_ERROR_LINE_AT_IN(status, 227, "FlyTo");
    return status;
  }
  status = request->ReadChar(',');
  if (status != kErrNone) {
    QELD_ERROR_LINE_AT_IN(status, 229, "FlyTo");
    return status;
  }
  status = request->ReadIdentifier(&name);
  if (status != kErrNone) {
    QELD_ERROR_LINE_AT_IN(status, 232, "FlyTo");
    return status;
  }
  status = request->ReadChar(',');
  if (status != kErrNone) {
    QELD_ERROR_LINE_AT_IN(status, 233, "FlyTo");
    return status;
  }
  status = request->ReadFloat(duration);
  if (status != kErrNone) {
    QELD_ERROR_LINE_AT_IN(status, 234, "FlyTo");
    return status;
  }
  // The name is looked up only after the duration has been read, so a request with an unknown
  // curve and a malformed duration reports the duration.
  status = Map::FindAnimationCurve(name, curve);
  if (status != kErrNone) QELD_ERROR_LINE_AT_IN(status, 236, "FlyTo");
  return status;
}

ErrorType RouteLayer::FlyTo(InputMessage* request) {
  uint32_t distance = 0;
  int curve = 0;
  float duration = 0;
  ErrorType status = ReadFlyTo(request, &distance, &curve, &duration);
  // The proxy is called only for a fully parsed request; otherwise the parse error itself becomes
  // the answer.
  if (status == kErrNone) {
    status = proxy()->FlyTo(distance, static_cast<uint32_t>(curve), duration);
    if (status != kErrNone) QELD_ERROR_LINE_AT(status, 239);
  }
  return SendStatusMessage(status, request);
}

}  // namespace api
}  // namespace libqeld
