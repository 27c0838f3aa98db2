// The map view's operations that fit the view onto items and routes and
// that follow a navigation monitor: "ZoomTo", "ZoomToPoint", the following
// pair and the route overview trio, and the monitor's notifications.
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "libcommon/parsing/parse_status.h"
#include "libqeld/api/item_identifier.h"
#include "libqeld/api/location.h"
#include "libqeld/api/managed_attribute.h"
#include "libqeld/api/map.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/api/route_layer_group.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/units.h"

namespace libqeld {
namespace api {

namespace {

// Curve numbers are positions in kAnimationCurveNames, so these two must stay in step with the
// order of that table.
constexpr uint32_t kCurveNone = 0;
constexpr uint32_t kCurveLinear = 1;
// Used both for the jump when following starts and for each following turn, so that a turn does
// not change the tilt the start has set.
constexpr float kFollowingTilt = 60.0f;
// The int32 range of screen pixels as floats (both bounds are exact).
constexpr float kMinScreenPixel = -2147483648.0f;
// Exclusive, because 2147483648 is one more than the largest int32; the lower bound is itself a
// valid int32 and is therefore inclusive.
constexpr float kScreenPixelLimit = 2147483648.0f;

// Owns the identifiers it holds.
struct OwnedItems {
  // Frees the identifiers on every way out of the scope, including a parse that fails after some
  // were read. The struct must not be copied, since both copies would delete the same pointers.
  ~OwnedItems() {
    for (ItemIdentifier* item : items) delete item;
  }
  std::vector<ItemIdentifier*> items;
};

// Corners that differ, and not the symmetric empty marker. AddBox merges
// only such boxes (an empty merged box becomes the first).
bool IsRealBox(const math::Aabb2D<int32_t>& box) { return !box.IsPoint() && !box.IsEmptyMarker(); }

ErrorType PutRawText(OutputMessage* message, const char* text) { return PutResult(message->PutRaw(text)); }

}  // namespace

// Fills the array in the order left, top, right, bottom. The first error ends the reading, so on
// failure some edges may already be written and the caller must not use them.
ErrorType Map::ReadScreenRectangle(InputMessage* request, float rectangle[4]) {
  ErrorType error_ck = request->ReadChar('[');
  for (int i = 0; i < 4 && error_ck == kErrNone; ++i) {
    if (i > 0) error_ck = request->ReadChar(',');
    if (error_ck == kErrNone) error_ck = request->ReadFloat(&rectangle[i]);
    // Pixels are ints on screen: an edge outside that range is no screen
    // position, and the centre of an edge pair inside it always fits.
    if (error_ck == kErrNone && !(rectangle[i] >= kMinScreenPixel && rectangle[i] < kScreenPixelLimit)) {
      // The range test is written as a negation so that a NaN edge, for which both comparisons are
      // false, also ends up here.
      error_ck = kErrOverflow;
    }
  }
  if (error_ck == kErrNone) error_ck = request->ReadChar(']');
  return error_ck;
}

// Builds the reply while it reads: one status per item in request order, then the camera move. The
// message is created first but sent only when everything has succeeded, so a syntax error late in
// the request discards the statuses already written.
ErrorType Map::ZoomTo(InputMessage* request) {
  OutputMessage* message = CreateStatusPrefix(kErrNone, request);
  if (message == nullptr) return Reply(kErrNoMemory, request);
  OwnedItems items;
  ErrorType status = ParseItemIdentifiers(request, &items.items);
  if (status == kErrNone) status = PutRawText(message, "[");
  math::Aabb2D<int32_t> merged;
  for (size_t i = 0; status == kErrNone && i < items.items.size(); ++i) {
    ItemIdentifier* item = items.items[i];
    // Stays so when no layer accepts the item's type, or when each one that does answers the same.
    ErrorType item_status = kErrNotSupported;
    for (AbstractLayer* layer : layers_) {
      if (!layer->AcceptsItemType(item->GetType())) continue;
      math::Aabb2D<int32_t> box;
      const ErrorType result = layer->GetItemBBox(item, &box);
      if (result == kErrNone && IsRealBox(box)) merged.AddBox(box);
      // Layers are merged into one status: kErrNotSupported never counts, success replaces it, and
      // the first real error sticks. For example, not supported, success, not found, success gives
      // not found. The box of a layer that succeeded is merged all the same.
      if ((item_status == kErrNone || item_status == kErrNotSupported) && result != kErrNotSupported) {
        item_status = result;
      }
    }
    if (i > 0) status = PutRawText(message, ",");
    if (status == kErrNone) status = PutRawText(message, ErrorTypeName(item_status));
  }
  if (status == kErrNone) status = PutRawText(message, "]");
  float rectangle[4] = {0, 0, 0, 0};
  int curve = 0;
  float duration = 0;
  if (status == kErrNone) status = request->ReadChar(',');
  if (status == kErrNone) status = ReadScreenRectangle(request, rectangle);
  if (status == kErrNone) status = request->ReadChar(',');
  if (status == kErrNone) status = ReadCurveDuration(request, &curve, &duration);
  // With no real box, as for an empty marker or a single point, the camera stays where it is and
  // the request still succeeds with its list of statuses.
  if (status == kErrNone && IsRealBox(merged)) {
    status = GetProxy()->ZoomTo(merged, rectangle, static_cast<uint32_t>(curve), duration, 0.0f, 0.0f, 1.0f);
    if (status == kErrNone) {
      // Heading 0 and tilt 0, with the same curve and duration as the zoom, so that the turn and
      // the zoom run side by side.
      status = GetProxy()->SetupRotationAnimation(static_cast<uint32_t>(curve), 0.0f, 0.0f, duration);
    }
  }
  if (status == kErrNone) status = PutRawText(message, "\n");
  // The partial message is still owned here and has to be deleted before the error is answered in
  // its place.
  if (status != kErrNone) {
    delete message;
    return Reply(status, request);
  }
  return SendMessage(message);
}

// Reads identifier, location, rectangle, curve and duration, and moves the camera only if all of
// them are good. The rectangle serves only for its centre, where the point is to appear.
ErrorType Map::ZoomToPoint(InputMessage* request) {
  ItemIdentifier* item = nullptr;
  // Any readable identifier; it has no effect.
  ErrorType status = ItemIdentifier::GetObject(request, &item);
  // Deleted before the status is looked at, which is fine on failure too, since deleting null does
  // nothing.
  delete item;
  Location location;
  if (status == kErrNone) status = request->ReadChar(',');
  if (status == kErrNone) status = Location::Read(&location, request);
  if (status == kErrNone) status = request->ReadChar(',');
  map::units::Point2D point = {0, 0};
  // Checked after the comma has been read, so a malformed request reports its syntax error rather
  // than an unsupported location kind.
  if (status == kErrNone && location.kind != Location::kCoordinate) status = kErrNotSupported;
  // Infinite or NaN coordinates are refused before the conversion to map units, which are
  // integers.
  if (status == kErrNone && (!std::isfinite(location.longitude) || !std::isfinite(location.latitude))) {
    status = kErrArgument;
  }
  if (status == kErrNone) status = map::units::Convert(map::WgsPoint2D{location.longitude, location.latitude}, &point);
  float rectangle[4] = {0, 0, 0, 0};
  int curve = 0;
  float duration = 0;
  if (status == kErrNone) status = ReadScreenRectangle(request, rectangle);
  if (status == kErrNone) status = request->ReadChar(',');
  if (status == kErrNone) status = ReadCurveDuration(request, &curve, &duration);
  if (status == kErrNone) {
    const double world[2] = {static_cast<double>(point.x), static_cast<double>(point.y)};
    // The sum is taken in double, where two edges in the int32 range add up without overflow; half
    // of it is in range again, so the cast is defined. Edges 100 and 300 give 200; edges 0 and 5
    // give 2, as the cast drops the fraction.
    const int32_t screen[2] = {static_cast<int32_t>((static_cast<double>(rectangle[0]) + rectangle[2]) / 2),
                               static_cast<int32_t>((static_cast<double>(rectangle[1]) + rectangle[3]) / 2)};
    status = GetProxy()->ZoomToPoint(world, screen, static_cast<uint32_t>(curve), duration, 0.0f, 0.0f, 1.0f);
    if (status == kErrNone) {
      status = GetProxy()->SetupRotationAnimation(static_cast<uint32_t>(curve), 0.0f, 0.0f, duration);
    }
  }
  return Reply(status, request);
}

// --- Following a navigation monitor ------------------------------------------

void Map::DetachNavigationMonitor() {
  if (followed_monitor_ == nullptr) return;
  // Must come before the release: the source is another view of the same object, and the reference
  // held here may be the last one.
  followed_source_->UnregisterMonitorListener(this);
  AbstractManagedObject* monitor = followed_monitor_;
  // Both fields are cleared before Release, so that the map holds no pointer to the monitor if the
  // release destroys it.
  followed_monitor_ = nullptr;
  followed_source_ = nullptr;
  monitor->Release();
}

// Everything is looked up and read before the present monitor is detached, so a request with a bad
// path, curve or duration leaves the current following as it was.
ErrorType Map::StartFollowingNavigationMonitor(InputMessage* request) {
  InputMessage::String path;
  ErrorType status = request->ReadInstancePath(&path);
  if (status != kErrNone) return Reply(status, request);
  RootObject* root = Qeld::GetInstanceRoot();
  AbstractManagedObject* object =
      root != nullptr ? root->FindObject(std::string(path.GetText(), path.GetByteLength())) : nullptr;
  // Only a navigation monitor can be followed.
  MonitorSource* source = dynamic_cast<MonitorSource*>(object);
  if (object == nullptr || source == nullptr) return Reply(kErrNotFound, request);
  // The curve and duration are optional as a pair: without a comma the request ends here, but
  // after one both must read.
  if (request->ReadChar(',') == kErrNone) {
    libutils::VornString<> name;
    int curve = 0;
    float duration = 0;
    status = request->ReadIdentifier(&name);
    if (status == kErrNone) status = FindAnimationCurve(name, &curve);
    if (status == kErrNone) status = request->ReadChar(',');
    if (status == kErrNone) status = request->ReadFloat(&duration);
    if (status != kErrNone) return Reply(status, request);
  }
  // Following the same monitor again succeeds at once, without a second reference or a second
  // registration.
  if (object == followed_monitor_) return Reply(kErrNone, request);
  DetachNavigationMonitor();
  // Balanced by the Release in DetachNavigationMonitor.
  object->AddRef();
  followed_monitor_ = object;
  followed_source_ = source;
  return Reply(source->RegisterMonitorListener(this), request);
}

// Succeeds even when nothing is followed.
ErrorType Map::StopFollowingNavigationMonitor(InputMessage* request) {
  DetachNavigationMonitor();
  return Reply(kErrNone, request);
}

// Start and stop notifications set the tilt directly, without an animation. An update carries a
// change mask, and only fields whose bit is set are used.
ErrorType Map::ReceiveNotification(const MonitorSource::Notification& notification) {
  graphics::scene::CameraSceneNode* camera = GetProxy()->GetCamera();
  switch (notification.type) {
    case MonitorSource::kFollowingStarted:
    case 2:  // demonstration started
    case 5:  // demonstration resumed
      camera->SetTilt(kFollowingTilt);
      return kErrNone;
    case MonitorSource::kFollowingStopped:
    case 3:  // demonstration ended
      camera->SetTilt(0.0f);
      return kErrNone;
    case MonitorSource::kUpdate:
      break;
    default:
      return kErrNone;
  }
  if (notification.data == nullptr) return kErrNone;
  const MonitorUpdate& update = *static_cast<const MonitorUpdate*>(notification.data);
  // Curve none and duration 0, unlike the turns below, which are animated. The result is not
  // needed here, because UpdateLocation reports its own errors.
  if ((update.changeMask & MonitorUpdate::kPosition) != 0) UpdateLocation(update.position, kCurveNone, 0.0f);
  // The compass attribute picks one source of heading: while it is on, course changes are ignored,
  // even in an update that brings no compass heading.
  if (compass_.GetCurrent()) {
    // A compass heading of exactly -1 is skipped even if its bit is set.
    if ((update.changeMask & MonitorUpdate::kCompassHeading) != 0 && update.compassHeading != -1.0f) {
      // Turns the sense of rotation around for the camera: a compass heading of 90 becomes 270.
      RotateViewToCompass(360.0f - update.compassHeading);
    }
  } else if ((update.changeMask & MonitorUpdate::kCourse) != 0) {
    // Shifts the course by a quarter turn for the camera: a course of 120 becomes 30.
    RotateViewToCourse(update.course - 90.0f);
  }
  if ((update.changeMask & MonitorUpdate::kSpeed) != 0 && autozoom_.GetCurrent()) {
    GetProxy()->SpeedChanged(update.speed);
  }
  return kErrNone;
}

ErrorType Map::UpdateLocation(const double position[3], uint32_t curve, float duration) {
  proxy::MapProxyST* p = GetProxy();
  // Keeps the camera's own z, so that following moves the centre only; the third component of the
  // position is not used.
  const double target[3] = {position[0], position[1], p->GetCamera()->GetContext().z};
  p->SetupPositionAnimation(curve, target, duration);
  float longitude = 0;
  float latitude = 0;
  ErrorType error_ck = proxy::MapProxyST::UnitsToWgs(position[0], position[1], &longitude, &latitude);
  if (error_ck == kErrNone) error_ck = p->UpdateDayNightSettings(longitude, latitude);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType Map::RotateView(float heading, float duration) {
  const float current = GetProxy()->GetCamera()->GetContext().rotation;
  // Repeated updates with an unchanged heading set up no new animation, and then the tilt is not
  // touched either. The headings are compared as plain numbers, and a NaN heading fails the test
  // and is ignored.
  if (std::fabs(heading - current) > FLT_EPSILON) {
    GetProxy()->SetupRotationAnimation(kCurveLinear, heading, kFollowingTilt, duration);
  }
  return kErrNone;
}

ErrorType Map::RotateViewToCourse(float heading) { return RotateView(heading, 1.0f); }

ErrorType Map::RotateViewToCompass(float heading) { return RotateView(heading, 0.3f); }

// --- Route overview ----------------------------------------------------------

ErrorType Map::StartRouteOverview(InputMessage* request) { return StartOrUpdateRouteOverview(request, false); }

ErrorType Map::UpdateRouteOverview(InputMessage* request) { return StartOrUpdateRouteOverview(request, true); }

// Start and update share one request form and differ in the state they need: a start is refused
// while an overview is active, an update while none is. The reply lists one status per route,
// followed by the camera move if there is something to show.
ErrorType Map::StartOrUpdateRouteOverview(InputMessage* request, bool update) {
  if (update != overview_active_) return Reply(update ? kErrNotInitialized : kErrAlreadyInitialized, request);
  OutputMessage* message = CreateStatusPrefix(kErrNone, request);
  if (message == nullptr) return Reply(kErrNoMemory, request);
  ErrorType status = request->ReadChar('[');
  if (status == kErrNone) status = PutRawText(message, "[");
  math::Aabb2D<int32_t> merged;
  // "[]" lists no route.
  const bool listed = status == kErrNone && request->ReadChar(']') != kErrNone;
  while (listed && status == kErrNone) {
    libutils::VornString<> kind;
    InputMessage::String path;
    status = request->ReadChar('[');
    if (status == kErrNone) status = request->ReadIdentifier(&kind);
    if (status == kErrNone) status = request->ReadChar(',');
    if (status == kErrNone) status = request->ReadInstancePath(&path);
    if (status != kErrNone) break;
    const std::string kind_text(kind.GetText(), kind.GetByteLength());
    math::Aabb2D<int32_t> box;
    const ErrorType found = route_layer_group_->GetMapItemBBox(
        kind_text.c_str(), std::string(path.GetText(), path.GetByteLength()), &box);
    if (found == kErrNone) merged.AddBox(box);
    // Any failure to find a route is reported as kErrNotFound in the list and does not end the
    // request; the other routes are still shown.
    status = PutRawText(message, ErrorTypeName(found == kErrNone ? kErrNone : kErrNotFound));
    if (status == kErrNone) status = request->ReadChar(']');
    // No comma means the list is over; the closing bracket is then required below. For an empty
    // list that bracket has already been read.
    if (status != kErrNone || request->ReadChar(',') != kErrNone) break;
    status = PutRawText(message, ",");
  }
  if (status == kErrNone && listed) status = request->ReadChar(']');
  if (status == kErrNone) status = PutRawText(message, "]");
  float rectangle[4] = {0, 0, 0, 0};
  int curve = 0;
  float duration = 0;
  if (status == kErrNone) status = request->ReadChar(',');
  if (status == kErrNone) status = ReadScreenRectangle(request, rectangle);
  if (status == kErrNone) status = request->ReadChar(',');
  if (status == kErrNone) status = ReadCurveDuration(request, &curve, &duration);
  if (status == kErrNone && IsRealBox(merged)) {
    status = MoveRouteLayersUp();
    if (status == kErrNone) {
      status = GetProxy()->StartRouteOverview(merged, rectangle, static_cast<uint32_t>(curve), duration);
    }
    // Set only once the layers are raised and the proxy has accepted the overview. Without a real
    // box it keeps its value, so a start that found nothing can be repeated.
    if (status == kErrNone) overview_active_ = true;
  }
  // Runs even when no box was found, which is why StopRouteOverview calls StopOverview in its
  // inactive branch as well.
  if (status == kErrNone) status = route_layer_group_->StartOverview();
  if (status == kErrNone) status = PutRawText(message, "\n");
  if (status != kErrNone) {
    delete message;
    return Reply(status, request);
  }
  return SendMessage(message);
}

ErrorType Map::StopRouteOverview(InputMessage* request) {
  if (!overview_active_) {
    // A start that found no route still switched the route layers over.
    ErrorType status = route_layer_group_->StopOverview();
    return Reply(status != kErrNone ? status : kErrNotInitialized, request);
  }
  ErrorType status = MoveRouteLayersDown();
  if (status == kErrNone) status = GetProxy()->StopRouteOverview();
  if (status == kErrNone) status = route_layer_group_->StopOverview();
  // Cleared last: if an earlier step fails, the overview still counts as active and the stop can
  // be requested again.
  if (status == kErrNone) overview_active_ = false;
  return Reply(status, request);
}

}  // namespace api
}  // namespace libqeld
