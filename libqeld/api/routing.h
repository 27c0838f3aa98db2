// The routing service objects: "Routing" (one, made by the root) creates
// itineraries and route profiles; an Itinerary holds named waypoints in
// creation order and creates route objects; a Waypoint is one WGS-84
// location; a RouteProfile holds the options of a calculation. Their proxies
// only exist: the behaviour is here.
//
// Paths: a child's path is its parent's, ".", and its own name (Routing.it1,
// Routing.it1.wp1, Routing.car, Routing.it1.r1).
//
// Owner: the parent holds the first reference; an itinerary's waypoint list
// holds one more on each waypoint and a route one on each object its last
// accepted calculation named. Threads: every operation here runs on the
// message thread; route calculations read waypoint locations and profile
// values from the GL or calculation thread, and a client that changes them
// meanwhile gets either value (no lock).
#ifndef LIBQELD_API_ROUTING_H_
#define LIBQELD_API_ROUTING_H_

#include <cstdint>
#include <vector>

#include "libqeld/api/location_attribute.h"
#include "libqeld/api/managed_attribute.h"
#include "libqeld/api/proxy_managed_object.h"
#include "libqeld/proxy/abstract_proxy.h"

namespace libqeld {
namespace api {

class Routing : public ProxyManagedObject<proxy::RoutingProxy, Routing> {
 public:
  ErrorType Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) override;
  using ProxyManagedObject::Construct;
  // Empties the road graph cache, then the common tear-down.
  void Destruct() override;

  ErrorType CreateItinerary(InputMessage* request);
  ErrorType CreateProfile(InputMessage* request);
};

class Waypoint : public ProxyManagedObject<proxy::WaypointProxy, Waypoint> {
 public:
  ErrorType Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) override;
  using ProxyManagedObject::Construct;

  // Reads "[C,lon,lat]" into the location and makes it current.
  ErrorType SetLocation(InputMessage* request);
  const LocationAttribute& GetLocation() const { return location_; }
  uint32_t GetIndex() const { return index_; }
  void SetIndex(uint32_t index) { index_ = index; }

 private:
  LocationAttribute location_;
  // How many waypoints the itinerary held when this one joined.
  uint32_t index_ = 0;
};

class Itinerary : public ProxyManagedObject<proxy::ItineraryProxy, Itinerary> {
 public:
  // Releases the list's references.
  ~Itinerary() override;
  ErrorType Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) override;
  using ProxyManagedObject::Construct;

  ErrorType CreateWaypoint(InputMessage* request);
  ErrorType CreateRoute(InputMessage* request);
  ErrorType DestroyHandler(InputMessage* request) { return Destroy(request); }

  // The first waypoint (creation order) whose own name is `name`; null when
  // none. No reference is added.
  Waypoint* FindWaypoint(const libutils::VornString<>& name);
  uint32_t GetWaypointCount();

 private:
  std::mutex waypoints_mutex_;
  std::vector<Waypoint*> waypoints_;  // one reference each
};

class RouteProfile : public ProxyManagedObject<proxy::RouteProfileProxy, RouteProfile> {
 public:
  ErrorType Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) override;
  using ProxyManagedObject::Construct;
  ErrorType DestroyHandler(InputMessage* request) { return Destroy(request); }

  const libutils::VornString<>& GetMode() const { return mode_.GetCurrent(); }
  bool GetToll() const { return toll_.GetCurrent(); }
  bool GetMotorways() const { return motorways_.GetCurrent(); }
  bool GetFerry() const { return ferry_.GetCurrent(); }

 private:
  IdentifierAttribute mode_;
  IdentifierAttribute transportation_;
  BooleanAttribute speed_profile_;
  BooleanAttribute toll_;
  BooleanAttribute motorways_;
  BooleanAttribute charge_roads_;
  BooleanAttribute unsafe_roads_;
  BooleanAttribute traffic_;
  BooleanAttribute time_domain_;
  BooleanAttribute uturn_;
  BooleanAttribute ferry_;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_ROUTING_H_
