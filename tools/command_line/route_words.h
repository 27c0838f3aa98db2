// The route vocabulary of the host tools' command lines, in one place:
// profiles (fastest, shortest, pedestrian), the road kinds a route avoids
// (toll, motorway, ferry), points as LAT LON values of an option, the map
// plane the engine routes on, and the sentence a tool says when there is
// no route. The numbers are the engine's own.
#ifndef TOOLS_COMMAND_LINE_ROUTE_WORDS_H_
#define TOOLS_COMMAND_LINE_ROUTE_WORDS_H_

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

#include "libqeld/base/error_type.h"

namespace command_line {

// The profile names, "|"-separated, for usage texts.
extern const char kProfileNames[];
// The road kinds, ","-separated, for usage texts.
extern const char kAvoidNames[];

// "fastest", "shortest" or "pedestrian" as the engine numbers the profile
// (ItinerarySupplierInterface::Profile); false for another text.
bool ParseProfile(const std::string& text, int32_t* out);
// A comma-separated list of toll, motorway and ferry as the engine's avoid
// flags (Routing::AvoidFlags); empty items are passed over, so "" is none.
// False for an unknown word.
bool ParseAvoid(const std::string& text, uint8_t* out);

// The validators of --profile and --avoid.
CLI::Validator Profile();
CLI::Validator Avoid();

// The latitude and longitude validators on the values `first` and
// `first + 1` of an option with several values.
void CheckPoint(CLI::Option* option, int first);

// A point in the engine's map units; false when it lies outside the map
// plane (latitudes beyond about 85 degrees).
bool ToMapUnits(double lat, double lon, int32_t* x, int32_t* y);

// The reason a route search ended without a route, as a person reads it.
std::string NoRouteReason(libqeld::ErrorType error);

// The exit status of a job that ran and found no answer (no route, nothing
// found, a step that failed).
constexpr int kNoAnswerStatus = 1;

// Prints "PROGRAM: no route: REASON (ERROR); exit 1" to `out` and answers
// kNoAnswerStatus.
int NoRoute(FILE* out, const char* program, libqeld::ErrorType error);

}  // namespace command_line

#endif  // TOOLS_COMMAND_LINE_ROUTE_WORDS_H_
