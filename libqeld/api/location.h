// Location: a position given as a WGS-84 coordinate ("[C,<longitude>,
// <latitude>]") or as a named token ("[L,<name>]"), read from requests and
// written into replies by the search and map objects. CoordinateAttribute is
// the search object's plain record of four 32-bit values.
//
// Plain values without locks.
#ifndef LIBQELD_API_LOCATION_H_
#define LIBQELD_API_LOCATION_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace api {

class InputMessage;
class OutputMessage;

struct Location {
  enum Kind : uint32_t { kCoordinate = 0, kNamed = 1 };

  // kErrSyntax (with a line) for a kind token other than "C" or "L"; the
  // reader's code for anything else missing. Fields read stay set.
  static ErrorType Read(Location* location, InputMessage* request);
  // Nothing for a location of another kind.
  static ErrorType Put(const Location& location, OutputMessage* message);

  uint32_t kind = kCoordinate;
  float longitude = 0;
  float latitude = 0;
  libutils::VornString<> name;
};

struct CoordinateAttribute {
  uint32_t values[4] = {0, 0, 0, 0};
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_LOCATION_H_
