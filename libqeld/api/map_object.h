// MapObject: a named record that a client places on a map layer with the
// layer's "CreateObject": a location, a graphic name, a scale (1.0 at first)
// and a heading (0.0 at first), read and changed with "Get" and "Set". The
// engine keeps it for the client and neither draws it nor reads it.
//
// A child of its layer (destroyed with it); no wrapper, so its operations
// run at once on the thread that invokes them.
#ifndef LIBQELD_API_MAP_OBJECT_H_
#define LIBQELD_API_MAP_OBJECT_H_

#include "libqeld/api/location_attribute.h"
#include "libqeld/api/managed_attribute.h"
#include "libqeld/api/proxy_managed_object.h"
#include "libqeld/proxy/abstract_proxy.h"

namespace libqeld {
namespace api {

class MapObject : public ProxyManagedObject<proxy::AbstractProxy, MapObject> {
 public:
  MapObject() = default;
  ~MapObject() override = default;

  ErrorType Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) override;
  using ProxyManagedObject::Construct;

  const LocationAttribute& GetLocation() const { return location_; }

 private:
  LocationAttribute location_;
  StringAttribute graphics_;
  FloatAttribute scale_;
  FloatAttribute heading_;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_MAP_OBJECT_H_
