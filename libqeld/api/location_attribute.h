// LocationAttribute: a geographic position as an attribute, "[C,lon,lat]" on
// the wire (degrees, WGS-84; the kind letter may be "C" or "c"). A location
// of another kind must close right after its ",": it is read and changes
// nothing. No range is enforced.
//
// Owner and threads: as AbstractManagedAttribute.
#ifndef LIBQELD_API_LOCATION_ATTRIBUTE_H_
#define LIBQELD_API_LOCATION_ATTRIBUTE_H_

#include "libqeld/api/abstract_managed_attribute.h"
#include "libqeld/map/units.h"

namespace libqeld {
namespace api {

class LocationAttribute : public AbstractManagedAttribute {
 public:
  // Registers with the owner; longitude and latitude 0.
  ErrorType Construct(AbstractManagedObject* owner, const char* name);

  ErrorType StartAttributeChange(InputMessage* request) override;
  void CancelChange() override;
  void CommitChange() override;
  ErrorType GetValue(OutputMessage* message) override;
  bool IsChangePending() const override;

  // The current location in map units.
  ErrorType ToPoint2D(map::units::Point2D* out) const;
  float GetLongitude() const { return lon_; }
  float GetLatitude() const { return lat_; }

 private:
  float lat_ = 0;
  float pending_lat_ = 0;
  float lon_ = 0;
  float pending_lon_ = 0;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_LOCATION_ATTRIBUTE_H_
