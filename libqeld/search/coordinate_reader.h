// ReadCoordinateComponent: reads one component of a coordinate written as a
// query - degrees with optional minutes and seconds marks, an optional sign
// and an optional hemisphere letter - from the start of a text, and says
// where it stopped so that the caller reads the second component from the
// rest. Used by the coordinate search; any thread, no state.
#ifndef LIBQELD_SEARCH_COORDINATE_READER_H_
#define LIBQELD_SEARCH_COORDINATE_READER_H_

#include <cstdint>

#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace search {

// The hemisphere letter read: none, E/W (longitude), N/S (latitude).
enum CoordinateAxis : uint8_t {
  kAxisNone = 0,
  kAxisLongitude = 1,
  kAxisLatitude = 2,
};

// True with `value` (degrees) and `end_position` (the byte where reading
// stopped); false for an empty text, no number, or a second letter of the
// same axis (then neither is written). `axis` is always written.
bool ReadCoordinateComponent(const libutils::VornString<>& text, int32_t* end_position, float* value,
                             uint8_t* axis);

}  // namespace search
}  // namespace libqeld

#endif  // LIBQELD_SEARCH_COORDINATE_READER_H_
