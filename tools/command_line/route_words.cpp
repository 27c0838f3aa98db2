/*
 * Translates command-line words into the engine's numbers and engine errors back into sentences.
 * Two constant word tables drive the parsers, and the CLI validators run those same parsers, so
 * checking and parsing cannot disagree. A validator drops the number it parsed; code that needs
 * the value calls the parser itself. CheckPoint puts range checks on an option's values, while
 * ToMapUnits can still refuse a point that the projection does not cover.
 */
#include "tools/command_line/route_words.h"

#include "libqeld/map/units.h"
#include "libqeld/nav/route_request_suppliers.h"
#include "libqeld/nav/routing/routing.h"
#include "tools/command_line/command_line.h"

namespace command_line {

namespace {

using Profiles = libqeld::nav::ItinerarySupplierInterface;
using Avoids = libqeld::nav::routing::Routing;

struct Word {
  const char* text;
  int32_t value;
};

constexpr Word kProfiles[] = {
    {"fastest", Profiles::kProfileFastest},
    {"shortest", Profiles::kProfileShortest},
    {"pedestrian", Profiles::kProfilePedestrian},
};

constexpr Word kAvoids[] = {
    {"toll", Avoids::kAvoidTolls},
    {"motorway", Avoids::kAvoidMotorways},
    {"ferry", Avoids::kAvoidFerries},
};

}  // namespace

// These texts are typed by hand, not built from the tables above, so a word added to a table must
// be added here too or the usage and error texts will omit it.
const char kProfileNames[] = "fastest|shortest|pedestrian";
const char kAvoidNames[] = "toll,motorway,ferry";

// The match is exact, case included, so "Fastest" is refused. `out` is written only on a match.
bool ParseProfile(const std::string& text, int32_t* out) {
  for (const Word& word : kProfiles) {
    if (text == word.text) {
      *out = word.value;
      return true;
    }
  }
  return false;
}

bool ParseAvoid(const std::string& text, uint8_t* out) {
  uint8_t flags = 0;
  // The bound is <= so that a trailing comma ends in one last empty item. For "toll,ferry" the
  // items start at 0 and 5, then `at` becomes 11, past the size of 10, and the loop ends.
  for (size_t at = 0; at <= text.size();) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(at, comma - at);
    bool known = item.empty();
    for (const Word& word : kAvoids) {
      if (item == word.text) {
        flags |= static_cast<uint8_t>(word.value);
        known = true;
      }
    }
    if (!known) return false;
    at = comma + 1;
  }
  *out = flags;
  return true;
}

CLI::Validator Profile() {
  // CLI11 takes an empty string as success and other text as the error to show.
  return CLI::Validator(
      [](std::string& text) -> std::string {
        int32_t profile = 0;
        return ParseProfile(text, &profile) ? std::string()
                                            : "unknown profile '" + text + "'; one of " + kProfileNames;
      },
      kProfileNames, "profile");
}

CLI::Validator Avoid() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        uint8_t flags = 0;
        return ParseAvoid(text, &flags) ? std::string() : "unknown road kind to avoid in '" + text + "'";
      },
      kAvoidNames, "road kinds");
}

void CheckPoint(CLI::Option* option, int first) {
  // With `first` = 0, value 0 is checked as the latitude and value 1 as the longitude.
  option->check(Latitude().application_index(first));
  option->check(Longitude().application_index(first + 1));
}

bool ToMapUnits(double lat, double lon, int32_t* x, int32_t* y) {
  // The point takes longitude first, the reverse of this function's arguments.
  const libqeld::map::WgsPoint2D wgs{static_cast<float>(lon), static_cast<float>(lat)};
  libqeld::map::units::Point2D point;
  if (!libqeld::map::units::IsValidMercatorWgsPoint(wgs) ||
      libqeld::map::units::Convert(wgs, &point) != libqeld::kErrNone) {
    return false;
  }
  *x = point.x;
  *y = point.y;
  return true;
}

std::string NoRouteReason(libqeld::ErrorType error) {
  const std::string within = std::to_string(Avoids::kSnapRadiusFar) + " m";
  switch (error) {
    case libqeld::kErrRoutingInvalidStartPoint:
      return "no road the profile may travel within " + within + " of the start";
    case libqeld::kErrRoutingInvalidEndPoint:
      return "no road the profile may travel within " + within + " of the destination";
    case libqeld::kErrRoutingNoRouteFound:
      return "no roads the profile may travel (avoiding the road kinds asked) connect the start and the destination";
    case libqeld::kErrRoutingWaypointsNotConnected:
      return "the start and the destination lie on maps that do not border";
    case libqeld::kErrRoutingEndpointsTooClose:
      return "the start and the destination lie on one road edge";
    case libqeld::kErrRoutingInvalidProfile:
      return "the profile is not one the route search knows";
    case libqeld::kErrRoutingCancelled:
      return "the calculation was cancelled";
    default:
      return "the route calculation failed";
  }
}

int NoRoute(FILE* out, const char* program, libqeld::ErrorType error) {
  std::fprintf(out, "%s: no route: %s (%s); exit %d\n", program, NoRouteReason(error).c_str(),
               libqeld::ErrorTypeName(error), kNoAnswerStatus);
  return kNoAnswerStatus;
}

}  // namespace command_line
