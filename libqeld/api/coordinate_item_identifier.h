// CoordinateItemIdentifier (kind 16, "W"): a WGS-84 coordinate, written as
// "E" and the longitude or "W" and minus it, then "N" and the latitude or
// "S" and minus it, each in millionths of a degree cut toward zero. Its map
// id and element id are neither written nor read.
#ifndef LIBQELD_API_COORDINATE_ITEM_IDENTIFIER_H_
#define LIBQELD_API_COORDINATE_ITEM_IDENTIFIER_H_

#include "libqeld/api/generic_map_item_identifier.h"
#include "libqeld/map/units.h"

namespace libqeld {
namespace api {

class CoordinateItemIdentifier : public GenericMapItemIdentifier {
 public:
  CoordinateItemIdentifier() : GenericMapItemIdentifier(kCoordinate), longitude_(0), latitude_(0) {}
  ~CoordinateItemIdentifier() override = default;

  ErrorType Read(InputMessage* in) override;
  ErrorType Write(OutputText* out) const override;
  int32_t Compare(const ItemIdentifier& a, const ItemIdentifier& b) const override;

  void SetCoordinate(float longitude, float latitude) {
    longitude_ = longitude;
    latitude_ = latitude;
  }
  void GetCoordinate(float* longitude, float* latitude) const {
    *longitude = longitude_;
    *latitude = latitude_;
  }
  // The coordinate in map units.
  ErrorType GetMapPoint(map::units::Point2D* point) const;

 private:
  float longitude_;
  float latitude_;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_COORDINATE_ITEM_IDENTIFIER_H_
