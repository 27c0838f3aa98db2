// Location: a position given as a WGS-84 coordinate ("[C,lon,lat]") or as a
// named token ("[L,name]"), read from requests and written into replies.
// CoordinateAttribute: four 32-bit values of the search object, zero at
// first. Plain values; one thread at a time.
#ifndef LIBQELD_API_LOCATION_H_
#define LIBQELD_API_LOCATION_H_

#include <cstdint>

#include "libqeld/api/item_identifier.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace api {

struct CoordinateAttribute {
  uint32_t values[4] = {0, 0, 0, 0};
};

class Location {
 public:
  enum Kind : uint32_t { kCoordinate = 0, kNamed = 1 };

  // kErrSyntax for a kind token other than "C" or "L"; parser codes else.
  static ErrorType Read(Location* location, InputMessage* in);
  // Writes nothing for a kind other than the two.
  static ErrorType Put(const Location& location, OutputText* out);

  uint32_t kind = kCoordinate;
  float longitude = 0;
  float latitude = 0;
  libutils::VornString<> name;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_LOCATION_H_
