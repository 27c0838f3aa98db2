/*
 * Makes the objects behind the client's routing commands and answers each command with a status.
 * Routing creates itineraries and profiles, an Itinerary creates waypoints and routes; each create
 * handler reads the child's name and calls NewChild, and a waypoint or profile whose further
 * arguments are refused is destroyed again. The waypoint list is shared state under
 * waypoints_mutex_. Construct has to succeed before an object can take its requests, because it
 * exports the handlers.
 */
#include "libqeld/api/routing.h"

#include "libqeld/api/new_child.h"
#include "libqeld/api/route.h"
#include "libqeld/map/graph/leaf_graph_manager.h"

namespace libqeld {
namespace api {

ErrorType Routing::Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) {
  ErrorType error_ck = ProxyManagedObject::Construct(parent, name);
  // Each step runs only while the code is still kErrNone, so the first failure skips the rest and
  // is the one logged and returned.
  if (error_ck == kErrNone) error_ck = ExportOperation("CreateItinerary", &Routing::CreateItinerary);
  if (error_ck == kErrNone) error_ck = ExportOperation("CreateProfile", &Routing::CreateProfile);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

void Routing::Destruct() {
  // Cached graphs hold their map files; they go before the products do.
  if (map::LeafGraphManager::HasInstance()) map::LeafGraphManager::GetInstance()->ClearCache();
  ProxyManagedObject::Destruct();
}

ErrorType Routing::CreateItinerary(InputMessage* request) {
  libutils::VornString<> name;
  ErrorType error_ck = request->ReadIdentifier(&name);
  Itinerary* itinerary = nullptr;
  if (error_ck == kErrNone) error_ck = NewChild(&itinerary, this, name);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return SendStatusMessage(error_ck, request);
}

ErrorType Routing::CreateProfile(InputMessage* request) {
  libutils::VornString<> name;
  ErrorType error_ck = request->ReadIdentifier(&name);
  RouteProfile* profile = nullptr;
  if (error_ck == kErrNone) error_ck = NewChild(&profile, this, name);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return SendStatusMessage(error_ck, request);
  }
  // A name alone is a complete request: the profile keeps the defaults from
  // RouteProfile::Construct and is answered at once. A comma means options follow, and
  // SetAttributes reads them.
  if (request->ReadChar(',') != kErrNone) return SendStatusMessage(kErrNone, request);
  // "Set" on the new profile answers; a profile it refuses does not stay.
  error_ck = profile->SetAttributes(request);
  SendStatusMessage(error_ck, request);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    profile->Destroy(nullptr);
  }
  return error_ck;
}

ErrorType Waypoint::Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) {
  ErrorType error_ck = ProxyManagedObject::Construct(parent, name);
  if (error_ck == kErrNone) error_ck = location_.Construct(this, "location");
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType Waypoint::SetLocation(InputMessage* request) {
  // The change is closed on both paths, cancelled when the request cannot be read and committed
  // when it can, so no half-made change stays open.
  ErrorType error_ck = location_.StartAttributeChange(request);
  if (error_ck != kErrNone) {
    location_.CancelChange();
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  location_.CommitChange();
  return kErrNone;
}

Itinerary::~Itinerary() {
  // The list is emptied under the lock but the references are dropped outside it, so that a
  // Release that destroys a waypoint does not run with the mutex held.
  std::vector<Waypoint*> waypoints;
  {
    std::lock_guard<std::mutex> hold(waypoints_mutex_);
    waypoints.swap(waypoints_);
  }
  for (Waypoint* waypoint : waypoints) waypoint->Release();
}

ErrorType Itinerary::Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) {
  ErrorType error_ck = ProxyManagedObject::Construct(parent, name);
  if (error_ck == kErrNone) error_ck = ExportOperation("CreateWaypoint", &Itinerary::CreateWaypoint);
  if (error_ck == kErrNone) error_ck = ExportOperation("CreateRoute", &Itinerary::CreateRoute);
  if (error_ck == kErrNone) error_ck = ExportOperation("Destroy", &Itinerary::DestroyHandler);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType Itinerary::CreateWaypoint(InputMessage* request) {
  libutils::VornString<> name;
  ErrorType error_ck = request->ReadIdentifier(&name);
  Waypoint* waypoint = nullptr;
  if (error_ck == kErrNone) error_ck = NewChild(&waypoint, this, name);
  if (error_ck == kErrNone) {
    error_ck = request->ReadChar(',');
    if (error_ck == kErrNone) error_ck = waypoint->SetLocation(request);
    if (error_ck == kErrNone) {
      std::lock_guard<std::mutex> hold(waypoints_mutex_);
      // The index is taken before the push and under the same lock, so it equals the waypoint's
      // place in the list: the first gets 0, the third gets 2. Nothing removes entries before the
      // destructor, so the places stay valid.
      waypoint->SetIndex(static_cast<uint32_t>(waypoints_.size()));
      waypoint->AddRef();
      waypoints_.push_back(waypoint);
    } else {
      // A waypoint without a readable location never joins the list; the status for it is sent
      // below.
      waypoint->Destroy(nullptr);
    }
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return SendStatusMessage(error_ck, request);
}

ErrorType Itinerary::CreateRoute(InputMessage* request) {
  libutils::VornString<> name;
  ErrorType error_ck = request->ReadIdentifier(&name);
  libutils::VornString<> text;
  bool has_text = false;
  // The text is looked for only after a comma. has_text keeps a missing text (null to the route)
  // apart from an empty one, and a text that cannot be read stops the route from being made.
  if (error_ck == kErrNone && request->ReadChar(',') == kErrNone) {
    error_ck = request->ReadString(&text);
    has_text = error_ck == kErrNone;
  }
  Route* route = nullptr;
  if (error_ck == kErrNone) error_ck = NewChild(&route, this, name, has_text ? &text : nullptr);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return SendStatusMessage(error_ck, request);
}

Waypoint* Itinerary::FindWaypoint(const libutils::VornString<>& name) {
  std::lock_guard<std::mutex> hold(waypoints_mutex_);
  for (Waypoint* waypoint : waypoints_) {
    if (waypoint->GetName().Compare(name) == 0) return waypoint;
  }
  return nullptr;
}

uint32_t Itinerary::GetWaypointCount() {
  std::lock_guard<std::mutex> hold(waypoints_mutex_);
  return static_cast<uint32_t>(waypoints_.size());
}

ErrorType RouteProfile::Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) {
  ErrorType error_ck = ProxyManagedObject::Construct(parent, name);
  // Options a profile has until the client sets others: fastest by car, with tolls, motorways,
  // charge roads, traffic, U-turns and ferries on, and speed profile, unsafe roads and time domain
  // off.
  const libutils::VornString<> fastest("Fastest");
  const libutils::VornString<> car("Car");
  if (error_ck == kErrNone) error_ck = mode_.Construct(this, "mode", fastest);
  if (error_ck == kErrNone) error_ck = transportation_.Construct(this, "transportation", car);
  if (error_ck == kErrNone) error_ck = speed_profile_.Construct(this, "speed_profile", false);
  if (error_ck == kErrNone) error_ck = toll_.Construct(this, "toll", true);
  if (error_ck == kErrNone) error_ck = motorways_.Construct(this, "motorways", true);
  if (error_ck == kErrNone) error_ck = charge_roads_.Construct(this, "charge_roads", true);
  if (error_ck == kErrNone) error_ck = unsafe_roads_.Construct(this, "unsafe_roads", false);
  if (error_ck == kErrNone) error_ck = traffic_.Construct(this, "traffic", true);
  if (error_ck == kErrNone) error_ck = time_domain_.Construct(this, "time_domain", false);
  if (error_ck == kErrNone) error_ck = uturn_.Construct(this, "uturn", true);
  if (error_ck == kErrNone) error_ck = ferry_.Construct(this, "ferry", true);
  if (error_ck == kErrNone) error_ck = ExportOperation("Destroy", &RouteProfile::DestroyHandler);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

}  // namespace api
}  // namespace libqeld
